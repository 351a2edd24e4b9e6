// SettingsPageProc, the one dialog procedure of every settings page: it keeps
// the page record, passes each message on to the procedure of the page's
// template and keeps the connection to the modem API library that the R-UIM
// and roaming pages use.
#include "dialogpack/shellpanel_ids.h"
#include "pages.h"
#include "shellpanel.h"
#include "versionpage.h"

HWND g_hCurrentPage = nullptr;

namespace {

using namespace dialogpack::shellpanel;

constexpr UINT_PTR kConnectTimer = 5120;
constexpr UINT kConnectPollMs = 1000;
constexpr UINT kMsgModemApiState = 5121;

// What a page is sent besides WM_INITDIALOG, WM_COMMAND and its own timers.
enum : unsigned {
  kGetsStatus = 0x1,    // RIL_STATUS_CHANGED
  kGetsSize = 0x2,      // WM_SIZE
  kGetsActivate = 0x4,  // WM_ACTIVATE
  kReinitOnShow = 0x8,  // PSN_SETACTIVE: WM_INITDIALOG again
  kGetsShow = 0x10,     // PSN_SETACTIVE: the WM_NOTIFY itself
};

using PageProc = BOOL (*)(HWND, UINT, WPARAM);

struct PageEntry {
  WORD wTemplate;
  PageProc pfnProc;
  unsigned uGets;
};

// {template, procedure, messages passed on}
constexpr PageEntry kPageEntries[] = {
    {kDlgLocation, LocationPageProc, kGetsStatus | kGetsSize | kReinitOnShow},
    {kDlgData, DataPageProc, kGetsStatus | kGetsSize | kReinitOnShow},
    {kDlgSystem, SystemPageProc, kGetsStatus | kGetsSize | kReinitOnShow},
    {kDlgVersionInfo, VersionPageProc, kGetsSize | kReinitOnShow},
    {kDlgRuimPin, RuimPinPageProc, kGetsStatus | kGetsSize | kGetsActivate | kReinitOnShow},
    {kDlgRuimCallControl, RuimCallControlPageProc, kGetsActivate},
    {kDlgRoamingOption, RoamingOptionPageProc, kGetsStatus | kGetsSize | kGetsActivate | kGetsShow},
};

// The connection state lives on the control panel's thread; only the window
// the modem API library's callback posts to is read from its thread.
bool g_bModemApiConnected = false;
UINT_PTR g_uConnectTimer = 0;
HWND g_hConnectTimerWnd = nullptr;
std::atomic<HWND> g_hLastPageWnd{nullptr};

const PageEntry* EntryOf(HWND hDlg) {
  const auto* pPage = reinterpret_cast<const PROPSHEETPAGEW*>(GetWindowLongPtrW(hDlg, DWL_USER));
  if (pPage == nullptr || !IS_INTRESOURCE(pPage->pszTemplate)) return nullptr;
  const WORD wTemplate = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(pPage->pszTemplate));
  for (const PageEntry& entry : kPageEntries)
    if (entry.wTemplate == wTemplate) return &entry;
  return nullptr;
}

BOOL PassOn(const PageEntry* pEntry, unsigned uRule, HWND hDlg, UINT uMsg, WPARAM wParam) {
  if (pEntry != nullptr && (uRule == 0 || (pEntry->uGets & uRule) != 0)) pEntry->pfnProc(hDlg, uMsg, wParam);
  return TRUE;
}

// On the modem API library's thread: every report counts as a lost connection.
void OnModemApiStateChange(DWORD dwState) { PostMessageW(g_hLastPageWnd.load(), kMsgModemApiState, dwState, 0); }

void StartConnectPoll(HWND hDlg) {
  g_uConnectTimer = SetTimer(hDlg, kConnectTimer, kConnectPollMs, nullptr);
  g_hConnectTimerWnd = g_uConnectTimer != 0 ? hDlg : nullptr;
}

void StopConnectPoll() {
  if (g_uConnectTimer != 0) KillTimer(g_hConnectTimerWnd, kConnectTimer);
  g_uConnectTimer = 0;
  g_hConnectTimerWnd = nullptr;
}

void PollConnection() {
  if (g_bModemApiConnected) return;
  if (g_stOrlo.QCWWANConnect() != 0) return;  // the timer runs on: another try in a second
  g_bModemApiConnected = true;
  StopConnectPoll();
  g_stOrlo.SetDeviceStateCallback(OnModemApiStateChange);
}

}  // namespace

bool ModemApiConnected() { return g_bModemApiConnected; }

void SetResText(HWND hDlg, int nId, UINT uString) {
  WCHAR szText[kStringChars];
  LoadResString(uString, szText);
  SetDlgItemTextW(hDlg, nId, szText);
}

void ShowControl(HWND hDlg, int nId, bool bShow) { ShowWindow(GetDlgItem(hDlg, nId), bShow ? SW_SHOW : SW_HIDE); }

