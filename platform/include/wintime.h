// The C library's calendar time on the handset's clock and time zone, and its
// wide time formatter for WCHAR text.
//
// The Linux C library's time(), localtime() and mktime() read the Linux clock
// and zone, not the handset's: the system's code uses these instead. Times are
// seconds since 1970-01-01 UTC (time_t, 64 bits); local time is UTC minus the
// handset's bias (GetTimeZoneInformation), without daylight saving.
#pragma once

#include <cstddef>
#include <ctime>

#include "wintypes.h"

static_assert(sizeof(time_t) == 8, "calendar times are 64 bits");

#ifndef _ERRNO_T_DEFINED
#define _ERRNO_T_DEFINED
typedef int errno_t;
#endif

// The handset's current time; also stored in *now when it is not NULL.
time_t _time64(time_t* now);
// Breaks a time down into UTC or local fields (tm_isdst 0). EINVAL for a NULL
// argument or a time before 1970 (*out then holds -1 in every field).
errno_t _gmtime64_s(struct tm* out, const time_t* time);
errno_t _localtime64_s(struct tm* out, const time_t* time);
// The time of local fields; fields out of their range carry over (61 minutes
// is an hour and one minute), and *fields is brought into range, with its day
// of the week and of the year. -1 for a time before 1970.
time_t _mktime64(struct tm* fields);

// strftime for WCHAR text in the "C" locale (English names): %a %A %b %B %c
// %d %H %I %j %m %M %p %S %U %w %W %x %X %y %Y %Z %% (%c "%m/%d/%y %H:%M:%S",
// %x "%m/%d/%y", %X "%H:%M:%S"; %Z is empty). Returns the characters written
// without the terminator; 0, with an empty text when size allows, when the
// result does not fit, a conversion is unknown or a field is out of range.
size_t wcsftime(WCHAR* out, size_t size, const WCHAR* format, const struct tm* fields);
