// The controls of a dialog by id: text, numbers, check marks, and dialog units.
#include <cstdio>
#include <string>

#include "wm_state.h"

using namespace host::wm;

// Finds a dialog's controls by id among its direct children, and reads or changes their text,
// numbers and check marks. The helpers get a handle from GetDlgItem, which holds the lock of S()
// only for the search, and send their messages after it is released. The number functions convert
// to and from the control's text. Dialog units are converted with the base units stored in the
// dialog, while GetDialogBaseUnits gives those of the screen.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto dialog = FindOrFailLocked(hDlg);
  if (!dialog) return nullptr;
  // Ids are 16-bit in templates: 0xFFFF and -1 name the same control.
  const auto wanted = static_cast<WORD>(nIDDlgItem);
  for (HWND child : dialog->children) {
    auto window = FindLocked(child);
    if (window && static_cast<WORD>(window->id) == wanted) return child;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND hWnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  // 0 stands both for an invalid handle, where the lookup fails, and for a window without a
  // parent.
  if (!window || window->parent == nullptr) return 0;
  return static_cast<int>(window->id);
}

LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item != nullptr ? SendMessageW(item, Msg, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item != nullptr ? SetWindowTextW(item, lpString) : FALSE;
}

UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
  // Emptied first, so the caller has a terminated string even when the control is not found.
  if (lpString != nullptr && cchMax > 0) lpString[0] = u'\0';
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item != nullptr ? static_cast<UINT>(GetWindowTextW(item, lpString, cchMax)) : 0;
}

BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
  // The longest text, "-2147483648", needs 12 characters with its terminator.
  char text[16];
  if (bSigned) {
    // bSigned only changes how the bits are read: 0xFFFFFFFF is written as "-1" here and as
    // "4294967295" below.
    std::snprintf(text, sizeof(text), "%d", static_cast<int>(uValue));
  } else {
    std::snprintf(text, sizeof(text), "%u", uValue);
  }
  std::u16string wide(text, text + std::char_traits<char>::length(text));
  return SetDlgItemTextW(hDlg, nIDDlgItem, wide.c_str());
}

UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
  // Set to FALSE before anything can fail, since a returned 0 may also be a real value.
  if (lpTranslated != nullptr) *lpTranslated = FALSE;
  WCHAR text[64];
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (item == nullptr) return 0;
  GetWindowTextW(item, text, 64);
  size_t at = 0;
  while (text[at] == u' ') ++at;
  bool negative = false;
  // A sign is accepted only for signed reads. Otherwise "-5" stops at the minus with no digits and
  // is refused.
  if (bSigned && (text[at] == u'-' || text[at] == u'+')) negative = text[at++] == u'-';
  uint64_t value = 0;
  size_t digits = 0;
  for (; text[at] >= u'0' && text[at] <= u'9'; ++at, ++digits) {
    value = value * 10 + static_cast<uint64_t>(text[at] - u'0');
    // Testing after every digit also keeps the 64-bit sum from overflowing, however many digits
    // follow.
    if (value > 0xFFFFFFFFull) return 0;  // does not fit: not translated
  }
  while (text[at] == u' ') ++at;
  // Spaces around the number are fine, other text is not: " 12 " gives 12, "12a" fails.
  if (digits == 0 || text[at] != u'\0') return 0;
  // The negative side reaches one further: -2147483648 passes, +2147483648 does not.
  if (bSigned && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
  if (lpTranslated != nullptr) *lpTranslated = TRUE;
  const int64_t signedValue = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  // A negative value comes back as its 32-bit pattern: -5 is returned as 0xFFFFFFFB.
  return static_cast<UINT>(signedValue);
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  if (item == nullptr) return FALSE;
  SendMessageW(item, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  return item != nullptr ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  // Checked up front because the loop skips ids it cannot find, and a bad dialog handle would
  // otherwise end in TRUE.
  if (!IsWindow(hDlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Both ends are included. With ids 10 to 12 and 11 chosen, 10 and 12 are cleared; a chosen id
  // outside the range clears them all.
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id) {
    if (HWND item = GetDlgItem(hDlg, id))
      SendMessageW(item, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

BOOL MapDialogRect(HWND hDlg, LPRECT lpRect) {
  if (lpRect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hDlg);
  if (!window) return FALSE;
  if (!window->dialog) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const int bx = window->dialog->baseX;
  const int by = window->dialog->baseY;
  // Converts in place, with the dialog's own base: at bx = 6, a left of 10 becomes 60 / 4 = 15.
  lpRect->left = lpRect->left * bx / 4;
  lpRect->right = lpRect->right * bx / 4;
  lpRect->top = lpRect->top * by / 8;
  lpRect->bottom = lpRect->bottom * by / 8;
  return TRUE;
}

LONG GetDialogBaseUnits(void) {
  std::lock_guard<std::mutex> guard(S().lock);
  // The horizontal base is in the low word, the vertical one in the high word.
  return MAKELONG(S().screen.baseX, S().screen.baseY);
}
