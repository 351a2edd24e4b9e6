// The modem session over the simulated module: the initialisation thread, the
// bring-up for a CDMA and a GSM module, tear-down and the next bring-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <host/clock.h>
#include <host/orloapi.h>
#include <host/registry.h>
#include <host/testing.h>
#include <vekbridge.h>

#include "byteorder.h"
#include "kw_log.h"
#include "radio.h"
#include "rctest_util.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "response.h"
#include "session.h"
#include "toolbox_queue.h"
#include "toolbox_sync.h"
#include "util.h"

namespace {

namespace orlo = host::orloapi;

const char kRegistry[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"NetworkPreference\"=dword:2\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n";

// Generous bound for the driver's threads to get there (host time, which runs
// ten times faster here: a module found present at the start is polled for
// 5 s of host time); the tests never rely on it running out.
const DWORD kBoundMs = 600000;

DWORD ReadDword(HKEY root, LPCWSTR key, LPCWSTR value) {
  HKEY h = NULL;
  if (RegOpenKeyExW(root, key, 0, 0, &h) != ERROR_SUCCESS) return 0xDEADBEEF;
  DWORD data = 0xDEADBEEF, size = sizeof(data), type = 0;
  if (RegQueryValueExW(h, value, NULL, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS) {
    data = 0xDEADBEEF;
  }
  RegCloseKey(h);
  return data;
}

std::vector<std::string> CallNames() {
  std::vector<std::string> names;
  for (const orlo::Call& call : orlo::Calls()) names.push_back(call.name);
  return names;
}

class SessionTest : public rctest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SetFastClock(10);
    orlo::Reset();
    LoadRegistry(kRegistry);
    m_presence = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
    ASSERT_NE(m_presence, nullptr);
    ResetEvent(m_presence);
  }
  void TearDown() override {
    CoreTest::TearDown();
    if (m_presence) CloseHandle(m_presence);
    orlo::Reset();
    host::clock::SetReal();
  }

  // Starts the driver and attaches the module; true when the bring-up ended.
  bool StartAttached() {
    if (!Start()) return false;
    return Attach();
  }
  bool Attach() {
    ResetEvent(Device()->GetInitEvent());
    SetEvent(m_presence);
    return WaitForSingleObject(Device()->GetInitEvent(), kBoundMs) == WAIT_OBJECT_0;
  }

  // Every equipment-state notification queued for the client: its ready state.
  std::vector<DWORD> ReadyStatesHeard(DWORD_PTR open) {
    std::vector<DWORD> states;
    for (;;) {
      const rctest::Fetched fetched = Fetch(open, 64);
      if (!fetched.ok) break;
      if (rctest::Word(fetched.bytes, 8) == RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED) {
        states.push_back(rctest::Word(fetched.bytes, 32));
      }
    }
    return states;
  }

  HANDLE m_presence = NULL;
};


size_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) - names.begin();
}

TEST_F(SessionTest, CancelEndsTheWaitForTheModule) {
  ASSERT_NE(Start(), 0u);
  Stop();  // sets the cancel event; the thread check of TearDown finds none left
  EXPECT_TRUE(orlo::CallsTo("QCWWANConnect").empty()) << "no module, no session";
}

TEST_F(SessionTest, CdmaModuleComesUp) {
  ASSERT_NE(Start(), 0u);
  const rctest::Client client = OpenClient();
  ASSERT_TRUE(Attach());
  ASSERT_TRUE(Device()->IsInited());
  EXPECT_TRUE(Device()->IsModemInitialized());

  // Startup first, then the module's identity for the air-server information.
  const std::vector<std::string> names = CallNames();
  ASSERT_LT(IndexOf(names, "QCWWANConnect"), names.size());
  EXPECT_EQ(IndexOf(names, "QCWWANConnect"), 0u);
  EXPECT_LT(IndexOf(names, "QCWWANConnect"), IndexOf(names, "QCWWANGetConnectedDeviceID"));

  CRadio* radio = Device()->GetRadio();
  EXPECT_EQ(radio->GetWirelessTech(), 1u);
  EXPECT_EQ(radio->GetUserNetworkPreference(), 2u);
  EXPECT_EQ(radio->GetAirServerType(), 0x9001u);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"NetworkType"), 2u);
  // The start-up follows the module's carrier: with no carrier suffix stored
  // the generic carrier is chosen, and the carrier change marks its phone
  // feature bit (0x40000).
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"ControlPanel\\Phone", u"Features"), 0x2B200u | 0x40000u);
  WCHAR suffix[16] = {};
  EXPECT_TRUE(GetRegistryString(HKEY_CURRENT_USER, u"Software\\Halvard Inc", u"CarrierSuffix", suffix, 16));
  EXPECT_EQ(std::u16string(suffix), u"KW");
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Security\\Phone", u"Features"), 0u);
  EXPECT_EQ(g_dwDriverFeatures.load(), 0x2B200u);
  // The module's carrier field "101" is the bridge's carrier id 5: firmware carrier index 1.
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\QDL", u"CarrierIndex"), 1u);

  // The initialisation thread may still be broadcasting when the bring-up is
  // seen done: take what arrives until the initialised state does.
  std::vector<DWORD> states = ReadyStatesHeard(client.open);
  while (states.empty() || (states.back() & RIL_READYSTATE_INITIALIZED) == 0) {
    if (WaitForSingleObject(client.queueEvent, 10000) != WAIT_OBJECT_0) break;
    const std::vector<DWORD> more = ReadyStatesHeard(client.open);
    states.insert(states.end(), more.begin(), more.end());
  }
  ASSERT_FALSE(states.empty()) << "the client hears the ready state";
  EXPECT_NE(states.back() & RIL_READYSTATE_INITIALIZED, 0u);
}

