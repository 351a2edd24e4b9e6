// The carrier tools' shared program shell.
#include "toolshell.h"

#include <cstdarg>
#include <string>

#include <host/resource.h>

namespace {

// Gives a tool its texts, trace lines, main window and About box, and builds the resources these
// look up by id. A window procedure passes its messages to HandleToolShellMessage, which keeps the
// menu bar handle and the activation record in the caller's ToolWindowShell, so one such object
// must last as long as the window. AddToolShellResources has to register its entries before they
// can be loaded. This procedure ends the modal box of ShowToolAbout with EndDialog, which a
// DialogBoxW dialog needs in place of DestroyWindow.
BOOL CALLBACK AboutDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      SHINITDLGINFO init = {SHIDIM_FLAGS, hDlg, TOOL_SHIDIF_FLAGS};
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

}  // namespace

void ToolLoadText(HINSTANCE hInstance, UINT id, LPCWSTR pszFallback, WCHAR* pszText, int cchText) {
  if (LoadStringW(hInstance, id, pszText, cchText) > 0) return;
  // wcsncpy writes no terminator when the fallback fills the buffer, so the last place is set by
  // hand: with cchText 64, at most 63 characters and the final zero. cchText must be at least 1.
  wcsncpy(pszText, pszFallback, cchText - 1);
  pszText[cchText - 1] = u'\0';
}

void ToolTrace(LPCWSTR pszFormat, ...) {
  WCHAR szLine[512];
  va_list args;
  va_start(args, pszFormat);
  _vsnwprintf(szLine, ARRAYSIZE(szLine) - 1, pszFormat, args);
  va_end(args);
  szLine[ARRAYSIZE(szLine) - 1] = u'\0';
  OutputDebugStringW(szLine);
}

HWND CreateToolMainWindow(HINSTANCE hInstance, LPCWSTR pszClass, LPCWSTR pszTitle, UINT iconId, WNDPROC pfnProc) {
  WNDCLASSW wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = pfnProc;
  wc.hInstance = hInstance;
  wc.hIcon = LoadIconW(hInstance, MAKEINTRESOURCEW(iconId));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = pszClass;
  // A class that is already registered will do for creating the window; it then keeps the
  // procedure and the icon of its first registration.
  if (RegisterClassW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  // WM_CREATE reaches pfnProc before this call returns, so the state that procedure uses must be
  // ready beforehand, menuBarId included.
  return CreateWindowExW(0, pszClass, pszTitle, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
}

BOOL HandleToolShellMessage(ToolWindowShell* pShell, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam,
                            LRESULT* pResult) {
  switch (message) {
    case WM_CREATE: {
      SHMENUBARINFO bar = {};
      bar.cbSize = sizeof(bar);
      bar.hwndParent = hWnd;
      bar.nToolBarId = pShell->menuBarId;
      bar.hInstRes = reinterpret_cast<LPCREATESTRUCTW>(lParam)->hInstance;
      pShell->hMenuBar = SHCreateMenuBar(&bar) ? bar.hwndMB : nullptr;
      *pResult = 0;
      return TRUE;
    }
    case WM_ACTIVATE:
      // The shell keeps its own notes in activateInfo from one message to the next, so this case
      // and WM_SETTINGCHANGE must pass the same record.
      SHHandleWMActivate(hWnd, wParam, lParam, &pShell->activateInfo, 0);
      *pResult = DefWindowProcW(hWnd, message, wParam, lParam);
      return TRUE;
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(hWnd, wParam, lParam, &pShell->activateInfo);
      *pResult = DefWindowProcW(hWnd, message, wParam, lParam);
      return TRUE;
    default:
      return FALSE;
  }
}

void ShowToolAbout(HINSTANCE hInstance, UINT dialogId, HWND hOwner) {
  DialogBoxW(hInstance, MAKEINTRESOURCEW(dialogId), hOwner, AboutDlgProc);
}

void AddToolShellResources(host::resource::Collection& r, const char16_t* pszName) {
  using namespace host::resource;
  const std::u16string name = pszName;
  r.AddIcon(TOOL_IDI_ICON, 32, 32, name);
  r.AddMenu(TOOL_IDR_MENUBAR,
            {MenuCommand(u"OK", TOOL_IDM_OK), MenuPopup(u"Help", {MenuCommand(u"About", TOOL_IDM_ABOUT)})});
  r.AddMenuBar(TOOL_IDR_MENUBAR,
               MenuBar{TOOL_IDR_MENUBAR, {SoftKey{u"OK", TOOL_IDM_OK}, SoftKey{u"HELP", TOOL_IDM_HELP, 1}}});
  // Ctrl+H sends the same id as the menu's About, so one handler serves both.
  r.AddAccelerators(TOOL_IDR_ACCELERATORS, {{FVIRTKEY | FCONTROL, 'H', TOOL_IDM_ABOUT}});
  Dialog about;
  about.style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;
  about.cx = 160;
  about.cy = 80;
  about.title = u"About " + name;
  about.items = {
      Icon(TOOL_IDI_ICON, 0xFFFF, 4, 4),
      LText(name + u" Version 1.0", 0xFFFF, 32, 8, 120, 10),
      DefPushButton(u"OK", IDOK, 56, 56, 48, 14),
  };
  r.AddDialog(TOOL_IDD_ABOUT, about);
}
