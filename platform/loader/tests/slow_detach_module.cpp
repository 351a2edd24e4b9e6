// Test module "LoaderSlowDetach": its detach tells the named event
// "loader_detaching" and waits for "loader_detach_release" (when the test made
// them), as a module whose detach waits for work of its own. Each instance
// counts its own attaches.
#include "host/module.h"
#include "windows.h"

namespace {
int g_attaches = 0;  // this instance's
}

extern "C" {

HR_MODULE_EXPORT BOOL DllMain(HINSTANCE, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) ++g_attaches;
  if (dwReason != DLL_PROCESS_DETACH) return TRUE;
  HANDLE detaching = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"loader_detaching");
  HANDLE release = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"loader_detach_release");
  if (detaching != nullptr) SetEvent(detaching);
  if (release != nullptr) WaitForSingleObject(release, INFINITE);
  if (detaching != nullptr) CloseHandle(detaching);
  if (release != nullptr) CloseHandle(release);
  return TRUE;
}

HR_MODULE_EXPORT int SlowDetachAttaches() { return g_attaches; }

}  // extern "C"
