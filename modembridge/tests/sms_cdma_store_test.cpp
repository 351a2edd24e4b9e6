// The CDMA message functions against the simulated module: the unread count,
// retrieval order with undecodable messages and message-waiting indications,
// the stored-message slot, sending, and notification 501 on the hand-run clock.
#include <algorithm>
#include <cstdlib>

#include "bridge_test_support.h"
#include "host/testing.h"
#include "sms_test_support.h"
#include "smsslot.h"

using namespace bridgetest;
using namespace smstest;

namespace {

// A deliver from 1 ("02 02 00 44"), message id `id`, 7-bit text of one letter.
Bytes Deliver(WORD id, char letter) {
  // 0001 + id (16 bits) + 0000: the message identifier value.
  Bytes message = Hex("00 00 02 10 02 02 02 00 44 08 0A 00 03");
  // The shift binds tighter than the OR, so the id is spread over three octets starting in the low
  // half of the first: id 0x222 gives 10 22 20. The casts drop the upper bits.
  message.push_back(static_cast<BYTE>(0x10 | id >> 12));
  message.push_back(static_cast<BYTE>(id >> 4));
  message.push_back(static_cast<BYTE>(id << 4));
  // 00010 00000001 + 7 bits of the letter + 4 pad bits.
  message.push_back(0x01);
  // Three octets follow. For 'b' (0x62) they are 10 0E 20: encoding 2, a count of 1 and the seven
  // bits 1100010. With the identifier block this makes the ten octets that the 0A in the fixed
  // part announces, so a longer text needs both lengths changed.
  message.push_back(0x03);
  message.push_back(0x10);
  message.push_back(static_cast<BYTE>(0x08 | (letter >> 4)));
  message.push_back(static_cast<BYTE>((letter & 0x0F) << 4));
  return message;
}

// Parameter 02 announces 7 octets, but only 00 and 44 follow it.
const Bytes kUndecodable = Hex("00 02 07 00 44");  // parameter longer than the message

// The worked example: to 5551234, submit, id 1, 7-bit "Hi", priority 0, call-back 5550000.
const char* const kWorkedExample =
    "00 00 02 10 02 04 05 01 D5 54 48 D0 08 15 00 03 20 00 10 01 04 10 14 8D 20 08 01 00 0E 05 03 AA AD 55 50";

// Keeps the body's storage next to the record that will point to it. The pointer stays null until
// Store sets it.
struct OutMessage {
  VEK_STRUCT_CdmaSmsOut record;
  Bytes body;
};

// Builds a submit in 7-bit ASCII without touching the module. The length fields take the full size
// of the strings while the copies stop at the arrays' capacity. An oversized number therefore
// reaches the bridge with its real length, such as 51, and no write past the record.
OutMessage CdmaOut(const std::u16string& dest, const std::u16string& callback, Bytes body, WORD id = 1) {
  OutMessage out;
  // The characters behind a short number must be zero, and pSMSBody must be null until a body is
  // attached.
  std::memset(&out.record, 0, sizeof(out.record));
  out.record.dwSize = sizeof(out.record);
  out.record.nSMSId = id;
  VEK_STRUCT_CdmaSmsParams& p = out.record.params;
  p.eMsgType = VEK_CDMA_MSGTYPE_SUBMIT;
  p.eEncoding = VEK_CDMA_ENCODING_ASCII7;
  p.bAddressLength = static_cast<BYTE>(dest.size());
  std::copy_n(dest.begin(), std::min<size_t>(dest.size(), VEK_CDMA_ADDRESS_CHARS), p.wszAddress);
  p.bCallbackLength = static_cast<BYTE>(callback.size());
  std::copy_n(callback.begin(), std::min<size_t>(callback.size(), VEK_CDMA_CALLBACK_CHARS), p.wszCallback);
  out.body = std::move(body);
  return out;
}

// Sets pointer and size just before the call, because a copied OutMessage would otherwise still
// point to the body of the one it was copied from.
VEK_RCODE Store(OutMessage& out) {
  out.record.pSMSBody = out.body.data();
  out.record.sizeSMSBody = static_cast<DWORD>(out.body.size());
  return VekStoreCdmaSMSMessage(&out.record, 8000);
}

// Owns the body that a retrieval hands out, which is released with free. Don't copy it: both
// destructors would free the same body.
struct InRecord {
  VEK_STRUCT_CdmaSmsIn msg;
  InRecord() {
    std::memset(&msg, 0, sizeof(msg));
    msg.dwSize = sizeof(msg);
  }
  ~InRecord() { std::free(msg.pSMSBody); }
  // Makes the record ready for another retrieval. The body is freed before the memset, which would
  // wipe the only pointer to it.
  void Reset() {
    std::free(msg.pSMSBody);
    std::memset(&msg, 0, sizeof(msg));
    msg.dwSize = sizeof(msg);
  }
};

// Lists the indexes in store order, so a comparison checks both which messages remain and their
// sequence.
std::vector<ULONG> Indexes(ULONG storage) {
  std::vector<ULONG> indexes;
  for (const orlo::StoredSms& m : orlo::SmsStore(storage)) indexes.push_back(m.index);
  return indexes;
}

class CdmaSms : public BridgeTest {};

}  // namespace

