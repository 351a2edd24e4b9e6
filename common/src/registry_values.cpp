// GetRegValue / SetRegValue on root\path, and their KWAI_ twins below the
// maker root. Each call opens the key and closes it before returning.
#include <cstring>

#include "kw_registry.h"
#include "reg_path.h"

namespace {

// Each function works on a temporary KW_RegistryKey, whose destructor closes the key on every
// return path. Readers open the key and never create it, while writers go through OpenOrCreate.
// The KWAI_ functions build the full path with MakerPath and then call the plain function of the
// same signature. Text and byte readers take the room of the caller's buffer in the length
// argument and return the full length of the value there, also when the value was cut.
constexpr DWORD kAllAccess = 0xF003F;

// Opens root\path for writing, creating every missing component.
LONG OpenOrCreate(KW_RegistryKey& key, HKEY hRoot, LPCWSTR pszPath) {
  // Any failure to open leads to an attempt to create. CreateKey refuses a null or empty path, so
  // such a path works only when the open succeeds.
  if (key.OpenKey(hRoot, pszPath, kAllAccess) == ERROR_SUCCESS) return ERROR_SUCCESS;
  return key.CreateKey(hRoot, pszPath, kAllAccess, nullptr);
}

// Full path below the maker root; false when it does not fit.
bool MakerPath(WCHAR (&szFull)[KW_REG_MAX_PATH + 1], LPCWSTR pszPath) {
  // A null or empty path gives the maker root itself.
  return kwreg::JoinPath(szFull, KW_REG_MAX_PATH + 1, KW_MAKER_ROOT, pszPath);
}

}  // namespace

LONG GetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, DWORD& dwValue) {
  dwValue = 0;
  KW_RegistryKey key;
  const LONG lResult = key.OpenKey(hRoot, pszPath, kAllAccess);
  if (lResult != ERROR_SUCCESS) return lResult;
  return key.QueryValue(pszName, &dwValue);
}

// On entry *pdwLength is the room in characters including the terminator; on return it is the
// length of the stored text without it. If the key or value cannot be read, the text is empty and
// *pdwLength is unchanged.
LONG GetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPWSTR pszText, LPDWORD pdwLength) {
  if (pszText == nullptr || pdwLength == nullptr || *pdwLength == 0) return ERROR_INVALID_PARAMETER;
  const DWORD cchRoom = *pdwLength;
  pszText[0] = u'\0';
  KW_RegistryKey key;
  LONG lResult = key.OpenKey(hRoot, pszPath, kAllAccess);
  if (lResult != ERROR_SUCCESS) return lResult;
  LPBYTE pData = nullptr;
  DWORD cbData = 0;
  // The byte query is used rather than the string one because it also gives the size, which bounds
  // the search for the terminator.
  lResult = key.QueryValue(pszName, &pData, &cbData);
  if (lResult != ERROR_SUCCESS) return lResult;
  // The text ends at its first terminator or at the end of the value.
  const LPCWSTR pszValue = reinterpret_cast<LPCWSTR>(pData);
  // An odd size is rounded up: 5 bytes are searched as 3 characters, the last one completed by the
  // zero byte that QueryRaw left behind the data.
  const size_t cchValue = wcsnlen(pszValue, (cbData + 1) / sizeof(WCHAR));
  // Strictly less, as the terminator needs a place: 3 characters fit a room of 4, but 4 do not.
  if (cchValue < cchRoom) {
    memcpy(pszText, pszValue, cchValue * sizeof(WCHAR));
    pszText[cchValue] = u'\0';
    *pdwLength = static_cast<DWORD>(cchValue);
    return ERROR_SUCCESS;
  }
  // With a room of 4, "abcdef" comes back as "abc" and length 6, so a second call needs a room of
  // at least 7.
  memcpy(pszText, pszValue, (cchRoom - 1) * sizeof(WCHAR));
  pszText[cchRoom - 1] = u'\0';
  *pdwLength = static_cast<DWORD>(cchValue);
  return KW_REG_TRUNCATED;
}

