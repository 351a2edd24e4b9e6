// Default I/O behaviour of kernel objects and the device-name table.
#include "host/kio.h"

#include <map>
#include <mutex>

#include "windows.h"

namespace host {

// Gives I/O objects default answers for operations they do not override, and keeps a process-wide
// table from device names to the functions that open them. Names are brought to one canonical form
// on registering, removing and opening, so the spellings "com1" and "COM1:" meet at the same
// entry. Open looks up the opener under the table lock and calls it after releasing the lock.
BOOL KIoObject::Read(void*, DWORD, DWORD*) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}
BOOL KIoObject::Write(const void*, DWORD, DWORD*) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}
BOOL KIoObject::Seek(LONGLONG, DWORD, ULONGLONG*) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}
BOOL KIoObject::IoControl(DWORD, void*, DWORD, void*, DWORD, DWORD*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}
// Unlike the other defaults this one succeeds, so flushing an object that does not override it is
// no error.
BOOL KIoObject::Flush() { return TRUE; }
BOOL KIoObject::Size(ULONGLONG*) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

namespace devices {
namespace {

struct Table {
  std::mutex lock;  // leaf; openers run after it is released
  std::map<std::u16string, DeviceOpener> names;
};

Table& T() {
  static auto* table = new Table;
  return *table;
}

char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

std::u16string Canonical(const std::u16string& name) {
  std::u16string key;
  key.reserve(name.size() + 1);
  for (char16_t c : name) key.push_back(Upper(c));
  // The colon is added only when absent: "kwd1" and "KWD1:" both give "KWD1:". Only ASCII letters
  // change case.
  if (key.empty() || key.back() != u':') key.push_back(u':');
  return key;
}

// Judges the form of the name alone and does not consult the table. A path with a separator is
// refused even if it ends in a colon; "COM1" passes, while "COM10" needs its colon.
bool IsDeviceName(const std::u16string& path) {
  if (path.empty() || path.find_first_of(u"\\/") != std::u16string::npos) return false;
  if (path.back() == u':') return true;
  // "KWD1": three letters and an index digit.
  if (path.size() == 4) {
    for (int i = 0; i < 3; ++i) {
      const char16_t c = Upper(path[i]);
      if (c < u'A' || c > u'Z') return false;
    }
    return path[3] >= u'0' && path[3] <= u'9';
  }
  return false;
}

bool Register(const std::u16string& name, DeviceOpener opener) {
  auto& t = T();
  std::lock_guard<std::mutex> guard(t.lock);
  // The first registration wins: for a name already present emplace leaves the old opener in place
  // and this returns false.
  return t.names.emplace(Canonical(name), std::move(opener)).second;
}

void Unregister(const std::u16string& name) {
  auto& t = T();
  std::lock_guard<std::mutex> guard(t.lock);
  t.names.erase(Canonical(name));
}

std::shared_ptr<KIoObject> Open(const std::u16string& name, DWORD access, DWORD share) {
  DeviceOpener opener;
  {
    auto& t = T();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.names.find(Canonical(name));
    if (it == t.names.end()) {
      SetLastError(ERROR_DEV_NOT_EXIST);
      return nullptr;
    }
    // Copied so that it can run without the lock; an Unregister at this moment does not stop an
    // open already under way.
    opener = it->second;
  }
  return opener(access, share);
}

std::vector<std::u16string> Names() {
  auto& t = T();
  std::lock_guard<std::mutex> guard(t.lock);
  std::vector<std::u16string> names;
  for (auto& entry : t.names) names.push_back(entry.first);
  return names;
}

}  // namespace devices
}  // namespace host
