// The ".rts" loader and the token reader: limits, comments, white space,
// tokens of 79 and 80 characters, numbers and names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe_log.h"
#include "script.h"
#include "tables.h"

namespace radioprobe {
namespace {

// Runs the script loader, the token reader, the number parser and the log formatter on literal
// text and compares their exact results. Loader input passes through Utf16Le, which writes the low
// byte of each character first, so u"a," becomes 61 00 2C 00 whatever the host's byte order. The
// reader tests skip the loader: they give a cursor the text directly, along with a position the
// test owns and a Report that collects messages. That position carries over from one read to the
// next, so the order of reads within a test matters.
std::vector<BYTE> Utf16Le(const std::u16string& text) {
  std::vector<BYTE> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  return bytes;
}

// The defaults let a case name only what it tests: one that gives just bytes and script expects
// Loaded, with a file size equal to the byte count.
struct LoadCase {
  const char* name;
  std::vector<BYTE> bytes;
  DWORD fileSize = 0xFFFFFFFFu;  // default: the bytes' count
  ScriptLoadResult expected = ScriptLoadResult::Loaded;
  std::u16string script;         // the compact text when loaded
};

TEST(ScriptLoader, LoadsAndRefusesAsTheFormatSays) {
  std::vector<BYTE> big8192 = Utf16Le(u"a,");
  big8192.resize(8192, 0);
  // The 13 characters take 26 bytes; growing to 8190 adds 4082 NUL characters, which the loader
  // must drop to give u"RIL_Answer,".
  std::vector<BYTE> big8190 = Utf16Le(u"a,RIL_Answer,");
  big8190.resize(8190, 0);
  // Read as little-endian, FF FE forms the one character U+FEFF, which then stands where the tag
  // 'a' is expected.
  std::vector<BYTE> bom = {0xFF, 0xFE};
  const std::vector<BYTE> rest = Utf16Le(u"a,RIL_Answer,");
  bom.insert(bom.end(), rest.begin(), rest.end());
  std::vector<BYTE> odd = Utf16Le(u"a,RIL_Answer,");
  odd.push_back('X');  // half a character at the end is not read
  // The tabs case passes the length 18 because the embedded NUL would otherwise end the string
  // after 16 characters. In the ReadShort case the 26 bytes given fall short of the claimed 40.
  const LoadCase cases[] = {
      {.name = "8192 bytes are too many", .bytes = big8192, .expected = ScriptLoadResult::TooHuge},
      {.name = "8190 bytes load", .bytes = big8190, .script = u"RIL_Answer,"},
      {.name = "a byte-order mark is not the version tag", .bytes = bom, .expected = ScriptLoadResult::NotCompatible},
      {.name = "another version tag", .bytes = Utf16Le(u"b,RIL_Answer,"), .expected = ScriptLoadResult::NotCompatible},
      {.name = "an empty file", .bytes = {}, .expected = ScriptLoadResult::NotCompatible},
      {.name = "comments, spaces and line breaks go, also inside tokens",
       .bytes = Utf16Le(u"a,RIL_Dial;call; ,5550100123,1, 0"),
       .script = u"RIL_Dial,5550100123,1,0"},
      {.name = "tabs, CR LF and NUL go", .bytes = Utf16Le(std::u16string(u"a,RIL_\tAn\r\nswer,\0,", 18)),
       .script = u"RIL_Answer,,"},
      {.name = "an unterminated comment removes the rest", .bytes = Utf16Le(u"a,RIL_Answer,;RIL_Hangup,"),
       .script = u"RIL_Answer,"},
      {.name = "the character after the tag is skipped unread", .bytes = Utf16Le(u"aXRIL_Answer"),
       .script = u"RIL_Answer"},
      {.name = "fewer bytes read than the file holds", .bytes = Utf16Le(u"a,RIL_Answer,"), .fileSize = 40,
       .expected = ScriptLoadResult::ReadShort},
      {.name = "an odd byte at the end", .bytes = odd, .script = u"RIL_Answer,"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The '#' fill and the length of 99 are values the loader has to overwrite, so output it
    // leaves untouched shows up as a failure.
    std::vector<char16_t> buffer(kScriptBufferChars, u'#');
    DWORD length = 99;
    const DWORD fileSize = c.fileSize == 0xFFFFFFFFu ? static_cast<DWORD>(c.bytes.size()) : c.fileSize;
    EXPECT_EQ(LoadScriptBytes(c.bytes.data(), c.bytes.size(), fileSize, buffer.data(), &length), c.expected);
    // A refusal must set the length to 0; what the buffer holds afterwards is not checked.
    if (c.expected != ScriptLoadResult::Loaded) {
      EXPECT_EQ(length, 0u);
      continue;
    }
    EXPECT_EQ(std::u16string(buffer.data(), length), c.script);
    // Zeros must follow the text up to the end of the buffer. ASSERT leaves the whole test at the
    // first wrong character, so later cases do not run then.
    for (size_t i = length; i < kScriptBufferChars; ++i) ASSERT_EQ(buffer[i], 0) << i;
  }
}

TEST(ScriptLoader, MessagesAreTheTools) {
  EXPECT_EQ(std::u16string(ScriptLoadMessage(ScriptLoadResult::TooHuge)),
            u"Script is too HUGE to handle!!! (Larger than 8K)");
  EXPECT_EQ(std::u16string(ScriptLoadMessage(ScriptLoadResult::ReadShort)), u"Failed to read complete file contents");
  EXPECT_EQ(std::u16string(ScriptLoadMessage(ScriptLoadResult::NotCompatible)),
            u"This script is not compatible with this version of RadioProbe. Please use Script Builder to create a "
            u"new script");
}

// Collects what a reader reports.
struct Report : ITokenReport {
  // The text is copied into a std::u16string, so later changes to the reader's buffer do not alter
  // the report.
  void Status(const char16_t* text) override { status.push_back(text); }
  void Log(const char16_t* text, int tag) override { log.push_back({text, tag}); }
  std::vector<std::u16string> status;
  std::vector<std::pair<std::u16string, int>> log;
};

TEST(TokenReader, ReadsTokensUpTo79Characters) {
  const std::u16string t79(79, u'7');
  const std::u16string t80(80, u'8');
  // This makes 79 + 1 + 80 + 1 = 161 characters. The first read takes its token and the comma,
  // leaving pos at 80; the second uses up the text, so the end is reported before the size error.
  const std::u16string script = t79 + u"," + t80 + u",";
  DWORD pos = 0;
  Report report;
  CScriptCursor cursor(script.c_str(), static_cast<DWORD>(script.size()), &pos, report);
  std::u16string token;
  ASSERT_EQ(cursor.ReadToken(&token), TokenResult::Ok);
  EXPECT_EQ(token, t79);
  EXPECT_EQ(pos, 80u);
  EXPECT_TRUE(report.status.empty());
  EXPECT_EQ(cursor.ReadToken(&token), TokenResult::Error);
  EXPECT_EQ(report.status,
            (std::vector<std::u16string>{u"Reached end of script items", u"Script Error, token was too large"}));
}

TEST(TokenReader, TellsTheEndAndStillUsesTheLastToken) {
  // The name and its comma take 11 characters and the number the last 2, so reading the number
  // meets the end of the text and still returns Ok.
  const std::u16string script = u"RIL_Answer,12";
  DWORD pos = 0;
  Report report;
  CScriptCursor cursor(script.c_str(), static_cast<DWORD>(script.size()), &pos, report);
  int row = -1;
  ASSERT_EQ(cursor.ReadFunction(&row), TokenResult::Ok);
  EXPECT_EQ(row, 1);
  LONG value = 0;
  ASSERT_EQ(cursor.ReadNumber(&value), TokenResult::Ok);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(report.status, std::vector<std::u16string>{u"Reached end of script items"});
  // The text has 13 characters but pos ends at 14: the read of the last token also steps over the
  // place where its comma would be.
  EXPECT_EQ(cursor.ReadNumber(&value), TokenResult::NoMore);
  EXPECT_EQ(pos, 14u);  // nothing consumed at the end
}

TEST(TokenReader, SkipsSpacesAndCommentsOfBuiltInText) {
  // This text has not gone through the loader, so the reader itself must drop the spaces and the
  // comment. The comma inside ;x,y; must not end the token: RIL_Hang and up join to RIL_Hangup.
  const std::u16string script = u" RIL_Hang;x,y; up ,";
  DWORD pos = 0;
  Report report;
  CScriptCursor cursor(script.c_str(), static_cast<DWORD>(script.size()), &pos, report);
  int row = -1;
  ASSERT_EQ(cursor.ReadFunction(&row), TokenResult::Ok);
  EXPECT_EQ(row, 43);
}

// The row counts only when Ok is expected, while an empty status or log list demands that nothing
// was reported there.
struct NameCase {
  const char* name;
  std::u16string script;
  bool notification;
  TokenResult expected;
  int row = -1;
  std::vector<std::u16string> status = {};
  std::vector<std::pair<std::u16string, int>> log = {};
};

TEST(TokenReader, NamesFunctionsAndNotifications) {
  // The x after a name keeps it from being the last token, so no end message joins the expected
  // status; "0," has nothing after its comma and gets one. RIL_Nothing is reported through Log,
  // the other refusals through Status.
  const NameCase cases[] = {
      {.name = "a function", .script = u"RIL_Dial,x", .notification = false, .expected = TokenResult::Ok, .row = 7},
      {.name = "a verb", .script = u"RIL_FUNC_WAIT_RESULT,x", .notification = false, .expected = TokenResult::Ok,
       .row = 80},
      {.name = "LAST ENTRY is no name", .script = u"LAST ENTRY,x", .notification = false,
       .expected = TokenResult::Error, .status = {u"Script Error, \"LASTENTRY\" was not a function name"}},
      {.name = "not a function name", .script = u"0,", .notification = false, .expected = TokenResult::Error,
       .status = {u"Reached end of script items", u"Script Error, \"0\" was not a function name"}},
      {.name = "an unknown function", .script = u"RIL_Nothing,x", .notification = false,
       .expected = TokenResult::Error, .log = {{u"Invalid Function in Script", kTagError}}},
      {.name = "a notification", .script = u"RIL_NOTIFY_SIGNALQUALITY,x", .notification = true,
       .expected = TokenResult::Ok, .row = 32},
      {.name = "RIL_NOTIFY_LAST cannot be waited for", .script = u"RIL_NOTIFY_LAST,x", .notification = true,
       .expected = TokenResult::Error, .status = {u"Notify Item Error"}},
      {.name = "not a notification name", .script = u"RIL_Dial,x", .notification = true,
       .expected = TokenResult::Error, .status = {u"Script Error, Token was not a Notification name"}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD pos = 0;
    Report report;
    CScriptCursor cursor(c.script.c_str(), static_cast<DWORD>(c.script.size()), &pos, report);
    int row = -1;
    EXPECT_EQ(c.notification ? cursor.ReadNotification(&row) : cursor.ReadFunction(&row), c.expected);
    if (c.expected == TokenResult::Ok) {
      EXPECT_EQ(row, c.row);
    }
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.log, c.log);
  }
}

// Text without digits at its start gives 0 and no error, so the result alone cannot tell it from a
// written 0.
TEST(ParseDecimal, ReadsSignedDecimalUpToTheFirstOtherCharacter) {
  EXPECT_EQ(ParseDecimal(u"-1"), -1);
  EXPECT_EQ(ParseDecimal(u"+5"), 5);
  EXPECT_EQ(ParseDecimal(u"12ab"), 12);
  EXPECT_EQ(ParseDecimal(u"abc"), 0);
  EXPECT_EQ(ParseDecimal(u""), 0);
  EXPECT_EQ(ParseDecimal(u"-"), 0);
  // The number needs more than 32 bits. Its low 32 bits are expected, 5550100123 - 4294967296 =
  // 1255132827, so overflow wraps and is not clamped.
  EXPECT_EQ(static_cast<DWORD>(ParseDecimal(u"5550100123")), 5550100123u & 0xFFFFFFFFu);
}

TEST(LogFormat, LineAndFileName) {
  SYSTEMTIME time{};
  time.wHour = 13;
  time.wMinute = 45;
  time.wSecond = 2;
  time.wMilliseconds = 123;
  // Calls and information share the === mark; a tag without a mark, such as 9 below, loses the
  // column and its padding too.
  EXPECT_EQ(LogLine(time, kTagCall, u"RIL_Dial"), u"13:45:02.123  ===   RIL_Dial");
  EXPECT_EQ(LogLine(time, kTagInfo, u"x"), u"13:45:02.123  ===   x");
  EXPECT_EQ(LogLine(time, kTagNotify, u"x"), u"13:45:02.123  NTF   x");
  EXPECT_EQ(LogLine(time, kTagResult, u"x"), u"13:45:02.123  RES   x");
  EXPECT_EQ(LogLine(time, kTagError, u"x"), u"13:45:02.123  ERR   x");
  EXPECT_EQ(LogLine(time, 0x104, u"x"), u"13:45:02.123  ERR   x");  // only the low 8 bits count
  EXPECT_EQ(LogLine(time, 9, u"x"), u"13:45:02.123  x");
  EXPECT_EQ(LogFileName(time), u"RILlog134502123.log");
  // Small values check the zero padding: two places for hours, minutes and seconds, three for
  // milliseconds.
  time.wHour = 1;
  time.wMinute = 2;
  time.wSecond = 3;
  time.wMilliseconds = 4;
  EXPECT_EQ(LogLine(time, 9, u"x"), u"01:02:03.004  x");
}

}  // namespace
}  // namespace radioprobe
