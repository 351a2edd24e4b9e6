// Wide-string functions, character classes, lstr* and the narrow helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "windows.h"

namespace {

// Checks the wide-string functions, character classes, lstr* calls, narrow case helpers, UTF-8
// conversion and generic-text names, mostly against small tables and literal results. Sign reduces
// a comparison to -1, 0 or 1, because the C comparison functions promise only the sign of their
// result. Several tests run calls in sequence on one buffer, so a later expectation can depend on
// what an earlier call left there.
int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

TEST(Wcs, LengthCopyAndAppend) {
  EXPECT_EQ(wcslen(u""), 0u);
  EXPECT_EQ(wcslen(u"abc"), 3u);
  const WCHAR unterminated[3] = {u'a', u'b', u'c'};
  EXPECT_EQ(wcsnlen(unterminated, 3), 3u);
  EXPECT_EQ(wcsnlen(u"ab", 10), 2u);

  WCHAR buf[12];
  EXPECT_EQ(wcscpy(buf, u"abc"), buf);
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(wcscat(buf, u"de"), buf);
  EXPECT_EQ(std::u16string(buf), u"abcde");
  // The count limits the characters taken from the source, and the terminator comes on top: two
  // characters are appended and a zero follows them.
  EXPECT_EQ(wcsncat(buf, u"fghij", 2), buf);
  EXPECT_EQ(std::u16string(buf), u"abcdefg");

  std::fill(buf, buf + 12, u'#');
  wcsncpy(buf, u"ab", 5);  // pads with zeros to exactly 5
  EXPECT_EQ(std::u16string(buf, 6), std::u16string(u"ab\0\0\0#", 6));
  wcsncpy(buf, u"abcdef", 3);  // no terminator when the source is longer
  // The zero at index 3 comes from the padding of the previous call; this copy wrote just three
  // characters.
  EXPECT_EQ(std::u16string(buf, 4), std::u16string(u"abc\0", 4));
}

TEST(Wcs, Compare) {
  struct Case {
    const WCHAR* a;
    const WCHAR* b;
    int cmp;   // wcscmp sign
    int icmp;  // _wcsicmp sign
  };
  // The two sign columns differ where folding changes the order. '_' is 0x5F, above 'A' (0x41) but
  // below 'a' (0x61). U+00C9 is below U+00E9 and U+0178 is above U+00FF, yet both pairs are equal
  // once case is ignored.
  const Case cases[] = {
      {u"abc", u"abc", 0, 0},
      {u"abc", u"ABC", 1, 0},
      {u"abc", u"abd", -1, -1},
      {u"ab", u"abc", -1, -1},
      {u"", u"", 0, 0},
      {u"_", u"A", 1, -1},               // folded to lower case: '_' < 'a'
      {u"\u00C9t\u00E9", u"\u00E9T\u00C9", -1, 0},  // Latin-1 letters
      {u"\u0178", u"\u00FF", 1, 0},       // Ÿ / ÿ
      {u"\u0160\u0152\u017D", u"\u0161\u0153\u017E", -1, 0},
      {u"\u00D7", u"\u00F7", -1, -1},     // × and ÷ are not a case pair
      {u"\xFFFF", u"a", 1, 1},            // compares unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.a)) + " vs " + ::testing::PrintToString(std::u16string(c.b)));
    EXPECT_EQ(Sign(wcscmp(c.a, c.b)), c.cmp);
    EXPECT_EQ(Sign(_wcsicmp(c.a, c.b)), c.icmp);
    EXPECT_EQ(Sign(wcsicmp(c.a, c.b)), c.icmp);
    EXPECT_EQ(Sign(lstrcmpW(c.a, c.b)), c.cmp);
    // Compared without Sign, so this function has to return exactly -1, 0 or 1.
    EXPECT_EQ(lstrcmpiW(c.a, c.b), c.icmp);
    EXPECT_EQ(host::EqualsNoCase(c.a, c.b), c.icmp == 0);
  }
  // The strings differ at index 3, so a count of 3 finds them equal and a count of 4 does not.
  EXPECT_EQ(wcsncmp(u"abcX", u"abcY", 3), 0);
  EXPECT_LT(wcsncmp(u"abcX", u"abcY", 4), 0);
  EXPECT_EQ(_wcsnicmp(u"ABCx", u"abcY", 3), 0);
  EXPECT_EQ(wcsnicmp(u"ab", u"AB", 10), 0);
  EXPECT_EQ(wcsncmp(u"a", u"b", 0), 0);
  // Views carry their own length, so an embedded zero does not end the comparison and the
  // difference behind it counts.
  EXPECT_FALSE(host::EqualsNoCase(std::u16string_view(u"a\0b", 3), std::u16string_view(u"a\0c", 3)));
  EXPECT_FALSE(host::EqualsNoCase(u"ab", u"abc"));
}

TEST(Wcs, Search) {
  const WCHAR* s = u"a:b:c";
  EXPECT_EQ(wcschr(s, u':'), s + 1);
  EXPECT_EQ(wcsrchr(s, u':'), s + 3);
  EXPECT_EQ(wcschr(s, u'z'), nullptr);
  EXPECT_EQ(wcschr(s, 0), s + 5);   // the terminator is part of the string
  EXPECT_EQ(wcsrchr(s, 0), s + 5);
  EXPECT_EQ(wcsstr(s, u"b:c"), s + 2);
  EXPECT_EQ(wcsstr(s, u""), s);
  EXPECT_EQ(wcsstr(s, u"c:"), nullptr);
  const WCHAR* aab = u"aab";
  EXPECT_EQ(wcsstr(aab, u"ab"), aab + 1);
  // The earliest match in the text wins, whatever the order of the set: b stands at index 2,
  // before c at 4.
  EXPECT_EQ(wcspbrk(s, u"cb"), s + 2);
  EXPECT_EQ(wcspbrk(s, u"xyz"), nullptr);
  EXPECT_EQ(wcsspn(u"  \tx ", u" \t"), 3u);
  EXPECT_EQ(wcscspn(u"abc,def", u",;"), 3u);
  // With an empty set nothing stops the scan, so the result is the full length.
  EXPECT_EQ(wcscspn(u"abc", u""), 3u);

  // An array and not a literal, because the character found is overwritten through the returned
  // pointer.
  WCHAR mutableText[] = u"x=1";
  WCHAR* eq = wcschr(mutableText, u'=');  // the non-const overload
  ASSERT_NE(eq, nullptr);
  *eq = u':';
  EXPECT_EQ(std::u16string(mutableText), u"x:1");
}

TEST(Wcs, Tokenize) {
  WCHAR text[] = u"  one, two,,three  ";
  WCHAR* context = nullptr;
  std::u16string tokens;
  // Later calls pass null to continue from the context. Runs of delimiters count as one, so the
  // double comma yields no empty token, and leading and trailing blanks vanish.
  for (WCHAR* t = wcstok(text, u", ", &context); t; t = wcstok(nullptr, u", ", &context)) tokens += std::u16string(t) + u"|";
  EXPECT_EQ(tokens, u"one|two|three|");
  EXPECT_EQ(wcstok(nullptr, u", ", &context), nullptr);  // stays exhausted

  WCHAR other[] = u"a;b";
  // The form without a context keeps its own position between calls, independent of the variable
  // used above.
  EXPECT_EQ(std::u16string(wcstok(other, u";")), u"a");
  EXPECT_EQ(std::u16string(wcstok(nullptr, u";")), u"b");
  EXPECT_EQ(wcstok(nullptr, u";"), nullptr);

  // Text made only of delimiters holds no token, so even the first call returns null.
  WCHAR onlyDelims[] = u";;;";
  EXPECT_EQ(wcstok(onlyDelims, u";", &context), nullptr);
}

TEST(Wcs, CaseAndDuplicate) {
  // The conversion works in place and therefore needs a writable array. U+00FF maps to U+0178,
  // outside Latin-1, and U+00DF stays as it is, so lowering the result restores the lower-case
  // form.
  WCHAR text[] = u"Abc \u00E9\u00FF\u00DF\u0161 1!";
  EXPECT_EQ(std::u16string(_wcsupr(text)), u"ABC \u00C9\u0178\u00DF\u0160 1!");
  EXPECT_EQ(std::u16string(_wcslwr(text)), u"abc \u00E9\u00FF\u00DF\u0161 1!");
  EXPECT_EQ(_wcsupr(nullptr), nullptr);
  WCHAR* copy = _wcsdup(u"dup");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::u16string(copy), u"dup");
  // The copy comes from the C heap and belongs to the caller.
  std::free(copy);
  EXPECT_EQ(_wcsdup(nullptr), nullptr);
}

