// The GSM and UMTS pages (page indexes 22 to 24): the 2G information text,
// the 3G item list with its item sub-page, and the GSM band list. They share
// one template, laid out again after its wide form when the screen is wide.
#include "commctrl.h"
#include "dialogpack/handsetkit_ids.h"
#include "gsmtext.h"
#include "handsetkit.h"
#include "pageframe.h"
#include "pages.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr UINT_PTR kRefreshTimer = 123;
constexpr UINT kRefreshMs = 10000;
constexpr LONG kItemList = -1;

// The UMTS item the 3G pages read: kItemList while the 3G page shows its
// list, the opened row while the item sub-page is open.
LONG g_nUmtsItem = kItemList;

void Relayout(HWND hDlg) {
  RelayoutDialog(g_hResInstance, hDlg, MAKEINTRESOURCEW(InWideMode() ? kDlgGsmWide : kDlgGsm));
}

// Control 9000 over the client area, 5 pixels in from each edge.
void PlaceText(HWND hDlg) {
  RECT rc = {};
  GetClientRect(hDlg, &rc);
  MoveWindow(GetDlgItem(hDlg, kCtlGsmText), rc.left + 5, rc.top + 5, rc.right - rc.left - 10, rc.bottom - rc.top - 10,
             TRUE);
}

void ShowText(HWND hDlg, LPCWSTR pszText) {
  SetDlgItemTextW(hDlg, kCtlGsmText, pszText);
  HideCaret(GetDlgItem(hDlg, kCtlGsmText));
}

// The page's list view, made on first use and kept in the page's user data.
HWND PageList(HWND hDlg) {
  HWND hList = reinterpret_cast<HWND>(GetWindowLongPtrW(hDlg, GWLP_USERDATA));
  if (hList == nullptr || !IsWindow(hList)) {
    hList = CreateListView(hDlg);
    SetWindowLongPtrW(hDlg, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(hList));
  }
  return hList;
}

void DestroyPageList(HWND hDlg) {
  DestroyListView(reinterpret_cast<HWND>(GetWindowLongPtrW(hDlg, GWLP_USERDATA)));
  SetWindowLongPtrW(hDlg, GWLP_USERDATA, 0);
}

void InsertRow(HWND hList, int nRow, LPCWSTR pszText, LPARAM lParam) {
  LVITEMW item = {};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = nRow;
  item.pszText = const_cast<LPWSTR>(pszText);
  item.lParam = lParam;
  SendMessageW(hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void SelectRow(HWND hList, int nRow) {
  LVITEMW state = {};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(nRow), reinterpret_cast<LPARAM>(&state));
}

// ---- 2G ----

void RefreshGsm2G(HWND hDlg) {
  WCHAR* pszText = nullptr;
  // The text is the caller's whatever the request answered: a refused
  // request leaves the page as it was, and the text is freed all the same.
  const BOOL bRead = GetGSMInfo(&pszText, &g_stApiStatus);
  if (bRead) ShowText(hDlg, pszText != nullptr ? pszText : u"");
  if (pszText != nullptr) LocalFree(pszText);
}

// The messages of a page that shows what it reads from the modem and reads it
// again on a status change, on focus and on its timer; Done ends it.
BOOL RefreshedPageMessage(HWND hDlg, UINT uMsg, WPARAM wParam, LPCWSTR pszInit, BOOL (*pfnInit)(HWND),
                          void (*pfnRefresh)(HWND), void (*pfnDone)(HWND)) {
  if (uMsg == g_messages[linkwarden::RIL_STATUS_CHANGED]) {
    pfnRefresh(hDlg);
    return TRUE;
  }
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, pszInit, pfnInit);
    case WM_SETFOCUS:
    case WM_TIMER:
      pfnRefresh(hDlg);
      return TRUE;
    case WM_SIZE:
      Relayout(hDlg);
      return TRUE;
    case WM_DESTROY:
      KillTimer(hDlg, kRefreshTimer);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kCmdDone) {
        pfnDone(hDlg);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

BOOL InitGSM2G(HWND hDlg) {
  HWND hMenuBar = nullptr;
  if (!InitPageFrame(hDlg, u"InitGSM2G", 0, kBarDone, &hMenuBar)) return FALSE;
  ShowWindow(hMenuBar, SW_SHOW);
  SetTimer(hDlg, kRefreshTimer, kRefreshMs, nullptr);
  SetTextFromPack(hDlg, kStrGsm2GTitle);
  PlaceText(hDlg);
  RefreshGsm2G(hDlg);
  return TRUE;
}

BOOL CALLBACK GSM2GDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM /*lParam*/) {
  return RefreshedPageMessage(hDlg, uMsg, wParam, u"InitGSM2G", InitGSM2G, RefreshGsm2G, EndPageToList);
}

