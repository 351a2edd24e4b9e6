// The data-bearer family: the eight requests of the circuit-switched data
// bearer (radio link protocol, compression, error correction and two further
// settings). Two setters check their values; every request is queued without
// a record and answered E_NOTIMPL, since the modem has none of these settings.
#pragma once

#include <cstddef>

#include <windows.h>

// The compression record (24 bytes).
typedef struct {
  DWORD cbSize;
  DWORD dwParams;
  DWORD dwDirection;       // checked with mask 0x1
  DWORD dwNegotiation;     // checked with mask 0x2
  DWORD dwMaxDictEntries;  // mask 0x4
  DWORD dwMaxStringLength; // mask 0x8
} BEARERCOMPRESSION;
static_assert(sizeof(BEARERCOMPRESSION) == 24, "the compression record is 24 bytes");
static_assert(offsetof(BEARERCOMPRESSION, dwDirection) == 8 && offsetof(BEARERCOMPRESSION, dwNegotiation) == 12,
              "direction at 8, negotiation at 12");
#define BEARER_COMP_DIRECTION 0x1u
#define BEARER_COMP_NEGOTIATION 0x2u

// The error-correction record (20 bytes); all three values are checked.
typedef struct {
  DWORD cbSize;
  DWORD dwParams;
  DWORD dwOriginalRequest;
  DWORD dwOriginalFallback;
  DWORD dwAnswererFallback;
} BEARERERRORCORRECTION;
static_assert(sizeof(BEARERERRORCORRECTION) == 20, "the error-correction record is 20 bytes");
static_assert(offsetof(BEARERERRORCORRECTION, dwOriginalRequest) == 8 &&
                  offsetof(BEARERERRORCORRECTION, dwAnswererFallback) == 16,
              "original request at 8, answerer fallback at 16");

// The radio-link-protocol record (32 bytes) is not examined.
#define BEARER_RLP_SIZE 32u

// ---- request handlers (IOCTL functions) ----
HRESULT RILDrv_GetDataSettingA(DWORD_PTR dwOpenData);    // 52, API 42
HRESULT RILDrv_GetDataCompression(DWORD_PTR dwOpenData); // 53, API 43
HRESULT RILDrv_SetDataCompression(DWORD_PTR dwOpenData, const BYTE* pbRecord);  // 54, API 44
HRESULT RILDrv_GetErrorCorrection(DWORD_PTR dwOpenData); // 55, API 45
HRESULT RILDrv_SetErrorCorrection(DWORD_PTR dwOpenData, const BYTE* pbRecord);  // 56, API 46
HRESULT RILDrv_GetDataSettingB(DWORD_PTR dwOpenData);    // 57, API 47
HRESULT RILDrv_GetRLPOptions(DWORD_PTR dwOpenData);      // 59, API 49
HRESULT RILDrv_SetRLPOptions(DWORD_PTR dwOpenData, const BYTE* pbRecord);       // 60, API 50
