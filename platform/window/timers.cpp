// Timers: WM_TIMER is made when a timer of the thread is due and no posted
// message waits; a due timer gives one message however long it waited.
#include <algorithm>

#include "host/clock.h"
#include "wm_state.h"

using namespace host::wm;

namespace {

constexpr UINT kMinimumElapse = 10;  // USER_TIMER_MINIMUM
UINT_PTR g_nextThreadTimerId = 0x7FF0;  // ids of timers without a window; under the lock

}  // namespace

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  auto queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(S().lock);
  if (hWnd != nullptr) {
    auto window = FindOrFailLocked(hWnd);
    if (!window) return 0;
    if (window->threadId != queue->threadId) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  const UINT elapse = std::clamp<UINT>(uElapse, kMinimumElapse, 0x7FFFFFFF);
  auto& timers = queue->timers;
  UINT_PTR id = nIDEvent;
  auto existing = timers.end();
  if (hWnd != nullptr || nIDEvent != 0)
    existing = std::find_if(timers.begin(), timers.end(),
                            [&](const Timer& t) { return t.hwnd == hWnd && t.id == nIDEvent; });
  if (hWnd == nullptr && existing == timers.end()) {
    // A new timer without a window gets an id of its own.
    do {
      id = ++g_nextThreadTimerId;
    } while (std::any_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == nullptr && t.id == id; }));
  }
  Timer timer{hWnd, id, elapse, lpTimerFunc, host::clock::NowMs() + elapse};
  if (existing != timers.end()) {
    *existing = timer;
  } else {
    timers.push_back(timer);
  }
  WakeLocked(*queue);
  if (hWnd != nullptr && id == 0) return 1;
  return id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  auto queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(S().lock);
  auto& timers = queue->timers;
  auto it = std::find_if(timers.begin(), timers.end(),
                         [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
  if (it == timers.end()) {
    SetLastError(hWnd != nullptr && !FindLocked(hWnd) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  timers.erase(it);
  return TRUE;
}
