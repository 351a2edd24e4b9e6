// The page framework: creators, initialisers and the commands pages share.
#include "pageframe.h"

#include <algorithm>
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
  // The box is modal, so the log line is written only after the user has dismissed it.
  MessageBoxW(nullptr, pszShown, u"", MB_OK);
  KW_LOG_HERE();
  LogC(u"%s", pszLogged);
}

}  // namespace

void ReportFailure(LPCWSTR pszFormat, ...) {
  WCHAR szText[kTextChars];
  va_list args;
  va_start(args, pszFormat);
  // A text longer than the buffer is cut to fit and still terminated, so a long argument shortens
  // the report rather than overrunning it.
  StringCchVPrintfW(szText, kTextChars, pszFormat, args);
  va_end(args);
  ShowAndLog(szText, szText);
}

namespace {

// hParent is only the window shown again for pages with bActiveDlg, while hOwner is what the
// dialog system disables while the page runs; RunPageDialog passes no owner, RunOwnedPageDialog
// passes the same window as both.
BOOL RunPage(const PageDialog& page, HWND hParent, HWND hOwner) {
  WNDCLASSW wc = {};
  wc.style = page.uClassStyle != 0 ? page.uClassStyle : CS_HREDRAW | CS_VREDRAW;
  // The page runs as a dialog with its own procedure; no window is made from
  // this class, whose procedure (of another signature than a dialog's) is
  // therefore the default one.
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = g_hInstance;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = page.pszClass;
  if (page.pszClass != nullptr && RegisterClassW(&wc) == 0) {
    const DWORD dwError = GetLastError();
    // Classes stay registered after a page closes, so opening the same page a second time lands
    // here with this error and carries on.
    if (dwError != ERROR_CLASS_ALREADY_EXISTS) {
      WCHAR szLogged[kTextChars];
      StringCchPrintfW(szLogged, kTextChars, u"%s::Falied to RegisterClass %d,", page.pszCreator, dwError);
      if (page.pszClassFailureShown != nullptr) {
        WCHAR szShown[kTextChars];
        StringCchPrintfW(szShown, kTextChars, page.pszClassFailureShown, page.pszCreator, dwError);
        ShowAndLog(szShown, szLogged);
      } else {
        ShowAndLog(szLogged, szLogged);
      }
      return FALSE;
    }
  }

  // -1 stands for several failures at once: a template that is not found or loaded, a dialog that
  // cannot be created, and an initialiser that ended its dialog with -1, as InitPageFrame does. In
  // that last case the user sees InitPageFrame's message first and then the one below.
  INT_PTR nResult = -1;
  HRSRC hInfo = FindResourceW(g_hResInstance, MAKEINTRESOURCEW(page.wTemplate), RT_DIALOG);
  HGLOBAL hTemplate = hInfo != nullptr ? LoadResource(g_hResInstance, hInfo) : nullptr;
  if (hTemplate != nullptr) {
    // Blocks in the dialog's own message loop until the page calls EndDialog, whose second
    // argument becomes nResult; pages therefore end normally with 0.
    nResult = DialogBoxIndirectParamW(g_hResInstance, static_cast<LPCDLGTEMPLATEW>(LockResource(hTemplate)), hOwner,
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

}  // namespace

BOOL RunPageDialog(const PageDialog& page, HWND hParent) { return RunPage(page, hParent, nullptr); }

BOOL RunOwnedPageDialog(const PageDialog& page, HWND hOwner) { return RunPage(page, hOwner, hOwner); }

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
    // EndDialog during WM_INITDIALOG closes the dialog once the procedure returns, and the -1
    // travels back to RunPage as its result.
    EndDialog(hDlg, -1);
    return FALSE;
  }
  // Stored before the full screen step, so the caller holds the bar's handle even when that step
  // fails.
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
  // TRUE is returned after a failure as well: closing the page is the work of EndDialog in
  // InitPageFrame, not of this result.
  return TRUE;
}

void EndPageAndProgram(HWND hDlg) {
  // EndDialog only marks the dialog for closing, so the calls after it still run before the window
  // goes away.
  EndDialog(hDlg, 0);
  PostQuitMessage(0);
  BroadcastEnd();
}

void EndPageToList(HWND hDlg) {
  EndDialog(hDlg, 0);
  SetFocus(g_hListView);
}

// A page that must clean up before Done or Exit has to handle the command itself and not pass it
// on, as the network page does to stop debug mode.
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
  // The command may be a button on the bar or an item in its menu, so both are tried; the one that
  // does not hold it is left unchanged.
  SendMessageW(hMenuBar, TB_ENABLEBUTTON, uCommand, MAKELONG(bEnable ? TRUE : FALSE, 0));
  HMENU hMenu = reinterpret_cast<HMENU>(SendMessageW(hMenuBar, SHCMBM_GETMENU, 0, 0));
  if (hMenu != nullptr) EnableMenuItem(hMenu, uCommand, MF_BYCOMMAND | (bEnable ? MF_ENABLED : MF_GRAYED));
}

