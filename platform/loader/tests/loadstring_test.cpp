// LoadStringW from a module's string table.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "loader_test_support.h"

using namespace loader_test;

namespace {

// Checks what LoadStringW returns and writes for found, missing, cut-off and refused requests. The
// fixture takes a reference to LoaderTables before each test and gives it back afterwards, so the
// tests share one handle member but no loaded state.
class LoaderLoadString : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tables = LoadLibraryW(u"LoaderTables");
    ASSERT_NE(m_tables, nullptr);
  }
  void TearDown() override { EXPECT_TRUE(FreeLibrary(m_tables)); }
  HMODULE m_tables = nullptr;
};

TEST_F(LoaderLoadString, CopiesStringsById) {
  struct Case {
    UINT id;
    std::u16string text;
  };
  // Lengths count UTF-16 units: the text of 103 has 19 characters but gives 20, as its last one
  // takes a surrogate pair.
  const Case cases[] = {{101, u"First string"},
                        {103, u"Connexion \u00e9tablie \U0001F4F6"},
                        {1296, u"TablesWindowClass"},
                        {102, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    WCHAR buffer[600];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(LoadStringW(m_tables, c.id, buffer, 600), static_cast<int>(c.text.size()));
    EXPECT_EQ(std::u16string(buffer), c.text);
  }
}

TEST_F(LoaderLoadString, MissingIdGivesZeroAndLeavesTheBuffer) {
  WCHAR buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // The terminator lets the buffer be read as a string of 15 '#'. A failed call that wrote even a
  // terminator at the front would make the later comparisons differ.
  buffer[15] = u'\0';
  const std::u16string before(buffer);
  SetLastError(0);
  EXPECT_EQ(LoadStringW(m_tables, 999, buffer, 16), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(std::u16string(buffer), before);

  const HMODULE hooks = LoadLibraryW(u"LoaderHooks");  // no string table at all
  ASSERT_NE(hooks, nullptr);
  EXPECT_EQ(LoadStringW(hooks, 101, buffer, 16), 0);
  EXPECT_EQ(std::u16string(buffer), before);
  EXPECT_TRUE(FreeLibrary(hooks));

  SetLastError(0);
  EXPECT_EQ(LoadStringW(reinterpret_cast<HINSTANCE>(0x4242), 101, buffer, 16), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(std::u16string(buffer), before);
}

TEST_F(LoaderLoadString, TruncatesToTheBuffer) {
  WCHAR buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // Five characters and a terminator fill the 6 units, and the result is the 5 copied, not the
  // size as with GetModuleFileNameW.
  EXPECT_EQ(LoadStringW(m_tables, 101, buffer, 6), 5);
  EXPECT_EQ(std::u16string(buffer), u"First");
  EXPECT_EQ(buffer[6], u'#');  // nothing past the given size
  // One unit has room for the terminator alone.
  EXPECT_EQ(LoadStringW(m_tables, 101, buffer, 1), 0);
  EXPECT_EQ(buffer[0], u'\0');
}

TEST_F(LoaderLoadString, ZeroSizeGivesAPointerToTheText) {
  const WCHAR* text = nullptr;
  // With size 0 the buffer argument is taken as the place to store a pointer, hence the cast. The
  // text is then read by the returned length, without counting on a terminator.
  EXPECT_EQ(LoadStringW(m_tables, 101, reinterpret_cast<LPWSTR>(&text), 0), 12);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, 12), u"First string");
}

TEST_F(LoaderLoadString, RefusesBadArguments) {
  WCHAR buffer[4] = {u'#', u'#', u'#', u'#'};
  SetLastError(0);
  EXPECT_EQ(LoadStringW(m_tables, 101, nullptr, 10), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(LoadStringW(m_tables, 101, buffer, -1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(buffer[0], u'#');
}

TEST_F(LoaderLoadString, ProgramModuleServesItsStrings) {
  host::loader::SetProgramName(u"LoaderTables", m_tables);
  WCHAR buffer[32];
  EXPECT_EQ(LoadStringW(nullptr, 1296, buffer, 32), 17);
  EXPECT_EQ(std::u16string(buffer), u"TablesWindowClass");
  // Undone before TearDown frees the module; a null handle then means the test program again,
  // which has no such string.
  host::loader::SetProgramName(u"");
  EXPECT_EQ(LoadStringW(nullptr, 1296, buffer, 32), 0);
}

}  // namespace
