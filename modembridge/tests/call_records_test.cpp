// Call, information-record, USSD, session-state and byte-total records, byte
// for byte, raised by the simulated module on its own thread.
#include "bridge_test_support.h"

using namespace bridgetest;

namespace {

constexpr BYTE kIncoming = VEK_ORLO_CALL_INCOMING;
constexpr BYTE kHold = VEK_ORLO_CALL_HOLD;

// The entry starts zeroed and at most 81 digits are copied, while numLen keeps the full length of
// the text. With 81 digits the copy adds no NUL, so a reader has to go by numLen.
remotePartyNumEntry Number(BYTE callId, const std::string& digits) {
  remotePartyNumEntry entry = {};
  entry.callID = callId;
  entry.numLen = static_cast<BYTE>(digits.size());
  std::memcpy(entry.remPartyNumber, digits.data(), digits.size() < 81 ? digits.size() : 81);
  return entry;
}

// The digits must fit peer.number; the longest text passed in these tests has 81. The bytes after
// them stay zero.
peerNumInfo Peer(const std::string& digits) {
  peerNumInfo peer = {};
  peer.numLen = static_cast<BYTE>(digits.size());
  std::memcpy(peer.number, digits.data(), digits.size());
  return peer;
}

class CallRecords : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // These records reach the client only after it asks for them. The calls this makes to the
    // module are then cleared, so that a test starts with an empty list.
    ASSERT_EQ(VekNotify(VEK_NOTIFY_CallNotificationStatus, 8000), VEK_RCODE_OK);
    orlo::ClearCalls();
  }
  // Raises one call-information event and returns what the client received.
  std::vector<Received> RaiseCalls(std::vector<callInfoEntry> calls, std::vector<remotePartyNumEntry> numbers,
                                   std::optional<arrSvcOption> options = std::nullopt,
                                   std::optional<arrCallEndReason> reasons = std::nullopt) {
    // Call and number arrays are present even when empty, while service options and end reasons
    // can be missing altogether. Settle has to come before Take, because the records are raised on
    // the module's thread. Pass at most VEK_MAX_CALLS calls, the number of entries the record
    // holds.
    orlo::CallInfoRecords records;
    records.callInfo.emplace();
    records.callInfo->numInstances = static_cast<BYTE>(calls.size());
    for (size_t i = 0; i < calls.size(); ++i) records.callInfo->entries[i] = calls[i];
    records.remoteNumbers.emplace();
    records.remoteNumbers->numInstances = static_cast<BYTE>(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) records.remoteNumbers->entries[i] = numbers[i];
    records.serviceOptions = options;
    records.endReasons = reasons;
    orlo::RaiseCallInfo(records);
    Settle();
    return Capture::Take();
  }
};

TEST_F(CallRecords, IncomingThenOnHoldGivesTwoRecordsInEntryOrder) {
  // The first three fields of an entry are the call id, the state and the call type.
  const std::vector<Received> received =
      RaiseCalls({{3, kIncoming, 0, 2, 1, 0, 0}, {1, kHold, 0, 1, 1, 0, 0}}, {Number(3, "8585550123"), Number(1, "411")});
  ASSERT_EQ(received.size(), 2u);
  // The size word leaves out the id in front of it: 48 covers bytes 4 to 51, so the 36-byte number
  // field at offset 16 ends the record. Bytes beyond that must be zero, since SameRecord compares
  // the whole variant.
  EXPECT_TRUE(SameRecord(received[0].record,
                         Golden(1009, 48).U32(8, 0).U32(12, 3).Text(16, "8585550123")));
  // A held call is reported by its id at offset 12 alone; the number "411" raised with it appears
  // nowhere.
  EXPECT_TRUE(SameRecord(received[1].record, Golden(2280, 16).U32(12, 1)));
  for (const Received& r : received) {
    EXPECT_TRUE(orlo::IsCallbackThread(r.threadId));
    // Call records are delivered without the library lock, unlike the session records further
    // down.
    EXPECT_FALSE(r.lockHeld);
  }
}

