// GetProcAddressW / GetProcAddress by name and by ordinal.
#include <gtest/gtest.h>

#include <string>

#include "loader_test_support.h"

using namespace loader_test;

namespace {

using IntProc = int (*)();

// Only for exports that take no argument and return int. A null proc would crash here, so the
// tests assert that a lookup succeeded before calling its result.
int Call(FARPROC proc) { return reinterpret_cast<IntProc>(proc)(); }

class LoaderProcAddress : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, so the tests use m_tables unchecked.
  void SetUp() override {
    m_tables = LoadLibraryW(u"LoaderTables.dll");
    ASSERT_NE(m_tables, nullptr);
  }
  // Gives back the one reference SetUp took; a test that loads a second module frees that one
  // itself.
  void TearDown() override { EXPECT_TRUE(FreeLibrary(m_tables)); }
  HMODULE m_tables = nullptr;
};

TEST_F(LoaderProcAddress, FindsExportsByWideAndNarrowName) {
  const FARPROC a = GetProcAddressW(m_tables, u"TablesFuncA");
  const FARPROC b = GetProcAddress(m_tables, "TablesFuncB");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Call(a), 1);
  EXPECT_EQ(Call(b), 2);
  // The wide lookup gave a, so equal addresses show that both forms reach the same function.
  EXPECT_EQ(GetProcAddress(m_tables, "TablesFuncA"), a);
}

TEST_F(LoaderProcAddress, MissingFunctionGivesNullAndProcNotFound) {
  struct Case {
    const char16_t* wide;
    const char* narrow;
  };
  // An unknown name, a real export in the wrong case (names are case-sensitive) and an empty name.
  const Case cases[] = {{u"TablesFuncC", "TablesFuncC"}, {u"tablesfunca", "tablesfunca"}, {u"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.narrow);
    SetLastError(0);
    EXPECT_EQ(GetProcAddressW(m_tables, c.wide), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // Cleared again, or the error left by the wide call would satisfy the narrow check.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(m_tables, c.narrow), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
}

TEST_F(LoaderProcAddress, OrdinalsComeFromTheModulesTable) {
  struct Case {
    WORD ordinal;
    int result;  // 0: not found
  };
  // 1 and 2 reach the two functions; 106 is a second ordinal for TablesFuncB, so it also returns
  // 2. 3 is in no row of the table, and 0 and 0xFFFF are the ends of the WORD range; 0 turns into
  // a null name pointer.
  const Case cases[] = {{1, 1}, {2, 2}, {106, 2}, {3, 0}, {7, 0} /* names an export the module lacks */,
                        {0, 0}, {0xFFFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ordinal);
    SetLastError(0);
    const FARPROC wide = GetProcAddressW(m_tables, MAKEINTRESOURCEW(c.ordinal));
    // Read before the next SetLastError wipes it.
    const DWORD wideError = GetLastError();
    SetLastError(0);
    const FARPROC narrow = GetProcAddress(m_tables, MAKEINTRESOURCEA(c.ordinal));
    const DWORD narrowError = GetLastError();
    // Holds for found and missing ordinals alike, so below only the wide result is checked and
    // called.
    EXPECT_EQ(wide, narrow);
    if (c.result == 0) {
      EXPECT_EQ(wide, nullptr);
      EXPECT_EQ(wideError, static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
      EXPECT_EQ(narrowError, static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    } else {
      ASSERT_NE(wide, nullptr);
      EXPECT_EQ(Call(wide), c.result);
    }
  }
}

TEST_F(LoaderProcAddress, ModuleWithoutOrdinalTable) {
  const HMODULE hooks = LoadLibraryW(u"LoaderHooks");
  ASSERT_NE(hooks, nullptr);
  SetLastError(0);
  // LoaderTables, loaded by the fixture, does have an ordinal 1; null here shows that its table is
  // not consulted for another module.
  EXPECT_EQ(GetProcAddressW(hooks, MAKEINTRESOURCEW(1)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  const FARPROC answer = GetProcAddressW(hooks, u"HooksAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(Call(answer), 42);
  // Each module answers for itself only.
  EXPECT_EQ(GetProcAddressW(hooks, u"TablesFuncA"), nullptr);
  EXPECT_EQ(GetProcAddressW(m_tables, u"HooksAnswer"), nullptr);
  EXPECT_TRUE(FreeLibrary(hooks));
}

TEST_F(LoaderProcAddress, ExportsOfLinkedLibrariesDoNotAnswer) {
  // LoaderHooks links the platform library; the platform's exports are not the
  // module's, and the device would not find them in it either.
  const HMODULE hooks = LoadLibraryW(u"LoaderHooks");
  ASSERT_NE(hooks, nullptr);
  // A plain dlsym on a library's handle also searches the libraries it depends on, so it could
  // find such names; the lookup must rule them out.
  for (const char* name : {"GetLastError", "LoadLibraryW", "GetModuleFileNameW", "malloc"}) {
    SCOPED_TRACE(name);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(hooks, name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
  // An export of the module itself still answers through the same handle, so the nulls above are
  // not due to a bad handle.
  EXPECT_NE(GetProcAddress(hooks, "DllMain"), nullptr);
  EXPECT_TRUE(FreeLibrary(hooks));
}

TEST_F(LoaderProcAddress, UnknownOrFreedModuleGivesModNotFound) {
  const HMODULE freed = LoadLibraryW(u"LoaderHooks");
  ASSERT_NE(freed, nullptr);
  EXPECT_TRUE(FreeLibrary(freed));
  // A handle that was valid until its last reference went, and a number that no load here
  // returned.
  const HMODULE handles[] = {freed, reinterpret_cast<HMODULE>(0x5678)};
  for (const HMODULE handle : handles) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddressW(handle, u"HooksAnswer"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    SetLastError(0);
    // By ordinal too, the handle is judged first: the error names the module, not the function.
    EXPECT_EQ(GetProcAddress(handle, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }
}

TEST_F(LoaderProcAddress, ProgramDoesNotAnswerForModules) {
  SetLastError(0);
  // A null handle means the program, which counts as a known module: the error is about the
  // function, although LoaderTables, loaded at this moment, exports that name.
  EXPECT_EQ(GetProcAddressW(nullptr, u"TablesFuncA"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddressW(GetModuleHandleW(nullptr), u"GetLastError"), nullptr);
}

}  // namespace
