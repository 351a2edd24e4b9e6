// The Data page: the carrier's provisioning clients and the repair of the
// connection profiles.
#include "dialogpack/shellpanel_ids.h"
#include "pages.h"
#include "shellpanel.h"

namespace {

using namespace dialogpack::shellpanel;

// RadioPageProc drives this page through the kDataPage table. Opening, a status change and a
// resize all end in FillDataPage, which picks the texts and visible controls by g_nCarrier, then
// enables them by the radio status. A click reads the radio status again before it acts, because
// the enabled state on screen may be out of date by then. Provisioning starts only for
// kCarrierPelorus, while the repair is open to every carrier.
constexpr int kCarrierPelorus = 1;
constexpr int kCarrierBrindle = 2;
constexpr DWORD kHideRepair = 0x2 | 0x8;  // DisableUIExt bits that hide the Pelorus repair
constexpr char16_t kPhoneSettings[] = u"Phone Settings";

// True only when every bit of dwBits is set, not just one of them.
bool HasAll(DWORD dwMask, DWORD dwBits) { return (dwMask & dwBits) == dwBits; }

// Sets a control's text to string uFirst followed by string uSecond.
void SetJoinedText(HWND hDlg, int nId, UINT uFirst, UINT uSecond) {
  WCHAR szFirst[kStringChars];
  WCHAR szSecond[kStringChars];
  LoadResString(uFirst, szFirst);
  LoadResString(uSecond, szSecond);
  // Each part holds at most kStringChars - 1 characters and a terminator, so the joined text fits
  // without being cut.
  WCHAR szText[2 * kStringChars];
  StringCchCopyW(szText, 2 * kStringChars, szFirst);
  StringCchCatW(szText, 2 * kStringChars, szSecond);
  SetDlgItemTextW(hDlg, nId, szText);
}

UINT RepairNote(int nCarrier) {
  if (nCarrier == kCarrierPelorus) return kStrPelorusNote;
  if (nCarrier == kCarrierBrindle) return kStrRepairNoteBrindle;
  return kStrRepairNoteGeneric;
}

// Works from the stored snapshot and does not ask the modem, so the caller refreshes first.
void EnableDataControls(HWND hDlg, int nCarrier) {
  const bool bUsable = IsRadioUsable(RilStatusSnapshot());
  EnableControl(hDlg, kCtlRepairText, bUsable);
  EnableControl(hDlg, kCtlRepairButton, bUsable);
  // For kCarrierBrindle the provisioning controls are left as they are; FillDataPage has hidden
  // them.
  if (nCarrier != kCarrierBrindle) {
    EnableControl(hDlg, kCtlProvisionText, bUsable);
    EnableControl(hDlg, kCtlProvisionButton, bUsable);
  }
  InvalidateRect(hDlg, nullptr, TRUE);
  UpdateWindow(hDlg);
}

void FillDataPage(HWND hDlg) {
  const int nCarrier = g_nCarrier.load();
  if (nCarrier == kCarrierPelorus) {
    // Starts at 0, the mask under which the repair stays visible.
    DWORD dwMask = 0;
    RilApiStatus status{};
    GetLogoTestReg(&dwMask, &status);
    SetJoinedText(hDlg, kCtlProvisionText, kStrProvisionText, kStrPelorusNote);
    SetResText(hDlg, kCtlProvisionButton, kStrProvisionButton);
    ShowControl(hDlg, kCtlProvisionText, true);
    ShowControl(hDlg, kCtlProvisionButton, true);
    SetResText(hDlg, kCtlRepairButton, kStrRepairButton);
    SetJoinedText(hDlg, kCtlRepairText, kStrRepairText, RepairNote(nCarrier));
    // Both bits are needed: a mask of 0xB hides the repair, a mask of 0x2 alone leaves it on the
    // page.
    const bool bHideRepair = HasAll(dwMask, kHideRepair);
    ShowControl(hDlg, kCtlRepairButton, !bHideRepair);
    ShowControl(hDlg, kCtlRepairText, !bHideRepair);
  } else {
    SetJoinedText(hDlg, kCtlRepairText, kStrRepairText, RepairNote(nCarrier));
    ShowControl(hDlg, kCtlProvisionText, false);
    ShowControl(hDlg, kCtlProvisionButton, false);
  }
  // Must come before EnableDataControls, which would otherwise judge the radio by an older
  // snapshot.
  RefreshRilStatus();
  EnableDataControls(hDlg, nCarrier);
}

// Starts a program by its full path; false with the last error logged by the caller.
bool StartProgram(LPCWSTR pszImage, LPCWSTR pszArguments) {
  // CreateProcessW may write to its command line, so the arguments go into a writable copy. It
  // holds 31 characters and the terminator; longer arguments would be cut.
  WCHAR szArguments[32] = {};
  if (pszArguments != nullptr) StringCchCopyW(szArguments, 32, pszArguments);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(pszImage, pszArguments != nullptr ? szArguments : nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, nullptr, &process))
    return false;
  // Closing the handles does not end the program; it runs on by itself and nobody waits for it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

void LaunchIOTA() {
  KWLOG_D(u"LaunchIOTA()\r\n");
  if (StartProgram(u"\\Windows\\airsetup.exe", u"pdp")) return;
  KWLOG_C(u"Unable to start Client Initiated Provisioning Process LastErr = %d", GetLastError());
  MessageBoxW(nullptr, u"Unable to start Client Initiated Provisioning Process.", kPhoneSettings, MB_OK);
}

void OnProvision(HWND) {
  RilStatus status{};
  RefreshRilStatus(&status);
  if (!IsRadioUsable(status) || g_nCarrier.load() != kCarrierPelorus) return;
  KWLOG_D(u":Received click event in Data Page for IDC_BUTTON_PROVISION button");
  OMADMCONFIG config{};
  RilApiStatus api{};
  GetOMADMConfig(&config, &api);
  // Word 1 must be above 0 and bit 0 of word 4 set. Words 2 and 3 there start provisioner.exe;
  // words 2 and 2 fall back to LaunchIOTA, as bit 0 is clear.
  const bool bDeviceConfiguration = config.rgdwWords[1] > 0 && (config.rgdwWords[4] & 0x1) != 0;
  if (!bDeviceConfiguration) {
    LaunchIOTA();
    return;
  }
  if (StartProgram(u"\\Windows\\provisioner.exe", nullptr)) return;
  KWLOG_C(u"Unable to start Client Initiated OMADM LastErr = %d", GetLastError());
  MessageBoxW(nullptr, u"Unable to start Client Initiated OMADM Process.", kPhoneSettings, MB_OK);
}

void OnRepair(HWND hDlg) {
  RilStatus status{};
  RefreshRilStatus(&status);
  if (!IsRadioUsable(status)) return;
  KWLOG_D(u"Received click event in Data Page for IDC_BUTTON_REPAIR button");
  const int nCarrier = g_nCarrier.load();
  const UINT uAsk = nCarrier == kCarrierBrindle   ? kStrRepairAskBrindle
                    : nCarrier == kCarrierPelorus ? kStrRepairAskPelorus
                                                  : kStrRepairAskGeneric;
  WCHAR szCaption[kStringChars];
  WCHAR szText[kStringChars];
  LoadResString(kStrRepairButton, szCaption);
  LoadResString(uAsk, szText);
  // Anything but Yes, closing the box included, leaves the profiles untouched.
  if (MessageBoxW(hDlg, szText, szCaption, MB_YESNO | MB_ICONINFORMATION | MB_TOPMOST) != IDYES) return;
  const LONG lResult = SetConnectionProfile();
  if (lResult != 0) {
    // The user learns that the profiles were not rebuilt.
    KWLOG_C(u"SetConnectionProfile failed, result = %d", lResult);
    MessageBoxW(hDlg, u"Unable to repair the data connection.", szCaption, MB_OK | MB_ICONSTOP | MB_TOPMOST);
    return;
  }
  LoadResString(kStrRepairDone, szText);
  MessageBoxW(hDlg, szText, szCaption, MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
}

BOOL InitDataDlg(HWND hDlg) {
  SetPageTitle(hDlg, kStrDataTitle);
  // RadioPageProc refreshes a page on a status change only while this handle is the page's own.
  g_hCurrentPage = hDlg;
  FillDataPage(hDlg);
  return TRUE;
}

void ResizeDataPage(HWND hDlg) {
  FillDataPage(hDlg);
  g_hCurrentPage = hDlg;
}

// Returns true only for the page's two buttons, also when the handler declined to act;
// RadioPageProc passes that on as the message result.
bool OnDataCommand(HWND hDlg, int nId) {
  if (nId == kCtlProvisionButton) OnProvision(hDlg);
  if (nId == kCtlRepairButton) OnRepair(hDlg);
  return nId == kCtlProvisionButton || nId == kCtlRepairButton;
}

// FillDataPage is also the refresh entry, so a status change picks up a new carrier as well as the
// radio state.
constexpr RadioPage kDataPage = {kDlgData, kDlgDataWide, InitDataDlg, FillDataPage, ResizeDataPage, OnDataCommand};

}  // namespace

BOOL DataPageProc(HWND hDlg, UINT uMsg, WPARAM wParam) { return RadioPageProc(kDataPage, hDlg, uMsg, wParam); }
