// The rules of the diagnostics, test-call and data-profile pages without
// windows: the meter's poll arithmetic and bars, the dial-number filter, what
// a radio status means for the loopback page, and the Mobile-IP profile
// record a save sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "meter.h"
#include "mipprofile.h"
#include "pageframe.h"
#include "testcall.h"

namespace {

// ---- the meter ----

TEST(MeterTest, PollArithmeticFollowsTheScriptedCounters) {
  MeterRings rings;
  rings.First(1000, 0);
  EXPECT_EQ(rings.Index(), 1);
  EXPECT_EQ(rings.Count(), 1);

  // 12500 bytes received and 1250 sent in one interval: 100 and 10 kbit/s.
  MeterRates r = rings.Next(13500, 1250);
  EXPECT_EQ(r.dwRxNow, 100u);
  EXPECT_EQ(r.dwTxNow, 10u);
  EXPECT_FLOAT_EQ(r.fRxAvg, 100.0f);
  EXPECT_FLOAT_EQ(r.fTxAvg, 10.0f);
  EXPECT_EQ(rings.Count(), 1);

  // +12500 and +3750: the averages over two deltas.
  r = rings.Next(26000, 5000);
  EXPECT_EQ(r.dwRxNow, 100u);
  EXPECT_EQ(r.dwTxNow, 30u);
  EXPECT_FLOAT_EQ(r.fRxAvg, 100.0f);   // 25000 / 2 x 0.008
  EXPECT_FLOAT_EQ(r.fTxAvg, 20.0f);    // 5000 / 2 x 0.008
  EXPECT_EQ(r.dwRxSum, 25000u);

  // The received counter went down (restarted in the modem): 0 for it.
  r = rings.Next(100, 5000);
  EXPECT_EQ(r.dwRxNow, 0u);
  EXPECT_EQ(r.dwTxNow, 0u);
  EXPECT_FLOAT_EQ(r.fRxAvg, 8333 * 0.008f);  // 25000 / 3 in integers
  EXPECT_EQ(rings.Count(), 3);

  // Five samples taken: the averages divide by the four deltas, not by 30.
  r = rings.Next(6350, 5000);
  EXPECT_EQ(r.dwRxNow, 50u);
  EXPECT_EQ(rings.Count(), 4);
  EXPECT_FLOAT_EQ(r.fRxAvg, 7812 * 0.008f);  // 31250 / 4
  EXPECT_FLOAT_EQ(r.fTxAvg, 1250 * 0.008f);  // 5000 / 4
}

TEST(MeterTest, TheRingsWrapAfterThirtySamples) {
  MeterRings rings;
  rings.First(0, 0);
  MeterRates r;
  for (DWORD i = 1; i <= 29; ++i) r = rings.Next(i * 1000, 0);
  // 29 deltas of 1000 stored at 1..29; the index wraps and the count is 30.
  EXPECT_EQ(rings.Index(), 0);
  EXPECT_EQ(rings.Count(), 30);
  EXPECT_EQ(r.dwRxSum, 29000u);
  EXPECT_FLOAT_EQ(r.fRxAvg, 966 * 0.008f);
  // The next sample goes to 0, its delta taken from sample 29.
  r = rings.Next(30000, 0);
  EXPECT_EQ(r.dwRxNow, 8u);
  EXPECT_FLOAT_EQ(r.fRxAvg, 8.0f);
  EXPECT_EQ(rings.Index(), 1);
  EXPECT_EQ(rings.Count(), 30);
}

TEST(MeterTest, BarPositions) {
  struct Case {
    const char* name;
    double rate;
    float factor;
    int present;
    int expected;
  };
  const Case cases[] = {
      {"153KB uplink", 100, 0.654f, 0, 65},
      {"2.4MB downlink", 100, 0.042f, 90, 4},
      {"3.1MB full at 3125", 3125, 0.032f, 0, 100},
      {"a rate of 0 halves the bar", 0, 0.654f, 100, 50},
      {"odd halves down", 0, 0.654f, 25, 12},
      {"0 on an empty bar", 0, 0.654f, 0, 0},
      {"6000 leaves the bar", 6000, 0.042f, 40, 40},
      {"5000 still counts", 5000, 0.032f, 7, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MeterBarPosition(c.rate, c.factor, c.present), c.expected);
  }
  // A bar at 100 reaches 0 after 7 polls at 0.
  int bar = 100;
  int polls = 0;
  while (bar > 0) {
    bar = MeterBarPosition(0, 0.042f, bar);
    ++polls;
  }
  EXPECT_EQ(polls, 7);
}

TEST(MeterTest, TheMaximumSpeedTable) {
  const char16_t* texts[] = {u"153KB", u"384KB", u"1.8MB", u"2.4MB", u"3.1MB"};
  const float factors[] = {0.654f, 0.26f, 0.056f, 0.042f, 0.032f};
  for (int i = 0; i < kMaxSpeedCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::u16string(kMaxSpeeds[i].pszText), texts[i]);
    EXPECT_EQ(kMaxSpeeds[i].fFactor, factors[i]);
  }
  EXPECT_EQ(kUplinkDefaultSpeed, 0);
  EXPECT_EQ(kDownlinkDefaultSpeed, 3);
}

