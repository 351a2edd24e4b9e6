// Commands: ids, time-outs, data, answers, queueing and the command thread.
#include <cstring>

#include <host/clock.h>
#include <host/testing.h>

#include "byteorder.h"
#include "cmdqueue.h"
#include "command.h"
#include "e2e/proxy_session.h"
#include "ioctl_table.h"
#include "rctest_util.h"

namespace rctest {
namespace {

// Starts the driver and opens one client before each test, then follows commands from creation to
// answer. Some tests build CCommand objects themselves, put them on the client's list, answer or
// cancel them and read the record at once. Others hand a request to QueueCmd and wait on the
// client's event until the driver has answered. The time-out tests stop the driver, load a
// registry and start it again, because the values are taken from the registry only once. Records
// are compared by their words: the result at byte 8, the command id at 12 and the answer's data
// from 16.
class CommandTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // A fatal failure here makes gtest skip the test body, so the tests may use Device() and
    // m_client without checking them again.
    ASSERT_NE(Start(), 0u);
    m_client = OpenClient();
  }
  // The client's open handle is the instance pointer itself. m_client is a copy and keeps the old
  // value after a test closes the client, so this must not be used from then on.
  CRilInstanceHandle* Instance() const { return reinterpret_cast<CRilInstanceHandle*>(m_client.open); }
  int PendingCount() const {
    int count = 0;
    Instance()->GetCmdList()->Enum(
        [](CCommand*, void* context) -> BOOL {
          // The lambda captures nothing, so that it can be passed as a plain function; the count
          // travels through the context pointer instead.
          ++*static_cast<int*>(context);
          return FALSE;
        },
        &count);
    return count;
  }
  // Waits (bounded, in real time) for the client's next record.
  Fetched WaitForRecord() {
    // A helper that returns a value cannot use ASSERT, so after a time-out it still fetches, and
    // the caller has to check ok before it reads any words. It does not suit a test that holds a
    // ManualClock, where a timed wait does not end by itself.
    EXPECT_EQ(WaitForSingleObject(m_client.queueEvent, 10000), WAIT_OBJECT_0);
    return Fetch(m_client.open, 256);
  }
  Client m_client;
};

TEST_F(CommandTest, CommandIdsCountUpAndWrapToOne) {
  // Only a lower bound is expected of the first id, since the test assumes nothing about ids taken
  // before it; the one after it must be exactly one higher.
  const DWORD first = Device()->GetNextCmdID();
  EXPECT_GE(first, 1u);
  EXPECT_EQ(Device()->GetNextCmdID(), first + 1);
  // The value set is itself handed out next. After 0x7FFFFFFF the count goes to 1, so neither 0
  // nor an id with the top bit set is given out.
  Device()->SetNextCmdID(0x7FFFFFFF);
  EXPECT_EQ(Device()->GetNextCmdID(), 0x7FFFFFFFu);
  EXPECT_EQ(Device()->GetNextCmdID(), 1u);
  EXPECT_EQ(Device()->GetNextCmdID(), 2u);

  CCommand a;
  CCommand b;
  // Init takes the id from the same counter. The calls above used 0x7FFFFFFF, 1 and 2, so these
  // two commands get 3 and 4.
  ASSERT_TRUE(a.Init(Instance(), 0, 0, 1000, NULL, 5, 0));
  ASSERT_TRUE(b.Init(Instance(), 0, 0, 1000, NULL, 5, 0));
  EXPECT_EQ(a.GetID(), 3u);
  EXPECT_EQ(b.GetID(), 4u);
}

