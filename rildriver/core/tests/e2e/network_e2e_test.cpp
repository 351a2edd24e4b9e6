// End to end on a CDMA module through the RIL proxy: the module holds a
// roaming-indicator (ERI) file; the driver reads it at start-up, registers,
// and when the module moves to a network whose roaming indicator the file
// names, a program hears the registration turn to roaming and reads the
// file's text as the operator's name.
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

const char kNetworkHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"CarrierSuffix\"=\"PLR\"\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"CDMA\"\n";

// The roaming-indicator file, written out byte by byte: version 3, two
// indicators, three empty call prompts; indicator 64 "Partner Roaming" with
// icon index 1 (roaming), indicator 65 "Home Partner" with icon index 0.
std::vector<BYTE> EriFile() {
  std::vector<BYTE> file = {0x00, 0x03, 2 << 2, 0x00};
  for (BYTE id = 0; id < 3; ++id) {
    const BYTE prompt[] = {0x00, (BYTE)(id << 4), 0x02, 0x00};
    file.insert(file.end(), prompt, prompt + 4);
  }
  auto indicator = [&](BYTE id, BYTE icon, const std::string& text) {
    const BYTE head[] = {id, (BYTE)(icon << 4), 0x02, (BYTE)text.size()};
    file.insert(file.end(), head, head + 4);
    file.insert(file.end(), text.begin(), text.end());
  };
  indicator(64, 1, "Partner Roaming");
  indicator(65, 0, "Home Partner");
  return file;  // no CRC: the file ends with its records
}

struct NetSession {
  struct Answer {
    DWORD code = 0;
    std::vector<BYTE> blob;
  };
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
  bool privacy = false;
  std::vector<DWORD> regStatus;  // RIL_NOTIFY_REGSTATUSCHANGED values in order
  std::map<HRESULT, Answer> answers;

  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), pred);
  }
  bool AnswerTo(HRESULT command, Answer* answer) {
    if (command <= 0) return false;
    if (!WaitFor([&] { return answers.count(command) != 0; })) return false;
    std::lock_guard<std::mutex> lock(mutex);
    *answer = answers[command];
    return true;
  }
  size_t RegCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return regStatus.size();
  }
};

void OnNetResult(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  NetSession* session = reinterpret_cast<NetSession*>(dwParam);
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    const BYTE* bytes = static_cast<const BYTE*>(lpData);
    session->answers[hrCmdID] = {dwCode, bytes ? std::vector<BYTE>(bytes, bytes + cbData) : std::vector<BYTE>{}};
  }
  session->changed.notify_all();
}

void OnNetNotify(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  NetSession* session = reinterpret_cast<NetSession*>(dwParam);
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    DWORD value = 0;
    if (cbData >= 4) std::memcpy(&value, lpData, 4);
    if (dwCode == RIL_NOTIFY_PRIVACYCHANGED) session->privacy = true;
    if (dwCode == RIL_NOTIFY_REGSTATUSCHANGED) session->regStatus.push_back(value);
    if (dwCode == RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED && cbData >= sizeof(RILEQUIPMENTSTATE)) {
      RILEQUIPMENTSTATE state;
      std::memcpy(&state, lpData, sizeof(state));
      if (state.dwReadyState & RIL_READYSTATE_INITIALIZED) session->ready = true;
    }
  }
  session->changed.notify_all();
}

DWORD FirstWord(const std::vector<BYTE>& blob) {
  DWORD value = 0xDEADBEEF;
  if (blob.size() >= 4) std::memcpy(&value, blob.data(), 4);
  return value;
}

