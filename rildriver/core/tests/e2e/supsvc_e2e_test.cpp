// End to end on a GSM module: a program sets call forwarding and reads it
// back, and holds a USSD session with the network, through the RIL proxy, the
// driver and the simulated module's supplementary services.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "proxy_session.h"

namespace {

using e2e::WordAt;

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

class SupSvcE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override {
    LoadHandset(kHandset);
    StartSession();
  }
  // The program sends a USSD string; the request is answered at once.
  void SendUssd(const std::u16string& text) {
    const std::vector<BYTE> bytes = Wide(text);
    e2e::Heard answer;
    ASSERT_TRUE(m_session.AnswerTo(RIL_SendSupServiceData(m_ril, bytes.data(), (DWORD)bytes.size()), &answer));
    EXPECT_EQ(answer.code, RIL_RESULT_OK);
  }
  // The next supplementary-service data notification.
  bool NextSupServiceData(std::vector<BYTE>* data) {
    e2e::Heard heard;
    if (!m_session.Next(RIL_NOTIFY_SUPSERVICEDATA, &m_dataAt, &heard)) return false;
    *data = heard.blob;
    return true;
  }
  size_t m_dataAt = 0;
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
  e2e::Heard answer;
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
  e2e::Heard answer;
  std::vector<BYTE> text = Wide(u"*100#");
  ASSERT_TRUE(m_session.AnswerTo(RIL_SendSupServiceData(m_ril, text.data(), (DWORD)text.size()), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  // The network's menu asks for more.
  std::vector<BYTE> data;
  ASSERT_TRUE(NextSupServiceData(&data));
  EXPECT_EQ(WordAt(data, 8), RIL_SUPSVCDATASTATUS_FURTHERINFOREQUIRED);
  EXPECT_EQ(TextAt(data, 12), u"1 Balance 2 Top-up");
  // The choice answers it; the network's reply ends the session.
  text = Wide(u"1");
  ASSERT_TRUE(m_session.AnswerTo(RIL_SendSupServiceData(m_ril, text.data(), (DWORD)text.size()), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_TRUE(NextSupServiceData(&data));
  EXPECT_EQ(WordAt(data, 8), RIL_SUPSVCDATASTATUS_NOINFOREQUIRED);
  EXPECT_EQ(TextAt(data, 12), u"Balance 12.50");
  EXPECT_EQ(orlo::Ussd().originated, std::vector<std::string>{"*100#"});
  EXPECT_EQ(orlo::Ussd().answered, std::vector<std::string>{"1"});

  // An origination the network refuses reaches the program as a status.
  orlo::ScriptUssd({{orlo::UssdOutcome::Failure, "", 135}});
  text = Wide(u"*101#");
  ASSERT_TRUE(m_session.AnswerTo(RIL_SendSupServiceData(m_ril, text.data(), (DWORD)text.size()), &answer));
  ASSERT_TRUE(NextSupServiceData(&data));
  EXPECT_EQ(data.size(), 12u);
  EXPECT_EQ(WordAt(data, 8), RIL_SUPSVCDATASTATUS_TERMINATED);
}

// The network's menu asks for a choice; the program cancels instead, and its
// next string starts a new session (it is originated, not taken as the choice).
TEST_F(SupSvcE2ETest, AUssdMenuCancelledThenANewRequest) {
  orlo::ScriptUssd({{orlo::UssdOutcome::FurtherAction, "1 Balance 2 Top-up", 0},
                    {orlo::UssdOutcome::Reply, "Your number is 5550100", 0}});
  ASSERT_NO_FATAL_FAILURE(SendUssd(u"*100#"));
  std::vector<BYTE> data;
  ASSERT_TRUE(NextSupServiceData(&data));
  EXPECT_EQ(WordAt(data, 8), RIL_SUPSVCDATASTATUS_FURTHERINFOREQUIRED);

  e2e::Heard answer;
  ASSERT_TRUE(m_session.AnswerTo(RIL_CancelSupServiceDataSession(m_ril), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(orlo::Ussd().aborted, 1u);

  ASSERT_NO_FATAL_FAILURE(SendUssd(u"*#62#"));
  ASSERT_TRUE(NextSupServiceData(&data));
  EXPECT_EQ(WordAt(data, 8), RIL_SUPSVCDATASTATUS_NOINFOREQUIRED);
  EXPECT_EQ(TextAt(data, 12), u"Your number is 5550100");
  EXPECT_EQ(orlo::Ussd().originated, (std::vector<std::string>{"*100#", "*#62#"}));
  EXPECT_TRUE(orlo::Ussd().answered.empty());
}

// The module refuses the program's choice: the program hears the failure, and
// its next string starts a new session.
TEST_F(SupSvcE2ETest, AUssdAnswerTheModuleRefusesReachesTheProgram) {
  orlo::ScriptUssd({{orlo::UssdOutcome::FurtherAction, "1 Balance 2 Top-up", 0},
                    {orlo::UssdOutcome::Failure, "", 0},
                    {orlo::UssdOutcome::Reply, "Balance 12.50", 0}});
  ASSERT_NO_FATAL_FAILURE(SendUssd(u"*100#"));
  std::vector<BYTE> data;
  ASSERT_TRUE(NextSupServiceData(&data));
  EXPECT_EQ(WordAt(data, 8), RIL_SUPSVCDATASTATUS_FURTHERINFOREQUIRED);

  ASSERT_NO_FATAL_FAILURE(SendUssd(u"1"));
  ASSERT_TRUE(NextSupServiceData(&data)) << "the refusal reaches the program";
  EXPECT_EQ(data.size(), 12u);
  EXPECT_EQ(WordAt(data, 8), RIL_SUPSVCDATASTATUS_UNSUPPORTED);
  EXPECT_EQ(orlo::Ussd().answered, std::vector<std::string>{"1"});

  ASSERT_NO_FATAL_FAILURE(SendUssd(u"*100#"));
  ASSERT_TRUE(NextSupServiceData(&data));
  EXPECT_EQ(TextAt(data, 12), u"Balance 12.50");
  EXPECT_EQ(orlo::Ussd().originated, (std::vector<std::string>{"*100#", "*100#"}));
}

}  // namespace
