// End to end on a CDMA module: the driver comes up through the bridge's CDMA
// functions (the readiness check that reads the NAM parameters, the carrier
// id, the MDN), and a program reads the module's roaming preference and its
// identity through the RIL proxy, as the simulated module holds them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include <commonkit.h>
#include <host/clock.h>
#include <host/devmgr.h>
#include <host/orloapi.h>
#include <host/registry.h>
#include <ril.h>

namespace {

namespace orlo = host::orloapi;

// A module outside the carrier-field family on outside carrier 117.
const char kHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"CDMA\"\n"
    "\"Model\"=\"ZR2000\"\n"
    "\"Carrier\"=\"117\"\n";

// What one RIL proxy session heard: ready states and answers by command id.
struct Session {
  struct Answer {
    DWORD code;
    std::vector<BYTE> blob;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<DWORD> readyStates;
  bool privacyHeard = false;  // the bring-up's last broadcast
  std::map<HRESULT, Answer> answers;

  // Waits (bounded in real time; the driver's waits run on the scaled host
  // clock) until the test holds.
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), pred);
  }
  bool Initialised() {
    return WaitFor([&] {
      for (DWORD state : readyStates) {
        if (state & RIL_READYSTATE_INITIALIZED) return true;
      }
      return false;
    });
  }
  // The radio reports itself on before the bring-up ends, and requests are
  // answered RIL_E_RADIOOFF until it has; the privacy mode broadcast ends it.
  bool BroughtUp() {
    return WaitFor([&] { return privacyHeard; });
  }
  bool AnswerTo(HRESULT command, Answer* pAnswer) {
    if (command <= 0) return false;
    if (!WaitFor([&] { return answers.count(command) != 0; })) return false;
    std::lock_guard<std::mutex> lock(mutex);
    *pAnswer = answers[command];
    return true;
  }
};

void OnResult(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  Session* session = reinterpret_cast<Session*>(dwParam);
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    const BYTE* bytes = static_cast<const BYTE*>(lpData);
    session->answers[hrCmdID] = {dwCode, bytes != nullptr ? std::vector<BYTE>(bytes, bytes + cbData) : std::vector<BYTE>{}};
  }
  session->changed.notify_all();
}

void OnNotify(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  if (dwCode == RIL_NOTIFY_PRIVACYCHANGED) {
    Session* session = reinterpret_cast<Session*>(dwParam);
    {
      std::lock_guard<std::mutex> lock(session->mutex);
      session->privacyHeard = true;
    }
    session->changed.notify_all();
    return;
  }
  if (dwCode != RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED || cbData < sizeof(RILEQUIPMENTSTATE)) return;
  RILEQUIPMENTSTATE state;
  std::memcpy(&state, lpData, sizeof(state));
  Session* session = reinterpret_cast<Session*>(dwParam);
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    session->readyStates.push_back(state.dwReadyState);
  }
  session->changed.notify_all();
}

DWORD ReadDword(HKEY root, const WCHAR* path, const WCHAR* name) {
  DWORD value = 0xDEADBEEF;
  DWORD size = sizeof(value);
  HKEY key = NULL;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  RegQueryValueExW(key, name, NULL, NULL, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return value;
}

size_t CallCount(const char* function) { return orlo::CallsTo(function).size(); }

class CdmaBringUpE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::clock::SetScaled(10);
    host::registry::Reset();
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(kHandset, &error)) << error;
    orlo::Reset();
    // The module's own identity and subscription, set before it attaches.
    orlo::ModuleConfig config = orlo::Config();
    config.esn = "80A1B2C3";
    config.meid = "A1000012345678";
    orlo::Configure(config);
    orlo::CdmaSubscription cdma = orlo::Cdma();
    cdma.parameters.roamingPreference = 2;  // roam on affiliated networks
    cdma.prlVersion = 4321;
    orlo::SetCdma(cdma);
    m_presence = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
    ASSERT_NE(m_presence, nullptr);
    ResetEvent(m_presence);
    host::devmgr::StartBuiltins();
  }
  void TearDown() override {
    host::devmgr::StopAll();
    if (m_presence) CloseHandle(m_presence);
    orlo::Reset();
    host::registry::Reset();
    host::clock::SetReal();
  }
  HANDLE m_presence = NULL;
};

TEST_F(CdmaBringUpE2ETest, TheDriverReadsTheModuleThroughTheCdmaFunctions) {
  Session session;
  HRIL hRil = NULL;
  ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, reinterpret_cast<DWORD_PTR>(&session), &hRil), S_OK);
  SetEvent(m_presence);
  ASSERT_TRUE(session.Initialised()) << "the session did not come up";
  ASSERT_TRUE(session.BroughtUp()) << "the bring-up did not finish";

  // The bring-up asked the module through the bridge's CDMA functions: the
  // readiness check read the NAM parameters, the carrier id came from the
  // firmware information, the resync read the MDN and its length.
  EXPECT_GE(CallCount("GetCDMANetworkParameters"), 1u);
  EXPECT_GE(CallCount("GetVoiceNumber"), 1u);
  EXPECT_GE(CallCount("GetERIFile"), 1u);
  // Outside carrier 117 is carrier id 30, whose firmware carrier index is 4.
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\QDL", u"CarrierIndex"), 4u);
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"Software\\Halvard Inc", u"MDNLen"), 10u);

  // The roaming mode is the module's roaming preference, read afresh: 2 (roam
  // on affiliated networks) is system preference 10, roaming mode 17; 1 (home
  // only) is system preference 2, roaming mode 1.
  Session::Answer answer;
  ASSERT_TRUE(session.AnswerTo(RIL_GetRoamingMode(hRil), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), 4u);
  EXPECT_EQ(answer.blob, (std::vector<BYTE>{17, 0, 0, 0}));
  orlo::CdmaSubscription cdma = orlo::Cdma();
  cdma.parameters.roamingPreference = 1;
  orlo::SetCdma(cdma);
  ASSERT_TRUE(session.AnswerTo(RIL_GetRoamingMode(hRil), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(answer.blob, (std::vector<BYTE>{1, 0, 0, 0}));

  // The version report carries the module's ESN, MEID and PRL version.
  const BYTE request[12] = {0, 0, 0, 0, DS_GET_VERSION_INFO_CID, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(session.AnswerTo(RIL_DevSpecific(hRil, request, sizeof(request)), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), sizeof(MODEMVERSIONINFO));
  MODEMVERSIONINFO info;
  std::memcpy(&info, answer.blob.data(), sizeof(info));
  EXPECT_EQ(std::u16string(info.szIdentity), u"80A1B2C3");
  EXPECT_EQ(std::u16string(info.szMeid), u"A1000012345678");
  EXPECT_EQ(info.wPrlVersion, 4321);

  EXPECT_EQ(RIL_Deinitialize(hRil), S_OK);
}

}  // namespace
