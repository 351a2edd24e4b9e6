/*
 * Gives each test its own handset root on the host disk and takes it away afterwards. SetUp makes
 * a scratch folder with a "root" subfolder and hands that to host::files, so later API calls work
 * inside it. The Host helpers reach the same files through the host's own library, which lets a
 * test check an API call independently. The free functions go through the API instead and report
 * failures to gtest.
 */
#include "files_test_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/files.h"

namespace filetest {

void FilesTest::SetUp() {
  std::string templ = (std::filesystem::temp_directory_path() / "hr-files-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
  // buffer.
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  m_strOutside = templ;
  m_strRoot = m_strOutside + "/root";
  ASSERT_EQ(::mkdir(m_strRoot.c_str(), 0755), 0);
  host::files::SetRoot(m_strRoot);
}

void FilesTest::TearDown() {
  std::error_code error;
  // Read-only files and folders must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(m_strOutside, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // chmod follows links, so links are skipped to keep the clean-up from changing a target such
    // as /etc.
    if (!it->is_symlink()) ::chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
  }
  std::filesystem::remove_all(m_strOutside, error);
}

void FilesTest::HostWrite(const std::string& relative, const std::string& text) const {
  std::ofstream out(HostPath(relative), std::ios::binary);
  out << text;
}

// A missing file reads as "", just like an empty one; HostExists tells them apart.
std::string FilesTest::HostRead(const std::string& relative) const {
  std::ifstream in(HostPath(relative), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FilesTest::HostExists(const std::string& relative) const {
  struct stat st;
  // lstat looks at the link itself, so a dangling link counts as existing.
  return ::lstat(HostPath(relative).c_str(), &st) == 0;
}

void FilesTest::HostMkdir(const std::string& relative) const {
  std::filesystem::create_directories(HostPath(relative));
}

std::vector<std::string> FilesTest::HostList(const std::string& relative) const {
  std::vector<std::string> names;
  std::error_code error;
  for (auto& entry : std::filesystem::directory_iterator(HostPath(relative), error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

HANDLE Open(const char16_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}

void WriteAll(HANDLE file, const std::string& text) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) << GetLastError();
  ASSERT_EQ(written, text.size());
}

std::string ReadSome(HANDLE file, DWORD max) {
  std::string text(max, '\0');
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, text.data(), max, &read, nullptr)) << GetLastError();
  // Cut to the count read, so callers see a short read as a shorter string.
  text.resize(read);
  return text;
}

void MakeFile(const char16_t* path, const std::string& text) {
  Handle file(Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS));
  ASSERT_TRUE(file.Valid()) << GetLastError();
  WriteAll(file, text);
}

}  // namespace filetest
