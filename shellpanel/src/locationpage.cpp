// The Location page: location service on, or emergency calls only.
#include "dialogpack/shellpanel_ids.h"
#include "pages.h"
#include "shellpanel.h"

namespace {

using namespace dialogpack::shellpanel;

// Shows the location mode as two radio buttons and sends a click on either to the modem. What the
// page draws comes from the shared radio-status snapshot, which InitLocationDlg and RadioPageProc
// refresh before RefreshLocationPage reads it. ChangeLocation writes a new mode into that snapshot
// only once the modem has taken it.
constexpr int kCarrierPelorus = 1;
constexpr DWORD kLocationEmergencyOnly = 0;
constexpr DWORD kLocationOn = 1;
constexpr DWORD kRadioOff = 2;

// Also serves as the resize entry of kLocationPage, so a resize leaves the buttons and their
// enabled state alone.
void SetInfoText(HWND hDlg) {
  SetResText(hDlg, kCtlLocationInfo,
             g_nCarrier.load() == kCarrierPelorus ? kStrLocationInfoPelorus : kStrLocationInfoGeneric);
}

// The radio buttons from word 1; a value other than 0 and 1 leaves them.
void CheckFromMode(HWND hDlg, DWORD dwMode) {
  if (dwMode == kLocationEmergencyOnly) {
    CheckDlgButton(hDlg, kCtlLocationOn, BST_UNCHECKED);
    CheckDlgButton(hDlg, kCtlLocationE911, BST_CHECKED);
  } else if (dwMode == kLocationOn) {
    CheckDlgButton(hDlg, kCtlLocationOn, BST_CHECKED);
    CheckDlgButton(hDlg, kCtlLocationE911, BST_UNCHECKED);
  }
}

void RefreshLocationPage(HWND hDlg) {
  const RilStatus status = RilStatusSnapshot();
  CheckFromMode(hDlg, status.m_dwLocationStatus);
  SetInfoText(hDlg);
  // Only power state 2 disables the controls. Unlike the Data page, an active call or data session
  // does not matter here.
  const BOOL bEnable = status.m_dwPowerState != kRadioOff ? TRUE : FALSE;
  for (int nId : {kCtlLocationInfo, kCtlLocationOn, kCtlLocationE911}) EnableWindow(GetDlgItem(hDlg, nId), bEnable);
  InvalidateRect(hDlg, nullptr, TRUE);
  UpdateWindow(hDlg);
}

BOOL InitLocationDlg(HWND hDlg) {
  SetPageTitle(hDlg, kStrLocationTitle);
  g_hCurrentPage = hDlg;
  SetResText(hDlg, kCtlLocationLabel, kStrLocationLabel);
  SetResText(hDlg, kCtlLocationOn, kStrLocationOn);
  SetResText(hDlg, kCtlLocationE911, kStrLocationE911);
  RilApiStatus status{};
  if (ModGetLocationStatus(&status)) RefreshRilStatus();
  RefreshRilStatus();
  RefreshLocationPage(hDlg);
  return TRUE;
}

// Moves the buttons at once, then asks the modem, and puts them back if it refuses.
void ChangeLocation(HWND hDlg, DWORD dwMode) {
  const bool bOn = dwMode == kLocationOn;
  CheckDlgButton(hDlg, kCtlLocationOn, bOn ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, kCtlLocationE911, bOn ? BST_UNCHECKED : BST_CHECKED);
  UINT uCaption = kStrLocationE911Caption;
  UINT uText = kStrLocationE911Text;
  if (bOn) {
    uCaption = kStrLocationOnCaption;
    uText = g_nCarrier.load() == kCarrierPelorus ? kStrLocationOnPelorus : kStrLocationOnGeneric;
  }
  RilApiStatus status{};
  if (!ModSetLocationMode(dwMode, &status)) {
    // The buttons show the mode the modem still has.
    KWLOG_W(u"ModSetLocationMode(%d) failed, error = %d", dwMode, status.code);
    // The snapshot still holds the previous mode, because the cache is updated only at the end of
    // a successful change.
    CheckFromMode(hDlg, RilStatusSnapshot().m_dwLocationStatus);
    return;
  }
  WCHAR szCaption[kStringChars];
  WCHAR szText[kStringChars];
  LoadResString(uCaption, szCaption);
  LoadResString(uText, szText);
  MessageBoxW(hDlg, szText, szCaption, MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
  // Without this the next redraw from the snapshot would check the old button again until a
  // refresh brought the new mode.
  SetCachedLocationMode(dwMode);
}

// An id other than the two buttons changes nothing and returns false.
bool OnLocationCommand(HWND hDlg, int nId) {
  if (nId == kCtlLocationOn) ChangeLocation(hDlg, kLocationOn);
  if (nId == kCtlLocationE911) ChangeLocation(hDlg, kLocationEmergencyOnly);
  return nId == kCtlLocationOn || nId == kCtlLocationE911;
}

// A resize refreshes the information text only.
constexpr RadioPage kLocationPage = {kDlgLocation,        kDlgLocationWide, InitLocationDlg,
                                     RefreshLocationPage, SetInfoText,      OnLocationCommand};

}  // namespace

BOOL LocationPageProc(HWND hDlg, UINT uMsg, WPARAM wParam) {
  return RadioPageProc(kLocationPage, hDlg, uMsg, wParam);
}
