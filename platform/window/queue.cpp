// Posted messages and the retrieval loop: GetMessageW, PeekMessageW and their
// order (sent messages first, then posted ones, the quit message, timers).
#include <algorithm>

#include "host/clock.h"
#include "host/kobject.h"
#include "wm_state.h"

using namespace host::wm;

namespace host::wm {
namespace {

// Delivers messages to threads through per-thread queues guarded by the state lock. Posting
// appends to the target thread's queue and wakes it; GetMessageW, PeekMessageW and WaitMessage
// first handle incoming sent messages, then look through the queue with Retrieve. GetMessageW and
// WaitMessage sleep on the queue's wake object until something arrives or the next timer falls
// due. DispatchMessageW then carries a retrieved message to a timer procedure, an input action or
// the window procedure, with the lock released. The waiting flag that Retrieve keeps lets
// IdleLocked tell when a thread has nothing to do.
thread_local LONG t_lastMessageTime = 0;

// Zero for both bounds means no filter; otherwise both ends are included.
bool InRange(UINT msg, UINT min, UINT max) { return (min == 0 && max == 0) || (msg >= min && msg <= max); }

// Whether a message for `target` passes the window filter (lock held).
bool WindowMatchesLocked(HWND target, HWND filter) {
  if (filter == nullptr) return true;
  // The handle value -1 selects messages that belong to no window, such as those from
  // PostThreadMessageW.
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return target == nullptr;
  HWND current = target;
  // Climbs the parents, so a filter window also accepts messages for its descendants. The
  // comparison comes before the lookup, so a message for a destroyed window still matches a filter
  // with that same handle.
  while (current != nullptr) {
    if (current == filter) return true;
    auto window = FindLocked(current);
    if (!window) return false;
    current = window->parent;
  }
  return false;
}

// Takes (or peeks at) the next posted message, quit message or due timer that
// passes the filters. Otherwise returns false with the clock's time at which
// the next timer falls due in *nextDue (UINT64_MAX: none): the thread waits
// until then, however far the clock has moved by the time its wait begins.
// With willWait the thread counts as waiting from then on.
bool RetrieveLocked(ThreadQueue& queue, LPMSG msg, HWND filter, UINT min, UINT max, bool remove, uint64_t* nextDue);

bool Retrieve(ThreadQueue& queue, LPMSG msg, HWND filter, UINT min, UINT max, bool remove, uint64_t* nextDue,
              bool willWait) {
  std::lock_guard<std::mutex> guard(S().lock);
  queue.waiting = false;
  if (RetrieveLocked(queue, msg, filter, min, max, remove, nextDue)) return true;
  if (willWait) {
    // Set under the same lock as the search that found nothing. A post therefore comes either
    // before the search, which finds it, or after the flag is set; the notification lets threads
    // watching for idleness look again.
    queue.waiting = true;
    S().changed.notify_all();
  }
  return false;
}

bool RetrieveLocked(ThreadQueue& queue, LPMSG msg, HWND filter, UINT min, UINT max, bool remove, uint64_t* nextDue) {
  // The order of the blocks is the priority: posted messages, quit, painting, timers. The oldest
  // posted message that passes both filters wins, and those skipped keep their places.
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (!InRange(it->message, min, max) || !WindowMatchesLocked(it->hwnd, filter)) continue;
    *msg = *it;
    if (remove) {
      queue.posted.erase(it);
      // The key state follows the key messages as the thread takes them.
      if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) queue.keys[msg->wParam & 0xFF] = 1;
      if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) queue.keys[msg->wParam & 0xFF] = 0;
    }
    return true;
  }
  // Quit is held back while a matching posted message remains, and a filter for a particular
  // window hides it. Peeking without removal leaves it pending.
  if (queue.quit && (filter == nullptr || filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) &&
      InRange(WM_QUIT, min, max)) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount(), {0, 0}};
    if (remove) queue.quit = false;
    return true;
  }
  // A window that needs painting gets WM_PAINT until it is painted.
  if (InRange(WM_PAINT, min, max)) {
    for (auto& [key, window] : S().windows) {
      if (!window->dirty || window->threadId != queue.threadId || !VisibleLocked(*window) ||
          !WindowMatchesLocked(window->hwnd, filter))
        continue;
      *msg = MSG{window->hwnd, WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
      return true;
    }
  }
  const uint64_t now = host::clock::NowMs();
  Timer* due = nullptr;
  uint64_t next = UINT64_MAX;
  for (auto& timer : queue.timers) {
    next = std::min(next, timer.due);
    if (timer.due > now || !InRange(WM_TIMER, min, max) || !WindowMatchesLocked(timer.hwnd, filter)) continue;
    // The timer longest overdue goes first; on a tie the earlier one in the list does.
    if (due == nullptr || timer.due < due->due) due = &timer;
  }
  if (due != nullptr) {
    *msg = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), GetTickCount(), {0, 0}};
    // The next tick counts from now, so missed ticks merge into one: a 100 ms timer due at 1000
    // and taken at 1350 fires next at 1450.
    if (remove) due->due = now + due->elapse;
    return true;
  }
  *nextDue = next;
  return false;
}

