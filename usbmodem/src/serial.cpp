// The serial channels ("VEK%d:" devices): the channel record's life, the open
// handles and their table, opens and closes, reads and writes.
#include <cstring>
#include <mutex>
#include <new>

#include "serial.h"
#include "transport.h"
#include "usbmodem.h"

namespace {

// The open-handle table. Its lock is a leaf: nothing else is taken inside it.
std::mutex gOpenHandlesLock;
VEK_OPEN_INFO* gOpenHandles[kMaxOpenHandles] = {};

bool Listed(const VEK_OPEN_INFO* pOpen) {
  for (VEK_OPEN_INFO* p : gOpenHandles)
    if (p == pOpen) return true;
  return false;
}

// FALSE when all slots are taken.
BOOL EnterInTable(VEK_OPEN_INFO* pOpen) {
  std::lock_guard guard(gOpenHandlesLock);
  for (VEK_OPEN_INFO*& p : gOpenHandles) {
    if (p == nullptr) {
      p = pOpen;
      return TRUE;
    }
  }
  return FALSE;
}

// FALSE when the handle was not in the table.
BOOL RemoveFromTable(const VEK_OPEN_INFO* pOpen) {
  std::lock_guard guard(gOpenHandlesLock);
  for (VEK_OPEN_INFO*& p : gOpenHandles) {
    if (p == pOpen) {
      p = nullptr;
      return TRUE;
    }
  }
  return FALSE;
}

bool IsFunction(const COMMPORT_MDD* pMdd, LPCWSTR pszFunction) {
  return pMdd->pChannel != nullptr && _wcsicmp(pMdd->pChannel->Function, pszFunction) == 0;
}

void ChangeOpenPortCount(LONG delta) {
  Hold lock(&gModem.csOpenCount);
  if (delta < 0 && actualOpennedPortCnt == 0) return;
  actualOpennedPortCnt += static_cast<DWORD>(delta);
}

// Under the channel lock: takes the handle out of the open list.
void Unlink(COMMPORT_MDD* pMdd, VEK_OPEN_INFO* pOpen) {
  if (pOpen->Prev != nullptr) pOpen->Prev->Next = pOpen->Next;
  else if (pMdd->pOpenHead == pOpen) pMdd->pOpenHead = pOpen->Next;
  if (pOpen->Next != nullptr) pOpen->Next->Prev = pOpen->Prev;
  pOpen->Next = pOpen->Prev = nullptr;
  if (pMdd->dwOpenCount > 0) --pMdd->dwOpenCount;
  if (pMdd->dwOpenCount == 0) ResetEvent(pMdd->hOpenEvent);
}

void FreeHandle(VEK_OPEN_INFO* pOpen) {
  pOpen->~VEK_OPEN_INFO();
  VEKFreeMemory(pOpen);
}

// The paced write of the "DM" channel: the ring must be empty first. The
// result as VEK_Write returns it.
DWORD PacedWrite(COMMPORT_MDD* pMdd, const BYTE* pBytes, DWORD dwCount) {
  constexpr DWORD kRounds = 50, kPollMs = 1, kPauseMs = 100;
  const HANDLE waits[2] = {gModem.hDeviceCloseEvent, pMdd->TransmitRing.GetDataEvent()};
  for (DWORD round = 0; round < kRounds; ++round) {
    const DWORD rc = WaitForMultipleObjects(2, waits, FALSE, kPollMs);
    if (rc == WAIT_OBJECT_0) return 0;
    if (rc == WAIT_TIMEOUT) return pMdd->TransmitRing.Write(pBytes, dwCount) ? dwCount : 0;
    if (rc != WAIT_OBJECT_0 + 1) {
      NKDbgPrintfW(u"VEK_Write: Failed due to unexpected wait result 0x%x.\r\n", rc);
      break;
    }
    Sleep(kPauseMs);
  }
  // Nothing was queued: the caller learns that the write failed.
  SetLastError(ERROR_WRITE_FAULT);
  return static_cast<DWORD>(-1);
}

}  // namespace

DWORD OpenPortCount() {
  Hold lock(&gModem.csOpenCount);
  return actualOpennedPortCnt;
}

// ---- the open-handle table

void ClearOpenHandles() {
  std::lock_guard guard(gOpenHandlesLock);
  for (VEK_OPEN_INFO*& p : gOpenHandles) p = nullptr;
}

BOOL IsHandleValid(const VEK_OPEN_INFO* pOpen) {
  if (pOpen == nullptr || IsDeviceRemoved()) return FALSE;
  std::lock_guard guard(gOpenHandlesLock);
  return Listed(pOpen);
}

