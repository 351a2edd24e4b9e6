// The build stamp a deliverable's version resource carries as "Date&Time":
// the month's name, the day, the year and the time of the build, hours,
// minutes and seconds without leading zeros ("December 4 2025 9:5:7").
//
//   HR_MODULE_VERSION(1, 0, 0, 0, {{u"ProductName", u"..."}, {u"Date&Time", KW_BUILD_STAMP}});
#pragma once

namespace commonkit::buildstamp {

struct Stamp {
  char16_t text[48];
};

constexpr int Number(const char* p, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i)
    if (p[i] >= '0' && p[i] <= '9') value = value * 10 + (p[i] - '0');
  return value;
}

constexpr void Append(Stamp& stamp, int& at, const char* text) {
  while (*text != '\0' && at < 47) stamp.text[at++] = static_cast<char16_t>(*text++);
}

constexpr void AppendNumber(Stamp& stamp, int& at, int value) {
  char digits[12] = {};
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < 11);
  while (n > 0 && at < 47) stamp.text[at++] = static_cast<char16_t>(digits[--n]);
}

// From the compiler's __DATE__ ("Dec  4 2025") and __TIME__ ("09:05:07").
constexpr Stamp Make(const char* date, const char* time) {
  constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
  constexpr const char* kShort[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Stamp stamp{};
  int at = 0;
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (date[0] == kShort[m][0] && date[1] == kShort[m][1] && date[2] == kShort[m][2]) month = m;
  Append(stamp, at, kMonths[month]);
  Append(stamp, at, " ");
  AppendNumber(stamp, at, Number(date + 4, 2));
  Append(stamp, at, " ");
  AppendNumber(stamp, at, Number(date + 7, 4));
  Append(stamp, at, " ");
  AppendNumber(stamp, at, Number(time, 2));
  Append(stamp, at, ":");
  AppendNumber(stamp, at, Number(time + 3, 2));
  Append(stamp, at, ":");
  AppendNumber(stamp, at, Number(time + 6, 2));
  return stamp;
}

}  // namespace commonkit::buildstamp

// One per translation unit that names it, from that unit's build time.
namespace {
constexpr ::commonkit::buildstamp::Stamp kw_build_stamp_ = ::commonkit::buildstamp::Make(__DATE__, __TIME__);
}  // namespace
#define KW_BUILD_STAMP (kw_build_stamp_.text)
