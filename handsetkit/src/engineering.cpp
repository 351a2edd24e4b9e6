// The engineering data collectors and the debug-mode helpers.
#include "engineering.h"

#include <cstdlib>
#include <cstring>

#include "handsetkit.h"

// Fills two records for the pages from a series of separate modem library calls, and tracks
// whether the modem's debug mode is running. Each collector goes on after a failed call, and the
// fields that call would have set keep what they held, so a record can mix fresh and older values.
// The CDMA collector first lays down the whole debug record and then overwrites parts of it with
// more specific answers, which makes its order matter. The debug-mode helpers share g_bDebugMode
// and g_bDebugModeAsked, and RefreshStatusAndDebugMode brings the first in line with the radio's
// power state.
HdrEngineeringRecord g_stHdrInfo = {};
CdmaEngineeringRecord g_stCdmaInfo = {};

namespace {

constexpr DWORD kRadioCdma1x = ORLO_RADIO_CDMA1X;
constexpr DWORD kRadioEvdo = ORLO_RADIO_EVDO;
constexpr DWORD kFerScale = 10000;

void LogFailure(LPCWSTR pszCall, ULONG ulResult) {
  KW_LOG_HERE();
  LogC(u"%s ret = %d", pszCall, ulResult);
}

// GetRFInfo (ordinal 51): the instances it filled, never more than the room.
BYTE ReadRfInfo(OrloRfInfo (&rgInfo)[kRfInfoRoom], ULONG* pulResult) {
  std::memset(rgInfo, 0, sizeof(rgInfo));
  // Goes in as the room in entries and comes back as the library's count. A failed call returns 0
  // instances, and an answer of 12 is cut to 10, so callers can loop over the result without a
  // further check.
  BYTE bCount = kRfInfoRoom;
  *pulResult = g_orlo.GetRFInfo(&bCount, reinterpret_cast<BYTE*>(rgInfo));
  if (*pulResult != 0) return 0;
  return bCount < kRfInfoRoom ? bCount : kRfInfoRoom;
}

}  // namespace

// g_bDebugMode follows the modem, which leaves the debug mode with the radio;
// the driver keeps the program's start until it is told otherwise, and while
// it does it sends its debug record to every client. So g_bDebugModeAsked
// holds a start until a stop is answered, whatever the radio did.
BOOL StartDebugModeOnce() {
  if (g_bDebugMode) return TRUE;
  g_bDebugMode = StartDebugMode(&g_stApiStatus);
  // Set only on success and not cleared by a failed start, because an earlier start may still
  // stand in the driver.
  if (g_bDebugMode) g_bDebugModeAsked = TRUE;
  return g_bDebugMode;
}

BOOL StopDebugModeOnce() {
  if (!g_bDebugMode && !g_bDebugModeAsked) return TRUE;
  const BOOL bStopped = StopDebugMode(&g_stApiStatus);
  // A failed stop leaves both flags as they were, so the next call sends the stop again.
  if (bStopped) {
    g_bDebugMode = FALSE;
    g_bDebugModeAsked = FALSE;
  }
  return bStopped;
}

BOOL IsDebugModeAsked() { return g_bDebugMode || g_bDebugModeAsked; }

BOOL EnableHdrNotifications(DWORD dwOn) { return EnableTechHdrNotifications(dwOn, &g_stApiStatus); }

// The result tells only whether the status was read; a failed debug start is not reported here.
// Clearing g_bDebugMode at power-off is what lets StartDebugModeOnce send a new start once the
// radio is back on. Other power states leave the flag alone.
BOOL RefreshStatusAndDebugMode() {
  const BOOL bRead = RefreshRilStatus();
  if (g_stRilStatus.m_dwPowerState == kPowerOn)
    StartDebugModeOnce();
  else if (g_stRilStatus.m_dwPowerState == kPowerOff)
    g_bDebugMode = FALSE;  // the modem left the debug mode with the radio
  return bRead;
}