BOOL BeginHandleCall(VEK_OPEN_INFO* pOpen) {
  if (pOpen != nullptr && !IsDeviceRemoved()) {
    std::lock_guard guard(gOpenHandlesLock);
    if (Listed(pOpen)) {
      ++pOpen->lBusy;
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

void EndHandleCall(VEK_OPEN_INFO* pOpen) { --pOpen->lBusy; }

// ---- the channel record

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
  InitializeCriticalSection(&pMdd->csSettings);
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
  // Handles the device manager did not close are released here.
  for (;;) {
    VEK_OPEN_INFO* pOpen = nullptr;
    {
      Hold lock(&pMdd->csChannel);
      pOpen = pMdd->pOpenHead;
    }
    if (pOpen == nullptr) break;
    if (!VEK_Close(reinterpret_cast<DWORD_PTR>(pOpen))) {
      // Not in the table any more: released from the list all the same.
      {
        Hold lock(&pMdd->csChannel);
        Unlink(pMdd, pOpen);
      }
      CloseHandle(pOpen->hWaitEvent);
      DeleteCriticalSection(&pOpen->csHandle);
      ChangeOpenPortCount(-1);
      FreeHandle(pOpen);
    }
  }
  if (pMdd->pChannel != nullptr) pMdd->pChannel->pCommportMdd = nullptr;
  CloseHandle(pMdd->hOpenEvent);
  CloseHandle(pMdd->hReceiveEvent);
  DeleteCriticalSection(&pMdd->csChannel);
  DeleteCriticalSection(&pMdd->csModemStatus);
  DeleteCriticalSection(&pMdd->csSettings);
  pMdd->~COMMPORT_MDD();  // the rings free their storage
  VEKFreeMemory(pMdd);
  return TRUE;
}

BOOL HasUnsentData(COMMPORT_MDD* pMdd) { return pMdd->TransmitRing.HasData(); }

// ---- opens and closes

extern "C" DWORD_PTR VEK_Open(DWORD_PTR hDeviceContext, DWORD dwAccess, DWORD dwShareMode) {
  auto* pMdd = reinterpret_cast<COMMPORT_MDD*>(hDeviceContext);
  if (pMdd == nullptr || !IsEventSet(hInstanceEvent) || IsDeviceRemoved()) return 0;
  if (gdwIdleTimeout != 0 && OpenPortCount() == 0) {
    SignalPortActivity(FALSE);
    if (VEKUSBPowerControl(TRUE, FALSE, nullptr)) SignalPortActivity(TRUE);
  }
  void* pMemory = VEKCreateMemory(sizeof(VEK_OPEN_INFO));
  if (pMemory == nullptr) return 0;
  auto* pOpen = new (pMemory) VEK_OPEN_INFO();
  pOpen->pMdd = pMdd;
  pOpen->dwAccess = dwAccess;
  pOpen->dwShareMode = dwShareMode;
  pOpen->hWaitEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (pOpen->hWaitEvent == nullptr) {
    FreeHandle(pOpen);
    return 0;
  }
  InitializeCriticalSection(&pOpen->csHandle);
  {
    Hold lock(&pMdd->csChannel);
    // The table has eight slots: a ninth open is refused with nothing changed.
    if (!EnterInTable(pOpen)) {
      NKDbgPrintfW(u"VEK_Open, %s port refused: %d handles are open already\r\n", pMdd->pChannel->Function,
                   kMaxOpenHandles);
      CloseHandle(pOpen->hWaitEvent);
      DeleteCriticalSection(&pOpen->csHandle);
      FreeHandle(pOpen);
      SetLastError(ERROR_TOO_MANY_OPEN_FILES);
      return 0;
    }
    pOpen->Next = pMdd->pOpenHead;
    if (pMdd->pOpenHead != nullptr) pMdd->pOpenHead->Prev = pOpen;
    pMdd->pOpenHead = pOpen;
    if (pMdd->dwOpenCount == 0) {
      ResetEvent(pMdd->hReceiveEvent);
      SetEvent(pMdd->hOpenEvent);
    }
    ++pMdd->dwOpenCount;
  }
  ChangeOpenPortCount(1);
  if ((dwAccess & (GENERIC_READ | GENERIC_WRITE)) != 0) WaitForSystemReadiness(u"VEK_Open", pMdd->pChannel->Function);
  if (IsFunction(pMdd, u"NMEA")) StartNmeaSession(pMdd, dwAccess);
  return reinterpret_cast<DWORD_PTR>(pOpen);
}

extern "C" void VEK_PreClose(DWORD_PTR hOpenContext) {
  // The device manager closes a handle only when no call runs on it: a
  // pending comm-event wait is ended first.
  auto* pOpen = reinterpret_cast<VEK_OPEN_INFO*>(hOpenContext);
  if (pOpen == nullptr) return;
  {
    std::lock_guard guard(gOpenHandlesLock);
    if (!Listed(pOpen)) return;
    pOpen->dwAbort = 1;
    SetEvent(pOpen->hWaitEvent);
  }
}

extern "C" BOOL VEK_Close(DWORD_PTR hOpenContext) {
  auto* pOpen = reinterpret_cast<VEK_OPEN_INFO*>(hOpenContext);
  if (pOpen == nullptr) return TRUE;
  {
    std::lock_guard guard(gOpenHandlesLock);
    if (!Listed(pOpen)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  COMMPORT_MDD* pMdd = pOpen->pMdd;
  if (pMdd == nullptr) return TRUE;
  // The NMEA session lasts while any handle of the channel is open.
  if (IsFunction(pMdd, u"NMEA") && pMdd->dwOpenCount == 1) StopNmeaSession(pMdd);
  if (!RemoveFromTable(pOpen)) {
    SetLastError(ERROR_INVALID_HANDLE);  // a second close of the same handle lost the race
    return FALSE;
  }
  EndPendingCalls(pOpen);
  {
    Hold lock(&pMdd->csChannel);
    CloseHandle(pOpen->hWaitEvent);
    pOpen->hWaitEvent = nullptr;
    DeleteCriticalSection(&pOpen->csHandle);
    Unlink(pMdd, pOpen);
  }
  ChangeOpenPortCount(-1);
  FreeHandle(pOpen);
  return TRUE;
}

// ---- reads and writes

extern "C" DWORD VEK_Read(DWORD_PTR hOpenContext, LPVOID pBuffer, DWORD dwCount) {
  auto* pOpen = reinterpret_cast<VEK_OPEN_INFO*>(hOpenContext);
  if (!BeginHandleCall(pOpen)) return static_cast<DWORD>(-1);
  COMMPORT_MDD* pMdd = pOpen->pMdd;
  // Waiting data are returned at once; otherwise the read waits up to 50 ms.
  if (!pMdd->ReceiveRing.HasData()) {
    if (WaitForSingleObject(pMdd->hReceiveEvent, kReadWaitMs) == WAIT_OBJECT_0) ResetEvent(pMdd->hReceiveEvent);
  } else {
    ResetEvent(pMdd->hReceiveEvent);
  }
  DWORD dwRead = 0;
  if (dwCount != 0 && pMdd->ReceiveRing.HasData()) pMdd->ReceiveRing.Read(static_cast<BYTE*>(pBuffer), dwCount, &dwRead);
  EndHandleCall(pOpen);
  return dwRead;
}

extern "C" DWORD VEK_Write(DWORD_PTR hOpenContext, LPCVOID pBuffer, DWORD dwCount) {
  auto* pOpen = reinterpret_cast<VEK_OPEN_INFO*>(hOpenContext);
  if (!IsHandleValid(pOpen)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  COMMPORT_MDD* pMdd = pOpen->pMdd;
  if (g_IsTerminalSuspended) {
    NKDbgPrintfW(u"VEK_Write %s not allowed while gDevicePwrState = D%d, g_IsTerminalSuspended = %d\r\n",
                 pMdd->pChannel->Function, gDevicePwrState.load(), g_IsTerminalSuspended.load());
    SetLastError(ERROR_WRITE_FAULT);
    return static_cast<DWORD>(-1);
  }
  if (!BeginHandleCall(pOpen)) return static_cast<DWORD>(-1);
  DWORD dwResult = 0;
  if (pMdd->bTransmitFailed) {
    // Nothing drains the ring until the next attach.
    SetLastError(ERROR_WRITE_FAULT);
    dwResult = static_cast<DWORD>(-1);
  } else if (dwCount == 0 || pBuffer == nullptr) {
    dwResult = 0;
  } else if (IsFunction(pMdd, u"DM")) {
    dwResult = PacedWrite(pMdd, static_cast<const BYTE*>(pBuffer), dwCount);
  } else {
    dwResult = pMdd->TransmitRing.Write(static_cast<const BYTE*>(pBuffer), dwCount) ? dwCount : 0;
  }
  EndHandleCall(pOpen);
  if (dwResult != 0 && dwResult != static_cast<DWORD>(-1)) KickIdleTimer();
  return dwResult;
}

extern "C" DWORD VEK_Seek(DWORD_PTR, LONG, DWORD) { return static_cast<DWORD>(-1); }

extern "C" void VEK_PowerUp(DWORD_PTR) {}
extern "C" void VEK_PowerDown(DWORD_PTR) {}

// ---- the process-exit clean-up (IOCTL_PSL_NOTIFY)

void HandleProcessExit(VEK_OPEN_INFO* pOpen, const BYTE* pIn, DWORD dwInSize) {
  if (pIn == nullptr || dwInSize < sizeof(DEVICE_PSL_NOTIFY)) return;
  DEVICE_PSL_NOTIFY notice;
  std::memcpy(&notice, pIn, sizeof(notice));
  if (notice.dwSize != sizeof(DEVICE_PSL_NOTIFY) || notice.dwFlags != DLL_PROCESS_EXITING) return;
  if (!IsHandleValid(pOpen)) return;
  COMMPORT_MDD* pMdd = pOpen->pMdd;
  if (pMdd->dwOpenCount == 1 && pMdd->bControlLine) {
    // A DTR pulse ends a call the process left up.
    const DWORD dwInterface = pMdd->pChannel->bInterfaceNumber;
    SendInitControlRequests(dwInterface, KW_MODEM_SET_CONTROL_LINE_STATE, 0);
    SendInitControlRequests(dwInterface, KW_MODEM_SET_CONTROL_LINE_STATE, 1);
  }
  EndPendingCalls(pOpen);
  SignalPortSuspend(FALSE);
}
