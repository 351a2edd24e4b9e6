// The serial channel record's life ("VEK%d:" devices activated at attach).
// The channels' reads, writes, I/O controls and bulk threads are added here
// with the serial channels themselves; until then a channel's bulk threads
// only wait for its end, and its device cannot be opened.
#include <new>

#include "serial.h"
#include "usbmodem.h"

namespace {

// Until the channel is served: the thread reports its start and waits for
// the channel's end.
DWORD WaitForChannelEnd(USB_CHANNEL* pChannel, HANDLE hStarted) {
  if (hStarted != nullptr) SetEvent(hStarted);
  const HANDLE waits[2] = {gModem.hDeviceCloseEvent, pChannel->hStopEvent};
  WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  return 0;
}

}  // namespace

DWORD BulkInThread(LPVOID pParam) {
  auto* pChannel = static_cast<USB_CHANNEL*>(pParam);
  return WaitForChannelEnd(pChannel, pChannel->hBulkInStartedEvent);
}

DWORD BulkOutThread(LPVOID pParam) {
  auto* pChannel = static_cast<USB_CHANNEL*>(pParam);
  return WaitForChannelEnd(pChannel, pChannel->hBulkOutStartedEvent);
}

void UpdateModemStatus(COMMPORT_MDD* pMdd, BOOL bCts, BOOL bDsr, BOOL bRing, BOOL bRlsd, DWORD) {
  const DWORD dwStatus = (bCts ? 0x10u : 0u) | (bDsr ? 0x20u : 0u) | (bRing ? 0x40u : 0u) | (bRlsd ? 0x80u : 0u);
  EnterCriticalSection(&pMdd->csModemStatus);
  // The comm events of the bits that changed are raised with the open handles.
  pMdd->dwModemStatus = dwStatus;
  LeaveCriticalSection(&pMdd->csModemStatus);
}

BOOL HasUnsentData(COMMPORT_MDD* pMdd) { return pMdd->TransmitRing.HasData(); }

extern "C" DWORD_PTR VEK_Init(LPCWSTR, LPCVOID pvBusContext) {
  auto* pChannel = static_cast<USB_CHANNEL*>(const_cast<void*>(pvBusContext));
  if (pChannel == nullptr) return 0;
  void* pMemory = VEKCreateMemory(sizeof(COMMPORT_MDD));
  if (pMemory == nullptr) {
    NKDbgPrintfW(u"Error allocating memory for pMdd for %s channel, VEK_Init failed\r\n", pChannel->Function);
    return 0;
  }
  auto* pMdd = new (pMemory) COMMPORT_MDD();
  InitDefaultCommProp(&pMdd->CommProp);
  InitDefaultDcb(&pMdd->Dcb);
  pMdd->hOpenEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  pMdd->hReceiveEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (pMdd->hOpenEvent == nullptr || pMdd->hReceiveEvent == nullptr) {
    NKDbgPrintfW(u"Failed to create events for pMdd for %s channel, VEK_Init failed.\r\n", pChannel->Function);
    if (pMdd->hOpenEvent != nullptr) CloseHandle(pMdd->hOpenEvent);
    if (pMdd->hReceiveEvent != nullptr) CloseHandle(pMdd->hReceiveEvent);
    pMdd->~COMMPORT_MDD();
    VEKFreeMemory(pMemory);
    return 0;
  }
  InitializeCriticalSection(&pMdd->csChannel);
  InitializeCriticalSection(&pMdd->csModemStatus);
  pMdd->bControlLine = pChannel->bSetControlLineState;
  pMdd->dwCreationTick = GetTickCount();
  pMdd->ReceiveRing.Init(kSerialRingSize, FALSE);
  pMdd->TransmitRing.Init(kSerialRingSize, TRUE);
  pMdd->pChannel = pChannel;
  pChannel->pCommportMdd = pMdd;
  return reinterpret_cast<DWORD_PTR>(pMdd);
}

extern "C" BOOL VEK_Deinit(DWORD_PTR hDeviceContext) {
  auto* pMdd = reinterpret_cast<COMMPORT_MDD*>(hDeviceContext);
  if (pMdd == nullptr) return FALSE;
  if (pMdd->pChannel != nullptr) pMdd->pChannel->pCommportMdd = nullptr;
  CloseHandle(pMdd->hOpenEvent);
  CloseHandle(pMdd->hReceiveEvent);
  DeleteCriticalSection(&pMdd->csChannel);
  DeleteCriticalSection(&pMdd->csModemStatus);
  pMdd->~COMMPORT_MDD();  // the rings free their storage
  VEKFreeMemory(pMdd);
  return TRUE;
}