// ---- 3G and its item sub-page ----

void BuildUmtsList(HWND hDlg, LPCWSTR pszText) {
  HWND hList = PageList(hDlg);
  SendMessageW(hList, LVM_DELETEALLITEMS, 0, 0);
  int nRow = 0;
  for (const std::u16string& line : SplitUmtsLines(pszText)) {
    InsertRow(hList, nRow, line.c_str(), nRow);
    ++nRow;
  }
  SetFocus(hList);
  SelectRow(hList, 0);
}

void RefreshUmts(HWND hDlg) {
  WCHAR* pszText = nullptr;
  if (!GetItemnizedUMTSInfo(g_nUmtsItem, &pszText, &g_stApiStatus)) return;
  if (g_nUmtsItem < 0)
    BuildUmtsList(hDlg, pszText);
  else
    SetDlgItemTextW(hDlg, kCtlGsmText, pszText != nullptr ? pszText : u"");
  if (pszText != nullptr) LocalFree(pszText);
  HideCaret(GetDlgItem(hDlg, kCtlGsmText));
}

void LoadGsm3GPage(HWND hDlg) {
  SetTextFromPack(hDlg, kStrGsm3GTitle);
  ShowWindow(GetDlgItem(hDlg, kCtlGsmText), SW_HIDE);
  RefreshUmts(hDlg);
}

BOOL InitGSM3GItemnize(HWND hDlg) {
  HWND hMenuBar = nullptr;
  if (!InitPageFrame(hDlg, u"InitGSM3GItemnize", 0, kBarDone, &hMenuBar)) return FALSE;
  ShowWindow(hMenuBar, SW_SHOW);
  SetTimer(hDlg, kRefreshTimer, kRefreshMs, nullptr);
  // The item's number goes into the owner page's title.
  WCHAR szTitle[kTextChars];
  LoadPackString(kStrGsmItemTitle, szTitle, kTextChars);
  const size_t length = wcslen(szTitle);
  StringCchPrintfW(szTitle + length, kTextChars - length, u"%d", g_nUmtsItem);
  SetWindowTextW(GetWindow(hDlg, GW_OWNER), szTitle);
  PlaceText(hDlg);
  RefreshUmts(hDlg);
  return TRUE;
}

// Back to the 3G page that opened the item.
void EndItemPage(HWND hDlg) {
  HWND hOwner = GetWindow(hDlg, GW_OWNER);
  EndDialog(hDlg, 0);
  SetFocus(hOwner);
}

BOOL CALLBACK GSM3GItemnizeDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM /*lParam*/) {
  return RefreshedPageMessage(hDlg, uMsg, wParam, u"InitGSM3GItemnize", InitGSM3GItemnize, RefreshUmts, EndItemPage);
}

const PageDialog kGsm3GItemPage = {u"CreateGSM3GItemnize", u"GSM3GItemnizeClass", kDlgGsm, GSM3GItemnizeDlgProc,
                                   FALSE};

// Opens the selected row's item; without a selected row nothing is asked.
void OpenUmtsItem(HWND hDlg) {
  HWND hList = reinterpret_cast<HWND>(GetWindowLongPtrW(hDlg, GWLP_USERDATA));
  const LONG nRow = hList != nullptr ? static_cast<LONG>(SendMessageW(hList, LVM_GETSELECTIONMARK, 0, 0)) : -1;
  if (nRow < 0) return;
  g_nUmtsItem = nRow;
  RunOwnedPageDialog(kGsm3GItemPage, hDlg);
  g_nUmtsItem = kItemList;
}

BOOL InitGSM3G(HWND hDlg) {
  HWND hMenuBar = nullptr;
  g_nUmtsItem = kItemList;
  if (!InitPageFrame(hDlg, u"InitGSM3G", 0, kBarGsm3G, &hMenuBar)) return FALSE;
  ShowWindow(hMenuBar, SW_SHOW);
  LoadGsm3GPage(hDlg);
  return TRUE;
}