TEST_F(CallRecords, IncomingNumberBelongsToTheSameCallId) {
  // The remote-party entry at the same index belongs to another call.
  const std::vector<Received> received =
      RaiseCalls({{5, kIncoming, 0, 2, 1, 0, 0}, {6, VEK_ORLO_CALL_WAITING, 0, 2, 1, 0, 0}},
                 {Number(6, "222"), Number(5, "111")});
  // Numbers are matched by call id and not by index: call 5 sits at index 0 but takes "111" from
  // index 1. A waiting call uses the same record 1009 as a new one, with 256 instead of 0 at
  // offset 8.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(1009, 48).U32(12, 5).Text(16, "111")));
  EXPECT_TRUE(SameRecord(received[1].record, Golden(1009, 48).U32(8, 256).U32(12, 6).Text(16, "222")));
}

TEST_F(CallRecords, IncomingWithoutItsNumberHasAnEmptyNumber) {
  const std::vector<Received> received = RaiseCalls({{5, kIncoming, 0, 2, 1, 0, 0}}, {Number(9, "999")});
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(1009, 48).U32(12, 5)));
}

TEST_F(CallRecords, LongIncomingNumberIsCutToItsField) {
  const std::string digits(81, '7');
  const std::vector<Received> received = RaiseCalls({{2, kIncoming, 0, 2, 1, 0, 0}}, {Number(2, digits)});
  ASSERT_EQ(received.size(), 1u);
  // 35 digits and the NUL fill the 36 bytes the size word covers.
  EXPECT_TRUE(SameRecord(received[0].record, Golden(1009, 48).U32(12, 2).Text(16, std::string(35, '7'))));
}

TEST_F(CallRecords, DataCallTypeIsReportedAsFiveWhetherNewOrWaiting) {
  const std::vector<Received> received = RaiseCalls(
      {{1, kIncoming, 6, 2, 1, 0, 0}, {2, VEK_ORLO_CALL_WAITING, 6, 2, 1, 0, 0}}, {Number(1, "1"), Number(2, "2")});
  ASSERT_EQ(received.size(), 2u);
  // Type 6 from the module becomes 5, and the waiting state of the second call makes no difference
  // to it.
  EXPECT_EQ(received[0].record._CallIncoming.dwCallType, 5u);
  EXPECT_EQ(received[1].record._CallIncoming.dwCallType, 5u);
}

TEST_F(CallRecords, ConnectedCarriesTheLastServiceOptionOfItsCall) {
  // Options are looked up by call id and the last match wins: call 4 has 3 and then 68, so 68 is
  // reported. Call 8 has no entry and gets 0; the 17 belongs to call 9, which is not raised.
  arrSvcOption options = {};
  options.numInstances = 3;
  options.callID[0] = 4;
  options.srvOption[0] = 3;
  options.callID[1] = 9;
  options.srvOption[1] = 17;
  options.callID[2] = 4;
  options.srvOption[2] = 68;
  const std::vector<Received> received =
      RaiseCalls({{4, VEK_ORLO_CALL_CONVERSATION, 0, 1, 1, 0, 0}, {8, VEK_ORLO_CALL_CONVERSATION, 0, 1, 1, 0, 0}}, {},
                 options);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(1008, 16).U32(8, 2).U32(12, 4).U32(16, 68)));
  EXPECT_TRUE(SameRecord(received[1].record, Golden(1008, 16).U32(8, 2).U32(12, 8).U32(16, 0)));
}

