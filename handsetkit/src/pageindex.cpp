// The page index and the opening of a page.
#include "pageindex.h"

#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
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

}  // namespace

BOOL InitializeTabFromIndex(HWND hParent, DWORD dwPage, BOOL bNeedsSpc, BOOL bAlwaysCheckSpc) {
  KW_LOG_HERE();
  WriteLog(KW_LOG_TRACE, u"InitializeTabFromIndex : TabIndex %d", dwPage);

  if ((bNeedsSpc && !g_bSpcValidated) || bAlwaysCheckSpc) {
    if (!PassSpcGate(hParent)) {
      if (!(dwPage == kPageActivation && g_nCarrier == kCarrierPelorus)) {
        WCHAR szText[kTextChars];
        WCHAR szCaption[kTextChars];
        LoadPackString(kStrSpcRefused, szText, kTextChars);
        LoadPackString(kStrSpcRefusedCaption, szCaption, kTextChars);
        MessageBoxW(hParent, szText, szCaption, MB_ICONHAND | MB_TOPMOST);
        SetFocus(g_hListView);
      }
      return FALSE;
    }
  }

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
