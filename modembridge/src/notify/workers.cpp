// The engine's short-lived worker threads: one per event that needs modem
// queries. The engine keeps their handles until they have ended, so that an
// unload of the module (and a test) can wait until no worker runs in its code
// any more; ended workers' handles are closed on the next start. The calls the
// outside library makes into the module on its own threads are counted too:
// a callback that began before its withdrawal may still run when the client
// shuts the bridge down and unloads it.
#include <mutex>
#include <vector>

#include "delivery.h"

namespace {

// Lock order: innermost; never held while waiting for a worker.
class WorkerList {
 public:
  WorkerList() : m_hNoCallback(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}
  ~WorkerList() {
    for (HANDLE hThread : m_threads) CloseHandle(hThread);
    if (m_hNoCallback != nullptr) CloseHandle(m_hNoCallback);
  }
  WorkerList(const WorkerList&) = delete;
  WorkerList& operator=(const WorkerList&) = delete;

  bool Start(LPTHREAD_START_ROUTINE fn, LPVOID pParam) {
    std::lock_guard guard(m_lock);
    CloseEndedLocked();
    HANDLE hThread = CreateThread(nullptr, 0, fn, pParam, 0, nullptr);
    if (hThread == nullptr) return false;
    m_threads.push_back(hThread);
    return true;
  }

  void EnterCallback() {
    std::lock_guard guard(m_lock);
    if (m_cCallbacks++ == 0 && m_hNoCallback != nullptr) ResetEvent(m_hNoCallback);
  }
  void LeaveCallback() {
    std::lock_guard guard(m_lock);
    if (--m_cCallbacks == 0 && m_hNoCallback != nullptr) SetEvent(m_hNoCallback);
  }

  // Timed waits on the host clock until every worker has ended and no
  // callback runs.
  bool WaitIdle(DWORD dwTimeoutMs) {
    const DWORD dwStart = GetTickCount();
    for (;;) {
      HANDLE hThread = nullptr;
      {
        std::lock_guard guard(m_lock);
        CloseEndedLocked();
        if (m_threads.empty() && m_cCallbacks == 0) return true;
        hThread = m_threads.empty() ? m_hNoCallback : m_threads.front();
      }
      const DWORD dwElapsed = GetTickCount() - dwStart;
      if (dwElapsed >= dwTimeoutMs) return false;
      // A handle closed meanwhile by another caller fails the wait: look again.
      if (WaitForSingleObject(hThread, dwTimeoutMs - dwElapsed) == WAIT_TIMEOUT) return false;
    }
  }

 private:
  void CloseEndedLocked() {
    std::vector<HANDLE> running;
    for (HANDLE hThread : m_threads) {
      if (WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0) {
        CloseHandle(hThread);
      } else {
        running.push_back(hThread);
      }
    }
    m_threads.swap(running);
  }

  std::mutex m_lock;
  std::vector<HANDLE> m_threads;
  unsigned m_cCallbacks = 0;   // calls of the outside library running in the module
  HANDLE m_hNoCallback;        // manual reset: set while m_cCallbacks is 0
};

WorkerList& Workers() {
  static WorkerList s_workers;
  return s_workers;
}

}  // namespace

bool CVekNotify::StartWorker(LPTHREAD_START_ROUTINE fn, LPVOID pParam) { return Workers().Start(fn, pParam); }

bool CVekNotify::WaitForWorkers(DWORD dwTimeoutMs) { return Workers().WaitIdle(dwTimeoutMs); }

CVekNotify::CallbackEntry::CallbackEntry() { Workers().EnterCallback(); }

CVekNotify::CallbackEntry::~CallbackEntry() { Workers().LeaveCallback(); }
