// The clock's modes, Sleep, and the time conversions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <string>
#include <thread>

#include "host/testing.h"
#include "windows.h"

namespace {

using host::testing::ManualClock;

TEST(Clock, ManualTimeMovesOnlyWhenAdvanced) {
  ManualClock clock;
  const DWORD start = GetTickCount();
  EXPECT_EQ(GetTickCount(), start);
  host::clock::Advance(1500);
  EXPECT_EQ(GetTickCount() - start, 1500u);
}

TEST(Clock, SleepReturnsOnlyOnceItsTimeHasPassed) {
  ManualClock clock;
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep(10000);
    woke = true;
  });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  host::clock::Advance(9999);
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  EXPECT_FALSE(woke.load());
  host::clock::Advance(1);
  sleeper.join();
  EXPECT_TRUE(woke.load());
}

TEST(Clock, WaitForDeadlineFindsTheOneWaitAmongPeriodicOnes) {
  ManualClock clock;
  std::atomic<bool> stop{false};
  // A periodic waiter whose waits come and go, as a driver's polling thread does.
  std::thread poller([&] {
    while (!stop) Sleep(333);
  });
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep(1000);
    woke = true;
  });
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 1000));
  EXPECT_FALSE(host::clock::WaitForDeadline(host::clock::NowMs() + 999, 20));
  // Both wait now; the advance wakes both, and the poller, told to stop, ends
  // instead of waiting again.
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(2));
  stop = true;
  host::clock::Advance(1000);
  sleeper.join();
  poller.join();
  EXPECT_TRUE(woke.load());
}

TEST(Clock, NextDeadlineIsTheEarliestAndGoesOnceItsWaiterWakes) {
  ManualClock clock;
  EXPECT_EQ(host::clock::NextDeadline(), UINT64_MAX);
  const uint64_t start = host::clock::NowMs();
  std::thread late([] { Sleep(700); });
  std::thread early([] { Sleep(200); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(2));
  EXPECT_EQ(host::clock::NextDeadline(), start + 200);
  host::clock::Advance(200);
  ASSERT_TRUE(host::clock::WaitForDeadlineGone(start + 200));
  early.join();
  EXPECT_EQ(host::clock::NextDeadline(), start + 700);
  EXPECT_FALSE(host::clock::WaitForDeadlineGone(start + 700, 20));  // still waiting
  host::clock::Advance(500);
  late.join();
}

// A pause (Sleep) is told from a wait on an object that ends at the same
// moment, as a driver's poll of an event may end with a pause of a
// dial: the advance meant for the pause waits for the pause itself.
TEST(Clock, APauseIsToldFromAWaitOnAnObjectThatEndsWithIt) {
  ManualClock clock;
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const uint64_t start = host::clock::NowMs();
  std::thread poll([event] { EXPECT_EQ(WaitForSingleObject(event, 100), static_cast<DWORD>(WAIT_TIMEOUT)); });
  ASSERT_TRUE(host::clock::WaitForDeadline(start + 100));
  EXPECT_FALSE(host::clock::WaitForPauseUntil(start + 100, 0)) << "a wait on an event is no pause";
  std::atomic<bool> woke{false};
  std::thread pause([&] {
    Sleep(100);
    woke = true;
  });
  ASSERT_TRUE(host::clock::WaitForPauseUntil(start + 100));
  EXPECT_FALSE(woke.load());
  host::clock::Advance(100);
  pause.join();
  poll.join();
  EXPECT_TRUE(woke.load());
  CloseHandle(event);
}

// Whether a thread waits on something else, the clock or another thread, or
// is at its own work: blocked from the start of its wait, timed or not, until
// it is woken; a thread whose object is signalled is no longer blocked, even
// before it runs again.
TEST(Clock, AThreadIsBlockedFromItsWaitUntilItIsWoken) {
  ManualClock clock;
  auto blockedSoon = [](DWORD id) {
    for (int i = 0; i < 10000 && !host::clock::IsBlocked(id); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return host::clock::IsBlocked(id);
  };
  EXPECT_FALSE(host::clock::IsBlocked(GetCurrentThreadId())) << "a thread at work";

  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  std::atomic<DWORD> waiterId{0};
  std::thread waiter([&] {
    waiterId = GetCurrentThreadId();
    WaitForSingleObject(event, INFINITE);
  });
  while (waiterId == 0) std::this_thread::yield();
  EXPECT_TRUE(blockedSoon(waiterId)) << "a wait without a time-out";
  SetEvent(event);
  EXPECT_FALSE(host::clock::IsBlocked(waiterId)) << "a waiter whose event is set";
  waiter.join();
  CloseHandle(event);

  std::atomic<DWORD> sleeperId{0};
  std::thread sleeper([&] {
    sleeperId = GetCurrentThreadId();
    Sleep(1000);
  });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  EXPECT_TRUE(host::clock::IsBlocked(sleeperId)) << "a pause";
  host::clock::Advance(1000);
  sleeper.join();
  EXPECT_FALSE(host::clock::IsBlocked(sleeperId)) << "a pause that ended";
}

TEST(Clock, SwitchingModesNeverRunsTimeBackwards) {
  const uint64_t a = host::clock::NowMs();
  host::clock::SetScaled(50.0);
  const uint64_t b = host::clock::NowMs();
  host::clock::SetManual();
  const uint64_t c = host::clock::NowMs();
  host::clock::Advance(10);
  host::clock::SetReal();
  const uint64_t d = host::clock::NowMs();
  EXPECT_LE(a, b);
  EXPECT_LE(b, c);
  EXPECT_LE(c + 10, d);
}

TEST(Clock, SwitchingFromManualReleasesWaitersByTheNewClock) {
  host::clock::SetManual();
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep(5000);
    woke = true;
  });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  host::clock::SetScaled(100000.0);  // 5 s of handset time pass in well under a second
  sleeper.join();
  EXPECT_TRUE(woke.load());
  host::clock::SetReal();
}

