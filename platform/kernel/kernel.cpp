// Handle table, named objects, waits and the per-thread last error.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

#include "clock_internal.h"
#include "host/clock.h"
#include "host/testing.h"
#include "kernel_internal.h"
#include "windows.h"

namespace host {
namespace {

// Handles are (slot index + 1) << 2 | generation << 32: a closed handle's slot
// is reused with a new generation, so a stale handle never reaches a new object.
struct Slot {
  std::shared_ptr<KObject> object;
  uint32_t generation = 1;
};

struct KernelState {
  std::mutex lock;
  // The handle table: looked up on every call that takes a handle, by many
  // threads at once; taken alone or under the kernel lock, never around it.
  std::shared_mutex tableLock;
  std::vector<Slot> slots;
  std::vector<uint32_t> freeSlots;
  std::unordered_map<std::u16string, std::weak_ptr<KObject>> named[2];
  struct TimedWait {
    std::condition_variable* cv;
    uint64_t deadline;
    detail::TimedWaitKind kind;
  };
  std::vector<TimedWait> timedWaits;  // threads in a timed wait
  std::condition_variable timedWaitsChanged;
  // Every thread blocked in a wait (timed or not) and not yet woken, by the
  // condition it waits on.
  struct Blocked {
    std::condition_variable* cv;
    DWORD threadId;
  };
  std::vector<Blocked> blocked;
};

bool IsPause(const KernelState::TimedWait& w) { return w.kind == detail::TimedWaitKind::kPause; }
bool IsRoomWait(const KernelState::TimedWait& w) { return w.kind == detail::TimedWaitKind::kRoom; }

// Never destroyed: detached threads may still use the kernel while the process exits.
KernelState& K() {
  static KernelState* state = new KernelState;
  return *state;
}

thread_local DWORD t_lastError = 0;

// Wait signals are never freed: a wake sent after the kernel lock is released
// may reach a signal whose thread has ended its wait, or ended. A thread takes
// one on its first wait and hands it back when it ends; a signal handed on
// to another thread costs that thread at most one spurious wake, which every
// wait loop tolerates.
struct SignalPool {
  std::mutex lock;
  std::vector<WaitSignal*> all;   // every signal made (they stay reachable)
  std::vector<WaitSignal*> free;  // handed back by threads that ended
};

SignalPool& Signals() {
  static SignalPool* pool = new SignalPool;  // never destroyed, as K()
  return *pool;
}

thread_local WaitSignal* t_waitSignal = nullptr;
thread_local bool t_signalReturned = false;  // this thread's exit has handed its signal back

// Hands the thread's signal back when the thread ends. A key of the threads
// library, not a per-thread object with a destructor: registering such a
// destructor takes the dynamic linker's lock, which FreeLibrary holds while a
// module's global destructors run; one that waits for a thread making its
// first wait then would wait forever. The key's destructor runs after the
// thread's per-thread destructors (which may still wait).
void ReturnSignal(void*) {
  if (t_waitSignal == nullptr) return;
  auto& pool = Signals();
  std::lock_guard<std::mutex> guard(pool.lock);
  pool.free.push_back(t_waitSignal);
  t_waitSignal = nullptr;
  t_signalReturned = true;
}

pthread_key_t SignalLeaseKey() {
  static const pthread_key_t key = NewThreadEndKey(ReturnSignal);
  return key;
}
[[maybe_unused]] const pthread_key_t g_signalLeaseKey = SignalLeaseKey();  // made before any thread waits

WaitSignal* ThisThreadsWaitSignal() {
  if (t_waitSignal != nullptr) return t_waitSignal;
  {
    auto& pool = Signals();
    std::lock_guard<std::mutex> guard(pool.lock);
    if (pool.free.empty()) {
      pool.all.push_back(new WaitSignal);
      pool.free.push_back(pool.all.back());
    }
    t_waitSignal = pool.free.back();
    pool.free.pop_back();
  }
  // Waits from the threads library's own end-of-thread clean-up, after the
  // signal was handed back, keep theirs.
  if (!t_signalReturned) pthread_setspecific(SignalLeaseKey(), t_waitSignal);
  return t_waitSignal;
}

// Wakes the calling thread owes: waiters whose waits it satisfied in a
// KernelStateGuard, woken once the guard has released the kernel lock (or
// before the thread itself waits within the guard).
constexpr unsigned kMaxOwedWakes = 64;
thread_local WaitSignal* t_owedWakes[kMaxOwedWakes];
thread_local unsigned t_owedWakeCount = 0;
thread_local bool t_inStateGuard = false;

void OweWake(WaitSignal* signal) {
  if (t_owedWakeCount == kMaxOwedWakes) {
    signal->cv.notify_one();  // rare: that many waiters at once are woken at once
    return;
  }
  t_owedWakes[t_owedWakeCount++] = signal;
}

bool Decode(HANDLE handle, uint32_t* index, uint32_t* generation) {
  const uint64_t v = reinterpret_cast<uint64_t>(handle);
  if ((v & 3) != 0 || (v & 0xFFFFFFFFu) == 0) return false;
  *index = static_cast<uint32_t>((v & 0xFFFFFFFFu) >> 2) - 1;
  *generation = static_cast<uint32_t>(v >> 32);
  return true;
}

HANDLE Encode(uint32_t index, uint32_t generation) {
  return reinterpret_cast<HANDLE>((static_cast<uint64_t>(generation) << 32) | ((static_cast<uint64_t>(index) + 1) << 2));
}

const HANDLE kCurrentThreadPseudo = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// Table lock held (shared at least).
std::shared_ptr<KObject> LookupLocked(HANDLE handle) {
  uint32_t index, generation;
  if (!Decode(handle, &index, &generation)) return nullptr;
  auto& k = K();
  if (index >= k.slots.size() || k.slots[index].generation != generation) return nullptr;
  return k.slots[index].object;
}

}  // namespace

std::mutex& KernelLock() { return K().lock; }

KernelStateGuard::KernelStateGuard() : m_lock(K().lock) { t_inStateGuard = true; }

KernelStateGuard::~KernelStateGuard() {
  if (m_lock.owns_lock()) m_lock.unlock();
  t_inStateGuard = false;
  PayOwedWakes();
}

void PayOwedWakes() {
  // In the order the waits were satisfied.
  for (unsigned i = 0; i < t_owedWakeCount; ++i) t_owedWakes[i]->cv.notify_one();
  t_owedWakeCount = 0;
}

void SetInvalidHandleError() { t_lastError = ERROR_INVALID_HANDLE; }

HANDLE InsertHandle(const std::shared_ptr<KObject>& object) {
  auto& k = K();
  std::unique_lock<std::shared_mutex> guard(k.tableLock);
  uint32_t index;
  if (!k.freeSlots.empty()) {
    index = k.freeSlots.back();
    k.freeSlots.pop_back();
  } else {
    index = static_cast<uint32_t>(k.slots.size());
    k.slots.emplace_back();
  }
  k.slots[index].object = object;
  ++Kernel::HandleCount(*object);
  return Encode(index, k.slots[index].generation);
}

std::shared_ptr<KObject> LookupHandle(HANDLE handle) {
  if (handle == kCurrentThreadPseudo) return CurrentThreadObject();
  std::shared_ptr<KObject> object;
  {
    std::shared_lock<std::shared_mutex> guard(K().tableLock);
    object = LookupLocked(handle);
  }
  if (!object) t_lastError = ERROR_INVALID_HANDLE;
  return object;
}

std::shared_ptr<KObject> FindNamed(KNamespace ns, const std::u16string& name) {
  auto& map = K().named[static_cast<int>(ns)];
  auto it = map.find(name);
  if (it == map.end()) return nullptr;
  auto object = it->second.lock();
  if (!object) map.erase(it);
  return object;
}

void AddNamed(KNamespace ns, const std::u16string& name, const std::shared_ptr<KObject>& object) {
  auto& map = K().named[static_cast<int>(ns)];
  // Drop names of objects that are gone, so the map does not grow without bound.
  if (map.size() > 64 && map.size() % 64 == 0) {
    for (auto it = map.begin(); it != map.end();) it = it->second.expired() ? map.erase(it) : std::next(it);
  }
  map[name] = object;
}

void KObject::StateChanged() { Kernel::WakeWaitersOf(*this); }

bool Kernel::TrySatisfy(Waiter& waiter, bool own) {
  if (waiter.satisfied >= 0) return true;
  if (waiter.count == 0) return false;
  if (waiter.waitAll) {
    for (DWORD i = 0; i < waiter.count; ++i) {
      if (!waiter.objects[i]->IsSignaledFor(waiter.threadId)) return false;
    }
    for (DWORD i = 0; i < waiter.count; ++i) waiter.objects[i]->Consume(waiter.threadId);
    waiter.satisfied = 0;
  } else {
    for (DWORD i = 0; i < waiter.count; ++i) {
      if (waiter.objects[i]->IsSignaledFor(waiter.threadId)) {
        waiter.objects[i]->Consume(waiter.threadId);
        waiter.satisfied = static_cast<int>(i);
        break;
      }
    }
    if (waiter.satisfied < 0) return false;
  }
  if (own) return true;  // the waiter's own first try: it was never linked
  Unlink(waiter);
  // A satisfied waiter no longer waits on the clock, even before it runs again.
  detail::ForgetTimedWait(waiter.signal->cv);
  if (t_inStateGuard) {
    OweWake(waiter.signal);
  } else {
    waiter.signal->cv.notify_one();
  }
  return true;
}

void Kernel::Link(Waiter& waiter) {
  for (DWORD i = 0; i < waiter.count; ++i) waiter.objects[i]->m_waiters.push_back(&waiter);
}

void Kernel::Unlink(Waiter& waiter) {
  for (DWORD i = 0; i < waiter.count; ++i) {
    auto& list = waiter.objects[i]->m_waiters;
    auto it = std::find(list.begin(), list.end(), &waiter);
    if (it != list.end()) list.erase(it);
  }
}

void Kernel::WakeWaitersOf(KObject& object) {
  // First come, first served. A satisfied waiter unlinks itself, every entry
  // it has in the list (none before this one: it would have been satisfied
  // there), so the walk goes on from the same place; an unsatisfied one
  // stays and the walk moves past it.
  auto& list = object.m_waiters;
  for (size_t i = 0; i < list.size();) {
    if (!TrySatisfy(*list[i])) ++i;
  }
}

namespace detail {

uint64_t DeadlineFor(DWORD timeoutMs) {
  if (timeoutMs == INFINITE) return UINT64_MAX;
  return clock::NowMs() + timeoutMs;
}

bool DeadlinePassed(uint64_t deadline) { return deadline != UINT64_MAX && clock::NowMs() >= deadline; }

// The waiter on `cv` runs again, or is about to: it is no longer blocked.
static void ForgetBlocked(std::condition_variable& cv) {
  auto& blocked = K().blocked;
  auto it = std::find_if(blocked.begin(), blocked.end(), [&](const auto& b) { return b.cv == &cv; });
  if (it != blocked.end()) blocked.erase(it);
}

void BlockUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadline,
                TimedWaitKind kind) {
  // Wakes this thread owes others go out before it sleeps.
  PayOwedWakes();
  auto& k = K();
  k.blocked.push_back({&cv, GetCurrentThreadId()});
  struct Woken {
    std::condition_variable& cv;
    ~Woken() { ForgetBlocked(cv); }
  } woken{cv};
  if (deadline == UINT64_MAX) {
    cv.wait(lock);
    return;
  }
  k.timedWaits.push_back({&cv, deadline, kind});
  k.timedWaitsChanged.notify_all();
  std::chrono::steady_clock::time_point real;
  if (clock::RealDeadline(deadline, &real)) {
    cv.wait_until(lock, real);
  } else {
    cv.wait(lock);  // manual clock: Advance() wakes us
  }
  auto it = std::find_if(k.timedWaits.begin(), k.timedWaits.end(), [&](const auto& w) { return w.cv == &cv; });
  if (it != k.timedWaits.end()) k.timedWaits.erase(it);
  k.timedWaitsChanged.notify_all();
}

void ForgetTimedWait(std::condition_variable& cv) {
  ForgetBlocked(cv);
  auto& k = K();
  auto it = std::find_if(k.timedWaits.begin(), k.timedWaits.end(), [&](const auto& w) { return w.cv == &cv; });
  if (it == k.timedWaits.end()) return;
  k.timedWaits.erase(it);
  k.timedWaitsChanged.notify_all();
}

void WakeTimedWaiters() {
  auto& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  for (auto& wait : k.timedWaits) wait.cv->notify_all();
}

}  // namespace detail

