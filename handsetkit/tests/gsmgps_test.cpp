// The GSM and GPS pages' readers and formats: the UMTS item list's lines, the
// band names, coordinates and fix times, and the settings page's port and
// server address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpsrows.h"
#include "gsmtext.h"
#include "host/registry.h"
#include "windows.h"

namespace {

using Lines = std::vector<std::u16string>;

TEST(UmtsLinesTest, OneRowPerLine) {
  // Longer than the 99 characters a row keeps: the remaining 51 are dropped, not carried into a
  // row of their own, and the line after the CR LF still starts a new row.
  const std::u16string longLine(150, u'x');
  struct Case {
    const char* name;
    std::u16string text;
    Lines rows;
  };
  const Case cases[] = {
      {"CR LF between lines, none after the last", u"one\r\ntwo\r\nthree", {u"one", u"two", u"three"}},
      {"a final CR LF", u"one\r\ntwo\r\nthree\r\n", {u"one", u"two", u"three"}},
      {"LF and CR alone", u"a\nb\rc", {u"a", u"b", u"c"}},
      {"empty lines add nothing", u"\r\n\r\na\r\n\r\n", {u"a"}},
      {"a line of 150 characters", longLine + u"\r\nnext", {std::u16string(99, u'x'), u"next"}},
      {"no text", u"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitUmtsLines(c.text.c_str()), c.rows);
  }
  // A null pointer counts as no text: it gives no rows, as the empty string does.
  EXPECT_TRUE(SplitUmtsLines(nullptr).empty());
}

TEST(BandNameTest, AtMost255CharactersReadWithinTheField) {
  WCHAR name[256];
  for (WCHAR& c : name) c = u'B';  // no terminator in the field
  EXPECT_EQ(BandName(name), std::u16string(255, u'B'));
  // With a terminator at index 3 the name ends there, though the rest of the field still holds
  // characters.
  name[3] = 0;
  EXPECT_EQ(BandName(name), u"BBB");
}

TEST(CoordinateTest, DegreesMinutesSecondsWithTheSign) {
  struct Case {
    // In units of 90/2^24 degree, negative for south or west: 12582912 * 90 / 16777216 = 67.5,
    // shown as 67 degrees and 30 minutes.
    LONG value;
    const char16_t* text;
  };
  // The sign has to survive degrees of zero: -93207 is just past half a degree (93206 falls just
  // short of it), and its text starts with -00.
  const Case cases[] = {
      {12582912, u"67\u00B0 30\" 00'"},    // 67.5 degrees
      {-12582912, u"-67\u00B0 30\" 00'"},  // south or west
      {0, u"00\u00B0 00\" 00'"},
      {-93207, u"-00\u00B0 30\" 00'"},  // half a degree south
      {16777216, u"90\u00B0 00\" 00'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    WCHAR text[600];
    FormatCoordinate(c.value, text, 600);
    EXPECT_EQ(std::u16string(text), c.text);
  }
}

TEST(GpsTimeTest, SecondsSinceTheGpsEpochInLocalTime) {
  // The handset's zone: UTC (no bias set).
  struct Case {
    DWORD seconds;
    const char16_t* text;
  };
  // The count is turned into a date with no leap seconds taken off: 1000000000 is 11574 days and
  // 6400 seconds, so 01:46:40 on the 11574th day after January 6, 1980.
  const Case cases[] = {
      {0, u"January 06, 1980 00:00:00"},
      {86400 + 3661, u"January 07, 1980 01:01:01"},
      {1000000000, u"September 14, 2011 01:46:40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    WCHAR text[600];
    FormatGpsTime(c.seconds, text, 600);
    EXPECT_EQ(std::u16string(text), c.text);
  }
}

TEST(GpsSettingsTest, PortAndAddressValidation) {
  struct PortCase {
    const char16_t* text;
    BOOL ok;
    DWORD port;
  };
  // The whole text must be digits: a letter, a leading space or a sign refuses it, as does a
  // number too large for a DWORD.
  const PortCase ports[] = {
      {u"4000", TRUE, 4000}, {u"0", TRUE, 0},     {u"", FALSE, 0},        {u"40a0", FALSE, 0},
      {u" 40", FALSE, 0},    {u"-1", FALSE, 0},   {u"99999999999", FALSE, 0},
  };
  for (const PortCase& c : ports) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.text)));
    // A value that no case expects, so that a parser returning TRUE without storing a port fails
    // even where the port is 0.
    DWORD port = 77;
    EXPECT_EQ(ParseGpsPort(c.text, &port), c.ok);
    // What a refused text leaves in the port is not part of the contract checked here.
    if (c.ok) {
      EXPECT_EQ(port, c.port);
    }
  }
  struct AddressCase {
    const char16_t* text;
    BOOL ok;
    DWORD address;
  };
  const AddressCase addresses[] = {
      {u"10.0.0.1", TRUE, 0x0A000001},
      {u"192.168.1.254", TRUE, 0xC0A801FE},
      {u"255.255.255.255", TRUE, 0xFFFFFFFF},
      {u"10.0.0.1xyz", TRUE, 0x0A000001},  // text after the fourth number is ignored
      {u"256.1.1.1", FALSE, 0},
      {u"1.2.3", FALSE, 0},
      {u"1.2.3.", FALSE, 0},
      {u"a.b.c.d", FALSE, 0},
      {u"", FALSE, 0},
      {u"1..2.3", FALSE, 0},
  };
  for (const AddressCase& c : addresses) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.text)));
    DWORD address = 77;
    EXPECT_EQ(ParseGpsAddress(c.text, &address), c.ok);
    if (c.ok) {
      EXPECT_EQ(address, c.address);
    }
  }
}

}  // namespace
