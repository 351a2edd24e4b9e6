// The bus port and the stack's threads: plugging a device in, enumerating it,
// offering it to the registered client drivers, removal, and the power notices.
#include <chrono>
#include <cstdio>

#include "bus.h"
#include "host/clock.h"

namespace host::usb::detail {
namespace {

// Runs the single USB port: it accepts a device, reads its descriptors, looks up client drivers in
// the registry, loads them until one accepts, and undoes this on removal. Plug, Unplug and
// SystemPower change the port state under m_lock and queue the driver-facing part for the hub
// thread, which runs one item at a time; completion routines run on a second thread. Each plug
// gets a new generation number, which Enumerate and Notify compare with m_gen to see whether their
// device has gone. The condition variable m_changed serves both threads and the waiting calls.
constexpr char16_t kLoadClientsKey[] = u"Drivers\\USB\\LoadClients";

std::u16string Number(DWORD value) { return Widen(std::to_string(value)); }

// One registry group: its key name and the settings fields it fixes.
struct Group {
  std::u16string name;
  DWORD a = USB_NO_INFO, b = USB_NO_INFO, c = USB_NO_INFO;
};

// "a_b_c", "a_b", "a", then "Default" (when allowed), most specific first.
std::vector<Group> Groups(DWORD a, DWORD b, DWORD c, bool withDefault) {
  // The numbers are decimal: 1118, 5 and 256 give 1118_5_256, then 1118_5, then 1118. Fields that
  // a shorter name leaves out are USB_NO_INFO.
  std::vector<Group> groups = {
      {Number(a) + u"_" + Number(b) + u"_" + Number(c), a, b, c},
      {Number(a) + u"_" + Number(b), a, b, USB_NO_INFO},
      {Number(a), a, USB_NO_INFO, USB_NO_INFO},
  };
  if (withDefault) groups.push_back({u"Default"});
  return groups;
}

std::u16string ReadDll(HKEY key) {
  WCHAR text[MAX_PATH] = {};
  // One WCHAR less than the buffer: a registry string can be stored without its terminator, and
  // the zeroed last element then ends the text.
  DWORD size = sizeof(text) - sizeof(WCHAR);
  DWORD type = 0;
  if (RegQueryValueExW(key, u"Dll", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return u"";
  return text;
}

// The driver keys (names) below a LoadClients path, in enumeration order.
std::vector<std::u16string> DriverNames(const std::u16string& path) {
  // The names are collected and the key closed before a driver is loaded. A path that cannot be
  // opened gives an empty list, so the search simply moves on.
  std::vector<std::u16string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[MAX_PATH] = {};
    DWORD chars = MAX_PATH;
    if (RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name);
  }
  RegCloseKey(key);
  return names;
}

}  // namespace

Bus& Bus::Get() {
  static Bus* bus = new Bus;  // lives for the process: its threads may outlast static destruction
  return *bus;
}

void Bus::Start() {
  std::lock_guard lock(m_lock);
  if (m_hubThread != nullptr) return;
  m_stopping = false;
  // Both threads begin by taking m_lock, so neither enters its loop before Start has stored the
  // handles and ids.
  m_hubThread = CreateThread(nullptr, 0, &Bus::HubMain, this, 0, &m_hubThreadId);
  m_completionThread = CreateThread(nullptr, 0, &Bus::CompletionMain, this, 0, &m_completionThreadId);
}

void Bus::Stop() {
  {
    // A device that comes onto the bus from now on (a module that restarts
    // as it is removed) is refused: its attach would run on with no one left
    // to complete its transfers.
    std::lock_guard lock(m_lock);
    m_closing = true;
  }
  // Unplug only queues the removal, so the hub thread must still be running to tell the driver;
  // the threads are told to stop after this wait.
  Unplug();
  WaitIdle(60000);
  HANDLE threads[2] = {nullptr, nullptr};
  {
    std::lock_guard lock(m_lock);
    if (m_hubThread != nullptr) {
      m_stopping = true;
      threads[0] = m_hubThread;
      threads[1] = m_completionThread;
      m_changed.notify_all();
    }
  }
  if (threads[0] != nullptr) {
    // Waited for without m_lock, which both threads need to leave their loops. Each one leaves
    // only when its queue is empty.
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    CloseHandle(threads[0]);
    CloseHandle(threads[1]);
  }
  std::lock_guard lock(m_lock);
  m_hubThread = m_completionThread = nullptr;
  m_hubThreadId = m_completionThreadId = 0;
  m_hubWork.clear();
  m_completions.clear();
  m_stopping = false;
  // Reset at the very end, so that Plug is refused throughout the shutdown and works again after
  // the next Start.
  m_closing = false;
}

void Bus::PostHubLocked(std::function<void()> work) {
  m_hubWork.push_back({std::move(work)});
  // Wakes everyone because waiters with different conditions share m_changed; waking a single one
  // could pick a thread that has no use for the change.
  m_changed.notify_all();
}

DWORD Bus::HubMain(LPVOID self) {
  Bus& bus = *static_cast<Bus*>(self);
  std::unique_lock lock(bus.m_lock);
  for (;;) {
    bus.m_changed.wait(lock, [&] { return bus.m_stopping || !bus.m_hubWork.empty(); });
    if (bus.m_hubWork.empty()) break;  // stopping with nothing left
    Work work = std::move(bus.m_hubWork.front());
    bus.m_hubWork.pop_front();
    // Set in the same locked stretch as the pop, so WaitIdle cannot find an empty queue while this
    // item has yet to run.
    bus.m_hubBusy = true;
    if (bus.m_holdDeliveries) {
      // Held as a loaded machine holds it: at work, not in a wait.
      bus.m_deliveryHeld = true;
      bus.m_changed.notify_all();
      bus.m_changed.wait(lock, [&] { return !bus.m_holdDeliveries; });
      bus.m_deliveryHeld = false;
    }
    // The work takes m_lock itself and calls into drivers, so it has to run unlocked.
    lock.unlock();
    work.run();
    lock.lock();
    bus.m_hubBusy = false;
    bus.m_changed.notify_all();
  }
  return 0;
}

DWORD Bus::CompletionMain(LPVOID self) {
  Bus& bus = *static_cast<Bus*>(self);
  std::unique_lock lock(bus.m_lock);
  for (;;) {
    bus.m_changed.wait(lock, [&] { return bus.m_stopping || !bus.m_completions.empty(); });
    if (bus.m_completions.empty()) break;
    const Completion c = bus.m_completions.front();
    bus.m_completions.pop_front();
    // The queue holds an id and not a pointer, since the transfer may have been erased after it
    // was queued.
    auto it = bus.m_transfers.find(c.transferId);
    if (it == bus.m_transfers.end()) continue;  // closed before its routine ran
    bus.m_completionBusy = true;
    lock.unlock();
    c.routine(c.param);
    lock.lock();
    // Looked up again because the map may have changed while the lock was free, for instance if
    // the routine closed its own transfer; the old iterator could then be invalid.
    it = bus.m_transfers.find(c.transferId);
    if (it != bus.m_transfers.end()) it->second.routinePending = false;
    bus.m_completionBusy = false;
    bus.m_changed.notify_all();
  }
  return 0;
}

// Returns false on timeout. Hub work that calls this waits out the full time, because it keeps
// m_hubBusy set itself.
bool Bus::WaitIdle(uint32_t realTimeoutMs) {
  std::unique_lock lock(m_lock);
  return m_changed.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                            [&] { return m_hubWork.empty() && !m_hubBusy; });
}

bool Bus::Delivering() {
  DWORD hub = 0;
  {
    std::lock_guard lock(m_lock);
    if (m_hubWork.empty() && !m_hubBusy) return false;
    // Copied under the lock, so that the clock is asked without holding it.
    hub = m_hubThreadId;
  }
  return !host::clock::IsBlocked(hub);
}

void Bus::HoldDeliveries(bool hold) {
  std::lock_guard lock(m_lock);
  m_holdDeliveries = hold;
  m_changed.notify_all();
}

bool Bus::WaitDeliveryHeld(uint32_t realTimeoutMs) {
  std::unique_lock lock(m_lock);
  return m_changed.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] { return m_deliveryHeld; });
}