TEST(WCType, Table) {
  struct Case {
    WCHAR ch;
    WCHAR upper, lower;
    // Expected truth values; the functions may return any non-zero number for true, so the loop
    // compares their results with 0 first.
    bool digit, xdigit, space, alpha;
  };
  const Case cases[] = {
      {u'a', u'A', u'a', false, true, false, true},
      {u'Z', u'Z', u'z', false, false, false, true},
      {u'5', u'5', u'5', true, true, false, false},
      {u'f', u'F', u'f', false, true, false, true},
      {u'g', u'G', u'g', false, false, false, true},
      {u' ', u' ', u' ', false, false, true, false},
      {u'\t', u'\t', u'\t', false, false, true, false},
      {u'\r', u'\r', u'\r', false, false, true, false},
      {0x00A0, 0x00A0, 0x00A0, false, false, true, false},
      {0x3000, 0x3000, 0x3000, false, false, true, false},
      {u'_', u'_', u'_', false, false, false, false},
      {0x00E9, 0x00C9, 0x00E9, false, false, false, true},
      {0x00C0, 0x00C0, 0x00E0, false, false, false, true},
      {0x00DF, 0x00DF, 0x00DF, false, false, false, true},  // ß has no single upper case
      {0x00F7, 0x00F7, 0x00F7, false, false, false, false},  // ÷
      {0x00D7, 0x00D7, 0x00D7, false, false, false, false},  // ×
      {0x00FF, 0x0178, 0x00FF, false, false, false, true},
      {0x0152, 0x0152, 0x0153, false, false, false, true},
      {0x00B2, 0x00B2, 0x00B2, false, false, false, false},  // ² is not a digit
      {0xFF10, 0xFF10, 0xFF10, false, false, false, false},  // full-width 0
  };
  for (const Case& c : cases) {
    // The cast makes the trace show the code as a number, which is readable for blanks and control
    // characters too.
    SCOPED_TRACE(static_cast<int>(c.ch));
    EXPECT_EQ(towupper(c.ch), c.upper);
    EXPECT_EQ(towlower(c.ch), c.lower);
    EXPECT_EQ(iswdigit(c.ch) != 0, c.digit);
    EXPECT_EQ(iswxdigit(c.ch) != 0, c.xdigit);
    EXPECT_EQ(iswspace(c.ch) != 0, c.space);
    EXPECT_EQ(iswalpha(c.ch) != 0, c.alpha);
    EXPECT_EQ(iswalnum(c.ch) != 0, c.alpha || c.digit);
    // The int overloads agree with the WCHAR ones.
    EXPECT_EQ(towupper(static_cast<int>(c.ch)), static_cast<int>(c.upper));
    EXPECT_EQ(iswalpha(static_cast<int>(c.ch)) != 0, c.alpha);
  }
  // char and int arguments resolve without ambiguity beside the C library's versions.
  EXPECT_EQ(towupper('q'), 'Q');
  // -1 is the end-of-file value and has to pass through unchanged.
  EXPECT_EQ(towlower(-1), -1);
  // Cut to 16 bits, 0x10030 would become 0x0030, the digit 0, so the int overload must not simply
  // narrow its argument.
  EXPECT_EQ(iswdigit(0x10030), 0);
  EXPECT_TRUE(iswupper(u'Q'));
  EXPECT_FALSE(iswupper(u'q'));
  EXPECT_TRUE(iswlower(u'q'));
}