// The zeroed outgoing record has no destination, which a running CDMA module refuses with
// BAD_ARGUMENT. The answer here shows that the start check comes before the argument checks.
TEST(CdmaSmsFrame, BeforeStartUpEveryFunctionAnswers17) {
  VEK_STRUCT_CdmaSmsStatus status = {};
  VEK_STRUCT_CdmaSmsIn in = {};
  VEK_STRUCT_CdmaSmsOut out = {};
  EXPECT_EQ(VekGetCdmaSMSMessageStatus(&status, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekRetrieveCdmaSMSMessage(&in, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekStoreCdmaSMSMessage(&out, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekSendCdmaSMS(8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
}

TEST_F(CdmaSms, OnAGsmModuleEveryFunctionAnswers1) {
  Start(orlo::Technology::Gsm);
  VEK_STRUCT_CdmaSmsStatus status = {};
  InRecord in;
  OutMessage out = CdmaOut(u"5551234", u"", {'a'});
  EXPECT_EQ(VekGetCdmaSMSMessageStatus(&status, 8000), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(VekRetrieveCdmaSMSMessage(&in.msg, 8000), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(Store(out), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(VekSendCdmaSMS(8000), VEK_RCODE_NOT_APPLICABLE);
  // The refusal must come from the bridge itself, before any call goes to the module.
  EXPECT_TRUE(orlo::Calls().empty());
}

TEST_F(CdmaSms, StatusCountsTheUnreadMessagesInTheModuleMemory) {
  for (WORD id = 1; id <= 3; ++id) orlo::ReceiveSms(orlo::kSmsStorageModule, orlo::kSmsFormatCdma, Deliver(id, 'a'), false);
  // A message already read and one in the SIM storage are the two that must not be counted,
  // leaving 3 of 5.
  orlo::ReceiveSms(orlo::kSmsStorageModule, orlo::kSmsFormatCdma, Deliver(4, 'a'), false, orlo::kSmsTagRead);
  orlo::ReceiveSms(orlo::kSmsStorageSim, orlo::kSmsFormatCdma, Deliver(5, 'a'), false);
  // The fill value makes written zeros in dwCount1 and dwCount3 distinguishable from fields left
  // alone.
  VEK_STRUCT_CdmaSmsStatus status = {0xA5, 0xA5, 0xA5, 0xA5};
  ASSERT_EQ(VekGetCdmaSMSMessageStatus(&status, 8000), VEK_RCODE_OK);
  EXPECT_EQ(status.dwSize, 16u);
  EXPECT_EQ(status.dwCount1, 0u);
  EXPECT_EQ(status.dwUnread, 3u);
  EXPECT_EQ(status.dwCount3, 0u);

  ASSERT_TRUE(orlo::ForceNext("GetSMSList", orlo::kStatusGeneralFailure));
  status = {0xA5, 0xA5, 0xA5, 0xA5};
  EXPECT_EQ(VekGetCdmaSMSMessageStatus(&status, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(status.dwUnread, 0xA5u);  // nothing written
}

// The undecodable message comes first in the store, so each retrieval has to step over it to reach
// a good one.
TEST_F(CdmaSms, RetrievalSkipsAnUndecodableMessageAndLeavesItOnTheModule) {
  const ULONG bad = orlo::ReceiveSms(orlo::kSmsStorageModule, orlo::kSmsFormatCdma, kUndecodable, false);
  const ULONG second = orlo::ReceiveSms(orlo::kSmsStorageModule, orlo::kSmsFormatCdma, Deliver(0x222, 'b'), false);
  const ULONG third = orlo::ReceiveSms(orlo::kSmsStorageModule, orlo::kSmsFormatCdma, Deliver(0x333, 'c'), false);

  InRecord in;
  ASSERT_EQ(VekRetrieveCdmaSMSMessage(&in.msg, 8000), VEK_RCODE_OK);
  EXPECT_EQ(in.msg.nSMSId, 0x222);
  // Only the third message is counted, although the store still holds two: the skipped one is not
  // reported as left.
  EXPECT_EQ(in.msg.dwMsgsLeft, 1u);
  ASSERT_NE(in.msg.pSMSBody, nullptr);
  EXPECT_EQ(Bytes(in.msg.pSMSBody, in.msg.pSMSBody + in.msg.sizeSMSBody), Bytes{'b'});
  EXPECT_EQ(Indexes(orlo::kSmsStorageModule), (std::vector<ULONG>{bad, third}));

  in.Reset();
  ASSERT_EQ(VekRetrieveCdmaSMSMessage(&in.msg, 8000), VEK_RCODE_OK);
  EXPECT_EQ(in.msg.nSMSId, 0x333);
  EXPECT_EQ(in.msg.dwMsgsLeft, 0u);
  EXPECT_EQ(Indexes(orlo::kSmsStorageModule), (std::vector<ULONG>{bad}));

  // Only the undecodable message is left: its code, and it stays.
  in.Reset();
  EXPECT_EQ(VekRetrieveCdmaSMSMessage(&in.msg, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(in.msg.pSMSBody, nullptr);
  EXPECT_EQ(Indexes(orlo::kSmsStorageModule), (std::vector<ULONG>{bad}));
  // One deletion for each message handed out, and none for the undecodable one.
  EXPECT_EQ(CallCount("DeleteSMS"), 2u);
  (void)second;
}

// The indication is consumed by the retrieval: it is removed from the store and turned into a
// notification, with no message handed out. The single payload octet, 3, comes back as the 32-bit
// value at offset 12.
TEST_F(CdmaSms, MessageWaitingIndicationRaises2020OnTheCallersThread) {
  orlo::ReceiveSms(orlo::kSmsStorageModule, orlo::kSmsFormatWaiting, {3}, false);
  InRecord in;
  std::memset(&in.msg.params, 0x5A, sizeof(in.msg.params));
  ASSERT_EQ(VekRetrieveCdmaSMSMessage(&in.msg, 8000), VEK_RCODE_OK);
  EXPECT_EQ(in.msg.dwMsgsLeft, 0u);
  EXPECT_EQ(in.msg.params.eParamMask, 0x5A5A5A5Au);  // the message fields are not filled
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageModule).empty());
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(VEK_NOTIFY_VoiceMessage, 16).U8(8, 1).U32(12, 3)));
  // Raised inside the retrieval call, unlike the delayed send report, which comes from another
  // thread.
  EXPECT_EQ(received[0].threadId, GetCurrentThreadId());
}

// An indication needs exactly one payload octet. With two it is skipped in favour of the message
// behind it, and raises no notification.
TEST_F(CdmaSms, MessageWaitingIndicationOfTheWrongSize) {
  orlo::ReceiveSms(orlo::kSmsStorageModule, orlo::kSmsFormatWaiting, {3, 4}, false);
  orlo::ReceiveSms(orlo::kSmsStorageModule, orlo::kSmsFormatCdma, Deliver(9, 'z'), false);
  InRecord in;
  ASSERT_EQ(VekRetrieveCdmaSMSMessage(&in.msg, 8000), VEK_RCODE_OK);
  EXPECT_EQ(in.msg.nSMSId, 9);
  // What remains is the malformed indication. The CDMA message was deleted when it was handed out.
  EXPECT_EQ(orlo::SmsStore(orlo::kSmsStorageModule).size(), 1u);
  // Alone, it answers 1 and stays.
  in.Reset();
  EXPECT_EQ(VekRetrieveCdmaSMSMessage(&in.msg, 8000), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(orlo::SmsStore(orlo::kSmsStorageModule).size(), 1u);
  EXPECT_TRUE(Capture::Take().empty());
}

// With nothing to hand out the answer is still OK, so only the untouched record tells the caller
// that no message came.
TEST_F(CdmaSms, EmptyListOrOtherFormatsLeaveTheRecordUntouched) {
  orlo::ReceiveSms(orlo::kSmsStorageModule, orlo::kSmsFormatGsm, Deliver(1, 'a'), false);
  // A plain record instead of InRecord, whose destructor would pass the fill pattern to free as a
  // pointer.
  VEK_STRUCT_CdmaSmsIn in;
  std::memset(&in, 0xA5, sizeof(in));
  EXPECT_EQ(VekRetrieveCdmaSMSMessage(&in, 8000), VEK_RCODE_OK);
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&in);
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(in), [](BYTE b) { return b == 0xA5; }));
  EXPECT_EQ(orlo::SmsStore(orlo::kSmsStorageModule).size(), 1u);

  // The stored GSM message is still there, so the retrieval has something to read and meets the
  // forced failure.
  ASSERT_TRUE(orlo::ForceNext("GetSMS", orlo::kStatusGeneralFailure));
  EXPECT_EQ(VekRetrieveCdmaSMSMessage(&in, 8000), VEK_RCODE_FAILED);
}

TEST_F(CdmaSms, StoreAndSendTheWorkedExample) {
  OutMessage out = CdmaOut(u"5551234", u"5550000", {'H', 'i'});
  ASSERT_EQ(Store(out), VEK_RCODE_OK);
  ASSERT_EQ(VekSendCdmaSMS(8000), VEK_RCODE_OK);
  const std::vector<orlo::SentSms> sent = orlo::SentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].format, 0u);
  EXPECT_EQ(sent[0].linkTimer, 0);
  // In the expected bytes, "Hi" is 10 14 8D 20: encoding 2, count 2, then 1001000 and 1101001 with
  // five pad bits. The call-back's digit 0 is coded as 1010, so 5550000 becomes 03 AA AD 55 50.
  EXPECT_EQ(ToHex(sent[0].bytes), kWorkedExample);
  // Sent: nothing stored any more.
  EXPECT_EQ(VekSendCdmaSMS(8000), VEK_RCODE_FAILED);
  EXPECT_EQ(orlo::SentMessages().size(), 1u);
}

// Only a successful send empties the slot. The simulated module records the failed attempt too,
// hence two sent messages.
TEST_F(CdmaSms, AFailedSendCanBeSentAgain) {
  OutMessage out = CdmaOut(u"5551234", u"", {'a'});
  ASSERT_EQ(Store(out), VEK_RCODE_OK);
  orlo::SetSmsSendResult(orlo::kStatusGeneralFailure, 38);
  EXPECT_EQ(VekSendCdmaSMS(8000), VEK_RCODE_FAILED);
  orlo::SetSmsSendResult(orlo::kStatusOk);
  EXPECT_EQ(VekSendCdmaSMS(8000), VEK_RCODE_OK);
  EXPECT_EQ(orlo::SentMessages().size(), 2u);
  EXPECT_EQ(VekSendCdmaSMS(8000), VEK_RCODE_FAILED);
}

// Length limits are checked before the slot is touched. The refused messages have ids 2 to 4, so
// one that replaced the first would show in the bytes sent at the end.
TEST_F(CdmaSms, RefusedStoresLeaveTheSlotAsItWas) {
  OutMessage first = CdmaOut(u"5551234", u"5550000", {'H', 'i'});
  ASSERT_EQ(Store(first), VEK_RCODE_OK);
  struct Case {
    const char* name;
    OutMessage out;
  };
  Case cases[] = {
      {"161 characters", CdmaOut(u"5551234", u"", Bytes(161, 'a'), 2)},
      {"destination of 51 characters", CdmaOut(std::u16string(51, u'1'), u"", {'a'}, 3)},
      {"call-back of 32 characters", CdmaOut(u"5551234", std::u16string(32, u'1'), {'a'}, 4)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Store(c.out), VEK_RCODE_BAD_ARGUMENT);
  }
  // The first message is still stored and is what goes out.
  ASSERT_EQ(VekSendCdmaSMS(8000), VEK_RCODE_OK);
  ASSERT_EQ(orlo::SentMessages().size(), 1u);
  EXPECT_EQ(ToHex(orlo::SentMessages()[0].bytes), kWorkedExample);
}

// These inputs pass the length limits and fail only while being encoded, when the earlier message
// is already gone from the slot.
TEST_F(CdmaSms, StoresThatTheEncoderRefusesEmptyTheSlot) {
  OutMessage first = CdmaOut(u"5551234", u"", {'a'});
  ASSERT_EQ(Store(first), VEK_RCODE_OK);
  struct Case {
    const char* name;
    OutMessage out;
    DWORD encoding;
  };
  Case cases[] = {
      {"a letter in the destination", CdmaOut(u"555-1234", u"", {'a'}), VEK_CDMA_ENCODING_ASCII7},
      {"an unknown encoding", CdmaOut(u"5551234", u"", {'a'}), 3},
      {"octets", CdmaOut(u"5551234", u"", {'a'}), VEK_CDMA_ENCODING_OCTET},
      {"no destination", CdmaOut(u"", u"", {'a'}), VEK_CDMA_ENCODING_ASCII7},
      {"a destination of empty characters", CdmaOut(std::u16string(3, u'\0'), u"", {'a'}), VEK_CDMA_ENCODING_ASCII7},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilled in each round, so the failing send proves that this case emptied the slot and not
    // the one before.
    ASSERT_EQ(Store(first), VEK_RCODE_OK);
    c.out.record.params.eEncoding = c.encoding;
    EXPECT_EQ(Store(c.out), VEK_RCODE_BAD_ARGUMENT);
    EXPECT_EQ(VekSendCdmaSMS(8000), VEK_RCODE_FAILED);
  }
  EXPECT_TRUE(orlo::SentMessages().empty());
  // 160 characters and * and # in the destination are stored.
  OutMessage full = CdmaOut(u"*67#5551234", u"", Bytes(160, 'a'));
  // Exactly 160 characters is the longest accepted body, as 161 is refused. The signs * and # can
  // be encoded as digits, while the hyphen in 555-1234 cannot.
  EXPECT_EQ(Store(full), VEK_RCODE_OK);
}

// A stored message must not survive a module selection, even when the selection succeeds.
TEST_F(CdmaSms, SelectionOfACdmaModuleEmptiesTheSlot) {
  OutMessage out = CdmaOut(u"5551234", u"", {'a'});
  ASSERT_EQ(Store(out), VEK_RCODE_OK);
  VEK_STRUCT_AirServer server = {20, {}, VEK_PID_MODULE_A};
  ASSERT_EQ(VekSelectAirServer(&server), VEK_RCODE_OK);
  EXPECT_EQ(VekSendCdmaSMS(8000), VEK_RCODE_FAILED);
}

TEST_F(CdmaSms, SentNotificationOnTheHandRunClock) {
  // Subscribing comes first: without it a send gives no report.
  ASSERT_EQ(VekNotify(VEK_NOTIFY_SmsSendStatus, 8000), VEK_RCODE_OK);
  host::testing::ManualClock clock;
  struct Case {
    const char* name;
    ULONG status;
    WORD id;
    DWORD errorClass;
  };
  for (const Case& c : {Case{"sent", orlo::kStatusOk, 0x0102, 0}, Case{"not sent", orlo::kStatusGeneralFailure, 7, 2}}) {
    SCOPED_TRACE(c.name);
    orlo::SetSmsSendResult(c.status, c.status ? 38 : 0);
    OutMessage out = CdmaOut(u"5551234", u"", {'a'}, c.id);
    ASSERT_EQ(Store(out), VEK_RCODE_OK);
    // The result is not checked because it differs between the two cases; the report is what
    // counts here.
    VekSendCdmaSMS(8000);
    EXPECT_TRUE(Capture::Take().empty());  // nothing before its pause
    ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(vsms::kSentNotifyDelayMs));
    // The worker must have finished before Capture is read, or the report could still be on its
    // way.
    ASSERT_TRUE(CVekNotify::WaitForWorkers());
    const std::vector<Received> received = Capture::Take();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(SameRecord(received[0].record, Golden(501, 16).U32(8, c.id).U32(12, c.errorClass)));
    EXPECT_NE(received[0].threadId, GetCurrentThreadId());
  }
}

// Guards against a worker that reads the current message when its pause ends: both reports would
// then carry id 12. Each must keep the id and outcome of its own send.
TEST_F(CdmaSms, EachSentNotificationReportsItsOwnSend) {
  ASSERT_EQ(VekNotify(VEK_NOTIFY_SmsSendStatus, 8000), VEK_RCODE_OK);
  host::testing::ManualClock clock;
  orlo::SetSmsSendResult(orlo::kStatusGeneralFailure, 38);
  OutMessage first = CdmaOut(u"5551234", u"", {'a'}, 11);
  ASSERT_EQ(Store(first), VEK_RCODE_OK);
  EXPECT_EQ(VekSendCdmaSMS(8000), VEK_RCODE_FAILED);
  // A second message is stored and sent before the first one's report.
  orlo::SetSmsSendResult(orlo::kStatusOk);
  OutMessage second = CdmaOut(u"5551234", u"", {'b'}, 12);
  ASSERT_EQ(Store(second), VEK_RCODE_OK);
  EXPECT_EQ(VekSendCdmaSMS(8000), VEK_RCODE_OK);
  // Both workers must be waiting before the clock moves, so that one advance releases the two
  // reports.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaiting(2, vsms::kSentNotifyDelayMs));
  ASSERT_TRUE(CVekNotify::WaitForWorkers());
  std::vector<std::pair<DWORD, DWORD>> outcomes;
  for (const Received& r : Capture::Take()) {
    DWORD id = 0, errorClass = 0;
    // abMember starts at offset 4 of the record, so these are the fields at offsets 8 and 12 that
    // the test above compares.
    std::memcpy(&id, r.record.abMember + 4, 4);
    std::memcpy(&errorClass, r.record.abMember + 8, 4);
    outcomes.emplace_back(id, errorClass);
  }
  // The two workers may report in either order; sorting by id makes the comparison independent of
  // it.
  std::sort(outcomes.begin(), outcomes.end());
  EXPECT_EQ(outcomes, (std::vector<std::pair<DWORD, DWORD>>{{11, 2}, {12, 0}}));
}

// Uses no hand-run clock: right after the send no worker may be pending and nothing may have been
// captured.
TEST_F(CdmaSms, WithoutSubscriptionNoNotification) {
  OutMessage out = CdmaOut(u"5551234", u"", {'a'});
  ASSERT_EQ(Store(out), VEK_RCODE_OK);
  ASSERT_EQ(VekSendCdmaSMS(8000), VEK_RCODE_OK);
  ASSERT_TRUE(CVekNotify::WaitForWorkers(0));
  EXPECT_TRUE(Capture::Take().empty());
}
