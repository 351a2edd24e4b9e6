// Internals of the device manager: one active device, its open handles and the
// table of active devices.
//
// Locks, in the order they may be taken:
//   1. Table::lock   guards the device list; it may be held while the device-name
//                    table of host/kio.h or the registry is consulted, never while a
//                    device lock is taken or a driver entry point runs.
//   2. Device::lock  guards one device's state, open list and calls in progress;
//                    a leaf: nothing else is taken and no driver code runs under it.
// Driver entry points always run with no lock of the device manager held.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/kio.h"
#include "windevice.h"
#include "winloader.h"

namespace host::devmgr {

struct EntryPoints {
  PFN_DRIVER_INIT init = nullptr;
  PFN_DRIVER_DEINIT deinit = nullptr;
  PFN_DRIVER_OPEN open = nullptr;
  PFN_DRIVER_CLOSE close = nullptr;
  PFN_DRIVER_READ read = nullptr;
  PFN_DRIVER_WRITE write = nullptr;
  PFN_DRIVER_SEEK seek = nullptr;
  PFN_DRIVER_IOCONTROL ioControl = nullptr;
  PFN_DRIVER_POWER powerUp = nullptr;
  PFN_DRIVER_POWER powerDown = nullptr;
  PFN_DRIVER_PRECLOSE preClose = nullptr;
  PFN_DRIVER_PREDEINIT preDeinit = nullptr;
};

class Device;

// One open of a device: the driver's open context behind a HANDLE (or behind a
// short-lived open of the device manager itself).
class StreamOpen : public KIoObject {
 public:
  StreamOpen(std::shared_ptr<Device> device, DWORD_PTR context, DWORD ownerProcess);
  BOOL Read(void* buffer, DWORD bytes, DWORD* read) override;
  BOOL Write(const void* buffer, DWORD bytes, DWORD* written) override;
  BOOL Seek(LONGLONG distance, DWORD method, ULONGLONG* position) override;
  BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override;
  void OnLastHandleClosed() override;

  // Closes the open context once (PreClose, wait for calls in progress, Close).
  void Release();

  Device& Owner() const { return *m_device; }
  DWORD_PTR Context() const { return m_context; }
  DWORD OwnerProcess() const { return m_ownerProcess; }
  bool m_closed = false;  // guarded by the device lock; set by whoever closes the context

 private:
  std::shared_ptr<Device> m_device;
  DWORD_PTR m_context;
  DWORD m_ownerProcess;
};

class Device : public std::enable_shared_from_this<Device> {
 public:
  enum class State { Starting, Active, Stopping, Gone };

  // Set before the device is published; read-only afterwards.
  HANDLE m_handle = nullptr;
  std::u16string m_name;  // "PFXn:", empty without a prefix
  std::u16string m_key;
  std::u16string m_activeKey;
  std::u16string m_dll;
  std::u16string m_prefix;
  DWORD m_index = 0;
  DWORD m_order = 0xFFFFFFFFu;
  DWORD m_flags = 0;
  HMODULE m_module = nullptr;
  EntryPoints m_entry;
  DWORD_PTR m_context = 0;

  // One call of a driver entry point in progress.
  struct Busy {
    const StreamOpen* open;  // null for device-level calls
    DWORD thread;
  };

  std::mutex m_lock;
  std::condition_variable m_idle;
  State m_state = State::Starting;                    // guarded by m_lock
  std::vector<std::shared_ptr<StreamOpen>> m_opens;   // guarded by m_lock: contexts not yet closed
  std::vector<Busy> m_busy;                           // guarded by m_lock

  // Opens the device for a caller: PFX_Open, then a new StreamOpen. Null with
  // the last error when the device is going away or the driver refuses.
  std::shared_ptr<StreamOpen> Open(DWORD access, DWORD share);
  // Deactivation after the device left the table: refuses new calls, closes every
  // open context, runs PFX_Deinit. The module is freed by the caller.
  void Stop();
  // PowerUp/PowerDown, unless the device is going away.
  void Power(bool up);
  size_t OpenCount();

  // Waits (lock held) until no call is in progress that matches, except the
  // calling thread's own.
  void WaitIdle(std::unique_lock<std::mutex>& lock, const StreamOpen* open);
};

// Marks one driver call in progress for as long as it lives.
class CallScope {
 public:
  // Enters when the device is active and the open (if any) not closed;
  // otherwise sets ERROR_DEVICE_REMOVED and tests false.
  CallScope(Device& device, const StreamOpen* open);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  explicit operator bool() const { return m_entered; }

 private:
  ProcessScope m_driverProcess;  // a driver's entry point runs in the driver process
  Device& m_device;
  const StreamOpen* m_open;
  bool m_entered = false;
};

// The table of active devices, in activation order.
struct Table {
  std::mutex lock;
  std::vector<std::shared_ptr<Device>> devices;
  std::vector<std::u16string> pendingNames;  // names of activations in progress (canonical)
  uint32_t nextSerial = 1;
};
Table& Devices();

std::vector<std::shared_ptr<Device>> Snapshot();
std::shared_ptr<Device> FindByHandle(HANDLE handle);
std::shared_ptr<Device> FindByName(const std::u16string& name);
// Removes a device from the table (false when it is not there).
bool Remove(const std::shared_ptr<Device>& device);

// Full deactivation of a device already taken out of the table: Stop, drop the
// name, delete the active key, free the module.
void Teardown(const std::shared_ptr<Device>& device);

}  // namespace host::devmgr
