// Call control and audio requests of the RIL proxy.
#include "request.h"

using namespace host::rilproxy;

extern "C" {

// Exports call control and audio functions, each of which issues one request on the given handle
// under its own control code. Functions with arguments to pack chain them into a Request in
// parameter order; those with no input, or a single DWORD, use IssueRequest. The HRESULT of that
// step is returned unchanged, and the Get functions have no output parameter through which to hand
// back what they ask for.
HRESULT RIL_Dial(HRIL hRil, LPCSTR lpszAddress, DWORD dwType, DWORD dwOptions) {
  return Request().Text(lpszAddress, MAXLENGTH_ADDRESS).Dword(dwType).Dword(dwOptions).Issue(hRil, IOCTL_RIL_DIAL);
}

HRESULT RIL_Answer(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_ANSWER); }

HRESULT RIL_Hangup(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_HANGUP); }

HRESULT RIL_SendDTMF(HRIL hRil, LPCSTR lpszChars, DWORD dwDuration) {
  return Request().Text(lpszChars, MAXLENGTH_DTMF).Dword(dwDuration).Issue(hRil, IOCTL_RIL_SENDDTMF);
}

HRESULT RIL_GetCallList(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETCALLLIST); }

HRESULT RIL_ManageCalls(HRIL hRil, DWORD dwCommand, DWORD dwID) {
  return Request().Dword(dwCommand).Dword(dwID).Issue(hRil, IOCTL_RIL_MANAGECALLS);
}

HRESULT RIL_GetLineStatus(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETLINESTATUS); }

HRESULT RIL_SendFlash(HRIL hRil, const RILADDRESS* lpraRilAddress) {
  // Without an address the request carries no input at all.
  if (lpraRilAddress == nullptr) return IssueRequest(hRil, IOCTL_RIL_SENDFLASH);
  // The control code is the same as without an address, so only the presence of input tells the
  // two forms apart.
  return Request().Record(lpraRilAddress, sizeof(RILADDRESS)).Issue(hRil, IOCTL_RIL_SENDFLASH);
}

HRESULT RIL_SendAKey(HRIL hRil, LPCSTR lpszAKey) {
  // Uses TerminatedText where RIL_Dial and RIL_SendDTMF use Text; keep the form that belongs to
  // each request.
  return Request().TerminatedText(lpszAKey, MAXLENGTH_PASSWORD).Issue(hRil, IOCTL_RIL_SENDAKEY);
}

HRESULT RIL_DataDormant(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_DATADORMANT); }

HRESULT RIL_GetCurrentPrivacyStatus(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETCURRENTPRIVACYSTATUS); }

HRESULT RIL_GetAudioGain(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETAUDIOGAIN); }

HRESULT RIL_SetAudioGain(HRIL hRil, const RILGAININFO* lpGainInfo) {
  return Request().Record(lpGainInfo, sizeof(RILGAININFO)).Issue(hRil, IOCTL_RIL_SETAUDIOGAIN);
}

HRESULT RIL_GetAudioDevices(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETAUDIODEVICES); }

HRESULT RIL_SetAudioDevices(HRIL hRil, const RILAUDIODEVICEINFO* lpAudioDeviceInfo) {
  return Request().Record(lpAudioDeviceInfo, sizeof(RILAUDIODEVICEINFO)).Issue(hRil, IOCTL_RIL_SETAUDIODEVICES);
}

HRESULT RIL_GetAudioMuting(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETAUDIOMUTING); }

HRESULT RIL_SetAudioMuting(HRIL hRil, BOOL fEnable) {
  // The value is not reduced to 0 or 1: TRUE goes out as 1, but -1 would go out as 0xFFFFFFFF.
  return IssueRequest(hRil, IOCTL_RIL_SETAUDIOMUTING, static_cast<DWORD>(fEnable));
}

}  // extern "C"
