// Searches of the arrays that OrloApi returns.
#pragma once

#include <windows.h>

#include "vekorlorecords.h"

// Index of the first element of the BYTE list equal to `value`: true and
// *pIndex set, or false with *pIndex untouched (also for a NULL list).
bool FindRadioInterfaceIndex(ULONG value, BYTE count, const BYTE* pList, BYTE* pIndex);

// Index of the first RF-information record of that radio interface.
bool FindRFInfoIndex(ULONG radioInterface, BYTE count, const rfInfoElement* pRecords, BYTE* pIndex);

// Mask with bit (v - 1) set for every capability value v from 1 to 32.
ULONG DataCapsToMask(BYTE count, const BYTE* pCaps);
