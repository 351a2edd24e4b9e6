// The GSM message functions against the simulated module: the unread count
// over both stores, retrieval order with the more-messages flag, undecodable
// messages, cell-broadcast pages, the slot with its link timer, sending,
// notification 501, and the service-centre address.
#include <algorithm>

#include "bridge_test_support.h"
#include "host/testing.h"
#include "sms_test_support.h"
#include "smsslot.h"

using namespace bridgetest;
using namespace smstest;

namespace {

// Each octet holds its two digits swapped, so 01 02 03 reads 10:20:30 and the last octet, 80, is a
// zone of 08 quarter hours.
const char* const kScts = "41 21 31 01 02 03 80";

// A deliver from the one-digit sender `digit` with one septet.
Bytes DeliverFrom(int digit) {
  // 00 is an empty service-centre address, 04 a deliver with TP-MMS set, 01 the sender's digit
  // count and 81 its address type. TP-MMS set means that no more messages wait, so a more-messages
  // flag of 1 in the tests cannot come from the message itself.
  Bytes pdu = Hex("00 04 01 81");
  // An odd digit count leaves the high half of the last octet filled with F: sender 3 becomes F3.
  // `digit` must be 0 to 9 for this to hold.
  pdu.push_back(static_cast<BYTE>(0xF0 | digit));
  // TP-PID and TP-DCS are both 00; after the time stamp, 01 is the length in septets and 41 the
  // letter "A".
  const Bytes rest = Hex(std::string("00 00 ") + kScts + " 01 41");
  pdu.insert(pdu.end(), rest.begin(), rest.end());
  return pdu;
}

// After the empty service-centre address the first octet is 01. Its low two bits, the message
// type, are 01 where a deliver has 00, and that alone makes the decoder refuse it.
const Bytes kSubmit = Hex("00 01 00 05 91 21 43 F5 00 00 00");  // not a deliver

// Builds a message to 12345 with the text "hello". `header` is the user-data header in hexadecimal
// without its length octet; it has to fit abHeader, because the copy below does not check.
VEK_STRUCT_GsmSmsOut GsmOut(const char* header = "") {
  VEK_STRUCT_GsmSmsOut msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.dwSize = sizeof(msg);
  msg.dwDestDigits = 5;
  msg.dwDestType = 1;
  msg.dwDestPlan = 1;
  const Bytes dest = Hex("21 43 F5");
  std::copy(dest.begin(), dest.end(), msg.abDest);
  msg.eDataCodingClass = VEK_GSM_CLASS_NONE;
  msg.dwUserDataLength = 5;
  // Five septets take 35 bits, so the packed text also fills five octets. The length above counts
  // septets, and the two agree only because the text is this short.
  const Bytes text = Hex("E8 32 9B FD 06");
  std::copy(text.begin(), text.end(), msg.abUserData);
  const Bytes udh = Hex(header);
  std::copy(udh.begin(), udh.end(), msg.abHeader);
  msg.dwHeaderLength = static_cast<DWORD>(udh.size());
  return msg;
}

// The zeroes matter to the checks: a field that decoding leaves alone reads 0, not stack contents.
VEK_STRUCT_GsmSmsIn FreshIn() {
  VEK_STRUCT_GsmSmsIn in;
  std::memset(&in, 0, sizeof(in));
  in.dwSize = sizeof(in);
  return in;
}

class GsmSms : public BridgeTest {
 protected:
  // Each test begins on a started GSM module; a test that needs another technology calls Start
  // again.
  void SetUp() override { Start(orlo::Technology::Gsm); }
};

}  // namespace

