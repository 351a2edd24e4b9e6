// Test module "LoaderExitRelease": like a bridge that still holds the library
// it bound when the process ends, it lets go of that library ("LoaderTables")
// in the destructor of a global, which runs at the process's exit. An object
// of its own that the thread calling ExitReleaseHold keeps per thread (as a
// driver keeps a random source per thread) keeps the dynamic linker from
// unmapping it until that thread's end, even after its last FreeLibrary.
#include "host/module.h"
#include "windows.h"

namespace {

struct HeldLibrary {
  HMODULE module = nullptr;
  ~HeldLibrary() {
    if (module != nullptr) FreeLibrary(module);
  }
};

HeldLibrary g_held;

struct PerThread {
  int uses = 0;
  ~PerThread() { asm volatile("" : : "r"(uses) : "memory"); }
};

}  // namespace

extern "C" {

HR_MODULE_EXPORT BOOL ExitReleaseHold() {
  thread_local PerThread t_perThread;
  ++t_perThread.uses;
  if (g_held.module == nullptr) g_held.module = LoadLibraryW(u"LoaderTables.dll");
  return g_held.module != nullptr;
}

}  // extern "C"
