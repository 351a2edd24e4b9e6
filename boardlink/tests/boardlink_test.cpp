// The board library through its twelve exports, loaded by name as the radio
// driver loads it, over the OEM auxiliary library stand-in and on the host
// clock moved by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boardlink.h"
#include "host/oemaux.h"
#include "host/orloapi.h"
#include "host/registry.h"
#include "host/testing.h"
#include "windows.h"

namespace aux = host::oemaux;
using host::testing::ManualClock;

namespace {

// The exports, bound by name.
struct Board {
  // The types come from the declarations in boardlink.h, so a changed signature there reaches
  // these pointers by itself. They start null because TearDown tests them after a SetUp that
  // stopped early.
  HMODULE module = nullptr;
  decltype(&VekHWInitialize) Initialize = nullptr;
  decltype(&VekHWUnInitialize) UnInitialize = nullptr;
  decltype(&VekHWSetPower) SetPower = nullptr;
  decltype(&VekHWGetPower) GetPower = nullptr;
  decltype(&VekHWGetOEMIDStrA) GetOEMIDStrA = nullptr;
  decltype(&VekHWRegisterCallback) RegisterCallback = nullptr;
  decltype(&HWEnableAudio) EnableAudio = nullptr;
  decltype(&HWGetAudioPath) GetAudioPath = nullptr;
  decltype(&HWSetVolumnLevel) SetVolumnLevel = nullptr;
  decltype(&HWInitiateHostBoot) InitiateHostBoot = nullptr;
  decltype(&HWSetTetheredMode) SetTetheredMode = nullptr;
  decltype(&HWSetDevicePowerState) SetDevicePowerState = nullptr;
};

// Reports a missing export without ending the test, so one run names each export that cannot be
// found.
template <typename T>
void BindExport(HMODULE module, T* slot, const char16_t* name) {
  *slot = reinterpret_cast<T>(GetProcAddressW(module, name));
  EXPECT_NE(*slot, nullptr) << "missing export";
}

// The records the callback received (copied, as the radio driver copies them).
std::mutex g_seenLock;
// Global because the callback gets nothing but the record, with no context pointer to a fixture.
// The lock is needed since SetPower often runs on a second thread, and the callback runs on the
// thread that changes the power.
std::vector<VekNotifyVariant> g_seen;

void OnNotify(const VekNotifyVariant* record) {
  std::lock_guard guard(g_seenLock);
  g_seen.push_back(*record);
}

std::vector<VekNotifyVariant> Seen() {
  std::lock_guard guard(g_seenLock);
  return g_seen;
}

// Reads the record as raw little-endian bytes, which pins the layout and not just the field names:
// id at offset 0, length at 4, power type at 8. Bytes 03 00 00 00 give 3. The top byte is cast
// before its shift to stay out of the sign bit.
DWORD Word(const VekNotifyVariant& record, size_t offset) {
  const BYTE* b = reinterpret_cast<const BYTE*>(&record) + offset;
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24);
}

typedef DWORD (*PFN_OEM_SETMIO)(DWORD, DWORD);

// Settings of a case: the values under RIL\PowerControl.
struct Settings {
  // Null writes no value, so the library falls back to its default name, OEMAUX.dll.
  const char* auxDll = nullptr;
  int get = -1;  // -1: no value
  int set = -1;
  int smartly = -1;
  bool fitted = true;
};

// Builds the whole registry of a case. The four time-outs at the end are 0x3c, 0x78, 0x12c and
// 0x258, that is 60, 120, 300 and 600, and kConfigured must keep matching them.
std::string RegistryText(const Settings& s) {
  std::string text = "HandsetRegistry 1\n";
  if (s.fitted) text += "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OEMAUX]\n\"Fitted\"=dword:00000001\n";
  text += "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n";
  if (s.auxDll) text += std::string("\"AuxAPIDllName\"=\"") + s.auxDll + "\"\n";
  auto dword = [&](const char* name, int value) {
    // A negative number leaves the value out, which tests the library's own defaults: Get 1, Set 1
    // and ModemPowerOffSmartly 0.
    if (value < 0) return;
    char line[64];
    std::snprintf(line, sizeof(line), "\"%s\"=dword:%08x\n", name, static_cast<unsigned>(value));
    text += line;
  };
  dword("Get", s.get);
  dword("Set", s.set);
  dword("ModemPowerOffSmartly", s.smartly);
  text += "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Power]\n";
  text += "\"ExtPowerOff\"=dword:0000003c\n\"BattPowerOff\"=dword:00000078\n";
  text += "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts]\n";
  text += "\"ACSuspendTimeout\"=dword:0000012c\n\"BattSuspendTimeout\"=dword:00000258\n";
  return text;
}

class BoardlinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    aux::Reset();
    host::orloapi::Reset();
    {
      std::lock_guard guard(g_seenLock);
      g_seen.clear();
    }
    // The test shares both events with the library by name. Its own handles let it watch the
    // module arrive and leave, and keep the events alive between two instances of the library.
    m_presence = CreateEventW(nullptr, TRUE, FALSE, u"activelow_vekmdmreset_signal");
    m_shutdown = CreateEventW(nullptr, TRUE, FALSE, u"VEK_modem_needs_shutdown");
    m_board.module = LoadLibraryW(u"bootbridge.dll");
    // Stops here on failure, since the bindings below need a loaded module.
    ASSERT_NE(m_board.module, nullptr);
    HMODULE m = m_board.module;
    BindExport(m, &m_board.Initialize, u"VekHWInitialize");
    BindExport(m, &m_board.UnInitialize, u"VekHWUnInitialize");
    BindExport(m, &m_board.SetPower, u"VekHWSetPower");
    BindExport(m, &m_board.GetPower, u"VekHWGetPower");
    BindExport(m, &m_board.GetOEMIDStrA, u"VekHWGetOEMIDStrA");
    BindExport(m, &m_board.RegisterCallback, u"VekHWRegisterCallback");
    BindExport(m, &m_board.EnableAudio, u"HWEnableAudio");
    BindExport(m, &m_board.GetAudioPath, u"HWGetAudioPath");
    BindExport(m, &m_board.SetVolumnLevel, u"HWSetVolumnLevel");
    BindExport(m, &m_board.InitiateHostBoot, u"HWInitiateHostBoot");
    BindExport(m, &m_board.SetTetheredMode, u"HWSetTetheredMode");
    BindExport(m, &m_board.SetDevicePowerState, u"HWSetDevicePowerState");
  }
  void TearDown() override {
    // Comes before FreeLibrary because the pointer leads into that module. It also runs after
    // tests that have no instance left, so the export has to accept that.
    if (m_board.UnInitialize) m_board.UnInitialize();
    if (m_board.module) FreeLibrary(m_board.module);
    if (m_oem) FreeLibrary(m_oem);
    CloseHandle(m_presence);
    CloseHandle(m_shutdown);
    host::registry::Reset();
  }

  void Load(const Settings& settings) {
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(RegistryText(settings), &error)) << error;
  }

  // VekHWInitialize, whose settle pause of 110 ms (when it loads the OEM
  // library and drives the line) passes on the hand-run clock.
  HRESULT Initialize(const Settings& settings = {}, bool loads = true) {
    Load(settings);
    HRESULT hr = E_UNEXPECTED;
    // Needs its own thread: the call sleeps on a clock that this thread has to move, so calling it
    // directly would hang.
    std::thread init([&] { hr = m_board.Initialize(); });
    // The pause exists only when the OEM library loads and the line is driven. With Set 0, or in a
    // case meant to fail, no wait of 110 ms would turn up to be advanced. An unset Set (-1) counts
    // as driven.
    if (loads && settings.set != 0) {
      EXPECT_TRUE(ManualClock::AdvanceWhenWaitingFor(110));
    }
    init.join();
    return hr;
  }
  HRESULT InitializeWithCallback(const Settings& settings = {}) {
    const HRESULT hr = Initialize(settings);
    EXPECT_EQ(m_board.RegisterCallback(OnNotify), BOARD_RESULT_OK);
    return hr;
  }

  // The test's own reach to the board's ON_OFF line, behind the library's back.
  void DriveLine(DWORD value) {
    // Loaded once and kept until TearDown. The write bypasses the board library, so its internal
    // state still holds the old value until something reads the line.
    if (!m_oem) m_oem = LoadLibraryW(u"OEMAUX.dll");
    ASSERT_NE(m_oem, nullptr);
    auto setMIO = reinterpret_cast<PFN_OEM_SETMIO>(GetProcAddressW(m_oem, u"SetMIO"));
    ASSERT_NE(setMIO, nullptr);
    setMIO(aux::kLineOnOff, value);
  }

  // Powers the module on (the module arrives at once).
  void PowerOn() {
    // With no boot time the wait for arrival ends at once, so SetPower can be called on the test's
    // own thread without moving the clock.
    aux::SetBootTime(0);
    ASSERT_EQ(m_board.SetPower(BOARD_POWER_ON), BOARD_RESULT_OK);
    ASSERT_TRUE(Present());
  }

  // Starts from 99, which is no power state, so an output left unwritten shows up. The query can
  // itself turn the internal state off, so where a test calls this matters.
  DWORD PowerState() {
    DWORD state = 99;
    EXPECT_EQ(m_board.GetPower(&state), BOARD_RESULT_OK);
    return state;
  }
  bool Present() const { return WaitForSingleObject(m_presence, 0) == WAIT_OBJECT_0; }
  // Keeps the values written to the ON_OFF line, oldest first, 1 for on and 0 for off. The history
  // includes the 0 written at start unless the test clears the calls first.
  std::vector<DWORD> LineWrites() const {
    std::vector<DWORD> values;
    for (const aux::Call& call : aux::CallsTo("SetMIO"))
      if (call.args.size() == 2 && call.args[0] == aux::kLineOnOff) values.push_back(call.args[1]);
    return values;
  }

  ManualClock m_clock;
  Board m_board;
  HMODULE m_oem = nullptr;
  HANDLE m_presence = nullptr;
  HANDLE m_shutdown = nullptr;
};

