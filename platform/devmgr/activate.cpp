// ActivateDeviceEx, ActivateDevice, DeactivateDevice and the table of active
// devices.
#include <algorithm>
#include <cstdio>

#include "device.h"
#include "host/devmgr.h"
#include "regvalues.h"
#include "windows.h"

namespace host::devmgr {

// Activates stream drivers from registry keys and keeps the table of active devices. An activation
// runs through Activator: it reads the driver's key, reserves a name, loads the module, writes an
// active key, calls the driver's init, registers the name and at last enters the device in the
// table. If a step fails, the Activator's destructor undoes the earlier ones. Deactivation first
// takes the device out of the table, which decides between competing callers, and then tears it
// down. The table's lock guards the devices, the reserved names and the handle serial.
Table& Devices() {
  static auto* table = new Table;  // never destroyed: drivers may outlive static destruction
  return *table;
}

// Copies the list so that callers can walk it without the lock. The shared pointers keep each
// device object alive even if it is removed meanwhile.
std::vector<std::shared_ptr<Device>> Snapshot() {
  auto& t = Devices();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.devices;
}

std::shared_ptr<Device> FindByHandle(HANDLE handle) {
  auto& t = Devices();
  std::lock_guard<std::mutex> guard(t.lock);
  for (auto& device : t.devices)
    if (device->m_handle == handle) return device;
  return nullptr;
}

std::shared_ptr<Device> FindByName(const std::u16string& name) {
  const std::u16string wanted = devices::Canonical(name);
  auto& t = Devices();
  std::lock_guard<std::mutex> guard(t.lock);
  // Both sides are compared in canonical form. Devices without a name are skipped, as they can be
  // reached by handle alone.
  for (auto& device : t.devices)
    if (!device->m_name.empty() && devices::Canonical(device->m_name) == wanted) return device;
  return nullptr;
}

// Search and erase share one lock, so of several callers with the same device one gets true. That
// caller alone goes on to tear it down.
bool Remove(const std::shared_ptr<Device>& device) {
  auto& t = Devices();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = std::find(t.devices.begin(), t.devices.end(), device);
  if (it == t.devices.end()) return false;
  t.devices.erase(it);
  return true;
}

namespace {

// Activation handles are small odd numbers, never a kernel handle (whose low
// bits are clear), so that CloseHandle refuses them and "Hnd" holds them whole.
HANDLE MakeHandle(uint32_t serial) {
  // Serial 1 gives 0x15 and serial 2 gives 0x25; the low four bits are always 5.
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>((serial << 4) | 0x5u));
}

DWORD HandleValue(HANDLE handle) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle)); }

std::u16string Decimal(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", value);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Exactly three ASCII letters, digits or underscores; the prefix becomes part of both the device
// name and the export names.
bool ValidPrefix(const std::u16string& prefix) {
  if (prefix.size() != 3) return false;
  return std::all_of(prefix.begin(), prefix.end(), [](char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
  });
}

// The caller must hold the table's lock. Pending names count as well as registered ones, because
// an activation in progress has its name in just the first list until it registers.
bool NameInUse(const Table& t, const std::u16string& canonical) {
  if (std::find(t.pendingNames.begin(), t.pendingNames.end(), canonical) != t.pendingNames.end()) return true;
  for (auto& existing : devices::Names())
    if (existing == canonical) return true;
  return false;
}

// Reserves the device name "PFXn:" (the first free index from 1, then 0, when
// the key gives none). Empty on failure with the last error set.
std::u16string ReserveName(const std::u16string& prefix, std::optional<DWORD> index, DWORD* chosen) {
  auto& t = Devices();
  // Held from the check to the reservation, so two activations cannot both find the same name
  // free.
  std::lock_guard<std::mutex> guard(t.lock);
  std::vector<DWORD> candidates;
  if (index) {
    // An index given by the key is the sole candidate; if that name is taken the activation fails
    // instead of moving to another number.
    candidates.push_back(*index);
  } else {
    // With prefix COM and COM1: in use, the result is COM2:. COM0: is tried last, and after ten
    // taken names the call fails.
    for (DWORD i = 1; i <= 9; ++i) candidates.push_back(i);
    candidates.push_back(0);
  }
  for (DWORD i : candidates) {
    const std::u16string name = prefix + Decimal(i) + u":";
    const std::u16string canonical = devices::Canonical(name);
    if (NameInUse(t, canonical)) continue;
    t.pendingNames.push_back(canonical);
    *chosen = i;
    return name;
  }
  SetLastError(ERROR_ALREADY_EXISTS);
  return {};
}

// Ends a reservation, after success and after failure alike. An empty or unreserved name is
// ignored, so the destructor can call it however far the activation came.
void ReleaseName(const std::u16string& name) {
  if (name.empty()) return;
  const std::u16string canonical = devices::Canonical(name);
  auto& t = Devices();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = std::find(t.pendingNames.begin(), t.pendingNames.end(), canonical);
  if (it != t.pendingNames.end()) t.pendingNames.erase(it);
}

// Creates a new "Drivers\Active\NN" key (the lowest number that is free).
LONG CreateActiveKey(std::u16string* path, HKEY* key) {
  for (DWORD n = 1; n < 10000; ++n) {
    std::u16string number = Decimal(n);
    // Pads to two digits: 1 gives 01, 10 stays 10 and 100 stays 100.
    if (number.size() < 2) number.insert(number.begin(), u'0');
    const std::u16string candidate = std::u16string(kActiveKey) + u"\\" + number;
    DWORD disposition = 0;
    HKEY opened = nullptr;
    const LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, candidate.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &opened, &disposition);
    if (rc != ERROR_SUCCESS) return rc;
    // The create call also opens a key that exists. Just a newly created one belongs to this
    // activation; any other is closed and the next number tried.
    if (disposition == REG_CREATED_NEW_KEY) {
      *path = candidate;
      *key = opened;
      return ERROR_SUCCESS;
    }
    RegCloseKey(opened);
  }
  return ERROR_NO_MORE_ITEMS;
}