// ---- the loopback page ----

TEST(LoopbackTest, FilterDialNumberKeepsDigitsAndALeadingStarOrHash) {
  struct Case {
    const char16_t* text;
    size_t kept;
  };
  const Case cases[] = {
      {u"*228", 4}, {u"#777", 4}, {u"0123456789", 10}, {u"123a45", 3}, {u"a12", 0},
      {u"1*2", 1},  {u"##1", 1},  {u"*#1", 1},          {u"", 0},       {u"12 3", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.text)));
    EXPECT_EQ(AcceptedDialChars(c.text), c.kept);
  }
}

TEST(LoopbackTest, TheServiceOptionTable) {
  const DWORD options[kTestServiceOptionCount] = {1,      2,      3,      4,      5,      6,      7,      9,
                                                  12,     13,     14,     15,     18,     19,     22,     23,
                                                  24,     25,     32,     33,     54,     55,     0x8000, 0x8001,
                                                  0x8002, 0x8008, 0x801C, 0x801E, 0x801F, 0x8024, 0x8025};
  for (int i = 0; i < kTestServiceOptionCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_aTestServiceOptions[i].wString, 1104 + i);
    EXPECT_EQ(g_aTestServiceOptions[i].dwOption, options[i]);
  }
}

RilStatus Words(DWORD type, DWORD nonData, DWORD data, DWORD event) {
  RilStatus s = {};
  s.m_dwCallType = type;
  s.m_dwNonDataCallStatus = nonData;
  s.m_dwDataCallStatus = data;
  s.m_dwCallEvent = event;
  return s;
}

