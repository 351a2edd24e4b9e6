// The modem session over the simulated module: the initialisation thread, the
// bring-up for a CDMA and a GSM module, tear-down and the next bring-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>

#include <host/clock.h>
#include <host/orloapi.h>
#include <host/registry.h>

#include "radio.h"
#include "rctest_util.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "session.h"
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
    host::clock::SetScaled(10);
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
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"ControlPanel\\Phone", u"Features"), 0x2B200u);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Security\\Phone", u"Features"), 0u);
  EXPECT_EQ(g_dwDriverFeatures.load(), 0x2B200u);
  // The bridge cannot tell the carrier id yet: no firmware carrier index.
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\QDL", u"CarrierIndex"), 0xDEADBEEFu);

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
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"ControlPanel\\Phone", u"Features"), 0x2B200u | 0x400000u);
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
    EXPECT_EQ(__atomic_load_n(&g_dwReadyState, __ATOMIC_SEQ_CST), 0u);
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

}  // namespace
