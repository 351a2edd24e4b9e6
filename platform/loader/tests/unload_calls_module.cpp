// Test module "LoaderUnloadCalls" (see unload_calls.h): its global destructor
// calls the loader and waits for another thread's call while FreeLibrary
// unmaps the module.
#include "host/module.h"
#include "unload_calls.h"

namespace {

UnloadCalls* g_calls = nullptr;

struct CallsAsItGoes {
  ~CallsAsItGoes() {
    if (g_calls == nullptr) return;
    SetEvent(g_calls->unmapping);
    WaitForSingleObject(g_calls->calling, INFINITE);
    g_calls->found = GetModuleHandleW(g_calls->asked);
    g_calls->waitedFor = WaitForSingleObject(g_calls->called, INFINITE) == WAIT_OBJECT_0;
  }
} g_callsAsItGoes;

}  // namespace

extern "C" HR_MODULE_EXPORT void UnloadCallsArm(UnloadCalls* calls) { g_calls = calls; }
