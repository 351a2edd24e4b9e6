// No path can leave the handset root: every way out is refused by every call,
// and nothing outside the root is created, changed or removed.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "files_test_util.h"
#include "host/files.h"

namespace filetest {
namespace {

// Fixture that plants decoys next to the handset root and links inside it that lead to them, then
// takes a snapshot of the outside. A test runs calls on hostile paths and compares a fresh
// OutsideState() with m_before, so a file made, removed, resized or a changed secret shows up even
// when the call itself reported failure.
class EscapeTest : public FilesTest {
 protected:
  void SetUp() override {
    // The base goes first, because it creates the scratch folder and sets m_strOutside and
    // m_strRoot, which the helpers below build on.
    FilesTest::SetUp();
    HostMkdir("Windows");
    HostWrite("inside.txt", "inside");
    ASSERT_EQ(::mkdir((m_strOutside + "/outdir").c_str(), 0755), 0);
    WriteOutside("secret", "secret");
    // Links planted inside the root that point out of it.
    ASSERT_EQ(::symlink(m_strOutside.c_str(), HostPath("link").c_str()), 0);
    ASSERT_EQ(::symlink((m_strOutside + "/secret").c_str(), HostPath("filelink").c_str()), 0);
    // The target is deliberately missing: a create that followed this link would make
    // "made-outside", which OutsideState() would list as a new entry.
    ASSERT_EQ(::symlink((m_strOutside + "/made-outside").c_str(), HostPath("dangling").c_str()), 0);
    // Relative link: seen from root/Windows, ".." is the root and "../.." is the scratch folder,
    // so "Windows/up/secret" leads to the outside secret.
    ASSERT_EQ(::symlink("../..", HostPath("Windows/up").c_str()), 0);
    // Taken last, so that "outdir" and "secret" belong to the expected state.
    m_before = OutsideState();
  }