// A plain TEST, not the fixture, because GsmSms::SetUp would start the bridge.
TEST(GsmSmsFrame, BeforeStartUpEveryFunctionAnswers10) {
  VEK_STRUCT_SmsStatus status = {};
  VEK_STRUCT_GsmSmsIn in = {};
  VEK_STRUCT_GsmSmsOut out = {};
  CHAR address[32] = {};
  DWORD international = 0;
  BYTE page[8] = {};
  EXPECT_EQ(VekGetSMSMessageStatus(&status, 8000), VEK_RCODE_NOT_STARTED);
  EXPECT_EQ(VekRetrieveSMSMessageOrlo(&in, 8000), VEK_RCODE_NOT_STARTED);
  EXPECT_EQ(VekRetrieveCBSMSMessageOrlo(&in, page, sizeof(page)), VEK_RCODE_NOT_STARTED);
  EXPECT_EQ(VekStoreSMSMessageOrlo(&out, 8000), VEK_RCODE_NOT_STARTED);
  EXPECT_EQ(VekSendSMS(8000), VEK_RCODE_NOT_STARTED);
  EXPECT_EQ(VekGetGsmSMSCAddr(sizeof(address), address, &international, 8000), VEK_RCODE_NOT_STARTED);
  EXPECT_EQ(VekSetGsmSMSCAddr(address, 1, 8000), VEK_RCODE_NOT_STARTED);
}

