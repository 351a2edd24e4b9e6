// The stream-driver entry points and the driver's process-wide objects.
#include <new>

#include <commonkit.h>

#include "command.h"
#include "instance.h"
#include "rildrv.h"
#include "rilhandle.h"

// Gives the device manager its stream-driver functions and owns what lives from RIL_Init to
// RIL_Deinit: the global lock, three events and the CRilHandle device. RIL_Init returns the device
// pointer as the context for RIL_Open, which returns a CRilInstanceHandle pointer that RIL_Close
// later takes. The global lock keeps opens and closes apart. It exists only between a successful
// RIL_Init and RIL_Deinit, so no open or close may run outside that span.
CRITICAL_SECTION g_csRilGlobal;
HANDLE g_hCriticalErrorEvent = NULL;
HANDLE g_hDriverPresentEvent = NULL;
HANDLE g_hDeviceJustResumedEvent = NULL;
HINSTANCE g_hRilInstance = NULL;
std::atomic<DWORD> g_dwCriticalErrorCode(0);
std::atomic<BOOL> g_bVerboseCmdTrace(FALSE);
std::atomic<DWORD> g_dwLastModemError(0);
std::atomic<DWORD> g_dwNetworkType(0);
std::atomic<DWORD> g_dwDriverFeatures(0);

namespace {

// Clearing the handle makes a second call harmless, and the null test lets the failure path of
// RIL_Init pass events it never created.
void CloseGlobalEvent(HANDLE* phEvent) {
  if (*phEvent) CloseHandle(*phEvent);
  *phEvent = NULL;
}

// Walk callback of RIL_Close: takes one pending command off the closing
// client. A parked command is freed (nobody will answer it); one that is queued
// or running is left to the command thread, which drops a command without a client.
BOOL ClearCmdHandle(CCommand* pItem, void* dwDummy) {
  KWLOG_T(u"ClearCmdHandle");
  if (!KW_ASSERT(pItem != NULL)) return FALSE;
  if (!dwDummy) {
    KWLOG_C(u"ClearCmdHandle:: ERROR....dwDummy is NULL");
    return FALSE;
  }
  CRilInstanceHandle* pInstance = static_cast<CRilInstanceHandle*>(dwDummy);
  CRilHandle* pRilDevice = pInstance->GetDevice();
  KW_ASSERT(NULL != pRilDevice);
  if (pInstance->GetCmdList()) pInstance->GetCmdList()->Remove(pItem);
  // The command is detached before the waiting-list test, because one that is not deleted here
  // outlives the instance RIL_Close is about to free.
  pItem->ClearHandle();
  if (pRilDevice && pRilDevice->RemoveFromWaitingList(pItem)) delete pItem;
  return FALSE;
}

}  // namespace

void SignalCriticalError(DWORD dwCode) {
  // The code is stored before the event is set, so a thread woken by the event finds it in place.
  // Without the event, the code and the log line are still written.
  g_dwCriticalErrorCode = dwCode;
  KWLOG_C(u"SignalCriticalError : error = %x", dwCode);
  if (g_hCriticalErrorEvent) SetEvent(g_hCriticalErrorEvent);
}

BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID /*lpReserved*/) {
  switch (dwReason) {
    // Only logging and the module handle are set up at load; the lock, events and device wait for
    // RIL_Init.
    case DLL_PROCESS_ATTACH:
      KWLOG_T(u"DllMain : DLL_PROCESS_ATTACH");
      InitLog(hInstance);
      KWLOG_V(u"%s", GetVerInfo(hInstance));
      g_hRilInstance = hInstance;
      break;
    case DLL_PROCESS_DETACH:
      KWLOG_T(u"DllMain : DLL_PROCESS_DETACH");
      break;
    default:
      break;
  }
  return TRUE;
}

