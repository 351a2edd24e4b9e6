// The kernel's object model, for the areas of the host layer that add kernel
// objects (files, devices, serial ports, message queues, threads).
//
// Every HANDLE names one entry of a single handle table; an entry refers to a
// KObject. Waits and wake-ups happen under one kernel lock; the handle table
// and the handle counts have a lock of their own, so that finding a handle's
// object takes no part in the kernel lock.
// Lock order: the kernel lock is a leaf but for the handle table's lock,
// which may be taken under it. Nothing calls out of the kernel (driver entry
// points, callbacks, I/O) while holding either.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../wintypes.h"

namespace host {

enum class KType { Event, Mutex, Semaphore, Thread, MsgQueue, File, Device, Serial, Process, FindFile, Other };

struct Waiter;

class KObject : public std::enable_shared_from_this<KObject> {
 public:
  explicit KObject(KType type) : m_type(type) {}
  virtual ~KObject() = default;
  KObject(const KObject&) = delete;
  KObject& operator=(const KObject&) = delete;

  KType Type() const { return m_type; }

  // Waitable objects override these three; they run under the kernel lock.
  virtual bool IsWaitable() const { return false; }
  virtual bool IsSignaledFor(DWORD /*threadId*/) const { return false; }
  virtual void Consume(DWORD /*threadId*/) {}

  // Runs once, without the kernel lock, when the last handle to the object closes.
  virtual void OnLastHandleClosed() {}

  // Wakes the waiters whose wait the object's new state satisfies.
  // Call with the kernel lock held, after changing the state.
  void StateChanged();

 private:
  friend class Kernel;
  KType m_type;
  std::vector<Waiter*> m_waiters;  // guarded by the kernel lock
  int m_handles = 0;               // guarded by the handle table's lock
};

// The one kernel lock.
std::mutex& KernelLock();

// The kernel lock, held to change objects' states (StateChanged): the threads
// whose waits the change satisfies are woken once the lock is released, so
// that none of them wakes only to block on the lock still held.
class KernelStateGuard {
 public:
  KernelStateGuard();
  ~KernelStateGuard();
  KernelStateGuard(const KernelStateGuard&) = delete;
  KernelStateGuard& operator=(const KernelStateGuard&) = delete;
  // For waits (WaitFor) within the guarded section.
  std::unique_lock<std::mutex>& Lock() { return m_lock; }

 private:
  std::unique_lock<std::mutex> m_lock;
};

// Adds a handle for `object` (counting it) and returns it; never fails but for memory.
HANDLE InsertHandle(const std::shared_ptr<KObject>& object);
// The object behind a handle, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<KObject> LookupHandle(HANDLE handle);
// Sets ERROR_INVALID_HANDLE as the calling thread's last error.
void SetInvalidHandleError();
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle, KType type) {
  auto object = LookupHandle(handle);
  if (!object || object->Type() != type) {
    SetInvalidHandleError();
    return nullptr;
  }
  return std::static_pointer_cast<T>(object);
}

// Waits on a condition of the caller's own under the kernel lock, with a time-out
// read from the host clock. `lock` holds KernelLock(); `cv` is notified (under the
// kernel lock) whenever `ready` may have turned true. Returns ready() at the end:
// false means the time-out passed.
template <class Pred>
bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, DWORD timeoutMs, Pred ready);
// The same, ending at a time of the host clock (NowMs; UINT64_MAX: never): a
// caller that worked its end out from the clock (a read's interval) is not put
// off when the clock moves before the wait begins.
template <class Pred>
bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadline, Pred ready);

// WaitForSingleObject ending at a time of the host clock (NowMs; UINT64_MAX:
// never) rather than after a time-out counted from its start: a caller that
// worked the end out from the clock beforehand (a timer's due time) is not
// put off when the clock moves before the wait begins.
DWORD WaitForSingleObjectUntil(HANDLE handle, uint64_t deadline);

// Named objects: one namespace for events, mutexes and semaphores, others by kind.
enum class KNamespace { Sync, MsgQueue };
std::shared_ptr<KObject> FindNamed(KNamespace ns, const std::u16string& name);  // kernel lock held
void AddNamed(KNamespace ns, const std::u16string& name, const std::shared_ptr<KObject>& object);  // kernel lock held

// Current thread and process ids as the OS reports them.
DWORD CurrentThreadId();
DWORD CurrentProcessId();
// Sets the process id that the calling thread (and threads it creates) report.
void SetCurrentProcessIdForThread(DWORD processId);
// The process id of the handset itself: threads that no program started.
DWORD HandsetProcessId();

// A new key of the threads library whose destructor `letGo` gets the key's
// value when a thread that set one ends, after the thread's per-thread
// destructors have run (aborts when the library has no key left). What a
// thread keeps until its end is let go this way, not by a per-thread object
// with a destructor: registering one takes the dynamic linker's lock, which
// FreeLibrary holds while a module's global destructors run, so that a
// thread's first use of it would wait for a destructor that may wait for it.
pthread_key_t NewThreadEndKey(void (*letGo)(void*));

// Waits until no thread started by CreateThread is ending: each whose routine
// has returned has also ended as an OS thread (its per-thread destructors and
// the C library's clean-up run) and had its handle signalled. Threads still
// in their routine are not waited for. `beforeWaiting` (may be null) is
// called first when there is one to wait for. The process's exit calls it.
void WaitForEndingThreads(void (*beforeWaiting)());

// Runs the calling thread as another process for the scope's life (a driver's
// entry point runs in the driver process, a callback in its client's).
class ProcessScope {
 public:
  explicit ProcessScope(DWORD processId) : m_saved(CurrentProcessId()) { SetCurrentProcessIdForThread(processId); }
  ~ProcessScope() { SetCurrentProcessIdForThread(m_saved); }
  ProcessScope(const ProcessScope&) = delete;
  ProcessScope& operator=(const ProcessScope&) = delete;

 private:
  DWORD m_saved;
};

// ---- implementation of WaitFor ----
namespace detail {
// Deadline bookkeeping shared with the clock; kernel lock held for all of them.
uint64_t DeadlineFor(DWORD timeoutMs);  // UINT64_MAX for INFINITE
bool DeadlinePassed(uint64_t deadline);
// What a timed wait waits for, which a test can tell apart: objects, nothing
// (a Sleep), or room in a message queue that a reader empties.
enum class TimedWaitKind { kObjects, kPause, kRoom };
// Blocks the calling thread on `cv` until the deadline.
void BlockUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadline,
                TimedWaitKind kind = TimedWaitKind::kObjects);
// The waiter on `cv` was satisfied: it is no longer counted as a timed waiter.
void ForgetTimedWait(std::condition_variable& cv);
}  // namespace detail

template <class Pred>
bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, DWORD timeoutMs, Pred ready) {
  if (ready()) return true;
  if (timeoutMs == 0) return false;
  return WaitUntil(lock, cv, detail::DeadlineFor(timeoutMs), ready);
}

template <class Pred>
bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadline, Pred ready) {
  while (!ready()) {
    if (detail::DeadlinePassed(deadline)) return false;
    detail::BlockUntil(lock, cv, deadline);
  }
  return true;
}

}  // namespace host
