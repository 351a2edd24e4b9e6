// The finger page (page index 2): the searcher's fingers and pilots from the
// modem debug record, which the driver sends while the debug mode is on.
#include "commctrl.h"
#include "dialogpack/handsetkit_ids.h"
#include "engineering.h"
#include "handsetkit.h"
#include "pageframe.h"
#include "pages.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr DWORD kListExStyle = 0x2820;

// Makes one list's three columns and its fixed rows; RefreshFingerLists later changes only the
// cell texts. Each row carries its entry number as item data, and that number, not the row's
// position, picks the entry shown. A header id of 0 leaves that column's heading blank.
void InitList(HWND hList, int nTop, int nWidth, int nHeight, const WORD (&rgwHeaders)[3]) {
  SendMessageW(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, kListExStyle, kListExStyle);
  RECT rc = {};
  GetClientRect(GetParent(hList), &rc);
  MoveWindow(hList, rc.left + 5, nTop, nWidth, nHeight, TRUE);
  // The 2 pixels added to the second column come off the third, so the sum stays within nWidth:
  // 230 gives 76, 78 and 74, 228 in all.
  const int rgnWidths[3] = {nWidth / 3, nWidth / 3 + 2, nWidth / 3 - 2};
  for (int i = 0; i < 3; ++i) {
    WCHAR szHeader[kTextChars] = {};
    if (rgwHeaders[i] != 0) LoadPackString(rgwHeaders[i], szHeader, kTextChars);
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = LVCFMT_RIGHT;
    column.cx = rgnWidths[i];
    column.pszText = szHeader;
    column.iSubItem = i;
    SendMessageW(hList, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
  for (DWORD r = 0; r < kEngineeringEntries; ++r) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(r);
    item.pszText = const_cast<LPWSTR>(u"");
    item.lParam = r;
    SendMessageW(hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
}

// Splits the client height between the two lists with a 5-pixel gap above each. A height of 210
// gives (210 - 10) / 2 = 100, so the fingers run from 5 to 105 and the pilots from 110 to 210.
void InitFingerLists(HWND hDlg) {
  RECT rc = {};
  GetClientRect(hDlg, &rc);
  const int nWidth = rc.right - rc.left - 10;
  const int nHeight = (rc.bottom - rc.top - 10) / 2;
  InitList(GetDlgItem(hDlg, kCtlFingerList), rc.top + 5, nWidth, nHeight,
           {kStrColumnPn, kStrColumnFingerValues, kStrColumnFingerRssi});
  InitList(GetDlgItem(hDlg, kCtlPilotList), rc.top + 5 + nHeight + 5, nWidth, nHeight,
           {kStrColumnPn, kStrColumnPilotStrength, 0});
}

void SetCell(HWND hList, int nRow, int nColumn, LPCWSTR pszText) {
  LVITEMW item = {};
  item.iSubItem = nColumn;
  item.pszText = const_cast<LPWSTR>(pszText);
  SendMessageW(hList, LVM_SETITEMTEXTW, nRow, reinterpret_cast<LPARAM>(&item));
}

void RefreshFingerLists(HWND hDlg) {
  // A reference, so the clearing below wipes the entries past the counts in the shared record
  // itself.
  CdmaEngineeringRecord& info = g_stCdmaInfo;
  // The counts were kept within the six entries by the collector.
  for (DWORD i = info.nFingers; i < kEngineeringEntries; ++i) info.aFingers[i] = {};
  for (DWORD i = info.nPilots; i < kEngineeringEntries; ++i) info.aPilots[i] = {};
  HWND hFingers = GetDlgItem(hDlg, kCtlFingerList);
  HWND hPilots = GetDlgItem(hDlg, kCtlPilotList);
  WCHAR szText[kTextChars];
  for (int nRow = 0; nRow < static_cast<int>(kEngineeringEntries); ++nRow) {
    const DWORD r = static_cast<DWORD>(RowData(hFingers, nRow));
    if (r < info.nFingers) {
      StringCchPrintfW(szText, kTextChars, u"%d", info.aFingers[r].pn);
      SetCell(hFingers, nRow, 0, szText);
      StringCchPrintfW(szText, kTextChars, u"{%u, %u}", info.aFingers[r].a, info.aFingers[r].b);
      SetCell(hFingers, nRow, 1, szText);
      // The stored value is a magnitude shown with a minus sign: 85 appears as -85 dBm. The cast
      // comes before the minus so that %d gets a signed number.
      StringCchPrintfW(szText, kTextChars, u"%d dBm", -static_cast<LONG>(info.aFingers[r].rssi));
      SetCell(hFingers, nRow, 2, szText);
    } else {
      // Rows past the count are blanked, or a record with fewer fingers would leave the earlier
      // ones showing.
      for (int c = 0; c < 3; ++c) SetCell(hFingers, nRow, c, u"");
    }
    const DWORD p = static_cast<DWORD>(RowData(hPilots, nRow));
    if (p < info.nPilots) {
      StringCchPrintfW(szText, kTextChars, u"%d", info.aPilots[p].pn);
      SetCell(hPilots, nRow, 0, szText);
      // Strength counts half steps below zero: 21 is shown as -10.5 dBm.
      StringCchPrintfW(szText, kTextChars, u"%.1f dBm", static_cast<LONG>(info.aPilots[p].strength) * -0.5);
      SetCell(hPilots, nRow, 1, szText);
    } else {
      SetCell(hPilots, nRow, 0, u"");
      SetCell(hPilots, nRow, 1, u"");
    }
  }
}

void StopDebugModeLogged() {
  if (!StopDebugModeOnce()) {
    KW_LOG_HERE();
    LogC(u"DebugModeStop failed");
  }
}

BOOL InitFinger(HWND hDlg) {
  HWND hMenuBar = nullptr;
  if (!InitPageFrame(hDlg, u"InitFinger", kStrFingerTitle, kBarDone, &hMenuBar)) return FALSE;
  ShowWindow(hMenuBar, SW_SHOW);
  InitFingerLists(hDlg);
  // Started once the lists have their rows, because the notifications it brings fill them. A
  // failure is only logged and the page still opens.
  if (!StartDebugModeOnce()) {
    KW_LOG_HERE();
    LogC(u"DebugStart failed");
  }
  return TRUE;
}

BOOL CALLBACK FingerDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == g_messages[linkwarden::RIL_STATUS_CHANGED]) {
    RefreshStatusAndDebugMode();
    return TRUE;
  }
  if (uMsg == g_messages[linkwarden::RIL_DBG_NOTIFY]) {
    // A failed collection leaves the lists showing the previous record.
    if (CollectCdmaEngineeringData()) RefreshFingerLists(hDlg);
    return TRUE;
  }
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitFinger", InitFinger);
    case WM_COMMAND:
      if (LOWORD(wParam) == kCmdDone) {
        StopDebugModeLogged();
        EndPageToList(hDlg);
        return TRUE;
      }
      break;
    case WM_ACTIVATE:
      // Losing activation ends the page as Done does, but here the debug mode is stopped only if
      // it was asked for, and a failed stop is not logged.
      if (LOWORD(wParam) == WA_INACTIVE) {
        if (IsDebugModeAsked()) StopDebugModeOnce();
        EndPageToList(hDlg);
      }
      return TRUE;
    case WM_DESTROY:
      // Covers a page destroyed without passing through either exit above.
      if (IsDebugModeAsked()) StopDebugModeOnce();
      return TRUE;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kFingerPage = {u"CreateFingerDlg", u"FingerDlgClass", kDlgFinger, FingerDlgProc, FALSE};

}  // namespace

BOOL CreateFingerDlg(HWND hParent) { return RunPageDialog(kFingerPage, hParent); }
