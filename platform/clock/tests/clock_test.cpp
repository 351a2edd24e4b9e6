// The clock's modes, Sleep, and the time conversions.
#include <gtest/gtest.h>

#include <atomic>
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
  host::clock::Advance(1000);
  sleeper.join();
  EXPECT_TRUE(woke.load());
  stop = true;
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  host::clock::Advance(333);
  poller.join();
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

}  // namespace