TEST(Lstr, NullSafeAndBounded) {
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenW(u"four"), 4);
  WCHAR buf[8];
  std::fill(buf, buf + 8, u'#');
  // The size includes the terminator, so 4 copies three characters and leaves the filler at index
  // 4 alone.
  EXPECT_EQ(lstrcpynW(buf, u"abcdef", 4), buf);
  EXPECT_EQ(std::u16string(buf, 5), std::u16string(u"abc\0#", 5));
  EXPECT_EQ(lstrcpynW(buf, u"xy", 0), buf);
  EXPECT_EQ(buf[0], u'a');  // nothing written for a size of 0
  EXPECT_EQ(lstrcpynW(nullptr, u"x", 3), nullptr);
  EXPECT_EQ(lstrcpyW(buf, u"ab"), buf);
  EXPECT_EQ(lstrcatW(buf, u"cd"), buf);
  EXPECT_EQ(std::u16string(buf), u"abcd");
  EXPECT_EQ(lstrcpyW(nullptr, u"x"), nullptr);
  // A null source makes the call return null and not the destination.
  EXPECT_EQ(lstrcatW(buf, nullptr), nullptr);
  // Null equals null and sorts before every string, even the empty one.
  EXPECT_EQ(lstrcmpW(nullptr, nullptr), 0);
  EXPECT_EQ(lstrcmpW(nullptr, u""), -1);
  EXPECT_EQ(lstrcmpiW(u"", nullptr), 1);
  EXPECT_EQ(lstrcmpW(u"b", u"a"), 1);
}