// ---- start and the OEM library ----

TEST_F(BoardlinkTest, InitialisationLoadsTheOemLibraryAndDrivesTheLineOff) {
  // The single 0 shows that starting drives the line off without first turning it on.
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(aux::State().inits, 1u);
  EXPECT_EQ(LineWrites(), (std::vector<DWORD>{0}));
  EXPECT_EQ(PowerState(), BOARD_HWPOWER_OFF);
  m_board.UnInitialize();
  EXPECT_EQ(aux::State().deinits, 1u);
  EXPECT_EQ(m_board.SetPower(BOARD_POWER_ON), BOARD_RESULT_NOT_INITIALISED);
}

TEST_F(BoardlinkTest, InitialisationNeedsTheOemLibraryWithItsTwoLineFunctions) {
  struct Case {
    const char* name;
    Settings settings;
    HRESULT hr;
  } cases[] = {
      {"board not fitted", {.fitted = false}, E_FAIL},
      {"no GetMIO", {.auxDll = "OEMAUXNoGetMIO.dll"}, E_FAIL},
      {"no such library", {.auxDll = "NoSuchAux.dll"}, E_FAIL},
      {"line functions only", {.auxDll = "OEMAUXLinesOnly.dll"}, S_OK},
      {"a path is not a module name: the default", {.auxDll = "..\\\\OEMAUXNoGetMIO.dll"}, S_OK},
  };
  // Each case ends its instance, because the OEM library is chosen when one starts. In the path
  // case the named library lacks GetMIO and would fail the start, so S_OK shows that the default
  // was loaded instead.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aux::Reset();
    EXPECT_EQ(Initialize(c.settings, c.hr == S_OK), c.hr);
    m_board.UnInitialize();
  }
}

TEST_F(BoardlinkTest, WithoutOptionalOemFunctionsTheirOperationsFail) {
  ASSERT_EQ(Initialize({.auxDll = "OEMAUXLinesOnly.dll"}), S_OK);
  DWORD device = 0;
  EXPECT_FALSE(m_board.GetAudioPath(&device));
  EXPECT_FALSE(m_board.EnableAudio(TRUE));
  EXPECT_FALSE(m_board.SetVolumnLevel(3, 4));
  EXPECT_FALSE(m_board.InitiateHostBoot(1));
  char text[256];
  // Filled with a nonzero byte so that the checks below can tell cleared bytes from untouched
  // ones: indexes 0 to 254 are the library's, and index 255 belongs to the caller.
  std::memset(text, 'x', sizeof(text));
  EXPECT_EQ(m_board.GetOEMIDStrA(text), BOARD_RESULT_OK);
  EXPECT_EQ(text[0], '\0') << "no version function: the text stays empty";
  EXPECT_EQ(text[254], '\0');
  EXPECT_EQ(text[255], 'x') << "255 bytes and no more";
}

