// Helpers shared by the toolbox tests.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "host/debug.h"

namespace toolbox_test {

// Collects the debug output for the lifetime of the object.
class DebugCapture {
 public:
  DebugCapture() {
    host::debug::StartCapture();
    host::debug::TakeCaptured();
  }
  ~DebugCapture() { host::debug::StopCapture(); }
  DebugCapture(const DebugCapture&) = delete;
  DebugCapture& operator=(const DebugCapture&) = delete;

  std::vector<std::string> Take() { return host::debug::TakeCaptured(); }

  // Number of lines taken that hold `text`.
  size_t Count(const std::string& text) {
    size_t n = 0;
    for (const std::string& line : Take()) n += line.find(text) != std::string::npos;
    return n;
  }
};

inline std::string Narrow(const WCHAR* psz) {
  std::string s;
  for (; psz && *psz; ++psz) s += *psz < 128 ? static_cast<char>(*psz) : '?';
  return s;
}

// Waits (without time-out) until `hEvent` is signalled; for thread hand-overs.
inline bool WaitSignalled(HANDLE hEvent) { return WaitForSingleObject(hEvent, INFINITE) == WAIT_OBJECT_0; }

inline bool IsSignalled(HANDLE hEvent) { return WaitForSingleObject(hEvent, 0) == WAIT_OBJECT_0; }

}  // namespace toolbox_test
