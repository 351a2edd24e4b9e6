// The page index and the opening of a page.
#include "pageindex.h"

#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
#include "modulerestart.h"
#include "provision.h"
#include "pageframe.h"
#include "pages.h"
#include "spcgate.h"

using namespace dialogpack::handsetkit;

const PageIndexRow g_rgPageIndex[23] = {
    {kPageNetwork, CreateNetworkDlg, u"Falied to Network Dialog"},
    {kPageFinger, CreateFingerDlg, u"Falied to Finger Dialog"},
    {kPageEvdo, CreateEVDODlg, u"Falied to evdo Dialog"},
    {kPageLoopback, CreateLoopBackDlg, u"Falied to LoopBack Dialog"},
    {kPageAuthKey, CreateAuthKeyDlg, u"Falied to Akey Dialog"},
    {kPageRtn, CreateRTNDlg, u"Falied to RTN Dialog"},
    {kPageVersionInfo, CreateVersionInfoDlg, u"Falied to VersionInfo Dialog"},
    {kPageUsername, CreateUsernameDlg, u"Falied to PDP/USERNAME Dialog"},
    {kPagePassThru, CreatePassThruDlg, u"Falied to PASSTHRU Dialog"},
    {kPageVocoder, CreateVocoderDlg, u"Falied to Vocoder Dialog"},
    {kPageAdvanced, CreateAdvanceDlg, u"Falied to Advanced Dialog"},
    {kPageBrowser, CreateBrowserDlg, u"Falied to Browser Dialog"},
    {kPageSip, CreateSipDlg, u"Falied to SIP Dialog"},
    {kPageSystem, CreateSystemDlg, u"Falied to System Dialog"},
    {kPageSimpleIp, CreateSimpleIPDlg, u"Falied to SIMPLEIP Dialog"},
    {kPageIota, CreateIOTADlg, u"Falied to Iota Dialog"},
    {kPageGpsSettings, CreateGpsSettingsDlg, u"Falied to create GPS settings Dialog"},
    {kPageGpsData, CreateGpsDataDlg, u"Falied to create GPS Data Dialog"},
    {kPageBwMeter, CreateBWMeterDlg, u"Falied to create bandwidth meter Dialog"},
    {kPageGsm2G, CreateGSM2G, u"Falied to GSM 2G Dialog"},
    {kPageGsm3G, CreateGSM3G, u"Falied to GSM 3G Dialog"},
    {kPageGsmBand, CreateGSMBand, u"Falied to Band Dialog"},
    {kPageConfig, CreateConfigDlg, u"Falied to Config Dialog"},
};

const ActivationPageRow g_rgActivationPages[2] = {
    {kSpModeMsl, CreateMslDlg, u"Falied to MSL/ACTIVATION Dialog"},
    {kSpModeOtksl, CreateOtkslDlg, u"Falied to OTKSL/ACTIVATION Dialog"},
};

namespace {

// The creator and failure text of a page index; FALSE for an invalid index
// or, on index 7, a mode without a page.
BOOL FindPage(DWORD dwPage, PageCreator* ppfnCreate, LPCWSTR* ppszFailure) {
  if (dwPage == kPageActivation) {
    for (const ActivationPageRow& row : g_rgActivationPages) {
      if (row.dwSpMode != g_dwSpMode) continue;
      *ppfnCreate = row.pfnCreate;
      *ppszFailure = row.pszFailure;
      return TRUE;
    }
    KW_LOG_HERE();
    LogC(u"InitializeTabFromIndex : Invalid spMode %d", g_dwSpMode);
    return FALSE;
  }
  for (const PageIndexRow& row : g_rgPageIndex) {
    if (row.dwPage != dwPage) continue;
    *ppfnCreate = row.pfnCreate;
    *ppszFailure = row.pszFailure;
    return TRUE;
  }
  KW_LOG_HERE();
  LogC(u"InitializeTabFromIndex : Invalid TabIndex %d", dwPage);
  return FALSE;
}

// The page that stands for a page opened while the module is away: it says
// so, waits for the module without holding up its user (Back and Exit as on
// any page) and ends once the module is back, so that the page it stands for
// opens and reads what the module holds. When the SPC gate met the module's
// absence, the wait ends with the driver's check of the code.
constexpr int kCtlModuleAwayText = 4471;

enum class AwayOutcome { kLeft, kBack, kRefused };

struct ModuleAwayPage {
  BOOL bCheckSpc = FALSE;
  AwayOutcome outcome = AwayOutcome::kLeft;
  ModuleWait wait;
};
ModuleAwayPage g_away;

// Whether the module answers: a read of it (the provisioning record, whose
// first step asks the module for its ESN) is answered as every request is
// while the module is away, or not. Any other failure is the page's to tell.
BOOL IsModuleUp() {
  ProvisionInfo info = {};
  return ReadProvision(&info) == ReadStep::kAgain ? FALSE : TRUE;
}

ReadStep ModuleBackStep() {
  if (!g_away.bCheckSpc) return IsModuleUp() ? ReadStep::kDone : ReadStep::kAgain;
  switch (CheckRememberedSpc()) {
    case SpcAnswer::kAccepted:
      return ReadStep::kDone;
    case SpcAnswer::kRefused:
      return ReadStep::kFailed;
    case SpcAnswer::kModuleAway:
      break;
  }
  return ReadStep::kAgain;
}

BOOL InitModuleAwayPage(HWND hDlg) {
  if (!InitPageFrame(hDlg, u"InitModuleAwayPage", 0, kBarDone, nullptr)) return FALSE;
  SetWindowTextW(hDlg, kModuleAwayTitle);
  RECT rc = {};
  GetClientRect(hDlg, &rc);
  CreateWindowExW(0, u"STATIC", kModuleAwayOnOpen, WS_CHILD | WS_VISIBLE, rc.left + 5, rc.top + 5,
                  rc.right - rc.left - 10, rc.bottom - rc.top - 10, hDlg,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kCtlModuleAwayText)), g_hInstance, nullptr);
  g_away.wait.Start(
      hDlg, ModuleBackStep, [hDlg](BOOL bBack) {
        g_away.outcome = bBack ? AwayOutcome::kBack : AwayOutcome::kRefused;
        EndDialog(hDlg, 0);
      });
  return TRUE;
}