TEST_F(BoardlinkTest, CallsWithoutAnInstanceFail) {
  // Nothing initialised yet.
  DWORD value = 0;
  EXPECT_EQ(m_board.SetPower(BOARD_POWER_ON), BOARD_RESULT_NOT_INITIALISED);
  EXPECT_EQ(m_board.GetPower(&value), BOARD_RESULT_NOT_INITIALISED);
  EXPECT_EQ(m_board.RegisterCallback(OnNotify), BOARD_RESULT_NOT_INITIALISED);
  // Removing a callback succeeds without an instance, while registering one does not.
  EXPECT_EQ(m_board.RegisterCallback(nullptr), BOARD_RESULT_OK);
  EXPECT_FALSE(m_board.EnableAudio(TRUE));
  EXPECT_FALSE(m_board.GetAudioPath(&value));
  EXPECT_FALSE(m_board.SetVolumnLevel(1, 1));
  EXPECT_FALSE(m_board.InitiateHostBoot(0));
  EXPECT_FALSE(m_board.SetTetheredMode(TRUE, 0));
  EXPECT_EQ(m_board.SetDevicePowerState(4, 0, 2), BOARD_DX_NOTHING);
  char text[BOARD_OEMID_CHARS] = {'x'};
  EXPECT_EQ(m_board.GetOEMIDStrA(text), BOARD_RESULT_OK);
  EXPECT_EQ(text[0], '\0');
  EXPECT_TRUE(aux::Calls().empty()) << "the board was never touched";
}

// ---- the power state machine ----

TEST_F(BoardlinkTest, PowerOnWaitsForTheModuleToArriveOnTheHandRunClock) {
  // The start leaves one 0 in the line history, which is why the list checked below is 0, 1 and
  // not just 1.
  ASSERT_EQ(InitializeWithCallback(), S_OK);
  aux::SetBootTime(4000);
  DWORD result = 99;
  // SetPower returns only when the wait ends, so it runs on a thread while the test moves the
  // clock. The 4000 ms boot lies well inside the 120000 ms limit.
  std::thread on([&] { result = m_board.SetPower(BOARD_POWER_ON); });
  // The module boots for 4 s while the library waits up to 120 s for it.
  ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(4000));
  on.join();
  EXPECT_EQ(result, BOARD_RESULT_OK);
  EXPECT_TRUE(Present());
  EXPECT_EQ(PowerState(), BOARD_HWPOWER_ON);
  EXPECT_EQ(LineWrites(), (std::vector<DWORD>{0, 1}));
  const auto seen = Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(Word(seen[0], 0), 4u) << "notification id 4";
  EXPECT_EQ(Word(seen[0], 4), 0u) << "length field left 0";
  EXPECT_EQ(Word(seen[0], 8), 0u) << "power type 0: on";
}

TEST_F(BoardlinkTest, RequestsForTheStateItIsInReturnAtOnce) {
  ASSERT_EQ(InitializeWithCallback(), S_OK);
  // Drops the 0 written at start, so an empty list proves that the request itself wrote nothing.
  aux::ClearCalls();
  EXPECT_EQ(m_board.SetPower(BOARD_POWER_OFF), BOARD_RESULT_OK) << "already off";
  EXPECT_TRUE(LineWrites().empty());
  PowerOn();
  aux::ClearCalls();
  EXPECT_EQ(m_board.SetPower(BOARD_POWER_ON), BOARD_RESULT_OK) << "already on";
  EXPECT_TRUE(LineWrites().empty());
  EXPECT_EQ(Seen().size(), 1u) << "only the first power-on was notified";
}

TEST_F(BoardlinkTest, APowerOnWhoseModuleNeverComesFailsWithTheLineOff) {
  struct Case {
    const char* name;
    bool shutdownEvent;  // the download driver gives up during the wait
    DWORD result;
  } cases[] = {
      {"no arrival within 120 s", false, BOARD_RESULT_FAILED},
      {"VEK_modem_needs_shutdown during the wait", true, BOARD_RESULT_FAILED},
  };
  ASSERT_EQ(InitializeWithCallback(), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aux::Reset();
    // Ten minutes is beyond the 120 s limit, so the module cannot arrive during either case.
    aux::SetBootTime(600000);
    // The event is manual-reset and would stay set, ending the next power-on's wait as soon as it
    // began.
    ResetEvent(m_shutdown);
    DWORD result = 99;
    std::thread on([&] { result = m_board.SetPower(BOARD_POWER_ON); });
    if (c.shutdownEvent) {
      // Returns once the library is in its wait, without moving the time, so what ends the wait is
      // the event and not the time-out.
      ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 120000));
      SetEvent(m_shutdown);
    } else {
      ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(120000));
    }
    on.join();
    EXPECT_EQ(result, c.result);
    // The reset above removed the 0 from the start; what remains is this power-on and its undoing.
    // Both cases give FAILED, since only the abort event leads to ABORTED.
    EXPECT_EQ(LineWrites(), (std::vector<DWORD>{1, 0}));
    EXPECT_EQ(PowerState(), BOARD_HWPOWER_OFF);
    EXPECT_TRUE(Seen().empty());
  }
  ResetEvent(m_shutdown);
}

