// Registry value helpers: open or create the key, move one value, close the key.
#include <vector>

#include "toolbox.h"

namespace {

// An open key, closed at the end of its scope.
class CRegKey {
 public:
  CRegKey(HKEY hRoot, LPCWSTR pszKey, REGSAM sam) : m_hKey(NULL) {
    // RegCreateKeyExW opens an existing key or creates a missing one, and this holds for reads
    // too. On failure the handle is forced to NULL, which IsOpen and the destructor rely on.
    if (RegCreateKeyExW(hRoot, pszKey, 0, NULL, 0, sam, NULL, &m_hKey, NULL) != ERROR_SUCCESS) m_hKey = NULL;
  }
  ~CRegKey() {
    if (m_hKey) RegCloseKey(m_hKey);
  }
  // A copy would close the same handle a second time.
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;

  bool IsOpen() const { return m_hKey != NULL; }
  HKEY Get() const { return m_hKey; }

 private:
  HKEY m_hKey;
};

// Reads a value that must be exactly cb bytes into pb; pb is untouched otherwise.
BOOL ReadExact(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, BYTE* pb, DWORD cb) {
  CRegKey key(hRoot, pszKey, KEY_READ);
  if (!key.IsOpen()) return FALSE;
  DWORD cbValue = 0;
  // This first query asks for the size only. The type is not requested, so any four-byte value can
  // be read as a DWORD.
  if (RegQueryValueExW(key.Get(), pszValue, NULL, NULL, NULL, &cbValue) != ERROR_SUCCESS || cbValue != cb) return FALSE;
  // At least one byte is allocated so that data() is not null. With a null buffer the second query
  // would again ask only for the size.
  std::vector<BYTE> data(cb ? cb : 1);
  DWORD cbRead = cb;
  // The value may change between the two queries, so its size is checked once more before pb is
  // touched.
  if (RegQueryValueExW(key.Get(), pszValue, NULL, NULL, data.data(), &cbRead) != ERROR_SUCCESS || cbRead != cb) {
    return FALSE;
  }
  for (DWORD i = 0; i < cb; ++i) pb[i] = data[i];
  return TRUE;
}

BOOL Write(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, DWORD dwType, const BYTE* pb, DWORD cb) {
  CRegKey key(hRoot, pszKey, KEY_WRITE);
  if (!key.IsOpen()) return FALSE;
  return RegSetValueExW(key.Get(), pszValue, 0, dwType, pb, cb) == ERROR_SUCCESS;
}

}  // namespace

BOOL GetRegistryDWORD(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, DWORD* pdwValue) {
  // The target is written only after a complete read, so a caller can preset a default and ignore
  // the result.
  if (!pdwValue) return FALSE;
  DWORD dw = 0;
  if (!ReadExact(hRoot, pszKey, pszValue, reinterpret_cast<BYTE*>(&dw), sizeof(dw))) return FALSE;
  *pdwValue = dw;
  return TRUE;
}

BOOL SetRegistryDWORD(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, DWORD dwValue) {
  return Write(hRoot, pszKey, pszValue, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue));
}

// The flag is stored as a DWORD, and any value other than 0 reads as TRUE. On failure *pfValue
// keeps what it had.
BOOL GetRegistryBool(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, BOOL* pfValue) {
  if (!pfValue) return FALSE;
  DWORD dw = 0;
  if (!GetRegistryDWORD(hRoot, pszKey, pszValue, &dw)) return FALSE;
  *pfValue = dw != 0;
  return TRUE;
}

BOOL SetRegistryBool(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, BOOL fValue) {
  // Any true value is stored as 1, so an fValue of 5 reads back as 1.
  return SetRegistryDWORD(hRoot, pszKey, pszValue, fValue ? 1 : 0);
}

BOOL GetRegistryBinary(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, BYTE* pbData, DWORD cbData) {
  if (!pbData) return FALSE;
  // cbData must equal the stored size exactly. A larger buffer fails just as a smaller one does.
  return ReadExact(hRoot, pszKey, pszValue, pbData, cbData);
}

BOOL SetRegistryBinary(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, const BYTE* pbData, DWORD cbData) {
  if (!pbData) return FALSE;
  return Write(hRoot, pszKey, pszValue, REG_BINARY, pbData, cbData);
}

BOOL GetRegistryString(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, LPWSTR pszText, DWORD cchText) {
  // The upper limit keeps the byte count computed below within a DWORD.
  if (!pszText || cchText == 0 || cchText > 0x7FFFFFFF / sizeof(WCHAR)) return FALSE;
  CRegKey key(hRoot, pszKey, KEY_READ);
  if (!key.IsOpen()) return FALSE;
  DWORD cb = cchText * sizeof(WCHAR);
  // The data goes straight into the caller's buffer. If cchText is 8 and "abc" was stored without
  // a terminator, cb comes back as 6 and the zero is put at index 3.
  const BOOL fRead =
      RegQueryValueExW(key.Get(), pszValue, NULL, NULL, reinterpret_cast<BYTE*>(pszText), &cb) == ERROR_SUCCESS;
  // A value stored without its terminator ends where its data ends.
  if (fRead && cb / sizeof(WCHAR) < cchText) pszText[cb / sizeof(WCHAR)] = 0;
  // Holds the text within the buffer even if the data filled it or the read failed. After a
  // failure the contents mean nothing.
  pszText[cchText - 1] = 0;
  return fRead;
}

BOOL SetRegistryString(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, LPCWSTR pszText) {
  if (!pszText) return FALSE;
  const size_t cch = wcslen(pszText);
  if (cch >= 0x7FFFFFFF / sizeof(WCHAR)) return FALSE;
  // The terminator is part of the stored size: "abc" is written as 8 bytes.
  return Write(hRoot, pszKey, pszValue, REG_SZ, reinterpret_cast<const BYTE*>(pszText),
               static_cast<DWORD>((cch + 1) * sizeof(WCHAR)));
}