BOOL CALLBACK ModuleAwayPageProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (g_away.wait.Handle(hDlg, uMsg, wParam)) return TRUE;
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitModuleAwayPage", InitModuleAwayPage);
    case WM_COMMAND:
      if (LOWORD(wParam) == kCmdDone || LOWORD(wParam) == kCmdExit) g_away.wait.Stop(hDlg);
      break;
    case WM_DESTROY:
      g_away.wait.Stop(hDlg);
      return FALSE;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kModuleAwayPage = {u"CreateModuleAwayPage", u"ModuleAwayClass", kDlgBrowser, ModuleAwayPageProc,
                                    FALSE};

// Runs the page that waits for the module; how it ended.
AwayOutcome WaitForTheModule(HWND hParent, BOOL bCheckSpc) {
  g_away.bCheckSpc = bCheckSpc;
  g_away.outcome = AwayOutcome::kLeft;
  if (!RunPageDialog(kModuleAwayPage, hParent)) return AwayOutcome::kLeft;
  return g_away.outcome;
}

// A refused SPC told (not on index 7 of carrier index 1), the focus back on
// the list.
void TellSpcRefused(HWND hParent, DWORD dwPage) {
  if (dwPage == kPageActivation && g_nCarrier == kCarrierPelorus) return;
  WCHAR szText[kTextChars];
  WCHAR szCaption[kTextChars];
  LoadPackString(kStrSpcRefused, szText, kTextChars);
  LoadPackString(kStrSpcRefusedCaption, szCaption, kTextChars);
  MessageBoxW(hParent, szText, szCaption, MB_ICONHAND | MB_TOPMOST);
  SetFocus(g_hListView);
}

}  // namespace

BOOL InitializeTabFromIndex(HWND hParent, DWORD dwPage, BOOL bNeedsSpc, BOOL bAlwaysCheckSpc) {
  KW_LOG_HERE();
  WriteLog(KW_LOG_TRACE, u"InitializeTabFromIndex : TabIndex %d", dwPage);

  // A page is opened with the module there: while it is away (restarting)
  // the user is told so, never that the code is wrong, and the page opens
  // once it is back. The pass-through page is the way out of the modes in
  // which the module is not up: it opens as it is.
  AwayOutcome away = AwayOutcome::kBack;
  if ((bNeedsSpc && !g_bSpcValidated) || bAlwaysCheckSpc) {
    SpcAnswer answer = RunSpcGate(hParent);
    if (answer == SpcAnswer::kModuleAway) {
      away = WaitForTheModule(hParent, TRUE);
      if (away == AwayOutcome::kBack) answer = SpcAnswer::kAccepted;
      if (away == AwayOutcome::kRefused) answer = SpcAnswer::kRefused;
    }
    if (answer == SpcAnswer::kRefused) {
      TellSpcRefused(hParent, dwPage);
      return FALSE;
    }
  } else if (dwPage != kPagePassThru && !IsModuleUp()) {
    away = WaitForTheModule(hParent, FALSE);
  }
  // The user left while the module was away: the page ran as far as it could.
  if (away == AwayOutcome::kLeft) return TRUE;

  PageCreator pfnCreate = nullptr;
  LPCWSTR pszFailure = nullptr;
  if (!FindPage(dwPage, &pfnCreate, &pszFailure)) return FALSE;
  if (!pfnCreate(hParent)) {
    KW_LOG_HERE();
    LogC(u"%s", pszFailure);
    return FALSE;
  }
  return TRUE;
}
