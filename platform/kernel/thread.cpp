// Threads, thread and process ids, priorities.
#include <atomic>
#include <cstdio>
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
thread_local std::shared_ptr<ThreadObject> t_self;

int ToCePriority(int priority) { return 248 + priority; }  // THREAD_PRIORITY_* 0..7 -> 248..255

std::shared_ptr<ThreadObject> Self() {
  if (!t_self) t_self = std::make_shared<ThreadObject>(CurrentThreadId());
  return t_self;
}

}  // namespace

DWORD CurrentThreadId() {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(4);
  return t_threadId;
}

DWORD CurrentProcessId() { return t_processId; }
void SetCurrentProcessIdForThread(DWORD processId) { t_processId = processId; }
DWORD HandsetProcessId() { return kHandsetProcessId; }

std::shared_ptr<KObject> CurrentThreadObject() { return Self(); }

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
  const DWORD processId = t_processId;
  // A thread that runs a process's module code keeps that process's modules
  // loaded until it ends.
  const DWORD moduleProcess = loader::ProcessOfAddress(reinterpret_cast<const void*>(lpStartAddress));
  loader::ProcessThreadStarted(moduleProcess);
  try {
    std::thread([thread, lpStartAddress, lpParameter, processId, moduleProcess] {
      t_threadId = thread->m_id;
      t_processId = processId;
      t_self = thread;
      {
        std::unique_lock<std::mutex> lock(KernelLock());
        thread->m_resumed.wait(lock, [&] { return thread->m_suspendCount == 0; });
      }
      DWORD code;
      try {
        code = lpStartAddress(lpParameter);
      } catch (const ThreadExit& exit) {
        code = exit.code;
      }
      {
        std::lock_guard<std::mutex> guard(KernelLock());
        thread->m_exitCode = code;
        thread->m_finished = true;
        thread->StateChanged();
        t_self.reset();
      }
      loader::ProcessThreadEnded(moduleProcess);
    }).detach();
  } catch (const std::system_error&) {
    loader::ProcessThreadEnded(moduleProcess);
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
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
