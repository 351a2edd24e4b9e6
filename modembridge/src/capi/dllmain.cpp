// Load and unload hook of the module.
#include "bridgestate.h"
#include "veknotify.h"

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    OutputDebugStringW(u"modembridge dll is attached to a process\r\n");
    CVekNotify::AllowWorkers();
  } else if (dwReason == DLL_PROCESS_DETACH) {
    // The code of the callbacks goes away with the module: OrloApi must not
    // call them any more, and no worker or callback may still run in it (also
    // after a shutdown, which withdrew the callbacks but cannot stop one that
    // had begun). The wait is for their end, however long it takes: a bound
    // of the handset's clock would let the module go under a worker that a
    // busy machine had not yet run.
    if (g_VekOrloDll.IsInitialized()) {
      g_VekOrloDll.SetDeviceRemovalCallback(nullptr);
      g_VekOrloDll.DisableCallbacks();
    }
    CVekNotify::JoinWorkersForUnload();
  }
  return TRUE;
}