TEST_F(GsmSms, OnACdmaModuleEveryFunctionAnswers17) {
  Start(orlo::Technology::Cdma);
  VEK_STRUCT_SmsStatus status = {};
  VEK_STRUCT_GsmSmsIn in = FreshIn();
  VEK_STRUCT_GsmSmsOut out = GsmOut();
  // A usable address, so that the refusal below can only be due to the technology.
  CHAR address[32] = "+1";
  DWORD international = 0;
  BYTE page[8] = {};
  EXPECT_EQ(VekGetSMSMessageStatus(&status, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekRetrieveSMSMessageOrlo(&in, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekRetrieveCBSMSMessageOrlo(&in, page, sizeof(page)), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekStoreSMSMessageOrlo(&out, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekSendSMS(8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekGetGsmSMSCAddr(sizeof(address), address, &international, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekSetGsmSMSCAddr(address, 1, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  // The empty log shows that the technology is checked before the module is asked for anything.
  EXPECT_TRUE(orlo::Calls().empty());
}

TEST_F(GsmSms, ThreeOnTheSimAndTwoInTheModuleMemory) {
  for (int digit = 1; digit <= 3; ++digit) orlo::ReceiveSms(orlo::kSmsStorageSim, orlo::kSmsFormatGsm, DeliverFrom(digit), false);
  for (int digit = 4; digit <= 5; ++digit)
    orlo::ReceiveSms(orlo::kSmsStorageModule, orlo::kSmsFormatGsm, DeliverFrom(digit), false);
  // A message already marked as read: it must not raise the unread count of 5, nor be handed out
  // by the loop below.
  orlo::ReceiveSms(orlo::kSmsStorageSim, orlo::kSmsFormatGsm, DeliverFrom(9), false, orlo::kSmsTagRead);

  VEK_STRUCT_SmsStatus status;
  // The pattern separates fields the function writes from those it leaves. dwSize, bReserved and
  // dwReserved3 are written, while dwReserved1 and dwReserved2 must keep 0xA5.
  std::memset(&status, 0xA5, sizeof(status));
  ASSERT_EQ(VekGetSMSMessageStatus(&status, 8000), VEK_RCODE_OK);
  EXPECT_EQ(status.dwSize, 28u);
  EXPECT_EQ(status.bReserved, 0);
  EXPECT_EQ(status.dwReserved1, 0xA5A5A5A5u);
  EXPECT_EQ(status.dwReserved2, 0xA5A5A5A5u);
  EXPECT_EQ(status.dwReserved3, 0u);
  EXPECT_EQ(status.dwUnread, 5u);
  EXPECT_EQ(status.dwCapacity, 100u);
  // The module's message handling is prepared first.
  ASSERT_EQ(CallCount("SetRoutes"), 1u);
  EXPECT_EQ(orlo::CallsTo("SetRoutes")[0].args[0], 1u);
  ASSERT_EQ(CallCount("SetBroadcastActivation"), 1u);
  EXPECT_EQ(orlo::CallsTo("SetBroadcastActivation")[0].args, (std::vector<uint64_t>{1, 1}));
  ASSERT_GE(CallCount("SetSMSProtocol"), 1u);
  EXPECT_EQ(orlo::CallsTo("SetSMSProtocol")[0].args, (std::vector<uint64_t>{1}));

  struct Expected {
    char sender;
    BYTE more;
    ULONG index;
  };
  // The SIM store is emptied of unread messages before the module store. Indexes count per store,
  // so they restart at 0 with sender 4, and they do not move up when earlier messages are deleted.
  // Sender 3 still has the flag at 1 because the other store has messages left; only the last one
  // gets 0.
  const Expected expected[] = {{'1', 1, 0}, {'2', 1, 1}, {'3', 1, 2}, {'4', 1, 0}, {'5', 0, 1}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.sender);
    VEK_STRUCT_GsmSmsIn in = FreshIn();
    ASSERT_EQ(VekRetrieveSMSMessageOrlo(&in, 8000), VEK_RCODE_OK);
    ASSERT_EQ(in.dwSenderDigits, 1u);
    // abSender holds one digit value per byte, not characters, hence the added '0'.
    EXPECT_EQ('0' + in.abSender[0], e.sender);
    EXPECT_EQ(in.bMoreMessage, e.more);
    EXPECT_EQ(in.dwMsgIndex, e.index);
  }
  // Each was deleted in turn; the read one stays.
  EXPECT_EQ(orlo::SmsStore(orlo::kSmsStorageSim).size(), 1u);
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageModule).empty());
  VEK_STRUCT_GsmSmsIn untouched;
  std::memset(&untouched, 0xA5, sizeof(untouched));
  // With nothing unread the answer is still OK and the record is not touched at all. A caller
  // cannot tell from the return code alone whether a message was delivered.
  EXPECT_EQ(VekRetrieveSMSMessageOrlo(&untouched, 8000), VEK_RCODE_OK);
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&untouched);
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(untouched), [](BYTE b) { return b == 0xA5; }));
}

TEST_F(GsmSms, StatusFailuresAndBestEffortPreparation) {
  // All three preparation calls fail here, yet the count must still be delivered: their results do
  // not decide the outcome.
  ASSERT_TRUE(orlo::ForceNext("SetRoutes", orlo::kStatusGeneralFailure));
  ASSERT_TRUE(orlo::ForceNext("SetBroadcastActivation", orlo::kStatusGeneralFailure));
  ASSERT_TRUE(orlo::ForceNext("SetSMSProtocol", orlo::kStatusGeneralFailure));
  orlo::ReceiveSms(orlo::kSmsStorageModule, orlo::kSmsFormatGsm, DeliverFrom(1), false);
  VEK_STRUCT_SmsStatus status = {};
  ASSERT_EQ(VekGetSMSMessageStatus(&status, 8000), VEK_RCODE_OK);
  EXPECT_EQ(status.dwUnread, 1u);

  // A failed listing of either store writes nothing.
  for (unsigned failing = 0; failing < 2; ++failing) {
    SCOPED_TRACE(failing);
    if (failing == 1) {
      // Forced results are used up in the order they were queued. In the second round the first
      // listing therefore succeeds with 0 in argument 2, and the failure queued next hits the
      // second listing.
      ASSERT_TRUE(orlo::ForceNext("GetSMSList", 0, {orlo::Out(2, ULONG{0})}));
    }
    ASSERT_TRUE(orlo::ForceNext("GetSMSList", orlo::kStatusGeneralFailure));
    std::memset(&status, 0xA5, sizeof(status));
    EXPECT_EQ(VekGetSMSMessageStatus(&status, 8000), VEK_RCODE_FAILED);
    // Even when the first store was listed successfully, the record must wait until both listings
    // are in.
    EXPECT_EQ(status.dwSize, 0xA5A5A5A5u);
  }
}

TEST_F(GsmSms, UndecodableMessagesStayOnTheModule) {
  const ULONG bad = orlo::ReceiveSms(orlo::kSmsStorageSim, orlo::kSmsFormatGsm, kSubmit, false);
  orlo::ReceiveSms(orlo::kSmsStorageModule, orlo::kSmsFormatGsm, DeliverFrom(7), false);
  VEK_STRUCT_GsmSmsIn in = FreshIn();
  // The undecodable message comes first in the order but is passed over, and the call goes on to
  // the module store within the same retrieval.
  ASSERT_EQ(VekRetrieveSMSMessageOrlo(&in, 8000), VEK_RCODE_OK);
  EXPECT_EQ(in.abSender[0], 7);
  // The flag is 0 although the SIM store still holds a message. A caller that reads until the flag
  // is 0 thus stops and does not circle on a message it cannot get.
  EXPECT_EQ(in.bMoreMessage, 0);
  ASSERT_EQ(orlo::SmsStore(orlo::kSmsStorageSim).size(), 1u);
  EXPECT_EQ(orlo::SmsStore(orlo::kSmsStorageSim)[0].index, bad);
  // Alone, the decoder's code.
  in = FreshIn();
  EXPECT_EQ(VekRetrieveSMSMessageOrlo(&in, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(orlo::SmsStore(orlo::kSmsStorageSim).size(), 1u);
}

// A deliver whose header is over the record's 12 octets is no undecodable
// message: it is taken in its turn, with its text, and deleted like any other.
TEST_F(GsmSms, AMessageWithAHeaderOverTheRecordIsTakenAndDeleted) {
  // Sender 12, 8-bit; UDHL 14: 00 concatenation (5), 05 16-bit ports (6), 25
  // locking shift (3); data 01 02 03; TP-UDL 18.
  const Bytes longHeader =
      Hex(std::string("00 44 02 81 21 00 04 ") + kScts + " 12 0E 00 03 2A 02 01 05 04 0B 84 23 F0 25 01 01 01 02 03");
  orlo::ReceiveSms(orlo::kSmsStorageSim, orlo::kSmsFormatGsm, longHeader, false);
  orlo::ReceiveSms(orlo::kSmsStorageSim, orlo::kSmsFormatGsm, DeliverFrom(7), false);
  VEK_STRUCT_GsmSmsIn in = FreshIn();
  ASSERT_EQ(VekRetrieveSMSMessageOrlo(&in, 8000), VEK_RCODE_OK);
  EXPECT_EQ(in.dwSenderDigits, 2u);
  EXPECT_EQ(in.bMoreMessage, 1);
  EXPECT_EQ(in.dwHeaderPresent, 1u);
  // The first two elements take 5 + 6 = 11 octets and fit into 12. The locking shift would make
  // 14, so it is left out whole and not cut in the middle.
  EXPECT_EQ(ToHex(in.abHeader, in.dwHeaderLength), "00 03 2A 02 01 05 04 0B 84 23 F0");
  // The text starts after the full 14 octets of the received header, not after the 11 that were
  // kept; otherwise 25 01 01 would appear here as data.
  EXPECT_EQ(ToHex(in.abUserData, 3), "01 02 03");
  ASSERT_EQ(orlo::SmsStore(orlo::kSmsStorageSim).size(), 1u) << "taken off the module";
  in = FreshIn();
  ASSERT_EQ(VekRetrieveSMSMessageOrlo(&in, 8000), VEK_RCODE_OK);
  EXPECT_EQ(in.abSender[0], 7);
  EXPECT_EQ(in.bMoreMessage, 0);
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageSim).empty());
}

// A message of the reserved type (TP-MTI 11), which a receiver reads as a
// deliver, is taken in its turn and deleted, not left in the store.
TEST_F(GsmSms, AMessageOfTheReservedTypeIsTakenAndDeleted) {
  // First octet 07 (TP-MTI 11, TP-MMS), sender 5, TP-PID 00, TP-DCS 00, one septet "A".
  const Bytes reserved = Hex(std::string("00 07 01 81 F5 00 00 ") + kScts + " 01 41");
  orlo::ReceiveSms(orlo::kSmsStorageSim, orlo::kSmsFormatGsm, reserved, false);
  VEK_STRUCT_GsmSmsIn in = FreshIn();
  ASSERT_EQ(VekRetrieveSMSMessageOrlo(&in, 8000), VEK_RCODE_OK);
  EXPECT_EQ(in.dwSenderDigits, 1u);
  EXPECT_EQ(in.abSender[0], 5);
  EXPECT_EQ(in.dwUserDataLength, 1u);
  // A single septet has no neighbour to share an octet with, so its value is 0x41 whether packed
  // or unpacked.
  EXPECT_EQ(in.abUserData[0], 0x41);
  EXPECT_EQ(in.bMoreMessage, 0);
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageSim).empty()) << "taken off the module";
}

