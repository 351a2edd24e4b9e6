// The runtime: per-thread initialisation, the class objects of in-process
// servers registered under HKEY_CLASSES_ROOT, and unloading unused servers.
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "host/com.h"
#include "objbase.h"
#include "winloader.h"
#include "winreg.h"

namespace {

// Per thread: how many successful CoInitializeEx calls are not yet matched.
thread_local int t_initCount = 0;

struct Server {
  HMODULE module;
  std::u16string name;
  LPFNCANUNLOADNOW canUnloadNow;  // null: the module stays
};

// The servers the runtime holds one loader reference on. Lock order: taken
// alone; the only call that runs under it is a server's DllCanUnloadNow (no
// loader call, no FreeLibrary).
std::mutex& ServersLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<Server>& Servers() {
  static auto* servers = new std::vector<Server>;
  return *servers;
}

// The longest module value read from the registry, in characters.
constexpr DWORD kMaxServerChars = MAX_PATH;

// The module that HKEY_CLASSES_ROOT names for the class; false when none.
bool ServerModuleOf(const CLSID& clsid, std::u16string* module) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, host::com::InprocServerKey(clsid).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  WCHAR text[kMaxServerChars + 1] = {};
  DWORD type = 0;
  DWORD bytes = kMaxServerChars * sizeof(WCHAR);
  const LONG result = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  std::u16string value(text, bytes / sizeof(WCHAR));
  value = value.substr(0, value.find(u'\0'));
  // Only the module's name counts: it is loaded from the module folder.
  const size_t slash = value.find_last_of(u"\\/");
  if (slash != std::u16string::npos) value.erase(0, slash + 1);
  if (value.empty()) return false;
  *module = value;
  return true;
}

// After the caller's own reference was used: the runtime keeps one reference
// per module, so the caller's goes to the table when it holds none, else back.
void KeepServer(HMODULE module, const std::u16string& name) {
  auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddressW(module, u"DllCanUnloadNow"));
  bool held = false;
  {
    std::lock_guard<std::mutex> guard(ServersLock());
    for (const Server& server : Servers()) held = held || server.module == module;
    if (!held) Servers().push_back(Server{module, name, canUnload});
  }
  if (held) FreeLibrary(module);
}

HRESULT CallServerExport(const std::u16string& name, LPCWSTR exportName) {
  HMODULE module = LoadLibraryW(name.c_str());
  if (module == nullptr) return CO_E_DLLNOTFOUND;
  auto proc = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddressW(module, exportName));
  const HRESULT result = proc != nullptr ? proc() : CO_E_ERRORINDLL;
  FreeLibrary(module);
  return result;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  if (dwCoInit != COINIT_MULTITHREADED && dwCoInit != COINIT_APARTMENTTHREADED) return E_INVALIDARG;
  return t_initCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (t_initCount > 0) --t_initCount;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (t_initCount == 0) return CO_E_NOTINITIALIZED;
  std::u16string name;
  if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0 || !ServerModuleOf(rclsid, &name)) return REGDB_E_CLASSNOTREG;
  // The caller's own reference keeps the module while its export runs, even
  // when another thread frees unused servers meanwhile.
  HMODULE module = LoadLibraryW(name.c_str());
  if (module == nullptr) return CO_E_DLLNOTFOUND;
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddressW(module, u"DllGetClassObject"));
  if (getClassObject == nullptr) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  const HRESULT result = getClassObject(rclsid, riid, ppv);
  if (FAILED(result)) *ppv = nullptr;
  KeepServer(module, name);
  return result;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT result = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(result)) return result;
  if (factory == nullptr) return E_UNEXPECTED;
  result = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  if (FAILED(result)) *ppv = nullptr;
  return result;
}

void CoFreeUnusedLibraries() {
  std::vector<HMODULE> unused;
  {
    // The check and the removal are one step under the lock: a class object
    // asked for meanwhile keeps its own reference until the table has one.
    std::lock_guard<std::mutex> guard(ServersLock());
    auto& servers = Servers();
    for (auto it = servers.begin(); it != servers.end();) {
      if (it->canUnloadNow != nullptr && it->canUnloadNow() == S_OK) {
        unused.push_back(it->module);
        it = servers.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (HMODULE module : unused) FreeLibrary(module);
}

LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb == 0 ? 1 : cb); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

namespace host::com {

std::u16string ClassKey(const CLSID& clsid) {
  WCHAR text[GUID_STRING_CHARS];
  StringFromGUID2(clsid, text, GUID_STRING_CHARS);
  return u"CLSID\\" + std::u16string(text);
}

std::u16string InprocServerKey(const CLSID& clsid) { return ClassKey(clsid) + u"\\InprocServer32"; }

HRESULT RegisterServer(const std::u16string& module) { return CallServerExport(module, u"DllRegisterServer"); }

HRESULT UnregisterServer(const std::u16string& module) { return CallServerExport(module, u"DllUnregisterServer"); }

std::vector<std::u16string> LoadedServers() {
  std::lock_guard<std::mutex> guard(ServersLock());
  std::vector<std::u16string> names;
  for (const Server& server : Servers()) names.push_back(server.name);
  return names;
}

}  // namespace host::com
