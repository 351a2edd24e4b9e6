// Visibility, enabling, focus and activation.
#include <algorithm>

#include "wm_state.h"

using namespace host::wm;

namespace {

// Makes hwnd the active window of its thread and the foreground window, and
// tells the windows that lose and gain activation.
void Activate(HWND hwnd) {
  // Filled in under the lock and used after it is released, because the message handlers may call
  // back into functions that take the lock.
  HWND oldActive = nullptr;
  HWND oldForeground = nullptr;
  DWORD oldForegroundThread = 0;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindLocked(hwnd);
    if (!window) return;
    auto queue = QueueOfLocked(window->threadId);
    if (!queue) return;
    oldForeground = S().foreground;
    if (auto fg = FindLocked(oldForeground)) oldForegroundThread = fg->threadId;
    S().foreground = hwnd;
    // Moves the window to the front of the top-level list, which is what the searches treat as
    // topmost.
    auto& top = S().topLevel;
    top.erase(std::remove(top.begin(), top.end(), hwnd), top.end());
    top.insert(top.begin(), hwnd);
    // Already active in its thread: the foreground and the order have been updated above, but no
    // one is sent WM_ACTIVATE.
    if (queue->active == hwnd) return;
    oldActive = queue->active;
    queue->active = hwnd;
  }
  // Tells a foreground window of another thread that it lost activation. If it is also oldActive,
  // the next statement tells it, and it must not hear twice.
  if (oldForeground != nullptr && oldForeground != oldActive && oldForeground != hwnd &&
      oldForegroundThread != GetCurrentThreadId())
    SendNotifyMessageW(oldForeground, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  if (oldActive != nullptr) SendNotifyMessageW(oldActive, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  SendNotifyMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(oldActive));
}

// Clears activation without choosing a successor, and does nothing unless hwnd is the active
// window of its thread.
void Deactivate(HWND hwnd) {
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindLocked(hwnd);
    if (!window) return;
    auto queue = QueueOfLocked(window->threadId);
    if (!queue || queue->active != hwnd) return;
    queue->active = nullptr;
    if (S().foreground == hwnd) S().foreground = nullptr;
  }
  SendNotifyMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
}

bool FocusInside(HWND root, HWND focus) {
  return focus != nullptr && (focus == root || IsChild(root, focus));
}

}  // namespace

// Returns whether the window was visible before, not whether the call succeeded. The state is
// copied under the lock first, as SendMessageW has to run without it.
BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  bool wasVisible = false;
  bool topLevel = false;
  bool ownThread = false;
  bool minimized = false;
  int width = 0;
  int height = 0;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindOrFailLocked(hWnd);
    if (!window) return FALSE;
    wasVisible = (window->style & WS_VISIBLE) != 0;
    topLevel = window->parent == nullptr;
    ownThread = window->threadId == GetCurrentThreadId();
    minimized = (window->style & WS_MINIMIZE) != 0;
    width = window->rect.right - window->rect.left;
    height = window->rect.bottom - window->rect.top;
  }
  switch (nCmdShow) {
    case SW_HIDE:
      if (wasVisible) {
        // Sent before the bit is cleared, so the handler still sees a visible window.
        SendMessageW(hWnd, WM_SHOWWINDOW, FALSE, 0);
        {
          std::lock_guard<std::mutex> guard(S().lock);
          // Looked up again because the handler may have destroyed the window.
          if (auto window = FindLocked(hWnd)) window->style &= ~static_cast<DWORD>(WS_VISIBLE);
        }
        // Focus must not stay in a hidden window or in any of its descendants. It belongs to a
        // thread, hence the ownership test.
        if (ownThread && FocusInside(hWnd, GetFocus())) SetFocus(nullptr);
        if (topLevel) Deactivate(hWnd);
      }
      return wasVisible ? TRUE : FALSE;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      {
        std::lock_guard<std::mutex> guard(S().lock);
        // Sets only the minimized bit: WS_VISIBLE stays as it was, so a hidden window remains
        // hidden, and the stored rectangle is kept for the restore.
        if (auto window = FindLocked(hWnd)) window->style |= WS_MINIMIZE;
      }
      SendMessageW(hWnd, WM_SIZE, SIZE_MINIMIZED, 0);
      return wasVisible ? TRUE : FALSE;
    default:
      break;
  }
  if (!wasVisible) {
    SendMessageW(hWnd, WM_SHOWWINDOW, TRUE, 0);
    std::lock_guard<std::mutex> guard(S().lock);
    if (auto window = FindLocked(hWnd)) {
      window->style |= WS_VISIBLE;
      // What was never drawn while hidden needs a WM_PAINT now.
      MarkDirtyLocked(*window);
    }
  }
  if (minimized && (nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWNORMAL || nCmdShow == SW_SHOWDEFAULT)) {
    {
      std::lock_guard<std::mutex> guard(S().lock);
      if (auto window = FindLocked(hWnd)) window->style &= ~static_cast<DWORD>(WS_MINIMIZE);
    }
    // Minimizing left the rectangle alone, so the size read at the start is the one to report: a
    // 100x50 window gets MAKELPARAM(100, 50).
    SendMessageW(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
  }
  const bool activates = nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE;
  // Children, windows of other threads and the two no-activate commands stop here. IsWindow is
  // asked again because the handlers above may have destroyed the window.
  if (topLevel && ownThread && activates && IsWindow(hWnd)) Activate(hWnd);
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindLocked(hWnd);
  return window && VisibleLocked(*window) ? TRUE : FALSE;
}

