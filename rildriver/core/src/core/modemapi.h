// CModemApiTable: the modem bridge's C functions, bound by name at run time.
// A name the bridge does not export leaves its pointer empty; every caller
// tests the pointer before the call.
#pragma once

#include <cstddef>

#include <windows.h>

#include "modemapi_names.h"

// The bridge's module name.
#define RADIO_BRIDGE_MODULE u"modembridge.dll"

// Looks the name up; a missing one is reported on the debugger output
// ("GetProcAddress failed for: %s Reason = %d \r\n"), not in the log.
FARPROC GetProcAddressChecked(HMODULE hModule, LPCWSTR pszName);

class CModemApiTable {
 public:
  // Binds RADIO_BRIDGE_MODULE.
  CModemApiTable();
  // Binds the named module (tests bind their own stand-in).
  explicit CModemApiTable(LPCWSTR pszModule);
  ~CModemApiTable();
  CModemApiTable(const CModemApiTable&) = delete;
  CModemApiTable& operator=(const CModemApiTable&) = delete;

  // Frees the module when this table loaded it and empties every pointer.
  void Clear();
  // Clear, then load the module and bind every name. Always 1: a missing
  // module leaves every pointer empty.
  int Load(LPCWSTR pszModule);

  HMODULE GetModule() const { return m_hModule; }
  // How many of the functions are bound.
  size_t BoundCount() const;

  // One entry of the name table: the exported name and its slot.
  struct Entry {
    const char16_t* pszName;
    FARPROC CModemApiTable::*pSlot;
  };
  static const Entry* Entries(size_t* pcEntries);

#define RADIO_BRIDGE_SLOT(name) FARPROC mpFn##name;
  RADIO_BRIDGE_FUNCTIONS(RADIO_BRIDGE_SLOT)
#undef RADIO_BRIDGE_SLOT

 private:
  void EmptyPointers();

  HMODULE m_hModule;
  BYTE m_bLoaded;  // set before the load is tried: this table owns the module
};

// A bound function cast to its signature; NULL when it is not bound.
template <typename TFn>
TFn BridgeFn(FARPROC pfn) {
  return reinterpret_cast<TFn>(pfn);
}
