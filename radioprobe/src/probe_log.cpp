/*
 * Builds one output line from a time, a tag and a text, and a log file name from the same time
 * stamp, so both follow one time format.
 */
#include "probe_log.h"

#include "winstr.h"

namespace radioprobe {

const char16_t* TagText(int tag) {
  switch (tag & 0xFF) {
    case kTagCall:
    case kTagInfo:
      return u" ===  ";
    case kTagNotify:
      return u" NTF  ";
    case kTagResult:
      return u" RES  ";
    case kTagError:
      return u" ERR  ";
    default:
      return u"";
  }
}

std::u16string TimeStamp(const SYSTEMTIME& time) {
  WCHAR text[32];
  StringCchPrintfW(text, 32, u"%.2d:%.2d:%.2d.%.3d", time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
  return text;
}

std::u16string LogLine(const SYSTEMTIME& time, int tag, const char16_t* text) {
  return TimeStamp(time) + u" " + TagText(tag) + u" " + text;
}

std::u16string LogFileName(const SYSTEMTIME& time) {
  std::u16string name = u"RILlog";
  for (char16_t c : TimeStamp(time)) {
    // A file name cannot hold a colon, so only the digits stay: 09:05:07.042 gives
    // RILlog090507042.log.
    if (c != u':' && c != u'.') name.push_back(c);
  }
  return name + u".log";
}

}  // namespace radioprobe