TEST_F(GsmSms, AFailedMessageLeavesNothingInTheNextOne) {
  // Sender 99, PID 0x3F, 8-bit data coding, then a cut time stamp.
  orlo::ReceiveSms(orlo::kSmsStorageSim, orlo::kSmsFormatGsm, Hex("00 04 02 91 99 3F 04 41 21"), false);
  // Sender 5, cut right after the sender: the rest is the caller's.
  orlo::ReceiveSms(orlo::kSmsStorageSim, orlo::kSmsFormatGsm, Hex("00 04 01 81 F5"), false);
  VEK_STRUCT_GsmSmsIn in = FreshIn();
  // The first message fails at its time stamp and is skipped. The second ends after the sender and
  // still counts as decoded, so its missing fields stay as FreshIn left them.
  ASSERT_EQ(VekRetrieveSMSMessageOrlo(&in, 8000), VEK_RCODE_OK);
  EXPECT_EQ(in.abSender[0], 5);
  // Had the failed decode written into the caller's record, this would be the second 9 of sender
  // 99, and dwSenderType would be 1 from its address type 91.
  EXPECT_EQ(in.abSender[1], 0);
  EXPECT_EQ(in.dwSenderType, 0u);
  EXPECT_EQ(in.dwPidHigh, 0u);
  EXPECT_EQ(in.eAlphabet, 0u);
}

