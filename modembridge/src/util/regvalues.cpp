// Registry value helpers: each call opens (or creates) the key, reads or
// writes one value, and closes the key.
#include "vekutil.h"

namespace {

// The key opened for one call, closed with the object.
class CRegKey {
 public:
  // RegCreateKeyExW creates a missing key, so even a read can leave an empty key behind. Failure
  // is kept as a null handle, which callers must test through Get.
  CRegKey(HKEY hRoot, LPCWSTR pszKey, REGSAM access) {
    if (RegCreateKeyExW(hRoot, pszKey, 0, nullptr, 0, access, nullptr, &m_hKey, nullptr) != ERROR_SUCCESS) {
      m_hKey = nullptr;
    }
  }
  ~CRegKey() {
    if (m_hKey != nullptr) RegCloseKey(m_hKey);
  }
  // A copy would close the same handle a second time.
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;
  HKEY Get() const { return m_hKey; }

 private:
  HKEY m_hKey = nullptr;
};

// Reads the value into pData; TRUE and *pcbData set when the read succeeds.
BOOL Read(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, void* pData, DWORD* pcbData) {
  CRegKey key(hRoot, pszKey, KEY_READ);
  if (key.Get() == nullptr) return FALSE;
  // pcbData goes in as the buffer's capacity and comes back as the size of the value. The value's
  // type is not asked for, so callers can judge the data only by its size.
  return RegQueryValueExW(key.Get(), pszValue, nullptr, nullptr, static_cast<BYTE*>(pData), pcbData) ==
         ERROR_SUCCESS;
}

BOOL Write(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, DWORD dwType, const void* pData, DWORD cbData) {
  CRegKey key(hRoot, pszKey, KEY_WRITE);
  if (key.Get() == nullptr) return FALSE;
  return RegSetValueExW(key.Get(), pszValue, 0, dwType, static_cast<const BYTE*>(pData), cbData) == ERROR_SUCCESS;
}

}  // namespace

// Any value of exactly four bytes is accepted, whatever its registry type. The read goes into a
// local, so *pdwValue changes only on success.
BOOL RegGetDword(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, DWORD* pdwValue) {
  if (pdwValue == nullptr) return FALSE;
  DWORD value = 0;
  DWORD cb = sizeof(value);
  if (!Read(hRoot, pszKey, pszValue, &value, &cb) || cb != sizeof(value)) return FALSE;
  *pdwValue = value;
  return TRUE;
}

BOOL RegSetDword(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, DWORD dwValue) {
  return Write(hRoot, pszKey, pszValue, REG_DWORD, &dwValue, sizeof(dwValue));
}

// Stored as a DWORD; any value other than 0 reads as 1.
BOOL RegGetBool(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, BYTE* pbValue) {
  DWORD value = 0;
  if (pbValue == nullptr || !RegGetDword(hRoot, pszKey, pszValue, &value)) return FALSE;
  *pbValue = value != 0 ? 1 : 0;
  return TRUE;
}

BOOL RegSetBool(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, BOOL fValue) {
  return RegSetDword(hRoot, pszKey, pszValue, fValue ? 1 : 0);
}

// The stored size must equal cbData exactly. A shorter value fails too, but by then its bytes have
// been written to pData.
BOOL RegGetBinary(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, void* pData, DWORD cbData) {
  if (pData == nullptr && cbData != 0) return FALSE;
  DWORD cb = cbData;
  return Read(hRoot, pszKey, pszValue, pData, &cb) && cb == cbData;
}

BOOL RegSetBinary(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, const void* pData, DWORD cbData) {
  if (pData == nullptr && cbData != 0) return FALSE;
  return Write(hRoot, pszKey, pszValue, REG_BINARY, pData, cbData);
}

BOOL RegGetString(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, LPWSTR pszBuffer, DWORD cch) {
  // Keeps the byte count below from wrapping in a DWORD.
  if (pszBuffer == nullptr || cch == 0 || cch > MAXDWORD / sizeof(WCHAR)) return FALSE;
  DWORD cb = cch * sizeof(WCHAR);
  const BOOL ok = Read(hRoot, pszKey, pszValue, pszBuffer, &cb);
  // The registry does not guarantee a terminator on stored strings, so the last character is given
  // up for one. This happens after a failed read too, when the rest of the buffer may hold
  // anything.
  pszBuffer[cch - 1] = 0;
  return ok;
}

BOOL RegSetString(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, LPCWSTR pszText) {
  if (pszText == nullptr) return FALSE;
  // The terminator is counted and stored, as REG_SZ expects: "AT" is written as 3 characters, 6
  // bytes.
  const size_t cch = wcslen(pszText) + 1;
  if (cch > MAXDWORD / sizeof(WCHAR)) return FALSE;
  return Write(hRoot, pszKey, pszValue, REG_SZ, pszText, static_cast<DWORD>(cch * sizeof(WCHAR)));
}
