// The host controls of the stack (host/usb.h): starting it, the port, the
// device's IN data, faults, scripted answers, power and the record.
#include "bus.h"

namespace host::usb {

using detail::Bus;

// Each 16-bit field goes out low byte first, as USB sends it: a wValue of 0x0102 becomes 02 01.
std::vector<uint8_t> SetupBytes(const Setup& s) {
  return {s.bmRequestType,
          s.bRequest,
          static_cast<uint8_t>(s.wValue & 0xFF),
          static_cast<uint8_t>(s.wValue >> 8),
          static_cast<uint8_t>(s.wIndex & 0xFF),
          static_cast<uint8_t>(s.wIndex >> 8),
          static_cast<uint8_t>(s.wLength & 0xFF),
          static_cast<uint8_t>(s.wLength >> 8)};
}

// Refuses data when nothing is plugged or the address lacks the IN direction bit, so 0x02 is
// turned away and 0x82 goes on to the descriptor check.
bool Bus::Send(uint8_t endpoint, std::vector<uint8_t> data) {
  std::lock_guard lock(m_lock);
  if (!m_present || (endpoint & USB_ENDPOINT_DIRECTION_MASK) == 0) return false;
  // Without a description there is nothing to check the address against, and the data is queued as
  // it is. With one, the endpoint must exist and must not be a control endpoint.
  if (m_description) {
    const USB_ENDPOINT_DESCRIPTOR* d = detail::FindEndpoint(*m_description, endpoint);
    if (d == nullptr || (d->bmAttributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_CONTROL) return false;
  }
  // Each call's bytes stay a piece of their own. The piece is queued before the endpoint is
  // served, so that serving already sees it.
  m_inQueues[endpoint].push_back(std::move(data));
  ServeInLocked(endpoint);
  return true;
}

// Adds up the pieces still queued: pieces of 3 and 5 bytes give 8. It looks the endpoint up with
// find, so asking about an unknown one gives 0 and creates no empty queue.
size_t Bus::Queued(uint8_t endpoint) {
  std::lock_guard lock(m_lock);
  size_t bytes = 0;
  auto it = m_inQueues.find(endpoint);
  if (it != m_inQueues.end())
    for (const auto& piece : it->second) bytes += piece.size();
  return bytes;
}

void Bus::DropQueued(uint8_t endpoint) {
  std::lock_guard lock(m_lock);
  m_inQueues.erase(endpoint);
}

bool Send(uint8_t endpoint, std::vector<uint8_t> data) { return Bus::Get().Send(endpoint, std::move(data)); }
size_t Queued(uint8_t endpoint) { return Bus::Get().Queued(endpoint); }
void DropQueued(uint8_t endpoint) { Bus::Get().DropQueued(endpoint); }

void Start() { Bus::Get().Start(); }
void Stop() { Bus::Get().Stop(); }

namespace {

constexpr char16_t kSimulationKey[] = u"Software\\Halvard Inc\\Simulation\\Usb";

using DeviceExport = Device* (*)();

// The result is false in every case, so a caller can report and return in one statement. A null
// error only loses the text.
bool Failure(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

}  // namespace

// Goes from the registry key to the module's name, the module, its exported function and the
// device, then plugs it. Each early return first gives back what was taken up to then.
bool PlugConfigured(std::string* error) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSimulationKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return Failure(error, "no simulated USB device is configured");
  WCHAR name[MAX_PATH] = {};
  // One character is held back from the size, so the zero-filled buffer still ends in a terminator
  // when the stored string has none.
  DWORD size = sizeof(name) - sizeof(WCHAR);
  DWORD type = 0;
  const LONG rc = RegQueryValueExW(key, u"Device", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  RegCloseKey(key);
  // The query also succeeds for values of other types, whose bytes must not be read as a name.
  if (rc != ERROR_SUCCESS || type != REG_SZ || name[0] == u'\0')
    return Failure(error, "the simulated USB device's module is not named");
  HMODULE module = LoadLibraryW(name);
  if (module == nullptr) return Failure(error, "cannot load " + Narrow(name));
  auto make = reinterpret_cast<DeviceExport>(GetProcAddressW(module, u"HrUsbSimulatedDevice"));
  // A missing export and an export that returns null end in the same failure below.
  Device* device = make != nullptr ? make() : nullptr;
  if (device == nullptr) {
    FreeLibrary(module);
    return Failure(error, Narrow(name) + " carries no simulated USB device");
  }
  // The module owns the device; the bus only borrows it while it is plugged.
  if (!Bus::Get().Plug(std::shared_ptr<Device>(device, [](Device*) {}), module)) {
    // After a refusal the module reference is still this function's to release. After a successful
    // plug it must stay loaded, because the device lives in it.
    FreeLibrary(module);
    return Failure(error, "a device is already plugged, or the stack is not started");
  }
  return true;
}

// The stack is started first, since a plug is refused before that. A missing key is no error: the
// stack then runs with an empty port. If the configured plug fails, the result is false but the
// stack stays started.
bool Boot(std::string* error) {
  Start();
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSimulationKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return true;
  DWORD plugged = 0;
  DWORD size = sizeof(plugged);
  DWORD type = 0;
  // A value of another type may already have written its bytes into plugged, so the number is set
  // back to 0 here.
  if (RegQueryValueExW(key, u"Plugged", nullptr, &type, reinterpret_cast<BYTE*>(&plugged), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    plugged = 0;
  RegCloseKey(key);
  return plugged == 0 || PlugConfigured(error);
}

void Shutdown() { Stop(); }

bool Plug(std::shared_ptr<Device> device) { return Bus::Get().Plug(std::move(device), nullptr); }
bool Unplug() { return Bus::Get().Unplug(); }
bool WaitIdle(uint32_t realTimeoutMs) { return Bus::Get().WaitIdle(realTimeoutMs); }
bool WaitCompletions(uint32_t realTimeoutMs) { return Bus::Get().WaitCompletions(realTimeoutMs); }
bool Delivering() { return Bus::Get().Delivering(); }
void HoldDeliveries(bool hold) { Bus::Get().HoldDeliveries(hold); }
bool WaitDeliveryHeld(uint32_t realTimeoutMs) { return Bus::Get().WaitDeliveryHeld(realTimeoutMs); }

bool IsPlugged() {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  return bus.m_present;
}

std::u16string Owner() {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  return bus.m_owner;
}

// Only sets the flag. Turning it off delivers nothing: notices already held wait for
// DeliverHeldRemovalNotices or are dropped by ResetControls.
void HoldRemovalNotices(bool hold) {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  bus.m_holdRemovals = hold;
}

// The list is swapped out under the lock and the routines run after it is released, so a routine
// may call functions here that take the lock. The swap also leaves the list empty, so a second
// call does not repeat a notice.
size_t DeliverHeldRemovalNotices() {
  std::vector<detail::NotifyRoutine> held;
  {
    Bus& bus = Bus::Get();
    std::lock_guard lock(bus.m_lock);
    held.swap(bus.m_heldRemovals);
  }
  for (const detail::NotifyRoutine& r : held) r.routine(r.param, USB_CLOSE_DEVICE, nullptr, nullptr, nullptr, nullptr);
  return held.size();
}

std::vector<AttachCall> AttachCalls() {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  return bus.m_attachCalls;
}

void SetSelectiveSuspend(bool offered) {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  bus.m_selectiveSuspend = offered;
}

// Sets the count rather than adding to it: 2 followed by 1 leaves 1. FailResume works the same
// way.
void FailSuspend(unsigned times) {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  bus.m_failSuspend = times;
}

void FailResume(unsigned times) {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  bus.m_failResume = times;
}

bool IsSuspended() {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  return bus.m_present && bus.m_suspended;
}

std::vector<PowerCall> PowerCalls() {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  return bus.m_powerCalls;
}

bool SystemSuspend() { return Bus::Get().SystemPower(true); }
bool SystemResume() { return Bus::Get().SystemPower(false); }
bool RemoteWakeup() { return Bus::Get().RemoteWakeup(); }

bool RemoteWakeupEnabled() {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  return bus.m_present && bus.m_remoteWakeup;
}

bool IsHalted(uint8_t endpoint) {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  return bus.m_halted.count(endpoint) != 0;
}

// Appends to the endpoint's queue, so calls add up: times 2 and then 1 leave three entries, in
// that order.
void InjectFault(uint8_t endpoint, const Fault& fault, unsigned times) {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  for (unsigned i = 0; i < times; ++i) bus.m_faults[endpoint].push_back(fault);
}

void ClearFaults() {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  bus.m_faults.clear();
}

void ScriptControl(const ControlMatch& match, const ControlReply& reply, unsigned times) {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  for (unsigned i = 0; i < times; ++i) bus.m_scripts.push_back({match, reply});
}

void ClearScripts() {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  bus.m_scripts.clear();
}

std::vector<Transfer> Record() {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  return {bus.m_record.begin(), bus.m_record.end()};
}

// Record takes the lock itself, so this function must not hold it. Moving the entries out is fine
// because they belong to the copy.
std::vector<Transfer> ControlRecord() {
  std::vector<Transfer> control;
  for (Transfer& t : Record())
    if (t.kind == TransferKind::Control) control.push_back(std::move(t));
  return control;
}

void ClearRecord() {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  // The base grows by the number of entries dropped, so base plus size stays the same: base 10
  // with 4 entries becomes base 14 with none.
  bus.m_recordBase += bus.m_record.size();
  bus.m_record.clear();
}

// Puts the controls back in one hold of the lock, so no other thread sees half of them reset. The
// plugged device, its queued IN data, halted endpoints and the attach calls are left alone.
void ResetControls() {
  Bus& bus = Bus::Get();
  std::lock_guard lock(bus.m_lock);
  bus.m_faults.clear();
  bus.m_scripts.clear();
  bus.m_powerCalls.clear();
  bus.m_failSuspend = bus.m_failResume = 0;
  bus.m_selectiveSuspend = true;
  bus.m_holdRemovals = false;
  bus.m_heldRemovals.clear();
  bus.m_recordBase += bus.m_record.size();
  bus.m_record.clear();
}

}  // namespace host::usb
