// CVekSyncLock: the bridge's library lock.
#include "bridgestate.h"

CVekSyncLock::CVekSyncLock() { InitializeCriticalSection(&m_cs); }

CVekSyncLock::~CVekSyncLock() { DeleteCriticalSection(&m_cs); }

BOOL CVekSyncLock::Lock() {
  EnterCriticalSection(&m_cs);
  // Only the outermost Lock records the owner. Nested calls on the same thread raise the depth
  // from 1 to 2 and leave the stored id alone.
  if (m_lDepth++ == 0) m_dwOwner.store(GetCurrentThreadId());
  return TRUE;
}

BOOL CVekSyncLock::Unlock() {
  if (--m_lDepth == 0) m_dwOwner.store(0);
  LeaveCriticalSection(&m_cs);
  return TRUE;
}

bool CVekSyncLock::IsHeldByCurrentThread() const { return m_dwOwner.load() == GetCurrentThreadId(); }
