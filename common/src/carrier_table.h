// The carrier-index table shared by the carrier functions.
#pragma once

#include <windows.h>

#include "kw_carrier.h"

namespace kwcarrier {

struct CarrierRow {
  DWORD dwIndex;
  const WCHAR* pszSuffix;   // "CarrierSuffix"
  const WCHAR* pszProfile;  // "ConnectionProfileName"
};

// In the order GetCarrierIndex compares the suffixes.
inline constexpr CarrierRow kCarriers[] = {
    {CARRIER_INDEX_PLR, u"PLR", KW_CARRIER1_DESTINATION},
    {CARRIER_INDEX_BDL, u"BDL", KW_CARRIER2_DESTINATION},
    {CARRIER_INDEX_KW, u"KW", u"3G Connection"},
    {CARRIER_INDEX_GSM, u"GSM", KW_GSM_DESTINATION},
    {CARRIER_INDEX_RUIM, u"RUIM", u"RUIM CDMA"},
};
static_assert(sizeof(kCarriers) / sizeof(kCarriers[0]) == 5, "five known carriers");

inline const CarrierRow* FindCarrier(DWORD dwIndex) {
  for (const CarrierRow& row : kCarriers)
    if (row.dwIndex == dwIndex) return &row;
  return nullptr;
}

}  // namespace kwcarrier
