// The builtin drivers: started at boot in "Order", stopped at shutdown in
// reverse; and the list of active devices.
#include <algorithm>

#include "device.h"
#include "host/devmgr.h"
#include "regvalues.h"
#include "windows.h"

namespace host::devmgr {
namespace {

// Starts the builtin drivers from their registry keys, stops the active devices and copies out a
// list of them. ReadBuiltinKeys collects the subkeys of kBuiltinKey and sorts them by order, then
// name; StartBuiltins activates them in that sequence and returns one result per attempt, failures
// included. StopAll takes devices from the back of the shared table, so the last activated goes
// first, whoever activated it.
struct BuiltinKey {
  std::u16string name;
  DWORD order;
  DWORD flags;
};

// Names compare as the registry sorts them: upper-cased UTF-16 units.
bool NameLess(const std::u16string& a, const std::u16string& b) {
  // Only a to z are folded, so "beta" compares as "BETA" and sorts after "Alpha"; other units
  // compare by their raw value.
  auto upper = [](char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char16_t x, char16_t y) { return upper(x) < upper(y); });
}

std::vector<BuiltinKey> ReadBuiltinKeys() {
  std::vector<BuiltinKey> keys;
  KeyScope builtin;
  if (builtin.Open(kBuiltinKey) != ERROR_SUCCESS) return keys;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    // The enumeration overwrites the length with that of the name it found, so it is set anew for
    // each subkey.
    DWORD length = ARRAYSIZE(name);
    const LONG rc = RegEnumKeyExW(builtin.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) continue;
    // A key without a readable Order keeps the highest value and sorts behind the ordered ones.
    BuiltinKey key{std::u16string(name, length), 0xFFFFFFFFu, 0};
    KeyScope sub;
    if (sub.Open(std::u16string(kBuiltinKey) + u"\\" + key.name) == ERROR_SUCCESS) {
      key.order = ReadDword(sub.get(), u"Order").value_or(0xFFFFFFFFu);
      key.flags = ReadDword(sub.get(), u"Flags").value_or(0);
    }
    keys.push_back(std::move(key));
  }
  std::stable_sort(keys.begin(), keys.end(), [](const BuiltinKey& a, const BuiltinKey& b) {
    if (a.order != b.order) return a.order < b.order;
    return NameLess(a.name, b.name);
  });
  return keys;
}

}  // namespace

std::vector<Activation> StartBuiltins() {
  // Active keys are the state of one run; a former run may have left its own.
  if (Snapshot().empty()) RegDeleteKeyW(HKEY_LOCAL_MACHINE, kActiveKey);

  std::vector<Activation> results;
  for (const BuiltinKey& key : ReadBuiltinKeys()) {
    // A skipped key gets no entry in the results, unlike one whose activation fails.
    if (key.flags & DEVFLAGS_NOLOAD) continue;
    Activation result;
    result.key = std::u16string(kBuiltinKey) + u"\\" + key.name;
    result.order = key.order;
    result.handle = ActivateDeviceEx(result.key.c_str(), nullptr, 0, nullptr);
    if (result.handle == nullptr) result.error = GetLastError();
    results.push_back(std::move(result));
  }
  return results;
}

void StopAll() {
  for (;;) {
    std::shared_ptr<Device> last;
    {
      auto& t = Devices();
      std::lock_guard<std::mutex> guard(t.lock);
      if (t.devices.empty()) return;
      last = t.devices.back();
    }
    // Remove returns false when another thread took the device out first; that thread then owns
    // the teardown, and the loop just looks at the new last device.
    if (Remove(last)) Teardown(last);
  }
}

std::vector<DeviceInfo> ListDevices() {
  std::vector<DeviceInfo> list;
  for (auto& device : Snapshot()) {
    DeviceInfo info;
    info.handle = device->m_handle;
    info.name = device->m_name;
    info.key = device->m_key;
    info.activeKey = device->m_activeKey;
    info.dll = device->m_dll;
    info.prefix = device->m_prefix;
    info.index = device->m_index;
    info.order = device->m_order;
    info.flags = device->m_flags;
    // OpenCount takes the device lock itself, so the count is that of one moment.
    info.openHandles = device->OpenCount();
    list.push_back(std::move(info));
  }
  return list;
}

}  // namespace host::devmgr
