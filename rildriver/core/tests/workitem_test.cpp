// The work-item pool and the single worker thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/testing.h"
#include "test_support.h"
#include "toolbox.h"

using toolbox_test::DebugCapture;

namespace {

// What the work items did, in order.
struct Journal {
  // Guards both vectors: Add runs on worker threads while the test thread may be reading.
  std::mutex lock;
  std::vector<int> ran;
  // Parallel to ran: threads[i] is the thread that ran item ran[i].
  std::vector<DWORD> threads;
  void Add(int n) {
    std::lock_guard<std::mutex> guard(lock);
    ran.push_back(n);
    threads.push_back(GetCurrentThreadId());
  }
  // Returns a copy made under the lock, so the caller can compare it while workers go on adding.
  std::vector<int> Ran() {
    std::lock_guard<std::mutex> guard(lock);
    return ran;
  }
};

Journal* g_pJournal = NULL;

// The context carries the item's number, so the journal shows which items ran and in what order.
void Record(DWORD_PTR dwContext) { g_pJournal->Add(static_cast<int>(dwContext)); }

// Blocks its worker until the gate opens.
HANDLE g_hGate = NULL;
// Set by Gate once a worker is inside it, which tells the test that the gate item has left the
// queue.
HANDLE g_hGateReached = NULL;
void Gate(DWORD_PTR) {
  SetEvent(g_hGateReached);
  WaitForSingleObject(g_hGate, INFINITE);
}

class WorkItemPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pJournal = &m_journal;
    // Both events are manual-reset: one SetEvent lets every waiting Gate through, and they stay
    // set until ResetEvent.
    g_hGate = CreateEventW(NULL, TRUE, FALSE, NULL);
    g_hGateReached = CreateEventW(NULL, TRUE, FALSE, NULL);
  }
  // The tests destroy their pools before this runs, so no item can still use the handles or the
  // journal.
  void TearDown() override {
    CloseHandle(g_hGate);
    CloseHandle(g_hGateReached);
    g_pJournal = NULL;
  }
  // Queues the gate item and waits until a worker runs it.
  void BlockWorker(CWorkItemPool& pool) {
    // After this returns, a pool limited to one thread keeps all later items queued until g_hGate
    // is set, which makes their order and count predictable.
    ASSERT_TRUE(pool.QueueWorkItem(NULL, Gate, 0, WORKITEM_URGENCY_HIGH));
    WaitForSingleObject(g_hGateReached, INFINITE);
  }
  Journal m_journal;
};

TEST_F(WorkItemPoolTest, FirstItemStartsOneThreadAndRunsOnIt) {
  CWorkItemPool pool(0);
  EXPECT_EQ(pool.GetThreadCount(), 0u);
  HANDLE hDone = CreateEventW(NULL, TRUE, FALSE, NULL);
  // Starts at a value other than the expected 0, so the check below proves that the id was
  // written.
  DWORD dwId = 99;
  ASSERT_TRUE(pool.QueueWorkItem(&dwId, [](DWORD_PTR dw) {
    g_pJournal->Add(1);
    SetEvent(reinterpret_cast<HANDLE>(dw));
  }, reinterpret_cast<DWORD_PTR>(hDone), WORKITEM_URGENCY_NORMAL));
  EXPECT_EQ(dwId, 0u);
  EXPECT_EQ(pool.GetThreadCount(), 1u);
  WaitForSingleObject(hDone, INFINITE);
  EXPECT_EQ(m_journal.Ran(), std::vector<int>{1});
  // The item sets hDone only after Add has returned, so threads[0] exists by now.
  EXPECT_NE(m_journal.threads[0], GetCurrentThreadId());
  CloseHandle(hDone);
}