bool Bus::WaitCompletions(uint32_t realTimeoutMs) {
  std::unique_lock lock(m_lock);
  return m_changed.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                            [&] { return m_completions.empty() && !m_completionBusy; });
}

// The lock is given up while waiting, so callers must read shared state afterwards. A running
// routine of whatever generation holds this up; a queued one counts only while its transfer exists
// and belongs to `gen`. A completion routine must not get here, as it would wait for itself.
void Bus::DrainRoutinesLocked(std::unique_lock<std::mutex>& lock, uint64_t gen) {
  m_changed.wait(lock, [&] {
    if (m_completionBusy) return false;
    for (const Completion& c : m_completions) {
      auto it = m_transfers.find(c.transferId);
      if (it != m_transfers.end() && it->second.gen == gen) return false;
    }
    return true;
  });
}

bool Bus::Plug(std::shared_ptr<Device> device, HMODULE module) {
  if (!device) return false;
  std::lock_guard lock(m_lock);
  // Needs a started stack and an empty port. On false nothing is taken over, so the module
  // reference stays with the caller.
  if (m_hubThread == nullptr || m_closing || m_present || m_device) return false;
  // Pipes and transfers of the previous device can remain in the maps until its Detach runs; the
  // new number tells them apart.
  const uint64_t gen = ++m_gen;
  m_present = true;
  m_suspended = false;
  m_remoteWakeup = false;
  m_configuration = 0;
  m_halted.clear();
  m_inQueues.clear();
  m_device = std::move(device);
  m_deviceModule = module;
  m_attachCalls.clear();
  // Queued behind a removal that is still waiting, so the old driver is released before the new
  // device is offered.
  PostHubLocked([this, gen] { Enumerate(gen); });
  return true;
}

