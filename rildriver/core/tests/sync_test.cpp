// Locks, events, the named event, the start-up checkpoint and WaitForEventClear.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "host/clock.h"
#include "host/testing.h"
#include "test_support.h"
#include "toolbox.h"

using toolbox_test::DebugCapture;
using toolbox_test::IsSignalled;
using toolbox_test::Narrow;

namespace {

TEST(SyncLock, EnterAndLeaveReturnTrueAndNest) {
  CSyncLock lock;
  EXPECT_TRUE(lock.Enter());
  EXPECT_TRUE(lock.Enter());  // the owner may enter again
  EXPECT_TRUE(lock.Leave());
  EXPECT_TRUE(lock.Leave());
  { CSyncLockGuard guard(&lock); }
}

TEST(ScopedUnlock, ReleasesAndRetakesTheSection) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  {
    CScopedLock lock(&cs);
    {
      CScopedUnlock unlock(&cs);
      bool fTaken = false;
      std::thread other([&] {
        fTaken = TryEnterCriticalSection(&cs) != FALSE;
        if (fTaken) LeaveCriticalSection(&cs);
      });
      other.join();
      EXPECT_TRUE(fTaken);
    }
    bool fTaken = true;
    std::thread other([&] { fTaken = TryEnterCriticalSection(&cs) != FALSE; });
    other.join();
    EXPECT_FALSE(fTaken);  // held again by this thread
  }
  DeleteCriticalSection(&cs);
}

TEST(Event, CreatesWithTheGivenStateAndReset) {
  CEvent manual(TRUE, TRUE, NULL, NULL);
  ASSERT_NE(manual.GetHandle(), nullptr);
  EXPECT_TRUE(IsSignalled(manual.GetHandle()));
  EXPECT_TRUE(IsSignalled(manual.GetHandle()));  // manual reset stays signalled
  manual.Reset();
  EXPECT_FALSE(IsSignalled(manual.GetHandle()));

  CEvent automatic(FALSE, FALSE, NULL, NULL);
  automatic.Set();
  EXPECT_TRUE(IsSignalled(automatic.GetHandle()));
  EXPECT_FALSE(IsSignalled(automatic.GetHandle()));
}

