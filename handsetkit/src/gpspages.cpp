// The GPS pages: the data page (page index 20) runs a tracking session and
// shows the last fix; the settings page (index 19) edits the position
// engine's parameters and resets the modem so that it takes them.
#include <cstring>

#include "dialogpack/handsetkit_ids.h"
#include "gpsrows.h"
#include "handsetkit.h"
#include "pageframe.h"
#include "pages.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr DWORD kPositionBytes = 60;
// Passed to StartLBTrackSession ahead of the five session values; it equals six DWORDs, the size
// itself included: 6 * 4 = 24.
constexpr DWORD kSessionBytes = 24;
constexpr LONG kStartAlreadyRunning1 = 1063;
constexpr LONG kStartAlreadyRunning2 = 1064;

void SetWaitingCursor(BOOL bWait) {
  if (bWait)
    SetWaitCursor();
  else
    SetNormalCursor();
}

// Refills a combo box from wCount consecutive string ids. The reset first keeps a second call from
// doubling the entries. Each entry's item data is its offset from the first string, so a count of
// 3 gives 0, 1 and 2, and ChoiceData returns that offset.
void FillChoice(HWND hDlg, int nControl, WORD wFirstString, WORD wCount) {
  HWND hCombo = GetDlgItem(hDlg, nControl);
  SendMessageW(hCombo, CB_RESETCONTENT, 0, 0);
  WCHAR szText[kTextChars];
  for (WORD i = 0; i < wCount; ++i) {
    LoadPackString(wFirstString + i, szText, kTextChars);
    const LRESULT nIndex = SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szText));
    // Uses the position CB_ADDSTRING returned, so the data stays with its text wherever the box
    // put the entry.
    SendMessageW(hCombo, CB_SETITEMDATA, nIndex, i);
  }
}

// The selected entry's item data, or `dwCurrent` without a selection.
DWORD ChoiceData(HWND hDlg, int nControl, DWORD dwCurrent) {
  const LRESULT nIndex = SendDlgItemMessageW(hDlg, nControl, CB_GETCURSEL, 0, 0);
  if (nIndex == CB_ERR) return dwCurrent;
  return static_cast<DWORD>(SendDlgItemMessageW(hDlg, nControl, CB_GETITEMDATA, nIndex, 0));
}

// ---- GPS data page ----

struct Session {
  // Counts from 1 while the combo box counts from 0, so the default of 2 selects the second entry.
  DWORD dwFixMode = 2;
  DWORD dwFirst = 1;
  DWORD dwSecond = 0;
  DWORD dwCount = 1;
  DWORD dwFourth = 0;
};

// Everything the data page shows, kept in one global that InitGpsDataDlgClass resets as a whole.
// The modem messages and the commands change it, and DisplayGpsData copies it to the controls.
struct GpsDataPage {
  // Decides which of Start and Stop the menu offers; it follows both the commands' results and the
  // modem's begin and done messages.
  BOOL bIdle = TRUE;
  Session session;
  // Word 0 takes the byte count; FormatPosition reads latitude from word 1, longitude from word 2
  // and the fix time from word 3.
  DWORD rgdwPosition[RIL_PD_DATA_WORDS] = {};
  WCHAR szState[kTextChars] = {};
  WCHAR szEndReason[kTextChars] = {};
  WCHAR szTime[kTextChars] = {};
  WCHAR szLatitude[kTextChars] = {};
  WCHAR szLongitude[kTextChars] = {};
};
GpsDataPage g_gpsData;

constexpr int kSessionInputs[] = {kCtlFixMode, kCtlSessionValue1, kCtlSessionValue2, kCtlSessionCount,
                                  kCtlSessionValue4};

void FormatPosition() {
  FormatGpsTime(g_gpsData.rgdwPosition[3], g_gpsData.szTime, kTextChars);
  // The words are unsigned, so the cast brings back the sign of a southern or western value.
  FormatCoordinate(static_cast<LONG>(g_gpsData.rgdwPosition[1]), g_gpsData.szLatitude, kTextChars);
  FormatCoordinate(static_cast<LONG>(g_gpsData.rgdwPosition[2]), g_gpsData.szLongitude, kTextChars);
}