bool ValidFilter(HWND filter) {
  if (filter == nullptr || filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return true;
  return IsWindow(filter) != FALSE;
}

// The caller holds the lock. A dead queue or one with kPostedLimit messages refuses the message
// and sets the last error.
bool PostTo(ThreadQueue& queue, const MSG& msg) {
  if (!queue.alive) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  if (queue.posted.size() >= kPostedLimit) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return false;
  }
  queue.posted.push_back(msg);
  WakeLocked(queue);
  return true;
}

}  // namespace

bool IdleLocked(DWORD threadId) {
  auto queue = QueueOfLocked(threadId);
  // A thread without a live queue has nothing left to process and counts as idle, so waiting for
  // it can end.
  if (!queue || !queue->alive) return true;
  if (!queue->waiting) return false;
  // A timer that fell due or a window to paint wakes it without a post.
  const uint64_t now = host::clock::NowMs();
  for (const auto& timer : queue->timers)
    if (timer.due <= now) return false;
  for (auto& [key, window] : S().windows)
    if (window->dirty && window->threadId == threadId && VisibleLocked(*window)) return false;
  return true;
}

}  // namespace host::wm

// Returns -1 for bad arguments, 0 for the quit message and 1 otherwise. Blocks until a message
// passes the filters.
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (lpMsg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!ValidFilter(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  auto queue = CurrentQueue();
  for (;;) {
    HandleIncomingSends(*queue);
    uint64_t nextDue = UINT64_MAX;
    if (Retrieve(*queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true, &nextDue, true)) {
      t_lastMessageTime = static_cast<LONG>(lpMsg->time);
      return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    }
    // The wait can also end for a sent message or one the filters reject, so the loop handles
    // sends and searches again.
    host::WaitForSingleObjectUntil(queue->wake, nextDue);
  }
}

BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (lpMsg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ValidFilter(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto queue = CurrentQueue();
  HandleIncomingSends(*queue);
  uint64_t nextDue = UINT64_MAX;
  // The last argument keeps a peek from marking the thread as waiting: a program that polls is
  // still busy.
  if (!Retrieve(*queue, lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0, &nextDue, false))
    return FALSE;
  t_lastMessageTime = static_cast<LONG>(lpMsg->time);
  return TRUE;
}

BOOL WaitMessage(void) {
  auto queue = CurrentQueue();
  for (;;) {
    // Goes round again until no sent message was handled, because handling one may itself change
    // what the queue holds.
    if (HandleIncomingSends(*queue)) continue;
    MSG msg;
    uint64_t nextDue = UINT64_MAX;
    // Looks without removing, so the message that ended the wait is still there for the next
    // retrieval.
    if (Retrieve(*queue, &msg, nullptr, 0, 0, false, &nextDue, true)) return TRUE;
    host::WaitForSingleObjectUntil(queue->wake, nextDue);
  }
}

LRESULT DispatchMessageW(const MSG* lpMsg) {
  if (lpMsg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
    // Only a timer this thread still runs calls its procedure.
    auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
    // The timer may have been killed after its message was taken, so window, id and procedure must
    // still match. The call comes after the lock is released, since the procedure may use
    // functions that take it.
    bool live = false;
    {
      std::lock_guard<std::mutex> guard(S().lock);
      if (auto queue = QueueOfLocked(GetCurrentThreadId())) {
        for (const auto& timer : queue->timers)
          if (timer.hwnd == lpMsg->hwnd && timer.id == lpMsg->wParam && timer.proc == proc) live = true;
      }
    }
    if (live) proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
    return 0;
  }
  // Input actions travel as posted messages and are run here in their turn, without reaching the
  // window procedure.
  if (lpMsg->message == HR_WM_USERINPUT && lpMsg->hwnd != nullptr) {
    RunInput(lpMsg->wParam);
    return 0;
  }
  if (lpMsg->hwnd == nullptr) return 0;
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindOrFailLocked(lpMsg->hwnd);
    if (!window) return 0;
    // A window procedure runs on the window's own thread; a window with thread id 0 may be
    // dispatched from whichever thread asks.
    if (window->threadId != GetCurrentThreadId() && window->threadId != 0) {
      SetLastError(ERROR_MESSAGE_SYNC_ONLY);
      return 0;
    }
    proc = window->proc;
  }
  return proc != nullptr ? proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam) : 0;
}