TEST_F(GsmSms, CellBroadcastPageIsDecodedWithoutTheModuleStore) {
  VEK_STRUCT_GsmSmsIn in = FreshIn();
  // Filled in advance, so that the zeroes expected below must have been written by the call.
  in.dwHeaderPresent = in.dwReserved = 0xA5A5A5A5;
  Bytes page = DeliverFrom(3);
  ASSERT_EQ(VekRetrieveCBSMSMessageOrlo(&in, page.data(), static_cast<DWORD>(page.size())), VEK_RCODE_OK);
  EXPECT_EQ(in.abSender[0], 3);
  EXPECT_EQ(in.dwHeaderPresent, 0u) << "the page has no user-data header";
  EXPECT_EQ(in.dwReserved, 0u);
  // No listing, reading or deleting: the page comes from the caller's buffer, and only the
  // protocol is set on the module.
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"SetSMSProtocol"}));

  Bytes submit = kSubmit;
  EXPECT_EQ(VekRetrieveCBSMSMessageOrlo(&in, submit.data(), static_cast<DWORD>(submit.size())), VEK_RCODE_FAILED);
  Bytes tooLong(501, 0);
  // Lengths of 501 and 0 are answered with BAD_ARGUMENT, unlike the FAILED of the decoder above,
  // so a caller can tell a wrong size from a page that does not decode.
  EXPECT_EQ(VekRetrieveCBSMSMessageOrlo(&in, tooLong.data(), 501), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekRetrieveCBSMSMessageOrlo(&in, tooLong.data(), 0), VEK_RCODE_BAD_ARGUMENT);
}

