// Test module "LoaderWorker": a global of its own, a thread routine that runs
// until its event is set, and a shared twin ("LoaderSharedWorker") that every
// process uses as one instance.
#include "host/module.h"
#include "windows.h"

#ifdef LOADER_WORKER_SHARED
HR_MODULE_SHARED();
#endif

extern "C" {

HR_MODULE_EXPORT int g_value = 0;

HR_MODULE_EXPORT int* WorkerValue() { return &g_value; }

HR_MODULE_EXPORT DWORD WorkerWaits(LPVOID event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 7;
}

}  // extern "C"
