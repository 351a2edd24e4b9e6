// Critical sections: re-entrant locks owned by one thread.
#include <atomic>
#include <mutex>

#include "host/testing.h"
#include "kernel_internal.h"
#include "windows.h"

namespace {

struct CritSec {
  std::recursive_mutex mutex;
  // Threads that found it taken and wait to enter. Counted relaxed: the count
  // orders nothing between the threads (a test reads it to line them up, and
  // the thread sanitizer sees no synchronisation in it).
  std::atomic<LONG> waiters{0};
};

CritSec* Impl(LPCRITICAL_SECTION cs) { return static_cast<CritSec*>(cs->Impl); }

}  // namespace

extern "C" {

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  cs->Impl = new CritSec;
  cs->OwnerThread = 0;
  cs->LockCount = 0;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  delete Impl(cs);
  cs->Impl = nullptr;
  cs->OwnerThread = 0;
  cs->LockCount = 0;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  CritSec* pImpl = Impl(cs);
  if (!pImpl->mutex.try_lock()) {
    pImpl->waiters.fetch_add(1, std::memory_order_relaxed);
    pImpl->mutex.lock();
    pImpl->waiters.fetch_sub(1, std::memory_order_relaxed);
  }
  __atomic_store_n(&cs->OwnerThread, host::CurrentThreadId(), __ATOMIC_RELAXED);
  ++cs->LockCount;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (!Impl(cs)->mutex.try_lock()) return FALSE;
  __atomic_store_n(&cs->OwnerThread, host::CurrentThreadId(), __ATOMIC_RELAXED);
  ++cs->LockCount;
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  if (--cs->LockCount == 0) __atomic_store_n(&cs->OwnerThread, 0u, __ATOMIC_RELAXED);
  Impl(cs)->mutex.unlock();
}

}  // extern "C"

namespace host::testing {

LONG CriticalSectionWaiters(LPCRITICAL_SECTION cs) {
  return cs != nullptr && cs->Impl != nullptr ? Impl(cs)->waiters.load(std::memory_order_relaxed) : 0;
}

}  // namespace host::testing