// TRUE when at least one of the six calls gave something to store. Each failure is logged and the
// next call still runs.
BOOL CollectHdrEngineeringData() {
  BOOL bStored = FALSE;
  ULONG ulResult = 0;

  OrloRfInfo rgInfo[kRfInfoRoom];
  const BYTE bInstances = ReadRfInfo(rgInfo, &ulResult);
  if (ulResult != 0) {
    LogFailure(u"GetRFInfo", ulResult);
  } else {
    for (BYTE i = 0; i < bInstances; ++i) {
      // Success alone does not count as stored: an EV-DO instance must be present. If there are
      // several, the last one's channel stays.
      if (rgInfo[i].dwRadioInterface != kRadioEvdo) continue;
      g_stHdrInfo.dwHdrChannel = rgInfo[i].dwActiveChannel;
      bStored = TRUE;
    }
  }

  BYTE bDrcValue = 0;
  BYTE bDrcCover = 0;
  BYTE abUati[ORLO_UATI_BYTES] = {};
  BYTE bEntries = kHrpdStatsRoom;
  OrloHrpdStat rgStats[kHrpdStatsRoom] = {};
  ulResult = g_orlo.VekGetHrpdStats(&bDrcValue, &bDrcCover, abUati, &bEntries, rgStats);
  if (ulResult != 0) {
    LogFailure(u"VekGetHrpdStats", ulResult);
  } else {
    g_stHdrInfo.dwDrcValue = bDrcValue;
    g_stHdrInfo.dwDrcCover = bDrcCover;
    std::memcpy(g_stHdrInfo.abUati, abUati, sizeof(abUati));
    KW_LOG_HERE();
    LogC(u"DrcValue = %d, DrcCover = %d ArrUati = 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x 0x%x "
         u"0x%x 0x%x 0x%x",
         bDrcValue, bDrcCover, abUati[0], abUati[1], abUati[2], abUati[3], abUati[4], abUati[5], abUati[6], abUati[7],
         abUati[8], abUati[9], abUati[10], abUati[11], abUati[12], abUati[13], abUati[14], abUati[15]);
    const BYTE bCount = bEntries < kHrpdStatsRoom ? bEntries : kHrpdStatsRoom;
    for (BYTE i = 0; i < bCount; ++i) {
      // Other entry types are skipped and the last pilot entry wins. With no pilot entry the
      // previous PN and strength remain, though the part still counts as stored.
      if (rgStats[i].dwType != ORLO_HRPD_STAT_PILOT) continue;
      g_stHdrInfo.dwPilotPn = rgStats[i].wFirst;
      g_stHdrInfo.nPilotStrength = rgStats[i].wSecond;
    }
    bStored = TRUE;
  }

  ULONG ulAuth = 0;
  ulResult = g_orlo.GetANAAAAuthenticationStatus(&ulAuth);
  if (ulResult != 0) {
    LogFailure(u"GetANAAAAuthenticationStatus", ulResult);
  } else {
    g_stHdrInfo.dwAnAaaStatus = ulAuth;
    bStored = TRUE;
  }

  INT8 cRssi = 0;
  ULONG ulEcIo = 0;
  ULONG ulSinr = 0;
  LONG lIo = 0;
  // The first two arguments take the CDMA readings, which CollectCdmaEngineeringData asks for;
  // here they are null and only the EV-DO ones are fetched.
  ulResult = g_orlo.VekGetSignalStrengthInfo(nullptr, nullptr, &cRssi, &ulEcIo, &ulSinr, &lIo, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr);
  if (ulResult != 0) {
    LogFailure(u"VekGetSignalStrengthInfo", ulResult);
  } else {
    // The magnitude is taken as an int, so -85 becomes 85 and even -128 becomes 128, which an INT8
    // could not hold.
    g_stHdrInfo.dwRssi = static_cast<DWORD>(std::abs(static_cast<int>(cRssi)));
    g_stHdrInfo.dwEcIo = ulEcIo;
    g_stHdrInfo.dwSinrIndex = ulSinr;
    bStored = TRUE;
  }

  WORD wEvdoRate = 0;
  ulResult = g_orlo.GetErrRate(nullptr, &wEvdoRate, nullptr, nullptr, nullptr);
  if (ulResult != 0) {
    LogFailure(u"GetErrRate", ulResult);
  } else {
    g_stHdrInfo.dwErrorRate = wEvdoRate;
    bStored = TRUE;
  }

  WORD wCdmaPn = 0;
  WORD wEvdoPn = 0;
  ulResult = g_orlo.VekGetCdmaDominantPn(&wCdmaPn, &wEvdoPn);
  if (ulResult != 0) {
    LogFailure(u"VekGetCdmaDominantPn", ulResult);
  } else {
    g_stHdrInfo.dwDominantPn = wEvdoPn;
    bStored = TRUE;
  }
  return bStored;
}

