// Events, mutexes and semaphores.
#include "kernel_internal.h"
#include "windows.h"

namespace host {
namespace {

// Implements events, mutexes and semaphores as kernel objects that the shared wait code queries
// and consumes. IsSignaledFor says whether a thread's wait could end now, and Consume takes what
// that wait is due; both work on state guarded by the kernel lock. The calls that signal an object
// change its fields under a KernelStateGuard and then call StateChanged, which satisfies waiters
// in arrival order. Threads satisfied this way are woken once the guard has let go of the lock.
class EventObject : public KObject {
 public:
  EventObject(bool manual, bool signaled) : KObject(KType::Event), m_manual(manual), m_signaled(signaled) {}
  bool IsWaitable() const override { return true; }
  bool IsSignaledFor(DWORD) const override { return m_signaled; }
  void Consume(DWORD) override {
    // An auto-reset event is cleared by the first wait it satisfies, so later waiters stay
    // blocked; a manual-reset event stays signaled for them all.
    if (!m_manual) m_signaled = false;
  }
  bool m_manual;
  bool m_signaled;
  DWORD m_data = 0;
};

class MutexObject : public KObject {
 public:
  MutexObject() : KObject(KType::Mutex) {}
  bool IsWaitable() const override { return true; }
  // The owner may wait again without blocking. An owner of 0 means the mutex is free.
  bool IsSignaledFor(DWORD threadId) const override { return m_owner == 0 || m_owner == threadId; }
  void Consume(DWORD threadId) override {
    m_owner = threadId;
    // Counts nested waits by the owner; each needs its own ReleaseMutex before another thread can
    // get in.
    ++m_count;
  }
  DWORD m_owner = 0;
  DWORD m_count = 0;
};

class SemaphoreObject : public KObject {
 public:
  SemaphoreObject(LONG count, LONG maximum) : KObject(KType::Semaphore), m_count(count), m_max(maximum) {}
  bool IsWaitable() const override { return true; }
  bool IsSignaledFor(DWORD) const override { return m_count > 0; }
  // Runs only after IsSignaledFor was true under the same lock, so the count does not drop below
  // zero.
  void Consume(DWORD) override { --m_count; }
  LONG m_count;
  LONG m_max;
};

// Creates a named or unnamed object, or opens the existing one of the same name
// (ERROR_ALREADY_EXISTS). A name held by an object of another kind fails.
template <class T, class Make>
HANDLE CreateOrOpen(LPCWSTR name, KType type, Make make) {
  std::shared_ptr<KObject> object;
  bool existed = false;
  if (name && *name) {
    std::u16string key(name);
    // Held from the lookup to AddNamed, so two threads creating the same name cannot both miss it
    // and make separate objects.
    std::lock_guard<std::mutex> guard(KernelLock());
    object = FindNamed(KNamespace::Sync, key);
    if (object) {
      if (object->Type() != type) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      existed = true;
    } else {
      // Only a new object is made from the caller's arguments; opening an existing one ignores its
      // initial state, owner or counts.
      object = make();
      AddNamed(KNamespace::Sync, key, object);
    }
  } else {
    object = make();
  }
  // The name table holds weak references, so the local pointer is what keeps a new object alive
  // until the handle table holds it.
  HANDLE handle = InsertHandle(object);
  // Set on success too, so that a stale error is not mistaken for an object that already existed.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenNamed(LPCWSTR name, KType type) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<KObject> object;
  {
    std::lock_guard<std::mutex> guard(KernelLock());
    object = FindNamed(KNamespace::Sync, std::u16string(name));
  }
  if (!object || object->Type() != type) {
    SetLastError(object ? ERROR_INVALID_HANDLE : ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return InsertHandle(object);
}

template <class F>
BOOL WithEvent(HANDLE h, F f) {
  auto event = LookupHandleAs<EventObject>(h, KType::Event);
  if (!event) return FALSE;
  // Declared after the event pointer and so destroyed first: the lock is released and the owed
  // wakes are sent while the event is still held.
  KernelStateGuard guard;
  f(*event);
  return TRUE;
}

}  // namespace
}  // namespace host

using namespace host;

extern "C" {

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  return CreateOrOpen<EventObject>(lpName, KType::Event, [&] {
    return std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE);
  });
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR lpName) { return OpenNamed(lpName, KType::Event); }

BOOL SetEvent(HANDLE hEvent) {
  return WithEvent(hEvent, [](EventObject& e) {
    e.m_signaled = true;
    // With no thread waiting, the event stays signaled until a later wait or a reset.
    e.StateChanged();
  });
}

BOOL ResetEvent(HANDLE hEvent) {
  return WithEvent(hEvent, [](EventObject& e) { e.m_signaled = false; });
}

// Releases the threads waiting now (all for a manual-reset event, one for an
// auto-reset event) and leaves the event reset.
BOOL PulseEvent(HANDLE hEvent) {
  return WithEvent(hEvent, [](EventObject& e) {
    e.m_signaled = true;
    e.StateChanged();
    // Waiters were already marked satisfied inside StateChanged, so this reset cannot take the
    // pulse from them even if they have not run yet. With nobody waiting, the pulse leaves no
    // trace.
    e.m_signaled = false;
  });
}

BOOL EventModify(HANDLE hEvent, DWORD func) {
  switch (func) {
    case EVENT_SET: return SetEvent(hEvent);
    case EVENT_RESET: return ResetEvent(hEvent);
    case EVENT_PULSE: return PulseEvent(hEvent);
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
}

BOOL SetEventData(HANDLE hEvent, DWORD dwData) {
  return WithEvent(hEvent, [&](EventObject& e) { e.m_data = dwData; });
}

DWORD GetEventData(HANDLE hEvent) {
  DWORD data = 0;
  if (!WithEvent(hEvent, [&](EventObject& e) { data = e.m_data; })) return 0;
  // A result of 0 may be the stored value or a failed lookup, so success clears the last error.
  SetLastError(ERROR_SUCCESS);
  return data;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  const DWORD me = CurrentThreadId();
  bool created = false;
  HANDLE handle = CreateOrOpen<MutexObject>(lpName, KType::Mutex, [&] {
    created = true;
    auto mutex = std::make_shared<MutexObject>();
    // Ownership is set before the object gets a name or a handle, so no other thread can take it
    // first. If the mutex already existed this is skipped, and the caller must wait for it like
    // any other thread.
    if (bInitialOwner) {
      mutex->m_owner = me;
      mutex->m_count = 1;
    }
    return mutex;
  });
  (void)created;
  return handle;
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR lpName) { return OpenNamed(lpName, KType::Mutex); }

BOOL ReleaseMutex(HANDLE hMutex) {
  auto mutex = LookupHandleAs<MutexObject>(hMutex, KType::Mutex);
  if (!mutex) return FALSE;
  KernelStateGuard guard;
  if (mutex->m_owner != CurrentThreadId() || mutex->m_count == 0) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  // After two waits by the owner, the first release only lowers the count to 1; the second frees
  // the mutex, and StateChanged can hand it straight to the first waiter able to take it.
  if (--mutex->m_count == 0) {
    mutex->m_owner = 0;
    mutex->StateChanged();
  }
  return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateOrOpen<SemaphoreObject>(lpName, KType::Semaphore, [&] {
    return std::make_shared<SemaphoreObject>(lInitialCount, lMaximumCount);
  });
}

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR lpName) { return OpenNamed(lpName, KType::Semaphore); }

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  auto semaphore = LookupHandleAs<SemaphoreObject>(hSemaphore, KType::Semaphore);
  if (!semaphore) return FALSE;
  if (lReleaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  KernelStateGuard guard;
  // Compares with the room left, which avoids overflow in adding the counts. With a maximum of 5
  // and a count of 3, releasing 3 exceeds the room of 2 and changes nothing.
  if (lReleaseCount > semaphore->m_max - semaphore->m_count) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (lpPreviousCount) *lpPreviousCount = semaphore->m_count;
  semaphore->m_count += lReleaseCount;
  // Each satisfied wait takes one unit: releasing 2 from a count of 0 with three single-object
  // waiters ends two waits, and the third stays blocked.
  semaphore->StateChanged();
  return TRUE;
}

}  // extern "C"
