// Read-only registry look-ups of the core.
#include "regquery.h"

BOOL QueryRegistryDWORD(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, DWORD* pdwValue) {
  if (!pdwValue) return FALSE;
  HKEY hKey = NULL;
  if (RegOpenKeyExW(hRoot, pszKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return FALSE;
  DWORD dwType = 0;
  DWORD dwValue = 0;
  DWORD cbValue = sizeof(dwValue);
  const LONG lResult = RegQueryValueExW(hKey, pszValue, NULL, &dwType, reinterpret_cast<LPBYTE>(&dwValue), &cbValue);
  RegCloseKey(hKey);
  // The value's type is not compared, only its size. A shorter value reads successfully but is
  // refused here as ERROR_INVALID_DATA.
  if (lResult != ERROR_SUCCESS || cbValue != sizeof(dwValue)) {
    if (lResult == ERROR_SUCCESS) SetLastError(ERROR_INVALID_DATA);
    else SetLastError((DWORD)lResult);
    return FALSE;
  }
  *pdwValue = dwValue;
  return TRUE;
}

// Features 0x13 with mask 0x3 gives 0x3. TRUE with 0 means that the word exists but has none of
// the asked bits.
BOOL GetCellularFeatures(DWORD dwMask, DWORD* pdwFeatures) {
  DWORD dwFeatures = 0;
  if (!pdwFeatures || !QueryRegistryDWORD(HKEY_CURRENT_USER, u"ControlPanel\\Phone", u"Features", &dwFeatures)) {
    return FALSE;
  }
  *pdwFeatures = dwFeatures & dwMask;
  return TRUE;
}
