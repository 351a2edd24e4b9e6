// The System page: roaming mode, voice privacy, the roaming call guard and the
// automatic time update, laid out per carrier.
#include <initializer_list>

#include "dialogpack/shellpanel_ids.h"
#include "pages.h"
#include "shellpanel.h"

namespace {

using namespace dialogpack::shellpanel;

// Fills one dialog from a table of per-carrier layouts and from the radio's status record, and
// turns clicks into calls that set modes. kSystemPage hands the functions to RadioPageProc.
// g_nCarrier selects the layout and also the meaning of the roaming buttons, so kSystemLayouts,
// CheckRoaming and OnSystemCommand have to agree on which button stands for which mode. A command
// sends its mode without touching the other buttons; they are set from the record when
// FillSystemPage runs.
constexpr int kCarrierGeneric = 0;
constexpr int kCarrierPelorus = 1;
constexpr int kCarrierBrindle = 2;

// Roaming modes the page reads and sets.
constexpr DWORD kRoamHome = 1;
constexpr DWORD kRoamAutomatic = 2;
constexpr DWORD kRoamAny = 3;
constexpr DWORD kRoamAutomaticBrindle = 16;
constexpr DWORD kRoamAffiliatedPelorus = 17;
// Voice privacy modes.
constexpr DWORD kPrivacyStandard = 1;
constexpr DWORD kPrivacyEnhanced = 2;

constexpr DWORD kAutoTimeShown = 2;
constexpr DWORD kAutoTimeOn = 1;

struct ControlText {
  int nId;
  WORD wString;
};

// One carrier's layout: the texts it sets, the controls it shows and hides.
struct SystemLayout {
  int nCarrier;
  ControlText texts[6];
  // The arrays have a fixed size, so the counts tell how many entries are in use. Pelorus fills 5
  // of its 6 texts; the sixth is zero and must not be walked.
  int nTexts;
  int shown[5];
  int nShown;
  int hidden[4];
  int nHidden;
};

// {carrier, {control, string}..., shown..., hidden...}
constexpr SystemLayout kSystemLayouts[] = {
    {kCarrierBrindle,
     {{kCtlPrivacyLabel, kStrPrivacyLabel},
      {kCtlPrivacyEnhanced, kStrPrivacyEnhanced},
      {kCtlPrivacyStandard, kStrPrivacyStandard},
      {kCtlRoamLabel, kStrRoamLabel},
      {kCtlRoam2, kStrRoamHomeOnly},
      {kCtlRoam1, kStrRoamAutomatic}},
     6,
     {kCtlPrivacyEnhanced, kCtlPrivacyStandard, kCtlRoam3, kCtlRoam4, kCtlPrivacyLabel},
     5,
     {kCtlCallGuard},
     1},
    {kCarrierPelorus,
     {{kCtlRoamLabel, kStrRoamLabelPelorus},
      {kCtlRoam2, kStrRoamHomeOnlyPelorus},
      {kCtlRoam1, kStrRoamAutomaticPelorus},
      {kCtlRoam3, kStrRoamAffiliatedPelorus},
      {kCtlCallGuard, kStrCallGuard}},
     5,
     {kCtlCallGuard},
     1,
     {kCtlPrivacyEnhanced, kCtlPrivacyStandard, kCtlRoam4, kCtlPrivacyLabel},
     4},
    {kCarrierGeneric,
     {{kCtlPrivacyLabel, kStrPrivacyLabel},
      {kCtlPrivacyEnhanced, kStrPrivacyEnhanced},
      {kCtlPrivacyStandard, kStrPrivacyStandard},
      {kCtlRoamLabel, kStrRoamLabel},
      {kCtlRoam2, kStrRoamHomeOnly},
      {kCtlRoam1, kStrRoamAutomatic}},
     6,
     {kCtlPrivacyEnhanced, kCtlPrivacyStandard, kCtlPrivacyLabel},
     3,
     {kCtlRoam3, kCtlRoam4, kCtlCallGuard},
     3},
};

// The pointer leads into the constant table and needs no freeing. For a carrier without an entry
// it is null, and FillSystemPage then leaves layout and radio buttons alone.
const SystemLayout* LayoutOf(int nCarrier) {
  for (const SystemLayout& layout : kSystemLayouts)
    if (layout.nCarrier == nCarrier) return &layout;
  return nullptr;
}

// Lays the page out for its carrier; the controls it names (the call guard
// excepted) follow whether the radio is usable.
void ApplyLayout(HWND hDlg, const SystemLayout& layout, bool bUsable) {
  auto follow = [&](int nId) {
    if (nId != kCtlCallGuard) EnableWindow(GetDlgItem(hDlg, nId), bUsable ? TRUE : FALSE);
  };
  // A control with a text need not be in the shown list: kCtlRoam1 and kCtlRoam2 are in neither
  // list for any carrier, so their visibility stays as it was and this loop alone enables or
  // disables them.
  for (int i = 0; i < layout.nTexts; ++i) {
    WCHAR szText[kStringChars];
    LoadResString(layout.texts[i].wString, szText);
    SetDlgItemTextW(hDlg, layout.texts[i].nId, szText);
    follow(layout.texts[i].nId);
  }
  for (int i = 0; i < layout.nShown; ++i) {
    ShowWindow(GetDlgItem(hDlg, layout.shown[i]), SW_SHOW);
    follow(layout.shown[i]);
  }
  for (int i = 0; i < layout.nHidden; ++i) ShowWindow(GetDlgItem(hDlg, layout.hidden[i]), SW_HIDE);
}

// The roaming radio buttons from the roaming mode (word 4).
void CheckRoaming(HWND hDlg, int nCarrier, DWORD dwMode) {
  switch (nCarrier) {
    case kCarrierBrindle: {
      int nChecked = 0;
      if (dwMode == kRoamAutomaticBrindle) nChecked = kCtlRoam1;
      if (dwMode == kRoamHome) nChecked = kCtlRoam2;
      if (dwMode == kRoamAutomatic) nChecked = kCtlRoam3;
      if (dwMode == kRoamAny) nChecked = kCtlRoam4;
      // A mode outside the four, such as 17, leaves the buttons as they are instead of clearing
      // them all.
      if (nChecked == 0) return;
      for (int nId : {kCtlRoam1, kCtlRoam2, kCtlRoam3, kCtlRoam4}) CheckControl(hDlg, nId, nId == nChecked);
      return;
    }
    case kCarrierPelorus:
      for (int nId : {kCtlRoam1, kCtlRoam2, kCtlRoam3}) CheckControl(hDlg, nId, false);
      // Automatic is the fallback: mode 1 checks kCtlRoam2, 17 checks kCtlRoam3, and 2, 3 or 16
      // all check kCtlRoam1.
      CheckControl(hDlg, dwMode == kRoamHome ? kCtlRoam2 : dwMode == kRoamAffiliatedPelorus ? kCtlRoam3 : kCtlRoam1, true);
      return;
    case kCarrierGeneric:
      CheckControl(hDlg, kCtlRoam1, dwMode != kRoamHome);
      CheckControl(hDlg, kCtlRoam2, dwMode == kRoamHome);
      return;
    default:
      return;
  }
}

// The voice-privacy radio buttons from word 0.
void CheckPrivacy(HWND hDlg, DWORD dwMode) {
  // Any other value leaves both buttons unchanged.
  if (dwMode == kPrivacyStandard) {
    CheckControl(hDlg, kCtlPrivacyStandard, true);
    CheckControl(hDlg, kCtlPrivacyEnhanced, false);
  } else if (dwMode == kPrivacyEnhanced) {
    CheckControl(hDlg, kCtlPrivacyEnhanced, true);
    CheckControl(hDlg, kCtlPrivacyStandard, false);
  }
}

void FillSystemPage(HWND hDlg) {
  const DWORD dwAutoTimeUI = GetAutoUpdateTimeUI();
  // The value 2 shows the box and leaves the choice to the user. Otherwise the box is hidden and
  // the setting is forced: on for 1, off for 0 or anything else.
  if (dwAutoTimeUI == kAutoTimeShown) {
    ShowWindow(GetDlgItem(hDlg, kCtlAutoTime), SW_SHOW);
    CheckControl(hDlg, kCtlAutoTime, GetAutoUpdateTime() != 0);
  } else {
    ShowWindow(GetDlgItem(hDlg, kCtlAutoTime), SW_HIDE);
    SetAutoUpdateTime(dwAutoTimeUI == kAutoTimeOn ? TRUE : FALSE);
  }

  RilStatus status{};
  RefreshRilStatus(&status);
  // The modes are asked for only while the radio is on. Each answer that succeeds is followed by a
  // refresh of the module's record, not of the local copy.
  if (status.m_dwPowerState == 1) {
    RilApiStatus api{};
    if (ModGetRoamStatus(&api)) RefreshRilStatus();
    if (ModGetRoamingMode(&api)) RefreshRilStatus();
    if (ModGetPreferredPrivacyMode(&api)) RefreshRilStatus();
  }
  // The copy taken before the queries may be out of date by now, so the record is read again
  // before the controls are set from it.
  status = RilStatusSnapshot();

  const int nCarrier = g_nCarrier.load();
  if (const SystemLayout* pLayout = LayoutOf(nCarrier)) {
    ApplyLayout(hDlg, *pLayout, IsRadioUsable(status));
    CheckRoaming(hDlg, nCarrier, status.m_dwRoamingMode);
    if (nCarrier == kCarrierGeneric) CheckPrivacy(hDlg, status.m_dwPrivacyMode);
  }
  if (nCarrier == kCarrierPelorus) {
    CheckControl(hDlg, kCtlCallGuard, GetCallGuardReg() != 0);
  } else if (nCarrier == kCarrierBrindle) {
    CheckPrivacy(hDlg, status.m_dwPrivacyMode);
  }
  InvalidateRect(hDlg, nullptr, TRUE);
  // Paints at once instead of waiting for the queued paint message.
  UpdateWindow(hDlg);
}

void SetPrivacy(DWORD dwMode) {
  // The Pelorus layout hides both privacy buttons, so no privacy mode is sent for that carrier.
  if (g_nCarrier.load() == kCarrierPelorus) return;
  RilApiStatus api{};
  ModSetPreferredPrivacyMode(dwMode, &api);
}

void SetRoaming(DWORD dwMode) {
  RilApiStatus api{};
  ModSetRoamingMode(dwMode, &api);
}

bool OnSystemCommand(HWND hDlg, int nId) {
  const int nCarrier = g_nCarrier.load();
  switch (nId) {
    case kCtlPrivacyEnhanced:
      SetPrivacy(kPrivacyEnhanced);
      return true;
    case kCtlPrivacyStandard:
      SetPrivacy(kPrivacyStandard);
      return true;
    case kCtlRoam1:
      // The same button sends 16 for Brindle and 2 for the others; Brindle has its mode 2 on
      // kCtlRoam3. A change here needs the matching change in CheckRoaming, or the page will check
      // a different button than the one clicked.
      SetRoaming(nCarrier == kCarrierBrindle ? kRoamAutomaticBrindle : kRoamAutomatic);
      return true;
    case kCtlRoam2:
      SetRoaming(kRoamHome);
      return true;
    case kCtlRoam3:
      if (nCarrier == kCarrierBrindle) SetRoaming(kRoamAutomatic);
      if (nCarrier == kCarrierPelorus) SetRoaming(kRoamAffiliatedPelorus);
      // The command counts as handled even for a carrier that gives this button no mode; nothing
      // is sent then.
      return true;
    case kCtlRoam4:
      if (nCarrier == kCarrierBrindle) SetRoaming(kRoamAny);
      return true;
    case kCtlCallGuard:
      if (nCarrier == kCarrierPelorus) SetCallGuardReg(IsControlChecked(hDlg, kCtlCallGuard) ? TRUE : FALSE);
      return true;
    case kCtlAutoTime:
      SetAutoUpdateTime(IsControlChecked(hDlg, kCtlAutoTime) ? TRUE : FALSE);
      return true;
    default:
      return false;
  }
}

BOOL InitSysSettingsDlg(HWND hDlg) {
  SetPageTitle(hDlg, kStrSystemTitle);
  g_hCurrentPage = hDlg;
  FillSystemPage(hDlg);
  return TRUE;
}

void ResizeSystemPage(HWND hDlg) {
  FillSystemPage(hDlg);
  g_hCurrentPage = hDlg;
}

// The entries are positional. FillSystemPage and ResizeSystemPage have the same signature, so
// swapping them could compile unnoticed.
constexpr RadioPage kSystemPage = {kDlgSystem,     kDlgSystemWide,   InitSysSettingsDlg,
                                   FillSystemPage, ResizeSystemPage, OnSystemCommand};

}  // namespace

BOOL SystemPageProc(HWND hDlg, UINT uMsg, WPARAM wParam) { return RadioPageProc(kSystemPage, hDlg, uMsg, wParam); }