// Asks for the position and then fetches it into the page's words. When the request fails the
// texts stay as they were, and the cursor is put back on both paths.
void ReadPosition() {
  SetWaitingCursor(TRUE);
  // Set before the fetch. The RIL_PDSM_PD_DATA handler fetches into the same array without setting
  // it again, so it relies on this call having run at page start.
  g_gpsData.rgdwPosition[0] = kPositionBytes;
  if (ReadPDSMPAData(&g_stApiStatus)) {
    GetRilPDData(g_gpsData.rgdwPosition, &g_stApiStatus);
    FormatPosition();
  } else {
    KW_LOG_HERE();
    LogC(u"ReadPDSMPAData Failed Errcode=%d Err=%s", g_stApiStatus.code, g_stApiStatus.text);
  }
  SetWaitingCursor(FALSE);
}

// Also writes the session inputs, from the stored session: anything typed since the last
// StartSession is replaced by the stored values.
void DisplayGpsData(HWND hDlg) {
  SetDlgItemTextW(hDlg, kCtlGpsState, g_gpsData.szState);
  SetDlgItemTextW(hDlg, kCtlGpsEndReason, g_gpsData.szEndReason);
  SetDlgItemTextW(hDlg, kCtlGpsTime, g_gpsData.szTime);
  SetDlgItemTextW(hDlg, kCtlGpsLatitude, g_gpsData.szLatitude);
  SetDlgItemTextW(hDlg, kCtlGpsLongitude, g_gpsData.szLongitude);
  SendDlgItemMessageW(hDlg, kCtlFixMode, CB_SETCURSEL, g_gpsData.session.dwFixMode - 1, 0);
  SetDlgItemInt(hDlg, kCtlSessionValue1, g_gpsData.session.dwFirst, FALSE);
  SetDlgItemInt(hDlg, kCtlSessionValue2, g_gpsData.session.dwSecond, FALSE);
  SetDlgItemInt(hDlg, kCtlSessionCount, g_gpsData.session.dwCount, FALSE);
  SetDlgItemInt(hDlg, kCtlSessionValue4, g_gpsData.session.dwFourth, FALSE);
}

void ClearTexts() {
  g_gpsData.szState[0] = 0;
  g_gpsData.szEndReason[0] = 0;
  g_gpsData.szTime[0] = 0;
  g_gpsData.szLatitude[0] = 0;
  g_gpsData.szLongitude[0] = 0;
}

void EnableInputs(HWND hDlg, BOOL bEnable) {
  for (int nControl : kSessionInputs) EnableWindow(GetDlgItem(hDlg, nControl), bEnable);
}

// Text that does not start with a number, empty text included, reads as 0; "12ab" reads as 12.
LONG EditValue(HWND hDlg, int nControl) {
  WCHAR szText[kTextChars];
  GetDlgItemTextW(hDlg, nControl, szText, kTextChars);
  return _wtol(szText);
}

void StartSession(HWND hDlg) {
  // Tested before the inputs are disabled, so a refused count can still be edited. An empty field
  // counts as 0 and is refused as well.
  if (EditValue(hDlg, kCtlSessionCount) == 0) {
    MessageBoxW(hDlg, u"Count number must be greater than 0.", u"LBS Session", MB_ICONEXCLAMATION);
    return;
  }
  EnableInputs(hDlg, FALSE);
  Session& s = g_gpsData.session;
  // Converts to the box's 0-based data and back. The third entry has data 2 and gives mode 3; with
  // nothing selected a stored 2 goes in as 1 and comes out as 2 again.
  s.dwFixMode = ChoiceData(hDlg, kCtlFixMode, s.dwFixMode - 1) + 1;
  s.dwFirst = static_cast<DWORD>(EditValue(hDlg, kCtlSessionValue1));
  s.dwSecond = static_cast<DWORD>(EditValue(hDlg, kCtlSessionValue2));
  s.dwCount = static_cast<DWORD>(EditValue(hDlg, kCtlSessionCount));
  s.dwFourth = static_cast<DWORD>(EditValue(hDlg, kCtlSessionValue4));
  if (StartLBTrackSession(kSessionBytes, s.dwFixMode, s.dwFirst, s.dwSecond, s.dwCount, s.dwFourth, &g_stApiStatus)) {
    // Set without waiting for the begin message, so the menu offers Stop as soon as the request is
    // accepted.
    g_gpsData.bIdle = FALSE;
    return;
  }
  // The engine's "already running" answers leave a session running.
  g_gpsData.bIdle = !(g_stApiStatus.code == kStartAlreadyRunning1 || g_stApiStatus.code == kStartAlreadyRunning2);
  KW_LOG_HERE();
  LogC(u"StartLBTrackSession Failed Errcode=%d Err=%s", g_stApiStatus.code, g_stApiStatus.text);
}

