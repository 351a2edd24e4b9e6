// Window positions: SetWindowPos and its batch form, rectangles and
// coordinate conversions.
#include <algorithm>

#include "wm_state.h"

using namespace host::wm;

namespace {

// Moves, sizes, shows, hides and reorders windows, and converts between window and screen
// coordinates. SetWindowPos, MoveWindow and EndDeferWindowPos all go through SetPosition, which
// asks the window procedure first, then stores the new rectangle and z-order under the state lock,
// and then reports what changed. A deferred batch collects entries under its handle from
// BeginDeferWindowPos until EndDeferWindowPos removes and applies them. The conversions rest on
// the window's client origin, read under the same lock.
struct DeferEntry {
  HWND hwnd;
  HWND insertAfter;
  int x, y, cx, cy;
  UINT flags;
};

// Open DeferWindowPos batches, under the window-manager lock.
std::unordered_map<uintptr_t, std::vector<DeferEntry>>& Batches() {
  // Created on first use and not deleted, so the map stays usable while static objects are
  // destroyed at exit.
  static auto* batches = new std::unordered_map<uintptr_t, std::vector<DeferEntry>>;
  return *batches;
}

// The front of the list is the top of the z-order. Siblings live in the parent's child list, or in
// topLevel without a parent; if the parent is gone, nothing changes. The window is taken out
// before the new place is looked up, so it appears once in the list.
void MoveInZOrderLocked(Window& window, HWND insertAfter) {
  std::vector<HWND>* list = nullptr;
  if (window.parent == nullptr) {
    list = &S().topLevel;
  } else if (auto parent = FindLocked(window.parent)) {
    list = &parent->children;
  }
  if (list == nullptr) return;
  list->erase(std::remove(list->begin(), list->end(), window.hwnd), list->end());
  if (insertAfter == HWND_TOPMOST) window.exStyle |= WS_EX_TOPMOST;
  if (insertAfter == HWND_NOTOPMOST) window.exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
  if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
    list->insert(list->begin(), window.hwnd);
  } else if (insertAfter == HWND_BOTTOM) {
    list->push_back(window.hwnd);
  } else {
    auto it = std::find(list->begin(), list->end(), insertAfter);
    // The window goes directly behind insertAfter: in A, B, C, moving A behind C gives B, C, A. A
    // handle that is not a sibling puts the window on top.
    list->insert(it == list->end() ? list->begin() : std::next(it), window.hwnd);
  }
}

}  // namespace

