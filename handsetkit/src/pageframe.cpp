// The page framework: creators, initialisers and the commands pages share.
#include "pageframe.h"

#include <cstdarg>

#include "aygshell.h"
#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"

using namespace dialogpack::handsetkit;

namespace {

// The device's size of SHMENUBARINFO.
constexpr DWORD kMenuBarInfoSize = 36;

// A message box (no owner, empty caption) and a critical log line.
void ShowAndLog(LPCWSTR pszShown, LPCWSTR pszLogged) {
  MessageBoxW(nullptr, pszShown, u"", MB_OK);
  KW_LOG_HERE();
  LogC(u"%s", pszLogged);
}

}  // namespace

void ReportFailure(LPCWSTR pszFormat, ...) {
  WCHAR szText[kTextChars];
  va_list args;
  va_start(args, pszFormat);
  StringCchVPrintfW(szText, kTextChars, pszFormat, args);
  va_end(args);
  ShowAndLog(szText, szText);
}

BOOL RunPageDialog(const PageDialog& page, HWND hParent) {
  WNDCLASSW wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  // The page runs as a dialog with its own procedure; no window is made from
  // this class, whose procedure (of another signature than a dialog's) is
  // therefore the default one.
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = g_hInstance;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = page.pszClass;
  if (RegisterClassW(&wc) == 0) {
    const DWORD dwError = GetLastError();
    if (dwError != ERROR_CLASS_ALREADY_EXISTS) {
      ReportFailure(u"%s::Falied to RegisterClass %d,", page.pszCreator, dwError);
      return FALSE;
    }
  }

  INT_PTR nResult = -1;
  HRSRC hInfo = FindResourceW(g_hResInstance, MAKEINTRESOURCEW(page.wTemplate), RT_DIALOG);
  HGLOBAL hTemplate = hInfo != nullptr ? LoadResource(g_hResInstance, hInfo) : nullptr;
  if (hTemplate != nullptr) {
    nResult = DialogBoxIndirectParamW(g_hResInstance, static_cast<LPCDLGTEMPLATEW>(LockResource(hTemplate)), nullptr,
                                      page.pfnProc, 0);
  }
  if (nResult == -1) {
    ReportFailure(u"%s::Falied to Create Dialog %d,", page.pszCreator, GetLastError());
    if (page.bActiveDlg) g_hActiveDlg = nullptr;
    return FALSE;
  }
  if (page.bActiveDlg) {
    g_hActiveDlg = nullptr;
    ShowWindow(hParent, SW_SHOW);
  }
  return TRUE;
}

BOOL InitPageFrame(HWND hDlg, LPCWSTR pszInit, UINT uTitle, UINT uMenuBar, HWND* phMenuBar) {
  WCHAR szText[kTextChars];
  if (uTitle != 0) SetTextFromPack(hDlg, uTitle);

  SHMENUBARINFO mbi = {};
  mbi.cbSize = kMenuBarInfoSize;
  mbi.hwndParent = hDlg;
  mbi.dwFlags = 0;
  mbi.nToolBarId = uMenuBar;
  mbi.hInstRes = g_hResInstance;
  if (!SHCreateMenuBar(&mbi)) {
    WCHAR szLogged[kTextChars];
    StringCchPrintfW(szText, kTextChars, u"%s::SHCreateMenuBar Falied", pszInit);
    StringCchPrintfW(szLogged, kTextChars, u"%s:SHCreateMenuBar Failed", pszInit);
    ShowAndLog(szText, szLogged);
    EndDialog(hDlg, -1);
    return FALSE;
  }
  if (phMenuBar != nullptr) *phMenuBar = mbi.hwndMB;

  SHINITDLGINFO shidi = {};
  shidi.dwMask = SHIDIM_FLAGS;
  shidi.hDlg = hDlg;
  shidi.dwFlags = SHIDIF_SIZEDLGFULLSCREEN;
  if (!SHInitDialog(&shidi)) {
    WCHAR szLogged[kTextChars];
    StringCchPrintfW(szText, kTextChars, u"%s::SHInitDialog Falied", pszInit);
    StringCchPrintfW(szLogged, kTextChars, u"%s:SHInitDialog Failed", pszInit);
    ShowAndLog(szText, szLogged);
    EndDialog(hDlg, -1);
    return FALSE;
  }
  return TRUE;
}

BOOL RunPageInit(HWND hDlg, LPCWSTR pszInit, BOOL (*pfnInit)(HWND hDlg)) {
  if (!pfnInit(hDlg)) {
    KW_LOG_HERE();
    LogC(u"%s Failed", pszInit);
  }
  return TRUE;
}

void EndPageAndProgram(HWND hDlg) {
  EndDialog(hDlg, 0);
  PostQuitMessage(0);
  BroadcastEnd();
}

void EndPageToList(HWND hDlg) {
  EndDialog(hDlg, 0);
  SetFocus(g_hListView);
}

BOOL PageDefaultProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM /*lParam*/) {
  switch (uMsg) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdDone:
          EndPageToList(hDlg);
          return TRUE;
        case kCmdExit:
          EndPageAndProgram(hDlg);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_SIZE:
    case WM_ACTIVATE:
    case WM_INITMENUPOPUP:
      return TRUE;
    default:
      return FALSE;
  }
}

void EnableBarCommand(HWND hMenuBar, UINT uCommand, BOOL bEnable) {
  if (hMenuBar == nullptr) return;
  SendMessageW(hMenuBar, TB_ENABLEBUTTON, uCommand, MAKELONG(bEnable ? TRUE : FALSE, 0));
  HMENU hMenu = reinterpret_cast<HMENU>(SendMessageW(hMenuBar, SHCMBM_GETMENU, 0, 0));
  if (hMenu != nullptr) EnableMenuItem(hMenu, uCommand, MF_BYCOMMAND | (bEnable ? MF_ENABLED : MF_GRAYED));
}

void LoadPackString(UINT uId, LPWSTR pszText, int cchText) {
  pszText[0] = 0;
  LoadStringW(g_hResInstance, uId, pszText, cchText);
}

void SetTextFromPack(HWND hWnd, UINT uId) {
  WCHAR szText[kTextChars];
  LoadPackString(uId, szText, kTextChars);
  SetWindowTextW(hWnd, szText);
}

void SetDlgItemTextFromPack(HWND hDlg, int nId, UINT uId) { SetTextFromPack(GetDlgItem(hDlg, nId), uId); }