namespace clock {

size_t TimedWaiters() {
  auto& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  return k.timedWaits.size();
}

bool WaitForTimedWaiters(size_t count, uint32_t realTimeoutMs) {
  auto& k = K();
  std::unique_lock<std::mutex> lock(k.lock);
  return k.timedWaitsChanged.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                                      [&] { return k.timedWaits.size() >= count; });
}

bool WaitForDeadline(uint64_t deadline, uint32_t realTimeoutMs) {
  auto& k = K();
  std::unique_lock<std::mutex> lock(k.lock);
  return k.timedWaitsChanged.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
    return std::any_of(k.timedWaits.begin(), k.timedWaits.end(), [&](const auto& w) { return w.deadline == deadline; });
  });
}

bool WaitForPauseUntil(uint64_t deadline, uint32_t realTimeoutMs) {
  auto& k = K();
  std::unique_lock<std::mutex> lock(k.lock);
  return k.timedWaitsChanged.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
    return std::any_of(k.timedWaits.begin(), k.timedWaits.end(),
                       [&](const auto& w) { return IsPause(w) && w.deadline == deadline; });
  });
}

uint64_t NextDeadline() {
  auto& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  uint64_t next = UINT64_MAX;
  for (const auto& w : k.timedWaits) next = std::min(next, w.deadline);
  return next;
}

