// LoadStringW: the string table a module exports (HR_MODULE_STRINGS).
#include <cstring>

#include "host/module.h"
#include "moduletable.h"
#include "winerror.h"
#include "winloader.h"

using namespace host::loader;

int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (lpBuffer == nullptr || cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A string that is not there leaves the caller's buffer as it was.
  bool hasTable = false;
  const char16_t* text = nullptr;
  const bool known = WithModule(hInstance, [&](const ModuleView& view) {
    const auto* table = static_cast<const host::module::StringTable*>(
        FindOwnSymbol(view.linkMap, host::module::kStringTableSymbol));
    if (table == nullptr || table->magic != host::module::kStringTableMagic || table->entries == nullptr) return;
    hasTable = true;
    for (uint32_t i = 0; i < table->count; ++i)
      if (table->entries[i].id == uID) text = table->entries[i].text;
  });
  if (!known) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (text == nullptr) {
    SetLastError(hasTable ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  const size_t length = std::char_traits<char16_t>::length(text);
  if (cchBufferMax == 0) {
    // The OS's form: lpBuffer receives a read-only pointer to the text itself.
    const WCHAR* pointer = text;
    std::memcpy(lpBuffer, &pointer, sizeof(pointer));
    return static_cast<int>(length);
  }
  const size_t copied = length < static_cast<size_t>(cchBufferMax) ? length : static_cast<size_t>(cchBufferMax) - 1;
  std::memcpy(lpBuffer, text, copied * sizeof(WCHAR));
  lpBuffer[copied] = u'\0';
  return static_cast<int>(copied);
}
