// The module's start and the router's start and stop of the provider.
#include "commonkit.h"
#include "smstext.h"

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) InitLog(hInstance);
  return TRUE;
}

HRESULT Text_Initialize(void) {
  KWLOG_T(u"Text_Initialize()");
  return S_OK;
}

HRESULT Text_Deinitialize(void) {
  KWLOG_T(u"Text_Deinitialize()");
  return S_OK;
}
