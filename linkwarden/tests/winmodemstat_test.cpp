// linkwarden's asynchronous RIL client: the requests it makes, how results
// find their requests, what reaches the window (and that the window owns the
// data it is given), the power state and its event, the call-state machine,
// the error-result encoding and the fatal proxy error.
#include <gtest/gtest.h>

#include <thread>

#include "host/clock.h"
#include "host/testing.h"
#include "lw_test_support.h"

namespace {

using namespace lwtest;

class ModemClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::process::Reset();
    m_listener = std::make_unique<Listener>();
    ASSERT_EQ(m_modem.Init(m_listener->Handle()), S_OK);
    // The three requests of the start.
    EXPECT_EQ(m_proxy.Names(), (std::vector<std::string>{"GetEquipmentState", "GetCallList", "GetRegistrationStatus"}));
    for (const ProxyRequest& request : m_proxy.Requests()) m_proxy.Result(request.id, RIL_RESULT_OK, Words({0}));
    m_proxy.Clear();
    m_listener->Clear();
  }
  void TearDown() override {
    m_modem.Deinit();
    m_listener.reset();
    host::process::Reset();
  }
  // The call events (wParam, lParam) the window heard.
  std::vector<std::pair<WPARAM, LPARAM>> CallEvents() {
    std::vector<std::pair<WPARAM, LPARAM>> events;
    for (const Heard& heard : m_listener->Messages()) {
      if (heard.msg == WM_MODEM_CALL_EVENT) events.emplace_back(heard.wParam, heard.lParam);
    }
    return events;
  }

  FakeProxy m_proxy;
  CResultList m_results;
  CWinModemStat m_modem{m_results, m_proxy};
  std::unique_ptr<Listener> m_listener;
};

TEST_F(ModemClientTest, OpensOneSessionForEveryClassAndClosesItOnce) {
  EXPECT_EQ(m_proxy.Classes(), 0x80FF0000u);
  EXPECT_TRUE(m_proxy.Open());
  m_modem.Deinit();
  m_modem.Deinit();
  EXPECT_EQ(m_proxy.Deinitialized(), 1);
  EXPECT_EQ(m_modem.GetCallList(), E_FAIL) << "no session, no request";
  EXPECT_FALSE(m_modem.GetNetworkTime());
  EXPECT_EQ(m_modem.EndEmergencyMode(), E_FAIL);
}

TEST_F(ModemClientTest, DeviceSpecificRequestsAreTheRecordsTheDriverTakes) {
  ASSERT_GT(m_modem.ExecSimpleDevSpecific(kDsGetCarrierIndex), 0);
  EXPECT_EQ(m_proxy.Last("DevSpecific").bytes, Words({46}));
  ASSERT_TRUE(m_modem.StartDMMode(1));
  EXPECT_EQ(m_proxy.Last("DevSpecific").bytes, Words({12, 42, 1}));
  ASSERT_TRUE(m_modem.StopDMMode());
  EXPECT_EQ(m_proxy.Last("DevSpecific").bytes, Words({43}));
  ASSERT_EQ(m_modem.EndEmergencyMode(), 0);
  EXPECT_EQ(m_proxy.Last("DevSpecific").bytes, Words({12, 44, 0}));
  ASSERT_GT(m_modem.ReadNvItem(2), 0);
  std::vector<BYTE> readItem = Words({17, 17, 2, 0});
  readItem.push_back(0);  // the spare byte
  EXPECT_EQ(m_proxy.Last("DevSpecific").bytes, readItem);
  ASSERT_GT(m_modem.SendUssd(u"*12#", 4), 0);
  const std::vector<BYTE> text = {'*', 0, '1', 0, '2', 0, '#', 0};
  EXPECT_EQ(m_proxy.Last("SendSupServiceData").bytes, text);

  // Only the ids whose answers the client reads are listed.
  const size_t before = m_results.Count();
  ASSERT_GT(m_modem.ExecSimpleDevSpecific(45), 0);
  EXPECT_EQ(m_results.Count(), before);
  ASSERT_GT(m_modem.ExecSimpleDevSpecific(kDsGetMinActiveState), 0);
  EXPECT_EQ(m_results.Count(), before + 1);
}

