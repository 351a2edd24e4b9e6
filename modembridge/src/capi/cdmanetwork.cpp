// What the CDMA module sees: signal strength on the 1x and EV-DO interfaces,
// RF channel and band class, 1x and HDR service and roaming, the base-station
// class, the home SID and NID, and the network time.
#include <cstring>

#include "cdmastate.h"
#include "commonkit.h"
#include "vekarrays.h"

namespace {

// Radio interfaces of the signal, RF and serving-network answers.
constexpr ULONG kRadio1x = 1;
constexpr ULONG kRadioHdr = 2;
// GSM and UMTS matter only to VekGetRssi, the one function here that also answers while the
// selected module is not CDMA.
constexpr ULONG kRadioGsm = 4;
constexpr ULONG kRadioUmts = 5;
// Radio access networks: none, and the CDMA family.
constexpr ULONG kRanNone = 0;
constexpr ULONG kRanCdma = 1;
constexpr ULONG kRegistered = 1;

// Both the size of the arrays in Strengths and the count offered to the module, so the two cannot
// drift apart.
constexpr ULONG kMaxStrengths = 10;
constexpr BYTE kMaxRfRecords = 20;
constexpr BYTE kMaxRadioInterfaces = 10;
constexpr BYTE kNetworkNameSize = 50;
// Lies outside any interface list, which holds at most 10 entries, so it cannot be mistaken for a
// real position.
constexpr BYTE kNoIndex = 255;
constexpr WORD kBaseStationCdma = 6;
constexpr DWORD kService1x = 2;
constexpr WORD kServiceHdr = 4;

// Roaming indicator as the bridge reports it, for outside indicators 0..2;
// larger (operator) indicators pass unchanged.
constexpr WORD kRoamingMap[3] = {1, 0, 2};

// Looks the indicator up by position: 0 becomes 1, 1 becomes 0, 2 stays 2, and 3 or more is
// returned as it came.
DWORD MapRoaming(ULONG ulIndicator) {
  return ulIndicator < sizeof(kRoamingMap) / sizeof(kRoamingMap[0]) ? kRoamingMap[ulIndicator] : ulIndicator;
}

// Signal strengths are reported as positive numbers: -75 becomes 75. The value is widened to int
// before the sign changes, so -128 gives 128, which an INT8 could not hold.
WORD Magnitude(INT8 dBm) { return static_cast<WORD>(dBm < 0 ? -static_cast<int>(dBm) : dBm); }

// The signal answer: strengths and their radio interfaces, count within the arrays.
struct Strengths {
  // Goes into the call as the room in the arrays and is read afterwards as the number of entries.
  ULONG count = kMaxStrengths;
  INT8 dBm[kMaxStrengths] = {};
  ULONG radioInterface[kMaxStrengths] = {};
};
VEK_RCODE ReadStrengths(Strengths* pStrengths) {
  const VEK_RCODE rc =
      MapOrloStatus(g_VekOrloDll.GetSignalStrengths(&pStrengths->count, pStrengths->dBm, pStrengths->radioInterface));
  // Done even when the call failed, so a loop up to count stays inside both arrays whatever the
  // module wrote there.
  if (pStrengths->count > kMaxStrengths) pStrengths->count = kMaxStrengths;
  return rc;
}

// The first RF record of the 1x interface; 6 when there is none.
VEK_RCODE ReadRf1x(const WCHAR* pszFunction, rfInfoElement* pRecord) {
  // Offers room for 20 records; the same variable is then read as the number returned.
  BYTE count = kMaxRfRecords;
  rfInfoElement records[kMaxRfRecords] = {};
  const VEK_RCODE rc = MapOrloStatus(g_VekOrloDll.GetRFInfo(&count, reinterpret_cast<BYTE*>(records)));
  if (rc != VEK_RCODE_OK) return rc;
  // The search below trusts count as its bound, so it must not exceed the array.
  if (count > kMaxRfRecords) count = kMaxRfRecords;
  BYTE index = 0;
  // The index is used only after a successful search; without this check a missing 1x interface
  // would pass off record 0 as the answer.
  if (!FindRFInfoIndex(kRadio1x, count, records, &index)) {
    KWLOG_C(u"%s failed, FindRFInfoIndex couldn't find any 1X interface, rfInfoSize = %d", pszFunction, count);
    return VEK_RCODE_UNKNOWN_VALUE;
  }
  *pRecord = records[index];
  return VEK_RCODE_OK;
}

// The serving-network answer the service and roaming checks read.
struct Serving {
  // Only what the callers evaluate is kept. The defaults describe an unregistered module with no
  // network, and cInterfaces starts as the room in the list.
  ULONG ulRegistration = 0;
  ULONG ulRadioAccess = 0;
  BYTE cInterfaces = kMaxRadioInterfaces;
  BYTE interfaces[kMaxRadioInterfaces] = {};
  ULONG ulRoaming = 0;
};
// The circuit and packet states, country and network codes and the name are received only because
// the call delivers them together; they are dropped on return.
VEK_RCODE ReadServing(Serving* pServing) {
  ULONG ulCircuit = 0, ulPacket = 0;
  WORD wMcc = 0, wMnc = 0;
  CHAR szName[kNetworkNameSize] = {};
  const VEK_RCODE rc = MapOrloStatus(g_VekOrloDll.GetServingNetwork(
      &pServing->ulRegistration, &ulCircuit, &ulPacket, &pServing->ulRadioAccess, &pServing->cInterfaces,
      pServing->interfaces, &pServing->ulRoaming, &wMcc, &wMnc, kNetworkNameSize, szName));
  // InterfaceIndex searches cInterfaces entries, so the count is held to the size of the array.
  if (pServing->cInterfaces > kMaxRadioInterfaces) pServing->cInterfaces = kMaxRadioInterfaces;
  return rc;
}

// The index of the wanted interface in the serving list, kNoIndex when absent.
BYTE InterfaceIndex(const Serving& serving, ULONG ulRadio) {
  BYTE index = kNoIndex;
  // Setting the index again on a failed search makes the result independent of anything the search
  // may have left in it.
  if (!FindRadioInterfaceIndex(ulRadio, serving.cInterfaces, serving.interfaces, &index)) index = kNoIndex;
  return index;
}

// Service of one radio interface: through *pfRegistered when the serving
// system allows the question, else 18. The network "none" answers from the
// registration state alone.
VEK_RCODE ReadService(const WCHAR* pszFunction, ULONG ulRadio, bool* pfRegistered) {
  Serving serving;
  const VEK_RCODE rc = ReadServing(&serving);
  if (rc != VEK_RCODE_OK) return rc;
  // With no network there is no interface list to judge, so the check is skipped and the caller
  // can report "no service" instead of an error.
  if (serving.ulRadioAccess != kRanNone) {
    const BYTE index = InterfaceIndex(serving, ulRadio);
    // Example: a CDMA network whose list holds only interface 1, asked about HDR (2), gives index
    // 255 and therefore 18, not "no service".
    if (serving.ulRadioAccess != kRanCdma || index == kNoIndex) {
      KWLOG_C(u"%s detects incompatible RAN = %d, ifIndex = %d", pszFunction, serving.ulRadioAccess, index);
      return VEK_RCODE_NOT_SUPPORTED;
    }
  }
  *pfRegistered = serving.ulRegistration == kRegistered;
  return VEK_RCODE_OK;
}

// Roaming of one radio interface, through the roaming map; 18 unless the
// serving system is CDMA with that interface.
VEK_RCODE ReadRoaming(const WCHAR* pszFunction, ULONG ulRadio, DWORD* pdwRoaming) {
  Serving serving;
  const VEK_RCODE rc = ReadServing(&serving);
  if (rc != VEK_RCODE_OK) return rc;
  // Looked up before the network is checked so that the log line below can show both values.
  const BYTE index = InterfaceIndex(serving, ulRadio);
  // Stricter than ReadService: the network "none" is refused here too, since without a serving
  // system the roaming indicator has nothing to describe.
  if (serving.ulRadioAccess != kRanCdma || index == kNoIndex) {
    KWLOG_C(u"%s detects incompatible RAN = %d, ifIndex = %d", pszFunction, serving.ulRadioAccess, index);
    return VEK_RCODE_NOT_SUPPORTED;
  }
  *pdwRoaming = MapRoaming(serving.ulRoaming);
  return VEK_RCODE_OK;
}

// Home SID and NID.
VEK_RCODE ReadHomeSidNid(WORD* pwSid, WORD* pwNid) {
  WORD wMcc = 0, wMnc = 0;
  CHAR szName[kNetworkNameSize] = {};
  return MapOrloStatus(g_VekOrloDll.GetHomeNetwork(&wMcc, &wMnc, kNetworkNameSize, szName, pwSid, pwNid));
}

// Network time: 1.25 ms units since 1980-01-06 00:00:00 UTC.
constexpr ULONGLONG kNetworkEpochMsSince1601 = 11960438400000ull;
// A FILETIME counts units of 100 ns, so one millisecond is 10000 of them.
constexpr ULONGLONG kFileTimeUnitsPerMs = 10000;

// Turns module units into milliseconds, moves them to the 1601 epoch of FILETIME, then lets the
// system calls produce local calendar fields. False when the time does not fit or a conversion
// fails.
bool NetworkTimeToLocal(ULONGLONG ullTime, SYSTEMTIME* pLocal) {
  // Multiplies by 1.25 in whole numbers, rounding down: each full group of four units is 5 ms and
  // the remainder is scaled apart. For 7 units that is 5 + 15 / 4 = 8 ms, against an exact 8.75.
  const ULONGLONG ullMs = ullTime / 4 * 5 + ullTime % 4 * 5 / 4;
  // The largest value for which adding the epoch and multiplying by 10000 still fits in 64 bits;
  // the test must come before that arithmetic, which would otherwise wrap silently.
  const ULONGLONG ullMaxMs = ~0ull / kFileTimeUnitsPerMs - kNetworkEpochMsSince1601;
  if (ullMs > ullMaxMs) return false;
  const ULONGLONG ullUtc = (kNetworkEpochMsSince1601 + ullMs) * kFileTimeUnitsPerMs;
  FILETIME ftUtc, ftLocal;
  ftUtc.dwLowDateTime = static_cast<DWORD>(ullUtc);
  ftUtc.dwHighDateTime = static_cast<DWORD>(ullUtc >> 32);
  return FileTimeToLocalFileTime(&ftUtc, &ftLocal) && FileTimeToSystemTime(&ftLocal, pLocal);
}

}  // namespace

