// What the test module "LoaderExitRace" and the exit tests share: the process
// exits while another thread frees the module, held in the module's detach or
// in its global's destructor as that thread unmaps it, or while a thread of
// the module still ends (held in its per-thread destructor). The module's
// exit-time handler runs on the exiting thread meanwhile.
#pragma once

#include <atomic>

#include "windows.h"

struct ExitRace {
  enum Hold : int {
    kInDetach,      // the free waits in the module's DllMain(DLL_PROCESS_DETACH) until the exit runs the handler
    kInDestructor,  // the free's unmapping waits in the module's global destructor until the handler runs or the
                    // exit waits for it
    kThreadEnding,  // a thread of the module, its routine over, waits in its per-thread destructor until the exit
                    // waits for it
  };
  int hold = kInDetach;
  HANDLE holding = nullptr;    // set by the module once the free (or the thread's end) is held
  HANDLE inHandler = nullptr;  // set by the module's exit-time handler on the exiting thread
  HANDLE exitWaits = nullptr;  // set by the test when the exit begins to wait (host::testing::SetExitWaitHook)
  HANDLE freed = nullptr;      // set by the test once the free on the other thread has returned; the handler
                               // returns into the module's code then
  std::atomic<bool> threadEnded{false};  // kThreadEnding: the per-thread destructor has returned
  std::atomic<bool> handlerReturned{false};  // the handler's wait for `freed` has returned into the module
};

// The module's exit-time handler ends the process with this code when it runs
// while the thread of kThreadEnding has not ended.
inline constexpr int kExitWentOnWhileAThreadEnded = 3;
