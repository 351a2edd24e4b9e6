// The data call seen from the driver core: the wait for the modem's answer on
// the dial-up port (played by a stand-in serial peer), the dormancy poll, the
// periodic modem debug report and the end of these threads at unload.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <host/clock.h>
#include <host/orloapi.h>
#include <host/serial.h>
#include <host/testing.h>

#include "byteorder.h"
#include "cmdqueue.h"
#include "command.h"
#include "radio.h"
#include "rctest_util.h"
#include "response.h"
#include "rildefs.h"
#include "util.h"
#include "waitlist.h"

namespace rctest {
namespace {

namespace orlo = host::orloapi;
using host::testing::ManualClock;

const char16_t kPortName[] = u"COM6:";
const DWORD kDtrDropMs = 2000;
const DWORD kPollMs = 1500;
const DWORD kPeriodicMs = 333;

class DataConnectTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    orlo::Reset();
  }
  void TearDown() override {
    if (m_status) CloseHandle(m_status);
    m_status = NULL;
    CoreTest::TearDown();
    m_peer.reset();
    orlo::Reset();
  }

  CRadio* Radio() { return Device()->GetRadio(); }

  // Queues a dial of the type and waits until the command thread parked it.

  // The next record of the client, with room for call lists.
  Record Take(const Client& client) { return Next(client, INFINITE, 8192); }
  // The next record with the code, skipping others.
  Record TakeCode(const Client& client, DWORD code) {
    for (;;) {
      Record record = Take(client);
      if (record.code == code && record.id == 0) return record;
    }
  }

