// The command thread: one command at a time in arrival order, the suspended
// rule, the retry of an equipment-state command under a critical power
// condition, and which commands are answered at once or parked.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <host/clock.h>
#include <host/testing.h>

#include "byteorder.h"
#include "cmdqueue.h"
#include "command.h"
#include "ioctl_table.h"
#include "radio.h"
#include "rctest_util.h"
#include "response.h"

namespace rctest {
namespace {

// What the stand-in executor saw and does.
std::mutex g_mutex;
std::vector<DWORD> g_executed;  // command ids in execution order
std::atomic<int> g_running(0);
std::atomic<int> g_overlaps(0);
std::atomic<int> g_criticalLeft(0);  // how many more times API id 74 meets a critical power condition
std::atomic<int> g_resultFor27(-1);  // result code the hang-up leaves (-1: an error with a failure)
HANDLE g_hExecuted = NULL;           // set after every execution
std::condition_variable g_executedChanged;

HRESULT StandInExecutor(CRadio*, CCommand* pCmd, CResponse* pRsp) {
  if (g_running.fetch_add(1) != 0) ++g_overlaps;
  HRESULT hr = S_OK;
  const DWORD apiid = pCmd->GetAPIID();
  if (apiid == APIID_SETEQUIPMENTSTATE && g_criticalLeft.load() > 0) {
    --g_criticalLeft;
    hr = RIL_E_CRITICALPOWER;
    pRsp->MakeError(hr);
  } else if (apiid == APIID_HANGUP || apiid == APIID_GETOPERATORLIST || apiid == APIID_SENDMSG) {
    const int result = g_resultFor27.load();
    if (result < 0) {
      hr = RIL_E_NETWORKERROR;
      pRsp->MakeError(hr);
    } else if (result == 3) {
      pRsp->MakeError(RIL_E_NETWORKERROR);  // an error answer with a success result
    } else {
      pRsp->SetResultCode((DWORD)result);
    }
  } else {
    pRsp->MakeOK();
  }
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_executed.push_back(pCmd->GetID());
  }
  g_executedChanged.notify_all();
  --g_running;
  SetEvent(g_hExecuted);
  return hr;
}

class CmdThreadTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_executed.clear();
    }
    g_overlaps = 0;
    g_criticalLeft = 0;
    g_resultFor27 = -1;
    g_hExecuted = CreateEventW(NULL, FALSE, FALSE, NULL);
    gLastDeviceDx = 0;
    CRadio::SetExecutorHook(StandInExecutor);
  }
  void TearDown() override {
    CoreTest::TearDown();
    CRadio::SetExecutorHook(NULL);
    CloseHandle(g_hExecuted);
    gLastDeviceDx = 0;
  }
  static CRilInstanceHandle* Instance(const Client& client) {
    return reinterpret_cast<CRilInstanceHandle*>(client.open);
  }
  static DWORD Queue(const Client& client, DWORD apiid, DWORD options, const void* data = NULL, DWORD size = 0) {
    DWORD id = 0;
    EXPECT_TRUE(QueueCmd(Instance(client), options, apiid, data, &id, size));
    return id;
  }
  // The next answer of the client: its command id and error (0 for none).
  struct Answer {
    DWORD id;
    DWORD result;
    DWORD error;
  };
  // dwWait: INFINITE under the manual clock, where a timed wait never ends by itself.
  static Answer NextAnswer(const Client& client, DWORD dwWait = 10000) {
    EXPECT_EQ(WaitForSingleObject(client.queueEvent, dwWait), WAIT_OBJECT_0);
    const Fetched record = Fetch(client.open, 256);
    EXPECT_TRUE(record.ok);
    Answer answer{};
    if (record.bytes.size() < 16) return answer;
    answer.result = Word(record.bytes, 8);
    answer.id = Word(record.bytes, 12);
    if (record.bytes.size() >= 20) answer.error = Word(record.bytes, 16);
    return answer;
  }
  void SetPowerState(const Client& client, BYTE dx) {
    BYTE out[4] = {dx, 0, 0, 0};
    DWORD count = 0;
    ASSERT_TRUE(RIL_IOControl(client.open, IOCTL_POWER_SET_CODE, NULL, 0, out, 4, &count));
  }
  // Waits (bounded, in real time) until `count` commands have been executed.
  // A generous real-time bound: a sanitizer build on a loaded machine may be
  // slow, and the bound only keeps a fault from hanging the test.
  static bool WaitExecutions(size_t count) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_executedChanged.wait_for(lock, std::chrono::seconds(60), [&] { return g_executed.size() >= count; });
  }
  static std::vector<DWORD> Executed() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_executed;
  }
};

