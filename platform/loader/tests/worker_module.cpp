// Test module "LoaderWorker": a global of its own, a thread routine that runs
// until its event is set, one whose thread goes on running the module's code
// after the routine has returned (a per-thread object's destructor, held until
// an event), a detach that may wait for a thread, and a shared twin
// ("LoaderSharedWorker") that every process uses as one instance.
#include "host/module.h"
#include "windows.h"
#include "worker_end.h"

namespace {

struct HoldsTheEnd {
  WorkerEnd* end = nullptr;
  ~HoldsTheEnd() {
    if (end == nullptr) return;
    SetEvent(end->started);
    WaitForSingleObject(end->go, INFINITE);
    SetEvent(end->ended);
  }
};
thread_local HoldsTheEnd t_holdsTheEnd;

// Set by WorkerDetachWaits: the detach sets the first event, then waits for the thread.
HANDLE g_detachBegan = nullptr;
HANDLE g_detachWaitsFor = nullptr;

}  // namespace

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

HR_MODULE_EXPORT void WorkerDetachWaits(HANDLE began, HANDLE thread) {
  g_detachBegan = began;
  g_detachWaitsFor = thread;
}

HR_MODULE_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH && g_detachWaitsFor != nullptr) {
    SetEvent(g_detachBegan);
    WaitForSingleObject(g_detachWaitsFor, INFINITE);
  }
  return TRUE;
}

HR_MODULE_EXPORT DWORD WorkerEndsLate(LPVOID end) {
  t_holdsTheEnd.end = static_cast<WorkerEnd*>(end);
  return 8;
}

}  // extern "C"
