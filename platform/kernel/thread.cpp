// Threads, thread and process ids, priorities.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>

#include "host/module.h"
#include "kernel_internal.h"
#include "windows.h"

namespace host {
namespace {

constexpr DWORD kHandsetProcessId = 0x00000042;

class ThreadObject : public KObject {
 public:
  explicit ThreadObject(DWORD id) : KObject(KType::Thread), m_id(id) {}
  bool IsWaitable() const override { return true; }
  bool IsSignaledFor(DWORD) const override { return m_finished; }
  DWORD m_id;
  bool m_finished = false;
  DWORD m_exitCode = STILL_ACTIVE;
  int m_priority = 251;  // CE scale 0..255; THREAD_PRIORITY_NORMAL
  DWORD m_suspendCount = 0;
  std::condition_variable m_resumed;
};

// Thrown by ExitThread, caught at the bottom of the thread.
struct ThreadExit {
  DWORD code;
};

std::atomic<DWORD> g_nextThreadId{0x100};

thread_local DWORD t_threadId = 0;
thread_local DWORD t_processId = kHandsetProcessId;
// The calling thread's object, held by a key of the threads library and let
// go by its destructor once the thread's per-thread destructors have run. Not
// a per-thread object with a destructor: registering one takes the dynamic
// linker's lock, which FreeLibrary holds while a module's global destructors
// run; one that starts a thread and waits for it would wait forever.
thread_local ThreadObject* t_self = nullptr;

void LetGoOfSelf(void* self) {
  delete static_cast<std::shared_ptr<ThreadObject>*>(self);
  t_self = nullptr;
}

pthread_key_t SelfKey() {
  static const pthread_key_t key = NewThreadEndKey(LetGoOfSelf);
  return key;
}
[[maybe_unused]] const pthread_key_t g_selfKey = SelfKey();  // made before any thread starts

void SetSelf(std::shared_ptr<ThreadObject> thread) {
  t_self = thread.get();
  pthread_setspecific(SelfKey(), new std::shared_ptr<ThreadObject>(std::move(thread)));
}

int ToCePriority(int priority) { return 248 + priority; }  // THREAD_PRIORITY_* 0..7 -> 248..255

// A thread whose routine has returned. Its OS thread still runs its
// per-thread destructors (a module's among them) and the C library's own
// clean-up (a dlerror state, for one) before it is gone.
struct Ending {
  pthread_t os;
  std::shared_ptr<ThreadObject> thread;
  DWORD code;
  loader::ThreadHome home;  // the module and process the thread is counted against
};

// Joins each thread whose routine has returned, then lets the module it was
// started in and its process's modules go (when it was their last thread)
// and signals its handle: whoever
// waits for a thread finds it gone, so that nothing it leaves behind still
// runs once the waiter frees or unmaps it, or the process exits. Each ending
// thread is joined by a joiner of its own, so that a thread whose per-thread
// destructors take long (or wait for another thread's end) holds up no other
// thread's end: a joiner that is free takes the next, and one is started when
// none is. Joiners run no module code (a process's release goes to a thread
// of its own, see the loader); a few stay for the next ends, the others go.
// Lock order: a leaf.
struct Reaper {
  std::mutex lock;
  std::condition_variable queued;  // an ending thread was queued
  std::condition_variable idle;    // none is queued or being joined
  std::deque<Ending> ending;       // routines returned, not yet taken by a joiner
  unsigned joining = 0;            // taken off the queue, being joined
  unsigned free = 0;               // joiners waiting for the next to join
};

// Joiners kept waiting for later ends once the ends under way are joined.
constexpr unsigned kSpareJoiners = 2;

Reaper*& ReaperOf() {
  // Never destroyed: threads end while the process exits. A child made by
  // fork has none of the parent's threads: it starts with a reaper of its own.
  static Reaper* reaper = [] {
    pthread_atfork(nullptr, nullptr, [] { ReaperOf() = new Reaper; });
    return new Reaper;
  }();
  return reaper;
}

void Finished(Ending& ended) {
  loader::ThreadEnded(ended.home);
  std::lock_guard<std::mutex> guard(KernelLock());
  ended.thread->m_exitCode = ended.code;
  ended.thread->m_finished = true;
  ended.thread->StateChanged();
}

void Join(Reaper* reaper) {
  std::unique_lock<std::mutex> lock(reaper->lock);
  for (;;) {
    ++reaper->free;
    reaper->queued.wait(lock, [&] { return !reaper->ending.empty(); });
    --reaper->free;
    Ending ended = std::move(reaper->ending.front());
    reaper->ending.pop_front();
    ++reaper->joining;
    lock.unlock();
    pthread_join(ended.os, nullptr);
    Finished(ended);
    ended.thread.reset();
    lock.lock();
    --reaper->joining;
    if (reaper->ending.empty() && reaper->joining == 0) reaper->idle.notify_all();
    if (reaper->ending.empty() && reaper->free >= kSpareJoiners) return;
  }
}

// The calling thread's routine has returned: it is handed to a joiner, a free
// one or one started for it. Without one (none could be started and none is
// left) it finishes itself, as early as that is.
void HandToReaper(Ending ended) {
  Reaper* reaper = ReaperOf();
  bool startJoiner = false;
  {
    std::lock_guard<std::mutex> guard(reaper->lock);
    reaper->ending.push_back(std::move(ended));
    // Each queued end has a free joiner of its own, or gets a new one.
    startJoiner = reaper->ending.size() > reaper->free;
    if (!startJoiner) reaper->queued.notify_one();
  }
  if (!startJoiner) return;
  try {
    std::thread(Join, reaper).detach();
    return;
  } catch (const std::system_error&) {
  }
  // No joiner could start: the joiners there are take it in turn, else this
  // end finishes itself (it may be another thread's, queued earlier).
  {
    std::lock_guard<std::mutex> guard(reaper->lock);
    reaper->queued.notify_all();
    if (reaper->joining > 0 || reaper->free > 0 || reaper->ending.empty()) return;
    ended = std::move(reaper->ending.back());
    reaper->ending.pop_back();
  }
  pthread_detach(ended.os);
  Finished(ended);
}

struct ThreadStart {
  std::shared_ptr<ThreadObject> thread;
  LPTHREAD_START_ROUTINE routine;
  LPVOID parameter;
  DWORD processId;
  loader::ThreadHome home;
};

void* RunThread(void* parameter) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
  const std::shared_ptr<ThreadObject>& thread = start->thread;
  t_threadId = thread->m_id;
  t_processId = start->processId;
  SetSelf(thread);
  {
    std::unique_lock<std::mutex> lock(KernelLock());
    thread->m_resumed.wait(lock, [&] { return thread->m_suspendCount == 0; });
  }
  DWORD code;
  try {
    code = start->routine(start->parameter);
  } catch (const ThreadExit& exit) {
    code = exit.code;
  }
  HandToReaper(Ending{pthread_self(), thread, code, start->home});
  return nullptr;
}

std::shared_ptr<ThreadObject> Self() {
  if (t_self == nullptr) SetSelf(std::make_shared<ThreadObject>(CurrentThreadId()));
  return *static_cast<std::shared_ptr<ThreadObject>*>(pthread_getspecific(SelfKey()));
}

}  // namespace

