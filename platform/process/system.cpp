// Memory and store figures, and the kernel I/O control (reboot requests).
#include <mutex>

#include "aygshell.h"
#include "host/kobject.h"
#include "host/process.h"
#include "process_internal.h"

namespace host::process {
namespace {

// A handset with 128 MB of RAM, half in use, and a 64 MB object store.
constexpr MEMORYSTATUS kDefaultMemory{sizeof(MEMORYSTATUS), 50, 128u << 20, 64u << 20, 0, 0, 32u << 20, 24u << 20};
constexpr STORE_INFORMATION kDefaultStore{64u << 20, 40u << 20};

// One instance holds everything this file reports or records. The setters replace a whole
// structure and the queries copy one out, each under the lock, so a reader never sees half of an
// update.
struct System {
  std::mutex lock;  // a leaf
  MEMORYSTATUS memory = kDefaultMemory;
  STORE_INFORMATION store = kDefaultStore;
  std::vector<RebootRequest> reboots;
};

// The instance is created on first use, which C++ guards against racing threads, and is never
// deleted, so it can still be used while static objects are destroyed at exit.
System& S() {
  static auto* system = new System;
  return *system;
}

}  // namespace

void SetMemoryStatus(const MEMORYSTATUS& status) {
  auto& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.memory = status;
  // The caller's dwLength is not kept: GlobalMemoryStatus copies this structure out whole, so it
  // has to carry the real size.
  s.memory.dwLength = sizeof(MEMORYSTATUS);
}

void SetStoreInformation(const STORE_INFORMATION& store) {
  auto& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.store = store;
}

// Only notes the request with the ids current at the call. It restarts nothing and does not stop
// the caller, so both reboot entry points return normally.
void RecordReboot(RebootSource source, DWORD flags) {
  auto& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.reboots.push_back({source, flags, CurrentProcessId(), CurrentThreadId()});
}

std::vector<RebootRequest> RebootRequests() {
  auto& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.reboots;
}

void ResetSystem() {
  auto& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.memory = kDefaultMemory;
  s.store = kDefaultStore;
  s.reboots.clear();
}

void Reset() {
  ResetPrograms();
  ResetSystem();
  ResetPower();
  ResetServices();
}

}  // namespace host::process

using namespace host::process;

extern "C" {

void GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer) {
  if (lpBuffer == nullptr) return;
  auto& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  *lpBuffer = s.memory;
}

BOOL GetStoreInformation(LPSTORE_INFORMATION lpsi) {
  if (lpsi == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  *lpsi = s.store;
  return TRUE;
}

BOOL KernelIoControl(DWORD dwIoControlCode, LPVOID, DWORD, LPVOID, DWORD, LPDWORD lpBytesReturned) {
  if (dwIoControlCode == IOCTL_HAL_REBOOT) {
    RecordReboot(RebootSource::KernelIoControl);
    if (lpBytesReturned != nullptr) *lpBytesReturned = 0;
    return TRUE;
  }
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL ExitWindowsEx(UINT uFlags, DWORD) {
  // At least one of these three bits is needed, so 0 is refused before anything is recorded. Other
  // bits passed beside them are kept in the record.
  if ((uFlags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RecordReboot(RebootSource::ExitWindowsEx, uFlags);
  return TRUE;
}

}  // extern "C"
