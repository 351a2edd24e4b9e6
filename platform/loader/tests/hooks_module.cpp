// Test module "LoaderHooks": counts its DllMain calls in exported counters and,
// like a module that needs another one, loads "LoaderTables" while it attaches.
#include "host/module.h"
#include "windows.h"

extern "C" {

HR_MODULE_EXPORT int g_attachCount = 0;
HR_MODULE_EXPORT int g_detachCount = 0;
HR_MODULE_EXPORT int g_otherReasonCount = 0;
HR_MODULE_EXPORT HINSTANCE g_attachInstance = nullptr;
HR_MODULE_EXPORT LPVOID g_attachReserved = reinterpret_cast<LPVOID>(1);
HR_MODULE_EXPORT WCHAR g_attachFileName[MAX_PATH] = {};
HR_MODULE_EXPORT DWORD g_attachFileNameLength = 0;
HR_MODULE_EXPORT HMODULE g_tablesModule = nullptr;

HR_MODULE_EXPORT BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
  switch (dwReason) {
    case DLL_PROCESS_ATTACH:
      ++g_attachCount;
      g_attachInstance = hInstance;
      g_attachReserved = lpReserved;
      g_attachFileNameLength = GetModuleFileNameW(hInstance, g_attachFileName, MAX_PATH);
      g_tablesModule = LoadLibraryW(u"LoaderTables.dll");
      break;
    case DLL_PROCESS_DETACH:
      ++g_detachCount;
      if (g_tablesModule != nullptr) FreeLibrary(g_tablesModule);
      g_tablesModule = nullptr;
      break;
    default:
      ++g_otherReasonCount;
      break;
  }
  return TRUE;
}

HR_MODULE_EXPORT int HooksAnswer() { return 42; }

}  // extern "C"
