// CResponse and CRilNotification.
#include "response.h"

#include <cstring>
#include <new>

#include <commonkit.h>

#include "byteorder.h"
#include "rildefs.h"

namespace {

// A copy of cb bytes, or NULL when it cannot be allocated.
BYTE* CopyBlob(const void* pData, DWORD cb) {
  BYTE* pCopy = new (std::nothrow) BYTE[cb];
  if (pCopy) memcpy(pCopy, pData, cb);
  return pCopy;
}

}  // namespace

CResponse::CResponse() : m_dwResultCode(RIL_RESULT_NOTSET), m_pBlob(NULL), m_cbBlob(0) {}

CResponse::~CResponse() { FreeBlob(); }

void CResponse::FreeBlob() {
  // Deleting NULL does nothing, so repeated calls are harmless. Pointer and size are reset
  // together to keep NULL paired with 0.
  delete[] m_pBlob;
  m_pBlob = NULL;
  m_cbBlob = 0;
}

BOOL CResponse::SetBlob(const void* pBlob, DWORD cbBlob) {
  KWLOG_T(u"CResponse::SetBlob");
  KW_ASSERT(NULL == m_pBlob && 0 == m_cbBlob);
  // The old blob goes before the copy is made, so pBlob must not point into this response's own
  // blob.
  FreeBlob();
  if (cbBlob == 0) return TRUE;
  if (!KW_ASSERT(NULL != pBlob)) return FALSE;
  m_pBlob = CopyBlob(pBlob, cbBlob);
  if (!m_pBlob) {
    KWLOG_C(u"SignalCriticalError(RILLOG_EVENT_LOWMEMORY)");
    return FALSE;
  }
  // Set only once the copy exists, so a failed allocation leaves NULL with size 0.
  m_cbBlob = cbBlob;
  return TRUE;
}

BOOL CResponse::MakeError(HRESULT hr) {
  KWLOG_T(u"CResponse::MakeError");
  // Emptied first because SetBlob asserts that no blob is held. The result code is set before the
  // copy, so it reads as an error even if the allocation fails.
  FreeBlob();
  m_dwResultCode = RIL_RESULT_ERROR;
  BYTE rgb[4];
  // Low byte first: E_NOTIMPL, 0x80004001, is stored as 01 40 00 80.
  WriteLE32(rgb, (DWORD)hr);
  return SetBlob(rgb, sizeof(rgb));
}

CRilNotification::CRilNotification() : m_dwCode(0), m_pBlob(NULL), m_cbBlob(0) {}

CRilNotification::~CRilNotification() { delete[] m_pBlob; }

BOOL CRilNotification::InitFromDWORD(DWORD dwCode, DWORD dwValue) {
  BYTE rgb[4];
  WriteLE32(rgb, dwValue);
  return InitFromBlob(dwCode, rgb, sizeof(rgb));
}

BOOL CRilNotification::InitFromBlob(DWORD dwCode, const void* pBlob, DWORD cbBlob) {
  KW_ASSERT(NULL == m_pBlob);
  KW_ASSERT(0 == m_cbBlob);
  delete[] m_pBlob;
  m_pBlob = NULL;
  m_cbBlob = 0;
  // The code is kept even when the copy fails. With size 0 the notification carries the code alone
  // and the call succeeds.
  m_dwCode = dwCode;
  if (cbBlob == 0) return TRUE;
  if (!KW_ASSERT(NULL != pBlob)) return FALSE;
  m_pBlob = CopyBlob(pBlob, cbBlob);
  if (!m_pBlob) return FALSE;
  m_cbBlob = cbBlob;
  return TRUE;
}
