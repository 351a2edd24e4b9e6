// Test module "LoaderUnmapWaits" (see unmap_waits.h): its global destructor
// waits for another thread while FreeLibrary unmaps the module.
#include "host/module.h"
#include "unmap_waits.h"

namespace {

UnmapWaits* g_waits = nullptr;

DWORD WINAPI Ends(LPVOID) { return 0; }

struct WaitsAsItGoes {
  ~WaitsAsItGoes() {
    if (g_waits == nullptr) return;
    if (g_waits->how == UnmapWaits::kStartsAThread) {
      const HANDLE thread = CreateThread(nullptr, 0, Ends, nullptr, 0, nullptr);
      if (thread == nullptr) return;
      g_waits->waitedFor = WaitForSingleObject(thread, INFINITE) == WAIT_OBJECT_0;
      CloseHandle(thread);
    } else {
      {
        std::lock_guard lock(g_waits->lock);
        g_waits->unmapping = true;
      }
      g_waits->changed.notify_all();
      g_waits->waitedFor = WaitForSingleObject(g_waits->waited, INFINITE) == WAIT_OBJECT_0;
    }
  }
} g_waitsAsItGoes;

}  // namespace

extern "C" HR_MODULE_EXPORT void UnmapWaitsArm(UnmapWaits* waits) { g_waits = waits; }
