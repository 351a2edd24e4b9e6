// The R-UIM call-control page: four call-forwarding numbers kept in the
// registry, and the CDMA feature codes that switch forwarding on and off,
// dialled through the cellular core's make-call request.
#include <algorithm>
#include <iterator>

#include "dialogpack/shellpanel_ids.h"
#include "shellpanel.h"
#include "tapi.h"
#include "versionpage.h"

namespace {

using namespace dialogpack::shellpanel;

// WM_TIMER brings this id back in wParam, and the page procedure ignores other timers.
constexpr UINT_PTR kAvailabilityTimer = 5124;
constexpr int kNumberChars = 260;
constexpr char16_t kCallControlKey[] = u"Software\\Halvard Inc\\RIL\\CDMACallControl";

// A button and what it dials: the feature code and either the number of its
// edit (set buttons) or fixed digits.
struct CallControlButton {
  int nButton;
  LPCWSTR pszCode;
  // Zero marks a button that dials fixed digits. OnButton and the dialog's set-up both branch on
  // this.
  int nEdit;           // set buttons: the edit whose number is dialled and stored
  LPCWSTR pszValue;    // set buttons: the edit's registry value
  LPCWSTR pszDigits;   // cancel and fixed buttons
};

// {button, feature code, edit, registry value, fixed digits}
constexpr CallControlButton kCallControlButtons[] = {
    {kCtlForwardAllSet, u"*72", kCtlForwardAll, u"ForwardAllVoiceCall", nullptr},
    {kCtlForwardAllCancel, u"*72", 0, nullptr, u"0"},
    {kCtlForwardBusySet, u"*90", kCtlForwardBusy, u"ForwardOnBusy", nullptr},
    {kCtlForwardBusyCancel, u"*90", 0, nullptr, u"0"},
    {kCtlForwardNoAnswerSet, u"*92", kCtlForwardNoAnswer, u"ForwardOnNoAnswer", nullptr},
    {kCtlForwardNoAnswerCancel, u"*92", 0, nullptr, u"0"},
    {kCtlForwardUnreachableSet, u"*68", kCtlForwardUnreachable, u"ForwardOnOutOfReach", nullptr},
    {kCtlForwardUnreachableCancel, u"*68", 0, nullptr, u"0"},
    {kCtlFixedCode1, u"*73", 0, nullptr, u"0"},
    {kCtlFixedCode2, u"*7", 0, nullptr, u"4"},
    {kCtlFixedCode3, u"*74", 0, nullptr, u"0"},
};
// Catches a row added or dropped by mistake; it checks the number of rows, not their ids.
static_assert(sizeof(kCallControlButtons) / sizeof(kCallControlButtons[0]) == 11, "buttons 9024 to 9034");

constexpr int kCallControlEdits[] = {kCtlForwardAll, kCtlForwardBusy, kCtlForwardNoAnswer, kCtlForwardUnreachable};

UINT_PTR g_CallCrlTimer = 0;

void DebugLine(LPCWSTR pszFormat, LPCWSTR pszKey, LPCWSTR pszValue, LONG lResult) {
  // StringCchPrintfW cuts a longer line short and still terminates it.
  WCHAR szLine[400];
  StringCchPrintfW(szLine, 400, pszFormat, pszKey, pszValue, lResult);
  OutputDebugStringW(szLine);
}

// The edit's number from its registry value; the edit shows an empty text when
// the value cannot be read (or is not a string).
void FillEdit(HWND hDlg, const CallControlButton& button) {
  // Zero-filled because StoreNumber writes no terminator: the characters after the value read are
  // already null.
  WCHAR szNumber[kNumberChars] = {};
  HKEY hKey = nullptr;
  LONG lResult = RegOpenKeyExW(HKEY_CURRENT_USER, kCallControlKey, 0, KEY_READ, &hKey);
  if (lResult == ERROR_SUCCESS) {
    DWORD dwType = 0;
    // 260 characters take 520 bytes, so at most 518 are read, which is 259 characters. A longer
    // value makes the query fail and the edit is shown empty.
    DWORD cb = sizeof(szNumber) - sizeof(WCHAR);  // room for the terminator stays
    lResult = RegQueryValueExW(hKey, button.pszValue, nullptr, &dwType, reinterpret_cast<BYTE*>(szNumber), &cb);
    if (lResult == ERROR_SUCCESS && dwType != REG_SZ) lResult = ERROR_INVALID_DATA;
    RegCloseKey(hKey);
  }
  if (lResult != ERROR_SUCCESS) {
    // A failed or wrongly typed read may have left bytes in the buffer, so it is cleared before it
    // reaches the edit.
    std::fill(std::begin(szNumber), std::end(szNumber), u'\0');
    DebugLine(u"Fail to read from \"%s\\%s\", dwRet = %d\r\n", kCallControlKey, button.pszValue, lResult);
  }
  szNumber[kNumberChars - 1] = 0;
  SetDlgItemTextW(hDlg, button.nEdit, szNumber);
}

// Stores the number as typed: two bytes a character, no terminator.
void StoreNumber(const CallControlButton& button, LPCWSTR pszNumber) {
  HKEY hKey = nullptr;
  LONG lResult =
      RegCreateKeyExW(HKEY_CURRENT_USER, kCallControlKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
  if (lResult == ERROR_SUCCESS) {
    // "5551234" is stored as 14 bytes. An empty text gives a value of length zero, which FillEdit
    // shows as an empty edit.
    const DWORD cb = static_cast<DWORD>(wcslen(pszNumber) * sizeof(WCHAR));
    lResult = RegSetValueExW(hKey, button.pszValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszNumber), cb);
    RegCloseKey(hKey);
  }
  if (lResult != ERROR_SUCCESS)
    DebugLine(u"Fail to write to \"%s\\%s\", dwRet = %d\r\n", kCallControlKey, button.pszValue, lResult);
}

// Only what a phone keypad can send. Spaces, hyphens and a leading plus are refused.
bool IsDialDigit(WCHAR ch) { return (ch >= u'0' && ch <= u'9') || ch == u'*' || ch == u'#'; }

// Checks the whole number before anything is dialled, then joins code and number without a
// separator: "*72" and "5551234" become "*725551234", and the cancel button's "0" gives "*720".
void SendDialStr(LPCWSTR pszCode, LPCWSTR pszNumber) {
  for (LPCWSTR p = pszNumber; *p != 0; ++p) {
    if (!IsDialDigit(*p)) {
      MessageBoxW(nullptr, u"Incorrect phone number", u"RUIM Call Control", MB_OK | MB_ICONSTOP);
      return;
    }
  }
  // The longest code has 3 characters and an edit gives at most 259, so with the terminator 263 of
  // the 268 places are used.
  WCHAR szDial[kNumberChars + 8];
  StringCchPrintfW(szDial, kNumberChars + 8, u"%s%s", pszCode, pszNumber);
  WCHAR szLine[kNumberChars + 64];
  StringCchPrintfW(szLine, kNumberChars + 64, u"SendDialStr sending command %s, g_hRIL:%x\r\n", szDial, 0);
  OutputDebugStringW(szLine);
  tapiRequestMakeCall(szDial, nullptr, nullptr, nullptr);
}

void OnButton(HWND hDlg, const CallControlButton& button) {
  // Cancel and fixed buttons touch neither an edit nor the registry.
  if (button.nEdit == 0) {
    SendDialStr(button.pszCode, button.pszDigits);
    return;
  }
  WCHAR szNumber[kNumberChars] = {};
  GetDlgItemTextW(hDlg, button.nEdit, szNumber, kNumberChars);
  // An empty edit dials nothing but is still stored below, so clearing the edit and pressing its
  // set button also clears the remembered number.
  if (szNumber[0] != 0) SendDialStr(button.pszCode, szNumber);
  StoreNumber(button, szNumber);
}

// Enables the page's controls only while the current configuration is ORLO_RTRE_RUIM. If the
// configuration can't be read, they are disabled and a timer calls this again each second until a
// read succeeds. Each activation of the page also calls it.
void UpdateCallControlAvailability(HWND hDlg) {
  BYTE bCurrent = 0;
  BYTE bConfigured = 0;
  const ULONG ulResult = g_stOrlo.GetRTREConfig(&bCurrent, &bConfigured);
  if (ulResult != 0) {
    // Drops whatever the failed call may have left, so the comparison below does not work on a
    // stale value.
    bCurrent = 0;
    // Setting a timer with the same window and id replaces the running one, so repeated failures
    // do not pile up timers.
    g_CallCrlTimer = SetTimer(hDlg, kAvailabilityTimer, 1000, nullptr);
    if (g_CallCrlTimer == 0) KWLOG_C(u"create g_CallCrlTimer timer failed :%d", GetLastError());
  } else {
    // Ends the polling after the first success. When no timer is running the call just fails, and
    // its result is not needed.
    KillTimer(hDlg, kAvailabilityTimer);
    g_CallCrlTimer = 0;
  }
  const BOOL bEnable = bCurrent == ORLO_RTRE_RUIM ? TRUE : FALSE;
  for (const CallControlButton& button : kCallControlButtons) EnableWindow(GetDlgItem(hDlg, button.nButton), bEnable);
  for (int nEdit : kCallControlEdits) EnableWindow(GetDlgItem(hDlg, nEdit), bEnable);
}

BOOL Init_RUIM_CALL_CTRL_Dlg(HWND hDlg) {
  SetPageTitle(hDlg, kStrRuimCallControlTitle);
  SetTopmostPage(hDlg);
  // Only the four set rows name an edit and a registry value; for the others FillEdit would have
  // nothing to read.
  for (const CallControlButton& button : kCallControlButtons)
    if (button.nEdit != 0) FillEdit(hDlg, button);
  return TRUE;
}

}  // namespace

