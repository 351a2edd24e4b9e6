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

}  // namespace

void commevents::TraceMask(DWORD dwMask) {
  for (const EventName& e : kEventNames)
    if ((dwMask & e.bit) != 0) NKDbgPrintfW(u"     %s\r\n", e.name);
}

void EvaluateEventFlag(COMMPORT_MDD* pMdd, DWORD dwEvents) {
  commevents::RaiseOnDevice(pMdd, &pMdd->csChannel, dwEvents);
}

void SetWaitMask(VEK_OPEN_INFO* pOpen, DWORD dwMask) {
  commevents::SetWaitMask(pOpen->pMdd, &pOpen->pMdd->csChannel, pOpen, dwMask);
}

BOOL WaitCommEvent(VEK_OPEN_INFO* pOpen, DWORD* pdwEvents) {
  COMMPORT_MDD* pMdd = pOpen->pMdd;
  return commevents::WaitOnMask(
      pOpen, [pOpen, pMdd] { return IsHandleValid(pOpen) && pMdd->dwOpenCount != 0; },
      [pMdd] { return pMdd->dwOpenCount != 0; }, true, pdwEvents);
}

void EndPendingCalls(VEK_OPEN_INFO* pOpen) { commevents::EndPendingCalls(pOpen); }
