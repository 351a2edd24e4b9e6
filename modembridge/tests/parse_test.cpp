// The TLV reader, the AT reply parsers and the text helpers, with malformed input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vekparse.h"

namespace {

// ---- ParseTlv

TEST(Tlv, ReadsOneElementOrRefusesIt) {
  // The total is the tag byte, the length bytes and the value: 62 81 03 with three value bytes
  // gives 1 + 2 + 3 = 6, and its value starts at offset 3. Bytes after the element are allowed and
  // not counted. The zeros in refused rows are placeholders that are not compared.
  const struct {
    const char* name;
    std::vector<BYTE> data;
    bool ok;
    DWORD tag, length, total, valueOffset;
  } cases[] = {
      {"short form", {0x62, 0x03, 1, 2, 3}, true, 0x62, 3, 5, 2},
      {"short form with bytes after it", {0x62, 0x01, 9, 0x83, 0x02}, true, 0x62, 1, 3, 2},
      {"one-byte long form", {0x62, 0x81, 0x03, 1, 2, 3}, true, 0x62, 3, 6, 3},
      {"0x80 read like 0x81", {0x62, 0x80, 0x01, 7}, true, 0x62, 1, 4, 3},
      {"empty value", {0x83, 0x00}, true, 0x83, 0, 2, 2},
      {"long form of 128", std::vector<BYTE>{0x62, 0x81, 0x80}, false, 0, 0, 0, 0},
      {"two-byte length refused", {0x62, 0x82, 0x00, 0x03, 1, 2, 3}, false, 0, 0, 0, 0},
      {"0xFF length refused", {0x62, 0xFF, 0x00}, false, 0, 0, 0, 0},
      {"value longer than the data", {0x62, 0x05, 1, 2}, false, 0, 0, 0, 0},
      {"long form value longer than the data", {0x62, 0x81, 0x04, 1, 2, 3}, false, 0, 0, 0, 0},
      {"long form without its length byte", {0x62, 0x81}, false, 0, 0, 0, 0},
      {"tag 0xFF", {0xFF, 0x01, 0}, false, 0, 0, 0, 0},
      {"tag 0x00", {0x00, 0x01, 0}, false, 0, 0, 0, 0},
      {"one byte", {0x62}, false, 0, 0, 0, 0},
      {"no bytes", {}, false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VEK_STRUCT_Tlv tlv;
    // No row has this tag, so a parser that stored the tag before finding a fault would be caught.
    tlv.dwTag = 0xAA;
    // An empty vector may hand over a null pointer, so the last row can cover null data with size
    // 0.
    const BOOL ok = ParseTlv(tlv, c.data.data(), static_cast<DWORD>(c.data.size()));
    EXPECT_EQ(ok != FALSE, c.ok);
    if (c.ok) {
      EXPECT_EQ(tlv.dwTag, c.tag);
      EXPECT_EQ(tlv.dwLength, c.length);
      EXPECT_EQ(tlv.dwTotalSize, c.total);
      // The value pointer leads into the caller's bytes rather than to a copy, so those bytes must
      // outlive the element.
      EXPECT_EQ(tlv.pbValue, c.data.data() + c.valueOffset);
    } else {
      EXPECT_EQ(tlv.dwTag, 0xAAu);  // untouched
      EXPECT_EQ(tlv.pbValue, nullptr);
    }
  }
  VEK_STRUCT_Tlv tlv;
  // A null pointer is refused even when the size claims that there is data behind it.
  EXPECT_FALSE(ParseTlv(tlv, nullptr, 10));
}

TEST(Tlv, ConstructorFormIgnoresTheResult) {
  const BYTE good[] = {0x62, 0x01, 5};
  // A constructor has no result to return, so a caller has to look at the members. Tag 0 marks a
  // failure without ambiguity because ParseTlv accepts no element with that tag.
  const VEK_STRUCT_Tlv parsed(good, sizeof(good));
  EXPECT_EQ(parsed.dwTag, 0x62u);
  EXPECT_EQ(parsed.dwTotalSize, 3u);
  // The element claims nine value bytes and only one follows.
  const BYTE bad[] = {0x62, 0x09, 5};
  const VEK_STRUCT_Tlv empty(bad, sizeof(bad));
  EXPECT_EQ(empty.dwTag, 0u);
  EXPECT_EQ(empty.pbValue, nullptr);
}

TEST(Tlv, WalksNestedFileControlParameters) {
  // FCP template 0x62 holding a file size (0x80) and a file id (0x83).
  const BYTE fcp[] = {0x62, 0x08, 0x80, 0x02, 0x00, 0x1C, 0x83, 0x02, 0x6F, 0x07};
  VEK_STRUCT_Tlv outer;
  ASSERT_TRUE(ParseTlv(outer, fcp, sizeof(fcp)));
  const BYTE* walk = outer.pbValue;
  DWORD left = outer.dwLength;
  std::vector<DWORD> tags;
  // A parsed element is at least two bytes long and never longer than what is left, so the loop
  // moves forward and the unsigned count cannot wrap. Here it goes 8, 4, 0. The assertion inside
  // leaves the test on a refusal, which would otherwise repeat for ever.
  while (left > 0) {
    VEK_STRUCT_Tlv inner;
    ASSERT_TRUE(ParseTlv(inner, walk, left));
    tags.push_back(inner.dwTag);
    walk += inner.dwTotalSize;
    left -= inner.dwTotalSize;
  }
  EXPECT_EQ(tags, (std::vector<DWORD>{0x80, 0x83}));
}

// ---- Matching

TEST(Match, BeginningEndAnywhere) {
  LPCSTR cursor = nullptr;
  const char text[] = "+CLIP: \"123\",129";
  EXPECT_TRUE(MatchStringBeginning(text, "+CLIP: ", cursor));
  // On a match the cursor stands just behind the pattern, here after its seven characters.
  EXPECT_EQ(cursor, text + 7);
  const char late[] = "xx+CLIP: \"123\"";
  // The cursor is put on the text first, so the next check can show that a failed match does not
  // move it.
  cursor = late;
  EXPECT_FALSE(MatchStringBeginning(late, "+CLIP: ", cursor));
  EXPECT_EQ(cursor, late);
  EXPECT_TRUE(MatchStringAnywhere(late, "+CLIP: ", cursor));
  // Two characters are skipped and seven matched, so the cursor is at 9.
  EXPECT_EQ(cursor, late + 9);
  EXPECT_FALSE(MatchStringAnywhere(late, "+CLIR", cursor));
  EXPECT_TRUE(MatchStringEnd("reply\r\nOK", "OK", cursor));
  EXPECT_EQ(*cursor, '\0');
  // The pattern is longer than the text and must be refused before a start position is worked out,
  // which would lie in front of the text.
  EXPECT_FALSE(MatchStringEnd("OK", "\r\nOK", cursor));
  EXPECT_FALSE(MatchStringBeginning(nullptr, "x", cursor));
}

TEST(Match, Bytes) {
  const BYTE data[] = {1, 2, 3, 4, 5};
  const BYTE tail[] = {4, 5}, middle[] = {2, 3}, absent[] = {5, 6}, longer[] = {1, 2, 3, 4, 5, 6};
  const BYTE* cursor = nullptr;
  EXPECT_TRUE(MatchBytesEnd(data, 5, tail, 2, cursor));
  EXPECT_EQ(cursor, data + 5);
  // These bytes do occur in the data, but not at its end.
  EXPECT_FALSE(MatchBytesEnd(data, 5, middle, 2, cursor));
  EXPECT_FALSE(MatchBytesEnd(data, 5, longer, 6, cursor));
  EXPECT_TRUE(SkipPastBytes(data, 5, middle, 2, cursor));
  // The match starts at offset 1 and is two bytes long, so the cursor lands on 3.
  EXPECT_EQ(cursor, data + 3);
  EXPECT_TRUE(SkipPastBytes(data, 5, tail, 2, cursor));
  EXPECT_EQ(cursor, data + 5);
  // A pattern that runs past the data's end does not match.
  EXPECT_FALSE(SkipPastBytes(data, 5, absent, 2, cursor));
  // The array does contain 4, 5, but with a size of 4 the second byte is out of bounds. The size
  // given counts, not the memory behind it.
  EXPECT_FALSE(SkipPastBytes(data, 4, tail, 2, cursor));
  EXPECT_FALSE(SkipPastBytes(data, 5, longer, 6, cursor));
}

TEST(Match, ResponsePrefixAndPostfix) {
  LPCSTR cursor = nullptr;
  const char bare[] = "OK";
  // The leading line break is optional: without one the call succeeds and the cursor stays at the
  // start. The closing line break is required, as the next check shows.
  EXPECT_TRUE(ParseRspPrefix(bare, cursor));
  EXPECT_EQ(cursor, bare);
  EXPECT_FALSE(ParseRspPostfix(bare, cursor));
  const char framed[] = "\r\nOK\r\n";
  EXPECT_TRUE(ParseRspPrefix(framed, cursor));
  EXPECT_EQ(cursor, framed + 2);
  // Unlike ParseRspPostfix, this looks ahead for the line break, passing over the OK in front of
  // it.
  EXPECT_TRUE(FindRspPostfix(framed + 2, cursor));
  EXPECT_EQ(*cursor, '\0');
  // The last argument is a set of characters, not a sequence, so two spaces and a comma count as
  // three.
  EXPECT_EQ(SkipChars("  ,x", cursor, " ,"), 3u);
  EXPECT_EQ(*cursor, 'x');
}

// ---- Numbers

TEST(Numbers, ParseUInt) {
  // Spaces on both sides are consumed with the number, so "  42 ," uses 2 + 2 + 1 = 5 characters
  // and stops at the comma. With leading zeros off, 007 is refused but a lone 0 is not. A number
  // one above the 32-bit maximum is refused rather than wrapped to 0.
  const struct {
    const char* text;
    BOOL leadingZeros;
    bool ok;
    UINT value;
    size_t consumed;
  } cases[] = {
      {"007", FALSE, false, 0, 0},     {"0", FALSE, true, 0, 1},         {"007", TRUE, true, 7, 3},
      {"  42 ,", FALSE, true, 42, 5},  {"42", FALSE, true, 42, 2},       {"", FALSE, false, 0, 0},
      {"  ", FALSE, false, 0, 0},      {"-1", TRUE, false, 0, 0},        {"4294967295", TRUE, true, 4294967295u, 10},
      {"4294967296", TRUE, false, 0, 0}, {"99999999999999999999", TRUE, false, 0, 0}, {"0,1", FALSE, true, 0, 1},
      {"10x", FALSE, true, 10, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    UINT value = 99;
    LPCSTR cursor = c.text;
    EXPECT_EQ(ParseUInt(c.text, c.leadingZeros, value, cursor) != FALSE, c.ok);
    // Refused rows consume nothing, so the cursor is back at the start even where spaces had been
    // passed over.
    EXPECT_EQ(cursor, c.text + c.consumed);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(Numbers, HexSignedBoundedAndFixedPoint) {
  UINT value = 0;
  int signedValue = 0;
  LPCSTR cursor = nullptr;
  EXPECT_TRUE(ParseHexUInt("1aF,", TRUE, value, cursor));
  EXPECT_EQ(value, 0x1AFu);
  EXPECT_EQ(*cursor, ',');
  EXPECT_FALSE(ParseHexUInt(" 1A", TRUE, value, cursor));  // no spaces skipped
  // The switch for leading zeros works for hexadecimal too, so 0A needs TRUE.
  EXPECT_FALSE(ParseHexUInt("0A", FALSE, value, cursor));
  EXPECT_FALSE(ParseHexUInt("123456789", TRUE, value, cursor));  // more than 32 bits

  EXPECT_TRUE(ParseInt("-17", signedValue, cursor));
  EXPECT_EQ(signedValue, -17);
  // The negative side reaches one further than the positive, so its magnitude 2147483648 must be
  // accepted here and refused without the sign below.
  EXPECT_TRUE(ParseInt("-2147483648", signedValue, cursor));
  EXPECT_EQ(signedValue, INT32_MIN);
  EXPECT_FALSE(ParseInt("2147483648", signedValue, cursor));
  // Leading zeros are refused after a sign as well.
  EXPECT_FALSE(ParseInt("-007", signedValue, cursor));

  EXPECT_TRUE(ParseUIntBelow("9", FALSE, 10, value, cursor));
  const char ten[] = "10";
  cursor = ten;
  // The limit itself is outside the range. The digits are read before they are compared, so the
  // cursor has to be put back when the value is too large.
  EXPECT_FALSE(ParseUIntBelow(ten, FALSE, 10, value, cursor));
  EXPECT_EQ(cursor, ten);
  EXPECT_TRUE(ParseUIntAbove("11", FALSE, 10, value, cursor));
  // This limit is exclusive too, so 10 is not above 10.
  EXPECT_FALSE(ParseUIntAbove("10", FALSE, 10, value, cursor));

  DWORD fixed = 0;
  EXPECT_TRUE(ParseFixedPoint("1.5", fixed, cursor));
  // The result has 16 fraction bits: 1.5 x 65536 = 98304, which is 0x18000.
  EXPECT_EQ(fixed, 0x18000u);
  EXPECT_TRUE(ParseFixedPoint("2.25 ,", fixed, cursor));
  EXPECT_EQ(fixed, 0x24000u);  // the space after the fraction does not scale it
  EXPECT_EQ(*cursor, ',');
  // The fraction is far below 1/65536 and adds nothing, but its many digits must not overflow the
  // scaling.
  EXPECT_TRUE(ParseFixedPoint("3.000000000000000000000001", fixed, cursor));
  EXPECT_EQ(fixed, 0x30000u);
  fixed = 77;
  EXPECT_TRUE(ParseFixedPoint("12", fixed, cursor));  // consumed, no value
  // Success does not promise a value here: a number without a fraction leaves the variable as it
  // was, so a caller has to set it beforehand.
  EXPECT_EQ(fixed, 77u);
  // The whole part has 16 bits, so anything above 65535 is refused.
  EXPECT_FALSE(ParseFixedPoint("70000.5", fixed, cursor));  // does not fit 16.16
  EXPECT_FALSE(ParseFixedPoint(".5", fixed, cursor));
}

// ---- Texts

TEST(Texts, ParseStringIntoABuffer) {
  // The size includes the terminator, so abc just fits into 4 while abcd is refused rather than
  // cut short. The count consumed includes both quotes, which makes 5 for abc and 2 for an empty
  // text.
  const struct {
    const char* text;
    UINT size;
    bool ok;
    const char* copied;
    size_t consumed;
  } cases[] = {
      {"\"abc\",1", 16, true, "abc", 5},   {"\"abc\"", 4, true, "abc", 5},  {"\"abcd\"", 4, false, nullptr, 0},
      {"\"abc", 16, false, nullptr, 0},    {"abc\"", 16, false, nullptr, 0}, {"\"\"", 1, true, "", 2},
      {"\"abc\"", 0, false, nullptr, 0},   {"", 16, false, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.size));
    char buffer[16];
    std::memset(buffer, 'Z', sizeof(buffer));
    LPCSTR cursor = c.text;
    EXPECT_EQ(ParseString(c.text, buffer, c.size, cursor) != FALSE, c.ok);
    EXPECT_EQ(cursor, c.text + c.consumed);
    if (c.ok) {
      EXPECT_STREQ(buffer, c.copied);
    }
    if (c.size > 0 && c.size < sizeof(buffer)) {
      EXPECT_EQ(buffer[c.size], 'Z');
    }  // nothing past the size
  }
}

TEST(Texts, UnlimitedAndDelimited) {
  LPSTR copy = nullptr;
  UINT size = 0;
  LPCSTR cursor = nullptr;
  const char quoted[] = "\"hello world\",5";
  ASSERT_TRUE(ParseUnlimitedString(quoted, copy, size, cursor));
  EXPECT_STREQ(copy, "hello world");
  // The size counts the terminator: 11 characters and one more.
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(*cursor, ',');
  // The copy belongs to the caller and is released with delete[].
  delete[] copy;
  EXPECT_FALSE(ParseUnlimitedString("\"open", copy, size, cursor));
  // The pointer still held the freed address, so a failed parse has to reset it, or a caller that
  // deletes it afterwards would free it twice.
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(size, 0u);

  char buffer[4];
  const char fields[] = "abcdef,rest";
  ASSERT_TRUE(ParseUpToDelimiter(fields, ',', buffer, sizeof(buffer), cursor));
  // Unlike ParseString, this cuts the text to fit: three characters and the terminator fill the
  // four bytes.
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(cursor, fields + 6);  // on the delimiter, searched past the full buffer
  // Reaching the end of the text without finding the delimiter is a refusal, even though the text
  // would fit.
  EXPECT_FALSE(ParseUpToDelimiter("abc", ',', buffer, sizeof(buffer), cursor));
  // A buffer of size 0 has no room even for the terminator.
  EXPECT_FALSE(ParseUpToDelimiter("abc,", ',', buffer, 0, cursor));

  ASSERT_TRUE(ParseUpToDelimiterAlloc(fields, ',', copy, size, cursor));
  EXPECT_STREQ(copy, "abcdef");
  EXPECT_EQ(size, 7u);
  // The delimiter is left for the caller to step over, just as in the version with a buffer.
  EXPECT_EQ(cursor, fields + 6);
  delete[] copy;
  EXPECT_FALSE(ParseUpToDelimiterAlloc("abc", ',', copy, size, cursor));
}

// ---- Value lists

const VEK_LISTVALUEMAP kNumbers[] = {{0, 1}, {1, 2}, {2, 4}, {5, 32}, {31, 0x100}, {35, 0x200}, {4000000000u, 0x400}};
// The values in both maps are single bits, so the entries found in a list can be combined into one
// mask.
const VEK_LISTSTRINGMAP kNames[] = {{"GSM", 1}, {"PCCP437", 2}, {"UCS2", 4}};

TEST(Lists, Lookups) {
  DWORD value = 0;
  EXPECT_TRUE(LookupByNumber(5, kNumbers, 7, value));
  EXPECT_EQ(value, 32u);
  EXPECT_FALSE(LookupByNumber(3, kNumbers, 7, value));
  // A failed lookup overwrites the 32 from the call before with 0, so no old value is left behind.
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(LookupByName("UCS2", kNames, 3, value));
  EXPECT_EQ(value, 4u);
  EXPECT_FALSE(LookupByName("IRA", kNames, 3, value));
  DWORD key = 0;
  EXPECT_TRUE(LookupKeyByValue(0x100, kNumbers, 7, key));
  EXPECT_EQ(key, 31u);
  LPCSTR name = nullptr;
  EXPECT_TRUE(LookupKeyByValue(2, kNames, 3, name));
  EXPECT_STREQ(name, "PCCP437");
  EXPECT_FALSE(LookupKeyByValue(8, kNames, 3, name));
}

TEST(Lists, NumberLists) {
  // Entries named in the list are combined: 0-2 and 5 give 1 + 2 + 4 + 0x20 = 0x27. An x stands
  // for any last digit, so 3x finds 31 and 35 and gives 0x300. A number the map does not know,
  // such as 7, is no error and adds nothing.
  const struct {
    const char* text;
    bool ok;
    DWORD mask;
  } cases[] = {
      {"(0-2,5)", true, 0x27},
      {"(3x)", true, 0x300},             // 30..39
      {"(5)", true, 32},
      {"(7)", true, 0},
      {"(0-4294967295)", true, 0x727},    // every entry, without walking four billion numbers
      {"(429496729x)", true, 0},          // 4294967290..4294967299, capped at the 32-bit range
      {"(5-2)", false, 0},                // reversed range
      {"(1,", false, 0},
      {"(1;2)", false, 0},
      {"()", false, 0},
      {"1,2", false, 0},
      {"(1-)", false, 0},
      {"(99999999999)", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DWORD mask = 0xEE;
    LPCSTR cursor = c.text;
    EXPECT_EQ(ParseNumberList(c.text, kNumbers, 7, mask, cursor) != FALSE, c.ok);
    if (c.ok) {
      EXPECT_EQ(mask, c.mask);
      EXPECT_EQ(*cursor, '\0');
    } else {
      // Even when the first elements were good, as in (1;2), a refused list leaves the cursor at
      // its start.
      EXPECT_EQ(cursor, c.text);
    }
  }
}

TEST(Lists, NameLists) {
  DWORD mask = 0;
  LPCSTR cursor = nullptr;
  EXPECT_TRUE(ParseNameList("(\"GSM\",\"UCS2\",\"IRA\")", kNames, 3, mask, cursor));
  // GSM gives 1 and UCS2 gives 4; the unknown IRA is passed over.
  EXPECT_EQ(mask, 5u);
  EXPECT_FALSE(ParseNameList("(\"GSM\"", kNames, 3, mask, cursor));
  EXPECT_FALSE(ParseNameList("(GSM)", kNames, 3, mask, cursor));
  const std::string tooLong = "(\"" + std::string(300, 'A') + "\")";
  // An overlong name refuses the whole list, although a short unknown one is merely ignored.
  EXPECT_FALSE(ParseNameList(tooLong.c_str(), kNames, 3, mask, cursor));
}

// ---- "+CME ERROR: "

TEST(ErrorCode, ExtractsTheNumber) {
  // An echo of the command in front of the reply is skipped, and a null command means that there
  // is no echo to look for. The number is decimal and may have leading zeros, so 012 is 12 and not
  // an octal 10.
  const struct {
    const char* command;
    const char* reply;
    bool ok;
    UINT error;
  } cases[] = {
      {"AT+CPIN?", "\r\n+CME ERROR: 10\r\n", true, 10},
      {"AT+CPIN?", "AT+CPIN?\r\n+CME ERROR: 11\r\n", true, 11},
      {"AT+CPIN?", "+CME ERROR: 012", true, 12},
      {"AT+CPIN?", "ERROR", false, 0},
      {"AT+CPIN?", "\r\n+CME ERROR: x", false, 0},
      {"AT+CPIN?", "", false, 0},
      {nullptr, "+CME ERROR: 3", true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    UINT error = 77;
    EXPECT_EQ(ExtractErrorCode(c.command, c.reply, error) != FALSE, c.ok);
    // Without a number the caller's variable keeps its value.
    EXPECT_EQ(error, c.ok ? c.error : 77u);
  }
}

// ---- Hexadecimal

TEST(Hex, DigitsAndPairs) {
  // TRUE selects the upper four bits of the byte and FALSE the lower four.
  EXPECT_EQ(HexDigit(0xAB, TRUE), 'A');
  EXPECT_EQ(HexDigit(0xAB, FALSE), 'B');
  EXPECT_EQ(HexDigit(0x05, TRUE), '0');
  // The refused characters include the direct neighbours of the valid ranges: the colon follows 9,
  // the at sign comes before A, and G follows F. A terminator in second place is what a text with
  // an odd number of digits would give.
  const struct {
    char high, low;
    bool ok;
    BYTE value;
  } pairs[] = {
      {'3', 'F', true, 0x3F}, {'A', '0', true, 0xA0}, {'0', '9', true, 0x09},
      {'0', 'a', true, 0x0A},  // a module's lower case
      {'f', 'F', true, 0xFF},  {'G', '0', false, 0}, {'0', 'g', false, 0}, {' ', '1', false, 0},
      {'"', '0', false, 0},    {'0', '\0', false, 0}, {':', '0', false, 0}, {'@', '0', false, 0},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE((std::string{p.high, p.low}));
    BYTE value = 0x5A;
    EXPECT_EQ(HexPairToByte(p.high, p.low, value) != FALSE, p.ok);
    EXPECT_EQ(value, p.ok ? p.value : 0x5A);  // nothing written on a refusal
  }
}

TEST(Hex, ComposeCommandWithBytes) {
  LPSTR command = nullptr;
  ASSERT_TRUE(ComposeCmdWithByteArray("AT+CRSM=214,28423,0,0,0,", nullptr, 0, "\r", command));
  // With no bytes the quotes are left out too, not written as an empty pair.
  EXPECT_STREQ(command, "AT+CRSM=214,28423,0,0,0,\r");
  delete[] command;
  const BYTE bytes[] = {0x00, 0xAB};
  ASSERT_TRUE(ComposeCmdWithByteArray("AT+X=", bytes, 2, "\r", command));
  EXPECT_STREQ(command, "AT+X=\"00AB\"\r");
  delete[] command;
  std::vector<BYTE> many(1000, 0x5A);
  ASSERT_TRUE(ComposeCmdWithByteArray("P", many.data(), 1000, "Q", command));
  // The length is the prefix, two quotes, two digits for each of the 1000 bytes, and the suffix.
  EXPECT_EQ(strlen(command), 1u + 2 + 2000 + 1);
  delete[] command;
  EXPECT_FALSE(ComposeCmdWithByteArray(nullptr, bytes, 2, "\r", command));
  EXPECT_FALSE(ComposeCmdWithByteArray("AT", bytes, 2, nullptr, command));
  // Null bytes are accepted only with a count of 0, as in the first call of this test.
  EXPECT_FALSE(ComposeCmdWithByteArray("AT", nullptr, 2, "\r", command));
}

TEST(Hex, WriteAtPrefixIsBounded) {
  // The buffer starts without a terminator, so the text comparison depends on the function writing
  // one.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // The result points at the terminator, which is where the rest of a command would be appended.
  EXPECT_EQ(WriteAtPrefix(buffer, 4), buffer + 2);
  EXPECT_STREQ(buffer, "AT");
  char small[2] = {'x', 'x'};
  // Room for two characters holds one letter and the terminator, so the prefix is cut rather than
  // written past the end.
  EXPECT_EQ(WriteAtPrefix(small, 2), small + 1);
  EXPECT_STREQ(small, "A");
  EXPECT_EQ(WriteAtPrefix(small, 0), nullptr);
}

// ---- GrowArray and the dump

TEST(GrowArray, GrowsKeepingTheElementsInUse) {
  void* data = nullptr;
  UINT allocated = 0;
  // The last argument is the number of elements to add, not the new total, so asking for 4 twice
  // gives 8.
  ASSERT_TRUE(GrowArray(&data, sizeof(DWORD), 0, &allocated, 4));
  EXPECT_EQ(allocated, 4u);
  auto* words = static_cast<DWORD*>(data);
  for (DWORD i = 0; i < 4; ++i) words[i] = 100 + i;
  ASSERT_TRUE(GrowArray(&data, sizeof(DWORD), 4, &allocated, 4));
  EXPECT_EQ(allocated, 8u);
  // Growing may move the array, so the typed pointer has to be taken again from data.
  words = static_cast<DWORD*>(data);
  for (DWORD i = 0; i < 4; ++i) EXPECT_EQ(words[i], 100 + i);
  // The array is handed over as untyped memory and released as bytes, whatever its element type.
  delete[] static_cast<BYTE*>(data);
}

TEST(GrowArray, RefusesSizesThatDoNotFit) {
  void* data = nullptr;
  UINT allocated = 0;
  EXPECT_FALSE(GrowArray(nullptr, 4, 0, &allocated, 4));
  EXPECT_FALSE(GrowArray(&data, 4, 0, nullptr, 4));
  allocated = 3;
  EXPECT_FALSE(GrowArray(&data, 4, 0, &allocated, 4));  // no array but a count
  allocated = 0;
  EXPECT_FALSE(GrowArray(&data, 4, 2, &allocated, 4));  // more in use than allocated
  // The product is close to 2 to the power of 48 bytes, far beyond a 32-bit size. Cut to 32 bits
  // it would give an array much smaller than its count says.
  EXPECT_FALSE(GrowArray(&data, 0x10000, 0, &allocated, 0xFFFFFFFFu));
  // None of the refusals may leave a count without an array behind it.
  EXPECT_EQ(allocated, 0u);
  EXPECT_EQ(data, nullptr);
}

TEST(Dump, DumpsAnyLength) {
  std::vector<BYTE> bytes(40);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7);
  // The counts lie on both sides of 16 and reach beyond 32. Nothing is compared here; the test
  // only shows that each length, and the null pointer below, gets through without a crash.
  for (UINT count : {0u, 1u, 15u, 16u, 17u, 20u, 40u}) {
    SCOPED_TRACE(count);
    DumpBytesToLog(bytes.data(), count);
  }
  DumpBytesToLog(nullptr, 5);
}

}  // namespace