TEST_F(ModemClientTest, ErrorResultsCarryTheRequestInLParam) {
  struct Case {
    const char* name;
    DWORD funcId;
    DWORD index;
    std::vector<BYTE> data;
    LPARAM expected;
  };
  const Case cases[] = {
      {"read item with data 03", CResultListElement::RIL_DEVSPECIFIC, 17, {3, 7, 0, 0x81}, 0x03110008},
      {"write item with data 05", CResultListElement::RIL_DEVSPECIFIC, 18, {5}, 0x05120008},
      {"read item without data", CResultListElement::RIL_DEVSPECIFIC, 17, {}, 0x00110008},
      {"activation state", CResultListElement::RIL_DEVSPECIFIC, 51, {9, 9, 9, 9}, 0x00330008},
      {"network time", CResultListElement::RIL_GETSYSTEMTIME, 0, {1, 2, 3, 4}, 54},
      {"no listed request", CResultListElement::RIL_NONE, 0, {1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LPARAM lParam = CWinModemStat::ErrorResultParam(c.funcId, c.index, c.data.data(),
                                                          static_cast<DWORD>(c.data.size()));
    EXPECT_EQ(lParam, c.expected);
    BYTE detail[2] = {0xEE, 0xEE};
    EXPECT_EQ(CWinModemStat::GetDetailErrorCode(detail, lParam, c.funcId), c.funcId == 8 ? TRUE : FALSE);
    if (c.funcId == 8) {
      EXPECT_EQ(detail[0], c.index);
      EXPECT_EQ(detail[1], c.index == 17 || c.index == 18 ? (c.data.empty() ? 0 : c.data[0]) : 0);
    }
  }

  // Through the result callback: the read of item 1 refused by the driver.
  const HRESULT id = m_modem.ReadNvItem(1);
  ASSERT_GT(id, 0);
  m_proxy.Result(id, RIL_RESULT_ERROR, Words({0x81000703}));
  // An unknown command id is reported with lParam 0.
  m_proxy.Result(9999, RIL_RESULT_ERROR, Words({0x81000705}));
  const std::vector<Heard> heard = m_listener->Messages();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].msg, WM_MODEM_ERROR_RESULT);
  EXPECT_EQ(heard[0].wParam, RIL_RESULT_ERROR);
  EXPECT_EQ(heard[0].lParam, 0x03110008);
  EXPECT_EQ(heard[1].lParam, 0);
  EXPECT_EQ(m_results.Count(), 0u) << "the answered request left the list";
}

TEST_F(ModemClientTest, ResultsReachTheWindowAsTheirMessages) {
  // Subscriber number: the text at offset 24 of the first record.
  RILSUBSCRIBERINFO subscriber{};
  subscriber.cbSize = sizeof(subscriber);
  wcscpy(subscriber.raAddress.wszAddress, u"8585551234");
  std::vector<BYTE> record(sizeof(subscriber));
  std::memcpy(record.data(), &subscriber, sizeof(subscriber));
  HRESULT id = m_modem.GetSubscriberNumber();
  m_proxy.Result(id, RIL_RESULT_OK, record);
  // Registration status, network time, activation state, DM mode on and off.
  id = m_modem.GetRegistrationStatus();
  m_proxy.Result(id, RIL_RESULT_OK, Words({5}));
  SYSTEMTIME time{2009, 6, 2, 30, 12, 30, 15, 0};
  std::vector<BYTE> timeBytes(sizeof(time));
  std::memcpy(timeBytes.data(), &time, sizeof(time));
  ASSERT_TRUE(m_modem.GetNetworkTime());
  m_proxy.Result(m_proxy.Last("GetSystemTime").id, RIL_RESULT_OK, timeBytes);
  id = m_modem.ExecSimpleDevSpecific(kDsGetMinActiveState);
  m_proxy.Result(id, RIL_RESULT_OK, Words({1}));
  ASSERT_TRUE(m_modem.StartDMMode(1));
  EXPECT_FALSE(m_modem.IsDMModeOn());
  m_proxy.Result(m_proxy.Last("DevSpecific").id, RIL_RESULT_OK, Words({0, 1}));
  EXPECT_TRUE(m_modem.IsDMModeOn());
  ASSERT_TRUE(m_modem.StopDMMode());
  m_proxy.Result(m_proxy.Last("DevSpecific").id, RIL_RESULT_OK);
  EXPECT_FALSE(m_modem.IsDMModeOn());

  const std::vector<Heard> heard = m_listener->Messages();
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ(heard[0].msg, WM_MODEM_SUBSCRIBER_NUMBER);
  const std::vector<BYTE> number = {'8', 0, '5', 0, '8', 0, '5', 0, '5', 0, '5', 0,
                                    '1', 0, '2', 0, '3', 0, '4', 0, 0,   0};
  EXPECT_EQ(heard[0].data, number);
  EXPECT_EQ(heard[1].msg, WM_MODEM_REGISTRATION);
  EXPECT_EQ(heard[1].wParam, 5u);
  EXPECT_EQ(m_modem.RegistrationStatus(), 5u);
  EXPECT_EQ(heard[2].msg, WM_MODEM_SYSTEM_TIME);
  EXPECT_EQ(heard[2].data, timeBytes);
  EXPECT_EQ(heard[3].msg, WM_MODEM_MIN_ACTIVE_STATE);
  EXPECT_EQ(heard[3].data, Words({1}));
}

