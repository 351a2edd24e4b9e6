// What the test module "LoaderUnloadCalls" and its test share: the module's
// global destructor, run by the FreeLibrary that unmaps it, asks the loader for
// a module's handle while another thread makes a call of its own, and waits
// for that call, as a module that stops its worker when it goes does.
#pragma once

#include "windows.h"

struct UnloadCalls {
  HANDLE unmapping = nullptr;       // set by the destructor as it begins
  HANDLE calling = nullptr;         // set by the other thread as it makes its call
  HANDLE called = nullptr;          // set by the other thread once its call has returned
  const char16_t* asked = nullptr;  // the module whose handle the destructor asks for
  HMODULE found = nullptr;          // what GetModuleHandleW answered the destructor
  bool waitedFor = false;           // the destructor's wait for the other call returned
};
