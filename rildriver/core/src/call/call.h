// The call family: call control requests (dial, answer, hang-up, manage calls,
// DTMF, flash, call list, line status, dormancy, A-key, privacy, cached
// settings), the call table and the modem's call notifications.
//
// Every request takes the same road: a RILDrv_ handler on the caller's IOCTL
// thread checks the input, builds the request record and queues it as a
// command (its command id is the IOCTL's answer); the CRadio executor of the
// same name runs on the command thread, checks the product features and the
// modem state, calls the modem and fills the response (OK, an error, another
// RIL result, or nothing for a dial or hang-up that a notification answers).
#pragma once

#include <cstddef>

#include <windows.h>

#include <ril.h>

// ---- request records (the command keeps a copy) ----

// Dial (API 25), DTMF (API 28) and flash (API 126).
#define CALL_DIAL_TEXT_CHARS 260u
typedef struct {
  DWORD dwCallType;  // dial: the caller's type; DTMF and flash: 1
  DWORD dwOptions;   // dial: the caller's options & 7; DTMF: duration in ms; flash: 0
  DWORD dwFlash;     // 1 for flash
  char szText[CALL_DIAL_TEXT_CHARS];
} DialRequest;
static_assert(sizeof(DialRequest) == 272, "a dial request is 272 bytes");
static_assert(offsetof(DialRequest, szText) == 12, "dial text at 12");

// Manage calls (API 31).
typedef struct {
  DWORD dwCommand;  // RIL_CALLCMD_*
  DWORD dwCallId;   // the modem call id the call list shows
} ManageCallsRequest;
static_assert(sizeof(ManageCallsRequest) == 8, "a manage-calls request is 8 bytes");

// The cached settings (API 144): opaque.
#define CALL_CACHED_SETTINGS_SIZE 20u

// ---- IOCTL inputs ----
// Dial: char address[256], DWORD call type, DWORD options.
#define CALL_DIAL_INPUT_SIZE 264u
#define CALL_DIAL_ADDRESS_CHARS 256u
// DTMF: char digits[256], DWORD duration.
#define CALL_DTMF_INPUT_SIZE 260u
#define CALL_DTMF_DIGIT_CHARS 256u

// Dial options.
#define CALL_DIALOPT_RESTRICTID 0x1u
#define CALL_DIALOPT_PRESENTID 0x2u
#define CALL_DIALOPT_CLOSEDGROUP 0x4u
#define CALL_DIALOPT_MASK 0x7u

// The modem's dial field holds this many digits.
#define CALL_MODEM_NUMBER_CHARS 80u

// ---- the call table ----
#define CALL_SLOTS 8u
#define CALL_VOICE_SLOTS 7u
#define RIL_DATA_CALLID 7u
// The modem call id of a data dial until the modem names the call.
#define CALL_DATA_DIAL_ID 255u
// Line states.
#define CALL_LINE_READY 1u
#define CALL_LINE_RINGING 3u
#define CALL_LINE_INPROGRESS 4u
#define CALL_LINE_CONNECTING 6u
// System types a call is entered with.
#define CALL_SYSTYPE_DATADIAL 4u
#define CALL_SYSTYPE_EVDO 64u
// Restriction of AddCall: 1 the number is shown, 3 none is known.
#define CALL_ADDRESS_SHOWN 1u
#define CALL_ADDRESS_UNKNOWN 3u

// Call-state flags of the modem's call notifications.
#define CALL_FLAGS_VOICE (0x2u | 0x20u | 0x800u | 0x8000u)
#define CALL_FLAGS_CIRCUITDATA (0x1u | 0x10u)
#define CALL_FLAGS_PACKETDATA (0x4u | 0x40u)
#define CALL_FLAG_DORMANT 0x4000u
#define CALL_FLAG_ACTIVATIONCLEAR 0x400u

// Packet-data states.
#define CALL_PACKET_NONE 0u
#define CALL_PACKET_DORMANT 1u
#define CALL_PACKET_ACTIVE 2u

// The modem's call-end reason as the RIL disconnect cause.
DWORD ConvertCallEndReason(DWORD dwReason);

// The remote-party record of an address: "RESTRICTED" (any case) is withheld
// ("Private"), an empty address unavailable ("Unknown"), any other valid.
void FillRemotePartyInfo(const RILADDRESS* pAddress, RILREMOTEPARTYINFO* pInfo);

// ---- request handlers (IOCTL functions) ----
HRESULT RILDrv_Dial(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_Answer(DWORD_PTR dwOpenData);
HRESULT RILDrv_Hangup(DWORD_PTR dwOpenData);
HRESULT RILDrv_SendDTMF(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_GetCallList(DWORD_PTR dwOpenData);
HRESULT RILDrv_ManageCalls(DWORD_PTR dwOpenData, DWORD dwCommand, DWORD dwCallId);
HRESULT RILDrv_GetLineStatus(DWORD_PTR dwOpenData);
HRESULT RILDrv_SetCachedSettings(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_SendFlash(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_GetCurrentPrivacyStatus(DWORD_PTR dwOpenData);
HRESULT RILDrv_SendAKey(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_DataDormant(DWORD_PTR dwOpenData);

// Keeps the dial text's dialling characters ('0'-'9', '*', '#'), at most
// cchMax - 1 of them, terminated; returns their count.
DWORD FilterDialString(const char* pszIn, size_t cchIn, char* pszOut, size_t cchMax);