bool Bus::Unplug() {
  // Declared first and so released last: the local references to device and description are gone
  // before the hub thread can pick up the work queued below.
  std::unique_lock lock(m_lock);
  if (!m_present) return false;
  const uint64_t gen = m_gen;
  m_present = false;
  m_suspended = false;
  // Open transfers end here and not in Detach, so their status is final before the hub thread gets
  // to the removal. Bytes already moved stay counted.
  for (auto& [id, t] : m_transfers)
    if (t.gen == gen && !t.complete) CompleteLocked(t, USB_DEVICE_GONE_ERROR, t.transferred, Outcome::Gone);
  m_inQueues.clear();
  m_halted.clear();
  std::shared_ptr<Device> device = std::move(m_device);
  HMODULE module = m_deviceModule;
  m_deviceModule = nullptr;
  // A driver may hold pointers into the description, so the queued work keeps it alive until
  // Detach has finished.
  std::shared_ptr<Description> description = std::move(m_description);
  PostHubLocked([this, gen, device, module, description]() mutable {
    Detach(gen);
    description.reset();
    {
      std::lock_guard deviceLock(m_deviceLock);
      device->Unplugged();
    }
    // The device's destructor may be code in this module, so the reference is dropped before the
    // module is freed.
    device.reset();
    if (module != nullptr) FreeLibrary(module);
  });
  return true;
}