BOOL CALLBACK GSM3GDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM /*lParam*/) {
  if (uMsg == g_messages[linkwarden::RIL_STATUS_CHANGED]) {
    RefreshUmts(hDlg);
    return TRUE;
  }
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitGSM3G", InitGSM3G);
    case WM_SETFOCUS:
      g_nUmtsItem = kItemList;
      LoadGsm3GPage(hDlg);
      return TRUE;
    case WM_SIZE:
      Relayout(hDlg);
      return TRUE;
    case WM_DESTROY:
      DestroyPageList(hDlg);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdGsmOpenItem:
          OpenUmtsItem(hDlg);
          return TRUE;
        case kCmdGsmClose:
          EndPageToList(hDlg);
          return TRUE;
        case kCmdExit:
          EndPageAndProgram(hDlg);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

// ---- band ----

void BuildBandList(HWND hDlg, const GSMBANDENTRY* pEntries, DWORD dwCount) {
  HWND hList = PageList(hDlg);
  SendMessageW(hList, LVM_DELETEALLITEMS, 0, 0);
  for (DWORD i = 1; i < dwCount; ++i)
    InsertRow(hList, static_cast<int>(i - 1), BandName(pEntries[i].szName).c_str(), pEntries[i].dwValue);
  SetFocus(hList);
  const LONG nInUse = dwCount > 0 ? static_cast<LONG>(pEntries[0].dwValue) : -1;
  if (nInUse >= 0 && static_cast<DWORD>(nInUse) + 1 < dwCount) {
    SelectRow(hList, nInUse);
    SendMessageW(hList, LVM_SETSELECTIONMARK, 0, nInUse);
    SendMessageW(hList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(nInUse), FALSE);
  }
}

void RefreshBandList(HWND hDlg) {
  DWORD dwCount = 0;
  GSMBANDENTRY* pEntries = nullptr;
  if (!GetCurrentGSMBandAndList(&dwCount, &pEntries, &g_stApiStatus)) return;
  BuildBandList(hDlg, pEntries, pEntries != nullptr ? dwCount : 0);
  if (pEntries != nullptr) LocalFree(pEntries);
}

void LoadBandPage(HWND hDlg) {
  SetTextFromPack(hDlg, kStrGsmBandTitle);
  ShowWindow(GetDlgItem(hDlg, kCtlGsmText), SW_HIDE);
  RefreshBandList(hDlg);
}

void SelectBand(HWND hDlg) {
  HWND hList = reinterpret_cast<HWND>(GetWindowLongPtrW(hDlg, GWLP_USERDATA));
  if (hList == nullptr) return;
  const int nRow = static_cast<int>(SendMessageW(hList, LVM_GETSELECTIONMARK, 0, 0));
  if (nRow < 0) return;
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = nRow;
  if (!SendMessageW(hList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return;
  if (!SelectGSMBand(static_cast<DWORD>(item.lParam), &g_stApiStatus)) {
    KW_LOG_HERE();
    LogC(u"Fail to SelectGSMBand, error = %s", g_stApiStatus.text);
  }
}

BOOL InitGSMBand(HWND hDlg) {
  HWND hMenuBar = nullptr;
  if (!InitPageFrame(hDlg, u"InitGSMBandItemnize", 0, kBarListPage, &hMenuBar)) return FALSE;
  ShowWindow(hMenuBar, SW_SHOW);
  LoadBandPage(hDlg);
  return TRUE;
}

BOOL CALLBACK GSMBandDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM /*lParam*/) {
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitGSMBand", InitGSMBand);
    case WM_SETFOCUS:
      LoadBandPage(hDlg);
      return TRUE;
    case WM_SIZE:
      Relayout(hDlg);
      return TRUE;
    case WM_DESTROY:
      DestroyPageList(hDlg);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdSave:
          SelectBand(hDlg);
          return TRUE;
        case kCmdDone:
          EndPageToList(hDlg);
          return TRUE;
        case kCmdExit:
          EndPageAndProgram(hDlg);
          return FALSE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

const PageDialog kGsm2GPage = {u"CreateGSM2G", u"GSM2GClass", kDlgGsm, GSM2GDlgProc, FALSE};
const PageDialog kGsm3GPage = {u"CreateGSM3G", u"GSM3GClass", kDlgGsm, GSM3GDlgProc, FALSE};
// The band page's message box spells the registration failure right; its log
// line keeps the others' "Falied".
const PageDialog kGsmBandPage = {u"CreateGSMBand", u"GSMBandClass", kDlgGsm, GSMBandDlgProc, FALSE, 0,
                                 u"%s::Failed to RegisterClass %d,"};

}  // namespace

BOOL CreateGSM2G(HWND hParent) { return RunPageDialog(kGsm2GPage, hParent); }
BOOL CreateGSM3G(HWND hParent) { return RunPageDialog(kGsm3GPage, hParent); }
BOOL CreateGSMBand(HWND hParent) { return RunPageDialog(kGsmBandPage, hParent); }