size_t RoomWaiters() {
  auto& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  return static_cast<size_t>(std::count_if(k.timedWaits.begin(), k.timedWaits.end(), IsRoomWait));
}

bool WaitForNoRoomWaiters(uint32_t realTimeoutMs) {
  auto& k = K();
  std::unique_lock<std::mutex> lock(k.lock);
  return k.timedWaitsChanged.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
    return std::none_of(k.timedWaits.begin(), k.timedWaits.end(), IsRoomWait);
  });
}

bool IsBlocked(uint32_t threadId) {
  auto& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  return std::any_of(k.blocked.begin(), k.blocked.end(), [&](const auto& b) { return b.threadId == threadId; });
}

bool WaitForDeadlineGone(uint64_t deadline, uint32_t realTimeoutMs) {
  auto& k = K();
  std::unique_lock<std::mutex> lock(k.lock);
  return k.timedWaitsChanged.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
    return std::none_of(k.timedWaits.begin(), k.timedWaits.end(), [&](const auto& w) { return w.deadline == deadline; });
  });
}

}  // namespace clock

std::atomic<testing::WaitEntryHook> g_waitEntryHook{nullptr};

namespace testing {
void SetWaitEntryHook(WaitEntryHook hook) { g_waitEntryHook.store(hook, std::memory_order_release); }
}  // namespace testing

