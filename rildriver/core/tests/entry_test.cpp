// The stream-driver entry points: start-up and its failures, unload, clients.
#include <atomic>

#include "command.h"
#include "rctest_util.h"

namespace rctest {
namespace {

class EntryTest : public CoreTest {};

TEST_F(EntryTest, InitSetsTheDriverPresentEventAndDeinitResetsIt) {
  EXPECT_FALSE(EventExists(RIL_DRIVER_PRESENT_EVENT));
  ASSERT_NE(Start(), 0u);
  HANDLE present = OpenEventW(SYNCHRONIZE, FALSE, RIL_DRIVER_PRESENT_EVENT);
  ASSERT_NE(present, nullptr);
  EXPECT_TRUE(IsSignalled(present));
  EXPECT_EQ(g_GlobalRILHandle.load(), Device());

  Stop();
  EXPECT_FALSE(IsSignalled(present));
  EXPECT_EQ(g_GlobalRILHandle.load(), nullptr);
  CloseHandle(present);
  // The test's own handle kept the named object alive after the unload, which is how the reset
  // could be read above. The name can only be checked as gone once that handle is closed.
  EXPECT_FALSE(EventExists(RIL_DRIVER_PRESENT_EVENT));
}

// Set when a driver thread ends while "RILDrv_Present" is still signalled.
std::atomic<HANDLE> g_presentSeen(NULL);
std::atomic<int> g_endedWhilePresent(0);
std::atomic<int> g_ended(0);
// Counts each ended thread in g_ended and, separately, those that ended with the event in
// g_presentSeen still signalled. The counters are atomic because driver threads end concurrently
// with the test.
void OnThreadEnded() {
  ++g_ended;
  if (IsSignalled(g_presentSeen.load())) ++g_endedWhilePresent;
}

TEST_F(EntryTest, DeinitResetsThePresentEventBeforeItStopsTheThreads) {
  ASSERT_NE(Start(), 0u);
  OpenClient();
  // Start brings up four threads, and this request adds the watchdog, the fifth. Without it the
  // counts of 5 below would not hold.
  ASSERT_TRUE(RIL_IOControl(m_clients[0].open, IOCTL_RIL_REGISTERWITHCPM, NULL, 0, NULL, 0, NULL));
  HANDLE present = OpenEventW(SYNCHRONIZE, FALSE, RIL_DRIVER_PRESENT_EVENT);
  ASSERT_NE(present, nullptr);
  // The event and the zeroed counters must be in place before the observer is registered, since
  // OnThreadEnded reads and changes them from then on.
  g_presentSeen = present;
  g_ended = 0;
  g_endedWhilePresent = 0;
  // Command, response, RIL-NDIS, initialisation and watchdog threads.
  EXPECT_EQ(RilLiveDriverThreads(), 5);
  RilSetThreadEndObserver(OnThreadEnded);

  Stop();
  EXPECT_EQ(RilLiveDriverThreads(), 0);
  EXPECT_EQ(g_ended.load(), 5);
  EXPECT_EQ(g_endedWhilePresent.load(), 0);
  CloseHandle(present);
}

TEST_F(EntryTest, DeinitDeletesTheClientsStillOpenAndWakesThem) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  CRilInstanceHandle* instance = reinterpret_cast<CRilInstanceHandle*>(client.open);
  instance->Notify(0x1234, 0, "abc", 3);  // left undelivered: freed with the instance
  HANDLE clientEvent = client.clientEvent;
  m_clients.clear();  // the device manager did not close it

