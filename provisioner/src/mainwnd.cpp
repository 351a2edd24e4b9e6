// The dialog mode's main window: its menu bar (OK and Help/About), the
// hand-over from a second instance, and the message loop.
#include <toolshell.h>

#include "activation_dlg.h"
#include "provisioner.h"
#include "provisioner_ids.h"

namespace {

// The window class and title; also the string resources 2 and 1.
#define PROV_WINDOW_CLASS u"PROVISIONER"
#define PROV_WINDOW_TITLE u"provisioner"

// Set once the window is created and cleared in WM_DESTROY, so a non-null value at the end of
// RunDialogMode means the window still has to be destroyed.
HWND g_hMainWnd = nullptr;
ToolWindowShell g_shell = {IDR_PROV_MENUBAR};

// The window shortened by its menu bar's height.
void FitAboveMenuBar(HWND hWnd, HWND hMenuBar) {
  // Only the height changes: a window 320 high with a bar 26 high becomes 294 high. Without a bar,
  // or when either rectangle can't be read, the window keeps its size.
  RECT rcWindow = {}, rcBar = {};
  if (hMenuBar == nullptr || !GetWindowRect(hWnd, &rcWindow) || !GetWindowRect(hMenuBar, &rcBar)) return;
  const int cyBar = rcBar.bottom - rcBar.top;
  MoveWindow(hWnd, rcWindow.left, rcWindow.top, rcWindow.right - rcWindow.left,
             rcWindow.bottom - rcWindow.top - cyBar, FALSE);
}

LRESULT CALLBACK MainWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // The shell sees each message first, and what it handles never reaches the switch below. The
  // menu bar's handle is read only after the shell has dealt with WM_CREATE.
  if (HandleToolShellMessage(&g_shell, hWnd, message, wParam, lParam, &result)) {
    if (message == WM_CREATE) FitAboveMenuBar(hWnd, g_shell.hMenuBar);
    return result;
  }
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_PROV_OK:
          // The dialog's exit rules decide; without the dialog the window closes.
          if (HWND hDlg = ActivationDialog()) {
            OnActivationExit(hDlg);
          } else {
            DestroyWindow(hWnd);
          }
          return 0;
        case IDM_PROV_ABOUT:
          ShowToolAbout(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hWnd, GWLP_HINSTANCE)), IDD_PROV_ABOUT, hWnd);
          return 0;
        default:
          return DefWindowProcW(hWnd, message, wParam, lParam);
      }
    // Posted by HandOverToRunningInstance in a second instance: the windows come back on screen
    // here while the other process gets its TRUE.
    case WM_ACTIVATION_SHOW:
      if (HWND hDlg = ActivationDialog()) ShowWindow(hDlg, SW_SHOW);
      ShowWindow(hWnd, SW_SHOW);
      SetForegroundWindow(hWnd);
      return 0;
    case WM_DESTROY:
      g_hMainWnd = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hWnd, message, wParam, lParam);
  }
}

// Both callers load the names here, so the window that HandOverToRunningInstance searches for has
// the class and title that RunDialogMode creates.
void LoadNames(HINSTANCE hInstance, WCHAR (&szClass)[32], WCHAR (&szTitle)[32]) {
  ToolLoadText(hInstance, IDS_PROV_WINDOW_CLASS, PROV_WINDOW_CLASS, szClass, ARRAYSIZE(szClass));
  ToolLoadText(hInstance, IDS_PROV_APP_TITLE, PROV_WINDOW_TITLE, szTitle, ARRAYSIZE(szTitle));
}

}  // namespace

// Call this before RunDialogMode: the search matches class and title, so it would also find this
// process's own window.
BOOL HandOverToRunningInstance(HINSTANCE hInstance) {
  WCHAR szClass[32], szTitle[32];
  LoadNames(hInstance, szClass, szTitle);
  HWND hRunning = FindWindowW(szClass, szTitle);
  if (hRunning == nullptr) return FALSE;
  PostMessageW(hRunning, WM_ACTIVATION_SHOW, 0, 0);
  return TRUE;
}

int RunDialogMode(HINSTANCE hInstance) {
  WCHAR szClass[32], szTitle[32];
  LoadNames(hInstance, szClass, szTitle);
  g_shell = ToolWindowShell{IDR_PROV_MENUBAR};
  g_hMainWnd = CreateToolMainWindow(hInstance, szClass, szTitle, IDI_PROV_ICON, MainWndProc);
  if (g_hMainWnd == nullptr) return 0;
  HWND hDlg = CreateActivationDialog(hInstance, g_hMainWnd);
  if (hDlg == nullptr) {
    // WM_DESTROY posts the quit message, so the loop below ends at once and the class is still
    // unregistered.
    DestroyWindow(g_hMainWnd);
  } else {
    ShowWindow(hDlg, SW_SHOW);
    ShowWindow(g_hMainWnd, SW_SHOW);
  }
  HACCEL hAccel = LoadAcceleratorsW(hInstance, MAKEINTRESOURCEW(IDR_PROV_ACCELERATORS));

  MSG msg;
  // Ends on WM_QUIT (0) as well as on an error (-1).
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // Asked again for each message, because the dialog can go away while the loop runs.
    HWND hActive = ActivationDialog();
    if (hActive != nullptr && (msg.hwnd == hActive || IsChild(hActive, msg.hwnd))) {
      // Accelerators come before IsDialogMessageW, which would otherwise take keys such as Enter,
      // Esc and Tab for dialog navigation.
      if (hAccel != nullptr && TranslateAcceleratorW(hActive, hAccel, &msg)) continue;
      if (IsDialogMessageW(hActive, &msg)) continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Windows left behind (a failed dialog) go with the loop.
  if (g_hMainWnd != nullptr) DestroyWindow(g_hMainWnd);
  // A class can't be unregistered while one of its windows exists, so this follows the
  // destruction.
  UnregisterClassW(szClass, hInstance);
  return 0;
}
