// FindFirstFileW/FindNextFileW/FindClose.
#include <unistd.h>

#include "files_test_util.h"

namespace filetest {
namespace {

// Fills \Windows with five files of five bytes each and one folder, "sub". The names mix case and
// extensions so that one pattern can tell several matching rules apart, and the tests rely on this
// exact set of six entries.
class FindTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    ASSERT_TRUE(CreateDirectoryW(u"\\Windows", nullptr));
    for (const char16_t* name : {u"\\Windows\\a.txt", u"\\Windows\\B.TXT", u"\\Windows\\readme",
                                 u"\\Windows\\ab.log", u"\\Windows\\a.txt.bak"}) {
      MakeFile(name, "12345");
    }
    ASSERT_TRUE(CreateDirectoryW(u"\\Windows\\sub", nullptr));
  }

  // Every name a search gives, in order; empty when FindFirstFileW fails.
  std::vector<std::string> Found(const char16_t* pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(pattern, &data);
    if (search == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileW has already filled in the first entry, so it is stored before FindNextFileW
    // is asked for another.
    do {
      names.push_back(host::Narrow(data.cFileName));
    } while (FindNextFileW(search, &data));
    // FindNextFileW returns false both at the end and on an error; only the last error tells them
    // apart, and it is read before FindClose can change it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(search));
    return names;
  }
};

using Names = std::vector<std::string>;

TEST_F(FindTest, WildcardsMatchWithoutRegardToCase) {
  struct Case {
    const char16_t* pattern;
    Names expected;
  };
  const Case cases[] = {
      {u"\\Windows\\*", {"B.TXT", "a.txt", "a.txt.bak", "ab.log", "readme", "sub"}},
      {u"\\Windows\\*.*", {"B.TXT", "a.txt", "a.txt.bak", "ab.log", "readme", "sub"}},
      {u"\\windows\\*.txt", {"B.TXT", "a.txt"}},
      {u"\\Windows\\?.TXT", {"B.TXT", "a.txt"}},
      {u"\\Windows\\a*", {"a.txt", "a.txt.bak", "ab.log"}},
      {u"\\Windows\\A?.LOG", {"ab.log"}},
      {u"\\Windows\\*.bak", {"a.txt.bak"}},
      {u"\\Windows\\*e*", {"readme"}},
      {u"\\Windows\\README", {"readme"}},
      {u"Windows/s*", {"sub"}},
      {u"\\Windows\\??", {}},
      {u"\\Windows\\x*", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(host::Narrow(c.pattern));
    EXPECT_EQ(Found(c.pattern), c.expected);
  }
}

// A pattern without wildcards is a search with one result, so the next step already ends it. The
// second FindClose must fail, because the first one ended the handle.
TEST_F(FindTest, RecordCarriesAttributesAndSize) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(u"\\Windows\\a.txt", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_EQ(host::Narrow(data.cFileName), "a.txt");
  EXPECT_FALSE(FindNextFileW(search, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(search));
  EXPECT_FALSE(FindClose(search));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  search = FindFirstFileW(u"\\Windows\\SUB", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(search);
}

TEST_F(FindTest, NothingFoundAndBadSearches) {
  WIN32_FIND_DATAW data;
  EXPECT_EQ(FindFirstFileW(u"\\Windows\\*.none", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // StartUp does not exist here, so the error is about the path; in the search above the folder
  // exists and only the file is missing.
  EXPECT_EQ(FindFirstFileW(u"\\Windows\\StartUp\\Welcome.lnk", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // Wildcards are accepted in the last component only.
  EXPECT_EQ(FindFirstFileW(u"\\Win*\\a.txt", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  EXPECT_EQ(FindFirstFileW(u"\\Windows\\*", nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // A live handle of another kind: the find calls must refuse it without closing it, which the
  // successful CloseHandle at the end confirms.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(FindNextFileW(event, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FindClose(event));
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(FindTest, LinksAreNotListed) {
  ASSERT_EQ(::symlink("/etc", HostPath("Windows/zlink").c_str()), 0);
  // This link stays inside the root and leads to a real file, yet it is left out like the one to
  // /etc.
  ASSERT_EQ(::symlink("a.txt", HostPath("Windows/zfile").c_str()), 0);
  EXPECT_EQ(Found(u"\\Windows\\z*"), Names{});
  // The five files and "sub" from SetUp, without the two links.
  EXPECT_EQ(Found(u"\\Windows\\*").size(), 6u);
}

TEST_F(FindTest, WelcomeLinkIsFoundOnceItExists) {
  ASSERT_TRUE(CreateDirectoryW(u"\\Windows\\StartUp", nullptr));
  EXPECT_EQ(Found(u"\\Windows\\StartUp\\Welcome.lnk"), Names{});
  MakeFile(u"\\Windows\\StartUp\\welcome.LNK", "");
  // The search ignores case but returns the name as it is stored, not as it was asked for.
  EXPECT_EQ(Found(u"\\Windows\\StartUp\\Welcome.lnk"), Names{"welcome.LNK"});
}

}  // namespace
}  // namespace filetest
