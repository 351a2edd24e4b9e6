// MultiByteToWideChar / WideCharToMultiByte: Windows-1252 and UTF-8, size
// queries, short buffers, invalid input and the parameter checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows.h"

namespace {

// Converts with a size query first, as callers do; returns the text without
// the count check so the test can compare it.
std::u16string ToWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
  // The length is passed explicitly, so embedded NULs are converted and no terminator is counted.
  // Empty input has length 0, which the converter refuses, so it comes back as "<failed>".
  const int needed = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (needed <= 0) return u"<failed>";
  // The filler makes any position the second call fails to write show up in the comparison.
  std::u16string out(static_cast<size_t>(needed), u'#');
  const int written =
      MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), needed);
  // The size query and the real conversion must agree on the count; a marker text is returned so
  // that the caller's EXPECT_EQ shows which step went wrong.
  if (written != needed) return u"<count mismatch>";
  return out;
}

// The mirror of ToWide. The default character and used flag stay null because CP_UTF8 refuses
// both, and this helper serves every code page.
std::string ToBytes(UINT codePage, const std::u16string& text, DWORD flags = 0) {
  const int needed =
      WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return "<failed>";
  std::string out(static_cast<size_t>(needed), '#');
  const int written = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(),
                                          needed, nullptr, nullptr);
  if (written != needed) return "<count mismatch>";
  return out;
}