// Returns TRUE for messages handled here and FALSE to leave the rest to the default handling.
// Filling the edits happens once at WM_INITDIALOG, while enabling them is left to WM_ACTIVATE and
// the timer.
BOOL RuimCallControlPageProc(HWND hDlg, UINT uMsg, WPARAM wParam) {
  switch (uMsg) {
    case WM_INITDIALOG:
      return Init_RUIM_CALL_CTRL_Dlg(hDlg);
    case WM_SIZE:
      RelayoutPage(hDlg, kDlgVersionInfo, kDlgVersionInfoWide);
      return TRUE;
    case WM_ACTIVATE:
      // Runs on deactivation too, since wParam is not examined.
      UpdateCallControlAvailability(hDlg);
      return TRUE;
    case WM_TIMER:
      if (wParam != kAvailabilityTimer) return FALSE;
      UpdateCallControlAvailability(hDlg);
      return TRUE;
    case WM_COMMAND:
      // Edits also report through WM_COMMAND, for example when their text changes; those
      // notifications stop here.
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      if (LOWORD(wParam) == kCmdDone) {
        EndDialog(hDlg, 0);
        return TRUE;
      }
      // The table is the dispatch: a new dialling button needs a row there, not a new case here.
      for (const CallControlButton& button : kCallControlButtons) {
        if (button.nButton != LOWORD(wParam)) continue;
        OnButton(hDlg, button);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}