void Bus::Enumerate(uint64_t gen) {
  std::shared_ptr<Device> device;
  {
    std::lock_guard lock(m_lock);
    // The device may have been pulled or replaced since this was queued. m_present alone would not
    // reveal a replacement.
    if (gen != m_gen || !m_present) return;
    device = m_device;
  }
  std::vector<uint8_t> deviceBytes, configBytes;
  {
    std::lock_guard deviceLock(m_deviceLock);
    device->Plugged();
    // The descriptors are fetched as byte vectors, so parsing them needs neither lock.
    deviceBytes = device->DeviceDescriptor();
    configBytes = device->ConfigurationDescriptor();
  }
  auto description = std::make_shared<Description>();
  std::string why;
  if (!Describe(std::move(deviceBytes), std::move(configBytes), description.get(), &why)) {
    NKDbgPrintfW(u"USB: device not enumerated: %S\r\n", why.c_str());
    // The device stays on the port without a description or driver until it is unplugged.
    return;
  }
  {
    std::lock_guard lock(m_lock);
    // Checked again because m_lock was free during the descriptor calls; otherwise this
    // description could end up attached to a later device.
    if (gen != m_gen || !m_present) return;
    m_description = description;
    m_configuration = description->config.Descriptor.bConfigurationValue;
  }
  const USB_DEVICE_DESCRIPTOR& dd = description->device.Descriptor;
  NKDbgPrintfW(u"USB: device %04X:%04X on the bus, %u interfaces\r\n", dd.idVendor, dd.idProduct,
               static_cast<unsigned>(description->interfaces.size()));
  OfferToDrivers(gen, description);
}

void Bus::OfferToDrivers(uint64_t gen, const std::shared_ptr<Description>& description) {
  const USB_DEVICE_DESCRIPTOR& dd = description->device.Descriptor;
  const auto deviceGroups = Groups(dd.idVendor, dd.idProduct, dd.bcdDevice, true);
  const auto classGroups = Groups(dd.bDeviceClass, dd.bDeviceSubClass, dd.bDeviceProtocol, true);

  // Each field carries the value its key name fixed, or USB_NO_INFO. A null g3 stands for an offer
  // of the whole device, so the interface fields stay open.
  auto settingsFor = [](const Group& g1, const Group& g2, const Group* g3) {
    USB_DRIVER_SETTINGS s{};
    s.dwCount = sizeof(USB_DRIVER_SETTINGS);
    s.dwVendorId = g1.a, s.dwProductId = g1.b, s.dwReleaseNumber = g1.c;
    s.dwDeviceClass = g2.a, s.dwDeviceSubClass = g2.b, s.dwDeviceProtocol = g2.c;
    s.dwInterfaceClass = s.dwInterfaceSubClass = s.dwInterfaceProtocol = USB_NO_INFO;
    if (g3 != nullptr) s.dwInterfaceClass = g3->a, s.dwInterfaceSubClass = g3->b, s.dwInterfaceProtocol = g3->c;
    return s;
  };

  // The whole device first.
  for (const Group& g1 : deviceGroups) {
    for (const Group& g2 : classGroups) {
      // This pair would name no property of the device and so match every one. Of the four by four
      // combinations 15 remain, for example 1118_5\Default\Default.
      if (g1.name == u"Default" && g2.name == u"Default") continue;
      const std::u16string path = std::u16string(kLoadClientsKey) + u"\\" + g1.name + u"\\" + g2.name + u"\\Default";
      for (const std::u16string& name : DriverNames(path))
        if (TryDriver(gen, path, name, nullptr, settingsFor(g1, g2, nullptr), description)) return;
    }
  }
  // Then each interface.
  for (const USB_INTERFACE& iface : description->interfaces) {
    const USB_INTERFACE_DESCRIPTOR& id = iface.Descriptor;
    // Without a Default for the interface, three names by four by four give 48 paths for each
    // interface. The first driver to accept ends the search, so later interfaces are not offered.
    for (const Group& g3 : Groups(id.bInterfaceClass, id.bInterfaceSubClass, id.bInterfaceProtocol, false)) {
      for (const Group& g1 : deviceGroups) {
        for (const Group& g2 : classGroups) {
          const std::u16string path = std::u16string(kLoadClientsKey) + u"\\" + g1.name + u"\\" + g2.name + u"\\" + g3.name;
          for (const std::u16string& name : DriverNames(path))
            if (TryDriver(gen, path, name, &iface, settingsFor(g1, g2, &g3), description)) return;
        }
      }
    }
  }
  NKDbgPrintfW(u"USB: no driver took device %04X:%04X\r\n", dd.idVendor, dd.idProduct);
}

