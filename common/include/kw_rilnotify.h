// Notifications of the RIL client C API: the registered window messages that
// every program using the API posts to all top-level windows when the driver
// notifies, the records it keeps from the notifications, and their readers
// (conventions in kw_rilapi.h).
#pragma once

#include <cstddef>

#include <windows.h>

#include "kw_api.h"
#include "kw_rilapi.h"
#include "kw_rildevspec.h"

// ---- registered window messages (lParam 0; wParam 0 unless said) ----

#define RIL_MSG_STATUS_CHANGED u"RIL_STATUS_CHANGED"            // re-read GetRilStatus
#define RIL_MSG_DBG_NOTIFY u"RIL_DBG_NOTIFY"                    // modem debug record
#define RIL_MSG_TECHHDR_NOTIFY u"RIL_TECHHDR_NOTIFY"            // wParam: the notification code
#define RIL_MSG_IOTA_STATUS_CHANGED u"RIL_IOTA_STATUS_CHANGED"  // wParam: the notification code
#define RIL_MSG_IOTA_WAP_URI u"RIL_IOTA_WAP_URI"                // wParam: the notification code
#define RIL_MSG_PDSM_PD_DATA u"RIL_PDSM_PD_DATA"
#define RIL_MSG_PDSM_PD_DONE u"RIL_PDSM_PD_DONE"
#define RIL_MSG_PDSM_PD_END u"RIL_PDSM_PD_END"  // wParam: the end reason
#define RIL_MSG_PDSM_PD_BEGIN u"RIL_PDSM_PD_BEGIN"
#define RIL_MSG_PDSM_PD_UPDATE_FAILURE u"RIL_PDSM_PD_UPDATE_FAILURE"
#define RIL_MSG_PDSM_PD_DLD_DATA u"RIL_PDSM_PD_DLD_DATA"
#define RIL_MSG_PDSM_PD_DLD_DONE u"RIL_PDSM_PD_DLD_DONE"
#define RIL_MSG_PDSM_PD_DLD_END u"RIL_PDSM_PD_DLD_END"  // wParam: the end reason
#define RIL_MSG_PDSM_PD_DLD_BEGIN u"RIL_PDSM_PD_DLD_BEGIN"
#define RIL_MSG_PDSM_PA_PARAM u"RIL_PDSM_PA_PARAM"
#define RIL_MSG_CALL_BYTE_CTR u"RIL_CALL_BYTE_CTR"
#define RIL_MSG_COUNT 16

// ---- records ----

// The modem debug record of notification 0x80000004.
typedef struct RILMODEMDEBUGINFO {
  DWORD dwField0;
  WORD rgwField4[7];  // 4 to 16
  WORD wReserved18;
  DWORD dwField20;
  WORD wField24;
  WORD rgwReserved26[3];
  DWORD rgdwField32[4];  // 32 to 44
  SHORT sField48;
  SHORT sField50;
  DWORD dwField52;
  WORD wField56;
  WORD wReserved58;
  DWORD dwField60;
  DWORD dwPilotCount;  // at most 6
  struct {
    DWORD dwPn;
    DWORD dwStrength;
  } rgPilots[6];
  DWORD dwFingerCount;  // at most 6
  struct {
    DWORD dwPn;
    DWORD dwA;
    DWORD dwB;
    DWORD dwRssi;
  } rgFingers[6];
  DWORD dwReserved216;
} RILMODEMDEBUGINFO;
static_assert(sizeof(RILMODEMDEBUGINFO) == 220, "RILMODEMDEBUGINFO is 220 bytes");
static_assert(offsetof(RILMODEMDEBUGINFO, dwField20) == 20, "word at 20");
static_assert(offsetof(RILMODEMDEBUGINFO, rgdwField32) == 32, "words at 32");
static_assert(offsetof(RILMODEMDEBUGINFO, sField48) == 48, "value at 48");
static_assert(offsetof(RILMODEMDEBUGINFO, dwField60) == 60, "word at 60");
static_assert(offsetof(RILMODEMDEBUGINFO, dwPilotCount) == 64, "first count at 64");
static_assert(offsetof(RILMODEMDEBUGINFO, rgPilots) == 68, "first list at 68");
static_assert(offsetof(RILMODEMDEBUGINFO, dwFingerCount) == 116, "second count at 116");
static_assert(offsetof(RILMODEMDEBUGINFO, rgFingers) == 120, "second list at 120");

// The IOTA status of notification 0x80000031.
typedef struct RILIOTASTATUS {
  DWORD dwStatus;
  WORD rgwValues[4];
} RILIOTASTATUS;
static_assert(sizeof(RILIOTASTATUS) == 12, "RILIOTASTATUS is 12 bytes");

// The EV-DO figures of GetRilTechHdrinfo, each widened to 32 bits.
typedef struct RILTECHHDRINFO {
  DWORD rgdwSector[7];     // 0: sector words 4..16, values 20, 22, 24
  DWORD rgdwSession[11];   // 28: session words 4..16, 20, 24, 28, 32..44
  DWORD rgdwStats[7];      // 72: statistics values 4..16
  DWORD dwChannel;         // 100
  DWORD rgdwPrev[2];       // 104
  DWORD rgdwState[2];      // 112
  DWORD dwDrcValue;        // 120
  DWORD dwDrcCover;        // 124
  DWORD dwAnAuth;          // 128
  DWORD dwRri;             // 132
  DWORD rgdwReserved[4];   // 136
} RILTECHHDRINFO;
static_assert(sizeof(RILTECHHDRINFO) == 152, "RILTECHHDRINFO is 152 bytes");
static_assert(offsetof(RILTECHHDRINFO, rgdwStats) == 72, "statistics at 72");
static_assert(offsetof(RILTECHHDRINFO, dwRri) == 132, "RRI at 132");

#define RIL_PD_DATA_WORDS 15
#define RIL_PD_DLD_DATA_WORDS 12

// ---- readers of what the notifications left (no request of their own) ----

// Without a session: FALSE and {-9998, "Ril driver is not initialized"}.
COMMONKIT_API BOOL GetRilTechHdrinfo(RILTECHHDRINFO* pInfo, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetIOTAStatus(RILIOTASTATUS* pInfo, RilApiStatus* pStatus);
COMMONKIT_API BOOL ReadPDSMPADldData(RilApiStatus* pStatus);
// These open the session first when none is held.
COMMONKIT_API BOOL GetRilDebugInfo(RILMODEMDEBUGINFO* pInfo, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetRilEVDODebugInfo(void* pInfo, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetRilPAParam(PDSMPAPARAM* pParam, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetRilPDData(DWORD rgdwData[RIL_PD_DATA_WORDS], RilApiStatus* pStatus);
COMMONKIT_API BOOL GetRilPDDLDData(DWORD rgdwData[RIL_PD_DLD_DATA_WORDS], RilApiStatus* pStatus);
