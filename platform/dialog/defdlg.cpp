// The dialog class: the default dialog procedure and keyboard handling of a
// dialog (IsDialogMessageW).
#include <algorithm>
#include <vector>

#include "wm_state.h"

using namespace host::wm;

namespace {

// Messages whose result is what the dialog procedure returns, not DWL_MSGRESULT.
bool ReturnsDirectly(UINT msg) {
  switch (msg) {
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return true;
    default:
      return false;
  }
}

bool IsTabStop(HWND hwnd) {
  const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  // Looks at the window's own style bits only; the state of its parents plays no part.
  return (style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Climbs from a nested window, such as the edit field inside a combo box, to the control that sits
// directly in the dialog. Gives null for a null window, for the dialog itself and for windows
// outside it.
HWND DirectChildOf(HWND dialog, HWND hwnd) {
  while (hwnd != nullptr) {
    HWND parent = GetParent(hwnd);
    if (parent == dialog) return hwnd;
    if (!IsChild(dialog, hwnd)) return nullptr;
    hwnd = parent;
  }
  return nullptr;
}

void ClickDefault(HWND dialog, WORD id) {
  HWND button = GetDlgItem(dialog, id);
  // A disabled button swallows the key. A missing button does not: the command is still sent, with
  // a null control handle, so Escape works in a dialog without a Cancel button.
  if (button != nullptr && !IsWindowEnabled(button)) return;
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

}  // namespace

namespace host::wm {

void RegisterDialogClass() { RegisterSystemClass(u"#32770", DefDlgProcW, CS_DBLCLKS, DLGWINDOWEXTRA); }

}  // namespace host::wm

// Offers each message to the dialog procedure first and applies the default handling below only if
// the procedure did not take it.
LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  DLGPROC proc = nullptr;
  {
    // The lock covers only the lookup. It must be free before the procedure runs, because the
    // procedure may call window functions that take the same non-recursive lock.
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindOrFailLocked(hDlg);
    if (!window) return 0;
    if (window->dialog) {
      proc = window->dialog->proc;
      // Cleared so that a procedure that handles a message without setting a result returns 0, not
      // the value of an earlier message. A nested message to the same dialog clears it too, so a
      // procedure must set its result last.
      window->dialog->msgResult = 0;
    }
  }
  if (proc != nullptr) {
    const BOOL handled = proc(hDlg, Msg, wParam, lParam);
    if (ReturnsDirectly(Msg)) {
      // For WM_INITDIALOG a FALSE is an answer in itself and is passed on. For the color messages
      // 0 means no brush was given, so the default handling follows.
      if (handled || Msg == WM_INITDIALOG) return handled;
    } else if (handled) {
      std::lock_guard<std::mutex> guard(S().lock);
      // Looked up again because the procedure may have destroyed the dialog; the result is then 0.
      auto window = FindLocked(hDlg);
      return window && window->dialog ? window->dialog->msgResult : 0;
    }
  }
  switch (Msg) {
    case WM_INITDIALOG:
      return FALSE;
    case WM_CLOSE:
      // As the user pressing Cancel.
      SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
      return 0;
    case DM_GETDEFID: {
      std::lock_guard<std::mutex> guard(S().lock);
      auto window = FindLocked(hDlg);
      if (!window || !window->dialog) return 0;
      // The id travels in the low word and DC_HASDEFID in the high word, which is how
      // IsDialogMessageW takes it apart for the Enter key.
      return MAKELRESULT(window->dialog->defId, DC_HASDEFID);
    }
    case DM_SETDEFID: {
      std::lock_guard<std::mutex> guard(S().lock);
      auto window = FindLocked(hDlg);
      if (!window || !window->dialog) return FALSE;
      window->dialog->defId = static_cast<WORD>(wParam);
      return TRUE;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND last = nullptr;
        {
          std::lock_guard<std::mutex> guard(S().lock);
          auto window = FindLocked(hDlg);
          if (window && window->dialog) last = window->dialog->lastFocus;
        }
        // The remembered control may have been destroyed or moved elsewhere since, so it is
        // checked again. The lock is already released, since SetFocus sends messages.
        if (last != nullptr && IsWindow(last) && IsChild(hDlg, last) && GetFocus() != last) SetFocus(last);
      }
      return 0;
    case WM_NEXTDLGCTL: {
      // A nonzero lParam means that wParam is the window to focus. Otherwise wParam is a
      // direction: nonzero for the previous tab stop, 0 for the next.
      HWND target = lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(hDlg, GetFocus(), wParam != 0);
      if (target != nullptr && IsChild(hDlg, target)) SetFocus(target);
      return 0;
    }
    case WM_ERASEBKGND:
      return TRUE;
    default:
      return DefWindowProcW(hDlg, Msg, wParam, lParam);
  }
}

// TRUE means the message is finished, either used as a dialog key or dispatched here, so the
// caller must not dispatch it again. FALSE leaves it to the caller.
BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
  if (lpMsg == nullptr || hDlg == nullptr || !IsWindow(hDlg)) return FALSE;
  if (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd)) return FALSE;
  const LRESULT code = lpMsg->hwnd != nullptr ? SendMessageW(lpMsg->hwnd, WM_GETDLGCODE, lpMsg->wParam,
                                                             reinterpret_cast<LPARAM>(lpMsg))
                                              : 0;
  // A control that wants all keys bypasses the dialog keys, but its message is still translated
  // and dispatched below.
  if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) {
    if (lpMsg->message == WM_KEYDOWN) {
      switch (lpMsg->wParam) {
        case VK_TAB:
          if (!(code & DLGC_WANTTAB)) {
            // The focus may be inside a nested window, while the tab search covers direct children
            // only, so it is first mapped to the direct child. The 0x8000 bit means that Shift is
            // down.
            HWND next = GetNextDlgTabItem(hDlg, DirectChildOf(hDlg, GetFocus()), (GetKeyState(VK_SHIFT) & 0x8000) != 0);
            if (next != nullptr) SetFocus(next);
            return TRUE;
          }
          break;
        case VK_RETURN: {
          const LRESULT def = SendMessageW(hDlg, DM_GETDEFID, 0, 0);
          // Without a default id Enter acts as OK.
          ClickDefault(hDlg, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : static_cast<WORD>(IDOK));
          return TRUE;
        }
        case VK_ESCAPE:
          ClickDefault(hDlg, IDCANCEL);
          return TRUE;
        default:
          break;
      }
    } else if (lpMsg->message == WM_CHAR &&
               (lpMsg->wParam == VK_RETURN || lpMsg->wParam == VK_ESCAPE || lpMsg->wParam == VK_TAB)) {
      return TRUE;
    }
  }
  TranslateMessage(lpMsg);
  DispatchMessageW(lpMsg);
  return TRUE;
}

HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  std::vector<HWND> stops;
  for (HWND child = GetWindow(hDlg, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    if (IsTabStop(child) || child == hCtl) stops.push_back(child);
  if (stops.empty()) return nullptr;
  auto it = std::find(stops.begin(), stops.end(), hCtl);
  const size_t n = stops.size();
  // If the control is not in the list, the start is chosen so that the first step lands on an end:
  // with 3 stops, next goes from 2 to 0 and previous from 0 to 2.
  size_t at = it == stops.end() ? (bPrevious ? 0 : n - 1) : static_cast<size_t>(it - stops.begin());
  for (size_t step = 0; step < n; ++step) {
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: at 0 with n =
    // 3, (0 + 3 - 1) % 3 is 2.
    at = bPrevious ? (at + n - 1) % n : (at + 1) % n;
    if (IsTabStop(stops[at])) return stops[at];
  }
  // Reached only when there is no tab stop at all, and the list holds just the starting control.
  return hCtl;
}

HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  // The controls from one WS_GROUP control up to the next form a group.
  std::vector<HWND> all;
  for (HWND child = GetWindow(hDlg, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    all.push_back(child);
  auto it = std::find(all.begin(), all.end(), hCtl);
  if (it == all.end()) return nullptr;
  // Walks back to the control that opens the group, or to the first child if none has WS_GROUP.
  size_t start = static_cast<size_t>(it - all.begin());
  while (start > 0 && !(GetWindowLongW(all[start], GWL_STYLE) & WS_GROUP)) --start;
  // Begins one past the start, since the start's own WS_GROUP would otherwise end the group at
  // once. For A, B, C with WS_GROUP on A and C, asking from B gives start 0 and end 2.
  size_t end = start + 1;
  while (end < all.size() && !(GetWindowLongW(all[end], GWL_STYLE) & WS_GROUP)) ++end;
  const size_t n = end - start;
  size_t at = static_cast<size_t>(it - all.begin()) - start;
  // Wraps within the group, so next from B in that example is A. The last step comes back to the
  // starting control itself.
  for (size_t step = 0; step < n; ++step) {
    at = bPrevious ? (at + n - 1) % n : (at + 1) % n;
    HWND candidate = all[start + at];
    const auto style = static_cast<DWORD>(GetWindowLongW(candidate, GWL_STYLE));
    if ((style & WS_VISIBLE) && !(style & WS_DISABLED)) return candidate;
  }
  return hCtl;
}
