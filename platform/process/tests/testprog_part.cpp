// A module the test program loads: its unload is noted, to show the order in
// which a process's modules hear theirs.
#include "host/module.h"
#include "testprog.h"

extern "C" HR_MODULE_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) testprog::Note("TestProgPart detach");
  return TRUE;
}
