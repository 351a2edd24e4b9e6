// Searches of the radio-interface, RF-information and data-capability arrays.
#include "vekarrays.h"

// Linear searches that report the first matching position through an optional output, and a fold
// of capability numbers into a bit mask. A null array gives no match or an empty mask.
bool FindRadioInterfaceIndex(ULONG value, BYTE count, const BYTE* pList, BYTE* pIndex) {
  if (pList == nullptr) return false;
  for (BYTE i = 0; i < count; ++i) {
    if (pList[i] == value) {
      if (pIndex != nullptr) *pIndex = i;
      return true;
    }
  }
  return false;
}

bool FindRFInfoIndex(ULONG radioInterface, BYTE count, const rfInfoElement* pRecords, BYTE* pIndex) {
  if (pRecords == nullptr) return false;
  for (BYTE i = 0; i < count; ++i) {
    if (pRecords[i].radioInterface == radioInterface) {
      if (pIndex != nullptr) *pIndex = i;
      return true;
    }
  }
  return false;
}

ULONG DataCapsToMask(BYTE count, const BYTE* pCaps) {
  if (pCaps == nullptr) return 0;
  ULONG mask = 0;
  for (BYTE i = 0; i < count; ++i) {
    const BYTE value = pCaps[i];
    // Value n sets bit n - 1: 1 gives 0x1 and 32 gives 0x80000000. The range check keeps the shift
    // count within 0 to 31.
    if (value >= 1 && value <= 32) mask |= 1u << (value - 1);
  }
  return mask;
}
