// wcsftime for WCHAR text in the "C" locale.
#include <string>

#include "windows.h"
#include "wintime.h"

namespace {

// Turns a broken-down time into UTF-16 text by walking a format string and appending to a growing
// string. wcsftime checks its arguments and hands the format to ExpandAll, which copies plain
// characters and passes each conversion to Expand; Expand calls back into ExpandAll for composite
// forms such as %c. A false from either one ends the whole run, so a usable buffer receives the
// complete text or an empty string, not a part.
constexpr const char16_t* kDays[] = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday",
                                     u"Saturday"};
constexpr const char16_t* kMonths[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                       u"July",    u"August",   u"September", u"October", u"November", u"December"};

// Digits come from the low end and are inserted in front. `digits` is a minimum, not a limit: 7
// with 2 gives 07, and 366 with 2 would stay 366.
void Number(std::u16string& out, int value, int digits) {
  std::u16string text;
  unsigned v = static_cast<unsigned>(value < 0 ? -value : value);
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v != 0);
  while (static_cast<int>(text.size()) < digits) text.insert(text.begin(), u'0');
  if (value < 0) text.insert(text.begin(), u'-');
  out += text;
}

// Week of the year with weeks starting on `firstDay` (0 Sunday, 1 Monday);
// days before the first such day are in week 0.
int Week(const struct tm& t, int firstDay) { return (t.tm_yday + 7 - (t.tm_wday + 7 - firstDay) % 7) / 7; }

// Declared ahead because the two functions call each other. The composite formats contain no
// composite conversion, so the recursion ends after one level.
bool Expand(std::u16string& out, char16_t conversion, const struct tm& t);

bool ExpandAll(std::u16string& out, const char16_t* format, const struct tm& t) {
  for (const char16_t* p = format; *p != 0; ++p) {
    if (*p != u'%') {
      out += *p;
      continue;
    }
    ++p;
    if (*p == u'#') ++p;  // the alternate form changes only leading zeros; kept as the plain form
    // Catches a format that ends right after % or %#, before the loop's ++p could step past the
    // terminator.
    if (*p == 0 || !Expand(out, *p, t)) return false;
  }
  return true;
}

bool Expand(std::u16string& out, char16_t conversion, const struct tm& t) {
  // Computed for every conversion but enforced only where the field is used, so a bad tm_wday does
  // not spoil a format without weekdays.
  const bool dayOk = t.tm_wday >= 0 && t.tm_wday <= 6;
  const bool monthOk = t.tm_mon >= 0 && t.tm_mon <= 11;
  switch (conversion) {
    case u'a':
      if (!dayOk) return false;
      out += std::u16string(kDays[t.tm_wday]).substr(0, 3);
      return true;
    case u'A':
      if (!dayOk) return false;
      out += kDays[t.tm_wday];
      return true;
    case u'b':
      if (!monthOk) return false;
      out += std::u16string(kMonths[t.tm_mon]).substr(0, 3);
      return true;
    case u'B':
      if (!monthOk) return false;
      out += kMonths[t.tm_mon];
      return true;
    case u'c': return ExpandAll(out, u"%m/%d/%y %H:%M:%S", t);
    case u'x': return ExpandAll(out, u"%m/%d/%y", t);
    case u'X': return ExpandAll(out, u"%H:%M:%S", t);
    case u'd':
      if (t.tm_mday < 1 || t.tm_mday > 31) return false;
      Number(out, t.tm_mday, 2);
      return true;
    case u'H':
      if (t.tm_hour < 0 || t.tm_hour > 23) return false;
      Number(out, t.tm_hour, 2);
      return true;
    case u'I':
      if (t.tm_hour < 0 || t.tm_hour > 23) return false;
      // Hours 0 and 12 both show as 12; 13 shows as 01.
      Number(out, t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, 2);
      return true;
    case u'j':
      if (t.tm_yday < 0 || t.tm_yday > 365) return false;
      Number(out, t.tm_yday + 1, 3);
      return true;
    case u'm':
      if (!monthOk) return false;
      Number(out, t.tm_mon + 1, 2);
      return true;
    case u'M':
      if (t.tm_min < 0 || t.tm_min > 59) return false;
      Number(out, t.tm_min, 2);
      return true;
    case u'p':
      if (t.tm_hour < 0 || t.tm_hour > 23) return false;
      out += t.tm_hour < 12 ? u"AM" : u"PM";
      return true;
    case u'S':
      // 60 is allowed for a leap second.
      if (t.tm_sec < 0 || t.tm_sec > 60) return false;
      Number(out, t.tm_sec, 2);
      return true;
    case u'U':
    case u'W':
      if (!dayOk || t.tm_yday < 0 || t.tm_yday > 365) return false;
      // For 1 January on a Sunday, %U gives (0 + 7 - 0) / 7 = 1 and %W gives (0 + 7 - 6) / 7 = 0.
      Number(out, Week(t, conversion == u'U' ? 0 : 1), 2);
      return true;
    case u'w':
      if (!dayOk) return false;
      Number(out, t.tm_wday, 1);
      return true;
    case u'y':
      // The second modulus handles years before 1900: tm_year -1 gives -1 + 100 = 99.
      Number(out, ((t.tm_year % 100) + 100) % 100, 2);
      return true;
    case u'Y':
      if (t.tm_year < -1900 || t.tm_year > 8099) return false;
      Number(out, t.tm_year + 1900, 4);
      return true;
    case u'Z':
      return true;
    case u'%':
      out += u'%';
      return true;
    default:
      return false;
  }
}

}  // namespace

size_t wcsftime(WCHAR* out, size_t size, const WCHAR* format, const struct tm* fields) {
  if (out == nullptr || size == 0) return 0;
  // Stored before the remaining checks, so each later failure leaves an empty string.
  out[0] = 0;
  if (format == nullptr || fields == nullptr) return 0;
  std::u16string text;
  // The terminator must fit too: 8 characters need a size of 9.
  if (!ExpandAll(text, format, *fields) || text.size() + 1 > size) return 0;
  std::char_traits<char16_t>::copy(out, text.c_str(), text.size() + 1);
  return text.size();
}
