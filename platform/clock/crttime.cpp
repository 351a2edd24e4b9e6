// Calendar time of the C library (wintime.h) on the handset's clock and zone,
// through the OS's own time conversions.
#include <cerrno>
#include <cstdint>

#include "host/clock.h"
#include "windows.h"
#include "wintime.h"

namespace {

// Converts between time_t and calendar fields by counting seconds from 1601, the base of FILETIME,
// and leaving the calendar rules to the system's conversions. Both breakdown functions go through
// BreakDown and differ in the bias they pass; local time is UTC minus the bias. _mktime64 goes the
// other way and then runs its result through _localtime64_s to put the caller's fields in their
// normal ranges.
constexpr int64_t kSecondsTo1970 = 11644473600;  // from 1601-01-01 to 1970-01-01
constexpr int64_t kTicksPerSecond = 10000000;     // FILETIME counts 100 ns

// A bias of 300 minutes, five hours behind UTC, gives 18000.
int64_t BiasSeconds() { return static_cast<int64_t>(host::clock::GetTimeZoneBias()) * 60; }

FILETIME FileTimeOf(int64_t secondsSince1601) {
  const auto ticks = static_cast<uint64_t>(secondsSince1601) * kTicksPerSecond;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Drops any fraction of a second.
int64_t SecondsOf(const FILETIME& ft) {
  return static_cast<int64_t>(((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) / kTicksPerSecond);
}

// The fields of a moment given in seconds since 1601 (already local or UTC).
bool Fields(int64_t secondsSince1601, struct tm* out) {
  const FILETIME ft = FileTimeOf(secondsSince1601);
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&ft, &st)) return false;
  SYSTEMTIME january{st.wYear, 1, 0, 1, 0, 0, 0, 0};
  FILETIME start;
  if (!SystemTimeToFileTime(&january, &start)) return false;
  *out = {};
  out->tm_sec = st.wSecond;
  out->tm_min = st.wMinute;
  out->tm_hour = st.wHour;
  out->tm_mday = st.wDay;
  out->tm_mon = st.wMonth - 1;
  out->tm_year = st.wYear - 1900;
  out->tm_wday = st.wDayOfWeek;
  // Both moments are in the same zone, so the difference needs no bias. 13 February 23:31:30 lies
  // 43 days and 84690 seconds after the start of the year, giving 43.
  out->tm_yday = static_cast<int>((secondsSince1601 - SecondsOf(start)) / 86400);
  out->tm_isdst = 0;
  return true;
}

errno_t BreakDown(struct tm* out, const time_t* time, int64_t bias) {
  if (out == nullptr) return EINVAL;
  // The null test must precede the reads of *time. On this path each field is set to -1, whereas a
  // null out returns before anything is written.
  if (time == nullptr || *time < 0 || !Fields(*time + kSecondsTo1970 - bias, out)) {
    out->tm_sec = out->tm_min = out->tm_hour = out->tm_mday = out->tm_mon = out->tm_year = -1;
    out->tm_wday = out->tm_yday = out->tm_isdst = -1;
    return EINVAL;
  }
  return 0;
}

// Floor division and the matching remainder.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

time_t _time64(time_t* now) {
  const auto seconds = static_cast<time_t>(host::clock::SystemTimeNowMs() / 1000) - kSecondsTo1970;
  if (now != nullptr) *now = seconds;
  return seconds;
}

errno_t _gmtime64_s(struct tm* out, const time_t* time) { return BreakDown(out, time, 0); }

errno_t _localtime64_s(struct tm* out, const time_t* time) { return BreakDown(out, time, BiasSeconds()); }

time_t _mktime64(struct tm* fields) {
  if (fields == nullptr) return -1;
  // Months carry into years; the rest is counted from the first of the month.
  const int64_t months = static_cast<int64_t>(fields->tm_year) * 12 + fields->tm_mon;
  // Flooring keeps the month within 0 to 11 even for a negative total. Month -1 of tm_year 109 is
  // 1307 months, giving year 2008 and month 11, December.
  const int64_t year = 1900 + FloorDiv(months, 12);
  const int64_t month = months - FloorDiv(months, 12) * 12;
  // Checked before the year is narrowed to a WORD, where a value out of range would wrap into a
  // plausible one.
  if (year < 1601 || year > 30827) return -1;
  SYSTEMTIME first{static_cast<WORD>(year), static_cast<WORD>(month + 1), 0, 1, 0, 0, 0, 0};
  FILETIME ft;
  if (!SystemTimeToFileTime(&first, &ft)) return -1;
  // Days, hours, minutes and seconds may exceed their ranges or be negative, since they are simply
  // added up as seconds.
  const int64_t local = SecondsOf(ft) + (static_cast<int64_t>(fields->tm_mday) - 1) * 86400 +
                        static_cast<int64_t>(fields->tm_hour) * 3600 + static_cast<int64_t>(fields->tm_min) * 60 +
                        fields->tm_sec;
  const time_t result = local + BiasSeconds() - kSecondsTo1970;
  // Times before 1970 are refused, so -1 can't be mistaken for a result.
  if (result < 0) return -1;
  struct tm normal;
  // Filled into a local first, so the caller's fields stay unchanged on failure.
  if (_localtime64_s(&normal, &result) != 0) return -1;
  *fields = normal;
  return result;
}