struct DateCase {
  SYSTEMTIME st;
  uint64_t filetime;
  WORD dayOfWeek;
};

TEST(TimeConversion, KnownDatesRoundTrip) {
  const DateCase cases[] = {
      {{1601, 1, 0, 1, 0, 0, 0, 0}, 0ull, 1},
      {{1970, 1, 0, 1, 0, 0, 0, 0}, 116444736000000000ull, 4},
      {{2000, 2, 0, 29, 12, 30, 15, 250}, 125963010152500000ull, 2},
      {{2026, 12, 0, 14, 5, 6, 21, 0}, 134416983810000000ull, 1},
      {{2100, 3, 0, 1, 23, 59, 59, 999}, 157521023999990000ull, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filetime);
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
    const uint64_t value = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    EXPECT_EQ(value, c.filetime);
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, c.st.wYear);
    EXPECT_EQ(back.wMonth, c.st.wMonth);
    EXPECT_EQ(back.wDay, c.st.wDay);
    EXPECT_EQ(back.wHour, c.st.wHour);
    EXPECT_EQ(back.wMinute, c.st.wMinute);
    EXPECT_EQ(back.wSecond, c.st.wSecond);
    EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
    EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
  }
}

TEST(TimeConversion, InvalidDatesAreRefused) {
  const SYSTEMTIME bad[] = {
      {2023, 2, 0, 29, 0, 0, 0, 0},   // not a leap year
      {1900, 2, 0, 29, 0, 0, 0, 0},   // century, not leap
      {2024, 13, 0, 1, 0, 0, 0, 0},   // month
      {2024, 4, 0, 31, 0, 0, 0, 0},   // day
      {2024, 1, 0, 1, 24, 0, 0, 0},   // hour
      {2024, 1, 0, 1, 0, 60, 0, 0},   // minute
      {2024, 1, 0, 1, 0, 0, 0, 1000}, // milliseconds
      {1600, 12, 0, 31, 0, 0, 0, 0},  // before the epoch
  };
  for (const auto& st : bad) {
    SCOPED_TRACE(st.wYear * 10000 + st.wMonth * 100 + st.wDay);
    FILETIME ft{};
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(SetSystemTime(&st));
  }
}

TEST(SystemTime, SetSystemTimeMovesWithTheTickCount) {
  ManualClock clock;
  const SYSTEMTIME when = {2026, 6, 0, 30, 23, 59, 59, 500};
  ASSERT_TRUE(SetSystemTime(&when));
  host::clock::Advance(700);
  SYSTEMTIME now{};
  GetSystemTime(&now);
  EXPECT_EQ(now.wYear, 2026);
  EXPECT_EQ(now.wMonth, 7);
  EXPECT_EQ(now.wDay, 1);
  EXPECT_EQ(now.wHour, 0);
  EXPECT_EQ(now.wSecond, 0);
  EXPECT_EQ(now.wMilliseconds, 200);
  EXPECT_EQ(now.wDayOfWeek, 3);
}

TEST(SystemTime, LocalTimeAppliesTheBias) {
  ManualClock clock;
  host::clock::SetTimeZoneBias(300);  // UTC-5
  const SYSTEMTIME utc = {2026, 1, 0, 1, 3, 0, 0, 0};
  ASSERT_TRUE(SetSystemTime(&utc));
  SYSTEMTIME local{};
  GetLocalTime(&local);
  EXPECT_EQ(local.wYear, 2025);
  EXPECT_EQ(local.wDay, 31);
  EXPECT_EQ(local.wHour, 22);
  const SYSTEMTIME localNoon = {2026, 1, 0, 1, 12, 0, 0, 0};
  ASSERT_TRUE(SetLocalTime(&localNoon));
  SYSTEMTIME back{};
  GetSystemTime(&back);
  EXPECT_EQ(back.wHour, 17);
  host::clock::SetTimeZoneBias(0);
}

