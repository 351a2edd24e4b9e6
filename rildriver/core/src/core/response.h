// The outcome of one command (CResponse) and one broadcast notification
// (CRilNotification). Both own their blob (array new / delete).
#pragma once

#include <windows.h>

#include "util.h"

class CResponse : public CBuffer {
 public:
  CResponse();
  ~CResponse();
  CResponse(const CResponse&) = delete;
  CResponse& operator=(const CResponse&) = delete;

  // Replaces the blob by a copy of cbBlob bytes (none for 0). FALSE, with no
  // blob, when the copy cannot be allocated.
  BOOL SetBlob(const void* pBlob, DWORD cbBlob);
  // RIL_RESULT_ERROR with hr as a 4-byte blob.
  BOOL MakeError(HRESULT hr);
  void MakeOK() { m_dwResultCode = 1; }
  void SetResultCode(DWORD dwCode) { m_dwResultCode = dwCode; }
  DWORD GetResultCode() const { return m_dwResultCode; }
  void GetBlob(void*& rpBlob, DWORD& rcbBlob) const {
    rpBlob = m_pBlob;
    rcbBlob = m_cbBlob;
  }
  void FreeBlob();

 private:
  DWORD m_dwResultCode;  // 0 not set, 1 OK, 3 error, or another RIL result code
  BYTE* m_pBlob;         // owned; NULL exactly when m_cbBlob is 0
  DWORD m_cbBlob;
};

class CRilNotification {
 public:
  CRilNotification();
  ~CRilNotification();
  CRilNotification(const CRilNotification&) = delete;
  CRilNotification& operator=(const CRilNotification&) = delete;

  // The notification must be empty. FALSE, with no blob, when the copy cannot be allocated.
  BOOL InitFromDWORD(DWORD dwCode, DWORD dwValue);
  BOOL InitFromBlob(DWORD dwCode, const void* pBlob, DWORD cbBlob);

  DWORD GetCode() const { return m_dwCode; }
  const BYTE* GetBlob() const { return m_pBlob; }
  DWORD GetSize() const { return m_cbBlob; }

 private:
  DWORD m_dwCode;
  BYTE* m_pBlob;  // owned
  DWORD m_cbBlob;
};