TEST(LoopbackTest, ShowCallStateTable) {
  struct Case {
    const char* name;
    RilStatus status;
    UINT callType;
    UINT statusString;
    CallAction action;
    const char16_t* log;
  };
  const Case cases[] = {
      {"test call active", Words(5, 1, 0, 1), 1153, 1142, CallAction::ShowDisconnectBar, u"call connect event"},
      {"test call state 0", Words(5, 0, 0, 1), 1153, 1148, CallAction::HangUp, u"call connect event"},
      {"voice call held", Words(1, 2, 0, 1), 1152, 1150, CallAction::HangUp, u"call connect event"},
      {"voice call dialing", Words(1, 3, 0, 1), 1152, 1141, CallAction::None, u"call connect event"},
      {"voice call alerting", Words(1, 4, 0, 1), 1152, 1148, CallAction::HangUp, u"call connect event"},
      {"incoming", Words(5, 5, 0, 1), 1153, 1147, CallAction::None, u"call connect event"},
      {"state 6", Words(5, 6, 0, 1), 1153, 1149, CallAction::HangUp, u"call connect event"},
      {"state 7: no status", Words(5, 7, 0, 1), 0, 0, CallAction::None, u"call connect event"},
      {"data call takes word 10", Words(2, 1, 2, 1), 1151, 1150, CallAction::HangUp, u"call connect event"},
      {"other call types have no state", Words(3, 1, 1, 1), 0, 0, CallAction::None, u"call connect event"},
      {"no calls left", Words(0, 0, 0, 2), 0, 1144, CallAction::ShowConnectBar, u"disconnect event:no of calls: 0"},
      {"voice left", Words(1, 1, 0, 2), 1152, 1144, CallAction::None,
       u"disconnect event:but test call is still there"},
      {"data left", Words(2, 0, 1, 2), 1151, 1144, CallAction::None, u"disconnect event:but data call is still there"},
      {"type 5 left", Words(5, 1, 0, 2), 1153, 1144, CallAction::None,
       u"disconnect event:but voice call is still there"},
      {"combined type left", Words(0x200, 1, 1, 2), 0, 1144, CallAction::None, nullptr},
      {"no event clears the line", Words(5, 1, 0, 0), 0, 0, CallAction::None, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CallStateView view = DecideCallState(c.status);
    EXPECT_EQ(view.uCallType, c.callType);
    EXPECT_EQ(view.uStatus, c.statusString);
    EXPECT_EQ(view.action, c.action);
    if (c.log == nullptr) {
      EXPECT_EQ(view.pszLog, nullptr);
    } else {
      ASSERT_NE(view.pszLog, nullptr);
      EXPECT_EQ(std::u16string(view.pszLog), c.log);
    }
  }
}

TEST(LoopbackTest, TheStatusLine) {
  WCHAR line[64];
  ComposeCallStatus(u"Data", u"Busy", line, 64);
  EXPECT_EQ(std::u16string(line), u"Data:Busy...");
  ComposeCallStatus(u"", u"Disconnected", line, 64);
  EXPECT_EQ(std::u16string(line), u"Disconnected...");
  ComposeCallStatus(u"Voice", u"", line, 64);
  EXPECT_EQ(std::u16string(line), u"");
}

// ---- the Mobile-IP profile record ----

// Little-endian bytes of a record, and UTF-16 text at an offset.
struct Golden {
  std::vector<BYTE> bytes = std::vector<BYTE>(256, 0);
  Golden& Dword(size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(v >> (8 * i));
    return *this;
  }
  Golden& Byte(size_t at, BYTE v) {
    bytes[at] = v;
    return *this;
  }
  Golden& Text(size_t at, const char* text) {
    for (size_t i = 0; text[i] != 0; ++i) bytes[at + 2 * i] = static_cast<BYTE>(text[i]);
    return *this;
  }
};

std::vector<BYTE> BytesOf(const MipProfile& profile) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&profile);
  return std::vector<BYTE>(p, p + sizeof(profile));
}

TEST(MipProfileTest, AnUntouchedProfileSendsBothSecretsAsZeroWithLengthZero) {
  const MipProfileTexts texts = {2,           u"user@example.com", u"12", u"345",         u"yes",
                                 u"10.1.2.3", u"192.168.0.1",      u"",   kHiddenSecret, kHiddenSecret,
                                 TRUE,        TRUE};
  MipProfile profile;
  ASSERT_TRUE(BuildMipProfile(texts, MipProfile{}, &profile));
  Golden golden;
  golden.Dword(0, 2)
      .Text(4, "user@example.com")
      .Dword(152, 1)
      .Dword(156, 12)
      .Dword(160, 1)
      .Dword(164, 345)
      .Dword(168, 1)
      .Dword(172, 0)             // address C: empty
      .Dword(176, 0xC0A80001)    // address B 192.168.0.1, host order
      .Dword(180, 0x0A010203)    // address A 10.1.2.3
      .Byte(184, 0)
      .Text(186, "0")
      .Byte(220, 0)
      .Text(222, "0");
  EXPECT_EQ(BytesOf(profile), golden.bytes);
}