// Handles digits, letters, space and four control keys; other keys give FALSE. Letters come out in
// lower case whatever the shift state: 'A' (0x41) becomes 'a' (0x61). WM_CHAR is posted, so it
// follows messages already in the queue.
BOOL TranslateMessage(const MSG* lpMsg) {
  if (lpMsg == nullptr || lpMsg->message != WM_KEYDOWN) return FALSE;
  const WPARAM key = lpMsg->wParam;
  WCHAR ch = 0;
  if ((key >= '0' && key <= '9') || key == VK_SPACE) {
    ch = static_cast<WCHAR>(key);
  } else if (key >= 'A' && key <= 'Z') {
    ch = static_cast<WCHAR>(key - 'A' + 'a');
  } else if (key == VK_BACK || key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE) {
    ch = static_cast<WCHAR>(key);
  }
  if (ch == 0) return FALSE;
  return PostMessageW(lpMsg->hwnd, WM_CHAR, ch, lpMsg->lParam);
}

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd == nullptr) return PostThreadMessageW(GetCurrentThreadId(), Msg, wParam, lParam);
  const DWORD time = GetTickCount();
  std::lock_guard<std::mutex> guard(S().lock);
  if (hWnd == HWND_BROADCAST) {
    // Every top-level window of every program, hidden ones included; no child.
    for (HWND target : S().topLevel) {
      auto window = FindLocked(target);
      if (!window || window->messageOnly) continue;
      if (auto queue = QueueOfLocked(window->threadId))
        PostTo(*queue, MSG{target, Msg, wParam, lParam, time, {0, 0}});
    }
    // A broadcast reports success even if a queue refused its copy.
    return TRUE;
  }
  auto window = FindOrFailLocked(hWnd);
  if (!window) return FALSE;
  auto queue = QueueOfLocked(window->threadId);
  if (!queue) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return PostTo(*queue, MSG{hWnd, Msg, wParam, lParam, time, {0, 0}}) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  const DWORD time = GetTickCount();
  std::lock_guard<std::mutex> guard(S().lock);
  auto queue = QueueOfLocked(idThread);
  if (!queue) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return PostTo(*queue, MSG{nullptr, Msg, wParam, lParam, time, {0, 0}}) ? TRUE : FALSE;
}

void PostQuitMessage(int nExitCode) {
  auto queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(S().lock);
  // Quit is a flag rather than a queue entry, so the posted limit does not apply, and a second
  // call before retrieval replaces the exit code.
  queue->quit = true;
  queue->quitCode = nExitCode;
  WakeLocked(*queue);
}

DWORD GetMessagePos(void) { return 0; }

LONG GetMessageTime(void) { return t_lastMessageTime; }