class NetworkE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::clock::SetScaled(10);
    host::registry::Reset();
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(kNetworkHandset, &error)) << error;
    orlo::Reset();
    orlo::CdmaSubscription cdma = orlo::Cdma();
    cdma.eriFile = EriFile();
    orlo::SetCdma(cdma);
    m_presence = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
    ASSERT_NE(m_presence, nullptr);
    ResetEvent(m_presence);
    host::devmgr::StartBuiltins();
    ASSERT_EQ(RIL_Initialize(1, OnNetResult, OnNetNotify, RIL_NCLASS_ALL, reinterpret_cast<DWORD_PTR>(&m_session),
                             &m_ril),
              S_OK);
    SetEvent(m_presence);
    ASSERT_TRUE(m_session.WaitFor([&] { return m_session.ready && m_session.privacy; }))
        << "the session did not come up";
  }
  void TearDown() override {
    if (m_ril) {
      EXPECT_EQ(RIL_Deinitialize(m_ril), S_OK);
    }
    host::devmgr::StopAll();
    if (m_presence) CloseHandle(m_presence);
    orlo::Reset();
    host::registry::Reset();
    host::clock::SetReal();
  }
  NetSession::Answer Ask(HRESULT command) {
    NetSession::Answer answer;
    EXPECT_TRUE(m_session.AnswerTo(command, &answer)) << "no answer to " << command;
    return answer;
  }
  std::string LongName() {
    const NetSession::Answer answer = Ask(RIL_GetCurrentOperator(m_ril, 1));
    EXPECT_EQ(answer.code, RIL_RESULT_OK);
    if (answer.blob.size() != sizeof(RILOPERATORNAMES)) return "<no record>";
    RILOPERATORNAMES names;
    std::memcpy(&names, answer.blob.data(), sizeof(names));
    return std::string(names.szLongName, strnlen(names.szLongName, sizeof(names.szLongName)));
  }

  NetSession m_session;
  HRIL m_ril = NULL;
  HANDLE m_presence = NULL;
};

TEST_F(NetworkE2ETest, AMoveToARoamingNetworkShowsTheRoamingIndicatorOfTheEriFile) {
  // Registered at home after the start-up's registration.
  NetSession::Answer answer = Ask(RIL_GetRegistrationStatus(m_ril));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(FirstWord(answer.blob), 2u) << "home";
  ASSERT_TRUE(m_session.WaitFor([&] { return !m_session.regStatus.empty(); }));
  EXPECT_EQ(m_session.regStatus.front(), 3u) << "the registration searched first";

  // The module moves to the partner network, whose roaming indicator 64 the
  // file calls "Partner Roaming" with a roaming icon.
  const size_t before = m_session.RegCount();
  orlo::SetRoaming(64);
  ASSERT_TRUE(m_session.WaitFor([&] {
    for (size_t i = before; i < m_session.regStatus.size(); ++i)
      if (m_session.regStatus[i] == 5) return true;
    return false;
  })) << "no roaming registration heard";
  answer = Ask(RIL_GetRegistrationStatus(m_ril));
  EXPECT_EQ(FirstWord(answer.blob), 5u) << "roaming";
  EXPECT_EQ(LongName(), "Partner Roaming");

  // Indicator 65 has a home icon: the name is the file's, the status home.
  orlo::SetRoaming(65);
  ASSERT_TRUE(m_session.WaitFor([&] { return !m_session.regStatus.empty() && m_session.regStatus.back() == 2; }));
  EXPECT_EQ(LongName(), "Home Partner");
  answer = Ask(RIL_GetRegistrationStatus(m_ril));
  EXPECT_EQ(FirstWord(answer.blob), 2u);
}

// On CDMA the operator list is answered at once with one record naming the
// modem's carrier: carrier field "101" is carrier 5. No scan follows, so
// nothing is left waiting for one.
TEST_F(NetworkE2ETest, TheOperatorListOnCdmaIsTheCarrierRecord) {
  const NetSession::Answer answer = Ask(RIL_GetOperatorList(m_ril));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), 96u);
  RILOPERATORINFO info;
  std::memcpy(&info, answer.blob.data(), sizeof(info));
  EXPECT_EQ(info.cbSize, 96u);
  EXPECT_EQ(info.dwParams, 1u) << "the index only";
  EXPECT_EQ(info.dwIndex, 5u);
}

TEST_F(NetworkE2ETest, RoamingModeSetByCarrierOnCdma) {
  NetSession::Answer answer;
  // Roaming mode 1 is taken by the module; mode 4 is refused.
  answer = Ask(RIL_SetRoamingMode(m_ril, 1));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  answer = Ask(RIL_SetRoamingMode(m_ril, 4));
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(FirstWord(answer.blob), 0x8100084Fu);
}

}  // namespace
