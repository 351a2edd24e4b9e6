// KW_RegistryKey: one held key and the buffer of the last string or byte query.
#include <cstring>

#include "kw_registry.h"
#include "reg_path.h"

namespace {

// Wraps one registry handle and one LocalAlloc buffer, and releases both when the object ends.
// Opening or creating a key replaces the held one, closing it unless it is a predefined root.
// String and byte queries go through QueryRaw, which puts the value in the buffer, and the caller
// gets a pointer into it rather than a copy. Duplicate and RecurseDeleteKey walk whole subtrees by
// opening a further object for each level. Calls that work on the held key return
// ERROR_INVALID_HANDLE, or FALSE in Duplicate, while no key is held.
bool IsPredefined(HKEY hKey) {
  return hKey == HKEY_CLASSES_ROOT || hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE ||
         hKey == HKEY_USERS;
}

void CloseIfOwned(HKEY hKey) {
  if (hKey != nullptr && !IsPredefined(hKey)) RegCloseKey(hKey);
}

}  // namespace

KW_RegistryKey::KW_RegistryKey() : m_hKey(nullptr), m_pBuffer(nullptr) {}

// Takes the handle over: the destructor closes it unless it is a predefined root, so the caller
// must not close it as well.
KW_RegistryKey::KW_RegistryKey(HKEY hKey) : m_hKey(hKey), m_pBuffer(nullptr) {}

KW_RegistryKey::KW_RegistryKey(const KW_RegistryKey& other) : m_hKey(nullptr), m_pBuffer(nullptr) {
  CopyFrom(other);
}

KW_RegistryKey& KW_RegistryKey::operator=(const KW_RegistryKey& other) {
  if (this != &other) {
    // Releases the old key and buffer first, because CopyFrom overwrites both members without
    // looking at them.
    CloseKey();
    CopyFrom(other);
  }
  return *this;
}

KW_RegistryKey::~KW_RegistryKey() {
  FreeBuffer();
  CloseIfOwned(m_hKey);
}

// A copy opens its own handle to the same key and copies the buffer, so that
// neither object closes or frees what the other still uses.
void KW_RegistryKey::CopyFrom(const KW_RegistryKey& other) {
  m_hKey = nullptr;
  m_pBuffer = nullptr;
  if (other.m_hKey != nullptr) {
    if (IsPredefined(other.m_hKey)) {
      // A predefined root is never closed by this class, so sharing the handle value does no harm.
      m_hKey = other.m_hKey;
    } else {
      HKEY hCopy = nullptr;
      // A null subkey opens the same key again under a new handle. If that fails, the copy simply
      // holds no key, which IsOpen shows.
      if (RegOpenKeyExW(other.m_hKey, nullptr, 0, 0, &hCopy) == ERROR_SUCCESS) m_hKey = hCopy;
    }
  }
  if (other.m_pBuffer != nullptr) {
    // The allocated size is used because the object does not keep the length of the data. It
    // covers the terminator as well.
    const SIZE_T cb = LocalSize(other.m_pBuffer);
    m_pBuffer = LocalAlloc(LPTR, cb);
    if (m_pBuffer != nullptr) memcpy(m_pBuffer, other.m_pBuffer, cb);
  }
}

void KW_RegistryKey::FreeBuffer() {
  if (m_pBuffer != nullptr) LocalFree(m_pBuffer);
  m_pBuffer = nullptr;
}

// Only resets the members; closing and freeing are left to CloseKey and the destructor.
void KW_RegistryKey::InitObject() {
  m_hKey = nullptr;
  m_pBuffer = nullptr;
}

// Swaps the handle without closing anything: the object now owns the new one, and the returned one
// is the caller's to close.
HKEY KW_RegistryKey::HKey(HKEY hKey) {
  HKEY hPrevious = m_hKey;
  m_hKey = hKey;
  return hPrevious;
}

// Takes the pointer over. FreeBuffer will pass it to LocalFree, so it must come from LocalAlloc or
// be null. Unlike HKey, this returns the new value and not the previous one.
void* KW_RegistryKey::Buffer(void* pBuffer) {
  m_pBuffer = pBuffer;
  return m_pBuffer;
}

int KW_RegistryKey::IsOpen() { return m_hKey != nullptr ? 1 : 0; }

LONG KW_RegistryKey::CreateKey(LPCWSTR pszPath, DWORD dwAccess, LPDWORD pdwDisposition) {
  if (m_hKey == nullptr) return ERROR_INVALID_HANDLE;
  return CreateKey(m_hKey, pszPath, dwAccess, pdwDisposition);
}

