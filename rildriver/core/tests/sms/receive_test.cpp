// Receiving messages: the readers take messages off the module only while a
// client can take them; a message no client queued is kept and delivered
// first; waiting voice mail; and, over the simulated module, messages of both
// technologies as a client reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <host/registry.h>

#include "sms/sms.h"
#include "sms_session.h"
#include "util.h"

namespace smstest {
namespace {

using rctest::Record;

// A value-returning function cannot use the ASSERT macros, so a record of the wrong size is
// reported with EXPECT and the caller gets a zeroed message instead of a partial copy.
RILMESSAGE MessageOf(const Record& record) {
  RILMESSAGE msg;
  std::memset(&msg, 0, sizeof(msg));
  EXPECT_EQ(record.blob.size(), sizeof(RILMESSAGE));
  if (record.blob.size() == sizeof(RILMESSAGE)) std::memcpy(&msg, record.blob.data(), sizeof(msg));
  return msg;
}

// ---- the GSM reader with stand-in bridge functions ----

struct FakeModule {
  DWORD unread = 0;
  int statusCalls = 0;
  int retrieveCalls = 0;
  // Done inside the retrieval, as if a client went meanwhile.
  std::function<void()> duringRetrieve;
};
FakeModule* g_module = nullptr;

VEK_RCODE FakeStatus(VEK_STRUCT_SmsStatus* pStatus, DWORD) {
  ++g_module->statusCalls;
  pStatus->dwUnread = g_module->unread;
  return VEK_RCODE_OK;
}
VEK_RCODE FakeRetrieve(VEK_STRUCT_GsmSmsIn* pMsg, DWORD) {
  ++g_module->retrieveCalls;
  if (g_module->unread == 0) return VEK_RCODE_OK;  // nothing listed: the record stays as given
  // The count drops before the more-messages flag is worked out, so the flag speaks of what
  // remains: with two unread, the first retrieval returns 1 and the second 0.
  --g_module->unread;
  pMsg->dwMsgIndex = 4;
  pMsg->bMoreMessage = g_module->unread ? 1 : 0;
  pMsg->dwSenderDigits = 3;
  pMsg->abSender[0] = 1;
  pMsg->abSender[1] = 2;
  pMsg->abSender[2] = 3;
  pMsg->eDataCodingClass = 4;
  pMsg->eAlphabet = 1;
  pMsg->dwUserDataLength = 2;
  pMsg->abUserData[0] = 'o';
  pMsg->abUserData[1] = 'k';
  // The digits stand in reading order here, unlike the on-air stamp in the GSM test below, where
  // each pair is swapped.
  const BYTE stamp[] = {0x24, 0x01, 0x27, 0x12, 0x34, 0x56, 0x00};
  std::memcpy(pMsg->abTimeStamp, stamp, sizeof(stamp));
  // By now the message has left the module but has not yet been returned to the reader. A client
  // closed at this point leaves the reader holding a message that nobody can take.
  if (g_module->duringRetrieve) g_module->duringRetrieve();
  return VEK_RCODE_OK;
}

class SmsReaderTest : public rctest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_NE(Start(), 0u);
    g_module = &m_module;
    Radio()->SetWirelessTech(RADIOTECH_GSM);
    Api().mpFnVekGetSMSMessageStatus = reinterpret_cast<FARPROC>(&FakeStatus);
    Api().mpFnVekRetrieveSMSMessageOrlo = reinterpret_cast<FARPROC>(&FakeRetrieve);
  }
  void TearDown() override {
    CoreTest::TearDown();
    g_module = nullptr;
  }
  CRadio* Radio() { return Device()->GetRadio(); }
  CModemApiTable& Api() { return const_cast<CModemApiTable&>(Radio()->GetModemApi()); }
  // Closes the fixture's own record of the client.
  void CloseTracked(DWORD_PTR open) {
    for (rctest::Client& c : m_clients) {
      if (c.open == open) CloseClient(c);
    }
  }
  FakeModule m_module;
};

