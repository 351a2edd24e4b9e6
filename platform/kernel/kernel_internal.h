// Kernel internals shared by the kernel's own sources.
#pragma once

#include <condition_variable>
#include <memory>
#include <vector>

#include "host/kobject.h"

namespace host {

// One thread blocked in WaitForSingleObject/WaitForMultipleObjects/Sleep.
struct Waiter {
  std::vector<KObject*> objects;
  bool waitAll = false;
  DWORD threadId = 0;
  int satisfied = -1;  // index of the object that ended the wait (0 for wait-all)
  std::condition_variable cv;
};

class Kernel {
 public:
  // Tries to end `waiter`'s wait with the objects' current states; consumes
  // what the wait takes and unlinks the waiter when it succeeds.
  static bool TrySatisfy(Waiter& waiter);
  static void Link(Waiter& waiter);
  static void Unlink(Waiter& waiter);
  static void WakeWaitersOf(KObject& object);
  static int& HandleCount(KObject& object) { return object.m_handles; }
};

// The thread object of the calling thread (made on first use for threads the
// kernel did not start).
std::shared_ptr<KObject> CurrentThreadObject();

}  // namespace host