TEST_F(CmdThreadTest, CommandsRunOneAtATimeInArrivalOrder) {
  ASSERT_NE(Start(), 0u);
  Client a = OpenClient();
  Client b = OpenClient();
  std::vector<DWORD> queued;
  std::vector<DWORD> forA, forB;
  for (int i = 0; i < 24; ++i) {
    const Client& client = (i % 3 == 0) ? b : a;
    const DWORD id = Queue(client, 94 + (i % 2), CMDOPT_ALWAYSALLOWED);
    queued.push_back(id);
    (&client == &a ? forA : forB).push_back(id);
  }
  for (DWORD id : forA) EXPECT_EQ(NextAnswer(a).id, id);
  for (DWORD id : forB) EXPECT_EQ(NextAnswer(b).id, id);
  EXPECT_EQ(Executed(), queued);
  EXPECT_EQ(g_overlaps.load(), 0);
}

TEST_F(CmdThreadTest, WhileSuspendedInD3OnlyTheAllowedCommandsRun) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  SetPowerState(client, 3);
  ASSERT_TRUE(Device()->IsSuspended());
  const struct {
    DWORD apiid;
    DWORD options;
    bool runs;
  } cases[] = {
      {APIID_GETLINESTATUS, CMDOPT_ALWAYSALLOWED, true},
      {APIID_SETEQUIPMENTSTATE, CMDOPT_ALWAYSALLOWED, true},
      {APIID_GETLINESTATUS, CMDOPT_NONE, true},
      {APIID_SETEQUIPMENTSTATE, CMDOPT_NONE, true},
      {5, CMDOPT_ALWAYSALLOWED, true},
      {5, CMDOPT_NONE, false},
      {73, CMDOPT_NONE, false},
      {94, CMDOPT_REQUIRESONLINE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "API id " << c.apiid << ", options 0x" << std::hex << c.options);
    const size_t before = Executed().size();
    const DWORD id = Queue(client, c.apiid, c.options);
    const Answer answer = NextAnswer(client);
    EXPECT_EQ(answer.id, id);
    if (c.runs) {
      EXPECT_NE(answer.error, (DWORD)RIL_E_CMDCANTBEACTIONED);
    } else {
      EXPECT_EQ(answer.result, RIL_RESULT_ERROR);
      EXPECT_EQ(answer.error, (DWORD)RIL_E_CMDCANTBEACTIONED);
      EXPECT_EQ(Executed().size(), before) << "a refused command is not executed";
    }
  }
  // Suspended in D2 everything runs.
  SetPowerState(client, 0);
  SetPowerState(client, 2);
  ASSERT_TRUE(Device()->IsSuspended());
  Queue(client, 5, CMDOPT_ALWAYSALLOWED);
  EXPECT_EQ(NextAnswer(client).result, RIL_RESULT_OK);
}