// Serves both Stop and Done. If the modem refuses, bIdle keeps its value, so a running session can
// still be stopped from the menu; the inputs are enabled and the texts cleared either way.
void EndSession(HWND hDlg) {
  if (EndLBTrackSession(0, 0, &g_stApiStatus)) {
    g_gpsData.bIdle = TRUE;
  } else {
    KW_LOG_HERE();
    LogC(u"EndLBTrackSession Failed Errcode=%d Err=%s", g_stApiStatus.code, g_stApiStatus.text);
  }
  EnableInputs(hDlg, TRUE);
  // Must come before DisplayGpsData, which would otherwise show the old fix again.
  ClearTexts();
  DisplayGpsData(hDlg);
}

BOOL InitGpsDataDlgClass(HWND hDlg) {
  g_gpsData = GpsDataPage{};
  HWND hMenuBar = nullptr;
  if (!InitPageFrame(hDlg, u"InitGpsDataDlgClass", kStrGpsDataTitle, kBarSession, &hMenuBar)) return FALSE;
  ShowWindow(hMenuBar, SW_SHOW);
  // Both notifications started here are stopped again by the Done command.
  StartPDSMLocNotifstatus(&g_stApiStatus);
  StartPDSMDldNotifstatus(&g_stApiStatus);
  // The box needs its entries before DisplayGpsData can select one by index.
  FillChoice(hDlg, kCtlFixMode, kStrFixMode1, kStrFixModeCount);
  ReadPosition();
  DisplayGpsData(hDlg);
  return TRUE;
}

BOOL CALLBACK GpsDataDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == g_messages[linkwarden::RIL_PDSM_PD_DATA]) {
    // The message announces the data, so it is fetched directly, without the ReadPDSMPAData
    // request that ReadPosition makes first.
    GetRilPDData(g_gpsData.rgdwPosition, &g_stApiStatus);
    FormatPosition();
    DisplayGpsData(hDlg);
    return TRUE;
  }
  // Marks the session over and unlocks the inputs, while the last fix stays on the page.
  if (uMsg == g_messages[linkwarden::RIL_PDSM_PD_DONE]) {
    StringCchCopyW(g_gpsData.szState, kTextChars, u"Inactive");
    SetDlgItemTextW(hDlg, kCtlGpsState, g_gpsData.szState);
    g_gpsData.bIdle = TRUE;
    EnableInputs(hDlg, TRUE);
    return TRUE;
  }
  if (uMsg == g_messages[linkwarden::RIL_PDSM_PD_END]) {
    // Only the end reasons the resources name have a text.
    g_gpsData.szEndReason[0] = 0;
    // The texts have consecutive ids, so reason 2 loads kStrGpsEndReason0 + 2. A reason at or
    // above the count leaves the field empty.
    if (wParam < kStrGpsEndReasonCount)
      LoadPackString(static_cast<UINT>(kStrGpsEndReason0 + wParam), g_gpsData.szEndReason, kTextChars);
    SetDlgItemTextW(hDlg, kCtlGpsEndReason, g_gpsData.szEndReason);
    return TRUE;
  }
  if (uMsg == g_messages[linkwarden::RIL_PDSM_PD_BEGIN]) {
    StringCchCopyW(g_gpsData.szState, kTextChars, u"Active");
    SetDlgItemTextW(hDlg, kCtlGpsState, g_gpsData.szState);
    g_gpsData.bIdle = FALSE;
    return TRUE;
  }
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitGpsDataDlgClass", InitGpsDataDlgClass);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdStart:
          StartSession(hDlg);
          return TRUE;
        case kCmdStop:
          EndSession(hDlg);
          return TRUE;
        case kCmdDone:
          // The session is ended while the notifications are still on, and the page goes last
          // because EndSession still writes to its controls.
          EndSession(hDlg);
          StopPDSMLocNotifstatus(&g_stApiStatus);
          StopPDSMDldNotifstatus(&g_stApiStatus);
          EndPageToList(hDlg);
          return TRUE;
        default:
          break;
      }
      break;
    // The items are set each time a menu opens, so code that changes bIdle need not touch the
    // menu.
    case WM_INITMENUPOPUP: {
      HMENU hPopup = reinterpret_cast<HMENU>(wParam);
      EnableMenuItem(hPopup, kCmdStart, MF_BYCOMMAND | (g_gpsData.bIdle ? MF_ENABLED : MF_GRAYED));
      EnableMenuItem(hPopup, kCmdStop, MF_BYCOMMAND | (g_gpsData.bIdle ? MF_GRAYED : MF_ENABLED));
      return TRUE;
    }
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