void EnableControl(HWND hDlg, int nId, bool bEnable) { EnableWindow(GetDlgItem(hDlg, nId), bEnable ? TRUE : FALSE); }

void CheckControl(HWND hDlg, int nId, bool bCheck) { CheckDlgButton(hDlg, nId, bCheck ? BST_CHECKED : BST_UNCHECKED); }

bool IsControlChecked(HWND hDlg, int nId) { return IsDlgButtonChecked(hDlg, nId) == BST_CHECKED; }

BOOL RadioPageProc(const RadioPage& page, HWND hDlg, UINT uMsg, WPARAM wParam) {
  if (uMsg == g_uMsgRilStatusChanged) {
    // The refresh is the page's own: it applies while the page is the current one.
    if (g_hCurrentPage == hDlg) {
      RefreshRilStatus();
      page.pfnRefresh(hDlg);
    }
    return TRUE;
  }
  switch (uMsg) {
    case WM_INITDIALOG:
      return page.pfnInit(hDlg);
    case WM_SIZE:
      RelayoutPage(hDlg, page.wTemplate, page.wWide);
      page.pfnResize(hDlg);
      return TRUE;
    case WM_ACTIVATE:
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      if (LOWORD(wParam) == kCmdDone) {
        EndDialog(hDlg, 0);
        return TRUE;
      }
      return page.pfnCommand(hDlg, LOWORD(wParam)) ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

void RelayoutPage(HWND hDlg, WORD wNormal, WORD wWide) {
  RelayoutDialog(g_hResInstance, hDlg, MAKEINTRESOURCEW(InWideMode() ? wWide : wNormal));
}

void SetPageTitle(HWND hDlg, UINT uTitle) {
  WCHAR szTitle[kStringChars];
  LoadResString(uTitle, szTitle);
  SetWindowTextW(hDlg, szTitle);
}

bool StartPageTimer(HWND hDlg, UINT_PTR uId) {
  if (SetTimer(hDlg, uId, 1000, nullptr) != 0) return true;
  KWLOG_C(u"create g_CallCrlTimer timer failed :%d", GetLastError());
  return false;
}

BOOL SettingsPageProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  g_hLastPageWnd = hDlg;
  if (uMsg == WM_INITDIALOG) {
    SetWindowLongPtrW(hDlg, DWL_USER, lParam);
    return PassOn(EntryOf(hDlg), 0, hDlg, uMsg, wParam);
  }
  const PageEntry* pEntry = EntryOf(hDlg);
  if (uMsg == g_uMsgRilStatusChanged) return PassOn(pEntry, kGetsStatus, hDlg, uMsg, wParam);

  switch (uMsg) {
    case WM_COMMAND:
      return PassOn(pEntry, 0, hDlg, uMsg, wParam);
    case WM_SIZE:
      return PassOn(pEntry, kGetsSize, hDlg, uMsg, wParam);
    case WM_ACTIVATE:
      if (!g_bModemApiConnected && g_uConnectTimer == 0) {
        StartConnectPoll(hDlg);
        PostMessageW(hDlg, WM_TIMER, kConnectTimer, 0);
      }
      return PassOn(pEntry, kGetsActivate, hDlg, uMsg, wParam);
    case WM_TIMER:
      if (wParam == kConnectTimer) {
        PollConnection();
        return TRUE;
      }
      return PassOn(pEntry, 0, hDlg, uMsg, wParam);
    case kMsgModemApiState:
      g_bModemApiConnected = false;
      StartConnectPoll(hDlg);
      return TRUE;
    case WM_NOTIFY: {
      const auto* pHeader = reinterpret_cast<const NMHDR*>(lParam);
      if (pHeader == nullptr || pEntry == nullptr) return TRUE;
      if (pHeader->code == PSN_SETACTIVE) {
        if (pEntry->uGets & kReinitOnShow) pEntry->pfnProc(hDlg, WM_INITDIALOG, 0);
        if (pEntry->uGets & kGetsShow) pEntry->pfnProc(hDlg, uMsg, wParam);
      } else if (pHeader->code == PSN_KILLACTIVE) {
        if (pEntry->wTemplate == kDlgRuimPin) RuimPinPageLeave(hDlg);
        if (pEntry->wTemplate == kDlgRoamingOption) RoamingOptionPageLeave(hDlg);
      }
      return TRUE;
    }
    case WM_DESTROY:
      // A sheet closed with Cancel destroys its pages without PSN_KILLACTIVE:
      // the roaming page's wait (its timer and the wait cursor) ends here too.
      if (pEntry != nullptr && pEntry->wTemplate == kDlgRoamingOption) RoamingOptionPageLeave(hDlg);
      if (g_bModemApiConnected) {
        g_stOrlo.QCWWANDisconnect();
        g_bModemApiConnected = false;
      }
      StopConnectPoll();
      RemovePropW(hDlg, u"ID");
      return TRUE;
    default:
      return FALSE;
  }
}