  void WriteOutside(const std::string& name, const std::string& text) {
    FILE* f = std::fopen((m_strOutside + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  // Every entry outside the root with its size, and the secret's text.
  std::vector<std::string> OutsideState() {
    std::vector<std::string> state;
    for (auto& entry : std::filesystem::recursive_directory_iterator(m_strOutside)) {
      const std::string path = entry.path().string();
      // The walk also enters the root, where tests may change things freely, so paths that begin
      // with the root's path are left out.
      if (path.rfind(m_strRoot, 0) == 0) continue;
      state.push_back(path + (entry.is_regular_file() ? ":" + std::to_string(entry.file_size()) : ""));
    }
    // Directory iteration has no fixed order, so two snapshots can be compared only once sorted.
    std::sort(state.begin(), state.end());
    // The size alone would miss an overwrite of the six bytes by six others, so the text goes in
    // as the last element. A missing secret adds an empty string, which also differs from the
    // snapshot.
    FILE* f = std::fopen((m_strOutside + "/secret").c_str(), "rb");
    // Zero-filled, and at most 63 bytes are read into it, so the text stays terminated.
    char text[64] = {};
    if (f) {
      std::fread(text, 1, sizeof text - 1, f);
      std::fclose(f);
    }
    state.push_back(text);
    return state;
  }

  std::vector<std::string> m_before;
};

// One API call reduced to a path in and success or failure out, with a label for the failure
// trace.
struct Operation {
  const char* name;
  std::function<bool(const char16_t* path)> run;  // true when the call succeeded
};

// Closes what was opened, so that an unexpected success does not hold a file open for the
// operations after it. On failure it makes no further call, which leaves the last error for the
// test to read.
bool Opened(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

// Copy and move appear twice, with the path under test once as destination and once as source. The
// other side is a plain path in the root, so a refusal has to come from the path under test.
const Operation kOperations[] = {
    {"CreateFileW CREATE_ALWAYS",
     [](const char16_t* p) { return Opened(Open(p, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS)); }},
    {"CreateFileW CREATE_NEW", [](const char16_t* p) { return Opened(Open(p, GENERIC_WRITE, 0, CREATE_NEW)); }},
    {"CreateFileW OPEN_EXISTING", [](const char16_t* p) { return Opened(Open(p, GENERIC_READ, 0, OPEN_EXISTING)); }},
    {"CreateFileW OPEN_ALWAYS", [](const char16_t* p) { return Opened(Open(p, GENERIC_WRITE, 0, OPEN_ALWAYS)); }},
    {"CreateFileW TRUNCATE_EXISTING",
     [](const char16_t* p) { return Opened(Open(p, GENERIC_WRITE, 0, TRUNCATE_EXISTING)); }},
    {"CreateDirectoryW", [](const char16_t* p) { return CreateDirectoryW(p, nullptr) != FALSE; }},
    {"RemoveDirectoryW", [](const char16_t* p) { return RemoveDirectoryW(p) != FALSE; }},
    {"DeleteFileW", [](const char16_t* p) { return DeleteFileW(p) != FALSE; }},
    {"GetFileAttributesW", [](const char16_t* p) { return GetFileAttributesW(p) != INVALID_FILE_ATTRIBUTES; }},
    {"SetFileAttributesW", [](const char16_t* p) { return SetFileAttributesW(p, FILE_ATTRIBUTE_READONLY) != FALSE; }},
    {"FindFirstFileW",
     [](const char16_t* p) {
       WIN32_FIND_DATAW data;
       HANDLE search = FindFirstFileW(p, &data);
       if (search == INVALID_HANDLE_VALUE) return false;
       FindClose(search);
       return true;
     }},
    {"CopyFileW to it", [](const char16_t* p) { return CopyFileW(u"\\inside.txt", p, FALSE) != FALSE; }},
    {"CopyFileW from it", [](const char16_t* p) { return CopyFileW(p, u"\\copied.txt", FALSE) != FALSE; }},
    {"MoveFileW to it", [](const char16_t* p) { return MoveFileW(u"\\inside.txt", p) != FALSE; }},
    {"MoveFileW from it", [](const char16_t* p) { return MoveFileW(p, u"\\moved.txt") != FALSE; }},
};

// Runs each path through each operation and expects the same error from all of them, so a call
// that resolves paths in its own way stands out.
TEST_F(EscapeTest, EveryWayOutIsRefusedByEveryCall) {
  struct Case {
    const char16_t* path;
    DWORD error;
  };
  // Dot components are refused even where they would stay inside, as in "\Windows\.\x", and before
  // a missing folder is reported: "/tmp/../etc/passwd" gives access denied although the root has
  // no "tmp". "\LINK" checks that a link is also recognised in another case.
  const Case cases[] = {
      {u"..\\..\\etc\\passwd", ERROR_ACCESS_DENIED},
      {u"\\Windows\\..\\..\\x", ERROR_ACCESS_DENIED},
      {u"\\..\\secret", ERROR_ACCESS_DENIED},
      {u"..", ERROR_ACCESS_DENIED},
      {u"\\Windows\\.\\x", ERROR_ACCESS_DENIED},
      {u"/etc/passwd", ERROR_PATH_NOT_FOUND},  // '/' separates folders: \etc\passwd in the root
      {u"/tmp/../etc/passwd", ERROR_ACCESS_DENIED},
      {u"C:\\x", ERROR_PATH_NOT_FOUND},
      {u"c:/Windows/x", ERROR_PATH_NOT_FOUND},
      {u"\\\\?\\C:\\x", ERROR_INVALID_NAME},
      {u"\\link\\secret", ERROR_ACCESS_DENIED},
      {u"\\LINK\\made.txt", ERROR_ACCESS_DENIED},
      {u"\\link\\outdir\\x", ERROR_ACCESS_DENIED},
      {u"\\link", ERROR_ACCESS_DENIED},
      {u"\\filelink", ERROR_ACCESS_DENIED},
      {u"\\dangling", ERROR_ACCESS_DENIED},
      {u"\\Windows\\up\\secret", ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    for (const auto& op : kOperations) {
      SCOPED_TRACE(host::Narrow(c.path) + " with " + op.name);
      // Neighbouring operations expect the same code, so without the sentinel an error left by the
      // previous one could pass for this one's.
      SetLastError(kSentinelError);
      EXPECT_FALSE(op.run(c.path));
      EXPECT_EQ(GetLastError(), c.error);
    }
    // The host-side lookup must refuse the same paths, which it reports as an empty string.
    EXPECT_EQ(host::files::HostPath(c.path), "");
  }
  EXPECT_EQ(OutsideState(), m_before);
  // The copy and move operations used this file as their source, so it must still be here with its
  // text.
  EXPECT_EQ(HostRead("inside.txt"), "inside");
  EXPECT_FALSE(HostExists("copied.txt"));
  EXPECT_FALSE(HostExists("moved.txt"));
}

// A wildcard search reads a folder's contents, so the link here is a parent of the pattern and not
// the name searched for. Following "up" would list the scratch folder.
TEST_F(EscapeTest, SearchesDoNotEnterLinks) {
  WIN32_FIND_DATAW data;
  EXPECT_EQ(FindFirstFileW(u"\\link\\*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(FindFirstFileW(u"\\Windows\\up\\*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(EscapeTest, ALinkSwappedInForAFolderIsNotFollowed) {
  // A folder the handset made is replaced by a link from outside.
  ASSERT_TRUE(CreateDirectoryW(u"\\Data", nullptr));
  MakeFile(u"\\Data\\log.txt", "log");
  // The real folder has to go first, since symlink() fails when the name is taken.
  std::filesystem::remove_all(HostPath("Data"));
  ASSERT_EQ(::symlink((m_strOutside + "/outdir").c_str(), HostPath("Data").c_str()), 0);
  Handle file(Open(u"\\Data\\log.txt", GENERIC_WRITE, 0, CREATE_ALWAYS));
  EXPECT_FALSE(file.Valid());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // "outdir" was empty in the snapshot, so a log.txt written through the link would appear as an
  // extra entry.
  EXPECT_EQ(OutsideState(), m_before);
}

// Existing components come back in their stored spelling, a missing last component keeps the
// spelling given, and a missing parent folder gives an empty string.
TEST_F(EscapeTest, HostPathStaysInsideTheRoot) {
  MakeFile(u"\\Windows\\QL_Log.log", "x");
  EXPECT_EQ(host::files::HostPath(u"\\WINDOWS\\ql_log.log"), HostPath("Windows/QL_Log.log"));
  EXPECT_EQ(host::files::HostPath(u"\\Windows\\new.txt"), HostPath("Windows/new.txt"));
  EXPECT_EQ(host::files::HostPath(u"\\"), m_strRoot);
  EXPECT_EQ(host::files::HostPath(u"\\nofolder\\x"), "");
}

}  // namespace
}  // namespace filetest