// ---- GPS settings page ----

struct OptionList {
  int nControl;
  WORD wFirstString;
  WORD wCount;
};
// Entry i belongs to rgdwOption[i] in both ShowGpsSettings and GetdataFromCtrls, so the order here
// must match the record. An option's value is the offset of its string: the second list gives 0 or
// 1.
constexpr OptionList kOptionLists[4] = {
    {kCtlGpsOption1, kStrGpsOption1First, 4},
    {kCtlGpsOption2, kStrGpsOption2First, 2},
    {kCtlGpsOption3, kStrGpsOption3First, 3},
    {kCtlGpsOption4, kStrGpsOption4First, 4},
};

// Lives longer than the page. Saving edits this copy, so bytes without a control, such as
// bReserved, go back as they were read.
GpsParameters g_gpsParameters = {};

// Selects options by position, which matches the item data as long as the boxes keep the order in
// which FillChoice added the strings.
void ShowGpsSettings(HWND hDlg) {
  const GpsParameters& p = g_gpsParameters;
  for (int i = 0; i < 4; ++i)
    SendDlgItemMessageW(hDlg, kOptionLists[i].nControl, CB_SETCURSEL, p.rgdwOption[i], 0);
  SetDlgItemTextW(hDlg, kCtlServerAddress, DWORD2IP(p.dwAddress));
  SetDlgItemInt(hDlg, kCtlServerPort, p.dwPort, FALSE);
  SetDlgItemInt(hDlg, kCtlGpsNumber, p.dwNumber, FALSE);
  CheckDlgButton(hDlg, kCtlGpsFlag, p.bFlag != 0 ? BST_CHECKED : BST_UNCHECKED);
  // A mode of 0 becomes -1 here, which clears the selection.
  SendDlgItemMessageW(hDlg, kCtlFixMode, CB_SETCURSEL, static_cast<WPARAM>(p.wFixMode) - 1, 0);
}

BOOL InitGpsSettingsDlgClass(HWND hDlg) {
  HWND hMenuBar = nullptr;
  if (!InitPageFrame(hDlg, u"InitGpsSettingsDlgClass", kStrGpsSettingsTitle, kBarListPage, &hMenuBar)) return FALSE;
  ShowWindow(hMenuBar, SW_SHOW);
  SetWaitingCursor(TRUE);
  // The size is filled in before the record is handed over for reading.
  g_gpsParameters.dwSize = sizeof(GpsParameters);
  // After a failed read the page still opens, showing what g_gpsParameters already held: zeros, or
  // the values of an earlier visit.
  if (ReadPDSMPAParam(&g_stApiStatus)) {
    GetRilPAParam(reinterpret_cast<PDSMPAPARAM*>(&g_gpsParameters), &g_stApiStatus);
  } else {
    KW_LOG_HERE();
    LogC(u"ReadPDSMPAParam Failed Errcode=%d Err=%s", g_stApiStatus.code, g_stApiStatus.text);
  }
  SetWaitingCursor(FALSE);
  // Filled before ShowGpsSettings, whose selections would find no entries otherwise.
  for (const OptionList& list : kOptionLists) FillChoice(hDlg, list.nControl, list.wFirstString, list.wCount);
  FillChoice(hDlg, kCtlFixMode, kStrFixMode1, kStrFixModeCount);
  ShowGpsSettings(hDlg);
  return TRUE;
}

