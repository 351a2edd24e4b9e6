// The serial devices' comm events: raising them on the open handles, the
// wait for them, the wait masks, and the ending of pending calls at a close.
#include "commevents.h"
#include "serial.h"
#include "usbmodem.h"

namespace {

struct EventName {
  DWORD bit;
  const char16_t* name;
};
// In the order the wait's trace lists them.
constexpr EventName kEventNames[] = {
    {EV_BREAK, u"EV_BREAK"}, {EV_CTS, u"EV_CTS"},     {EV_DSR, u"EV_DSR"},       {EV_ERR, u"EV_ERR"},
    {EV_POWER, u"EV_POWER"}, {EV_RING, u"EV_RING"},   {EV_RLSD, u"EV_RLSD"},     {EV_RXCHAR, u"EV_RXCHAR"},
    {EV_RXFLAG, u"EV_RXFLAG"}, {EV_TXEMPTY, u"EV_TXEMPTY"},
};

void TraceMask(DWORD dwMask) {
  for (const EventName& e : kEventNames)
    if ((dwMask & e.bit) != 0) NKDbgPrintfW(u"     %s\r\n", e.name);
}

}  // namespace

void EvaluateEventFlag(COMMPORT_MDD* pMdd, DWORD dwEvents) {
  Hold lock(&pMdd->csChannel);
  if (pMdd->dwOpenCount == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return;
  }
  if ((pMdd->dwUnionMask & dwEvents) == 0) return;
  if (IsDeviceRemoved()) return;
  commevents::Raise(pMdd->pOpenHead, &VEK_OPEN_INFO::hWaitEvent, dwEvents);
}

void SetWaitMask(VEK_OPEN_INFO* pOpen, DWORD dwMask) {
  COMMPORT_MDD* pMdd = pOpen->pMdd;
  Hold lock(&pMdd->csChannel);
  pOpen->dwWaitMask = dwMask;
  pOpen->dwAbort = 1;  // a pending wait ends with no events
  SetEvent(pOpen->hWaitEvent);
  pMdd->dwUnionMask = commevents::UnionOfMasks(pMdd->pOpenHead);
}

BOOL WaitCommEvent(VEK_OPEN_INFO* pOpen, DWORD* pdwEvents) {
  *pdwEvents = 0;
  COMMPORT_MDD* pMdd = pOpen->pMdd;
  if (!IsHandleValid(pOpen) || pMdd->dwOpenCount == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (pOpen->dwWaitMask == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TraceMask(pOpen->dwWaitMask);
  DWORD dwEvents = 0;
  if (!commevents::Wait(pOpen, pOpen->hWaitEvent, [pMdd] { return pMdd->dwOpenCount != 0; }, &dwEvents)) return FALSE;
  // A close or the module's removal while the call waited fails it.
  if (!IsHandleValid(pOpen) || pMdd->dwOpenCount == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (dwEvents != 0) {
    NKDbgPrintfW(u"WaitCommEvent returns events 0x%x\r\n", dwEvents);
    TraceMask(dwEvents);
  }
  *pdwEvents = dwEvents;
  return TRUE;
}

void EndPendingCalls(VEK_OPEN_INFO* pOpen) {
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
