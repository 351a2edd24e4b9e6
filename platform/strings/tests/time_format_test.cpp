// wcsftime for WCHAR text: every conversion of the "C" locale, and the limits.
#include <gtest/gtest.h>

#include <string>

#include "windows.h"

namespace {

// Friday 2009-02-13 23:31:30, the 44th day of the year.
struct tm Friday() {
  // The fields use the offsets of struct tm: years since 1900 (109 is 2009), months from 0 (1 is
  // February) and days of the year from 0 (43 is the 44th day). Value initialisation zeroes the
  // remaining fields.
  struct tm t{};
  t.tm_year = 109;
  t.tm_mon = 1;
  t.tm_mday = 13;
  t.tm_hour = 23;
  t.tm_min = 31;
  t.tm_sec = 30;
  t.tm_wday = 5;
  t.tm_yday = 43;
  return t;
}

// Formats into a local buffer, so size must not exceed 128. The leading '?' makes a failing call
// visible: a return of 0 passes the length check only if the function also emptied the buffer.
std::u16string Format(const char16_t* format, const struct tm& t, size_t size = 128) {
  WCHAR out[128] = {u'?'};
  const size_t n = wcsftime(out, size, format, &t);
  EXPECT_EQ(n, std::char_traits<char16_t>::length(out));
  return out;
}

TEST(Wcsftime, EveryConversion) {
  struct Case {
    const char16_t* format;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"%a", u"Fri"},       {u"%A", u"Friday"},    {u"%b", u"Feb"},
      {u"%B", u"February"},  {u"%c", u"02/13/09 23:31:30"},
      {u"%d", u"13"},        {u"%H", u"23"},        {u"%I", u"11"},
      {u"%j", u"044"},       {u"%m", u"02"},        {u"%M", u"31"},
      {u"%p", u"PM"},        {u"%S", u"30"},
      {u"%U", u"06"},  // weeks from the first Sunday (4 January)
      {u"%W", u"06"},  // weeks from the first Monday (5 January)
      {u"%w", u"5"},         {u"%x", u"02/13/09"},  {u"%X", u"23:31:30"},
      {u"%y", u"09"},        {u"%Y", u"2009"},      {u"%Z", u""},
      {u"%%", u"%"},         {u"at %H:%M on %A", u"at 23:31 on Friday"},
  };
  for (const Case& c : cases) {
    // Narrowing character by character is enough for the trace because the formats are plain
    // ASCII.
    SCOPED_TRACE(std::string(c.format, c.format + std::char_traits<char16_t>::length(c.format)));
    EXPECT_EQ(Format(c.format, Friday()), c.expected);
  }
}

TEST(Wcsftime, MidnightAndNoonOnTheTwelveHourClock) {
  struct tm t = Friday();
  // Both hour 0 and hour 12 show as 12, so only %p tells them apart.
  t.tm_hour = 0;
  EXPECT_EQ(Format(u"%I %p", t), u"12 AM");
  t.tm_hour = 12;
  EXPECT_EQ(Format(u"%I %p", t), u"12 PM");
}

TEST(Wcsftime, WhatDoesNotFitOrIsNotKnownGivesZeroAndAnEmptyText) {
  const struct tm t = Friday();
  WCHAR out[16];
  EXPECT_EQ(wcsftime(out, 7, u"%Y%m", &t), 6u);  // exact fit with the terminator
  EXPECT_EQ(std::u16string(out), u"200902");
  EXPECT_EQ(wcsftime(out, 6, u"%Y%m", &t), 0u);
  EXPECT_EQ(out[0], 0);
  // An unknown conversion and a lone percent sign at the end both fail the whole call, even where
  // text came before them.
  EXPECT_EQ(wcsftime(out, 16, u"%Q", &t), 0u);
  EXPECT_EQ(wcsftime(out, 16, u"100%", &t), 0u);
  struct tm bad = t;
  // Months run from 0 to 11 and weekdays from 0 to 6, so 12 and 7 are the first values beyond the
  // name tables.
  bad.tm_mon = 12;
  EXPECT_EQ(wcsftime(out, 16, u"%B", &bad), 0u);
  bad = t;
  bad.tm_wday = 7;
  EXPECT_EQ(wcsftime(out, 16, u"%a", &bad), 0u);
  EXPECT_EQ(wcsftime(out, 16, nullptr, &t), 0u);
  EXPECT_EQ(wcsftime(out, 16, u"%Y", nullptr), 0u);
  EXPECT_EQ(wcsftime(nullptr, 16, u"%Y", &t), 0u);
}

}  // namespace