  EXPECT_TRUE(RIL_Deinit(m_device));
  m_device = 0;
  EXPECT_TRUE(IsSignalled(clientEvent));
  CloseHandle(clientEvent);
  // The fixture's client list was emptied above, so the test has to close both of the client's
  // handles itself.
  CloseHandle(client.queueEvent);
}

TEST_F(EntryTest, DeinitOfNoDeviceResetsThePresentEventAndFails) {
  ASSERT_NE(Start(), 0u);
  HANDLE present = OpenEventW(SYNCHRONIZE, FALSE, RIL_DRIVER_PRESENT_EVENT);
  // Passing 0 returns FALSE, yet the driver-present event is still reset and its global cleared.
  // The real device is untouched by this call, so Stop has to unload it afterwards with that
  // global already null.
  EXPECT_FALSE(RIL_Deinit(0));
  EXPECT_FALSE(IsSignalled(present));
  EXPECT_EQ(g_hDriverPresentEvent, nullptr);
  Stop();
  CloseHandle(present);
}

// What a start-up forced to fail must leave: nothing.
struct FailureCase {
  const char* name;
  const char16_t* occupiedName;  // a mutex under this name makes the event creation fail
  // RILFAULT_COUNT stands for no fault: the loop then arms nothing and passesBefore is not used.
  RilFaultPoint fault;
  // How many times the fault point is passed before it fails. With RILFAULT_THREADSTART, 0 fails
  // the first thread started (command) and 3 lets three start and fails the fourth
  // (initialisation), so the case order follows the start order.
  LONG passesBefore;
};

TEST_F(EntryTest, AFailedStartUpLeavesNoObjectAndNoThreadBehind) {
  const FailureCase cases[] = {
      {"driver-present name taken", RIL_DRIVER_PRESENT_EVENT, RILFAULT_COUNT, -1},
      {"modem-present name taken", RIL_MODEM_PRESENT_EVENT, RILFAULT_COUNT, -1},
      {"CRadio::Init fails", nullptr, RILFAULT_RADIOINIT, 0},
      {"command thread cannot start", nullptr, RILFAULT_THREADSTART, 0},
      {"response thread cannot start", nullptr, RILFAULT_THREADSTART, 1},
      {"RIL-NDIS thread cannot start", nullptr, RILFAULT_THREADSTART, 2},
      {"initialisation thread cannot start", nullptr, RILFAULT_THREADSTART, 3},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    host::process::Reset();
    // Named events and mutexes share one namespace, so CreateEventW fails while a mutex holds the
    // name.
    HANDLE occupant = c.occupiedName ? CreateMutexW(NULL, FALSE, c.occupiedName) : NULL;
    if (c.fault != RILFAULT_COUNT) RilFaultArm(c.fault, c.passesBefore);

    EXPECT_EQ(Start(), 0u);
    EXPECT_EQ(RilLiveDriverThreads(), 0);
    EXPECT_EQ(g_GlobalRILHandle.load(), nullptr);
    EXPECT_EQ(g_hDriverPresentEvent, nullptr);
    EXPECT_EQ(g_hCriticalErrorEvent, nullptr);
    EXPECT_EQ(g_hDeviceJustResumedEvent, nullptr);
    EXPECT_EQ(g_pCmdQ.load(), nullptr);
    EXPECT_EQ(g_pModemNotifyQ.load(), nullptr);
    // In the first two cases the mutex still holds its name here. It does not count, because a
    // mutex cannot be opened as an event.
    EXPECT_FALSE(EventExists(RIL_DRIVER_PRESENT_EVENT));
    EXPECT_FALSE(EventExists(RIL_MODEM_PRESENT_EVENT));
    // No unattended-mode request stays behind.
    DWORD requests = 0;
    for (const auto& notice : host::process::PowerPolicyNotices()) {
      if (notice.message != PPN_UNATTENDEDMODE) continue;
      // Non-zero data enters unattended mode and zero leaves it, so a balanced start-up gives 0 +
      // 1 - 1 = 0. A leave without an enter wraps the unsigned count to 0xFFFFFFFF and fails the
      // check too.
      requests = notice.data ? requests + 1 : requests - 1;
    }
    EXPECT_EQ(requests, 0u);

    // The mutex and the armed fault must both go before the second start, or that start would fail
    // for the same reason as the first.
    if (occupant) CloseHandle(occupant);
    RilFaultDisarmAll();
    // Nothing left in the way of the next start.
    ASSERT_NE(Start(), 0u);
    Stop();
  }
}

TEST_F(EntryTest, OpenNeedsADeviceAndCloseNeedsAnOpenContext) {
  EXPECT_EQ(RIL_Open(0, 0, 0), 0u);
  EXPECT_FALSE(RIL_Close(0));
}

// Walks the device's instance list with a callback that adds to the count through the context
// pointer. The callback returns FALSE to keep the walk going, otherwise two open instances could
// not be counted as 2.
int CountInstances(CRilHandle* device) {
  int count = 0;
  device->GetInstanceList()->Enum(
      [](CRilInstanceHandle*, void* context) -> BOOL {
        ++*static_cast<int*>(context);
        return FALSE;
      },
      &count);
  return count;
}

TEST_F(EntryTest, EachOpenIsOneInstanceInTheDeviceList) {
  ASSERT_NE(Start(), 0u);
  const DWORD_PTR first = RIL_Open(m_device, 0, 0);
  const DWORD_PTR second = RIL_Open(m_device, 0, 0);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(CountInstances(Device()), 2);
  EXPECT_EQ(reinterpret_cast<CRilInstanceHandle*>(first)->GetDevice(), Device());

  EXPECT_TRUE(RIL_Close(first));
  EXPECT_EQ(CountInstances(Device()), 1);
  EXPECT_TRUE(RIL_Close(second));
  EXPECT_EQ(CountInstances(Device()), 0);
}

TEST_F(EntryTest, CloseOfAnInstanceNotInTheListFreesNothing) {
  ASSERT_NE(Start(), 0u);
  // Initialised for the device but not made by RIL_Open, and living on the stack. RIL_Close has to
  // refuse it by list membership, since deleting it would corrupt memory.
  CRilInstanceHandle stranger;
  ASSERT_TRUE(stranger.Init(Device()));
  EXPECT_FALSE(RIL_Close(reinterpret_cast<DWORD_PTR>(&stranger)));
}

TEST_F(EntryTest, ClosingAClientFreesItsParkedCommandAndTakesItOffTheWaitingList) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  CRilInstanceHandle* instance = reinterpret_cast<CRilInstanceHandle*>(client.open);
  // A dial parked for its connect notification.
  CCommand* parked = new CCommand();
  const DWORD dialType = 1;
  ASSERT_TRUE(parked->Init(instance, CMDOPT_DELAYEDRESPONSE, GetTickCount(), 10000, &dialType, APIID_DIAL, 4));
  // The parked command is now reachable from two places, the instance's command list and
  // g_arrWaitingCommands. Closing the client must clear both, or the waiting list would keep a
  // dangling pointer.
  ASSERT_TRUE(instance->GetCmdList()->Add(parked));
  {
    // The inner scope releases the lock before the client is closed, because closing has to change
    // this same list.
    CScopedLock lock(Device()->GetWaitingListLock());
    g_arrWaitingCommands.push_back(parked);
  }