// Checks only for start-up and not through CdmaFrame, because it serves GSM modules as well. The
// output is set to VEK_RSSI_NONE before the read, so that is what the caller finds after a failed
// read or when no interface matches.
VEKAPI VEK_RCODE VekGetRssi(DWORD* pdwRssi, DWORD) {
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED_OR_MISSING;
  if (pdwRssi == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  *pdwRssi = VEK_RSSI_NONE;
  Strengths strengths;
  const VEK_RCODE rc = ReadStrengths(&strengths);
  if (rc != VEK_RCODE_OK) return rc;
  const DWORD dwTech = g_dwWirelessTech.load();
  // The first matching entry wins. On a GSM module that is whichever of GSM or UMTS the module
  // lists first; an HDR entry is passed over for either technology.
  for (ULONG i = 0; i < strengths.count; ++i) {
    const ULONG ulRadio = strengths.radioInterface[i];
    if ((dwTech == VEK_WIRELESSTECH_Cdma && ulRadio == kRadio1x) ||
        (dwTech == VEK_WIRELESSTECH_Gsm && (ulRadio == kRadioGsm || ulRadio == kRadioUmts))) {
      *pdwRssi = Magnitude(strengths.dBm[i]);
      break;
    }
  }
  return rc;
}

// Reports both CDMA interfaces at once. The structure is written only after a good read, and an
// interface missing from the answer stays at VEK_RSSI_NONE.
VEKAPI VEK_RCODE VekGetRssiEcio(VEK_STRUCT_RssiEcio* pRssiEcio, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pRssiEcio == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  Strengths strengths;
  if (const VEK_RCODE rcRead = ReadStrengths(&strengths); rcRead != VEK_RCODE_OK) return rcRead;
  WORD w1x = VEK_RSSI_NONE, wHdr = VEK_RSSI_NONE;
  // There is no early exit, as both interfaces are wanted; if one is listed twice, the later entry
  // counts.
  for (ULONG i = 0; i < strengths.count; ++i) {
    if (strengths.radioInterface[i] == kRadio1x) w1x = Magnitude(strengths.dBm[i]);
    if (strengths.radioInterface[i] == kRadioHdr) wHdr = Magnitude(strengths.dBm[i]);
  }
  pRssiEcio->dwSize = sizeof(*pRssiEcio);
  pRssiEcio->w1xRssi = w1x;
  pRssiEcio->wHdrRssi = wHdr;
  return VEK_RCODE_OK;
}

// Answers a fixed 0 once the frame and the pointer pass; the module is not asked.
VEKAPI VEK_RCODE VekGetECIO(WORD* pwEcio, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwEcio == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  *pwEcio = 0;
  return VEK_RCODE_OK;
}

// Unlike its neighbours it checks the pointer before the frame and zeroes the output first, so the
// caller reads 0 after any later error, even when the module is not CDMA.
VEKAPI VEK_RCODE VekGetChannelNumber(DWORD* pdwChannel, DWORD) {
  if (pdwChannel == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  *pdwChannel = 0;
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  rfInfoElement record = {};
  rc = ReadRf1x(u"VekGetChannelNumber", &record);
  if (rc == VEK_RCODE_OK) *pdwChannel = record.activeChannel;
  return rc;
}

// Leaves the output untouched on every error, where VekGetChannelNumber would have set it to 0.
VEKAPI VEK_RCODE VekGetTechBandClass(DWORD* pdwBandClass, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pdwBandClass == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  rfInfoElement record = {};
  rc = ReadRf1x(u"VekGetTechBandClass", &record);
  if (rc == VEK_RCODE_OK) *pdwBandClass = record.activeBandClass;
  return rc;
}

VEKAPI VEK_RCODE VekGetServiceIndication(DWORD* pdwService, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pdwService == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  bool fRegistered = false;
  rc = ReadService(u"VekGetServiceIndication", kRadio1x, &fRegistered);
  if (rc == VEK_RCODE_OK) *pdwService = fRegistered ? kService1x : 0;
  return rc;
}

// The caller's pointer goes straight down, since ReadRoaming writes to it only on success.
VEKAPI VEK_RCODE VekGetRoamingStatus(DWORD* pdwRoaming, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pdwRoaming == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  return ReadRoaming(u"VekGetRoamingStatus", kRadio1x, pdwRoaming);
}

VEKAPI VEK_RCODE VekGetHdrSrvState(WORD* pwState, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwState == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  bool fRegistered = false;
  rc = ReadService(u"VekGetHdrSrvState", kRadioHdr, &fRegistered);
  if (rc == VEK_RCODE_OK) *pwState = fRegistered ? kServiceHdr : 0;
  return rc;
}

VEKAPI VEK_RCODE VekGetHdrRoamStatus(WORD* pwRoaming, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwRoaming == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  DWORD dwRoaming = 0;
  rc = ReadRoaming(u"VekGetHdrRoamStatus", kRadioHdr, &dwRoaming);
  // ReadRoaming delivers a DWORD, so a local takes it first; only the low 16 bits reach the
  // caller.
  if (rc == VEK_RCODE_OK) *pwRoaming = static_cast<WORD>(dwRoaming);
  return rc;
}

VEKAPI VEK_RCODE VekGetCurrentBaseStation(WORD* pwStation, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwStation == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  Serving serving;
  rc = ReadServing(&serving);
  WORD wStation = 0;
  if (rc == VEK_RCODE_OK) {
    // Any network other than CDMA, including none, gives 0 with a good return code, not an error.
    wStation = serving.ulRadioAccess == kRanCdma ? kBaseStationCdma : 0;
    *pwStation = wStation;
  }
  // Logged after a failed read too; it then shows 0 while the caller's value stays unchanged.
  KWLOG_T(u"Current Base Station = %u", wStation);
  return rc;
}

VEKAPI VEK_RCODE VekGetTechSID(WORD* pwSid, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwSid == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  WORD wSid = 0, wNid = 0;
  // One module call yields both numbers; the NID is dropped here, as the SID is in VekGetTechNID.
  rc = ReadHomeSidNid(&wSid, &wNid);
  if (rc == VEK_RCODE_OK) *pwSid = wSid;
  return rc;
}

VEKAPI VEK_RCODE VekGetTechNID(WORD* pwNid, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwNid == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  WORD wSid = 0, wNid = 0;
  rc = ReadHomeSidNid(&wSid, &wNid);
  if (rc == VEK_RCODE_OK) *pwNid = wNid;
  return rc;
}

VEKAPI VEK_RCODE VekGetSystemTime(WORD* pwYear, WORD* pwMonth, WORD* pwDay, WORD* pwDayOfWeek, WORD* pwHour,
                                  WORD* pwMinute, WORD* pwSecond, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  // All seven pointers are required and checked before the module call, so the caller gets either
  // a complete time or no change at all.
  if (pwYear == nullptr || pwMonth == nullptr || pwDay == nullptr || pwDayOfWeek == nullptr || pwHour == nullptr ||
      pwMinute == nullptr || pwSecond == nullptr) {
    return VEK_RCODE_BAD_ARGUMENT;
  }
  ULONGLONG ullTime = 0;
  ULONG ulSource = 0;
  rc = MapOrloStatus(g_VekOrloDll.GetNetworkTime(&ullTime, &ulSource));
  if (rc != VEK_RCODE_OK) return rc;
  SYSTEMTIME local = {};
  if (!NetworkTimeToLocal(ullTime, &local)) {
    KWLOG_C(u"VekGetSystemTime: network time %llu (source %u) cannot be converted", ullTime, ulSource);
    return VEK_RCODE_FAILED;
  }
  *pwYear = local.wYear;
  *pwMonth = local.wMonth;
  *pwDay = local.wDay;
  *pwDayOfWeek = local.wDayOfWeek;
  *pwHour = local.wHour;
  *pwMinute = local.wMinute;
  *pwSecond = local.wSecond;
  return VEK_RCODE_OK;
}
