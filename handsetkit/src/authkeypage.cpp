// The A-key page (page index 5): stores the 26-digit authentication key and,
// on carriers other than carrier index 1, a second value in NV item 4. The
// values are never logged or shown once saved; they live in the fields and in
// the save's own buffers, which are cleared after use.
#include "commctrl.h"
#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
#include "pageframe.h"
#include "pages.h"
#include "provision.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr DWORD kOfflineWaitMs = 1000;

struct AuthKeyPage {
  HWND hMenuBar = nullptr;
  BOOL bAkeySaved = FALSE;         // an A-key save ran since the page opened
  BOOL bSecondValueSaved = FALSE;  // a second-value save ran since the page opened
};
AuthKeyPage g_authKey;

BOOL HasSecondValue() { return g_nCarrier != kCarrierPelorus; }

size_t FieldLength(HWND hDlg, int nId) { return static_cast<size_t>(GetWindowTextLengthW(GetDlgItem(hDlg, nId))); }

// "Save": the menu-bar button 308 on carrier index 1, the popup key 304 elsewhere.
void EnableSave(BOOL bEnable) {
  if (!HasSecondValue()) {
    TBBUTTONINFOW button = {};
    button.cbSize = sizeof(button);
    button.dwMask = TBIF_STATE;
    button.fsState = static_cast<BYTE>(bEnable ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE);
    SendMessageW(g_authKey.hMenuBar, TB_SETBUTTONINFOW, kCmdSaveAuthKey, reinterpret_cast<LPARAM>(&button));
  } else {
    EnableBarCommand(g_authKey.hMenuBar, kCmdAuthKeyMenu, bEnable);
  }
}

// The leave command as the page names it for its mode.
UINT LeaveCommand() { return g_bListMode ? kCmdExit : kCmdDone; }

// Everything the user could act on while a save runs.
void EnableControls(HWND hDlg, BOOL bEnable) {
  EnableWindow(GetDlgItem(hDlg, kCtlAuthKey), bEnable);
  EnableWindow(GetDlgItem(hDlg, kCtlSecondValue), bEnable);
  EnableBarCommand(g_authKey.hMenuBar, LeaveCommand(), bEnable);
  if (!bEnable) EnableSave(FALSE);
}

void FocusField(HWND hDlg, int nId) { SetFocus(GetDlgItem(hDlg, nId)); }

// Takes the radio offline for a save; FALSE (and the modem reset) when it
// does not go.
BOOL GoOffline(HWND hDlg, int nField) {
  SetEquipmentState(kEquipmentOffline, &g_stApiStatus);
  Sleep(kOfflineWaitMs);
  RefreshRilStatus();
  if (g_stRilStatus.m_dwPowerState == kPowerOffline) return TRUE;
  SetEquipmentState(kEquipmentReset, &g_stApiStatus);
  KW_LOG_HERE();
  LogC(u"Power is not offline %d", g_stRilStatus.m_dwPowerState);
  SetNormalCursor();
  FocusField(hDlg, nField);
  return FALSE;
}

// A save the modem refused: the user is told, the radio comes back on (the
// modem is not reset as after a save) and the SPC stays accepted.
void ReportSaveFailure(HWND hDlg, LPCWSTR pszWhat) {
  SetEquipmentState(kEquipmentOn, &g_stApiStatus);
  WCHAR szText[kTextChars];
  WCHAR szCaption[kTextChars];
  StringCchPrintfW(szText, kTextChars, u"The %s was not saved: %s", pszWhat, g_stApiStatus.text);
  LoadPackString(kStrAuthKeyTitle, szCaption, kTextChars);
  MessageBoxW(hDlg, szText, szCaption, MB_OK | MB_ICONHAND);
}

void SaveAuthKey(HWND hDlg) {
  g_authKey.bAkeySaved = FALSE;
  g_authKey.bSecondValueSaved = FALSE;
  SetWaitCursor();
  WCHAR szKey[kAuthKeyChars + 2] = {};
  GetDlgItemTextW(hDlg, kCtlAuthKey, szKey, static_cast<int>(std::size(szKey)));
  if (wcslen(szKey) != kAuthKeyChars) {
    ClearSecret(szKey, sizeof(szKey));
    SetNormalCursor();
    FocusField(hDlg, kCtlAuthKey);
    return;
  }
  if (!GoOffline(hDlg, kCtlAuthKey)) {
    ClearSecret(szKey, sizeof(szKey));
    return;
  }

  EnableControls(hDlg, FALSE);
  g_authKey.bAkeySaved = TRUE;
  SetDlgItemTextW(hDlg, kCtlAuthKey, u"");
  const BOOL bSaved = SaveAkey(szKey, &g_stApiStatus);
  if (!bSaved) {
    KW_LOG_HERE();
    LogC(u"SaveAkey failed %d", g_stApiStatus.code);
    SetDlgItemTextW(hDlg, kCtlAuthKey, szKey);  // kept for another try
  }
  ClearSecret(szKey, sizeof(szKey));
  EnableControls(hDlg, TRUE);
  if (bSaved) {
    g_bSpcValidated = FALSE;  // the next protected page asks for the SPC again
    SetEquipmentState(kEquipmentReset, &g_stApiStatus);
    EnableSave(FALSE);
  } else {
    ReportSaveFailure(hDlg, u"A-key");
    EnableSave(TRUE);
  }
  SetNormalCursor();
  FocusField(hDlg, kCtlAuthKey);
}

void ShowSecondValueRefused(HWND hDlg) {
  WCHAR szText[kTextChars];
  WCHAR szCaption[kTextChars];
  LoadPackString(kStrSecondValueRefused, szText, kTextChars);
  LoadPackString(kStrSecondValueCaption, szCaption, kTextChars);
  MessageBoxW(hDlg, szText, szCaption, MB_ICONINFORMATION);
  FocusField(hDlg, kCtlSecondValue);
}

