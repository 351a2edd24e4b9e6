// The RIL client C API of `commonkit`: the status records every call fills,
// the radio status record, the plain RIL requests and the registry wrappers.
//
// The API runs inside the calling program. Each program has one RIL session
// of its own, opened on the first call that needs it; calls of one program
// run one at a time under the program's API lock, and a call that sends a
// request waits for the driver's answer at most 8000 ms times the request's
// factor. Every function returns TRUE on success; the RilApiStatus it is
// given holds {0, ""} then, and the failure otherwise (RILAPI_E_* below, the
// proxy's negative result with "ERR_RIL_API_FAILURE", or the RIL result code
// of the driver's answer with "Receive RIL_RESULT_dwCode = ...").
//
// Buffers that a function hands to the caller are allocated with LocalAlloc;
// the caller frees them with LocalFree.
//
// The device-specific requests are in kw_rildevspec.h, the notification
// caches and registered window messages in kw_rilnotify.h.
#pragma once

#include <cstddef>

#include <windows.h>

#include "kw_api.h"

// ---- the status record ----

#define RILAPI_STATUS_TEXT_CHARS 258

typedef struct RilApiStatus {
  LONG code;                                // 0 success
  WCHAR text[RILAPI_STATUS_TEXT_CHARS];  // empty on success, terminated
} RilApiStatus;
static_assert(sizeof(RilApiStatus) == 520, "RilApiStatus is 520 bytes");
static_assert(offsetof(RilApiStatus, text) == 4, "the text follows the code");

// No RIL session ("Ril driver is not initialized"), or the request record
// could not be built ("could not prepare for data").
#define RILAPI_E_NOT_INITIALIZED (-9998)
// A query was called without places for its answer ("RIL response container
// params invalid").
#define RILAPI_E_BAD_CONTAINER (-9999)
// No answer within the wait ("ERR_RIL_API_TIMEOUT").
#define RILAPI_E_TIMEOUT (-10000)
// SetEquipmentState with a state it does not know.
#define RILAPI_E_UNKNOWN_POWER_STATE ((LONG)0x80004005)

// The 8000 ms unit of every wait.
#define RILAPI_WAIT_UNIT_MS 8000u

// ---- the radio status record ----

typedef struct RilStatus {
  DWORD m_dwPrivacyMode;        // 0: privacy mode
  DWORD m_dwLocationStatus;     // 1: location (GPS lock) status
  DWORD m_dwPowerState;         // 2: 0 reset, 1 on, 2 off, 3 offline
  DWORD m_dwRoamStatus;         // 3
  DWORD m_dwRoamingMode;        // 4
  DWORD m_dwSysPrefMode;        // 5
  DWORD m_dwHDRHybrPrefMode;    // 6
  DWORD m_dwRegStatus;          // 7
  DWORD m_dwNonDataCallStatus;  // 8: 0 when there is no non-data call
  DWORD m_dwCallType;           // 9: see RILAPI_CALLTYPE_*
  DWORD m_dwDataCallStatus;     // 10: 0 when there is no data call
  DWORD m_dwCallEvent;          // 11: 1 a call began, 2 a call ended
  DWORD m_dwOtaspCommit;        // 12
  DWORD m_dwPacketDataStatus;   // 13: 0 no session, 1 dormant, 2 active
  DWORD m_dwSystemType;         // 14
  DWORD m_dwEVDONetworkType;    // 15: 4 EV-DO Rev A
} RilStatus;
static_assert(sizeof(RilStatus) == 64, "RilStatus is sixteen 32-bit words");
static_assert(offsetof(RilStatus, m_dwCallType) == 36, "call type is word 9");
static_assert(offsetof(RilStatus, m_dwEVDONetworkType) == 60, "EV-DO network type is word 15");

// Combined call types while a data call and another call are up together.
#define RILAPI_CALLTYPE_DATA_AND_TYPE1 0x100u  // with type 1 or 9
#define RILAPI_CALLTYPE_DATA_AND_VOICE 0x200u  // with type 5
#define RILAPI_CALLTYPE_DATA_AND_TYPE7 0x300u  // with type 7 or 8