TEST_F(BoardlinkTest, AForcedOffDuringThePowerOnWaitAbortsIt) {
  ASSERT_EQ(InitializeWithCallback(), S_OK);
  aux::SetBootTime(600000);
  aux::ClearCalls();
  DWORD result = 99;
  std::thread on([&] { result = m_board.SetPower(BOARD_POWER_ON); });
  // The forced off pulses the abort event, and a pulse reaches only a thread that is already
  // waiting. Sending it before the wait began would leave the power-on running.
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 120000));
  // Blocks until the aborted power-on lets go of the object lock, then drives the line off itself.
  // The state was never on, so neither call has a change to notify.
  EXPECT_EQ(m_board.SetPower(BOARD_POWER_FORCE_OFF), BOARD_RESULT_OK);
  on.join();
  EXPECT_EQ(result, BOARD_RESULT_ABORTED);
  // On, off by the aborted wait, off again by the forced off.
  EXPECT_EQ(LineWrites(), (std::vector<DWORD>{1, 0, 0}));
  EXPECT_EQ(PowerState(), BOARD_HWPOWER_OFF);
  EXPECT_TRUE(Seen().empty());
}

TEST_F(BoardlinkTest, PowerOffWaitsForTheModuleToLeaveUnlessItGoesSmartly) {
  struct Case {
    const char* name;
    int smartly;
    // 10000 ms in steps of 500 ms makes 20 pauses. The module stays on the bus for all of them,
    // because the line goes off only after they end.
    unsigned polls;  // 500 ms pauses before the line goes off
  } cases[] = {
      {"wait for removal first: the module stays, 10 s of polls", 0, 20},
      {"line off first: the module leaves at once", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    aux::Reset();
    // ModemPowerOffSmartly is read when an instance is constructed, so each case needs a new one.
    m_board.UnInitialize();
    {
      std::lock_guard guard(g_seenLock);
      g_seen.clear();
    }
    ASSERT_EQ(InitializeWithCallback({.smartly = c.smartly}), S_OK);
    PowerOn();
    DWORD result = 99;
    std::thread off([&] { result = m_board.SetPower(BOARD_POWER_OFF); });
    // Each pause is advanced separately, because the library starts the next one only after it has
    // polled the presence event again.
    for (unsigned i = 0; i < c.polls; ++i) ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(500)) << i;
    off.join();
    EXPECT_EQ(result, BOARD_RESULT_OK);
    EXPECT_FALSE(Present());
    EXPECT_EQ(PowerState(), BOARD_HWPOWER_OFF);
    const auto seen = Seen();
    // Record 0 is from PowerOn and record 1 from this power-off.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(Word(seen[1], 0), 4u);
    EXPECT_EQ(Word(seen[1], 8), 3u) << "power type 3: off";
  }
}

