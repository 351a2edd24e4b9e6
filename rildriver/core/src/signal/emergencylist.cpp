// The modem's emergency-number list notification: its entries are merged into
// the driver's list, which is then published.
#include <commonkit.h>

#include "byteorder.h"
#include "radio.h"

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
      WriteLE32(entry.rgbAttributes, 1);
      entry.rgbAttributes[4] = list.abAttribute[4][i];
    }
  }
  pRadio->MergeEmergencyNumbers(rgEntries, cEntries);
}