// When a wait ends: after a time-out counted from its start, or at a time of
// the host clock.
struct WaitEnd {
  static WaitEnd After(DWORD timeoutMs) { return {false, timeoutMs}; }
  static WaitEnd At(uint64_t deadline) { return {true, deadline}; }
  bool absolute;
  uint64_t value;
};

// Waits on `objects` (kept alive by the caller) under the kernel lock.
static DWORD WaitOn(const std::shared_ptr<KObject>* objects, DWORD count, bool waitAll, WaitEnd end) {
  Waiter waiter;
  waiter.waitAll = waitAll;
  waiter.threadId = CurrentThreadId();
  waiter.count = count;
  for (DWORD i = 0; i < count; ++i) waiter.objects[i] = objects[i].get();
  // Taken before the kernel lock: a thread's first wait takes the signal
  // pool's lock.
  WaitSignal* const signal = ThisThreadsWaitSignal();
  std::unique_lock<std::mutex> lock(K().lock);
  if (Kernel::TrySatisfy(waiter, true)) return WAIT_OBJECT_0 + static_cast<DWORD>(waiter.satisfied);
  if (!end.absolute && end.value == 0) return WAIT_TIMEOUT;
  const uint64_t deadline = end.absolute ? end.value : detail::DeadlineFor(static_cast<DWORD>(end.value));
  waiter.signal = signal;
  Kernel::Link(waiter);
  while (waiter.satisfied < 0) {
    if (detail::DeadlinePassed(deadline)) {
      Kernel::Unlink(waiter);
      return WAIT_TIMEOUT;
    }
    detail::BlockUntil(lock, waiter.signal->cv, deadline,
                       count == 0 ? detail::TimedWaitKind::kPause : detail::TimedWaitKind::kObjects);
  }
  return WAIT_OBJECT_0 + static_cast<DWORD>(waiter.satisfied);
}

}  // namespace host

