// The QDL registry values the tests set and read back (HKEY_LOCAL_MACHINE
// "Software\Halvard Inc\QDL").
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "imagepicker.h"

namespace imgptest {

// Creates the key when it is absent, so a test can call this on an empty registry. ASSERT_EQ needs
// a void function, and a failure returns from this helper only: the calling test runs on unless it
// checks for it.
inline void SetQdlText(const char16_t* name, const std::u16string& text) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, IMGP_QDL_KEY, 0, nullptr, 0, 0, nullptr, &hKey, nullptr), ERROR_SUCCESS);
  // The size is in bytes and counts the terminating null: u"ab" is stored as (2 + 1) * 2 = 6
  // bytes.
  RegSetValueExW(hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(hKey);
}

inline void SetQdlDword(const char16_t* name, DWORD value) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, IMGP_QDL_KEY, 0, nullptr, 0, 0, nullptr, &hKey, nullptr), ERROR_SUCCESS);
  RegSetValueExW(hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(hKey);
}

// A value of any type and size, as another program may have left it.
inline void SetQdlBytes(const char16_t* name, DWORD type, const std::vector<BYTE>& bytes) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, IMGP_QDL_KEY, 0, nullptr, 0, 0, nullptr, &hKey, nullptr), ERROR_SUCCESS);
  // The bytes go in exactly as given, with no terminator added, so a text can be left unterminated
  // or a DWORD cut short.
  RegSetValueExW(hKey, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
  RegCloseKey(hKey);
}

// The value's type and bytes as they are stored.
inline std::optional<std::pair<DWORD, std::vector<BYTE>>> QdlBytes(const char16_t* name) {
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, IMGP_QDL_KEY, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return std::nullopt;
  // Room for 64 bytes: a longer value makes the query fail, which reads as nullopt, the same as a
  // missing one.
  std::vector<BYTE> bytes(64);
  DWORD type = 0, cb = static_cast<DWORD>(bytes.size());
  const LONG error = RegQueryValueExW(hKey, name, nullptr, &type, bytes.data(), &cb);
  RegCloseKey(hKey);
  if (error != ERROR_SUCCESS) return std::nullopt;
  // The query has set cb to the stored size, so the unused tail of the buffer is dropped.
  bytes.resize(cb);
  return std::make_pair(type, bytes);
}

inline std::optional<std::u16string> QdlText(const char16_t* name) {
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, IMGP_QDL_KEY, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return std::nullopt;
  WCHAR value[300] = {};
  // One WCHAR is held back from the query, so the zeroed last element still ends a text stored
  // without its null.
  DWORD type = 0, cb = sizeof(value) - sizeof(WCHAR);
  const LONG error = RegQueryValueExW(hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &cb);
  RegCloseKey(hKey);
  if (error != ERROR_SUCCESS) return std::nullopt;
  // Copies up to the first null, so the stored terminator is not part of the result.
  return std::u16string(value);
}

inline std::optional<DWORD> QdlDword(const char16_t* name) {
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, IMGP_QDL_KEY, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return std::nullopt;
  DWORD value = 0, type = 0, cb = sizeof(value);
  // A value wider than four bytes fails here and gives nullopt.
  const LONG error = RegQueryValueExW(hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &cb);
  RegCloseKey(hKey);
  if (error != ERROR_SUCCESS) return std::nullopt;
  return value;
}

}  // namespace imgptest
