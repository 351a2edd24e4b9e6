// Events, mutexes, semaphores, waits and handle misuse.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/testing.h"
#include "windows.h"

namespace {

using host::testing::ManualClock;

// Drives the kernel's events, mutexes, semaphores, critical sections and handle table through the
// Windows calls, then the interlocked, last-error and local-memory calls. Tests with blocked
// threads install a ManualClock, start the waiters, call WaitForTimedWaiters until they are
// parked, and only then signal or advance the clock, so the outcome doesn't hang on thread timing.
// A wait with time-out 0 serves as a probe of the state, but a probe that succeeds on an
// auto-reset event or a semaphore also consumes the signal, so the order of the probes matters.
// Handle closes what it holds at the end of its scope.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    // A failed create leaves null here; closing that would fail and overwrite the last error.
    if (h) CloseHandle(h);
  }
  operator HANDLE() const { return h; }
};

TEST(Event, AutoResetReleasesOneWaitThenResets) {
  Handle e(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  ASSERT_NE(e.h, nullptr);
  // Created auto-reset and unset (FALSE, FALSE), so the first probe finds nothing.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(e));
  // The successful wait resets the event itself, which is why the same probe times out right
  // after.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
  // TRUE, TRUE makes it manual-reset and signalled from the start, so no SetEvent is needed.
  Handle e(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  ResetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST(Event, NamedEventIsSharedAndReportsAlreadyExists) {
  Handle a(CreateEventW(nullptr, TRUE, FALSE, u"Test Shared Event"));
  // Whether the name was new shows only in the last error, so it is read before any other call can
  // change it.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Asks for auto-reset, but the name exists: the call opens the first event and ignores this
  // setting.
  Handle b(CreateEventW(nullptr, FALSE, FALSE, u"Test Shared Event"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  Handle c(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Test Shared Event"));
  ASSERT_NE(c.h, nullptr);
  SetEvent(b);
  // The first creation's manual-reset setting holds for every handle.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  // Had the second create's auto-reset setting won, the wait through a would have used up the
  // signal and this one would time out.
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"No Such Event"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Event, NameGoesAwayWithTheLastHandle) {
  // A raw HANDLE, since it has to be closed in mid-test and not at the end of the scope.
  HANDLE a = CreateEventW(nullptr, TRUE, TRUE, u"Test Transient Event");
  CloseHandle(a);
  Handle b(CreateEventW(nullptr, TRUE, FALSE, u"Test Transient Event"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The first event was created signalled and this one unset, so a time-out proves that b is a new
  // object and not the old one found again by name.
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
}

TEST(Event, NameHeldByAnotherKindFails) {
  Handle m(CreateMutexW(nullptr, FALSE, u"Test Kind Clash"));
  // Events and mutexes share one set of names: the clash gives null and ERROR_INVALID_HANDLE, not
  // ERROR_ALREADY_EXISTS.
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"Test Kind Clash"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Event, EventDataTravelsWithTheEvent) {
  Handle e(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  ASSERT_TRUE(SetEventData(e, 0x1234));
  EXPECT_EQ(GetEventData(e), 0x1234u);
}

// Starts `count` threads that each wait on `handle` with a long time-out and
// records what the wait returned.
struct Waiters {
  // The threads hold a pointer to this object, so it must stay in place and Join must run before
  // it is destroyed; destroying a std::thread that was not joined ends the process.
  std::vector<std::thread> threads;
  // Sized once in the constructor, because atomics can't be moved when a vector grows.
  std::vector<std::atomic<DWORD>> results;
  Waiters(size_t count, HANDLE handle, DWORD timeout) : results(count) {
    // Marks a wait that has not returned yet. WAIT_OBJECT_0 is 0, so a slot left at zero would
    // count as a successful wait.
    for (auto& r : results) r = 0xDEAD;
    for (size_t i = 0; i < count; ++i) {
      // The index is captured by value, as the loop goes on changing its own; each thread writes
      // its own slot only.
      threads.emplace_back([this, i, handle, timeout] { results[i] = WaitForSingleObject(handle, timeout); });
    }
  }
  void Join() {
    for (auto& t : threads) t.join();
  }
  // Gives a final figure only after Join; before that, slots still at 0xDEAD match neither wait
  // result.
  size_t Count(DWORD value) const {
    size_t n = 0;
    for (auto& r : results) n += r == value;
    return n;
  }
};

TEST(Event, PulseReleasesEveryWaiterOfAManualEventAndLeavesItReset) {
  ManualClock clock;
  Handle e(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Waiters waiters(3, e, 60000);
  // A pulse reaches only threads that are already waiting. One that came late would stay blocked,
  // since nothing here advances the clock, and Join would hang.
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(3));
  PulseEvent(e);
  waiters.Join();
  EXPECT_EQ(waiters.Count(WAIT_OBJECT_0), 3u);
  // The pulse leaves even a manual-reset event unset, unlike SetEvent.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST(Event, PulseReleasesExactlyOneWaiterOfAnAutoEvent) {
  ManualClock clock;
  Handle e(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Waiters waiters(3, e, 60000);
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(3));
  PulseEvent(e);
  // One of three was released, so two must still be parked before the clock moves on.
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(2));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  // Exactly the waiters' whole time-out, so the two left over end with WAIT_TIMEOUT: 1 released +
  // 2 timed out = 3.
  host::clock::Advance(60000);
  waiters.Join();
  EXPECT_EQ(waiters.Count(WAIT_OBJECT_0), 1u);
  EXPECT_EQ(waiters.Count(WAIT_TIMEOUT), 2u);
}

TEST(Event, PulseWithNoWaiterIsLost) {
  Handle e(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // With nobody waiting the pulse stores nothing, so even an auto-reset event is not left set for
  // the next wait.
  PulseEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST(Event, NoLostWakeUpsInAPingPong) {
  Handle ping(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Handle pong(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // The two threads strictly alternate, so each event is consumed before it is set again and no
  // two sets can merge into one. Both waits are INFINITE: a single lost wake-up in 20000 rounds
  // shows as a hang.
  constexpr int kRounds = 20000;
  std::thread peer([&] {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_EQ(WaitForSingleObject(ping, INFINITE), WAIT_OBJECT_0);
      SetEvent(pong);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    SetEvent(ping);
    ASSERT_EQ(WaitForSingleObject(pong, INFINITE), WAIT_OBJECT_0);
  }
  peer.join();
}

TEST(Event, SettingAManualEventReleasesEveryBlockedWaiterHoweverMany) {
  // More waiters than one set hands their wake-ups out in a batch.
  ManualClock clock;
  Handle e(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  constexpr size_t kWaiters = 80;
  Waiters waiters(kWaiters, e, 60000);
  // All 80 have to be blocked before the set; a late one would find the event signalled and never
  // go through the wake-up path under test.
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(kWaiters));
  ASSERT_TRUE(SetEvent(e));
  waiters.Join();
  EXPECT_EQ(waiters.Count(WAIT_OBJECT_0), kWaiters);
  // Releasing 80 waiters has not used up the signal, as the event is manual-reset.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
}

TEST(Semaphore, AReleaseOfTwoWakesTwoOfThreeBlockedWaiters) {
  ManualClock clock;
  // Starts at 0 of at most 5, so all three waiters block.
  Handle s(CreateSemaphoreW(nullptr, 0, 5, nullptr));
  Waiters waiters(3, s, 60000);
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(3));
  LONG previous = -1;
  ASSERT_TRUE(ReleaseSemaphore(s, 2, &previous));
  // The count before the release. The -1 it started from shows that the call wrote it.
  EXPECT_EQ(previous, 0);
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  // Both counts went to the woken waiters (0 + 2 - 2 = 0), so nothing is left for a newcomer.
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  host::clock::Advance(60000);
  waiters.Join();
  EXPECT_EQ(waiters.Count(WAIT_OBJECT_0), 2u);
  EXPECT_EQ(waiters.Count(WAIT_TIMEOUT), 1u);
}

TEST(Semaphore, NoLostWakeUpsBetweenOneProducerAndFourConsumers) {
  // Each release wakes a consumer; every consumer takes its share and ends.
  Handle s(CreateSemaphoreW(nullptr, 0, 1000, nullptr));
  constexpr int kConsumers = 4;
  // 4 consumers taking 5000 each match the 20000 releases below, so every consumer can finish only
  // if no release gets lost.
  constexpr int kEach = 5000;
  std::atomic<int> taken{0};
  std::vector<std::thread> consumers;
  for (int c = 0; c < kConsumers; ++c) {
    consumers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        ASSERT_EQ(WaitForSingleObject(s, INFINITE), WAIT_OBJECT_0);
        taken.fetch_add(1);
      }
    });
  }
  // Adds one count per round. A release refused at the maximum of 1000 adds nothing, so it is
  // tried again until it succeeds.
  for (int i = 0; i < kConsumers * kEach; ++i) {
    while (!ReleaseSemaphore(s, 1, nullptr)) std::this_thread::yield();  // at its maximum: let consumers take
  }
  for (auto& t : consumers) t.join();
  EXPECT_EQ(taken.load(), kConsumers * kEach);
  // As many takes as releases leave the count at 0; a surplus would let this wait succeed.
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
}

TEST(WaitMultiple, WaitAnyReturnsTheLowestSignalledIndexAndConsumesOnlyIt) {
  Handle e0(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Handle e1(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Handle e2(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  const HANDLE all[] = {e0, e1, e2};
  // Set in the order e2, e1, so that picking the first one signalled would give index 2 and not
  // the expected 1.
  SetEvent(e2);
  SetEvent(e1);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
  // The first call consumed e1 alone; e2 kept its signal and is now the lowest one set.
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
}

TEST(WaitMultiple, WaitAllTakesNothingUntilEverythingIsSignalled) {
  ManualClock clock;
  Handle e0(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // Holds one count from the start, so only e0 keeps the wait-all from being satisfied.
  Handle s(CreateSemaphoreW(nullptr, 1, 5, nullptr));
  const HANDLE both[] = {e0, s};
  // This failed attempt must leave the semaphore's count alone. Had it taken it, setting e0 later
  // would not be enough and the waiter would never end.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  std::atomic<DWORD> result{0xDEAD};
  std::thread waiter([&] { result = WaitForMultipleObjects(2, both, TRUE, 60000); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  // The semaphore alone does not satisfy the wait, and is not taken by it.
  EXPECT_EQ(result.load(), 0xDEADu);
  SetEvent(e0);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  ReleaseSemaphore(s, 1, &previous);
  EXPECT_EQ(previous, 0);  // the wait-all took the semaphore's one count
}

TEST(WaitMultiple, RejectsBadArguments) {
  Handle e(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  const HANDLE twice[] = {e, e};
  // A wait for all refuses the same handle given twice.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
  // One handle more than a single wait accepts.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, e.h);
  EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(many.size()), many.data(), FALSE, 0), WAIT_FAILED);
}

TEST(Timeouts, AWaitEndsExactlyWhenTheManualClockPassesItsDeadline) {
  ManualClock clock;
  Handle e(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  std::atomic<DWORD> result{0xDEAD};
  // Read under the manual clock, so the difference taken at the end is exact and needs no
  // tolerance.
  const DWORD start = GetTickCount();
  std::thread waiter([&] { result = WaitForSingleObject(e, 5000); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  // One millisecond short of the 5000: the waiter must still be parked with its result unwritten.
  host::clock::Advance(4999);
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  EXPECT_EQ(result.load(), 0xDEADu);
  // 4999 + 1 = 5000 reaches the deadline, and the wait ends at that tick, not one later.
  host::clock::Advance(1);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount() - start, 5000u);
}

TEST(Timeouts, ASignalBeforeTheDeadlineWins) {
  ManualClock clock;
  Handle e(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  std::atomic<DWORD> result{0xDEAD};
  std::thread waiter([&] { result = WaitForSingleObject(e, 5000); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  // The clock is never advanced here, so only this signal can end the wait.
  SetEvent(e);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
}

TEST(Timeouts, ScaledClockRunsLongTimeOutsQuickly) {
  // Time runs 10000 times as fast, so a wait of 30000 ms takes about 3 ms of real time.
  host::clock::SetScaled(10000.0);
  Handle e(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  const DWORD start = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(e, 30000), WAIT_TIMEOUT);
  // A lower bound only, since a running clock goes on after the wait has ended.
  EXPECT_GE(GetTickCount() - start, 30000u);
  Sleep(20000);
  // Counted from the same start: 30000 for the wait + 20000 for the sleep.
  EXPECT_GE(GetTickCount() - start, 50000u);
  // The clock mode outlives this test, so it is put back for the tests that follow.
  host::clock::SetReal();
}

TEST(Mutex, OwnerReentersAndOthersWaitForTheLastRelease) {
  ManualClock clock;
  // TRUE makes the creating thread the owner at once, with a count of 1.
  Handle m(CreateMutexW(nullptr, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // recursive: count 2
  std::atomic<DWORD> result{0xDEAD};
  std::thread other([&] {
    // A refused release must not lower the owner's count, or the two releases below would no
    // longer come out even.
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    result = WaitForSingleObject(m, 60000);
    ReleaseMutex(m);
  });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  ASSERT_TRUE(ReleaseMutex(m));
  // The first release takes the count from 2 to 1, so the mutex is still owned and the other
  // thread stays parked.
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  EXPECT_EQ(result.load(), 0xDEADu);
  // 1 to 0: only now does the mutex pass to the other thread.
  ASSERT_TRUE(ReleaseMutex(m));
  other.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  // This thread no longer owns it, so one release too many is refused.
  EXPECT_FALSE(ReleaseMutex(m));
}

TEST(Semaphore, CountsAndRefusesToPassItsMaximum) {
  // Starts at 2 of at most 3: two waits bring it to 0 and the third times out.
  Handle s(CreateSemaphoreW(nullptr, 2, 3, nullptr));
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // 0 + 3 = 3 just reaches the maximum and is allowed.
  EXPECT_TRUE(ReleaseSemaphore(s, 3, &previous));
  EXPECT_EQ(previous, 0);
  // 3 + 1 = 4 would pass the maximum, so the release is refused as a whole.
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(CreateSemaphoreW(nullptr, 4, 3, nullptr), nullptr);
}

TEST(Handles, MisuseFailsWithInvalidHandleAndNeverCrashes) {
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(e));
  struct Case {
    const char* what;
    HANDLE handle;
  } cases[] = {
      {"closed", e},
      {"null", nullptr},
      {"invalid value", INVALID_HANDLE_VALUE},
      {"made up", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x12345678))},
      {"misaligned", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared before the call, so that the check proves this call set the error and not an earlier
    // one.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(c.handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(SetEvent(c.handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(c.handle, 0), WAIT_FAILED);
  }
}

TEST(Handles, AStaleHandleNeverReachesTheObjectThatReusedItsSlot) {
  HANDLE old = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(old);
  // Created right after the close, so it may take the slot that old named; the old value must
  // still be told apart from it.
  Handle fresh(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_FALSE(SetEvent(old));
  // Still unset, so the stale SetEvent did not reach the new event.
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
}

TEST(Handles, AWrongKindOfHandleIsRefused) {
  Handle m(CreateMutexW(nullptr, FALSE, nullptr));
  EXPECT_FALSE(SetEvent(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  Handle e(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // An event handle is valid, but not for calls that need a mutex or a semaphore.
  EXPECT_FALSE(ReleaseMutex(e));
  EXPECT_FALSE(ReleaseSemaphore(e, 1, nullptr));
}

TEST(Handles, DuplicateKeepsTheObjectAliveUntilBothClose) {
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE b = nullptr;
  // Options 0 leave the source handle open, so a and b now both refer to the one event.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), a, GetCurrentProcess(), &b, 0, FALSE, 0));
  CloseHandle(a);
  EXPECT_TRUE(SetEvent(b));
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(b));
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // The owner gets in again at once. It now holds the section twice and has to leave it twice.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  EXPECT_EQ(cs.OwnerThread, GetCurrentThreadId());
  // Try returns instead of blocking, so the join below cannot hang although this thread holds the
  // section.
  std::thread other([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); });
  other.join();
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  // An owner of 0 means that the section is free.
  EXPECT_EQ(cs.OwnerThread, 0u);
  std::thread again([&] {
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
  });
  again.join();
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, ProtectsACounter) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  // A plain long, so the section alone keeps increments from getting lost: 4 threads × 10000 =
  // 40000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&cs);
}

// The count of threads waiting to enter: none while it is free or only its
// owner re-enters it, each thread that finds it taken until it is let in.
TEST(CriticalSection, CountsTheThreadsWaitingToEnter) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EXPECT_EQ(host::testing::CriticalSectionWaiters(&cs), 0);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_EQ(host::testing::CriticalSectionWaiters(&cs), 0) << "the owner re-entering waits for nothing";
  std::atomic<int> entered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      EnterCriticalSection(&cs);
      ++entered;
      LeaveCriticalSection(&cs);
    });
  }
  // Bounded: the threads queue up at once; the bound only keeps a fault from hanging the test.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Blocked threads report nothing themselves, so their number is polled.
  while (host::testing::CriticalSectionWaiters(&cs) < 2 && std::chrono::steady_clock::now() < bound) {
    std::this_thread::yield();
  }
  // Checked again, because the loop also ends when its time runs out.
  EXPECT_EQ(host::testing::CriticalSectionWaiters(&cs), 2);
  EXPECT_EQ(entered.load(), 0);
  // Undoes the re-entry only; the section stays owned until the second leave lets the two threads
  // in, one after the other.
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  for (auto& t : threads) t.join();
  EXPECT_EQ(entered.load(), 2);
  EXPECT_EQ(host::testing::CriticalSectionWaiters(&cs), 0);
  DeleteCriticalSection(&cs);
}

TEST(Interlocked, OperationsReturnWhatTheOsReturns) {
  LONG v = 5;
  // Increment and decrement return the new value, while the exchanges below return the old one.
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  // Returns 9 and leaves 9 + 2 = 11.
  EXPECT_EQ(InterlockedExchangeAdd(&v, 2), 9);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 11);  // no match: unchanged
  EXPECT_EQ(v, 11);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 11), 11);
  EXPECT_EQ(v, 1);
}

TEST(LastError, IsPerThread) {
  SetLastError(42);
  std::thread other([] {
    // A new thread starts at 0 and does not inherit the 42 set by its creator.
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(7);
  });
  other.join();
  EXPECT_EQ(GetLastError(), 42u);
}

TEST(LocalMemory, ZeroInitSizeAndGrow) {
  auto* p = static_cast<BYTE*>(LocalAlloc(LPTR, 16));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(LocalSize(p), 16u);
  // A mark to show that growing the block keeps its contents.
  p[0] = 0xAB;
  // The block may move, so the old pointer must not be used afterwards.
  p = static_cast<BYTE*>(LocalReAlloc(p, 64, LMEM_MOVEABLE | LMEM_ZEROINIT));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0xAB);
  // Byte 63 lies in the added part, which LMEM_ZEROINIT clears.
  EXPECT_EQ(p[63], 0);
  EXPECT_EQ(LocalFree(p), nullptr);
}

}  // namespace