#define RILAPI_CALLEVENT_BEGAN 1u
#define RILAPI_CALLEVENT_ENDED 2u

// Opens the session when none is held, then copies the radio status record.
// FALSE with {-9998, "Ril driver is not initialized"} when no session could
// be opened; the record holds the last known values in either case.
COMMONKIT_API BOOL GetRilStatus(RilStatus* pRilStatus, RilApiStatus* pStatus);

// ---- plain RIL requests ----

// The number is sent as 8-bit text (at most 255 characters).
COMMONKIT_API BOOL Dial(LPCWSTR pszNumber, DWORD dwCallType, DWORD dwOptions, RilApiStatus* pStatus);
COMMONKIT_API BOOL HangUp(RilApiStatus* pStatus);
// dwState: 0 reset, 1 on, 2 off, 3 offline.
COMMONKIT_API BOOL SetEquipmentState(DWORD dwState, RilApiStatus* pStatus);
COMMONKIT_API BOOL ModGetPreferredPrivacyMode(RilApiStatus* pStatus);
COMMONKIT_API BOOL ModSetPreferredPrivacyMode(DWORD dwMode, RilApiStatus* pStatus);
COMMONKIT_API BOOL ModGetRoamingMode(RilApiStatus* pStatus);
COMMONKIT_API BOOL ModSetRoamingMode(DWORD dwMode, RilApiStatus* pStatus);
// The A-key is sent as 8-bit text and never logged.
COMMONKIT_API BOOL SaveAkey(LPCWSTR pszAkey, RilApiStatus* pStatus);

// The packet byte counter: five words, the first the size 20.
typedef struct RILBYTECOUNTER {
  DWORD dwSize;  // 20
  DWORD dwWord1;
  DWORD dwBytesReceived;
  DWORD dwBytesSent;
  DWORD dwWord4;
} RILBYTECOUNTER;
static_assert(sizeof(RILBYTECOUNTER) == 20, "RILBYTECOUNTER is 20 bytes");
COMMONKIT_API BOOL GetByteCounter(RILBYTECOUNTER* pCounter, RilApiStatus* pStatus);

// The identity as 8-bit text in pszIdentity (cbIdentity bytes, terminator
// included); an answer that does not fit fails with RILAPI_E_BAD_CONTAINER.
COMMONKIT_API BOOL GetUserIdentity(LPSTR pszIdentity, DWORD cbIdentity, RilApiStatus* pStatus);

// ---- registry and carrier wrappers (no session, status not written) ----

COMMONKIT_API BOOL GetCarrierIndex(int* pnIndex, RilApiStatus* pStatus);
COMMONKIT_API BOOL ChangeCarrierIndex(DWORD dwOld, DWORD dwNew, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetCallGuardRegistry(DWORD* pdwValue, RilApiStatus* pStatus);
COMMONKIT_API BOOL SetCallGuardRegistry(DWORD dwValue, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetSetupGuideDisabledRegistry(DWORD* pdwValue, RilApiStatus* pStatus);
COMMONKIT_API BOOL SetSetupGuideDisabledRegistry(DWORD dwValue, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetLogoTestReg(DWORD* pdwMask, RilApiStatus* pStatus);
COMMONKIT_API BOOL IsConsumerProduct(BOOL* pbConsumer, RilApiStatus* pStatus);
COMMONKIT_API BOOL EnableCarrierLogo(int bOn, RilApiStatus* pStatus);
COMMONKIT_API BOOL SetAutoUpdateTime(int nValue, RilApiStatus* pStatus);
COMMONKIT_API BOOL SetAutoUpdateTimeUI(DWORD dwValue, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetAutoUpdateTimeUI(DWORD* pdwValue, RilApiStatus* pStatus);
// Reads the UI value ("AutoUpdateTimeUI"), as the programs expect.
COMMONKIT_API BOOL GetAutoUpdateTime(DWORD* pdwValue, RilApiStatus* pStatus);
COMMONKIT_API BOOL RepairPhoneBookRegKeys(RilApiStatus* pStatus);

// Needs the session: the MDN length of the product settings (10 by default).
COMMONKIT_API BOOL GetMDNLengthSupported(DWORD* pdwLength, RilApiStatus* pStatus);