// Creates or opens the path one component at a time. Keys this call opened on
// the way are closed; the caller's root is never closed, but a key the object
// held before is, since the object owns it.
LONG KW_RegistryKey::CreateKey(HKEY hRoot, LPCWSTR pszPath, DWORD /*dwAccess*/, LPDWORD pdwDisposition) {
  // Checked before the held key is touched, so a bad path leaves the object as it was.
  if (!kwreg::IsValidRelativePath(pszPath)) return KW_REG_BAD_PATH;
  if (hRoot == nullptr) return ERROR_INVALID_HANDLE;

  HKEY hPrevious = m_hKey;
  // When the root is the held key itself it must stay open until the first component has been
  // created below it. If that first step fails, the held key is put back at the end.
  const bool bFromHeld = (hRoot == hPrevious);
  HKEY hCurrent = hRoot;
  bool bOwnCurrent = bFromHeld;  // the held key is ours to close once we move on
  m_hKey = nullptr;
  // Any other held key is given up now, even if the creation fails later.
  if (!bFromHeld) CloseIfOwned(hPrevious);

  LONG lResult = ERROR_SUCCESS;
  const WCHAR* p = pszPath;
  while (*p != u'\0') {
    const WCHAR* end = p;
    while (*end != u'\0' && *end != u'\\') ++end;
    WCHAR szComponent[MAX_PATH];
    const size_t cch = static_cast<size_t>(end - p);
    // The buffer holds 259 characters and the terminator, so a component of 260 is refused.
    // Components created before it stay in the registry.
    if (cch >= MAX_PATH) {
      lResult = ERROR_INVALID_PARAMETER;
      break;
    }
    memcpy(szComponent, p, cch * sizeof(WCHAR));
    szComponent[cch] = u'\0';

    HKEY hNext = nullptr;
    DWORD dwDisposition = 0;
    lResult = RegCreateKeyExW(hCurrent, szComponent, 0, nullptr, 0, 0, nullptr, &hNext, &dwDisposition);
    if (lResult != ERROR_SUCCESS) break;
    // The parent is closed only after its child is open. For "A\B" below a foreign root, A is
    // closed once B is open, while the root stays open.
    if (bOwnCurrent) CloseIfOwned(hCurrent);
    hCurrent = hNext;
    bOwnCurrent = true;
    // Overwritten at each step, so the caller ends up with the result for the last component
    // created or opened.
    if (pdwDisposition != nullptr) *pdwDisposition = dwDisposition;
    // Skips the separator; after one trailing '\' this lands on the terminator and ends the loop.
    p = (*end == u'\\') ? end + 1 : end;
  }
  // The object holds the deepest key created (none when the first failed).
  m_hKey = bOwnCurrent ? hCurrent : nullptr;
  return lResult;
}

LONG KW_RegistryKey::OpenKey(HKEY hRoot, LPCWSTR pszPath, DWORD /*dwAccess*/) {
  if (hRoot == nullptr) return ERROR_INVALID_HANDLE;
  HKEY hNew = nullptr;
  const LONG lResult = RegOpenKeyExW(hRoot, pszPath, 0, 0, &hNew);
  // On failure the object still holds its former key.
  if (lResult != ERROR_SUCCESS) return lResult;
  // The key held before (the parent, for a path below the held key) is the
  // object's own: close it rather than lose the handle.
  CloseIfOwned(m_hKey);
  m_hKey = hNew;
  return ERROR_SUCCESS;
}

LONG KW_RegistryKey::OpenKey(LPCWSTR pszPath, DWORD dwAccess) {
  if (m_hKey == nullptr) return ERROR_INVALID_HANDLE;
  return OpenKey(m_hKey, pszPath, dwAccess);
}

// Pointers handed out by the string and byte queries become invalid here.
LONG KW_RegistryKey::CloseKey() {
  FreeBuffer();
  if (m_hKey == nullptr) return ERROR_SUCCESS;
  if (IsPredefined(m_hKey)) {
    m_hKey = nullptr;
    return ERROR_SUCCESS;
  }
  const LONG lResult = RegCloseKey(m_hKey);
  // If closing fails the handle is kept, so IsOpen still reports 1.
  if (lResult == ERROR_SUCCESS) m_hKey = nullptr;
  return lResult;
}

// Reads into a local variable and leaves the buffer alone, so a text from an earlier query stays
// valid. A value of more than 4 bytes does not fit and gives an error with 0.
LONG KW_RegistryKey::QueryValue(LPCWSTR pszName, LPDWORD pdwValue) {
  if (pdwValue == nullptr) return ERROR_INVALID_PARAMETER;
  *pdwValue = 0;
  if (m_hKey == nullptr) return ERROR_INVALID_HANDLE;
  DWORD dwValue = 0;
  DWORD cb = sizeof(dwValue);
  const LONG lResult = RegQueryValueExW(m_hKey, pszName, nullptr, nullptr, reinterpret_cast<LPBYTE>(&dwValue), &cb);
  *pdwValue = (lResult == ERROR_SUCCESS) ? dwValue : 0;
  return lResult;
}

