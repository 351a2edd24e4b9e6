// The registry functions of winreg.h over the process's tree.
#include <algorithm>
#include <cstring>

#include "host/registry.h"
#include "names.h"
#include "state.h"
#include "winreg.h"

using namespace host::registry::detail;

namespace {

// Implements the registry calls on one process-wide tree. A call checks its arguments first, then
// takes the state lock, turns the handle into a key through Resolve and works on that key while
// the lock is held. Calls that change the tree raise the generation under the lock, release it and
// then run WriteThrough, which takes the locks itself. Handles are numbers in a shared table,
// except for the predefined roots, which are recognised by value. HideValue affects what
// RegQueryValueExW finds, not what is stored.
uintptr_t HandleValue(HKEY key) { return reinterpret_cast<uintptr_t>(key); }

// Finds the key behind a handle; the caller holds the state lock.
LONG Resolve(State& state, HKEY hKey, Key** key) {
  uintptr_t value = HandleValue(hKey);
  // Predefined roots are looked up first because they have no entry in the handle table; a
  // negative index means the value is not a root.
  int root = RootIndex(value);
  if (root >= 0) {
    *key = state.tree.roots[root].get();
    return ERROR_SUCCESS;
  }
  auto it = state.handles.find(value);
  if (it == state.handles.end()) return ERROR_INVALID_HANDLE;
  // The table's shared pointer keeps a removed key alive, so its handle can still be told apart
  // from an unknown one. The raw pointer given back is good only while the caller keeps the lock.
  if (it->second->deleted) return ERROR_KEY_DELETED;
  *key = it->second.get();
  return ERROR_SUCCESS;
}

// Registers one more owner of the key under a fresh number: the first handles are 0x10000,
// 0x10004, 0x10008. Two opens of one key therefore give different handles. The caller holds the
// state lock, as the counter and the table change together.
HKEY NewHandle(State& state, Key* key) {
  uintptr_t value = state.nextHandle;
  state.nextHandle += 4;
  state.handles.emplace(value, key->shared_from_this());
  return reinterpret_cast<HKEY>(value);
}

// A null name becomes the empty name, which is how null comes to mean the default value, or the
// handle's own key when opening.
std::u16string_view NameOf(LPCWSTR name) {
  return name ? std::u16string_view(name, WideLength(name)) : std::u16string_view();
}

// Writes a name with its terminator into a caller's buffer of *capacity characters.
LONG CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD capacity) {
  // Equality is too small as well, since the terminator needs a place: a name of 6 characters
  // needs a capacity of 7. The length given back leaves the terminator out.
  if (*capacity <= name.size()) {
    *capacity = static_cast<DWORD>(name.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
  buffer[name.size()] = 0;
  *capacity = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Keys carry no class: an empty one is given when asked.
void EmptyClass(LPWSTR lpClass, LPDWORD lpcchClass) {
  if (lpcchClass) {
    if (lpClass && *lpcchClass > 0) lpClass[0] = 0;
    *lpcchClass = 0;
  }
}

void ZeroTime(PFILETIME time) {
  if (time) *time = FILETIME{0, 0};
}

// Copies a value's type and data as RegQueryValueExW and RegEnumValueW give them.
LONG CopyData(const Value& value, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  // The type is given before the size is checked, so a caller whose buffer is too short still
  // learns it.
  if (lpType) *lpType = value.type;
  DWORD size = static_cast<DWORD>(value.data.size());
  // Without a buffer this is a size query and succeeds. A short buffer gets the needed size and no
  // bytes at all. Callers have already refused a buffer that comes without a size, so the
  // dereference below relies on that check.
  if (lpData) {
    if (*lpcbData < size) {
      *lpcbData = size;
      return ERROR_MORE_DATA;
    }
    if (size > 0) std::memcpy(lpData, value.data.data(), size);
  }
  if (lpcbData) *lpcbData = size;
  return ERROR_SUCCESS;
}

// The folded path of a key from its root's name; the caller holds the state lock.
std::u16string FoldedPathOf(const State& state, const Key* key) {
  std::u16string path;
  // Walks up from the key, putting each name in front, so the root's own name is added last. The
  // key Software\Halvard Inc under HKEY_CURRENT_USER ends as HKEY_CURRENT_USER\SOFTWARE\HALVARD
  // INC.
  for (; key->parent; key = key->parent) path = u"\\" + key->folded + path;
  for (size_t i = 0; i < kRoots.size(); ++i) {
    if (state.tree.roots[i].get() != key) continue;
    std::u16string root;
    for (const char* c = kRoots[i].name; *c; ++c) root.push_back(static_cast<char16_t>(*c));
    return Fold(root) + path;
  }
  return path;  // a deleted key: no path names it
}

// A value a test hides; the caller holds the state lock.
bool IsHidden(const State& state, const Key* key, const std::u16string& foldedName) {
  // The test for an empty set comes first so that ordinary reads do not pay for building the path.
  return !state.hidden.empty() && state.hidden.count(FoldedPathOf(state, key) + u"\\" + foldedName) != 0;
}

}  // namespace

namespace host::registry {

// Builds the same spelling that IsHidden looks up: folded path, one backslash, folded value name.
// Trailing backslashes are dropped because one is added here. The key need not exist, and the
// generation stays as it is because the tree has not changed.
void HideValue(const std::u16string& keyPath, const std::u16string& name, bool hidden) {
  std::u16string entry = Fold(keyPath);
  while (!entry.empty() && entry.back() == u'\\') entry.pop_back();
  entry += u"\\" + Fold(name);
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  if (hidden) {
    state.hidden.insert(entry);
  } else {
    state.hidden.erase(entry);
  }
}

}  // namespace host::registry

extern "C" {

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*Reserved*/, LPWSTR /*lpClass*/, DWORD /*dwOptions*/,
                     REGSAM /*samDesired*/, LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, PHKEY phkResult,
                     LPDWORD lpdwDisposition) {
  // The result is cleared before anything else can fail, so a caller sees a null handle after
  // every later error.
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  auto parts = SplitPath(NameOf(lpSubKey));
  if (!parts) return ERROR_INVALID_PARAMETER;

  bool created = false;
  HKEY result = nullptr;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Key* key = nullptr;
    if (LONG rc = Resolve(state, hKey, &key); rc != ERROR_SUCCESS) return rc;
    // Path and depth are both checked before the first key is made; a refused path therefore
    // leaves no half-built branch behind.
    if (key->depth + parts->size() > kMaxDepth) return ERROR_INVALID_PARAMETER;
    for (const std::u16string& part : *parts) {
      Key* sub = key->FindSubkey(Fold(part));
      if (!sub) {
        sub = key->AddSubkey(part);
        // One missing component is enough to report a new key, even when the keys above it were
        // already there.
        created = true;
      }
      key = sub;
    }
    result = NewHandle(state, key);
    if (created) ++state.generation;
  }
  // Runs after the block has released the state lock: WriteThrough locks that mutex again, and it
  // is not recursive. A failed write does not undo the key or change the answer.
  if (created) WriteThrough();
  *phkResult = result;
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*ulOptions*/, REGSAM /*samDesired*/, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  // Unlike creation, opening accepts a null path. It gives no components, so the loop is skipped
  // and the caller gets a second handle to the same key.
  auto parts = SplitPath(NameOf(lpSubKey));
  if (!parts) return ERROR_INVALID_PARAMETER;

  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Key* key = nullptr;
  if (LONG rc = Resolve(state, hKey, &key); rc != ERROR_SUCCESS) return rc;
  for (const std::u16string& part : *parts) {
    key = key->FindSubkey(Fold(part));
    if (!key) return ERROR_FILE_NOT_FOUND;
  }
  *phkResult = NewHandle(state, key);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
  // Roots have no table entry to erase; closing one succeeds and changes nothing.
  if (RootIndex(HandleValue(hKey)) >= 0) return ERROR_SUCCESS;
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  // Erases by number without Resolve, so a handle to a deleted key can still be closed. That may
  // drop the last reference to the key.
  return state.handles.erase(HandleValue(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD /*lpReserved*/, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  std::u16string folded = Fold(NameOf(lpValueName));
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Key* key = nullptr;
  if (LONG rc = Resolve(state, hKey, &key); rc != ERROR_SUCCESS) return rc;
  const Value* value = key->FindValue(folded);
  // A hidden value gives the same answer as one that does not exist, and type and size are left
  // untouched.
  if (!value || IsHidden(state, key, folded)) return ERROR_FILE_NOT_FOUND;
  return CopyData(*value, lpType, lpData, lpcbData);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
  // Null data is accepted with a count of zero, which stores an empty value.
  if (!lpData && cbData > 0) return ERROR_INVALID_PARAMETER;
  std::u16string_view name = NameOf(lpValueName);
  if (!IsValidValueName(name)) return ERROR_INVALID_PARAMETER;
  // The caller's bytes are copied before the lock is taken, then moved into the key.
  std::vector<BYTE> data(lpData, lpData + cbData);
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Key* key = nullptr;
    if (LONG rc = Resolve(state, hKey, &key); rc != ERROR_SUCCESS) return rc;
    key->SetValue(name, dwType, std::move(data));
    ++state.generation;
  }
  WriteThrough();
  return ERROR_SUCCESS;
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD /*lpReserved*/,
                   LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Key* key = nullptr;
  if (LONG rc = Resolve(state, hKey, &key); rc != ERROR_SUCCESS) return rc;
  // The index is a position in the current list, so adding or deleting keys between calls can
  // change which key it names.
  if (dwIndex >= key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  if (LONG rc = CopyName(key->subkeys[dwIndex]->name, lpName, lpcchName); rc != ERROR_SUCCESS) return rc;
  EmptyClass(lpClass, lpcchClass);
  ZeroTime(lpftLastWriteTime);
  return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD /*lpReserved*/,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName) return ERROR_INVALID_PARAMETER;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Key* key = nullptr;
  if (LONG rc = Resolve(state, hKey, &key); rc != ERROR_SUCCESS) return rc;
  if (dwIndex >= key->values.size()) return ERROR_NO_MORE_ITEMS;
  // Hidden values are not filtered here; they keep their position and are listed with their data.
  const Value& value = key->values[dwIndex];
  if (LONG rc = CopyName(value.name, lpValueName, lpcchValueName); rc != ERROR_SUCCESS) return rc;
  return CopyData(value, lpType, lpData, lpcbData);
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  auto parts = SplitPath(NameOf(lpSubKey));
  if (!parts) return ERROR_INVALID_PARAMETER;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Key* key = nullptr;
    if (LONG rc = Resolve(state, hKey, &key); rc != ERROR_SUCCESS) return rc;
    for (const std::u16string& part : *parts) {
      key = key->FindSubkey(Fold(part));
      if (!key) return ERROR_FILE_NOT_FOUND;
    }
    // An empty path leaves key at the handle's own key, so this is reached for a root handle with
    // an empty path. Deleted keys never get here because Resolve has refused them.
    if (!key->parent) return ERROR_ACCESS_DENIED;  // a root
    key->parent->RemoveSubkey(key->folded);
    ++state.generation;
  }
  WriteThrough();
  return ERROR_SUCCESS;
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  std::u16string folded = Fold(NameOf(lpValueName));
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Key* key = nullptr;
    if (LONG rc = Resolve(state, hKey, &key); rc != ERROR_SUCCESS) return rc;
    // Nothing was removed, so the generation stays and no write follows. The hidden set is not
    // consulted: a hidden value can be deleted.
    if (!key->RemoveValue(folded)) return ERROR_FILE_NOT_FOUND;
    ++state.generation;
  }
  WriteThrough();
  return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY hKey) {
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Key* key = nullptr;
    if (LONG rc = Resolve(state, hKey, &key); rc != ERROR_SUCCESS) return rc;
  }
  // Here a failed save reaches the caller; the calls that change the tree ignore that result.
  return WriteThrough() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD /*lpReserved*/, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      PFILETIME lpftLastWriteTime) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Key* key = nullptr;
  if (LONG rc = Resolve(state, hKey, &key); rc != ERROR_SUCCESS) return rc;
  // Name lengths are counted in characters without the terminator, value sizes in bytes. Subkeys
  // ab and abcdef give 6; a key with no entries gives zeros.
  size_t maxSubKey = 0, maxValueName = 0, maxValue = 0;
  for (const auto& sub : key->subkeys) maxSubKey = std::max(maxSubKey, sub->name.size());
  for (const Value& value : key->values) {
    maxValueName = std::max(maxValueName, value.name.size());
    maxValue = std::max(maxValue, value.data.size());
  }
  EmptyClass(lpClass, lpcchClass);
  if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(key->subkeys.size());
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = static_cast<DWORD>(maxSubKey);
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcValues) *lpcValues = static_cast<DWORD>(key->values.size());
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = static_cast<DWORD>(maxValueName);
  if (lpcbMaxValueLen) *lpcbMaxValueLen = static_cast<DWORD>(maxValue);
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  ZeroTime(lpftLastWriteTime);
  return ERROR_SUCCESS;
}

}  // extern "C"
