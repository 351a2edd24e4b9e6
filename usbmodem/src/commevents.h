// The comm-event emulation the serial channels and the "QMI1:" device share.
// Each open handle carries a wait mask, the events raised for it and not yet
// taken, an abort word that ends a running wait with no events, and an
// auto-reset event that wakes that wait. The device lists its handles and
// keeps the union of their masks, both under its list lock.
#pragma once

#include "usbmodem.h"

namespace commevents {

// Under the list lock: marks `dwEvents` pending on every handle whose mask
// has them, and wakes its wait.
template <class Open>
void Raise(Open* pHead, HANDLE Open::*phEvent, DWORD dwEvents) {
  for (Open* p = pHead; p != nullptr; p = p->Next) {
    const DWORD dwBits = p->dwWaitMask & dwEvents;
    if (dwBits == 0) continue;
    p->dwPendingEvents.fetch_or(dwBits);
    SetEvent(p->*phEvent);
  }
}

// Under the list lock: the OR of the handles' masks.
template <class Open>
DWORD UnionOfMasks(const Open* pHead) {
  DWORD dwUnion = 0;
  for (const Open* p = pHead; p != nullptr; p = p->Next) dwUnion |= p->dwWaitMask;
  return dwUnion;
}

// Takes the pending events the mask wants; the others are discarded.
template <class Open>
DWORD TakePending(Open* pOpen) {
  return pOpen->dwPendingEvents.exchange(0) & pOpen->dwWaitMask;
}

// The wait of a handle for its events, while `stillOpen()` holds: the events
// taken, or none when a new mask or a close ended it (dwAbort). FALSE with
// ERROR_INVALID_HANDLE when the module went away meanwhile.
template <class Open, class StillOpen>
BOOL Wait(Open* pOpen, HANDLE hEvent, StillOpen stillOpen, DWORD* pdwEvents) {
  pOpen->dwAbort = 0;
  DWORD dwEvents = 0;
  while (stillOpen()) {
    ResetEvent(hEvent);
    // A new mask or a close that came before the reset is not lost.
    if (pOpen->dwAbort) break;
    dwEvents = TakePending(pOpen);
    if (dwEvents != 0) break;
    const HANDLE waits[2] = {gModem.hDeviceCloseEvent, hEvent};
    const DWORD rc = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (pOpen->dwAbort) break;
    if (rc != WAIT_OBJECT_0 + 1) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    dwEvents = TakePending(pOpen);
    if (dwEvents != 0) break;
  }
  *pdwEvents = pOpen->dwAbort ? 0 : dwEvents;
  return TRUE;
}

}  // namespace commevents
