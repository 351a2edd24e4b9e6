// The simulated module's tool surface: every ordinal the service programs
// import, reached through the loader's ordinal table as they import it, and
// the eight functions imagepicker binds by name; each answers from the one
// module model (what it changes, the bridge's functions see), a scripted
// answer or failure reaches the caller, and every call is in the call log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/module.h"
#include "host/orloapi.h"
#include "host/orloapi_tools.h"
#include "host/registry.h"
#include "orlotools.h"
#include "windows.h"

namespace orlo = host::orloapi;

namespace {

// The ordinals the service programs import and the exports they name.
struct OrdinalCase {
  // The number goes to GetProcAddressW through MAKEINTRESOURCEW and the name goes as it is. Both
  // lookups must give the same address, so a row pairs a number with exactly the export that the
  // ordinal table lists for it.
  WORD ordinal;
  const char16_t* name;
};
constexpr OrdinalCase kOrdinals[] = {
    {10, u"GetANAAAAuthenticationStatus"}, {15, u"GetCDMANetworkParameters"}, {26, u"GetFirmwareRevisions"},
    {27, u"GetHardwareRevisionW"},         {41, u"GetChipsetName"},           {47, u"GetPRLVersion"},
    {51, u"GetRFInfo"},                    {84, u"QCWWANConnect"},            {85, u"QCWWANDisconnect"},
    {99, u"SetCDMANetworkParameters"},     {151, u"SetDeviceStateCallback"},  {223, u"VekGetSignalStrengthInfo"},
    {278, u"VekGetVoiceSettings"},         {283, u"GetRTREConfig"},           {292, u"VekSetVoiceSettings"},
    {317, u"VekUimGetCardStatus"},         {318, u"VekUimVerifyPin"},         {319, u"VekUimUnblockPin"},
    {320, u"VekUimSetPinProtection"},      {321, u"VekUimChangePin"},         {322, u"VekGetCdmaEngineeringInfo"},
    {323, u"GetErrRate"},                  {324, u"VekGetRxTxPower"},         {325, u"VekGetHrpdStats"},
    {328, u"GetHdrColorCode"},             {330, u"VekSetCdmaOptionSwitch"},  {331, u"VekGetCdmaDominantPn"},
};
// The count comes from the byte size of the table, so a dropped or added row stops the build until
// the number is changed too. It doesn't look at the contents: a wrong ordinal in a row is found at
// run time, by the lookup test below.
static_assert(sizeof(kOrdinals) / sizeof(kOrdinals[0]) == 27, "the 27 ordinals the service programs import");

// The first two names also stand in the ordinal table, as 84 and 85; the other six are reached by
// name alone. A name added here is checked for presence by the import test, but it also needs its
// own row in EveryFunction to be called.
constexpr const char16_t* kByName[] = {u"QCWWANConnect",      u"QCWWANDisconnect", u"GetServingNetwork",
                                       u"GetVoiceNumber",     u"UpgradeFirmware2kW", u"SetPower",
                                       u"SetImagesPreference", u"GetImagesPreference"};

// Cuts each 16-bit unit to one char, which keeps ASCII export names intact and would mangle
// anything wider. The text must be non-null and end in 0. It serves the trace messages, which need
// a narrow string.
std::string Narrow(const char16_t* text) {
  std::string narrow;
  for (; *text != 0; ++text) narrow.push_back(static_cast<char>(*text));
  return narrow;
}

// The second field is 0, meaning that no application identifier follows the session type; a value
// of 16 there is refused in a later test. The constant is copied into a local or a Buffers before
// its address is passed on.
const OrloUimSession kSession1x = {ORLO_SESSION_PRIMARY_1X, 0};

// Writes the code at the start of the field and its size into the length byte, with no terminator.
// The size must fit both the byte and the field, so 255 at most. Bytes behind the code keep what
// they held: writing "1234" over "86420" leaves the final '0' in place, and the length of 4 is
// what ends the code.
void PutCode(BYTE* length, BYTE* field, std::string_view code) {
  *length = static_cast<BYTE>(code.size());
  std::memcpy(field, code.data(), code.size());
}

// What the state-change callback saw, written on the module's thread.
struct StateChanges {
  // Guards both vectors, because the module's thread appends to them while the test's thread
  // clears and reads them.
  std::mutex lock;
  // Entry i here and entry i of threads come from the same callback, since both are appended under
  // one hold of the lock.
  std::vector<DWORD> states;
  std::vector<DWORD> threads;
} g_changes;

// Runs on whichever thread the module reports from and notes that thread's id, so that a test can
// show it isn't its own. It needs the lock: a test that holds it while waiting for the module to
// go idle would wait forever.
void OnStateChange(DWORD state) {
  std::lock_guard guard(g_changes.lock);
  g_changes.states.push_back(state);
  g_changes.threads.push_back(GetCurrentThreadId());
}

// Gives each test a module model put back to its defaults, the imports bound by ordinal, exactly
// one open connection and an empty call log. Tests that count connections or calls build on this
// starting point.
class ToolSurface : public ::testing::Test {
 protected:
  // The order matters: the model is reset before anything is bound, the connect goes through a
  // pointer that the import fills, and the log is cleared last. A failed ASSERT here makes
  // GoogleTest skip the test body but still run TearDown.
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    {
      // The record is a global that outlives a test, so entries from an earlier one have to go.
      // The inner block releases the lock before the module is loaded and connected.
      std::lock_guard guard(g_changes.lock);
      g_changes.states.clear();
      g_changes.threads.clear();
    }
    ASSERT_TRUE(OrloImportByOrdinal(&m_api));
    ASSERT_EQ(m_api.QCWWANConnect(), 0u);
    // The connect above is itself a logged call; without this a test would find one entry before
    // it has called anything.
    orlo::ClearCalls();
  }
  // The imports are freed first and the model reset after that, so changed pins, signals or
  // technology don't reach the next test. It also runs when SetUp stopped halfway, which is why
  // m_api starts zeroed.
  void TearDown() override {
    OrloFreeImports(&m_api);
    orlo::Reset();
    host::registry::Reset();
  }

  // A function of the module as the bridge binds it, by name.
  template <typename Fn>
  Fn BridgeFunction(const char16_t* name) {
    // The cast checks nothing: Fn has to match the export's real signature, and the name has to be
    // an exported one, as callers use the pointer directly.
    return reinterpret_cast<Fn>(GetProcAddressW(m_api.hModule, name));
  }
  // Asks for the PIN state the way the bridge does, so a test can compare it with what the ordinal
  // functions changed. It uses EXPECT because ASSERT works only in functions that return void;
  // after a failed call the returned status is whatever the variable holds, 0 from the start
  // unless the module wrote to it.
  ULONG BridgePinStatus(ULONG pinId) {
    ULONG status = 0, verifyLeft = 0, unblockLeft = 0;
    auto fn = BridgeFunction<ULONG (*)(ULONG, ULONG*, ULONG*, ULONG*)>(u"DMSUIMGetPINStatus");
    EXPECT_EQ(fn(pinId, &status, &verifyLeft, &unblockLeft), 0u);
    return status;
  }
  // Works on PIN id 1 and hands the status back unchecked, so that the caller decides what to
  // expect. The cast is there because the export takes a non-const CHAR pointer.
  ULONG BridgeVerify(const char* pin) {
    ULONG verifyLeft = 0, unblockLeft = 0;
    auto fn = BridgeFunction<ULONG (*)(ULONG, CHAR*, ULONG*, ULONG*)>(u"DMSUIMVerifyPIN");
    return fn(1, const_cast<CHAR*>(pin), &verifyLeft, &unblockLeft);
  }

  // Builds the request from a zeroed record, so the bytes behind the code are 0, and returns the
  // status unchecked for both right and wrong codes. A wrong code costs an attempt in the model,
  // which counts down across calls within a test.
  ULONG Verify(std::string_view pin, OrloUimRetries* retries, BYTE pinId = ORLO_PIN_ID_PIN1) {
    OrloUimSession session = kSession1x;
    OrloUimVerifyPin request{};
    request.bPinId = pinId;
    PutCode(&request.bPinLength, request.abPin, pin);
    return m_api.VekUimVerifyPin(&session, &request, retries);
  }
  // extended starts at -1 so that the expected 0 shows that the module wrote it. The record is a
  // copy taken at the time of the call; after a PIN or card change it has to be fetched again.
  OrloUimCardStatus CardStatus() {
    OrloUimCardStatus card{};
    INT extended = -1;
    EXPECT_EQ(m_api.VekUimGetCardStatus(&extended, &card), 0u);
    EXPECT_EQ(extended, 0);
    return card;
  }
  // Reads the pins, changes one flag and writes them back, which keeps the code, the retry counts
  // and the other pins. PIN1 is then enabled but not yet verified, as the card status shows.
  static void EnablePin1() {
    orlo::SimPins pins = orlo::Pins();
    pins.pin1.enabled = true;
    orlo::SetPins(pins);
  }

