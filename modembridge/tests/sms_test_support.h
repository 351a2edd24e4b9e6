// Shared by the message tests: messages written as hexadecimal text, and
// wide-text helpers for the records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

namespace smstest {

using Bytes = std::vector<BYTE>;

// "00 0A ff" -> {0x00, 0x0A, 0xFF}; spaces are ignored.
inline Bytes Hex(const std::string& text) {
  Bytes bytes;
  // Holds the first digit of a pair until the second arrives; -1 means none is waiting.
  int high = -1;
  for (char ch : text) {
    int value;
    if (ch >= '0' && ch <= '9') {
      value = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      value = ch - 'a' + 10;
    } else if (ch >= 'A' && ch <= 'F') {
      value = ch - 'A' + 10;
    } else {
      // Any other character is skipped, not just spaces, so a typing error such as "0G 1" still
      // yields 01.
      continue;
    }
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<BYTE>(high << 4 | value));
      high = -1;
    }
  }
  // This does not stop the test: "ABC" gives AB, drops the C and marks the test as failed.
  EXPECT_LT(high, 0) << "odd number of hex digits in " << text;
  return bytes;
}

inline std::string ToHex(const BYTE* pData, size_t cb) {
  std::string text;
  // Room for a space, two digits and the terminator.
  char cell[4];
  for (size_t i = 0; i < cb; ++i) {
    std::snprintf(cell, sizeof(cell), i ? " %02X" : "%02X", pData[i]);
    text += cell;
  }
  return text;
}
inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

// Widens each char by value without decoding, so it is meant for ASCII text.
inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

inline std::u16string WideOf(const WCHAR* pszText, size_t cchMax) {
  std::u16string text;
  // The limit allows for arrays that are full and have no terminator.
  for (size_t i = 0; i < cchMax && pszText[i] != u'\0'; ++i) text.push_back(pszText[i]);
  return text;
}

}  // namespace smstest