TEST_F(GsmSms, StoreAndSendTheFirstExample) {
  VEK_STRUCT_GsmSmsOut out = GsmOut();
  ASSERT_EQ(VekStoreSMSMessageOrlo(&out, 8000), VEK_RCODE_OK);
  ASSERT_EQ(VekSendSMS(8000), VEK_RCODE_OK);
  const std::vector<orlo::SentSms> sent = orlo::SentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].format, 6u);
  EXPECT_EQ(sent[0].linkTimer, 0);
  // Empty service centre 00, submit 01, reference 00, then 05 digits of type 91 with 21 43 F5,
  // TP-PID 00, TP-DCS 00, length 05 and the text. The 91 is built from the record: 0x80, type 1
  // shifted left by 4, plan 1.
  EXPECT_EQ(ToHex(sent[0].bytes), "00 01 00 05 91 21 43 F5 00 00 05 E8 32 9B FD 06");
  EXPECT_EQ(VekSendSMS(8000), VEK_RCODE_FAILED);  // sent: nothing stored

  orlo::SetSmsSendResult(orlo::kStatusGeneralFailure, 42);
  ASSERT_EQ(VekStoreSMSMessageOrlo(&out, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekSendSMS(8000), VEK_RCODE_FAILED);
  orlo::SetSmsSendResult(orlo::kStatusOk);
  EXPECT_EQ(VekSendSMS(8000), VEK_RCODE_OK);  // a failed message goes again
  // One success, one refusal and the repeat: the simulation also records an attempt that it
  // answers with a failure.
  EXPECT_EQ(orlo::SentMessages().size(), 3u);
}

TEST_F(GsmSms, TheLinkTimerIsOnlyForPartsOfAMultipartMessage) {
  struct Step {
    const char* header;
    BYTE linkTimer;
  };
  // The header 00 03 01 02 01 is a concatenation element of 3 octets: reference 1, 2 parts, part
  // 1. Both parts get the timer, the last one included. The plain messages after them must go back
  // to 0, which would fail if the slot kept the timer of the message before.
  const Step steps[] = {{"00 03 01 02 01", 3}, {"00 03 01 02 02", 3}, {"", 0}, {"", 0}, {"00 03 02 02 01", 3}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.header);
    VEK_STRUCT_GsmSmsOut out = GsmOut(step.header);
    ASSERT_EQ(VekStoreSMSMessageOrlo(&out, 8000), VEK_RCODE_OK);
    ASSERT_EQ(VekSendSMS(8000), VEK_RCODE_OK);
    EXPECT_EQ(orlo::SentMessages().back().linkTimer, step.linkTimer);
  }
}

TEST_F(GsmSms, ARefusedStoreEmptiesTheSlot) {
  VEK_STRUCT_GsmSmsOut out = GsmOut();
  ASSERT_EQ(VekStoreSMSMessageOrlo(&out, 8000), VEK_RCODE_OK);
  VEK_STRUCT_GsmSmsOut tooLong = GsmOut();
  // One over the 1024 limit. The good message stored just before must be gone afterwards, or
  // VekSendSMS would send an old text that the caller believes replaced.
  tooLong.dwUserDataLength = 1025;
  EXPECT_EQ(VekStoreSMSMessageOrlo(&tooLong, 8000), VEK_RCODE_BUFFER_TOO_SMALL);
  EXPECT_EQ(VekSendSMS(8000), VEK_RCODE_FAILED);
  VEK_STRUCT_GsmSmsOut udl = GsmOut();
  udl.eAlphabet = VEK_GSM_ALPHABET_UCS2;
  // UCS2 length counts characters, 2 octets each: 200 become 400, more than the single octet of
  // TP-UDL can express.
  udl.dwUserDataLength = 200;  // TP-UDL 400
  // The slot is filled again, since otherwise the failing send below would prove nothing about
  // this second refusal.
  ASSERT_EQ(VekStoreSMSMessageOrlo(&out, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekStoreSMSMessageOrlo(&udl, 8000), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekSendSMS(8000), VEK_RCODE_FAILED);
  EXPECT_TRUE(orlo::SentMessages().empty());
}

TEST_F(GsmSms, SentNotificationCarriesTheResult) {
  ASSERT_EQ(VekNotify(VEK_NOTIFY_SmsSendStatus, 8000), VEK_RCODE_OK);
  host::testing::ManualClock clock;
  // Each round stores a new message, so the failed one of the second round is not a leftover of
  // the first.
  for (ULONG status : {orlo::kStatusOk, orlo::kStatusGeneralFailure}) {
    SCOPED_TRACE(status);
    orlo::SetSmsSendResult(status, 42);
    VEK_STRUCT_GsmSmsOut out = GsmOut();
    ASSERT_EQ(VekStoreSMSMessageOrlo(&out, 8000), VEK_RCODE_OK);
    // The return value is not checked because the second round fails on purpose; the notification
    // is what counts here.
    VekSendSMS(8000);
    // The notification is sent after a delay by a worker. The clock moves only once something
    // waits for exactly this delay, so the test neither sleeps nor advances too early.
    ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(vsms::kSentNotifyDelayMs));
    // Without this wait, Take could run before the worker has delivered its record.
    ASSERT_TRUE(CVekNotify::WaitForWorkers());
    const std::vector<Received> received = Capture::Take();
    ASSERT_EQ(received.size(), 1u);
    // The result sits at offset 12 of the 44-byte record, as 0 for success and 1 for failure.
    EXPECT_TRUE(SameRecord(received[0].record, Golden(501, 44).U32(12, status == orlo::kStatusOk ? 0 : 1)));
  }
}