// Reads the whole value into a new buffer with room for a terminator behind it.
LONG KW_RegistryKey::QueryRaw(LPCWSTR pszName, LPDWORD pdwSize) {
  // Ends the life of the pointer returned by the previous string or byte query, even if this query
  // then fails.
  FreeBuffer();
  *pdwSize = 0;
  if (m_hKey == nullptr) return ERROR_INVALID_HANDLE;
  // The value may grow between asking its size and reading it: try again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD cb = 0;
    LONG lResult = RegQueryValueExW(m_hKey, pszName, nullptr, nullptr, nullptr, &cb);
    if (lResult != ERROR_SUCCESS) return lResult;
    // Rounds the size up to an even number and adds one character: 4 bytes allocate 6, 5 allocate
    // 8, and 0 allocate 2. LPTR zeroes the block, so the text is terminated even when the stored
    // data is not.
    const SIZE_T cbAlloc = (static_cast<SIZE_T>(cb) + 1 + sizeof(WCHAR)) & ~static_cast<SIZE_T>(1);
    m_pBuffer = LocalAlloc(LPTR, cbAlloc);
    if (m_pBuffer == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD cbRead = cb;
    lResult = RegQueryValueExW(m_hKey, pszName, nullptr, nullptr, static_cast<LPBYTE>(m_pBuffer), &cbRead);
    if (lResult == ERROR_MORE_DATA) {
      FreeBuffer();
      continue;
    }
    if (lResult != ERROR_SUCCESS) {
      FreeBuffer();
      return lResult;
    }
    *pdwSize = cbRead;
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

// The text belongs to the object: the caller must not free it, and must copy it to keep it beyond
// the next string or byte query or the closing of the key.
LONG KW_RegistryKey::QueryValue(LPCWSTR pszName, LPWSTR* ppszText) {
  if (ppszText == nullptr) return ERROR_INVALID_PARAMETER;
  *ppszText = nullptr;
  DWORD cb = 0;
  const LONG lResult = QueryRaw(pszName, &cb);
  if (lResult != ERROR_SUCCESS) return lResult;
  *ppszText = static_cast<LPWSTR>(m_pBuffer);  // zero-filled past the data: terminated
  return ERROR_SUCCESS;
}

LONG KW_RegistryKey::QueryValue(LPCWSTR pszName, LPBYTE* ppData, LPDWORD pdwSize) {
  if (ppData == nullptr || pdwSize == nullptr) return ERROR_INVALID_PARAMETER;
  *ppData = nullptr;
  const LONG lResult = QueryRaw(pszName, pdwSize);
  if (lResult != ERROR_SUCCESS) return lResult;
  *ppData = static_cast<LPBYTE>(m_pBuffer);
  return ERROR_SUCCESS;
}

LONG KW_RegistryKey::SetValue(LPCWSTR pszName, LPBYTE pData, DWORD dwSize) {
  if (m_hKey == nullptr) return ERROR_INVALID_HANDLE;
  // A null pointer is accepted only together with size 0, which stores an empty value.
  if (pData == nullptr && dwSize != 0) return ERROR_INVALID_PARAMETER;
  return RegSetValueExW(m_hKey, pszName, 0, REG_BINARY, pData, dwSize);
}

LONG KW_RegistryKey::SetValue(LPCWSTR pszName, DWORD dwValue) {
  if (m_hKey == nullptr) return ERROR_INVALID_HANDLE;
  return RegSetValueExW(m_hKey, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue));
}

LONG KW_RegistryKey::SetValue(LPCWSTR pszName, LPCWSTR pszText) {
  if (m_hKey == nullptr) return ERROR_INVALID_HANDLE;
  if (pszText == nullptr) return ERROR_INVALID_PARAMETER;
  // The terminator is stored too: "abc" counts 4 characters and is written as 8 bytes.
  const size_t cch = wcslen(pszText) + 1;
  // Keeps the byte count computed below within a DWORD.
  if (cch > 0x7FFFFFFFu / sizeof(WCHAR)) return ERROR_INVALID_PARAMETER;
  return RegSetValueExW(m_hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszText),
                        static_cast<DWORD>(cch * sizeof(WCHAR)));
}

