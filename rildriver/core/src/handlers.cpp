// Entry points through which the dispatcher hands modem events to the call,
// messaging, phonebook, emergency-list and ERI families. This build of the
// core has none of those families: each entry logs what it was given and
// leaves the driver's state alone, and the families replace the bodies.
#include <commonkit.h>

#include "radio.h"
#include "rilhandle.h"

void CRadio::UpdateAndBroadcastOnVEKCallNotification(const VekNotifyVariant* pRecord) {
  KWLOG_T(u"Call event %d: no call handler in this build", pRecord->aNotify);
}

void CRadio::UpdateEVDONetworkType(WORD wType) { m_dwEvDONetworkType = wType; }

BOOL CRadio::HasActiveVoiceCall() const { return FALSE; }

void CRadio::ClearEriReader() {}

BOOL CRadio::ParseEriFile(const BYTE* /*pbFile*/, DWORD cbFile) {
  KWLOG_T(u"ERI file of %u bytes: no ERI reader in this build", cbFile);
  return FALSE;
}

BOOL CRadio::GetEriRoamIndInfo(DWORD /*dwEriId*/, WCHAR /*szText*/[100], DWORD* /*pdwClass*/) { return FALSE; }

void UpdateAndBroadcastOnVEKSMSNotification(CRadio* /*pRadio*/, const VekNotifyVariant* pRecord) {
  KWLOG_T(u"Messaging event %d: no messaging handler in this build", pRecord->aNotify);
}

void HandleVEK_NOTIFY_PhonebookEntry(CRadio* /*pRadio*/, const VekNotifyVariant* /*pRecord*/) {
  KWLOG_T(u"Phonebook entry: no phonebook handler in this build");
}

void HandleVEKEmergencyListNotification(CRadio* /*pRadio*/, const VekNotifyVariant* /*pRecord*/) {
  KWLOG_T(u"Emergency-number list: no emergency-list handler in this build");
}
