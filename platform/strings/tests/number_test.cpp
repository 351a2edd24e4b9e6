// Numbers from and to wide text: bases, end pointers, saturation, errno.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "windows.h"

namespace {

// Checks the conversions between numbers and wide text in both directions. The parsing tests walk
// tables of input, base, expected value, stop position and errno, and reset errno before the calls
// whose errno they inspect, because a successful call does not clear it. The formatting tests
// compare the text for several radixes and limits, and the last test feeds formatted text back
// into the parsers to show that the two sides agree.
struct ParseCase {
  const WCHAR* text;
  int base;
  // Sixty-four bits hold both the signed results of wcstol and the unsigned ones of wcstoul, so
  // one table type serves both tests.
  int64_t value;
  size_t end;       // characters used; 0 means the end pointer is the text itself
  int error;        // errno afterwards (0: untouched)
};

TEST(Wcstol, BasesEndPointersAndRange) {
  // The end counts everything consumed: for "  -42xyz" two blanks, the sign and two digits make 5.
  // Without a single digit it falls back to 0, even after blanks or a sign. On overflow the value
  // saturates but the remaining digits are still consumed, which is why the long run of nines ends
  // at 23, just before the x.
  const ParseCase cases[] = {
      {u"123", 10, 123, 3, 0},
      {u"  -42xyz", 10, -42, 5, 0},
      {u"\t\n+7 ", 10, 7, 4, 0},
      {u"0x1A", 16, 26, 4, 0},
      {u"0X1a", 0, 26, 4, 0},
      {u"1A", 16, 26, 2, 0},
      {u"017", 0, 15, 3, 0},
      {u"017", 10, 17, 3, 0},
      {u"089", 0, 0, 1, 0},          // octal stops at 8
      {u"0x", 16, 0, 1, 0},          // "0" is the number, "x" is left
      {u"0xg", 0, 0, 1, 0},
      {u"z", 36, 35, 1, 0},
      {u"101", 2, 5, 3, 0},
      {u"102", 2, 2, 2, 0},
      {u"", 10, 0, 0, 0},
      {u"abc", 10, 0, 0, 0},
      {u"   ", 10, 0, 0, 0},
      {u"-", 10, 0, 0, 0},
      {u"+x", 10, 0, 0, 0},
      {u"\uFF11\uFF12", 10, 0, 0, 0},  // full-width digits are not digits
      {u"2147483647", 10, INT32_MAX, 10, 0},
      {u"2147483648", 10, INT32_MAX, 10, ERANGE},
      {u"-2147483648", 10, INT32_MIN, 11, 0},
      {u"-2147483649", 10, INT32_MIN, 11, ERANGE},
      {u"99999999999999999999999x", 10, INT32_MAX, 23, ERANGE},
      {u"7fffffff", 16, INT32_MAX, 8, 0},
      {u"80000000", 16, INT32_MAX, 8, ERANGE},
      {u"12", 1, 0, 0, EINVAL},
      {u"12", 37, 0, 0, EINVAL},
      {u"12", -2, 0, 0, EINVAL},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.text)) + " base " + std::to_string(c.base));
    // A bogus address as the starting value shows that the function stores the end pointer in
    // every case, including those with an invalid base.
    WCHAR* end = reinterpret_cast<WCHAR*>(1);
    errno = 0;
    EXPECT_EQ(wcstol(c.text, &end, c.base), c.value);
    EXPECT_EQ(end, c.text + c.end);
    EXPECT_EQ(errno, c.error);
  }
}

TEST(Wcstoul, UnsignedRulesOfTheOs) {
  // A minus sign negates modulo 2^32, so -4294967295 becomes 4294967296 - 4294967295 = 1 without
  // an error. Once the magnitude itself passes 32 bits, the result is the maximum with ERANGE,
  // whatever the sign.
  const ParseCase cases[] = {
      {u"4294967295", 10, 0xFFFFFFFF, 10, 0},
      {u"4294967296", 10, 0xFFFFFFFF, 10, ERANGE},
      {u"-1", 10, 0xFFFFFFFF, 2, 0},                 // negated in 32 bits
      {u"-4294967295", 10, 1, 11, 0},
      {u"-4294967296", 10, 0xFFFFFFFF, 11, ERANGE},
      {u"ffffffff", 16, 0xFFFFFFFF, 8, 0},
      {u"0x80000000", 0, 0x80000000, 10, 0},
      {u"12345678", 16, 0x12345678, 8, 0},
      {u" 0", 8, 0, 2, 0},
      {u"q", 10, 0, 0, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.text)));
    WCHAR* end = nullptr;
    errno = 0;
    EXPECT_EQ(wcstoul(c.text, &end, c.base), static_cast<ULONG>(c.value));
    EXPECT_EQ(end, c.text + c.end);
    EXPECT_EQ(errno, c.error);
  }
}

TEST(Wcstoi64, SixtyFourBitLimits) {
  // One reset covers both limits: they must parse exactly and leave errno at 0, and the value one
  // past the maximum then sets it.
  errno = 0;
  EXPECT_EQ(_wcstoi64(u"9223372036854775807", nullptr, 10), INT64_MAX);
  EXPECT_EQ(_wcstoi64(u"-9223372036854775808", nullptr, 10), INT64_MIN);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(_wcstoi64(u"9223372036854775808", nullptr, 10), INT64_MAX);
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  EXPECT_EQ(_wcstoui64(u"18446744073709551615", nullptr, 10), UINT64_MAX);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(_wcstoui64(u"18446744073709551616", nullptr, 10), UINT64_MAX);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(_wcstoui64(u"0x123456789abcdef0", nullptr, 0), 0x123456789abcdef0ull);
}

