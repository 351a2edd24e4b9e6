// The CDMA and EV-DO pages' display and mode tables.
#include "cdmarows.h"

#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
#include "pageframe.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr double kSinrDb[] = {-9.0, -6.0, -4.5, -3.0, -2.0, 1.0, 3.0, 6.0, 9.0};

struct NamedValue {
  DWORD dwValue;
  WORD wString;
};
// State 0 has no row, because FormatCallStateRow shows it as "Idle" without a lookup.
constexpr NamedValue kCallStates[] = {
    {1, kStrCallStateActive}, {2, kStrCallStateHeld},     {3, kStrCallStateDialing},
    {4, kStrCallStateEnded},  {5, kStrCallStateIncoming}, {6, kStrError},
};
// The values are not one unbroken run (11 is followed by 0x100), so the table is searched by value
// and not indexed.
constexpr NamedValue kCallTypes[] = {
    {1, kStrCallTypeVoice}, {2, kStrCallTypeData},  {3, kStrCallTypeFax},   {4, kStrCallType4},
    {5, kStrCallTypeTest},  {6, kStrCallType6},     {7, kStrCallType7},     {8, kStrCallType8},
    {9, kStrCallType9},     {10, kStrCallType10},   {11, kStrCallType11},   {0x100, kStrCallTypeVoiceData},
    {0x200, kStrCallTypeVoiceData2}, {0x300, kStrCallTypeVoiceData3},
};
// Takes the first row that matches. A value in no row gives the unknown-state string, and this
// serves for call types as well as call states.
WORD StringOf(const NamedValue* pTable, size_t cRows, DWORD dwValue) {
  for (size_t i = 0; i < cRows; ++i)
    if (pTable[i].dwValue == dwValue) return pTable[i].wString;
  return kStrCallStateUnknown;
}

// {roaming mode, list entry} pairs of one carrier; an entry not listed saves mode 1.
struct RoamingRow {
  DWORD dwMode;
  int nEntry;
};
// The choices of one carrier. The strings fill the list in order and a row's nEntry is a position
// among them, so moving a string means changing the rows too. Only the first cStrings and cRows
// elements count; the rest of each array is zero.
struct RoamingTable {
  LONG nCarrier;
  WORD rgwStrings[4];
  size_t cStrings;
  RoamingRow rgRows[4];
  size_t cRows;
};
constexpr DWORD kRoamingModeDefault = 1;
constexpr RoamingTable kRoaming[] = {
    {kCarrierGeneric, {kStrRoamHomeOnly, kStrRoamAutomatic}, 2, {{1, 0}, {16, 1}}, 2},
    {kCarrierPelorus,
     {kStrRoamHomeOnlyPelorus, kStrRoamAutomaticPelorus, kStrRoamAffiliatedPelorus},
     3,
     {{1, 0}, {16, 1}, {17, 2}},
     3},
    {kCarrierBrindle,
     {kStrRoamHomeOnly, kStrRoamAutomatic, kStrRoamAffiliatedBrindle, kStrRoamAnyBrindle},
     4,
     {{1, 0}, {16, 1}, {2, 2}, {3, 3}},
     4},
};
// Gives null for a carrier without a table, which each caller checks. The result points into
// constant data, so RoamingStrings can hand out a pointer into it.
const RoamingTable* RoamingFor(LONG nCarrier) {
  for (const RoamingTable& table : kRoaming)
    if (table.nCarrier == nCarrier) return &table;
  return nullptr;
}

// "%d:%u:%u" of a position in quarter seconds, the sign kept on the first unit.
void FormatArc(LONG lQuarterSeconds, LPWSTR pszText, size_t cchText) {
  LONG lDegrees = 0, lMinutes = 0, lSeconds = 0;
  const BOOL bNegative = SplitSeconds(lQuarterSeconds, &lDegrees, &lMinutes, &lSeconds);
  // A degree value of 0 cannot carry a sign, so the minus is written separately: a negative
  // position split into 0, 30 and 5 reads "-0:30:5". With other degrees the number brings its own
  // sign, and a second one must not be added.
  StringCchPrintfW(pszText, cchText, u"%s%d:%u:%u", bNegative && lDegrees == 0 ? u"-" : u"", lDegrees, lMinutes,
                   lSeconds);
}

}  // namespace

