// The CDMA network page (page index 1): the serving system, signal, rates,
// base station and call state, refreshed every second while the page holds
// the modem's debug mode on.
#include "cdmarows.h"
#include "commctrl.h"
#include "dialogpack/handsetkit_ids.h"
#include "engineering.h"
#include "handsetkit.h"
#include "pageframe.h"
#include "pages.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr UINT_PTR kRefreshTimer = 8948;
constexpr UINT kRefreshMs = 1000;
constexpr DWORD kListExStyle = 0x2820;
constexpr int kLabelChars = 260;

// The call state row needs both the shared RIL status and the raw state asked for here; dwRawState
// starts at 0, so the row is formatted from a defined value even if the call does not fill it in.
void RefreshNetworkCallRows(HWND hDlg) {
  HWND hList = GetDlgItem(hDlg, kCtlNetworkList);
  DWORD dwRawState = 0;
  GetCallstate(&dwRawState, &g_stApiStatus);
  WCHAR szText[kTextChars];
  FormatCallStateRow(g_stRilStatus, dwRawState, szText, kTextChars);
  SetRowValue(hList, kNetworkCallStateRow, szText);
  FormatCallTypeRow(g_stRilStatus, szText, kTextChars);
  SetRowValue(hList, kNetworkCallTypeRow, szText);
}

void RefreshNetworkList(HWND hDlg) {
  // When no engineering data can be collected, the tick ends here and the rows keep the values of
  // the last good one.
  if (!CollectCdmaEngineeringData()) return;
  BYTE bProvisionState = 0;
  GetProvisionState(&bProvisionState, &g_stApiStatus);
  HWND hList = GetDlgItem(hDlg, kCtlNetworkList);
  WCHAR szText[kTextChars];
  for (WORD wId : kNetworkRows) {
    // A row whose formatter returns false keeps the text it already shows.
    if (FormatNetworkRow(wId, g_stCdmaInfo, bProvisionState, szText, kTextChars)) SetRowValue(hList, wId, szText);
  }
}

BOOL InitNetwork(HWND hDlg) {
  HWND hMenuBar = nullptr;
  if (!InitPageFrame(hDlg, u"InitNetwork", kStrNetworkTitle, kBarDone, &hMenuBar)) return FALSE;
  ShowWindow(hMenuBar, SW_SHOW);
  // The rows have to exist before the call rows are filled below, because SetRowValue only writes
  // to a row it finds.
  InitRowList(GetDlgItem(hDlg, kCtlNetworkList), kListExStyle, kNetworkRows, std::size(kNetworkRows), kLabelChars,
              0);
  RefreshRilStatus();
  // A failed start is only logged: the page still opens and its timer still runs.
  if (!StartDebugModeOnce()) {
    KW_LOG_HERE();
    LogC(u"DebugStart failed");
  }
  RefreshNetworkCallRows(hDlg);
  SetTimer(hDlg, kRefreshTimer, kRefreshMs, nullptr);
  return TRUE;
}

BOOL CALLBACK NetworkDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // This message's number is looked up at run time, so it cannot be a case label and is compared
  // ahead of the switch.
  if (uMsg == g_messages[linkwarden::RIL_STATUS_CHANGED]) {
    if (RefreshStatusAndDebugMode()) RefreshNetworkCallRows(hDlg);
    return TRUE;
  }
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitNetwork", InitNetwork);
    case WM_TIMER:
      RefreshNetworkList(hDlg);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kCmdDone) {
        if (!StopDebugModeOnce()) {
          KW_LOG_HERE();
          LogC(u"DebugModeStop failed");
        }
        EndPageToList(hDlg);
        return TRUE;
      }
      break;
    case WM_DESTROY:
      // Covers the ways out that do not pass through Done, such as Exit in PageDefaultProc; after
      // a Done the check avoids a needless second stop.
      if (IsDebugModeAsked()) StopDebugModeOnce();
      KillTimer(hDlg, kRefreshTimer);
      return TRUE;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kNetworkPage = {u"CreateNetworkDlg", u"NetworkDlgClass", kDlgNetwork, NetworkDlgProc, FALSE};

}  // namespace

BOOL CreateNetworkDlg(HWND hParent) { return RunPageDialog(kNetworkPage, hParent); }