TEST_F(GsmSms, ServiceCentreRead) {
  CHAR address[255];
  // No terminator is in the buffer beforehand, so the string comparison below also proves that one
  // is written.
  std::memset(address, 'x', sizeof(address));
  DWORD international = 7;
  ASSERT_EQ(VekGetGsmSMSCAddr(sizeof(address), address, &international, 8000), VEK_RCODE_OK);
  EXPECT_STREQ(address, orlo::kDefaultSmscAddress);
  EXPECT_EQ(international, 1u);

  // Type 129 is 0x81, an unknown number type, and gives 0; the international type 145 is 0x91.
  orlo::SetSmsc("5551234", "129");
  ASSERT_EQ(VekGetGsmSMSCAddr(sizeof(address), address, &international, 8000), VEK_RCODE_OK);
  EXPECT_STREQ(address, "5551234");
  EXPECT_EQ(international, 0u);

  // A module that refuses the read: the failure is reported, nothing made up.
  ASSERT_TRUE(orlo::ForceNext("GetSMSCAddress", orlo::kStatusGeneralFailure));
  std::memset(address, 0, sizeof(address));
  international = 7;
  EXPECT_EQ(VekGetGsmSMSCAddr(sizeof(address), address, &international, 8000), VEK_RCODE_FAILED);
  EXPECT_STREQ(address, "");
  EXPECT_EQ(international, 7u);

  EXPECT_EQ(VekGetGsmSMSCAddr(0, address, &international, 8000), VEK_RCODE_BUFFER_TOO_SMALL);
  // A buffer too small for the address: the module's answer.
  CHAR small[4] = {};
  // "5551234" needs 8 characters with its terminator, and the buffer has 4.
  EXPECT_EQ(VekGetGsmSMSCAddr(sizeof(small), small, &international, 8000), VEK_RCODE_BUFFER_TOO_SMALL);
}

TEST_F(GsmSms, ServiceCentreSet) {
  struct Case {
    DWORD international;
    const char* type;
  };
  // Only the value 1 selects 145; 2 is not treated as true and gives 129 like 0. The leading + is
  // the same in all three cases, so it does not influence the type, and it is stored as given.
  for (const Case& c : {Case{1, "145"}, Case{2, "129"}, Case{0, "129"}}) {
    SCOPED_TRACE(c.international);
    CHAR address[] = "+4917012345";
    ASSERT_EQ(VekSetGsmSMSCAddr(address, c.international, 8000), VEK_RCODE_OK);
    EXPECT_EQ(orlo::SmscAddress(), "+4917012345");
    EXPECT_EQ(orlo::SmscType(), c.type);
  }
  ASSERT_TRUE(orlo::ForceNext("SetSMSCAddress", orlo::kStatusGeneralFailure));
  CHAR address[] = "+1";
  EXPECT_EQ(VekSetGsmSMSCAddr(address, 1, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(VekSetGsmSMSCAddr(nullptr, 1, 8000), VEK_RCODE_BAD_ARGUMENT);
}