  // The data dial's part: slot 7 dialling, the port opened and handed over.
  // `early`: what the modem answers before the wait starts (the wait then
  // need not block on the port).
  void StartWait(bool enterSlot = true, const std::string& early = "") {
    if (!m_peer) {
      m_peer = host::serial::CreatePort(kPortName);
      ASSERT_TRUE(m_peer);
    }
    if (enterSlot) {
      RILCALLINFO info = {};
      info.dwParams = RIL_PARAM_CI_STATUS | RIL_PARAM_CI_TYPE;
      info.dwID = 7;
      info.dwStatus = RIL_CALLSTAT_DIALING;
      info.dwType = RIL_CALLTYPE_DATA;
      ASSERT_TRUE(Radio()->SetCallInfo(7, &info));
    }
    const HANDLE port = CreateFileW(kPortName, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    if (!early.empty()) {
      // As the dial does: the port listens for received characters, then the
      // modem's answer arrives.
      ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
      m_peer->Write(early);
      ASSERT_EQ(InQueue(), early.size());
      ASSERT_TRUE(Radio()->StartDataConnectWait(port));
      return;
    }
    ASSERT_TRUE(Radio()->StartDataConnectWait(port));
    // The wait is listening once it blocks on the port.
    ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
  }

  // Bytes still waiting to be read by the driver.
  DWORD InQueue() {
    if (!m_status) m_status = CreateFileW(kPortName, 0, 0, NULL, OPEN_EXISTING, 0, NULL);
    DWORD errors = 0;
    COMSTAT stat = {};
    EXPECT_TRUE(ClearCommError(m_status, &errors, &stat));
    return stat.cbInQue;
  }

  // Delivers one answer of the modem and waits until the wait has read it and
  // listens again (one received-character event each).
  void Feed(const std::string& text) {
    m_peer->Write(text);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (InQueue() != 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the connect wait did not read " << text;
      std::this_thread::yield();
    }
    ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
  }

  std::shared_ptr<host::serial::Peer> m_peer;
  HANDLE m_status = NULL;
};

TEST_F(DataConnectTest, ConnectAnswersTheParkedDataDialAndReportsTheCall) {
  ManualClock clock;
  ASSERT_NE(Start(), 0u);
  const Client client = OpenClient();
  const DWORD dial = Park(client, APIID_DIAL, Words({RIL_CALLTYPE_DATA, 0}));
  StartWait();
  m_peer->Write("\r\nCONNECT 115200\r\n");

  const Record negotiated = Take(client);
  EXPECT_EQ(negotiated.code, RIL_NOTIFY_DATASVCNEGOTIATED);
  EXPECT_EQ(negotiated.blob, Words({16, 3, 0, 0}));
  const Record answer = Take(client);
  EXPECT_EQ(answer.id, dial);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  const Record connect = Take(client);
  EXPECT_EQ(connect.code, RIL_NOTIFY_CONNECT);
  EXPECT_EQ(connect.blob, Words({16, 1, 2, 0}));
  EXPECT_EQ(Take(client).code, RIL_NOTIFY_CALLSTATECHANGED);
  const Record list = Take(client);
  EXPECT_EQ(list.code, RIL_NOTIFY_DEVSPC_CALL_LIST);
  ASSERT_EQ(list.blob.size(), sizeof(RILCALLINFO));
  EXPECT_EQ(ReadLE32(list.blob.data() + 16), RIL_CALLSTAT_ACTIVE);

  RILCALLINFO info = {};
  ASSERT_TRUE(Radio()->GetCallInfo(7, &info));
  EXPECT_EQ(info.dwStatus, RIL_CALLSTAT_ACTIVE);
  EXPECT_FALSE(IsParked(dial));
  // The port is the platform's PPP's now: closed here, with DTR kept up to the end.
  EXPECT_EQ(Radio()->GetDataPort(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(m_peer->OpenHandles(), 0u);
  EXPECT_FALSE(Radio()->CloseDataPort(TRUE)) << "nothing left to close";
  EXPECT_TRUE(Empty(client)) << "no dormancy poll without an interval";
}

// The modem answers the dial as soon as the dial command is written, before
// the connect wait listens on the port: what is already there is read, the
// dial is answered by it, and nothing waits for the dial's time-out.
TEST_F(DataConnectTest, AnAnswerThatCameBeforeTheWaitListensIsRead) {
  struct Case {
    const char* name;
    std::string answer;
    DWORD result;  // what the parked dial is answered
  };
  const Case cases[] = {
      {"connect", "\r\nCONNECT 115200\r\n", RIL_RESULT_OK},
      {"ppp framing", "~\x7d\x23", RIL_RESULT_OK},
      {"no carrier", "\r\nNO CARRIER\r\n", RIL_RESULT_NODIALTONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    ASSERT_NE(Start(), 0u);
    const Client client = OpenClient();
    const DWORD dial = Park(client, APIID_DIAL, Words({RIL_CALLTYPE_DATA, 0}));
    ASSERT_NO_FATAL_FAILURE(StartWait(true, c.answer));
    // The wait reads what is there without waiting for more.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (InQueue() != 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the connect wait did not read what came before it";
      std::this_thread::yield();
    }
    // A failure drops DTR and gives the modem its time to see it.
    if (c.result != RIL_RESULT_OK) {
      ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(kDtrDropMs));
    }
    Record answer;
    do {
      answer = Take(client);
    } while (answer.id != dial);
    EXPECT_EQ(answer.code, c.result);
    EXPECT_FALSE(IsParked(dial));
    EXPECT_EQ(Radio()->GetDataPort(), INVALID_HANDLE_VALUE) << "the wait has ended";
    Stop();
    if (m_status) CloseHandle(m_status);
    m_status = NULL;
    m_peer.reset();
  }
}

// A data dial that times out while its connect wait runs: the waiting list
// closes the real port (DTR dropped), the wait ends without answering, and
// the disconnect that follows answers the dial with RIL_RESULT_CALLABORTED -
// once, and that disconnect reaches no client.
TEST_F(DataConnectTest, ATimedOutDataDialIsAnsweredOnceByTheDisconnectAfterItsPortCloses) {
  ManualClock clock;
  ASSERT_NE(Start(), 0u);
  const Client client = OpenClient();
  const DWORD dial = Park(client, APIID_DIAL, Words({RIL_CALLTYPE_DATA, 0}));
  DWORD timeout = 0;
  {
    CScopedLock lock(Device()->GetWaitingListLock());
    timeout = g_arrWaitingCommands.front()->GetTimeout();
  }
  StartWait();
  host::clock::Advance(timeout + 1);
  // Some notification (or the response thread's sweep) meets the timed-out
  // dial: the port is closed and the modem is given its time to see DTR drop.
  std::thread broadcast([&] {
    const BYTE value[4] = {1, 0, 0, 0};
    Device()->BroadcastBlobNotification(0x00010007, value, sizeof(value));
  });
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + kDtrDropMs, 60000));
  host::clock::Advance(kDtrDropMs);
  broadcast.join();
  EXPECT_EQ(Take(client).code, 0x00010007u);
  EXPECT_EQ(Radio()->GetDataPort(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(m_peer->OpenHandles(), 0u) << "the real port was closed";
  EXPECT_TRUE(IsParked(dial)) << "the dial waits for its disconnect";

  BYTE cause[4] = {2, 0, 0, 0};
  ASSERT_TRUE(Device()->BroadcastBlobNotification(RIL_NOTIFY_DISCONNECT, cause, sizeof(cause)));
  const Record answer = Take(client);
  EXPECT_EQ(answer.id, dial);
  EXPECT_EQ(answer.code, RIL_RESULT_CALLABORTED);
  EXPECT_FALSE(IsParked(dial));
  // Nothing more: no second answer, and the disconnect itself was kept back,
  // also once the time-outs are checked again.
  Radio()->StopDataThreads();
  host::clock::Advance(timeout + 1);
  CheckDelayedRspCmdTimeout(Device());
  EXPECT_TRUE(Empty(client));
}

TEST_F(DataConnectTest, ASecondWaitIsRefusedAtOnceWhileTheFirstHoldsItsPort) {
  ManualClock clock;
  ASSERT_NE(Start(), 0u);
  const Client client = OpenClient();
  const DWORD dial = Park(client, APIID_DIAL, Words({RIL_CALLTYPE_DATA, 0}));
  StartWait();
  // The first wait is blocked on its port; the second is refused without
  // waiting for it, and its handle is closed.
  const HANDLE second = CreateEventW(NULL, TRUE, FALSE, NULL);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(Radio()->StartDataConnectWait(second));
  // The first wait goes on and answers its dial.
  m_peer->Write("\r\nCONNECT\r\n");
  TakeCode(client, RIL_NOTIFY_DATASVCNEGOTIATED);
  const Record answer = Take(client);
  EXPECT_EQ(answer.id, dial);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
}

TEST_F(DataConnectTest, PppFramingCountsAsConnected) {
  ManualClock clock;
  ASSERT_NE(Start(), 0u);
  const Client client = OpenClient();
  const DWORD dial = Park(client, APIID_DIAL, Words({RIL_CALLTYPE_DATA, 0}));
  StartWait();
  m_peer->Write("~\x7d\x23\xc0\x21");
  TakeCode(client, RIL_NOTIFY_DATASVCNEGOTIATED);
  const Record answer = Take(client);
  EXPECT_EQ(answer.id, dial);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
}

TEST_F(DataConnectTest, ConnectSplitOverTwoReadsIsFound) {
  ManualClock clock;
  ASSERT_NE(Start(), 0u);
  const Client client = OpenClient();
  const DWORD dial = Park(client, APIID_DIAL, Words({RIL_CALLTYPE_DATA, 0}));
  StartWait();
  Feed("\r\nCONN");
  EXPECT_TRUE(IsParked(dial)) << "half a keyword answers nothing";
  m_peer->Write("ECT\r\n");
  TakeCode(client, RIL_NOTIFY_DATASVCNEGOTIATED);
  const Record answer = Take(client);
  EXPECT_EQ(answer.id, dial);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
}

// Answers that end the wait as a failure: the parked data dial is answered
// "no dial tone", the port closed with a DTR drop, the data slot left alone.
TEST_F(DataConnectTest, FailedAnswersEndTheDialWithNoDialTone) {
  const struct {
    const char* name;
    std::vector<std::string> chunks;  // one received-character event each
  } cases[] = {
      {"no carrier", {"\r\nNO CARRIER\r\n"}},
      {"error", {"\r\nERROR\r\n"}},
      {"OK in the third pass", {"\r\nOK\r\n", "\r\n", "x"}},
      {"fifty characters of noise", {std::string(60, 'z')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    ASSERT_NE(Start(), 0u);
    const Client client = OpenClient();
    const DWORD dial = Park(client, APIID_DIAL, Words({RIL_CALLTYPE_DATA, 0}));
    StartWait();
    for (size_t i = 0; i + 1 < c.chunks.size(); ++i) {
      Feed(c.chunks[i]);
      EXPECT_TRUE(IsParked(dial)) << "still waiting after chunk " << i;
    }
    m_peer->Write(c.chunks.back());
    // The modem is given its time to see DTR drop.
    ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(kDtrDropMs));
    const Record answer = Take(client);
    EXPECT_EQ(answer.id, dial);
    EXPECT_EQ(answer.code, RIL_RESULT_NODIALTONE);
    EXPECT_TRUE(answer.blob.empty());
    EXPECT_FALSE(IsParked(dial));
    // A failed data dial leaves no call behind.
    EXPECT_FALSE(Radio()->GetCallInfo(7, NULL));
    EXPECT_EQ(Radio()->GetDataPort(), INVALID_HANDLE_VALUE);
    if (m_status) CloseHandle(m_status);
    m_status = NULL;
    EXPECT_EQ(m_peer->OpenHandles(), 0u);
    EXPECT_FALSE(m_peer->Dtr());
    EXPECT_TRUE(Empty(client)) << "a failed dial raises no notification";
    Stop();
    m_peer.reset();
  }
}

TEST_F(DataConnectTest, OkInTheFirstPassKeepsWaiting) {
  ManualClock clock;
  ASSERT_NE(Start(), 0u);
  const Client client = OpenClient();
  const DWORD dial = Park(client, APIID_DIAL, Words({RIL_CALLTYPE_DATA, 0}));
  StartWait();
  Feed("\r\nOK\r\n");
  EXPECT_TRUE(IsParked(dial));
  m_peer->Write("\r\nCONNECT\r\n");
  TakeCode(client, RIL_NOTIFY_DATASVCNEGOTIATED);
  EXPECT_EQ(Take(client).id, dial);
}

TEST_F(DataConnectTest, AHangUpClosingThePortEndsTheWait) {
  ManualClock clock;
  ASSERT_NE(Start(), 0u);
  const Client client = OpenClient();
  const DWORD dial = Park(client, APIID_DIAL, Words({RIL_CALLTYPE_DATA, 0}));
  StartWait();
  // A hang-up closes the port on its own thread: the blocked wait fails.
  std::thread hangUp([this] { EXPECT_TRUE(Radio()->CloseDataPort(TRUE)); });
  ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(kDtrDropMs));
  hangUp.join();
  const Record answer = Take(client);
  EXPECT_EQ(answer.id, dial);
  EXPECT_EQ(answer.code, RIL_RESULT_NODIALTONE);
}

TEST_F(DataConnectTest, AParkedVoiceDialIsNotAnsweredForTheDataPort) {
  ManualClock clock;
  ASSERT_NE(Start(), 0u);
  const Client client = OpenClient();
  const DWORD voice = Park(client, APIID_DIAL, Words({RIL_CALLTYPE_VOICE, 0}));
  StartWait();
  m_peer->Write("\r\nNO CARRIER\r\n");
  ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(kDtrDropMs));
  Radio()->StopDataThreads();  // joins the wait
  EXPECT_TRUE(IsParked(voice));
  EXPECT_TRUE(Empty(client));
}

TEST_F(DataConnectTest, DormancyPollPublishesChangesUntilTheCallIsDown) {
  ManualClock clock;
  ASSERT_TRUE(SetRegistryDWORD(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\RIL", u"DataDormancyPollingInterval",
                               kPollMs));
  // Each poll reads the dormancy state, then the dial-up call information
  // (connection status at argument 1, dormancy status at argument 12).
  auto poll = [](ULONG stateStatus, ULONG state, BYTE connection, BYTE dormancy) {
    ASSERT_TRUE(orlo::ForceNext("GetDormancyState", stateStatus, {orlo::Out(0, state)}));
    ASSERT_TRUE(orlo::ForceNext("GetDunCallInfo", orlo::kStatusOk,
                                {orlo::Out(1, connection), orlo::Out(12, dormancy)}));
  };
  poll(orlo::kStatusOk, 2, 2, 255);                          // active
  poll(orlo::kStatusOk, 2, 2, 1);                            // the call information says dormant
  poll(orlo::kStatusOk, 1, 2, 255);                          // unchanged
  poll(orlo::kStatusGeneralFailure, 0, 1, 2);                // active again, and the call is down
  ASSERT_NE(Start(), 0u);
  const Client client = OpenClient();
  Park(client, APIID_DIAL, Words({RIL_CALLTYPE_DATA, 0}));
  StartWait();
  m_peer->Write("CONNECT\r\n");
  TakeCode(client, RIL_NOTIFY_DEVSPC_CALL_LIST);

  std::vector<DWORD> published;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(kPollMs)) << "poll " << i;
  for (int i = 0; i < 4; ++i) {
    const Record record = TakeCode(client, RIL_NOTIFY_PACKETDATASTATUS_ADV);
    ASSERT_EQ(record.blob.size(), 4u);
    published.push_back(ReadLE32(record.blob.data()));
  }
  EXPECT_EQ(published, (std::vector<DWORD>{2, 1, 2, 0}));
  EXPECT_EQ(Radio()->GetPacketDataStatus(), 0u);
  EXPECT_EQ(orlo::CallsTo("GetDormancyState").size(), 4u);
  EXPECT_TRUE(Empty(client));
}

