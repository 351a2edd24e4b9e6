// The screen: system metrics, the work area, screen changes and rectangles.
#include <algorithm>

#include "wm_metrics.h"
#include "wm_state.h"

using namespace host::wm;

namespace {

// Answers questions about one shared screen record and changes it. The record is the screen part
// of the window manager's state, guarded by the state lock; SetScreenSize and SetDialogBaseUnits
// write it, while GetSystemMetrics and SystemParametersInfoW read it, both taking the work area
// from WorkAreaLocked. A size change is stored under the lock and announced to windows after the
// lock is released. GetKeyState reads the calling thread's message queue instead, and the
// rectangle helpers touch nothing but their arguments.
constexpr WPARAM kSettingChangeReset = 0x3002;  // SETTINGCHANGE_RESET: the screen changed

}  // namespace

namespace host::wm {

// The caller holds the state lock. Both edges are clamped so that top <= bottom even on a tiny
// screen: with both bars 26 high, a height of 320 gives 26 to 294, while a height of 20 gives 20
// to 20, an empty area rather than a negative one.
RECT WorkAreaLocked() {
  const Screen& screen = S().screen;
  const int top = std::min(screen.taskBar, screen.height);
  const int bottom = std::max(top, screen.height - screen.menuBar);
  return RECT{0, top, screen.width, bottom};
}

}  // namespace host::wm

namespace host::window {

// A size that is not positive is ignored. The window handles are gathered under the lock and used
// after it, because PostMessageW takes the same non-recursive mutex and a window procedure may do
// so too.
void SetScreenSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  std::vector<HWND> own;
  std::vector<HWND> others;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    S().screen.width = width;
    S().screen.height = height;
    if (auto desktop = FindLocked(DesktopLocked())) desktop->rect = RECT{0, 0, width, height};
    const DWORD self = GetCurrentThreadId();
    for (HWND hwnd : S().topLevel) {
      auto window = FindLocked(hwnd);
      if (!window) continue;
      (window->threadId == self ? own : others).push_back(hwnd);
    }
  }
  // Windows of the calling thread have handled the change when this loop ends. Those of other
  // threads get it posted, so the caller does not wait for them.
  for (HWND hwnd : own) SendMessageW(hwnd, HR_WM_SCREENCHANGED, 0, 0);
  for (HWND hwnd : others) PostMessageW(hwnd, HR_WM_SCREENCHANGED, 0, 0);
  PostMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, kSettingChangeReset, 0);
}

int ScreenWidth() {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().screen.width;
}

int ScreenHeight() {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().screen.height;
}

void SetDialogBaseUnits(int x, int y) {
  if (x <= 0 || y <= 0) return;
  std::lock_guard<std::mutex> guard(S().lock);
  S().screen.baseX = x;
  S().screen.baseY = y;
}

}  // namespace host::window

int GetSystemMetrics(int nIndex) {
  std::lock_guard<std::mutex> guard(S().lock);
  const Screen& screen = S().screen;
  const RECT work = WorkAreaLocked();
  switch (nIndex) {
    case SM_CXSCREEN:
      return screen.width;
    case SM_CYSCREEN:
      return screen.height;
    case SM_CXFULLSCREEN:
      return work.right - work.left;
    case SM_CYFULLSCREEN:
      return work.bottom - work.top;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 13;
    case SM_CYCAPTION:
    case SM_CYMENU:
      // A caption and a menu bar share one stored height, the same one the work area loses at its
      // bottom.
      return screen.menuBar;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    default:
      return 0;
  }
}

BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT) {
  if (uiAction == SPI_GETPLATFORMTYPE && pvParam != nullptr) {
    WCHAR type[64] = u"PocketPC";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Platform", 0, KEY_READ, &key) == ERROR_SUCCESS) {
      WCHAR named[64] = {};
      // The last element is kept back from the query and stays zero, so the text ends even if the
      // stored value has no terminator.
      DWORD size = sizeof(named) - sizeof(WCHAR);
      DWORD kind = 0;
      if (RegQueryValueExW(key, u"Type", nullptr, &kind, reinterpret_cast<BYTE*>(named), &size) == ERROR_SUCCESS &&
          kind == REG_SZ)
        std::copy(named, named + 64, type);
      RegCloseKey(key);
    }
    // uiParam is compared as a size in bytes, terminator included: "PocketPC" needs (8 + 1) * 2 =
    // 18. A smaller buffer is left untouched.
    const size_t bytes = (std::char_traits<char16_t>::length(type) + 1) * sizeof(WCHAR);
    if (uiParam < bytes) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::copy(type, type + bytes / sizeof(WCHAR), static_cast<WCHAR*>(pvParam));
    return TRUE;
  }
  if (uiAction == SPI_GETWORKAREA && pvParam != nullptr) {
    std::lock_guard<std::mutex> guard(S().lock);
    *static_cast<RECT*>(pvParam) = WorkAreaLocked();
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

SHORT GetKeyState(int nVirtKey) {
  auto queue = CurrentQueue();
  std::lock_guard<std::mutex> guard(S().lock);
  // This is the state as of the key messages this thread has taken from its queue, not of the
  // keyboard at this moment. Just the high "down" bit is reported; the toggle bit stays 0.
  return queue->keys[nVirtKey & 0xFF] ? static_cast<SHORT>(0x8000) : 0;
}
SHORT GetAsyncKeyState(int) { return 0; }

BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
  if (lprc == nullptr) return FALSE;
  *lprc = RECT{xLeft, yTop, xRight, yBottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT lprc) { return SetRect(lprc, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT lprcDst, const RECT* lprcSrc) {
  if (lprcDst == nullptr || lprcSrc == nullptr) return FALSE;
  *lprcDst = *lprcSrc;
  return TRUE;
}

// Negative amounts shrink the rectangle, and nothing stops the edges from crossing; IsRectEmpty
// then reports it as empty.
BOOL InflateRect(LPRECT lprc, int dx, int dy) {
  if (lprc == nullptr) return FALSE;
  lprc->left -= dx;
  lprc->right += dx;
  lprc->top -= dy;
  lprc->bottom += dy;
  return TRUE;
}

BOOL OffsetRect(LPRECT lprc, int dx, int dy) {
  if (lprc == nullptr) return FALSE;
  lprc->left += dx;
  lprc->right += dx;
  lprc->top += dy;
  lprc->bottom += dy;
  return TRUE;
}

BOOL IsRectEmpty(const RECT* lprc) {
  return lprc == nullptr || lprc->right <= lprc->left || lprc->bottom <= lprc->top;
}

BOOL PtInRect(const RECT* lprc, POINT pt) {
  // The right and bottom edges lie outside: for 0,0,10,10 the point 9,9 is in and 10,9 is not.
  return lprc != nullptr && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom;
}

BOOL IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2) {
  if (lprcDst == nullptr || lprcSrc1 == nullptr || lprcSrc2 == nullptr) return FALSE;
  // Built in a local first, so the destination may be one of the sources. Rectangles that merely
  // touch do not intersect: spans 0 to 10 and 10 to 20 give left 10, right 10, which is empty.
  RECT r{std::max(lprcSrc1->left, lprcSrc2->left), std::max(lprcSrc1->top, lprcSrc2->top),
         std::min(lprcSrc1->right, lprcSrc2->right), std::min(lprcSrc1->bottom, lprcSrc2->bottom)};
  if (IsRectEmpty(&r)) {
    SetRectEmpty(lprcDst);
    return FALSE;
  }
  *lprcDst = r;
  return TRUE;
}

BOOL EqualRect(const RECT* lprc1, const RECT* lprc2) {
  return lprc1 != nullptr && lprc2 != nullptr && lprc1->left == lprc2->left && lprc1->top == lprc2->top &&
         lprc1->right == lprc2->right && lprc1->bottom == lprc2->bottom;
}
