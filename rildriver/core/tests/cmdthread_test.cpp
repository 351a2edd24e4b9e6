// The command thread: one command at a time in arrival order, the suspended
// rule, the retry of an equipment-state command under a critical power
// condition, and which commands are answered at once or parked. The commands
// run their real executors; the modem side is a scripted bridge function or
// the scripted board library.
#include <algorithm>
#include <atomic>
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

const char kBoardRegistry[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"VekAuxAPIDllName\"=\"rcexecboard.dll\"\n";

// The board's status for a critical power condition.
const DWORD kBoardCriticalPower = 11;
// The board's power-on operation.
const DWORD kBoardPowerOn = 1;

// A roaming-mode query whose modem read waits at a gate the test opens, so
// the test sees each command while it executes.
HANDLE g_gate = NULL;     // auto-reset: lets one read finish
HANDLE g_entered = NULL;  // auto-reset: a read has begun
std::atomic<int> g_inside(0);
std::atomic<int> g_mostInside(0);
DWORD GatedSystemPref(WORD, WORD* pwPreference, DWORD) {
  const int inside = ++g_inside;
  if (inside > g_mostInside.load()) g_mostInside = inside;
  SetEvent(g_entered);
  WaitForSingleObject(g_gate, INFINITE);
  *pwPreference = 0;
  --g_inside;
  return 0;
}

class CmdThreadTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    gLastDeviceDx = 0;
    g_gate = CreateEventW(NULL, FALSE, FALSE, NULL);
    g_entered = CreateEventW(NULL, FALSE, FALSE, NULL);
    g_inside = 0;
    g_mostInside = 0;
  }
  void TearDown() override {
    CoreTest::TearDown();
    CloseHandle(g_gate);
    CloseHandle(g_entered);
    gLastDeviceDx = 0;
  }
  // The driver with the scripted board library; its controls.
  void StartWithBoard() {
    LoadRegistry(kBoardRegistry);
    ASSERT_NE(Start(), 0u);
    HMODULE board = Device()->GetRadio()->GetAuxModule();
    ASSERT_NE(board, nullptr) << "rcexecboard.dll did not load";
    m_boardQueue = reinterpret_cast<void (*)(DWORD)>(GetProcAddressW(board, u"RcExecBoardQueuePowerResult"));
    m_boardOps = reinterpret_cast<DWORD (*)(DWORD*, DWORD)>(GetProcAddressW(board, u"RcExecBoardPowerOps"));
    auto reset = reinterpret_cast<void (*)()>(GetProcAddressW(board, u"RcExecBoardReset"));
    ASSERT_TRUE(m_boardQueue && m_boardOps && reset);
    reset();
  }
  DWORD PowerOnsAsked() {
    DWORD ops[64];
    const DWORD n = m_boardOps(ops, 64);
    return (DWORD)std::count(ops, ops + std::min<DWORD>(n, 64), kBoardPowerOn);
  }
  static CRilInstanceHandle* Instance(const Client& client) {
    return reinterpret_cast<CRilInstanceHandle*>(client.open);
  }
  static DWORD Queue(const Client& client, DWORD apiid, DWORD options, std::vector<BYTE> data = {}) {
    DWORD id = 0;
    EXPECT_TRUE(QueueCmd(Instance(client), options, apiid, data.empty() ? NULL : data.data(), &id,
                         (DWORD)data.size()));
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

  void (*m_boardQueue)(DWORD) = nullptr;
  DWORD (*m_boardOps)(DWORD*, DWORD) = nullptr;
};