TEST_F(SmsReaderTest, WithoutAClientNothingLeavesTheModule) {
  m_module.unread = 2;
  Radio()->ReadGsmMessages();
  // Without a client the reader does not even ask for the status, so the check for a client comes
  // before any call to the module.
  EXPECT_EQ(m_module.statusCalls, 0);
  EXPECT_EQ(m_module.retrieveCalls, 0);
  EXPECT_EQ(m_module.unread, 2u);

  rctest::Client client = OpenClient();
  Radio()->ReadGsmMessages();
  EXPECT_EQ(m_module.unread, 0u);
  for (int i = 0; i < 2; ++i) {
    const RILMESSAGE msg = MessageOf(Next(client, INFINITE, 4096));
    EXPECT_EQ(msg.dwType, RIL_MSGTYPE_IN_DELIVER);
    EXPECT_EQ(std::u16string(msg.msgInDeliver.raOrigAddress.wszAddress), u"123");
  }
  EXPECT_TRUE(Empty(client));
}

TEST_F(SmsReaderTest, AMessageNoClientQueuedIsDeliveredFirstToTheNextClient) {
  // Only the handle value is kept. CloseTracked uses it to find the fixture's own entry and closes
  // that one, not a copy.
  const DWORD_PTR only = OpenClient().open;
  m_module.unread = 2;
  // The only client goes while the first message is being taken.
  m_module.duringRetrieve = [&] {
    m_module.duringRetrieve = nullptr;
    CloseTracked(only);
  };
  Radio()->ReadGsmMessages();
  // The reader looks for a client again before each retrieval, not just once per pass. Otherwise
  // the second message would be taken off the module with nobody to receive it.
  EXPECT_EQ(m_module.retrieveCalls, 1);
  EXPECT_EQ(m_module.unread, 1u) << "the second message stays on the module";

  rctest::Client next = OpenClient();
  Radio()->ReadGsmMessages();
  // One of the two is the message kept from the interrupted pass, the other the one that had
  // stayed on the module.
  for (int i = 0; i < 2; ++i) {
    const Record record = Next(next, INFINITE, 4096);
    EXPECT_EQ(record.code, RIL_NOTIFY_MESSAGE);
    const RILMESSAGE msg = MessageOf(record);
    EXPECT_EQ(msg.msgInDeliver.cchMsgLength, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(msg.msgInDeliver.rgbMsg), 2), "ok");
  }
  EXPECT_EQ(m_module.unread, 0u);
  EXPECT_TRUE(Empty(next));
}

TEST_F(SmsReaderTest, ARetrievalThatFindsNothingEndsThePass) {
  rctest::Client client = OpenClient();
  m_module.unread = 0;
  // The status keeps reporting 3 while the retrieval finds nothing and still returns OK. A reader
  // that trusted the count would retrieve three times or loop, so an untouched record has to end
  // the pass. The unary plus turns the lambda into a plain function pointer, which the cast needs.
  Api().mpFnVekGetSMSMessageStatus = reinterpret_cast<FARPROC>(+[](VEK_STRUCT_SmsStatus* p, DWORD) {
    p->dwUnread = 3;  // counted, but taken by someone else meanwhile
    return VEK_RCODE_OK;
  });
  Radio()->ReadGsmMessages();
  EXPECT_EQ(m_module.retrieveCalls, 1);
  EXPECT_TRUE(Empty(client));
}

// ---- waiting voice mail (notification 2020) ----

DWORD ReadCount(LPCWSTR key) {
  // The fallback tells a missing value apart from a stored 0 and from 0xFFFFFFFF, which the cases
  // below expect to find.
  DWORD value = 0;
  return GetRegistryDWORD(HKEY_CURRENT_USER, key, u"Count", &value) ? value : 0xDEADBEEF;
}