TEST(Wcstod, DecimalPointAndEnd) {
  struct Case {
    const WCHAR* text;
    double value;
    size_t end;
  };
  // An exponent without digits is not consumed, so "1e" is 1 with end 1. In "  -1e3x" two blanks
  // and four characters give 6. The comma in "1,5" ends the number, as does the no-break space
  // after 7.
  const Case cases[] = {
      {u"3.25", 3.25, 4},       {u"  -1e3x", -1000.0, 6}, {u".5", 0.5, 2},   {u"1,5", 1.0, 1},
      {u"abc", 0.0, 0},         {u"", 0.0, 0},            {u"-", 0.0, 0},    {u"1e", 1.0, 1},
      {u"+2.5E-1", 0.25, 7},    {u"7\u00A0", 7.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.text)));
    WCHAR* end = nullptr;
    EXPECT_DOUBLE_EQ(wcstod(c.text, &end), c.value);
    EXPECT_EQ(end, c.text + c.end);
  }
  errno = 0;
  // Overflow gives HUGE_VAL together with ERANGE, while a spelled-out infinity is ordinary input.
  EXPECT_EQ(wcstod(u"1e400", nullptr), HUGE_VAL);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_TRUE(std::isinf(wcstod(u"-inf", nullptr)));
}

TEST(Wtoi, DecimalSaturatingAndNullSafe) {
  EXPECT_EQ(_wtoi(u"42abc"), 42);
  EXPECT_EQ(_wtoi(u"  -17"), -17);
  // The base is fixed at 10, so the prefix is not recognised and parsing stops at the x after
  // reading 0.
  EXPECT_EQ(_wtoi(u"0x10"), 0);
  EXPECT_EQ(_wtoi(u"x"), 0);
  EXPECT_EQ(_wtoi(nullptr), 0);
  // Out-of-range input saturates at the nearest limit instead of wrapping around.
  EXPECT_EQ(_wtoi(u"99999999999"), INT_MAX);
  EXPECT_EQ(_wtoi(u"-2147483649"), INT_MIN);
  EXPECT_EQ(_wtol(u"-2147483648"), INT32_MIN);
  EXPECT_EQ(_wtol(nullptr), 0);
  EXPECT_EQ(_wtoi64(u"-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(_wtoi64(u"12345678901"), 12345678901LL);
}

TEST(Itow, RadixSignAndLimits) {
  struct Case {
    const char* name;
    // Captureless lambdas convert to this plain function pointer. Each one owns its buffer and
    // copies the text into a string before that buffer goes out of scope.
    std::u16string (*make)();
    std::u16string expected;
  };
  // Only radix 10 writes a minus sign; the others print the bit pattern, so -1 in hex is ffffffff.
  // The longest 32-bit text is 32 binary digits plus the terminator, which fits in 40, and 64
  // digits plus the terminator fit in 70. The bad-radix buffer starts with '#', so an empty result
  // proves that a terminator was written.
  const Case cases[] = {
      {"negative decimal", [] { WCHAR b[40]; return std::u16string(_itow(-123, b, 10)); }, u"-123"},
      {"negative hex is unsigned", [] { WCHAR b[40]; return std::u16string(_itow(-1, b, 16)); }, u"ffffffff"},
      {"binary", [] { WCHAR b[40]; return std::u16string(_itow(255, b, 2)); }, u"11111111"},
      {"INT_MIN", [] { WCHAR b[40]; return std::u16string(_itow(INT_MIN, b, 10)); }, u"-2147483648"},
      {"INT_MIN binary", [] { WCHAR b[40]; return std::u16string(_itow(INT_MIN, b, 2)); },
       u"1" + std::u16string(31, u'0')},
      {"zero", [] { WCHAR b[40]; return std::u16string(_itow(0, b, 10)); }, u"0"},
      {"bad radix", [] { WCHAR b[40] = {u'#'}; return std::u16string(_itow(5, b, 37)); }, u""},
      {"ltow", [] { WCHAR b[40]; return std::u16string(_ltow(-7, b, 10)); }, u"-7"},
      {"ultow", [] { WCHAR b[40]; return std::u16string(_ultow(0xFFFFFFFFu, b, 10)); }, u"4294967295"},
      {"i64tow min", [] { WCHAR b[70]; return std::u16string(_i64tow(INT64_MIN, b, 10)); }, u"-9223372036854775808"},
      {"i64tow hex", [] { WCHAR b[70]; return std::u16string(_i64tow(-1, b, 16)); }, u"ffffffffffffffff"},
      {"ui64tow base 36", [] { WCHAR b[70]; return std::u16string(_ui64tow(UINT64_MAX, b, 36)); }, u"3w5e11264sgsf"},
      {"ui64tow binary", [] { WCHAR b[70]; return std::u16string(_ui64tow(UINT64_MAX, b, 2)); },
       std::u16string(64, u'1')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.make(), c.expected);
  }
}

TEST(Itow, RoundTripsThroughWcstol) {
  for (int value : {0, 1, -1, 12345, -98765, INT_MAX, INT_MIN}) {
    for (int radix : {2, 8, 10, 16, 36}) {
      SCOPED_TRACE(std::to_string(value) + " radix " + std::to_string(radix));
      WCHAR text[40];
      _itow(value, text, radix);
      // Text in radix 10 keeps its sign and goes back through the signed parser. In other radixes
      // -1 is written as an unsigned pattern such as ffffffff, which wcstol would saturate to
      // INT32_MAX, so wcstoul reads it and the value is compared as ULONG.
      if (radix == 10) {
        EXPECT_EQ(wcstol(text, nullptr, radix), value);
      } else {
        EXPECT_EQ(wcstoul(text, nullptr, radix), static_cast<ULONG>(value));
      }
    }
  }
}

}  // namespace
