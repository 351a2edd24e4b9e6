// What the test module "LoaderWorker" tells of a thread that goes on running
// its code after the thread's routine has returned (WorkerEndsLate).
#pragma once

#include "windows.h"

struct WorkerEnd {
  HANDLE started;  // set when the thread's per-thread destructor, the module's code, begins
  HANDLE go;       // the destructor returns once this is set
  HANDLE ended;    // set by the destructor as it returns
};