// The controls into the record; FALSE (and the user told) for a port or an
// address that is not well formed.
BOOL GetdataFromCtrls(HWND hDlg) {
  GpsParameters& p = g_gpsParameters;
  for (int i = 0; i < 4; ++i) p.rgdwOption[i] = ChoiceData(hDlg, kOptionLists[i].nControl, p.rgdwOption[i]);
  WCHAR szText[kTextChars];
  GetDlgItemTextW(hDlg, kCtlServerPort, szText, kTextChars);
  DWORD dwPort = 0;
  if (!ParseGpsPort(szText, &dwPort)) {
    KW_LOG_HERE();
    LogC(u"GetdataFromCtrls:: User has entered an incorrect port ID format");
    MessageBoxW(nullptr,
                u"You have entered an invalid Port ID. Please enter the Port ID in the following format: 'xxxx' where "
                u"x is an integer between 0 and 9.",
                u"Error", MB_SETFOREGROUND);
    return FALSE;
  }
  GetDlgItemTextW(hDlg, kCtlServerAddress, szText, kTextChars);
  DWORD dwAddress = 0;
  if (!ParseGpsAddress(szText, &dwAddress)) {
    KW_LOG_HERE();
    LogC(u"GetdataFromCtrls:: User has entered an incorrect IP address format");
    MessageBoxW(nullptr,
                u"You have entered an invalid IP address. Please enter the IP address in the following format: "
                u"'xxx.xxx.xxx.xxx' where x is an integer between 0 and 9.",
                u"Error", MB_SETFOREGROUND);
    return FALSE;
  }
  // Stored only once both have parsed, so a bad address does not let a new port through. The four
  // options are already in the record by then.
  p.dwPort = dwPort;
  p.dwAddress = dwAddress;
  GetDlgItemTextW(hDlg, kCtlGpsNumber, szText, kTextChars);
  p.dwNumber = static_cast<DWORD>(_wtol(szText));
  p.bFlag = IsDlgButtonChecked(hDlg, kCtlGpsFlag) == BST_CHECKED ? 1 : 0;
  // With nothing selected the stored mode survives, even 0: 0 - 1u wraps to 0xFFFFFFFF, and adding
  // 1 gives 0 again.
  p.wFixMode = static_cast<WORD>(ChoiceData(hDlg, kCtlFixMode, p.wFixMode - 1u) + 1);
  KW_LOG_HERE();
  LogC(u"About to save FixMode = %d", p.wFixMode);
  return TRUE;
}

// Takes the controls into the record, sends it to the modem and, only if the modem accepted it,
// resets the modem. Fields that were refused reach neither the modem nor the reset.
void SaveGpsSettings(HWND hDlg) {
  SetWaitingCursor(TRUE);
  BOOL bSaved = FALSE;
  const BOOL bChecked = GetdataFromCtrls(hDlg);
  if (bChecked) {
    g_gpsParameters.dwSize = sizeof(GpsParameters);
    PDSMPAPARAM param = {};
    // The record and PDSMPAPARAM are separate types of equal size, as gpsrows.h asserts, so the
    // bytes are copied across whole.
    std::memcpy(&param, &g_gpsParameters, sizeof(param));
    bSaved = SetPDSMPAParam(param, &g_stApiStatus);
    if (!bSaved) {
      KW_LOG_HERE();
      LogC(u"SaveGpsSettings:: SetPDSMPAParam Failed Errcode=%d Err=%s", g_stApiStatus.code, g_stApiStatus.text);
    }
  } else {
    KW_LOG_HERE();
    LogC(u"SaveGpsSettings:: GPS settings are not saved");
  }
  SetWaitingCursor(FALSE);
  if (bSaved) {
    // A failed reset is only logged; the user gets no message for it.
    if (!SetEquipmentState(kEquipmentReset, &g_stApiStatus)) {
      KW_LOG_HERE();
      LogC(u"HandsetKit: Failed to reset the modem: ErrorCode = %d, ErrorDescription = %s", g_stApiStatus.code,
           g_stApiStatus.text);
    }
  } else {
    KW_LOG_HERE();
    LogC(u"HandsetKit: Failed to save GPS settings");
    // The user hears of a save the modem refused, as on the System page;
    // fields the page refused have had their own message already.
    if (bChecked) {
      WCHAR szText[kTextChars];
      // g_stApiStatus still describes the refused save, since the reset that would overwrite it is
      // skipped on this path.
      StringCchPrintfW(szText, kTextChars, u"The GPS settings were not saved: %s", g_stApiStatus.text);
      MessageBoxW(hDlg, szText, u"", MB_OK | MB_ICONHAND);
    }
  }
}

BOOL CALLBACK GpsSettingsDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitGpsSettingsDlgClass", InitGpsSettingsDlgClass);
    case WM_COMMAND:
      if (LOWORD(wParam) == kCmdSave) {
        SaveGpsSettings(hDlg);
        return TRUE;
      }
      break;
    default:
      break;
  }
  // Commands other than Save, Done among them, are left to the shared page handler.
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kGpsDataPage = {u"CreateGpsDataDlg", u"GPSDataDlgClass", kDlgGpsData, GpsDataDlgProc, FALSE};
const PageDialog kGpsSettingsPage = {u"CreateGpsSettingsDlg", u"GPSSettingsDlgClass", kDlgGpsSettings,
                                     GpsSettingsDlgProc, FALSE};

}  // namespace

BOOL CreateGpsDataDlg(HWND hParent) { return RunPageDialog(kGpsDataPage, hParent); }
BOOL CreateGpsSettingsDlg(HWND hParent) { return RunPageDialog(kGpsSettingsPage, hParent); }
