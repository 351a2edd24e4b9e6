// Test module "LoaderExitRace" (see exit_race.h): an exit-time handler of its
// own that runs on the exiting thread while another thread frees the module or
// a thread of the module still ends.
#include <unistd.h>

#include <cstdlib>

#include "exit_race.h"
#include "host/module.h"

extern "C" int __cxa_atexit(void (*)(void*), void*, void*);
extern "C" void* __dso_handle;

namespace {

ExitRace* g_race = nullptr;

// The tests exit from the main thread.
bool OnTheExitingThread() { return gettid() == getpid(); }

// On the exiting thread: waits until the free on the other thread has returned,
// then returns into this module's code.
void ExitHandler(void*) {
  if (g_race == nullptr || !OnTheExitingThread()) return;
  if (g_race->hold == ExitRace::kThreadEnding) {
    if (!g_race->threadEnded) std::_Exit(kExitWentOnWhileAThreadEnded);
    return;
  }
  SetEvent(g_race->inHandler);
  WaitForSingleObject(g_race->freed, INFINITE);
  // Runs on in this module's code once the free has returned (not a tail
  // call into the wait, which would return past this module).
  g_race->handlerReturned = true;
}

// Registered for this module, as atexit from a module is: an unmapping runs
// it first if the exit has not. (Not through atexit itself, which a thread
// sanitizer build takes over and registers for no module.)
struct RegistersTheHandler {
  RegistersTheHandler() { __cxa_atexit(ExitHandler, nullptr, &__dso_handle); }
} g_registersTheHandler;

// Registered after the handler, so that an unmapping runs it first.
struct HoldsTheUnmapping {
  ~HoldsTheUnmapping() {
    if (g_race == nullptr || g_race->hold != ExitRace::kInDestructor || OnTheExitingThread()) return;
    SetEvent(g_race->holding);
    const HANDLE either[] = {g_race->inHandler, g_race->exitWaits};
    WaitForMultipleObjects(2, either, FALSE, INFINITE);
  }
} g_holdsTheUnmapping;

struct HoldsTheEnd {
  bool armed = false;
  ~HoldsTheEnd() {
    if (!armed) return;
    SetEvent(g_race->holding);
    WaitForSingleObject(g_race->exitWaits, INFINITE);
    g_race->threadEnded = true;
  }
};
thread_local HoldsTheEnd t_holdsTheEnd;

}  // namespace

extern "C" {

HR_MODULE_EXPORT void ExitRaceArm(ExitRace* race) { g_race = race; }

// A thread of the module that runs until the event is set.
HR_MODULE_EXPORT DWORD ExitRaceWaits(LPVOID event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 0;
}

// A thread of the module whose end is held in its per-thread destructor.
HR_MODULE_EXPORT DWORD ExitRaceEndsLate(LPVOID) {
  t_holdsTheEnd.armed = true;
  return 0;
}

HR_MODULE_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH && g_race != nullptr && g_race->hold == ExitRace::kInDetach) {
    SetEvent(g_race->holding);
    WaitForSingleObject(g_race->inHandler, INFINITE);
  }
  return TRUE;
}

}  // extern "C"