  // Its hModule also serves the lookups by name, so functions bound through it may be called only
  // until TearDown frees the imports.
  OrloToolImports m_api{};
};

// ---- The ordinal table and the imports.

TEST_F(ToolSurface, EveryOrdinalIsTheExportItNamesAndTheImportBindsIt) {
  for (const OrdinalCase& c : kOrdinals) {
    SCOPED_TRACE(c.ordinal);
    // MAKEINTRESOURCEW puts the number into the pointer argument, which the lookup then reads as
    // an ordinal and not as text. Equal addresses from both lookups prove that number and name
    // mean the same function.
    const FARPROC byOrdinal = GetProcAddressW(m_api.hModule, MAKEINTRESOURCEW(c.ordinal));
    ASSERT_NE(byOrdinal, nullptr);
    EXPECT_EQ(byOrdinal, GetProcAddressW(m_api.hModule, c.name));
  }
  // The loop above checks the module's table, while these two check the import: that an address
  // went into the member of its own name. Two functions sharing a signature could otherwise be
  // swapped without a compile error.
  EXPECT_EQ(reinterpret_cast<FARPROC>(m_api.VekGetHrpdStats), GetProcAddressW(m_api.hModule, MAKEINTRESOURCEW(325)));
  EXPECT_EQ(reinterpret_cast<FARPROC>(m_api.QCWWANConnect), GetProcAddressW(m_api.hModule, MAKEINTRESOURCEW(84)));
  for (const char16_t* name : kByName) {
    SCOPED_TRACE(Narrow(name));
    EXPECT_NE(GetProcAddressW(m_api.hModule, name), nullptr);
  }
  // These lie outside the bound set in different ways: 1 is below the first entry, 86 follows
  // directly on 85, 329 falls in the gap between 328 and 330, and 0xFFFF is the largest WORD.
  for (WORD unknown : {1, 86, 329, 0xFFFF}) {
    SCOPED_TRACE(unknown);
    // Clears the thread's last error, so that the code read below must come from this lookup and
    // not from the round before.
    SetLastError(0);
    EXPECT_EQ(GetProcAddressW(m_api.hModule, MAKEINTRESOURCEW(unknown)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
}

// A folder of its own as the module folder, holding `variant` as OrloApi.so
// (nothing when empty).
class ModuleFolder {
 public:
  // The current module folder has to be read before SetModuleFolder replaces it, since the variant
  // is copied from there. mkdtemp fills in the X characters of the pattern in place, and m_path
  // stays empty when it fails. The copy gets the real module's name, so the loader finds the
  // variant without knowing of it.
  explicit ModuleFolder(const std::string& variant) {
    const std::string built = host::loader::ModuleFolder();
    std::string pattern = (std::filesystem::temp_directory_path() / "orlotools-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    EXPECT_FALSE(m_path.empty());
    if (!variant.empty()) {
      // With an error code the copy reports failure instead of throwing, so the constructor runs
      // to its end and the destructor will still give the folder setting back.
      std::error_code ec;
      std::filesystem::copy_file(built + "/" + variant + ".so", m_path + "/OrloApi.so", ec);
      EXPECT_FALSE(ec) << ec.message();
    }
    host::loader::SetModuleFolder(m_path);
  }
  // The loader's folder setting is given back before the directory is deleted, so no later import
  // is sent to a folder that is gone. Removal errors are ignored, and an empty m_path means that
  // there is nothing to remove.
  ~ModuleFolder() {
    host::loader::SetModuleFolder("");
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }

 private:
  std::string m_path;
};

// Uses plain TEST because the ToolSurface fixture already has the module loaded, and the check
// that nothing stays loaded would then fail. Each case runs an import that can't be completed and
// expects the same result: false, the right error, and no pointer left behind.
TEST(ToolImport, BindsAllOrNothing) {
  const struct {
    const char* name;
    std::string variant;
    DWORD error;
  } cases[] = {
      {"no module", "", ERROR_MOD_NOT_FOUND},
      {"a module without ordinal 85's export", "OrloApiNoDisconnect", ERROR_PROC_NOT_FOUND},
      {"a module without an ordinal table", "OrloApiConnectOnly", ERROR_PROC_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so its destructor gives the folder setting back and removes the
    // directory before the next case makes its own.
    ModuleFolder folder(c.variant);
    OrloToolImports imports;
    // Fills the struct with non-zero bytes, so the null checks below prove that a failed import
    // clears it. With a zeroed struct they would pass even if the import had left it alone.
    std::memset(&imports, 0xA5, sizeof(imports));
    EXPECT_FALSE(OrloImportByOrdinal(&imports));
    // Has to come directly after the import, because the handle lookup further down may set the
    // thread's last error itself.
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(imports.hModule, nullptr);
    EXPECT_EQ(imports.QCWWANConnect, nullptr);
    EXPECT_EQ(imports.VekGetCdmaDominantPn, nullptr);
    EXPECT_EQ(GetModuleHandleW(u"OrloApi"), nullptr) << "nothing stays loaded";
  }
  EXPECT_FALSE(OrloImportByOrdinal(nullptr));
}

TEST(ToolImport, HoldsOneReferenceUntilFreed) {
  OrloToolImports imports{};
  ASSERT_TRUE(OrloImportByOrdinal(&imports));
  // The whole set of functions rests on a single load of the module, so one free is enough to
  // unload it, as the null module handle below shows.
  EXPECT_EQ(host::loader::ModuleReferenceCount(imports.hModule), 1u);
  OrloFreeImports(&imports);
  EXPECT_EQ(imports.hModule, nullptr);
  EXPECT_EQ(imports.GetRFInfo, nullptr);
  EXPECT_EQ(GetModuleHandleW(u"OrloApi"), nullptr);
  OrloFreeImports(&imports);  // a second free does nothing
}

// ---- Every function: a scripted answer reaches the caller, a module that is
// not connected or not present refuses, and the log holds each call.

// One call of each function with valid arguments; `out` receives the outputs.
struct Buffers {
  // The arrays up to list and array are general scratch space: a case picks the elements it needs,
  // and the same element means something else in the next case. The loops therefore make a new
  // Buffers for every call. A size that a case announces must not be larger than the member behind
  // it.
  ULONG u[8] = {};
  BYTE b[8] = {};
  WORD w[4] = {};
  INT8 i8[2] = {};
  LONG l = 0;
  INT extended = 0;
  CHAR text[3][600] = {};
  WCHAR wide[300] = {};
  BYTE list[255] = {};
  BYTE array[256] = {};
  OrloRfInfo rf[10] = {};
  // Holds the 100 entries that the VekGetHrpdStats case announces in its count byte; the two
  // numbers have to change together, like the 10 for rf.
  OrloHrpdStat stats[100] = {};
  OrloCdmaEngineeringBlock block = {};
  OrloRxPower rx[2] = {};
  OrloTxPower tx = {};
  VoiceSoPreference options = {};
  OrloUimCardStatus card = {};
  OrloUimSession session = kSession1x;
  // The four PIN requests stay zeroed, with no PIN id or code. That is enough for the loops that
  // use them, where the answer is a forced status or a refusal for want of a connection. A loop
  // that lets them reach the card has to fill them first.
  OrloUimVerifyPin verify = {};
  OrloUimUnblockPin unblock = {};
  OrloUimSetPinProtection protection = {};
  OrloUimChangePin change = {};
  OrloUimRetries retries = {};
};
struct FunctionCase {
  // Must be spelled as the module logs it, because the same text selects the function in ForceNext
  // and is compared with the name in the call log.
  const char* name;
  std::function<ULONG(const OrloToolImports&, Buffers&)> call;
  // When true, the call is expected to return 0 without a connection; otherwise it is expected to
  // return kStatusNotConnected.
  bool alwaysAdmitted = false;  // the connection's own functions and the registration
};

// Returns one row for each of the 27 ordinal functions and one for each of the eight by name, so
// connect and disconnect appear twice, once by either route. The ordinal rows call through the
// imports passed in; the by-name rows ignore that argument and use addresses captured here. The
// module behind api must stay loaded for as long as the rows are used.
std::vector<FunctionCase> EveryFunction(const OrloToolImports& api) {
  auto byName = [module = api.hModule](const char16_t* name) { return GetProcAddressW(module, name); };
  using Connect = ULONG (*)();
  using ServingNetwork = ULONG (*)(ULONG*, ULONG*, ULONG*, ULONG*, BYTE*, BYTE*, ULONG*, WORD*, WORD*, BYTE, CHAR*);
  using VoiceNumber = ULONG (*)(BYTE, CHAR*, BYTE, CHAR*);
  using Upgrade = ULONG (*)(WORD*);
  using Power = ULONG (*)(ULONG);
  using SetPreference = ULONG (*)(ULONG, BYTE*, ULONG, BYTE, ULONG*, BYTE*);
  using GetPreference = ULONG (*)(ULONG*, BYTE*);
  // Looked up once and captured by value; each row casts its address to the real signature at the
  // call. The import test checks that these names exist.
  const FARPROC connect = byName(u"QCWWANConnect"), disconnect = byName(u"QCWWANDisconnect"),
                serving = byName(u"GetServingNetwork"), voice = byName(u"GetVoiceNumber"),
                upgrade = byName(u"UpgradeFirmware2kW"), power = byName(u"SetPower"),
                setPreference = byName(u"SetImagesPreference"), getPreference = byName(u"GetImagesPreference");
  return {
      {"GetANAAAAuthenticationStatus", [](auto& a, Buffers& o) { return a.GetANAAAAuthenticationStatus(&o.u[0]); }},
      {"GetCDMANetworkParameters",
       [](auto& a, Buffers& o) {
         return a.GetCDMANetworkParameters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, &o.u[0]);
       }},
      {"GetFirmwareRevisions",
       [](auto& a, Buffers& o) { return a.GetFirmwareRevisions(88, o.text[0], 88, o.text[1], 88, o.text[2]); }},
      {"GetHardwareRevisionW", [](auto& a, Buffers& o) { return a.GetHardwareRevisionW(88, o.wide); }},
      {"GetChipsetName", [](auto& a, Buffers& o) { return a.GetChipsetName(88, o.text[0]); }},
      {"GetPRLVersion", [](auto& a, Buffers& o) { return a.GetPRLVersion(&o.w[0]); }},
      {"GetRFInfo",
       [](auto& a, Buffers& o) {
         // The count byte works both ways: on entry the number of records there is room for, on
         // return the number filled in. The 10 equals the size of rf, and the cast is needed
         // because the function takes the records as bytes.
         o.b[0] = 10;
         return a.GetRFInfo(&o.b[0], reinterpret_cast<BYTE*>(o.rf));
       }},
      {"QCWWANConnect", [](auto& a, Buffers&) { return a.QCWWANConnect(); }, true},
      {"QCWWANDisconnect", [](auto& a, Buffers&) { return a.QCWWANDisconnect(); }, true},
      {"SetCDMANetworkParameters",
       [](auto& a, Buffers& o) {
         o.u[0] = 1;
         return a.SetCDMANetworkParameters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &o.u[0]);
       }},
      {"SetDeviceStateCallback", [](auto& a, Buffers&) { return a.SetDeviceStateCallback(OnStateChange); }, true},
      {"VekGetSignalStrengthInfo",
       [](auto& a, Buffers& o) {
         return a.VekGetSignalStrengthInfo(&o.i8[0], &o.u[0], &o.i8[1], &o.u[1], &o.u[2], &o.l, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr);
       }},
      {"VekGetVoiceSettings",
       [](auto& a, Buffers& o) {
         // The item byte, fifth argument, asks for the options record, fourteenth argument, and
         // comes back holding that item's result. The remaining outputs are null. In
         // VekSetVoiceSettings the positions differ: the record is the fifth argument and the item
         // byte the eleventh.
         o.b[0] = ORLO_ITEM_REQUESTED;
         return a.VekGetVoiceSettings(nullptr, nullptr, nullptr, nullptr, &o.b[0], nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, &o.options, nullptr, nullptr, nullptr);
       }},
      {"GetRTREConfig", [](auto& a, Buffers& o) { return a.GetRTREConfig(&o.b[0], &o.b[1]); }},
      {"VekSetVoiceSettings",
       [](auto& a, Buffers& o) {
         o.options = {0, 1, 0x0003, 0x0044, 0x8000};
         o.b[0] = ORLO_ITEM_REQUESTED;
         return a.VekSetVoiceSettings(nullptr, nullptr, nullptr, nullptr, &o.options, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, &o.b[0], nullptr);
       }},
      {"VekUimGetCardStatus", [](auto& a, Buffers& o) { return a.VekUimGetCardStatus(&o.extended, &o.card); }},
      {"VekUimVerifyPin",
       [](auto& a, Buffers& o) { return a.VekUimVerifyPin(&o.session, &o.verify, &o.retries); }},
      {"VekUimUnblockPin",
       [](auto& a, Buffers& o) { return a.VekUimUnblockPin(&o.session, &o.unblock, &o.retries); }},
      {"VekUimSetPinProtection",
       [](auto& a, Buffers& o) { return a.VekUimSetPinProtection(&o.session, &o.protection, &o.retries); }},
      {"VekUimChangePin", [](auto& a, Buffers& o) { return a.VekUimChangePin(&o.session, &o.change, &o.retries); }},
      {"VekGetCdmaEngineeringInfo",
       [](auto& a, Buffers& o) { return a.VekGetCdmaEngineeringInfo(&o.block, nullptr, nullptr, nullptr, nullptr, nullptr); }},
      {"GetErrRate", [](auto& a, Buffers& o) { return a.GetErrRate(&o.w[0], &o.w[1], nullptr, nullptr, nullptr); }},
      {"VekGetRxTxPower",
       [](auto& a, Buffers& o) { return a.VekGetRxTxPower(ORLO_RADIO_CDMA1X, &o.rx[0], &o.rx[1], &o.tx); }},
      {"VekGetHrpdStats",
       [](auto& a, Buffers& o) {
         // The room for entries goes in b[2], the fourth argument, while b[0] and b[1] receive the
         // first two outputs.
         o.b[2] = 100;
         return a.VekGetHrpdStats(&o.b[0], &o.b[1], o.array, &o.b[2], o.stats);
       }},
      {"GetHdrColorCode", [](auto& a, Buffers& o) { return a.GetHdrColorCode(&o.b[0]); }},
      {"VekSetCdmaOptionSwitch",
       [](auto& a, Buffers& o) {
         o.w[0] = 0xFFFF;
         return a.VekSetCdmaOptionSwitch(ORLO_SWITCH_OFF, 0x3FFF, 3, 1, &o.w[0]);
       }},
      {"VekGetCdmaDominantPn", [](auto& a, Buffers& o) { return a.VekGetCdmaDominantPn(&o.w[0], &o.w[1]); }},
      // imagepicker's eight, by name
      {"QCWWANConnect", [connect](auto&, Buffers&) { return reinterpret_cast<Connect>(connect)(); }, true},
      {"QCWWANDisconnect", [disconnect](auto&, Buffers&) { return reinterpret_cast<Connect>(disconnect)(); }, true},
      {"GetServingNetwork",
       [serving](auto&, Buffers& o) {
         // Announces 255 interfaces, which fits the 256 bytes of array, and the 255 for the name
         // stays within the 600 of text[0].
         o.b[0] = 255;
         return reinterpret_cast<ServingNetwork>(serving)(&o.u[0], &o.u[1], &o.u[2], &o.u[3], &o.b[0], o.array,
                                                          &o.u[4], &o.w[0], &o.w[1], 255, o.text[0]);
       }},
      {"GetVoiceNumber",
       [voice](auto&, Buffers& o) { return reinterpret_cast<VoiceNumber>(voice)(15, o.text[0], 15, o.text[1]); }},
      {"UpgradeFirmware2kW",
       [upgrade](auto&, Buffers& o) {
         const char16_t path[] = u"\\IPSM\\Images\\Halvard\\alpha\\3";
         // sizeof counts bytes and includes the terminator: 28 characters and the 0 make 29 units,
         // or 58 bytes. The copy gives the function the writable buffer that its non-const
         // parameter asks for.
         std::memcpy(o.wide, path, sizeof(path));
         return reinterpret_cast<Upgrade>(upgrade)(reinterpret_cast<WORD*>(o.wide));
       }},
      {"SetPower", [power](auto&, Buffers&) { return reinterpret_cast<Power>(power)(ORLO_POWER_OFFLINE); }},
      {"SetImagesPreference",
       [setPreference](auto&, Buffers& o) {
         o.list[0] = 0;  // an empty list
         // Both an input and an output: the room for image types on entry, the number of images
         // still to download on return. The list is one byte long, its image count of 0.
         o.u[0] = 2;
         return reinterpret_cast<SetPreference>(setPreference)(1, o.list, 0, 3, &o.u[0], o.array);
       }},
      {"GetImagesPreference",
       [getPreference](auto&, Buffers& o) {
         // Gives the buffer's size in bytes on entry; the function replaces it with the length of
         // the stored list.
         o.u[0] = sizeof(o.list);
         return reinterpret_cast<GetPreference>(getPreference)(&o.u[0], o.list);
       }},
  };
}

TEST_F(ToolSurface, AScriptedStatusAndOutputReachTheCallerAndTheLogHoldsTheCall) {
  for (const FunctionCase& c : EveryFunction(m_api)) {
    SCOPED_TRACE(c.name);
    // The first argument's first bytes as the test scripts them.
    const std::vector<BYTE> scripted = {0x5A, 0xC3};
    // A forced answer serves the next call of that name and is then used up, so it is set anew for
    // each row. Because it replaces the real work, the rows for disconnect, firmware upgrade and
    // power can run in the middle of the loop without disturbing the ones after them.
    ASSERT_TRUE(orlo::ForceNext(c.name, orlo::kStatusNotAllowed, {orlo::Output{0, scripted}}));
    // Clears the calls of the round before and keeps the forced answer, so the log must hold
    // exactly one entry after the call.
    orlo::ClearCalls();
    Buffers out;
    EXPECT_EQ(c.call(m_api, out), orlo::kStatusNotAllowed);
    const std::vector<orlo::Call> calls = orlo::Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, c.name);
    EXPECT_EQ(calls[0].status, orlo::kStatusNotAllowed);
  }
  // The outputs come as given, even a count beyond its array.
  const std::vector<BYTE> badCount = {200};
  // Output 3 is the fourth argument, counted from 0: the count byte. Its 200 exceeds the 100
  // entries of room and arrives unchanged with status 0, so a caller has to limit its own loop to
  // the size of its array.
  ASSERT_TRUE(orlo::ForceNext("VekGetHrpdStats", 0, {orlo::Output{3, badCount}}));
  BYTE drc = 0, cover = 0, uati[ORLO_UATI_BYTES] = {}, count = 100;
  OrloHrpdStat stats[100] = {};
  EXPECT_EQ(m_api.VekGetHrpdStats(&drc, &cover, uati, &count, stats), 0u);
  EXPECT_EQ(count, 200);
  // The loop forced a refusal on both disconnect rows, and the connection from SetUp is still
  // open.
  EXPECT_TRUE(orlo::IsConnected()) << "a forced answer leaves the model as it was";
}

TEST_F(ToolSurface, AModuleNotConnectedOrRemovedRefusesAllButTheConnectionAndTheRegistration) {
  ASSERT_EQ(m_api.QCWWANDisconnect(), 0u);
  for (const FunctionCase& c : EveryFunction(m_api)) {
    SCOPED_TRACE(c.name);
    Buffers out;
    const ULONG status = c.call(m_api, out);
    if (c.alwaysAdmitted) {
      EXPECT_EQ(status, 0u);
      // The connect rows have just opened a connection, which would admit the functions that
      // follow. After the disconnect and registration rows the extra call changes nothing, as a
      // disconnect without a connection also returns 0.
      m_api.QCWWANDisconnect();
    } else {
      EXPECT_EQ(status, orlo::kStatusNotConnected);
    }
  }
  orlo::Remove();
  // The loop registered OnStateChange, and a removal is reported on the module's own thread; this
  // waits until that thread is done.
  orlo::WaitIdle();
  Buffers out;
  // The module is both removed and without a connection here, and the answer is the missing
  // device: presence counts before the connection. The registration below still succeeds.
  EXPECT_EQ(m_api.VekGetHrpdStats(&out.b[0], &out.b[1], out.array, &out.b[2], out.stats), orlo::kStatusNoDevice);
  EXPECT_EQ(m_api.VekUimGetCardStatus(&out.extended, &out.card), orlo::kStatusNoDevice);
  EXPECT_EQ(m_api.SetDeviceStateCallback(nullptr), 0u);
}

TEST_F(ToolSurface, CdmaOnlyFunctionsAnswerWrongTechnologyOnAGsmModule) {
  orlo::SetTechnology(orlo::Technology::Gsm);
  // Selects the rows to run by name, and a row not listed is skipped. A misspelled entry matches
  // no row and drops its function from the check without a failure, so new names must be spelled
  // as in EveryFunction.
  const std::vector<std::string> cdmaOnly = {
      "GetANAAAAuthenticationStatus", "GetCDMANetworkParameters", "SetCDMANetworkParameters", "GetPRLVersion",
      "VekGetSignalStrengthInfo",     "VekGetVoiceSettings",      "VekSetVoiceSettings",      "VekGetCdmaEngineeringInfo",
      "GetErrRate",                   "VekGetRxTxPower",          "VekGetHrpdStats",          "GetHdrColorCode",
      "VekSetCdmaOptionSwitch",       "VekGetCdmaDominantPn"};
  for (const FunctionCase& c : EveryFunction(m_api)) {
    if (std::find(cdmaOnly.begin(), cdmaOnly.end(), c.name) == cdmaOnly.end()) continue;
    SCOPED_TRACE(c.name);
    Buffers out;
    EXPECT_EQ(c.call(m_api, out), orlo::kStatusWrongTechnology);
  }
}

// ---- The answers, from the model.

TEST_F(ToolSurface, ConnectionAndTheStateChangeCallbackOnTheModulesThread) {
  EXPECT_TRUE(orlo::IsConnected());
  ASSERT_EQ(m_api.QCWWANDisconnect(), 0u);
  EXPECT_FALSE(orlo::IsConnected());
  ASSERT_EQ(m_api.QCWWANConnect(), 0u);
  EXPECT_TRUE(orlo::IsConnected());

  ASSERT_EQ(m_api.SetDeviceStateCallback(OnStateChange), 0u);
  EXPECT_TRUE(orlo::IsDeviceStateCallbackRegistered());
  orlo::Remove();
  // The report is made on another thread, so without this wait the vectors could still be empty
  // when they are read.
  orlo::WaitIdle();
  {
    // The inner block ends the hold before the next WaitIdle. OnStateChange takes the same lock,
    // so holding it across a wait for the module's thread could block both threads.
    std::lock_guard guard(g_changes.lock);
    EXPECT_EQ(g_changes.states, std::vector<DWORD>{ORLO_DEVICE_STATE_DISCONNECTED});
    ASSERT_EQ(g_changes.threads.size(), 1u);
    EXPECT_NE(g_changes.threads[0], GetCurrentThreadId());
    EXPECT_TRUE(orlo::IsCallbackThread(g_changes.threads[0]));
  }
  // A connect after the module came back succeeds; a null registration ends the reports.
  orlo::Insert();
  EXPECT_EQ(m_api.QCWWANConnect(), 0u);
  ASSERT_EQ(m_api.SetDeviceStateCallback(nullptr), 0u);
  // The size checked below is still 1, the removal from before, which shows that this change
  // reached no callback once null was registered.
  orlo::RaiseDeviceStateChange(ORLO_DEVICE_STATE_CONNECTED);
  orlo::WaitIdle();
  std::lock_guard guard(g_changes.lock);
  EXPECT_EQ(g_changes.states.size(), 1u);
}

TEST_F(ToolSurface, AServiceProgramsDisconnectLeavesTheOtherClientsConnection) {
  // The bridge holds its connection (by name); a program connects and
  // disconnects through the ordinals, as the settings pages do.
  const auto connect = BridgeFunction<ULONG (*)()>(u"QCWWANConnect");
  const auto disconnect = BridgeFunction<ULONG (*)()>(u"QCWWANDisconnect");
  // This is the second connection, next to the one from SetUp. The count then runs 2, 1 after the
  // program's disconnect and 0 after the bridge's, and the module counts as connected while it is
  // above 0.
  ASSERT_EQ(connect(), 0u);
  ASSERT_EQ(m_api.QCWWANDisconnect(), 0u);
  EXPECT_TRUE(orlo::IsConnected());
  BYTE current = 0, configured = 0;
  EXPECT_EQ(m_api.GetRTREConfig(&current, &configured), 0u) << "the bridge's connection still serves calls";
  ASSERT_EQ(disconnect(), 0u);
  EXPECT_FALSE(orlo::IsConnected()) << "the last connection given back";
  // The count stops at 0. If it went to -1, the single connect that follows would bring it back
  // only to 0 and the module would still seem unconnected.
  EXPECT_EQ(disconnect(), 0u) << "a disconnect without a connection changes nothing";
  ASSERT_EQ(connect(), 0u);
  EXPECT_TRUE(orlo::IsConnected()) << "one connect is enough again";
  // A removal ends every connection.
  ASSERT_EQ(m_api.QCWWANConnect(), 0u);
  // Two connections are open at this point. The removal drops both at once, and inserting the
  // module again restores neither, so clients have to connect anew.
  orlo::Remove();
  orlo::WaitIdle();
  orlo::Insert();
  EXPECT_FALSE(orlo::IsConnected());
}

TEST_F(ToolSurface, VersionTextsComeFromTheModulesIdentity) {
  // Taken from the current identity and written back whole, so the fields not named here keep
  // their defaults; the chipset name checked below is one of them.
  orlo::ModuleConfig config = orlo::Config();
  config.firmwareRevision = "AMSS-7";
  config.bootRevision = "BOOT-7";
  config.priRevision = "PRI-7";
  config.hardwareRevision = "HW 3";
  orlo::Configure(config);
  CHAR amss[600] = {}, boot[600] = {}, pri[600] = {}, chipset[600] = {};
  ASSERT_EQ(m_api.GetFirmwareRevisions(88, amss, 88, boot, 88, pri), 0u);
  EXPECT_STREQ(amss, "AMSS-7");
  EXPECT_STREQ(boot, "BOOT-7");
  EXPECT_STREQ(pri, "PRI-7");
  WCHAR hardware[300] = {};
  ASSERT_EQ(m_api.GetHardwareRevisionW(88, hardware), 0u);
  EXPECT_EQ(std::u16string(hardware), u"HW 3");
  // The size counts bytes here, not characters: "HW 3" and its terminator are five units of two
  // bytes, so 10 bytes are needed and 9 are one too few. The 88 above likewise means 44 wide
  // characters.
  EXPECT_EQ(m_api.GetHardwareRevisionW(9, hardware), orlo::kStatusBufferTooSmall) << "five wide characters";
  ASSERT_EQ(m_api.GetChipsetName(88, chipset), 0u);
  EXPECT_STREQ(chipset, "OX-6085");
  orlo::CdmaSubscription cdma = orlo::Cdma();
  // Above 32767, so the value survives only if it is carried as an unsigned 16-bit number
  // throughout.
  cdma.prlVersion = 51234;
  orlo::SetCdma(cdma);
  WORD prl = 0;
  ASSERT_EQ(m_api.GetPRLVersion(&prl), 0u);
  EXPECT_EQ(prl, 51234);
}

TEST_F(ToolSurface, RoamingPreferenceIsTheCdmaNetworkParametersTheBridgeReads) {
  ULONG roaming = 1;
  ASSERT_EQ(m_api.SetCDMANetworkParameters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &roaming), 0u);
  EXPECT_EQ(orlo::Cdma().parameters.roamingPreference, 1u);
  // Put to a different value, so the 1 read back below must come from the module and not be left
  // over from the set call.
  roaming = 0;
  auto bridgeGet = BridgeFunction<PFN_ORLO_GetCDMANetworkParameters>(u"GetCDMANetworkParameters");
  BYTE sci = 0;
  ASSERT_EQ(bridgeGet(&sci, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &roaming),
            0u);
  EXPECT_EQ(roaming, 1u);
  ULONG read = 7;
  ASSERT_EQ(m_api.GetCDMANetworkParameters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, &read),
            0u);
  EXPECT_EQ(read, 1u);
  ULONG bad = 7;
  EXPECT_EQ(m_api.SetCDMANetworkParameters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &bad),
            orlo::kStatusBadArgument);
}

