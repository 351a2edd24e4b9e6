// Helpers for tests of code that runs on the host layer.
#pragma once

#include <functional>
#include <thread>

#include "host/clock.h"
#include "host/files.h"
#include "../winbase.h"
#include "../wintypes.h"

namespace host::testing {

// Called on the waiting thread as it enters WaitForMultipleObjects or
// WaitForSingleObject, before it blocks: a test holds a thread there to force
// an interleaving (a wake-up that lands between a check and the wait).
using WaitEntryHook = void (*)(DWORD count, const HANDLE* handles);
void SetWaitEntryHook(WaitEntryHook hook);  // null: none

// Called on the reading thread each time it reads the host layer's clock
// (NowMs, GetTickCount, every timed wait), after the read and outside the
// clock's lock, possibly under the kernel lock: a test moves the clock
// between two reads of it that code under test makes.
using ClockReadHook = void (*)();
void SetClockReadHook(ClockReadHook hook);  // null: none

// Called on the exiting thread when the process's exit, before any exit-time
// destructor runs, begins to wait for an unload that another thread has under
// way or for a thread that is still ending (its routine over, its per-thread
// destructors running): a test holds such a thread until the exit waits for
// it. Called at most twice per exit, outside every lock of the host layer.
using ExitWaitHook = void (*)();
void SetExitWaitHook(ExitWaitHook hook);  // null: none

// How many threads wait to enter the critical section now (its owner is not
// one of them): a test that holds a lock sees the threads it expects queue up
// behind it before it lets them go, to force an interleaving. Reading the
// count orders nothing between those threads and the test.
LONG CriticalSectionWaiters(LPCRITICAL_SECTION cs);

// Puts the clock in manual mode for the lifetime of the object.
class ManualClock {
 public:
  ManualClock() { host::clock::SetManual(); }
  ~ManualClock() { host::clock::SetReal(); }
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Waits (in real time) until `waiters` threads are in a timed wait, then advances.
  static bool AdvanceWhenWaiting(size_t waiters, uint64_t ms) {
    if (!host::clock::WaitForTimedWaiters(waiters)) return false;
    host::clock::Advance(ms);
    return true;
  }

  // Waits (in real time) until a thread waits with a time-out of `ms` from now,
  // then advances by `ms`, which ends exactly that wait.
  static bool AdvanceWhenWaitingFor(uint64_t ms) {
    if (!host::clock::WaitForDeadline(host::clock::NowMs() + ms)) return false;
    host::clock::Advance(ms);
    return true;
  }

  // Waits (in real time) until a thread pauses (Sleep) for `ms` from now,
  // then advances by `ms`, which ends exactly that pause, whatever other
  // waits end with it.
  static bool AdvanceWhenPausingFor(uint64_t ms) {
    if (!host::clock::WaitForPauseUntil(host::clock::NowMs() + ms)) return false;
    host::clock::Advance(ms);
    return true;
  }
};

// A store with `freeBytes` of room left, for the lifetime of the object:
// files may grow by that much in all, then writes fail as on a full store
// (host::files::SetStoreFreeBytes).
class StoreLimit {
 public:
  explicit StoreLimit(uint64_t freeBytes) { host::files::SetStoreFreeBytes(freeBytes); }
  ~StoreLimit() { host::files::SetStoreFreeBytes(host::files::kUnlimitedStore); }
  StoreLimit(const StoreLimit&) = delete;
  StoreLimit& operator=(const StoreLimit&) = delete;
};

}  // namespace host::testing
