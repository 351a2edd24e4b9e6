// The default window procedure.
#include "wm_metrics.h"
#include "wm_state.h"

using namespace host::wm;

namespace {

// Answers the messages a window procedure passes on, working on the window record that the shared
// state keeps for the handle. Text, font and icon messages read or write that record under the
// state lock; for an unknown handle they change nothing. Cases that send messages or call other
// window functions run without the lock, since std::mutex is not recursive and those calls may
// need it again. Creation and WM_SETTEXT both go through SetText, so a title is filtered the same
// way in each.
void SetText(HWND hwnd, LPCWSTR text) {
  std::lock_guard<std::mutex> guard(S().lock);
  // An ordinal title (0xFFFF and a resource id) is not text.
  if (auto window = FindLocked(hwnd)) window->text = text != nullptr && !IsOrdinal(text) && text[0] == 0xFFFF ? std::u16string() : TextOf(text);
}

}  // namespace

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      if (cs != nullptr) SetText(hWnd, cs->lpszName);
      // TRUE lets creation go on, also without a CREATESTRUCTW, when the text stays as it was.
      return TRUE;
    }
    case WM_SETTEXT:
      SetText(hWnd, reinterpret_cast<LPCWSTR>(lParam));
      return TRUE;
    case WM_GETTEXT: {
      std::lock_guard<std::mutex> guard(S().lock);
      auto window = FindLocked(hWnd);
      if (!window) return 0;
      return CopyOut(window->text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> guard(S().lock);
      auto window = FindLocked(hWnd);
      return window ? static_cast<LRESULT>(window->text.size()) : 0;
    }
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (pos == nullptr) return 0;
      // The size goes out before the position. MAKELPARAM keeps the low 16 bits of each value: 640
      // by 480 arrives as 0x01E00280.
      if (!(pos->flags & SWP_NOSIZE)) SendMessageW(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(pos->cx, pos->cy));
      if (!(pos->flags & SWP_NOMOVE)) SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(pos->x, pos->y));
      return 0;
    }
    case WM_SETFONT: {
      std::lock_guard<std::mutex> guard(S().lock);
      if (auto window = FindLocked(hWnd)) window->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard<std::mutex> guard(S().lock);
      auto window = FindLocked(hWnd);
      return window ? reinterpret_cast<LRESULT>(window->font) : 0;
    }
    case WM_SETICON: {
      std::lock_guard<std::mutex> guard(S().lock);
      auto window = FindLocked(hWnd);
      if (!window) return 0;
      // Only ICON_SMALL picks the small slot; any other wParam means the big one. The old icon
      // goes back to the caller and is not destroyed here.
      HICON& slot = wParam == ICON_SMALL ? window->iconSmall : window->iconBig;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
      std::lock_guard<std::mutex> guard(S().lock);
      auto window = FindLocked(hWnd);
      if (!window) return 0;
      return reinterpret_cast<LRESULT>(wParam == ICON_SMALL ? window->iconSmall : window->iconBig);
    }
    case WM_ERASEBKGND:
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty pair clears the window's dirty flag and the text kept from the last paint.
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case HR_WM_SCREENCHANGED: {
      RECT work;
      {
        std::lock_guard<std::mutex> guard(S().lock);
        auto window = FindLocked(hWnd);
        if (!window || !window->fullScreen) return 0;
        // The work area is copied out so that the lock is free again when SetWindowPos runs.
        work = WorkAreaLocked();
      }
      SetWindowPos(hWnd, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      return 0;
  }
}
