// Network requests of the RIL proxy: operators, registration, signal, system
// type, roaming and privacy modes, network time and packet counters.
#include "request.h"

using namespace host::rilproxy;

extern "C" {

// Passes network queries and settings on to the driver, with a control code of its own for each
// function. Nothing is kept between calls, and the values are handed on here without a range
// check. Success only means that the request was issued: the operator list, signal quality or
// other answer comes to the session's result callback under the returned id. Client::Call shows
// how to pair the two.
HRESULT RIL_GetSubscriberNumbers(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETSUBSCRIBERNUMBERS); }

HRESULT RIL_GetOperatorList(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETOPERATORLIST); }

HRESULT RIL_GetAllOperatorsList(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETALLOPERATORSLIST); }

// The format travels as the request's single value, as in RIL_GetCurrentOperator.
HRESULT RIL_GetPreferredOperatorList(HRIL hRil, DWORD dwFormat) {
  return IssueRequest(hRil, IOCTL_RIL_GETPREFERREDOPERATORLIST, dwFormat);
}

// The index goes in before the names, and the names are the full RILOPERATORNAMES struct, whatever
// part of it the caller filled.
HRESULT RIL_AddPreferredOperator(HRIL hRil, DWORD dwIndex, const RILOPERATORNAMES* lpOperatorNames) {
  return Request()
      .Dword(dwIndex)
      .Record(lpOperatorNames, sizeof(RILOPERATORNAMES))
      .Issue(hRil, IOCTL_RIL_ADDPREFERREDOPERATOR);
}

// Takes an index only, with no names to compare, so the caller must know which entry the index
// stands for at that moment.
HRESULT RIL_RemovePreferredOperator(HRIL hRil, DWORD dwIndex) {
  return IssueRequest(hRil, IOCTL_RIL_REMOVEPREFERREDOPERATOR, dwIndex);
}

HRESULT RIL_GetCurrentOperator(HRIL hRil, DWORD dwFormat) {
  return IssueRequest(hRil, IOCTL_RIL_GETCURRENTOPERATOR, dwFormat);
}

// The names are added as an optional record, while RIL_AddPreferredOperator adds the same struct
// as a plain one. The mode goes first and is not checked against the presence of names.
HRESULT RIL_RegisterOnNetwork(HRIL hRil, DWORD dwMode, const RILOPERATORNAMES* lpOperatorNames) {
  return Request()
      .Dword(dwMode)
      .OptionalRecord(lpOperatorNames, sizeof(RILOPERATORNAMES))
      .Issue(hRil, IOCTL_RIL_REGISTERONNETWORK);
}

HRESULT RIL_UnregisterFromNetwork(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_UNREGISTERFROMNETWORK); }

HRESULT RIL_GetRegistrationStatus(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETREGISTRATIONSTATUS); }

HRESULT RIL_GetSignalQuality(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETSIGNALQUALITY); }

HRESULT RIL_GetCellTowerInfo(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETCELLTOWERINFO); }

HRESULT RIL_GetCurrentSystemType(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETCURRENTSYSTEMTYPE); }

HRESULT RIL_GetRoamingMode(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETROAMINGMODE); }

HRESULT RIL_SetRoamingMode(HRIL hRil, DWORD dwMode) { return IssueRequest(hRil, IOCTL_RIL_SETROAMINGMODE, dwMode); }

HRESULT RIL_GetPreferredPrivacyMode(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETPREFERREDPRIVACYMODE); }

// The mode is passed as given; its outcome comes with the answer, not with this return value.
HRESULT RIL_SetPreferredPrivacyMode(HRIL hRil, DWORD dwMode) {
  return IssueRequest(hRil, IOCTL_RIL_SETPREFERREDPRIVACYMODE, dwMode);
}

HRESULT RIL_GetSystemTime(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETSYSTEMTIME); }

HRESULT RIL_GetCurrentAddressId(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETCURRENTADDRESSID); }

HRESULT RIL_SetCurrentAddressId(HRIL hRil, DWORD dwAddressId) {
  return IssueRequest(hRil, IOCTL_RIL_SETCURRENTADDRESSID, dwAddressId);
}

HRESULT RIL_GetCostInfo(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETCOSTINFO); }

HRESULT RIL_GetPacketByteCount(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETPACKETBYTECOUNT); }

// Carries no value besides the handle, so a caller cannot name a single counter to reset.
HRESULT RIL_ResetPacketByteCount(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_RESETPACKETBYTECOUNT); }

}  // extern "C"