pthread_key_t NewThreadEndKey(void (*letGo)(void*)) {
  pthread_key_t key;
  if (pthread_key_create(&key, letGo) != 0) std::abort();
  return key;
}

DWORD CurrentThreadId() {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(4);
  return t_threadId;
}

DWORD CurrentProcessId() { return t_processId; }
void SetCurrentProcessIdForThread(DWORD processId) { t_processId = processId; }
DWORD HandsetProcessId() { return kHandsetProcessId; }

std::shared_ptr<KObject> CurrentThreadObject() { return Self(); }

void WaitForEndingThreads(void (*beforeWaiting)()) {
  Reaper* reaper = ReaperOf();
  std::unique_lock<std::mutex> lock(reaper->lock);
  const auto gone = [&] { return reaper->ending.empty() && reaper->joining == 0; };
  if (gone()) return;
  if (beforeWaiting != nullptr) {
    lock.unlock();
    beforeWaiting();
    lock.lock();
  }
  reaper->idle.wait(lock, gone);
}

}  // namespace host

using namespace host;

extern "C" {

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<ThreadObject>(g_nextThreadId.fetch_add(4));
  if (dwCreationFlags & CREATE_SUSPENDED) thread->m_suspendCount = 1;
  HANDLE handle = InsertHandle(thread);
  // A thread that runs a module's code keeps that module mapped, and its
  // process's modules loaded, until it has been joined.
  const loader::ThreadHome home = loader::ThreadStarted(reinterpret_cast<const void*>(lpStartAddress));
  auto start = std::make_unique<ThreadStart>(ThreadStart{thread, lpStartAddress, lpParameter, t_processId, home});
  pthread_t os;
  if (pthread_create(&os, nullptr, RunThread, start.get()) != 0) {
    loader::ThreadEnded(home);
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  start.release();  // the thread owns it now
  if (lpThreadId) *lpThreadId = thread->m_id;
  return handle;
}

void ExitThread(DWORD dwExitCode) {
  if (t_self && !t_self->m_finished) throw ThreadExit{dwExitCode};
  std::fprintf(stderr, "ExitThread called on a thread the kernel did not start\n");
  std::abort();
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto thread = LookupHandleAs<ThreadObject>(hThread, KType::Thread);
  if (!thread) return FALSE;
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(KernelLock());
  *lpExitCode = thread->m_exitCode;
  return TRUE;
}

DWORD GetCurrentThreadId(void) { return CurrentThreadId(); }
HANDLE GetCurrentThread(void) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }
HANDLE GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }
DWORD GetCurrentProcessId(void) { return CurrentProcessId(); }

