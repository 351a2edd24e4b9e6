// The engineering data collectors of the CDMA and EV-DO pages: the values the
// driver's notifications do not carry, fetched from the modem API library by
// ordinal into two records the pages show; the modem's debug mode and the
// EV-DO notifications switched through commonkit.
#pragma once

#include <cstddef>

#include "commonkit.h"
#include "windows.h"

// The EV-DO page's values (g_stHdrInfo), written only by CollectHdrEngineeringData.
struct HdrEngineeringRecord {
  DWORD dwUnsetValue;  // nothing writes it
  DWORD dwPilotPn;
  BYTE abUati[16];
  DWORD dwEcIo;  // half-dB steps
  DWORD dwRssi;  // magnitude in dBm
  DWORD dwHdrChannel;
  DWORD dwDrcValue;
  DWORD dwDrcCover;
  DWORD dwAnAaaStatus;
  DWORD dwErrorRate;
  DWORD dwSinrIndex;
  DWORD nPilotStrength;  // shown as a signed 16-bit number
  DWORD dwDominantPn;
};
extern HdrEngineeringRecord g_stHdrInfo;

// The network and finger pages' values (g_stCdmaInfo): the modem debug record
// of GetRilDebugInfo (RILMODEMDEBUGINFO, 220 bytes) by the names the pages
// read, partly overwritten by CollectCdmaEngineeringData.
inline constexpr DWORD kEngineeringEntries = 6;
struct CdmaEngineeringRecord {
  DWORD dwField0;
  WORD wDebugValue;  // 4
  WORD wCodeA;       // 6
  WORD wCodeB;       // 8
  WORD wRssi;        // 10: magnitude in dBm
  WORD wEcIo;        // 12
  WORD wId1;         // 14
  WORD wId2;         // 16
  WORD wReserved18;
  DWORD dwChannel;    // 20
  WORD wStatusByte;   // 24
  WORD wBaseId;       // 26
  WORD rgwReserved28[2];
  LONG lBaseLongitude;  // 32: units of 0.25 second of arc
  LONG lBaseLatitude;   // 36
  DWORD dwFerScale;     // 40
  DWORD dwFer;          // 44
  SHORT nTxPower;       // 48: 0.01 dBm
  SHORT nRxPower;       // 50
  DWORD dwField52;
  WORD wReportedValue;  // 56
  WORD wReserved58;
  DWORD bBandFlag;  // 60
  DWORD nPilots;    // 64: at most kEngineeringEntries
  struct {
    DWORD pn;
    DWORD strength;  // steps of -0.5 dB
  } aPilots[kEngineeringEntries];
  DWORD nFingers;  // 116: at most kEngineeringEntries
  struct {
    DWORD pn;
    DWORD a;
    DWORD b;
    DWORD rssi;
  } aFingers[kEngineeringEntries];
  WORD wDominantPn;  // 216
  WORD wReserved218;
};
static_assert(sizeof(CdmaEngineeringRecord) == sizeof(RILMODEMDEBUGINFO), "the modem debug record, 220 bytes");
static_assert(offsetof(CdmaEngineeringRecord, wRssi) == 10 && offsetof(CdmaEngineeringRecord, wId2) == 16,
              "values at 10 to 16");
static_assert(offsetof(CdmaEngineeringRecord, dwChannel) == 20 && offsetof(CdmaEngineeringRecord, wBaseId) == 26,
              "channel at 20, base id at 26");
static_assert(offsetof(CdmaEngineeringRecord, lBaseLongitude) == 32 && offsetof(CdmaEngineeringRecord, dwFer) == 44,
              "position at 32, rates at 40");
static_assert(offsetof(CdmaEngineeringRecord, nTxPower) == 48 && offsetof(CdmaEngineeringRecord, wReportedValue) == 56,
              "powers at 48, value at 56");
static_assert(offsetof(CdmaEngineeringRecord, bBandFlag) == 60 && offsetof(CdmaEngineeringRecord, nPilots) == 64 &&
                  offsetof(CdmaEngineeringRecord, nFingers) == 116 &&
                  offsetof(CdmaEngineeringRecord, wDominantPn) == 216,
              "the driver's lists and the dominant PN");
extern CdmaEngineeringRecord g_stCdmaInfo;

// Debug mode and EV-DO notifications.
BOOL StartDebugModeOnce();
// Sends the stop when the debug mode is on or the program's start request
// still stands in the driver (the radio going off ends the modem's debug mode,
// not the driver's), and nothing otherwise.
BOOL StopDebugModeOnce();
// The debug mode is on, or the program's start still stands in the driver.
BOOL IsDebugModeAsked();
BOOL EnableHdrNotifications(DWORD dwOn);
BOOL RefreshStatusAndDebugMode();

// The collectors; TRUE as each Part of the pages relies on (see the sources).
BOOL CollectHdrEngineeringData();
BOOL CollectCdmaEngineeringData();

// A count of 0.25-second units of arc as whole degrees (signed), minutes and
// seconds (magnitudes); TRUE when the count is negative (south, west), which
// under one degree the degrees cannot show.
BOOL SplitSeconds(LONG lQuarterSeconds, LONG* plDegrees, LONG* plMinutes, LONG* plSeconds);

// The modem library's count answers never name more entries than the arrays
// the collectors hand it.
inline constexpr BYTE kRfInfoRoom = 10;
inline constexpr BYTE kHrpdStatsRoom = 100;
