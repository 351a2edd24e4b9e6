// End to end through the RIL proxy over the real driver and bridge on the
// simulated module: what the bridge decodes and registers reaches a client.
// A message from an alphanumeric sender arrives with the sender's text, and a
// phonebook read is answered on a handset without messaging features.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <windows.h>

#include "proxy_session.h"

namespace {

namespace orlo = host::orloapi;

const char kDriver[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "\"NetworkType\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"VekAuxAPIDllName\"=\"noboard.dll\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"GSM\"\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n";

// Feature words: voice and data (0x8100), with short messages sent and
// received (0x800000, 0x10000, 0x20000) or without.
const char kWithMessaging[] = "\"FeaturesSupported\"=dword:00838100\n";
const char kWithoutMessaging[] = "\"FeaturesSupported\"=dword:00008100\n";

class BridgeRilE2ETest : public e2e::HandsetTest {
 protected:
  void Boot(const char* features) {
    LoadHandset(std::string(kDriver) + features);
    StartSession();
  }
};

bool IsMessage(const e2e::Heard& heard) {
  return (heard.code & RIL_NCLASS_MASK) == RIL_NCLASS_MESSAGE && !heard.blob.empty();
}

TEST_F(BridgeRilE2ETest, AMessageFromAnAlphanumericSenderArrivesWithTheSendersText) {
  Boot(kWithMessaging);
  // Type of number 5 (0xD0): the module hands the sender packed as septets.
  orlo::GsmDeliver message;
  message.sender = "InfoSMS";
  message.senderType = 0xD0;
  message.text = orlo::GsmSeptets("Your code");
  orlo::DeliverGsmSms(message);

  size_t at = 0;
  e2e::Heard heard;
  ASSERT_TRUE(m_session.NextWhere(&at, IsMessage, &heard));
  EXPECT_EQ(heard.code, RIL_NOTIFY_MESSAGE);
  RILMESSAGE msg;
  std::memset(&msg, 0, sizeof(msg));
  std::memcpy(&msg, heard.blob.data(), std::min(heard.blob.size(), sizeof(msg)));
  EXPECT_EQ(msg.dwType, RIL_MSGTYPE_IN_DELIVER);
  ASSERT_NE(msg.dwParams & RIL_PARAM_M_ORIGADDRESS, 0u);
  const RILADDRESS& sender = msg.msgInDeliver.raOrigAddress;
  EXPECT_EQ(std::u16string(sender.wszAddress), u"InfoSMS");
  EXPECT_EQ(sender.dwType, RIL_ADDRTYPE_ALPHANUM);
  EXPECT_EQ(msg.msgInDeliver.cchMsgLength, 9u);
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageSim).empty()) << "read, then deleted";
}

TEST_F(BridgeRilE2ETest, APhonebookReadIsAnsweredWithoutMessagingFeatures) {
  Boot(kWithoutMessaging);
  orlo::Phonebook book;
  book.type = 1;  // the SIM's own phonebook
  book.records.push_back(orlo::PhonebookRecord{2, 0x81, 1, "5550102", {'E', 0, 'v', 0, 'a', 0}});
  book.records.push_back(orlo::PhonebookRecord{3, 0x91, 1, "+15550103", {'J', 0, 'o', 0}});
  orlo::PutPhonebook(book);

  RILPHONEBOOKINFO options = {};
  options.cbSize = sizeof(options);
  options.dwParams = RIL_PARAM_PB_STORELOCATION;
  options.dwStoreLocation = 5;  // the SIM's phonebook
  EXPECT_EQ(Ask(RIL_SetPhonebookOptions(m_ril, &options)).code, RIL_RESULT_OK);

  // The driver waits for the records 6 s of handset time, and the module
  // raises them in its own (real) time: the handset's clock stands until the
  // read is answered, as a device's clock does not outrun its module.
  e2e::Heard answer;
  host::clock::SetManual();
  answer = Ask(RIL_ReadPhonebookEntries(m_ril, 1, 5));
  host::clock::SetScaled(kClockScale);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), 2 * sizeof(RILPHONEBOOKENTRY))
      << "error 0x" << std::hex << e2e::WordAt(answer.blob, 0);
  RILPHONEBOOKENTRY entries[2];
  std::memcpy(entries, answer.blob.data(), sizeof(entries));
  EXPECT_EQ(entries[0].dwIndex, 2u);
  EXPECT_EQ(std::u16string(entries[0].raAddress.wszAddress), u"5550102");
  EXPECT_EQ(std::u16string(entries[0].wszText), u"Eva");
  EXPECT_EQ(entries[1].dwIndex, 3u);
  EXPECT_EQ(std::u16string(entries[1].raAddress.wszAddress), u"+15550103");
  EXPECT_EQ(std::u16string(entries[1].wszText), u"Jo");
}

}  // namespace