TEST_F(CallRecords, DisconnectedTakesTheEndReasonOfTheSameEntryOrTen) {
  struct Case {
    const char* name;
    std::optional<arrCallEndReason> reasons;
    DWORD expected;
  };
  // The reason sits at index 0, the index of the ended call, and names the same call 3. The
  // variant below changes only the id to 4, which is enough to fall back to 10.
  arrCallEndReason matching = {};
  matching.numInstances = 1;
  matching.callID[0] = 3;
  matching.callEndReason[0] = 21;
  arrCallEndReason other = matching;
  other.callID[0] = 4;
  const Case cases[] = {{"no array", std::nullopt, 10}, {"other call", other, 10}, {"same call", matching, 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Received> received = RaiseCalls({{3, VEK_ORLO_CALL_END, 0, 1, 1, 0, 0}}, {}, std::nullopt, c.reasons);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(SameRecord(received[0].record, Golden(1012, 16).U32(12, 3).U32(16, c.expected)));
  }
}

TEST_F(CallRecords, MoreThanEightEntriesAreCutToEight) {
  orlo::CallInfoRecords records;
  records.callInfo.emplace();
  // The count comes from the module and can't be used as a loop bound as it is: 200 would read far
  // past the 8 entries. The optional arrays are absent here, and held calls do without them.
  records.callInfo->numInstances = 200;  // more than the record holds
  for (BYTE i = 0; i < VEK_MAX_CALLS; ++i) records.callInfo->entries[i] = {static_cast<BYTE>(i + 1), kHold, 0, 1, 1, 0, 0};
  orlo::RaiseCallInfo(records);
  Settle();
  EXPECT_EQ(Capture::Take().size(), 8u);
}

TEST_F(CallRecords, CallsOfTheModelReachTheClient) {
  // The simulated module picks the id, with 0 meaning that no call was made. The same id must show
  // up in both the incoming and the disconnected record, and the reason 16 passes through
  // unchanged.
  const BYTE id = orlo::IncomingCall("8585550199");
  ASSERT_NE(id, 0);
  Settle();
  std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(1009, 48).U32(12, id).Text(16, "8585550199")));
  ASSERT_TRUE(orlo::RemoteHangUp(id, 16));
  Settle();
  received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(1012, 16).U32(12, id).U32(16, 16)));
}

TEST_F(CallRecords, InformationRecordWithWaitingGivesConnectedLineThenWaitingCall) {
  // The third argument is the connected number and the fourth the calling one. With the waiting
  // flag at 1 the calling number becomes a waiting call (1009); with 0 or no flag it becomes
  // caller id (1010).
  orlo::RaiseInfoRec(6, BYTE{1}, Peer("8585550111"), Peer("8585550122"));
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 2u);
  // This record keeps the call id in one byte at offset 8 and the number as 16-bit text from
  // offset 10, while 1009 holds 8-bit text at 16.
  EXPECT_TRUE(SameRecord(received[0].record, Golden(2282, 72).U8(8, 6).Wide(10, u"8585550111")));
  EXPECT_TRUE(SameRecord(received[1].record, Golden(1009, 48).U32(8, 256).U32(12, 6).Text(16, "8585550122")));
}

TEST_F(CallRecords, InformationRecordWithOnlyACallingNumberGivesCallerId) {
  orlo::RaiseInfoRec(2, BYTE{0}, std::nullopt, Peer("5551234"));
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(1010, 72).U8(8, 2).Wide(10, u"5551234")));
}

TEST_F(CallRecords, LongCallerNumbersAreCutToTheirFields) {
  orlo::RaiseInfoRec(2, std::nullopt, Peer(std::string(60, '1')), Peer(std::string(81, '2')));
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 2u);
  // The two limits differ: the connected number keeps 31 characters (bytes 10 to 71) and the
  // caller id 32 (bytes 10 to 73). The bytes that follow are zero in both.
  EXPECT_TRUE(SameRecord(received[0].record, Golden(2282, 72).U8(8, 2).Wide(10, std::u16string(31, u'1'))));
  EXPECT_TRUE(SameRecord(received[1].record, Golden(1010, 72).U8(8, 2).Wide(10, std::u16string(32, u'2'))));
}

TEST_F(CallRecords, UssdRecord) {
  USSInfo info = {};
  info.ussDCS = 15;
  info.ussLen = 5;
  std::memcpy(info.ussData, "Hello", 5);
  orlo::RaiseUSSD(2, info);
  USSInfo empty = {};
  empty.ussDCS = 1;
  orlo::RaiseUSSD(1, empty);
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(2281, 276).U32(8, 2).U32(12, 15).U32(16, 5).Text(20, "Hello")));
  // An empty message still gives a record, with the length and the text left at zero.
  EXPECT_TRUE(SameRecord(received[1].record, Golden(2281, 276).U32(8, 1).U32(12, 1)));
}

TEST_F(CallRecords, UssdLengthBeyondTheTextIsCut) {
  USSInfo info = {};
  info.ussLen = 0xFF;
  std::memset(info.ussData, 'x', sizeof(info.ussData));
  orlo::RaiseUSSD(0, info);
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].record._USSD.dwLength, 255u);
  // Even with the length at 255 the text ends in a NUL at index 255.
  EXPECT_EQ(received[0].record._USSD.abText[255], 0);
}

