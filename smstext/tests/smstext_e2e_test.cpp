// End to end: the SMS router stand-in loads smstext by name and sends a long
// text through it, the RIL proxy, the radio driver and the bridge to the
// simulated CDMA module, which receives the numbered segments in order; a
// message the module delivers is read back through Text_Read with its
// call-back number and priority.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e_handset.h"
#include "host/smsrouter.h"
#include "proxy_session.h"
#include "wappush.h"
#include "windows.h"

namespace {

namespace orlo = host::orloapi;
namespace router = host::smsrouter;

// Reads bits most significant first.
class BitReader {
 public:
  BitReader(const BYTE* data, size_t size) : m_data(data), m_bits(size * 8) {}
  bool Read(unsigned count, unsigned* value) {
    if (m_pos + count > m_bits) return false;
    *value = 0;
    for (unsigned i = 0; i < count; ++i, ++m_pos) *value = *value << 1 | ((m_data[m_pos / 8] >> (7 - m_pos % 8)) & 1);
    return true;
  }

 private:
  const BYTE* m_data;
  size_t m_bits;
  size_t m_pos = 0;
};

// The parameter or subparameter `id` of a run of {id, length, value}
// (TIA-637 3.4.3 and 4.5); empty when absent.
std::vector<BYTE> Parameter(const std::vector<BYTE>& bytes, size_t from, BYTE id) {
  for (size_t i = from; i + 2 <= bytes.size();) {
    const size_t length = bytes[i + 1];
    if (i + 2 + length > bytes.size()) break;
    if (bytes[i] == id) return std::vector<BYTE>(bytes.begin() + i + 2, bytes.begin() + i + 2 + length);
    i += 2 + length;
  }
  return {};
}

// The user data of a point-to-point message as the module received it: the
// bearer data (parameter 8) after the message type byte, its user data
// (subparameter 1): MSG_ENCODING (5 bits; 2 is 7-bit ASCII), NUM_FIELDS
// (8 bits), then one 7-bit character each.
std::string UserText(const std::vector<BYTE>& message) {
  const std::vector<BYTE> bearer = Parameter(message, 1, 0x08);
  const std::vector<BYTE> userData = Parameter(bearer, 0, 0x01);
  BitReader bits(userData.data(), userData.size());
  unsigned encoding = 0, count = 0;
  if (!bits.Read(5, &encoding) || encoding != 2 || !bits.Read(8, &count)) return "<no 7-bit user data>";
  std::string text;
  for (unsigned i = 0, c = 0; i < count && bits.Read(7, &c); ++i) text.push_back(static_cast<char>(c));
  return text;
}

class SmsTextE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override {
    LoadHandset(e2e::CdmaHandset());
    StartSession();
    std::string error;
    ASSERT_TRUE(router::Start(u"smstext.dll", &error)) << error;
  }
  void TearDown() override {
    router::Stop();
    HandsetTest::TearDown();
  }
};

TEST_F(SmsTextE2ETest, ALongTextReachesTheModuleInNumberedSegments) {
  std::string text;
  for (int i = 0; text.size() < 300; ++i) text += "word" + std::to_string(i) + " ";
  text.resize(300);
  ASSERT_EQ(router::SendText(u"5551234", std::u16string(text.begin(), text.end())), S_OK);

  // 160 characters a segment by default; behind the 7-character prefix 153 of
  // the text, so 300 characters are 153 and 147.
  const std::vector<orlo::SentSms> sent = orlo::SentMessages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].format, orlo::kSmsFormatCdma);
  EXPECT_EQ(UserText(sent[0].bytes), "( 1/ 2)" + text.substr(0, 153));
  EXPECT_EQ(UserText(sent[1].bytes), "( 2/ 2)" + text.substr(153));

  const std::vector<router::SentMessage> handed = router::Sent();
  ASSERT_EQ(handed.size(), 2u);
  for (size_t i = 0; i < handed.size(); ++i) {
    EXPECT_EQ(handed[i].result, S_OK);
    EXPECT_EQ(handed[i].protocol, u"Microsoft Text SMS Protocol");
    EXPECT_EQ(handed[i].message.msgIS637OutSubmit.dwMsgID, i) << "one id a segment, from 0";
  }
}

