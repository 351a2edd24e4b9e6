// Product settings under the maker root, and the data port of the driver.
#include "kw_carrier.h"
#include "kw_registry.h"

namespace {

// Reads and writes single registry values through the KWAI_ functions, which put the maker root in
// front of the path, so a null path stands for that root itself. GetSystemDword serves the values
// under "System" and stores a 0 when its read fails, while GetRootDword only reads.
// EnableCarrierLogo bypasses the maker root and opens a shell key directly. Nothing is cached
// here: a getter goes to the registry again on each call.
constexpr WCHAR kSystem[] = u"System";

// A DWORD of "System"; a missing value reads as 0 and is written back as 0.
DWORD GetSystemDword(LPCWSTR pszName) {
  DWORD dwValue = 0;
  if (KWAI_GetRegValue(HKEY_CURRENT_USER, kSystem, pszName, dwValue) != ERROR_SUCCESS) {
    // The cast selects the DWORD overload, since a plain 0 would fit the string pointer as well.
    // The write also creates the "System" key if needed.
    KWAI_SetRegValue(HKEY_CURRENT_USER, kSystem, pszName, static_cast<DWORD>(0));
    dwValue = 0;
  }
  return dwValue;
}

// A DWORD of the maker root itself, 0 when missing.
DWORD GetRootDword(LPCWSTR pszName) {
  DWORD dwValue = 0;
  // The result can be ignored because the DWORD form sets the value to 0 on failure.
  KWAI_GetRegValue(HKEY_CURRENT_USER, nullptr, pszName, dwValue);
  return dwValue;
}

}  // namespace

DWORD GetAutoUpdateTime() { return GetSystemDword(u"AutoUpdateTime"); }
void SetAutoUpdateTime(int nValue) {
  KWAI_SetRegValue(HKEY_CURRENT_USER, kSystem, u"AutoUpdateTime", static_cast<DWORD>(nValue));
}

DWORD GetAutoUpdateTimeUI() { return GetSystemDword(u"AutoUpdateTimeUI"); }
void SetAutoUpdateTimeUI(DWORD dwValue) { KWAI_SetRegValue(HKEY_CURRENT_USER, kSystem, u"AutoUpdateTimeUI", dwValue); }

DWORD GetCallGuardReg() { return GetSystemDword(u"RoamGuard"); }
void SetCallGuardReg(DWORD dwValue) { KWAI_SetRegValue(HKEY_CURRENT_USER, kSystem, u"RoamGuard", dwValue); }

// The caller's buffer must hold MAX_PATH characters, as no size is passed in. A longer text is cut
// to 259 characters and reported as KW_REG_TRUNCATED.
LONG GetSpecialNumber(LPWSTR pszNumber) {
  if (pszNumber == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD cch = MAX_PATH;
  return KWAI_GetRegValue(HKEY_CURRENT_USER, kSystem, u"SpecialNumber", pszNumber, &cch);
}

LONG SetSpecialNumber(LPCWSTR pszNumber) {
  // Refused here, before the write could create the key.
  if (pszNumber == nullptr) return ERROR_INVALID_PARAMETER;
  return KWAI_SetRegValue(HKEY_CURRENT_USER, kSystem, u"SpecialNumber", pszNumber);
}

DWORD GetSetupGuideDisabled() { return GetRootDword(u"DisableAutoSetupGuide"); }
void SetSetupGuideDisabled(DWORD dwValue) {
  KWAI_SetRegValue(HKEY_CURRENT_USER, nullptr, u"DisableAutoSetupGuide", dwValue);
}

BOOL GetMdnLen(DWORD& dwLen) {
  const DWORD dwValue = GetRootDword(u"MDNLen");
  // A missing value and a stored 0 both give 10; a stored 7 gives 7.
  dwLen = (dwValue == 0) ? 10 : dwValue;
  return TRUE;
}

BOOL IsConsumerProduct() { return GetRootDword(u"CarrierProduct") == 1 ? TRUE : FALSE; }

DWORD GetLogoTestReg() { return GetRootDword(u"DisableUIExt"); }

BOOL GetProductFeatures(DWORD& dwFeatures) {
  DWORD dwValue = 0;
  // Unlike GetRootDword this tells a missing value from a stored 0, and on failure dwFeatures
  // keeps what the caller had in it.
  if (KWAI_GetRegValue(HKEY_CURRENT_USER, nullptr, u"FeaturesSupported", dwValue) != ERROR_SUCCESS) return FALSE;
  dwFeatures = dwValue;
  return TRUE;
}

// Both outputs are written only after all three reads have succeeded. Prefix "COM" with index 7
// gives "COM7:"; pszPort needs room for KW_DATA_PORT_CHARS characters.
BOOL GetDataPortDetails(LPWSTR pszPort, DWORD& dwBaud) {
  if (pszPort == nullptr) return FALSE;
  WCHAR szPrefix[100];  // up to 99 characters
  DWORD cch = 100;
  DWORD dwIndex = 0;
  DWORD dwBaudRate = 0;
  if (KWAI_GetRegValue(HKEY_CURRENT_USER, u"RIL\\CDMAData", u"Prefix", szPrefix, &cch) != ERROR_SUCCESS) return FALSE;
  if (KWAI_GetRegValue(HKEY_CURRENT_USER, u"RIL\\CDMAData", u"Index", dwIndex) != ERROR_SUCCESS) return FALSE;
  if (KWAI_GetRegValue(HKEY_CURRENT_USER, u"RIL\\CDMAData", u"BaudRate", dwBaudRate) != ERROR_SUCCESS) return FALSE;
  StringCchPrintfW(pszPort, KW_DATA_PORT_CHARS, u"%s%d:", szPrefix, static_cast<int>(dwIndex));
  dwBaud = dwBaudRate;
  return TRUE;
}

void EnableCarrierLogo(int bOn) {
  KW_RegistryKey key;
  // The shell's key must exist already.
  if (key.OpenKey(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Shell\\Phone", KEY_ALL_ACCESS) != ERROR_SUCCESS) return;
  key.SetValue(u"GroupBranding", static_cast<DWORD>(bOn ? 1972 : 1968));
}
