// Test module "LoaderFailing": its DllMain refuses to attach.
#include "host/module.h"
#include "windows.h"

extern "C" {

HR_MODULE_EXPORT int g_attachCount = 0;
HR_MODULE_EXPORT int g_detachCount = 0;

HR_MODULE_EXPORT BOOL DllMain(HINSTANCE, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    ++g_attachCount;
    return FALSE;
  }
  if (dwReason == DLL_PROCESS_DETACH) ++g_detachCount;
  return TRUE;
}

HR_MODULE_EXPORT int FailingAnswer() { return 7; }

}  // extern "C"