// The user asks for a delivery acknowledgement (message option 0x2): the
// message reaches the module with the bearer data's Reply Option
// (C.S0015-B 4.5.11: subparameter 0x0A, length 1, USER_ACK_REQ 0, DAK_REQ 1,
// READ_ACK_REQ 0, REPORT_REQ 0, 4 reserved bits: 0x40). Without the option the
// message carries no Reply Option.
TEST_F(SmsTextE2ETest, ADeliveryAcknowledgementRequestReachesTheModule) {
  TextProviderData data{};
  data.dwMessageOptions = TEXT_MESSAGE_OPTION_USERACK;
  ASSERT_EQ(router::SendText(u"5551234", u"Did it arrive?", &data), S_OK);
  ASSERT_EQ(router::SendText(u"5551234", u"No receipt needed"), S_OK);

  const std::vector<orlo::SentSms> sent = orlo::SentMessages();
  ASSERT_EQ(sent.size(), 2u);
  const std::vector<BYTE> asked = Parameter(sent[0].bytes, 1, 0x08);
  EXPECT_EQ(Parameter(asked, 0, 0x0A), std::vector<BYTE>{0x40});
  EXPECT_EQ(UserText(sent[0].bytes), "Did it arrive?");
  const std::vector<BYTE> plain = Parameter(sent[1].bytes, 1, 0x08);
  EXPECT_TRUE(Parameter(plain, 0, 0x0A).empty());
  EXPECT_EQ(UserText(sent[1].bytes), "No receipt needed");
}

// In the one-byte encoding the provider takes the bytes as they are: a byte
// of 0x80 or more is no 7-bit ASCII, and the message is refused on its way to
// the module (E_FAIL); a text of 7-bit bytes goes.
TEST_F(SmsTextE2ETest, AOneByteTextWithAByteAbove0x7FIsRefused) {
  const std::string accented = "caf\xE9";
  EXPECT_EQ(router::Send(u"5551234", accented.data(), static_cast<DWORD>(accented.size()), SMS_DATA_ENCODING_8BIT),
            E_FAIL);
  EXPECT_TRUE(orlo::SentMessages().empty());
  const std::string plain = "cafe";
  EXPECT_EQ(router::Send(u"5551234", plain.data(), static_cast<DWORD>(plain.size()), SMS_DATA_ENCODING_8BIT), S_OK);
  const std::vector<orlo::SentSms> sent = orlo::SentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(UserText(sent[0].bytes), "cafe");
}

TEST_F(SmsTextE2ETest, ADeliveredMessageIsReadWithItsCallBackNumberAndPriority) {
  orlo::CdmaDeliver note;
  note.origin = "5551234";
  note.messageId = 7;
  const std::string body = "Call me back";
  note.text.assign(body.begin(), body.end());
  note.priority = 1;  // interactive: the driver's RIL priority 2
  note.callback = "5559876";
  orlo::DeliverCdmaSms(note);

  ASSERT_TRUE(router::WaitForInbox(1, 60000));
  const std::vector<router::ReceivedMessage> inbox = router::Inbox();
  ASSERT_EQ(inbox.size(), 1u);
  const router::ReceivedMessage& received = inbox[0];
  EXPECT_TRUE(received.recognised);
  EXPECT_EQ(received.result, S_OK);
  EXPECT_EQ(received.text, u"Call me back");
  EXPECT_EQ(received.bytesWritten, 24u);
  const TextProviderData& data = received.providerData;
  EXPECT_EQ(data.dwCdmaOptions, TEXT_CDMA_OPTION_CALLBACK | TEXT_CDMA_OPTION_PRIORITY);
  EXPECT_EQ(data.dwPriority, 2u);
  EXPECT_EQ(std::u16string(data.wszCallbackNumber), u"5559876");
  EXPECT_EQ(data.dwMessageClass, 1u);
  EXPECT_EQ(data.dwMessageOptions, 0u);
}

