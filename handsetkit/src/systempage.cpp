// The System page (page index 16): system preference, hybrid mode, roaming
// mode and CAI revision; a save ends with a modem reset.
#include "cdmarows.h"
#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
#include "pageframe.h"
#include "pages.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr DWORD kNvItemCaiRevision = 5;
constexpr size_t kNvAnswerValue = 8;  // after the item index and length words

// The position in this table is the mode value itself: 0 automatic, 1 1x, 2 EVDO. The page selects
// by it and sends it back, so reordering the strings would change what is saved. kHybridStrings
// works the same way, with 0 for off and 1 for on.
constexpr WORD kSysPrefStrings[] = {kStrSysPrefAutomatic, kStrSysPref1x, kStrSysPrefEvdo};
constexpr WORD kHybridStrings[] = {kStrOff, kStrOn};

// What the page must remember between loading and saving. A zero here both leaves the CAI list
// empty and keeps SaveSystemModes from writing the item.
struct SystemPage {
  DWORD dwCaiRevision = 0;  // 0: the modem did not give it
};
SystemPage g_system;

// Empties the list before filling it, so that a repeated call does not double the entries. Strings
// are added in table order, and nSelected is a position in that order; CB_SETCURSEL clears the
// selection when the position is outside the list.
void FillChoice(HWND hDlg, int nControl, const WORD* pwStrings, size_t cStrings, LRESULT nSelected) {
  HWND hCombo = GetDlgItem(hDlg, nControl);
  SendMessageW(hCombo, CB_RESETCONTENT, 0, 0);
  WCHAR szText[kTextChars];
  for (size_t i = 0; i < cStrings; ++i) {
    LoadPackString(pwStrings[i], szText, kTextChars);
    SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szText));
  }
  SendMessageW(hCombo, CB_SETCURSEL, static_cast<WPARAM>(nSelected), 0);
}

// Gives the selected position, or CB_ERR (-1) when nothing is selected.
LRESULT Selection(HWND hDlg, int nControl) { return SendDlgItemMessageW(hDlg, nControl, CB_GETCURSEL, 0, 0); }

// The three getters hand back no values here. The modes are read later from g_stRilStatus, so
// RefreshRilStatus must come after them and before ShowSystemModes.
void ReadSystemModes() {
  ModGetRoamingMode(&g_stApiStatus);
  ModGetSysPrefMode(&g_stApiStatus);
  ModGetHDRHybrPrefMode(&g_stApiStatus);
  // Cleared first, so a failed or short answer leaves 0 and not the revision of an earlier read.
  g_system.dwCaiRevision = 0;
  BYTE* pbAnswer = nullptr;
  DWORD cbAnswer = 0;
  if (ReadNv(kNvItemCaiRevision, 0, &pbAnswer, &cbAnswer, &g_stApiStatus) && pbAnswer != nullptr) {
    // The value occupies bytes 8 to 11, lowest byte first, so at least 12 bytes are needed: 03 00
    // 00 00 gives 3. The top byte is cast before its shift, because shifting it as an int could
    // run into the sign bit.
    if (cbAnswer >= kNvAnswerValue + sizeof(DWORD))
      g_system.dwCaiRevision = static_cast<DWORD>(pbAnswer[8] | pbAnswer[9] << 8 | pbAnswer[10] << 16 |
                                                  static_cast<DWORD>(pbAnswer[11]) << 24);
    // The answer buffer belongs to this function once ReadNv succeeds, and it is freed even when
    // it was too short to use.
    LocalFree(pbAnswer);
  }
  RefreshRilStatus();
}

void ShowSystemModes(HWND hDlg) {
  FillChoice(hDlg, kCtlSysPref, kSysPrefStrings, std::size(kSysPrefStrings), g_stRilStatus.m_dwSysPrefMode);
  size_t cRoaming = 0;
  // The roaming list depends on the carrier, so its positions are not mode values. RoamingEntryOf
  // turns the mode into a position here, and RoamingModeOf turns the position back into a mode
  // when saving.
  const WORD* pwRoaming = RoamingStrings(g_nCarrier, &cRoaming);
  FillChoice(hDlg, kCtlRoaming, pwRoaming, cRoaming, RoamingEntryOf(g_nCarrier, g_stRilStatus.m_dwRoamingMode));
  EnableWindow(GetDlgItem(hDlg, kCtlHybrid), TRUE);
  FillChoice(hDlg, kCtlHybrid, kHybridStrings, std::size(kHybridStrings), g_stRilStatus.m_dwHDRHybrPrefMode);
  KW_LOG_HERE();
  WriteLog(KW_LOG_TRACE, u"DEBUG: g_stRilStatus.m_dwHDRHybrPrefMode = %d", g_stRilStatus.m_dwHDRHybrPrefMode);
  EnableWindow(GetDlgItem(hDlg, kCtlSysNote), FALSE);
  SendDlgItemMessageW(hDlg, kCtlCaiRevision, CB_RESETCONTENT, 0, 0);
  if (g_system.dwCaiRevision != 0) {
    WORD rgwCai[kStrCaiRevisionCount];
    // The revision strings have consecutive ids, so entry i names revision i, and the stored
    // revision can serve directly as the selected position.
    for (WORD i = 0; i < kStrCaiRevisionCount; ++i) rgwCai[i] = static_cast<WORD>(kStrCaiRevision0 + i);
    FillChoice(hDlg, kCtlCaiRevision, rgwCai, kStrCaiRevisionCount, g_system.dwCaiRevision);
  }
}

