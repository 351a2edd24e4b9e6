// A board auxiliary library for the driver's tests: the twelve functions, a
// scripted result of VekHWInitialize and counters the tests read. Built once
// with every function ("rctestboard") and once without VekHWRegisterCallback
// ("rctestboardnocb").
#include <atomic>

#include <windows.h>

#include <host/module.h>

namespace {
// Answers the board calls at once with fixed values, except that VekHWInitialize returns the
// result a test scripts. Calls to it and to VekHWRegisterCallback are counted in globals that
// outlive any one test, so RcTestBoardReset has to run before a test relies on them.
std::atomic<HRESULT> g_hrInit(S_OK);
std::atomic<int> g_nInit(0);
std::atomic<int> g_nRegister(0);
std::atomic<int> g_nDeregister(0);
std::atomic<void*> g_pfnCallback(nullptr);
}  // namespace

extern "C" {
HR_MODULE_EXPORT void RcTestBoardReset(HRESULT hrInit) {
  // These are five separate stores, not one atomic step, so a call running at the same time could
  // see a mix of old and new values.
  g_hrInit = hrInit;
  g_nInit = 0;
  g_nRegister = 0;
  g_nDeregister = 0;
  g_pfnCallback = nullptr;
}
HR_MODULE_EXPORT int RcTestBoardInitCount() { return g_nInit; }
HR_MODULE_EXPORT int RcTestBoardRegisterCount() { return g_nRegister; }
HR_MODULE_EXPORT int RcTestBoardDeregisterCount() { return g_nDeregister; }
HR_MODULE_EXPORT void* RcTestBoardCallback() { return g_pfnCallback; }

HR_MODULE_EXPORT HRESULT VekHWInitialize() {
  // Counted before the result is returned, so a scripted failure counts as well.
  ++g_nInit;
  return g_hrInit;
}
HR_MODULE_EXPORT void VekHWUnInitialize() {}
HR_MODULE_EXPORT DWORD VekHWSetPower(DWORD) { return 0; }
HR_MODULE_EXPORT DWORD VekHWGetPower(DWORD* pdwState) {
  if (pdwState) *pdwState = 0;
  return 0;
}
HR_MODULE_EXPORT DWORD VekHWGetOEMIDStrA(char* pszBuffer) {
  if (pszBuffer) pszBuffer[0] = 0;
  return 0;
}
#ifndef RCTEST_BOARD_NO_CALLBACK
HR_MODULE_EXPORT DWORD VekHWRegisterCallback(void* pfnCallback) {
  // A null pointer counts as a deregistration: registering p and then null leaves both counts at 1
  // and the stored callback null.
  if (pfnCallback) {
    ++g_nRegister;
  } else {
    ++g_nDeregister;
  }
  g_pfnCallback = pfnCallback;
  return 0;
}
#endif
HR_MODULE_EXPORT BOOL HWEnableAudio(BOOL) { return TRUE; }
HR_MODULE_EXPORT BOOL HWGetAudioPath(DWORD* pdwPath) {
  if (pdwPath) *pdwPath = 0;
  return 0;
}
HR_MODULE_EXPORT BOOL HWSetVolumnLevel(DWORD, DWORD) { return TRUE; }
HR_MODULE_EXPORT BOOL HWSetTetheredMode(BOOL, DWORD) { return TRUE; }
HR_MODULE_EXPORT DWORD HWSetDevicePowerState(DWORD, DWORD, DWORD) { return 0; }
HR_MODULE_EXPORT BOOL HWInitiateHostBoot(DWORD) { return TRUE; }
}
