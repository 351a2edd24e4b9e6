// Entry points through which the dispatcher hands modem events to the call,
// messaging, phonebook, emergency-list and ERI families. The emergency list
// is kept here; the other families are not part of this build of the core:
// their entries log what they were given and leave the driver's state alone.
#include <cstring>

#include <commonkit.h>

#include "radio.h"
#include "rilhandle.h"

void CRadio::UpdateAndBroadcastOnVEKCallNotification(const VekNotifyVariant* pRecord) {
  KWLOG_T(u"Call event %d: no call handler in this build", pRecord->aNotify);
}

void CRadio::UpdateEVDONetworkType(WORD wType) { m_dwEvDONetworkType = wType; }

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

void HandleVEKEmergencyListNotification(CRadio* pRadio, const VekNotifyVariant* pRecord) {
  if (!pRecord) {
    KWLOG_C(u"HandleVEKEmergencyListNotification: pNotify NULL!");
    return;
  }
  if (pRecord->aNotify != VEK_NOTIFY_EmergencyList || !pRadio) return;
  const VEK_NOTIFY_STRUCT_EmergencyList& list = pRecord->_EmergencyList;
  const DWORD cEntries = list.dwCount < VEK_ECC_NOTIFY_SLOTS ? list.dwCount : VEK_ECC_NOTIFY_SLOTS;
  EMERGENCY_NUM_INFO rgEntries[VEK_ECC_NOTIFY_SLOTS] = {};
  for (DWORD i = 0; i < cEntries; ++i) {
    EMERGENCY_NUM_INFO& entry = rgEntries[i];
    // The number's narrow bytes, bounded by its length, its field and the entry.
    const DWORD cchNumber = list.abNumberLength[i];
    const DWORD cchMax = sizeof(entry.wszNumber) / sizeof(WCHAR) - 1;
    for (DWORD c = 0; c < cchNumber && c < VEK_ECC_DIGIT_ROOM && c < cchMax; ++c) {
      entry.wszNumber[c] = (WCHAR)(BYTE)list.aszNumber[i][c];
    }
    // Offsets 42 and 52 of the record: the has-category flags and the categories.
    if (list.abAttribute[3][i]) {
      const DWORD dwFlag = 1;
      std::memcpy(entry.rgbAttributes, &dwFlag, sizeof(dwFlag));
      entry.rgbAttributes[4] = list.abAttribute[4][i];
    }
  }
  pRadio->MergeEmergencyNumbers(rgEntries, cEntries);
}