TEST(Utf8, RoundTripsIncludingSurrogatePairs) {
  // The text with a NUL inside is given its length, 3 + 1 + 6 = 10, since construction from the
  // pointer alone would stop at the NUL.
  const std::u16string texts[] = {
      u"plain ASCII",
      u"caf\u00E9 \u20AC \u4E2D\u6587",
      u"\U0001F600 emoji \U0001F4F1",
      u"\U00010000\U0010FFFF",     // the ends of the supplementary planes
      u"\uFEFF\uFFFD\u07FF\u0800",  // BOM and encoding-length edges
      std::u16string(u"nul\0inside", 10),
  };
  for (const std::u16string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const std::string utf8 = ToBytes(CP_UTF8, text);
    // Checks the API against host::Narrow as well as against its own inverse.
    EXPECT_EQ(utf8, host::Narrow(text));
    EXPECT_EQ(ToWide(CP_UTF8, utf8), text);
  }
  // Fixed bytes on both sides: an encoder and a decoder with matching mistakes would still pass
  // the round trip above.
  EXPECT_EQ(ToBytes(CP_UTF8, u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(ToWide(CP_UTF8, "\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
}

TEST(Utf8, InvalidInputBecomesReplacementCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string expected;
  };
  // The number of U+FFFD matters as much as their presence. A valid but unfinished prefix gives
  // one, so E2 82 before 'x' becomes a single replacement. A byte that cannot continue the
  // sequence starts a new error: A0 may not follow ED, so ED A0 80 gives three.
  const Case cases[] = {
      {"stray continuation", "\x80", u"\uFFFD"},
      {"truncated two-byte", "a\xC3", u"a\uFFFD"},
      {"overlong NUL", "\xC0\x80", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"F5 lead", "\xF5" "a", u"\uFFFD" u"a"},
      {"truncated three-byte", "\xE2\x82x", u"\uFFFDx"},
      {"truncated four-byte at end", "\xF0\x9F\x98", u"\uFFFD"},
      {"FF FE", "\xFF\xFE", u"\uFFFD\uFFFD"},
      {"valid after invalid", "\x80\xC3\xA9", u"\uFFFD\u00E9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToWide(CP_UTF8, c.bytes), c.expected);
    EXPECT_EQ(host::Widen(c.bytes), c.expected);
    // Room for 16 units is more than any row needs, so a failure here comes from the bytes and not
    // from a short buffer.
    WCHAR out[16];
    // Cleared for each case, otherwise the error left by the previous row would satisfy the check.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()), out,
                                  16),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
}

TEST(Utf8, LoneSurrogatesBecomeReplacementOrFail) {
  const std::u16string lone[] = {std::u16string(1, 0xD800), std::u16string(1, 0xDC00) + u"x",
                                 u"a" + std::u16string(1, 0xD83D)};
  // EF BF BD is U+FFFD in UTF-8. Entry i belongs to lone[i], so both arrays and the loop bound
  // must change together.
  const std::string expected[] = {"\xEF\xBF\xBD", "\xEF\xBF\xBDx", "a\xEF\xBF\xBD"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ToBytes(CP_UTF8, lone[i]), expected[i]);
    char out[16];
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone[i].data(), static_cast<int>(lone[i].size()), out,
                                  16, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
}

TEST(Cp1252, EveryByteRoundTrips) {
  std::string all;
  // Starts at 1, so byte b sits at index b - 1; the lookups below subtract 1 for that reason.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  // All three identifiers must behave as the same table, which fits the GetACP and GetOEMCP values
  // checked at the end.
  for (UINT page : {static_cast<UINT>(CP_ACP), static_cast<UINT>(CP_OEMCP), 1252u}) {
    SCOPED_TRACE(page);
    const std::u16string wide = ToWide(page, all);
    ASSERT_EQ(wide.size(), all.size());
    EXPECT_EQ(wide[0x80 - 1], u'\u20AC');
    EXPECT_EQ(wide[0x9F - 1], u'\u0178');
    EXPECT_EQ(wide[0xE9 - 1], u'\u00E9');
    EXPECT_EQ(wide[0x81 - 1], u'\u0081');  // undefined bytes keep their value
    EXPECT_EQ(ToBytes(page, wide), all);
  }
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 1252u);
}

TEST(Cp1252, UnmappableCharactersUseTheDefaultChar) {
  // Seven UTF-16 units but six characters, so six output bytes are expected.
  const std::u16string text = u"a\u4E2Db\U0001F600c\u20AC";
  char out[16];
  BOOL used = TRUE;
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out, 16, nullptr, &used);
  EXPECT_EQ(std::string(out, n), "a?b?c\x80");  // a surrogate pair is one character
  EXPECT_TRUE(used);
  n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out, 16, "*", &used);
  EXPECT_EQ(std::string(out, n), "a*b*c\x80");
  // Set to the opposite of the expected result, so the call itself has to clear it.
  used = TRUE;
  n = WideCharToMultiByte(CP_ACP, 0, u"plain", -1, out, 16, nullptr, &used);
  EXPECT_EQ(n, 6);
  EXPECT_FALSE(used);
  used = FALSE;
  // One byte for the substituted character and one for the terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u4E2D", -1, nullptr, 0, nullptr, &used), 2);  // size query reports it too
  EXPECT_TRUE(used);
}

TEST(CodePages, TerminatedSourceCountsTheTerminator) {
  // With -1 the terminator is part of the count: 'h', U+00E9 and NUL make 3 units from 4 source
  // bytes.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  // In UTF-8, 'h' takes 1 byte, U+00E9 takes 2 and the terminator 1; the emoji below takes 4 + 1.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"h\u00E9", -1, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\U0001F600", -1, nullptr, 0, nullptr, nullptr), 5);
  WCHAR wide[4];
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, wide, 4), 3);
  // Compared by length so that the terminator itself is checked too.
  EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"h\u00E9\0", 3));
  char narrow[8];
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, u"h\u00E9", -1, narrow, 8, nullptr, nullptr), 3);
  EXPECT_STREQ(narrow, "h\xE9");
  // An explicit length does not add a terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 2, nullptr, 0), 2);
}

TEST(CodePages, ShortBuffersFailWithoutWritingPastThem) {
  // The call is told 4 units although 6 exist, so the last two act as guards. The first four are
  // not checked, since a failed call may have filled them.
  std::vector<WCHAR> wide(6, u'#');
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", -1, wide.data(), 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(wide[4], u'#');
  EXPECT_EQ(wide[5], u'#');

  // A surrogate pair is never split across the end of the buffer.
  std::vector<WCHAR> pair(3, u'#');
  SetLastError(0);
  // 'a' leaves one free unit and the pair needs two, so that unit must stay as it was.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xF0\x9F\x98\x80", 5, pair.data(), 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(pair[1], u'#');
  EXPECT_EQ(pair[2], u'#');

  // Nor is a UTF-8 sequence.
  std::string bytes(5, '#');
  SetLastError(0);
  // The text needs 2 + 3 = 5 bytes and 4 are offered; the two left after "ab" must not receive
  // part of the euro sign.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ab\u20AC", 3, bytes.data(), 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(bytes.substr(2), "###");

  // The second byte lies beyond the stated size of 1 and serves as a guard.
  std::string one(2, '#');
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab", -1, one.data(), 1, nullptr, nullptr), 0);
  EXPECT_EQ(one[1], '#');
}

