// Device power: the power manager's IOCTLs, system suspend and resume, and the
// notice of a process that ended.
#include <algorithm>

#include "device.h"
#include "host/devmgr.h"
#include "windows.h"

namespace host::devmgr {
namespace {

// One power request through a short-lived open of the device manager's own.
bool PowerRequest(const std::u16string& name, DWORD code, void* out, DWORD outSize) {
  auto device = FindByName(name);
  if (!device) {
    SetLastError(ERROR_DEV_NOT_EXIST);
    return false;
  }
  // Opens through the device object and not through a handle, so nothing closes it on its own:
  // each path after this point must reach Release.
  auto open = device->Open(0, 0);
  if (!open) return false;
  DWORD returned = 0;
  const BOOL ok = open->IoControl(code, nullptr, 0, out, outSize, &returned);
  // Release runs the driver's PreClose and Close, which may change the last error, so the error of
  // the IOCTL is kept across it.
  const DWORD error = GetLastError();
  open->Release();
  SetLastError(error);
  return ok != FALSE;
}

}  // namespace

bool SetDevicePower(const std::u16string& name, CEDEVICE_POWER_STATE state) {
  if (!VALID_DX(state)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The state travels in the output buffer, which the driver may write to; a local copy takes such
  // a write, and it is then dropped.
  CEDEVICE_POWER_STATE requested = state;
  return PowerRequest(name, IOCTL_POWER_SET, &requested, sizeof(requested));
}

bool GetDevicePower(const std::u16string& name, CEDEVICE_POWER_STATE* state) {
  if (state == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The caller's variable changes only on success. A driver that succeeds without writing an
  // answer yields PwrDeviceUnspecified.
  CEDEVICE_POWER_STATE answer = PwrDeviceUnspecified;
  if (!PowerRequest(name, IOCTL_POWER_GET, &answer, sizeof(answer))) return false;
  *state = answer;
  return true;
}

bool GetPowerCapabilities(const std::u16string& name, POWER_CAPABILITIES* capabilities) {
  if (capabilities == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  POWER_CAPABILITIES answer{};
  if (!PowerRequest(name, IOCTL_POWER_CAPABILITIES, &answer, sizeof(answer))) return false;
  *capabilities = answer;
  return true;
}

void SuspendAll() {
  // Works on a copy of the list, in reverse: with A activated before B, B powers down first, and
  // ResumeAll brings A up before B.
  auto devices = Snapshot();
  std::for_each(devices.rbegin(), devices.rend(), [](auto& device) { device->Power(false); });
}

void ResumeAll() {
  for (auto& device : Snapshot()) device->Power(true);
}

void NotifyProcessExit(DWORD processId) {
  for (auto& device : Snapshot()) {
    std::vector<std::shared_ptr<StreamOpen>> opens;
    {
      // The opens are only collected under the lock. IoControl enters a CallScope that takes the
      // same mutex, so calling it in here would deadlock.
      std::lock_guard<std::mutex> guard(device->m_lock);
      for (auto& open : device->m_opens)
        if (open->OwnerProcess() == processId) opens.push_back(open);
    }
    for (auto& open : opens) {
      DEVICE_PSL_NOTIFY notice{sizeof(DEVICE_PSL_NOTIFY), DLL_PROCESS_EXITING,
                               reinterpret_cast<HANDLE>(static_cast<uintptr_t>(processId)), nullptr};
      // An open closed since the collection refuses the call, and the result is ignored, so the
      // other opens still get their notice.
      open->IoControl(IOCTL_PSL_NOTIFY, &notice, sizeof(notice), nullptr, 0, nullptr);
    }
  }
}

}  // namespace host::devmgr
