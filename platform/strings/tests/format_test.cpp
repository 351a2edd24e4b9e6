// The OS-style formatters: one table of conversions run through every entry
// point, then the truncation and termination rules of each formatter.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "windows.h"

namespace {

// The entry points that share the engine; each case runs through all of them.
enum class Api { Snwprintf, SwprintfCounted, SwprintfOs, Wsprintf, StringCchPrintf, HostFormat, VaList };
// Kept by hand: a new Api value also needs an entry here and a case in both ApiName and Run, or
// the table test silently skips it.
constexpr Api kApis[] = {Api::Snwprintf,       Api::SwprintfCounted, Api::SwprintfOs, Api::Wsprintf,
                         Api::StringCchPrintf, Api::HostFormat,      Api::VaList};

const char* ApiName(Api api) {
  switch (api) {
    case Api::Snwprintf: return "_snwprintf";
    case Api::SwprintfCounted: return "swprintf(count)";
    case Api::SwprintfOs: return "swprintf";
    case Api::Wsprintf: return "wsprintfW";
    case Api::StringCchPrintf: return "StringCchPrintfW";
    case Api::HostFormat: return "host::Format";
    case Api::VaList: return "_vsnwprintf";
  }
  return "?";
}

// Must hold the longest table result, 1000 characters, with its terminator. It also has to exceed
// the 1024 characters wsprintfW may write, because that call and the OS form of swprintf are given
// no size.
constexpr size_t kBig = 2048;

// _vsnwprintf takes a va_list, which only a variadic function can set up, so the template below
// calls it through this wrapper.
int VaWrapper(WCHAR* buf, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = _vsnwprintf(buf, count, format, args);
  va_end(args);
  return result;
}

// Formats through one entry point and reduces the different return conventions to a single string.
// Arguments are taken by value, so string literals arrive as pointers, as they would in a direct
// call.
template <class... Args>
std::u16string Run(Api api, const WCHAR* format, Args... args) {
  WCHAR buf[kBig];
  // Without the filler a missing terminator could go unnoticed because of zeros already in the
  // buffer.
  std::fill(buf, buf + kBig, u'#');
  int n = 0;
  switch (api) {
    case Api::Snwprintf: n = _snwprintf(buf, kBig, format, args...); break;
    // The overload is picked by the second argument: a count here, the format itself in the next
    // case.
    case Api::SwprintfCounted: n = swprintf(buf, kBig, format, args...); break;
    case Api::SwprintfOs: n = swprintf(buf, format, args...); break;
    case Api::Wsprintf: n = wsprintfW(buf, format, args...); break;
    case Api::StringCchPrintf:
      // This call returns a status and no length, so the length is measured afterwards.
      if (StringCchPrintfW(buf, kBig, format, args...) != S_OK) return u"<failed>";
      n = static_cast<int>(wcslen(buf));
      break;
    // Returns its own string, so the buffer and length checks below do not apply.
    case Api::HostFormat: return host::Format(format, args...);
    case Api::VaList: n = VaWrapper(buf, kBig, format, args...); break;
  }
  if (n < 0) return u"<failed>";
  // The returned count must point exactly at the first terminator. This catches both a wrong count
  // and a stray NUL inside the text.
  if (buf[n] != 0 || wcslen(buf) != static_cast<size_t>(n)) return u"<length mismatch>";
  return std::u16string(buf, n);
}

using Runner = std::function<std::u16string(Api)>;
// Wrapping each call in a lambda lets rows with different argument types share one Runner type,
// and the format is run afresh for every entry point.
#define FMT(...) [](Api api) { return Run(api, __VA_ARGS__); }

struct FormatCase {
  const char* name;
  Runner run;
  std::u16string expected;
};

// No terminators: only a precision may read these.
const WCHAR kUnterminated[3] = {u'x', u'y', u'z'};
// Two characters and no NUL, so the %.2S row passes only if the engine stops reading at the
// precision.
const char kNarrowUnterminated[2] = {'a', 'b'};
// Target of the %n row; the table test checks that it still holds 7 at the end.
int g_count = 7;

// Every row must fit every entry point, so results have to stay within wsprintfW's 1023
// characters. Some rows worth tracing: %05.3d of 7 gives "007" by precision and then pads with
// spaces, since a precision cancels the zero flag. %.*f of 0.25 with one digit gives 0.2, because
// 0.25 is an exact tie and rounds to even. %k takes no argument, so the 9 is still there for %d.
// %hd of 65535 keeps the low 16 bits, which read as -1.
const FormatCase kCases[] = {
    // strings: %s is wide in a wide format, %S narrow; h and l/w force the width
    {"wide %s", FMT(u"[%s]", u"abc"), u"[abc]"},
    {"wide %ls", FMT(u"[%ls]", u"abc"), u"[abc]"},
    {"wide %ws", FMT(u"[%ws]", u"abc"), u"[abc]"},
    {"narrow %S", FMT(u"[%S]", "abc"), u"[abc]"},
    {"narrow %hs", FMT(u"[%hs]", "abc"), u"[abc]"},
    {"narrow %S Windows-1252", FMT(u"%S", "caf\xE9 \x80"), u"caf\u00E9 \u20AC"},
    {"wide surrogate pair", FMT(u"%s", u"\U0001F600"), u"\U0001F600"},
    {"right width", FMT(u"[%8s]", u"abc"), u"[     abc]"},
    {"left width", FMT(u"[%-8s]", u"abc"), u"[abc     ]"},
    {"narrow widths", FMT(u"[%5S|%-5S]", "ab", "cd"), u"[   ab|cd   ]"},
    {"precision", FMT(u"[%.2s]", u"abcdef"), u"[ab]"},
    {"width and precision", FMT(u"[%6.2s]", u"abcdef"), u"[    ab]"},
    {"precision on unterminated", FMT(u"[%.3s]", kUnterminated), u"[xyz]"},
    {"narrow precision on unterminated", FMT(u"[%.2S]", kNarrowUnterminated), u"[ab]"},
    {"star width", FMT(u"[%*s]", 5, u"ab"), u"[   ab]"},
    {"negative star width", FMT(u"[%*s]", -5, u"ab"), u"[ab   ]"},
    {"star precision", FMT(u"[%.*s]", 1, u"ab"), u"[a]"},
    {"negative star precision", FMT(u"[%.*s]", -1, u"ab"), u"[ab]"},
    {"null wide", FMT(u"%s", static_cast<const WCHAR*>(nullptr)), u"(null)"},
    {"null narrow", FMT(u"%S", static_cast<const char*>(nullptr)), u"(null)"},
    {"null with precision", FMT(u"%.3s", static_cast<const WCHAR*>(nullptr)), u"(nu"},
    {"empty string", FMT(u"[%s]", u""), u"[]"},
    // characters: %c is WCHAR, %C/%hc a char
    {"wide %c", FMT(u"%c%c", u'A', u'\u20AC'), u"A\u20AC"},
    {"narrow %C", FMT(u"%C", 'x'), u"x"},
    {"narrow %hc", FMT(u"%hc", 'y'), u"y"},
    {"narrow %C Windows-1252", FMT(u"%C", '\x80'), u"\u20AC"},
    {"wide %lc", FMT(u"%lc", u'z'), u"z"},
    {"char width", FMT(u"[%3c|%-3c]", u'a', u'b'), u"[  a|b  ]"},
    // signed integers
    {"decimal", FMT(u"%d %i", 42, -42), u"42 -42"},
    {"INT_MIN", FMT(u"%d", INT_MIN), u"-2147483648"},
    {"INT_MAX", FMT(u"%d", INT_MAX), u"2147483647"},
    {"zero", FMT(u"%d", 0), u"0"},
    {"width", FMT(u"[%5d]", 42), u"[   42]"},
    {"left", FMT(u"[%-5d]", 42), u"[42   ]"},
    {"zero pad", FMT(u"%05d", 42), u"00042"},
    {"zero pad negative", FMT(u"%05d", -42), u"-0042"},
    {"plus", FMT(u"%+d %+d", 5, -5), u"+5 -5"},
    {"space", FMT(u"[% d]", 5), u"[ 5]"},
    {"precision", FMT(u"%.3d", 7), u"007"},
    {"precision zero of zero", FMT(u"[%.0d]", 0), u"[]"},
    {"precision beats zero flag", FMT(u"[%05.3d]", 7), u"[  007]"},
    {"left beats zero flag", FMT(u"[%-05d]", 7), u"[7    ]"},
    {"star width number", FMT(u"[%*d]", 4, 7), u"[   7]"},
    {"short", FMT(u"%hd %hu", 65535, 65537), u"-1 1"},
    {"char size", FMT(u"%hhd %hhu", 255, 257), u"-1 1"},
    // the OS's l is 32 bits
    {"long", FMT(u"%ld %lu", static_cast<LONG>(-5), static_cast<DWORD>(4000000000u)), u"-5 4000000000"},
    {"long hex", FMT(u"%lx %lX", static_cast<DWORD>(0xDEADBEEF), static_cast<DWORD>(0xBEEF)), u"deadbeef BEEF"},
    {"I32", FMT(u"%I32d %I32u", -1, 4294967295u), u"-1 4294967295"},
    {"I64 min", FMT(u"%I64d", INT64_MIN), u"-9223372036854775808"},
    {"I64 max unsigned", FMT(u"%I64u", UINT64_MAX), u"18446744073709551615"},
    {"I64 hex", FMT(u"%I64X", static_cast<UINT64>(0x123456789ABCDEFull)), u"123456789ABCDEF"},
    {"ll", FMT(u"%lld %llu", -1LL, 1ULL << 40), u"-1 1099511627776"},
    {"size_t", FMT(u"%zu %Iu", static_cast<size_t>(1) << 33, static_cast<size_t>(5)), u"8589934592 5"},
    // unsigned
    {"unsigned", FMT(u"%u %u", 4294967295u, -1), u"4294967295 4294967295"},
    {"hex", FMT(u"%x %X", 255, 255), u"ff FF"},
    {"%08X", FMT(u"%08X", 0xBEEF), u"0000BEEF"},
    {"%08X negative", FMT(u"%08X", -1), u"FFFFFFFF"},
    {"alt hex", FMT(u"%#x %#X %#x", 255, 255, 0), u"0xff 0XFF 0"},
    {"alt hex zero pad", FMT(u"%#08x", 255), u"0x0000ff"},
    {"octal", FMT(u"%o %#o %#o", 8, 8, 0), u"10 010 0"},
    {"pointer", FMT(u"%p", reinterpret_cast<void*>(0x1234)), u"0000000000001234"},
    {"null pointer", FMT(u"[%p]", static_cast<void*>(nullptr)), u"[0000000000000000]"},
    // floating point
    {"f", FMT(u"%f", 3.5), u"3.500000"},
    {"f precision", FMT(u"%.2f", 3.14159), u"3.14"},
    {"f width", FMT(u"[%8.3f]", 3.14159), u"[   3.142]"},
    {"f left", FMT(u"[%-8.3f]", 3.14159), u"[3.142   ]"},
    {"f zero pad negative", FMT(u"%08.3f", -3.14159), u"-003.142"},
    {"f plus", FMT(u"%+.1f", 2.0), u"+2.0"},
    {"f star precision", FMT(u"%.*f", 1, 0.25), u"0.2"},
    {"e", FMT(u"%e %E", 12345.678, 0.5), u"1.234568e+04 5.000000E-01"},
    {"g", FMT(u"%g %G %g", 0.0001, 1e-10, 100000.0), u"0.0001 1E-10 100000"},
    {"alt g keeps zeros", FMT(u"%#g", 1.0), u"1.00000"},
    {"inf not zero padded", FMT(u"[%08f]", HUGE_VAL), u"[     inf]"},
    {"nan", FMT(u"%f", -NAN), u"-nan"},
    {"hex float zero pad", FMT(u"%010a", 1.0), u"0x00001p+0"},
    // literals, %%, %n and unknown conversions
    {"percent", FMT(u"100%% %5%"), u"100% %"},
    {"text only", FMT(u"plain text"), u"plain text"},
    {"empty format", FMT(u""), u""},
    {"%n refused", FMT(u"ab%ncd", &g_count), u"abcd"},
    {"unknown copied", FMT(u"[%y]", 1), u"[%y]"},
    {"unknown with flags", FMT(u"[%-5y]", 1), u"[%-5y]"},
    {"unknown keeps following args", FMT(u"%k%d", 9), u"%k9"},
    {"trailing percent", FMT(u"abc%"), u"abc%"},
    {"trailing conversion", FMT(u"abc%-5"), u"abc%-5"},
    {"trailing size", FMT(u"abc%ll"), u"abc%ll"},
    {"huge width is counted", FMT(u"%1000d", 1), std::u16string(999, u' ') + u"1"},
    // a mix as the system's code writes it
    {"mixed", FMT(u"%s=%d (%S) %08X %c", u"key", -7, "narrow", 0x1F, u'!'), u"key=-7 (narrow) 0000001F !"},
    {"registry style", FMT(u"%s\\%s%u", u"Drivers", u"COM", 3u), u"Drivers\\COM3"},
};

TEST(FormatTable, EveryEntryPointAgrees) {
  for (const FormatCase& c : kCases) {
    for (Api api : kApis) {
      // Names both the row and the entry point, since the same row runs seven times.
      SCOPED_TRACE(std::string(c.name) + " via " + ApiName(api));
      EXPECT_EQ(c.run(api), c.expected);
    }
  }
  EXPECT_EQ(g_count, 7) << "%n must never write";
}

// ---- narrow formats use the same engine with swapped defaults ----

TEST(NarrowFormat, SwappedDefaultsAndCodePage) {
  char buf[128];
  // In a narrow format %s takes char text and %S wide text, the reverse of the wide formatters; h
  // and l fix the width either way.
  EXPECT_EQ(_snprintf(buf, sizeof buf, "[%s|%S|%hs|%ls]", "n", u"w", "h", u"l"), 9);
  EXPECT_STREQ(buf, "[n|w|h|l]");
  EXPECT_EQ(_snprintf(buf, sizeof buf, "%c%C%lc", 'a', u'b', u'c'), 3);
  EXPECT_STREQ(buf, "abc");
  // Wide text into narrow output goes through Windows-1252; what it cannot show is '?'.
  EXPECT_EQ(_snprintf(buf, sizeof buf, "%S", u"\u20AC\u00E9\u4E2D\U0001F600\xD800"), 5);
  // Five bytes from six units: the euro sign and U+00E9 map directly, while the Chinese character,
  // the surrogate pair and the lone surrogate each give one '?'.
  EXPECT_STREQ(buf, "\x80\xE9???");
  EXPECT_EQ(_snprintf(buf, sizeof buf, "%ld|%08lX|%I64d", static_cast<LONG>(-3), static_cast<DWORD>(0xABC), INT64_MIN), 32);
  EXPECT_STREQ(buf, "-3|00000ABC|-9223372036854775808");
  EXPECT_EQ(_snprintf(buf, sizeof buf, "%s", static_cast<const char*>(nullptr)), 6);
  EXPECT_STREQ(buf, "(null)");
}

TEST(NarrowFormat, SnprintfDoesNotTerminateOnOverflow) {
  char buf[8];
  std::fill(buf, buf + sizeof buf, '#');
  // The real buffer is twice the stated count, so the upper four bytes show whether anything was
  // written past it.
  EXPECT_EQ(_snprintf(buf, 4, "%s", "abcdef"), -1);
  EXPECT_EQ(std::string(buf, 8), "abcd####");
  std::fill(buf, buf + sizeof buf, '#');
  EXPECT_EQ(_snprintf(buf, 4, "%d", 1234), 4);  // exact fit: no terminator either
  EXPECT_EQ(std::string(buf, 8), "1234####");
  // One more than the text needs, and the terminator appears.
  EXPECT_EQ(_snprintf(buf, 5, "%d", 1234), 4);
  EXPECT_STREQ(buf, "1234");
  EXPECT_EQ(_snprintf(nullptr, 0, "%d", 123456), 6);  // size query
}

TEST(NarrowFormat, WsprintfALimit) {
  // Longer than the 1024 limit, so an overrun lands in owned memory and is seen at index 1024.
  std::string buf(1100, '#');
  // The 'x' would come after 1999 spaces, so the kept part is spaces only.
  EXPECT_EQ(wsprintfA(buf.data(), "%2000s", "x"), 1023);
  EXPECT_EQ(buf[1022], ' ');
  EXPECT_EQ(buf[1023], '\0');
  EXPECT_EQ(buf[1024], '#');
}

// ---- truncation and termination per entry point ----

std::u16string Raw(const WCHAR* buf, size_t n) { return std::u16string(buf, n); }

TEST(Snwprintf, OverflowReturnsMinusOneWithoutTerminator) {
  WCHAR buf[10];
  std::fill(buf, buf + 10, u'#');
  // All five slots carry text: this function does not give one up for a terminator, so callers
  // must not treat the buffer as a string after -1.
  EXPECT_EQ(_snwprintf(buf, 5, u"%s", u"abcdefg"), -1);
  EXPECT_EQ(Raw(buf, 10), u"abcde#####");
}

TEST(Snwprintf, ExactFitReturnsCountWithoutTerminator) {
  WCHAR buf[10];
  std::fill(buf, buf + 10, u'#');
  // The result equals the count, which is the sign that no terminator was written; a smaller
  // result means there is one.
  EXPECT_EQ(_snwprintf(buf, 3, u"%d", 123), 3);
  EXPECT_EQ(Raw(buf, 10), u"123#######");
}

TEST(Snwprintf, FitsAndTerminates) {
  WCHAR buf[10];
  std::fill(buf, buf + 10, u'#');
  EXPECT_EQ(_snwprintf(buf, 4, u"%d", 123), 3);
  EXPECT_EQ(Raw(buf, 10), std::u16string(u"123\0######", 10));
}

TEST(Snwprintf, SizeQueryAndZeroCount) {
  // A null buffer with count 0 asks for the length: "abc-42" is 6.
  EXPECT_EQ(_snwprintf(nullptr, 0, u"%s-%d", u"abc", 42), 6);
  WCHAR buf[2] = {u'#', u'#'};
  // With a real buffer, count 0 is an ordinary overflow for "x", while the empty text below fits
  // exactly and returns 0.
  EXPECT_EQ(_snwprintf(buf, 0, u"x"), -1);
  EXPECT_EQ(buf[0], u'#');
  EXPECT_EQ(_snwprintf(buf, 0, u""), 0);
  // A null buffer is accepted only together with count 0.
  EXPECT_EQ(_snwprintf(nullptr, 5, u"x"), -1);
  EXPECT_EQ(_snwprintf(buf, 2, nullptr), -1);
}

TEST(Snwprintf, HugeWidthWritesOnlyTheBuffer) {
  WCHAR buf[10];
  std::fill(buf, buf + 10, u'#');
  // The padding runs to INT_MAX characters, yet only the first four may be stored.
  EXPECT_EQ(_snwprintf(buf, 4, u"%2147483647d", 1), -1);
  EXPECT_EQ(Raw(buf, 10), u"    ######");
  // The width has more digits than an int can hold, so parsing must not wrap round to a small or
  // negative value that would fit.
  EXPECT_EQ(_snwprintf(buf, 4, u"%99999999999999999999d", 1), -1);  // width saturates
}

TEST(Swprintf, CountedFormTruncatesTerminatesAndFails) {
  WCHAR buf[10];
  std::fill(buf, buf + 10, u'#');
  // Unlike _snwprintf with the same count, this form keeps the last slot for the terminator: four
  // characters are stored, not five.
  EXPECT_EQ(swprintf(buf, 5, u"%s", u"abcdefg"), -1);
  EXPECT_EQ(Raw(buf, 10), std::u16string(u"abcd\0#####", 10));
  std::fill(buf, buf + 10, u'#');
  EXPECT_EQ(swprintf(buf, 4, u"%d", 123), 3);
  EXPECT_EQ(Raw(buf, 5), std::u16string(u"123\0#", 5));
  EXPECT_EQ(swprintf(buf, 3, u"%d", 123), -1);  // no room for the terminator
  EXPECT_EQ(Raw(buf, 3), std::u16string(u"12\0", 3));
  std::fill(buf, buf + 10, u'#');
  // With count 0 there is no slot even for a terminator, so the buffer must stay untouched.
  EXPECT_EQ(swprintf(buf, 0, u"%d", 1), -1);
  EXPECT_EQ(buf[0], u'#');
}

TEST(Swprintf, OsFormCoordinateText) {
  // The degree-minute-second text the GPS screen builds.
  WCHAR buf[64];
  // The 11 units are 07, the degree sign, a space, 05, the double quote, a space, 30 and the
  // apostrophe. The degree sign goes through %c as a wide character.
  EXPECT_EQ(swprintf(buf, u"%02d%c %02d\" %02d'", 7, 0x00B0, 5, 30), 11);
  EXPECT_EQ(std::u16string(buf), u"07\u00B0 05\" 30'");
}

TEST(Wsprintf, StopsAt1024CharactersWithTerminator) {
  std::u16string buf(1100, u'#');
  // A cut text returns 1023, not -1.
  EXPECT_EQ(wsprintfW(buf.data(), u"%2000s", u"x"), 1023);
  EXPECT_EQ(buf[1022], u' ');
  EXPECT_EQ(buf[1023], u'\0');
  EXPECT_EQ(buf[1024], u'#');
  std::u16string exact(1100, u'#');
  // Exactly 1023 characters fit whole and give the same return value as the cut text above, so the
  // result alone cannot tell the two apart.
  EXPECT_EQ(wsprintfW(exact.data(), u"%1023s", u"y"), 1023);
  EXPECT_EQ(exact[1022], u'y');
  EXPECT_EQ(exact[1023], u'\0');
}

TEST(StringCchPrintf, TruncatesTerminatesAndReportsInsufficientBuffer) {
  WCHAR buf[8];
  std::fill(buf, buf + 8, u'#');
  // The full text is "12345-abc". Six slots hold five characters and the terminator, so the cut
  // falls before the '-'.
  HRESULT hr = StringCchPrintfW(buf, 6, u"%d-%s", 12345, u"abc");
  // The raw number is checked as well as the constant, so a wrong definition of the constant
  // cannot pass.
  EXPECT_EQ(hr, static_cast<HRESULT>(0x8007007Au));
  EXPECT_EQ(hr, STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(Raw(buf, 8), std::u16string(u"12345\0##", 8));
  std::fill(buf, buf + 8, u'#');
  // Leaves the same buffer contents as the cut call above; only the HRESULT differs.
  EXPECT_EQ(StringCchPrintfW(buf, 6, u"%d", 12345), S_OK);  // length cch-1 fits
  EXPECT_EQ(Raw(buf, 8), std::u16string(u"12345\0##", 8));
  // A size of 1 has room for the terminator alone.
  EXPECT_EQ(StringCchPrintfW(buf, 1, u"x"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(buf[0], u'\0');
}

TEST(StringCchPrintf, RefusesBadSizes) {
  WCHAR buf[4] = {u'#', u'#', u'#', u'#'};
  // A size of 0 means not even the first character may be written, so the filler stays.
  EXPECT_EQ(StringCchPrintfW(buf, 0, u"x"), static_cast<HRESULT>(0x80070057u));
  EXPECT_EQ(buf[0], u'#');
  EXPECT_EQ(StringCchPrintfW(nullptr, 4, u"x"), STRSAFE_E_INVALID_PARAMETER);
  // The size is refused, but it is not zero, so the first character is still cleared.
  EXPECT_EQ(StringCchPrintfW(buf, static_cast<size_t>(STRSAFE_MAX_CCH) + 1, u"x"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(buf[0], u'\0');
  // Puts the filler back, otherwise the clearing by the next call could not be seen.
  buf[0] = u'#';
  EXPECT_EQ(StringCchPrintfW(buf, 4, nullptr), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(buf[0], u'\0');
}

TEST(StringCbPrintf, SizesInBytes) {
  WCHAR buf[8];
  std::fill(buf, buf + 8, u'#');
  // Seven bytes are three whole characters, one of them the terminator, which leaves room for
  // "ab".
  EXPECT_EQ(StringCbPrintfW(buf, 7, u"%s", u"abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);  // 3 whole chars
  EXPECT_EQ(Raw(buf, 4), std::u16string(u"ab\0#", 4));
  EXPECT_EQ(StringCbPrintfW(buf, sizeof buf, u"%d", 7), S_OK);
  EXPECT_EQ(std::u16string(buf), u"7");
  // One byte rounds down to zero characters and is refused as an unusable size, not reported as a
  // short buffer.
  EXPECT_EQ(StringCbPrintfW(buf, 1, u"x"), STRSAFE_E_INVALID_PARAMETER);
}

TEST(StringCchPrintfA, NarrowTruncation) {
  char buf[8];
  std::fill(buf, buf + 8, '#');
  // The result "abcd" needs five slots, so with four the wide argument is cut after its first
  // character.
  EXPECT_EQ(StringCchPrintfA(buf, 4, "%s%S", "ab", u"cd"), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(buf, 8), std::string("abc\0####", 8));
  EXPECT_EQ(StringCchPrintfA(buf, 8, "%s%S", "ab", u"cd"), S_OK);
  EXPECT_STREQ(buf, "abcd");
}

TEST(HostFormat, AnyLength) {
  // 4 + 5000 characters, past both the 1024 limit of wsprintfW and the kBig buffer, so a fixed
  // buffer of either size would show up here.
  const std::u16string text = host::Format(u"%s%5000d", u"head", 1);
  ASSERT_EQ(text.size(), 5004u);
  EXPECT_EQ(text.substr(0, 4), u"head");
  EXPECT_EQ(text.back(), u'1');
}

}  // namespace
