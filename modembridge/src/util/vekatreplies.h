// Readers of the module's answers to the bridge's AT commands: the caller
// identity settings, the directory-number check, SIM access (+CRSM, +CSIM and
// the file descriptions of GET RESPONSE) and the preferred-operator list.
//
// Each takes the command text (for its echo, which may be missing) and the
// terminated reply, reads only within them, logs the failing step and returns
// a VEK_RCODE or TRUE/FALSE. Nothing here does I/O or keeps state.
#pragma once

#include <windows.h>

#include "vekat.h"

// "+CLIP: a,b" (pbSecond given: two values and the line end) or "+COLR: a"
// (pbSecond NULL). The low 8 bits of each value are stored; the first stays
// stored when the second cannot be read.
BOOL ParseAtSettingReply(LPCSTR szCommand, LPCSTR szReply, LPCSTR szPrefix, BYTE* pbFirst, BYTE* pbSecond);

// The "+MDN" answer: after the echo, CR LF must follow; *pbStatus is 1 when the
// next six characters are all '0', else 0.
BOOL ParseProvisionReply(LPCSTR szCommand, LPCSTR szReply, BYTE* pbStatus);

// "+CRSM: sw1,sw2[,"<hex>"]" into the response record (payload from new[]);
// 0, or 5 with no payload left behind.
VEK_RCODE ParseCrsmReply(LPCSTR szCommand, LPCSTR szReply, VEK_STRUCT_RestrictedSimRsp* pRsp);

// "+CSIM: <length>,"<hex>"" into the response record (answer from new[]); 0,
// or 5 with no answer left behind.
VEK_RCODE ParseCsimReply(LPCSTR szCommand, LPCSTR szReply, VEK_STRUCT_GenericSimRsp* pRsp);

// Whether the SIM accepted a command; *phrError is 0 or the HRESULT of its
// refusal (the log line names the kind of refusal).
BOOL ClassifySimStatus(DWORD dwSw1, DWORD dwSw2, HRESULT* phrError);

// A GET RESPONSE payload as a UICC FCP template, or in the GSM 11.11 layout:
// 0 and params, type, count and size written; 5 (record untouched) when the
// payload cannot be read that way.
VEK_RCODE ParseSimFcp(const BYTE* pbPayload, DWORD cbPayload, VEK_STRUCT_SimRecordStatus* pStatus);
VEK_RCODE ParseSimGsm1111(const BYTE* pbPayload, DWORD cbPayload, VEK_STRUCT_SimRecordStatus* pStatus);

// The "+CPOL: " lines of a list answer. Lines that cannot be read are dropped
// one by one; an unknown format fails the whole list (5). *ppList: *pdwCount
// entries from malloc, or NULL unless the result is 0. *pdwError becomes 100
// when the answer's structure fails.
VEK_RCODE ParseCpolList(LPCSTR szCommand, LPCSTR szReply, VEK_STRUCT_OperatorEntry** ppList, DWORD* pdwCount,
                        DWORD* pdwError);
