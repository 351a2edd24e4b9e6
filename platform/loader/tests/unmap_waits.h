// What the test module "LoaderUnmapWaits" and its test share: the module's
// global destructor, run by the FreeLibrary that unmaps it, waits for another
// thread, as a module that stops its worker when it goes does.
#pragma once

#include <condition_variable>
#include <mutex>

#include "windows.h"

struct UnmapWaits {
  enum How : int {
    kStartsAThread,  // the destructor starts a thread and waits for its end
    kFirstWait,      // a thread that has not waited yet waits once the destructor runs; the destructor waits for it
  };
  int how = kStartsAThread;
  std::mutex lock;
  std::condition_variable changed;
  bool unmapping = false;   // kFirstWait: set by the destructor (under `lock`, `changed` told), which then waits
  HANDLE given = nullptr;   // kFirstWait: set; the other thread's first wait is on it
  HANDLE waited = nullptr;  // kFirstWait: set by the other thread once its first wait returned
  bool waitedFor = false;   // set by the destructor once its wait returned
};