// TRUE when the debug record or the RF information was read; the other calls refine the record
// without changing the result.
BOOL CollectCdmaEngineeringData() {
  RILMODEMDEBUGINFO debug = {};
  BOOL bResult = GetRilDebugInfo(&debug, &g_stApiStatus);
  // Copies over the whole record, so it has to stay ahead of the calls below or it would wipe
  // their values. It relies on the equal sizes asserted in the header.
  if (bResult) std::memcpy(&g_stCdmaInfo, &debug, sizeof(g_stCdmaInfo));
  // The driver's lists hold at most six entries; a larger count names none more.
  if (g_stCdmaInfo.nPilots > kEngineeringEntries) g_stCdmaInfo.nPilots = kEngineeringEntries;
  if (g_stCdmaInfo.nFingers > kEngineeringEntries) g_stCdmaInfo.nFingers = kEngineeringEntries;

  OrloCdmaEngineeringBlock block = {};
  if (g_orlo.VekGetCdmaEngineeringInfo(&block, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) {
    // Cleared first because the block marks each group as present or not; an absent group then
    // reads 0 instead of the debug record's value.
    g_stCdmaInfo.wId1 = 0;
    g_stCdmaInfo.wId2 = 0;
    g_stCdmaInfo.wStatusByte = 0;
    g_stCdmaInfo.lBaseLongitude = 0;
    g_stCdmaInfo.lBaseLatitude = 0;
    g_stCdmaInfo.wReportedValue = 0;
    if (block.bIdsPresent) {
      g_stCdmaInfo.wId1 = block.wSid;
      g_stCdmaInfo.wId2 = block.wNid;
    }
    if (block.bBasePresent) {
      g_stCdmaInfo.wBaseId = block.wBaseId;
      g_stCdmaInfo.lBaseLatitude = block.lBaseLatitude;
      g_stCdmaInfo.lBaseLongitude = block.lBaseLongitude;
    }
    if (block.bRevisionPresent) g_stCdmaInfo.wReportedValue = block.wProtocolRevision;
    if (block.bSwitchPresent) g_stCdmaInfo.wStatusByte = block.bSwitch;
  }

  WORD wCdmaRate = 0;
  WORD wEvdoRate = 0;
  if (g_orlo.GetErrRate(&wCdmaRate, &wEvdoRate, nullptr, nullptr, nullptr) == 0) {
    g_stCdmaInfo.dwFerScale = kFerScale;
    // The CDMA rate is preferred and the EV-DO rate is the fallback. When neither has a value,
    // rate and scale both become 0, so a reader must check the scale before dividing by it.
    if (wCdmaRate != ORLO_NO_VALUE16) {
      g_stCdmaInfo.dwFer = wCdmaRate;
    } else if (wEvdoRate != ORLO_NO_VALUE16) {
      g_stCdmaInfo.dwFer = wEvdoRate;
    } else {
      g_stCdmaInfo.dwFerScale = 0;
      g_stCdmaInfo.dwFer = 0;
    }
  }

  OrloRfInfo rgInfo[kRfInfoRoom];
  ULONG ulResult = 0;
  const BYTE bInstances = ReadRfInfo(rgInfo, &ulResult);
  // Used again for the power query below. It stays CDMA 1x when the read fails or names no
  // instance.
  ULONG ulInterface = kRadioCdma1x;
  if (ulResult == 0) {
    for (BYTE i = 0; i < bInstances; ++i) {
      // Set before the filter, so after the loop it holds the low byte of the last instance's
      // interface, whether or not that instance is CDMA 1x.
      ulInterface = rgInfo[i].dwRadioInterface & 0xFF;
      if (rgInfo[i].dwRadioInterface != kRadioCdma1x) continue;
      g_stCdmaInfo.bBandFlag = rgInfo[i].dwBandClass == 1 || rgInfo[i].dwBandClass == 81 ? 1 : 0;
      g_stCdmaInfo.dwChannel = rgInfo[i].dwActiveChannel;
    }
    bResult = TRUE;
  }

  INT8 cCdmaRssi = 0;
  ULONG ulCdmaEcIo = 0;
  INT8 cEvdoRssi = 0;
  ULONG ulEvdoEcIo = 0;
  ULONG ulSinr = 0;
  LONG lIo = 0;
  if (g_orlo.VekGetSignalStrengthInfo(&cCdmaRssi, &ulCdmaEcIo, &cEvdoRssi, &ulEvdoEcIo, &ulSinr, &lIo, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) {
    g_stCdmaInfo.wRssi = 0;
    g_stCdmaInfo.wEcIo = 0;
    // Both values come from the same radio, and a pair counts as missing only when both are 0.
    // CDMA 0 and 0 with EV-DO -90 and 12 stores 90 and 12.
    if (cCdmaRssi != 0 || ulCdmaEcIo != 0) {
      g_stCdmaInfo.wRssi = static_cast<WORD>(std::abs(static_cast<int>(cCdmaRssi)));
      g_stCdmaInfo.wEcIo = static_cast<WORD>(ulCdmaEcIo);
    } else if (cEvdoRssi != 0 || ulEvdoEcIo != 0) {
      g_stCdmaInfo.wRssi = static_cast<WORD>(std::abs(static_cast<int>(cEvdoRssi)));
      g_stCdmaInfo.wEcIo = static_cast<WORD>(ulEvdoEcIo);
    }
  }

  // The transmit block is zeroed whole (8 bytes), not only its first 4.
  OrloRxPower rxFirst = {};
  OrloRxPower rxSecond = {};
  OrloTxPower tx = {};
  if (g_orlo.VekGetRxTxPower(ulInterface, &rxFirst, &rxSecond, &tx) == 0) {
    g_stCdmaInfo.nTxPower = 0;
    g_stCdmaInfo.nRxPower = 0;
    // The first receiver wins when both are present; with neither, the 0 set above stands.
    if (rxFirst.bPresent)
      g_stCdmaInfo.nRxPower = static_cast<SHORT>(rxFirst.lPower);
    else if (rxSecond.bPresent)
      g_stCdmaInfo.nRxPower = static_cast<SHORT>(rxSecond.lPower);
    if (tx.bPresent) g_stCdmaInfo.nTxPower = static_cast<SHORT>(tx.lPower);
  }

  WORD wCdmaPn = 0;
  WORD wEvdoPn = 0;
  // Without a usable CDMA PN the one copied from the debug record stays.
  if (g_orlo.VekGetCdmaDominantPn(&wCdmaPn, &wEvdoPn) == 0 && wCdmaPn != ORLO_NO_VALUE16)
    g_stCdmaInfo.wDominantPn = wCdmaPn;
  return bResult;
}

// Fractions of a second are dropped: 580003 gives 145000 seconds, so 40 degrees, 16 minutes, 40
// seconds and FALSE. For -1800 the total is -450 seconds, which gives 0, 7 and 30 with TRUE, the
// only sign of the direction.
BOOL SplitSeconds(LONG lQuarterSeconds, LONG* plDegrees, LONG* plMinutes, LONG* plSeconds) {
  const LONG lTotal = lQuarterSeconds / 4;
  const LONG lDegrees = lTotal / 3600;
  const LONG lMinutes = (lTotal - lDegrees * 3600) / 60;
  // Division truncates toward zero, so for a negative total the remainders are negative too, and
  // labs is needed below.
  const LONG lSeconds = lTotal - lDegrees * 3600 - lMinutes * 60;
  *plDegrees = lDegrees;  // the sign stays on the first unit
  *plMinutes = std::labs(lMinutes);
  *plSeconds = std::labs(lSeconds);
  return lTotal < 0;
}
