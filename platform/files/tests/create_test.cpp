// CreateFileW: dispositions and their last errors, share modes, access,
// case-insensitive names and the read-only attribute.
#include <cstdio>

#include "files_test_util.h"
#include "host/files.h"

namespace filetest {
namespace {

// Checks what opening a file does, both through the results and last errors of the API and through
// the host files behind it. Tables drive the dispositions, share modes and bad names, with
// SCOPED_TRACE naming the failing row. Looking at the host side separately shows that a refused
// call left the contents alone and that no second file appeared under another spelling.
class CreateTest : public FilesTest {};

struct DispositionCase {
  const char* name;
  DWORD disposition;
  bool present;         // the file exists before the call
  bool succeeds;
  DWORD error;          // the last error after the call
  const char* content;  // the file's content afterwards (nullptr: no file)
};

// Each disposition is tried with and without the file. Both CREATE_ALWAYS and OPEN_ALWAYS succeed
// on an existing file yet leave ERROR_ALREADY_EXISTS, and only the content column tells them
// apart: "" against "old". Values 0 and 6 lie just outside the valid range of 1 to 5.
constexpr DispositionCase kDispositions[] = {
    {"CREATE_NEW on nothing", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
    {"CREATE_NEW on a file", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
    {"CREATE_ALWAYS on nothing", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
    {"CREATE_ALWAYS on a file", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
    {"OPEN_EXISTING on nothing", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    {"OPEN_EXISTING on a file", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
    {"OPEN_ALWAYS on nothing", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
    {"OPEN_ALWAYS on a file", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
    {"TRUNCATE_EXISTING on nothing", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    {"TRUNCATE_EXISTING on a file", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    {"disposition 0", 0, true, false, ERROR_INVALID_PARAMETER, "old"},
    {"disposition 6", 6, true, false, ERROR_INVALID_PARAMETER, "old"},
};

TEST_F(CreateTest, DispositionsGiveTheOsResultsAndLastErrors) {
  for (const auto& c : kDispositions) {
    SCOPED_TRACE(c.name);
    HostMkdir("Windows");
    // The rows share one root, so the file left by the previous row has to go first.
    std::remove(HostPath("Windows/f.txt").c_str());
    if (c.present) HostWrite("Windows/f.txt", "old");
    // A known wrong value beforehand proves that a successful open really sets the last error to
    // ERROR_SUCCESS rather than leaving it alone.
    SetLastError(kSentinelError);
    Handle file(Open(u"\\Windows\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, c.disposition));
    EXPECT_EQ(file.Valid(), c.succeeds);
    EXPECT_EQ(GetLastError(), c.error);
    file.Close();
    if (c.content) {
      ASSERT_TRUE(HostExists("Windows/f.txt"));
      EXPECT_EQ(HostRead("Windows/f.txt"), c.content);
    } else {
      EXPECT_FALSE(HostExists("Windows/f.txt"));
    }
  }
}

// Dispositions that create a file do not create the folders above it, and the error differs from
// the ERROR_FILE_NOT_FOUND of a missing last component.
TEST_F(CreateTest, MissingFolderIsPathNotFoundForEveryDisposition) {
  for (DWORD disposition : {CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
    SCOPED_TRACE(disposition);
    Handle file(Open(u"\\No Such Folder\\f.txt", GENERIC_WRITE, 0, disposition));
    EXPECT_FALSE(file.Valid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  }
  // A file on the way is not a folder either.
  MakeFile(u"\\plain", "x");
  // Resolve opens each folder on the way with O_DIRECTORY, which fails for a plain file and ends
  // in ERROR_PATH_NOT_FOUND.
  Handle file(Open(u"\\plain\\f.txt", GENERIC_WRITE, 0, OPEN_ALWAYS));
  EXPECT_FALSE(file.Valid());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(CreateTest, FolderCannotBeOpenedAsAFile) {
  HostMkdir("Windows");
  for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS}) {
    SCOPED_TRACE(disposition);
    Handle file(Open(u"\\Windows", GENERIC_READ, 0, disposition));
    EXPECT_FALSE(file.Valid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  // For the root only the refusal is checked, not the error code.
  Handle root(Open(u"\\", GENERIC_READ, 0, OPEN_EXISTING));
  EXPECT_FALSE(root.Valid());
  // CREATE_ALWAYS was among the attempts, so this makes sure that the folder was not replaced.
  EXPECT_TRUE(HostExists("Windows"));
}

TEST_F(CreateTest, TruncateExistingNeedsWriteAccess) {
  HostWrite("f.txt", "keep");
  Handle file(Open(u"f.txt", GENERIC_READ, 0, TRUNCATE_EXISTING));
  EXPECT_FALSE(file.Valid());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The refusal must come before any truncation. CREATE_ALWAYS differs: it empties the file even
  // with read access, as AccessIsEnforcedOnEachCall shows.
  EXPECT_EQ(HostRead("f.txt"), "keep");
}

// The first open always has to succeed; secondOpens says whether the second may join it while the
// first is still held.
struct ShareCase {
  const char* name;
  DWORD firstAccess, firstShare;
  DWORD secondAccess, secondShare;
  bool secondOpens;
};

constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Access and share are checked in both directions. In "writer sharing reads, reader sharing reads
// only" the writer admits the reader, but the reader does not admit the writer, so the open fails;
// adding SW to the reader's share in the next row makes it succeed. The query-only rows pass even
// against share mode 0, and GENERIC_ALL counts as both reading and writing.
constexpr ShareCase kShares[] = {
    {"two readers sharing reads", R, SR, R, SR, true},
    {"reader not sharing, second reader", R, 0, R, SR, false},
    {"reader sharing reads, writer", R, SR, W, SRW, false},
    {"reader sharing writes, writer sharing reads", R, SRW, W, SR, true},
    {"writer sharing reads, reader sharing reads only", W, SR, R, SR, false},
    {"writer sharing reads, reader sharing writes", W, SR, R, SRW, true},
    {"two writers sharing writes", W, SW, W, SW, true},
    {"exclusive writer, reader sharing all", RW, 0, R, SRW, false},
    {"exclusive writer, query-only open", RW, 0, 0, 0, true},
    {"query-only open, exclusive writer", 0, 0, RW, 0, true},
    {"GENERIC_ALL sharing all, reader not sharing writes", GENERIC_ALL, SRW, R, SR, false},
};

TEST_F(CreateTest, ShareModesAreEnforcedBetweenHandles) {
  HostWrite("shared.txt", "data");
  for (const auto& c : kShares) {
    SCOPED_TRACE(c.name);
    // The handles live inside the loop body, because one left open from an earlier row would
    // change the result of the next.
    Handle first(Open(u"\\shared.txt", c.firstAccess, c.firstShare, OPEN_EXISTING));
    ASSERT_TRUE(first.Valid()) << GetLastError();
    // Another spelling of the same file is the same file.
    Handle second(Open(u"\\SHARED.TXT", c.secondAccess, c.secondShare, OPEN_EXISTING));
    EXPECT_EQ(second.Valid(), c.secondOpens);
    if (!c.secondOpens) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
      // Once the first handle closes, the same open succeeds.
      first.Close();
      // Shows that the refusal came from the first handle alone and that closing it removed its
      // entry.
      Handle again(Open(u"\\shared.txt", c.secondAccess, c.secondShare, OPEN_EXISTING));
      EXPECT_TRUE(again.Valid()) << GetLastError();
    }
  }
}

TEST_F(CreateTest, SharingViolationLeavesTheFileUntouched) {
  HostWrite("log.txt", "precious");
  Handle writer(Open(u"\\log.txt", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING));
  ASSERT_TRUE(writer.Valid());
  // Both dispositions would empty the file, so the share check has to come before the truncation.
  // The first writer shares only reads, which is what rules out a second writer.
  for (DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    SCOPED_TRACE(disposition);
    Handle other(Open(u"\\log.txt", GENERIC_WRITE, FILE_SHARE_READ, disposition));
    EXPECT_FALSE(other.Valid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(HostRead("log.txt"), "precious");
  }
}

TEST_F(CreateTest, DuplicatedHandleKeepsTheShareUntilBothClose) {
  HostWrite("f", "x");
  // Plain handles are used here because the test closes the two at chosen moments.
  HANDLE first = Open(u"f", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  HANDLE dup = nullptr;
  ASSERT_TRUE(DuplicateHandle(nullptr, first, nullptr, &dup, 0, FALSE, 0));
  CloseHandle(first);
  // The original is closed but the duplicate still holds the open with share mode 0, so even a
  // reader that shares reads and writes is refused.
  Handle blocked(Open(u"f", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
  EXPECT_FALSE(blocked.Valid());
  CloseHandle(dup);
  Handle open(Open(u"f", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
  EXPECT_TRUE(open.Valid());
}

TEST_F(CreateTest, AccessIsEnforcedOnEachCall) {
  HostWrite("f.txt", "abc");
  char buffer[4];
  // Starts at a value other than zero, so the later check for 0 proves that the refused WriteFile
  // cleared it.
  DWORD count = 99;
  {
    Handle reader(Open(u"f.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
    EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  {
    Handle writer(Open(u"f.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
    EXPECT_FALSE(ReadFile(writer, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  {
    // Access 0 allows questions about the file, such as its size of 3 bytes, but neither reading
    // nor writing.
    Handle query(Open(u"f.txt", 0, 0, OPEN_EXISTING));
    ASSERT_TRUE(query.Valid());
    EXPECT_FALSE(ReadFile(query, buffer, sizeof buffer, &count, nullptr));
    EXPECT_FALSE(WriteFile(query, "x", 1, &count, nullptr));
    EXPECT_EQ(GetFileSize(query, nullptr), 3u);
  }
  // CREATE_ALWAYS with read access only still empties the file, as the OS does.
  Handle reader(Open(u"f.txt", GENERIC_READ, 0, CREATE_ALWAYS));
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileSize(reader, nullptr), 0u);
  // Emptying the file at open time gives the handle no right to write to it.
  EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
}

TEST_F(CreateTest, NamesMatchWithoutRegardToCaseAndKeepTheirCase) {
  ASSERT_TRUE(CreateDirectoryW(u"\\Windows", nullptr));
  MakeFile(u"\\Windows\\QL_Log.log", "line\r\n");
  EXPECT_EQ(HostList("Windows"), std::vector<std::string>{"QL_Log.log"});

  // The spellings vary case, separator, leading separator and doubled separators. SplitPath drops
  // empty components, so each one comes down to the same two names.
  for (const char16_t* spelling : {u"\\WINDOWS\\ql_log.LOG", u"windows/QL_LOG.log", u"\\\\Windows\\\\QL_Log.log"}) {
    SCOPED_TRACE(testing::PrintToString(host::Narrow(spelling)));
    Handle file(Open(spelling, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    ASSERT_TRUE(file.Valid()) << GetLastError();
    EXPECT_EQ(ReadSome(file, 100), "line\r\n");
  }
  // Rewriting under another spelling keeps the first name; no second file appears.
  MakeFile(u"\\windows\\ql_log.log", "new");
  EXPECT_EQ(HostList("Windows"), std::vector<std::string>{"QL_Log.log"});
  EXPECT_EQ(HostRead("Windows/QL_Log.log"), "new");
}

TEST_F(CreateTest, RootIsMadeWhenFirstUsed) {
  // Two levels are missing, so making only the last folder would not be enough.
  const std::string deeper = m_strOutside + "/not/yet";
  host::files::SetRoot(deeper);
  EXPECT_EQ(host::files::Root(), deeper);
  MakeFile(u"\\first.txt", "1");
  // Opened with the host's own call, to prove that the file is really in the new folder.
  FILE* f = std::fopen((deeper + "/first.txt").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

TEST_F(CreateTest, RelativeNamesStartAtTheRoot) {
  MakeFile(u"QL_Log.log", "a");
  EXPECT_EQ(HostRead("QL_Log.log"), "a");
  // Both spellings split into the single component "QL_Log.log", so a leading separator makes no
  // difference.
  Handle file(Open(u"\\QL_Log.log", GENERIC_READ, 0, OPEN_EXISTING));
  EXPECT_TRUE(file.Valid());
}

TEST_F(CreateTest, ReadOnlyFileRefusesWritersAndDeletion) {
  MakeFile(u"ro.txt", "fixed");
  ASSERT_TRUE(SetFileAttributesW(u"ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  // The archive bit is not stored: AttributesOf reports a regular file as either read-only or
  // normal, so the result is exactly FILE_ATTRIBUTE_READONLY.
  EXPECT_EQ(GetFileAttributesW(u"RO.TXT"), FILE_ATTRIBUTE_READONLY);

  for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    SCOPED_TRACE(disposition);
    Handle file(Open(u"ro.txt", GENERIC_WRITE, 0, disposition));
    EXPECT_FALSE(file.Valid());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  // No handle is open at this point, so the refusal comes from the attribute and not from a share
  // mode.
  EXPECT_FALSE(DeleteFileW(u"ro.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  Handle reader(Open(u"ro.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  ASSERT_TRUE(reader.Valid());
  EXPECT_EQ(ReadSome(reader, 10), "fixed");
  // The reader does not share deletion, so leaving it open would make the final DeleteFileW fail
  // with a sharing violation.
  reader.Close();

  ASSERT_TRUE(SetFileAttributesW(u"ro.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"ro.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(DeleteFileW(u"ro.txt"));
}

TEST_F(CreateTest, CreatingWithTheReadOnlyAttributeStillWritesThroughThatHandle) {
  // The attribute binds later opens, not the handle that creates the file, which must still be
  // able to fill it.
  Handle file(Open(u"made.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(file.Valid());
  WriteAll(file, "once");
  file.Close();
  EXPECT_EQ(HostRead("made.txt"), "once");
  EXPECT_EQ(GetFileAttributesW(u"made.txt"), FILE_ATTRIBUTE_READONLY);
}

TEST_F(CreateTest, BadNamesAreRefused) {
  struct Case {
    const char16_t* path;
    DWORD error;
  };
  // The folder in the second and third rows does not exist, yet the name error wins, because
  // SplitPath checks all components before any folder is opened. The colon stands in the last
  // component on purpose: in an earlier one it gives ERROR_PATH_NOT_FOUND.
  const Case cases[] = {
      {u"", ERROR_PATH_NOT_FOUND},
      {u"\\Windows\\a*b.txt", ERROR_INVALID_NAME},
      {u"\\Windows\\a?b.txt", ERROR_INVALID_NAME},
      {u"\\a<b", ERROR_INVALID_NAME},
      {u"\\a|b", ERROR_INVALID_NAME},
      {u"\\a\"b", ERROR_INVALID_NAME},
      {u"\\dir\\a:b", ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(host::Narrow(c.path));
    Handle file(Open(c.path, GENERIC_WRITE, 0, CREATE_ALWAYS));
    EXPECT_FALSE(file.Valid());
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // One character over the limit: the longest path SplitPath accepts has MAX_PATH - 1 characters,
  // leaving room for the terminator.
  std::u16string tooLong(MAX_PATH, u'a');
  Handle file(Open(tooLong.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS));
  EXPECT_FALSE(file.Valid());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  // Every refused name was tried with a creating disposition, so an empty root shows that none
  // left a file behind.
  EXPECT_TRUE(HostList("").empty());
}

}  // namespace
}  // namespace filetest