TEST_F(ToolSurface, RfInformationFillsAtMostTheRoomItsCountByteGives) {
  orlo::SetRFInfo({{ORLO_RADIO_CDMA1X, 1, 283}, {ORLO_RADIO_EVDO, 81, 1075}});
  OrloRfInfo records[10] = {};
  BYTE count = 10;
  ASSERT_EQ(m_api.GetRFInfo(&count, reinterpret_cast<BYTE*>(records)), 0u);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(records[0].dwRadioInterface, 1u);
  EXPECT_EQ(records[0].dwActiveChannel, 283u);
  EXPECT_EQ(records[1].dwBandClass, 81u);
  EXPECT_EQ(records[1].dwActiveChannel, 1075u);
  // The array began zeroed, so the third record still being 0 shows that writing stopped after the
  // two that were reported.
  EXPECT_EQ(records[2].dwRadioInterface, 0u);
  // Two entries are stored and there is room for one: the call is refused and not answered with a
  // shortened list. An empty list, in contrast, is a success with count 0.
  count = 1;
  EXPECT_EQ(m_api.GetRFInfo(&count, reinterpret_cast<BYTE*>(records)), orlo::kStatusBufferTooSmall);
  orlo::SetRFInfo({});
  count = 10;
  ASSERT_EQ(m_api.GetRFInfo(&count, reinterpret_cast<BYTE*>(records)), 0u);
  EXPECT_EQ(count, 0);
}