void DeleteActiveKey(const std::u16string& path) {
  // The path is empty when the activation failed before its key was created.
  if (!path.empty()) RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

template <class T>
T Bind(HMODULE module, const std::u16string& name) {
  return reinterpret_cast<T>(GetProcAddressW(module, name.c_str()));
}

// Prefix COM gives COM_Init, and an empty prefix gives plain Init. A missing export leaves its
// pointer null; Run insists on init and deinit alone, so users of the others must allow for null.
EntryPoints BindEntryPoints(HMODULE module, const std::u16string& prefix) {
  const std::u16string p = prefix.empty() ? u"" : prefix + u"_";
  EntryPoints e;
  e.init = Bind<PFN_DRIVER_INIT>(module, p + u"Init");
  e.deinit = Bind<PFN_DRIVER_DEINIT>(module, p + u"Deinit");
  e.open = Bind<PFN_DRIVER_OPEN>(module, p + u"Open");
  e.close = Bind<PFN_DRIVER_CLOSE>(module, p + u"Close");
  e.read = Bind<PFN_DRIVER_READ>(module, p + u"Read");
  e.write = Bind<PFN_DRIVER_WRITE>(module, p + u"Write");
  e.seek = Bind<PFN_DRIVER_SEEK>(module, p + u"Seek");
  e.ioControl = Bind<PFN_DRIVER_IOCONTROL>(module, p + u"IOControl");
  e.powerUp = Bind<PFN_DRIVER_POWER>(module, p + u"PowerUp");
  e.powerDown = Bind<PFN_DRIVER_POWER>(module, p + u"PowerDown");
  e.preClose = Bind<PFN_DRIVER_PRECLOSE>(module, p + u"PreClose");
  e.preDeinit = Bind<PFN_DRIVER_PREDEINIT>(module, p + u"PreDeinit");
  return e;
}

bool ValidRegEnts(LPCREGINI entries, DWORD count) {
  // A null array is accepted with a count of 0. Within an entry, null data is accepted only with
  // length 0, and the value name must be present.
  if (count > 0 && entries == nullptr) return false;
  for (DWORD i = 0; i < count; ++i) {
    if (entries[i].lpszVal == nullptr || (entries[i].dwLen > 0 && entries[i].pData == nullptr)) return false;
  }
  return true;
}

// The part of an activation that may fail after the module is loaded; on
// failure everything it made is undone and the last error is set.
class Activator {
 public:
  explicit Activator(std::shared_ptr<Device> device) : m_device(std::move(device)) {}
  ~Activator() {
    if (m_done) return;
    // The clean-up calls below may change the last error, so the one that explains the failure is
    // saved and put back.
    const DWORD error = GetLastError();
    // Non-null just while the key is still open; it has to be closed before it is deleted.
    if (m_activeKey != nullptr) RegCloseKey(m_activeKey);
    DeleteActiveKey(m_device->m_activeKey);
    ReleaseName(m_device->m_name);
    if (m_device->m_module != nullptr) FreeLibrary(m_device->m_module);
    SetLastError(error);
  }
  Activator(const Activator&) = delete;
  Activator& operator=(const Activator&) = delete;

  HANDLE Run(const std::u16string& key, LPCREGINI regEnts, DWORD cRegEnts, LPVOID busContext);

 private:
  // Returns false so that a bool step can set the error and leave in one statement.
  bool Fail(DWORD error) {
    SetLastError(error);
    return false;
  }
  bool ReadKey(const std::u16string& key);
  bool WriteActiveKey(LPCREGINI regEnts, DWORD cRegEnts);

  std::shared_ptr<Device> m_device;
  HKEY m_activeKey = nullptr;
  bool m_done = false;
};

bool Activator::ReadKey(const std::u16string& key) {
  KeyScope driverKey;
  const LONG rc = driverKey.Open(key);
  if (rc != ERROR_SUCCESS) return Fail(static_cast<DWORD>(rc));
  Device& d = *m_device;
  d.m_key = key;
  // The module name is the one value that is always required.
  auto dll = ReadString(driverKey.get(), u"Dll");
  if (!dll || dll->empty()) return Fail(ERROR_INVALID_PARAMETER);
  d.m_dll = *dll;
  d.m_flags = ReadDword(driverKey.get(), u"Flags").value_or(0);
  // A driver without an order gets the largest value.
  d.m_order = ReadDword(driverKey.get(), u"Order").value_or(0xFFFFFFFFu);
  auto prefix = ReadString(driverKey.get(), u"Prefix");
  // A prefix may be left out only with DEVFLAGS_NAKEDENTRIES; the device then has no name and is
  // never registered. A prefix that is present must be valid even with that flag.
  if (prefix && !prefix->empty()) {
    if (!ValidPrefix(*prefix)) return Fail(ERROR_INVALID_PARAMETER);
    d.m_prefix = *prefix;
    // The name is reserved after the other checks, so a bad key takes no name. ReserveName has
    // already set the error when it returns an empty one.
    d.m_name = ReserveName(d.m_prefix, ReadDword(driverKey.get(), u"Index"), &d.m_index);
    if (d.m_name.empty()) return false;
  } else if ((d.m_flags & DEVFLAGS_NAKEDENTRIES) == 0) {
    return Fail(ERROR_INVALID_PARAMETER);  // entry points need a prefix to be found
  }
  return true;
}

// Writes what the driver may read during init, so it has to run before init and after m_handle is
// set. The first failed write stops the rest, and w carries its error to the end.
bool Activator::WriteActiveKey(LPCREGINI regEnts, DWORD cRegEnts) {
  Device& d = *m_device;
  const LONG rc = CreateActiveKey(&d.m_activeKey, &m_activeKey);
  if (rc != ERROR_SUCCESS) return Fail(static_cast<DWORD>(rc));
  LONG w = WriteString(m_activeKey, u"Key", d.m_key);
  if (w == ERROR_SUCCESS && !d.m_name.empty()) w = WriteString(m_activeKey, u"Name", d.m_name);
  if (w == ERROR_SUCCESS) w = WriteDword(m_activeKey, u"Hnd", HandleValue(d.m_handle));
  // The caller's own values follow the standard ones in the same key.
  for (DWORD i = 0; w == ERROR_SUCCESS && i < cRegEnts; ++i) {
    w = RegSetValueExW(m_activeKey, regEnts[i].lpszVal, 0, regEnts[i].dwType, regEnts[i].pData, regEnts[i].dwLen);
  }
  RegCloseKey(m_activeKey);
  // Cleared so that the destructor does not close the handle a second time.
  m_activeKey = nullptr;
  if (w != ERROR_SUCCESS) return Fail(static_cast<DWORD>(w));
  return true;
}

HANDLE Activator::Run(const std::u16string& key, LPCREGINI regEnts, DWORD cRegEnts, LPVOID busContext) {
  Device& d = *m_device;
  if (!ReadKey(key)) return nullptr;
  // Drivers load and start in the driver process, whoever activates them.
  ProcessScope driverProcess(HandsetProcessId());

  d.m_module = LoadLibraryW(d.m_dll.c_str());
  if (d.m_module == nullptr) return nullptr;  // the loader's error
  // With naked entries the exports are looked up without a prefix, even if the device has one for
  // its name.
  d.m_entry = BindEntryPoints(d.m_module, (d.m_flags & DEVFLAGS_NAKEDENTRIES) ? u"" : d.m_prefix);
  if (d.m_entry.init == nullptr || d.m_entry.deinit == nullptr) {
    Fail(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  {
    auto& t = Devices();
    std::lock_guard<std::mutex> guard(t.lock);
    // The serial is shared by all activations, so it is taken under the table's lock.
    d.m_handle = MakeHandle(t.nextSerial++);
  }
  if (!WriteActiveKey(regEnts, cRegEnts)) return nullptr;

  // Cleared so that an error found after init is known to come from init. A driver that fails
  // without setting one is reported as ERROR_OPEN_FAILED.
  SetLastError(ERROR_SUCCESS);
  d.m_context = d.m_entry.init(d.m_activeKey.c_str(), busContext);
  // A zero context means that init failed; the driver is then unloaded without Stop being called.
  if (d.m_context == 0) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_OPEN_FAILED);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> guard(d.m_lock);
    // Set before the name is registered, because an open can arrive as soon as the name exists.
    d.m_state = Device::State::Active;
  }
  if (!d.m_name.empty()) {
    // The registered opener holds a weak pointer so that it does not keep the device alive. An
    // open that comes after the device is gone gets ERROR_DEV_NOT_EXIST.
    std::weak_ptr<Device> weak = m_device;
    const bool named = devices::Register(d.m_name, [weak](DWORD access, DWORD share) -> std::shared_ptr<KIoObject> {
      auto device = weak.lock();
      if (!device) {
        SetLastError(ERROR_DEV_NOT_EXIST);
        return nullptr;
      }
      return device->Open(access, share);
    });
    if (!named) {  // taken by another area meanwhile
      // Init has succeeded by now and the destructor does not stop drivers, so Stop is called here
      // before the module is freed.
      d.Stop();
      Fail(ERROR_ALREADY_EXISTS);
      return nullptr;
    }
  }
  {
    auto& t = Devices();
    std::lock_guard<std::mutex> guard(t.lock);
    // Entered last, so a device that can be found by handle is fully started.
    t.devices.push_back(m_device);
  }
  // Released only after registration, so the name counts as in use without a gap between the two
  // lists.
  ReleaseName(d.m_name);
  // From here the destructor undoes nothing; the device keeps its module and active key until
  // Teardown.
  m_done = true;
  return d.m_handle;
}

}  // namespace