TEST_F(CmdThreadTest, CriticalPowerRetriesTheEquipmentStateAfterADelayAndThenAnswers) {
  host::testing::ManualClock clock;
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  g_criticalLeft = 100;  // it never clears
  const DWORD eqId = Queue(client, APIID_SETEQUIPMENTSTATE, CMDOPT_ALWAYSALLOWED);
  const DWORD otherId = Queue(client, 94, CMDOPT_ALWAYSALLOWED);
  // The one behind it runs first, then each retry waits for its delay.
  ASSERT_TRUE(WaitExecutions(2));
  EXPECT_EQ(NextAnswer(client, INFINITE).id, otherId);
  for (DWORD retry = 1; retry <= RADIO_CRITICALPOWER_RETRY_LIMIT; ++retry) {
    SCOPED_TRACE(retry);
    ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + RADIO_CRITICALPOWER_RETRY_DELAY_MS, 60000));
    EXPECT_EQ(Executed().size(), 1 + retry) << "no retry before its delay";
    host::clock::Advance(RADIO_CRITICALPOWER_RETRY_DELAY_MS);
    ASSERT_TRUE(WaitExecutions(2 + retry));
  }
  const Answer answer = NextAnswer(client, INFINITE);
  EXPECT_EQ(answer.id, eqId);
  EXPECT_EQ(answer.result, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.error, (DWORD)RIL_E_CRITICALPOWER);
  const std::vector<DWORD> executed = Executed();
  EXPECT_EQ(std::count(executed.begin(), executed.end(), eqId), (long)RADIO_CRITICALPOWER_RETRY_LIMIT + 1);
  EXPECT_EQ(executed[1], otherId);
}

TEST_F(CmdThreadTest, ACriticalPowerConditionThatClearsIsAnsweredOnTheRetry) {
  host::testing::ManualClock clock;
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  g_criticalLeft = 1;
  const DWORD id = Queue(client, APIID_SETEQUIPMENTSTATE, CMDOPT_ALWAYSALLOWED);
  ASSERT_TRUE(WaitExecutions(1));
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + RADIO_CRITICALPOWER_RETRY_DELAY_MS, 60000));
  host::clock::Advance(RADIO_CRITICALPOWER_RETRY_DELAY_MS);
  ASSERT_TRUE(WaitExecutions(2));
  const Answer answer = NextAnswer(client, INFINITE);
  EXPECT_EQ(answer.id, id);
  EXPECT_EQ(answer.result, RIL_RESULT_OK);
}

TEST_F(CmdThreadTest, ParkingTakesOnlyCommandsWhoseResultIsUnset) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  const struct {
    const char* name;
    DWORD apiid;
    DWORD options;
    int result;  // what the stand-in leaves: -1 failure, 0 unset, 1 OK, 3 error with success
    bool parked;
  } cases[] = {
      {"hang-up left unset", APIID_HANGUP, CMDOPT_DELAYEDRESPONSE | CMDOPT_ALWAYSALLOWED, 0, true},
      {"hang-up failed", APIID_HANGUP, CMDOPT_DELAYEDRESPONSE | CMDOPT_ALWAYSALLOWED, -1, false},
      {"hang-up error answer", APIID_HANGUP, CMDOPT_DELAYEDRESPONSE | CMDOPT_ALWAYSALLOWED, 3, false},
      {"operator list failed", APIID_GETOPERATORLIST, CMDOPT_DELAYEDRESPONSE | CMDOPT_ALWAYSALLOWED, -1, false},
      {"operator list left unset", APIID_GETOPERATORLIST, CMDOPT_DELAYEDRESPONSE | CMDOPT_ALWAYSALLOWED, 0, true},
      {"message send failed", APIID_SENDMSG, CMDOPT_DELAYEDRESPONSE | CMDOPT_ALWAYSALLOWED, -1, false},
      {"message send OK", APIID_SENDMSG, CMDOPT_DELAYEDRESPONSE | CMDOPT_ALWAYSALLOWED, 1, false},
      {"hang-up without the option", APIID_HANGUP, CMDOPT_ALWAYSALLOWED, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_resultFor27 = c.result;
    const DWORD id = Queue(client, c.apiid, c.options);
    // A marker behind it: once it is answered, the case's command has been
    // answered or parked.
    const DWORD marker = Queue(client, 94, CMDOPT_ALWAYSALLOWED);
    Answer answer = NextAnswer(client);
    const bool answered = answer.id == id;
    if (answered) answer = NextAnswer(client);
    EXPECT_EQ(answer.id, marker);
    bool parked = false;
    {
      CScopedLock lock(Device()->GetWaitingListLock());
      for (CCommand* pCmd : g_arrWaitingCommands) parked |= pCmd->GetID() == id;
    }
    EXPECT_EQ(parked, c.parked);
    EXPECT_EQ(answered, !c.parked);
  }
}

}  // namespace
}  // namespace rctest
