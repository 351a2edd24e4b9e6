// Number and text conversions as tables.
#include "commonkit_test_support.h"

namespace {

// Each digit is coded one lower, with 0 becoming 9, so 310 gives 2, 0, 9 and the code 209.
// Decoding adds the one back. The flag chooses three digits for true and two for false.
TEST(Convert, CountryAndNetworkCodes) {
  struct Case {
    const char16_t* digits;
    bool isMcc;
    int code;
    int decoded;
  };
  const Case cases[] = {
      {u"310", true, 209, 310}, {u"00", false, 99, 0},   {u"000", true, 999, 0},  {u"111", true, 0, 111},
      {u"999", true, 888, 999}, {u"01", false, 90, 1},    {u"99", false, 88, 99},  {u"12", false, 1, 12},
      {u"460", true, 359, 460}, {u"4310", true, 209, 310},  // digits are taken from the right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(host::Narrow(c.digits));
    EXPECT_EQ(EncodeMCC1112(c.digits, c.isMcc), c.code);
    EXPECT_EQ(DecodeMCC1112(c.code, c.isMcc), c.decoded);
  }
  // Text that is not digits, too short, or a code out of range.
  EXPECT_EQ(EncodeMCC1112(nullptr, true), -1);
  EXPECT_EQ(EncodeMCC1112(u"3a0", true), -1);
  EXPECT_EQ(EncodeMCC1112(u"3", false), -1);
  // The largest codes are 999 for three digits and 99 for two, so these are the first values out
  // of range.
  EXPECT_EQ(DecodeMCC1112(1000, true), -1);
  EXPECT_EQ(DecodeMCC1112(100, false), -1);
}

// The number is packed into 24 bits. For 5551234 the digits 555 become 444, the fourth digit stays
// 1, and 234 becomes 123, coded digit by digit as in the country codes.
TEST(Convert, MobileIdentificationNumber) {
  struct Case {
    const char16_t* digits;
    DWORD first;   // bits 14..23
    DWORD fourth;  // bits 10..13
    DWORD last;    // bits 0..9
    const char16_t* decoded;
  };
  const Case cases[] = {
      {u"5551234", 444, 1, 123, u"5551234"},
      {u"5550234", 444, 10, 123, u"5550234"},  // a fourth digit 0 is coded as 10
      {u"0000000", 999, 10, 999, u"0000000"},
      {u"1111111", 0, 1, 0, u"1111111"},
      {u"8585551234", 444, 1, 123, u"5551234"},  // MIN1 is the last seven digits
      {u"1234", 999, 1, 123, u"0001234"},        // read as a number: leading zeros
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(host::Narrow(c.digits));
    DWORD min = 0;
    ASSERT_TRUE(EncodePhoneNumber(c.digits, &min));
    EXPECT_EQ((min >> 14) & 0x3FF, c.first);
    EXPECT_EQ((min >> 10) & 0xF, c.fourth);
    EXPECT_EQ(min & 0x3FF, c.last);
    // Seven digits and the terminator fill the buffer exactly.
    WCHAR out[8];
    ASSERT_TRUE(DecodePhoneNumber(out, min));
    EXPECT_EQ(std::u16string(out), c.decoded);
  }
  const char16_t* bad[] = {u"", u"12345678901234567890", u"555-1234"};
  for (const char16_t* text : bad) {
    SCOPED_TRACE(host::Narrow(text));
    // The value 77 shows that a refused text leaves the output as it was.
    DWORD min = 77;
    EXPECT_FALSE(EncodePhoneNumber(text, &min));
    EXPECT_EQ(min, 77u);
  }
  DWORD min = 0;
  EXPECT_FALSE(EncodePhoneNumber(nullptr, &min));
  // Fields a valid number never has are refused, not read past the digit table.
  WCHAR out[8] = u"x";
  EXPECT_FALSE(DecodePhoneNumber(out, (1000u << 14)));
  // The first field is 0 here, which is valid, so only the fourth digit can cause the refusal: 11
  // fits in its four bits, but 10 is the highest code in use.
  EXPECT_FALSE(DecodePhoneNumber(out, (11u << 10)));
  EXPECT_TRUE(DecodePhoneNumber(out, 0xFF000000u | (444u << 14) | (1u << 10) | 123u)) << "high bits ignored";
  EXPECT_EQ(std::u16string(out), u"5551234");
}

// Decoding raises each digit by one and turns 9 into 0, so 747 gives 858. Codes 1000 to 1023 fit
// in ten bits but have no three-digit text; the output is then emptied, which the "zz" put in
// before makes visible.
TEST(Convert, AreaCode) {
  struct Case {
    WORD code;
    bool ok;
    const char16_t* text;
  };
  const Case cases[] = {{0, true, u"111"}, {747, true, u"858"}, {999, true, u"000"}, {1000, false, u""}, {1023, false, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    WCHAR out[4] = u"zz";
    EXPECT_EQ(DecodeAreaCode(out, c.code), c.ok);
    EXPECT_EQ(std::u16string(out), c.text);
  }
}

// THtoT writes two upper-case hexadecimal digits for each character, so "A1" becomes 4131. TtoTH
// goes the other way and also accepts lower-case digits.
TEST(Convert, HexText) {
  struct Case {
    const char16_t* text;
    int n;
    const char16_t* hex;
  };
  const Case cases[] = {
      {u"A1", 2, u"4131"}, {u"", 0, u""}, {u"\u00e9z", 2, u"E97A"}, {u"\u4e00", 1, u"3F"},  // '?' outside the code page
      {u"abc", 2, u"6162"},  // n characters only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(host::Narrow(c.text));
    WCHAR hex[16];
    THtoT(c.text, hex, c.n);
    EXPECT_EQ(std::u16string(hex), c.hex);
  }
  struct Back {
    const char16_t* hex;
    // Counts the characters to produce, not the hexadecimal digits to read: "4131" with 2 gives
    // "A1".
    int n;
    std::u16string text;
  };
  const Back backs[] = {
      {u"4131", 2, u"A1"},
      {u"6a4B", 2, u"jK"},
      {u"4G", 1, u"?"},  // G counts as 255: 4*16 + 255 wraps to 0x3F
      {u"41", 3, u"A"},                                                    // never past the terminator
      {u"E9", 1, u"\u00e9"},
  };
  for (const Back& b : backs) {
    SCOPED_TRACE(host::Narrow(b.hex));
    WCHAR text[8];
    TtoTH(b.hex, text, b.n);
    EXPECT_EQ(std::u16string(text), b.text);
  }
}

TEST(Convert, NarrowAndWide) {
  WCHAR wide[8];
  EXPECT_EQ(KW_AtoT(wide, "abcdef", 3), wide);
  EXPECT_EQ(std::u16string(wide), u"abc");
  // The count 7 is larger than the text, so the copy has to stop at the terminator. The byte 0xE9
  // must widen to U+00E9 and not be sign-extended.
  KW_AtoT(wide, "\xe9t\xe9", 7);
  EXPECT_EQ(std::u16string(wide), u"\u00e9t\u00e9");
  char narrow[8];
  EXPECT_EQ(KW_TtoA(narrow, u"hello world", 5), narrow);
  EXPECT_EQ(std::string(narrow), "hello");
  KW_TtoA(narrow, u"\u00e9", 7);
  EXPECT_EQ(std::string(narrow), "\xe9");
}

TEST(Convert, DottedAddresses) {
  struct Case {
    const char16_t* text;
    DWORD address;
    bool roundTrip;
  };
  const Case cases[] = {
      {u"192.168.0.1", 0xC0A80001u, true}, {u"0.0.0.0", 0, true},        {u"255.255.255.255", 0xFFFFFFFFu, true},
      {u"10.0.0", 0, false},               {u"1.2.3.4.5", 0, false},     {u"1..2.3", 0, false},
      {u"256.1.1.1", 0, false},            {u"a.b.c.d", 0, false},       {u"", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(host::Narrow(c.text));
    EXPECT_EQ(IP2DWORD(c.text), c.address);
    if (c.roundTrip) {
      EXPECT_EQ(std::u16string(DWORD2IP(c.address)), c.text);
    }
  }
  EXPECT_EQ(IP2DWORD(nullptr), 0u);
}

TEST(Convert, PreferredModeBothWays) {
  struct Case {
    int modem;
    int client;
  };
  const Case cases[] = {{4, 0}, {9, 1}, {10, 2}, {6, 3}, {7, 4}, {8, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modem);
    EXPECT_EQ(ConvertPrefMode(true, c.modem), c.client);
    EXPECT_EQ(ConvertPrefMode(false, c.client), c.modem);
  }
  // Values outside the table fall back to a fixed answer: modem mode 5 gives client mode 1, and
  // client mode 9 gives modem mode 4.
  EXPECT_EQ(ConvertPrefMode(true, 5), 1);
  EXPECT_EQ(ConvertPrefMode(false, 9), 4);
}

TEST(Convert, LocalToUniversalTime) {
  // The third field is the day of the week, which SystemTimeToFileTime ignores, so 0 does no harm.
  // The time is 15 March 2024, 10:30.
  SYSTEMTIME local = {2024, 3, 0, 15, 10, 30, 0, 0};
  SYSTEMTIME utc = {};
  ASSERT_TRUE(LocalToUTCTime(&local, &utc));
  FILETIME ftLocal, ftUtc, ftExpected;
  SystemTimeToFileTime(&local, &ftLocal);
  // The expected time comes from the system's own conversion, so the test holds in whatever time
  // zone it runs.
  LocalFileTimeToFileTime(&ftLocal, &ftExpected);
  SystemTimeToFileTime(&utc, &ftUtc);
  EXPECT_EQ(CompareFileTime(&ftUtc, &ftExpected), 0);
  EXPECT_FALSE(LocalToUTCTime(nullptr, &utc));
  EXPECT_FALSE(LocalToUTCTime(&local, nullptr));
}

}  // namespace
