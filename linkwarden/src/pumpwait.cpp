#include "pumpwait.h"

namespace linkwarden {

namespace {

// Timer ids of the waits, one per nesting level (a handler that runs during a
// wait may wait too). The window's other timers use ids far below.
constexpr UINT_PTR kWaitTimerBase = 0x5700;
constexpr int kWaitLevels = 16;

thread_local int t_nLevel = 0;
thread_local unsigned t_fired = 0;  // bit per level: its timer has fallen due

bool IsWaitTimer(UINT_PTR uId) { return uId >= kWaitTimerBase && uId < kWaitTimerBase + kWaitLevels; }

bool OwnsWindow(HWND hWnd) {
  return hWnd != nullptr && IsWindow(hWnd) && GetWindowThreadProcessId(hWnd, nullptr) == GetCurrentThreadId();
}

// Takes the window's timers until the wait of `nLevel` has ended, and dispatches
// those of the window itself; every message sent to the thread is handled
// while it waits for them, every posted one stays queued.
void ServeUntilFired(HWND hWnd, int nLevel) {
  const unsigned bit = 1u << nLevel;
  MSG message;
  while ((t_fired & bit) == 0) {
    if (GetMessageW(&message, hWnd, WM_TIMER, WM_TIMER) <= 0) break;
    if (IsWaitTimer(message.wParam)) {
      // This wait's timer, or that of a wait it runs inside of: each ends once.
      KillTimer(hWnd, message.wParam);
      t_fired |= 1u << (message.wParam - kWaitTimerBase);
      continue;
    }
    DispatchMessageW(&message);
  }
  t_fired &= ~bit;
}

struct Job {
  std::function<void()> fn;
  HWND hWnd;
  UINT_PTR uTimer;
};

DWORD WINAPI RunJob(LPVOID pParameter) {
  Job* pJob = static_cast<Job*>(pParameter);
  pJob->fn();
  // Ends the wait as its timer would.
  PostMessageW(pJob->hWnd, WM_TIMER, pJob->uTimer, 0);
  return 0;
}

}  // namespace

void ServeSentMessagesFor(HWND hWnd, DWORD dwMs) {
  if (!OwnsWindow(hWnd) || t_nLevel >= kWaitLevels) {
    Sleep(dwMs);
    return;
  }
  MSG message;
  if (dwMs == 0) {
    // Only what was sent already.
    PeekMessageW(&message, hWnd, WM_NULL, WM_NULL, PM_NOREMOVE);
    return;
  }
  const int nLevel = t_nLevel++;
  const UINT_PTR uTimer = kWaitTimerBase + static_cast<UINT_PTR>(nLevel);
  t_fired &= ~(1u << nLevel);
  if (SetTimer(hWnd, uTimer, dwMs, nullptr) == 0) {
    --t_nLevel;
    Sleep(dwMs);
    return;
  }
  ServeUntilFired(hWnd, nLevel);
  KillTimer(hWnd, uTimer);
  --t_nLevel;
}

void RunServingSentMessages(HWND hWnd, const std::function<void()>& fn) {
  if (!OwnsWindow(hWnd) || t_nLevel >= kWaitLevels) {
    fn();
    return;
  }
  const int nLevel = t_nLevel++;
  const UINT_PTR uTimer = kWaitTimerBase + static_cast<UINT_PTR>(nLevel);
  t_fired &= ~(1u << nLevel);
  Job* pJob = new Job{fn, hWnd, uTimer};
  HANDLE hThread = CreateThread(nullptr, 0, &RunJob, pJob, 0, nullptr);
  if (hThread == nullptr) {
    --t_nLevel;
    delete pJob;
    fn();
    return;
  }
  ServeUntilFired(hWnd, nLevel);
  WaitForSingleObject(hThread, INFINITE);
  CloseHandle(hThread);
  delete pJob;
  --t_nLevel;
}

}  // namespace linkwarden
