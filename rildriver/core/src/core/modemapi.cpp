// Run-time binding of the modem bridge's C functions.
#include "modemapi.h"

#include <commonkit.h>

#include "util.h"

namespace {

// The preprocessor joins u"" with the stringized name into one UTF-16 literal, and the same name
// forms the slot: X gives {u"X", &CModemApiTable::mpFnX}. The class declares its slots from the
// same list, so a name and its pointer cannot drift apart.
#define RADIO_BRIDGE_ENTRY(name) {u"" #name, &CModemApiTable::mpFn##name},
const CModemApiTable::Entry kEntries[] = {RADIO_BRIDGE_FUNCTIONS(RADIO_BRIDGE_ENTRY)};
#undef RADIO_BRIDGE_ENTRY
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == RADIO_BRIDGE_FUNCTION_COUNT, "one entry per bridge function");

}  // namespace

FARPROC GetProcAddressChecked(HMODULE hModule, LPCWSTR pszName) {
  FARPROC pfn = GetProcAddressW(hModule, pszName);
  if (!pfn) {
    WCHAR szLine[256];
    SafeWcsFormat(szLine, 256, u"GetProcAddress failed for: %s Reason = %d \r\n", pszName, (int)GetLastError());
    OutputDebugStringW(szLine);
  }
  return pfn;
}

CModemApiTable::CModemApiTable() : CModemApiTable(RADIO_BRIDGE_MODULE) {}

CModemApiTable::CModemApiTable(LPCWSTR pszModule) : m_hModule(NULL), m_bLoaded(0) {
  // The slots start out uninitialized, and Clear empties them only after freeing a module, so they
  // are emptied here first.
  EmptyPointers();
  Clear();
  Load(pszModule);
}

CModemApiTable::~CModemApiTable() { Clear(); }

const CModemApiTable::Entry* CModemApiTable::Entries(size_t* pcEntries) {
  if (pcEntries) *pcEntries = sizeof(kEntries) / sizeof(kEntries[0]);
  return kEntries;
}

void CModemApiTable::EmptyPointers() {
  for (const Entry& entry : kEntries) this->*entry.pSlot = NULL;
}

// Does nothing without a module handle, so a second call is harmless. The pointers are emptied
// with the module because they would otherwise lead into unloaded code.
void CModemApiTable::Clear() {
  if (m_hModule && m_bLoaded == 1) {
    FreeLibrary(m_hModule);
    m_hModule = NULL;
    m_bLoaded = 0;
    EmptyPointers();
  }
}

int CModemApiTable::Load(LPCWSTR pszModule) {
  Clear();
  EmptyPointers();
  m_bLoaded = 1;
  m_hModule = LoadLibraryW(pszModule);
  if (!m_hModule) {
    KWLOG_W(u"CModemApiTable::Load: %s is not loaded (error %d)", pszModule, (int)GetLastError());
    return 1;
  }
  // A failed lookup stores NULL and the loop goes on, so a module lacking some names is still
  // bound in part.
  for (const Entry& entry : kEntries) this->*entry.pSlot = GetProcAddressChecked(m_hModule, entry.pszName);
  return 1;
}

size_t CModemApiTable::BoundCount() const {
  size_t cBound = 0;
  for (const Entry& entry : kEntries) {
    if (this->*entry.pSlot) ++cBound;
  }
  return cBound;
}
