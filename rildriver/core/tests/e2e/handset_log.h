// The handset's shared log as the whole-handset tests read it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

#include <host/files.h>

#include "kw_log_control.h"

namespace e2e {

// The lines of the handset's log (the one it moved aside when it last rotated
// first) that hold `text`; the log is written through first.
inline size_t LogLinesWith(const std::u16string& text) {
  EXPECT_TRUE(commonkit::logcontrol::FlushLog());
  size_t count = 0;
  for (const char16_t* name : {u"\\QL_LogOld.log", u"\\QL_Log.log"}) {
    std::ifstream in(host::files::HostPath(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string raw = bytes.str();
    std::u16string log;
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
      log.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                          (static_cast<unsigned char>(raw[i + 1]) << 8)));
    for (size_t at = log.find(text); at != std::u16string::npos; at = log.find(text, at + text.size())) ++count;
  }
  return count;
}

}  // namespace e2e
