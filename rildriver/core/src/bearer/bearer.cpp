// The data-bearer requests. The modem offers none of these settings: each
// request is queued with no record, and the command thread, which has no
// executor for these API ids, answers it E_NOTIMPL. The two setters whose
// values the platform defines refuse a value outside their sets first.
#include "bearer/bearer.h"

#include "byteorder.h"
#include "cmdqueue.h"
#include "instance.h"
#include "rildefs.h"
#include "rildrv.h"

namespace {

// The sets of accepted values.
constexpr DWORD kCompressionDirections[] = {1, 2, 4, 8};
constexpr DWORD kCompressionNegotiations[] = {1, 2};
constexpr DWORD kOriginalRequests[] = {0x1, 0x2, 0x4, 0x8, 0x10};
constexpr DWORD kOriginalFallbacks[] = {0x20, 0x40, 0x80, 0x100, 0x200};
constexpr DWORD kAnswererFallbacks[] = {0x1, 0x2, 0x20, 0x40, 0x80, 0x100, 0x200};

template <size_t n>
bool IsOneOf(const DWORD (&rgdwSet)[n], DWORD dwValue) {
  for (DWORD dw : rgdwSet) {
    if (dw == dwValue) return true;
  }
  return false;
}

// Queues the API id without options or record; the command id, or E_FAIL.
HRESULT QueueBearerRequest(DWORD_PTR dwOpenData, DWORD dwAPIID) {
  CRilInstanceHandle* pHandle = ExtractHandle(dwOpenData);
  if (!pHandle) return E_FAIL;
  DWORD dwCmdID = 0;
  if (!QueueCmd(pHandle, CMDOPT_NONE, dwAPIID, NULL, &dwCmdID, 0)) return E_FAIL;
  return (HRESULT)dwCmdID;
}

}  // namespace

HRESULT RILDrv_GetDataSettingA(DWORD_PTR dwOpenData) { return QueueBearerRequest(dwOpenData, APIID_GETDATASETTINGA); }

HRESULT RILDrv_GetDataCompression(DWORD_PTR dwOpenData) {
  return QueueBearerRequest(dwOpenData, APIID_GETDATACOMPRESSION);
}

HRESULT RILDrv_SetDataCompression(DWORD_PTR dwOpenData, const BYTE* pbRecord) {
  if (!ExtractHandle(dwOpenData) || !pbRecord) return E_FAIL;
  const DWORD dwParams = ReadLE32(pbRecord + offsetof(BEARERCOMPRESSION, dwParams));
  if ((dwParams & BEARER_COMP_DIRECTION) &&
      !IsOneOf(kCompressionDirections, ReadLE32(pbRecord + offsetof(BEARERCOMPRESSION, dwDirection)))) {
    return E_INVALIDARG;
  }
  if ((dwParams & BEARER_COMP_NEGOTIATION) &&
      !IsOneOf(kCompressionNegotiations, ReadLE32(pbRecord + offsetof(BEARERCOMPRESSION, dwNegotiation)))) {
    return E_INVALIDARG;
  }
  return QueueBearerRequest(dwOpenData, APIID_SETDATACOMPRESSION);
}

HRESULT RILDrv_GetErrorCorrection(DWORD_PTR dwOpenData) {
  return QueueBearerRequest(dwOpenData, APIID_GETERRORCORRECTION);
}

HRESULT RILDrv_SetErrorCorrection(DWORD_PTR dwOpenData, const BYTE* pbRecord) {
  if (!ExtractHandle(dwOpenData) || !pbRecord) return E_FAIL;
  // Checked in this order whatever the mask says.
  if (!IsOneOf(kOriginalRequests, ReadLE32(pbRecord + offsetof(BEARERERRORCORRECTION, dwOriginalRequest))) ||
      !IsOneOf(kOriginalFallbacks, ReadLE32(pbRecord + offsetof(BEARERERRORCORRECTION, dwOriginalFallback))) ||
      !IsOneOf(kAnswererFallbacks, ReadLE32(pbRecord + offsetof(BEARERERRORCORRECTION, dwAnswererFallback)))) {
    return E_INVALIDARG;
  }
  return QueueBearerRequest(dwOpenData, APIID_SETERRORCORRECTION);
}

HRESULT RILDrv_GetDataSettingB(DWORD_PTR dwOpenData) { return QueueBearerRequest(dwOpenData, APIID_GETDATASETTINGB); }

HRESULT RILDrv_GetRLPOptions(DWORD_PTR dwOpenData) { return QueueBearerRequest(dwOpenData, APIID_GETRLPOPTIONS); }

HRESULT RILDrv_SetRLPOptions(DWORD_PTR dwOpenData, const BYTE* pbRecord) {
  if (!ExtractHandle(dwOpenData) || !pbRecord) return E_FAIL;
  return QueueBearerRequest(dwOpenData, APIID_SETRLPOPTIONS);
}
