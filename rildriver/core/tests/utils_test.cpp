// The toolbox utilities: look-ups, filtered copy, probes, mapped file, text
// buffer, file time and block resizing.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/files.h"
#include "test_support.h"
#include "toolbox.h"

using toolbox_test::DebugCapture;
using toolbox_test::Narrow;

namespace {

// ---- look-ups ----

const SORTEDVALUEENTRY kSortedValues[] = {{10, 100}, {20, 200}, {30, 300}, {0x80000000u, 7}};

TEST(Lookup, SortedValue) {
  struct Case {
    DWORD key;
    BOOL found;
    DWORD value;
  };
  // The misses cover each place a binary search can end: before the first key, between two keys,
  // and past the last. Compared as signed numbers, 0x80000000 would be negative and the table
  // would no longer be in order.
  const Case kCases[] = {
      {10, TRUE, 100}, {20, TRUE, 200}, {30, TRUE, 300}, {0x80000000u, TRUE, 7},  // keys compare unsigned
      {5, FALSE, 0},   {25, FALSE, 0},  {31, FALSE, 0},  {0xFFFFFFFFu, FALSE, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    // Preset to a value no row expects, which shows that a miss writes 0 rather than leaving the
    // output alone.
    DWORD dwValue = 12345;
    EXPECT_EQ(LookupSortedValue(c.key, kSortedValues, ARRAYSIZE(kSortedValues), &dwValue), c.found);
    EXPECT_EQ(dwValue, c.value);
  }
  DWORD dwValue = 1;
  // With a count of 0 the table is not searched, so even a key it holds is missing, and the output
  // is still set to 0.
  EXPECT_FALSE(LookupSortedValue(10, kSortedValues, 0, &dwValue));
  EXPECT_EQ(dwValue, 0u);
}

TEST(Lookup, SortedString) {
  // The table must be in ascending order for the search to work. Matching is exact: neither
  // another case (Alpha) nor a mere beginning (a) finds alpha.
  const SORTEDSTRINGENTRY kTable[] = {{"alpha", 1}, {"bravo", 2}, {"charlie", 3}};
  struct Case {
    const char* key;
    BOOL found;
    DWORD value;
  };
  const Case kCases[] = {{"alpha", TRUE, 1}, {"bravo", TRUE, 2}, {"charlie", TRUE, 3},
                         {"Alpha", FALSE, 0}, {"a", FALSE, 0},   {"delta", FALSE, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    DWORD dwValue = 99;
    EXPECT_EQ(LookupSortedString(c.key, kTable, ARRAYSIZE(kTable), &dwValue), c.found);
    EXPECT_EQ(dwValue, c.value);
  }
}

TEST(Lookup, LinearTablesTakeTheFirstMatchAndLeaveTheOutputWhenMissing) {
  // These look-ups go the other way, from the second field to the first. Value 1 occurs twice, at
  // 100 and 300, and the earlier entry must win.
  const VALUETABLEENTRY kValues[] = {{100, 1}, {200, 2}, {300, 1}};
  const STRINGTABLEENTRY kTexts[] = {{"one", 1}, {"two", 2}, {"uno", 1}};
  struct Case {
    DWORD key;
    BOOL found;
    DWORD value;
    const char* text;
  };
  const Case kCases[] = {{1, TRUE, 100, "one"}, {2, TRUE, 200, "two"}, {3, FALSE, 555, "unchanged"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    // A miss must leave both outputs as they were, so 555 and "unchanged" are the expected results
    // for key 3. The sorted look-ups differ here, as they write 0.
    DWORD dwValue = 555;
    const char* pszText = "unchanged";
    EXPECT_EQ(LookupTableValue(c.key, kValues, ARRAYSIZE(kValues), &dwValue), c.found);
    EXPECT_EQ(LookupTableString(c.key, kTexts, ARRAYSIZE(kTexts), &pszText), c.found);
    EXPECT_EQ(dwValue, c.value);
    EXPECT_STREQ(pszText, c.text);
  }
}

TEST(Lookup, BinarySearchFollowsBsearch) {
  const int kTable[] = {1, 3, 5, 7, 9};
  // Subtraction is enough for comparing here because the keys are small; with values far apart it
  // could overflow an int.
  auto compare = [](const void* a, const void* b) { return *static_cast<const int*>(a) - *static_cast<const int*>(b); };
  for (int key = 0; key <= 10; ++key) {
    SCOPED_TRACE(key);
    const void* p = BinarySearch(&key, kTable, ARRAYSIZE(kTable), sizeof(int), compare);
    // The table holds the odd numbers 1 to 9, so each odd key is found, and the even ones fall
    // before, between or after the entries.
    if (key % 2) {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(*static_cast<const int*>(p), key);
    } else {
      EXPECT_EQ(p, nullptr);
    }
  }
}

// ---- CopyFilteredText ----

TEST(CopyFilteredText, Table) {
  struct Case {
    const char* name;
    DWORD cchDest;
    const WCHAR* source;
    const WCHAR* allowed;
    HRESULT hr;
    const char* expected;
  };
  // A filtered copy that runs out of room still returns S_OK, while the plain bounded copy used
  // for an empty or NULL set reports the cut. The size also limits how much source is read: with
  // 4, only the first four a's are examined and the 1 further on is never reached.
  const Case kCases[] = {
      {"digits only", 32, u"+1 (555) 123-4567", u"0123456789", S_OK, "15551234567"},
      {"five characters hold four", 5, u"0123456789", u"0123456789", S_OK, "0123"},
      {"empty allowed set is a bounded copy", 5, u"abcdefgh", u"", STRSAFE_E_INSUFFICIENT_BUFFER, "abcd"},
      {"NULL allowed set is a bounded copy", 32, u"abc", NULL, S_OK, "abc"},
      {"nothing allowed found", 8, u"abc", u"xyz", S_OK, ""},
      {"at most size source characters examined", 4, u"aaaaaaaa1", u"1", S_OK, ""},
      {"size 1 holds the terminator", 1, u"123", u"123", S_OK, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WCHAR wsz[64];
    // The '#' filling serves as a guard, so every row's cchDest must stay below 64.
    for (WCHAR& ch : wsz) ch = u'#';
    EXPECT_EQ(CopyFilteredText(wsz, c.cchDest, c.source, c.allowed), c.hr);
    EXPECT_EQ(Narrow(wsz), c.expected);
    EXPECT_EQ(wsz[c.cchDest], u'#');  // nothing written past the destination
  }
}

// The pointers are checked, and so is the size: 0 is refused, as is 0x80000000, one more than the
// largest count the strsafe functions accept.
TEST(CopyFilteredText, BadArguments) {
  WCHAR wsz[4];
  EXPECT_EQ(CopyFilteredText(NULL, 4, u"a", NULL), E_INVALIDARG);
  EXPECT_EQ(CopyFilteredText(wsz, 4, NULL, NULL), E_INVALIDARG);
  EXPECT_EQ(CopyFilteredText(wsz, 0, u"a", NULL), E_INVALIDARG);
  EXPECT_EQ(CopyFilteredText(wsz, 0x80000000u, u"a", NULL), E_INVALIDARG);
}

// ---- memory probes ----

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page size is asked for at run time, as protection works on whole pages and their size
    // depends on the system.
    m_cbPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Two pages: the first read-write, the second not accessible at all.
    m_p = static_cast<BYTE*>(mmap(NULL, 2 * m_cbPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // mmap reports failure with MAP_FAILED, which is not NULL.
    ASSERT_NE(m_p, MAP_FAILED);
    // Closing the second page puts a hard border right after the first, so a probe that goes a
    // single byte too far meets memory it may not touch.
    ASSERT_EQ(mprotect(m_p + m_cbPage, m_cbPage, PROT_NONE), 0);
  }
  // Unmapping works whatever protection the pages have, so tests may change it without setting it
  // back.
  void TearDown() override { munmap(m_p, 2 * m_cbPage); }
  size_t m_cbPage = 0;
  BYTE* m_p = nullptr;
};

TEST_F(ProbeTest, Ranges) {
  const DWORD cbPage = static_cast<DWORD>(m_cbPage);
  EXPECT_TRUE(IsReadable(m_p, cbPage));
  EXPECT_TRUE(IsWritable(m_p, cbPage));
  // Every byte of the range counts: here just the last one lies in the closed page, and in the
  // next check the first four of eight bytes are still fine.
  EXPECT_FALSE(IsReadable(m_p, cbPage + 1));
  EXPECT_FALSE(IsWritable(m_p + cbPage - 4, 8));
  EXPECT_FALSE(IsReadable(m_p + cbPage, 1));
  EXPECT_FALSE(IsReadable(NULL, 4));
  static const char kConstant[] = "read only";
  EXPECT_TRUE(IsReadable(kConstant, sizeof(kConstant)));
  // String constants live in read-only memory. The cast only satisfies the parameter type.
  EXPECT_FALSE(IsWritable(const_cast<char*>(kConstant), sizeof(kConstant)));
  // Taking away write access from the first page shows that the two probes answer independently:
  // reading still succeeds, writing no longer does.
  ASSERT_EQ(mprotect(m_p, m_cbPage, PROT_READ), 0);
  EXPECT_TRUE(IsReadable(m_p, 16));
  EXPECT_FALSE(IsWritable(m_p, 16));
}

TEST_F(ProbeTest, Texts) {
  // A text that runs into the inaccessible page without a terminator.
  std::memset(m_p, 'x', m_cbPage);
  // The text probes must look for the terminator themselves and give up at the closed page, since
  // the filling of x has no end inside the first page.
  EXPECT_FALSE(IsTextReadableA(reinterpret_cast<char*>(m_p)));
  EXPECT_FALSE(IsTextWritableA(reinterpret_cast<char*>(m_p)));
  WCHAR* pwsz = reinterpret_cast<WCHAR*>(m_p);
  EXPECT_FALSE(IsTextReadableW(pwsz));
  // Terminated on the last character of the page.
  m_p[m_cbPage - 1] = 0;
  EXPECT_TRUE(IsTextReadableA(reinterpret_cast<char*>(m_p)));
  EXPECT_TRUE(IsTextWritableA(reinterpret_cast<char*>(m_p)));
  // A wide terminator needs both bytes to be zero, and the narrow one above cleared just the last.
  // With a page of 4096 bytes this is index 2047, the bytes 4094 and 4095.
  pwsz[m_cbPage / 2 - 1] = 0;
  EXPECT_TRUE(IsTextReadableW(pwsz));
  EXPECT_TRUE(IsTextWritableW(pwsz));
  EXPECT_TRUE(IsTextReadable(pwsz));
  EXPECT_FALSE(IsTextReadableW(NULL));
  EXPECT_FALSE(IsTextReadableA(NULL));
  static const WCHAR kConstant[] = u"constant";
  EXPECT_TRUE(IsTextReadableW(kConstant));
  EXPECT_FALSE(IsTextWritableW(const_cast<WCHAR*>(kConstant)));
}

// ---- CMappedFile ----

TEST(MappedFile, MissingFileThenSecondOpenFails) {
  // Set ahead of the first file access, since the paths below start with a backslash and name no
  // directory of their own.
  host::files::SetRoot(::testing::TempDir() + "toolbox_mapped_root");
  CMappedFile missing;
  // After a failed Open the object reports size 0 and no view, so callers can ask for both without
  // checking first.
  EXPECT_FALSE(missing.Open(u"\\toolbox_test_no_such_file.bin"));
  EXPECT_EQ(missing.GetSize(), 0u);
  EXPECT_EQ(missing.GetView(), nullptr);

  const WCHAR* pszPath = u"\\toolbox_test_mapped.bin";
  HANDLE hFile = CreateFileW(pszPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
  // sizeof counts the terminator too, so 21 bytes are written, and the mapped size must be the
  // same.
  const char kData[] = "mapped file contents";
  DWORD dwWritten = 0;
  ASSERT_TRUE(WriteFile(hFile, kData, sizeof(kData), &dwWritten, NULL));
  // The file was created with share mode 0, so it has to be closed before anything else can open
  // it.
  CloseHandle(hFile);

  // Even a failed Open uses the object up. This has to come after the file exists, or the call
  // would fail for want of a file and prove nothing.
  EXPECT_FALSE(missing.Open(pszPath));  // the object was opened before

  {
    // The inner block destroys the mapping before DeleteFileW runs; a file that is still mapped
    // cannot be deleted on Windows.
    CMappedFile file;
    ASSERT_TRUE(file.Open(pszPath));
    ASSERT_EQ(file.GetSize(), sizeof(kData));
    EXPECT_EQ(std::memcmp(file.GetView(), kData, sizeof(kData)), 0);
    EXPECT_FALSE(file.Open(pszPath));
  }
  DeleteFileW(pszPath);
}

// ---- CTextBuffer ----

TEST(TextBuffer, GrowthAndContents) {
  // The argument is the spare room added whenever the block has to grow. No block is allocated
  // until there is text to store.
  CTextBuffer text(16);
  EXPECT_EQ(text.GetCapacity(), 0u);
  EXPECT_TRUE(text.Append(u""));  // nothing to a buffer without a block
  EXPECT_EQ(text.GetCapacity(), 0u);
  EXPECT_EQ(Narrow(text.GetText()), "");

  struct Step {
    const char* op;
    const WCHAR* text;
    DWORD cch;  // for AppendN
    const char* expected;
    DWORD capacity;
  };
  // The steps build on each other, so their order is fixed. A new block holds the needed length
  // plus 16: 10 gives 26, then 30 gives 46. The 32 characters after appendn still fit. Setting an
  // empty text or clearing keeps the block, and only free brings the capacity back to 0.
  const Step kSteps[] = {
      {"set", u"0123456789", 0, "0123456789", 26},
      {"append", u"abcdefghijklmnopqrst", 0, "0123456789abcdefghijklmnopqrst", 46},
      {"appendn", u"XYZ", 2, "0123456789abcdefghijklmnopqrstXY", 46},
      {"set", u"", 0, "", 46},
      {"append", u"hi", 0, "hi", 46},
      {"clear", NULL, 0, "", 46},
      {"free", NULL, 0, "", 0},
      {"append", u"abc", 0, "abc", 19},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(std::string(s.op) + " " + s.expected);
    const std::string op = s.op;
    if (op == "set") {
      EXPECT_TRUE(text.Set(s.text));
    } else if (op == "append") {
      EXPECT_TRUE(text.Append(s.text));
    } else if (op == "appendn") {
      EXPECT_TRUE(text.AppendN(s.text, s.cch));
    }
    if (op == "clear") text.Clear();
    if (op == "free") text.Free();
    EXPECT_EQ(Narrow(text.GetText()), s.expected);
    EXPECT_EQ(text.GetLength(), std::strlen(s.expected));
    EXPECT_EQ(text.GetCapacity(), s.capacity);
  }
}

TEST(TextBuffer, ReserveBeyondAnyBlockFailsAndKeepsTheText) {
  CTextBuffer text(16);
  ASSERT_TRUE(text.Set(u"keep"));
  // Adding the spare 16 to 0xFFFFFFF0 gives exactly 2 to the power of 32, which is 0 in a DWORD.
  // The request must be refused rather than shrink to a tiny block, and the text held so far must
  // survive.
  EXPECT_FALSE(text.Reserve(0xFFFFFFF0u));
  EXPECT_EQ(Narrow(text.GetText()), "keep");
}

// ---- time and blocks ----

TEST(SystemFileTime, MatchesTheSystemTime) {
  FILETIME ft = {};
  ASSERT_TRUE(GetSystemFileTime(&ft));
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  SYSTEMTIME now;
  GetSystemTime(&now);
  // The clock is read twice, so finer fields may differ between the readings; the year is enough
  // to show that the file time has the right epoch and unit.
  EXPECT_EQ(st.wYear, now.wYear);
  EXPECT_FALSE(GetSystemFileTime(NULL));
}

TEST(ReallocBlock, Table) {
  struct Case {
    const char* name;
    DWORD cbOld;
    DWORD cbNew;
    // The smaller of the old and the new size, as only those bytes exist in both blocks.
    DWORD cbKept;
  };
  const Case kCases[] = {{"grow", 4, 8, 4}, {"shrink", 8, 3, 3}, {"same", 5, 5, 5}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    BYTE* pOld = new BYTE[c.cbOld];
    // Each byte gets its own value, so bytes that are lost or moved show up.
    for (DWORD i = 0; i < c.cbOld; ++i) pOld[i] = static_cast<BYTE>(0xA0 + i);
    // The old block is handed over here; the test neither reads nor deletes pOld afterwards.
    BYTE* pNew = static_cast<BYTE*>(ReallocBlock(pOld, c.cbOld, c.cbNew));
    ASSERT_NE(pNew, nullptr);
    // A new block is expected even when the size stays the same, so callers must replace their
    // pointer every time.
    ASSERT_NE(pNew, pOld);
    for (DWORD i = 0; i < c.cbKept; ++i) EXPECT_EQ(pNew[i], 0xA0 + i);
    delete[] pNew;
  }
  // Without an old block this is a plain allocation, released with delete[] like the others. Its
  // contents are not checked.
  BYTE* pFresh = static_cast<BYTE*>(ReallocBlock(NULL, 0, 16));
  ASSERT_NE(pFresh, nullptr);
  delete[] pFresh;
}

}  // namespace
