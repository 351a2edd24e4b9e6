// The waiting-command list: broadcasts to every client, parked commands
// answered by their notifications and by their time-outs.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <host/clock.h>
#include <host/testing.h>

#include "byteorder.h"
#include "cmdqueue.h"
#include "command.h"
#include "radio.h"
#include "rctest_util.h"
#include "response.h"
#include "waitlist.h"

#include <vekbridge.h>

namespace rctest {
namespace {

const DWORD kParkOptions = CMDOPT_DELAYEDRESPONSE | CMDOPT_ALWAYSALLOWED;

// Bridge functions the tests script, put into the radio's bound table.
std::atomic<int> g_callStateCalls(0);
DWORD FakeCallState(DWORD* pdwState, DWORD dwTimeout) {
  EXPECT_EQ(dwTimeout, WAITLIST_CALLSTATE_TIMEOUT_MS);
  ++g_callStateCalls;
  *pdwState = 0;  // no call any more
  return 0;
}
// Two networks found by the scan.
std::atomic<int> g_plmnCalls(0);
VEK_RCODE TwoNetworks(VEK_STRUCT_PlmnSelection* pSelection, DWORD) {
  const int n = g_plmnCalls++;
  pSelection->dwSize = sizeof(*pSelection);
  pSelection->dwMCC = 1;
  pSelection->dwMNC = (DWORD)n + 1;
  pSelection->dwAccessTech = 1;
  pSelection->bMore = n == 0;
  return VEK_RCODE_OK;
}

class WaitListTest : public CoreTest {
 protected:
  CModemApiTable& Api() { return const_cast<CModemApiTable&>(Device()->GetRadio()->GetModemApi()); }
  static CRilInstanceHandle* Instance(const Client& client) {
    return reinterpret_cast<CRilInstanceHandle*>(client.open);
  }
  static std::vector<BYTE> Dial(DWORD type) {
    std::vector<BYTE> data(8, 0);
    WriteLE32(data.data(), type);
    return data;
  }
  void Broadcast(DWORD code, std::vector<DWORD> words) {
    std::vector<BYTE> blob(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) WriteLE32(blob.data() + 4 * i, words[i]);
    ASSERT_TRUE(Device()->BroadcastBlobNotification(code, blob.empty() ? NULL : blob.data(), (DWORD)blob.size()));
  }
  DWORD ParkedTimeout() {
    CScopedLock lock(Device()->GetWaitingListLock());
    return g_arrWaitingCommands.empty() ? 0 : g_arrWaitingCommands.front()->GetTimeout();
  }
};

std::vector<BYTE> WordBytes(DWORD value) {
  std::vector<BYTE> bytes(4);
  WriteLE32(bytes.data(), value);
  return bytes;
}

TEST_F(WaitListTest, BroadcastReachesEveryClientInOrder) {
  ASSERT_NE(Start(), 0u);
  std::vector<Client> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(OpenClient());
  Broadcast(0x00010007, {1});
  Broadcast(0x00010008, {2, 3});
  for (const Client& client : clients) {
    Record first = Next(client, 10000);
    EXPECT_EQ(first.code, 0x00010007u);
    EXPECT_EQ(first.id, 0u);
    EXPECT_EQ(first.blob, WordBytes(1));
    EXPECT_EQ(Next(client, 10000).code, 0x00010008u);
    EXPECT_TRUE(Empty(client));
  }
}

TEST_F(WaitListTest, DialAnsweredOkByConnectWhichIsBroadcast) {
  ASSERT_NE(Start(), 0u);
  Client dialer = OpenClient();
  Client other = OpenClient();
  const DWORD first = Park(dialer, APIID_DIAL, Dial(1));
  const DWORD second = Park(dialer, APIID_DIAL, Dial(1));
  Broadcast(RIL_NOTIFY_CONNECT, {16, 1, 1, 0});
  // Both dials answered before the connect itself.
  Record a = Next(dialer, 10000);
  EXPECT_EQ(a.id, first);
  EXPECT_EQ(a.code, RIL_RESULT_OK);
  Record b = Next(dialer, 10000);
  EXPECT_EQ(b.id, second);
  EXPECT_EQ(b.code, RIL_RESULT_OK);
  EXPECT_EQ(Next(dialer, 10000).code, RIL_NOTIFY_CONNECT);
  EXPECT_EQ(Next(other, 10000).code, RIL_NOTIFY_CONNECT);
  EXPECT_EQ(ParkedCount(), 0u);
}

// A call's end aborts a parked dial. The disconnect that did stays with the
// driver; in emergency mode the end is the emergency hang-up, which every
// client still hears.
TEST_F(WaitListTest, DialAbortedByACallEnd) {
  ASSERT_NE(Start(), 0u);
  Client dialer = OpenClient();
  Client other = OpenClient();
  const struct {
    const char* name;
    DWORD code;
    std::vector<DWORD> words;
    bool broadcast;
  } cases[] = {
      {"disconnect", RIL_NOTIFY_DISCONNECT, {2}, false},
      {"emergency hang-up", RIL_NOTIFY_EMERGENCYHANGUP, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD id = Park(dialer, APIID_DIAL, Dial(1));
    Broadcast(c.code, c.words);
    Record answer = Next(dialer, 10000);
    EXPECT_EQ(answer.id, id);
    EXPECT_EQ(answer.code, RIL_RESULT_CALLABORTED);
    EXPECT_TRUE(answer.blob.empty());
    EXPECT_EQ(ParkedCount(), 0u);
    // A marker broadcast: the end would have come before it.
    Broadcast(0x00010007, {});
    for (const Client* client : {&dialer, &other}) {
      if (c.broadcast) {
        EXPECT_EQ(Next(*client, 10000).code, c.code);
      }
      EXPECT_EQ(Next(*client, 10000).code, 0x00010007u);
    }
  }
  // With no dial parked, the next disconnect is broadcast.
  Broadcast(RIL_NOTIFY_DISCONNECT, {2});
  EXPECT_EQ(Next(other, 10000).code, RIL_NOTIFY_DISCONNECT);
}

TEST_F(WaitListTest, DeviceSpecificDialIsADial) {
  ASSERT_NE(Start(), 0u);
  Client dialer = OpenClient();
  std::vector<BYTE> data(8, 0);
  WriteLE32(data.data() + 4, DEVSPECIFIC_ACTION_DIAL);
  const DWORD id = Park(dialer, APIID_DEVSPECIFIC, data);
  Broadcast(RIL_NOTIFY_CONNECT, {16, 1, 1, 0});
  Record answer = Next(dialer, 10000);
  EXPECT_EQ(answer.id, id);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
}

// Each case: the parked command, the notification, what the parked command
// gets and whether the notification still reaches the clients.
TEST_F(WaitListTest, NotificationsAnswerTheirParkedCommands) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  Client other = OpenClient();
  Device()->GetRadio()->SetWirelessTech(2);
  const struct {
    const char* name;
    DWORD apiid;
    DWORD code;
    std::vector<DWORD> words;
    bool answered;
    DWORD result;
    std::vector<BYTE> blob;
    bool scan = false;  // the PLMN scan of the modem raises the notification
  } cases[] = {
      {"hang-up by disconnect", APIID_HANGUP, RIL_NOTIFY_DISCONNECT, {2}, true, RIL_RESULT_OK, {}},
      {"hang-up by the emergency hang-up", APIID_HANGUP, RIL_NOTIFY_EMERGENCYHANGUP, {}, true, RIL_RESULT_OK, {}},
      {"hang-up not by connect", APIID_HANGUP, RIL_NOTIFY_CONNECT, {16, 1, 1, 0}, false, 0, {}},
      {"operator scan failed", APIID_GETOPERATORLIST, RIL_NOTIFY_DS_GENERIC, {8, 5}, true, RIL_RESULT_ERROR,
       WordBytes(5)},
      {"operator scan done, nothing collected", APIID_GETOPERATORLIST, RIL_NOTIFY_DS_GENERIC, {8, 0}, true,
       RIL_RESULT_OK, {}},
      {"operator scan done", APIID_GETOPERATORLIST, RIL_NOTIFY_DS_GENERIC, {}, true, RIL_RESULT_OK, {}, true},
      {"operator scan without status", APIID_GETOPERATORLIST, RIL_NOTIFY_DS_GENERIC, {8}, false, 0, {}},
      // The messaging family answers a send with the status that belongs to
      // it; the status passing the waiting list answers none.
      {"message sent, status alone", APIID_SENDMSG, RIL_NOTIFY_SMS_SEND_STATUS, {16, 17, 0, 0}, false, 0, {}},
      {"message failed, status alone", APIID_SENDMSG, RIL_NOTIFY_SMS_SEND_STATUS, {16, 17, 4, 9}, false, 0, {}},
      {"message status too short", APIID_SENDMSG, RIL_NOTIFY_SMS_SEND_STATUS, {16, 17}, false, 0, {}},
      {"message not by disconnect", APIID_SENDMSG, RIL_NOTIFY_DISCONNECT, {2}, false, 0, {}},
  };
  Api().mpFnVekGetPLMNSelection = reinterpret_cast<FARPROC>(&TwoNetworks);
  g_plmnCalls = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD id = Park(client, c.apiid);
    if (c.scan) {
      CRadio* radio = Device()->GetRadio();
      CScopedLock lock(radio->GetNetworkLock());
      radio->ScanPlmns(TRUE);
    } else {
      Broadcast(c.code, c.words);
    }
    if (c.answered) {
      Record answer = Next(client, 10000);
      EXPECT_EQ(answer.id, id);
      EXPECT_EQ(answer.code, c.result);
      if (c.scan) {
        // The two operator records the scan collected, 96 bytes each.
        ASSERT_EQ(answer.blob.size(), 192u);
        EXPECT_EQ(ReadLE32(answer.blob.data()), 96u);
        EXPECT_EQ(ReadLE32(answer.blob.data() + 96), 96u);
      } else {
        EXPECT_EQ(answer.blob, c.blob);
      }
    }
    // The notification itself reaches every client.
    EXPECT_EQ(Next(client, 10000).code, c.code);
    EXPECT_EQ(Next(other, 10000).code, c.code);
    EXPECT_EQ(IsParked(id), !c.answered);
    // Clean up a command still parked.
    {
      std::vector<CCommand*> left;
      {
        CScopedLock lock(Device()->GetWaitingListLock());
        left.assign(g_arrWaitingCommands.begin(), g_arrWaitingCommands.end());
      }
      for (CCommand* pCmd : left) {
        if (Device()->RemoveFromWaitingList(pCmd)) {
          pCmd->SendResponse(RIL_RESULT_OK, NULL, 0);
          delete pCmd;
          Next(client, 10000);
        }
      }
    }
    EXPECT_TRUE(Empty(client));
  }
}

TEST_F(WaitListTest, SendStatusAloneLeavesTheSendParkedOnEveryTechnology) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  const DWORD id = Park(client, APIID_SENDMSG);
  for (DWORD tech : {RADIOTECH_UNKNOWN, RADIOTECH_CDMA, RADIOTECH_GSM}) {
    SCOPED_TRACE(tech);
    Device()->GetRadio()->SetWirelessTech(tech);
    Broadcast(RIL_NOTIFY_SMS_SEND_STATUS, {16, 17, 0, 0});
    EXPECT_EQ(Next(client, 10000).code, RIL_NOTIFY_SMS_SEND_STATUS);
    EXPECT_TRUE(IsParked(id));
  }
}

