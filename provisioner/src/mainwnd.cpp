// The dialog mode's main window: its menu bar (OK and Help/About), the
// hand-over from a second instance, and the message loop.
#include <aygshell_ui.h>

#include "activation_dlg.h"
#include "provisioner.h"
#include "provisioner_ids.h"

namespace {

// The window class and title; also the string resources 2 and 1.
#define PROV_WINDOW_CLASS u"PROVISIONER"
#define PROV_WINDOW_TITLE u"provisioner"

HWND g_hMainWnd = nullptr;
SHACTIVATEINFO g_activateInfo = {sizeof(SHACTIVATEINFO)};

// The string resource, or `fallback` when the module carries none.
void LoadText(HINSTANCE hInstance, UINT id, LPCWSTR pszFallback, WCHAR* pszText, int cchText) {
  if (LoadStringW(hInstance, id, pszText, cchText) > 0) return;
  wcsncpy(pszText, pszFallback, cchText - 1);
  pszText[cchText - 1] = u'\0';
}

BOOL CALLBACK AboutDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      SHINITDLGINFO init = {SHIDIM_FLAGS, hDlg, PROV_SHIDIF_FLAGS};
      SHInitDialog(&init);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(hDlg, LOWORD(wParam));
      return TRUE;
    case WM_CLOSE:
      EndDialog(hDlg, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

// The window shortened by its menu bar's height.
void FitAboveMenuBar(HWND hWnd, HWND hMenuBar) {
  RECT rcWindow = {}, rcBar = {};
  if (hMenuBar == nullptr || !GetWindowRect(hWnd, &rcWindow) || !GetWindowRect(hMenuBar, &rcBar)) return;
  const int cyBar = rcBar.bottom - rcBar.top;
  MoveWindow(hWnd, rcWindow.left, rcWindow.top, rcWindow.right - rcWindow.left,
             rcWindow.bottom - rcWindow.top - cyBar, FALSE);
}

LRESULT CALLBACK MainWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      SHMENUBARINFO bar = {};
      bar.cbSize = sizeof(bar);
      bar.hwndParent = hWnd;
      bar.nToolBarId = IDR_PROV_MENUBAR;
      bar.hInstRes = reinterpret_cast<LPCREATESTRUCTW>(lParam)->hInstance;
      if (SHCreateMenuBar(&bar)) FitAboveMenuBar(hWnd, bar.hwndMB);
      return 0;
    }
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
          DialogBoxW(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hWnd, GWLP_HINSTANCE)),
                     MAKEINTRESOURCEW(IDD_PROV_ABOUT), ActivationDialog() ? ActivationDialog() : hWnd, AboutDlgProc);
          return 0;
        default:
          return DefWindowProcW(hWnd, message, wParam, lParam);
      }
    case WM_ACTIVATION_SHOW:
      if (HWND hDlg = ActivationDialog()) ShowWindow(hDlg, SW_SHOW);
      ShowWindow(hWnd, SW_SHOW);
      SetForegroundWindow(hWnd);
      return 0;
    case WM_ACTIVATE:
      SHHandleWMActivate(hWnd, wParam, lParam, &g_activateInfo, 0);
      return DefWindowProcW(hWnd, message, wParam, lParam);
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(hWnd, wParam, lParam, &g_activateInfo);
      return DefWindowProcW(hWnd, message, wParam, lParam);
    case WM_DESTROY:
      g_hMainWnd = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hWnd, message, wParam, lParam);
  }
}

}  // namespace

BOOL HandOverToRunningInstance(HINSTANCE hInstance) {
  WCHAR szClass[32], szTitle[32];
  LoadText(hInstance, IDS_PROV_WINDOW_CLASS, PROV_WINDOW_CLASS, szClass, ARRAYSIZE(szClass));
  LoadText(hInstance, IDS_PROV_APP_TITLE, PROV_WINDOW_TITLE, szTitle, ARRAYSIZE(szTitle));
  HWND hRunning = FindWindowW(szClass, szTitle);
  if (hRunning == nullptr) return FALSE;
  PostMessageW(hRunning, WM_ACTIVATION_SHOW, 0, 0);
  return TRUE;
}

int RunDialogMode(HINSTANCE hInstance) {
  WCHAR szClass[32], szTitle[32];
  LoadText(hInstance, IDS_PROV_WINDOW_CLASS, PROV_WINDOW_CLASS, szClass, ARRAYSIZE(szClass));
  LoadText(hInstance, IDS_PROV_APP_TITLE, PROV_WINDOW_TITLE, szTitle, ARRAYSIZE(szTitle));

  WNDCLASSW wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = hInstance;
  wc.hIcon = LoadIconW(hInstance, MAKEINTRESOURCEW(IDI_PROV_ICON));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = szClass;
  if (RegisterClassW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return 0;

  g_hMainWnd = CreateWindowExW(0, szClass, szTitle, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
  if (g_hMainWnd == nullptr) return 0;
  HWND hDlg = CreateActivationDialog(hInstance, g_hMainWnd);
  if (hDlg == nullptr) {
    DestroyWindow(g_hMainWnd);
  } else {
    ShowWindow(hDlg, SW_SHOW);
    ShowWindow(g_hMainWnd, SW_SHOW);
  }
  HACCEL hAccel = LoadAcceleratorsW(hInstance, MAKEINTRESOURCEW(IDR_PROV_ACCELERATORS));

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    HWND hActive = ActivationDialog();
    if (hActive != nullptr && (msg.hwnd == hActive || IsChild(hActive, msg.hwnd))) {
      if (hAccel != nullptr && TranslateAcceleratorW(hActive, hAccel, &msg)) continue;
      if (IsDialogMessageW(hActive, &msg)) continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Windows left behind (a failed dialog) go with the loop.
  if (g_hMainWnd != nullptr) DestroyWindow(g_hMainWnd);
  UnregisterClassW(szClass, hInstance);
  return 0;
}