TEST_F(WorkItemPoolTest, UrgencyFirstThenQueueOrder) {
  struct Item {
    int n;
    DWORD urgency;
  };
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::vector<int> expected;
  };
  const Case kCases[] = {
      {"one urgency keeps queue order", {{1, 1}, {2, 1}, {3, 1}}, {1, 2, 3}},
      {"2 before 1 before 0", {{1, 0}, {2, 1}, {3, 2}}, {3, 2, 1}},
      {"mixed", {{1, 0}, {2, 2}, {3, 1}, {4, 2}, {5, 0}, {6, 1}}, {2, 4, 3, 6, 1, 5}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    m_journal.ran.clear();
    // The previous case left both events set. Without the resets BlockWorker could return early
    // and the gate would not hold the worker.
    ResetEvent(g_hGate);
    ResetEvent(g_hGateReached);
    {
      CWorkItemPool pool(1);
      BlockWorker(pool);
      // In the mixed case urgency 2 holds items 2 and 4, urgency 1 holds 3 and 6, and urgency 0
      // holds 1 and 5, giving 2, 4, 3, 6, 1, 5.
      for (const Item& item : c.items) ASSERT_TRUE(pool.QueueWorkItem(NULL, Record, item.n, item.urgency));
      EXPECT_EQ(pool.GetThreadCount(), 1u);  // the maximum holds
      // The gate item is already running and is not counted as pending.
      EXPECT_EQ(pool.GetPendingCount(), c.items.size());
      SetEvent(g_hGate);
    }  // the destructor lets every queued item run
    EXPECT_EQ(m_journal.Ran(), c.expected);
  }
}

TEST_F(WorkItemPoolTest, InvalidUrgencyRunsNothingButUsesAnId) {
  auto pool = std::make_unique<CWorkItemPool>(1);
  DWORD dwId = 0;
  ASSERT_TRUE(pool->QueueWorkItem(&dwId, Record, 1, WORKITEM_URGENCY_LOW));
  EXPECT_EQ(dwId, 0u);
  DebugCapture capture;
  EXPECT_FALSE(pool->QueueWorkItem(&dwId, Record, 2, 3));
  EXPECT_EQ(capture.Count("DEBUGCHK failed"), 1u);
  // The refused call still wrote id 1, so the next accepted item gets 2.
  EXPECT_EQ(dwId, 1u);
  ASSERT_TRUE(pool->QueueWorkItem(&dwId, Record, 3, WORKITEM_URGENCY_LOW));
  EXPECT_EQ(dwId, 2u);
  // Destroying the pool waits for the queued items, so the journal is complete when it is
  // compared.
  pool.reset();
  EXPECT_EQ(m_journal.Ran(), (std::vector<int>{1, 3}));
}

TEST_F(WorkItemPoolTest, CancelQueuedItems) {
  auto pool = std::make_unique<CWorkItemPool>(1);
  BlockWorker(*pool);
  DWORD rgId[3];
  // The gate item took id 0, so these get 1 to 3 while their contexts are 0 to 2. Cancelling
  // rgId[1] therefore removes context 1.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool->QueueWorkItem(&rgId[i], Record, i, WORKITEM_URGENCY_NORMAL));
  EXPECT_EQ(pool->GetPendingCount(), 3u);
  EXPECT_TRUE(pool->CancelWorkItem(rgId[1]));
  EXPECT_FALSE(pool->CancelWorkItem(rgId[1]));  // already gone
  EXPECT_FALSE(pool->CancelWorkItem(0));        // the gate item, started
  EXPECT_FALSE(pool->CancelWorkItem(1234));     // never queued
  EXPECT_EQ(pool->GetPendingCount(), 2u);
  SetEvent(g_hGate);
  pool.reset();
  EXPECT_EQ(m_journal.Ran(), (std::vector<int>{0, 2}));
}

TEST_F(WorkItemPoolTest, DestructorRunsEveryQueuedItemInOrder) {
  CWorkItemPool* pPool = new CWorkItemPool(1);
  BlockWorker(*pPool);
  // The urgencies are 0, 1, 2, 0, 1, 2, so items 2 and 5 run first, then 1 and 4, then 0 and 3.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(pPool->QueueWorkItem(NULL, Record, i, i % 3));
  // The destructor waits for the blocked worker, so it runs on another thread and leaves this one
  // free to open the gate.
  std::thread destroyer([pPool] { delete pPool; });
  SetEvent(g_hGate);
  destroyer.join();
  EXPECT_EQ(m_journal.Ran(), (std::vector<int>{2, 5, 1, 4, 0, 3}));
}

