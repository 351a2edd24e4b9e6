// The comm-event emulation the serial channels and the "QMI1:" device share.
// Each open handle carries a wait mask, the events raised for it and not yet
// taken, an abort word that ends a running wait with no events, and an
// auto-reset wait event that wakes that wait. The device lists its handles and
// keeps the union of their masks, both under its list lock.
#pragma once

#include <cstring>

#include "helpers.h"
#include "usbmodem.h"
#include "winserial.h"

namespace commevents {

// Under the list lock: marks `dwEvents` pending on every handle whose mask
// has them, and wakes its wait.
template <class Open>
void Raise(Open* pHead, DWORD dwEvents) {
  for (Open* p = pHead; p != nullptr; p = p->Next) {
    const DWORD dwBits = p->dwWaitMask & dwEvents;
    if (dwBits == 0) continue;
    p->dwPendingEvents.fetch_or(dwBits);
    SetEvent(p->hWaitEvent);
  }
}

// Under the list lock: the OR of the handles' masks.
template <class Open>
DWORD UnionOfMasks(const Open* pHead) {
  DWORD dwUnion = 0;
  for (const Open* p = pHead; p != nullptr; p = p->Next) dwUnion |= p->dwWaitMask;
  return dwUnion;
}

// Raises the events on the device's open handles whose masks have them: no
// open handle fails with ERROR_INVALID_HANDLE; nothing is raised when no mask
// has them or the module went away.
template <class Device>
void RaiseOnDevice(Device* pDevice, CRITICAL_SECTION* pcsList, DWORD dwEvents) {
  Hold lock(pcsList);
  if (pDevice->dwOpenCount == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return;
  }
  if ((pDevice->dwUnionMask & dwEvents) == 0 || IsDeviceRemoved()) return;
  Raise(pDevice->pOpenHead, dwEvents);
}

// IOCTL_SERIAL_SET_WAIT_MASK: under the list lock the handle's mask, a running
// wait ended with no events, the device's union mask recomputed.
template <class Device, class Open>
void SetWaitMask(Device* pDevice, CRITICAL_SECTION* pcsList, Open* pOpen, DWORD dwMask) {
  Hold lock(pcsList);
  pOpen->dwWaitMask = dwMask;
  pOpen->dwAbort = 1;
  SetEvent(pOpen->hWaitEvent);
  pDevice->dwUnionMask = UnionOfMasks(pDevice->pOpenHead);
}

// Takes the pending events the mask wants; the others are discarded.
template <class Open>
DWORD TakePending(Open* pOpen) {
  return pOpen->dwPendingEvents.exchange(0) & pOpen->dwWaitMask;
}

// The serial channels trace the masks they wait on and the events they return.
void TraceMask(DWORD dwMask);

// IOCTL_SERIAL_WAIT_ON_MASK: the wait of a handle for its events, while
// `stillOpen()` holds. `usable()` is the device's check of the handle before
// and after the wait (FALSE with ERROR_INVALID_HANDLE and no events when it
// fails); a mask of 0 fails with ERROR_INVALID_PARAMETER. The events taken,
// or none when a new mask or a close ended the wait (dwAbort); FALSE with
// ERROR_INVALID_HANDLE when the module went away meanwhile.
template <class Open, class Usable, class StillOpen>
BOOL WaitOnMask(Open* pOpen, Usable usable, StillOpen stillOpen, bool bTrace, DWORD* pdwEvents) {
  *pdwEvents = 0;
  if (!usable()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (pOpen->dwWaitMask == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The wait begins here: a new mask or a close from now on ends it. The trace
  // comes after, so that one made once the trace is out is never lost.
  pOpen->dwAbort = 0;
  if (bTrace) TraceMask(pOpen->dwWaitMask);
  DWORD dwEvents = 0;
  while (stillOpen()) {
    ResetEvent(pOpen->hWaitEvent);
    // A new mask or a close that came before the reset is not lost.
    if (pOpen->dwAbort) break;
    dwEvents = TakePending(pOpen);
    if (dwEvents != 0) break;
    const HANDLE waits[2] = {gModem.hDeviceCloseEvent, pOpen->hWaitEvent};
    const DWORD rc = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (pOpen->dwAbort) break;
    if (rc != WAIT_OBJECT_0 + 1) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    dwEvents = TakePending(pOpen);
    if (dwEvents != 0) break;
  }
  if (pOpen->dwAbort) dwEvents = 0;
  // A close or the module's removal while the call waited fails it.
  if (!usable()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (bTrace && dwEvents != 0) {
    NKDbgPrintfW(u"WaitCommEvent returns events 0x%x\r\n", dwEvents);
    TraceMask(dwEvents);
  }
  *pdwEvents = dwEvents;
  return TRUE;
}

// Wakes every pending call of the handle and waits until none is left; the
// handle's wait mask becomes 0.
template <class Open>
void EndPendingCalls(Open* pOpen) {
  constexpr DWORD kRecheckMs = 10;
  for (;;) {
    {
      Hold lock(&pOpen->csHandle);
      pOpen->dwWaitMask = 0;
      pOpen->dwAbort = 1;
      SetEvent(pOpen->hWaitEvent);
      if (pOpen->lBusy <= 0) return;
    }
    Sleep(kRecheckMs);
  }
}

// The wait-mask controls on a handle whose buffers were checked: the mask,
// a new mask (`setMask`), the wait (`wait`; the returned count is 4 whatever
// its outcome). FALSE in *pbHandled for other codes.
template <class Open>
BOOL MaskControl(Open* pOpen, DWORD dwCode, const BYTE* pIn, BYTE* pOut, DWORD* pdwReturned,
                 void (*setMask)(Open*, DWORD), BOOL (*wait)(Open*, DWORD*), BOOL* pbHandled) {
  *pbHandled = TRUE;
  switch (dwCode) {
    case IOCTL_SERIAL_GET_WAIT_MASK: {
      const DWORD dwMask = pOpen->dwWaitMask;
      std::memcpy(pOut, &dwMask, sizeof(dwMask));
      if (pdwReturned != nullptr) *pdwReturned = 4;
      return TRUE;
    }
    case IOCTL_SERIAL_SET_WAIT_MASK: {
      DWORD dwMask = 0;
      std::memcpy(&dwMask, pIn, sizeof(dwMask));
      setMask(pOpen, dwMask);
      return TRUE;
    }
    case IOCTL_SERIAL_WAIT_ON_MASK: {
      DWORD dwEvents = 0;
      const BOOL bOk = wait(pOpen, &dwEvents);
      std::memcpy(pOut, &dwEvents, sizeof(dwEvents));
      if (pdwReturned != nullptr) *pdwReturned = 4;
      if (!bOk) NKDbgPrintfW(u" COM_IOControl - Error in WaitCommEvent\r\n");
      return bOk;
    }
    default:
      *pbHandled = FALSE;
      return FALSE;
  }
}

}  // namespace commevents