TEST(NamedEvent, NameIsPrefixAndLowerCaseHexCounter) {
  CNamedEvent event;
  ASSERT_TRUE(event.CreateFrom(TRUE, FALSE, u"Prefix_", 0x00ABCDEFu));
  EXPECT_EQ(Narrow(event.GetName()), "Prefix_abcdef");
  EXPECT_TRUE(event.IsValid());
  HANDLE hOpened = OpenEventW(EVENT_ALL_ACCESS, FALSE, event.GetName());
  ASSERT_NE(hOpened, nullptr);
  event.Set();
  EXPECT_TRUE(IsSignalled(hOpened));
  event.Reset();
  EXPECT_FALSE(IsSignalled(hOpened));
  CloseHandle(hOpened);
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(NamedEvent, TakenNamesMoveTheCounterOn) {
  struct Case {
    const char* name;
    std::vector<std::string> events;   // names held by other events
    std::vector<std::string> mutexes;  // names held by other kinds of object
    const char* expected;
  };
  const Case kCases[] = {
      {"free name", {}, {}, "Taken_ff"},
      {"first name taken", {"Taken_ff"}, {}, "Taken_100"},
      {"two names taken", {"Taken_ff", "Taken_100"}, {}, "Taken_101"},
      {"an event and a mutex", {"Taken_ff"}, {"Taken_100"}, "Taken_101"},
      {"a later name taken only", {"Taken_100"}, {}, "Taken_ff"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<HANDLE> held;
    for (const std::string& n : c.events) held.push_back(CreateEventW(NULL, TRUE, FALSE, Wide(n).c_str()));
    for (const std::string& n : c.mutexes) held.push_back(CreateMutexW(NULL, FALSE, Wide(n).c_str()));
    {
      CNamedEvent event;
      ASSERT_TRUE(event.CreateFrom(TRUE, FALSE, u"Taken_", 0xFF));
      EXPECT_EQ(Narrow(event.GetName()), c.expected);
      // The event is a new one, not the other object under that name.
      EXPECT_FALSE(IsSignalled(event.GetHandle()));
    }
    for (HANDLE h : held) CloseHandle(h);
  }
}

TEST(NamedEvent, NameIsNotTheTickCount) {
  // With the clock standing still, names made from the tick count alone would
  // be predictable and equal to "CUnboundedQueue_<tick>".
  host::testing::ManualClock clock;
  std::vector<CNamedEvent*> events;
  std::set<std::string> names;
  const std::string tickName = "CUnboundedQueue_" + [] {
    char sz[16];
    std::snprintf(sz, sizeof(sz), "%x", GetTickCount());
    return std::string(sz);
  }();
  int fromTick = 0;
  for (int i = 0; i < 8; ++i) {
    events.push_back(new CNamedEvent);
    ASSERT_TRUE(events.back()->Create(TRUE, FALSE, u"CUnboundedQueue_"));
    const std::string name = Narrow(events.back()->GetName());
    ASSERT_EQ(name.rfind("CUnboundedQueue_", 0), 0u) << name;
    const std::string hex = name.substr(16);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    EXPECT_TRUE(hex.size() == 1 || hex[0] != '0') << name;
    names.insert(name);
    fromTick += name == tickName;
  }
  EXPECT_EQ(names.size(), 8u);
  EXPECT_EQ(fromTick, 0);
  for (CNamedEvent* p : events) delete p;
}

TEST(NamedEvent, NullPrefixIsEmptyAndSetOnInvalidReports) {
  CNamedEvent event;
  ASSERT_TRUE(event.CreateFrom(TRUE, FALSE, NULL, 0x7e57001));
  EXPECT_EQ(Narrow(event.GetName()), "7e57001");

  DebugCapture capture;
  CNamedEvent never;
  EXPECT_FALSE(never.IsValid());
  never.Set();
  never.Reset();
  EXPECT_EQ(capture.Count("ASSERT FAILURE at "), 2u);
}

// ---- CCheckpoint ----

TEST(Checkpoint, InitEdgeCases) {
  DebugCapture capture;
  CCheckpoint* p = new CCheckpoint;
  EXPECT_FALSE(p->Init(0));
  EXPECT_EQ(capture.Count("DEBUGCHK failed in file"), 1u);
  EXPECT_FALSE(p->Wait(0));  // still not initialised
  EXPECT_TRUE(p->Init(2));
  EXPECT_TRUE(p->Init(5));  // second Init: TRUE, keeps 2
  p->Reached();
  EXPECT_FALSE(p->Wait(0));
  p->Reached();
  EXPECT_TRUE(p->Wait(0));
  p->Release();
}

TEST(Checkpoint, ReachedAndWaitBeforeInitReport) {
  DebugCapture capture;
  CCheckpoint* p = new CCheckpoint;
  p->Reached();
  EXPECT_FALSE(p->Wait(10000));  // at once, no clock needed
  const std::vector<std::string> lines = capture.Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("Unknown: DEBUGCHK failed in file ", 0), 0u) << lines[0];
  p->Init(1);
  EXPECT_FALSE(p->Wait(0));  // the early arrival was not counted
  p->Release();
}

TEST(Checkpoint, ExtraArrivalReportsAndStaysSignalled) {
  CCheckpoint* p = new CCheckpoint;
  ASSERT_TRUE(p->Init(2));
  p->Reached();
  p->Reached();
  DebugCapture capture;
  p->Reached();
  EXPECT_EQ(capture.Count("DEBUGCHK failed"), 1u);
  EXPECT_TRUE(p->Wait(0));
  EXPECT_TRUE(p->Wait(10000));
  p->Release();
}

TEST(Checkpoint, WaitTimesOutOnTheHostClock) {
  host::testing::ManualClock clock;
  CCheckpoint* p = new CCheckpoint;
  ASSERT_TRUE(p->Init(2));
  p->Reached();
  BOOL fResult = TRUE;
  std::thread launcher([&] { fResult = p->Wait(10000); });
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaiting(1, 9999));
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaiting(1, 1));
  launcher.join();
  EXPECT_FALSE(fResult);
  p->Release();
}

TEST(Checkpoint, ThreadsReportingInTimeRelease) {
  CCheckpoint* p = new CCheckpoint;
  ASSERT_TRUE(p->Init(3));
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    p->AddRef();
    threads.emplace_back([p] {
      p->Reached();
      p->Release();
    });
  }
  EXPECT_TRUE(p->Wait(INFINITE));
  p->Release();
  for (std::thread& t : threads) t.join();
}

TEST(Checkpoint, LateArrivalAfterTimedOutWaitTouchesNoFreedCheckpoint) {
  host::testing::ManualClock clock;
  HANDLE hGo = CreateEventW(NULL, TRUE, FALSE, NULL);
  CCheckpoint* p = new CCheckpoint;
  ASSERT_TRUE(p->Init(1));
  p->AddRef();  // the started thread's reference
  std::thread late([p, hGo] {
    WaitForSingleObject(hGo, INFINITE);
    p->Reached();
    p->Release();  // the last reference: the checkpoint goes here
  });
  BOOL fResult = TRUE;
  std::thread launcher([&] { fResult = p->Wait(10000); });
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaiting(1, 10000));
  launcher.join();
  EXPECT_FALSE(fResult);
  EXPECT_EQ(p->Release(), 1);  // the launcher gives up; the thread still holds one
  SetEvent(hGo);
  late.join();  // the sanitizers see any touch of freed memory
  CloseHandle(hGo);
}