TEST_F(WorkItemPoolTest, PendingItemsAddThreadsUpToTheMaximum) {
  CWorkItemPool pool(3);
  BlockWorker(pool);
  // The worker is busy: each new item finds no idle thread.
  ASSERT_TRUE(pool.QueueWorkItem(NULL, Gate, 0, WORKITEM_URGENCY_HIGH));
  ASSERT_TRUE(pool.QueueWorkItem(NULL, Gate, 0, WORKITEM_URGENCY_HIGH));
  ASSERT_TRUE(pool.QueueWorkItem(NULL, Record, 7, WORKITEM_URGENCY_HIGH));
  // The first gate and the two added here occupy three threads. Item 7 also finds none idle, but
  // the maximum stops a fourth.
  EXPECT_EQ(pool.GetThreadCount(), 3u);
  // Needed before the pool goes out of scope, as its destructor would otherwise wait on the
  // blocked workers.
  SetEvent(g_hGate);
}

TEST_F(WorkItemPoolTest, ManyProducersManyWorkers) {
  const int kThreads = 4;
  const int kEach = 100;
  {
    CWorkItemPool pool(0);
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
      producers.emplace_back([&, t] {
        // Each producer has its own range of 100 numbers, for example 200 to 299 for t = 2, so
        // together they cover 0 to 399 once each.
        for (int i = 0; i < kEach; ++i) EXPECT_TRUE(pool.QueueWorkItem(NULL, Record, t * kEach + i, i % 3));
      });
    }
    for (std::thread& t : producers) t.join();
  }
  std::vector<int> ran = m_journal.Ran();
  // Workers and urgencies mix the order, so only completeness is checked: after sorting, a lost or
  // repeated item would break ran[i] == i.
  std::sort(ran.begin(), ran.end());
  ASSERT_EQ(ran.size(), static_cast<size_t>(kThreads * kEach));
  for (int i = 0; i < kThreads * kEach; ++i) EXPECT_EQ(ran[i], i);
}

// ---- CWorkerThread ----

TEST(WorkerThread, StopEndsAThreadThatWatchesItsStopEvent) {
  CWorkerThread worker([](DWORD_PTR dwParam, HANDLE hStop) -> DWORD {
    WaitForSingleObject(hStop, INFINITE);
    return static_cast<DWORD>(dwParam);
  }, 42, 10000);
  ASSERT_TRUE(worker.Start());
  EXPECT_TRUE(worker.Stop());
  EXPECT_TRUE(worker.Stop());  // nothing left to wait for
}

TEST(WorkerThread, StopWithoutStartIsTrue) {
  CWorkerThread worker([](DWORD_PTR, HANDLE) -> DWORD { return 0; }, 0, 100);
  EXPECT_TRUE(worker.Stop());
}

// Globals because the thread function below is a lambda without captures.
HANDLE g_hRelease = NULL;
HANDLE g_hFinished = NULL;

TEST(WorkerThread, StopGivesUpOnAThreadThatIgnoresItAfterTheTimeout) {
  host::testing::ManualClock clock;
  g_hRelease = CreateEventW(NULL, TRUE, FALSE, NULL);
  g_hFinished = CreateEventW(NULL, TRUE, FALSE, NULL);
  CWorkerThread worker([](DWORD_PTR, HANDLE) -> DWORD {
    WaitForSingleObject(g_hRelease, INFINITE);  // ignores the stop event
    SetEvent(g_hFinished);
    return 0;
  }, 0, 3000);
  ASSERT_TRUE(worker.Start());
  BOOL fStopped = TRUE;
  // Stop blocks until its time-out passes on the manual clock, so it runs on a helper thread while
  // this one moves the time.
  std::thread stopper([&] { fStopped = worker.Stop(); });
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaiting(1, 3000));
  stopper.join();
  EXPECT_FALSE(fStopped);
  EXPECT_EQ(WaitForSingleObject(g_hFinished, 0), WAIT_TIMEOUT);  // still running
  SetEvent(g_hRelease);
  // Lets the thread finish with the events before their handles are closed.
  WaitForSingleObject(g_hFinished, INFINITE);
  CloseHandle(g_hRelease);
  CloseHandle(g_hFinished);
}

}  // namespace