TEST_F(ModemClientTest, ShortOrOddDataIsNotHandedOn) {
  // A packet-data state of two bytes, a refusal record of four, a number
  // answer shorter than its text's place: nothing reaches the window.
  m_proxy.Notify(RIL_NOTIFY_PACKETDATASTATUS_ADV, {1, 0});
  m_proxy.Notify(RIL_NOTIFY_DEVSPC_PDP_INACTIVE_FAIL, Words({1}));
  m_proxy.Result(m_modem.GetSubscriberNumber(), RIL_RESULT_OK, Words({1064, 0, 0}));
  EXPECT_TRUE(m_listener->Messages().empty());

  // A USSD record that claims more than arrived is handed on with the size
  // that arrived.
  std::vector<BYTE> ussd = Words({200, RIL_PARAM_SSDI_STATUS | RIL_PARAM_SSDI_DATA, 1});
  for (char c : std::string("Balance")) {
    ussd.push_back(static_cast<BYTE>(c));
    ussd.push_back(0);
  }
  m_proxy.Notify(RIL_NOTIFY_SUPSERVICEDATA, ussd);
  const std::vector<Heard> heard = m_listener->Messages();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].msg, WM_MODEM_USSD);
  EXPECT_EQ(FakeProxy::WordOf(heard[0].data, 0), ussd.size());
  EXPECT_EQ(heard[0].data.size(), ussd.size());
}

