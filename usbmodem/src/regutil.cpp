// Registry helpers of the driver.
#include "helpers.h"

// Reads, writes and deletes single registry values, opening and closing the key within each call,
// so no handle or state outlives it. Failures come back as Win32 error codes in the return value.
// Writes share one helper that creates a missing key, while reads and deletes fail on one.
LONG RegReadDword(HKEY hHive, LPCWSTR pszKey, LPCWSTR pszValue, DWORD* pdwValue) {
  HKEY hKey = nullptr;
  LONG rc = RegOpenKeyExW(hHive, pszKey, 0, KEY_READ, &hKey);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD cb = sizeof(DWORD);
  DWORD value = 0;
  rc = RegQueryValueExW(hKey, pszValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &cb);
  RegCloseKey(hKey);
  if (rc == ERROR_SUCCESS && pdwValue != nullptr) *pdwValue = value;
  return rc;
}

LONG RegReadString(HKEY hHive, LPCWSTR pszKey, LPCWSTR pszValue, LPWSTR pszBuffer, DWORD cbBuffer) {
  if (pszBuffer == nullptr || cbBuffer < sizeof(WCHAR)) return ERROR_INVALID_PARAMETER;
  HKEY hKey = nullptr;
  LONG rc = RegOpenKeyExW(hHive, pszKey, 0, KEY_READ, &hKey);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD type = 0;
  // In: the buffer's size in bytes; out: the bytes the value holds.
  DWORD cb = cbBuffer;
  rc = RegQueryValueExW(hKey, pszValue, nullptr, &type, reinterpret_cast<BYTE*>(pszBuffer), &cb);
  RegCloseKey(hKey);
  if (rc != ERROR_SUCCESS) return rc;
  // Checked after the query, so on ERROR_INVALID_DATA the buffer may already be overwritten.
  if (type != REG_SZ) return ERROR_INVALID_DATA;
  // A text that fills the buffer without its terminator does not fit.
  const DWORD chars = cb / sizeof(WCHAR);
  const DWORD capacity = cbBuffer / sizeof(WCHAR);
  if (chars == capacity && pszBuffer[capacity - 1] != u'\0') return ERROR_MORE_DATA;
  // With 8 bytes (capacity 4), an unterminated "abc" gives chars 3 and gets its terminator at
  // index 3; "abcd" was refused above.
  pszBuffer[chars < capacity ? chars : capacity - 1] = u'\0';
  return ERROR_SUCCESS;
}

namespace {

LONG WriteValue(HKEY hHive, LPCWSTR pszKey, LPCWSTR pszValue, DWORD type, const BYTE* data, DWORD cb) {
  HKEY hKey = nullptr;
  LONG rc = RegCreateKeyExW(hHive, pszKey, 0, nullptr, 0, 0, nullptr, &hKey, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(hKey, pszValue, 0, type, data, cb);
  RegCloseKey(hKey);
  return rc;
}

}  // namespace

LONG RegWriteDword(HKEY hHive, LPCWSTR pszKey, LPCWSTR pszValue, DWORD dwValue) {
  return WriteValue(hHive, pszKey, pszValue, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue));
}

// cbText counts bytes, not characters, and the terminator is stored only if it is counted.
LONG RegWriteString(HKEY hHive, LPCWSTR pszKey, LPCWSTR pszValue, LPCWSTR pszText, DWORD cbText) {
  return WriteValue(hHive, pszKey, pszValue, REG_SZ, reinterpret_cast<const BYTE*>(pszText), cbText);
}

// A missing key or value returns an error, not success.
LONG RegDeleteValueAt(HKEY hHive, LPCWSTR pszKey, LPCWSTR pszValue) {
  HKEY hKey = nullptr;
  LONG rc = RegOpenKeyExW(hHive, pszKey, 0, KEY_WRITE, &hKey);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegDeleteValueW(hKey, pszValue);
  RegCloseKey(hKey);
  return rc;
}