TEST_F(DataConnectTest, DormancyEndStatesEndThePoll) {
  for (const ULONG dormancy : {ULONG(1015), ULONG(7)}) {
    SCOPED_TRACE(dormancy);
    ManualClock clock;
    orlo::Reset();
    ASSERT_TRUE(SetRegistryDWORD(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\RIL", u"DataDormancyPollingInterval",
                                 kPollMs));
    ASSERT_TRUE(orlo::ForceNext("GetDormancyState", orlo::kStatusOk, {orlo::Out(0, dormancy)}));
    ASSERT_TRUE(orlo::ForceNext("GetDunCallInfo", orlo::kStatusOk, {orlo::Out(1, BYTE(2)), orlo::Out(12, BYTE(255))}));
    ASSERT_NE(Start(), 0u);
    const Client client = OpenClient();
    Park(client, APIID_DIAL, Words({RIL_CALLTYPE_DATA, 0}));
    StartWait();
    m_peer->Write("CONNECT\r\n");
    TakeCode(client, RIL_NOTIFY_DEVSPC_CALL_LIST);
    ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(kPollMs));
    const Record record = TakeCode(client, RIL_NOTIFY_PACKETDATASTATUS_ADV);
    EXPECT_EQ(record.blob, Words({0})) << "the poll ends at once and reports no packet call";
    EXPECT_EQ(orlo::CallsTo("GetDormancyState").size(), 1u);
    Stop();
    m_peer.reset();
  }
}