// The callbacks the module is given, each at its first registration, in
// that order. (The bridge may register a callback again later, with the
// filters a further subscription adds, from its own threads.)
std::vector<std::string> FirstRegistrations() {
  std::vector<std::string> seen;
  for (const orlo::Call& call : orlo::Calls()) {
    const std::string& name = call.name;
    if (name.size() <= 8 || name.compare(name.size() - 8, 8, "Callback") != 0) continue;
    if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name);
  }
  return seen;
}

TEST_F(SessionTest, TheModuleSeesTheSubscriptionsInOrder) {
  ASSERT_NE(Start(), 0u);
  const rctest::Client client = OpenClient();
  ASSERT_TRUE(Attach());
  // The subscriptions follow the bring-up; the privacy state is the last
  // thing the start-up reports.
  for (;;) {
    const rctest::Record record = Next(client, 10000);
    if (record.code == RIL_NOTIFY_PRIVACYCHANGED) break;
    ASSERT_NE(record.code, 0u) << "the start-up did not finish";
  }
  // The removal callback comes with the start-up; the bridge registers the
  // callbacks it keeps for the whole session (phonebook readiness and
  // records, emergency list, network time, emergency mode) as soon as the
  // driver hands it its callback; then the
  // subscriptions in the driver's order, as the bridge turns them into the
  // module's registrations: the service, power and time rows, the CDMA
  // device-management rows, the call rows and the tail. A name already
  // registered is listed once, where it first came.
  const std::vector<std::string> expected = {
      "VekSetDeviceRemovalCallback",
      "SetPowerCallback",                // power save enter/exit
      "SetAllPhonebookInitDoneCallback", // kept: phonebook ready
      "SetPhonebookRecordReadCallback",  // kept: phonebook records
      "SetEmergencyListCallback",        // kept: emergency list
      "SetNetworkTimeCallback",          // kept: network time
      "SetSystemSelectionPrefCallback",  // kept: emergency mode
      "SetSignalStrengthCallback",       // service indication
      "SetDataCapabilitiesCallback",     //
      "SetRoamingIndicatorCallback",     // roaming status
      "SetOMADMStateCallback",           // device-management state
      "SetVEKOMAEXEventCallback",        //
      "SetOMADMAlertCallback",           // device-management alert
      "SetDormancyStatusCallback",       // call rows
      "SetSessionStateCallback",         //
      "SetCallInfoCallback",             //
      "SetInfoRecCallback",              //
      "SetUSSDNotificationCallback",     // tail
  };
  EXPECT_EQ(FirstRegistrations(), expected);
}

TEST_F(SessionTest, GsmModuleComesUp) {
  orlo::SetTechnology(orlo::Technology::Gsm);
  ASSERT_TRUE(StartAttached());
  ASSERT_TRUE(Device()->IsInited());
  EXPECT_EQ(Device()->GetRadio()->GetWirelessTech(), 2u);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"NetworkType"), 1u);
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"ControlPanel\\Phone", u"Features"), 0x202C6C0u);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Security\\Phone", u"Features"), 0x18u);
  EXPECT_EQ(g_dwDriverFeatures.load(), 0x202C6C0u | 0x18u);
  WCHAR suffix[16] = {};
  EXPECT_TRUE(GetRegistryString(HKEY_CURRENT_USER, u"Software\\Halvard Inc", u"CarrierSuffix", suffix, 16));
  EXPECT_EQ(std::u16string(suffix), u"GSM");
}

TEST_F(SessionTest, OnlyTheGlobalModeBitOfThePlatformFeaturesIsKept) {
  ASSERT_TRUE(SetRegistryDWORD(HKEY_CURRENT_USER, u"ControlPanel\\Phone", u"Features", 0x400000u | 0x7u));
  ASSERT_TRUE(StartAttached());
  // (0x40000: the carrier change of the start-up.)
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"ControlPanel\\Phone", u"Features"), 0x2B200u | 0x400000u | 0x40000u);
}

