// Kernel internals shared by the kernel's own sources.
#pragma once

#include <condition_variable>
#include <memory>
#include <vector>

#include "host/kobject.h"
#include "winbase.h"

namespace host {

// What a waiting thread blocks on: one per thread, never freed, since a wake
// that comes after the kernel lock is released may find the waiter gone from
// its wait already.
struct WaitSignal {
  std::condition_variable cv;
};

// One thread blocked in WaitForSingleObject/WaitForMultipleObjects/Sleep.
struct Waiter {
  KObject* objects[MAXIMUM_WAIT_OBJECTS];
  DWORD count = 0;
  bool waitAll = false;
  DWORD threadId = 0;
  int satisfied = -1;  // index of the object that ended the wait (0 for wait-all)
  WaitSignal* signal = nullptr;
};

class Kernel {
 public:
  // Tries to end `waiter`'s wait with the objects' current states; consumes
  // what the wait takes and unlinks the waiter when it succeeds. A waiter of
  // another thread is woken, at once or, within a KernelStateGuard, later
  // (PayOwedWakes). `own`: the waiting thread's first try, before it links.
  static bool TrySatisfy(Waiter& waiter, bool own = false);
  static void Link(Waiter& waiter);
  static void Unlink(Waiter& waiter);
  static void WakeWaitersOf(KObject& object);
  static int& HandleCount(KObject& object) { return object.m_handles; }
};

// Wakes the calling thread owes (see KernelStateGuard): paid when its guard
// ends, or before it waits within the guard.
void PayOwedWakes();

// The thread object of the calling thread (made on first use for threads the
// kernel did not start).
std::shared_ptr<KObject> CurrentThreadObject();

}  // namespace host
