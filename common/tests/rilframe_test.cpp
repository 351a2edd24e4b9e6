// The RIL client's session and synchronous request frame: the lazy open and
// its order, the waits and their factors on the hand-run clock, the outcomes
// mapped to the status record, and the mended paths (an answer that comes
// back before the proxy returns, stale answers, an open left blocked).
#include "rilclient_test_support.h"

#include "host/rilproxy.h"

namespace {

using riltest::Bytes;
using riltest::DsBare;
using riltest::EquipmentState;
using riltest::RilClientTest;

using RilFrameTest = RilClientTest;

// Keeps only the IOCTL codes, in the order the driver received them, so one comparison catches an
// extra, a missing or a swapped request. Device-specific requests all share one code here, so a
// test that cares which command was sent has to look at the request's input as well.
std::vector<DWORD> Codes(const std::vector<rilfake::Request>& requests) {
  std::vector<DWORD> codes;
  for (const auto& r : requests) codes.push_back(r.code);
  return codes;
}

std::string Text(const RilApiStatus& status) { return riltest::Narrow(status.text); }

// Adds to the client fixture what the tests with a held RIL_Open need: proof that the open has
// reached the driver. They call m_blockOpen(TRUE), start a call on another thread, and move the
// clock only after OpenBlocked returns true.
class RilOpenTest : public RilClientTest {
 protected:
  // Waits (real time, at most 10 s) until the proxy's open waits in the driver.
  bool OpenBlocked() {
    // The deadline runs on the steady clock because host::clock stands still until a test advances
    // it, and nobody advances it during this poll.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Exactly one waiting open is expected. A second one would keep the loop running to the
    // deadline and fail the test.
    while (m_opensWaiting() != 1) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
};

TEST_F(RilFrameTest, TheFirstCallOpensTheSessionAndReadsTheRadioInOrder) {
  // A full equipment state with the radio on is what makes the open go on to the other reads. Each
  // answer carries a value that can be recognised later in the status record.
  Answer(RIL_RESULT_OK, EquipmentState(RIL_EQSTATE_FULL, RIL_RADIOSUPPORT_ON), IOCTL_RIL_GETEQUIPMENTSTATE);
  Answer(RIL_RESULT_OK, Bytes().Dword(RIL_REGSTAT_ROAMING), IOCTL_RIL_GETREGISTRATIONSTATUS);
  Answer(RIL_RESULT_OK, riltest::CallList({{5, 2}}), IOCTL_RIL_GETCALLLIST);
  Answer(RIL_RESULT_OK, Bytes().Dword(2), IOCTL_RIL_DEVSPECIFIC, 41);
  Answer(RIL_RESULT_OK, Bytes().Dword(RIL_SYSTEMTYPE_1XEVDOPACKET), IOCTL_RIL_GETCURRENTSYSTEMTYPE);

  // The record starts out dirty, so the checks below show that a successful call resets both the
  // code and the text.
  RilApiStatus status = {123, u"stale"};
  EXPECT_TRUE(HangUp(&status));
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(Text(status), "");
  const auto requests = Requests();
  // The five reads of the open come first and the caller's own request last, so HangUp is sent
  // only when the session is complete.
  EXPECT_EQ(Codes(requests),
            (std::vector<DWORD>{IOCTL_RIL_GETEQUIPMENTSTATE, IOCTL_RIL_GETREGISTRATIONSTATUS, IOCTL_RIL_GETCALLLIST,
                                IOCTL_RIL_DEVSPECIFIC, IOCTL_RIL_GETCURRENTSYSTEMTYPE, IOCTL_RIL_HANGUP}));
  ASSERT_EQ(requests.size(), 6u);
  // The code alone does not say which device-specific command this was; the input bytes show that
  // the packet data status is asked for with command 41.
  EXPECT_EQ(requests[3].input, DsBare(41));
  EXPECT_EQ(host::rilproxy::OpenSessionCount(), 1u);

  RilStatus rs;
  ASSERT_TRUE(GetRilStatus(&rs, &status));
  EXPECT_EQ(rs.m_dwPowerState, 1u);
  EXPECT_EQ(rs.m_dwRegStatus, RIL_REGSTAT_ROAMING);
  // The call list held one call of type 5 with status 2. It gives call type 5, non-data status 2
  // and call event 1, while the 2 in the packet data status comes from the answer to command 41.
  EXPECT_EQ(rs.m_dwCallType, 5u);
  EXPECT_EQ(rs.m_dwNonDataCallStatus, 2u);
  EXPECT_EQ(rs.m_dwCallEvent, 1u);
  EXPECT_EQ(rs.m_dwPacketDataStatus, 2u);
  EXPECT_EQ(rs.m_dwSystemType, RIL_SYSTEMTYPE_1XEVDOPACKET);

  // Once open, a call sends only its own request.
  ClearRequests();
  EXPECT_TRUE(HangUp(&status));
  EXPECT_EQ(Codes(Requests()), (std::vector<DWORD>{IOCTL_RIL_HANGUP}));
}

TEST_F(RilFrameTest, OnGsmThePacketDataStatusIsNotRead) {
  std::string error;
  ASSERT_TRUE(host::registry::LoadText(
      "HandsetRegistry 1\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n\"NetworkType\"=dword:1\n", &error));
  commonkit::rilcontrol::ResetClients();  // the carrier index is read when the client object is made
  ScriptRadioOn();
  RilApiStatus status;
  EXPECT_TRUE(HangUp(&status));
  // Against the order in the first test only the device-specific read between the call list and
  // the system type is gone; the other reads keep their places.
  EXPECT_EQ(Codes(Requests()),
            (std::vector<DWORD>{IOCTL_RIL_GETEQUIPMENTSTATE, IOCTL_RIL_GETREGISTRATIONSTATUS, IOCTL_RIL_GETCALLLIST,
                                IOCTL_RIL_GETCURRENTSYSTEMTYPE, IOCTL_RIL_HANGUP}));
}

TEST_F(RilFrameTest, WithTheRadioOffTheOpenReadsOnlyTheEquipmentState) {
  Answer(RIL_RESULT_OK, EquipmentState(RIL_EQSTATE_MINIMUM, RIL_RADIOSUPPORT_OFF), IOCTL_RIL_GETEQUIPMENTSTATE);
  RilApiStatus status;
  EXPECT_TRUE(HangUp(&status));
  // The radio being off does not fail the open: the remaining reads are left out and the caller's
  // request still goes to the driver.
  EXPECT_EQ(Codes(Requests()), (std::vector<DWORD>{IOCTL_RIL_GETEQUIPMENTSTATE, IOCTL_RIL_HANGUP}));
  RilStatus rs;
  EXPECT_TRUE(GetRilStatus(&rs, &status));
  EXPECT_EQ(rs.m_dwPowerState, 2u);
}

TEST_F(RilFrameTest, AFailedEquipmentReadClosesTheSessionAndTheNextCallOpensAgain) {
  Refuse(IOCTL_RIL_GETEQUIPMENTSTATE, E_NOTIMPL);
  RilApiStatus status;
  EXPECT_FALSE(HangUp(&status));
  // The caller sees the failure of the open and not the E_NOTIMPL behind it. A refusal of the
  // caller's own request is passed on differently, as
  // ARefusedRequestIsReportedAtOnceWithoutWaiting shows.
  EXPECT_EQ(status.code, RILAPI_E_NOT_INITIALIZED);
  EXPECT_EQ(Text(status), "Ril driver is not initialized");
  EXPECT_EQ(Codes(Requests()), (std::vector<DWORD>{IOCTL_RIL_GETEQUIPMENTSTATE}));
  EXPECT_FALSE(commonkit::rilcontrol::HasSession());
  // One open and no client left: the driver was really opened and the session was closed again
  // after the failed read.
  EXPECT_EQ(Counters().opens, 1);
  EXPECT_EQ(Counters().clients, 0);

  // In the fake driver the latest matching rule decides, so answers scripted now take over from
  // the refusal above.
  ScriptRadioOn();
  ClearRequests();
  EXPECT_TRUE(HangUp(&status));
  EXPECT_EQ(Requests().front().code, static_cast<DWORD>(IOCTL_RIL_GETEQUIPMENTSTATE));
  EXPECT_EQ(Counters().opens, 2);
  EXPECT_EQ(host::rilproxy::OpenSessionCount(), 1u);
}

TEST_F(RilFrameTest, GetRilStatusBeforeAnySessionGivesTheInitialValuesAndSaysItHasNoSession) {
  // No driver answers the open's first read: no session.
  Refuse(IOCTL_RIL_GETEQUIPMENTSTATE, E_FAIL);
  RilStatus rs;
  // The fill pattern makes a field that GetRilStatus leaves unwritten show up in the comparison,
  // since 0xABABABAB is none of the expected values.
  memset(&rs, 0xAB, sizeof(rs));
  RilApiStatus status;
  EXPECT_FALSE(GetRilStatus(&rs, &status));
  EXPECT_EQ(status.code, RILAPI_E_NOT_INITIALIZED);
  // The comparison covers the whole record, so it fixes the order of the fields as well as their
  // initial values. RilStatus has to stay at 16 DWORDs, 64 bytes, to match this array; a new field
  // or another default needs a change here.
  const DWORD expected[16] = {1, 0, 2, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(&rs, expected, sizeof(rs)), 0);
}

TEST_F(RilFrameTest, NoAnswerWithinTheWaitIsATimeOut) {
  OpenSession();
  NoAnswer(IOCTL_RIL_HANGUP);
  RilApiStatus status;
  auto call = Async([&] { return HangUp(&status); });
  // The clock may move only when the call is already waiting. Advanced earlier, the 8000 ms would
  // be over before the wait began, and the wait would then never end.
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  host::clock::Advance(8000);
  ASSERT_TRUE(Done(call));
  EXPECT_FALSE(call.get());
  EXPECT_EQ(status.code, RILAPI_E_TIMEOUT);
  EXPECT_EQ(Text(status), "ERR_RIL_API_TIMEOUT");
}

// Each request waits 8000 ms times its factor: an answer just inside the wait
// is taken, and the wait ends at its end.
TEST_F(RilFrameTest, EachRequestWaitsItsFactorOfTheUnit) {
  // One API call with its expected wait. The cid selects the request to leave unanswered, kAnyCid
  // standing for the plain hang-up IOCTL, and the factor multiplies 8000 ms: factor 20 gives
  // 160000 ms.
  struct Case {
    const char* name;
    std::function<BOOL(RilApiStatus*)> call;
    DWORD cid;
    DWORD factor;
  };
  // Static storage lets the lambdas use these without captures and keeps them alive while a call
  // on another thread still writes to them.
  static BYTE log[8];
  static DWORD logLen = sizeof(log);
  static WCHAR* text = nullptr;
  static DWORD count = 0;
  const Case cases[] = {
      {"HangUp (plain)", [](RilApiStatus* s) { return HangUp(s); }, rilfake::kAnyCid, 1},
      {"StopPTMode", [](RilApiStatus* s) { return StopPTMode(s); }, 33, 1},
      {"StopDMMode", [](RilApiStatus* s) { return StopDMMode(s); }, 43, 2},
      {"SendATTunnel", [](RilApiStatus* s) { return SendATTunnel(4, "AT\r\n", &count, &text, s); }, 6, 2},
      {"GetItemnizedUMTSInfo", [](RilApiStatus* s) { return GetItemnizedUMTSInfo(0, &text, s); }, 4099, 2},
      {"InitiateHostBoot", [](RilApiStatus* s) { return InitiateHostBoot(1, s); }, 83, 8},
      {"RtnReset", [](RilApiStatus* s) { return RtnReset(1, s); }, 77, 8},
      {"GetIOTALog", [](RilApiStatus* s) { logLen = sizeof(log); return GetIOTALog(log, &logLen, s); }, 62, 20},
  };
  OpenSession();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD ioctl = c.cid == rilfake::kAnyCid ? IOCTL_RIL_HANGUP : IOCTL_RIL_DEVSPECIFIC;
    // Without an automatic answer the call stays in its wait, and the test alone decides when the
    // answer comes.
    NoAnswer(ioctl, c.cid);
    ClearRequests();

    RilApiStatus status;
    auto inside = Async([&] { return c.call(&status); });
    ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
    // Stops one millisecond before the end, at 7999 ms for factor 1 and 15999 ms for factor 2. A
    // shorter wait than expected would already have timed out here.
    host::clock::Advance(8000 * c.factor - 1);
    ASSERT_EQ(Requests().size(), 1u);
    AnswerId(Requests()[0].id, RIL_RESULT_OK, Bytes().Wide(u"OK"));
    ASSERT_TRUE(Done(inside));
    EXPECT_TRUE(inside.get());
    EXPECT_EQ(status.code, 0);
    // Only some of the calls return text. Setting the pointer back to null keeps the next case
    // from freeing the same block again.
    if (text != nullptr) LocalFree(text);
    text = nullptr;

    auto late = Async([&] { return c.call(&status); });
    ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
    // The wait counts from the start of this call, so the full length is needed again, whatever
    // the first half has already advanced.
    host::clock::Advance(8000 * c.factor);
    ASSERT_TRUE(Done(late));
    EXPECT_FALSE(late.get());
    EXPECT_EQ(status.code, RILAPI_E_TIMEOUT);
  }
}

TEST_F(RilFrameTest, ARefusedRequestIsReportedAtOnceWithoutWaiting) {
  OpenSession();
  Refuse(IOCTL_RIL_HANGUP, E_INVALIDARG);
  RilApiStatus status;
  // Run on another thread although no wait is expected: if the call did wait, nothing would
  // advance the clock, and a direct call would hang the test instead of failing it.
  auto call = Async([&] { return HangUp(&status); });
  ASSERT_TRUE(Done(call)) << "the call waited although the proxy refused the request";
  EXPECT_FALSE(call.get());
  EXPECT_EQ(status.code, static_cast<LONG>(E_INVALIDARG));
  EXPECT_EQ(Text(status), "ERR_RIL_API_FAILURE");
}

// The driver's answers, as the caller sees them.
TEST_F(RilFrameTest, AnswersMapToTheStatusRecord) {
  // For an answered failure the status code is the driver's result code, and the RIL error appears
  // only in the text. An error without data is reported with 0x81000a2c.
  struct Case {
    const char* name;
    DWORD result;
    std::vector<BYTE> data;
    BOOL ok;
    LONG code;
    std::string text;
  };
  const Case cases[] = {
      {"ok", RIL_RESULT_OK, {}, TRUE, 0, ""},
      {"ok with data", RIL_RESULT_OK, Bytes().Dword(5), TRUE, 0, ""},
      {"error with its RIL error", RIL_RESULT_ERROR, Bytes().Dword(0x81000a2du), FALSE, 3,
       "Receive RIL_RESULT_dwCode = 3, RIL_E_value = 0x81000a2d"},
      {"error without data", RIL_RESULT_ERROR, {}, FALSE, 3,
       "Receive RIL_RESULT_dwCode = 3, RIL_E_value = 0x81000a2c"},
      {"no carrier", RIL_RESULT_NOCARRIER, {}, FALSE, 2, "Receive RIL_RESULT_dwCode = 2, RIL_E_value = 0x81000a2c"},
      {"call aborted", RIL_RESULT_CALLABORTED, Bytes().Dword(0x81000501u), FALSE, 7,
       "Receive RIL_RESULT_dwCode = 7, RIL_E_value = 0x81000501"},
  };
  OpenSession();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer(c.result, c.data, IOCTL_RIL_DEVSPECIFIC, 32, 1);
    RilApiStatus status;
    EXPECT_EQ(StartPTMode(&status), c.ok);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(Text(status), c.text);
  }
}