TEST_F(SessionTest, FailedStartupIsReportedAndTheLibraryShutDown) {
  const struct {
    const char* function;
    const char* why;
  } cases[] = {
      {"QCWWANConnect", "startup"},
      {"QCWWANGetConnectedDeviceID", "air-server information"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    orlo::Reset();
    ASSERT_TRUE(orlo::ForceNext(c.function, orlo::kStatusGeneralFailure, {}, 100));
    ASSERT_TRUE(StartAttached());
    EXPECT_FALSE(Device()->IsInited());
    EXPECT_FALSE(Device()->IsModemInitialized());
    EXPECT_EQ(g_dwReadyState.load(), 0u);
    EXPECT_FALSE(orlo::CallsTo("QCWWANDisconnect").empty()) << "shut down after the failure";
    Stop();
    ResetEvent(m_presence);
  }
}

TEST_F(SessionTest, RemovalClosesTheSessionAndReattachBringsItBack) {
  ASSERT_TRUE(StartAttached());
  ASSERT_TRUE(Device()->IsInited());

  // The module goes: the tear-down closes the session and a new
  // initialisation thread waits for the module.
  ResetEvent(m_presence);
  ResetEvent(Device()->GetInitEvent());
  orlo::ClearCalls();
  EXPECT_TRUE(DeInitializeVEK(Device(), FALSE));
  EXPECT_FALSE(Device()->IsInited());
  EXPECT_FALSE(Device()->IsModemInitialized());
  EXPECT_EQ(Device()->GetRadio()->GetWirelessTech(), 0u);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"NetworkType"), 0u);
  EXPECT_FALSE(orlo::CallsTo("QCWWANDisconnect").empty());
  EXPECT_TRUE(orlo::CallsTo("QCWWANConnect").empty());

  // A second tear-down finds nothing to close.
  orlo::ClearCalls();
  EXPECT_TRUE(DeInitializeVEK(Device(), FALSE));
  EXPECT_TRUE(orlo::CallsTo("QCWWANDisconnect").empty());

  // The module is back.
  ASSERT_TRUE(Attach());
  EXPECT_TRUE(Device()->IsInited());
  EXPECT_EQ(orlo::CallsTo("QCWWANConnect").size(), 1u);
}

TEST_F(SessionTest, ResetTearsDownAndComesBack) {
  ASSERT_TRUE(StartAttached());
  ResetEvent(m_presence);
  EXPECT_TRUE(Device()->ResetInit());
  EXPECT_FALSE(Device()->IsModemInitialized());
  ASSERT_TRUE(Attach());
  EXPECT_TRUE(Device()->IsInited());
}

TEST_F(SessionTest, DiagnosticModeClosesTheSession) {
  ASSERT_TRUE(StartAttached());
  Device()->GetRadio()->SetDMMode(TRUE);
  ResetEvent(m_presence);
  orlo::ClearCalls();
  EXPECT_TRUE(DeInitializeVEK(Device(), FALSE));
  EXPECT_FALSE(Device()->IsModemInitialized());
  EXPECT_FALSE(Device()->IsInited());
  EXPECT_FALSE(orlo::CallsTo("QCWWANDisconnect").empty());
}

TEST_F(SessionTest, ASecondInitialisationThreadIsRefused) {
  host::clock::SetManual();
  SetEvent(m_presence);  // present at the start: the first thread polls for 5 s
  const uint64_t now = host::clock::NowMs();
  ASSERT_NE(Start(), 0u);
  ASSERT_TRUE(host::clock::WaitForDeadline(now + 500));
  EXPECT_EQ(InitThreadProc(Device()), (DWORD)-1);
  EXPECT_TRUE(orlo::CallsTo("QCWWANConnect").empty());
  for (int i = 0; i < 10 && WaitForSingleObject(Device()->GetInitEvent(), 0) != WAIT_OBJECT_0; ++i) {
    ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 500));
    host::clock::Advance(500);
  }
  host::clock::SetReal();
  ASSERT_EQ(WaitForSingleObject(Device()->GetInitEvent(), kBoundMs), WAIT_OBJECT_0);
  EXPECT_TRUE(Device()->IsInited());
}

TEST_F(SessionTest, TechnologyIsMirroredAsNetworkType) {
  // Modem: 1 CDMA, 2 GSM; NetworkType: 2 CDMA, 1 GSM; other values keep it.
  ASSERT_NE(Start(), 0u);
  CRadio& radio = *Device()->GetRadio();
  const struct {
    DWORD tech;
    DWORD networkType;
  } cases[] = {{1, 2}, {2, 1}, {0, 0}, {2, 1}, {7, 1}, {1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tech);
    radio.SetWirelessTech(c.tech);
    EXPECT_EQ(radio.GetWirelessTech(), c.tech);
    EXPECT_EQ(g_dwNetworkType.load(), c.networkType);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"NetworkType"), c.networkType);
  }
}

// ---- bridge functions the simulated bridge lacks, played by the tests ----

std::atomic<int> g_hostStartCalls(0);
std::atomic<int> g_hostStartFailures(0);
DWORD FakeHostStartup(DWORD flag, DWORD) {
  EXPECT_EQ(flag, 1u);
  return ++g_hostStartCalls <= g_hostStartFailures.load() ? 17 : 0;
}
std::atomic<int> g_readyCalls(0);
DWORD NeverReady(DWORD) {
  ++g_readyCalls;
  return 17;
}
std::atomic<HANDLE> g_cancel(NULL);
// Blocks until the driver unloads, then reports not ready.
DWORD ReadyOnlyAtUnload(DWORD) {
  ++g_readyCalls;
  WaitForSingleObject(g_cancel.load(), INFINITE);
  return 17;
}
std::atomic<int> g_carrierCalls(0);
DWORD CarrierFive(DWORD* id, DWORD) {
  ++g_carrierCalls;
  *id = 5;
  return 0;
}
DWORD CarrierNever(DWORD* id, DWORD) {
  ++g_carrierCalls;
  *id = 0;
  return 1;
}

