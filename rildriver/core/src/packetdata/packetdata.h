// The packet-data family: the GPRS context requests (the modem's one GSM data
// profile read, written and activated; the attach state and the packet
// registration status from the core's state) and the three SIM-command
// requests (a raw APDU, a restricted command, a record status). The other
// GPRS requests are checked and queued; the modem has no executor for them,
// so the command thread answers them E_NOTIMPL.
#pragma once

#include <cstddef>

#include <windows.h>

#include <vekat.h>

// ---- the quality-of-service record (32 bytes) ----
typedef struct {
  DWORD cbSize;
  DWORD dwParams;  // PACKET_QOS_*
  DWORD dwContextID;
  DWORD dwPrecedenceClass;
  DWORD dwDelayClass;
  DWORD dwReliabilityClass;
  DWORD dwPeakThruClass;
  DWORD dwMeanThruClass;
} PACKETQOS;
static_assert(sizeof(PACKETQOS) == 32, "a quality-of-service record is 32 bytes");
static_assert(offsetof(PACKETQOS, dwPrecedenceClass) == 12 && offsetof(PACKETQOS, dwMeanThruClass) == 28,
              "classes from 12 to 28");
#define PACKET_QOS_PRECEDENCE 0x2u
#define PACKET_QOS_DELAY 0x4u
#define PACKET_QOS_RELIABILITY 0x8u
#define PACKET_QOS_PEAK 0x10u
#define PACKET_QOS_MEAN 0x20u

// ---- the network-initiated answer (at least 16 bytes) ----
#define PACKET_ANSWER_L2PROTOCOL_OFFSET 8u

// ---- the context record's mask (RILGPRSCONTEXT dwParams) ----
#define PACKET_CTX_CONTEXTID 0x1u
#define PACKET_CTX_PROTOCOL 0x2u
#define PACKET_CTX_APN 0x4u
#define PACKET_CTX_ADDRESS 0x8u
#define PACKET_CTX_DATACOMP 0x10u
#define PACKET_CTX_HEADERCOMP 0x20u
#define PACKET_CTX_PARAMETERS 0x80u
// The two protocols the modem profile can express, and their PDP types.
#define PACKET_PROTOCOL_PDPTYPE0 2u
#define PACKET_PROTOCOL_PDPTYPE1 8u
#define PACKET_RILGPRSCONTEXT_SIZE 284u

// ---- SIM commands ----
// Restricted commands.
#define PACKET_SIMCMD_READBINARY 1u
#define PACKET_SIMCMD_READRECORD 2u
#define PACKET_SIMCMD_GETRESPONSE 3u
#define PACKET_SIMCMD_UPDATEBINARY 4u
#define PACKET_SIMCMD_UPDATERECORD 5u
#define PACKET_SIMCMD_STATUS 6u
// The SIM instruction of STATUS.
#define PACKET_SIMINS_STATUS 0xF2u
// The restricted request's input: command, parameter record, then data.
#define PACKET_SIMCMD_PARAMS_SIZE 24u
#define PACKET_SIMCMD_HEADER_SIZE 28u
// The largest inputs the bridge can send on: an APDU, and command, parameters
// and data of a restricted command. A larger one is refused (E_INVALIDARG)
// before anything is copied.
#define PACKET_SIMCMD_MAX_INPUT VEK_SIM_MAX_APDU_BYTES
#define PACKET_RESTRICTED_MAX_INPUT (PACKET_SIMCMD_HEADER_SIZE + VEK_SIM_MAX_RESTRICTED_DATA_BYTES)
// Parameter-record mask bit that the driver adds when data follow.
#define PACKET_SIMCMD_PARAM_DATA 0x10u
// The lowest file id that needs the voice feature, and the refusal.
#define PACKET_SIM_RESTRICTED_FILEID 28400u
// The SIM response's mask bits.
#define PACKET_SIMRSP_STATUSWORDS 0x3u
#define PACKET_SIMRSP_PAYLOAD 0x4u
#define PACKET_SIMRSP_HEADER_SIZE 16u
// The record-status answer.
#define PACKET_SIMRECORD_SIZE 20u
// A STATUS payload's four remaining-attempt bytes (CHV1, UNBLOCK CHV1, CHV2,
// UNBLOCK CHV2) start here; a payload must reach past them.
#define PACKET_STATUS_ATTEMPTS_OFFSET 18u
#define PACKET_STATUS_MIN_PAYLOAD 22u