TEST_F(ModemClientTest, PowerStateFromAnswersAndNotifications) {
  HANDLE onOff = m_modem.ModemOnOffEvent();
  ASSERT_NE(onOff, nullptr);
  struct Case {
    const char* name;
    bool notification;
    DWORD params;
    DWORD radioSupport;
    DWORD eqState;
    DWORD expected;  // power state afterwards
    bool eventSet;
    bool messageSent;
  };
  const Case cases[] = {
      {"answer: radio off", false, 7, 1, 1, kPowerOff, false, true},
      {"answer: radio on, full", false, 7, 2, 2, kPowerOn, true, true},
      {"answer: radio on, minimum", false, 7, 2, 1, kPowerOn, true, true},
      {"answer: radio support 3", false, 7, 3, 2, kPowerRadioSupport3, true, true},
      {"answer: radio support 5", false, 7, 5, 2, kPowerOff, false, true},
      {"answer: radio on, other state keeps it", false, 7, 2, 4, kPowerOff, false, true},
      {"notification: unknown", true, 7, 0, 2, kPowerUnknown, false, true},
      {"notification: on", true, 7, 2, 2, kPowerOn, true, true},
      {"notification: off", true, 7, 1, 1, kPowerOff, false, true},
      {"notification: 3", true, 7, 3, 2, kPowerRadioSupport3, true, true},
      {"notification without bit 2 changes nothing", true, 5, 2, 2, kPowerRadioSupport3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetEvent(onOff);
    if (c.notification) {
      if (c.messageSent) {
        // An event left set from before is reset by a report that is not on.
        SetEvent(onOff);
      }
      m_proxy.Notify(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, EquipmentState(c.params, c.radioSupport, c.eqState));
    } else {
      SetEvent(onOff);
      m_proxy.Result(m_modem.GetEquipmentState(), RIL_RESULT_OK, EquipmentState(c.params, c.radioSupport, c.eqState));
    }
    EXPECT_EQ(m_modem.PowerState(), c.expected);
    if (c.messageSent) {
      EXPECT_EQ(WaitForSingleObject(onOff, 0) == WAIT_OBJECT_0, c.eventSet);
    }
    const std::vector<Heard> heard = m_listener->Messages();
    ASSERT_EQ(heard.size(), c.messageSent ? 1u : 0u);
    if (c.messageSent) {
      EXPECT_EQ(heard[0].msg, c.notification ? WM_MODEM_POWER_CHANGED : WM_MODEM_EQUIPMENT_STATE);
      EXPECT_EQ(heard[0].wParam, c.expected);
    }
    m_listener->Clear();
  }
}

TEST_F(ModemClientTest, TheModemTurningOffEndsTheCallsItStillHeld) {
  m_proxy.Notify(RIL_NOTIFY_DISCONNECT, Words({0x00051003}));
  EXPECT_EQ(m_modem.LastDisconnectCode(), 0x1003) << "the low 16 bits";
  m_proxy.Result(m_proxy.Last("GetCallList").id, RIL_RESULT_OK, CallList({{kCallTypeVoice, RIL_CALLSTAT_ACTIVE}}));
  ASSERT_EQ(m_modem.CallType(), kCallTypeVoice);
  m_listener->Clear();
  m_proxy.Notify(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, EquipmentState(7, 1, 1));
  EXPECT_EQ(m_modem.CallType(), 0u);
  EXPECT_EQ(m_modem.NonDataCallStatus(), 0u);
  EXPECT_EQ(m_modem.LastDisconnectCode(), 1);
  EXPECT_EQ(CallEvents(), (std::vector<std::pair<WPARAM, LPARAM>>{{kCallEventEnd, 1}}));
}

// UpdateCallTypeAndStatus: each of the 16 rules, reached from the call type
// the steps before leave, and the combined types.
TEST_F(ModemClientTest, CallStateMachine) {
  struct Step {
    DWORD type;
    DWORD status;
    DWORD numCall;
  };
  struct Case {
    const char* name;
    std::vector<Step> before;
    Step call;
    int event;
    DWORD callType;  // afterwards
    DWORD nonData;
    DWORD data;
  };
  const DWORD A = RIL_CALLSTAT_ACTIVE;
  const Case cases[] = {
      // data call, connected
      {.name = "data on voice", .before = {{1, A, 1}}, .call = {2, A, 2}, .event = 1, .callType = 256, .nonData = A, .data = A},
      {.name = "data on data", .before = {{2, A, 1}}, .call = {2, A, 1}, .event = 0, .callType = 2, .nonData = 0, .data = A},
      {.name = "data on combined, both listed", .before = {{1, A, 1}, {2, A, 2}}, .call = {2, A, 2}, .event = 0, .callType = 256, .nonData = A, .data = A},
      {.name = "data on combined, alone", .before = {{1, A, 1}, {2, A, 2}}, .call = {2, A, 1}, .event = 2, .callType = 2, .nonData = 0, .data = A},
      {.name = "data on nothing", .before = {}, .call = {10, A, 1}, .event = 1, .callType = 10, .nonData = 0, .data = A},
      // data call, not connected
      {.name = "data ends on voice", .before = {{1, A, 1}}, .call = {2, 0, 2}, .event = 0, .callType = 1, .nonData = A, .data = 0},
      {.name = "data ends on data", .before = {{2, A, 1}}, .call = {2, 0, 1}, .event = 2, .callType = 2, .nonData = 0, .data = 0},
      {.name = "data ends on combined", .before = {{1, A, 1}, {2, A, 2}}, .call = {2, 0, 2}, .event = 2, .callType = 2, .nonData = A, .data = 0},
      {.name = "data ends on nothing", .before = {}, .call = {2, 0, 1}, .event = 0, .callType = 0, .nonData = 0, .data = 0},
      // voice-like call, connected
      {.name = "voice on voice", .before = {{1, A, 1}}, .call = {5, A, 1}, .event = 0, .callType = 1, .nonData = A, .data = 0},
      {.name = "voice on data", .before = {{2, A, 1}}, .call = {1, A, 2}, .event = 1, .callType = 256, .nonData = A, .data = A},
      {.name = "voice on combined, both listed", .before = {{2, A, 1}, {1, A, 2}}, .call = {1, A, 2}, .event = 0, .callType = 256, .nonData = A, .data = A},
      {.name = "voice on combined, alone", .before = {{2, A, 1}, {1, A, 2}}, .call = {1, A, 1}, .event = 2, .callType = 1, .nonData = A, .data = 0},
      {.name = "voice on nothing", .before = {}, .call = {7, A, 1}, .event = 1, .callType = 7, .nonData = A, .data = 0},
      // voice-like call, not connected
      {.name = "voice ends on voice", .before = {{1, A, 1}}, .call = {1, 0, 1}, .event = 2, .callType = 1, .nonData = 0, .data = 0},
      {.name = "voice ends on data", .before = {{2, A, 1}}, .call = {1, 0, 2}, .event = 0, .callType = 2, .nonData = 0, .data = A},
      {.name = "voice ends on combined", .before = {{2, A, 1}, {1, A, 2}}, .call = {1, 0, 2}, .event = 2, .callType = 1, .nonData = 0, .data = A},
      {.name = "voice ends on nothing", .before = {}, .call = {1, 0, 1}, .event = 0, .callType = 0, .nonData = 0, .data = 0},
      // the combined types
      {.name = "5 with data", .before = {{5, A, 1}}, .call = {2, A, 2}, .event = 1, .callType = 512, .nonData = A, .data = A},
      {.name = "9 with data", .before = {{2, A, 1}}, .call = {9, A, 2}, .event = 1, .callType = 256, .nonData = A, .data = A},
      {.name = "7 with data", .before = {{7, A, 1}}, .call = {10, A, 2}, .event = 1, .callType = 768, .nonData = A, .data = A},
      {.name = "8 with data", .before = {{10, A, 1}}, .call = {8, A, 2}, .event = 1, .callType = 768, .nonData = A, .data = A},
      {.name = "fax on data keeps the type", .before = {{2, A, 1}}, .call = {3, A, 2}, .event = 1, .callType = 2, .nonData = A, .data = A},
      // no event of its own, but a status changed: the type is told again
      {.name = "data on data, held", .before = {{2, A, 1}}, .call = {2, RIL_CALLSTAT_ONHOLD, 1}, .event = 1, .callType = 2, .nonData = 0, .data = RIL_CALLSTAT_ONHOLD},
      {.name = "three calls are not handled", .before = {{1, A, 1}}, .call = {2, A, 3}, .event = 0, .callType = 1, .nonData = A, .data = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CResultList results;
    FakeProxy proxy;
    CWinModemStat modem(results, proxy);
    ASSERT_EQ(modem.Init(m_listener->Handle()), S_OK);
    for (const Step& step : c.before) modem.UpdateCallTypeAndStatus(step.type, step.status, step.numCall);
    m_listener->Clear();
    EXPECT_EQ(modem.UpdateCallTypeAndStatus(c.call.type, c.call.status, c.call.numCall), c.event);
    EXPECT_EQ(modem.CallType(), c.callType);
    EXPECT_EQ(modem.NonDataCallStatus(), c.nonData);
    EXPECT_EQ(modem.DataCallStatus(), c.data);
    std::vector<std::pair<WPARAM, LPARAM>> expected;
    if (c.event == 1) expected.emplace_back(1, c.callType);
    if (c.event == 2) expected.emplace_back(2, modem.LastDisconnectCode());
    EXPECT_EQ(CallEvents(), expected);
    modem.Deinit();
  }
}

TEST_F(ModemClientTest, CallListsDriveTheMachine) {
  m_proxy.Notify(RIL_NOTIFY_DISCONNECT, Words({16}));
  // A data call of type 10 connects while no call exists.
  m_proxy.Result(m_proxy.Last("GetCallList").id, RIL_RESULT_OK, CallList({{10, RIL_CALLSTAT_ACTIVE}}));
  EXPECT_EQ(m_modem.CallType(), 10u);
  // A voice call joins: combined type 256.
  m_proxy.Notify(RIL_NOTIFY_CALLSTATECHANGED);
  m_proxy.Result(m_proxy.Last("GetCallList").id, RIL_RESULT_OK,
                 CallList({{1, RIL_CALLSTAT_ACTIVE}, {10, RIL_CALLSTAT_ACTIVE}}));
  EXPECT_EQ(m_modem.CallType(), 256u);
  // Both still there, the data call now dormant with the same status: no event.
  m_listener->Clear();
  m_proxy.Notify(RIL_NOTIFY_CALLSTATECHANGED);
  m_proxy.Result(m_proxy.Last("GetCallList").id, RIL_RESULT_OK,
                 CallList({{1, RIL_CALLSTAT_ACTIVE}, {10, RIL_CALLSTAT_ACTIVE}}));
  EXPECT_TRUE(CallEvents().empty());
  // An empty list: both statuses 0 and one call end with the last code.
  m_proxy.Notify(RIL_NOTIFY_DISCONNECT, Words({4101}));
  m_proxy.Result(m_proxy.Last("GetCallList").id, RIL_RESULT_OK, {});
  EXPECT_EQ(m_modem.CallType(), 0u);
  EXPECT_EQ(m_modem.NonDataCallStatus(), 0u);
  EXPECT_EQ(m_modem.DataCallStatus(), 0u);
  EXPECT_EQ(CallEvents(), (std::vector<std::pair<WPARAM, LPARAM>>{{2, 4101}}));
  // Another empty list changes nothing.
  m_proxy.Notify(RIL_NOTIFY_DIAL);
  m_proxy.Result(m_proxy.Last("GetCallList").id, RIL_RESULT_OK, {});
  EXPECT_EQ(CallEvents().size(), 1u);
}

// A burst of requests after the DM-mode request: the DM-mode request stays
// listed, and its result sets the flag.
TEST_F(ModemClientTest, ABurstOfRequestsLeavesAPendingRequestListed) {
  ASSERT_TRUE(m_modem.StartDMMode(1));
  const HRESULT dm = m_proxy.LastDevSpecific(kDsStartDmMode).id;
  // 300 call-state notifications: each asks for the call list.
  for (int i = 0; i < 300; ++i) m_proxy.Notify(RIL_NOTIFY_CALLSTATECHANGED);
  m_proxy.Result(dm, RIL_RESULT_OK, Words({0}));
  EXPECT_TRUE(m_modem.IsDMModeOn()) << "the DM-mode result found its request";
}

// The list is bounded: a request over the bound is refused (not issued)
// while every listed one may still be answered; only requests older than the
// driver's command time-out ("TimeoutAPIDefault", 10000 ms unless set) make
// room. Age alone drops nothing.
TEST_F(ModemClientTest, ThePendingBoundRefusesNewRequestsAndDropsOnlyThosePastTheDriverTimeOut) {
  host::testing::ManualClock clock;
  const HRESULT early = m_modem.GetCallList();
  ASSERT_GE(early, 0);
  host::clock::Advance(60u * 60u * 1000u);
  const HRESULT next = m_modem.GetRegistrationStatus();
  EXPECT_EQ(m_results.Count(), 2u) << "a request waiting an hour is still listed";
  m_proxy.Result(early, RIL_RESULT_OK, CallList({{1, RIL_CALLSTAT_ACTIVE}}));
  EXPECT_EQ(m_modem.CallType(), 1u) << "its late result is honoured";
  m_proxy.Result(next, RIL_RESULT_OK, Words({2}));
  ASSERT_EQ(m_results.Count(), 0u);

  // Full: the next request is refused before it reaches the proxy.
  const HRESULT first = m_modem.GetEquipmentState();
  while (m_results.Count() < 256) ASSERT_GE(m_modem.GetEquipmentState(), 0);
  m_proxy.Clear();
  EXPECT_EQ(m_modem.GetRegistrationStatus(), E_FAIL);
  EXPECT_TRUE(m_proxy.Requests().empty()) << "not issued";
  EXPECT_EQ(m_results.Count(), 256u);
  m_proxy.Result(first, RIL_RESULT_OK, EquipmentState(7, 2, 2));
  EXPECT_EQ(m_modem.PowerState(), static_cast<DWORD>(kPowerOn)) << "the first request was kept";

  // Just within the driver's time-out nothing is dropped; past it, the
  // requests the driver no longer answers make room.
  ASSERT_GE(m_modem.GetEquipmentState(), 0);
  host::clock::Advance(10000);
  EXPECT_EQ(m_modem.GetRegistrationStatus(), E_FAIL);
  host::clock::Advance(1);
  const HRESULT after = m_modem.GetRegistrationStatus();
  EXPECT_GE(after, 0);
  EXPECT_EQ(m_results.Count(), 1u);
  m_proxy.Result(after, RIL_RESULT_OK, Words({5}));
  EXPECT_EQ(m_modem.RegistrationStatus(), 5u);
}

// A longer driver time-out keeps the requests longer.
TEST_F(ModemClientTest, TheDriverTimeOutComesFromItsSetting) {
  host::testing::ManualClock clock;
  host::registry::Reset();
  std::string error;
  ASSERT_TRUE(host::registry::LoadText(
      "HandsetRegistry 1\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n\"TimeoutAPIDefault\"=dword:00007530\n", &error))
      << error;
  while (m_results.Count() < 256) ASSERT_GE(m_modem.GetEquipmentState(), 0);
  host::clock::Advance(20000);
  EXPECT_EQ(m_modem.GetCallList(), E_FAIL) << "within 30000 ms";
  host::clock::Advance(10001);
  EXPECT_GE(m_modem.GetCallList(), 0);
  host::registry::Reset();
}

TEST_F(ModemClientTest, NetworkTimeReportsWhetherTheProxyTookIt) {
  EXPECT_TRUE(m_modem.GetNetworkTime());
  m_proxy.Refuse("GetSystemTime", E_FAIL);
  EXPECT_FALSE(m_modem.GetNetworkTime());
  m_proxy.Refuse("GetCallList", E_INVALIDARG);
  EXPECT_EQ(m_modem.GetCallList(), E_FAIL);
}

TEST_F(ModemClientTest, AFatalProxyErrorEndsTheProgramWithANonZeroCode) {
  m_proxy.Throw("GetCallList");
  EXPECT_EQ(m_modem.GetCallList(), E_FAIL);
  EXPECT_FALSE(m_proxy.Open()) << "the session is closed";
  EXPECT_FALSE(m_modem.IsOpen());
  const auto terminations = host::process::Terminations();
  ASSERT_EQ(terminations.size(), 1u);
  EXPECT_EQ(terminations[0].processId, 0u) << "its own process";
  EXPECT_NE(terminations[0].exitCode, 0u);
  // The window was told to close, and the thread's loop to end.
  MSG message;
  bool closed = false;
  bool quit = false;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_CLOSE && message.hwnd == m_listener->Handle()) closed = true;
    if (message.message == WM_QUIT) quit = true;
  }
  EXPECT_TRUE(closed);
  EXPECT_TRUE(quit);
}

