// Equipment, device-specific, phonebook and SIM requests of the RIL proxy.
#include "request.h"

using namespace host::rilproxy;

extern "C" {

HRESULT RIL_GetEquipmentInfo(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETEQUIPMENTINFO); }

HRESULT RIL_GetEquipmentState(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETEQUIPMENTSTATE); }

HRESULT RIL_SetEquipmentState(HRIL hRil, DWORD dwEquipmentState) {
  return IssueRequest(hRil, IOCTL_RIL_SETEQUIPMENTSTATE, dwEquipmentState);
}

HRESULT RIL_DevSpecific(HRIL hRil, const BYTE* lpbParams, DWORD dwSize) {
  return Request().Data(lpbParams, dwSize, true).Issue(hRil, IOCTL_RIL_DEVSPECIFIC);
}

HRESULT RIL_GetDevCaps(HRIL hRil, DWORD dwCapsType) { return IssueRequest(hRil, IOCTL_RIL_GETDEVCAPS, dwCapsType); }

HRESULT RIL_GetPhonebookOptions(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETPHONEBOOKOPTIONS); }

HRESULT RIL_SetPhonebookOptions(HRIL hRil, const RILPHONEBOOKINFO* lpPhonebookInfo) {
  return Request().Record(lpPhonebookInfo, sizeof(RILPHONEBOOKINFO)).Issue(hRil, IOCTL_RIL_SETPHONEBOOKOPTIONS);
}

HRESULT RIL_ReadPhonebookEntries(HRIL hRil, DWORD dwStartIndex, DWORD dwEndIndex) {
  return Request().Dword(dwStartIndex).Dword(dwEndIndex).Issue(hRil, IOCTL_RIL_READPHONEBOOKENTRIES);
}

HRESULT RIL_WritePhonebookEntry(HRIL hRil, const RILPHONEBOOKENTRY* lpEntry) {
  return Request().Record(lpEntry, sizeof(RILPHONEBOOKENTRY)).Issue(hRil, IOCTL_RIL_WRITEPHONEBOOKENTRY);
}

HRESULT RIL_DeletePhonebookEntry(HRIL hRil, DWORD dwIndex) {
  return IssueRequest(hRil, IOCTL_RIL_DELETEPHONEBOOKENTRY, dwIndex);
}

HRESULT RIL_SendSimCmd(HRIL hRil, const BYTE* lpbCommand, DWORD dwSize) {
  return Request().Data(lpbCommand, dwSize, true).Issue(hRil, IOCTL_RIL_SENDSIMCMD);
}

HRESULT RIL_SendRestrictedSimCmd(HRIL hRil, DWORD dwCommand, const RILSIMCMDPARAMETERS* lpParameters,
                                 const BYTE* lpbData, DWORD dwSize) {
  return Request()
      .Dword(dwCommand)
      .OptionalRecord(lpParameters, sizeof(RILSIMCMDPARAMETERS))
      .Data(lpbData, dwSize, false)
      .Issue(hRil, IOCTL_RIL_SENDRESTRICTEDSIMCMD);
}

HRESULT RIL_GetSimRecordStatus(HRIL hRil, DWORD dwFileID) {
  return IssueRequest(hRil, IOCTL_RIL_GETSIMRECORDSTATUS, dwFileID);
}

}  // extern "C"
