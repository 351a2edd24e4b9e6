// The supplementary-service family: caller-id presentation and restriction
// (CLIP, CLIR), connected-line presentation and restriction (COLP, COLR)
// through the bridge's AT functions; call forwarding and call waiting through
// the outside library's supplementary-service functions; USSD sent on a
// short-lived thread of its own, whose reply reaches the clients as a
// notification.
#pragma once

#include <atomic>
#include <cstddef>

#include <windows.h>

#include <ril.h>

class CRadio;

// ---- request records (the command keeps a copy) ----
typedef struct {
  DWORD dwReason;       // forwarding reason 1..6
  DWORD dwInfoClasses;  // the converted classes
  DWORD dwStatus;       // 1 off, 2 on (or the CLIP/CLIR/COLP status)
} SupSvcRequest;
static_assert(sizeof(SupSvcRequest) == 12, "a supplementary-service request is 12 bytes");

typedef struct {
  DWORD dwReason;
  RILCALLFORWARDINGSETTINGS settings;
} AddCallForwardingRequest;
static_assert(sizeof(AddCallForwardingRequest) == 1076, "an add-forwarding request is 1076 bytes");
static_assert(offsetof(AddCallForwardingRequest, settings) == 4, "forwarding settings at 4");

// The 16-byte answer of the CLIP, CLIR, COLP and COLR reads.
typedef struct {
  DWORD cbSize;  // 16
  DWORD dwParams;  // 3: status and provisioning
  DWORD dwStatus;
  DWORD dwProvisioning;
} SUPSVC_SERVICESETTINGS;
static_assert(sizeof(SUPSVC_SERVICESETTINGS) == 16, "service settings are 16 bytes");

// Forwarding reasons, statuses, classes.
#define SUPSVC_FWD_REASON_FIRST 1u
#define SUPSVC_FWD_REASON_NOREPLY 3u
#define SUPSVC_FWD_REASON_LAST 6u
#define SUPSVC_STATUS_OFF 1u
#define SUPSVC_STATUS_ON 2u
#define SUPSVC_CLIR_DEFAULT 3u
#define SUPSVC_INFOCLASS_BITS 0xFFu
// Forwarding settings parameter bits.
#define SUPSVC_CF_PARAM_STATUS 0x1u
#define SUPSVC_CF_PARAM_INFOCLASSES 0x2u
#define SUPSVC_CF_PARAM_ADDRESS 0x4u
#define SUPSVC_CF_PARAM_DELAYTIME 0x10u
// The outside library's service actions and its call-waiting reason.
#define SUPSVC_ACTION_ACTIVATE 1u
#define SUPSVC_ACTION_DEACTIVATE 2u
#define SUPSVC_ACTION_REGISTER 3u
#define SUPSVC_ACTION_ERASE 4u
#define SUPSVC_REASON_CALLWAITING 15u
// A forwarding query retries on these causes; a waiting query on this one.
#define SUPSVC_FWD_RETRY_CAUSE_A 21u
#define SUPSVC_FWD_RETRY_CAUSE_B 25u
#define SUPSVC_CW_RETRY_CAUSE 127u
// The USSD window in which a cancel drops the send, and the longest text.
#define SUPSVC_USSD_CANCEL_WINDOW_MS 3000u
#define SUPSVC_USSD_TEXT_CHARS 255u
// The most strings that wait for their window at once; a send beyond is refused.
#define SUPSVC_USSD_QUEUE_LIMIT 128u
// Numbers handed to the outside library and read from it.
#define SUPSVC_FWD_NUMBER_OUT_CHARS 80u
#define SUPSVC_FWD_NUMBER_IN_CHARS 81u  // terminator included

// Registry of the family (HKEY_CURRENT_USER).
#define SUPSVC_KEY u"Software\\Halvard Inc\\RIL\\Supsvc"
#define SUPSVC_CLIRSTATUS u"CLIRStatus"
#define SUPSVC_CALLFWDRETRY u"CallFwdRetry"

// Whether hiding the caller id is provisioned: 0 after a CLIR read that found
// it not provisioned, else 1.
extern std::atomic<DWORD> g_dwClirProvisioned;

// ---- tables ----
// The class bits a request keeps.
DWORD ConvertInfoClasses(DWORD dwClasses);
// The RIL status / provisioning of a +CLIR <n> / <m>; FALSE for a value outside the table.
BOOL ClirStatusFromMode(DWORD dwMode, DWORD* pdwStatus);
BOOL ClirProvisioningFromModem(DWORD dwModem, DWORD* pdwProvisioning);
// The +CLIR mode sent for a RIL status (1 -> 2, 2 -> 1, 3 -> 0); FALSE for another status.
BOOL ClirModeFromStatus(DWORD dwStatus, BYTE* pbMode);
// The USSD status a failed origination reports for its cause.
DWORD UssdFailureStatus(WORD wCause);

// ---- request handlers (IOCTL functions) ----
HRESULT RILDrv_GetCallerIdSettings(DWORD_PTR dwOpenData);
HRESULT RILDrv_SetCallerIdStatus(DWORD_PTR dwOpenData, DWORD dwStatus);
HRESULT RILDrv_GetHideIdSettings(DWORD_PTR dwOpenData);
HRESULT RILDrv_SetHideIdStatus(DWORD_PTR dwOpenData, DWORD dwStatus);
HRESULT RILDrv_GetDialedIdSettings(DWORD_PTR dwOpenData);
HRESULT RILDrv_SetDialedIdStatus(DWORD_PTR dwOpenData, DWORD dwStatus);
HRESULT RILDrv_GetCallForwardingSettings(DWORD_PTR dwOpenData, DWORD dwReason, DWORD dwClasses);
HRESULT RILDrv_AddCallForwarding(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_RemoveCallForwarding(DWORD_PTR dwOpenData, DWORD dwReason, DWORD dwClasses);
HRESULT RILDrv_SetCallForwardingStatus(DWORD_PTR dwOpenData, DWORD dwReason, DWORD dwClasses, DWORD dwStatus);
HRESULT RILDrv_GetCallWaitingSettings(DWORD_PTR dwOpenData, DWORD dwClasses);
HRESULT RILDrv_SetCallWaitingStatus(DWORD_PTR dwOpenData, DWORD dwClasses, DWORD dwStatus);
HRESULT RILDrv_SendSupServiceData(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_CancelSupServiceDataSession(DWORD_PTR dwOpenData);
HRESULT RILDrv_GetHideConnectedIdSettings(DWORD_PTR dwOpenData);

// The USSD sender thread of a radio.
DWORD WINAPI UssdSenderThreadProc(LPVOID pParam);