// The window's handler may run past the send's time-out (a message box, a
// long wait): what it reads then is still the data it was given.
TEST_F(ModemClientTest, AWindowOwnsTheDataItIsGivenAfterTheSendTimedOut) {
  host::testing::ManualClock clock;
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<HWND> window{nullptr};
  std::vector<BYTE> read;
  std::thread program([&] {
    Listener listener;
    listener.onMessage = [&](UINT msg) {
      if (msg != WM_MODEM_PDP_INACTIVE_FAIL) return;
      SetEvent(entered);
      WaitForSingleObject(release, INFINITE);
    };
    window = listener.Handle();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    const std::vector<Heard> heard = listener.Messages();
    if (!heard.empty()) read = heard.back().data;
  });
  while (window.load() == nullptr) std::this_thread::yield();
  CResultList results;
  FakeProxy proxy;
  CWinModemStat modem(results, proxy);
  ASSERT_EQ(modem.Init(window.load()), S_OK);

  std::thread delivery([&] {
    std::vector<BYTE> data = Words({1, 0});
    proxy.Notify(RIL_NOTIFY_DEVSPC_PDP_INACTIVE_FAIL, data);
    // The proxy's buffer is gone once the callback has returned.
    std::fill(data.begin(), data.end(), 0xEE);
  });
  // The send gives up after 4000 ms while the handler still runs.
  ASSERT_EQ(WaitForSingleObject(entered, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(4000));
  delivery.join();
  SetEvent(release);
  PostThreadMessageW(GetWindowThreadProcessId(window.load(), nullptr), WM_QUIT, 0, 0);
  program.join();
  EXPECT_EQ(read, Words({1, 0}));
  modem.Deinit();
  CloseHandle(entered);
  CloseHandle(release);
}

}  // namespace