namespace host::wm {

// Works in two locked sections with a call to the window procedure between them. The procedure
// runs without the lock because it may call back into functions that take it.
BOOL SetPosition(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  WINDOWPOS pos{hwnd, insertAfter, x, y, cx, cy, flags};
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindOrFailLocked(hwnd);
    if (!window) return FALSE;
    const RECT& r = window->rect;
    // Flagged parts are filled from the current rectangle, so the procedure sees real values and
    // the second section can store pos as a whole.
    if (flags & SWP_NOMOVE) {
      pos.x = r.left;
      pos.y = r.top;
    }
    if (flags & SWP_NOSIZE) {
      pos.cx = r.right - r.left;
      pos.cy = r.bottom - r.top;
    }
  }
  pos.cx = std::max(pos.cx, 0);
  pos.cy = std::max(pos.cy, 0);
  if (!(flags & SWP_NOSENDCHANGING)) CallProc(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  bool showing = false;
  bool hiding = false;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    // Looked up again, since the procedure may have destroyed the window in the meantime.
    auto window = FindOrFailLocked(hwnd);
    if (!window) return FALSE;
    const RECT old = window->rect;
    // Uses the values the procedure left in pos, which is why the size is clamped at 0 a second
    // time.
    const RECT now{pos.x, pos.y, pos.x + std::max(pos.cx, 0), pos.y + std::max(pos.cy, 0)};
    pos.flags = flags;
    // The "no move" and "no size" flags are added when the result equals the old rectangle, so the
    // receiver of WM_WINDOWPOSCHANGED can tell what really changed. A request for the present
    // position therefore counts as no move.
    if (old.left == now.left && old.top == now.top) pos.flags |= SWP_NOMOVE;
    if (old.right - old.left == now.right - now.left && old.bottom - old.top == now.bottom - now.top)
      pos.flags |= SWP_NOSIZE;
    window->rect = now;
    // A new size needs repainting; a pure move does not mark the window dirty.
    if (!(pos.flags & SWP_NOSIZE)) MarkDirtyLocked(*window);
    if (!(flags & SWP_NOZORDER)) MoveInZOrderLocked(*window, insertAfter);
    if ((flags & SWP_SHOWWINDOW) && !(window->style & WS_VISIBLE)) {
      window->style |= WS_VISIBLE;
      showing = true;
    }
    if ((flags & SWP_HIDEWINDOW) && (window->style & WS_VISIBLE)) {
      window->style &= ~static_cast<DWORD>(WS_VISIBLE);
      hiding = true;
    }
  }
  // The show and hide flags survive only where visibility really flipped; showing a visible window
  // reports nothing.
  if (!showing) pos.flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
  if (!hiding) pos.flags &= ~static_cast<UINT>(SWP_HIDEWINDOW);
  const bool changed = !(pos.flags & SWP_NOMOVE) || !(pos.flags & SWP_NOSIZE) || showing || hiding;
  if (changed) CallProc(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  return TRUE;
}

}  // namespace host::wm

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  return SetPosition(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags);
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
  // SWP_NOZORDER matters here: without it the null insertAfter would mean HWND_TOP and raise the
  // window.
  return SetPosition(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (lpRect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  if (!window) return FALSE;
  // The stored rectangle supplies just the size; the place comes from the client origin in screen
  // coordinates. Window and client area have the same size here, as GetClientRect shows.
  const POINT origin = ClientOriginLocked(*window);
  *lpRect = RECT{origin.x, origin.y, origin.x + (window->rect.right - window->rect.left),
                 origin.y + (window->rect.bottom - window->rect.top)};
  return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  if (lpRect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  if (!window) return FALSE;
  *lpRect = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
  return TRUE;
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  if (lpPoint == nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  if (!window) return FALSE;
  const POINT origin = ClientOriginLocked(*window);
  lpPoint->x += origin.x;
  lpPoint->y += origin.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  if (lpPoint == nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  if (!window) return FALSE;
  const POINT origin = ClientOriginLocked(*window);
  lpPoint->x -= origin.x;
  lpPoint->y -= origin.y;
  return TRUE;
}

// A null window stands for the screen, with origin 0,0. Both windows are resolved before a point
// is touched, so a failure leaves the array unchanged. With origins 10,40 and 0,26 the points
// shift by 10,14, which is also the packed result; 0 may mean failure or no shift.
int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
  if (lpPoints == nullptr && cPoints > 0) return 0;
  std::lock_guard<std::mutex> guard(S().lock);
  POINT from{0, 0};
  POINT to{0, 0};
  if (hWndFrom != nullptr) {
    auto window = FindOrFailLocked(hWndFrom);
    if (!window) return 0;
    from = ClientOriginLocked(*window);
  }
  if (hWndTo != nullptr) {
    auto window = FindOrFailLocked(hWndTo);
    if (!window) return 0;
    to = ClientOriginLocked(*window);
  }
  const LONG dx = from.x - to.x;
  const LONG dy = from.y - to.y;
  for (UINT i = 0; i < cPoints; ++i) {
    lpPoints[i].x += dx;
    lpPoints[i].y += dy;
  }
  return MAKELONG(static_cast<SHORT>(dx), static_cast<SHORT>(dy));
}

HDWP BeginDeferWindowPos(int nNumWindows) {
  if (nNumWindows < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(S().lock);
  const uintptr_t handle = NewHandleLocked();
  // The count is a hint for the reservation, capped at 1024; a batch may grow beyond it.
  Batches()[handle].reserve(static_cast<size_t>(std::min(nNumWindows, 1024)));
  return reinterpret_cast<HDWP>(handle);
}

HDWP DeferWindowPos(HDWP hWinPosInfo, HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT uFlags) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto it = Batches().find(reinterpret_cast<uintptr_t>(hWinPosInfo));
  if (it == Batches().end()) {
    SetLastError(ERROR_INVALID_DWP_HANDLE);
    return nullptr;
  }
  if (!FindOrFailLocked(hWnd)) {
    // As on the device, a failed step discards the whole batch.
    Batches().erase(it);
    return nullptr;
  }
  auto& entries = it->second;
  DeferEntry entry{hWnd, hWndInsertAfter, x, y, cx, cy, uFlags};
  auto same = std::find_if(entries.begin(), entries.end(), [&](const DeferEntry& e) { return e.hwnd == hWnd; });
  // A second entry for the same window replaces the first and keeps its slot, so the window is
  // positioned once.
  if (same != entries.end()) {
    *same = entry;
  } else {
    entries.push_back(entry);
  }
  return hWinPosInfo;
}

BOOL EndDeferWindowPos(HDWP hWinPosInfo) {
  std::vector<DeferEntry> entries;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto it = Batches().find(reinterpret_cast<uintptr_t>(hWinPosInfo));
    if (it == Batches().end()) {
      SetLastError(ERROR_INVALID_DWP_HANDLE);
      return FALSE;
    }
    // The batch leaves the map before it is applied, which ends the handle's life. SetPosition
    // takes the lock itself, so the entries must run outside it.
    entries = std::move(it->second);
    Batches().erase(it);
  }
  BOOL ok = TRUE;
  // A failed entry, such as a window destroyed meanwhile, does not stop the later ones; it just
  // makes the result FALSE.
  for (const auto& e : entries)
    if (!SetPosition(e.hwnd, e.insertAfter, e.x, e.y, e.cx, e.cy, e.flags)) ok = FALSE;
  return ok;
}
