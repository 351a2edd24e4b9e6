// A stand-in "RIL1:" for the driver's tests: it records every I/O control it
// is sent (code and input bytes). Loaded by name ("RilRecorder.dll") from a
// driver key of the test's; the test links it too, to read the record.
#include "rilrecorder.h"

#include <mutex>

namespace {

std::mutex gLock;
std::vector<rilrecorder::Call> gCalls;

}  // namespace

namespace rilrecorder {

std::vector<Call> Calls() {
  std::lock_guard guard(gLock);
  return gCalls;
}

void Clear() {
  std::lock_guard guard(gLock);
  gCalls.clear();
}

}  // namespace rilrecorder

extern "C" {

__attribute__((visibility("default"))) DWORD_PTR RIL_Init(LPCWSTR, LPCVOID) { return 1; }
__attribute__((visibility("default"))) BOOL RIL_Deinit(DWORD_PTR) { return TRUE; }
__attribute__((visibility("default"))) DWORD_PTR RIL_Open(DWORD_PTR, DWORD, DWORD) { return 2; }
__attribute__((visibility("default"))) BOOL RIL_Close(DWORD_PTR) { return TRUE; }
__attribute__((visibility("default"))) BOOL RIL_IOControl(DWORD_PTR, DWORD dwCode, PBYTE pIn, DWORD dwInSize, PBYTE,
                                                          DWORD, PDWORD) {
  std::lock_guard guard(gLock);
  gCalls.push_back({dwCode, pIn != nullptr ? std::vector<BYTE>(pIn, pIn + dwInSize) : std::vector<BYTE>{}});
  return TRUE;
}

}  // extern "C"