// The radio's bound bridge table, to put a stand-in in an empty slot.
CModemApiTable& Api(CRilHandle* device) { return const_cast<CModemApiTable&>(device->GetRadio()->GetModemApi()); }

TEST_F(SessionTest, GsmHostStartIsTriedFourTimesThenTheSessionComesUp) {
  const struct {
    int failures;
    int calls;
    size_t carryOnLines;
  } cases[] = {{0, 1, 0}, {1, 2, 0}, {3, 4, 0}, {4, 4, 1}, {100, 4, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    orlo::Reset();
    orlo::SetTechnology(orlo::Technology::Gsm);
    g_hostStartCalls = 0;
    g_hostStartFailures = c.failures;
    const rctest::LogMark mark = rctest::MarkLog();
    ASSERT_NE(Start(), 0u);
    Api(Device()).mpFnVekSetHostStartup = reinterpret_cast<FARPROC>(&FakeHostStartup);
    ASSERT_TRUE(Attach());
    // No second round: the module is gone for the next wait.
    ResetEvent(m_presence);
    EXPECT_EQ(g_hostStartCalls.load(), c.calls);
    // After the fourth failure the start-up goes on as if the modem were ready.
    EXPECT_TRUE(Device()->IsInited());
    EXPECT_TRUE(Device()->IsModemInitialized());
    EXPECT_EQ(rctest::CountLogLinesSince(mark, u"VekSetHostStartup fails three times. Just carry on."),
              c.carryOnLines);
    Stop();
  }
}

// The log grows over the whole run and rotates at its size whenever it gets
// there: the lines written since a mark are all read, those that a rotation
// moved aside meanwhile too.
TEST(SessionLogTest, TheLinesSinceAMarkIncludeThoseARotationMovedAside) {
  const rctest::LogMark mark = rctest::MarkLog();
  WriteLog(u"Marked line before the rotation");
  bool rotated = false;
  // The log file holds 256 KiB: far fewer lines than the bound fill it.
  for (int i = 1; i <= 20000 && !rotated; ++i) {
    WriteLog(u"Filler line that brings the log to its size, xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    if (i % 100 == 0) rotated = rctest::MarkLog().rotation != mark.rotation;
  }
  ASSERT_TRUE(rotated) << "the log never rotated";
  WriteLog(u"Marked line after the rotation");
  EXPECT_EQ(rctest::CountLogLinesSince(mark, u"Marked line"), 2u);
  EXPECT_EQ(rctest::CountLogLinesSince(rctest::MarkLog(), u"Marked line"), 0u);
}

std::atomic<PFN_VEK_NOTIFY_CALLBACK> g_deregistered(nullptr);
std::atomic<int> g_deregisterCalls(0);
VEK_RCODE RecordDeregister(PFN_VEK_NOTIFY_CALLBACK pfn) {
  g_deregistered = pfn;
  ++g_deregisterCalls;
  return VekDeRegisterCallback(pfn);
}

// Waits (in real time, bounded) until the log holds the line `count` times.
bool LogReaches(const std::u16string& line, size_t count) {
  const DWORD start = GetTickCount();
  while (rctest::CountLogLines(line) < count) {
    if (GetTickCount() - start > kBoundMs) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_F(SessionTest, ATearDownWhileAnotherRunsWaitsForItAndSaysSo) {
  const std::u16string kDeInitBusy = u"Already had an DeInitializeVek running. Just rely on that thread!";
  const std::u16string kCloseBusy = u"CloseVEK NOOP since DeInitializeVek is running";
  ASSERT_TRUE(StartAttached());
  Api(Device()).mpFnVekDeRegisterCallback = reinterpret_cast<FARPROC>(&RecordDeregister);
  g_deregisterCalls = 0;
  ResetEvent(m_presence);
  // The test holds the session lock as a running tear-down would.
  CRITICAL_SECTION* pcs = Device()->GetMainLock();
  EnterCriticalSection(pcs);
  const size_t deinitBefore = rctest::CountLogLines(kDeInitBusy);
  std::atomic<bool> done(false);
  std::thread teardown([&] {
    EXPECT_TRUE(DeInitializeVEK(Device(), FALSE));
    done = true;
  });
  ASSERT_TRUE(LogReaches(kDeInitBusy, deinitBefore + 1));
  EXPECT_FALSE(done.load()) << "it waits for the running one";
  EXPECT_TRUE(Device()->IsModemInitialized());
  LeaveCriticalSection(pcs);
  teardown.join();
  // When it returns the session is closed; the callback was withdrawn by name.
  EXPECT_FALSE(Device()->IsModemInitialized());
  EXPECT_EQ(g_deregisterCalls.load(), 1);
  EXPECT_EQ(g_deregistered.load(), &ModemNotifyCallback);

  // A close meanwhile: the same wait, with its own line.
  EnterCriticalSection(pcs);
  const size_t closeBefore = rctest::CountLogLines(kCloseBusy);
  std::thread close([&] { EXPECT_TRUE(CloseVEK(Device())); });
  ASSERT_TRUE(LogReaches(kCloseBusy, closeBefore + 1));
  LeaveCriticalSection(pcs);
  close.join();
}

TEST_F(SessionTest, CdmaModuleThatNeverBecomesReadyFailsAfter61Checks) {
  g_readyCalls = 0;
  ASSERT_NE(Start(), 0u);
  Api(Device()).mpFnVekIsModemReady = reinterpret_cast<FARPROC>(&NeverReady);
  ASSERT_TRUE(Attach());
  ResetEvent(m_presence);
  EXPECT_TRUE(DeInitializeVEK(Device(), FALSE));  // waits for the start-up's own
  EXPECT_EQ(g_readyCalls.load(), 61);
  EXPECT_FALSE(Device()->IsInited());
  EXPECT_FALSE(Device()->IsModemInitialized());
}

TEST_F(SessionTest, CarrierIdFiveWritesTheFirmwareCarrierIndex) {
  const struct {
    DWORD (*carrier)(DWORD*, DWORD);
    int calls;
    bool up;
    DWORD index;
  } cases[] = {{CarrierFive, 1, true, 1}, {CarrierNever, 11, false, 0xDEADBEEF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calls);
    orlo::Reset();
    LoadRegistry(kRegistry);
    g_carrierCalls = 0;
    ASSERT_NE(Start(), 0u);
    Api(Device()).mpFnVekGetCarrierID = reinterpret_cast<FARPROC>(c.carrier);
    ASSERT_TRUE(Attach());
    ResetEvent(m_presence);
    EXPECT_EQ(g_carrierCalls.load(), c.calls);
    EXPECT_EQ(Device()->IsInited(), c.up ? TRUE : FALSE);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\QDL", u"CarrierIndex"), c.index);
    if (c.up) {
      EXPECT_EQ(Device()->GetRadio()->GetCarrierID(), 5u);
    }
    Stop();
  }
}

TEST_F(SessionTest, UnloadDuringTheReadinessChecksEndsTheStartup) {
  g_readyCalls = 0;
  ASSERT_NE(Start(), 0u);
  g_cancel = Device()->GetCancelEvent();
  Api(Device()).mpFnVekIsModemReady = reinterpret_cast<FARPROC>(&ReadyOnlyAtUnload);
  SetEvent(m_presence);
  // The unload joins the initialisation thread, which stops checking.
  Stop();
  EXPECT_LE(g_readyCalls.load(), 1);
  EXPECT_EQ(RilLiveDriverThreads(), 0);
}

TEST_F(SessionTest, TheReadyStateIsBroadcastOnceWithTheEquipmentRecord) {
  ASSERT_NE(Start(), 0u);
  const rctest::Client client = OpenClient();
  ASSERT_TRUE(Attach());
  // The start-up's last notification is the privacy status: take what comes
  // up to it.
  std::vector<std::vector<BYTE>> records;
  bool done = false;
  while (!done) {
    ASSERT_EQ(WaitForSingleObject(client.queueEvent, kBoundMs), WAIT_OBJECT_0);
    for (;;) {
      const rctest::Fetched fetched = Fetch(client.open, 64);
      if (!fetched.ok) break;
      const DWORD code = rctest::Word(fetched.bytes, 8);
      if (code == RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED) {
        records.emplace_back(fetched.bytes.begin() + 16, fetched.bytes.begin() + 36);
      }
      done = done || code == RIL_NOTIFY_PRIVACYCHANGED;
    }
  }
  // One full record with radio on and the initialised bit; no ready-state
  // record of its own repeats that bit.
  size_t full = 0;
  size_t readyOnly = 0;
  for (const auto& record : records) {
    ASSERT_EQ(ReadLE32(record.data()), 20u);
    const DWORD params = ReadLE32(record.data() + 4);
    const bool initialised = (ReadLE32(record.data() + 16) & RIL_READYSTATE_INITIALIZED) != 0;
    full += params == RIL_PARAM_EQUIPMENTSTATE_ALL && ReadLE32(record.data() + 12) == 2 && initialised;
    readyOnly += params == 4 && initialised;
  }
  EXPECT_GE(full, 1u);
  EXPECT_EQ(readyOnly, 0u) << "no separate ready-state broadcast";
}

TEST_F(SessionTest, GsmWithoutASimVerifyReportsTheSimMissing) {
  orlo::SetTechnology(orlo::Technology::Gsm);
  ASSERT_NE(Start(), 0u);
  const rctest::Client client = OpenClient();
  ASSERT_TRUE(Attach());
  // The SIM check follows the init event on the initialisation thread.
  DWORD simStatus = 0xFFFFFFFF;
  while (simStatus == 0xFFFFFFFF) {
    ASSERT_EQ(WaitForSingleObject(client.queueEvent, kBoundMs), WAIT_OBJECT_0);
    for (;;) {
      const rctest::Fetched fetched = Fetch(client.open, 64);
      if (!fetched.ok) break;
      if (rctest::Word(fetched.bytes, 8) == RIL_NOTIFY_SIMSTATUSCHANGED) simStatus = rctest::Word(fetched.bytes, 16);
    }
  }
  EXPECT_EQ(simStatus, 2u);
  EXPECT_EQ(Device()->GetRadio()->GetSimStatus(), 2u);
  EXPECT_EQ(Device()->GetRadio()->GetLockedState(), 0u);
}

// ---- the firmware image ----

const char16_t kModemId[] = u"0123456789abcdefFEDCBA9876543210";
const char16_t kPriId[] = u"00112233445566778899AABBCCDDEEFF";

SESSION_FWIMAGES Images(const char16_t* modemId, const char16_t* modemBuild, const char16_t* priId,
                        const char16_t* priBuild) {
  SESSION_FWIMAGES images = {};
  std::u16string(modemId).copy(images.szModemImageId, SESSION_IMAGE_ID_CHARS - 1);
  std::u16string(modemBuild).copy(images.szModemBuildId, SESSION_BUILD_ID_CHARS - 1);
  std::u16string(priId).copy(images.szPriImageId, SESSION_IMAGE_ID_CHARS - 1);
  std::u16string(priBuild).copy(images.szPriBuildId, SESSION_BUILD_ID_CHARS - 1);
  return images;
}

const std::vector<BYTE> kGoldenList = {
    2,
    0, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
    3, 'M', '1', '2',
    1, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,
    2, 'P', '7'};

TEST(SessionImageList, BuildsTheGoldenList) {
  const SESSION_FWIMAGES images = Images(kModemId, u"M12", kPriId, u"P7");
  std::vector<BYTE> list(SESSION_IMAGE_LIST_MAX, 0xEE);
  DWORD size = 0;
  ASSERT_TRUE(BuildImagePreferenceList(&images, list.data(), (DWORD)list.size(), &size));
  list.resize(size);
  EXPECT_EQ(list, kGoldenList);
  // Exactly the room it needs, and one byte less.
  std::vector<BYTE> tight(kGoldenList.size());
  EXPECT_TRUE(BuildImagePreferenceList(&images, tight.data(), (DWORD)tight.size(), &size));
  EXPECT_FALSE(BuildImagePreferenceList(&images, tight.data(), (DWORD)tight.size() - 1, &size));
}

TEST(SessionImageList, RefusesIdsThatAreNotThirtyTwoHexDigits) {
  const struct {
    const char16_t* id;
    const char* why;
  } cases[] = {{u"0123456789abcdefFEDCBA987654321", "31 digits"},
               {u"0123456789abcdef FEDCBA987654321", "a blank inside"},
               {u"0123456789abcdefFEDCBA987654321G", "not hexadecimal"},
               {u"", "empty"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const SESSION_FWIMAGES images = Images(c.id, u"M12", kPriId, u"P7");
    BYTE list[SESSION_IMAGE_LIST_MAX];
    DWORD size = 0;
    EXPECT_FALSE(BuildImagePreferenceList(&images, list, sizeof(list), &size));
  }
}

TEST(SessionImageList, DecodesTheGoldenListAndRefusesCutLists) {
  SESSION_FWIMAGES images;
  ASSERT_TRUE(DecodeImagePreferenceList(kGoldenList.data(), (DWORD)kGoldenList.size(), &images));
  EXPECT_EQ(std::u16string(images.szModemImageId), u"0123456789ABCDEFFEDCBA9876543210");
  EXPECT_EQ(std::u16string(images.szModemBuildId), u"M12");
  EXPECT_EQ(std::u16string(images.szPriImageId), u"00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(std::u16string(images.szPriBuildId), u"P7");
  for (size_t cut = 0; cut < kGoldenList.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(DecodeImagePreferenceList(kGoldenList.data(), (DWORD)cut, &images));
  }
  // A third image of an unknown type ends the decoding; a list with one
  // image only is not enough.
  std::vector<BYTE> three = kGoldenList;
  three[0] = 3;
  three.push_back(9);
  EXPECT_TRUE(DecodeImagePreferenceList(three.data(), (DWORD)three.size(), &images));
  std::vector<BYTE> one = kGoldenList;
  one[0] = 1;
  EXPECT_FALSE(DecodeImagePreferenceList(one.data(), (DWORD)one.size(), &images));
  std::vector<BYTE> longBuild = kGoldenList;
  longBuild[18] = 250;  // the modem build id runs past the end
  EXPECT_FALSE(DecodeImagePreferenceList(longBuild.data(), (DWORD)longBuild.size(), &images));
}

#define LAST_ACTIVE u"Software\\Halvard Inc\\QDL\\LastActive"

void SaveLastActive(bool all) {
  ASSERT_TRUE(SetRegistryString(HKEY_LOCAL_MACHINE, LAST_ACTIVE, u"ModemImageID", kModemId));
  ASSERT_TRUE(SetRegistryString(HKEY_LOCAL_MACHINE, LAST_ACTIVE, u"ModemBuildID", u"M12"));
  ASSERT_TRUE(SetRegistryString(HKEY_LOCAL_MACHINE, LAST_ACTIVE, u"PRIImageID", kPriId));
  if (all) {
    ASSERT_TRUE(SetRegistryString(HKEY_LOCAL_MACHINE, LAST_ACTIVE, u"PRIBuildID", u"P7"));
  }
}

std::u16string Saved(LPCWSTR value) {
  WCHAR text[SESSION_BUILD_ID_CHARS] = {};
  if (!GetRegistryString(HKEY_LOCAL_MACHINE, LAST_ACTIVE, value, text, SESSION_BUILD_ID_CHARS)) return u"<none>";
  return text;
}

// The module runs its safe image: a TZ58 board whose firmware carries the boot version.
void ConfigureSafeImage() {
  orlo::ModuleConfig config = orlo::Config();
  config.hardwareRevision = "TZ58-B";
  config.bootRevision = "BOOT-9.9";
  config.firmwareRevision = "SAFE BOOT-9.9";
  orlo::Configure(config);
}

// While it lives, modem records go to a queue of the test instead of the
// response thread, so that nothing acts on the reset a start-up posts.
class CapturedModemRecords {
 public:
  CapturedModemRecords() : m_original(ExchangeModemNotifyQueue(&m_queue)) {}
  ~CapturedModemRecords() { Release(); }
  void Release() {
    if (m_released) return;
    m_released = true;
    ExchangeModemNotifyQueue(m_original);
  }
  // Takes the queued records; the ids.
  std::vector<DWORD> Take() {
    std::vector<DWORD> ids;
    while (VekNotifyVariant* record = m_queue.Get()) {
      ids.push_back(record->aNotify);
      delete record;
    }
    return ids;
  }

 private:
  CSignaledQueue<VekNotifyVariant*> m_queue;
  CSignaledQueue<VekNotifyVariant*>* m_original;
  bool m_released = false;
};

size_t Count(const std::vector<DWORD>& ids, DWORD id) { return std::count(ids.begin(), ids.end(), id); }

TEST_F(SessionTest, SafeImageRestoresTheSavedPreferenceABoundedNumberOfTimes) {
  SaveLastActive(true);
  ConfigureSafeImage();
  ASSERT_NE(Start(), 0u);  // the module is not attached: the initialisation thread waits
  {
    CapturedModemRecords records;
    for (DWORD round = 1; round <= SESSION_MAX_SAFE_IMAGE_RESTORES; ++round) {
      SCOPED_TRACE(round);
      orlo::ClearCalls();
      EXPECT_FALSE(InitializeVEK(Device())) << "a restore ends the start-up";
      EXPECT_FALSE(Device()->IsInited());
      EXPECT_FALSE(Device()->IsModemInitialized());
      const std::vector<orlo::Call> sets = orlo::CallsTo("SetImagesPreference");
      ASSERT_EQ(sets.size(), 1u);
      EXPECT_EQ(sets[0].args[0], kGoldenList.size()) << "the list built from the saved values";
      EXPECT_FALSE(orlo::CallsTo("QCWWANDisconnect").empty());
      EXPECT_EQ(Count(records.Take(), VEK_NOTIFY_Reset), 1u) << "a reset is posted";
      EXPECT_EQ(Device()->GetRadio()->GetSafeImageRestores(), round);
    }
    // Back on the safe image once more: the start-up goes on with it.
    orlo::ClearCalls();
    records.Release();
    EXPECT_TRUE(InitializeVEK(Device()));
    EXPECT_TRUE(Device()->IsInited());
    EXPECT_TRUE(orlo::CallsTo("SetImagesPreference").empty());
    EXPECT_EQ(Count(records.Take(), VEK_NOTIFY_Reset), 0u);
  }
  EXPECT_EQ(Saved(u"PRIBuildID"), u"P7") << "the saved images are kept";
  EXPECT_EQ(Saved(u"ModemImageID"), std::u16string(kModemId));
}

TEST_F(SessionTest, SafeImageWithAValueMissingStartsNormallyAndKeepsTheValues) {
  SaveLastActive(false);
  ConfigureSafeImage();
  ASSERT_TRUE(StartAttached());
  EXPECT_TRUE(Device()->IsInited());
  EXPECT_TRUE(orlo::CallsTo("SetImagesPreference").empty());
  EXPECT_EQ(Saved(u"ModemBuildID"), u"M12");
  EXPECT_EQ(Saved(u"PRIBuildID"), u"<none>");
}

TEST_F(SessionTest, RunningImagesAreSavedAndEndTheRestoreCount) {
  std::array<BYTE, 43> list = {};
  std::copy(kGoldenList.begin(), kGoldenList.end(), list.begin());
  ASSERT_TRUE(orlo::ForceNext("GetImagesPreference", orlo::kStatusOk,
                              {orlo::Out(0, ULONG(kGoldenList.size())), orlo::Out(1, list)}));
  ASSERT_NE(Start(), 0u);
  Device()->GetRadio()->SetSafeImageRestores(2);
  ASSERT_TRUE(Attach());
  EXPECT_TRUE(Device()->IsInited());
  EXPECT_EQ(Saved(u"ModemImageID"), u"0123456789ABCDEFFEDCBA9876543210");
  EXPECT_EQ(Saved(u"ModemBuildID"), u"M12");
  EXPECT_EQ(Saved(u"PRIImageID"), u"00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(Saved(u"PRIBuildID"), u"P7");
  EXPECT_EQ(Device()->GetRadio()->GetSafeImageRestores(), 0u);
}

TEST_F(SessionTest, AnImageListWithoutBothImagesLeavesTheSavedValues) {
  SaveLastActive(true);
  ASSERT_TRUE(StartAttached());  // the module reports no list (all zero)
  EXPECT_TRUE(Device()->IsInited());
  EXPECT_EQ(Saved(u"ModemImageID"), std::u16string(kModemId));
  EXPECT_EQ(Saved(u"PRIBuildID"), u"P7");
}

TEST(SessionRegistry, ReadRegStringTellsWhatWentWrong) {
  host::registry::Reset();
  ASSERT_TRUE(SetRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\KWOrloQMI\\Services", u"0xF5", u"2.7"));
  ASSERT_TRUE(SetRegistryDWORD(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\KWOrloQMI\\Services", u"0xF1", 3));
  WCHAR text[8] = {};
  EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\KWOrloQMI\\Services", u"0xF5", text,
                          sizeof(text)),
            0u);
  EXPECT_EQ(std::u16string(text), u"2.7");
  EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\KWOrloQMI\\Services", u"0xF1", text,
                          sizeof(text)),
            13u) << "not a string";
  EXPECT_NE(ReadRegString(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\KWOrloQMI\\Services", u"0xF0", text,
                          sizeof(text)),
            0u);
  EXPECT_NE(ReadRegString(HKEY_LOCAL_MACHINE, u"Software\\Nowhere", u"0xF5", text, sizeof(text)), 0u);
  host::registry::Reset();
}

TEST_F(SessionTest, AudioFamilyComesFromTheModuleServices) {
  ASSERT_TRUE(SetRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\KWOrloQMI\\Services", u"0xF1", u"1.4"));
  ASSERT_TRUE(StartAttached());
  DWORD major = 0, minor = 0;
  EXPECT_EQ(Device()->GetRadio()->GetAudioFamily(&major, &minor), 2u);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 4u);
}

}  // namespace

namespace {

// A start-up on the open session (the module reported full power again) that
// takes the session just after a radio off has set its hold, before the radio
// off has taken the session: the start-up stops at once. It neither waits for
// the module's readiness nor reads its images or calls nor subscribes to its
// events again, the client does not hear the radio on, and the radio off then
// switches the module off, answered OK.
TEST_F(SessionTest, AStartUpOnTheOpenSessionStopsWhileTheRadioIsHeldOff) {
  ASSERT_NE(Start(), 0u);
  const rctest::Client client = OpenClient();
  ASSERT_TRUE(Attach());
  ASSERT_TRUE(Device()->IsModemInitialized());
  CRadio* radio = Device()->GetRadio();
  while (!Empty(client)) {
  }
  std::vector<std::string> reads;
  CResponse rsp;
  HRESULT hr = E_FAIL;
  std::thread radioOff;
  {
    // The start-up's thread takes the session first.
    CScopedLock session(Device()->GetMainLock());
    radioOff = std::thread([&] {
      BYTE request[4];
      WriteLE32(request, RIL_EQSTATE_MINIMUM);
      hr = radio->SetEquipmentState(&rsp, request, sizeof(request));
    });
    // The radio off sets its hold, then waits for the session (bounded in
    // real time, as a guard).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!radio->IsRadioHeldOff() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_TRUE(radio->IsRadioHeldOff()) << "the radio off did not take hold";
    orlo::ClearCalls();
    EXPECT_FALSE(InitializeVEK(Device()));
    // What the start-up asked the module on this thread, but the close of the
    // session (its callbacks given as null, the removal callback's release,
    // the disconnect).
    for (const orlo::Call& call : orlo::Calls()) {
      const bool closes = call.name == "QCWWANDisconnect" || call.name == "VekSetDeviceRemovalCallback" ||
                          (call.name.rfind("Set", 0) == 0 && !call.args.empty() && call.args[0] == 0);
      if (call.threadId == GetCurrentThreadId() && !closes) reads.push_back(call.name);
    }
  }
  radioOff.join();
  EXPECT_TRUE(reads.empty()) << "the start-up went on: " << reads.size() << " calls, the first "
                             << (reads.empty() ? "" : reads[0]);
  for (;;) {
    const rctest::Fetched fetched = Fetch(client.open, 64);
    if (!fetched.ok) break;
    const DWORD code = rctest::Word(fetched.bytes, 8);
    if (code == RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED) {
      EXPECT_NE(rctest::Word(fetched.bytes, 16 + 12), RIL_EQSTATE_FULL) << "the radio was reported on";
    }
  }
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(rsp.GetResultCode(), RIL_RESULT_OK);
  EXPECT_NE(orlo::PowerMode(), orlo::kPowerOnline) << "the radio off left the module online";
  EXPECT_EQ(radio->GetEquipmentState(), static_cast<DWORD>(RIL_EQSTATE_MINIMUM));
}

}  // namespace