TEST_F(CmdThreadTest, CommandsRunOneAtATimeInArrivalOrder) {
  ASSERT_NE(Start(), 0u);
  const_cast<CModemApiTable&>(Device()->GetRadio()->GetModemApi()).mpFnVekPstGetSystemPref =
      reinterpret_cast<FARPROC>(&GatedSystemPref);
  Client a = OpenClient();
  Client b = OpenClient();
  struct Queued {
    const Client* client;
    DWORD id;
  };
  std::vector<Queued> queued;
  for (int i = 0; i < 12; ++i) {
    const Client& client = (i % 3 == 0) ? b : a;
    queued.push_back({&client, Queue(client, APIID_GETROAMINGMODE, CMDOPT_ALWAYSALLOWED)});
  }
  // Each command is executing alone; the one queued next starts only after
  // this one has been answered to its own client.
  for (const Queued& q : queued) {
    SCOPED_TRACE(q.id);
    ASSERT_EQ(WaitForSingleObject(g_entered, 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(Empty(a));
    EXPECT_TRUE(Empty(b));
    SetEvent(g_gate);
    const Answer answer = NextAnswer(*q.client, 60000);
    EXPECT_EQ(answer.id, q.id);
    EXPECT_EQ(answer.result, RIL_RESULT_OK);
  }
  EXPECT_EQ(g_mostInside.load(), 1);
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
      {APIID_GETCURRENTOPERATOR, CMDOPT_ALWAYSALLOWED, true},
      {APIID_GETCURRENTOPERATOR, CMDOPT_NONE, false},
      {APIID_GETEQUIPMENTSTATE, CMDOPT_NONE, false},
      {APIID_GETDEVCAPS, CMDOPT_REQUIRESONLINE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "API id " << c.apiid << ", options 0x" << std::hex << c.options);
    const DWORD id = Queue(client, c.apiid, c.options);
    const Answer answer = NextAnswer(client);
    EXPECT_EQ(answer.id, id);
    if (c.runs) {
      EXPECT_NE(answer.error, (DWORD)RIL_E_CMDCANTBEACTIONED);
    } else {
      EXPECT_EQ(answer.result, RIL_RESULT_ERROR);
      EXPECT_EQ(answer.error, (DWORD)RIL_E_CMDCANTBEACTIONED);
    }
  }
  // Suspended in D2 everything runs.
  SetPowerState(client, 0);
  SetPowerState(client, 2);
  ASSERT_TRUE(Device()->IsSuspended());
  const DWORD id = Queue(client, APIID_GETEQUIPMENTSTATE, CMDOPT_ALWAYSALLOWED);
  // The resume queued its own request before (the call states read again).
  Answer answer = NextAnswer(client);
  while (answer.id != id && answer.id != 0) answer = NextAnswer(client);
  EXPECT_EQ(answer.id, id);
  EXPECT_EQ(answer.result, RIL_RESULT_OK);
}

TEST_F(CmdThreadTest, CriticalPowerRetriesTheEquipmentStateAfterADelayWhileOtherCommandsRun) {
  host::testing::ManualClock clock;
  StartWithBoard();
  Client client = OpenClient();
  // The board reports a critical power condition at every try.
  for (DWORD i = 0; i <= RADIO_CRITICALPOWER_RETRY_LIMIT; ++i) m_boardQueue(kBoardCriticalPower);
  const DWORD eqId = Queue(client, APIID_SETEQUIPMENTSTATE, CMDOPT_ALWAYSALLOWED, Words({RIL_EQSTATE_FULL}));
  for (DWORD retry = 1; retry <= RADIO_CRITICALPOWER_RETRY_LIMIT; ++retry) {
    SCOPED_TRACE(retry);
    // The command thread waits for the retry's time, free for other commands:
    // one queued now runs and is answered before the retry.
    ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + RADIO_CRITICALPOWER_RETRY_DELAY_MS, 60000));
    EXPECT_EQ(PowerOnsAsked(), retry) << "no retry before its delay";
    const DWORD otherId = Queue(client, APIID_GETEQUIPMENTSTATE, CMDOPT_ALWAYSALLOWED);
    const Answer other = NextAnswer(client, INFINITE);
    EXPECT_EQ(other.id, otherId);
    EXPECT_EQ(other.result, RIL_RESULT_OK);
    ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + RADIO_CRITICALPOWER_RETRY_DELAY_MS, 60000));
    host::clock::Advance(RADIO_CRITICALPOWER_RETRY_DELAY_MS);
  }
  // After the last retry the client gets the error.
  const Answer answer = NextAnswer(client, INFINITE);
  EXPECT_EQ(answer.id, eqId);
  EXPECT_EQ(answer.result, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.error, (DWORD)RIL_E_CRITICALPOWER);
  EXPECT_EQ(PowerOnsAsked(), RADIO_CRITICALPOWER_RETRY_LIMIT + 1);
}

TEST_F(CmdThreadTest, ACriticalPowerConditionThatClearsIsAnsweredOnTheRetry) {
  host::testing::ManualClock clock;
  StartWithBoard();
  Client client = OpenClient();
  m_boardQueue(kBoardCriticalPower);
  const DWORD id = Queue(client, APIID_SETEQUIPMENTSTATE, CMDOPT_ALWAYSALLOWED, Words({RIL_EQSTATE_FULL}));
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + RADIO_CRITICALPOWER_RETRY_DELAY_MS, 60000));
  EXPECT_TRUE(Empty(client));
  host::clock::Advance(RADIO_CRITICALPOWER_RETRY_DELAY_MS);
  const Answer answer = NextAnswer(client, INFINITE);
  EXPECT_EQ(answer.id, id);
  EXPECT_EQ(answer.result, RIL_RESULT_OK);
  EXPECT_EQ(PowerOnsAsked(), 2u);
}

