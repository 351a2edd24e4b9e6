// The vocoder page (page index 12): the modem's three preferred voice service
// options and their switch; a save takes the radio offline and resets the
// modem after it.
#include "cdmarows.h"
#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
#include "pageframe.h"
#include "pages.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr DWORD kOfflineWaitMs = 1000;
// Stands in the three option fields until a read from the modem succeeds.
constexpr WORD kNoOption = 0x8000;

// The page's working copy: a successful read replaces it and a save updates it from the controls.
// It outlives the dialog, so after a failed read the page shows what was held before.
struct VocoderPage {
  VoiceSoPreference pref = {0, 0, kNoOption, kNoOption, kNoOption};
};
VocoderPage g_vocoder;

constexpr int kOptionLists[3] = {kCtlVoiceOption1, kCtlVoiceOption2, kCtlVoiceOption3};

// The marker in bItem asks for the preference alone; the other settings are passed as null. The
// answer lands in a local first, so a failed call leaves g_vocoder.pref as it was. Marker and
// preference are the 5th and 14th arguments here, but the 11th and 5th in VekSetVoiceSettings.
void ReadVoicePreference() {
  SetWaitCursor();
  BYTE bItem = ORLO_ITEM_REQUESTED;
  VoiceSoPreference pref = {};
  if (g_orlo.VekGetVoiceSettings(nullptr, nullptr, nullptr, nullptr, &bItem, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, &pref, nullptr, nullptr, nullptr) == 0)
    g_vocoder.pref = pref;
  SetNormalCursor();
}

void SelectServiceOption(HWND hDlg, int nControl, WORD wOption) {
  SendDlgItemMessageW(hDlg, nControl, CB_SETCURSEL, static_cast<WPARAM>(ServiceOptionEntry(wOption)), 0);
}

void FillVocoderPage(HWND hDlg) {
  SetDlgItemTextFromPack(hDlg, kCtlVoicePrefEnable, kStrVoicePrefEnable);
  SetDlgItemTextFromPack(hDlg, kCtlVoiceLabel1, kStrVoiceLabel1);
  SetDlgItemTextFromPack(hDlg, kCtlVoiceLabel2, kStrVoiceLabel2);
  SetDlgItemTextFromPack(hDlg, kCtlVoiceLabel3, kStrVoiceLabel3);
  WCHAR szText[kTextChars];
  // Entries are added in table order, so entry n of each list stands for g_aServiceOptions[n].
  // OptionOf relies on this to turn a selection back into an option: entry 2 gives
  // g_aServiceOptions[2].wOption. Skipping or sorting entries would save a different option from
  // the one shown.
  for (int nControl : kOptionLists) {
    SendDlgItemMessageW(hDlg, nControl, CB_RESETCONTENT, 0, 0);
    for (const ServiceOption& option : g_aServiceOptions) {
      LoadPackString(option.wString, szText, kTextChars);
      SendDlgItemMessageW(hDlg, nControl, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szText));
    }
  }
  // Read after the lists are filled, because a selection can only be set on an entry that exists.
  ReadVoicePreference();
  CheckDlgButton(hDlg, kCtlVoicePrefEnable, g_vocoder.pref.bEnable != 0 ? BST_CHECKED : BST_UNCHECKED);
  SelectServiceOption(hDlg, kCtlVoiceOption2, g_vocoder.pref.wSo2);
  SelectServiceOption(hDlg, kCtlVoiceOption1, g_vocoder.pref.wSo1);
  SelectServiceOption(hDlg, kCtlVoiceOption3, g_vocoder.pref.wSo3);
  SetTextFromPack(hDlg, kStrVocoderTitle);
  SetDlgItemTextFromPack(hDlg, kCtlVocoderNote, kStrVocoderNote);
}

// A list's option, or the one it had when nothing is selected.
WORD OptionOf(HWND hDlg, int nControl, WORD wCurrent) {
  const LRESULT nEntry = SendDlgItemMessageW(hDlg, nControl, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives CB_ERR (-1) without a selection; the upper bound keeps the index inside the
  // table.
  if (nEntry < 0 || static_cast<size_t>(nEntry) >= std::size(g_aServiceOptions)) return wCurrent;
  return g_aServiceOptions[nEntry].wOption;
}

// Once offline has been requested, both the early failure and the normal path send the reset and
// restore the cursor; a new way out must do the same. The controls are read only after the offline
// check, so a failure there leaves g_vocoder.pref unchanged.
BOOL SaveVoicePreference(HWND hDlg) {
  SetWaitCursor();
  SetEquipmentState(kEquipmentOffline, &g_stApiStatus);
  Sleep(kOfflineWaitMs);
  RefreshRilStatus();
  if (g_stRilStatus.m_dwPowerState != kPowerOffline) {
    SetEquipmentState(kEquipmentReset, &g_stApiStatus);
    KW_LOG_HERE();
    LogC(u"Power is not offline %d", g_stRilStatus.m_dwPowerState);
    SetNormalCursor();
    return FALSE;
  }
  // A box in neither state (BST_INDETERMINATE) leaves bEnable as it was.
  const UINT uCheck = IsDlgButtonChecked(hDlg, kCtlVoicePrefEnable);
  if (uCheck == BST_CHECKED) g_vocoder.pref.bEnable = 1;
  if (uCheck == BST_UNCHECKED) g_vocoder.pref.bEnable = 0;
  g_vocoder.pref.wSo1 = OptionOf(hDlg, kCtlVoiceOption1, g_vocoder.pref.wSo1);
  g_vocoder.pref.wSo2 = OptionOf(hDlg, kCtlVoiceOption2, g_vocoder.pref.wSo2);
  g_vocoder.pref.wSo3 = OptionOf(hDlg, kCtlVoiceOption3, g_vocoder.pref.wSo3);
  VoiceSoPreference pref = g_vocoder.pref;
  BYTE bItem = ORLO_ITEM_REQUESTED;
  const ULONG ulResult = g_orlo.VekSetVoiceSettings(nullptr, nullptr, nullptr, nullptr, &pref, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, &bItem, nullptr);
  SetEquipmentState(kEquipmentReset, &g_stApiStatus);
  SetNormalCursor();
  // A zero result alone is not enough: the item's marker must also have changed from requested to
  // done.
  if (ulResult == 0 && bItem == ORLO_ITEM_DONE) return TRUE;
  KW_LOG_HERE();
  LogC(u"NV_I_NV_PREF_VOICE_SO nv Write failed value = %d", g_stApiStatus.code);
  return FALSE;
}

BOOL InitVocoderDlg(HWND hDlg) {
  HWND hMenuBar = nullptr;
  if (!InitPageFrame(hDlg, u"InitVocoderDlg", 0, g_bListMode ? kBarListPage : kBarDirectPage, &hMenuBar))
    return FALSE;
  ShowWindow(hMenuBar, SW_SHOW);
  FillVocoderPage(hDlg);
  SetActiveWindow(hDlg);
  g_hActiveDlg = hDlg;
  return TRUE;
}

BOOL CALLBACK VocoderDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitVocoderDlg", InitVocoderDlg);
    case WM_COMMAND:
      if (LOWORD(wParam) == kCmdSave) {
        SaveVoicePreference(hDlg);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kVocoderPage = {u"CreateVocoderDlg", u"VocoderDlgClass", kDlgVocoder, VocoderDlgProc, TRUE};

}  // namespace

BOOL CreateVocoderDlg(HWND hParent) { return RunPageDialog(kVocoderPage, hParent); }