TEST_F(DataConnectTest, PeriodicWorkReportsTheModemDebugRecordWhileTheRadioIsOn) {
  const struct {
    DWORD eqState;
    bool reported;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.eqState);
    ManualClock clock;
    ASSERT_NE(Start(), 0u);
    const Client client = OpenClient();
    // The response thread waits; it reads these once the flag is on.
    Radio()->SetEquipmentState(c.eqState);
    Radio()->SetCallEndValues(0x21, 0x2A);
    Radio()->SetModemDebug(TRUE);
    // Two periods: the first one's work is done when the second wait begins.
    ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(kPeriodicMs));
    ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(kPeriodicMs));
    Radio()->SetModemDebug(FALSE);
    if (c.reported) {
      const Record record = Take(client);
      EXPECT_EQ(record.code, RIL_NOTIFY_MODEM_DBG_INFO);
      ASSERT_EQ(record.blob.size(), 220u);
      EXPECT_EQ(ReadLE32(record.blob.data()), 7u);
      EXPECT_EQ(ReadLE16(record.blob.data() + 4), 0x21);
      EXPECT_EQ(ReadLE16(record.blob.data() + 6), 0x2A);
      EXPECT_EQ(ReadLE16(record.blob.data() + 8), 0);
      for (size_t i = 10; i < record.blob.size(); ++i) ASSERT_EQ(record.blob[i], 0) << i;
    } else {
      EXPECT_TRUE(Empty(client));
    }
    Stop();
  }
}