TEST_F(BoardlinkTest, RequestsOutsideOneToFourAreRefused) {
  ASSERT_EQ(Initialize(), S_OK);
  // SetHWPower answers S_OK to a request it does not know, so the refusal has to come from the
  // export. The values are the neighbours of the valid range and the largest DWORD.
  for (DWORD request : {0u, 5u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(m_board.SetPower(request), BOARD_RESULT_BAD_REQUEST);
  }
}

TEST_F(BoardlinkTest, PreOffKeepsTheStateWhileTheLineReadsOff) {
  ASSERT_EQ(InitializeWithCallback(), S_OK);
  PowerOn();
  EXPECT_EQ(m_board.SetPower(BOARD_POWER_PRE_OFF), BOARD_RESULT_OK);
  DriveLine(0);  // the module goes down before the off request comes
  EXPECT_EQ(PowerState(), BOARD_HWPOWER_ON) << "a pre-off pending: the internal state answers";
  // The module is already off the bus, so the wait for removal ends at its first poll and no clock
  // has to be moved. The request also clears the pending pre-off.
  EXPECT_EQ(m_board.SetPower(BOARD_POWER_OFF), BOARD_RESULT_OK);
  EXPECT_EQ(PowerState(), BOARD_HWPOWER_OFF);
}

TEST_F(BoardlinkTest, ALineThatReadsOffTurnsTheStateOff) {
  ASSERT_EQ(InitializeWithCallback(), S_OK);
  PowerOn();
  DriveLine(0);
  // This reading is what sets the internal state to off. Without it the power-on below would count
  // as already done and write nothing to the line.
  EXPECT_EQ(PowerState(), BOARD_HWPOWER_OFF);
  // Now off: a power-on goes to the line again.
  aux::ClearCalls();
  PowerOn();
  EXPECT_EQ(LineWrites(), (std::vector<DWORD>{1}));
}

TEST_F(BoardlinkTest, WithoutLineControlOnlyTheInternalStateFollows) {
  // Line control needs both Get and Set, so Set 0 alone turns it off although Get is 1.
  ASSERT_EQ(InitializeWithCallback({.get = 1, .set = 0}), S_OK);
  EXPECT_TRUE(LineWrites().empty()) << "Set 0: the line is not driven at start";
  aux::SetBootTime(0);
  // The line has to read on before the request: SetHWPower compares it with the request afterwards
  // and would otherwise take the new state back and notify nobody.
  DriveLine(1);  // the module is on by other means
  aux::ClearCalls();
  EXPECT_EQ(m_board.SetPower(BOARD_POWER_ON), BOARD_RESULT_OK);
  EXPECT_TRUE(LineWrites().empty());
  EXPECT_EQ(PowerState(), BOARD_HWPOWER_ON);
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Word(Seen()[0], 8), 0u);
  // Without line control a forced off and a pre-off return before the internal state is touched.
  EXPECT_EQ(m_board.SetPower(BOARD_POWER_FORCE_OFF), BOARD_RESULT_OK) << "changes nothing";
  EXPECT_EQ(m_board.SetPower(BOARD_POWER_PRE_OFF), BOARD_RESULT_OK);
  EXPECT_TRUE(LineWrites().empty());
}

TEST_F(BoardlinkTest, InTetheredModePowerChangesAreNotNotified) {
  // Tethered mode reports failure when this event cannot be opened, so the test has to provide it.
  HANDLE reload = CreateEventW(nullptr, TRUE, FALSE, u"PowerManager/ReloadActivityTimeouts");
  ASSERT_EQ(InitializeWithCallback(), S_OK);
  ASSERT_TRUE(m_board.SetTetheredMode(TRUE, 0));
  // Checks that the module arrives, so the empty list below means a suppressed record and not a
  // power-on that failed.
  PowerOn();
  EXPECT_TRUE(Seen().empty());
  CloseHandle(reload);
}

// ---- device power states ----

