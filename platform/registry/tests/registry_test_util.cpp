// Helpers shared by the registry tests.
#include "registry_test_util.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace regtest {

// Resets first, so that nothing an earlier test left in the process-wide registry is seen. mkdtemp
// replaces the X characters in place, which is why the pattern is a writable array and is copied
// only afterwards.
void RegistryTest::SetUp() {
  host::registry::Reset();
  char pattern[] = "/tmp/registry-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  m_strDir = pattern;
}

void RegistryTest::TearDown() {
  // Reset comes before the removal so that the registry has let go of a backing file in this
  // folder when it disappears. The error code overload keeps a failed removal from throwing.
  host::registry::Reset();
  std::error_code ec;
  std::filesystem::remove_all(m_strDir, ec);
}

// The caller owns the returned key and closes it with RegCloseKey. A failure is recorded but does
// not stop the test.
HKEY Create(HKEY root, const char16_t* path) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  EXPECT_EQ(rc, ERROR_SUCCESS);
  return key;
}

// Gives UTF-16 units low byte first, then a two-byte terminator: "RIL" becomes 8 bytes.
std::vector<BYTE> SzBytes(std::u16string_view text) {
  std::vector<BYTE> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Each item keeps its own terminator and one more ends the list, so {"911", "*911"} takes 8 + 10 +
// 2 = 20 bytes.
std::vector<BYTE> MultiBytes(const std::vector<std::u16string>& items) {
  std::vector<BYTE> bytes;
  for (const auto& item : items) {
    std::vector<BYTE> one = SzBytes(item);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Low byte first: 115200 is 0x0001C200 and gives 00 C2 01 00.
std::vector<BYTE> DwordBytes(DWORD value) {
  return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
          static_cast<BYTE>(value >> 24)};
}

LONG Set(HKEY key, const char16_t* name, DWORD type, const std::vector<BYTE>& data) {
  return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

LONG SetSz(HKEY key, const char16_t* name, std::u16string_view text) { return Set(key, name, REG_SZ, SzBytes(text)); }

LONG SetDword(HKEY key, const char16_t* name, DWORD value) { return Set(key, name, REG_DWORD, DwordBytes(value)); }

// Asks for type and size first, then reads into a buffer of that size. If the first call fails,
// the result carries its code and no data.
ReadResult Read(HKEY key, const char16_t* name) {
  ReadResult result;
  DWORD size = 0;
  result.rc = RegQueryValueExW(key, name, nullptr, &result.type, nullptr, &size);
  if (result.rc != ERROR_SUCCESS) return result;
  result.data.resize(size);
  DWORD type = 0;
  // A buffer of size 0 still needs a valid pointer to be a read rather than a size query.
  BYTE empty = 0;
  result.rc = RegQueryValueExW(key, name, nullptr, &type, size ? result.data.data() : &empty, &size);
  if (result.rc == ERROR_SUCCESS) {
    EXPECT_EQ(type, result.type);
    EXPECT_EQ(size, result.data.size());
  }
  return result;
}

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string.
std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// True for anything stat can reach, folders included.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace regtest
