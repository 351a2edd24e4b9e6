// End to end: the SMS router sends a text through a text provider, the RIL
// proxy and the radio driver to the simulated CDMA module, which receives it;
// a send the module refuses fails; a message the network delivers is read
// back through the provider into the router's inbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_handset.h"
#include "host/smsrouter.h"
#include "proxy_session.h"
#include "testprovider.h"
#include "windows.h"

namespace {

namespace orlo = host::orloapi;
namespace router = host::smsrouter;

using Bytes = std::vector<BYTE>;

bool Contains(const Bytes& bytes, const Bytes& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

class SmsRouterE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override {
    LoadHandset(e2e::CdmaHandset());
    StartSession();
    std::string error;
    ASSERT_TRUE(router::Start(testprovider::kModule, &error)) << error;
  }
  void TearDown() override {
    router::Stop();
    HandsetTest::TearDown();
  }
};

TEST_F(SmsRouterE2ETest, TheRouterSendsATextThatTheModuleReceives) {
  ASSERT_EQ(router::SendText(u"5551234", u"Hi"), S_OK);
  const std::vector<orlo::SentSms> sent = orlo::SentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].format, orlo::kSmsFormatCdma);
  // TIA-637 parameters of the submit: the destination 5551234 in DTMF digits
  // (digit mode 0, 7 digits, 5 5 5 1 2 3 4, 2 pad bits) and the user data
  // "Hi" (7-bit ASCII, 2 characters, 3 pad bits).
  EXPECT_TRUE(Contains(sent[0].bytes, {0x04, 0x05, 0x01, 0xD5, 0x54, 0x48, 0xD0}));
  EXPECT_TRUE(Contains(sent[0].bytes, {0x01, 0x04, 0x10, 0x14, 0x8D, 0x20}));
  ASSERT_EQ(router::Sent().size(), 1u);
  EXPECT_EQ(router::Sent()[0].result, S_OK);

  // The module refuses the next: the driver's error is the send's result.
  orlo::SetSmsSendResult(1, 0);
  EXPECT_EQ(router::SendText(u"5551234", u"again"), E_FAIL);
  EXPECT_EQ(orlo::SentMessages().size(), 2u) << "the module was asked";
}

TEST_F(SmsRouterE2ETest, AMessageTheDriverDeliversIsReadThroughTheProvider) {
  orlo::CdmaDeliver note;
  note.origin = "5551234";
  note.messageId = 9;
  const std::string body = "Call me";
  note.text.assign(body.begin(), body.end());
  orlo::DeliverCdmaSms(note);

  ASSERT_TRUE(router::WaitForInbox(1, 60000));
  const std::vector<router::ReceivedMessage> inbox = router::Inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_TRUE(inbox[0].recognised);
  EXPECT_EQ(inbox[0].result, S_OK);
  EXPECT_EQ(inbox[0].text, u"Call me");
  EXPECT_EQ(inbox[0].bytesWritten, 14u);
  EXPECT_EQ(std::u16string(inbox[0].message.msgIS637InDeliver.raOrigAddress.wszAddress), u"5551234");
  EXPECT_EQ(inbox[0].message.msgIS637InDeliver.dwMsgID, 9u);
}

}  // namespace
