// GetProcAddressW / GetProcAddress: exports by name and by ordinal.
#include <cstdint>
#include <string>

#include "host/module.h"
#include "moduletable.h"
#include "text.h"
#include "winerror.h"
#include "winloader.h"

namespace host::loader {
namespace {

// Limit passed to BoundedText for wide names; a name it gives no text for fails with
// ERROR_PROC_NOT_FOUND before the module is looked at.
constexpr size_t kMaxProcName = 1024;

// The name that the module's ordinal table gives `ordinal`, or NULL. Call with
// tableLock held (inside WithModule).
const char* NameOfOrdinal(const ModuleView& view, uint16_t ordinal) {
  const auto* table = static_cast<const host::module::OrdinalTable*>(
      FindOwnSymbol(view.linkMap, host::module::kOrdinalTableSymbol));
  if (table == nullptr || table->magic != host::module::kOrdinalTableMagic || table->entries == nullptr) return nullptr;
  // Ordinals are 16 bits wide, so the scan stops after 65536 entries even if count is larger. The
  // first entry with the ordinal wins.
  for (uint32_t i = 0; i < table->count && i <= 0xFFFF; ++i)
    if (table->entries[i].ordinal == ordinal) return table->entries[i].name;
  return nullptr;
}

// ordinal 0 means "by name".
FARPROC Find(HMODULE hModule, const char* name, uintptr_t ordinal) {
  void* address = nullptr;
  // WithModule's result tells an unknown handle from a missing export, which both leave address
  // null but set different errors.
  const bool known = WithModule(hModule, [&](const ModuleView& view) {
    const char* symbol = ordinal != 0 ? NameOfOrdinal(view, static_cast<uint16_t>(ordinal)) : name;
    if (symbol != nullptr && symbol[0] != '\0') address = FindOwnSymbol(view.linkMap, symbol);
  });
  if (!known) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (address == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(address);
}

// A value below 0x10000 is the ordinal itself: 0x0005 means ordinal 5, while 0x10000 is taken as a
// pointer to text. Null passes too and reaches Find as ordinal 0 with a null name, so no symbol is
// looked up.
bool IsOrdinal(const void* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

}  // namespace
}  // namespace host::loader

using namespace host::loader;

FARPROC GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName) {
  if (IsOrdinal(lpProcName)) return Find(hModule, nullptr, reinterpret_cast<uintptr_t>(lpProcName));
  const auto text = BoundedText(lpProcName, kMaxProcName);
  if (!text) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  const std::string name = ToUtf8(*text);
  return Find(hModule, name.c_str(), 0);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (IsOrdinal(lpProcName)) return Find(hModule, nullptr, reinterpret_cast<uintptr_t>(lpProcName));
  return Find(hModule, lpProcName, 0);
}
