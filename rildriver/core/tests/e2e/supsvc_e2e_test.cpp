// End to end on a GSM module: a program sets call forwarding and reads it
// back, and holds a USSD session with the network, through the RIL proxy, the
// driver and the simulated module's supplementary services.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

#include <host/clock.h>
#include <host/devmgr.h>
#include <host/orloapi.h>
#include <host/registry.h>
#include <ril.h>

namespace {

namespace orlo = host::orloapi;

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
    "\"FeaturesSupported\"=dword:8383\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"GSM\"\n";

// What one RIL proxy session heard: ready states, answers by command id and
// the supplementary-service data notifications.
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
  std::vector<std::vector<BYTE>> supServiceData;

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
  // The radio reports itself on before the bring-up ends; the module's
  // notifications are subscribed after that, and the privacy mode broadcast
  // ends it.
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
  bool SupServiceData(size_t count, std::vector<BYTE>* pData) {
    if (!WaitFor([&] { return supServiceData.size() >= count; })) return false;
    std::lock_guard<std::mutex> lock(mutex);
    *pData = supServiceData[count - 1];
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
  Session* session = reinterpret_cast<Session*>(dwParam);
  const BYTE* bytes = static_cast<const BYTE*>(lpData);
  {
    std::lock_guard<std::mutex> lock(session->mutex);
    if (dwCode == RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED && cbData >= sizeof(RILEQUIPMENTSTATE)) {
      RILEQUIPMENTSTATE state;
      std::memcpy(&state, lpData, sizeof(state));
      session->readyStates.push_back(state.dwReadyState);
    } else if (dwCode == RIL_NOTIFY_PRIVACYCHANGED) {
      session->privacyHeard = true;
    } else if (dwCode == RIL_NOTIFY_SUPSERVICEDATA && bytes != nullptr) {
      session->supServiceData.emplace_back(bytes, bytes + cbData);
    } else {
      return;
    }
  }
  session->changed.notify_all();
}

DWORD WordAt(const std::vector<BYTE>& bytes, size_t offset) {
  DWORD value = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}
std::u16string TextAt(const std::vector<BYTE>& bytes, size_t offset) {
  std::u16string text;
  for (size_t i = offset; i + 1 < bytes.size(); i += 2) {
    const char16_t ch = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (ch == 0) break;
    text.push_back(ch);
  }
  return text;
}
std::vector<BYTE> Wide(const std::u16string& text) {
  std::vector<BYTE> bytes;
  for (char16_t ch : text) {
    bytes.push_back(static_cast<BYTE>(ch & 0xFF));
    bytes.push_back(static_cast<BYTE>(ch >> 8));
  }
  return bytes;
}

class SupSvcE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::clock::SetScaled(10);
    host::registry::Reset();
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(kHandset, &error)) << error;
    orlo::Reset();
    m_presence = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
    ASSERT_NE(m_presence, nullptr);
    ResetEvent(m_presence);
    host::devmgr::StartBuiltins();
    ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, reinterpret_cast<DWORD_PTR>(&m_session), &m_ril),
              S_OK);
    SetEvent(m_presence);
    ASSERT_TRUE(m_session.Initialised()) << "the session did not come up";
    ASSERT_TRUE(m_session.BroughtUp()) << "the bring-up did not finish";
  }
  void TearDown() override {
    if (m_ril) RIL_Deinitialize(m_ril);
    host::devmgr::StopAll();
    if (m_presence) CloseHandle(m_presence);
    orlo::Reset();
    host::registry::Reset();
    host::clock::SetReal();
  }
  Session m_session;
  HRIL m_ril = NULL;
  HANDLE m_presence = NULL;
};