void LoadSystemPage(HWND hDlg) {
  SetTextFromPack(hDlg, kStrSystemTitle);
  ReadSystemModes();
  ShowSystemModes(hDlg);
}

// Each mode the page sends; a call the modem refuses is reported after the
// save, and a carrier without a roaming list sends no roaming mode.
void SaveSystemModes(HWND hDlg) {
  SetWaitCursor();
  BOOL bSaved = TRUE;
  // The window title shows the progress of the save; the page's own title is put back before the
  // modem reset.
  SetTextFromPack(hDlg, kStrSaving);
  if (g_system.dwCaiRevision != 0) {
    const DWORD dwCai = static_cast<DWORD>(Selection(hDlg, kCtlCaiRevision));
    // The selected position is the revision, written lowest byte first to match the layout
    // ReadSystemModes decodes: 3 becomes 03 00 00 00.
    const BYTE rgbRecord[4] = {static_cast<BYTE>(dwCai), static_cast<BYTE>(dwCai >> 8), static_cast<BYTE>(dwCai >> 16),
                               static_cast<BYTE>(dwCai >> 24)};
    // "&=" does not short-circuit as "&&" would, so a refused setting does not keep the later ones
    // from being sent, while the failure is still remembered for the message at the end.
    bSaved &= WriteNv(kNvItemCaiRevision, 0, sizeof(rgbRecord), rgbRecord, &g_stApiStatus);
  }
  bSaved &= ModSetHDRHybrPrefMode(static_cast<DWORD>(Selection(hDlg, kCtlHybrid)), &g_stApiStatus);
  DWORD dwRoamingMode = 0;
  const BOOL bRoaming = RoamingModeOf(g_nCarrier, static_cast<int>(Selection(hDlg, kCtlRoaming)), &dwRoamingMode);
  bSaved &= ModSetSysPrefMode(static_cast<DWORD>(Selection(hDlg, kCtlSysPref)), &g_stApiStatus);
  SetTextFromPack(hDlg, kStrSaved);
  if (bRoaming) bSaved &= ModSetRoamingMode(dwRoamingMode, &g_stApiStatus);
  SetTextFromPack(hDlg, kStrSystemTitle);
  // The reset comes after the last setting and is requested even if one was refused.
  bSaved &= SetEquipmentState(kEquipmentReset, &g_stApiStatus);
  SetNormalCursor();
  if (!bSaved) {
    WCHAR szText[kTextChars];
    StringCchPrintfW(szText, kTextChars, u"The system settings were not all saved: %s", g_stApiStatus.text);
    MessageBoxW(hDlg, szText, u"", MB_OK | MB_ICONHAND);
  }
}

void OnSysPrefChange(HWND hDlg, WPARAM wParam, LPARAM lParam) {
  const LRESULT nPref = Selection(hDlg, kCtlSysPref);
  // Choosing 1x (1) or EVDO (2) sets hybrid mode to off. Anything else, automatic included, sets
  // it to on. This changes the list on the page; the modem gets the value when the user saves.
  const LRESULT nHybrid = nPref == 1 || nPref == 2 ? 0 : 1;
  SendDlgItemMessageW(hDlg, kCtlHybrid, CB_SETCURSEL, static_cast<WPARAM>(nHybrid), 0);
  KW_LOG_HERE();
  WriteLog(KW_LOG_TRACE, u"EN_CHANGE HIWORD wp = 0x%x, lpHandle = 0x%x, prefModeH = 0x%x, latest PrefMode = %d",
           HIWORD(wParam), static_cast<DWORD>(lParam), static_cast<DWORD>(nHybrid), static_cast<DWORD>(nPref));
}

BOOL InitSystemDlg(HWND hDlg) {
  // The state outlives the dialog, so each opening starts from a fresh one.
  g_system = SystemPage{};
  if (!InitPageFrame(hDlg, u"InitSystemDlg", 0, kBarSave, nullptr)) return FALSE;
  LoadSystemPage(hDlg);
  return TRUE;
}

BOOL CALLBACK SystemDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitSystemDlg", InitSystemDlg);
    case WM_COMMAND:
      if (LOWORD(wParam) == kCmdSaveModes) {
        SaveSystemModes(hDlg);
        return TRUE;
      }
      if (LOWORD(wParam) == kCtlSysPref) {
        OnSysPrefChange(hDlg, wParam, lParam);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kSystemPage = {u"CreateSystemDlg", u"SystemDlgClass", kDlgSystem, SystemDlgProc, FALSE};

}  // namespace

BOOL CreateSystemDlg(HWND hParent) { return RunPageDialog(kSystemPage, hParent); }
