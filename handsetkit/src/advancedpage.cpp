// The Advanced page (page index 13): the modem's advanced-menu values and its
// on/off option switch.
#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
#include "pageframe.h"
#include "pages.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr WORD kNoValue = 0xFFFF;
constexpr DWORD kResetWaitMs = 1000;
constexpr ULONG kSwitchModeMask = 0x3FFF;

enum FieldKind { kNumber, kOnOff };
struct AdvancedField {
  int nField;  // f0 to f6
  int nControl;
  FieldKind kind;
};
// Each row ties a value index in the modem's answer to the control that shows it, so the rows may
// stand in any order; index 0 is simply filled last.
constexpr AdvancedField kFields[] = {
    {1, kCtlAdvancedF1, kNumber}, {2, kCtlAdvancedF2, kOnOff},  {3, kCtlAdvancedF3, kOnOff},
    {4, kCtlAdvancedF4, kOnOff},  {5, kCtlAdvancedF5, kNumber}, {6, kCtlAdvancedF6, kNumber},
    {0, kCtlAdvancedF0, kNumber},
};

// Fills the page when it opens and again on Refresh. If the menu values cannot be read it returns
// before touching any control, so after a failed Refresh the earlier texts and the switch
// selection stay as they were.
void FillAdvancedInfo(HWND hDlg) {
  ADVANCEDMENUINFO info = {};
  if (!GetAdvancedMenuInfo(&info, &g_stApiStatus)) {
    KW_LOG_HERE();
    LogC(u"GetAdvancedMenuInfo failed");
    return;
  }
  WCHAR szText[kTextChars];
  for (const AdvancedField& field : kFields) {
    const WORD wValue = info.rgwValues[field.nField];
    // The no-value marker is tested before the field's kind, because it applies to numbers and
    // on/off fields alike; otherwise a number would show as 65535.
    if (wValue == kNoValue) {
      LoadPackString(kStrNoValue, szText, kTextChars);
    } else if (field.kind == kOnOff) {
      // Cleared first so that an on/off value other than 0 or 1 shows as empty instead of
      // repeating the previous field's text.
      szText[0] = 0;
      if (wValue == 0) LoadPackString(kStrOff, szText, kTextChars);
      if (wValue == 1) LoadPackString(kStrOn, szText, kTextChars);
    } else {
      StringCchPrintfW(szText, kTextChars, u"%u", wValue);
    }
    SetDlgItemTextW(hDlg, field.nControl, szText);
  }

  OrloCdmaEngineeringBlock block = {};
  if (g_orlo.VekGetCdmaEngineeringInfo(&block, nullptr, nullptr, nullptr, nullptr, nullptr) == 0)
    StringCchPrintfW(szText, kTextChars, u"%u", block.bSwitch);
  else
    LoadPackString(kStrNoValue, szText, kTextChars);
  SetDlgItemTextW(hDlg, kCtlAdvancedStatus, szText);

  HWND hSwitch = GetDlgItem(hDlg, kCtlAdvancedSwitch);
  SendMessageW(hSwitch, CB_RESETCONTENT, 0, 0);
  // The position in this list is the very number ApplyAdvancedSwitch compares and sends, so the
  // order of the entries must match the ORLO_SWITCH values.
  for (LPCWSTR pszEntry : {u"Unknow", u"ON", u"OFF"})
    SendMessageW(hSwitch, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pszEntry));
  SendMessageW(hSwitch, CB_SETCURSEL, 0, 0);
}

void ApplyAdvancedSwitch(HWND hDlg) {
  SetWaitCursor();
  const LRESULT nEntry = SendDlgItemMessageW(hDlg, kCtlAdvancedSwitch, CB_GETCURSEL, 0, 0);
  // With the first entry selected, or none, no switch value is sent; the modem reset below runs in
  // either case.
  if (nEntry == ORLO_SWITCH_ON || nEntry == ORLO_SWITCH_OFF) {
    WORD wResult = 0xFFFF;
    g_orlo.VekSetCdmaOptionSwitch(static_cast<ULONG>(nEntry), kSwitchModeMask, 3, 1, &wResult);
  }
  SetEquipmentState(kEquipmentReset, &g_stApiStatus);
  // This sleeps on the dialog's own thread, so the page does not respond until the wait is over.
  Sleep(kResetWaitMs);
  SetNormalCursor();
}

BOOL InitAdvanceDlg(HWND hDlg) {
  if (!InitPageFrame(hDlg, u"InitAdvanceDlg", kStrMainTitle, kBarListPage, nullptr)) return FALSE;
  FillAdvancedInfo(hDlg);
  return TRUE;
}

BOOL CALLBACK AdvanceDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitAdvanceDlg", InitAdvanceDlg);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdSave:
          ApplyAdvancedSwitch(hDlg);
          return TRUE;
        case kCmdRefresh:
          FillAdvancedInfo(hDlg);
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kAdvancedPage = {u"CreateAdvanceDlg", u"AdvanceDlgClass", kDlgAdvanced, AdvanceDlgProc, FALSE};

}  // namespace

BOOL CreateAdvanceDlg(HWND hParent) { return RunPageDialog(kAdvancedPage, hParent); }