TEST(MipProfileTest, NewSecretsAreSentWithTheirLengthsAndLongFieldsAreCut) {
  const std::u16string nai(80, u'n');
  const MipProfileTexts texts = {5,     nai.c_str(), u"7",        u"0",        u"No",
                                 u"1.2.3.4", u"",    u"255.255.255.255", u"abcdefghijklmnopqrst", u"secret12",
                                 TRUE,  FALSE};
  MipProfile profile;
  ASSERT_TRUE(BuildMipProfile(texts, MipProfile{}, &profile));
  Golden golden;
  golden.Dword(0, 5)
      .Text(4, std::string(73, 'n').c_str())  // cut to 73 characters; the terminator at 150
      .Dword(152, 1)
      .Dword(156, 7)
      .Dword(160, 0)  // untouched: shown as "0" from a record where it was not set
      .Dword(164, 0)
      .Dword(168, 0)
      .Dword(172, 0xFFFFFFFF)
      .Dword(176, 0)
      .Dword(180, 0x01020304)
      .Byte(184, 16)  // HA secret cut to 16 characters
      .Text(186, "abcdefghijklmnop")
      .Byte(220, 8)
      .Text(222, "secret12");
  EXPECT_EQ(BytesOf(profile), golden.bytes);
}

// The SPIs are unsigned 32-bit values: shown and read back as such; an
// untouched field keeps the shown record's value and "set" flag.
TEST(MipProfileTest, SpisAreShownAndReadBackAsUnsigned32BitValues) {
  struct Case {
    const char* name;
    DWORD shownSet;
    DWORD shownValue;
    const char16_t* shownText;
  };
  const Case cases[] = {
      {"0", 1, 0, u"0"},
      {"2^31", 1, 0x80000000, u"2147483648"},
      {"3000000000", 1, 3000000000u, u"3000000000"},
      {"largest", 1, 0xFFFFFFFF, u"4294967295"},
      {"not set", 0, 0xFFFFFFFF, u"0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WCHAR text[kSpiChars];
    FormatSpi(c.shownSet, c.shownValue, text);
    EXPECT_EQ(std::u16string(text), c.shownText);
    MipProfile shown = {};
    shown.bParamASet = shown.bParamBSet = c.shownSet;
    shown.dwParamA = shown.dwParamB = c.shownValue;
    // Untouched: the record's value and flag go back as they were.
    MipProfile saved;
    ASSERT_TRUE(BuildMipProfile({1, u"", text, text, u"No", u"", u"", u"", kHiddenSecret, kHiddenSecret}, shown,
                                &saved));
    EXPECT_EQ(saved.bParamASet, c.shownSet);
    EXPECT_EQ(saved.dwParamA, c.shownValue);
    EXPECT_EQ(saved.bParamBSet, c.shownSet);
    EXPECT_EQ(saved.dwParamB, c.shownValue);
  }
}

// A typed SPI is sent set, as typed: "0" typed over an SPI that is not set
// (shown as "0") sets it to 0. 4294967295 is the module's "not set": it is
// refused, as is anything that is no unsigned 32-bit number.
TEST(MipProfileTest, AnEditedSpiIsSentSetAndOneThatIsNoNumberIsNotSent) {
  MipProfile shown = {};
  shown.bParamASet = 0;
  shown.dwParamA = 0xFFFFFFFF;
  shown.bParamBSet = 1;
  shown.dwParamB = 7;
  struct Case {
    const char16_t* text;
    bool ok;
    DWORD value;
  };
  const Case cases[] = {
      {u"3000000000", true, 3000000000u}, {u"4294967294", true, 0xFFFFFFFE}, {u"00", true, 0},
      {u"0", true, 0},                    {u"4294967295", false, 0},         {u"4294967296", false, 0},
      {u"99999999999", false, 0},         {u"-1", false, 0},                 {u"12a", false, 0},
      {u"", false, 0},                    {u" 1", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.text)));
    MipProfile saved;
    const bool built = BuildMipProfile(
        {1, u"", c.text, u"7", u"No", u"", u"", u"", kHiddenSecret, kHiddenSecret, TRUE, FALSE}, shown, &saved);
    EXPECT_EQ(built, c.ok);
    if (!built) continue;
    EXPECT_EQ(saved.bParamASet, 1u);
    EXPECT_EQ(saved.dwParamA, c.value);
    EXPECT_EQ(saved.bParamBSet, 1u) << "B untouched";
    EXPECT_EQ(saved.dwParamB, 7u);
  }
}

