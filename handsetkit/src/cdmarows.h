// What the CDMA and EV-DO pages show and send, as tables: the row formats of
// the EV-DO and network lists, the call rows, the SINR and AN-AAA names, the
// vocoder's service options and the System page's roaming modes per carrier.
#pragma once

#include "engineering.h"
#include "windows.h"

// ---- EV-DO list: the 14 rows by their label ids.
inline constexpr WORD kEvdoRows[] = {1155, 1156, 1164, 1165, 1167, 1170, 1171,
                                     1172, 1175, 1176, 2039, 2040, 2041, 2042};
// Column 1 of an EV-DO row; FALSE for an id that is not a row.
BOOL FormatEvdoRow(WORD wId, const HdrEngineeringRecord& info, LPWSTR pszText, size_t cchText);
// The dB of a SINR index; FALSE above the table (index 9 and on).
BOOL SinrDb(DWORD dwIndex, double* pdDb);
LPCWSTR AnAaaName(DWORD dwStatus);

// ---- CDMA network list: the 23 rows by their label ids.
inline constexpr WORD kNetworkRows[] = {1312, 1313, 1314, 1315, 1316, 1317, 1318, 1320, 1322, 1323, 1324, 1329,
                                        1330, 1332, 1333, 1334, 1470, 1336, 1337, 1338, 1339, 1341, 1471};
inline constexpr WORD kNetworkCallStateRow = 1337;
inline constexpr WORD kNetworkCallTypeRow = 1338;
// Column 1 of a network row (not the two call rows); bProvisionState is the
// first byte of GetProvisionState. Texts named by a string id come from
// dialogpack. FALSE for the call rows and ids that are not rows.
BOOL FormatNetworkRow(WORD wId, const CdmaEngineeringRecord& info, BYTE bProvisionState, LPWSTR pszText,
                      size_t cchText);
// The call rows: the state shown (RilStatus word 10 for a data call, else
// word 8) with the raw state of GetCallstate, and the call type (word 9).
void FormatCallStateRow(const RilStatus& status, DWORD dwRawState, LPWSTR pszText, size_t cchText);
void FormatCallTypeRow(const RilStatus& status, LPWSTR pszText, size_t cchText);

// ---- Vocoder: the service options of the three lists, in list order.
struct ServiceOption {
  WORD wString;
  WORD wOption;
};
inline constexpr ServiceOption g_aServiceOptions[] = {
    {2031, 0x0000}, {2032, 0x0001}, {1100, 0x0003}, {2033, 0x0011}, {2034, 0x0038},
    {2035, 0x0044}, {2036, 0x0046}, {1135, 0x8000}, {2037, 0x8001}, {2038, 0x8023},
};
// The list entry of an option, -1 when the table has none.
int ServiceOptionEntry(WORD wOption);

// ---- System page: roaming modes by carrier index.
// The list's strings (count in *pcStrings; none for carriers other than 0, 1, 2).
const WORD* RoamingStrings(LONG nCarrier, size_t* pcStrings);
// The list entry that shows a roaming mode, -1 for none.
int RoamingEntryOf(LONG nCarrier, DWORD dwMode);
// The roaming mode a list entry saves; FALSE when the carrier has no roaming list.
BOOL RoamingModeOf(LONG nCarrier, int nEntry, DWORD* pdwMode);
