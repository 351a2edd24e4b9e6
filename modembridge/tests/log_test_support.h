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

// The whole log file (UTF-16LE), after every queued line has been written.
inline std::u16string LogText() {
  EXPECT_TRUE(commonkit::logcontrol::FlushLog());
  std::ifstream in(host::files::HostPath(u"\\QL_Log.log"), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string raw = bytes.str();
  std::u16string log;
  for (size_t i = 0; i + 1 < raw.size(); i += 2)
    log.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8)));
  return log;
}

}  // namespace logtest
