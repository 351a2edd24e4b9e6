// The bridge's functions on the module's AT-command port: caller identity
// services, call release, NV enumeration, side tone, reset, RTN reset and the
// provisioning check; SIM access; the SIM's preferred-operator list; and the
// error details of refused AT commands.
//
// Every function has C linkage (bound by name; `decltype(&VekXxx)` is the
// pointer type) and returns a VEK_RCODE: 10 before start-up, 1 for a GSM
// function on another technology, 354 when the port is not open (or cannot be
// opened for the call), 4 for a bad argument (text that could end or extend
// the command included: nothing is sent), 5 when the module refuses or answers
// what cannot be read.
#pragma once

#include <cstddef>

#include <windows.h>

#include "vekorlorecords.h"
#include "vekrcode.h"

#ifndef VEKAPI
#define VEKAPI extern "C" MODEMBRIDGE_API
#endif

// ---- Error details: the "+CME ERROR: " numbers of 3GPP TS 27.007 that the
// bridge reports beside a failed result.
#define VEK_CME_PHONE_FAILURE 0
#define VEK_CME_OPERATION_NOT_ALLOWED 3
#define VEK_CME_OPERATION_NOT_SUPPORTED 4
#define VEK_CME_SIM_NOT_INSERTED 10
#define VEK_CME_SIM_PIN_REQUIRED 11
#define VEK_CME_SIM_PUK_REQUIRED 12
#define VEK_CME_SIM_FAILURE 13
#define VEK_CME_SIM_BUSY 14
#define VEK_CME_INCORRECT_PASSWORD 16
#define VEK_CME_SIM_PIN2_REQUIRED 17
#define VEK_CME_SIM_PUK2_REQUIRED 18
#define VEK_CME_MEMORY_FULL 20
#define VEK_CME_INVALID_INDEX 21
#define VEK_CME_NOT_FOUND 22
#define VEK_CME_TEXT_TOO_LONG 24
#define VEK_CME_INVALID_CHARACTERS 25
#define VEK_CME_NO_NETWORK_SERVICE 30
#define VEK_CME_NETWORK_TIMEOUT 31
#define VEK_CME_UNKNOWN 100

// ---- Caller identity services, call release and module settings.
// The Get functions give the two values of the module's "+CLIP: ",
// "+CLIR: " and "+COLP: " answers (the first stays written when the second
// cannot be read), and the one value of "+COLR: ".
VEKAPI VEK_RCODE VekATSetCLIP(BYTE bMode);
VEKAPI VEK_RCODE VekATGetCLIP(BYTE* pbFirst, BYTE* pbSecond);
VEKAPI VEK_RCODE VekATSetCLIR(BYTE bMode);
VEKAPI VEK_RCODE VekATGetCLIR(BYTE* pbFirst, BYTE* pbSecond);
VEKAPI VEK_RCODE VekATSetCOLP(void);  // sends nothing
VEKAPI VEK_RCODE VekATGetCOLP(BYTE* pbFirst, BYTE* pbSecond);
VEKAPI VEK_RCODE VekATSetCOLR(void);  // sends nothing
VEKAPI VEK_RCODE VekATGetCOLR(BYTE* pbState);
VEKAPI VEK_RCODE VekATReleaseCall(BYTE bCallIndex);
// "0" clears the module's emergency numbers; 1,"<number>" adds one (digits,
// '+', '*' and '#'). Sent after the module's unlock.
VEKAPI VEK_RCODE VekATSetEnum(const CHAR* pszText);
VEKAPI VEK_RCODE VekATSetSideToneGain(BYTE bGain, WORD wValue);
VEKAPI VEK_RCODE VekATReset(void);
// Resets the module to its factory state with the service programming code
// that the last CDMA unlock kept.
VEKAPI VEK_RCODE VekATRtnReset(void);
// *pbStatus: 1 when the module's directory number begins with six zeros (not
// provisioned), else 0.
VEKAPI VEK_RCODE VekATGetProvisionStatus(BYTE* pbStatus);

// The registry setting of the module's 4-character unlock code (HKEY_CURRENT_USER,
// under the maker root), and its default.
#define VEK_AT_UNLOCK_KEY u"modembridge"
#define VEK_AT_UNLOCK_VALUE u"ATUnlockCode"
#define VEK_AT_UNLOCK_DEFAULT "R294"

// ---- SIM access.

// Bits of the restricted command's parameter mask.
#define VEK_SR_Param_FileId 0x1u
#define VEK_SR_Param_P1 0x2u
#define VEK_SR_Param_P2 0x4u
#define VEK_SR_Param_P3 0x8u
#define VEK_SR_Param_Data 0x10u
// Bits of the response's mask.
#define VEK_SR_Param_StatusWord1 0x2u
#define VEK_SR_Param_StatusWord2 0x4u
#define VEK_SR_Param_ExtraPayload 0x10u

typedef struct {
  DWORD dwParamsMask;        // status words always; the payload bit when bytes came back
  DWORD dwStatusWord1;
  DWORD dwStatusWord2;
  DWORD dwExtraPayloadSize;  // 0 when none
  BYTE* pbExtraPayload;      // new[]: the caller releases it with delete[]; NULL when none
} VEK_STRUCT_RestrictedSimRsp;
static_assert(offsetof(VEK_STRUCT_RestrictedSimRsp, pbExtraPayload) == 16 &&
                  sizeof(VEK_STRUCT_RestrictedSimRsp) == 16 + sizeof(void*),
              "restricted SIM response: four words, then the payload pointer");

