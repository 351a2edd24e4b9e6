// The exported C functions of modembridge for a CDMA module: identity, signal
// and serving system; NAM parameters, system preferences, the ERI file and
// the PRL; power, dormancy and device state.
//
// Every function has C linkage and is bound by name; results are VEK_RCODE
// values. Unless a function says otherwise: 17 before start-up, 1 when the
// selected module is not CDMA, else the module's status through the status
// map; outputs are written only when the result is 0. A trailing time-out
// argument (the driver passes 8000) is ignored. NAM arguments are 16-bit and
// every NAM is treated as NAM 0: the module keeps one.
//
// VekGetCurrentBaseStation, VekGetECIO and VekPstGetDisplayBannerName belong
// to this family and are declared in vekbridge.h.
#pragma once

#include "vekbridge.h"

// ---- Records

// MEID and pseudo-ESN (VekGetMEIDESN); the caller sets the size.
typedef struct {
  DWORD dwSize;           // 28
  WORD wMeidEnabled;      // 1 when the module has an MEID
  WORD wMeidProvisioned;  // 1 when the module has an MEID
  DWORD dwMeidHigh;       // upper 24 bits: the first six hexadecimal digits
  DWORD dwMeidLow;        // the next eight hexadecimal digits
  DWORD dwPseudoEsn;
  WORD wReserved;  // 0
  DWORD dwReserved;  // 0
} VEK_STRUCT_MeidEsn;
static_assert(sizeof(VEK_STRUCT_MeidEsn) == 28, "MEID/ESN record is 28 bytes");
static_assert(offsetof(VEK_STRUCT_MeidEsn, dwMeidHigh) == 8 && offsetof(VEK_STRUCT_MeidEsn, dwPseudoEsn) == 16 &&
                  offsetof(VEK_STRUCT_MeidEsn, dwReserved) == 24,
              "MEID parts at 8 and 12, pseudo-ESN at 16, the last word at 24");

// 1x and EV-DO strengths (VekGetRssiEcio): magnitudes in dBm, 250 for none.
typedef struct {
  DWORD dwSize;  // written as 12
  WORD w1xRssi;
  WORD wReserved1;  // not written
  WORD wHdrRssi;
  WORD wReserved2;  // not written
} VEK_STRUCT_RssiEcio;
static_assert(sizeof(VEK_STRUCT_RssiEcio) == 12 && offsetof(VEK_STRUCT_RssiEcio, wHdrRssi) == 8,
              "strength record is 12 bytes, EV-DO strength at 8");

// The ERI file's information (VekGetEFileInfo).
typedef struct {
  DWORD dwSize;      // written as 16
  DWORD dwPresent;   // 1
  DWORD dwFileSize;  // bytes, at most ERI_FILE_SIZE
  DWORD dwReserved;  // 0
} VEK_STRUCT_EFileInfo;
static_assert(sizeof(VEK_STRUCT_EFileInfo) == 16, "ERI file information is 16 bytes");

// The largest ERI file the bridge hands on.
#define ERI_FILE_SIZE 10240

// NDIS mode (VekGetNDISMode): two words, both 1.
typedef struct {
  DWORD dwMode;
  DWORD dwPreferredMode;
} VEK_STRUCT_NdisMode;
static_assert(sizeof(VEK_STRUCT_NdisMode) == 8, "NDIS mode record is 8 bytes");

// Carrier id the bridge reports for a carrier it does not know.
#define VEK_CARRIER_ID_UNKNOWN ((DWORD)-1)
// Strength reported when there is no measurement.
#define VEK_RSSI_NONE 250

