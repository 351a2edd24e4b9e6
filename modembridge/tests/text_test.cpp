// Encoded text conversions: the GSM default alphabet, packing, the hexadecimal,
// UCS2 and UTF-8 forms, SIM alpha identifiers, quoted AT strings and the SIM helpers.
// Golden bytes are worked out by hand from 3GPP TS 23.038 and TS 102 221.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vektext.h"

namespace {

using Bytes = std::vector<BYTE>;

// The source length is passed without a terminator, so the expected bytes hold none. A failed call
// gives an empty result, which keeps whatever it may have left in the buffer out of the
// comparison.
Bytes Encode(DWORD encoding, const std::u16string& text, UINT room, bool* ok = nullptr) {
  Bytes out(room, 0xEE);
  UINT written = 0;
  const BOOL result = EncodeText(encoding, text.data(), static_cast<UINT>(text.size()), out.data(), room, &written);
  if (ok != nullptr) *ok = result != FALSE;
  if (!result) return {};
  out.resize(written);
  return out;
}

std::u16string Decode(DWORD encoding, const Bytes& in, UINT room, bool* ok) {
  std::u16string out(room, u'#');
  UINT written = 0;
  *ok = DecodeText(encoding, in.data(), static_cast<UINT>(in.size()), out.data(), room, &written) != FALSE;
  // After a failure the text is emptied, so failing rows can expect an empty string without
  // relying on the written count.
  out.resize(*ok ? written : 0);
  return out;
}

// Leaves out the terminator, so hexadecimal text compares byte for byte with the encoder's output.
Bytes Ascii(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

// ---- The alphabet

TEST(GsmAlphabet, CharactersToCodes) {
  // Accented letters without a code of their own are reduced to the base letter, such as U+00E2 to
  // 0x61. Characters reachable only through the extension table fail, and the caller picks the
  // substitute, as the packing and quoted string tests show.
  const struct {
    const char* name;
    WCHAR character;
    bool ok;
    BYTE code;
  } cases[] = {
      {"A maps to itself", u'A', true, 0x41},
      {"z maps to itself", u'z', true, 0x7A},
      {"CR", u'\r', true, 0x0D},
      {"space", u' ', true, 0x20},
      {"question mark", u'?', true, 0x3F},
      {"commercial at", u'@', true, 0x00},
      {"dollar", u'$', true, 0x02},
      {"underscore", u'_', true, 0x11},
      {"pound", u'\u00A3', true, 0x01},
      {"e acute", u'\u00E9', true, 0x05},
      {"E grave has no code: E", u'\u00C8', true, 0x45},
      {"a circumflex: a", u'\u00E2', true, 0x61},
      {"y diaeresis: y", u'\u00FF', true, 0x79},
      {"c cedilla: the code of C cedilla", u'\u00E7', true, 0x09},
      {"A ring", u'\u00C5', true, 0x0E},
      {"a grave", u'\u00E0', true, 0x7F},
      {"capital delta", u'\u0394', true, 0x10},
      {"capital omega", u'\u03A9', true, 0x15},
      {"inverted question mark", u'\u00BF', true, 0x60},
      {"left square bracket needs the extension table", u'[', false, 0},
      {"tilde", u'~', false, 0},
      {"euro sign", u'\u20AC', false, 0},
      {"small delta", u'\u03B4', false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BYTE code = 0xEE;
    EXPECT_EQ(UnicodeToGsm(c.character, &code) != FALSE, c.ok);
    // The code is compared on success only; what a failed call leaves there is not part of the
    // contract.
    if (c.ok) {
      EXPECT_EQ(code, c.code);
    }
  }
}

TEST(GsmAlphabet, CodesToCharacters) {
  const struct {
    BYTE code;
    WCHAR character;
  } cases[] = {
      {0x00, u'@'},      {0x02, u'$'},      {0x0A, u'\n'},     {0x11, u'_'},      {0x1B, u' '},  // escape: space
      {0x1F, u'\u00C9'}, {0x24, u'\u00A4'}, {0x40, u'\u00A1'}, {0x5F, u'\u00A7'}, {0x7F, u'\u00E0'},
      {0x80, u'?'},      {0xFF, u'?'},  // outside the 128-entry table
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    WCHAR character = 0;
    // This direction succeeds for every code tried: those from 0x80 give a question mark and the
    // escape code gives a space. The other direction reports failure instead.
    EXPECT_TRUE(GsmToUnicode(c.code, &character));
    EXPECT_EQ(character, c.character);
  }
}

// ---- Packing

TEST(GsmPacking, PacksSeptetsLeastSignificantBitFirst) {
  // Each character takes seven bits, filled from the low end. Two times 0x41 give 0x41 | 0x80 =
  // 0xC1 in the first octet, with the rest moving to the next. Seven characters use 49 of 56 bits,
  // and zeros in the last seven would read as @. CR fills them: (0x0D << 1) | 1 = 0x1B.
  const struct {
    const char* name;
    std::u16string text;
    UINT room;
    bool ok;
    Bytes packed;
  } cases[] = {
      {"eight characters fill seven octets", u"AAAAAAAA", 16, true, {0xC1, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x83}},
      {"seven characters: the spare bits carry CR", u"AAAAAAA", 16, true, {0xC1, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x1B}},
      {"hellohello", u"hellohello", 16, true, {0xE8, 0x32, 0x9B, 0xFD, 0x46, 0x97, 0xD9, 0xEC, 0x37}},
      {"no code becomes a question mark", u"[", 4, true, {0x3F}},
      {"one character", u"A", 1, true, {0x41}},
      {"a CR ending on an octet boundary is followed by another", u"@@@@@@@\r", 9, true,
       {0, 0, 0, 0, 0, 0, 0x1A, 0x0D}},
      {"... unless there is no room for it", u"@@@@@@@\r", 7, true, {0, 0, 0, 0, 0, 0, 0x1A}},
      {"empty", u"", 4, true, {}},
      {"does not fit", u"AAAAAAAA", 6, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    // The room counts octets, not characters: eight characters need 7, so 6 fails outright and no
    // shortened text is returned.
    const Bytes packed = Encode(VEK_TEXTENC_GsmPacked, c.text, c.room, &ok);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(packed, c.packed);
  }
}

TEST(GsmPacking, UnpacksAnEighthCharacterFromEverySeventhOctet) {
  // The number of characters is the whole septets in the input: 7 octets hold 56 bits and give 8,
  // 9 octets hold 72 and give 10. A filler CR cannot be told from a real one, so seven letters
  // come back with a CR at the end.
  const struct {
    const char* name;
    Bytes packed;
    UINT room;
    std::u16string text;
  } cases[] = {
      {"seven octets give eight characters, the last CR", {0xC1, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x1B}, 16,
       u"AAAAAAA\r"},
      {"hellohello", {0xE8, 0x32, 0x9B, 0xFD, 0x46, 0x97, 0xD9, 0xEC, 0x37}, 16, u"hellohello"},
      {"stops when the output is full", {0xE8, 0x32, 0x9B, 0xFD, 0x46, 0x97, 0xD9, 0xEC, 0x37}, 4, u"hell"},
      {"one octet is one character", {0x41}, 4, u"A"},
      {"no input", {}, 4, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    EXPECT_EQ(Decode(VEK_TEXTENC_GsmPacked, c.packed, c.room, &ok), c.text);
    // A full output counts as success when decoding, while encoding into too little room fails.
    EXPECT_TRUE(ok);
  }
}

// ---- The other text encodings

TEST(TextEncodings, EncodeEachForm) {
  // The forms treat lack of room differently. Unpacked text is cut at the last character that
  // fits, UCS2 hex at the last whole group (room 7 gives 4 digits), and UTF-8 fails: A and the
  // euro sign need 1 + 3 = 4 bytes against a room of 3.
  const struct {
    const char* name;
    DWORD encoding;
    std::u16string text;
    UINT room;
    bool ok;
    Bytes out;
  } cases[] = {
      {"unpacked", VEK_TEXTENC_GsmUnpacked, u"A@\u00E9\u20AC", 8, true, {0x41, 0x00, 0x05, 0x3F}},
      {"unpacked, as many as fit", VEK_TEXTENC_GsmUnpacked, u"ABCD", 2, true, {0x41, 0x42}},
      {"packed hex", VEK_TEXTENC_GsmPackedHex, u"AAAAAAAA", 32, true, Ascii("C16030180C0683")},
      {"unpacked hex", VEK_TEXTENC_GsmUnpackedHex, u"A\u00E9", 8, true, Ascii("4105")},
      {"UCS2 hex", VEK_TEXTENC_Ucs2Hex, u"A\u00E9\u20AC", 16, true, Ascii("004100E920AC")},
      {"UCS2 hex, while four digits fit", VEK_TEXTENC_Ucs2Hex, u"AB", 7, true, Ascii("0041")},
      {"UTF-8 of one, two and three bytes", VEK_TEXTENC_Utf8, u"A\u00E9\u20AC", 8, true,
       {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
      {"UTF-8 that does not fit", VEK_TEXTENC_Utf8, u"A\u20AC", 3, false, {}},
      {"unknown encoding", 6, u"A", 8, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    const Bytes out = Encode(c.encoding, c.text, c.room, &ok);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(out, c.out);
  }
}

// Incomplete input is handled by form: a UCS2 group of two digits is ignored and the text before
// it kept, while a cut UTF-8 sequence fails the whole call. Sequences of four bytes are refused,
// so characters above U+FFFF cannot be read from UTF-8.
TEST(TextEncodings, DecodeEachFormAndRefuseBadInput) {
  const struct {
    const char* name;
    DWORD encoding;
    Bytes in;
    bool ok;
    std::u16string text;
  } cases[] = {
      {"unpacked", VEK_TEXTENC_GsmUnpacked, {0x41, 0x00, 0x05, 0x1B}, true, u"A@\u00E9 "},
      {"unpacked code from 0x80", VEK_TEXTENC_GsmUnpacked, {0x41, 0x9B}, true, u"A?"},
      {"packed hex", VEK_TEXTENC_GsmPackedHex, Ascii("C16030180C061B"), true, u"AAAAAAA\r"},
      {"unpacked hex, lower case", VEK_TEXTENC_GsmUnpackedHex, Ascii("410a"), true, u"A\n"},
      {"unpacked hex with a non-hex digit", VEK_TEXTENC_GsmUnpackedHex, Ascii("41G0"), false, u""},
      {"UCS2 hex", VEK_TEXTENC_Ucs2Hex, Ascii("004100e920AC"), true, u"A\u00E9\u20AC"},
      {"UCS2 hex, a cut group is left", VEK_TEXTENC_Ucs2Hex, Ascii("004100"), true, u"A"},
      {"UCS2 hex with a non-hex digit", VEK_TEXTENC_Ucs2Hex, Ascii("00x1"), false, u""},
      {"UTF-8", VEK_TEXTENC_Utf8, {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, true, u"A\u00E9\u20AC"},
      {"UTF-8 continuation byte as a lead", VEK_TEXTENC_Utf8, {0x41, 0x80}, false, u""},
      {"UTF-8 lead of four bytes", VEK_TEXTENC_Utf8, {0xF0, 0x9F, 0x98, 0x80}, false, u""},
      {"UTF-8 lead byte 0xFF", VEK_TEXTENC_Utf8, {0xFF}, false, u""},
      {"UTF-8 two-byte sequence cut by the end", VEK_TEXTENC_Utf8, {0x41, 0xC3}, false, u""},
      {"UTF-8 three-byte sequence cut by the end", VEK_TEXTENC_Utf8, {0xE2, 0x82}, false, u""},
      {"UTF-8 bad continuation", VEK_TEXTENC_Utf8, {0xC3, 0x41}, false, u""},
      {"unknown encoding", 9, {0x41}, false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    // A failing row expects an empty text even when the first characters were valid, as in 0x41
    // followed by 0x80.
    EXPECT_EQ(Decode(c.encoding, c.in, 16, &ok), c.text);
    EXPECT_EQ(ok, c.ok);
  }
}

TEST(TextEncodings, HexTextAndBytes) {
  BYTE bytes[4] = {};
  UINT count = 0;
  ASSERT_TRUE(HexTextToBytes("0aFf7", 5, bytes, 4, &count));  // the lone last digit is left
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(bytes[1], 0xFF);
  // Three pairs with room for two bytes is a success with 2 bytes, so a caller has to compare the
  // count to notice the cut.
  ASSERT_TRUE(HexTextToBytes("010203", 6, bytes, 2, &count));  // while room remains
  EXPECT_EQ(count, 2u);
  // The second digit is bad. The check at the end still expects 01, so the failed pair must not
  // have replaced the first byte.
  EXPECT_FALSE(HexTextToBytes("0z", 2, bytes, 4, &count));
  char text[8] = {};
  // A byte takes two characters, so a room of 3 holds just the first byte and the third place goes
  // unused.
  ASSERT_TRUE(BytesToHexText(bytes, 2, text, 3, &count));  // while two characters of room remain
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(std::string(text, count), "01");
}

// ---- SIM alpha identifiers

TEST(SimAlphaId, DecodesEachForm) {
  // The first byte selects the form. In 0x81 the third byte times 128 is the base: 0x08 gives
  // 0x0400, and 0x82 adds its low seven bits, 0x02, for U+0402. In 0x82 the base is given in full:
  // 0x0410 + 0x01 = U+0411. Bytes below 0x80 are GSM codes in both. The room includes the
  // terminator; 0x81 text is cut to fit, while 0x80 and GSM text fail.
  const struct {
    const char* name;
    Bytes in;
    size_t room;
    bool ok;
    std::u16string text;
  } cases[] = {
      {"empty", {}, 4, true, u""},
      {"0x80: UTF-16 high byte first", {0x80, 0x00, 0x41, 0x00, 0x42}, 8, true, u"AB"},
      {"0x80: a lone last byte is dropped", {0x80, 0x00, 0x41, 0x00}, 8, true, u"A"},
      {"0x80: padding is kept", {0x80, 0x00, 0x41, 0xFF, 0xFF}, 8, true, u"A\uFFFF"},
      {"0x80: no room for the terminator", {0x80, 0x00, 0x41, 0x00, 0x42}, 2, false, u""},
      {"0x81: too short", {0x81, 0x02}, 8, false, u""},
      {"0x81: base 0x08 x 128, a GSM and a UCS2 character", {0x81, 0x02, 0x08, 0x41, 0x82}, 8, true,
       u"A\u0402"},
      {"0x81: a count beyond the bytes reads only what is there", {0x81, 0x05, 0x08, 0x41}, 8, true, u"A"},
      {"0x81: a count of 0", {0x81, 0x00, 0x08, 0x41}, 8, false, u""},
      {"0x81: cut to the room", {0x81, 0x03, 0x08, 0x41, 0x42, 0x43}, 3, true, u"AB"},
      {"0x82: 16-bit base 0x0410", {0x82, 0x02, 0x04, 0x10, 0x81, 0x41}, 8, true, u"\u0411A"},
      {"0x82: no character byte", {0x82, 0x01, 0x04, 0x10}, 8, false, u""},
      {"GSM default alphabet", {0x41, 0x42}, 8, true, u"AB"},
      {"GSM default alphabet up to the record's padding", {0x41, 0x42, 0xFF, 0xFF}, 8, true, u"AB"},
      {"GSM code from 0x80 outside the table", {0x41, 0x9B, 0x42}, 8, true, u"A?B"},
      {"GSM text without room for its terminator", {0x41, 0x42}, 2, false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string out(c.room, u'#');
    const BOOL ok = DecodeSimAlphaId(c.in.data(), c.in.data() + c.in.size(), out.data(), out.data() + out.size());
    EXPECT_EQ(ok != FALSE, c.ok);
    if (c.ok) {
      // Read up to the first null on purpose: without a terminator the # filling would show up
      // behind the text.
      EXPECT_EQ(std::u16string(out.c_str()), c.text);
    }
  }
}

TEST(SimAlphaId, HexFormsAndTheUcs2Writer) {
  WCHAR out[8];
  const char* hex = "8000410042";
  // Ten digits are five bytes: the 0x80 mark and two characters. The end pointer marks the input's
  // length, so no terminator is needed there.
  ASSERT_TRUE(DecodeHexAlphaId(hex, hex + 10, out, out + 8));
  EXPECT_EQ(std::u16string(out), u"AB");
  // A single digit makes no whole byte, so this counts as an empty identifier and not as an error.
  ASSERT_TRUE(DecodeHexAlphaId(hex, hex + 1, out, out + 8));
  EXPECT_EQ(std::u16string(out), u"");
  const char* bad = "80004G";
  EXPECT_FALSE(DecodeHexAlphaId(bad, bad + 6, out, out + 8));

  BYTE bytes[5];
  BYTE* walk = bytes;
  // The writer moves walk past what it wrote. Two characters need 1 + 2 * 2 = 5 bytes and fill the
  // buffer exactly, so no terminator is written in this form.
  ASSERT_TRUE(WriteUcs2AlphaForm(u"AB", walk, bytes + 5));
  EXPECT_EQ(Bytes(bytes, walk), (Bytes{0x80, 0x00, 0x41, 0x00, 0x42}));
  walk = bytes;
  // Three characters would need 7 bytes.
  EXPECT_FALSE(WriteUcs2AlphaForm(u"ABC", walk, bytes + 5));
}

// ---- Quoted AT strings

TEST(QuotedStrings, EncodeByEncoding) {
  // Alpha text goes raw between quotes, so a quote or a code below 0x20 is left out: U+00E9 has
  // code 0x05 and @ has 0x00. The hexadecimal form can carry both. With the fallback on, one
  // character without a code turns the whole text into the 0x80 form, since the forms cannot be
  // mixed.
  const struct {
    const char* name;
    DWORD encoding;
    std::u16string text;
    bool fallback;
    size_t room;
    bool ok;
    Bytes out;
  } cases[] = {
      {"alpha", VEK_ATSTRENC_Alpha, u"AB", false, 8, true, {0x41, 0x42}},
      {"alpha leaves out a quote", VEK_ATSTRENC_Alpha, u"A\"B", false, 8, true, {0x41, 0x42}},
      {"alpha leaves out codes below 0x20", VEK_ATSTRENC_Alpha, u"A\u00E9@", false, 8, true, {0x41}},
      {"alpha falls back to UCS2 for the whole text", VEK_ATSTRENC_Alpha, u"A\u20AC", true, 8, true,
       {0x80, 0x00, 0x41, 0x20, 0xAC}},
      {"alpha that does not fit", VEK_ATSTRENC_Alpha, u"ABC", false, 2, false, {}},
      {"alpha hex has no quote rule", VEK_ATSTRENC_AlphaHex, u"A\"@", false, 8, true, Ascii("412200")},
      {"alpha hex with the fallback", VEK_ATSTRENC_AlphaHex, u"\u20AC", true, 8, true, Ascii("8020AC")},
      {"UCS2 hex", VEK_ATSTRENC_Ucs2Hex, u"A", false, 8, true, Ascii("0041")},
      {"UCS2 hex filling the output leaves no room for a terminator", VEK_ATSTRENC_Ucs2Hex, u"A", false, 4, false,
       Ascii("0041")},
      {"UTF-8", VEK_ATSTRENC_Utf8, u"\u00E9", false, 4, true, {0xC3, 0xA9}},
      {"unknown", 2, u"A", false, 8, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.room, 0xEE);
    BYTE* walk = out.data();
    EXPECT_EQ(EncodeByEncoding(c.encoding, c.text.c_str(), walk, out.data() + out.size(), c.fallback) != FALSE, c.ok);
    // A failed row may still list bytes: UCS2 hex that fills the room writes its digits and then
    // fails for want of a terminator. Failed rows without bytes are not compared.
    if (c.ok || !c.out.empty()) {
      EXPECT_EQ(Bytes(out.data(), walk), c.out);
    }
  }
}

TEST(QuotedStrings, WriteAndParseQuotedStrings) {
  char out[16];
  LPSTR walk = out;
  ASSERT_TRUE(WriteQuotedEncodedString(VEK_ATSTRENC_Ucs2Hex, u"A\u00E9", walk, out + 16, FALSE));
  EXPECT_STREQ(out, "\"004100E9\"");
  // One quote, eight digits and one quote: the cursor stops on the terminator, so further text can
  // be appended there.
  EXPECT_EQ(walk, out + 10);
  walk = out;
  ASSERT_TRUE(WriteQuotedEncodedString(VEK_ATSTRENC_Alpha, u"OK", walk, out + 16, FALSE));
  EXPECT_STREQ(out, "\"OK\"");
  // Bytes that would end the quoted string (U+2200 gives 0x22 in the 0x80 form) are refused.
  walk = out;
  EXPECT_FALSE(WriteQuotedEncodedString(VEK_ATSTRENC_Alpha, u"\u2200", walk, out + 16, TRUE));
  walk = out;
  EXPECT_FALSE(WriteQuotedEncodedString(VEK_ATSTRENC_Alpha, u"\u0D0D", walk, out + 16, TRUE));  // CR bytes
  walk = out;
  // Eight digits, two quotes and a terminator need 11 characters, and 9 are given.
  EXPECT_FALSE(WriteQuotedEncodedString(VEK_ATSTRENC_Ucs2Hex, u"AB", walk, out + 9, FALSE));  // no room

  WCHAR text[8];
  LPCSTR cursor = "\"004100e9\",1";
  // The cursor is moved behind the closing quote, so the caller can go on with the next parameter
  // of the line.
  ASSERT_TRUE(ParseQuotedEncodedString(VEK_ATSTRENC_Ucs2Hex, cursor, text, text + 8));
  EXPECT_EQ(std::u16string(text), u"A\u00E9");
  EXPECT_STREQ(cursor, ",1");
  cursor = "\"0041";
  // The closing quote is required, and the next case shows that the opening one is too; neither is
  // assumed from the end of the text.
  EXPECT_FALSE(ParseQuotedEncodedString(VEK_ATSTRENC_Ucs2Hex, cursor, text, text + 8));
  cursor = "0041\"";
  EXPECT_FALSE(ParseQuotedEncodedString(VEK_ATSTRENC_Ucs2Hex, cursor, text, text + 8));
  cursor = "\"8000410042\"";
  ASSERT_TRUE(ParseQuotedEncodedString(VEK_ATSTRENC_AlphaHex, cursor, text, text + 8));
  EXPECT_EQ(std::u16string(text), u"AB");

  UINT bytes = 0;
  // Converts a length in characters into bytes for each encoding: 5 alpha characters count as 10
  // bytes and 3 UTF-8 ones as 6, 5 alpha hex characters stay 5, and 8 UCS2 hex characters become
  // 4. An unknown encoding fails.
  EXPECT_TRUE(CharsToBytesByEncoding(VEK_ATSTRENC_Alpha, 5, &bytes));
  EXPECT_EQ(bytes, 10u);
  EXPECT_TRUE(CharsToBytesByEncoding(VEK_ATSTRENC_AlphaHex, 5, &bytes));
  EXPECT_EQ(bytes, 5u);
  EXPECT_TRUE(CharsToBytesByEncoding(VEK_ATSTRENC_Ucs2Hex, 8, &bytes));
  EXPECT_EQ(bytes, 4u);
  EXPECT_TRUE(CharsToBytesByEncoding(VEK_ATSTRENC_Utf8, 3, &bytes));
  EXPECT_EQ(bytes, 6u);
  EXPECT_FALSE(CharsToBytesByEncoding(2, 3, &bytes));
}

// ---- SIM helpers

TEST(SimHelpers, StatusWordsToResults) {
  // The first status byte decides alone except for 0x92, where the second one matters: 0x00 and
  // 0x0F are success and 0x40 is an error. Pairs without a rule of their own, such as 0x6A with
  // 0x82, give the general E_FAIL.
  const struct {
    DWORD sw1, sw2;
    DWORD result;
  } cases[] = {
      {0x90, 0x00, 0},          {0x91, 0x05, 0},          {0x9F, 0x1A, 0},          {0x92, 0x00, 0},
      {0x92, 0x40, 0x81000912}, {0x92, 0x0F, 0},          {0x94, 0x04, 0x81000913}, {0x98, 0x04, 0x8100005C},
      {0x6F, 0x00, 0x8100020C}, {0x6A, 0x82, 0x80004005}, {0x00, 0x00, 0x80004005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.sw1 << "," << c.sw2);
    // Failure results are negative as signed values, so they are cast before being compared with
    // the unsigned constants.
    EXPECT_EQ(static_cast<DWORD>(SimStatusToResult(c.sw1, c.sw2)), c.result);
  }
}

// The high byte decides: 0x6F, 0x2F and 0x4F mark elementary files, while the master file 0x3F00
// and the directory 0x7F10 are refused.
TEST(SimHelpers, FileIdsAndFiltering) {
  EXPECT_TRUE(IsSimFileId(0x6F3A));
  EXPECT_TRUE(IsSimFileId(0x2FE2));
  EXPECT_TRUE(IsSimFileId(0x4F20));
  EXPECT_FALSE(IsSimFileId(0x3F00));
  EXPECT_FALSE(IsSimFileId(0x7F10));
  // The low 16 bits alone would pass, so the value must be tested whole and not cut to a WORD
  // first.
  EXPECT_FALSE(IsSimFileId(0x16F3A));

  WCHAR out[8];
  // The terminator takes one of the 8 places, so the characters looked at are "+1 (858". Dropping
  // the space and the bracket leaves +1858. The limit applies to the input read, not to the
  // characters kept, and the cut is not reported.
  EXPECT_EQ(FilterChars(out, 8, u"+1 (858) 555", u"0123456789+"), S_OK);
  EXPECT_EQ(std::u16string(out), u"+1858");  // at most 7 characters examined
  // A null filter keeps everything, and so does the empty one below; both take the path of a plain
  // copy.
  EXPECT_EQ(FilterChars(out, 8, u"abc", nullptr), S_OK);
  EXPECT_EQ(std::u16string(out), u"abc");
  // Unlike the filtering path, the plain copy reports a cut, with the code for an insufficient
  // buffer.
  EXPECT_EQ(static_cast<DWORD>(FilterChars(out, 3, u"abcdef", u"")), 0x8007007Au);  // the bounded copy's cut
  EXPECT_EQ(static_cast<DWORD>(FilterChars(nullptr, 8, u"a", nullptr)), 0x80070057u);
  EXPECT_EQ(static_cast<DWORD>(FilterChars(out, 0, u"a", nullptr)), 0x80070057u);
  // A room above 0x7FFFFFFF is refused as an invalid argument, like a null output or a room of 0,
  // so a negative size turned unsigned does not pass as a huge buffer.
  EXPECT_EQ(static_cast<DWORD>(FilterChars(out, 0x80000000u, u"a", nullptr)), 0x80070057u);
}

}  // namespace