// ---- the validation tables ----
// A value a handler accepts and the modem's parameter for it (numbers for the
// quality-of-service and MO SMS service tables, texts for the layer-2
// protocol and class tables). Nothing passes the parameters on yet: those
// requests have no executor.
typedef struct {
  DWORD dwModem;
  DWORD dwValue;
} PACKETNUMBERENTRY;
typedef struct {
  const char* pszModem;
  DWORD dwValue;
} PACKETTEXTENTRY;

extern const PACKETNUMBERENTRY g_rgPrecedenceClasses[4];
extern const PACKETNUMBERENTRY g_rgDelayClasses[5];
extern const PACKETNUMBERENTRY g_rgReliabilityClasses[6];
extern const PACKETNUMBERENTRY g_rgPeakThruClasses[10];
extern const PACKETNUMBERENTRY g_rgMeanThruClasses[20];
extern const PACKETTEXTENTRY g_rgL2Protocols[4];
extern const PACKETTEXTENTRY g_rgGprsClasses[5];
extern const PACKETNUMBERENTRY g_rgMOSMSServices[4];

// The entry of the value (linear search), or NULL.
template <typename TEntry, size_t n>
const TEntry* FindPacketValue(const TEntry (&rgTable)[n], DWORD dwValue) {
  for (const TEntry& entry : rgTable) {
    if (entry.dwValue == dwValue) return &entry;
  }
  return NULL;
}
// Whether every class of the record whose mask bit is set is in its table.
BOOL IsValidQoS(const BYTE* pbRecord);

// ---- request handlers (IOCTL functions) ----
HRESULT RILDrv_GetGPRSContextList(DWORD_PTR dwOpenData);                                // 116
HRESULT RILDrv_SetGPRSContext(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);      // 117
HRESULT RILDrv_DeleteGPRSContext(DWORD_PTR dwOpenData, DWORD dwContextID);              // 118
HRESULT RILDrv_GetRequestedQualityOfServiceList(DWORD_PTR dwOpenData);                  // 119
HRESULT RILDrv_SetRequestedQualityOfService(DWORD_PTR dwOpenData, const BYTE* pbIn);    // 120
HRESULT RILDrv_DeleteRequestedQualityOfService(DWORD_PTR dwOpenData, DWORD dwContextID);// 121
HRESULT RILDrv_GetMinimumQualityOfServiceList(DWORD_PTR dwOpenData);                    // 122
HRESULT RILDrv_SetMinimumQualityOfService(DWORD_PTR dwOpenData, const BYTE* pbIn);      // 123
HRESULT RILDrv_DeleteMinimumQualityOfService(DWORD_PTR dwOpenData, DWORD dwContextID);  // 124
HRESULT RILDrv_SetGPRSAttached(DWORD_PTR dwOpenData, DWORD dwAttach);                   // 125
HRESULT RILDrv_GetGPRSAttached(DWORD_PTR dwOpenData);                                   // 126
HRESULT RILDrv_SetGPRSContextActivated(DWORD_PTR dwOpenData, DWORD dwContextID, DWORD dwActivate);  // 127
HRESULT RILDrv_GetGPRSContextActivatedList(DWORD_PTR dwOpenData);                       // 128
HRESULT RILDrv_EnterGPRSDataMode(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);   // 129
HRESULT RILDrv_GetGPRSAddress(DWORD_PTR dwOpenData, DWORD dwContextID);                 // 130
HRESULT RILDrv_GPRSAnswer(DWORD_PTR dwOpenData, const BYTE* pbIn);                      // 131
HRESULT RILDrv_GetGPRSRegistrationStatus(DWORD_PTR dwOpenData);                         // 132
HRESULT RILDrv_GetGPRSClass(DWORD_PTR dwOpenData);                                      // 133
HRESULT RILDrv_SetGPRSClass(DWORD_PTR dwOpenData, DWORD dwClass);                       // 134
HRESULT RILDrv_GetMOSMSService(DWORD_PTR dwOpenData);                                   // 135
HRESULT RILDrv_SetMOSMSService(DWORD_PTR dwOpenData, DWORD dwService);                  // 136
HRESULT RILDrv_SendSimCmd(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);          // 92
HRESULT RILDrv_SendRestrictedSimCmd(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);// 93
HRESULT RILDrv_GetSimRecordStatus(DWORD_PTR dwOpenData, DWORD dwFileID);                // 94

// The dial text that a data-mode entry would send ("ATD*99***<id>#\r"), for
// its log; the request itself always fails.
void BuildGPRSDataModeDial(const BYTE* pbIn, DWORD cbIn, char* pszDial, size_t cchDial);