bool Bus::TryDriver(uint64_t gen, const std::u16string& keyPath, const std::u16string& name, LPCUSB_INTERFACE iface,
                    const USB_DRIVER_SETTINGS& settings, const std::shared_ptr<Description>&) {
  HKEY key = nullptr;
  std::u16string dll;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (keyPath + u"\\" + name).c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    dll = ReadDll(key);
    RegCloseKey(key);
  }
  // Filled in now but recorded only after attach has returned, so a driver that cannot be loaded
  // leaves no entry.
  AttachCall call;
  call.driver = name;
  call.dll = dll;
  call.interfaceLevel = iface != nullptr;
  call.interfaceNumber = iface != nullptr ? iface->Descriptor.bInterfaceNumber : 0;
  call.settings = settings;
  if (dll.empty()) return false;

  HMODULE module = LoadLibraryW(dll.c_str());
  if (module == nullptr) {
    NKDbgPrintfW(u"USB: driver %s: cannot load %s (error %u)\r\n", name.c_str(), dll.c_str(), GetLastError());
    return false;
  }
  auto attach = reinterpret_cast<LPUSB_DEVICE_ATTACH>(GetProcAddressW(module, USB_DEVICE_ATTACH_PROC));
  if (attach == nullptr) {
    NKDbgPrintfW(u"USB: driver %s has no USBDeviceAttach\r\n", name.c_str());
    FreeLibrary(module);
    return false;
  }
  bool selectiveSuspend;
  {
    std::lock_guard lock(m_lock);
    if (gen != m_gen || !m_present) {
      FreeLibrary(module);
      // True tells OfferToDrivers to stop searching; it does not always mean that a driver
      // accepted.
      return true;  // gone meanwhile: offer it to no one else
    }
    selectiveSuspend = m_selectiveSuspend;
    // Starts an empty list for this candidate, so routines registered during attach are not mixed
    // with older ones.
    m_notify.clear();
  }
  // Attach runs without m_lock. If the device is unplugged meanwhile, the removal waits behind
  // this item on the hub thread, so Detach finds the owner and module that are stored below.
  BOOL accept = FALSE;
  const BOOL returned =
      attach(DeviceHandle(gen), FunctionTable(selectiveSuspend), iface, name.c_str(), &accept, &settings, 0);
  call.returned = returned != FALSE;
  call.accepted = accept != FALSE;
  std::lock_guard lock(m_lock);
  m_attachCalls.push_back(call);
  if (returned && accept) {
    m_owner = name;
    // The load reference passes to the bus here; Detach gives it back.
    m_ownerModule = module;
    NKDbgPrintfW(u"USB: %s took the device\r\n", name.c_str());
    return true;
  }
  m_notify.clear();
  FreeLibrary(module);
  return false;
}

void Bus::Detach(uint64_t gen) {
  std::vector<NotifyRoutine> routines;
  HMODULE module = nullptr;
  std::u16string owner;
  {
    std::unique_lock lock(m_lock);
    // Lets the completion routines already due for this device run before the driver gets its
    // closing notice.
    DrainRoutinesLocked(lock, gen);
    routines = m_notify;
    owner = m_owner;
    if (m_holdRemovals) {
      m_heldRemovals.insert(m_heldRemovals.end(), routines.begin(), routines.end());
      routines.clear();
    }
  }
  for (const NotifyRoutine& r : routines)
    r.routine(r.param, USB_CLOSE_DEVICE, nullptr, nullptr, nullptr, nullptr);
  {
    std::unique_lock lock(m_lock);
    // Waits a second time because the notices ran unlocked and more completions may have been
    // queued. Their transfers must not be erased, nor the module freed, while a routine is still
    // due.
    DrainRoutinesLocked(lock, gen);
    for (auto it = m_transfers.begin(); it != m_transfers.end();)
      it = it->second.gen == gen ? m_transfers.erase(it) : std::next(it);
    // Only this generation is removed; a device plugged in the meantime keeps its entries.
    for (auto it = m_pipes.begin(); it != m_pipes.end();) it = it->second.gen == gen ? m_pipes.erase(it) : std::next(it);
    m_notify.clear();
    m_detachedGen = gen;
    m_owner.clear();
    module = m_ownerModule;
    m_ownerModule = nullptr;
    m_changed.notify_all();
  }
  if (!owner.empty()) NKDbgPrintfW(u"USB: device removed, %s released\r\n", owner.c_str());
  // Done after the handles are gone and with m_lock free, since unloading can run code of the DLL.
  if (module != nullptr) FreeLibrary(module);
}

