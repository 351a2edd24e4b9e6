// Helpers shared by the file system tests: a fresh root per test, handles that
// close themselves, and direct access to the host side of the root.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows.h"

namespace filetest {

// Every test gets a scratch folder `m_strOutside` with the handset root in its
// "root" subfolder, so that the test can see whether anything left the root.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Host path of a handset-relative path ("Windows/x.txt").
  std::string HostPath(const std::string& relative) const { return m_strRoot + "/" + relative; }
  void HostWrite(const std::string& relative, const std::string& text) const;
  std::string HostRead(const std::string& relative) const;
  bool HostExists(const std::string& relative) const;
  void HostMkdir(const std::string& relative) const;
  // Names in a host folder (relative to the root), sorted.
  std::vector<std::string> HostList(const std::string& relative) const;

  std::string m_strOutside;  // the scratch folder
  std::string m_strRoot;     // its "root" subfolder, the handset's "\"
};

// A handle closed at the end of the scope.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : h(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  void Close() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
  bool Valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  operator HANDLE() const { return h; }
};

HANDLE Open(const char16_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0);
// Writes all of `text`; fails the test when the write fails.
void WriteAll(HANDLE file, const std::string& text);
// Reads up to `max` bytes.
std::string ReadSome(HANDLE file, DWORD max);
// Creates a file through the API with `text` in it.
void MakeFile(const char16_t* path, const std::string& text);

// A value no call sets, to see that a success path sets the last error.
constexpr DWORD kSentinelError = 0x5A5A;

}  // namespace filetest