TEST_F(CommandTest, TimeOutsCountElapsedTicksAcrossTheWrap) {
  // Elapsed time is an unsigned difference: 0x00000100 - 0xFFFFFF00 is 0x200 modulo 2^32. That
  // equals a limit of 0x200, which is still in time, and exceeds 0x1FF, which is not.
  const struct {
    const char* name;
    DWORD start;
    DWORD now;
    DWORD timeout;
    BOOL timedOut;
  } cases[] = {
      {"across the wrap, at the limit", 0xFFFFFF00u, 0x00000100u, 0x200, FALSE},
      {"across the wrap, past the limit", 0xFFFFFF00u, 0x00000100u, 0x1FF, TRUE},
      {"equal is not timed out", 1000, 1500, 500, FALSE},
      {"one past", 1000, 1501, 500, TRUE},
      {"no time passed", 77, 77, 0, FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CCommand command;
    // A command can be made without a client. Start and now are both passed in as numbers, so no
    // clock takes part in these rows.
    ASSERT_TRUE(command.Init(NULL, 0, c.start, c.timeout, NULL, 5, 0));
    EXPECT_EQ(command.HasTimedOut(c.now), c.timedOut);
  }
}

TEST_F(CommandTest, ATimeOutRunsOnTheHostClock) {
  // The manual clock has to be in place before the start tick is read, so that both readings come
  // from it. At 5000 ms elapsed the limit is only reached; at 5001 it is passed.
  host::testing::ManualClock clock;
  CCommand command;
  ASSERT_TRUE(command.Init(NULL, 0, GetTickCount(), 5000, NULL, 5, 0));
  host::clock::Advance(5000);
  EXPECT_FALSE(command.HasTimedOut(GetTickCount()));
  host::clock::Advance(1);
  EXPECT_TRUE(command.HasTimedOut(GetTickCount()));
}

// Lays the words out one after another, four bytes each, low byte first: 53 becomes 35 00 00 00.
// An empty list gives an empty vector, and the loop never indexes it.
std::vector<BYTE> Words(std::initializer_list<DWORD> words) {
  std::vector<BYTE> bytes(words.size() * 4);
  size_t at = 0;
  for (DWORD w : words) {
    WriteLE32(&bytes[at], w);
    at += 4;
  }
  return bytes;
}

TEST_F(CommandTest, DialsAreApiTwentyFiveAndDeviceSpecificActionFiftyThree) {
  // The action is the second word, bytes 4 to 7. The row cut short has 53 at byte 4 but only six
  // bytes in all, so it must not count as a dial. The hang-up row carries 53 as well, to show that
  // the word matters only for the device-specific API.
  const struct {
    const char* name;
    DWORD apiid;
    std::vector<BYTE> data;
    BOOL dial;
  } cases[] = {
      {"dial", APIID_DIAL, Words({1}), TRUE},
      {"dial without data", APIID_DIAL, {}, TRUE},
      {"device-specific 53", APIID_DEVSPECIFIC, Words({12, 53, 0}), TRUE},
      {"device-specific 52", APIID_DEVSPECIFIC, Words({12, 52, 0}), FALSE},
      {"device-specific, action cut short", APIID_DEVSPECIFIC, {12, 0, 0, 0, 53, 0}, FALSE},
      {"device-specific without data", APIID_DEVSPECIFIC, {}, FALSE},
      {"hang-up", APIID_HANGUP, Words({53, 53}), FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CCommand command;
    ASSERT_TRUE(command.Init(NULL, 0, 0, 0, c.data.empty() ? NULL : c.data.data(), c.apiid, (DWORD)c.data.size()));
    EXPECT_EQ(command.IsDialCommand(), c.dial);
  }
}

TEST_F(CommandTest, TheCommandKeepsItsOwnCopyOfTheData) {
  BYTE data[] = {1, 2, 3, 4};
  CCommand command;
  ASSERT_TRUE(command.Init(NULL, CMDOPT_DELAYEDRESPONSE | CMDOPT_REQUIRESONLINE, 9, 10, data, 25, sizeof(data)));
  // Changing the caller's buffer after Init tells a copy from a kept pointer: the command must
  // still read 1.
  data[0] = 99;
  ASSERT_NE(command.GetData(), nullptr);
  EXPECT_EQ(command.GetData()[0], 1);
  EXPECT_EQ(command.GetDataSize(), 4u);
  EXPECT_TRUE(command.IsDelayedResponse());
  EXPECT_TRUE(command.HasOption(CMDOPT_REQUIRESONLINE));
  EXPECT_FALSE(command.HasOption(CMDOPT_ALWAYSALLOWED));

  // Data without a size is not kept: the caller's buffer does not outlive the request.
  CCommand sizeless;
  ASSERT_TRUE(sizeless.Init(NULL, 0, 0, 0, data, 25, 0));
  EXPECT_EQ(sizeless.GetData(), nullptr);
}

TEST_F(CommandTest, AnAnswerReachesTheClientOnceByteForByte) {
  CCommand* command = new CCommand();
  ASSERT_TRUE(command->Init(Instance(), 0, GetTickCount(), 1000, NULL, 5, 0));
  // The command goes on the client's list first, so that the count of 0 below shows that answering
  // took it off. The object itself stays the test's to delete.
  ASSERT_TRUE(Instance()->GetCmdList()->Add(command));
  const DWORD id = command->GetID();
  const BYTE blob[] = {0x2C, 0x0A, 0x00, 0x81};
  EXPECT_TRUE(command->SendResponse(RIL_RESULT_ERROR, blob, sizeof(blob)));
  EXPECT_EQ(PendingCount(), 0);
  // A second answer delivers nothing.
  EXPECT_TRUE(command->SendResponse(RIL_RESULT_OK, NULL, 0));
  delete command;

  // No wait is needed, because SendResponse has queued the record by the time it returns. The
  // buffer of 20 bytes is just enough: four header words and the four bytes of the blob.
  const Fetched fetched = Fetch(m_client.open, 20);
  ASSERT_TRUE(fetched.ok);
  std::vector<BYTE> golden = Words({20, 20, RIL_RESULT_ERROR, id});
  golden.insert(golden.end(), blob, blob + sizeof(blob));
  EXPECT_EQ(fetched.bytes, golden);
  // This fetch finds nothing, although the second SendResponse returned TRUE: its return value
  // does not tell whether a record was delivered.
  EXPECT_FALSE(Fetch(m_client.open, 64).ok);
}

TEST_F(CommandTest, AnAnswerToAClosedClientCountsAsSent) {
  CCommand* command = new CCommand();
  ASSERT_TRUE(command->Init(Instance(), 0, GetTickCount(), 1000, NULL, 5, 0));
  ASSERT_TRUE(Instance()->GetCmdList()->Add(command));
  // Closing the client clears the command's handle but does not free the command, which the test
  // still answers and deletes. The fixture's list is emptied too, so that the closed client does
  // not stay in it.
  CloseClient(m_clients[0]);
  m_clients.clear();
  EXPECT_EQ(command->GetHandle(), nullptr);
  EXPECT_TRUE(command->SendResponse(RIL_RESULT_OK, NULL, 0));
  delete command;
}

TEST_F(CommandTest, DeletingAPendingCommandTakesItOffTheList) {
  CCommand* command = new CCommand();
  ASSERT_TRUE(command->Init(Instance(), 0, GetTickCount(), 1000, NULL, 5, 0));
  ASSERT_TRUE(Instance()->GetCmdList()->Add(command));
  EXPECT_EQ(PendingCount(), 1);
  // The destructor has to unlink the command, or the client's list would keep a pointer to freed
  // memory.
  delete command;
  EXPECT_EQ(PendingCount(), 0);
}

// An API id that no executor serves, allowed in every radio state: answered E_NOTIMPL.
const DWORD kUnservedApiId = 40;

TEST_F(CommandTest, AQueuedCommandIsExecutedAndAnsweredWithItsId) {
  DWORD id = 0;
  const DWORD request = 7;
  ASSERT_TRUE(QueueCmd(Instance(), CMDOPT_ALWAYSALLOWED, kUnservedApiId, &request, &id, sizeof(request)));
  EXPECT_GE(id, 1u);
  const Fetched answer = WaitForRecord();
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(Word(answer.bytes, 8), RIL_RESULT_ERROR);
  EXPECT_EQ(Word(answer.bytes, 12), id);
  EXPECT_EQ(Word(answer.bytes, 16), (DWORD)E_NOTIMPL);
  EXPECT_EQ(PendingCount(), 0);
}

TEST_F(CommandTest, CommandsAreAnsweredInTheOrderTheyWereQueued) {
  std::vector<DWORD> ids;
  // All twenty are queued before any answer is read, so the records can pile up and their order is
  // what the second loop checks.
  for (int i = 0; i < 20; ++i) {
    DWORD id = 0;
    ASSERT_TRUE(QueueCmd(Instance(), CMDOPT_ALWAYSALLOWED, kUnservedApiId, NULL, &id, 0));
    ids.push_back(id);
  }
  for (DWORD id : ids) {
    SCOPED_TRACE(id);
    const Fetched answer = WaitForRecord();
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(Word(answer.bytes, 12), id);
  }
}

TEST_F(CommandTest, AQueuedCommandTakesTheApiTimeOutUnlessOneIsGiven) {
  Stop();
  // In decimal the default time-out is 7000 ms, and id 60 has 60000 ms and an execution time of
  // 100. The execution time of 25 in the other rows is the driver's default and has nothing to do
  // with API id 25.
  LoadRegistry(
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n\"TimeoutAPIDefault\"=dword:00001b58\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL\\APIInfo\\25]\n\"Timeout\"=dword:0\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL\\APIInfo\\60]\n\"Timeout\"=dword:0000ea60\n"
      "\"ExecutionTime\"=dword:00000064\n");
  ASSERT_NE(Start(), 0u);
  const struct {
    const char* name;
    DWORD apiid;
    DWORD execTime;
    DWORD timeout;
  } cases[] = {
      {"time-out 0 takes the default", 25, 25, 7000},
      {"both values given", 60, 100, 60000},
      {"no key", 27, 25, 7000},
      {"an id out of range", 151, 25, 7000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APIINFO info = {0, 0};
    Device()->GetAPIInfo(c.apiid, &info);
    EXPECT_EQ(info.dwExecTime, c.execTime);
    EXPECT_EQ(info.dwTimeout, c.timeout);
  }
  // Read once: a later change of the registry is not seen.
  LoadRegistry("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL\\APIInfo\\60]\n\"Timeout\"=dword:1\n");
  APIINFO info = {0, 0};
  Device()->GetAPIInfo(60, &info);
  EXPECT_EQ(info.dwTimeout, 60000u);
}

// How long the driver waits for the module's report that answers a command,
// as the end-to-end tests read it to keep the clock short of it
// (e2e::DriverTimeOutMs from the driver's table): a parked operator list,
// dial, hang-up or device-specific dial waits for its API's time-out
// ("Timeout" under APIInfo, else "TimeoutAPIDefault", 10000 ms when unset),
// which is also the time-out the driver gives the command; a message send
// its own 20000 ms; a phonebook read 6000 ms for the module's records.
// Commands answered without a report have no bound.
TEST_F(CommandTest, TheBoundsOfTheWaitsForTheModulesAnswersAreTheDriversOwn) {
  // In decimal the default is 600000 ms, key 1 has 7000, and keys 60 and 77 have 3000. No row
  // expects 3000, so a bound wrongly taken from one of those two keys would show.
  const char kRegistryTimeOuts[] =
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n\"TimeoutAPIDefault\"=dword:000927c0\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL\\APIInfo\\1]\n\"Timeout\"=dword:00001b58\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL\\APIInfo\\27]\n\"Timeout\"=dword:0\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL\\APIInfo\\60]\n\"Timeout\"=dword:00000bb8\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL\\APIInfo\\77]\n\"Timeout\"=dword:00000bb8\n";
  const struct {
    const char* name;
    const char* registry;
    DWORD apiid;
    uint64_t bound;     // ms; 0: none
    bool apiTimeout;  // the command's time-out is the API's
  } cases[] = {
      {"operator list", "", APIID_GETOPERATORLIST, 10000, true},
      {"dial", "", APIID_DIAL, 10000, true},
      {"hang-up", "", APIID_HANGUP, 10000, true},
      {"device-specific dial", "", APIID_DEVSPECIFIC, 10000, true},
      {"message send", "", APIID_SENDMSG, 20000, false},
      {"phonebook read", "", APIID_READPHONEBOOKENTRIES, 6000, false},
      {"equipment state", "", APIID_SETEQUIPMENTSTATE, 0, false},
      {"signal quality", "", APIID_GETSIGNALQUALITY, 0, false},
      {"operator list, its own", kRegistryTimeOuts, APIID_GETOPERATORLIST, 7000, true},
      {"dial, the registry's default", kRegistryTimeOuts, APIID_DIAL, 600000, true},
      {"hang-up, 0 takes the default", kRegistryTimeOuts, APIID_HANGUP, 600000, true},
      {"message send, its own whatever the registry", kRegistryTimeOuts, APIID_SENDMSG, 20000, false},
      {"phonebook read, whatever the registry", kRegistryTimeOuts, APIID_READPHONEBOOKENTRIES, 6000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Stop();
    // The reset removes what an earlier row loaded, so that rows with an empty registry see the
    // built-in values whatever their place in the table. It comes between Stop and Start because a
    // running driver would not notice the change.
    host::registry::Reset();
    LoadRegistry(c.registry);
    ASSERT_NE(Start(), 0u);
    EXPECT_EQ(e2e::DriverTimeOutMs(c.apiid), c.bound);
    if (c.apiTimeout) {
      APIINFO info = {0, 0};
      Device()->GetAPIInfo(c.apiid, &info);
      EXPECT_EQ(info.dwTimeout, c.bound) << "the driver's own time-out for the command";
    }
  }
  // The send is queued with its own time-out.
  const RILREQUEST* send = FindRequestRow(71);
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(send->dwAPIID, APIID_SENDMSG);
  EXPECT_EQ(send->dwTimeout, 20000u);
}

TEST_F(CommandTest, ACancelledCommandIsAnsweredAndAParkedOneFreed) {
  CCommand* pending = new CCommand();
  ASSERT_TRUE(pending->Init(Instance(), 0, GetTickCount(), 1000, NULL, 5, 0));
  ASSERT_TRUE(Instance()->GetCmdList()->Add(pending));
  // The parked command is on two lists, the client's and the waiting list. It must come from the
  // heap, since cancelling frees it.
  CCommand* parked = new CCommand();
  ASSERT_TRUE(parked->Init(Instance(), CMDOPT_DELAYEDRESPONSE, GetTickCount(), 1000, NULL, APIID_HANGUP, 0));
  ASSERT_TRUE(Instance()->GetCmdList()->Add(parked));
  {
    // The waiting list is shared with the driver, so it is touched only under its lock. The braces
    // release the lock before the cancel below.
    CScopedLock lock(Device()->GetWaitingListLock());
    g_arrWaitingCommands.push_back(parked);
  }
  // The ids are read now because the parked command no longer exists after the cancel.
  const DWORD pendingId = pending->GetID();
  const DWORD parkedId = parked->GetID();

  Instance()->CancelPendingCommands();
  EXPECT_EQ(PendingCount(), 0);
  EXPECT_EQ(pending->GetHandle(), nullptr);  // the command thread drops it when it meets it
  delete pending;
  {
    CScopedLock lock(Device()->GetWaitingListLock());
    EXPECT_TRUE(g_arrWaitingCommands.empty());
  }
  // Newest first: the parked hang-up was added last.
  for (DWORD id : {parkedId, pendingId}) {
    const Fetched answer = Fetch(m_client.open, 64);
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(Word(answer.bytes, 8), RIL_RESULT_ERROR);
    EXPECT_EQ(Word(answer.bytes, 12), id);
    EXPECT_EQ(Word(answer.bytes, 16), (DWORD)RIL_E_CANCELLED);
  }
}

}  // namespace
}  // namespace rctest
