// CVekBinding: the program's one binding of modembridge. It loads the bridge
// by name and resolves the bridge's bound functions (vekbindnames.h) into one
// entry each; the program calls 23 of them with the signatures the bridge
// declares.
#pragma once

#include <atomic>

#include <windows.h>

#include <vekbindnames.h>
#include <vekbridge.h>
#include <vekcdma.h>
#include <vekprovision.h>

#define PROV_BRIDGE_MODULE u"modembridge.dll"

class CVekBinding {
 public:
  // Loads the module and resolves every name; a name that cannot be resolved
  // is reported on the debug output and its entry stays empty.
  explicit CVekBinding(LPCWSTR pszModule = PROV_BRIDGE_MODULE);
  // Unloads the module and clears every entry.
  ~CVekBinding();
  CVekBinding(const CVekBinding&) = delete;
  CVekBinding& operator=(const CVekBinding&) = delete;

  BOOL IsLoaded() const { return m_bLoaded; }
  // How many of the functions were resolved.
  size_t BoundCount() const;

  // Calls a bound function through its entry; a call through an empty entry,
  // or with the module not loaded, answers VEK_RCODE_FAILED as a failed call
  // would. The result is kept as the last result.
  template <typename TFn, typename... TArgs>
  VEK_RCODE Call(FARPROC pfn, TArgs... args) {
    VEK_RCODE rc = VEK_RCODE_FAILED;
    if (m_bLoaded && pfn != nullptr) rc = reinterpret_cast<TFn>(pfn)(args...);
    m_dwLastResult.store(static_cast<DWORD>(rc));
    return rc;
  }
  DWORD LastResult() const { return m_dwLastResult.load(); }

  // The module is a TZ58 module, whose OMA sessions run through the OMA
  // extension functions.
  std::atomic<BOOL> m_bOmaEx{FALSE};
  // ConnectModem succeeded and DisconnectModem has not run since.
  std::atomic<BOOL> m_bConnected{FALSE};

#define PROV_BRIDGE_SLOT(name) FARPROC mpFn##name = nullptr;
  VEK_BOUND_FUNCTIONS(PROV_BRIDGE_SLOT)
#undef PROV_BRIDGE_SLOT

 private:
  void ClearEntries();

  HMODULE m_hModule = nullptr;
  BOOL m_bLoaded = FALSE;
  std::atomic<DWORD> m_dwLastResult{0};
};

// A call of the bridge function `name` through the binding, with the
// signature the bridge declares for it.
#define VEK_CALL(binding, name, ...) (binding).Call<decltype(&name)>((binding).mpFn##name __VA_OPT__(, ) __VA_ARGS__)
