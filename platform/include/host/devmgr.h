// Host control of the device manager: the builtin drivers at boot and
// shutdown, device power, and the list of active devices.
#pragma once

#include <string>
#include <vector>

#include "../windevice.h"

namespace host::devmgr {

// Where the builtin drivers are, below HKEY_LOCAL_MACHINE.
inline constexpr char16_t kBuiltinKey[] = u"Drivers\\Builtin";
// Where the active keys are made, below HKEY_LOCAL_MACHINE.
inline constexpr char16_t kActiveKey[] = u"Drivers\\Active";

// One active device, in activation order.
struct DeviceInfo {
  HANDLE handle = nullptr;    // the activation handle
  std::u16string name;        // "PFXn:", empty without a prefix
  std::u16string key;         // driver key, e.g. "Drivers\Builtin\RIL"
  std::u16string activeKey;   // "Drivers\Active\NN"
  std::u16string dll;         // the "Dll" value
  std::u16string prefix;
  DWORD index = 0;
  DWORD order = 0;            // the "Order" value (0xFFFFFFFF when absent)
  DWORD flags = 0;
  size_t openHandles = 0;     // handles open on the device now
};
std::vector<DeviceInfo> ListDevices();

// The outcome of activating one builtin key.
struct Activation {
  std::u16string key;     // driver key below HKEY_LOCAL_MACHINE
  DWORD order = 0;        // the "Order" value (0xFFFFFFFF when absent)
  HANDLE handle = nullptr;  // NULL when the activation failed
  DWORD error = 0;        // the last error of a failed activation
};

// Boot: removes the active keys a former run left behind (when no device is
// active), then activates every subkey of HKLM\Drivers\Builtin, ordered by
// "Order" (absent: after all that have one) and then by name. Keys whose
// "Flags" hold DEVFLAGS_NOLOAD are skipped. A failing driver does not stop the
// others; every attempt is reported in start order.
std::vector<Activation> StartBuiltins();

// Deactivates every active device, the most recently activated first.
void StopAll();

// The power manager's requests, sent to the named device ("RIL1:") through a
// short-lived open of its own. False with the last error when the device does
// not exist, cannot be opened or refuses the request.
bool SetDevicePower(const std::u16string& name, CEDEVICE_POWER_STATE state);
bool GetDevicePower(const std::u16string& name, CEDEVICE_POWER_STATE* state);
bool GetPowerCapabilities(const std::u16string& name, POWER_CAPABILITIES* capabilities);

// System suspend and resume: PFX_PowerDown on every device (last activated
// first), and PFX_PowerUp on every device (in activation order).
void SuspendAll();
void ResumeAll();

// Sends IOCTL_PSL_NOTIFY (DLL_PROCESS_EXITING) to every device handle that the
// process opened and still holds. The process area calls it when a program ends.
void NotifyProcessExit(DWORD processId);

}  // namespace host::devmgr
