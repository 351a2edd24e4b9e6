// The bridge functions the network family calls, as the bridge exports them.
#pragma once

#include <windows.h>

#include <vekat.h>
#include <vekbridge.h>

// Function pointer types give the bridge's exports typed signatures, each returning a DWORD and,
// with two exceptions, taking a time-out as the last argument.
typedef DWORD (*PFN_VEKGETDWORDSTATE)(DWORD* pdwValue, DWORD dwTimeout);
// Kept apart from the DWORD form because the pointer width must match what the export writes: a
// four-byte store into a WORD would overwrite its neighbour.
typedef DWORD (*PFN_VEKGETWORDSTATE)(WORD* pwValue, DWORD dwTimeout);
typedef DWORD (*PFN_VEKSETPLMNMODE)(VEK_STRUCT_PlmnSelection stSelection, DWORD dwTimeout);
typedef DWORD (*PFN_VEKSTARTPLMNSEARCH)(DWORD dwTimeout);
typedef DWORD (*PFN_VEKGETGSMSYSTEMSTATUS)(VEK_STRUCT_GsmSystemStatus* pStatus, DWORD dwTimeout);
// Takes no time-out, and neither does PFN_VEKSETTEMPMODEPREF, so NETWORK_MODEM_TIMEOUT_MS has no
// place in these two calls.
typedef DWORD (*PFN_VEKSETNETWORKPREFERENCEORLO)(DWORD dwTechPref);
typedef DWORD (*PFN_VEKGETPREFERREDOPERATORLIST)(VEK_STRUCT_OperatorEntry** ppList, DWORD* pdwCount, DWORD dwFormat,
                                                 DWORD* pdwError, DWORD dwTimeout);
typedef DWORD (*PFN_VEKREMOVEPREFERREDOPERATOR)(DWORD dwIndex, DWORD* pdwError, DWORD dwTimeout);
// The names structure travels by value, as the selection does in PFN_VEKSETPLMNMODE, so its layout
// must match the bridge's exactly.
typedef DWORD (*PFN_VEKADDPREFERREDOPERATOR)(DWORD dwIndex, VEK_STRUCT_OperatorNames stNames, DWORD* pdwError,
                                             DWORD dwTimeout);
typedef DWORD (*PFN_VEKPSTGETSYSTEMPREF)(WORD wNam, WORD* pwPreference, DWORD dwTimeout);
typedef DWORD (*PFN_VEKSETTEMPMODEPREF)(WORD wModePref, WORD wModeTerm, DWORD dwModeDuration, DWORD dwBandPref,
                                        WORD wRoamPref);
typedef DWORD (*PFN_VEKPSTGETDISPLAYBANNERNAME)(WCHAR* pszName, DWORD cchName, DWORD dwTimeout);
typedef DWORD (*PFN_VEKPRIGETMAXMOSMSLEN)(WORD* pwLength, DWORD dwTimeout);

// Every bound call of the family gets this time-out (the bridge ignores it).
#define NETWORK_MODEM_TIMEOUT_MS 8000u