TEST_F(SmsTextE2ETest, ADeliveredSixteenBitTextIsReadWhole) {
  // 120 characters of 16-bit text (MSG_ENCODING 4, big-endian octets on the
  // air; a user-data subparameter holds at most 126): the driver counts its
  // length in bytes (240), the text ends at its terminator.
  std::u16string text;
  for (int i = 0; i < 120; ++i) text.push_back(static_cast<char16_t>(i % 2 != 0 ? u'\u0434' : u'a' + i % 26));
  orlo::CdmaDeliver note;
  note.encoding = 4;
  for (char16_t c : text) {
    note.text.push_back(static_cast<BYTE>(c >> 8));
    note.text.push_back(static_cast<BYTE>(c));
  }
  orlo::DeliverCdmaSms(note);

  ASSERT_TRUE(router::WaitForInbox(1, 60000));
  const router::ReceivedMessage received = router::Inbox().at(0);
  EXPECT_EQ(received.message.msgIS637InDeliver.cbMsgLength, 240u);
  EXPECT_TRUE(received.recognised);
  EXPECT_EQ(received.result, S_OK);
  EXPECT_EQ(received.bytesWritten, 240u);
  EXPECT_EQ(received.text, text);
}

// A provisioning push: nine bytes before the WSP header block (transaction
// id, PDU type, header length ...), the block's length, the block with the
// content type and X-Wap-Application-Id "x-wap-openwave:iota.ua" as text,
// then a WBXML document (WML 1.1, UTF-8, no string table) with one element
// whose attribute list is "name" (0x21) and the inline string "mdn".
std::vector<BYTE> ProvisioningPush() {
  std::vector<BYTE> push = {0x01, 0x06, 0x2F, 0x1F, 0x2D, 0xB6, 0x00, 0x00, 0x00};
  std::vector<BYTE> headers;
  for (const char* text : {"application/vnd.wap.connectivity-wbxml", "\xAFx-wap-openwave:iota.ua"})
    headers.insert(headers.end(), text, text + std::strlen(text) + 1);
  push.push_back(static_cast<BYTE>(headers.size()));
  push.insert(push.end(), headers.begin(), headers.end());
  const BYTE document[] = {0x01, 0x04, 0x6A, 0x00, 0xA7, 0x21, 0x03, 'm', 'd', 'n', 0x00, 0x01};
  push.insert(push.end(), std::begin(document), std::end(document));
  return push;
}

TEST_F(SmsTextE2ETest, AWapPushIsNoTextOfTheProvider) {
  // The module delivers the push on the WAP teleservice (4100) as octets.
  // The bridge reports every teleservice but voice mail as messaging, so the
  // provider takes the message; octets are no coding it reads, so it reads no
  // text. Nothing hands the push to the decoder; the bytes the driver
  // delivered decode as the push they are.
  const std::vector<BYTE> push = ProvisioningPush();
  orlo::CdmaDeliver note;
  note.teleservice = 4100;
  note.encoding = 0;
  note.text = push;
  orlo::DeliverCdmaSms(note);

  ASSERT_TRUE(router::WaitForInbox(1, 60000));
  const router::ReceivedMessage received = router::Inbox().at(0);
  EXPECT_TRUE(received.recognised);
  EXPECT_EQ(received.result, S_OK);
  EXPECT_EQ(received.bytesWritten, 0u);
  EXPECT_EQ(received.text, u"");

  const auto& deliver = received.message.msgIS637InDeliver;
  ASSERT_EQ(deliver.cbMsgLength, push.size());
  smstext::CWapPushParser parser;
  ASSERT_EQ(parser.ParseWspPushHeader(deliver.rgbMsg, deliver.cbMsgLength), S_OK);
  ASSERT_NE(parser.Text(), nullptr);
  EXPECT_EQ(std::string(parser.Text()), "name mdn ");
}

}  // namespace
