// Notifications through the RIL client C API: what each notification code
// changes in the status record and the caches, which registered message it
// posts, the call-state machine fed by call lists, and the re-broadcast seen
// by every program and by a top-level window.
#include "rilclient_test_support.h"

namespace {

using riltest::Bytes;
using riltest::Call;
using riltest::CallList;
using riltest::EquipmentState;
using riltest::Posted;
using riltest::RilClientTest;

using RilNotifyTest = RilClientTest;

// One message a notification has to post. The lParam is not compared in the table tests; the
// window test checks that it is 0.
struct Expected {
  const char16_t* name;
  WPARAM wParam;
};

// Reads the record through the public call, which opens the session when there is none.
// TheCallListAnswerRunsTheSameMachineWithoutPosting uses it for just that.
RilStatus Status() {
  RilStatus rs = {};
  RilApiStatus status;
  EXPECT_TRUE(GetRilStatus(&rs, &status));
  return rs;
}

std::vector<BYTE> Words(std::initializer_list<DWORD> words) {
  Bytes b;
  for (DWORD w : words) b.Dword(w);
  return b;
}

// Fills a payload with bytes that rise by 3 and wrap at 256, so a field read from a wrong offset
// gives a wrong value. With first = 1 the bytes are 1, 4, 7, 10, and byte 85 is 0 again.
std::vector<BYTE> Patterned(size_t size, BYTE first) {
  std::vector<BYTE> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(first + i * 3);
  return bytes;
}

// One notification, the posts it must cause in order, and a check of what it stored. An empty list
// of posts means that nothing may be posted, and a row without a check tests the posts alone.
struct DecodeCase {
  const char* name;
  DWORD code;
  std::vector<BYTE> payload;
  std::vector<Expected> posts;
  std::function<void()> check = [] {};
};

std::vector<DecodeCase> DecodeCases() {
  // The leading DWORD is not stored: the sector array starts with the 2. The WORDs 6, 7 and 8 are
  // widened and follow the four DWORDs as elements 4 to 6.
  const std::vector<BYTE> sector = Bytes().Dword(1).Dword(2).Dword(3).Dword(4).Dword(5).Word(6).Word(7).Word(8).Word(0);
  const std::vector<BYTE> debug = Patterned(220, 1);
  const std::vector<BYTE> iota = Bytes().Dword(9).Word(1).Word(2).Word(3).Word(4);
  // The rows run in this order on one session, and some build on earlier ones. The equipment state
  // without the state bit expects the power state 1 left by the open, and the last PA row checks
  // the words of all five. Moving or removing a row can break a later check.
  return {
      {"ring", RIL_NOTIFY_RING, Bytes().Zeros(32), {{RIL_MSG_STATUS_CHANGED, 0}},
       [] {
         // The payload is all zeros, so 0x00010001 comes from the client's handling of the ring
         // and not from the driver's data.
         EXPECT_EQ(Status().m_dwNonDataCallStatus, 0x00010001u);
         EXPECT_EQ(Status().m_dwOtaspCommit, 0u);
       }},
      {"disconnect with the commit mark", RIL_NOTIFY_DISCONNECT, Words({0x00010005}), {},
       [] {
         // The upper half of the word carries the mark: 0x00010005 sets it and 0x00020005 in the
         // next row clears it, with the same 5 in the lower half. Neither posts a message.
         EXPECT_EQ(Status().m_dwOtaspCommit, 1u);
         EXPECT_EQ(Status().m_dwCallEvent, 2u);
       }},
      {"disconnect without it", RIL_NOTIFY_DISCONNECT, Words({0x00020005}), {},
       [] { EXPECT_EQ(Status().m_dwOtaspCommit, 0u); }},
      {"registration", RIL_NOTIFY_REGSTATUSCHANGED, Words({5}), {{RIL_MSG_STATUS_CHANGED, 0}},
       [] { EXPECT_EQ(Status().m_dwRegStatus, 5u); }},
      {"system type", RIL_NOTIFY_SYSTEMCHANGED, Words({0x40}), {}, [] { EXPECT_EQ(Status().m_dwSystemType, 0x40u); }},
      {"privacy", RIL_NOTIFY_PRIVACYCHANGED, Words({2}), {{RIL_MSG_STATUS_CHANGED, 0}},
       [] { EXPECT_EQ(Status().m_dwPrivacyMode, 2u); }},
      {"equipment state without the state bit", RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED,
       EquipmentState(RIL_EQSTATE_MINIMUM, 1, 0x5), {}, [] { EXPECT_EQ(Status().m_dwPowerState, 1u); }},
      {"equipment state minimum", RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, EquipmentState(RIL_EQSTATE_MINIMUM, 1),
       {{RIL_MSG_STATUS_CHANGED, 0}}, [] { EXPECT_EQ(Status().m_dwPowerState, 2u); }},
      {"equipment state full", RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, EquipmentState(RIL_EQSTATE_FULL, 0, 0x2),
       {{RIL_MSG_STATUS_CHANGED, 0}}, [] { EXPECT_EQ(Status().m_dwPowerState, 1u); }},
      {"equipment state offline", RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, EquipmentState(RIL_EQSTATE_DISABLETX, 2),
       {{RIL_MSG_STATUS_CHANGED, 0}}, [] { EXPECT_EQ(Status().m_dwPowerState, 3u); }},
      {"radio presence", RIL_NOTIFY_RADIOPRESENCECHANGED, Words({1}), {}},
      {"modem debug record", RIL_NOTIFY_MODEM_DBG_INFO, debug, {{RIL_MSG_DBG_NOTIFY, 0}},
       [debug] {
         // Bytes 1, 4, 7, 10 make 0x0A070401 in the first field, and bytes 4 and 5, which are 13
         // and 16, make 0x100D in the first WORD. Element 3 would be 0x221F if it were copied, so
         // the 0 below proves that the copy stops after element 2.
         RILMODEMDEBUGINFO info = {};
         RilApiStatus status;
         ASSERT_TRUE(GetRilDebugInfo(&info, &status));
         EXPECT_EQ(info.dwField0, static_cast<DWORD>(debug[0] | debug[1] << 8 | debug[2] << 16 | debug[3] << 24));
         EXPECT_EQ(info.rgwField4[0], static_cast<WORD>(debug[4] | debug[5] << 8));
         EXPECT_EQ(info.rgwField4[2], static_cast<WORD>(debug[8] | debug[9] << 8));
         EXPECT_EQ(info.rgwField4[3], 0);  // the other fields are not refreshed
         EXPECT_EQ(info.dwPilotCount, 1u);
       }},
      {"modem debug record without payload", RIL_NOTIFY_MODEM_DBG_INFO, {}, {}},
      {"minimum active state", RIL_NOTIFY_MIN_ACTIVE_STATE, Words({1}), {}},
      {"packet data status", RIL_NOTIFY_PACKETDATASTATUS_ADV, Words({1}), {},
       [] { EXPECT_EQ(Status().m_dwPacketDataStatus, 1u); }},
      {"carrier changed", RIL_NOTIFY_DEVSPC_CARRIER_CHANGED, Words({0, 1}), {}},
      {"empty call list while idle", RIL_NOTIFY_DEVSPC_CALL_LIST, {}, {}},
      {"EV-DO sector", RIL_NOTIFY_DEVSPC_TECHHDRSECTOR, sector, {{RIL_MSG_TECHHDR_NOTIFY, 0x80000020u}},
       [] {
         RILTECHHDRINFO info;
         RilApiStatus status;
         ASSERT_TRUE(GetRilTechHdrinfo(&info, &status));
         EXPECT_EQ(info.rgdwSector[0], 2u);
         EXPECT_EQ(info.rgdwSector[3], 5u);
         EXPECT_EQ(info.rgdwSector[4], 6u);
         EXPECT_EQ(info.rgdwSector[6], 8u);
       }},
      {"EV-DO statistics", RIL_NOTIFY_DEVSPC_TECHHDRSTATS, Bytes().Dword(0).Word(11).Word(12).Zeros(10),
       {{RIL_MSG_TECHHDR_NOTIFY, 0x80000021u}},
       [] {
         // Here too the leading DWORD is skipped, so the first statistic is the 11 at byte offset
         // 4.
         RILTECHHDRINFO info;
         RilApiStatus status;
         ASSERT_TRUE(GetRilTechHdrinfo(&info, &status));
         EXPECT_EQ(info.rgdwStats[0], 11u);
         EXPECT_EQ(info.rgdwStats[1], 12u);
       }},
      {"EV-DO session", RIL_NOTIFY_DEVSPC_TECHHDRSESSION, Patterned(48, 2), {{RIL_MSG_TECHHDR_NOTIFY, 0x80000022u}}},
      {"EV-DO channel", RIL_NOTIFY_DEVSPC_TECHHDRCHANNEL, Bytes().Dword(0).Word(0xFFFF).Word(0),
       {{RIL_MSG_TECHHDR_NOTIFY, 0x80000023u}},
       [] {
         RILTECHHDRINFO info;
         RilApiStatus status;
         ASSERT_TRUE(GetRilTechHdrinfo(&info, &status));
         EXPECT_EQ(info.dwChannel, 0xFFFFu);  // widened without sign
       }},
      {"EV-DO state", RIL_NOTIFY_DEVSPC_TECHHDRSTATE, Patterned(8, 3), {{RIL_MSG_TECHHDR_NOTIFY, 0x80000024u}}},
      {"EV-DO previous", RIL_NOTIFY_DEVSPC_TECHHDRPREV, Patterned(8, 4), {{RIL_MSG_TECHHDR_NOTIFY, 0x80000025u}}},
      {"EV-DO record without cache", RIL_NOTIFY_DEVSPC_TECHHDR26, {}, {{RIL_MSG_TECHHDR_NOTIFY, 0x80000026u}}},
      {"EV-DO AN authentication", RIL_NOTIFY_DEVSPC_TECHHDRANAUTH, Patterned(8, 5),
       {{RIL_MSG_TECHHDR_NOTIFY, 0x80000027u}}},
      {"EV-DO DRC value", RIL_NOTIFY_DEVSPC_TECHHDRDRCVAL, Patterned(8, 6), {{RIL_MSG_TECHHDR_NOTIFY, 0x80000028u}}},
      {"EV-DO DRC cover", RIL_NOTIFY_DEVSPC_TECHHDRDRCCOVER, Patterned(8, 7), {{RIL_MSG_TECHHDR_NOTIFY, 0x80000029u}}},
      {"EV-DO RRI", RIL_NOTIFY_DEVSPC_TECHHDRRRI, Bytes().Dword(0).Word(77).Word(0),
       {{RIL_MSG_TECHHDR_NOTIFY, 0x80000030u}},
       [] {
         // The value is the WORD after the leading DWORD. The next two rows show the limits: a
         // payload of an unexpected size still posts its message, while an empty one posts
         // nothing.
         RILTECHHDRINFO info;
         RilApiStatus status;
         ASSERT_TRUE(GetRilTechHdrinfo(&info, &status));
         EXPECT_EQ(info.dwRri, 77u);
       }},
      {"EV-DO record of a strange size", RIL_NOTIFY_DEVSPC_TECHHDRRRI, Patterned(100, 1),
       {{RIL_MSG_TECHHDR_NOTIFY, 0x80000030u}}},
      {"EV-DO record without payload", RIL_NOTIFY_DEVSPC_TECHHDRSECTOR, {}, {}},
      {"IOTA status", RIL_NOTIFY_IOTA_STATUS, iota, {{RIL_MSG_IOTA_STATUS_CHANGED, 0x80000031u}},
       [] {
         // Unlike the EV-DO records, this one keeps its first DWORD: the 9 is the status itself,
         // and the four WORDs follow it.
         RILIOTASTATUS info;
         RilApiStatus status;
         ASSERT_TRUE(GetIOTAStatus(&info, &status));
         EXPECT_EQ(info.dwStatus, 9u);
         EXPECT_EQ(info.rgwValues[3], 4);
       }},
      {"IOTA status without payload", RIL_NOTIFY_IOTA_STATUS, {}, {}},
      {"IOTA WAP push as the driver sends it", RIL_NOTIFY_IOTA_WAPPUSH, Patterned(132, 1),
       {{RIL_MSG_IOTA_WAP_URI, 0x80000032u}}},
      {"IOTA WAP push without payload", RIL_NOTIFY_IOTA_WAPPUSH, {}, {}},
      {"PA word 1", 0x80000033u, Words({11}), {{RIL_MSG_PDSM_PA_PARAM, 0}}},
      {"PA word 4", 0x80000034u, Words({14}), {{RIL_MSG_PDSM_PA_PARAM, 0}}},
      {"PA word 2", 0x80000035u, Words({12}), {{RIL_MSG_PDSM_PA_PARAM, 0}}},
      {"PA word 5", 0x80000036u, Words({15}), {{RIL_MSG_PDSM_PA_PARAM, 0}}},
      {"PA word 6", 0x80000037u, Words({16}), {{RIL_MSG_PDSM_PA_PARAM, 0}},
       [] {
         // The codes do not follow the word order: 0x80000033 to 0x80000037 fill words 1, 4, 2, 5
         // and 6. Each payload is 10 plus its word number, so a swapped pair shows at once. Word 3
         // is filled by the location status notification further down.
         PDSMPAPARAM pa;
         RilApiStatus status;
         ASSERT_TRUE(GetRilPAParam(&pa, &status));
         EXPECT_EQ(pa.rgdwWords[1], 11u);
         EXPECT_EQ(pa.rgdwWords[2], 12u);
         EXPECT_EQ(pa.rgdwWords[4], 14u);
         EXPECT_EQ(pa.rgdwWords[5], 15u);
         EXPECT_EQ(pa.rgdwWords[6], 16u);
       }},
      {"position data", 0x80000038u, Patterned(80, 9), {{RIL_MSG_PDSM_PD_DATA, 0}},
       [] {
         // DWORD 14 starts at byte 56, whose value is 9 + 56 * 3 = 177, or 0xB1. With the next
         // three bytes it reads 0xBAB7B4B1, which shows that the block is copied from its first
         // byte on.
         DWORD data[RIL_PD_DATA_WORDS] = {};
         RilApiStatus status;
         ASSERT_TRUE(GetRilPDData(data, &status));
         const auto bytes = Patterned(80, 9);
         EXPECT_EQ(data[14], static_cast<DWORD>(bytes[56] | bytes[57] << 8 | bytes[58] << 16 | bytes[59] << 24));
       }},
      {"position done", 0x80000039u, {}, {{RIL_MSG_PDSM_PD_DONE, 0}}},
      {"position ended", 0x80000040u, Words({6}), {{RIL_MSG_PDSM_PD_END, 6}}},
      {"position begun", 0x80000041u, {}, {{RIL_MSG_PDSM_PD_BEGIN, 0}}},
      {"position update failed", 0x80000042u, {}, {{RIL_MSG_PDSM_PD_UPDATE_FAILURE, 0}}},
      {"download data", 0x80000043u, Words({1, 2, 3}), {{RIL_MSG_PDSM_PD_DLD_DATA, 0}},
       [] {
         // The payload holds only three words, fewer than the buffer; the words after them read as
         // 0.
         DWORD data[RIL_PD_DLD_DATA_WORDS] = {};
         RilApiStatus status;
         ASSERT_TRUE(GetRilPDDLDData(data, &status));
         EXPECT_EQ(data[2], 3u);
         EXPECT_EQ(data[3], 0u);
       }},
      {"download done", 0x80000044u, {}, {{RIL_MSG_PDSM_PD_DLD_DONE, 0}}},
      {"download ended", 0x80000045u, Words({3}), {{RIL_MSG_PDSM_PD_DLD_END, 3}}},
      {"call byte counter", RIL_NOTIFY_DEVSPC_CALL_BYTE_COUNTER, Words({20, 1, 2, 3, 4}), {{RIL_MSG_CALL_BYTE_CTR, 0}}},
      {"EV-DO network type", RIL_NOTIFY_DEVSPC_EVDO_NETWORKTYPE, Words({4}), {},
       [] { EXPECT_EQ(Status().m_dwEVDONetworkType, 4u); }},
      {"location status", RIL_NOTIFY_DEVSPC_LOCATION_STATUS, Words({1}),
       {{RIL_MSG_STATUS_CHANGED, 0}, {RIL_MSG_PDSM_PA_PARAM, 0}},
       [] {
         // One notification changes two places, the status record and word 3 of the PA parameters,
         // and so posts two messages, the status change first.
         EXPECT_EQ(Status().m_dwLocationStatus, 1u);
         PDSMPAPARAM pa;
         RilApiStatus status;
         ASSERT_TRUE(GetRilPAParam(&pa, &status));
         EXPECT_EQ(pa.rgdwWords[3], 1u);
       }},
      {"roam status", RIL_NOTIFY_DEVSPC_ROAM_STATUS, Words({2}), {{RIL_MSG_STATUS_CHANGED, 0}},
       [] { EXPECT_EQ(Status().m_dwRoamStatus, 2u); }},
      {"power-save bits", RIL_NOTIFY_DEVSPC_POWER_SAVE_MODE, Words({3}), {}},
      {"a code between position done and ended", 0x8000003Au, Words({1}), {}},
      {"an unknown code", 0x80001234u, Words({1}), {}},
  };
}

TEST_F(RilNotifyTest, EachNotificationUpdatesItsRecordAndPostsItsMessage) {
  OpenSession();
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<Posted> posted = NotifyAndCollect(c.code, c.payload);
    // Stops at a different count, because the loop below uses the same index for both lists.
    ASSERT_EQ(posted.size(), c.posts.size());
    for (size_t i = 0; i < posted.size(); ++i) {
      EXPECT_EQ(posted[i].name, std::u16string(c.posts[i].name));
      EXPECT_EQ(posted[i].wParam, c.posts[i].wParam);
    }
    // Runs after the posts have been collected, so the notification has been handled when the
    // stored values are read.
    c.check();
  }
}

