// Bounded text, the text holders, RandomInRange, string resources, the
// tokenizer and the option parser.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "toolbox.h"

using toolbox_test::Narrow;

namespace {

// ---- bounded text ----

TEST(SafeText, CopyAndCatTable) {
  // One row drives the wide and the narrow function alike; cch is the whole destination size in
  // characters, terminator included, so 5 leaves room for four characters.
  struct Case {
    const char* name;
    const WCHAR* initial;  // destination before the call (for cat)
    const WCHAR* source;
    UINT cch;
    bool cat;
    const char* expected;
  };
  const Case kCases[] = {
      {"copy fits", u"", u"hello", 8, false, "hello"},
      {"copy 10 into 5 keeps 4", u"", u"0123456789", 5, false, "0123"},
      {"copy into 1 is empty", u"", u"abc", 1, false, ""},
      {"copy NULL source is empty", u"", NULL, 4, false, ""},
      {"cat fits", u"ab", u"cd", 8, true, "abcd"},
      {"cat truncates at size - 1", u"abc", u"defgh", 6, true, "abcde"},
      {"cat onto a full text adds nothing", u"abcd", u"x", 5, true, "abcd"},
  };
  // Wide functions run first, then the narrow ones on the same row, with the texts turned narrow.
  // That way both families are held to one expected result.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WCHAR wsz[32];
    // Filling the buffer with '#' makes a stray write visible: the element at index cch must still
    // be '#' after the call. Rows therefore need a cch below 32, the buffer length.
    for (WCHAR& ch : wsz) ch = u'#';
    // The terminator is copied along with the text, hence the + 1. Without it the cat rows would
    // start from a text that runs on into the '#' filling.
    std::memcpy(wsz, c.initial, (std::char_traits<char16_t>::length(c.initial) + 1) * sizeof(WCHAR));
    LPWSTR pResult = c.cat ? SafeWcsCat(wsz, c.source, c.cch) : SafeWcsCopy(wsz, c.source, c.cch);
    // The functions hand back the destination itself, so a call can be used as an argument.
    EXPECT_EQ(pResult, wsz);
    EXPECT_EQ(Narrow(wsz), c.expected);
    EXPECT_EQ(wsz[c.cch], u'#');

    char sz[32];
    std::memset(sz, '#', sizeof(sz));
    const std::string initial = Narrow(c.initial);
    std::memcpy(sz, initial.c_str(), initial.size() + 1);
    const std::string source = c.source ? Narrow(c.source) : "";
    // NULL is passed on as NULL here, because the std::string made for it is empty and would only
    // test an empty source.
    char* pszResult = c.cat ? SafeStrCat(sz, c.source ? source.c_str() : NULL, c.cch)
                            : SafeStrCopy(sz, c.source ? source.c_str() : NULL, c.cch);
    EXPECT_EQ(pszResult, sz);
    EXPECT_STREQ(sz, c.expected);
    EXPECT_EQ(sz[c.cch], '#');
  }
}

// With a size of 0 there is no room even for a terminator, so the destination must stay untouched
// and the formatter reports 0 characters.
TEST(SafeText, SizeZeroLeavesTheDestination) {
  WCHAR wsz[2] = {u'x', 0};
  SafeWcsCopy(wsz, u"abc", 0);
  SafeWcsCat(wsz, u"abc", 0);
  EXPECT_EQ(wsz[0], u'x');
  EXPECT_EQ(SafeWcsFormat(wsz, 0, u"%d", 5), 0);
  EXPECT_EQ(wsz[0], u'x');
}

// All four elements are in use and none is a terminator. The last one is given up for it, so
// "abcd" becomes "abc" and the x is not added. Narrow could otherwise read past the array.
TEST(SafeText, CatOntoAnUnterminatedDestinationTerminatesIt) {
  WCHAR wsz[4] = {u'a', u'b', u'c', u'd'};
  SafeWcsCat(wsz, u"x", 4);
  EXPECT_EQ(Narrow(wsz), "abc");
}