void SaveSecondValue(HWND hDlg) {
  g_authKey.bAkeySaved = FALSE;
  g_authKey.bSecondValueSaved = FALSE;
  WCHAR szValue[kSecondValueChars + 2] = {};
  GetDlgItemTextW(hDlg, kCtlSecondValue, szValue, static_cast<int>(std::size(szValue)));
  DWORD dwValue = 0;
  const BOOL bParsed = ParseSecondValue(szValue, &dwValue);
  ClearSecret(szValue, sizeof(szValue));
  if (!bParsed) {
    ShowSecondValueRefused(hDlg);
    return;
  }
  SetWaitCursor();
  if (!GoOffline(hDlg, kCtlSecondValue)) return;

  EnableControls(hDlg, FALSE);
  g_authKey.bSecondValueSaved = TRUE;
  BYTE rgbRecord[kNvItem4Bytes];
  BuildNvItem4(dwValue, rgbRecord);
  const BOOL bSaved = WriteNv(kNvItemSecondValue, 0, kNvItem4Bytes, rgbRecord, &g_stApiStatus);
  ClearSecret(rgbRecord, sizeof(rgbRecord));
  dwValue = 0;
  EnableControls(hDlg, TRUE);
  if (bSaved) {
    g_bSpcValidated = FALSE;
    SetDlgItemTextW(hDlg, kCtlSecondValue, u"");
    SetEquipmentState(kEquipmentReset, &g_stApiStatus);
  } else {
    KW_LOG_HERE();
    LogC(u"WriteNv of the second value failed %d", g_stApiStatus.code);
    ReportSaveFailure(hDlg, u"value");
  }
  EnableSave(FieldLength(hDlg, kCtlAuthKey) == kAuthKeyChars);
  SetNormalCursor();
  FocusField(hDlg, kCtlSecondValue);
}

void OnMenuPopup(HWND hDlg, HMENU hPopup) {
  if (!HasSecondValue()) return;
  const size_t valueLength = FieldLength(hDlg, kCtlSecondValue);
  EnableMenuItem(hPopup, kCmdSaveSecondValue,
                 MF_BYCOMMAND | (valueLength >= 1 && valueLength <= kSecondValueChars ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(hPopup, kCmdSaveAuthKey,
                 MF_BYCOMMAND | (FieldLength(hDlg, kCtlAuthKey) == kAuthKeyChars ? MF_ENABLED : MF_GRAYED));
}

BOOL InitAuthKeyDlg(HWND hDlg) {
  g_authKey = AuthKeyPage{};
  const BOOL bPelorus = g_nCarrier == kCarrierPelorus;
  const UINT uBar = g_bListMode ? (bPelorus ? kBarAuthKeyPelorusList : kBarAuthKeyList)
                                : (bPelorus ? kBarAuthKeyPelorusDirect : kBarAuthKeyDirect);
  if (!InitPageFrame(hDlg, u"InitAuthKeyDlg", kStrAuthKeyTitle, uBar, &g_authKey.hMenuBar)) return FALSE;
  ShowWindow(g_authKey.hMenuBar, SW_SHOW);
  SetFocus(hDlg);
  SetDlgItemTextFromPack(hDlg, kCtlAuthKeyLabel, kStrAuthKeyLabel);
  SetDlgItemTextFromPack(hDlg, kCtlSecondValueLabel, kStrSecondValueLabel);
  SetLimitText(GetDlgItem(hDlg, kCtlAuthKey), kAuthKeyChars);
  SetLimitText(GetDlgItem(hDlg, kCtlSecondValue), kSecondValueChars);
  SetDlgItemTextW(hDlg, kCtlAuthKey, u"");
  SetDlgItemTextW(hDlg, kCtlSecondValue, u"");
  const int nShow = HasSecondValue() ? SW_SHOW : SW_HIDE;
  ShowWindow(GetDlgItem(hDlg, kCtlSecondValue), nShow);
  ShowWindow(GetDlgItem(hDlg, kCtlSecondValueLabel), nShow);
  EnableSave(FALSE);
  FocusField(hDlg, kCtlAuthKey);
  g_hActiveDlg = hDlg;
  return TRUE;
}

BOOL CALLBACK AuthKeyDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == g_messages[linkwarden::RIL_STATUS_CHANGED]) {
    RefreshRilStatus();
    return TRUE;
  }
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitAuthKeyDlg", InitAuthKeyDlg);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdSaveAuthKey:
          SaveAuthKey(hDlg);
          return TRUE;
        case kCmdSaveSecondValue:
          if (HasSecondValue()) SaveSecondValue(hDlg);
          return TRUE;
        case kCtlAuthKey:
          if (HIWORD(wParam) == EN_CHANGE) {
            EnableSave(FieldLength(hDlg, kCtlAuthKey) == kAuthKeyChars);
            FocusField(hDlg, kCtlAuthKey);
          }
          return TRUE;
        case kCtlSecondValue:
          if (HIWORD(wParam) == EN_CHANGE && HasSecondValue()) EnableSave(FieldLength(hDlg, kCtlSecondValue) != 0);
          return TRUE;
        default:
          break;
      }
      break;
    case WM_INITMENUPOPUP:
      OnMenuPopup(hDlg, reinterpret_cast<HMENU>(wParam));
      return TRUE;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) EndDialog(hDlg, 0);
      return TRUE;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kAuthKeyPage = {u"CreateAuthKeyDlg", u"AuthKeyClass", kDlgAuthKey, AuthKeyDlgProc, TRUE};

}  // namespace

BOOL CreateAuthKeyDlg(HWND hParent) { return RunPageDialog(kAuthKeyPage, hParent); }