  CloseClient(m_clients[0]);
  m_clients.clear();
  // Held until the test body returns, so it is released before the fixture's tear-down runs.
  CScopedLock lock(Device()->GetWaitingListLock());
  EXPECT_TRUE(g_arrWaitingCommands.empty());
  // The command itself is gone: the leak check of the sanitizer build sees it.
}

TEST_F(EntryTest, ClosingAClientDetachesItsQueuedCommand) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  CRilInstanceHandle* instance = reinterpret_cast<CRilInstanceHandle*>(client.open);
  // Unlike the parked dial, this command is on the stack and has no delayed-response option.
  // Closing the client must only clear its handle and not delete it, so it can still be read
  // afterwards.
  CCommand command;
  ASSERT_TRUE(command.Init(instance, 0, GetTickCount(), 10000, NULL, 5, 0));
  ASSERT_TRUE(instance->GetCmdList()->Add(&command));
  CloseClient(m_clients[0]);
  m_clients.clear();
  EXPECT_EQ(command.GetHandle(), nullptr);
}

// No driver is started, and the contexts 0 and 1 are not real instances, so these entry points
// must return without dereferencing them. The calls run while the table is being built, and the
// loop only compares their results.
TEST_F(EntryTest, ReadWriteSeekAndPowerDoNothing) {
  BYTE buffer[8] = {};
  const struct {
    const char* name;
    DWORD result;
    DWORD expected;
  } cases[] = {
      {"read", RIL_Read(0, buffer, sizeof(buffer)), 0},
      {"read with a context", RIL_Read(1, NULL, 100), 0},
      {"write", RIL_Write(0, buffer, sizeof(buffer)), 0},
      {"write with a context", RIL_Write(1, NULL, 100), 0},
      {"seek", RIL_Seek(0, 10, 0), 0xFFFFFFFFu},
      {"seek with a context", RIL_Seek(1, -5, 2), 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
  RIL_PowerDown(0);
  RIL_PowerUp(0);
}

TEST_F(EntryTest, SignalCriticalErrorKeepsTheCodeAndSetsTheEvent) {
  // Starting creates the critical-error event. The watchdog thread starts only on
  // IOCTL_RIL_REGISTERWITHCPM, which this test does not send.
  ASSERT_NE(Start(), 0u);
  SignalCriticalError(0xC0DE);
  EXPECT_EQ(g_dwCriticalErrorCode.load(), 0xC0DEu);
  // Without a watchdog nobody takes the event.
  EXPECT_TRUE(IsSignalled(g_hCriticalErrorEvent));
  EXPECT_FALSE(IsSignalled(g_hCriticalErrorEvent));  // auto-reset
}

TEST_F(EntryTest, DllMainAcceptsEveryReason) {
  EXPECT_TRUE(DllMain(NULL, DLL_PROCESS_ATTACH, NULL));
  EXPECT_TRUE(DllMain(NULL, DLL_THREAD_ATTACH, NULL));
  EXPECT_TRUE(DllMain(NULL, DLL_PROCESS_DETACH, NULL));
}

}  // namespace
}  // namespace rctest
