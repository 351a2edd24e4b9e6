// The program: a single instance, the main window with its menu bar, the
// modem API library and the selection dialog.
#include <toolshell.h>

#include "imagepicker.h"
#include "imagepicker_ids.h"
#include "orloapi.h"
#include "program.h"
#include "select_dlg.h"

namespace {

// Runs the program from the check for a running instance to the last window message, and maps
// upgrade results to their texts. RunImagePicker creates the main window, binds the modem library
// and stays in the modal dialog until it ends; then it destroys the window and drains the message
// loop. The dialog reports its handle through SetSelectDialog, so that MainWndProc can pass menu
// commands on to it.
#define IMGP_WINDOW_CLASS u"IMAGEPICKER"
#define IMGP_WINDOW_TITLE u"imagepicker"

struct ResultText {
  DWORD dwResult;
  const char16_t* pszText;
};
// UPGRADE_OK has no row, so UpgradeResultText would answer "Unknown Error" for it; callers check
// for success first.
const ResultText kResultTexts[] = {
    {UPGRADE_PATH_NOT_FOUND, u"Filename/Path Not Found"},
    {UPGRADE_UNKNOWN_CARRIER, u"Unknown Carrier"},
    {UPGRADE_NO_MODEM_IMAGE_ID, u"Cannot perform a carrier switch. Previous carrier ModemImageID not found"},
    {UPGRADE_NO_MODEM_BUILD_ID, u"Cannot perform a carrier switch. Previous carrier ModemBuildID not found"},
    {UPGRADE_NO_PRI_IMAGE_ID, u"Cannot perform a carrier switch. Previous carrier PRIImageID not found"},
    {UPGRADE_NO_PRI_BUILD_ID, u"Cannot perform a carrier switch. Previous carrier PRIBuildID not found"},
    {UPGRADE_OFFLINE_FAILED, u"Failed to put the modem to offline mode"},
    {UPGRADE_RESET_FAILED, u"Failed to reset the modem"},
    {UPGRADE_NO_QDL_KEY, u"Failed to open the HKLM\\Software\\Halvard Inc\\QDL registry key"},
};

HWND g_hMainWnd = nullptr;
HWND g_hSelectDlg = nullptr;
ToolWindowShell g_shell = {IDR_IMGP_MENUBAR};

LRESULT CALLBACK MainWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // The shared shell sees each message first; what it handles does not reach the switch below.
  if (HandleToolShellMessage(&g_shell, hWnd, message, wParam, lParam, &result)) return result;
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_IMGP_OK:
          // Ends the dialog, and with it the program.
          if (g_hSelectDlg != nullptr) {
            // Posting lets this handler return before the dialog ends. SelectDlgProc then calls
            // EndDialog, and RunImagePicker destroys the main window.
            PostMessageW(g_hSelectDlg, WM_COMMAND, IDM_IMGP_OK, 0);
          } else {
            DestroyWindow(hWnd);
          }
          return 0;
        case IDM_IMGP_ABOUT:
          ShowToolAbout(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hWnd, GWLP_HINSTANCE)), IDD_IMGP_ABOUT,
                        g_hSelectDlg != nullptr ? g_hSelectDlg : hWnd);
          return 0;
        default:
          return DefWindowProcW(hWnd, message, wParam, lParam);
      }
    case WM_DESTROY:
      // Tells RunImagePicker that the window is gone, so it does not destroy it a second time.
      g_hMainWnd = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hWnd, message, wParam, lParam);
  }
}

}  // namespace

LPCWSTR UpgradeResultText(DWORD dwResult) {
  for (const ResultText& row : kResultTexts) {
    if (row.dwResult == dwResult) return row.pszText;
  }
  return u"Unknown Error";
}

void SetSelectDialog(HWND hDlg) { g_hSelectDlg = hDlg; }

int RunImagePicker(HINSTANCE hInstance, LPCWSTR pszOrloModule) {
  WCHAR szClass[32], szTitle[32];
  ToolLoadText(hInstance, IDS_IMGP_WINDOW_CLASS, IMGP_WINDOW_CLASS, szClass, ARRAYSIZE(szClass));
  ToolLoadText(hInstance, IDS_IMGP_APP_TITLE, IMGP_WINDOW_TITLE, szTitle, ARRAYSIZE(szTitle));
  // Class and title must both match. The running instance is brought to the front and this one
  // ends before it creates anything.
  if (HWND hRunning = FindWindowW(szClass, szTitle)) {
    SetForegroundWindow(hRunning);
    return 0;
  }

  g_shell = ToolWindowShell{IDR_IMGP_MENUBAR};
  g_hMainWnd = CreateToolMainWindow(hInstance, szClass, szTitle, IDI_IMGP_ICON, MainWndProc);
  if (g_hMainWnd == nullptr) return 0;
  ShowWindow(g_hMainWnd, SW_SHOW);

  ImagePickerApi api;
  if (!LoadOrloApi(&api, pszOrloModule)) {
    MessageBoxW(g_hMainWnd, u"Failed to Init OrloAPI", u"Error", MB_OK);
  } else {
    RunSelectDialog(hInstance, g_hMainWnd, &api);
    // The dialog's WM_DESTROY has normally unloaded the library already, and this call then does
    // nothing; it frees the library when the dialog could not be created.
    UnloadOrloApi(&api);
  }
  if (g_hMainWnd != nullptr) DestroyWindow(g_hMainWnd);
  MSG msg;
  // Ends at the quit message that WM_DESTROY posts, so the class is unregistered only after its
  // window is gone.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  UnregisterClassW(szClass, hInstance);
  return 0;
}
