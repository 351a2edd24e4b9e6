// Supplementary-service requests of the RIL proxy: caller id, forwarding,
// waiting and USSD.
#include "request.h"

using namespace host::rilproxy;

extern "C" {

// Passes supplementary-service requests on to the driver: settings for the identity services, call
// forwarding, call waiting and raw service data. Setters with one value go through IssueRequest,
// and requests with more fields are built with Request in parameter order. No setting is cached
// here, so a getter asks the driver again each time it is called.
HRESULT RIL_GetCallerIdSettings(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETCALLERIDSETTINGS); }

HRESULT RIL_SetCallerIdStatus(HRIL hRil, DWORD dwStatus) {
  return IssueRequest(hRil, IOCTL_RIL_SETCALLERIDSTATUS, dwStatus);
}

HRESULT RIL_GetHideIdSettings(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETHIDEIDSETTINGS); }

HRESULT RIL_SetHideIdStatus(HRIL hRil, DWORD dwStatus) {
  return IssueRequest(hRil, IOCTL_RIL_SETHIDEIDSTATUS, dwStatus);
}

HRESULT RIL_GetDialedIdSettings(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETDIALEDIDSETTINGS); }

HRESULT RIL_SetDialedIdStatus(HRIL hRil, DWORD dwStatus) {
  return IssueRequest(hRil, IOCTL_RIL_SETDIALEDIDSTATUS, dwStatus);
}

HRESULT RIL_GetHideConnectedIdSettings(HRIL hRil) {
  return IssueRequest(hRil, IOCTL_RIL_GETHIDECONNECTEDIDSETTINGS);
}

HRESULT RIL_SetHideConnectedIdStatus(HRIL hRil, DWORD dwStatus) {
  return IssueRequest(hRil, IOCTL_RIL_SETHIDECONNECTEDIDSTATUS, dwStatus);
}

// Reason first, then the information classes; the other forwarding calls also start with the
// reason.
HRESULT RIL_GetCallForwardingSettings(HRIL hRil, DWORD dwReason, DWORD dwInfoClasses) {
  return Request().Dword(dwReason).Dword(dwInfoClasses).Issue(hRil, IOCTL_RIL_GETCALLFORWARDINGSETTINGS);
}

// Takes no classes argument of its own, only the reason and the complete settings struct.
HRESULT RIL_AddCallForwarding(HRIL hRil, DWORD dwReason, const RILCALLFORWARDINGSETTINGS* lpSettings) {
  return Request()
      .Dword(dwReason)
      .Record(lpSettings, sizeof(RILCALLFORWARDINGSETTINGS))
      .Issue(hRil, IOCTL_RIL_ADDCALLFORWARDING);
}

// Carries the same two values as RIL_GetCallForwardingSettings; the control code alone makes it a
// removal instead of a query.
HRESULT RIL_RemoveCallForwarding(HRIL hRil, DWORD dwReason, DWORD dwInfoClasses) {
  return Request().Dword(dwReason).Dword(dwInfoClasses).Issue(hRil, IOCTL_RIL_REMOVECALLFORWARDING);
}

// Three DWORDs in a row, so a mix-up of classes and status would compile without a warning.
HRESULT RIL_SetCallForwardingStatus(HRIL hRil, DWORD dwReason, DWORD dwInfoClasses, DWORD dwStatus) {
  return Request()
      .Dword(dwReason)
      .Dword(dwInfoClasses)
      .Dword(dwStatus)
      .Issue(hRil, IOCTL_RIL_SETCALLFORWARDINGSTATUS);
}

HRESULT RIL_GetCallWaitingSettings(HRIL hRil, DWORD dwInfoClasses) {
  return IssueRequest(hRil, IOCTL_RIL_GETCALLWAITINGSETTINGS, dwInfoClasses);
}

// Unlike the forwarding calls, waiting has no reason: the classes come first, then the status.
HRESULT RIL_SetCallWaitingStatus(HRIL hRil, DWORD dwInfoClasses, DWORD dwStatus) {
  return Request().Dword(dwInfoClasses).Dword(dwStatus).Issue(hRil, IOCTL_RIL_SETCALLWAITINGSTATUS);
}

HRESULT RIL_SendSupServiceData(HRIL hRil, const BYTE* lpbData, DWORD dwSize) {
  return Request().Data(lpbData, dwSize, true).Issue(hRil, IOCTL_RIL_SENDSUPSERVICEDATA);
}

// Names no earlier request: only the handle goes along, not the id that RIL_SendSupServiceData
// returned.
HRESULT RIL_CancelSupServiceDataSession(HRIL hRil) {
  return IssueRequest(hRil, IOCTL_RIL_CANCELSUPSERVICEDATASESSION);
}

}  // extern "C"
