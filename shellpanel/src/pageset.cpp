// The pages the settings object offers the control panel, by the DisableUIExt
// mask, the location feature and the carrier.
#include "dialogpack/shellpanel_ids.h"
#include "settings.h"
#include "shellpanel.h"

namespace {

using namespace dialogpack::shellpanel;

constexpr DWORD kHideLocation = 0x1;
constexpr DWORD kHideData = 0x2;
constexpr DWORD kHideSystem = 0x4;
constexpr DWORD kPelorusData = 0x8;  // with kHideData: the Pelorus carrier keeps its Data page
constexpr DWORD kPageFlags = PSP_USETITLE | PSP_USEREFPARENT | PSP_USECALLBACK;  // 0xC8
constexpr LPARAM kPageParam = 0x8003;

struct PageRow {
  WORD wTemplate;
  WORD wTitle;
  DWORD dwHideBit;      // 0: always offered
  bool bNeedsLocation;  // offered only when the product allows location
  bool bPelorusData;    // the Pelorus exception of the Data page
  LPCWSTR pszHidden;    // logged when the mask hides the page
};

// {template, title, hidden by, needs location, Pelorus exception, log}
constexpr PageRow kPageRows[] = {
    {kDlgLocation, kStrLocationTitle, kHideLocation, true, false, u"Registry is set to hide Location Tab"},
    {kDlgData, kStrDataTitle, kHideData, false, true, u"Registry is set to hide Data Tab"},
    {kDlgSystem, kStrSystemTitle, kHideSystem, false, false, u"Registry is set to hide System Tab"},
    {kDlgVersionInfo, kStrVersionTitle, 0, false, false, nullptr},
    {kDlgRuimPin, kStrRuimPinTitle, 0, false, false, nullptr},
    {kDlgRuimCallControl, kStrRuimCallControlTitle, 0, false, false, nullptr},
    {kDlgRoamingOption, kStrRoamingOptionTitle, 0, false, false, nullptr},
};
static_assert(sizeof(kPageRows) / sizeof(kPageRows[0]) == 7, "seven pages");

constexpr int kCarrierPelorus = 1;

bool Offered(const PageRow& row, DWORD dwMask, bool bLocationAllowed, int nCarrier) {
  if (row.bNeedsLocation && !bLocationAllowed) return false;
  if (row.dwHideBit == 0 || (dwMask & row.dwHideBit) == 0) return true;
  return row.bPelorusData && (dwMask & kPelorusData) != 0 && nCarrier == kCarrierPelorus;
}

UINT AddPageCallback(HWND, UINT, PROPSHEETPAGEW*) { return 1; }

}  // namespace

void OfferSettingsPages(LPFNADDPROPSHEETPAGE pfnAddPage, LPARAM lParam) {
  DWORD dwMask = 0;
  RilApiStatus status{};
  if (!GetLogoTestReg(&dwMask, &status)) {
    KWLOG_C(u"Error in LogoTest Registry Err = %d ,Errstr = %s", status.code, status.text);
    dwMask = 0;
  }
  KWLOG_D(u"LogoTest Registry = %d", dwMask);

  DWORD dwFeatures = 0;
  bool bLocationAllowed = true;
  if (!GetProductFeatures(dwFeatures)) {
    KWLOG_C(u"CreateERIWindow  Failed to Get Product Features");
  } else {
    bLocationAllowed = (dwFeatures & KW_FEATURE_VOICE) != 0;
  }

  const int nCarrier = g_nCarrier.load();
  for (const PageRow& row : kPageRows) {
    if (!Offered(row, dwMask, bLocationAllowed, nCarrier)) {
      if (row.pszHidden != nullptr && (dwMask & row.dwHideBit) != 0) KWLOG_D(u"%s", row.pszHidden);
      continue;
    }
    // Without the resource library no page can be made.
    if (g_hResInstance == nullptr || pfnAddPage == nullptr) continue;
    WCHAR szTitle[kStringChars];
    LoadResString(row.wTitle, szTitle);
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof(page);
    page.dwFlags = kPageFlags;
    page.hInstance = g_hResInstance;
    page.pszTemplate = MAKEINTRESOURCEW(row.wTemplate);
    page.pszTitle = szTitle;
    page.pfnDlgProc = SettingsPageProc;
    page.lParam = kPageParam;
    page.pfnCallback = AddPageCallback;
    page.pcRefParent = &g_cLocks;
    HPROPSHEETPAGE hPage = CreatePropertySheetPageW(&page);
    if (hPage == nullptr) continue;
    if (!pfnAddPage(hPage, lParam)) DestroyPropertySheetPage(hPage);
  }
}