// Index 0 gives -9.0 and index 8 gives 9.0. From 9 on it returns FALSE and leaves the caller's
// value untouched.
BOOL SinrDb(DWORD dwIndex, double* pdDb) {
  if (dwIndex >= std::size(kSinrDb)) return FALSE;
  *pdDb = kSinrDb[dwIndex];
  return TRUE;
}

// Always returns a string literal, never null, so the result can go straight into a format and
// need not be freed.
LPCWSTR AnAaaName(DWORD dwStatus) {
  switch (dwStatus) {
    case ORLO_ANAAA_FAILED:
      return u"AUTHENTICATION_FAILED";
    case ORLO_ANAAA_AUTHENTICATED:
      return u"AUTHENTICATED";
    case ORLO_ANAAA_NO_REQUEST:
      return u"NO AUTHENTICATION REQUEST";
    default:
      return u"UNKNOWN";
  }
}

// The row is chosen by its string id. FALSE means the id is not an EV-DO row; TRUE means it is,
// even if the text is left empty. The buffer must hold at least one character, since it is emptied
// before the id is looked at.
BOOL FormatEvdoRow(WORD wId, const HdrEngineeringRecord& info, LPWSTR pszText, size_t cchText) {
  pszText[0] = 0;
  const BYTE* u = info.abUati;
  switch (wId) {
    case kStrEvdoRssi:
      // The record holds the size of a negative level, and the minus is part of the format: 75
      // shows as "-75 dBm".
      StringCchPrintfW(pszText, cchText, u"-%i dBm", info.dwRssi);
      return TRUE;
    case kStrEvdoChannel:
      StringCchPrintfW(pszText, cchText, u"%i", info.dwHdrChannel);
      return TRUE;
    case kStrEvdoPilotPn:
      StringCchPrintfW(pszText, cchText, u"%i", info.dwPilotPn);
      return TRUE;
    case kStrEvdoEcIo:
      // The value counts half decibels below zero: 7 becomes "-3.5 dB". Dividing by 2.0 keeps the
      // half that whole-number division would drop.
      StringCchPrintfW(pszText, cchText, u"-%.1f dB", info.dwEcIo / 2.0);
      return TRUE;
    case kStrEvdoUnset:
      StringCchPrintfW(pszText, cchText, u"%i", info.dwUnsetValue);
      return TRUE;
    case kStrEvdoDrcValue:
      StringCchPrintfW(pszText, cchText, u"%i", info.dwDrcValue);
      return TRUE;
    case kStrEvdoDrcCover:
      StringCchPrintfW(pszText, cchText, u"%i", info.dwDrcCover);
      return TRUE;
    case kStrEvdoAnAaa:
      StringCchPrintfW(pszText, cchText, u"%s", AnAaaName(info.dwAnAaaStatus));
      return TRUE;
    case kStrEvdoUati:
      // All 16 bytes in decimal need up to 63 characters (16 times 3 digits and 15 commas) plus
      // the terminator; a shorter buffer gets a cut text.
      StringCchPrintfW(pszText, cchText, u"%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", u[0], u[1], u[2], u[3],
                       u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
      return TRUE;
    case kStrEvdoUatiTail:
      StringCchPrintfW(pszText, cchText, u"0x%X,0x%X,0x%X", u[13], u[14], u[15]);
      return TRUE;
    case kStrEvdoErrorRate:
      StringCchPrintfW(pszText, cchText, u"%d", info.dwErrorRate);
      return TRUE;
    case kStrEvdoSinr: {
      double dDb = 0;
      // An index outside the table leaves the text empty, yet the row still counts as handled.
      if (SinrDb(info.dwSinrIndex, &dDb)) StringCchPrintfW(pszText, cchText, u"%.1f dB", dDb);
      return TRUE;
    }
    case kStrEvdoPilotStrength:
      // Narrowing to a signed 16-bit number first makes the low word carry the sign: 0xFFF6 shows
      // as -10, not 65526.
      StringCchPrintfW(pszText, cchText, u"%d", static_cast<int>(static_cast<SHORT>(info.nPilotStrength)));
      return TRUE;
    case kStrEvdoDominantPn:
      StringCchPrintfW(pszText, cchText, u"%d", info.dwDominantPn);
      return TRUE;
    default:
      return FALSE;
  }
}

// Follows the same contract as FormatEvdoRow: the text is emptied first, and FALSE means only that
// the id is no row of this page. The provisioning state is passed in separately because it is not
// taken from the record.
BOOL FormatNetworkRow(WORD wId, const CdmaEngineeringRecord& info, BYTE bProvisionState, LPWSTR pszText,
                      size_t cchText) {
  pszText[0] = 0;
  switch (wId) {
    case kStrNetChannel:
      StringCchPrintfW(pszText, cchText, u"%d", info.dwChannel);
      return TRUE;
    case kStrNetId1:
      StringCchPrintfW(pszText, cchText, u"%d", info.wId1);
      return TRUE;
    case kStrNetId2:
      StringCchPrintfW(pszText, cchText, u"%d", info.wId2);
      return TRUE;
    case kStrNetRssi:
      StringCchPrintfW(pszText, cchText, u"-%d dBm", info.wRssi);
      return TRUE;
    case kStrNetEcIo:
      StringCchPrintfW(pszText, cchText, u"-%d", info.wEcIo);
      return TRUE;
    case kStrNetRxPower:
      // The power is held in hundredths of a dBm and already carries its sign: -7525 shows as
      // "-75.25 dBm". The RSSI row above adds its minus itself.
      StringCchPrintfW(pszText, cchText, u"%.2f dBm", info.nRxPower * 0.01);
      return TRUE;
    case kStrNetTxPower:
      StringCchPrintfW(pszText, cchText, u"%.2f dBm", info.nTxPower * 0.01);
      return TRUE;
    case kStrNetDebugValue:
      StringCchPrintfW(pszText, cchText, u"%d", info.wDebugValue);
      return TRUE;
    case kStrNetFer:
      StringCchPrintfW(pszText, cchText, u"%d", info.dwFer);
      return TRUE;
    case kStrNetFerScale:
      StringCchPrintfW(pszText, cchText, u"%d", info.dwFerScale);
      return TRUE;
    case kStrNetFerRate: {
      // A scale of 0 gives 0.00% in place of a division by zero. Otherwise 3 errors on a scale of
      // 200 give 1.50%. The cast keeps the division from being done in whole numbers.
      const double dRate = info.dwFerScale != 0 ? static_cast<double>(info.dwFer) / info.dwFerScale * 100 : 0.0;
      StringCchPrintfW(pszText, cchText, u"%.2f%s", dRate, u"%");
      return TRUE;
    }
    case kStrNetBand:
      // A flag other than 0 or 1 matches neither line and leaves the text empty.
      if (info.bBandFlag == 1) LoadPackString(kStrBandPcs, pszText, static_cast<int>(cchText));
      if (info.bBandFlag == 0) LoadPackString(kStrBandCellular, pszText, static_cast<int>(cchText));
      return TRUE;
    case kStrNetStatusByte:
      StringCchPrintfW(pszText, cchText, u"%d", info.wStatusByte);
      return TRUE;
    case kStrNetBaseId:
      StringCchPrintfW(pszText, cchText, u"%d", info.wBaseId);
      return TRUE;
    case kStrNetBaseLatitude:
      FormatArc(info.lBaseLatitude, pszText, cchText);
      return TRUE;
    case kStrNetBaseLongitude:
      FormatArc(info.lBaseLongitude, pszText, cchText);
      return TRUE;
    case kStrNetDominantPn:
      StringCchPrintfW(pszText, cchText, u"%d", info.wDominantPn);
      return TRUE;
    case kStrNetReportedValue:
      StringCchPrintfW(pszText, cchText, u"%u", info.wReportedValue);
      return TRUE;
    case kStrNetCodeA: {
      WCHAR szName[kTextChars];
      // The code itself serves as the string id of its name, so the pack's strings must be
      // numbered by these codes.
      LoadPackString(info.wCodeA, szName, kTextChars);
      StringCchPrintfW(pszText, cchText, u"0x%x:%s", info.wCodeA, szName);
      return TRUE;
    }
    case kStrNetCodeB:
      StringCchPrintfW(pszText, cchText, u"0x%x", info.wCodeB);
      return TRUE;
    case kStrNetProvisioning:
      // Only state 1 reads as not provisioned; every other value shows as "Provisioned".
      StringCchCopyW(pszText, cchText, bProvisionState == 1 ? u"Not Provisioned" : u"Provisioned");
      return TRUE;
    default:
      return FALSE;
  }
}

void FormatCallStateRow(const RilStatus& status, DWORD dwRawState, LPWSTR pszText, size_t cchText) {
  // Call type 2 is the data row of kCallTypes, so the data-call status is used for it and the
  // other status for all other types. The raw state is only printed beside the name and does not
  // affect the choice.
  const DWORD dwState = status.m_dwCallType == 2 ? status.m_dwDataCallStatus : status.m_dwNonDataCallStatus;
  WCHAR szName[kTextChars] = u"Idle";
  if (dwState != 0) LoadPackString(StringOf(kCallStates, std::size(kCallStates), dwState), szName, kTextChars);
  StringCchPrintfW(pszText, cchText, u"%s (0x%4x)", szName, dwRawState);
}

void FormatCallTypeRow(const RilStatus& status, LPWSTR pszText, size_t cchText) {
  WCHAR szName[kTextChars];
  LoadPackString(StringOf(kCallTypes, std::size(kCallTypes), status.m_dwCallType), szName, kTextChars);
  StringCchPrintfW(pszText, cchText, u"%s", szName);
}

// Returns the option's position in g_aServiceOptions, or -1 if it is not listed.
int ServiceOptionEntry(WORD wOption) {
  for (size_t i = 0; i < std::size(g_aServiceOptions); ++i)
    if (g_aServiceOptions[i].wOption == wOption) return static_cast<int>(i);
  return -1;
}

// A carrier without a table gets null and a count of 0, so a loop over the count does nothing. The
// strings belong to the constant table and must not be freed.
const WORD* RoamingStrings(LONG nCarrier, size_t* pcStrings) {
  const RoamingTable* pTable = RoamingFor(nCarrier);
  *pcStrings = pTable != nullptr ? pTable->cStrings : 0;
  return pTable != nullptr ? pTable->rgwStrings : nullptr;
}

// -1 stands both for a carrier without a table and for a mode its table does not list: mode 17 is
// entry 2 for kCarrierPelorus but -1 for kCarrierGeneric.
int RoamingEntryOf(LONG nCarrier, DWORD dwMode) {
  const RoamingTable* pTable = RoamingFor(nCarrier);
  if (pTable == nullptr) return -1;
  for (size_t i = 0; i < pTable->cRows; ++i)
    if (pTable->rgRows[i].dwMode == dwMode) return pTable->rgRows[i].nEntry;
  return -1;
}

// The reverse of RoamingEntryOf, though not for unlisted values: for kCarrierBrindle entry 2 gives
// mode 2, while entry -1 gives mode 1 and still returns TRUE. FALSE means only that the carrier
// has no table, and the mode is then left unwritten.
BOOL RoamingModeOf(LONG nCarrier, int nEntry, DWORD* pdwMode) {
  const RoamingTable* pTable = RoamingFor(nCarrier);
  if (pTable == nullptr) return FALSE;
  *pdwMode = kRoamingModeDefault;
  for (size_t i = 0; i < pTable->cRows; ++i)
    if (pTable->rgRows[i].nEntry == nEntry) *pdwMode = pTable->rgRows[i].dwMode;
  return TRUE;
}
