// Full-screen dialog initialisation, full-screen windows and the shell's
// activation helpers.
#include "host/history.h"
#include "shell_state.h"
#include "wm_metrics.h"

using namespace host::shellui;

// Carries out the shell's dialog and window requests by placing windows, marking them for the
// window dump and keeping a record of what was asked. Requests are checked for a live window
// first, and the lock of the shell state or window state is held only for short blocks, outside
// the calls that move or mark a window.
BOOL SHInitDialog(PSHINITDLGINFO pshidi) {
  if (pshidi == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool valid = IsWindow(pshidi->hDlg) != FALSE;
  // An invalid window settles the outcome first; TakeFailure is asked only for a valid one.
  const bool fail = !valid || TakeFailure(Service::InitDialog);
  {
    std::lock_guard<std::mutex> guard(Shell().lock);
    // Recorded before the failure return, so refused requests are kept too, with their success
    // flag false.
    host::KeepNewest(Shell().initDialogs, InitDialogRequest{pshidi->hDlg, pshidi->dwMask, pshidi->dwFlags, !fail});
  }
  if (fail) {
    SetLastError(valid ? ERROR_GEN_FAILURE : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Without this mask bit dwFlags is not read, and the call succeeds without touching the dialog.
  if (!(pshidi->dwMask & SHIDIM_FLAGS)) return TRUE;
  const DWORD flags = pshidi->dwFlags;
  if (flags & (SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR)) {
    RECT area;
    {
      using namespace host::wm;
      std::lock_guard<std::mutex> guard(S().lock);
      area = WorkAreaLocked();
      // The work area is stretched down to the screen's edge, so the dialog also covers the strip
      // a menu bar would use.
      if (flags & SHIDIF_FULLSCREENNOMENUBAR) area.bottom = S().screen.height;
      if (auto window = FindLocked(pshidi->hDlg)) window->fullScreen = true;
    }
    MarkWindow(pshidi->hDlg, "fullscreen");
    SetWindowPos(pshidi->hDlg, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (flags & SHIDIF_DONEBUTTON) MarkWindow(pshidi->hDlg, "done");
  if (flags & SHIDIF_SIPDOWN) {
    std::lock_guard<std::mutex> guard(Shell().lock);
    Shell().panelUp = false;
  }
  return TRUE;
}

BOOL SHFullScreen(HWND hwndRequester, DWORD dwState) {
  if (!IsWindow(hwndRequester)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> guard(Shell().lock);
    host::KeepNewest(Shell().fullScreens, FullScreenRequest{hwndRequester, dwState});
  }
  // The bits are tested independently, so one call can change both the task bar and the SIP button
  // marks.
  if (dwState & SHFS_HIDETASKBAR) MarkWindow(hwndRequester, "taskbar=hidden");
  if (dwState & SHFS_SHOWTASKBAR) MarkWindow(hwndRequester, "taskbar=shown");
  if (dwState & SHFS_HIDESIPBUTTON) MarkWindow(hwndRequester, "sipbutton=hidden");
  if (dwState & SHFS_SHOWSIPBUTTON) MarkWindow(hwndRequester, "sipbutton=shown");
  return TRUE;
}

BOOL SHDoneButton(HWND hwndRequester, DWORD dwState) {
  if (!IsWindow(hwndRequester)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  MarkWindow(hwndRequester, (dwState & SHDB_HIDE) ? "done=hidden" : "done=shown");
  return TRUE;
}

BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM, SHACTIVATEINFO* psai, DWORD) {
  if (psai == nullptr || !IsWindow(hwnd)) return FALSE;
  // Only the low word holds the activation state; 0x00010000 therefore counts as inactive although
  // wParam is not zero.
  psai->fActive = LOWORD(wParam) != WA_INACTIVE;
  return TRUE;
}

BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM, LPARAM, SHACTIVATEINFO* psai) {
  // Only validates its arguments; the activation record is left unchanged.
  return psai != nullptr && IsWindow(hwnd) ? TRUE : FALSE;
}