TEST_F(ToolSurface, SignalDetailsFollowTheModulesSignal) {
  // The ratios set here stay the same in all the cases below; what changes is the list of measured
  // signals. A radio without an entry in that list reports 0 for its whole group, even though its
  // Ec/Io is set.
  orlo::EngineeringValues values = orlo::Engineering();
  values.cdmaEcIo = 9;
  values.hdrEcIo = 11;
  values.hdrSinr = 4;
  values.hdrIo = -77;
  orlo::SetEngineering(values);
  const struct {
    const char* name;
    // An entry is the strength and then the radio, 1 for CDMA 1x and 2 for EV-DO. In the first
    // case {-70, 1} and {-82, 2} therefore give -70 and -82 as the two RSSI values.
    std::vector<orlo::SignalEntry> signal;
    INT8 cdmaRssi;
    ULONG cdmaEcIo;
    INT8 hdrRssi;
    ULONG hdrEcIo, hdrSinr;
    LONG hdrIo;
  } cases[] = {
      {.name = "both", .signal = {{-70, 1}, {-82, 2}}, .cdmaRssi = -70, .cdmaEcIo = 9, .hdrRssi = -82,
       .hdrEcIo = 11, .hdrSinr = 4, .hdrIo = -77},
      {.name = "EV-DO only: the CDMA pair is 0", .signal = {{-90, 2}}, .cdmaRssi = 0, .cdmaEcIo = 0, .hdrRssi = -90,
       .hdrEcIo = 11, .hdrSinr = 4, .hdrIo = -77},
      {.name = "no measurement", .signal = {}, .cdmaRssi = 0, .cdmaEcIo = 0, .hdrRssi = 0, .hdrEcIo = 0,
       .hdrSinr = 0, .hdrIo = 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::SetSignalStrengths(c.signal);
    // The outputs start at 1, a value that no case expects, so an expected 0 has to be written by
    // the module.
    INT8 cdmaRssi = 1, hdrRssi = 1;
    ULONG cdmaEcIo = 1, hdrEcIo = 1, hdrSinr = 1;
    LONG hdrIo = 1;
    ASSERT_EQ(m_api.VekGetSignalStrengthInfo(&cdmaRssi, &cdmaEcIo, &hdrRssi, &hdrEcIo, &hdrSinr, &hdrIo, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0u);
    EXPECT_EQ(cdmaRssi, c.cdmaRssi);
    EXPECT_EQ(cdmaEcIo, c.cdmaEcIo);
    EXPECT_EQ(hdrRssi, c.hdrRssi);
    EXPECT_EQ(hdrEcIo, c.hdrEcIo);
    EXPECT_EQ(hdrSinr, c.hdrSinr);
    EXPECT_EQ(hdrIo, c.hdrIo);
  }
  // The CDMA outputs may be null, as the EV-DO collector passes them.
  orlo::SetSignal(-75);
  INT8 hdrRssi = 0;
  ULONG hdrEcIo = 0, hdrSinr = 0;
  LONG hdrIo = 0;
  ASSERT_EQ(m_api.VekGetSignalStrengthInfo(nullptr, nullptr, &hdrRssi, &hdrEcIo, &hdrSinr, &hdrIo, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr),
            0u);
  EXPECT_EQ(hdrRssi, -80) << "the module's EV-DO signal lies 5 dB under its CDMA signal";
}

TEST_F(ToolSurface, ErrorRatesPilotsColorCodeAndAuthentication) {
  orlo::EngineeringValues values = orlo::Engineering();
  // A missing value passes through as 0xFFFF with status 0, so a caller has to compare with it
  // before treating the number as a rate or a pilot.
  values.cdmaFer = ORLO_NO_VALUE16;
  values.hdrPer = 250;
  values.cdmaDominantPn = 300;
  values.hdrDominantPn = ORLO_NO_VALUE16;
  values.hdrColorCode = 7;
  values.anAaaStatus = ORLO_ANAAA_NO_REQUEST;
  orlo::SetEngineering(values);
  WORD cdma = 0, hdr = 0;
  ASSERT_EQ(m_api.GetErrRate(&cdma, &hdr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(cdma, 0xFFFF);
  EXPECT_EQ(hdr, 250);
  // Cleared so that the second 250 proves that the EV-DO rate is still written when the CDMA
  // pointer is null.
  hdr = 0;
  ASSERT_EQ(m_api.GetErrRate(nullptr, &hdr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(hdr, 250);
  ASSERT_EQ(m_api.VekGetCdmaDominantPn(&cdma, &hdr), 0u);
  EXPECT_EQ(cdma, 300);
  EXPECT_EQ(hdr, 0xFFFF);
  BYTE color = 0;
  ASSERT_EQ(m_api.GetHdrColorCode(&color), 0u);
  EXPECT_EQ(color, 7);
  ULONG status = 9;
  ASSERT_EQ(m_api.GetANAAAAuthenticationStatus(&status), 0u);
  EXPECT_EQ(status, 2u);
}

TEST_F(ToolSurface, HrpdStatisticsFillAtMostTheRoomOfTheirCountByte) {
  orlo::EngineeringValues values = orlo::Engineering();
  values.drcValue = 3;
  values.drcCover = 5;
  // The strengths are negative numbers kept in an unsigned WORD: -20 becomes 0xFFEC and -8 becomes
  // 0xFFF8. A reader has to cast back to SHORT, as the check on stats[2] does, or -8 would read as
  // 65528.
  values.hrpdStats = {{1, 100, static_cast<WORD>(-20)}, {3, 9, 9}, {1, 212, static_cast<WORD>(-8)}};
  orlo::SetEngineering(values);
  BYTE drc = 0, cover = 0, uati[ORLO_UATI_BYTES] = {}, count = 100;
  OrloHrpdStat stats[100] = {};
  ASSERT_EQ(m_api.VekGetHrpdStats(&drc, &cover, uati, &count, stats), 0u);
  EXPECT_EQ(drc, 3);
  EXPECT_EQ(cover, 5);
  EXPECT_EQ(std::vector<BYTE>(uati, uati + 16), std::vector<BYTE>(values.uati.begin(), values.uati.end()));
  ASSERT_EQ(count, 3);
  EXPECT_EQ(stats[2].dwType, 1u);
  EXPECT_EQ(stats[2].wFirst, 212);
  EXPECT_EQ(static_cast<SHORT>(stats[2].wSecond), -8);
  EXPECT_EQ(stats[3].dwType, 0u) << "nothing past the entries answered";
  // Three entries are stored, so room for two is refused outright, as with the RF records.
  count = 2;
  EXPECT_EQ(m_api.VekGetHrpdStats(&drc, &cover, uati, &count, stats), orlo::kStatusBufferTooSmall);
}

TEST_F(ToolSurface, EngineeringBlockReportsTheServingSystemAndTheSwitchOrdinal330Sets) {
  orlo::CdmaSubscription cdma = orlo::Cdma();
  cdma.home.sid = 22;
  cdma.home.nid = 3;
  orlo::SetCdma(cdma);
  OrloCdmaEngineeringBlock block;
  // The pattern makes unwritten bytes visible. The check on abReserved6[7], the last of the
  // block's 48 bytes, then shows that the module clears the reserved parts as well.
  std::memset(&block, 0xEE, sizeof(block));
  ASSERT_EQ(m_api.VekGetCdmaEngineeringInfo(&block, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(block.bIdsPresent, 1);
  EXPECT_EQ(block.wSid, 22);
  EXPECT_EQ(block.wNid, 3);
  EXPECT_EQ(block.bSwitch, ORLO_SWITCH_ON);
  EXPECT_EQ(block.abReserved6[7], 0) << "the whole block is written";

  WORD result = 0xFFFF;
  ASSERT_EQ(m_api.VekSetCdmaOptionSwitch(ORLO_SWITCH_OFF, 0x3FFF, 3, 1, &result), 0u);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(m_api.VekGetCdmaEngineeringInfo(&block, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
  // Reads the switch by its byte offset, 11, and not through the member, as a program that knows
  // the raw layout does.
  EXPECT_EQ(reinterpret_cast<const BYTE*>(&block)[11], ORLO_SWITCH_OFF);
  EXPECT_EQ(m_api.VekSetCdmaOptionSwitch(0, 0x3FFF, 3, 1, &result), orlo::kStatusBadArgument) << "entry 0 sends nothing";

  // Unregistered, without a known base station: those groups are absent.
  orlo::ServingNetwork serving = orlo::Serving();
  // The two changes take away different groups: registration 0 removes the system and network ids,
  // and the unknown base station removes its id and position. The block still holds the earlier
  // answer, so the zeros below are newly written, and the revision group stays.
  serving.registration = 0;
  orlo::SetServing(serving);
  orlo::EngineeringValues values = orlo::Engineering();
  values.baseStationKnown = false;
  orlo::SetEngineering(values);
  ASSERT_EQ(m_api.VekGetCdmaEngineeringInfo(&block, nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(block.bIdsPresent, 0);
  EXPECT_EQ(block.bBasePresent, 0);
  EXPECT_EQ(block.lBaseLatitude, 0);
  EXPECT_EQ(block.bRevisionPresent, 1);
}

TEST_F(ToolSurface, ReceivePowerFollowsTheSignalAndTransmitPowerTraffic) {
  orlo::SetSignal(-75);
  OrloRxPower rx0{}, rx1{};
  OrloTxPower tx{};
  ASSERT_EQ(m_api.VekGetRxTxPower(ORLO_RADIO_CDMA1X, &rx0, &rx1, &tx), 0u);
  EXPECT_EQ(rx0.bPresent, 1);
  // Power is in hundredths of a dBm, so -75 gives -7500. For EV-DO the model takes 5 dB off first:
  // -80, hence -8000.
  EXPECT_EQ(rx0.lPower, -7500) << "-75.00 dBm";
  EXPECT_EQ(rx1.bPresent, 0);
  EXPECT_EQ(tx.bPresent, 0) << "no traffic, no transmitter";
  ASSERT_EQ(m_api.VekGetRxTxPower(ORLO_RADIO_EVDO, &rx0, &rx1, &tx), 0u);
  EXPECT_EQ(rx0.lPower, -8000);

  orlo::EngineeringValues values = orlo::Engineering();
  // Setting this value is what makes the second receive chain present; the transmitter needs more,
  // namely traffic, which the incoming call below starts.
  values.diversityPower = -8125;
  values.txPower = -1234;
  orlo::SetEngineering(values);
  ASSERT_NE(orlo::IncomingCall("8585550199"), 0);
  ASSERT_EQ(m_api.VekGetRxTxPower(ORLO_RADIO_CDMA1X, &rx0, &rx1, &tx), 0u);
  EXPECT_EQ(rx1.bPresent, 1);
  EXPECT_EQ(rx1.lPower, -8125);
  EXPECT_EQ(tx.bPresent, 1);
  EXPECT_EQ(tx.lPower, -1234);
  EXPECT_EQ(m_api.VekGetRxTxPower(5, &rx0, &rx1, &tx), orlo::kStatusBadArgument);
}

TEST_F(ToolSurface, VoiceServiceOptionsAreReadAndWrittenWithTheirItemResult) {
  orlo::SetVoiceServiceOptions({9, 1, 0x0011, 0x0003, 0x8023});
  VoiceSoPreference read{};
  BYTE item = ORLO_ITEM_REQUESTED;
  ASSERT_EQ(m_api.VekGetVoiceSettings(nullptr, nullptr, nullptr, nullptr, &item, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, &read, nullptr, nullptr, nullptr),
            0u);
  EXPECT_EQ(item, ORLO_ITEM_DONE);
  EXPECT_EQ(read.bReserved, 9);
  EXPECT_EQ(read.bEnable, 1);
  EXPECT_EQ(read.wSo1, 0x0011);
  EXPECT_EQ(read.wSo3, 0x8023);

  VoiceSoPreference write = {9, 0, 0x0044, 0x8000, 0x0001};
  item = ORLO_ITEM_REQUESTED;
  ASSERT_EQ(m_api.VekSetVoiceSettings(nullptr, nullptr, nullptr, nullptr, &write, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, &item, nullptr),
            0u);
  EXPECT_EQ(item, ORLO_ITEM_DONE);
  EXPECT_EQ(orlo::VoiceServiceOptions().wSo2, 0x8000);
  EXPECT_EQ(orlo::VoiceServiceOptions().bEnable, 0);

  // Neither 0 nor 1, so the item is refused while the call as a whole returns 0. A caller that
  // looks at the status alone would take this for success. The stored flag remains 0 from the
  // write before.
  write.bEnable = 2;
  item = ORLO_ITEM_REQUESTED;
  ASSERT_EQ(m_api.VekSetVoiceSettings(nullptr, nullptr, nullptr, nullptr, &write, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, &item, nullptr),
            0u);
  EXPECT_EQ(item, ORLO_ITEM_BAD_VALUE) << "the status is 0, the item refused";
  EXPECT_EQ(orlo::VoiceServiceOptions().bEnable, 0);
}

TEST_F(ToolSurface, RuimConfigurationIsWhatTheBridgeReads) {
  // Starts at 9, so the 0 expected for the current setting can't be the variable's own initial
  // value.
  BYTE current = 9, configured = 9;
  ASSERT_EQ(m_api.GetRTREConfig(&current, &configured), 0u);
  EXPECT_EQ(current, 0);
  orlo::UimCard card = orlo::Card();
  card.rtreCurrent = ORLO_RTRE_RUIM;
  card.rtreConfigured = ORLO_RTRE_RUIM;
  orlo::SetCard(card);
  auto bridgeRtre = BridgeFunction<PFN_ORLO_GetRTREConfig>(u"GetRTREConfig");
  ASSERT_EQ(bridgeRtre(&current, &configured), 0u);
  EXPECT_EQ(current, ORLO_RTRE_RUIM);
  EXPECT_EQ(configured, ORLO_RTRE_RUIM);
}

// ---- The card.

TEST_F(ToolSurface, CardStatusNamesTheOneApplicationOfTheTechnology) {
  OrloUimCardStatus card = CardStatus();
  EXPECT_EQ(card.w1xPrimary, 0x0000);
  EXPECT_EQ(card.wGwPrimary, ORLO_NO_APPLICATION);
  ASSERT_EQ(card.bSlotCount, 1);
  const OrloUimSlot& slot = card.aSlots[0];
  EXPECT_EQ(slot.bCardState, ORLO_CARD_PRESENT);
  ASSERT_EQ(slot.bAppCount, 1);
  EXPECT_EQ(slot.aApps[0].bAppType, ORLO_APP_RUIM);
  EXPECT_EQ(slot.aApps[0].bAidLength, 0);
  EXPECT_EQ(slot.aApps[0].bPin1State, ORLO_PIN_DISABLED);
  EXPECT_EQ(slot.aApps[0].bPin1Retries, 3);
  EXPECT_EQ(slot.aApps[0].bPuk1Retries, 10);

  // The same card now answers for the other technology: the GW index names the application and the
  // 1X index becomes none. The application's type changes to USIM, and it now has a 7-byte
  // identifier.
  orlo::SetTechnology(orlo::Technology::Gsm);
  card = CardStatus();
  EXPECT_EQ(card.wGwPrimary, 0x0000);
  EXPECT_EQ(card.w1xPrimary, ORLO_NO_APPLICATION);
  EXPECT_EQ(card.aSlots[0].aApps[0].bAppType, ORLO_APP_USIM);
  EXPECT_EQ(card.aSlots[0].aApps[0].bAidLength, 7);
  EXPECT_EQ(card.aSlots[0].aApps[0].abAid[0], 0xA0);

  orlo::UimCard absent = orlo::Card();
  absent.present = false;
  orlo::SetCard(absent);
  card = CardStatus();
  EXPECT_EQ(card.wGwPrimary, ORLO_NO_APPLICATION);
  EXPECT_EQ(card.aSlots[0].bCardState, ORLO_CARD_ABSENT);
  EXPECT_EQ(card.aSlots[0].bAppCount, 0);
}

TEST_F(ToolSurface, APinVerifiedThroughTheToolsIsThePinTheBridgeSees) {
  EnablePin1();
  EXPECT_EQ(CardStatus().aSlots[0].aApps[0].bPin1State, ORLO_PIN_ENABLED_NOT_VERIFIED);
  OrloUimRetries retries{};
  // PIN1 starts with the code "1234" and 3 attempts. The attempts go to 2 here and are used once
  // more by the next wrong code; the correct code then sets them back to 3. The unblock count of
  // 10 isn't touched.
  EXPECT_EQ(Verify("9999", &retries), orlo::kStatusIncorrectPin);
  EXPECT_EQ(retries.bVerifyLeft, 2);
  EXPECT_EQ(retries.bUnblockLeft, 10);
  EXPECT_EQ(Verify("12345", &retries), orlo::kStatusIncorrectPin) << "a longer code does not match";
  ASSERT_EQ(Verify("1234", &retries), 0u);
  EXPECT_EQ(retries.bVerifyLeft, 3);
  EXPECT_EQ(BridgePinStatus(1), orlo::kPinEnabledVerified);
  EXPECT_EQ(CardStatus().aSlots[0].aApps[0].bPin1State, ORLO_PIN_ENABLED_VERIFIED);
  // The request record is not kept in the call log.
  const std::vector<orlo::Call> calls = orlo::CallsTo("VekUimVerifyPin");
  // Inputs are kept by argument position: 0 is the session, stored in full, and 1 is the PIN
  // request, whose entry is there but empty.
  ASSERT_FALSE(calls.empty());
  EXPECT_TRUE(calls.back().inputs.at(1).empty());
  EXPECT_EQ(calls.back().inputs.at(0).size(), sizeof(OrloUimSession));
  // A test that checks the record a program built may keep it, until Reset.
  orlo::KeepPinRequestsInLog(true);
  Verify("1234", &retries);
  const auto kept = orlo::CallsTo("VekUimVerifyPin").back().Input<OrloUimVerifyPin>(1);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->bPinLength, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept->abPin), 4), "1234");
  // Puts the model back to its defaults, so the connection and the enabled PIN1 have to be set up
  // again. The import itself is not affected, and the pointers in m_api go on working.
  orlo::Reset();
  ASSERT_EQ(m_api.QCWWANConnect(), 0u);
  EnablePin1();
  Verify("1234", &retries);
  EXPECT_TRUE(orlo::CallsTo("VekUimVerifyPin").back().inputs.at(1).empty());
}

TEST_F(ToolSurface, UnblockSetsTheNewPinForTheBridgeToo) {
  EnablePin1();
  OrloUimRetries retries{};
  // Three wrong codes use up the 3 attempts, which blocks PIN1; from here on it takes the unblock
  // code to open it.
  for (int i = 0; i < 3; ++i) Verify("0000", &retries);
  EXPECT_EQ(retries.bVerifyLeft, 0);
  EXPECT_EQ(CardStatus().aSlots[0].aApps[0].bPin1State, ORLO_PIN_BLOCKED);

  OrloUimSession session = kSession1x;
  OrloUimUnblockPin unblock{};
  unblock.bPinId = ORLO_PIN_ID_PIN1;
  PutCode(&unblock.bPukLength, unblock.abPuk, "11111111");
  PutCode(&unblock.bNewPinLength, unblock.abNewPin, "4321");
  EXPECT_EQ(m_api.VekUimUnblockPin(&session, &unblock, &retries), orlo::kStatusIncorrectPin);
  // A wrong unblock code draws on its own count, from 10 to 9. The right one then sets a new PIN
  // and gives back the 3 verify attempts.
  EXPECT_EQ(retries.bUnblockLeft, 9);
  PutCode(&unblock.bPukLength, unblock.abPuk, "12345678");
  ASSERT_EQ(m_api.VekUimUnblockPin(&session, &unblock, &retries), 0u);
  EXPECT_EQ(retries.bVerifyLeft, 3);
  EXPECT_EQ(orlo::Pins().pin1.code, "4321");
  EXPECT_EQ(BridgeVerify("4321"), 0u);
}

TEST_F(ToolSurface, ProtectionAndChangeActOnTheSimsPin) {
  OrloUimSession session = kSession1x;
  OrloUimRetries retries{};
  OrloUimSetPinProtection protection{};
  protection.bPinId = ORLO_PIN_ID_PIN1;
  protection.bProtection = 1;
  PutCode(&protection.bPinLength, protection.abPin, "1234");
  ASSERT_EQ(m_api.VekUimSetPinProtection(&session, &protection, &retries), 0u);
  EXPECT_TRUE(orlo::Pins().pin1.enabled);
  // The code sent along to enable protection also counts as verification, so no separate verify
  // call is needed.
  EXPECT_EQ(BridgePinStatus(1), orlo::kPinEnabledVerified);

  OrloUimChangePin change{};
  change.bPinId = ORLO_PIN_ID_PIN1;
  PutCode(&change.bOldPinLength, change.abOldPin, "1234");
  PutCode(&change.bNewPinLength, change.abNewPin, "12a4");
  EXPECT_EQ(m_api.VekUimChangePin(&session, &change, &retries), orlo::kStatusBadArgument) << "a new PIN is digits";
  // The old code stays in the record from the refused attempt, which changed nothing. The new one
  // has five digits: a change may alter the length as well.
  PutCode(&change.bNewPinLength, change.abNewPin, "86420");
  ASSERT_EQ(m_api.VekUimChangePin(&session, &change, &retries), 0u);
  EXPECT_EQ(orlo::Pins().pin1.code, "86420");

  protection.bProtection = 0;
  PutCode(&protection.bPinLength, protection.abPin, "86420");
  ASSERT_EQ(m_api.VekUimSetPinProtection(&session, &protection, &retries), 0u);
  EXPECT_EQ(BridgePinStatus(1), orlo::kPinDisabled);
  protection.bProtection = 2;
  EXPECT_EQ(m_api.VekUimSetPinProtection(&session, &protection, &retries), orlo::kStatusBadArgument);
}

TEST_F(ToolSurface, AnApplicationOnTheUniversalPinTakesItsStateAndRequestsFromIt) {
  orlo::UimCard card = orlo::Card();
  card.universalPin = true;
  // The first value is the code in force, and the last two make the universal PIN enabled but not
  // verified, as the slot's state shows.
  card.universal = {"2468", "24682468", true, false};
  orlo::SetCard(card);
  OrloUimCardStatus status = CardStatus();
  EXPECT_EQ(status.aSlots[0].aApps[0].bUniversalPin, 1);
  EXPECT_EQ(status.aSlots[0].bUniversalPinState, ORLO_PIN_ENABLED_NOT_VERIFIED);
  OrloUimRetries retries{};
  // The request still names PIN1, but the application is on the universal PIN, so the module
  // compares the code with "2468". The verified state then shows up on the slot and not on the
  // application's PIN1.
  EXPECT_EQ(Verify("1234", &retries), orlo::kStatusIncorrectPin) << "PIN1's code is not the one in force";
  ASSERT_EQ(Verify("2468", &retries), 0u);
  EXPECT_EQ(CardStatus().aSlots[0].bUniversalPinState, ORLO_PIN_ENABLED_VERIFIED);
}

TEST_F(ToolSurface, ARequestForAnotherSessionOrApplicationIsRefused) {
  EnablePin1();
  OrloUimRetries retries{};
  OrloUimVerifyPin request{};
  request.bPinId = ORLO_PIN_ID_PIN1;
  PutCode(&request.bPinLength, request.abPin, "1234");
  // Each case departs from a valid request in a single field, and the code sent is the right one.
  // A request let through by mistake would therefore return 0 and not the expected refusal.
  const struct {
    const char* name;
    OrloUimSession session;
    BYTE pinId;
  } cases[] = {
      {"the GW session on a CDMA module", {ORLO_SESSION_PRIMARY_GW, 0}, ORLO_PIN_ID_PIN1},
      {"an application identifier", {ORLO_SESSION_PRIMARY_1X, 16}, ORLO_PIN_ID_PIN1},
      {"PIN id 4", {ORLO_SESSION_PRIMARY_1X, 0}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrloUimSession session = c.session;
    request.bPinId = c.pinId;
    EXPECT_EQ(m_api.VekUimVerifyPin(&session, &request, &retries), orlo::kStatusBadArgument);
  }
  EXPECT_EQ(orlo::Pins().pin1.verifyLeft, 3u) << "no attempt spent";
}

// ---- imagepicker's eight, bound by name.

TEST_F(ToolSurface, TheEightByNameFunctionsAnswerFromTheModel) {
  // Adds a reference of its own to the module that the fixture has loaded, and the FreeLibrary at
  // the end gives it back, so TearDown still finds the module in place.
  const HMODULE module = LoadLibraryW(u"OrloApi.dll");
  ASSERT_NE(module, nullptr);
  auto bind = [module](const char16_t* name) { return GetProcAddressW(module, name); };
  auto connect = reinterpret_cast<PFN_ORLO_BYNAME_QCWWANConnect>(bind(u"QCWWANConnect"));
  auto disconnect = reinterpret_cast<PFN_ORLO_BYNAME_QCWWANDisconnect>(bind(u"QCWWANDisconnect"));
  auto serving = reinterpret_cast<PFN_ORLO_BYNAME_GetServingNetwork>(bind(u"GetServingNetwork"));
  auto voice = reinterpret_cast<PFN_ORLO_BYNAME_GetVoiceNumber>(bind(u"GetVoiceNumber"));
  auto upgrade = reinterpret_cast<PFN_ORLO_BYNAME_UpgradeFirmware2kW>(bind(u"UpgradeFirmware2kW"));
  auto power = reinterpret_cast<PFN_ORLO_BYNAME_SetPower>(bind(u"SetPower"));
  auto setPreference = reinterpret_cast<PFN_ORLO_BYNAME_SetImagesPreference>(bind(u"SetImagesPreference"));
  auto getPreference = reinterpret_cast<PFN_ORLO_BYNAME_GetImagesPreference>(bind(u"GetImagesPreference"));

  // Ends the connection that SetUp opened through the ordinals, which shows that both routes work
  // on the same connection count.
  ASSERT_EQ(disconnect(), 0u);
  EXPECT_FALSE(orlo::IsConnected());
  ASSERT_EQ(connect(), 0u);

  orlo::SetRoaming(0);
  ULONG registration = 0, cs = 0, ps = 0, radioAccess = 0, roaming = 9;
  BYTE count = 8, interfaces[8] = {};
  WORD mcc = 0, mnc = 0;
  CHAR name[64] = {};
  ASSERT_EQ(serving(&registration, &cs, &ps, &radioAccess, &count, interfaces, &roaming, &mcc, &mnc, sizeof(name), name),
            0u);
  EXPECT_EQ(radioAccess, 1u) << "CDMA";
  EXPECT_EQ(roaming, 0u) << "roaming";
  // The count byte was overwritten by the first call and has to be set again. The module has two
  // interfaces, so room for one is refused.
  count = 1;
  EXPECT_EQ(serving(&registration, &cs, &ps, &radioAccess, &count, interfaces, &roaming, &mcc, &mnc, sizeof(name), name),
            orlo::kStatusBufferTooSmall)
      << "two interfaces, room for one";

  CHAR number[15] = {}, min[15] = {};
  ASSERT_EQ(voice(15, number, 15, min), 0u);
  EXPECT_STREQ(number, orlo::Config().mdn.c_str());

  // A preference naming two images the module lacks: both to download, and
  // the bridge's GetImagesPreference (the same export) answers the list.
  std::vector<BYTE> list = {2, ORLO_IMAGE_MODEM};
  // The list starts with its image count, 2. An image is then a type byte, a fixed-size id, a
  // length byte and that many characters of text, such as 6 and "UQSUD1". The second id counts up
  // from 0x40 to differ from the first.
  for (BYTE i = 0; i < ORLO_IMAGE_ID_BYTES; ++i) list.push_back(i);
  list.insert(list.end(), {6, 'U', 'Q', 'S', 'U', 'D', '1', ORLO_IMAGE_PRI});
  for (BYTE i = 0; i < ORLO_IMAGE_ID_BYTES; ++i) list.push_back(static_cast<BYTE>(0x40 + i));
  list.insert(list.end(), {2, 'P', '1'});
  ULONG types = 2;
  BYTE typeArray[256] = {};
  ASSERT_EQ(setPreference(static_cast<ULONG>(list.size()), list.data(), 0, 3, &types, typeArray), 0u);
  EXPECT_EQ(types, 2u);
  EXPECT_EQ(typeArray[0], ORLO_IMAGE_MODEM);
  // The entries that come back are 17 bytes apart, a type byte and then the image's id without the
  // text, so the second type stands at index 17.
  EXPECT_EQ(typeArray[17], ORLO_IMAGE_PRI);
  EXPECT_TRUE(orlo::ImagesPending());
  // Goes in as the room in bytes and comes back as the length of the list, which the comparison
  // below uses to cut the buffer.
  ULONG size = 255;
  BYTE read[255] = {};
  ASSERT_EQ(getPreference(&size, read), 0u);
  EXPECT_EQ(std::vector<BYTE>(read, read + size), list);
  EXPECT_EQ(orlo::Firmware().imagePreference, list);

  WCHAR path[] = u"\\IPSM\\Images\\Halvard\\alpha\\3";
  ASSERT_EQ(upgrade(reinterpret_cast<WORD*>(path)), 0u);
  EXPECT_EQ(orlo::Firmware().upgradePaths, std::vector<std::u16string>{path});

  ASSERT_EQ(power(ORLO_POWER_OFFLINE), 0u);
  EXPECT_EQ(orlo::PowerMode(), static_cast<ULONG>(ORLO_POWER_OFFLINE));
  ASSERT_EQ(power(ORLO_POWER_RESET), 0u);
  // The reset runs on after the call returns, so presence may be checked only once the module is
  // idle.
  orlo::WaitIdle();
  EXPECT_TRUE(orlo::IsPresent()) << "not on the bus: the reset changes nothing else";
  FreeLibrary(module);
}

}  // namespace
