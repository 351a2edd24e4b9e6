// The output log's tags and line format, and the messages the main dialog
// takes from other threads and other parts of the tool.
#pragma once

#include <string>

#include "windows.h"

namespace radioprobe {

// Tags of an output-log line (only the low 8 bits count).
inline constexpr int kTagCall = 0;    // " ===  "
inline constexpr int kTagInfo = 1;    // " ===  "
inline constexpr int kTagNotify = 2;  // " NTF  "
inline constexpr int kTagResult = 3;  // " RES  "
inline constexpr int kTagError = 4;   // " ERR  "

const char16_t* TagText(int tag);

// "hh:mm:ss.mmm" of a system time.
std::u16string TimeStamp(const SYSTEMTIME& time);
// One output line: time stamp, tag text and text.
std::u16string LogLine(const SYSTEMTIME& time, int tag, const char16_t* text);
// The log file's name for the time of its first line: "RILlog" + the time
// stamp's digits + ".log".
std::u16string LogFileName(const SYSTEMTIME& time);
// What the log file takes for one line: the line and "     ***", no break.
inline constexpr char16_t kLogFileRecordEnd[] = u"     ***";

inline constexpr UINT UM_LOGTEXT = 0x465;    // wParam: UTF-16 text, logged with tag 2
inline constexpr UINT UM_RILRESULT = 0x466;  // wParam: RilResultRecord*, lParam: its size
inline constexpr UINT UM_RILNOTIFY = 0x467;  // wParam: RilNotifyRecord*, lParam: its size

}  // namespace radioprobe