TEST_F(CmdThreadTest, AClientThatClosesWhileItsRetryWaitsIsNotAnswered) {
  host::testing::ManualClock clock;
  StartWithBoard();
  Client client = OpenClient();
  m_boardQueue(kBoardCriticalPower);
  Queue(client, APIID_SETEQUIPMENTSTATE, CMDOPT_ALWAYSALLOWED, Words({RIL_EQSTATE_FULL}));
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + RADIO_CRITICALPOWER_RETRY_DELAY_MS, 60000));
  CloseClient(client);
  m_clients.clear();
  host::clock::Advance(RADIO_CRITICALPOWER_RETRY_DELAY_MS);
  // The retry is discarded without running: a later command of another
  // client is the next the board sees.
  Client other = OpenClient();
  Queue(other, APIID_SETEQUIPMENTSTATE, CMDOPT_ALWAYSALLOWED, Words({RIL_EQSTATE_FULL}));
  EXPECT_EQ(NextAnswer(other, INFINITE).result, RIL_RESULT_OK);
  EXPECT_EQ(PowerOnsAsked(), 2u);
}

// The parking decision after an executor that did not fail, by the result it
// left: a dial waits only when the result is unset; the hang-up and the
// message send wait whatever it is, the operator list unless it was answered
// OK; nothing else waits.
TEST_F(CmdThreadTest, ParkingByApiAndResult) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  std::vector<BYTE> dsDial(12, 0);
  WriteLE32(dsDial.data() + 4, DEVSPECIFIC_ACTION_DIAL);
  const struct {
    const char* name;
    DWORD apiid;
    DWORD options;
    DWORD result;  // 0 unset, else RIL_RESULT_OK (1) or RIL_RESULT_ERROR (3)
    std::vector<BYTE> data;
    bool parked;
  } cases[] = {
      {"dial left unset", APIID_DIAL, 0x208, 0, Words({1, 0}), true},
      {"dial answered OK", APIID_DIAL, 0x208, 1, Words({1, 0}), false},
      {"dial answered an error", APIID_DIAL, 0x208, 3, Words({1, 0}), false},
      {"device-specific dial left unset", APIID_DEVSPECIFIC, 0x8, 0, dsDial, true},
      {"hang-up left unset", APIID_HANGUP, 0x8, 0, {}, true},
      {"hang-up answered an error", APIID_HANGUP, 0x8, 3, {}, true},
      {"hang-up answered OK", APIID_HANGUP, 0x8, 1, {}, true},
      {"operator list answered an error", APIID_GETOPERATORLIST, 0x8, 3, {}, true},
      {"operator list left unset (the scan answers it)", APIID_GETOPERATORLIST, 0x8, 0, {}, true},
      {"operator list answered OK (the carrier record)", APIID_GETOPERATORLIST, 0x8, 1, {}, false},
      {"message send answered OK", APIID_SENDMSG, 0x8, 1, {}, true},
      {"hang-up without the option", APIID_HANGUP, 0, 0, {}, false},
      {"another command with the option", APIID_GETDEVCAPS, 0x8, 0, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CCommand* pCmd = new CCommand();
    ASSERT_TRUE(pCmd->Init(Instance(client), c.options, GetTickCount(), 10000, c.data.empty() ? NULL : c.data.data(),
                           c.apiid, (DWORD)c.data.size()));
    CResponse rsp;
    if (c.result == RIL_RESULT_OK) rsp.MakeOK();
    if (c.result == RIL_RESULT_ERROR) rsp.MakeError(E_FAIL);
    const DWORD id = pCmd->GetID();
    EXPECT_EQ(Device()->QueueDelayedResponse(pCmd, &rsp) != FALSE, c.parked);
    EXPECT_EQ(IsParked(id), c.parked);
    if (c.parked) {
      EXPECT_TRUE(Device()->CompleteParkedCommand(id, RIL_RESULT_OK, NULL, 0));
    } else {
      delete pCmd;  // answering it is the command thread's part
    }
  }
  EXPECT_EQ(ParkedCount(), 0u);
}

// A command refused by the state gate failed: it is answered, even when it
// would wait for a notification.
TEST_F(CmdThreadTest, AFailedCommandIsAnsweredNotParked) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  // Before the modem is up only always-allowed commands run.
  const DWORD id = Queue(client, APIID_HANGUP, CMDOPT_DELAYEDRESPONSE);
  const Answer answer = NextAnswer(client);
  EXPECT_EQ(answer.id, id);
  EXPECT_EQ(answer.result, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.error, (DWORD)RIL_E_RADIOOFF);
  EXPECT_EQ(ParkedCount(), 0u);
}

}  // namespace
}  // namespace rctest