class WaitListClockTest : public WaitListTest {
 protected:
  host::testing::ManualClock m_clock;
};

// A parked command whose time is up, met by a broadcast of another
// notification, or by the response thread's wake-up: RIL_RESULT_ERROR with
// 0x81000057. The response thread may get there first; the answer is the same.
TEST_F(WaitListClockTest, TimedOutCommandsAnsweredAtBroadcast) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  const struct {
    const char* name;
    DWORD apiid;
    std::vector<BYTE> data;
  } cases[] = {
      {"hang-up", APIID_HANGUP, {}},
      {"operator list", APIID_GETOPERATORLIST, {}},
      {"message send", APIID_SENDMSG, {}},
      {"voice dial", APIID_DIAL, Dial(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD id = Park(client, c.apiid, c.data);
    host::clock::Advance(ParkedTimeout() + 1);
    Broadcast(0x00010007, {});
    // When the woken response thread took the command first, its answer may
    // follow the notification.
    Record answer = Next(client);
    Record other = Next(client);
    if (answer.id == 0) std::swap(answer, other);
    EXPECT_EQ(other.code, 0x00010007u);
    EXPECT_EQ(answer.id, id);
    EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
    EXPECT_EQ(answer.blob, WordBytes(WAITLIST_TIMEOUT_ERROR));
    EXPECT_FALSE(IsParked(id));
  }
}

TEST_F(WaitListClockTest, NotYetTimedOutCommandStaysParked) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  const DWORD id = Park(client, APIID_HANGUP);
  host::clock::Advance(ParkedTimeout());
  Broadcast(0x00010007, {});
  EXPECT_EQ(Next(client).code, 0x00010007u);
  EXPECT_TRUE(IsParked(id));
}

