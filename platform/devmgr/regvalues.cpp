// Small readers of registry values for the device manager.
#include "regvalues.h"

#include <vector>

namespace host::devmgr {

// Reads and writes typed registry values and holds keys open for a scope. ReadString asks for the
// size first, then fetches the bytes and cuts the text at the first null; the readers turn each
// failure into an empty optional, while the writers and KeyScope::Open hand back the registry's
// own code.
std::optional<std::u16string> ReadString(HKEY key, const char16_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  // The two extra bytes keep the buffer non-empty for a value of size 0.
  std::vector<BYTE> data(size + sizeof(WCHAR));
  if (RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
  // An odd trailing byte is dropped: 7 bytes give 3 units.
  std::u16string text(size / sizeof(WCHAR), u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  const size_t end = text.find(u'\0');
  if (end != std::u16string::npos) text.resize(end);
  return text;
}

std::optional<DWORD> ReadDword(HKEY key, const char16_t* name) {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS)
    return std::nullopt;
  // A REG_DWORD stored with only 2 bytes is refused too, not padded.
  if (type != REG_DWORD || size != sizeof(value)) return std::nullopt;
  return value;
}

LONG WriteString(HKEY key, const char16_t* name, const std::u16string& text) {
  // The size is in bytes and counts the terminator: "TST1:" is written as 12 bytes.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

LONG WriteDword(HKEY key, const char16_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

KeyScope::~KeyScope() {
  if (m_key != nullptr) RegCloseKey(m_key);
}

LONG KeyScope::Open(const std::u16string& path) {
  if (m_key != nullptr) {
    RegCloseKey(m_key);
    // Cleared so that the destructor does not close the old key again if the new open fails.
    m_key = nullptr;
  }
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &m_key);
}

}  // namespace host::devmgr