void Bus::Notify(uint64_t gen, DWORD code) {
  std::vector<NotifyRoutine> routines;
  {
    std::lock_guard lock(m_lock);
    if (gen != m_gen || !m_present) return;
    // Copied so that the routines run unlocked and may change m_notify without disturbing the
    // loop.
    routines = m_notify;
  }
  for (const NotifyRoutine& r : routines) r.routine(r.param, code, nullptr, nullptr, nullptr, nullptr);
}

void Bus::PowerChanged(const std::shared_ptr<Device>& device, bool suspended) {
  {
    std::lock_guard deviceLock(m_deviceLock);
    device->PowerChanged(suspended);
  }
  if (!suspended) {
    std::unique_lock lock(m_lock);
    // Taken after the device lock has been released, so the device knows of the resume before it
    // is served pending transfers.
    ServicePending(lock);  // what waited on the suspended bus goes now
  }
}

bool Bus::SystemPower(bool suspend) {
  std::shared_ptr<Device> device;
  uint64_t gen;
  {
    std::unique_lock lock(m_lock);
    if (!m_present) return false;
    gen = m_gen;
    device = m_device;
    m_suspended = suspend;
    // The driver hears of this through the hub thread while the device is told on the calling
    // thread, so their order is not fixed. The notice is queued even when the state was already
    // the requested one.
    PostHubLocked([this, gen, suspend] { Notify(gen, suspend ? USB_SUSPENDED_DEVICE : USB_RESUMED_DEVICE); });
  }
  PowerChanged(device, suspend);
  return true;
}

bool Bus::RemoteWakeup() {
  std::shared_ptr<Device> device;
  {
    std::unique_lock lock(m_lock);
    // Succeeds only on a suspended device with remote wakeup enabled; otherwise nothing changes
    // and no notice is queued.
    if (!m_present || !m_suspended || !m_remoteWakeup) return false;
    const uint64_t gen = m_gen;
    device = m_device;
    m_suspended = false;
    PostHubLocked([this, gen] { Notify(gen, USB_RESUMED_DEVICE); });
  }
  PowerChanged(device, false);
  return true;
}

bool Bus::Power(USB_HANDLE h, bool suspend, UCHAR interfaceNumber) {
  std::shared_ptr<Device> device;
  {
    std::lock_guard lock(m_lock);
    if (!ValidDeviceLocked(h)) {
      SetLastError(m_present ? ERROR_INVALID_HANDLE : ERROR_DEVICE_REMOVED);
      return false;
    }
    // Each counter holds how many coming calls are to fail: with 2, the next two return
    // ERROR_GEN_FAILURE and are recorded as failed, and the third goes through.
    unsigned& fail = suspend ? m_failSuspend : m_failResume;
    if (fail > 0) {
      --fail;
      m_powerCalls.push_back({suspend, interfaceNumber, false});
      SetLastError(ERROR_GEN_FAILURE);
      return false;
    }
    m_powerCalls.push_back({suspend, interfaceNumber, true});
    // A repeated request is recorded and succeeds, but the device is not told again. Unlike
    // SystemPower, this path queues no notice.
    if (m_suspended == suspend) return true;
    m_suspended = suspend;
    device = m_device;
  }
  PowerChanged(device, suspend);
  return true;
}

}  // namespace host::usb::detail
