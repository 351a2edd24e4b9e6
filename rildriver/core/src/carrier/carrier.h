// The carrier family: the carrier firmware switch and the carrier index that
// follows the carrier the modem reports.
#pragma once

#include <windows.h>

class CRilHandle;

// Follows the carrier of the modem's carrier id: with dynamic carriers
// ("DynamicCarrierSupported") the id chooses the carrier index and the
// carrier logo; a changed index is stored, the carrier settings rewritten,
// 0x80000018 {previous, new} broadcast and the largest outgoing SMS length
// published. The banner name is refreshed in every case.
void UpdateCarrierFromModem(CRilHandle* pDevice, DWORD dwCarrierId);