TEST_F(DataConnectTest, PacketDataStateFollowsTheCallStateFlags) {
  ASSERT_NE(Start(), 0u);
  const Client client = OpenClient();
  const struct {
    DWORD flags;
    DWORD status;
  } cases[] = {{0x4000, 1}, {0x4, 2}, {0x40, 2}, {0x4004, 1}, {0x1, 0}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Radio()->BroadcastPacketDataStatus(c.flags);
    EXPECT_EQ(Radio()->GetPacketDataStatus(), c.status);
    const Record record = Take(client);
    EXPECT_EQ(record.code, RIL_NOTIFY_PACKETDATASTATUS_ADV);
    EXPECT_EQ(record.blob, Words({c.status}));
  }
}

TEST_F(DataConnectTest, CallTableRefusesSlotsOutOfRange) {
  ASSERT_NE(Start(), 0u);
  RILCALLINFO info = {};
  EXPECT_FALSE(Radio()->SetCallInfo(8, &info));
  EXPECT_FALSE(Radio()->SetCallInfo(0, NULL));
  EXPECT_FALSE(Radio()->GetCallInfo(8, &info));
  EXPECT_FALSE(Radio()->GetCallInfo(3, &info)) << "a free slot";
  EXPECT_FALSE(Radio()->SetCallStatus(3, RIL_CALLSTAT_ACTIVE, TRUE, TRUE)) << "a free slot";
  EXPECT_FALSE(Radio()->SetCallStatus(0xFFFFFFFF, RIL_CALLSTAT_ACTIVE, TRUE, TRUE));
  info.dwType = RIL_CALLTYPE_VOICE;
  ASSERT_TRUE(Radio()->SetCallInfo(0, &info));
  EXPECT_TRUE(Radio()->SetCallStatus(0, RIL_CALLSTAT_INCOMING, TRUE, TRUE));
  EXPECT_EQ(Radio()->GetLineStatus(), 3u);
  EXPECT_TRUE(Radio()->SetCallStatus(0, RIL_CALLSTAT_ACTIVE, TRUE, TRUE));
  EXPECT_EQ(Radio()->GetLineStatus(), 4u);
}

TEST_F(DataConnectTest, UnloadEndsTheConnectWaitAndTheDormancyPoll) {
  ManualClock clock;
  ASSERT_TRUE(SetRegistryDWORD(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\RIL", u"DataDormancyPollingInterval",
                               60000));
  ASSERT_NE(Start(), 0u);
  {
    const Client client = OpenClient();
    Park(client, APIID_DIAL, Words({RIL_CALLTYPE_DATA, 0}));
    StartWait();
    m_peer->Write("CONNECT\r\n");
    TakeCode(client, RIL_NOTIFY_DEVSPC_CALL_LIST);
    // A second dial is under way: its wait blocks on the port.
    Park(client, APIID_DIAL, Words({RIL_CALLTYPE_DATA, 0}));
    StartWait(false);
  }
  // Neither thread is woken by the clock: the unload ends and joins both.
  Stop();
  EXPECT_EQ(RilLiveDriverThreads(), 0);
  EXPECT_EQ(m_peer->OpenHandles(), 0u);
}

}  // namespace
}  // namespace rctest