TEST(CodePages, RefusesBadParameters) {
  // Result and error are stored together, since the next call in the table resets the last error.
  struct Outcome {
    int result;
    DWORD error;
  };
  WCHAR wide[8] = {};
  char narrow[8] = {};
  BOOL used = FALSE;
  const auto mb = [](UINT cp, DWORD flags, const char* src, int cb, WCHAR* dst, int cch) {
    SetLastError(0);
    // The conversion must finish before GetLastError is read, hence the separate variable.
    const int r = MultiByteToWideChar(cp, flags, src, cb, dst, cch);
    return Outcome{r, GetLastError()};
  };
  const auto wc = [](UINT cp, DWORD flags, const WCHAR* src, int cch, char* dst, int cb, const char* def, BOOL* u) {
    SetLastError(0);
    const int r = WideCharToMultiByte(cp, flags, src, cch, dst, cb, def, u);
    return Outcome{r, GetLastError()};
  };
  struct Named {
    const char* name;
    Outcome got;
    DWORD error;
  };
  // The calls run while the table is being built; the loop afterwards only compares stored
  // outcomes. Each row breaks one rule and keeps its other arguments valid, so the expected error
  // can be traced to that rule. Buffers are shared between rows, which works because refused calls
  // are the only ones made.
  const Named cases[] = {
      {"mb null source", mb(CP_UTF8, 0, nullptr, 3, wide, 8), ERROR_INVALID_PARAMETER},
      {"mb zero length", mb(CP_UTF8, 0, "abc", 0, wide, 8), ERROR_INVALID_PARAMETER},
      {"mb length below -1", mb(CP_UTF8, 0, "abc", -2, wide, 8), ERROR_INVALID_PARAMETER},
      {"mb negative output", mb(CP_UTF8, 0, "abc", 3, wide, -1), ERROR_INVALID_PARAMETER},
      {"mb null output with size", mb(CP_UTF8, 0, "abc", 3, nullptr, 8), ERROR_INVALID_PARAMETER},
      {"mb same buffer", mb(CP_ACP, 0, narrow, 1, reinterpret_cast<WCHAR*>(narrow), 4), ERROR_INVALID_PARAMETER},
      {"mb unknown code page", mb(437, 0, "abc", 3, wide, 8), ERROR_INVALID_PARAMETER},
      {"mb UTF-8 flags", mb(CP_UTF8, MB_PRECOMPOSED, "abc", 3, wide, 8), ERROR_INVALID_FLAGS},
      {"mb unknown flag", mb(CP_ACP, 0x100, "abc", 3, wide, 8), ERROR_INVALID_FLAGS},
      {"mb precomposed and composite", mb(CP_ACP, MB_PRECOMPOSED | MB_COMPOSITE, "abc", 3, wide, 8),
       ERROR_INVALID_FLAGS},
      {"wc null source", wc(CP_UTF8, 0, nullptr, 3, narrow, 8, nullptr, nullptr), ERROR_INVALID_PARAMETER},
      {"wc zero length", wc(CP_UTF8, 0, u"abc", 0, narrow, 8, nullptr, nullptr), ERROR_INVALID_PARAMETER},
      {"wc negative output", wc(CP_UTF8, 0, u"abc", 3, narrow, -1, nullptr, nullptr), ERROR_INVALID_PARAMETER},
      {"wc null output with size", wc(CP_UTF8, 0, u"abc", 3, nullptr, 8, nullptr, nullptr), ERROR_INVALID_PARAMETER},
      {"wc UTF-8 default char", wc(CP_UTF8, 0, u"abc", 3, narrow, 8, "?", nullptr), ERROR_INVALID_PARAMETER},
      {"wc UTF-8 used flag", wc(CP_UTF8, 0, u"abc", 3, narrow, 8, nullptr, &used), ERROR_INVALID_PARAMETER},
      {"wc UTF-8 flags", wc(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"abc", 3, narrow, 8, nullptr, nullptr),
       ERROR_INVALID_FLAGS},
      {"wc 1252 invalid-chars flag", wc(CP_ACP, WC_ERR_INVALID_CHARS, u"abc", 3, narrow, 8, nullptr, nullptr),
       ERROR_INVALID_FLAGS},
      {"wc unknown code page", wc(65000, 0, u"abc", 3, narrow, 8, nullptr, nullptr), ERROR_INVALID_PARAMETER},
  };
  for (const Named& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.result, 0);
    EXPECT_EQ(c.got.error, c.error);
  }
}

}  // namespace