TEST_F(RilFrameTest, AnAnswerFetchedBeforeTheProxyReturnsIsNotLost) {
  OpenSession();
  rilfake::Rule rule;
  rule.code = IOCTL_RIL_DEVSPECIFIC;
  rule.cid = 74;
  // With this action the driver's request returns only once its answer has been fetched, so the
  // answer arrives before the client has learned the command id to match it with.
  rule.action = rilfake::kAnswerAtOnce;
  rule.data = Bytes().Dword(3);
  AddRule(rule);
  // Which thread gets ahead can differ from run to run, so a single pass could succeed by luck.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    DWORD state = 0;
    RilApiStatus status;
    auto call = Async([&] { return GetCallstate(&state, &status); });
    ASSERT_TRUE(Done(call)) << "the answer was dropped and the call waits for its time-out";
    EXPECT_TRUE(call.get());
    EXPECT_EQ(state, 3u);
  }
}

TEST_F(RilFrameTest, AStaleAnswerDoesNotEndTheWait) {
  OpenSession();
  rilfake::Rule rule;
  rule.code = IOCTL_RIL_HANGUP;
  rule.action = rilfake::kStaleOnly;
  // The stale result is an error, so a client that took it for its own answer would return FALSE
  // instead of the TRUE expected below.
  rule.staleResult = RIL_RESULT_ERROR;
  AddRule(rule);
  RilApiStatus status;
  auto call = Async([&] { return HangUp(&status); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  ASSERT_EQ(Requests().size(), 1u);
  // The request's own answer comes after the stale one and is taken.
  AnswerId(Requests()[0].id, RIL_RESULT_OK);
  ASSERT_TRUE(Done(call));
  EXPECT_TRUE(call.get());
  EXPECT_EQ(status.code, 0);

  // Without its own answer the call times out, whatever stale answers came.
  ClearRequests();
  // The rule serves every hang-up, as its uses stay at -1, so this request is sent a stale answer
  // too.
  auto lone = Async([&] { return HangUp(&status); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  host::clock::Advance(8000);
  ASSERT_TRUE(Done(lone));
  EXPECT_FALSE(lone.get());
  EXPECT_EQ(status.code, RILAPI_E_TIMEOUT);
}

TEST_F(RilFrameTest, AStaleAnswerDoesNotClearTheRealError) {
  OpenSession();
  rilfake::Rule rule;
  rule.code = IOCTL_RIL_HANGUP;
  rule.action = rilfake::kAnswerThenStale;
  rule.result = RIL_RESULT_ERROR;
  rule.data = Bytes().Dword(0x81000704u);
  // The stale answer says OK, the opposite of the real one. If it overwrote the outcome, the call
  // would return TRUE and lose the error 0x81000704.
  rule.staleResult = RIL_RESULT_OK;
  AddRule(rule);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    RilApiStatus status;
    auto call = Async([&] { return HangUp(&status); });
    ASSERT_TRUE(Done(call));
    EXPECT_FALSE(call.get());
    EXPECT_EQ(status.code, 3);
    EXPECT_EQ(Text(status), "Receive RIL_RESULT_dwCode = 3, RIL_E_value = 0x81000704");
  }
}

TEST_F(RilFrameTest, ALateAnswerIsDiscardedByTheNextRequest) {
  OpenSession();
  NoAnswer(IOCTL_RIL_DEVSPECIFIC, 53);
  RilApiStatus status;
  auto dial = Async([&] { return DialEx(u"5551234", 5, 0, &status); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  host::clock::Advance(8000);
  ASSERT_TRUE(Done(dial));
  EXPECT_FALSE(dial.get());
  EXPECT_EQ(status.code, RILAPI_E_TIMEOUT);
  // The id has to be kept now, because the next request becomes the last one in the list.
  const DWORD dialId = Requests().back().id;

  // The next request is answered only after the dial's late answer arrived.
  NoAnswer(IOCTL_RIL_DEVSPECIFIC, 74);
  DWORD state = 99;
  auto next = Async([&] { return GetCallstate(&state, &status); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  // The late answer goes first and carries 1, the right one carries 4, and state starts at 99. The
  // final value therefore tells which answer was taken, if any.
  AnswerId(dialId, RIL_RESULT_OK, Bytes().Dword(1));
  AnswerId(Requests().back().id, RIL_RESULT_OK, Bytes().Dword(4));
  ASSERT_TRUE(Done(next));
  EXPECT_TRUE(next.get());
  EXPECT_EQ(state, 4u);
}

TEST_F(RilOpenTest, AnOpenLeftBlockedInstallsNoSecondSession) {
  ScriptRadioOn();
  m_blockOpen(TRUE);
  RilApiStatus status;
  auto first = Async([&] { return HangUp(&status); });
  ASSERT_TRUE(OpenBlocked());
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  // The open has a wait of 8000 ms as well, but its end is reported as a missing session and not
  // as a time-out.
  host::clock::Advance(8000);
  ASSERT_TRUE(Done(first));
  EXPECT_FALSE(first.get());
  EXPECT_EQ(status.code, RILAPI_E_NOT_INITIALIZED);
  // Giving up the wait does not cancel the open: it is still held in the driver.
  EXPECT_EQ(m_opensWaiting(), 1);

  // The next call waits for the same open instead of starting another.
  RilApiStatus second;
  auto retry = Async([&] { return HangUp(&second); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  EXPECT_EQ(m_opensWaiting(), 1);
  m_blockOpen(FALSE);
  ASSERT_TRUE(Done(retry));
  EXPECT_TRUE(retry.get());
  EXPECT_EQ(Counters().opens, 1);
  EXPECT_EQ(host::rilproxy::OpenSessionCount(), 1u);
}

TEST_F(RilOpenTest, AnOpenThatTimesOutAndFinishesLaterIsTakenByTheNextCall) {
  ScriptRadioOn();
  m_blockOpen(TRUE);
  RilApiStatus status;
  auto first = Async([&] { return HangUp(&status); });
  ASSERT_TRUE(OpenBlocked());
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  host::clock::Advance(8000);
  ASSERT_TRUE(Done(first));
  EXPECT_FALSE(first.get());
  m_blockOpen(FALSE);  // the proxy's open finishes while nobody waits for it
  // No clock step is needed here, since the open is no longer held; the single open counted below
  // shows that its result was used.
  EXPECT_TRUE(HangUp(&status));
  EXPECT_EQ(Counters().opens, 1);
  EXPECT_EQ(host::rilproxy::OpenSessionCount(), 1u);
}

TEST_F(RilFrameTest, ReadersReportTheirOwnOutcomeNotTheLastRequests) {
  OpenSession();
  // Leaves a failed request behind, so a reader that reported the last request's outcome would
  // fail the checks that follow.
  Answer(RIL_RESULT_ERROR, Bytes().Dword(0x81000a2du), IOCTL_RIL_DEVSPECIFIC, 32);
  RilApiStatus status;
  EXPECT_FALSE(StartPTMode(&status));
  PDSMPAPARAM pa;
  EXPECT_TRUE(GetRilPAParam(&pa, &status));
  EXPECT_EQ(status.code, 0);
  RILMODEMDEBUGINFO debug;
  EXPECT_TRUE(GetRilDebugInfo(&debug, &status));
  EXPECT_EQ(debug.dwPilotCount, 1u);
  DWORD length = 0;
  EXPECT_TRUE(GetMDNLengthSupported(&length, &status));
  EXPECT_EQ(length, 10u);
}

TEST_F(RilFrameTest, ReadersWithoutASessionSayNotInitialized) {
  RILTECHHDRINFO info;
  RilApiStatus status;
  // These readers only look at what a session has stored. GetRilStatus differs, as it tries to
  // open a session first.
  EXPECT_FALSE(GetRilTechHdrinfo(&info, &status));
  EXPECT_EQ(status.code, RILAPI_E_NOT_INITIALIZED);
  RILIOTASTATUS iota;
  EXPECT_FALSE(GetIOTAStatus(&iota, &status));
  EXPECT_EQ(status.code, RILAPI_E_NOT_INITIALIZED);
  EXPECT_FALSE(ReadPDSMPADldData(&status));
  EXPECT_TRUE(Requests().empty());  // these do not open the session
}

TEST_F(RilFrameTest, CodesAndPasswordsNeverReachTheLog) {
  OpenSession();
  // The requests are made to fail so that the error path writes to the log, which the check on
  // sawError depends on.
  Answer(RIL_RESULT_ERROR, Bytes().Dword(0x8100010fu), IOCTL_RIL_DEVSPECIFIC, 14);
  Answer(RIL_RESULT_ERROR, {}, IOCTL_RIL_SENDAKEY);
  Answer(RIL_RESULT_ERROR, {}, IOCTL_RIL_DEVSPECIFIC, 18);
  RilApiStatus status;
  DWORD mode = 0;
  EXPECT_FALSE(ValidateSpc(918273, &mode, &status));
  EXPECT_FALSE(SaveAkey(u"5647382910", &status));
  EXPECT_FALSE(SetSIPNaiPassword(u"someone@nai", u"Zq7SecretPw", &status, FALSE));
  EXPECT_FALSE(SetHdrNaiPassword(u"hdruser", u"Hd9SecretPw", &status));
  // The lines have to be flushed before the file is read, or the search could miss the newest
  // ones.
  ASSERT_TRUE(commonkit::logcontrol::FlushLog());
  const auto lines = kwtest::ReadLogLines(u"\\QL_Log.log");
  ASSERT_FALSE(lines.empty());
  bool sawError = false;
  for (const auto& line : lines) {
    const std::string text = riltest::Narrow(line);
    // 0xe0301 is 918273 in hexadecimal, so the service code is looked for in both notations.
    for (const char* secret : {"918273", "5647382910", "Zq7SecretPw", "Hd9SecretPw", "0xe0301"})
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
    if (text.find("Error in RIL_API") != std::string::npos) sawError = true;
  }
  EXPECT_TRUE(sawError);
}

}  // namespace
