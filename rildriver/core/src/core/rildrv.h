// The driver's process-wide objects and its stream-driver entry points.
//
// Lock order of the driver, outermost first; a lock may be taken while holding
// only locks above it:
//   0. the device's main lock (start-up, unload, the modem session)
//   1. CRadio's audio lock, then its call lock or network lock; apart from
//      them, a client's set-up lock (its notification-queue request)
//   2. the global lock (g_csRilGlobal)
//   3. the device's instance list, a client's pending-command list
//   4. the device's waiting-list lock (CRilHandle::GetWaitingListLock)
//   5. the queues' own locks (command queue, modem-notification queue, a
//      client's notification queue) - innermost, nothing is taken inside them
// The device's command-id, state, platform and thread locks are taken alone. Nobody takes the global lock or a pending list while holding the
// waiting-list lock: a parked command is taken off the waiting list under that
// lock and answered or deleted after it has been released.
#pragma once

#include <atomic>

#include <windows.h>

class CRilHandle;
class CRilInstanceHandle;

#define RIL_API extern "C" __attribute__((visibility("default")))

// ---- stream-driver entry points (prefix RIL) ----
RIL_API BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);
RIL_API DWORD_PTR RIL_Init(LPCWSTR pszActiveKey, LPCVOID pvBusContext);
RIL_API BOOL RIL_Deinit(DWORD_PTR dwData);
RIL_API DWORD_PTR RIL_Open(DWORD_PTR dwData, DWORD dwAccess, DWORD dwShareMode);
RIL_API BOOL RIL_Close(DWORD_PTR dwOpenData);
RIL_API DWORD RIL_Read(DWORD_PTR dwOpenData, LPVOID pBuf, DWORD cbBuf);
RIL_API DWORD RIL_Write(DWORD_PTR dwOpenData, LPCVOID pBuf, DWORD cbBuf);
RIL_API DWORD RIL_Seek(DWORD_PTR dwOpenData, LONG lDistance, DWORD dwMoveMethod);
RIL_API void RIL_PowerDown(DWORD_PTR dwData);
RIL_API void RIL_PowerUp(DWORD_PTR dwData);
RIL_API BOOL RIL_IOControl(DWORD_PTR dwOpenData, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn, PBYTE pBufOut,
                           DWORD dwLenOut, PDWORD pdwActualOut);

// ---- process-wide objects, created by RIL_Init and destroyed by RIL_Deinit ----
// Guards every client's pending-command list and every change of list
// membership that goes with answering, deleting or cancelling a command.
// Re-entrant for its owner.
extern CRITICAL_SECTION g_csRilGlobal;
// Set by SignalCriticalError; the watchdog reboots the device (auto-reset).
extern HANDLE g_hCriticalErrorEvent;
// "RILDrv_Present": set while the driver is up (manual-reset).
extern HANDLE g_hDriverPresentEvent;
// Set when the device comes back from D3 or D4 (manual-reset).
extern HANDLE g_hDeviceJustResumedEvent;
// The module instance, stored on attach.
extern HINSTANCE g_hRilInstance;
// The code of the last critical error.
extern std::atomic<DWORD> g_dwCriticalErrorCode;

#define RIL_DRIVER_PRESENT_EVENT u"RILDrv_Present"

// Stores the code and sets the critical-error event. Any thread.
void SignalCriticalError(DWORD dwCode);

// ---- driver-wide state shared by the core's parts ----
// Extra trace lines on the queueing, execution and notification paths.
extern std::atomic<BOOL> g_bVerboseCmdTrace;
// Modem status of the last failed command (IOCTL function 142).
extern std::atomic<DWORD> g_dwLastModemError;
// 1 GSM, 2 CDMA, 0 when unknown ("NetworkType").
extern std::atomic<DWORD> g_dwNetworkType;
// The driver feature word that gates groups of requests.
extern std::atomic<DWORD> g_dwDriverFeatures;
// The device power state last set through the power IOCTLs (0 to 4).
extern std::atomic<LONG> gLastDeviceDx;

// ---- handlers of the codes the core serves itself ----
// The open context as the instance it is, or NULL.
CRilInstanceHandle* ExtractHandle(DWORD_PTR dwOpenData);
// IOCTL function 5: the next record into the client's buffer of cbOut bytes.
// *pcbWritten receives the bytes written. S_OK, E_FAIL (nothing queued) or
// E_INVALIDARG (bad buffer).
HRESULT RILDrv_GetNextNotification(DWORD_PTR dwOpenData, BYTE* pbOut, DWORD cbOut, DWORD* pcbWritten);
// IOCTL function 6: turns the verbose command trace on; E_FAIL.
HRESULT RILDrv_GetSerialPortStatistics(DWORD_PTR dwOpenData, BYTE* pbOut);
// Functions 46 and 108: not implemented by this driver.
HRESULT RILDrv_GetAudioDevices(DWORD_PTR dwOpenData);
HRESULT RILDrv_SetHideConnectedIdStatus(DWORD_PTR dwOpenData, DWORD dwStatus);
// Not implemented either, and no code reaches them: DTMF monitoring, the SIM
// toolkit's command fetch, call completion (CCBS) status and its release.
HRESULT RILDrv_SetDTMFMonitoring(DWORD_PTR dwOpenData, BOOL fOn);
HRESULT RILDrv_FetchSimToolkitCmd(DWORD_PTR dwOpenData);
HRESULT RILDrv_GetCCBSStatus(DWORD_PTR dwOpenData, DWORD dwCallId);
HRESULT RILDrv_ClearCCBSRegistration(DWORD_PTR dwOpenData, DWORD dwCCBSIndex);
// Function 106: queues API id 94 for a capability type 1 to 35.
HRESULT RILDrv_GetDevCaps(DWORD_PTR dwOpenData, DWORD dwCapsType);

