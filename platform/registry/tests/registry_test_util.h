// Helpers shared by the registry tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/registry.h"
#include "windows.h"

namespace regtest {

// Every registry test starts and ends with an empty registry and has a scratch folder.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& name) const { return m_strDir + "/" + name; }

  std::string m_strDir;
};

// Creates (or opens) root\path; fails the test on error.
HKEY Create(HKEY root, const char16_t* path);

// Bytes of a string value: UTF-16LE units and a terminator.
std::vector<BYTE> SzBytes(std::u16string_view text);
// Bytes of a multi-string value: each item with its terminator, then one more.
std::vector<BYTE> MultiBytes(const std::vector<std::u16string>& items);
std::vector<BYTE> DwordBytes(DWORD value);

LONG Set(HKEY key, const char16_t* name, DWORD type, const std::vector<BYTE>& data);
LONG SetSz(HKEY key, const char16_t* name, std::u16string_view text);
LONG SetDword(HKEY key, const char16_t* name, DWORD value);

// A value read the way callers do it: size query, then read.
struct ReadResult {
  LONG rc = -1;
  DWORD type = 0;
  std::vector<BYTE> data;
};
ReadResult Read(HKEY key, const char16_t* name);

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

}  // namespace regtest