TEST(Checkpoint, DestructionReleasesAWaiter) {
  CCheckpoint* p = new CCheckpoint;
  ASSERT_TRUE(p->Init(1));
  p->AddRef();  // the waiter's
  HANDLE hWaiting = CreateEventW(NULL, TRUE, FALSE, NULL);
  BOOL fResult = FALSE;
  std::thread waiter([&] {
    SetEvent(hWaiting);
    fResult = p->Wait(INFINITE);
    p->Release();
  });
  WaitForSingleObject(hWaiting, INFINITE);
  p->Reached();
  p->Release();
  waiter.join();
  EXPECT_TRUE(fResult);
  CloseHandle(hWaiting);
}

// ---- WaitForEventClear ----

TEST(WaitForEventClear, ClearEventReturnsAtOnce) {
  HANDLE hEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
  EXPECT_EQ(WaitForEventClear(hEvent, 5000), 0u);
  CloseHandle(hEvent);
}

// A semaphore stands in for the polled event: each poll that finds it
// signalled takes one count, so the test sees how often it was polled.
class PolledObject {
 public:
  explicit PolledObject(LONG lCount) : m_lStart(lCount), m_h(CreateSemaphoreW(NULL, lCount, 1000, NULL)) {}
  ~PolledObject() { CloseHandle(m_h); }
  HANDLE Get() const { return m_h; }
  // Polls that found it signalled so far.
  LONG Polls() {
    LONG lPrevious = 0;
    ReleaseSemaphore(m_h, 1, &lPrevious);
    WaitForSingleObject(m_h, 0);
    return m_lStart - lPrevious;
  }

 private:
  LONG m_lStart;
  HANDLE m_h;
};

TEST(WaitForEventClear, SleepsInSlicesOfTheHostClock) {
  struct Case {
    const char* name;
    DWORD dwTimeout;
    std::vector<uint64_t> sleeps;  // each slice the call sleeps after a signalled poll
  };
  const Case kCases[] = {
      {"1200 ms", 1200, {500, 500, 200}},
      {"500 ms", 500, {500, 0}},
      {"1000 ms", 1000, {500, 500, 0}},
      {"300 ms", 300, {300}},
      {"5000 ms: 11 polls", 5000, {500, 500, 500, 500, 500, 500, 500, 500, 500, 500, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    host::testing::ManualClock clock;
    PolledObject polled(100);
    const uint64_t start = host::clock::NowMs();
    DWORD dwResult = 0;
    uint64_t end = 0;
    std::thread poller([&] {
      dwResult = WaitForEventClear(polled.Get(), c.dwTimeout);
      end = host::clock::NowMs();
    });
    LONG lPoll = 0;
    for (uint64_t ms : c.sleeps) {
      ++lPoll;
      if (ms == 0) continue;  // the last poll sleeps nothing
      // Poll number lPoll done and its sleep begun: the waiter is that sleep.
      while (polled.Polls() < lPoll || host::clock::TimedWaiters() == 0) std::this_thread::yield();
      ASSERT_EQ(polled.Polls(), lPoll);
      host::clock::Advance(ms - 1);
      ASSERT_EQ(polled.Polls(), lPoll);  // still asleep a millisecond before the slice ends
      host::clock::Advance(1);
    }
    poller.join();
    EXPECT_EQ(dwResult, WAIT_TIMEOUT);
    EXPECT_EQ(polled.Polls(), static_cast<LONG>(c.sleeps.size()));  // nothing polled after the last sleep
    EXPECT_EQ(end - start, c.dwTimeout);
  }
}

TEST(WaitForEventClear, ObjectClearedDuringThePollEndsIt) {
  host::testing::ManualClock clock;
  PolledObject polled(1);  // signalled for the first poll only
  DWORD dwResult = WAIT_TIMEOUT;
  std::thread poller([&] { dwResult = WaitForEventClear(polled.Get(), 5000); });
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaiting(1, 500));
  poller.join();
  EXPECT_EQ(dwResult, 0u);
  EXPECT_EQ(polled.Polls(), 1);
}

TEST(WaitForEventClear, BadHandleGivesTheWaitFailure) {
  EXPECT_EQ(WaitForEventClear(reinterpret_cast<HANDLE>(0x1230), 1000), WAIT_FAILED);
}

}  // namespace