TEST_F(WaitListClockTest, TimedOutCommandsAnsweredOneAtATimeBySweep) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  const DWORD first = Park(client, APIID_HANGUP);
  const DWORD second = Park(client, APIID_SENDMSG);
  const DWORD timeout = ParkedTimeout();
  const DWORD third = Park(client, APIID_DIAL, Dial(1));
  // Nothing has timed out: a sweep answers nothing.
  CheckDelayedRspCmdTimeout(Device());
  EXPECT_EQ(ParkedCount(), 3u);
  host::clock::Advance(timeout + 1);
  // Each sweep answers at most one command; the dial too. This thread and the
  // woken response thread both sweep, so the answers may come in any order.
  std::vector<DWORD> ids;
  for (int i = 0; i < 3; ++i) {
    CheckDelayedRspCmdTimeout(Device());
    Record answer = Next(client);
    ids.push_back(answer.id);
    EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
    EXPECT_EQ(answer.blob, WordBytes(WAITLIST_TIMEOUT_ERROR));
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<DWORD>{first, second, third}));
  EXPECT_EQ(ParkedCount(), 0u);
  EXPECT_TRUE(Empty(client));
}

// A timed-out hang-up: the modem's call state goes to the log only; the
// answer is the time-out error even when the call has in fact ended.
TEST_F(WaitListClockTest, TimedOutHangUpIsAnsweredWithTheTimeoutErrorWhateverTheModemSays) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  Api().mpFnVekGetCallConnectionState = reinterpret_cast<FARPROC>(&FakeCallState);
  g_callStateCalls = 0;
  const DWORD id = Park(client, APIID_HANGUP);
  host::clock::Advance(ParkedTimeout() + 1);
  CheckDelayedRspCmdTimeout(Device());
  Record answer = Next(client);
  EXPECT_EQ(answer.id, id);
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.blob, WordBytes(WAITLIST_TIMEOUT_ERROR));
  EXPECT_FALSE(IsParked(id));
  EXPECT_GE(g_callStateCalls.load(), 1) << "the modem was asked";
}