DWORD_PTR RIL_Init(LPCWSTR pszActiveKey, LPCVOID /*pvBusContext*/) {
  KWLOG_T(u"RIL_Init : params: dwInfo = %d", (DWORD)(DWORD_PTR)pszActiveKey);
  CRilHandle* pDevice = NULL;
  // Runs once; a break at any step leads to the shared cleanup below the loop, and success returns
  // from inside.
  do {
    KWLOG_T(u"RIL_Init : initialising the global lock");
    InitializeCriticalSection(&g_csRilGlobal);

    KWLOG_T(u"RIL_Init : creating the critical-error event");
    // Auto-reset: each signal releases a single waiter. The two events below are manual-reset and
    // stay signalled until they are reset.
    g_hCriticalErrorEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (!g_hCriticalErrorEvent) {
      KWLOG_C(u"RIL_Init! g_hCriticalErrorEvent = %d", (DWORD)(DWORD_PTR)g_hCriticalErrorEvent);
      break;
    }
    KWLOG_T(u"RIL_Init : creating the driver-present event");
    g_hDriverPresentEvent = CreateEventW(NULL, TRUE, FALSE, RIL_DRIVER_PRESENT_EVENT);
    if (!g_hDriverPresentEvent) {
      KWLOG_C(u"RIL_Init! g_hDriverPresentEvent = NULL");
      break;
    }
    KWLOG_T(u"RIL_Init : creating the device-just-resumed event");
    g_hDeviceJustResumedEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (!g_hDeviceJustResumedEvent) {
      KWLOG_C(u"RIL_Init! g_hDeviceJustResumedEvent = NULL");
      break;
    }
    KWLOG_T(u"RIL_Init : constructing the device");
    pDevice = new (std::nothrow) CRilHandle();
    if (!pDevice) {
      KWLOG_C(u"RIL_Init! pDevice = 0x%x", (DWORD)(DWORD_PTR)pDevice);
      break;
    }
    KWLOG_T(u"RIL_Init : starting the device");
    if (!pDevice->StartInit()) {
      KWLOG_C(u"RIL_Init! pDevice = 0x%x", (DWORD)(DWORD_PTR)pDevice);
      break;
    }
    KWLOG_T(u"RIL_Init: Driver has started successfully");
    // Set only after StartInit has succeeded, so whoever waits on this named event does not see a
    // half-started driver.
    SetEvent(g_hDriverPresentEvent);
    KWLOG_T(u"RIL_Init : Started successfully");
    return (DWORD_PTR)pDevice;
  } while (false);

  KWLOG_C(u"RIL_Init : RIL failed to initialize");
  // The device goes first, while the events and the lock it may use still exist. Deleting a null
  // pointer does nothing, so this also serves failures before its construction.
  delete pDevice;
  CloseGlobalEvent(&g_hDriverPresentEvent);
  CloseGlobalEvent(&g_hDeviceJustResumedEvent);
  CloseGlobalEvent(&g_hCriticalErrorEvent);
  DeleteCriticalSection(&g_csRilGlobal);
  return 0;
}

BOOL RIL_Deinit(DWORD_PTR dwData) {
  KWLOG_T(u"RIL_Deinit");
  KW_ASSERT(dwData != 0);
  // Observers learn first that the driver is going.
  if (g_hDriverPresentEvent) {
    // Closing alone would not clear the signal for others that hold the named event open, so it is
    // reset first.
    ResetEvent(g_hDriverPresentEvent);
    CloseGlobalEvent(&g_hDriverPresentEvent);
  }
  if (!dwData) return FALSE;
  // As in the failure path of RIL_Init, the device is destroyed before the remaining events and
  // the lock.
  delete reinterpret_cast<CRilHandle*>(dwData);
  CloseGlobalEvent(&g_hCriticalErrorEvent);
  CloseGlobalEvent(&g_hDeviceJustResumedEvent);
  DeleteCriticalSection(&g_csRilGlobal);
  return TRUE;
}

DWORD_PTR RIL_Open(DWORD_PTR dwData, DWORD /*dwAccess*/, DWORD /*dwShareMode*/) {
  KWLOG_T(u"RIL_Open");
  KW_ASSERT(dwData != 0);
  if (!dwData) {
    KWLOG_C(u"RIL_Open rejects!");
    return 0;
  }
  CScopedLock lock(&g_csRilGlobal);
  CRilHandle* pDevice = reinterpret_cast<CRilHandle*>(dwData);
  CRilInstanceHandle* pInstance = new (std::nothrow) CRilInstanceHandle();
  // Listing comes last in the chain, so an instance that fails Init was never in the device's list
  // and can simply be deleted below.
  if (pInstance && pInstance->Init(pDevice) && pDevice->AddToList(pInstance)) return (DWORD_PTR)pInstance;
  KWLOG_C(u"RIL_Open rejects!");
  delete pInstance;
  return 0;
}

BOOL RIL_Close(DWORD_PTR dwOpenData) {
  KWLOG_T(u"RIL_Close");
  if (!KW_ASSERT(dwOpenData != 0)) return FALSE;
  CScopedLock lock(&g_csRilGlobal);
  CRilInstanceHandle* pInstHandle = reinterpret_cast<CRilInstanceHandle*>(dwOpenData);
  KW_ASSERT(pInstHandle->GetDevice() != 0);
  CRilHandle* pDevice = pInstHandle->GetDevice();
  // Only an instance that is in the device's list is touched: a stale or
  // foreign context frees nothing.
  if (!pDevice || !pDevice->RemoveFromList(pInstHandle)) return FALSE;
  // The pending commands are dealt with while the instance still exists, since ClearCmdHandle uses
  // its command list and device. The instance is deleted only after the NDIS side has been told to
  // forget it.
  if (pInstHandle->GetCmdList()) pInstHandle->GetCmdList()->Enum(ClearCmdHandle, pInstHandle);
  pDevice->NdisForgetInstance(pInstHandle);
  delete pInstHandle;
  return TRUE;
}

DWORD RIL_Read(DWORD_PTR /*dwOpenData*/, LPVOID /*pBuf*/, DWORD /*cbBuf*/) { return 0; }

DWORD RIL_Write(DWORD_PTR /*dwOpenData*/, LPCVOID /*pBuf*/, DWORD /*cbBuf*/) { return 0; }

// Returns -1, the failure value of a seek, as the stream has no position.
DWORD RIL_Seek(DWORD_PTR /*dwOpenData*/, LONG /*lDistance*/, DWORD /*dwMoveMethod*/) { return (DWORD)-1; }

void RIL_PowerDown(DWORD_PTR /*dwData*/) {}

void RIL_PowerUp(DWORD_PTR /*dwData*/) {}