// Same pattern as the text form, but in bytes and without a terminator. If the key or value cannot
// be read, *pdwSize keeps the caller's number.
LONG GetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPBYTE pData, LPDWORD pdwSize) {
  if (pData == nullptr || pdwSize == nullptr || *pdwSize == 0) return ERROR_INVALID_PARAMETER;
  const DWORD cbRoom = *pdwSize;
  pData[0] = 0;
  KW_RegistryKey key;
  LONG lResult = key.OpenKey(hRoot, pszPath, kAllAccess);
  if (lResult != ERROR_SUCCESS) return lResult;
  LPBYTE pValue = nullptr;
  DWORD cbValue = 0;
  lResult = key.QueryValue(pszName, &pValue, &cbValue);
  if (lResult != ERROR_SUCCESS) return lResult;
  *pdwSize = cbValue;
  if (cbValue <= cbRoom) {
    memcpy(pData, pValue, cbValue);
    return ERROR_SUCCESS;
  }
  // Fills the whole room: a 10-byte value read into 4 bytes gives its first 4 and a size of 10.
  memcpy(pData, pValue, cbRoom);
  return KW_REG_TRUNCATED;
}

LONG SetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPCWSTR pszText) {
  KW_RegistryKey key;
  // The key is created before the value is checked, so a null text still leaves a new key behind
  // when SetValue refuses it.
  const LONG lResult = OpenOrCreate(key, hRoot, pszPath);
  if (lResult != ERROR_SUCCESS) return lResult;
  return key.SetValue(pszName, pszText);
}

LONG SetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPBYTE pData, DWORD dwSize) {
  KW_RegistryKey key;
  const LONG lResult = OpenOrCreate(key, hRoot, pszPath);
  if (lResult != ERROR_SUCCESS) return lResult;
  return key.SetValue(pszName, pData, dwSize);
}

LONG SetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, DWORD dwValue) {
  KW_RegistryKey key;
  const LONG lResult = OpenOrCreate(key, hRoot, pszPath);
  if (lResult != ERROR_SUCCESS) return lResult;
  return key.SetValue(pszName, dwValue);
}

LONG KWAI_GetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, DWORD& dwValue) {
  WCHAR szFull[KW_REG_MAX_PATH + 1];
  if (!MakerPath(szFull, pszPath)) {
    // The plain function is not reached on this path, so the output is cleared here to keep the
    // promise that a failure reads as 0.
    dwValue = 0;
    return ERROR_INVALID_PARAMETER;
  }
  return GetRegValue(hRoot, szFull, pszName, dwValue);
}

LONG KWAI_GetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPWSTR pszText, LPDWORD pdwLength) {
  WCHAR szFull[KW_REG_MAX_PATH + 1];
  if (!MakerPath(szFull, pszPath)) {
    // Clears the text as the plain form would, under the same conditions, since the arguments have
    // not been checked yet.
    if (pszText != nullptr && pdwLength != nullptr && *pdwLength != 0) pszText[0] = u'\0';
    return ERROR_INVALID_PARAMETER;
  }
  return GetRegValue(hRoot, szFull, pszName, pszText, pdwLength);
}

LONG KWAI_GetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPBYTE pData, LPDWORD pdwSize) {
  WCHAR szFull[KW_REG_MAX_PATH + 1];
  if (!MakerPath(szFull, pszPath)) {
    // Only the first byte is cleared, as in the plain form.
    if (pData != nullptr && pdwSize != nullptr && *pdwSize != 0) pData[0] = 0;
    return ERROR_INVALID_PARAMETER;
  }
  return GetRegValue(hRoot, szFull, pszName, pData, pdwSize);
}

LONG KWAI_SetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPCWSTR pszText) {
  WCHAR szFull[KW_REG_MAX_PATH + 1];
  if (!MakerPath(szFull, pszPath)) return ERROR_INVALID_PARAMETER;
  return SetRegValue(hRoot, szFull, pszName, pszText);
}

LONG KWAI_SetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPBYTE pData, DWORD dwSize) {
  WCHAR szFull[KW_REG_MAX_PATH + 1];
  if (!MakerPath(szFull, pszPath)) return ERROR_INVALID_PARAMETER;
  return SetRegValue(hRoot, szFull, pszName, pData, dwSize);
}

LONG KWAI_SetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, DWORD dwValue) {
  WCHAR szFull[KW_REG_MAX_PATH + 1];
  if (!MakerPath(szFull, pszPath)) return ERROR_INVALID_PARAMETER;
  return SetRegValue(hRoot, szFull, pszName, dwValue);
}
