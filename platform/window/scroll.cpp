// Scroll bars of windows (SB_VERT, SB_HORZ) and of scroll-bar controls
// (SB_CTL). A control that scrolls its own content (list view, list box)
// answers HR_WM_SCROLLINFO from what it shows; other windows keep what the
// program set.
#include <algorithm>

#include "wm_state.h"

using namespace host::wm;

namespace {

// The pointer leads into the window's own record, so use it only while S().lock is held. SB_CTL
// and unknown values give null; a caller must test for that or rule them out first.
ScrollBar* BarOf(Window& window, int bar) {
  if (bar == SB_VERT) return &window.vscroll;
  if (bar == SB_HORZ) return &window.hscroll;
  return nullptr;
}

// Either the style bit or an earlier SetScrollInfo is enough, so a bar hidden by ShowScrollBar
// still reports its values once a program has set them. Any value but SB_VERT is read as
// horizontal, so the caller checks `bar` first.
bool HasBar(const Window& window, int bar) {
  const DWORD style = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
  const ScrollBar& state = bar == SB_VERT ? window.vscroll : window.hscroll;
  return (window.style & style) != 0 || state.set;
}

// Fields the mask does not name keep what the caller had in them. The track position is answered
// from the same stored position as SIF_POS.
void Fill(const ScrollBar& state, LPSCROLLINFO info) {
  if (info->fMask & SIF_RANGE) {
    info->nMin = state.min;
    info->nMax = state.max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = state.page;
  if (info->fMask & SIF_POS) info->nPos = state.pos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = state.pos;
}

// The highest position the thumb can take.
int MaxPos(const ScrollBar& state) {
  // Both ends of the range count: 0..99 has span 100, and page 10 gives 99 - 9 = 90. Pages 0 and 1
  // both leave 99 reachable. Page 500 is cut to 100 and gives 0. With max below min, the span is
  // raised to 0 and the result is min, so std::clamp in SetScrollInfo gets ordered bounds.
  const int span = state.max - state.min + 1;
  const int page = static_cast<int>(std::min<UINT>(state.page, static_cast<UINT>(std::max(span, 0))));
  return std::max(state.min, state.max - std::max(page - 1, 0));
}

}  // namespace

BOOL GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi) {
  if (lpsi == nullptr || lpsi->cbSize < sizeof(SCROLLINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (nBar == SB_CTL) return static_cast<BOOL>(SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(lpsi)));
  if (nBar != SB_VERT && nBar != SB_HORZ) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsWindow(hwnd)) return FALSE;
  // A control that knows its content answers for itself.
  SCROLLINFO own{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  // This send must come before the lock is taken: SendMessageW locks the same non-recursive mutex.
  // The control is asked for all fields, and Fill then cuts the answer down to the caller's mask.
  if (SendMessageW(hwnd, HR_WM_SCROLLINFO, static_cast<WPARAM>(nBar), reinterpret_cast<LPARAM>(&own))) {
    ScrollBar state;
    state.min = own.nMin;
    state.max = own.nMax;
    state.page = own.nPage;
    state.pos = own.nPos;
    Fill(state, lpsi);
    return TRUE;
  }
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hwnd);
  if (!window) return FALSE;
  if (!HasBar(*window, nBar)) {
    SetLastError(ERROR_NO_SCROLLBARS);
    return FALSE;
  }
  Fill(*BarOf(*window, nBar), lpsi);
  return TRUE;
}

int SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw) {
  if (lpsi == nullptr || lpsi->cbSize < sizeof(SCROLLINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (nBar == SB_CTL) return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(lpsi)));
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hwnd);
  if (!window) return 0;
  ScrollBar* state = BarOf(*window, nBar);
  if (state == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Set even for an empty mask; from here on HasBar accepts the bar without its style bit.
  state->set = true;
  if (lpsi->fMask & SIF_RANGE) {
    state->min = lpsi->nMin;
    state->max = lpsi->nMax;
  }
  if (lpsi->fMask & SIF_PAGE) state->page = lpsi->nPage;
  if (lpsi->fMask & SIF_POS) state->pos = lpsi->nPos;
  // Runs after all fields are stored and even without SIF_POS, because a new range or page can
  // strand the old position. With page 10 and position 80, a change from 0..99 to 0..49 moves the
  // position to 40.
  state->pos = std::clamp(state->pos, state->min, MaxPos(*state));
  return state->pos;
}

BOOL GetScrollRange(HWND hwnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos) {
  if (lpMinPos == nullptr || lpMaxPos == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
  // A window without the bar reports 0..0.
  if (!GetScrollInfo(hwnd, nBar, &info)) info.nMin = info.nMax = 0;
  *lpMinPos = info.nMin;
  *lpMaxPos = info.nMax;
  // Success depends on the window alone, so a window without the bar gives TRUE.
  return IsWindow(hwnd);
}

BOOL SetScrollRange(HWND hwnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, nMinPos, nMaxPos, 0, 0, 0};
  // SetScrollInfo returns 0 both on failure and for position 0, so the last error is cleared first
  // and tells the two apart.
  SetLastError(ERROR_SUCCESS);
  SetScrollInfo(hwnd, nBar, &info, bRedraw);
  return GetLastError() == ERROR_SUCCESS;
}

int GetScrollPos(HWND hwnd, int nBar) {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(hwnd, nBar, &info) ? info.nPos : 0;
}

int SetScrollPos(HWND hwnd, int nBar, int nPos, BOOL bRedraw) {
  // Read before the change, since SetScrollInfo returns the new, clamped position.
  const int old = GetScrollPos(hwnd, nBar);
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, nPos, 0};
  SetScrollInfo(hwnd, nBar, &info, bRedraw);
  return old;
}

BOOL ShowScrollBar(HWND hwnd, int wBar, BOOL bShow) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hwnd);
  if (!window) return FALSE;
  DWORD bits = 0;
  if (wBar == SB_VERT || wBar == SB_BOTH) bits |= WS_VSCROLL;
  if (wBar == SB_HORZ || wBar == SB_BOTH) bits |= WS_HSCROLL;
  if (wBar == SB_CTL) {
    bits = WS_VISIBLE;  // a scroll-bar control is shown or hidden as a window
  }
  if (bits == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the style changes; range, page and position survive hiding.
  window->style = bShow ? (window->style | bits) : (window->style & ~bits);
  return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT wSBflags, UINT wArrows) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hwnd);
  if (!window) return FALSE;
  const bool enabled = wArrows != ESB_DISABLE_BOTH;
  if (wSBflags == SB_VERT || wSBflags == SB_BOTH) window->vscroll.enabled = enabled;
  if (wSBflags == SB_HORZ || wSBflags == SB_BOTH) window->hscroll.enabled = enabled;
  return TRUE;
}