TEST_F(SupSvcE2ETest, CallForwardingIsSetAndReadBack) {
  // Forward unanswered voice calls after 15 s.
  RILCALLFORWARDINGSETTINGS settings = {};
  settings.cbSize = sizeof(settings);
  settings.dwParams = 0x2 | 0x4 | 0x10;
  settings.dwInfoClasses = 1;
  settings.raAddress.cbSize = sizeof(RILADDRESS);
  settings.raAddress.dwParams = RIL_PARAM_A_TYPE | RIL_PARAM_A_ADDRESS;
  settings.raAddress.dwType = RIL_ADDRTYPE_INTERNATIONAL;
  std::memcpy(settings.raAddress.wszAddress, u"+15550100", 20);
  settings.dwDelayTime = 15;
  Session::Answer answer;
  ASSERT_TRUE(m_session.AnswerTo(RIL_AddCallForwarding(m_ril, 3, &settings), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);

  ASSERT_TRUE(m_session.AnswerTo(RIL_GetCallForwardingSettings(m_ril, 3, 1), &answer));
  ASSERT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), 1072u);
  EXPECT_EQ(WordAt(answer.blob, 0), 1072u);
  EXPECT_EQ(WordAt(answer.blob, 4), 0x17u);  // status, classes, address, delay
  EXPECT_EQ(WordAt(answer.blob, 8), 2u);     // on
  EXPECT_EQ(WordAt(answer.blob, 12), 1u);    // voice
  EXPECT_EQ(TextAt(answer.blob, 16 + 16), u"+15550100");
  EXPECT_EQ(WordAt(answer.blob, 1068), 15u);

  // Switched off for voice, it reads back as off.
  ASSERT_TRUE(m_session.AnswerTo(RIL_SetCallForwardingStatus(m_ril, 3, 1, 1), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_TRUE(m_session.AnswerTo(RIL_GetCallForwardingSettings(m_ril, 3, 1), &answer));
  ASSERT_EQ(answer.blob.size(), 1072u);
  EXPECT_EQ(WordAt(answer.blob, 8), 1u);
  EXPECT_EQ(orlo::Sups().forwarding.size(), 1u);
}

TEST_F(SupSvcE2ETest, UssdSessionRepliesArriveAsNotifications) {
  orlo::ScriptUssd({{orlo::UssdOutcome::FurtherAction, "1 Balance 2 Top-up", 0},
                    {orlo::UssdOutcome::Reply, "Balance 12.50", 0}});
  Session::Answer answer;
  std::vector<BYTE> text = Wide(u"*100#");
  ASSERT_TRUE(m_session.AnswerTo(RIL_SendSupServiceData(m_ril, text.data(), (DWORD)text.size()), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  // The network's menu asks for more.
  std::vector<BYTE> data;
  ASSERT_TRUE(m_session.SupServiceData(1, &data));
  EXPECT_EQ(WordAt(data, 8), RIL_SUPSVCDATASTATUS_FURTHERINFOREQUIRED);
  EXPECT_EQ(TextAt(data, 12), u"1 Balance 2 Top-up");
  // The choice answers it; the network's reply ends the session.
  text = Wide(u"1");
  ASSERT_TRUE(m_session.AnswerTo(RIL_SendSupServiceData(m_ril, text.data(), (DWORD)text.size()), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_TRUE(m_session.SupServiceData(2, &data));
  EXPECT_EQ(WordAt(data, 8), RIL_SUPSVCDATASTATUS_NOINFOREQUIRED);
  EXPECT_EQ(TextAt(data, 12), u"Balance 12.50");
  EXPECT_EQ(orlo::Ussd().originated, std::vector<std::string>{"*100#"});
  EXPECT_EQ(orlo::Ussd().answered, std::vector<std::string>{"1"});

  // An origination the network refuses reaches the program as a status.
  orlo::ScriptUssd({{orlo::UssdOutcome::Failure, "", 135}});
  text = Wide(u"*101#");
  ASSERT_TRUE(m_session.AnswerTo(RIL_SendSupServiceData(m_ril, text.data(), (DWORD)text.size()), &answer));
  ASSERT_TRUE(m_session.SupServiceData(3, &data));
  EXPECT_EQ(data.size(), 12u);
  EXPECT_EQ(WordAt(data, 8), RIL_SUPSVCDATASTATUS_TERMINATED);
}

}  // namespace