DWORD GetThreadId(HANDLE hThread) {
  auto thread = LookupHandleAs<ThreadObject>(hThread, KType::Thread);
  return thread ? thread->m_id : 0;
}

BOOL CeSetThreadPriority(HANDLE hThread, int nPriority) {
  auto thread = LookupHandleAs<ThreadObject>(hThread, KType::Thread);
  if (!thread) return FALSE;
  if (nPriority < 0 || nPriority > 255) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(KernelLock());
  thread->m_priority = nPriority;
  return TRUE;
}

int CeGetThreadPriority(HANDLE hThread) {
  auto thread = LookupHandleAs<ThreadObject>(hThread, KType::Thread);
  if (!thread) return THREAD_PRIORITY_ERROR_RETURN;
  std::lock_guard<std::mutex> guard(KernelLock());
  return thread->m_priority;
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
  if (nPriority < THREAD_PRIORITY_TIME_CRITICAL || nPriority > THREAD_PRIORITY_IDLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return CeSetThreadPriority(hThread, ToCePriority(nPriority));
}

int GetThreadPriority(HANDLE hThread) {
  const int priority = CeGetThreadPriority(hThread);
  if (priority == THREAD_PRIORITY_ERROR_RETURN) return priority;
  return priority >= 248 ? priority - 248 : THREAD_PRIORITY_TIME_CRITICAL;
}

BOOL CeSetThreadQuantum(HANDLE hThread, DWORD) { return LookupHandleAs<ThreadObject>(hThread, KType::Thread) ? TRUE : FALSE; }

DWORD ResumeThread(HANDLE hThread) {
  auto thread = LookupHandleAs<ThreadObject>(hThread, KType::Thread);
  if (!thread) return 0xFFFFFFFFu;
  std::lock_guard<std::mutex> guard(KernelLock());
  const DWORD previous = thread->m_suspendCount;
  if (previous > 0 && --thread->m_suspendCount == 0) thread->m_resumed.notify_all();
  return previous;
}

// A running thread cannot be stopped from outside here; the count is kept so
// that ResumeThread answers as the OS does.
DWORD SuspendThread(HANDLE hThread) {
  auto thread = LookupHandleAs<ThreadObject>(hThread, KType::Thread);
  if (!thread) return 0xFFFFFFFFu;
  std::lock_guard<std::mutex> guard(KernelLock());
  return thread->m_suspendCount++;
}

}  // extern "C"