typedef struct {
  DWORD dwSize;      // bytes of the answer
  BYTE* pbResponse;  // new[]: the caller releases it with delete[]; NULL when none
} VEK_STRUCT_GenericSimRsp;
static_assert(offsetof(VEK_STRUCT_GenericSimRsp, pbResponse) == sizeof(void*) &&
                  sizeof(VEK_STRUCT_GenericSimRsp) == 2 * sizeof(void*),
              "generic SIM response: size, then the answer pointer");

// Presence bits and record types of the record status.
#define VEK_SIMRECORD_PARAM_TYPE 0x1u
#define VEK_SIMRECORD_PARAM_COUNT 0x2u
#define VEK_SIMRECORD_PARAM_SIZE 0x4u
#define VEK_SIMRECORD_TYPE_UNKNOWN 0u
#define VEK_SIMRECORD_TYPE_TRANSPARENT 1u
#define VEK_SIMRECORD_TYPE_CYCLIC 2u
#define VEK_SIMRECORD_TYPE_LINEAR 3u
#define VEK_SIMRECORD_TYPE_MASTER 4u
#define VEK_SIMRECORD_TYPE_DEDICATED 5u

typedef struct {
  DWORD dwParams;
  DWORD dwRecordType;
  DWORD dwItemCount;  // records (linear fixed and cyclic files)
  DWORD dwSize;       // file size (transparent) or record length
  DWORD dwErrorCode;  // 0 when the SIM accepted the command, else the HRESULT of its status words
} VEK_STRUCT_SimRecordStatus;
static_assert(sizeof(VEK_STRUCT_SimRecordStatus) == 20, "record status: five words");

// The most bytes a SIM command carries on the AT port, whose command line
// (with its CR) holds 2047 characters and carries each byte as two
// hexadecimal digits: an APDU of VekSendGenericSimCommand, and the data of
// VekSendRestrictedSIMCmd whatever its command, file id and parameters.
#define VEK_SIM_MAX_APDU_BYTES 1015u
#define VEK_SIM_MAX_RESTRICTED_DATA_BYTES 990u

// One restricted SIM command (AT+CRSM): P1 to P3 are sent when the mask names
// the file id and all three; the data follow when the mask names those and 0x10.
VEKAPI VEK_RCODE VekSendRestrictedSIMCmd(DWORD dwCommand, DWORD dwParamMask, DWORD dwFileId, DWORD dwP1, DWORD dwP2,
                                         DWORD dwP3, DWORD dwDataSize, const BYTE* pbData,
                                         VEK_STRUCT_RestrictedSimRsp* pRsp);
// One APDU (AT+CSIM) and its raw answer.
VEKAPI VEK_RCODE VekSendGenericSimCommand(DWORD dwPayloadSize, const BYTE* pPayload, VEK_STRUCT_GenericSimRsp* pRsp);
// The file's type, record count and size from its GET RESPONSE; 0 with the
// error code field set when the SIM refuses.
VEKAPI VEK_RCODE VekGetSIMRecordStatus(DWORD dwFileId, VEK_STRUCT_SimRecordStatus* pStatus);

// ---- The SIM's preferred-operator list.

#define VEK_OPNAME_LONG 0x1u
#define VEK_OPNAME_SHORT 0x2u
#define VEK_OPNAME_NUMERIC 0x4u
#define VEK_OPNAME_COUNTRY 0x8u
#define VEK_OPNAME_GSM 0x10u
#define VEK_OPNAME_GSM_COMPACT 0x20u
#define VEK_OPNAME_UTRAN 0x40u

typedef struct {
  DWORD dwSize;  // 80
  DWORD dwParams;
  CHAR szLongName[32];
  CHAR szShortName[16];
  CHAR szNumName[16];  // MCC and MNC digits
  CHAR szCountryCode[8];
} VEK_STRUCT_OperatorNames;
static_assert(sizeof(VEK_STRUCT_OperatorNames) == 80 && offsetof(VEK_STRUCT_OperatorNames, szShortName) == 40 &&
                  offsetof(VEK_STRUCT_OperatorNames, szNumName) == 56 &&
                  offsetof(VEK_STRUCT_OperatorNames, szCountryCode) == 72,
              "operator names record");

#define VEK_OPENTRY_INDEX 0x1u
#define VEK_OPENTRY_NAMES 0x4u

typedef struct {
  DWORD dwSize;  // 96
  DWORD dwParams;
  DWORD dwIndex;   // in the SIM's list
  DWORD dwStatus;  // not filled
  VEK_STRUCT_OperatorNames stNames;
} VEK_STRUCT_OperatorEntry;
static_assert(sizeof(VEK_STRUCT_OperatorEntry) == 96 && offsetof(VEK_STRUCT_OperatorEntry, stNames) == 16,
              "operator entry");

// Operator formats.
#define VEK_OPFORMAT_LONG 0u
#define VEK_OPFORMAT_SHORT 1u
#define VEK_OPFORMAT_NUMERIC 2u

// *ppList: *pdwCount entries from malloc (the caller frees it); NULL unless the
// result is 0. *pdwError: the +CME ERROR number of a refusal, 100 when none.
VEKAPI VEK_RCODE VekGetPreferredOperatorListOrlo(VEK_STRUCT_OperatorEntry** ppList, DWORD* pdwCount, DWORD dwFormat,
                                                 DWORD* pdwError, DWORD dwTimeout);
VEKAPI VEK_RCODE VekRemovePreferredOperatorOrlo(DWORD dwIndex, DWORD* pdwError, DWORD dwTimeout);
// dwIndex 0xFFFFFFFF lets the module choose the index. The names record gives
// the operator (numeric before short before long) and its access technology.
VEKAPI VEK_RCODE VekAddPreferredOperatorOrlo(DWORD dwIndex, VEK_STRUCT_OperatorNames stNames, DWORD* pdwError,
                                             DWORD dwTimeout);