TEST_F(RilNotifyTest, ThePresenceNotificationDoesNotEndARequestsWait) {
  OpenSession();
  NoAnswer(IOCTL_RIL_HANGUP);
  RilApiStatus status;
  auto call = Async([&] { return HangUp(&status); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  // Sent while the hang-up is waiting. If it ended the wait, the call would return before its own
  // answer and the code 3 below would be missing.
  NotifyAndCollect(RIL_NOTIFY_RADIOPRESENCECHANGED, Words({1}));
  AnswerId(Requests().back().id, RIL_RESULT_ERROR, Words({0x81000501u}));
  ASSERT_TRUE(Done(call));
  EXPECT_FALSE(call.get());
  EXPECT_EQ(status.code, 3);  // its own answer, not the presence
}

// The call-state machine, fed by call-list notifications one list at a time.
struct CallCase {
  // Feeds a series of call lists to a new session and describes the record after the last one.
  // Each entry of a list is a call type and its status, where status 0 means that the call has
  // ended.
  const char* name;
  std::vector<std::vector<Call>> lists;  // all but the last bring the machine to its state
  DWORD type;
  DWORD other;  // m_dwNonDataCallStatus
  DWORD data;   // m_dwDataCallStatus
  DWORD event;
  bool posted;  // the last list posted RIL_STATUS_CHANGED
};

// Types 2 and 10 act as data, the others as non-data. A data call joined with type 5 gives 0x200,
// with 1 or 9 gives 0x100, with 7 or 8 gives 0x300. A leg listed with status 0 is not the same as
// a leg missing from the list: when the data leg of a combined call ends with {2, 0} the event
// stays 1, but when it is simply absent the event becomes 2.
const CallCase kCallCases[] = {
    {"voice call begins", {{{5, 2}}}, 5, 2, 0, 1, true},
    {"data joins the voice call", {{{5, 2}}, {{5, 2}, {2, 1}}}, 0x200, 2, 1, 1, true},
    {"voice leg gone from the list", {{{5, 2}}, {{5, 2}, {2, 1}}, {{2, 1}}}, 2, 0, 1, 2, true},
    {"all calls gone", {{{5, 2}}, {{5, 2}, {2, 1}}, {{2, 1}}, {}}, 0, 0, 0, 2, true},
    {"data down while idle", {{{2, 0}}}, 0, 0, 0, 0, false},
    {"data call ends", {{{2, 1}}, {{2, 0}}}, 2, 0, 0, 1, true},
    {"voice call ends", {{{5, 2}}, {{5, 0}}}, 5, 0, 0, 2, true},
    {"voice down while data only", {{{2, 1}}, {{5, 0}}}, 2, 0, 1, 1, false},
    {"voice joins the data call", {{{2, 1}}, {{2, 1}, {5, 2}}}, 0x200, 2, 1, 1, true},
    {"type 1 with data", {{{1, 1}}, {{1, 1}, {10, 1}}}, 0x100, 1, 1, 1, true},
    {"type 9 with data", {{{10, 1}}, {{10, 1}, {9, 1}}}, 0x100, 1, 1, 1, true},
    {"type 7 with data", {{{7, 1}}, {{7, 1}, {2, 1}}}, 0x300, 1, 1, 1, true},
    {"type 8 with data", {{{2, 1}}, {{2, 1}, {8, 3}}}, 0x300, 3, 1, 1, true},
    {"data leg of a combined call ends", {{{5, 2}}, {{5, 2}, {2, 1}}, {{5, 2}, {2, 0}}}, 5, 2, 0, 1, true},
    {"voice leg of a combined call ends", {{{5, 2}}, {{5, 2}, {2, 1}}, {{5, 0}, {2, 1}}}, 2, 0, 1, 2, true},
    {"combined call unchanged", {{{5, 2}}, {{5, 2}, {2, 1}}, {{5, 2}, {2, 1}}}, 0x200, 2, 1, 1, false},
    {"voice alone left of a combined call", {{{5, 2}}, {{5, 2}, {2, 1}}, {{5, 1}}}, 5, 1, 0, 2, true},
    {"three calls change nothing", {{{5, 2}}, {{5, 2}, {2, 1}, {1, 1}}}, 5, 2, 0, 1, false},
    {"voice status changes", {{{5, 2}}, {{5, 1}}}, 5, 1, 0, 1, true},
};

TEST_F(RilNotifyTest, CallListsDriveTheCallStateMachine) {
  OpenSession();
  for (const CallCase& c : kCallCases) {
    SCOPED_TRACE(c.name);
    // The machine keeps its state between lists, so each case needs a new client; otherwise it
    // would start from the calls of the case before.
    commonkit::rilcontrol::ResetClients();
    OpenSession();
    std::vector<Posted> posted;
    // Each pass replaces the collected posts, so afterwards they belong to the last list only,
    // which is what c.posted describes.
    for (const auto& list : c.lists) posted = NotifyAndCollect(RIL_NOTIFY_DEVSPC_CALL_LIST, CallList(list));
    const RilStatus rs = Status();
    EXPECT_EQ(rs.m_dwCallType, c.type);
    EXPECT_EQ(rs.m_dwNonDataCallStatus, c.other);
    EXPECT_EQ(rs.m_dwDataCallStatus, c.data);
    EXPECT_EQ(rs.m_dwCallEvent, c.event);
    EXPECT_EQ(posted.size(), c.posted ? 1u : 0u);
    if (!posted.empty()) {
      EXPECT_EQ(posted[0].name, std::u16string(RIL_MSG_STATUS_CHANGED));
    }
  }
}

TEST_F(RilNotifyTest, TheCallListAnswerRunsTheSameMachineWithoutPosting) {
  ScriptRadioOn();
  // Scripted after ScriptRadioOn, since the latest matching rule decides which call list the open
  // receives.
  Answer(RIL_RESULT_OK, CallList({{7, 1}}), IOCTL_RIL_GETCALLLIST);
  const RilStatus rs = Status();  // the open reads the call list by request
  EXPECT_EQ(rs.m_dwCallType, 7u);
  EXPECT_EQ(rs.m_dwNonDataCallStatus, 1u);
  EXPECT_EQ(rs.m_dwCallEvent, 1u);
  // The record changed just as it does for a notification, but the answer to a request is not
  // announced to other programs.
  EXPECT_TRUE(Posts().empty());
}

TEST_F(RilNotifyTest, EveryProgramUsingTheApiPostsEachMessage) {
  ScriptRadioOn();
  // Two process ids make two clients, each with its own session, hence the two opens counted
  // below.
  for (DWORD pid : {4101u, 4102u}) {
    kwtest::RunAsProgram(pid, u"program", [] {
      RilStatus rs;
      RilApiStatus status;
      EXPECT_TRUE(GetRilStatus(&rs, &status));
    });
  }
  EXPECT_EQ(Counters().opens, 2);
  // Counted before the notification so that posts made during the opens do not mix with the two
  // expected now.
  const size_t before = Posts().size();
  Notify(RIL_NOTIFY_DEVSPC_ROAM_STATUS, Words({1}));
  // A single driver notification must produce two posts, one from each program's session. A
  // listener therefore can get the same message several times and has to treat it as a hint to
  // read the status again.
  ASSERT_TRUE(WaitPosts(before + 2));
  const auto posts = Posts();
  EXPECT_EQ(posts[before].name, std::u16string(RIL_MSG_STATUS_CHANGED));
  EXPECT_EQ(posts[before + 1].name, std::u16string(RIL_MSG_STATUS_CHANGED));
}

#if __has_include("winuser.h")

// Needs no handling of its own, because the test takes the messages straight from the queue and
// never dispatches them.
LRESULT QuietProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(RilNotifyTest, ATopLevelWindowReceivesTheRegisteredMessages) {
  WNDCLASSW cls = {};
  cls.lpfnWndProc = &QuietProc;
  cls.lpszClassName = u"RilNotifyTestWindow";
  RegisterClassW(&cls);
  // Created without a parent, which makes it a top-level window, and before the notification is
  // sent, since a broadcast reaches only windows that exist at that moment.
  HWND hwnd = CreateWindowExW(0, u"RilNotifyTestWindow", u"listener", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(hwnd, nullptr);
  OpenSession();
  // Registering the same string again gives the same number, so these ids equal those the client
  // posts with.
  const UINT statusChanged = RegisterWindowMessageW(u"RIL_STATUS_CHANGED");
  const UINT paParam = RegisterWindowMessageW(u"RIL_PDSM_PA_PARAM");
  ASSERT_NE(statusChanged, 0u);
  NotifyAndCollect(RIL_NOTIFY_DEVSPC_LOCATION_STATUS, Words({1}));
  std::vector<UINT> got;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Registered messages have numbers from 0xC000 up, so this leaves out the system's own. The
    // window is compared as well, because the peek with a null handle returns messages for any
    // window of this thread.
    if (msg.hwnd == hwnd && msg.message >= 0xC000) {
      got.push_back(msg.message);
      EXPECT_EQ(msg.lParam, 0);
    }
  }
  // Guards the two element reads below; more messages than two are accepted.
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[0], statusChanged);
  EXPECT_EQ(got[1], paParam);
  // The window has to go first, as a class cannot be unregistered while a window of it exists.
  DestroyWindow(hwnd);
  UnregisterClassW(u"RilNotifyTestWindow", nullptr);
}

#endif

}  // namespace
