// The handset's log as text, for tests that look for a line or for what must
// never be in it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/files.h"
#include "kw_log_control.h"

namespace logtest {

// A log file of the handset (UTF-16LE) as text, empty when there is none.
inline std::u16string LogFileText(const std::u16string& devicePath) {
  std::ifstream in(host::files::HostPath(devicePath), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string raw = bytes.str();
  std::u16string log;
  for (size_t i = 0; i + 1 < raw.size(); i += 2)
    log.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8)));
  return log;
}

// The whole log file, after every queued line has been written.
inline std::u16string LogText() {
  EXPECT_TRUE(commonkit::logcontrol::FlushLog());
  return LogFileText(u"\\QL_Log.log");
}

// The log with the copy a full log leaves behind, for tests that look for
// what must never be in it.
inline std::u16string LogTextWithOldCopy() {
  EXPECT_TRUE(commonkit::logcontrol::FlushLog());
  return LogFileText(u"\\QL_LogOld.log") + LogFileText(u"\\QL_Log.log");
}

}  // namespace logtest
