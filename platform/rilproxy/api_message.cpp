// Short-message requests of the RIL proxy.
#include "request.h"

using namespace host::rilproxy;

extern "C" {

// Passes short-message requests on to the driver: service options, configuration, and reading,
// writing, sending and acknowledging messages. Requests with at most one DWORD go through
// IssueRequest; those with a struct or two values are built with Request. A return value that is
// not a failure is the id under which the answer later reaches the result callback, so callers
// must keep it.
HRESULT RIL_GetMsgServiceOptions(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETMSGSERVICEOPTIONS); }

HRESULT RIL_SetMsgServiceOptions(HRIL hRil, const RILMSGSERVICEINFO* lpMsgServiceInfo) {
  return Request().Record(lpMsgServiceInfo, sizeof(RILMSGSERVICEINFO)).Issue(hRil, IOCTL_RIL_SETMSGSERVICEOPTIONS);
}

HRESULT RIL_GetMsgConfig(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETMSGCONFIG); }

HRESULT RIL_SetMsgConfig(HRIL hRil, const RILMSGCONFIG* lpMsgConfigInfo) {
  return Request().Record(lpMsgConfigInfo, sizeof(RILMSGCONFIG)).Issue(hRil, IOCTL_RIL_SETMSGCONFIG);
}

HRESULT RIL_ReadMsg(HRIL hRil, DWORD dwIndex) { return IssueRequest(hRil, IOCTL_RIL_READMSG, dwIndex); }

HRESULT RIL_DeleteMsg(HRIL hRil, DWORD dwIndex) { return IssueRequest(hRil, IOCTL_RIL_DELETEMSG, dwIndex); }

// The whole RILMESSAGE goes in first and the status after it; RIL_SendMsg uses the same order with
// its options.
HRESULT RIL_WriteMsg(HRIL hRil, const RILMESSAGE* lpMessage, DWORD dwStatus) {
  return Request().Record(lpMessage, sizeof(RILMESSAGE)).Dword(dwStatus).Issue(hRil, IOCTL_RIL_WRITEMSG);
}

HRESULT RIL_SendMsg(HRIL hRil, const RILMESSAGE* lpMessage, DWORD dwOptions) {
  return Request().Record(lpMessage, sizeof(RILMESSAGE)).Dword(dwOptions).Issue(hRil, IOCTL_RIL_SENDMSG);
}

HRESULT RIL_SendStoredMsg(HRIL hRil, DWORD dwIndex, DWORD dwOptions) {
  return Request().Dword(dwIndex).Dword(dwOptions).Issue(hRil, IOCTL_RIL_SENDSTOREDMSG);
}

// The BOOL is cast, not normalised: TRUE travels as 1, and a caller's 2 would travel as 2.
HRESULT RIL_SendMsgAcknowledgement(HRIL hRil, BOOL fSuccess) {
  return IssueRequest(hRil, IOCTL_RIL_SENDMSGACKNOWLEDGEMENT, static_cast<DWORD>(fSuccess));
}

}  // extern "C"
