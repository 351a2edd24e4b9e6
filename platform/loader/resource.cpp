// FindResourceW, LoadResource, LockResource, SizeofResource: the resource
// table a module exports (HR_MODULE_RESOURCES, host/resource.h).
#include "host/resource.h"
#include "moduletable.h"
#include "text.h"
#include "winerror.h"
#include "winuser.h"

using namespace host::loader;

namespace {

// Gives the module's table only if its magic matches and it has entries, so callers can index
// entries up to count without further checks. Each caller runs it inside a WithModule callback.
const host::resource::Table* TableOf(const ModuleView& view) {
  const auto* table =
      static_cast<const host::resource::Table*>(FindOwnSymbol(view.linkMap, host::resource::kTableSymbol));
  if (table == nullptr || table->magic != host::resource::kTableMagic || table->entries == nullptr) return nullptr;
  return table;
}

// A resource name: an ordinal, "#123" (the same ordinal), or a text.
struct Name {
  // Selects the valid member: id when true, text when false.
  bool isId = false;
  uint16_t id = 0;
  std::u16string text;
};

bool ReadName(LPCWSTR name, Name* out) {
  if (name == nullptr) return false;
  // Null is turned away above because its value, 0, would pass this test as ordinal 0.
  if (IS_INTRESOURCE(name)) {
    out->isId = true;
    out->id = static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(name));
    return true;
  }
  const auto text = BoundedText(name, 256);
  if (!text || text->empty()) return false;
  // A lone "#" is not a number and stays a text name.
  if ((*text)[0] == u'#' && text->size() > 1) {
    uint32_t value = 0;
    for (size_t i = 1; i < text->size(); ++i) {
      const char16_t c = (*text)[i];
      // Testing value before it grows keeps the arithmetic from wrapping: it is at most 65535
      // here, so at most 655359 afterwards. "#65536" leaves the loop and fails the check below;
      // "#655360" fails here at its last digit.
      if (c < u'0' || c > u'9' || value > 0xFFFF) return false;
      value = value * 10 + (c - u'0');
    }
    if (value > 0xFFFF) return false;
    out->isId = true;
    out->id = static_cast<uint16_t>(value);
    return true;
  }
  out->text = std::u16string(*text);
  return true;
}

bool NameMatches(const host::resource::Entry& entry, const Name& name) {
  // An entry with a text name never matches an ordinal, even if its id is equal.
  if (name.isId) return entry.name == nullptr && entry.id == name.id;
  return entry.name != nullptr && SameNoCase(entry.name, name.text);
}

// The entry that hResInfo names in the module's table, or null.
const host::resource::Entry* EntryOf(HMODULE hModule, HRSRC hResInfo, bool* moduleKnown) {
  // The handle is only compared with the addresses of this module's entries and is not
  // dereferenced, so a handle that belongs to another module gives null.
  const host::resource::Entry* found = nullptr;
  *moduleKnown = WithModule(hModule, [&](const ModuleView& view) {
    const auto* table = TableOf(view);
    if (table == nullptr) return;
    for (uint32_t i = 0; i < table->count; ++i)
      if (reinterpret_cast<HRSRC>(const_cast<host::resource::Entry*>(&table->entries[i])) == hResInfo)
        found = &table->entries[i];
  });
  return found;
}

}  // namespace

HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  Name name;
  if (!ReadName(lpName, &name) || lpType == nullptr || !IS_INTRESOURCE(lpType)) {
    // A text type reports ERROR_RESOURCE_TYPE_NOT_FOUND even when the name is bad as well; a null
    // type, or a bad name with an integer type, is an invalid parameter.
    SetLastError(lpType != nullptr && !IS_INTRESOURCE(lpType) ? ERROR_RESOURCE_TYPE_NOT_FOUND
                                                               : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto type = static_cast<uint16_t>(reinterpret_cast<ULONG_PTR>(lpType));
  const host::resource::Entry* found = nullptr;
  bool hasTable = false;
  bool hasType = false;
  const bool known = WithModule(hModule, [&](const ModuleView& view) {
    const auto* table = TableOf(view);
    if (table == nullptr) return;
    hasTable = true;
    for (uint32_t i = 0; i < table->count && found == nullptr; ++i) {
      const auto& entry = table->entries[i];
      if (entry.type != type) continue;
      // Set before the name is compared, so that a miss can tell a missing name from a missing
      // type.
      hasType = true;
      if (NameMatches(entry, name)) found = &entry;
    }
  });
  if (!known) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (found == nullptr) {
    SetLastError(!hasTable ? ERROR_RESOURCE_DATA_NOT_FOUND
                           : (hasType ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND));
    return nullptr;
  }
  // The handle is the entry's address in the module's table, which is what EntryOf later searches
  // for.
  return reinterpret_cast<HRSRC>(const_cast<host::resource::Entry*>(found));
}

HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
  bool known = false;
  const auto* entry = EntryOf(hModule, hResInfo, &known);
  if (entry == nullptr) {
    SetLastError(known ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Points straight at the entry's bytes; nothing is allocated or copied.
  return const_cast<uint8_t*>(entry->data);
}

// LoadResource already returned the address of the data.
LPVOID LockResource(HGLOBAL hResData) { return hResData; }

DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  bool known = false;
  const auto* entry = EntryOf(hModule, hResInfo, &known);
  if (entry == nullptr) {
    SetLastError(known ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return entry->size;
}

// FALSE means success for this call; LoadResource leaves nothing to free.
BOOL FreeResource(HGLOBAL) { return FALSE; }

namespace host::resource {

// Counts the bytes from data to the end of the resource that contains it, or 0 if none does. For a
// resource at 0x1000 of size 0x40, 0x1010 gives 0x30, and 0x1040 is already outside.
size_t BytesFrom(const void* data) {
  if (data == nullptr) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  size_t bytes = 0;
  auto look = [&](const ModuleView& view) {
    const auto* table = TableOf(view);
    if (table == nullptr) return;
    for (uint32_t i = 0; i < table->count; ++i) {
      const auto& entry = table->entries[i];
      if (entry.data != nullptr && p >= entry.data && p < entry.data + entry.size)
        bytes = static_cast<size_t>(entry.data + entry.size - p);
    }
  };
  // The handles are copied under tableLock and the lock is dropped before WithModule runs. If a
  // handle is no longer known by then, look does not run and bytes stays 0.
  std::vector<HMODULE> modules;
  {
    LoaderState& state = State();
    std::lock_guard lock(state.tableLock);
    for (const auto& [handle, module] : state.modules)
      if (module.attached) modules.push_back(handle);
  }
  for (HMODULE module : modules) {
    WithModule(module, look);
    // A match leaves at least one byte, so 0 can stand for "not found".
    if (bytes != 0) return bytes;
  }
  // The null module is tried last, only when no attached module holds the address.
  WithModule(nullptr, look);
  return bytes;
}

}  // namespace host::resource
