// Small readers of registry values for the device manager.
#pragma once

#include <optional>
#include <string>

#include "winreg.h"

namespace host::devmgr {

// A REG_SZ/REG_EXPAND_SZ value without its terminator; nothing when the value is
// missing or of another type.
std::optional<std::u16string> ReadString(HKEY key, const char16_t* name);
// A REG_DWORD value; nothing when missing or of another type or size.
std::optional<DWORD> ReadDword(HKEY key, const char16_t* name);

LONG WriteString(HKEY key, const char16_t* name, const std::u16string& text);
LONG WriteDword(HKEY key, const char16_t* name, DWORD value);

// Opens a key below HKEY_LOCAL_MACHINE that must exist; closes it on scope exit.
class KeyScope {
 public:
  KeyScope() = default;
  ~KeyScope();
  KeyScope(const KeyScope&) = delete;
  KeyScope& operator=(const KeyScope&) = delete;
  LONG Open(const std::u16string& path);
  HKEY get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

}  // namespace host::devmgr
