// The roaming option page of the Pelorus carrier: the roaming value of the
// modem's CDMA network parameters and the roaming call guard.
#include "dialogpack/shellpanel_ids.h"
#include "pages.h"
#include "shellpanel.h"
#include "versionpage.h"

namespace {

using namespace dialogpack::shellpanel;

// Shows and changes two settings: the modem's roaming value, through two radio buttons, and the
// RoamGuard flag in the current user's registry. RefreshRoamingOptionPage reads both back and is
// reached from WM_ACTIVATE, the timer and each press of a radio button. StartWait and EndWait
// share g_uWaitTimer, which is nonzero while the page waits for the modem. The refresh that reads
// the roaming value successfully ends the wait, and so does leaving the page.
constexpr UINT_PTR kWaitTimer = 5125;
constexpr char16_t kSystemKey[] = u"Software\\Halvard Inc\\System";
constexpr char16_t kRoamGuard[] = u"RoamGuard";

// The page waits for the modem (timer 5125 runs) from a change until a read
// of the roaming value succeeds again.
UINT_PTR g_uWaitTimer = 0;

void EndWait(HWND hDlg) {
  // Each successful refresh calls this, so without a wait it must leave cursor and timer alone.
  if (g_uWaitTimer == 0) return;
  SetNormalCursor();
  KillTimer(hDlg, kWaitTimer);
  g_uWaitTimer = 0;
}

bool StartWait(HWND hDlg) {
  if (!StartPageTimer(hDlg, kWaitTimer)) return false;
  // Recorded only after the timer has started: EndWait takes a nonzero value as a running timer.
  g_uWaitTimer = kWaitTimer;
  return true;
}

bool GetRoamingOption(ULONG* pulRoaming) {
  if (!ModemApiConnected()) {
    KWLOG_W(u"Orlo not connected!!");
    return false;
  }
  // Only the last of the eleven outputs is wanted; the others are passed as null. The caller may
  // use the value only when this returns true.
  const ULONG ulResult = g_stOrlo.GetCDMANetworkParameters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr, pulRoaming);
  if (ulResult != 0) {
    KWLOG_W(u"GetCDMANetworkParameters failed, status %d", ulResult);
    return false;
  }
  return true;
}

void SetRoamingOption(ULONG ulRoaming) {
  if (!ModemApiConnected()) {
    KWLOG_W(u"Orlo not connected!!");
    return;
  }
  const ULONG ulResult =
      g_stOrlo.SetCDMANetworkParameters(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ulRoaming);
  // A failure is only logged; the caller's refresh then shows what the modem really holds.
  if (ulResult != 0) KWLOG_W(u"SetCDMANetworkParameters failed, status %d", ulResult);
}

void RefreshRoamingOptionPage(HWND hDlg) {
  DWORD dwGuard = 0;
  GetRegValue(HKEY_CURRENT_USER, kSystemKey, kRoamGuard, dwGuard);
  CheckDlgButton(hDlg, kCtlRoamGuard, dwGuard != 0 ? BST_CHECKED : BST_UNCHECKED);
  ULONG ulRoaming = 0;
  // With no value to show, neither button is checked. The return comes before EndWait, so a
  // running timer goes on and its next tick tries again.
  if (!GetRoamingOption(&ulRoaming)) {
    CheckDlgButton(hDlg, kCtlRoamOption0, BST_UNCHECKED);
    CheckDlgButton(hDlg, kCtlRoamOption1, BST_UNCHECKED);
    return;
  }
  EndWait(hDlg);
  // Any nonzero value counts as option 1: a 2 checks option 1 and clears option 0.
  CheckDlgButton(hDlg, kCtlRoamOption1, ulRoaming != 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, kCtlRoamOption0, ulRoaming != 0 ? BST_UNCHECKED : BST_CHECKED);
}

// A radio button was pressed: its value (checked) or the other one (not
// checked). A change the button checked restarts the modem, and the page
// waits for it.
void OnRoamingButton(HWND hDlg, int nId, ULONG ulValue) {
  if (IsDlgButtonChecked(hDlg, nId) == BST_CHECKED) {
    SetRoamingOption(ulValue);
    // The wait cursor and the equipment state change depend on the timer, since its ticks are what
    // later restore the cursor.
    if (StartWait(hDlg)) {
      SetWaitCursor();
      RilApiStatus status{};
      SetEquipmentState(0, &status);
    }
  } else {
    // Option 1 found unchecked (ulValue 1) writes 0; option 0 found unchecked writes 1.
    SetRoamingOption(ulValue != 0 ? 0 : 1);
  }
  RefreshRoamingOptionPage(hDlg);
}

BOOL Init_PELORUS_ROAMING_OPTION_Dlg(HWND hDlg) {
  SetPageTitle(hDlg, kStrRoamingOptionTitle);
  SetTopmostPage(hDlg);
  // Nothing is read here: the first tick or WM_ACTIVATE fills the page.
  StartWait(hDlg);
  return TRUE;
}

}  // namespace

void RoamingOptionPageLeave(HWND hDlg) { EndWait(hDlg); }

BOOL RoamingOptionPageProc(HWND hDlg, UINT uMsg, WPARAM wParam) {
  switch (uMsg) {
    case WM_INITDIALOG:
      return Init_PELORUS_ROAMING_OPTION_Dlg(hDlg);
    case WM_SIZE:
      RelayoutPage(hDlg, kDlgVersionInfo, kDlgVersionInfoWide);
      return TRUE;
    case WM_ACTIVATE:
      RefreshRoamingOptionPage(hDlg);
      return TRUE;
    case WM_TIMER:
      if (wParam != kWaitTimer) return FALSE;
      RefreshRoamingOptionPage(hDlg);
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wParam)) {
        case kCtlRoamOption0:
          OnRoamingButton(hDlg, kCtlRoamOption0, 0);
          return TRUE;
        case kCtlRoamOption1:
          OnRoamingButton(hDlg, kCtlRoamOption1, 1);
          return TRUE;
        case kCtlRoamGuard:
          // Stored at once as 1 or 0, without the modem or its wait.
          SetRegValue(HKEY_CURRENT_USER, kSystemKey, kRoamGuard,
                      static_cast<DWORD>(IsDlgButtonChecked(hDlg, kCtlRoamGuard) == BST_CHECKED ? 1 : 0));
          return TRUE;
        case kCmdDone:
          EndDialog(hDlg, 0);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}
