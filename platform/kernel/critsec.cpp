// Critical sections: re-entrant locks owned by one thread.
#include <mutex>

#include "kernel_internal.h"
#include "windows.h"

namespace {
std::recursive_mutex* Impl(LPCRITICAL_SECTION cs) { return static_cast<std::recursive_mutex*>(cs->Impl); }
}  // namespace

extern "C" {

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  cs->Impl = new std::recursive_mutex;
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
  Impl(cs)->lock();
  __atomic_store_n(&cs->OwnerThread, host::CurrentThreadId(), __ATOMIC_RELAXED);
  ++cs->LockCount;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (!Impl(cs)->try_lock()) return FALSE;
  __atomic_store_n(&cs->OwnerThread, host::CurrentThreadId(), __ATOMIC_RELAXED);
  ++cs->LockCount;
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  if (--cs->LockCount == 0) __atomic_store_n(&cs->OwnerThread, 0u, __ATOMIC_RELAXED);
  Impl(cs)->unlock();
}

}  // extern "C"