// Unlike copy and cat, formatting does not keep a part that fits. "value=42" has 8 characters and
// needs a size of 9; with a size of 8 the text is emptied and the result is 0.
TEST(SafeText, FormatTable) {
  struct Case {
    const char* name;
    UINT cch;
    int value;
    const char* expected;
    int result;
  };
  // Format "value=%d".
  const Case kCases[] = {
      {"fits", 16, 42, "value=42", 8},
      {"exactly size - 1", 9, 42, "value=42", 8},
      {"8 characters into 8 is empty", 8, 42, "", 0},
      {"much too long", 4, 123456, "", 0},
      {"size 1", 1, 1, "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WCHAR wsz[32];
    for (WCHAR& ch : wsz) ch = u'#';
    EXPECT_EQ(SafeWcsFormat(wsz, c.cch, u"value=%d", c.value), c.result);
    EXPECT_EQ(Narrow(wsz), c.expected);
    EXPECT_EQ(wsz[c.cch], u'#');
    char sz[32];
    std::memset(sz, '#', sizeof(sz));
    EXPECT_EQ(SafeStrFormat(sz, c.cch, "value=%d", c.value), c.result);
    EXPECT_STREQ(sz, c.expected);
    EXPECT_EQ(sz[c.cch], '#');
  }
  // A result of 0 does not by itself mean that the text was too long: a format that yields no
  // characters gives the same 0 and the same empty text.
  WCHAR wsz[8];
  EXPECT_EQ(SafeWcsFormat(wsz, 8, u"%s", u""), 0);  // empty output
  EXPECT_EQ(wsz[0], 0);
}

// ---- text holders ----

TEST(TextHolders, Conversions) {
  // The second argument is a stop character: the text is taken up to its first occurrence, and 0
  // takes the whole text. Each holder is a temporary, so its GetText pointer may be used only
  // within the same statement.
  EXPECT_STREQ(CWideToAnsi(u"COM3:9600", u':').GetText(), "COM3");
  EXPECT_STREQ(CWideToAnsi(u"caf\u00e9", 0).GetText(), "caf\xe9");  // default code page
  EXPECT_STREQ(CWideToAnsi("narrow:copy", ':').GetText(), "narrow");
  EXPECT_STREQ(CWideToAnsi(static_cast<LPCWSTR>(NULL), 0).GetText(), "");
  EXPECT_STREQ(CWideToAnsi(u"", 0).GetText(), "");
  EXPECT_EQ(Narrow(CAnsiToWide("RIL1:x", ':').GetText()), "RIL1");
  EXPECT_EQ(CAnsiToWide("\xe9", 0).GetText()[0], u'\u00e9');
  EXPECT_EQ(Narrow(CAnsiToWide(u"wide;copy", u';').GetText()), "wide");
  EXPECT_EQ(Narrow(CAnsiToWide(static_cast<const char*>(NULL), 0).GetText()), "");
  // The character with a code in the default code page becomes that one byte, 0xE9; the one
  // without becomes '?', so the text keeps its four positions.
  EXPECT_STREQ(CNarrowText(u"a\u00e9\u4e2dz").GetText(), "a\xe9?z");
  EXPECT_STREQ(CNarrowText("as is").GetText(), "as is");
}

TEST(TextHolders, VisibleForms) {
  EXPECT_EQ(Narrow(CVisibleCrLf(u"AT\r\nOK\r\n", u'\r', u'\n').GetText()), "AT<cr><lf>OK<cr><lf>");
  EXPECT_EQ(Narrow(CVisibleCrLf(u"", u'\r', u'\n').GetText()), "");
  // A printable byte, the two line-end bytes and a control byte. The flag decides only about the
  // last: true shows it as [07], false as '?', while the line ends keep their tags either way.
  const BYTE kBytes[] = {0x41, 0x0D, 0x0A, 0x07};
  EXPECT_STREQ(CVisibleBytes(kBytes, 4, true, '\r', '\n').GetText(), "A<cr><lf>[07]");
  EXPECT_STREQ(CVisibleBytes(kBytes, 4, false, '\r', '\n').GetText(), "A<cr><lf>?");
  // These sit on the edges of the printable range: 0x20 and 0x7E show as themselves, 0x7F and 0xFF
  // as hex.
  const BYTE kHigh[] = {0x7E, 0x7F, 0xFF, 0x20};
  EXPECT_STREQ(CVisibleBytes(kHigh, 4, true, '\r', '\n').GetText(), "~[7f][ff] ");
  EXPECT_STREQ(CVisibleBytes(kBytes, 0, true, '\r', '\n').GetText(), "");
  EXPECT_STREQ(CHexBytes(kBytes, 4).GetText(), "[41][0d][0a][07]");
  // A NULL pointer gives an empty text even though the length says 4.
  EXPECT_STREQ(CHexBytes(NULL, 4).GetText(), "");
}

// ---- RandomInRange ----

TEST(RandomInRange, StaysInBoundsForAnyGeneratorWidth) {
  // RandomInRangeFrom is given the raw value and the generator's maximum, so the mapping can be
  // tested with fixed inputs instead of real random numbers.
  struct Case {
    const char* name;
    DWORD max;  // the generator's largest value
  };
  const Case kGenerators[] = {{"15 bits", 0x7FFF}, {"31 bits", 0x7FFFFFFF}, {"32 bits", 0xFFFFFFFF}};
  struct Range {
    int low;
    int high;
  };
  // The ranges include a single value, one that crosses zero, and the full int range, whose width
  // does not fit an int.
  const Range kRanges[] = {{0, 9}, {1, 1}, {-5, 5}, {100, 40000}, {INT_MIN, INT_MAX}, {0, INT_MAX}};
  for (const Case& g : kGenerators) {
    SCOPED_TRACE(g.name);
    for (const Range& r : kRanges) {
      SCOPED_TRACE(std::to_string(r.low) + ".." + std::to_string(r.high));
      const DWORD rgValues[] = {0, 1, g.max / 2, g.max - 1, g.max};
      for (DWORD v : rgValues) {
        const int n = RandomInRangeFrom(r.low, r.high, v, g.max);
        EXPECT_GE(n, r.low);
        EXPECT_LE(n, r.high);
      }
      // A raw 0 must map to the low bound for every range and generator.
      EXPECT_EQ(RandomInRangeFrom(r.low, r.high, 0, g.max), r.low);
      // The top of the generator reaches the top of any range it can cover.
      if (static_cast<long long>(r.high) - r.low <= static_cast<long long>(g.max)) {
        // Reached only if the generator has enough values. For 100..40000 the width is 39900, more
        // than the 32767 of 15 bits, so the top is not demanded there. The width is computed in
        // long long because INT_MAX - INT_MIN overflows an int.
        EXPECT_EQ(RandomInRangeFrom(r.low, r.high, g.max, g.max), r.high);
      }
    }
  }
}

TEST(RandomInRange, SpreadsOverTheWholeRange) {
  // A 15-bit generator over 0..9 reaches every value evenly.
  int rgCount[10] = {};
  for (DWORD v = 0; v <= 0x7FFF; ++v) ++rgCount[RandomInRangeFrom(0, 9, v, 0x7FFF)];
  // 32768 raw values over 10 results make 3276.8 each, so an even spread gives every result either
  // 3276 or 3277 hits.
  for (int n : rgCount) {
    EXPECT_GE(n, 3276);
    EXPECT_LE(n, 3277);
  }
}

TEST(RandomInRange, PlatformGeneratorAndSwappedBounds) {
  // The real generator cannot be predicted, so only the bounds are checked, over many draws.
  // ASSERT ends the test at the first bad draw instead of reporting up to a thousand.
  for (int i = 0; i < 1000; ++i) {
    const int n = RandomInRange(3, 7);
    ASSERT_GE(n, 3);
    ASSERT_LE(n, 7);
    const int m = RandomInRange(7, 3);
    ASSERT_GE(m, 3);
    ASSERT_LE(m, 7);
  }
}

// ---- CResourceString ----

TEST(ResourceString, MissingResourceIsEmpty) {
  // Narrow reads NULL as an empty text, so these checks accept a NULL as well as an empty string
  // from the holder.
  CResourceString none;
  EXPECT_EQ(Narrow(none.GetText()), "");
  CResourceString missing(GetModuleHandleW(NULL), 0xFFF0);
  EXPECT_EQ(Narrow(missing.GetText()), "");
  EXPECT_EQ(Narrow(missing.Load(NULL, 0xFFF1)), "");
}

// ---- tokenizer ----

TEST(CmdLineTokenizer, Table) {
  struct Case {
    const char* name;
    const WCHAR* text;
    std::vector<std::string> tokens;
  };
  // Quotes group characters but are dropped from the token, and they need not stand at its start:
  // ab"c d"e is one token, abc de. Inside one kind of quote the other kind is an ordinary
  // character.
  const Case kCases[] = {
      {"quotes of both kinds", u"-a \"b c\" 'd\"e'", {"-a", "b c", "d\"e"}},
      {"separators skipped", u"  one\r\ntwo \n three  ", {"one", "two", "three"}},
      {"empty text", u"", {}},
      {"only separators", u" \r\n ", {}},
      {"quote inside a word", u"ab\"c d\"e f", {"abc de", "f"}},
      {"single quotes keep blanks and double quotes", u"'x \"y\" z'", {"x \"y\" z"}},
      {"double quotes keep single quotes", u"\"it's\"", {"it's"}},
      {"empty quoted token", u"\"\" next", {"", "next"}},
      {"unterminated quote runs to the end", u"\"open ended", {"open ended"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CCmdLineTokenizer tokenizer(c.text);
    std::vector<std::string> got;
    // The end is marked by NULL, not by an empty token; the row with "" relies on this, as its
    // first token is empty and the walk must go on to next.
    for (LPWSTR psz = tokenizer.NextToken(); psz; psz = tokenizer.NextToken()) got.push_back(Narrow(psz));
    EXPECT_EQ(got, c.tokens);
    EXPECT_EQ(tokenizer.NextToken(), nullptr);
  }
  // A tokenizer without text, or with NULL, has no tokens, and SetText makes a used-up one start
  // afresh.
  CCmdLineTokenizer none;
  EXPECT_EQ(none.NextToken(), nullptr);
  none.SetText(NULL);
  EXPECT_EQ(none.NextToken(), nullptr);
  none.SetText(u"again");
  EXPECT_EQ(Narrow(none.NextToken()), "again");
}

// ---- parser ----

std::vector<std::string> g_calls;
// Handlers are plain functions without a context argument, so they log to the shared g_calls. Each
// gets the rest of the token after its option name.
bool OnPort(LPCWSTR psz) {
  g_calls.push_back("port:" + Narrow(psz));
  return true;
}
bool OnP(LPCWSTR psz) {
  g_calls.push_back("p:" + Narrow(psz));
  return true;
}
// Returning false makes the parser stop and Parse return false.
bool OnStop(LPCWSTR psz) {
  g_calls.push_back("stop:" + Narrow(psz));
  return false;
}
bool OnDefault(LPCWSTR psz) {
  g_calls.push_back("default:" + Narrow(psz));
  return true;
}

TEST(CmdLineParser, Table) {
  // The names end with NULL and pair with kHandlers by index. Order matters because a name matches
  // as a prefix and the first match wins: with p ahead of port, /PORT9 would go to OnP.
  const LPCWSTR kNames[] = {u"port", u"p", u"stop", NULL};
  const PFN_CMDLINE_HANDLER kHandlers[] = {OnPort, OnP, OnStop};
  struct Case {
    const char* name;
    const WCHAR* text;
    bool withDefault;
    bool result;
    std::vector<std::string> calls;
  };
  // The option name is cut off and nothing else, so -port=3 passes "=3" with its equals sign. A
  // token that matches no name goes to the default handler without its slash; with no default
  // handler it ends the parse with false.
  const Case kCases[] = {
      {"names in order, case ignored", u"/PORT9 /px /q", true, true, {"port:9", "p:x", "default:q"}},
      {"dash prefix and plain tokens", u"-port=3 file.txt", true, true, {"port:=3", "default:file.txt"}},
      {"a false handler stops the walk", u"/stopnow /p1", true, false, {"stop:now"}},
      {"unknown option without default", u"/q /p1", false, false, {}},
      {"plain token without default", u"word", false, false, {}},
      {"quoted argument", u"/p\"a b\"", true, true, {"p:a b"}},
      {"empty text", u"", false, true, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The log is global and would otherwise still hold the calls of the row before.
    g_calls.clear();
    CCmdLineParser parser(c.text, kNames, kHandlers, c.withDefault ? OnDefault : NULL);
    EXPECT_EQ(parser.Parse(), c.result);
    EXPECT_EQ(g_calls, c.calls);
  }
}

}  // namespace