TEST_F(WaitListClockTest, ResponseThreadWakeUpAnswersTimedOutCommands) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  const DWORD id = Park(client, APIID_HANGUP);
  const DWORD timeout = ParkedTimeout();
  // No notification arrives: only the response thread's periodic wake-ups
  // move time on for the parked command. Time moves once the thread is in
  // its periodic wait, so that the advance is what wakes it.
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 333));
  host::clock::Advance(timeout + 1);
  Record answer = Next(client);
  EXPECT_EQ(answer.id, id);
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
}

// (A timed-out data dial whose port closes: dataconnect_test, over a real port.)
TEST_F(WaitListClockTest, TimedOutDataDialWithoutAPortIsAnsweredWithTheTimeout) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  const DWORD id = Park(client, APIID_DIAL, Dial(WAITLIST_DIALTYPE_DATA));
  host::clock::Advance(ParkedTimeout() + 1);
  Broadcast(0x00010007, {});
  Record answer = Next(client);
  Record other = Next(client);
  if (answer.id == 0) std::swap(answer, other);
  EXPECT_EQ(other.code, 0x00010007u);
  EXPECT_EQ(answer.id, id);
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_FALSE(IsParked(id));
}

TEST_F(WaitListTest, ClosingClientDropsItsParkedCommands) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  Client other = OpenClient();
  Park(client, APIID_HANGUP);
  Park(client, APIID_DIAL, Dial(1));
  const DWORD kept = Park(other, APIID_HANGUP);
  CloseClient(client);
  m_clients.erase(m_clients.begin());
  EXPECT_EQ(ParkedCount(), 1u);
  EXPECT_TRUE(IsParked(kept));
  Broadcast(RIL_NOTIFY_DISCONNECT, {2});
  EXPECT_EQ(Next(other, 10000).id, kept);
}

}  // namespace
}  // namespace rctest

