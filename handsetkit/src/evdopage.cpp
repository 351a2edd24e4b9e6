// The EV-DO status page (page index 3): the EV-DO engineering values,
// refreshed every second while the page holds the EV-DO notifications on.
#include "cdmarows.h"
#include "commctrl.h"
#include "dialogpack/handsetkit_ids.h"
#include "engineering.h"
#include "handsetkit.h"
#include "pageframe.h"
#include "pages.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr UINT_PTR kRefreshTimer = 4670;
constexpr UINT kRefreshMs = 1000;
constexpr DWORD kListExStyle = 0x820;
constexpr int kSecondColumnExtra = 200;
constexpr UINT kEvdoClassStyle = 0x283;

// The page's lock serialises the refresh. It lives exactly as long as the
// page: made once the page has initialised, and let go (the timer stopped
// first) by whichever way out comes first.
struct EvdoPage {
  CRITICAL_SECTION lock;
  BOOL bLockLive = FALSE;
};
EvdoPage g_evdo;

void ReleasePage(HWND hDlg) {
  KillTimer(hDlg, kRefreshTimer);
  if (g_evdo.bLockLive) {
    g_evdo.bLockLive = FALSE;
    DeleteCriticalSection(&g_evdo.lock);
  }
}

void RefreshEvdoList(HWND hDlg) {
  if (!g_evdo.bLockLive) return;
  EnterCriticalSection(&g_evdo.lock);
  if (CollectHdrEngineeringData()) {
    HWND hList = GetDlgItem(hDlg, kCtlEvdoList);
    WCHAR szText[kTextChars];
    for (WORD wId : kEvdoRows) {
      FormatEvdoRow(wId, g_stHdrInfo, szText, kTextChars);
      SetRowValue(hList, wId, szText);
    }
  }
  LeaveCriticalSection(&g_evdo.lock);
}

// A status change with the radio on starts the modem's debug mode on this
// page too: it is stopped when the page goes, however it goes.
void StopStartedDebugMode() {
  if (IsDebugModeAsked() && !StopDebugModeOnce()) {
    KW_LOG_HERE();
    LogC(u"DebugModeStop failed");
  }
}

void DisableHdrNotifications() {
  if (!EnableHdrNotifications(0)) {
    KW_LOG_HERE();
    LogC(u"EnableTechHdr failed");
  }
}

// Done, or the page losing the front: the notifications off, the lock and
// timer let go, the page ended.
void ClosePage(HWND hDlg, BOOL bCollectFirst) {
  if (!bCollectFirst || CollectHdrEngineeringData()) DisableHdrNotifications();
  StopStartedDebugMode();
  ReleasePage(hDlg);
  EndPageToList(hDlg);
}

BOOL InitEVDODlg(HWND hDlg) {
  g_evdo.bLockLive = FALSE;
  HWND hMenuBar = nullptr;
  if (!InitPageFrame(hDlg, u"InitEVDODlg", kStrEvdoTitle, kBarDone, &hMenuBar)) return FALSE;
  ShowWindow(hMenuBar, SW_SHOW);
  InitRowList(GetDlgItem(hDlg, kCtlEvdoList), kListExStyle, kEvdoRows, std::size(kEvdoRows), kTextChars,
              kSecondColumnExtra);
  if (!EnableHdrNotifications(1)) {
    KW_LOG_HERE();
    LogC(u"EnableTechHdr failed");
  }
  SetTimer(hDlg, kRefreshTimer, kRefreshMs, nullptr);
  InitializeCriticalSection(&g_evdo.lock);
  g_evdo.bLockLive = TRUE;
  return TRUE;
}

BOOL CALLBACK EVDODlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == g_messages[linkwarden::RIL_STATUS_CHANGED]) {
    RefreshStatusAndDebugMode();
    return TRUE;
  }
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitEVDODlg", InitEVDODlg);
    case WM_TIMER:
      RefreshEvdoList(hDlg);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kCmdDone) {
        ClosePage(hDlg, FALSE);
        return TRUE;
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE && g_evdo.bLockLive) ClosePage(hDlg, TRUE);
      return TRUE;
    case WM_DESTROY:
      if (CollectHdrEngineeringData()) DisableHdrNotifications();
      StopStartedDebugMode();
      ReleasePage(hDlg);
      return TRUE;
    case WM_NOTIFY:
      return TRUE;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kEvdoPage = {u"CreateEVDODlg", u"EVDODlgClass", kDlgEvdo, EVDODlgProc, FALSE, kEvdoClassStyle};

}  // namespace

BOOL CreateEVDODlg(HWND hParent) { return RunPageDialog(kEvdoPage, hParent); }