TEST(MipProfileTest, TheOptionReadsYesInAnyCase) {
  for (const char16_t* text : {u"Yes", u"YES", u"yEs"}) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(text)));
    MipProfile profile;
    ASSERT_TRUE(BuildMipProfile({0, u"", u"0", u"0", text, u"", u"", u"", kHiddenSecret, kHiddenSecret}, MipProfile{},
                                &profile));
    EXPECT_EQ(profile.bOption, 1u);
  }
  for (const char16_t* text : {u"No", u"Y", u"yes please", u""}) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(text)));
    MipProfile profile;
    ASSERT_TRUE(BuildMipProfile({0, u"", u"0", u"0", text, u"", u"", u"", kHiddenSecret, kHiddenSecret}, MipProfile{},
                                &profile));
    EXPECT_EQ(profile.bOption, 0u);
  }
}

// What a profile save sent that the module does not hold is named by the
// page's labels; SPIs that are not set are alike whatever value they carry.
TEST(MipProfileTest, TheFieldsTheModuleDoesNotHoldAfterASaveAreNamed) {
  MipProfile sent = {};
  const char16_t nai[] = u"user@carrier";
  std::memcpy(sent.szNai, nai, sizeof(nai));
  sent.bParamASet = 1;
  sent.dwParamA = 300;
  sent.bParamBSet = 0;
  sent.dwParamB = 0xFFFFFFFF;
  sent.bOption = 1;
  sent.dwAddressA = 0x0A000003;
  sent.dwAddressB = 0x0A000002;
  sent.dwAddressC = 0x0A000001;
  struct Case {
    const char* name;
    void (*change)(MipProfile&);
    const char16_t* names;
  };
  const Case cases[] = {
      {"all held", [](MipProfile&) {}, u""},
      {"the SPI that is not set carries another value", [](MipProfile& p) { p.dwParamB = 0; }, u""},
      {"another NAI", [](MipProfile& p) { p.szNai[0] = u'x'; }, u"NAI"},
      {"MN-HA SPI not set", [](MipProfile& p) { p.bParamASet = 0; }, u"MN-HA SPI"},
      {"MN-HA SPI another value", [](MipProfile& p) { p.dwParamA = 301; }, u"MN-HA SPI"},
      {"MN-AAA SPI set", [](MipProfile& p) { p.bParamBSet = 1; }, u"MN-AAA SPI"},
      {"no reverse tunnel", [](MipProfile& p) { p.bOption = 0; }, u"reverse tunnel"},
      {"home address (C)", [](MipProfile& p) { p.dwAddressC = 0; }, u"home address"},
      {"primary HA (B)", [](MipProfile& p) { p.dwAddressB = 0; }, u"primary HA"},
      {"secondary HA (A)", [](MipProfile& p) { p.dwAddressA = 0; }, u"secondary HA"},
      {"every field", [](MipProfile& p) { p = MipProfile{}; },
       u"NAI, MN-HA SPI, reverse tunnel, home address, primary HA, secondary HA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MipProfile held = sent;
    c.change(held);
    WCHAR names[200] = u"x";
    MipFieldsNotHeld(sent, held, names, 200);
    EXPECT_EQ(std::u16string(names), c.names);
  }
}


// Of what the module does not hold as sent, a field it holds as it did before
// the save is kept, one it holds as neither is different; a field the save
// did not change (sent as it was) that the module holds otherwise is
// different too.
TEST(MipProfileTest, WhatTheModuleDoesNotHoldIsKeptOrDifferentByWhatItHeldBefore) {
  MipProfile before = {};
  const char16_t beforeNai[] = u"old@carrier";
  std::memcpy(before.szNai, beforeNai, sizeof(beforeNai));
  before.bParamASet = 1;
  before.dwParamA = 300;
  before.dwAddressC = 0x0A000001;
  before.dwAddressB = 0x0A000002;
  MipProfile sent = before;
  const char16_t sentNai[] = u"new@carrier";
  std::memcpy(sent.szNai, sentNai, sizeof(sentNai));
  sent.dwParamA = 301;
  sent.dwAddressC = 0x0A000009;
  struct Case {
    const char* name;
    void (*hold)(MipProfile& held);  // from what was sent
    const char16_t* kept;
    const char16_t* different;
  };
  const Case cases[] = {
      {"all held", [](MipProfile&) {}, u"", u""},
      {"the NAI as before", [](MipProfile& p) { std::memcpy(p.szNai, u"old@carrier", 24); }, u"NAI", u""},
      {"the NAI as neither", [](MipProfile& p) { p.szNai[0] = u'N'; }, u"", u"NAI"},
      {"the SPI and the home address as before, the NAI as neither",
       [](MipProfile& p) {
         p.dwParamA = 300;
         p.dwAddressC = 0x0A000001;
         p.szNai[0] = u'N';
       },
       u"MN-HA SPI, home address", u"NAI"},
      {"a field sent as it was, held otherwise", [](MipProfile& p) { p.dwAddressB = 0x0A000003; }, u"",
       u"primary HA"},
      {"the SPI not set, as neither", [](MipProfile& p) { p.bParamASet = 0; }, u"", u"MN-HA SPI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MipProfile held = sent;
    c.hold(held);
    WCHAR kept[200] = u"x";
    WCHAR different[200] = u"x";
    MipFieldsKept(sent, before, held, kept, 200);
    MipFieldsChanged(sent, before, held, different, 200);
    EXPECT_EQ(std::u16string(kept), c.kept);
    EXPECT_EQ(std::u16string(different), c.different);
  }
}

// ---- text for the module ----

// The module is sent a page's text as Windows-1252: every character of it
// that a save sends must be one of that code page (its Latin-1 letters and
// signs, the euro sign and the others of 0x80 to 0x9F, the five bytes it
// leaves unassigned as their C1 controls); anything else, a lone half of a
// surrogate pair included, would reach the module as "?".
TEST(CodePageTest, TheTextAPageSendsMustBeHeldByTheCodePage) {
  struct Case {
    const char* name;
    const char16_t* text;
    size_t cchMax;
    bool held;
  };
  const Case cases[] = {
      {"empty", u"", 16, true},
      {"ASCII", u"user@carrier", 73, true},
      {"Latin-1 letters", u"caf\u00E9 pa\u00DFw\u00F6rd \u00FF", 73, true},
      {"the euro sign", u"\u20AC", 16, true},
      {"the letters of 0x80 to 0x9F", u"\u0160\u0152\u017D\u0161\u0153\u017E\u0178\u0192", 16, true},
      {"an unassigned byte's C1 control", u"\u0081\u008D\u008F\u0090\u009D", 16, true},
      {"another C1 control", u"key\u0080", 16, false},
      {"a Greek letter", u"pa\u03A9ss", 16, false},
      {"an ideograph", u"\u4E2Dkey1", 16, false},
      {"a character of two UTF-16 units", u"n\U0001F600", 16, false},
      {"a lone high surrogate", u"n\xD83D", 16, false},
      {"a lone low surrogate", u"n\xDE00x", 16, false},
      {"a character past what is sent", u"abc\u03A9", 3, true},
      {"the first unit of a pair, the second past what is sent", u"ab\U0001F600", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsHeldByCodePage(c.text, c.cchMax), c.held);
  }
}
}  // namespace