namespace rctest {
namespace {

// 8 clients park hang-ups while another thread broadcasts disconnects: every
// hang-up is answered exactly once, every client gets every broadcast, and
// nothing deadlocks (each wait is bounded).
TEST_F(WaitListTest, StressEightClientsInterleaved) {
  ASSERT_NE(Start(), 0u);
  const int kClients = 8;
  const int kRequestsEach = 1500;  // 12,000 requests
  const int kBroadcasts = 8000;    // and 8,000 notifications
  std::vector<Client> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(OpenClient());
  std::atomic<int> clientsDone(0);
  std::atomic<int> broadcasts(0);
  std::atomic<bool> failed(false);
  struct Tally {
    std::vector<DWORD> ids;
    std::vector<int> answers;  // by position of the id
    int notifications = 0;
    int unknown = 0;
    int answersTaken = 0;
  };
  std::vector<Tally> tallies(kClients);

  auto drain = [&](const Client& client, Tally& tally) {
    for (;;) {
      const Fetched fetched = Fetch(client.open, 1024);
      if (!fetched.ok) return;
      if (fetched.bytes.size() < 16) continue;
      const DWORD id = Word(fetched.bytes, 12);
      if (id == 0) {
        ++tally.notifications;
        continue;
      }
      auto it = std::find(tally.ids.begin(), tally.ids.end(), id);
      if (it == tally.ids.end()) {
        ++tally.unknown;
      } else {
        ++tally.answers[it - tally.ids.begin()];
        ++tally.answersTaken;
      }
    }
  };
  auto answered = [](const Tally& tally) {
    for (int n : tally.answers)
      if (n == 0) return false;
    return true;
  };

  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      Tally& tally = tallies[c];
      tally.ids.reserve(kRequestsEach);
      tally.answers.reserve(kRequestsEach);
      for (int i = 0; i < kRequestsEach; ++i) {
        // Fewer outstanding than the driver's bound of 128 pending commands
        // per client, so that every request is taken.
        for (int round = 0; round < 3000 && (int)tally.ids.size() - tally.answersTaken >= 100; ++round) {
          WaitForSingleObject(clients[c].queueEvent, 10);
          drain(clients[c], tally);
        }
        DWORD id = 0;
        if (!QueueCmd(Instance(clients[c]), kParkOptions, APIID_HANGUP, NULL, &id, 0)) {
          failed = true;
          break;
        }
        tally.ids.push_back(id);
        tally.answers.push_back(0);
        if (i % 16 == 0) drain(clients[c], tally);
      }
      // Bounded: a deadlock or a lost answer fails the test instead of hanging it.
      for (int round = 0; round < 3000 && !answered(tally); ++round) {
        WaitForSingleObject(clients[c].queueEvent, 10);
        drain(clients[c], tally);
      }
      ++clientsDone;
    });
  }
  threads.emplace_back([&] {
    BYTE cause[4] = {2, 0, 0, 0};
    for (int i = 0; i < 100000 && (i < kBroadcasts || clientsDone.load() < kClients); ++i) {
      Device()->BroadcastBlobNotification(RIL_NOTIFY_DISCONNECT, cause, sizeof(cause));
      ++broadcasts;
    }
  });
  for (std::thread& t : threads) t.join();
  ASSERT_FALSE(failed.load());
  EXPECT_EQ(ParkedCount(), 0u);
  for (int c = 0; c < kClients; ++c) {
    SCOPED_TRACE(c);
    drain(clients[c], tallies[c]);
    EXPECT_EQ(tallies[c].ids.size(), (size_t)kRequestsEach);
    EXPECT_EQ(tallies[c].unknown, 0);
    EXPECT_EQ(std::count(tallies[c].answers.begin(), tallies[c].answers.end(), 1), kRequestsEach);
    EXPECT_EQ(tallies[c].notifications, broadcasts.load());
  }
}

}  // namespace
}  // namespace rctest