TEST_F(BoardlinkTest, DevicePowerDecisionTable) {
  struct Case {
    const char* name;
    bool on;         // powered on through the library first
    bool lineOff;    // then the line reads off behind its back
    DWORD oldDx, newDx, eqState;
    DWORD decision;
    DWORD stateAfter;  // VekHWGetPower afterwards
  } cases[] = {
      {"D4: the line goes off", true, false, 0, 4, 2, BOARD_DX_CRITICAL, BOARD_HWPOWER_OFF},
      {"on, line off, going to D2: critical", true, true, 0, 2, 2, BOARD_DX_CRITICAL, BOARD_HWPOWER_OFF},
      {"on, line on, going to D1", true, false, 0, 1, 2, BOARD_DX_NOTHING, BOARD_HWPOWER_ON},
      {"off, line off, going to D2", false, false, 0, 2, 2, BOARD_DX_NOTHING, BOARD_HWPOWER_OFF},
      {"back to D0 from D3, line off, radio on: synced off", true, true, 3, 0, 2, BOARD_DX_CRITICAL,
       BOARD_HWPOWER_OFF},
      {"back to D0 from D3, line off, radio off (1): nothing", true, true, 3, 0, 1, BOARD_DX_NOTHING,
       BOARD_HWPOWER_OFF},
      {"back to D0 from D4 while off: synced", false, false, 4, 0, 2, BOARD_DX_CRITICAL, BOARD_HWPOWER_OFF},
      {"back to D0 from D3, line on", true, false, 3, 0, 2, BOARD_DX_NOTHING, BOARD_HWPOWER_ON},
      {"D0 to D0, line off", true, true, 0, 0, 2, BOARD_DX_NOTHING, BOARD_HWPOWER_OFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_board.UnInitialize();
    aux::Reset();
    // The event is held open by the fixture and can still be set from a case that ended with the
    // module on; the next power-on would then see an arrival that never happened.
    ResetEvent(m_presence);
    ASSERT_EQ(Initialize(), S_OK);
    if (c.on) PowerOn();
    if (c.lineOff) DriveLine(0);
    // Leaves the line's value alone and drops just the recorded calls.
    aux::ClearCalls();
    EXPECT_EQ(m_board.SetDevicePowerState(c.oldDx, c.newDx, c.eqState), c.decision);
    // Read before PowerState, whose query may change the state or the line. In the row with radio
    // off (1) the decision is nothing, yet the state afterwards is off, because that query finds
    // the line off.
    EXPECT_EQ(aux::LineValue(aux::kLineOnOff) == 0, c.stateAfter == BOARD_HWPOWER_OFF);
    EXPECT_EQ(PowerState(), c.stateAfter);
  }
}

// ---- audio, volume, host boot, version ----

TEST_F(BoardlinkTest, AudioModesMapToRadioAudioDevices) {
  struct Case {
    DWORD mode;
    BOOL ok;
    DWORD device;
  } cases[] = {{0, TRUE, 1}, {1, TRUE, 3}, {2, TRUE, 4}, {3, TRUE, 2}, {4, TRUE, 31}, {5, TRUE, 32}, {6, FALSE, 0}};
  // Modes 0 to 5 are the whole table, and 6 is the first value outside it. The device numbers do
  // not follow the mode order: 1 gives 3, while 3 gives 2.
  ASSERT_EQ(Initialize(), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    aux::SetAudioMode(c.mode);
    DWORD device = 0;
    EXPECT_EQ(m_board.GetAudioPath(&device), c.ok);
    if (c.ok) {
      EXPECT_EQ(device, c.device);
    }
  }
  aux::SetAudioMode(3);
  EXPECT_FALSE(m_board.GetAudioPath(nullptr));
  // Mode 3 is valid here, so the failure can come only from the forced OEM result.
  ASSERT_TRUE(aux::ForceNext("GetAudioPath", 1));
  DWORD device = 0;
  EXPECT_FALSE(m_board.GetAudioPath(&device)) << "the OEM call failed";
}

TEST_F(BoardlinkTest, AudioAndVolumeNeedAValidAudioPath) {
  ASSERT_EQ(Initialize(), S_OK);
  aux::SetAudioMode(2);
  EXPECT_TRUE(m_board.EnableAudio(TRUE));
  EXPECT_TRUE(aux::State().audioEnabled);
  EXPECT_TRUE(m_board.SetVolumnLevel(5, 7));
  EXPECT_EQ(aux::State().txLevel, 5u);
  EXPECT_EQ(aux::State().rxLevel, 7u);
  ASSERT_TRUE(aux::ForceNext("SetVolumnLevel", 2));
  EXPECT_FALSE(m_board.SetVolumnLevel(1, 1)) << "the OEM call failed";

  // A mode outside the table makes both calls fail before the board is touched. That holds for
  // switching audio off too, so the earlier enable and the level 5 are still there.
  aux::SetAudioMode(9);
  EXPECT_FALSE(m_board.EnableAudio(FALSE));
  EXPECT_TRUE(aux::State().audioEnabled) << "not switched without a valid path";
  EXPECT_FALSE(m_board.SetVolumnLevel(1, 2));
  EXPECT_EQ(aux::State().txLevel, 5u);
}

TEST_F(BoardlinkTest, HostBootPassesTheBootType) {
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_TRUE(m_board.InitiateHostBoot(2));
  EXPECT_EQ(aux::State().hostBoot, 2u);
  // A nonzero OEM result means failure and reaches the caller as FALSE.
  ASSERT_TRUE(aux::ForceNext("InitiateHostBoot", 1));
  EXPECT_FALSE(m_board.InitiateHostBoot(1));
}

TEST_F(BoardlinkTest, TheOemVersionIsDecimalText) {
  ASSERT_EQ(Initialize(), S_OK);
  struct Case {
    DWORD version;
    const char* text;
  } cases[] = {{0x00020003, "131075"}, {0, "0"}, {0xFFFFFFFF, "4294967295"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    aux::SetVersion(c.version);
    char text[BOARD_OEMID_CHARS];
    std::memset(text, 'x', sizeof(text));
    EXPECT_EQ(m_board.GetOEMIDStrA(text), BOARD_RESULT_OK);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(text[BOARD_OEMID_CHARS - 1], '\0') << "the rest is zero-filled";
  }
}

// ---- tethered mode ----

class TetheredModeTest : public BoardlinkTest {
 protected:
  // 0xDEAD stands for a missing key or value. It differs from both the blocked 0 and the
  // configured numbers, so a lost entry cannot pass for either.
  static DWORD PM(const char16_t* key, const char16_t* name) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, 0, &h) != ERROR_SUCCESS) return 0xDEAD;
    DWORD value = 0xDEAD;
    DWORD size = sizeof(value);
    RegQueryValueExW(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(h);
    return value;
  }
  static std::vector<DWORD> Timeouts() {
    const char16_t* power = u"SYSTEM\\CurrentControlSet\\Control\\Power";
    const char16_t* timeouts = u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts";
    // The order must match kConfigured, which is compared element by element.
    return {PM(power, u"ExtPowerOff"), PM(power, u"BattPowerOff"), PM(timeouts, u"ACSuspendTimeout"),
            PM(timeouts, u"BattSuspendTimeout")};
  }
  void SetUp() override {
    BoardlinkTest::SetUp();
    // Manual-reset, so the library's signal is still there when the test looks at it after the
    // call.
    m_reload = CreateEventW(nullptr, TRUE, FALSE, u"PowerManager/ReloadActivityTimeouts");
  }
  void TearDown() override {
    CloseHandle(m_reload);
    BoardlinkTest::TearDown();
  }
  HANDLE m_reload = nullptr;
};

