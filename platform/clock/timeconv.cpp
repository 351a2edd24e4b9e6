// Tick count, system and local time, and the SYSTEMTIME/FILETIME conversions.
#include <chrono>
#include <cstring>

#include "clock_internal.h"
#include "host/clock.h"
#include "windows.h"

namespace {

// Converts between calendar fields, milliseconds and 100 ns ticks, all counted from 1601-01-01. A
// SYSTEMTIME going in is range-checked and packed into milliseconds by ToMs, and FromMs unpacks
// milliseconds into fields again. FILETIME values are the same count times kTicksPerMs, split into
// two 32-bit halves. Local time is system time minus the time zone bias, so the setters and the
// local-to-system direction add it back. The clock and the bias themselves live behind
// host::clock; nothing is cached here.
constexpr uint64_t kTicksPerMs = 10000;  // FILETIME counts 100 ns

// Days since 1601-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end of its year. January and February
  // therefore belong to the year before: 1601-01-01 gives y = 1600, era 4, yoe 0 and doy 306,
  // which is 4 * 146097 + 306 = 584694, or day 0 after the subtraction.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t daysFrom0000 = era * 146097 + static_cast<int64_t>(doe);
  // 1601-03-01 based -> 1601-01-01 based.
  return daysFrom0000 - 584694;  // days from 0000-03-01 to 1601-01-01
}

// The inverse of DaysFromCivil, using the same shifted year. Day 0 gives z = 584694, era 4, doe
// 306, yoe 0 and mp 10, which becomes 1601-01-01 again.
void CivilFromDays(int64_t days1601, int64_t* y, unsigned* m, unsigned* d) {
  int64_t z = days1601 + 584694;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. The last term matters only on the final day of
  // a 400-year era: doe 146096 gives 145999 / 365 = 399, where 400 would run into the next era.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table directly.
unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Leaves *ms unwritten when it returns false. wDayOfWeek is not looked at, so a wrong weekday is
// accepted.
bool ToMs(const SYSTEMTIME* st, uint64_t* ms) {
  // The month is tested before DaysInMonth uses it as an index. The upper year keeps the tick
  // count below 2^63, so FileTimeToSystemTime accepts whatever SystemTimeToFileTime makes.
  if (!st || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 ||
      st->wMilliseconds > 999) {
    return false;
  }
  const int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay);
  *ms = static_cast<uint64_t>(days) * 86400000ull + st->wHour * 3600000ull + st->wMinute * 60000ull +
        st->wSecond * 1000ull + st->wMilliseconds;
  return true;
}

void FromMs(uint64_t ms, SYSTEMTIME* st) {
  const int64_t days = static_cast<int64_t>(ms / 86400000ull);
  uint64_t rest = ms % 86400000ull;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  // Sunday is 0, so day 0 gives 1, Monday.
  st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  st->wHour = static_cast<WORD>(rest / 3600000ull);
  rest %= 3600000ull;
  st->wMinute = static_cast<WORD>(rest / 60000ull);
  rest %= 60000ull;
  st->wSecond = static_cast<WORD>(rest / 1000ull);
  st->wMilliseconds = static_cast<WORD>(rest % 1000ull);
}

uint64_t FileTimeValue(const FILETIME* ft) {
  return (static_cast<uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
}

void SetFileTimeValue(uint64_t v, FILETIME* ft) {
  ft->dwLowDateTime = static_cast<DWORD>(v);
  ft->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

// The bias is in minutes and can be negative, hence the signed result. It is widened before the
// multiplication.
int64_t BiasMs() { return static_cast<int64_t>(host::clock::GetTimeZoneBias()) * 60000; }

}  // namespace

extern "C" {

// Keeps the low 32 bits, so the count starts again from zero after 2^32 ms, about 49.7 days.
// Unsigned subtraction of two counts still gives the right interval across one wrap.
DWORD GetTickCount(void) { return static_cast<DWORD>(host::clock::NowMs()); }

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime) FromMs(host::clock::SystemTimeNowMs(), lpSystemTime);
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  // A bias of 300 is 18000000 ms, so 12:00 system time reads as 07:00 local.
  if (lpSystemTime) FromMs(static_cast<uint64_t>(static_cast<int64_t>(host::clock::SystemTimeNowMs()) - BiasMs()), lpSystemTime);
}

BOOL SetSystemTime(const SYSTEMTIME* lpSystemTime) {
  uint64_t ms;
  if (!ToMs(lpSystemTime, &ms)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  host::clock::SetSystemTimeNow(ms);
  return TRUE;
}

BOOL SetLocalTime(const SYSTEMTIME* lpSystemTime) {
  uint64_t ms;
  if (!ToMs(lpSystemTime, &ms)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The fields are local time, so the bias is added to get the system time that the clock keeps.
  host::clock::SetSystemTimeNow(static_cast<uint64_t>(static_cast<int64_t>(ms) + BiasMs()));
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  uint64_t ms;
  if (!lpFileTime || !ToMs(lpSystemTime, &ms)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SetFileTimeValue(ms * kTicksPerMs, lpFileTime);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  // A set top bit is refused, which keeps the year within a WORD.
  if (!lpFileTime || !lpSystemTime || (lpFileTime->dwHighDateTime & 0x80000000u)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The division drops anything below a millisecond: 10009999 ticks become 1000 ms.
  FromMs(FileTimeValue(lpFileTime) / kTicksPerMs, lpSystemTime);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  if (!lpFileTime || !lpLocalFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A negative bias wraps when cast, but arithmetic modulo 2^64 still yields the right sum. The
  // input is read in full before the output is written, so both pointers may name the same
  // FILETIME.
  SetFileTimeValue(FileTimeValue(lpFileTime) - static_cast<uint64_t>(BiasMs()) * kTicksPerMs, lpLocalFileTime);
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  if (!lpFileTime || !lpLocalFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SetFileTimeValue(FileTimeValue(lpLocalFileTime) + static_cast<uint64_t>(BiasMs()) * kTicksPerMs, lpFileTime);
  return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  const uint64_t x = FileTimeValue(a), y = FileTimeValue(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  if (lpSystemTimeAsFileTime) SetFileTimeValue(host::clock::SystemTimeNowMs() * kTicksPerMs, lpSystemTimeAsFileTime);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) return FALSE;
  // Microseconds, to match the fixed frequency below, but the value moves in steps of 1000 because
  // its source counts milliseconds.
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(host::clock::NowMs() * 1000);
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) return FALSE;
  lpFrequency->QuadPart = 1000000;
  return TRUE;
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tzi) {
  if (!tzi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0xFFFFFFFFu;
  }
  // Only Bias is filled in. The zeroed names, dates and extra biases go with the return value,
  // which reports no daylight saving.
  std::memset(tzi, 0, sizeof(*tzi));
  tzi->Bias = host::clock::GetTimeZoneBias();
  return TIME_ZONE_ID_UNKNOWN;
}

BOOL SetTimeZoneInformation(const TIME_ZONE_INFORMATION* tzi) {
  if (!tzi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  host::clock::SetTimeZoneBias(tzi->Bias);
  return TRUE;
}

}  // extern "C"
