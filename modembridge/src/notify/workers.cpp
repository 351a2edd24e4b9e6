// The engine's short-lived worker threads: one per event that needs modem
// queries. The engine keeps their handles until they have ended, so that an
// unload of the module (and a test) can wait until no worker runs in its code
// any more; ended workers' handles are closed on the next start. The calls the
// outside library makes into the module on its own threads are counted too:
// a callback that began before its withdrawal may still run when the client
// shuts the bridge down and unloads it. A worker that the unload cannot wait
// for (the unload runs on that worker) needs nothing of its own: the loader
// keeps a module mapped until every thread started in its code has been
// joined.
#include <mutex>
#include <vector>

#include "delivery.h"

namespace {

// Logged while the unload waits for a worker or callback that still runs.
constexpr DWORD kUnloadStuckLogMs = 5000;

// Callbacks of the outside library running on this thread (a detach made from
// inside one does not wait for itself).
thread_local unsigned t_cCallbacks = 0;

// Lock order: innermost; never held while waiting for a worker. Whoever waits
// for the workers and callbacks (JoinAll, WaitIdle) holds no lock they take:
// not the library lock, which they wait for to deliver.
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
    // Once the unload waits for the workers none is started: a callback that
    // the outside library began before its withdrawal but entered only after
    // the wait's last look drops its event, as it would any event once the
    // module goes.
    std::lock_guard guard(m_lock);
    if (m_fClosed) return false;
    CloseEndedLocked();
    HANDLE hThread = CreateThread(nullptr, 0, fn, pParam, 0, nullptr);
    if (hThread == nullptr) return false;
    m_threads.push_back(hThread);
    return true;
  }

  void EnterCallback() {
    ++t_cCallbacks;
    std::lock_guard guard(m_lock);
    if (m_cCallbacks++ == 0 && m_hNoCallback != nullptr) ResetEvent(m_hNoCallback);
  }
  void LeaveCallback() {
    --t_cCallbacks;
    std::lock_guard guard(m_lock);
    if (--m_cCallbacks == 0 && m_hNoCallback != nullptr) SetEvent(m_hNoCallback);
  }

  // A load that finds the module still mapped (a worker of the last load kept
  // it) starts workers again.
  void Reopen() {
    std::lock_guard guard(m_lock);
    m_fClosed = false;
  }

  // For the unload: no worker is started any more; waits, however long it
  // takes, until every worker has ended and its thread is gone and no
  // callback of the outside library runs in the module, but for the calling
  // thread's own. The handset's clock bounds nothing here (a fast clock or a
  // busy machine would outrun it); a worker that still runs is logged at
  // intervals.
  void JoinAll() {
    const DWORD dwSelf = GetCurrentThreadId();
    DWORD dwWaited = 0;
    for (;;) {
      HANDLE hWait = nullptr;
      {
        std::lock_guard guard(m_lock);
        m_fClosed = true;
        CloseEndedLocked();
        for (HANDLE hThread : m_threads) {
          if (GetThreadId(hThread) != dwSelf) {
            hWait = hThread;
            break;
          }
        }
        if (hWait == nullptr && m_cCallbacks > t_cCallbacks) hWait = m_hNoCallback;
        if (hWait == nullptr) return;
      }
      // A handle closed meanwhile by another caller fails the wait: look again.
      if (WaitForSingleObject(hWait, kUnloadStuckLogMs) == WAIT_TIMEOUT) {
        dwWaited += kUnloadStuckLogMs;
        KWLOG_C(u"modembridge unload: a worker still runs after %u ms; waiting for it to end", dwWaited);
      }
    }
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
  bool m_fClosed = false;      // the unload waits for the workers: none is started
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

void CVekNotify::JoinWorkersForUnload() { Workers().JoinAll(); }

void CVekNotify::AllowWorkers() { Workers().Reopen(); }

CVekNotify::CallbackEntry::CallbackEntry() { Workers().EnterCallback(); }

CVekNotify::CallbackEntry::~CallbackEntry() { Workers().LeaveCallback(); }