void LoadPackString(UINT uId, LPWSTR pszText, int cchText) {
  // Emptied first, so a string id that is missing leaves an empty text instead of whatever the
  // caller's buffer held.
  pszText[0] = 0;
  LoadStringW(g_hResInstance, uId, pszText, cchText);
}

void SetTextFromPack(HWND hWnd, UINT uId) {
  WCHAR szText[kTextChars];
  LoadPackString(uId, szText, kTextChars);
  SetWindowTextW(hWnd, szText);
}

void SetDlgItemTextFromPack(HWND hDlg, int nId, UINT uId) { SetTextFromPack(GetDlgItem(hDlg, nId), uId); }

void InitRowList(HWND hList, DWORD dwExStyle, const WORD* pwIds, size_t cIds, int cchLabel, int nSecondExtra) {
  // The same bits serve as mask and value, so these styles are switched on and the list's other
  // extended styles stay as they are.
  SendMessageW(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, dwExStyle, dwExStyle);
  RECT rc = {};
  GetClientRect(GetParent(hList), &rc);
  const int nWidth = rc.right - rc.left - 10;
  MoveWindow(hList, rc.left + 5, rc.top + 5, nWidth, rc.bottom - rc.top - 10, TRUE);
  LVCOLUMNW column = {};
  column.mask = LVCF_WIDTH | LVCF_SUBITEM;
  column.cx = nWidth / 2;
  SendMessageW(hList, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  // Taking the first column from the whole gives an odd pixel to the second: a client area 241
  // wide makes a list of 231, with columns of 115 and 116, or 114 in wide mode, when nSecondExtra
  // is 0.
  column.cx = nWidth + nSecondExtra - nWidth / 2 - (InWideMode() ? 2 : 0);
  column.iSubItem = 1;
  SendMessageW(hList, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
  SendMessageW(hList, LVM_DELETEALLITEMS, 0, 0);
  WCHAR szLabel[kTextChars];
  // The caller's label limit is capped at the size of szLabel, so a larger cchLabel cannot make
  // the load write past it.
  const int cchRoom = cchLabel < static_cast<int>(kTextChars) ? cchLabel : static_cast<int>(kTextChars);
  for (size_t i = 0; i < cIds; ++i) {
    LoadPackString(pwIds[i], szLabel, cchRoom);
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(i);
    item.pszText = szLabel;
    // The string id is kept as item data, which is how SetRowValue later finds the row without
    // relying on its position.
    item.lParam = pwIds[i];
    SendMessageW(hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  SetFocus(hList);
  LVITEMW state = {};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(hList, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
}

LPARAM RowData(HWND hList, int nRow) {
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = nRow;
  // -1 marks a row that could not be read; it can never equal a WORD id, so SetRowValue passes
  // over such a row.
  if (!SendMessageW(hList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return -1;
  return item.lParam;
}

// Searches from the top and writes to the first match only; an id with no row changes nothing.
void SetRowValue(HWND hList, WORD wId, LPCWSTR pszText) {
  const int nRows = static_cast<int>(SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < nRows; ++i) {
    if (RowData(hList, i) != wId) continue;
    LVITEMW item = {};
    item.iSubItem = 1;
    item.pszText = const_cast<LPWSTR>(pszText);
    SendMessageW(hList, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
    return;
  }
}

namespace {

// The window property that marks a list whose row the user picked.
constexpr WCHAR kPickedProperty[] = u"HandsetKitPicked";

BOOL IsPicked(HWND hDlg, WORD wId) { return GetPropW(GetDlgItem(hDlg, wId), kPickedProperty) != nullptr; }

}  // namespace

// The ids are held as a span, not copied, so the caller's array must outlive this object; ids past
// kMaxFields are dropped. Build it before showing new values, since setting an edit's text clears
// the flag read here.
ChosenFields::ChosenFields(HWND hDlg, std::span<const WORD> ids)
    : m_hDlg(hDlg), m_ids(ids.first(std::min(ids.size(), kMaxFields))) {
  for (size_t i = 0; i < m_ids.size(); ++i) {
    m_rgbPicked[i] = IsPicked(hDlg, m_ids[i]);
    // A field marked as picked is a list and is not asked for an edit's modify flag, so each field
    // is kept as typed or picked, not both.
    m_rgbTyped[i] = !m_rgbPicked[i] && SendDlgItemMessageW(hDlg, m_ids[i], EM_GETMODIFY, 0, 0) != 0;
  }
}

ChosenFields::~ChosenFields() { ClearSecret(m_rgszText, sizeof(m_rgszText)); }

void ChosenFields::TakeValues() {
  for (size_t i = 0; i < m_ids.size(); ++i) {
    // At most kFieldChars - 1 characters are kept; a longer text would be put back cut.
    if (m_rgbTyped[i]) GetDlgItemTextW(m_hDlg, m_ids[i], m_rgszText[i], kFieldChars);
    if (m_rgbPicked[i]) m_rgnRow[i] = SendDlgItemMessageW(m_hDlg, m_ids[i], CB_GETCURSEL, 0, 0);
  }
}

void ChosenFields::Put() const {
  for (size_t i = 0; i < m_ids.size(); ++i) {
    if (m_rgbTyped[i]) {
      SetDlgItemTextW(m_hDlg, m_ids[i], m_rgszText[i]);
      // Setting the text clears the modify flag, so it is raised again afterwards; otherwise the
      // next refresh would overwrite the user's value. A list needs no such step, as its property
      // outlasts a change of selection.
      SendDlgItemMessageW(m_hDlg, m_ids[i], EM_SETMODIFY, TRUE, 0);
    }
    if (m_rgbPicked[i]) SendDlgItemMessageW(m_hDlg, m_ids[i], CB_SETCURSEL, static_cast<WPARAM>(m_rgnRow[i]), 0);
  }
}

void NoteListPicked(HWND hDlg, WORD wId) {
  // The value only has to be non-null, because IsPicked tests for the property's presence.
  SetPropW(GetDlgItem(hDlg, wId), kPickedProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(1)));
}

void ShowFieldOtherwise(HWND hField, LPCWSTR pszText) {
  // Read before the text is replaced, since replacing it resets the flag that the last line
  // restores.
  const LRESULT nTyped = SendMessageW(hField, EM_GETMODIFY, 0, 0);
  SetWindowTextW(hField, pszText);
  SendMessageW(hField, EM_SETMODIFY, nTyped != 0 ? TRUE : FALSE, 0);
}

// Clears both marks on each field whatever its kind, so one id array can mix edits and lists.
void ForgetChosen(HWND hDlg, std::span<const WORD> ids) {
  for (WORD wId : ids) {
    SendDlgItemMessageW(hDlg, wId, EM_SETMODIFY, FALSE, 0);
    RemovePropW(GetDlgItem(hDlg, wId), kPickedProperty);
  }
}

bool IsHeldByCodePage(LPCWSTR pszText, size_t cchMax) {
  const size_t cch = wcsnlen(pszText, cchMax);
  // An empty text is answered here because the conversion below rejects a length of 0 and would
  // make it look unsendable.
  if (cch == 0) return true;
  BOOL bUsedDefault = FALSE;
  // With no output buffer this only measures the result, while bUsedDefault reports whether some
  // character had to be replaced. With cchMax 4, a fifth character is not looked at, so it cannot
  // fail the text.
  const int cb = WideCharToMultiByte(CP_ACP, 0, pszText, static_cast<int>(cch), nullptr, 0, nullptr, &bUsedDefault);
  return cb > 0 && !bUsedDefault;
}
