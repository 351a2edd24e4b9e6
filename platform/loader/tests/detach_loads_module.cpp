// Test modules "LoaderDetachLoads", "LoaderDetachEnd", "LoaderDetachPing" and
// "LoaderDetachPong": each sets the named event "detached <its name>" when it
// hears its detach, then loads the module that LOADER_DETACH_LOADS names (none
// for "LoaderDetachEnd") and keeps that reference, as a module that needs
// another one to shut down. "LoaderDetachLoads" names "LoaderDetachEnd"; Ping
// and Pong name each other, so a process's end that follows every such load
// never runs out of detaches.
#include "host/module.h"
#include "windows.h"

extern "C" HR_MODULE_EXPORT BOOL DllMain(HINSTANCE, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_DETACH) {
    if (HANDLE heard = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"detached " LOADER_DETACH_SELF)) {
      SetEvent(heard);
      CloseHandle(heard);
    }
    if (const char16_t* next = LOADER_DETACH_LOADS) LoadLibraryW(next);
  }
  return TRUE;
}