TEST_F(SmsReaderTest, VoiceMailCounts) {
  rctest::Client client = OpenClient();
  // The registry is expected to hold 0xFFFFFFFF in every row, even after a known count, so the
  // real number reaches clients only through the broadcast message. An unknown count updates the
  // registry but sends nothing.
  const struct {
    const char* name;
    DWORD count;
    bool broadcast;
    DWORD registry;  // "Count" under both keys afterwards
  } cases[] = {
      {"count unknown", 0xFFFFFFFF, false, 0xFFFFFFFF},
      {"three", 3, true, 0xFFFFFFFF},
      {"none", 0, true, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const VekNotifyVariant record = ModemRecord(VEK_NOTIFY_VoiceMessage, {1, c.count, 0});
    UpdateAndBroadcastOnVEKSMSNotification(Radio(), &record);
    EXPECT_EQ(ReadCount(u"System\\State\\Messages\\vmail\\Line1\\Unread"), c.registry);
    EXPECT_EQ(ReadCount(u"System\\State\\Messages\\vmail\\Total\\Unread"), c.registry);
    if (!c.broadcast) {
      EXPECT_TRUE(Empty(client));
      continue;
    }
    const Record heard = Next(client, INFINITE, 4096);
    EXPECT_EQ(heard.code, RIL_NOTIFY_MESSAGE);
    const RILMESSAGE msg = MessageOf(heard);
    EXPECT_EQ(msg.cbSize, 2756u);
    EXPECT_EQ(msg.dwParams, 0x482u);
    // The radio is set to GSM in this fixture, yet waiting voice mail is still delivered as the
    // IS-637 type, with the count in dwNumMsgs.
    EXPECT_EQ(msg.dwType, RIL_MSGTYPE_IN_IS637DELIVER);
    EXPECT_EQ(msg.msgIS637InDeliver.dwTeleservice, 3u);
    EXPECT_EQ(msg.msgIS637InDeliver.dwNumMsgs, c.count);
  }
}

// ---- over the simulated module ----

class SmsReceiveTest : public SmsSessionTest {};

// Each septet of the 7-bit text, unpacked from bit 0.
std::string Unpack(const BYTE* pb, DWORD cSeptets) {
  std::string text;
  for (DWORD i = 0; i < cSeptets; ++i) {
    // Septet i starts at bit 7 * i and may straddle two bytes, so two are joined before shifting.
    // For i = 1 the start is bit 7: one bit comes from byte 0 and six from byte 1. The 512 limit
    // keeps the second read inside the message buffer.
    const DWORD bit = i * 7;
    const unsigned word = pb[bit / 8] | (bit / 8 + 1 < 512 ? pb[bit / 8 + 1] << 8 : 0);
    text.push_back(static_cast<char>((word >> (bit % 8)) & 0x7F));
  }
  return text;
}

TEST_F(SmsReceiveTest, GsmMessagesWaitForAClientThenArriveWhole) {
  ASSERT_TRUE(Bring(orlo::Technology::Gsm, /*fClient=*/false));
  // Two messages reach the module while no client is open: a 7-bit text and
  // the second part of a concatenated UCS2 message, class 2.
  orlo::GsmDeliver text;
  text.sender = "15551234";
  text.text = orlo::GsmSeptets("See you at 8");
  // 2024-01-27 12:34:56, two hours east of UTC (on the air: 80).
  const BYTE stamp[] = {0x42, 0x10, 0x72, 0x21, 0x43, 0x65, 0x80};
  std::memcpy(text.timeStamp, stamp, sizeof(stamp));
  orlo::DeliverGsmSms(text);
  orlo::GsmDeliver part;
  part.sender = "*100#";
  part.senderType = 0x81;
  part.dcs = 0x1A;  // UCS2, class 2
  part.header = orlo::ConcatenationHeader(0x42, 2, 2);
  part.text = {0x00, 0x48, 0x00, 0x69};  // "Hi"
  orlo::DeliverGsmSms(part, orlo::kSmsStorageModule);
  // Each message sits in a different store and is still there, which shows that nothing was read
  // while no client was open.
  EXPECT_EQ(orlo::SmsStore(orlo::kSmsStorageSim).size(), 1u);
  EXPECT_EQ(orlo::SmsStore(orlo::kSmsStorageModule).size(), 1u);

  // Opening the client is what sets off the reading; the test makes no read call of its own.
  m_client = OpenClient();
  Record heard = NextOf(RIL_NOTIFY_MESSAGE);
  RILMESSAGE msg = MessageOf(heard);
  const auto& d = msg.msgInDeliver;
  EXPECT_EQ(std::u16string(d.raOrigAddress.wszAddress), u"15551234");
  EXPECT_EQ(d.raOrigAddress.dwType, 1u);
  EXPECT_EQ(std::u16string(msg.raSvcCtrAddress.wszAddress), u"12063130004");
  EXPECT_EQ(d.stSCReceiveTime.wYear, 2024);
  EXPECT_EQ(d.stSCReceiveTime.wMonth, 1);
  EXPECT_EQ(d.stSCReceiveTime.wDay, 27);
  // The zone octet 0x80 has its digits swapped like the others and reads as 08 quarter hours,
  // which is two hours. The time is reported in UTC, so 12:34 becomes 10:34.
  EXPECT_EQ(d.stSCReceiveTime.wHour, 10);
  EXPECT_EQ(d.stSCReceiveTime.wMinute, 34);
  EXPECT_EQ(d.stSCReceiveTime.wSecond, 56);
  // The length counts characters, not bytes: 12 septets are 84 bits and take up 11 bytes.
  EXPECT_EQ(d.cchMsgLength, 12u);
  EXPECT_EQ(Unpack(d.rgbMsg, d.cchMsgLength), "See you at 8");

  // Class 2 changes the notification code, so this message is awaited under a different one from
  // the first.
  heard = NextOf(RIL_NOTIFY_MESSAGE_IN_SIM);
  msg = MessageOf(heard);
  EXPECT_EQ(std::u16string(msg.msgInDeliver.raOrigAddress.wszAddress), u"*100#");
  EXPECT_EQ(msg.msgInDeliver.raOrigAddress.dwType, 0u);
  EXPECT_EQ(msg.msgInDeliver.rmdDataCoding.dwAlphabet, 3u);
  EXPECT_EQ(msg.msgInDeliver.rmdDataCoding.dwMsgClass, 3u);
  // The five octets are the concatenation element alone; the octet that gives the header's length
  // on the air is not counted.
  EXPECT_EQ(msg.msgInDeliver.cbHdrLength, 5u);
  EXPECT_EQ(std::vector<BYTE>(msg.msgInDeliver.rgbHdr, msg.msgInDeliver.rgbHdr + 5),
            (std::vector<BYTE>{0x00, 0x03, 0x42, 0x02, 0x02}));
  // Two UCS2 characters, although they fill the four bytes compared next.
  EXPECT_EQ(msg.msgInDeliver.cchMsgLength, 2u);
  EXPECT_EQ(std::vector<BYTE>(msg.msgInDeliver.rgbMsg, msg.msgInDeliver.rgbMsg + 4),
            (std::vector<BYTE>{0x00, 0x48, 0x00, 0x69}));
  // Delivery also removes the messages from both stores, so they are not read a second time.
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageSim).empty());
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageModule).empty());
}