// The caller must have removed the device from the table first. The name goes before Stop so that
// no new open arrives by name, and the module is freed last because its code is needed until Stop
// has returned.
void Teardown(const std::shared_ptr<Device>& device) {
  ProcessScope driverProcess(HandsetProcessId());
  if (!device->m_name.empty()) devices::Unregister(device->m_name);
  device->Stop();
  DeleteActiveKey(device->m_activeKey);
  FreeLibrary(device->m_module);
}

}  // namespace host::devmgr

using namespace host::devmgr;

extern "C" {

HANDLE ActivateDeviceEx(LPCWSTR lpszDevKey, LPCREGINI lpRegEnts, DWORD cRegEnts, LPVOID pvParam) {
  // Arguments are checked before anything is created, so a bad call leaves nothing to undo.
  if (lpszDevKey == nullptr || lpszDevKey[0] == u'\0' || !ValidRegEnts(lpRegEnts, cRegEnts)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A local object, so each early return from Run cleans up as this function ends.
  Activator activation(std::make_shared<Device>());
  return activation.Run(lpszDevKey, lpRegEnts, cRegEnts, pvParam);
}

HANDLE ActivateDevice(LPCWSTR lpszDevKey, DWORD dwClientInfo) {
  // Passes the number as a REG_DWORD value in the active key, where the driver can read it during
  // init. The entry points at the parameter, which lives until the call returns.
  REGINI clientInfo{u"ClientInfo", reinterpret_cast<LPBYTE>(&dwClientInfo), sizeof(dwClientInfo), REG_DWORD};
  return ActivateDeviceEx(lpszDevKey, &clientInfo, 1, nullptr);
}

BOOL DeactivateDevice(HANDLE hDevice) {
  // The shared pointer keeps the object alive through Teardown although the table no longer holds
  // it.
  auto device = FindByHandle(hDevice);
  if (!device || !Remove(device)) {  // unknown, or another thread deactivates it
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Teardown(device);
  return TRUE;
}

BOOL GetDeviceInformationByDeviceHandle(HANDLE hDevice, PDEVMGR_DEVICE_INFORMATION pdi) {
  // The size must match exactly, so a caller has to set dwSize before the call.
  if (pdi == nullptr || pdi->dwSize != sizeof(DEVMGR_DEVICE_INFORMATION)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto device = FindByHandle(hDevice);
  if (!device) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto copy = [](WCHAR* to, size_t capacity, const std::u16string& from) {
    // Cuts long text to leave room for the terminator: a capacity of 6 takes at most 5 characters.
    const size_t n = std::min(from.size(), capacity - 1);
    std::copy_n(from.begin(), n, to);
    to[n] = u'\0';
  };
  pdi->hDevice = device->m_handle;
  pdi->hParentDevice = nullptr;
  // The legacy form covers names with a one-digit index: COM1: has 5 characters and is given,
  // COM10: has 6 and leaves the field empty.
  copy(pdi->szLegacyName, ARRAYSIZE(pdi->szLegacyName), device->m_name.size() < 6 ? device->m_name : u"");
  copy(pdi->szDeviceKey, ARRAYSIZE(pdi->szDeviceKey), device->m_key);
  copy(pdi->szDeviceName, ARRAYSIZE(pdi->szDeviceName), device->m_name);
  copy(pdi->szBusName, ARRAYSIZE(pdi->szBusName), u"");
  return TRUE;
}

}  // extern "C"
