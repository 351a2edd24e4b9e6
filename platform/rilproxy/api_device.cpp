// Equipment, device-specific, phonebook and SIM requests of the RIL proxy.
#include <deque>
#include <mutex>

#include "host/kobject.h"
#include "host/rilproxy.h"
#include "request.h"

using namespace host::rilproxy;

namespace {

// Passes equipment, phonebook and SIM requests on to the driver and keeps a short history of
// device-specific commands. The request functions put their arguments into a request in parameter
// order and return what issuing it gives. RIL_DevSpecific also notes the command word in one
// process-wide record, which DevSpecificCommands copies out and ResetDevSpecificCommands empties.
// Sends may come from several threads, so these three paths take the record's lock before touching
// the queue.
struct DevSpecificRecord {
  std::mutex lock;
  std::deque<DevSpecificCommand> commands;
};
DevSpecificRecord& Record() {
  static DevSpecificRecord* record = new DevSpecificRecord;  // sends may come while the process ends
  return *record;
}

// The command id of a device-specific request: the bare word, or the word
// after the record's head.
void Remember(const BYTE* lpbParams, DWORD dwSize) {
  // A null pointer or fewer than four bytes leaves no entry, since a whole word is read below. The
  // request is still issued by the caller.
  if (lpbParams == nullptr || dwSize < 4) return;
  // The size alone decides: 4 to 7 bytes read the word at offset 0, 8 or more read it at offset 4.
  // A 12-byte block thus gives bytes 4 to 7.
  const DWORD at = dwSize >= 8 ? 4 : 0;
  // Built byte by byte, lowest first, so the caller's buffer needs no alignment: 01 02 00 00 gives
  // 0x201.
  const DWORD command = static_cast<DWORD>(lpbParams[at]) | static_cast<DWORD>(lpbParams[at + 1]) << 8 |
                        static_cast<DWORD>(lpbParams[at + 2]) << 16 | static_cast<DWORD>(lpbParams[at + 3]) << 24;
  DevSpecificRecord& record = Record();
  std::lock_guard<std::mutex> guard(record.lock);
  record.commands.push_back({host::CurrentProcessId(), command});
  // One entry comes in per call, so dropping one from the front is enough to hold the limit; the
  // oldest goes first.
  if (record.commands.size() > kDevSpecificKept) record.commands.pop_front();
}

}  // namespace

namespace host::rilproxy {

// Returns a copy, oldest first, so the caller can walk it without the lock while new sends are
// noted.
std::vector<DevSpecificCommand> DevSpecificCommands() {
  DevSpecificRecord& record = Record();
  std::lock_guard<std::mutex> guard(record.lock);
  return std::vector<DevSpecificCommand>(record.commands.begin(), record.commands.end());
}

void ResetDevSpecificCommands() {
  DevSpecificRecord& record = Record();
  std::lock_guard<std::mutex> guard(record.lock);
  record.commands.clear();
}

}  // namespace host::rilproxy

extern "C" {

HRESULT RIL_GetEquipmentInfo(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETEQUIPMENTINFO); }

HRESULT RIL_GetEquipmentState(HRIL hRil) { return IssueRequest(hRil, IOCTL_RIL_GETEQUIPMENTSTATE); }

HRESULT RIL_SetEquipmentState(HRIL hRil, DWORD dwEquipmentState) {
  return IssueRequest(hRil, IOCTL_RIL_SETEQUIPMENTSTATE, dwEquipmentState);
}

HRESULT RIL_DevSpecific(HRIL hRil, const BYTE* lpbParams, DWORD dwSize) {
  // Noted before issuing, so a command shows up in the record even when the request then fails.
  Remember(lpbParams, dwSize);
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

// Unlike RIL_SendSimCmd, the data goes in with false as its last argument, and the parameters as
// an optional record.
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