using host::K;

extern "C" {

DWORD GetLastError(void) { return host::t_lastError; }
void SetLastError(DWORD dwErrCode) { host::t_lastError = dwErrCode; }

BOOL CloseHandle(HANDLE hObject) {
  std::shared_ptr<host::KObject> object;
  bool last = false;
  {
    auto& k = K();
    std::unique_lock<std::shared_mutex> guard(k.tableLock);
    uint32_t index, generation;
    if (!host::Decode(hObject, &index, &generation) || index >= k.slots.size() ||
        k.slots[index].generation != generation || !k.slots[index].object) {
      host::t_lastError = ERROR_INVALID_HANDLE;
      return FALSE;
    }
    object = std::move(k.slots[index].object);
    k.slots[index].generation = k.slots[index].generation == 0x7FFFFFFFu ? 1 : k.slots[index].generation + 1;
    k.freeSlots.push_back(index);
    last = --host::Kernel::HandleCount(*object) == 0;
  }
  if (last) object->OnLastHandleClosed();
  return TRUE;
}

BOOL DuplicateHandle(HANDLE, HANDLE hSource, HANDLE, LPHANDLE lpTarget, DWORD, BOOL, DWORD) {
  auto object = host::LookupHandle(hSource);
  if (!object || !lpTarget) {
    if (object) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpTarget = host::InsertHandle(object);
  return TRUE;
}

}  // extern "C"

namespace host {

// WaitForMultipleObjects with its end given either way.
static DWORD WaitForObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, WaitEnd end) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (auto hook = host::g_waitEntryHook.load(std::memory_order_acquire)) hook(nCount, lpHandles);
  std::shared_ptr<host::KObject> objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < nCount; ++i) {
    auto object = host::LookupHandle(lpHandles[i]);
    if (!object || !object->IsWaitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (bWaitAll) {
      for (DWORD j = 0; j < i; ++j) {
        if (objects[j] == object) {  // the same object twice in a wait-all
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
    objects[i] = std::move(object);
  }
  return WaitOn(objects, nCount, bWaitAll != FALSE, end);
}

DWORD WaitForSingleObjectUntil(HANDLE handle, uint64_t deadline) {
  return WaitForObjects(1, &handle, FALSE, WaitEnd::At(deadline));
}

}  // namespace host

extern "C" {

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  return host::WaitForObjects(nCount, lpHandles, bWaitAll, host::WaitEnd::After(dwMilliseconds));
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  host::WaitOn(nullptr, 0, false, host::WaitEnd::After(dwMilliseconds));
}

DWORD SleepEx(DWORD dwMilliseconds, BOOL) {
  Sleep(dwMilliseconds);
  return 0;
}

}  // extern "C"