TEST(Narrow, CaseHelpers) {
  EXPECT_EQ(_stricmp("Hello", "hELLO"), 0);
  // Folding goes to lower case, so '_' (0x5F) is compared with 'a' (0x61) and comes first.
  EXPECT_LT(_stricmp("_", "A"), 0);
  EXPECT_GT(_stricmp("b", "A"), 0);
  EXPECT_LT(_stricmp("a", "ab"), 0);
  EXPECT_EQ(_strnicmp("ABCx", "abcy", 3), 0);
  EXPECT_NE(_strnicmp("ABCx", "abcy", 4), 0);
  EXPECT_GT(_stricmp("\xE9", "e"), 0);  // bytes compare unsigned
  // The byte above 0x7F must survive both conversions, as only the ASCII letters change case.
  char text[] = "mixed Case 9\xE9";
  EXPECT_STREQ(_strupr(text), "MIXED CASE 9\xE9");
  EXPECT_STREQ(_strlwr(text), "mixed case 9\xE9");
}

TEST(HostText, WidenAndNarrow) {
  EXPECT_EQ(host::Widen("plain"), u"plain");
  // Sequences of two, three and four bytes; the last one becomes a surrogate pair, two units of
  // UTF-16.
  EXPECT_EQ(host::Widen("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"\u00E9\u20AC\U0001F600");
  EXPECT_EQ(host::Widen(std::string_view("a\0b", 3)), std::u16string(u"a\0b", 3));
  // A byte that cannot start a sequence becomes one U+FFFD, and so does the cut-off sequence of
  // two bytes at the end. The literal is split so that the hex escape does not swallow the letter
  // a.
  EXPECT_EQ(host::Widen("\xFF" "a\xE2\x82"), u"\uFFFD" u"a\uFFFD");
  EXPECT_EQ(host::Narrow(u"\u00E9\u20AC\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(host::Narrow(std::u16string(1, 0xDC00) + u"x"), "\xEF\xBF\xBDx");
  const std::string utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x93\xB1";
  EXPECT_EQ(host::Narrow(host::Widen(utf8)), utf8);
}

}  // namespace

namespace {

TEST(GenericText, TcharNamesMapToTheWideFunctions) {
  TCHAR buf[16];
  // ARRAYSIZE counts elements, which is what these calls expect; sizeof would give twice the
  // number for wide characters.
  EXPECT_EQ(StringCchCopy(buf, ARRAYSIZE(buf), TEXT("COM")), S_OK);
  EXPECT_EQ(StringCchCat(buf, ARRAYSIZE(buf), TEXT("3:")), S_OK);
  EXPECT_EQ(_tcslen(buf), 5u);
  EXPECT_EQ(lstrcmpi(buf, TEXT("com3:")), 0);
  // Skipping "COM" leaves "3:", and parsing stops at the colon.
  EXPECT_EQ(_ttoi(buf + 3), 3);
  // The count leaves out the terminator: "RIL1" is 4.
  EXPECT_EQ(wsprintf(buf, TEXT("%s%u"), TEXT("RIL"), 1u), 4);
  EXPECT_EQ(_tcscmp(buf, TEXT("RIL1")), 0);
  EXPECT_EQ(_stprintf(buf, TEXT("%02d"), 7), 2);
  EXPECT_EQ(_tcsicmp(buf, TEXT("07")), 0);
}

}  // namespace