// No notification is switched on here beyond what BridgeTest does, so each test asks for the ids
// it needs.
class SessionRecords : public BridgeTest {};

TEST_F(SessionRecords, EndedSessionGivesDisconnectedThenPacketRecordAndClearsTheSessionId) {
  // All four ids are switched on, yet an ended session yields only two records: connecting and
  // connected don't fit the state.
  for (DWORD id : {VEK_NOTIFY_CallConnecting, VEK_NOTIFY_CallConnected, VEK_NOTIFY_CallDisconnected,
                   VEK_NOTIFY_PktSessionCall}) {
    ASSERT_EQ(VekNotify(id, 8000), VEK_RCODE_OK);
  }
  // A non-zero id makes the clearing visible; only the ended state resets it, as the next test
  // shows with the id still at 77.
  g_dwDataSessionId.store(77);
  orlo::SetPacketSessionState(1, 5);
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(1012, 16)));
  // State 1 gives 0 in byte 12, and the 5 passed with it arrives as 30 at offset 92.
  EXPECT_TRUE(SameRecord(received[1].record, Golden(2029, 92).U8(12, 0).U32(92, 30)));
  EXPECT_EQ(g_dwDataSessionId.load(), 0u);
  for (const Received& r : received) {
    // Session records are delivered with the library lock held, so a client callback runs inside
    // it.
    EXPECT_TRUE(r.lockHeld);
    EXPECT_TRUE(orlo::IsCallbackThread(r.threadId));
  }
}

TEST_F(SessionRecords, PacketRecordEndsTheWalk) {
  ASSERT_EQ(VekNotify(VEK_NOTIFY_PktSessionCall, 8000), VEK_RCODE_OK);
  ASSERT_EQ(VekNotify(VEK_NOTIFY_CallConnected, 8000), VEK_RCODE_OK);
  g_dwDataSessionId.store(77);
  // State 2 would also give a connected record, as the next test shows, but the packet record
  // comes first and stops the search. In the ended case the disconnected record goes out before
  // the packet record, so both arrive.
  orlo::SetPacketSessionState(2);
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(2029, 92).U8(12, 1)));
  EXPECT_EQ(g_dwDataSessionId.load(), 77u);
}

TEST_F(SessionRecords, ConnectedAndConnectingRecords) {
  ASSERT_EQ(VekNotify(VEK_NOTIFY_CallConnected, 8000), VEK_RCODE_OK);
  ASSERT_EQ(VekNotify(VEK_NOTIFY_CallConnecting, 8000), VEK_RCODE_OK);
  orlo::SetPacketSessionState(2);
  orlo::SetPacketSessionState(4);
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(1008, 16).U32(8, 4).U32(16, 33)));
  EXPECT_TRUE(SameRecord(received[1].record, Golden(1007, 84).U32(8, 257).U32(12, 1).Wide(20, u"Orlo Number")));
}

TEST_F(SessionRecords, ByteTotalsGiveOneRecordOfTheFirstId) {
  ASSERT_EQ(VekNotify(VEK_NOTIFY_ByteTotals, 8000), VEK_RCODE_OK);
  ASSERT_EQ(VekNotify(VEK_NOTIFY_CallByteCounter, 8000), VEK_RCODE_OK);
  EXPECT_EQ(orlo::ByteTotalsInterval(), 1);
  // Only the low 32 bits of each total fit the record: 0x100000005 arrives as 5 and 0x200000007 as
  // 7. Two ids are switched on, but a single record with id 2012 is delivered.
  orlo::RaiseByteTotals(0x100000005ull, 0x200000007ull);
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(2012, 12).U32(8, 5).U32(12, 7)));
  EXPECT_TRUE(received[0].lockHeld);
}

TEST_F(SessionRecords, DormancyDeliversNothing) {
  ASSERT_EQ(VekNotify(VEK_NOTIFY_CallDormant, 8000), VEK_RCODE_OK);
  // The client has asked for this id, so the empty result comes from the engine and not from a
  // missing request.
  orlo::RaiseDormancyStatus(1);
  Settle();
  EXPECT_TRUE(Capture::Take().empty());
}

}  // namespace
