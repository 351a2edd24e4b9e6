// strsafe copy, append and length: results, truncation and termination.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "windows.h"

namespace {

// Checks the bounded copy, append and length functions for their result codes and for what they
// leave in memory. Most of the wide copy and append cases start from a Buffer filled with '#', and
// Raw exposes its full content, so the place of the terminator and the untouched characters behind
// it can be compared too. Sizes count characters including the terminator in the Cch functions and
// bytes in the Cb functions. Truncation is reported as an error but still leaves a terminated
// prefix.
constexpr size_t kBuf = 8;

// Fixed-size target whose filler makes a stray write past the terminator visible.
struct Buffer {
  WCHAR chars[kBuf];
  Buffer() { std::fill(chars, chars + kBuf, u'#'); }
  // The explicit length keeps embedded terminators and the filler behind them; building the string
  // from the pointer alone would stop at the first zero.
  std::u16string Raw() const { return std::u16string(chars, kBuf); }
};

TEST(StringCchCopy, Table) {
  struct Case {
    const char* name;
    size_t cch;
    const WCHAR* src;
    HRESULT hr;
    std::u16string raw;  // the whole 8-character buffer afterwards
  };
  // A size of 4 holds three characters and the terminator, so "abc" fits and "abcdef" is cut to
  // "abc". With size zero nothing may be written, whereas a null source or an oversized count
  // still empties the destination. The expected strings carry a length of 8 because they contain a
  // zero.
  const Case cases[] = {
      {"fits", 8, u"abc", S_OK, std::u16string(u"abc\0####", 8)},
      {"exactly cch-1", 4, u"abc", S_OK, std::u16string(u"abc\0####", 8)},
      {"truncated", 4, u"abcdef", STRSAFE_E_INSUFFICIENT_BUFFER, std::u16string(u"abc\0####", 8)},
      {"size one", 1, u"abc", STRSAFE_E_INSUFFICIENT_BUFFER, std::u16string(u"\0#######", 8)},
      {"empty source", 8, u"", S_OK, std::u16string(u"\0#######", 8)},
      {"size zero", 0, u"abc", STRSAFE_E_INVALID_PARAMETER, std::u16string(u"########", 8)},
      {"null source", 8, nullptr, STRSAFE_E_INVALID_PARAMETER, std::u16string(u"\0#######", 8)},
      {"size too large", static_cast<size_t>(STRSAFE_MAX_CCH) + 1, u"abc", STRSAFE_E_INVALID_PARAMETER,
       std::u16string(u"\0#######", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b;
    EXPECT_EQ(StringCchCopyW(b.chars, c.cch, c.src), c.hr);
    EXPECT_EQ(b.Raw(), c.raw);
  }
  EXPECT_EQ(StringCchCopyW(nullptr, 4, u"x"), STRSAFE_E_INVALID_PARAMETER);
}

TEST(StringCchCopyN, CountAndSize) {
  Buffer b;
  EXPECT_EQ(StringCchCopyNW(b.chars, 8, u"abcdef", 2), S_OK);
  EXPECT_EQ(b.Raw(), std::u16string(u"ab\0#####", 8));
  // The count has to stop the copy here, as there is no terminator in the source to find.
  const WCHAR unterminated[3] = {u'x', u'y', u'z'};
  Buffer u;
  EXPECT_EQ(StringCchCopyNW(u.chars, 8, unterminated, 3), S_OK);  // reads only 3
  EXPECT_EQ(u.Raw(), std::u16string(u"xyz\0####", 8));
  Buffer t;
  // Size 3 leaves room for two characters, so five requested ones are cut to "ab" and the call
  // reports the shortage.
  EXPECT_EQ(StringCchCopyNW(t.chars, 3, u"abcdef", 5), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(t.Raw(), std::u16string(u"ab\0#####", 8));
  Buffer z;
  EXPECT_EQ(StringCchCopyNW(z.chars, 3, u"abcdef", 0), S_OK);
  EXPECT_EQ(z.chars[0], u'\0');
  // A count above the limit is rejected even though the source is a single character.
  EXPECT_EQ(StringCchCopyNW(z.chars, 3, u"a", static_cast<size_t>(STRSAFE_MAX_CCH) + 1), STRSAFE_E_INVALID_PARAMETER);
}

TEST(StringCchCat, AppendsTruncatesAndRefusesUnterminated) {
  Buffer b;
  ASSERT_EQ(StringCchCopyW(b.chars, 8, u"ab"), S_OK);
  EXPECT_EQ(StringCchCatW(b.chars, 8, u"cd"), S_OK);
  EXPECT_EQ(std::u16string(b.chars), u"abcd");
  // Four characters are present and one place is reserved for the terminator, so 8 - 4 - 1 = 3
  // more are taken: "efg".
  EXPECT_EQ(StringCchCatW(b.chars, 8, u"efghij"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(b.Raw(), std::u16string(u"abcdefg\0", 8));
  EXPECT_EQ(StringCchCatW(b.chars, 8, u"x"), STRSAFE_E_INSUFFICIENT_BUFFER);  // already full
  EXPECT_EQ(b.Raw(), std::u16string(u"abcdefg\0", 8));

  Buffer full;  // no terminator anywhere in its size
  EXPECT_EQ(StringCchCatW(full.chars, 8, u"x"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(full.Raw(), u"########");
  EXPECT_EQ(StringCchCatW(full.chars, 0, u"x"), STRSAFE_E_INVALID_PARAMETER);

  Buffer n;
  ASSERT_EQ(StringCchCopyW(n.chars, 8, u"ab"), S_OK);
  EXPECT_EQ(StringCchCatNW(n.chars, 8, u"cdef", 2), S_OK);
  EXPECT_EQ(std::u16string(n.chars), u"abcd");
  // The size passed is 6, less than the real buffer. After "abcd" only one character and the
  // terminator fit, which gives "abcde".
  EXPECT_EQ(StringCchCatNW(n.chars, 6, u"efgh", 3), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(n.chars), u"abcde");
}

TEST(StringCchLength, Table) {
  struct Case {
    const char* name;
    const WCHAR* text;
    size_t cchMax;
    HRESULT hr;
    size_t length;
  };
  const WCHAR unterminated[3] = {u'x', u'y', u'z'};
  // The maximum includes the terminator: "abc" needs 4, and with 3 the terminator is not found in
  // range, which is an error and not a length of 3.
  const Case cases[] = {
      {"fits", u"abc", 4, S_OK, 3},
      {"no terminator within max", u"abc", 3, STRSAFE_E_INVALID_PARAMETER, 0},
      {"unterminated buffer", unterminated, 3, STRSAFE_E_INVALID_PARAMETER, 0},
      {"empty", u"", 1, S_OK, 0},
      {"max zero", u"", 0, STRSAFE_E_INVALID_PARAMETER, 0},
      {"null", nullptr, 5, STRSAFE_E_INVALID_PARAMETER, 0},
      {"max too large", u"a", static_cast<size_t>(STRSAFE_MAX_CCH) + 1, STRSAFE_E_INVALID_PARAMETER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The odd starting value shows that failing calls set the length to 0 and do not leave it
    // alone.
    size_t length = 99;
    EXPECT_EQ(StringCchLengthW(c.text, c.cchMax, &length), c.hr);
    EXPECT_EQ(length, c.length);
  }
  // The length pointer is optional, so the call can serve as a pure check for termination.
  EXPECT_EQ(StringCchLengthW(u"abc", 10, nullptr), S_OK);
}

TEST(StringCb, ByteSizes) {
  Buffer b;
  EXPECT_EQ(StringCbCopyW(b.chars, 7, u"abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);  // 3 whole characters
  EXPECT_EQ(b.Raw(), std::u16string(u"ab\0#####", 8));
  EXPECT_EQ(StringCbCatW(b.chars, sizeof b.chars, u"cd"), S_OK);
  EXPECT_EQ(std::u16string(b.chars), u"abcd");
  // One byte holds no whole wide character, so this counts as a size of zero.
  EXPECT_EQ(StringCbCopyW(b.chars, 1, u"x"), STRSAFE_E_INVALID_PARAMETER);
  size_t bytes = 0;
  // Ten bytes are five characters, enough for "abcd" and its terminator. The result is 4 * 2 = 8
  // bytes, without the terminator; a limit of 8 bytes would leave the terminator out of range.
  EXPECT_EQ(StringCbLengthW(u"abcd", 10, &bytes), S_OK);
  EXPECT_EQ(bytes, 8u);
  EXPECT_EQ(StringCbLengthW(u"abcd", 8, &bytes), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(bytes, 0u);
  // This is (STRSAFE_MAX_CCH + 1) * 2 bytes, one whole character beyond the limit.
  EXPECT_EQ(StringCbLengthW(u"a", static_cast<size_t>(STRSAFE_MAX_CCH) * 2 + 2, &bytes), STRSAFE_E_INVALID_PARAMETER);
}

TEST(StringCchA, NarrowForms) {
  char buf[6];
  // The narrow forms follow the same rules, and the filler again shows that positions 4 and 5 stay
  // untouched.
  std::fill(buf, buf + 6, '#');
  EXPECT_EQ(StringCchCopyA(buf, 4, "abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(buf, 6), std::string("abc\0##", 6));
  EXPECT_EQ(StringCchCopyA(buf, 6, "xy"), S_OK);
  EXPECT_STREQ(buf, "xy");
  size_t length = 0;
  EXPECT_EQ(StringCchLengthA("hello", 6, &length), S_OK);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(StringCchLengthA("hello", 5, &length), STRSAFE_E_INVALID_PARAMETER);
}

}  // namespace
