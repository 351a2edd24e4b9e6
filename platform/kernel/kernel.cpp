// Handle table, named objects, waits and the per-thread last error.
#include <algorithm>
#include <atomic>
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
  std::vector<Slot> slots;
  std::vector<uint32_t> freeSlots;
  std::unordered_map<std::u16string, std::weak_ptr<KObject>> named[2];
  struct TimedWait {
    std::condition_variable* cv;
    uint64_t deadline;
  };
  std::vector<TimedWait> timedWaits;  // threads in a timed wait
  std::condition_variable timedWaitsChanged;
};

// Never destroyed: detached threads may still use the kernel while the process exits.
KernelState& K() {
  static KernelState* state = new KernelState;
  return *state;
}

thread_local DWORD t_lastError = 0;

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

std::shared_ptr<KObject> LookupLocked(HANDLE handle) {
  uint32_t index, generation;
  if (!Decode(handle, &index, &generation)) return nullptr;
  auto& k = K();
  if (index >= k.slots.size() || k.slots[index].generation != generation) return nullptr;
  return k.slots[index].object;
}

}  // namespace

std::mutex& KernelLock() { return K().lock; }

void SetInvalidHandleError() { t_lastError = ERROR_INVALID_HANDLE; }

HANDLE InsertHandle(const std::shared_ptr<KObject>& object) {
  auto& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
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
    std::lock_guard<std::mutex> guard(K().lock);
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

bool Kernel::TrySatisfy(Waiter& waiter) {
  if (waiter.satisfied >= 0) return true;
  if (waiter.objects.empty()) return false;
  if (waiter.waitAll) {
    for (KObject* object : waiter.objects) {
      if (!object->IsSignaledFor(waiter.threadId)) return false;
    }
    for (KObject* object : waiter.objects) object->Consume(waiter.threadId);
    waiter.satisfied = 0;
  } else {
    for (size_t i = 0; i < waiter.objects.size(); ++i) {
      if (waiter.objects[i]->IsSignaledFor(waiter.threadId)) {
        waiter.objects[i]->Consume(waiter.threadId);
        waiter.satisfied = static_cast<int>(i);
        break;
      }
    }
    if (waiter.satisfied < 0) return false;
  }
  Unlink(waiter);
  // A satisfied waiter no longer waits on the clock, even before it runs again.
  detail::ForgetTimedWait(waiter.cv);
  waiter.cv.notify_one();
  return true;
}

void Kernel::Link(Waiter& waiter) {
  for (KObject* object : waiter.objects) object->m_waiters.push_back(&waiter);
}

void Kernel::Unlink(Waiter& waiter) {
  for (KObject* object : waiter.objects) {
    auto& list = object->m_waiters;
    auto it = std::find(list.begin(), list.end(), &waiter);
    if (it != list.end()) list.erase(it);
  }
}

void Kernel::WakeWaitersOf(KObject& object) {
  // First come, first served; a satisfied waiter unlinks itself, so walk a copy.
  const std::vector<Waiter*> waiters = object.m_waiters;
  for (Waiter* waiter : waiters) TrySatisfy(*waiter);
}

namespace detail {

uint64_t DeadlineFor(DWORD timeoutMs) {
  if (timeoutMs == INFINITE) return UINT64_MAX;
  return clock::NowMs() + timeoutMs;
}

bool DeadlinePassed(uint64_t deadline) { return deadline != UINT64_MAX && clock::NowMs() >= deadline; }

void BlockUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadline) {
  if (deadline == UINT64_MAX) {
    cv.wait(lock);
    return;
  }
  auto& k = K();
  k.timedWaits.push_back({&cv, deadline});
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

uint64_t NextDeadline() {
  auto& k = K();
  std::lock_guard<std::mutex> guard(k.lock);
  uint64_t next = UINT64_MAX;
  for (const auto& w : k.timedWaits) next = std::min(next, w.deadline);
  return next;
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

// Waits on `objects` (kept alive by the caller) under the kernel lock.
static DWORD WaitOn(std::vector<std::shared_ptr<KObject>>& objects, bool waitAll, DWORD timeoutMs) {
  Waiter waiter;
  waiter.waitAll = waitAll;
  waiter.threadId = CurrentThreadId();
  for (auto& object : objects) waiter.objects.push_back(object.get());
  std::unique_lock<std::mutex> lock(K().lock);
  if (Kernel::TrySatisfy(waiter)) return WAIT_OBJECT_0 + static_cast<DWORD>(waiter.satisfied);
  if (timeoutMs == 0) return WAIT_TIMEOUT;
  const uint64_t deadline = detail::DeadlineFor(timeoutMs);
  Kernel::Link(waiter);
  while (waiter.satisfied < 0) {
    if (detail::DeadlinePassed(deadline)) {
      Kernel::Unlink(waiter);
      return WAIT_TIMEOUT;
    }
    detail::BlockUntil(lock, waiter.cv, deadline);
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
    std::lock_guard<std::mutex> guard(k.lock);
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

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (auto hook = host::g_waitEntryHook.load(std::memory_order_acquire)) hook(nCount, lpHandles);
  std::vector<std::shared_ptr<host::KObject>> objects;
  objects.reserve(nCount);
  for (DWORD i = 0; i < nCount; ++i) {
    auto object = host::LookupHandle(lpHandles[i]);
    if (!object || !object->IsWaitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (bWaitAll) {
      for (auto& seen : objects) {
        if (seen == object) {  // the same object twice in a wait-all
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
    objects.push_back(std::move(object));
  }
  return host::WaitOn(objects, bWaitAll != FALSE, dwMilliseconds);
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

void Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::vector<std::shared_ptr<host::KObject>> none;
  host::WaitOn(none, false, dwMilliseconds);
}

DWORD SleepEx(DWORD dwMilliseconds, BOOL) {
  Sleep(dwMilliseconds);
  return 0;
}

}  // extern "C"