// ---- Identity, signal and serving system
VEKAPI VEK_RCODE VekGetESN(DWORD* pdwEsn, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetESNOrlo(DWORD* pdwEsn, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetMEIDESN(VEK_STRUCT_MeidEsn* pMeidEsn, DWORD dwTimeout);
// The MDN into a buffer of cchNumber wide characters, terminator included.
VEKAPI VEK_RCODE VekGetPhoneNumber(WCHAR* pszNumber, DWORD cchNumber, DWORD dwTimeout);
// The ten MIN digits and a terminator (11 wide characters).
VEKAPI VEK_RCODE VekGetCdmaIMSI(WORD wNam, WCHAR* pszMin, DWORD dwIgnored, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetCarrierID(DWORD* pdwCarrierId, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetTechHardwareVersion(WCHAR* pszBuffer, DWORD dwSize, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetRssi(DWORD* pdwRssi, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetRssiEcio(VEK_STRUCT_RssiEcio* pRssiEcio, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetChannelNumber(DWORD* pdwChannel, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetTechBandClass(DWORD* pdwBandClass, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetServiceIndication(DWORD* pdwService, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetRoamingStatus(DWORD* pdwRoaming, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetHdrSrvState(WORD* pwState, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetHdrRoamStatus(WORD* pwRoaming, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetTechSID(WORD* pwSid, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetTechNID(WORD* pwNid, DWORD dwTimeout);
// The network time as local time, one SYSTEMTIME field each.
VEKAPI VEK_RCODE VekGetSystemTime(WORD* pwYear, WORD* pwMonth, WORD* pwDay, WORD* pwDayOfWeek, WORD* pwHour,
                                  WORD* pwMinute, WORD* pwSecond, DWORD dwTimeout);

// ---- NAM parameters, system preferences, ERI file and PRL
VEKAPI VEK_RCODE VekGetCDMANetworkParameters(BYTE* pbSlotCycleIndex, BYTE* pbParam2, BYTE* pbHomeSidReg,
                                             BYTE* pbForeignSidReg, BYTE* pbForeignNidReg, BYTE* pbParam6,
                                             BYTE* pbParam7, ULONG* pulParam8, ULONG* pulParam9, ULONG* pulParam10,
                                             ULONG* pulRoaming, DWORD dwTimeout);
// Reads the module's network parameters into the bridge's cache; a failed read
// is reported with its mapped status and empties the cache.
VEKAPI VEK_RCODE VekIsModemReady(DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstGetSci(WORD* pwSci, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstSetSci(WORD wSci, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstGetTermHome(WORD wNam, WORD* pwEnabled, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstGetTermSid(WORD wNam, WORD* pwEnabled, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstGetTermNid(WORD wNam, WORD* pwEnabled, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstGetAccolc(WORD wNam, WORD* pwAccolc, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstSetCurrentNam(WORD wNam, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstGetImsiMcc(WORD wNam, WORD* pwMcc, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstSetImsiMcc(WORD wNam, WORD wMcc, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstGetImsi1112(WORD wNam, WORD* pwDigits, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstSetImsi1112(WORD wNam, WORD wDigits, DWORD dwTimeout);
// Home SID then home NID, each 16 bits little-endian, into 4 bytes.
VEKAPI VEK_RCODE VekPstGetHomeSidNid(WORD wNam, BYTE* pbSidNid, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstGetSystemPref(WORD wNam, WORD* pwPreference, DWORD dwTimeout);
VEKAPI VEK_RCODE VekSetTempModePref(WORD wModePref, WORD wModeTerm, DWORD dwModeDuration, DWORD dwBandPref,
                                    WORD wRoamPref);
VEKAPI VEK_RCODE VekPstGetPrefMode(WORD wNam, WORD* pwMode, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstSetPrefMode(WORD wNam, WORD wMode, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetHdrHybrPref(WORD* pwPreference, DWORD dwTimeout);
VEKAPI VEK_RCODE VekSetHdrHybrPref(WORD wPreference, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetActiveNam(WORD* pwNam, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPriGetActivationMask(WORD* pwMask, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPriGetMDNLength(WORD* pwMin, WORD* pwMax, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPriGetMaxMosmsLen(WORD* pwLength, DWORD dwTimeout);
// "eri_nam1" and "eri_nam2" both name the module's one ERI file.
VEKAPI VEK_RCODE VekGetEFileInfo(const WCHAR* pszFileName, VEK_STRUCT_EFileInfo* pInfo, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetEFile(const WCHAR* pszFileName, BYTE* pbBuffer, WORD cbBuffer, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetPRLVersion(WORD* pwVersion, DWORD dwTimeout);

// ---- Power, dormancy and device state
VEKAPI VEK_RCODE VekSetPower(DWORD dwMode);
VEKAPI VEK_RCODE VekGetPower(DWORD* pdwMode);
VEKAPI VEK_RCODE VekSetPowerDown(void);
VEKAPI VEK_RCODE VekResetModem(void);
VEKAPI VEK_RCODE VekPowerSaveExit(void);
VEKAPI VEK_RCODE VekGetTechPowersaveMode(WORD* pwMode, DWORD dwTimeout);
// Bytes of the current session (rate times whole seconds); either output may be NULL.
VEKAPI VEK_RCODE VekGetByteCounter(DWORD* pdwTransmitted, DWORD* pdwReceived, DWORD dwTimeout);
VEKAPI VEK_RCODE VekResetByteCounter(void);
VEKAPI VEK_RCODE VekSetDormant(DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetNDISMode(VEK_STRUCT_NdisMode* pMode, DWORD dwTimeout);
VEKAPI VEK_RCODE VekSetNDISPrefMode(DWORD dwMode, DWORD dwPreferredMode);
VEKAPI VEK_RCODE VekGetGeneralFeatureSupport(DWORD* pdwSupport, DWORD dwTimeout);