// pszName must have room for MAX_PATH characters. The index moves on even after an error, so
// callers must not advance it themselves.
LONG KW_RegistryKey::EnumKey(DWORD& index, LPWSTR pszName) {
  if (pszName == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD cch = MAX_PATH;
  const LONG lResult = (m_hKey == nullptr)
                           ? ERROR_INVALID_HANDLE
                           : RegEnumKeyExW(m_hKey, index, pszName, &cch, nullptr, nullptr, nullptr, nullptr);
  ++index;
  return lResult;
}

LONG KW_RegistryKey::DeleteSubKey(LPCWSTR pszName) {
  if (m_hKey == nullptr) return ERROR_INVALID_HANDLE;
  if (pszName == nullptr || *pszName == u'\0') return ERROR_INVALID_PARAMETER;
  // Only a key without subkeys; whole subtrees go through RecurseDeleteKey.
  HKEY hChild = nullptr;
  LONG lResult = RegOpenKeyExW(m_hKey, pszName, 0, 0, &hChild);
  if (lResult != ERROR_SUCCESS) return lResult;
  DWORD dwSubKeys = 0;
  lResult = RegQueryInfoKeyW(hChild, nullptr, nullptr, nullptr, &dwSubKeys, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr);
  // Our own handle is closed before the key is deleted.
  RegCloseKey(hChild);
  if (lResult != ERROR_SUCCESS) return lResult;
  if (dwSubKeys != 0) return ERROR_ACCESS_DENIED;
  return RegDeleteKeyW(m_hKey, pszName);
}

// Merges into the target: values of the same name are overwritten, and others already there
// remain. The target must not lie below the source, which CopyTree checks beforehand. The first
// failure ends the copy with FALSE and leaves what was copied so far.
int KW_RegistryKey::Duplicate(KW_RegistryKey& target) {
  if (m_hKey == nullptr || target.m_hKey == nullptr) return FALSE;

  // Subkeys first, each copied whole.
  for (DWORD index = 0;;) {
    WCHAR szName[MAX_PATH];
    const LONG lEnum = EnumKey(index, szName);
    if (lEnum == ERROR_NO_MORE_ITEMS) break;
    if (lEnum != ERROR_SUCCESS) return FALSE;
    KW_RegistryKey child;
    if (child.OpenKey(m_hKey, szName, KEY_ALL_ACCESS) != ERROR_SUCCESS) return FALSE;
    KW_RegistryKey targetChild;
    if (targetChild.CreateKey(target.m_hKey, szName, KEY_ALL_ACCESS, nullptr) != ERROR_SUCCESS) return FALSE;
    if (!child.Duplicate(targetChild)) return FALSE;
  }

  // Then the values, with their types and sizes.
  for (DWORD index = 0;; ++index) {
    WCHAR szName[MAX_PATH];
    DWORD cchName = MAX_PATH;
    DWORD dwType = 0;
    DWORD cbData = 0;
    LONG lResult = RegEnumValueW(m_hKey, index, szName, &cchName, nullptr, &dwType, nullptr, &cbData);
    if (lResult == ERROR_NO_MORE_ITEMS) break;
    if (lResult != ERROR_SUCCESS) return FALSE;
    // An empty value still gets one byte, so that a null pointer can only mean lack of memory.
    LPBYTE pData = static_cast<LPBYTE>(LocalAlloc(LPTR, cbData == 0 ? 1 : cbData));
    if (pData == nullptr) return FALSE;
    // The first call replaced the size with the length of the name, so the full room has to be set
    // again.
    cchName = MAX_PATH;
    DWORD cbRead = cbData;
    lResult = RegEnumValueW(m_hKey, index, szName, &cchName, nullptr, &dwType, pData, &cbRead);
    if (lResult == ERROR_SUCCESS)
      lResult = RegSetValueExW(target.m_hKey, szName, 0, dwType, pData, cbRead);
    // Freed before the result is examined, so the error return does not leak it.
    LocalFree(pData);
    if (lResult != ERROR_SUCCESS) return FALSE;
  }
  return TRUE;
}

// Deletes depth first, since a key has to be empty before it goes. The first failure stops the
// work, and subkeys deleted until then stay deleted.
LONG KW_RegistryKey::RecurseDeleteKey(LPCWSTR pszPath) {
  if (m_hKey == nullptr) return ERROR_INVALID_HANDLE;
  if (pszPath == nullptr || *pszPath == u'\0') return ERROR_INVALID_PARAMETER;
  KW_RegistryKey key;
  LONG lResult = key.OpenKey(m_hKey, pszPath, KEY_ALL_ACCESS);
  if (lResult != ERROR_SUCCESS) return lResult;
  for (;;) {
    WCHAR szName[256];
    DWORD cch = 256;
    // Index 0 each time: deleting the first subkey moves the next one into its place, so a rising
    // index would skip keys.
    lResult = RegEnumKeyExW(key.m_hKey, 0, szName, &cch, nullptr, nullptr, nullptr, nullptr);
    if (lResult == ERROR_NO_MORE_ITEMS) break;
    if (lResult != ERROR_SUCCESS) return lResult;
    lResult = key.RecurseDeleteKey(szName);
    if (lResult != ERROR_SUCCESS) return lResult;
  }
  // The handle is released before the key itself is deleted through its parent.
  key.CloseKey();
  return RegDeleteKeyW(m_hKey, pszPath);
}