TEST_F(SmsReceiveTest, CdmaMessagesAndWaitingVoiceMail) {
  ASSERT_TRUE(Bring(orlo::Technology::Cdma));
  orlo::CdmaDeliver gateway;
  gateway.origin = "6245";
  gateway.messageId = 300;
  const std::string body = "bob@example.net lunch?";
  gateway.text.assign(body.begin(), body.end());
  gateway.timeStamp = std::vector<BYTE>{0x24, 0x03, 0x01, 0x08, 0x00, 0x00};
  orlo::DeliverCdmaSms(gateway);
  RILMESSAGE msg = MessageOf(NextOf(RIL_NOTIFY_MESSAGE));
  const auto& d = msg.msgIS637InDeliver;
  EXPECT_EQ(msg.dwType, RIL_MSGTYPE_IN_IS637DELIVER);
  // The text begins with an e-mail address, which replaces the origin 6245 as the sender. The
  // address and the space after it are cut from the body, leaving "lunch?".
  EXPECT_EQ(std::u16string(d.raOrigAddress.wszAddress), u"bob@example.net");
  EXPECT_EQ(d.raOrigAddress.dwType, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.rgbMsg), d.cbMsgLength), "lunch?");
  EXPECT_EQ(d.dwMsgID, 300u);
  EXPECT_EQ(d.dwTeleservice, 2u);
  EXPECT_EQ(d.stSCReceiveTime.wYear, 2024);
  EXPECT_EQ(d.stSCReceiveTime.wMonth, 3);

  // A waiting-message indication of 4 voice messages.
  orlo::DeliverWaitingIndication(4);
  msg = MessageOf(NextOf(RIL_NOTIFY_MESSAGE));
  EXPECT_EQ(msg.dwType, RIL_MSGTYPE_IN_IS637DELIVER);
  EXPECT_EQ(msg.msgIS637InDeliver.dwTeleservice, 3u);
  EXPECT_EQ(msg.msgIS637InDeliver.dwNumMsgs, 4u);
}

}  // namespace
}  // namespace smstest