// The C library's calendar time on the handset's clock and zone.
class CalendarTime : public ::testing::Test {
 protected:
  void TearDown() override { host::clock::SetTimeZoneBias(0); }
  ManualClock m_clock;
};

TEST_F(CalendarTime, NowIsTheHandsetsClockInSecondsSince1970) {
  const SYSTEMTIME when = {2009, 2, 0, 13, 23, 31, 30, 0};
  ASSERT_TRUE(SetSystemTime(&when));
  time_t stored = 0;
  EXPECT_EQ(_time64(&stored), 1234567890);
  EXPECT_EQ(stored, 1234567890);
  host::clock::Advance(2500);
  EXPECT_EQ(_time64(nullptr), 1234567892);
}

TEST_F(CalendarTime, FieldsInUtcAndInLocalTime) {
  struct Case {
    const char* name;
    LONG bias;  // minutes, local = UTC - bias
    bool local;
    int year, mon, mday, hour, min, sec, wday, yday;
  };
  // 1234567890 is Friday 2009-02-13 23:31:30 UTC, the 44th day of the year.
  const Case cases[] = {
      {.name = "UTC", .bias = 300, .local = false, .year = 109, .mon = 1, .mday = 13, .hour = 23, .min = 31, .sec = 30, .wday = 5, .yday = 43},
      {.name = "UTC-5", .bias = 300, .local = true, .year = 109, .mon = 1, .mday = 13, .hour = 18, .min = 31, .sec = 30, .wday = 5, .yday = 43},
      {.name = "UTC+1 crosses midnight", .bias = -60, .local = true, .year = 109, .mon = 1, .mday = 14, .hour = 0, .min = 31, .sec = 30, .wday = 6, .yday = 44},
  };
  const time_t t = 1234567890;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::clock::SetTimeZoneBias(c.bias);
    struct tm f{};
    ASSERT_EQ(c.local ? _localtime64_s(&f, &t) : _gmtime64_s(&f, &t), 0);
    EXPECT_EQ(f.tm_year, c.year);
    EXPECT_EQ(f.tm_mon, c.mon);
    EXPECT_EQ(f.tm_mday, c.mday);
    EXPECT_EQ(f.tm_hour, c.hour);
    EXPECT_EQ(f.tm_min, c.min);
    EXPECT_EQ(f.tm_sec, c.sec);
    EXPECT_EQ(f.tm_wday, c.wday);
    EXPECT_EQ(f.tm_yday, c.yday);
    EXPECT_EQ(f.tm_isdst, 0);
  }
  struct tm f{};
  const time_t before1970 = -1;
  EXPECT_EQ(_gmtime64_s(&f, &before1970), EINVAL);
  EXPECT_EQ(f.tm_year, -1);
  EXPECT_EQ(_localtime64_s(&f, nullptr), EINVAL);
  EXPECT_EQ(_localtime64_s(nullptr, &t), EINVAL);
}

TEST_F(CalendarTime, MakingATimeFromLocalFieldsCarriesOverflowingFields) {
  host::clock::SetTimeZoneBias(300);
  struct tm f{};
  f.tm_year = 109;
  f.tm_mon = 1;
  f.tm_mday = 13;
  f.tm_hour = 18;
  f.tm_min = 31;
  f.tm_sec = 30;
  EXPECT_EQ(_mktime64(&f), 1234567890);
  EXPECT_EQ(f.tm_wday, 5);
  // January the 32nd, 24:61 is the 2nd of February, 01:01.
  struct tm over{};
  over.tm_year = 109;
  over.tm_mon = 0;
  over.tm_mday = 32;
  over.tm_hour = 24;
  over.tm_min = 61;
  const time_t t = _mktime64(&over);
  EXPECT_EQ(over.tm_mon, 1);
  EXPECT_EQ(over.tm_mday, 2);
  EXPECT_EQ(over.tm_hour, 1);
  EXPECT_EQ(over.tm_min, 1);
  EXPECT_EQ(over.tm_yday, 32);
  EXPECT_EQ(t, 1233554460);  // 2009-02-02 06:01:00 UTC
  struct tm early{};
  early.tm_year = 69;
  early.tm_mday = 1;
  EXPECT_EQ(_mktime64(&early), -1);
  EXPECT_EQ(_mktime64(nullptr), -1);
}

TEST_F(CalendarTime, AFixTimeShownInLocalTimeWithWcsftime) {
  // A position's fix time counts seconds from 1980-01-06 00:00 UTC; 0 is that
  // moment, which on a handset at UTC-5 is the evening before.
  host::clock::SetTimeZoneBias(300);
  const time_t fix = 0 + 315964800;
  struct tm local{};
  ASSERT_EQ(_localtime64_s(&local, &fix), 0);
  WCHAR text[600];
  ASSERT_EQ(wcsftime(text, 600, u"%B %d, %Y %H:%M:%S", &local), 25u);
  EXPECT_EQ(std::u16string(text), u"January 05, 1980 19:00:00");
}

}  // namespace
