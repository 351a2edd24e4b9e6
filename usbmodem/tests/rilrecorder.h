// The test's recording "RIL1:" (rilrecorder.cpp).
#pragma once

#include <vector>

#include "windows.h"

namespace rilrecorder {

struct Call {
  DWORD code;
  std::vector<BYTE> input;
  bool operator==(const Call&) const = default;
};
__attribute__((visibility("default"))) std::vector<Call> Calls();
__attribute__((visibility("default"))) void Clear();

}  // namespace rilrecorder