// Keeps no caret state; the result says only whether the handle names a window. ShowCaret works
// the same way.
BOOL HideCaret(HWND hWnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  return FindOrFailLocked(hWnd) ? TRUE : FALSE;
}

BOOL ShowCaret(HWND hWnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  return FindOrFailLocked(hWnd) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  bool wasDisabled = false;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindOrFailLocked(hWnd);
    if (!window) return FALSE;
    wasDisabled = (window->style & WS_DISABLED) != 0;
    if (bEnable) {
      window->style &= ~static_cast<DWORD>(WS_DISABLED);
    } else {
      window->style |= WS_DISABLED;
    }
  }
  // Leaves early when nothing changed. Disabling a disabled window compares true with true and
  // returns TRUE with no WM_ENABLE; disabling an enabled one compares false with true and goes on.
  if (wasDisabled == !bEnable) return wasDisabled ? TRUE : FALSE;
  // A disabled window must not keep the keyboard. The style bit is already set, so a WM_KILLFOCUS
  // handler sees the window as disabled.
  if (!bEnable && GetFocus() == hWnd) SetFocus(nullptr);
  SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  return window && !(window->style & WS_DISABLED) ? TRUE : FALSE;
}

// Sends WM_PAINT at once instead of leaving it to the message loop, and only if the window is
// dirty, visible and owned by the calling thread. Otherwise it still returns TRUE.
BOOL UpdateWindow(HWND hWnd) {
  bool paint = false;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindOrFailLocked(hWnd);
    if (!window) return FALSE;
    paint = window->dirty && VisibleLocked(*window) && window->threadId == GetCurrentThreadId();
  }
  if (paint) SendMessageW(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

// Marks the window (NULL: every window of the thread) as needing, or no longer
// needing, WM_PAINT.
static BOOL MarkDirty(HWND hWnd, bool dirty) {
  std::lock_guard<std::mutex> guard(S().lock);
  if (hWnd == nullptr) {
    const DWORD self = GetCurrentThreadId();
    for (auto& [key, window] : S().windows)
      if (window->threadId == self) window->dirty = dirty;
    return TRUE;
  }
  auto window = FindOrFailLocked(hWnd);
  if (!window) return FALSE;
  if (dirty) {
    MarkDirtyLocked(*window);
  } else {
    window->dirty = false;
  }
  return TRUE;
}

// The rectangle and the erase flag are ignored: the whole window becomes dirty.
BOOL InvalidateRect(HWND hWnd, const RECT*, BOOL) { return MarkDirty(hWnd, true); }

// Any rectangle validates the whole window, as dirtiness is one flag and not a region.
BOOL ValidateRect(HWND hWnd, const RECT*) { return MarkDirty(hWnd, false); }

// Focus is kept per thread, so a window of another thread is refused. The order is: record the new
// focus, WM_KILLFOCUS to the old window, activation of the new one's top-level window if needed,
// then WM_SETFOCUS.
HWND SetFocus(HWND hWnd) {
  auto queue = CurrentQueue();
  HWND old = nullptr;
  HWND top = nullptr;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    old = queue->focus;
    if (hWnd != nullptr) {
      auto window = FindOrFailLocked(hWnd);
      if (!window) return nullptr;
      if (window->threadId != queue->threadId) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      top = TopLevelOfLocked(window)->hwnd;
      // The dialog that holds the control remembers it for its next activation.
      for (auto p = window->parent != nullptr ? FindLocked(window->parent) : nullptr; p;
           p = p->parent != nullptr ? FindLocked(p->parent) : nullptr) {
        // Only the nearest dialog above the control is updated. This happens before the
        // unchanged-focus return below, so it is remembered even if the control already had focus.
        if (p->dialog) {
          p->dialog->lastFocus = hWnd;
          break;
        }
      }
    }
    if (old == hWnd) return old;
    // Stored before any message goes out, so handlers that call GetFocus see the new window.
    queue->focus = hWnd;
  }
  if (old != nullptr && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  if (hWnd != nullptr) {
    if (top != nullptr && GetActiveWindow() != top) Activate(top);
    SendMessageW(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  }
  return old;
}

HWND GetFocus(void) {
  auto queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(S().lock);
  return queue->focus;
}

HWND SetActiveWindow(HWND hWnd) {
  HWND old = GetActiveWindow();
  // Null deactivates the thread's active window and leaves none in its place.
  if (hWnd == nullptr) {
    if (old != nullptr) Deactivate(old);
    return old;
  }
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindOrFailLocked(hWnd);
    if (!window) return nullptr;
    if (window->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    // Activation belongs to top-level windows, so naming a child activates the window that
    // contains it.
    hWnd = TopLevelOfLocked(window)->hwnd;
  }
  Activate(hWnd);
  return old;
}

HWND GetActiveWindow(void) {
  auto queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(S().lock);
  return queue->active;
}

BOOL SetForegroundWindow(HWND hWnd) {
  const auto raw = reinterpret_cast<uintptr_t>(hWnd);
  // Bit 0 is a request, not part of the handle, and must be masked off before the lookup.
  const bool withPopup = (raw & 1) != 0;
  hWnd = reinterpret_cast<HWND>(raw & ~static_cast<uintptr_t>(1));
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindOrFailLocked(hWnd);
    if (!window) return FALSE;
    // Raised to the top-level window first, because the owner field compared below is matched
    // against that handle.
    hWnd = TopLevelOfLocked(window)->hwnd;
    if (withPopup) {
      // The topmost visible pop-up that the window owns comes forward instead.
      for (HWND candidate : S().topLevel) {
        auto popup = FindLocked(candidate);
        if (popup && popup->owner == hWnd && (popup->style & WS_VISIBLE)) {
          hWnd = candidate;
          break;
        }
      }
    }
  }
  // With no visible pop-up found, hWnd still names the owner and it comes forward itself.
  Activate(hWnd);
  return TRUE;
}

HWND GetForegroundWindow(void) {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().foreground;
}

// The two flags make the zeros for position and size ignored, so only the order changes.
BOOL BringWindowToTop(HWND hWnd) { return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

HWND SetCapture(HWND hWnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  HWND old = S().capture;
  // There is one capture for all threads. Null or a dead handle releases it, and the former holder
  // is returned either way.
  S().capture = FindLocked(hWnd) ? hWnd : nullptr;
  return old;
}

BOOL ReleaseCapture(void) {
  std::lock_guard<std::mutex> guard(S().lock);
  S().capture = nullptr;
  return TRUE;
}

HWND GetCapture(void) {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().capture;
}
