// Run-time binding of modembridge's C functions.
#include "binding.h"

#include "provisioner.h"

namespace {

// Loads the bridge library and fills one function slot of CVekBinding for each name in
// VEK_BOUND_FUNCTIONS. The table pairs a name with a pointer to its member, so resolving, clearing
// and counting are each one loop over kEntries.
struct BindingEntry {
  const char16_t* pszName;
  FARPROC CVekBinding::*pSlot;
};

// The empty u"" in front makes the whole name a UTF-16 literal, as adjacent literals share the
// prefix.
#define PROV_BRIDGE_ENTRY(name) {u"" #name, &CVekBinding::mpFn##name},
const BindingEntry kEntries[] = {VEK_BOUND_FUNCTIONS(PROV_BRIDGE_ENTRY)};
#undef PROV_BRIDGE_ENTRY
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == VEK_BOUND_FUNCTION_COUNT, "one entry per bound function");

}  // namespace

CVekBinding::CVekBinding(LPCWSTR pszModule) {
  m_hModule = LoadLibraryW(pszModule);
  if (m_hModule == nullptr) {
    ToolTrace(u"provisioner::Failed to load %s, error = %d \r\n", pszModule, (int)GetLastError());
    return;
  }
  m_bLoaded = TRUE;
  for (const BindingEntry& entry : kEntries) {
    FARPROC pfn = GetProcAddressW(m_hModule, entry.pszName);
    if (pfn == nullptr) ToolTrace(u"GetProcAddress failed for: %s Reason = %d \r\n", entry.pszName, (int)GetLastError());
    this->*entry.pSlot = pfn;
  }
}

CVekBinding::~CVekBinding() {
  if (m_hModule != nullptr) FreeLibrary(m_hModule);
  m_hModule = nullptr;
  m_bLoaded = FALSE;
  // The addresses point into the unloaded library, so no slot may keep one.
  ClearEntries();
}

void CVekBinding::ClearEntries() {
  for (const BindingEntry& entry : kEntries) this->*entry.pSlot = nullptr;
}

size_t CVekBinding::BoundCount() const {
  size_t cBound = 0;
  for (const BindingEntry& entry : kEntries) {
    if (this->*entry.pSlot != nullptr) ++cBound;
  }
  return cBound;
}