const std::vector<DWORD> kConfigured = {60, 120, 300, 600};
const std::vector<DWORD> kBlocked = {0, 0, 0, 0};

TEST_F(TetheredModeTest, EnableSavesAndBlocksTheTimeoutsAndDisableRestoresThem) {
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_TRUE(m_board.SetTetheredMode(TRUE, 7));
  EXPECT_EQ(Timeouts(), kBlocked);
  EXPECT_TRUE(aux::State().tethered);
  EXPECT_EQ(aux::State().tetherParam, 7u);
  EXPECT_EQ(WaitForSingleObject(m_reload, 0), WAIT_OBJECT_0) << "the power manager rereads its time-outs";

  // A second enable keeps the values saved first.
  EXPECT_TRUE(m_board.SetTetheredMode(TRUE, 7));
  EXPECT_EQ(Timeouts(), kBlocked);

  // Clears the signal left by the two enables, so the last check sees the one sent by the disable.
  ResetEvent(m_reload);
  EXPECT_TRUE(m_board.SetTetheredMode(FALSE, 7));
  // Would be four zeros if the second enable had saved what it found in the registry.
  EXPECT_EQ(Timeouts(), kConfigured);
  EXPECT_FALSE(aux::State().tethered);
  EXPECT_EQ(WaitForSingleObject(m_reload, 0), WAIT_OBJECT_0);
}

TEST_F(TetheredModeTest, AFailedSwitchIsUndone) {
  ASSERT_EQ(Initialize(), S_OK);
  // Affects a single call, so the switch on fails and the switch back that follows goes through.
  ASSERT_TRUE(aux::ForceNext("SetTetheredMode", 1));
  EXPECT_FALSE(m_board.SetTetheredMode(TRUE, 3));
  EXPECT_EQ(Timeouts(), kConfigured) << "switched back: the time-outs restored";
  EXPECT_FALSE(aux::State().tethered);
  const auto calls = aux::CallsTo("SetTetheredMode");
  // The second call is the undoing: off, with the same parameter 3 as the failed request.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, (std::vector<DWORD>{1, 3}));
  EXPECT_EQ(calls[1].args, (std::vector<DWORD>{0, 3}));
}

TEST_F(TetheredModeTest, WithoutThePowerManagersEventTheSwitchFails) {
  // Closing the last handle removes a named event, so the library's attempt to open it fails.
  CloseHandle(m_reload);
  m_reload = nullptr;
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_FALSE(m_board.SetTetheredMode(TRUE, 0));
  // The time-outs are back although the event is missing, because BlockingAutoSuspend writes them
  // before it looks for the event.
  EXPECT_EQ(Timeouts(), kConfigured);
}

}  // namespace
