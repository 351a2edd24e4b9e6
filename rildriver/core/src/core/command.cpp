// CCommand: one queued RIL request and its answer.
#include "command.h"

#include <cstring>
#include <new>

#include <commonkit.h>
#include <toolbox.h>

#include "byteorder.h"
#include "instance.h"
#include "rildefs.h"
#include "rildrv.h"
#include "rilhandle.h"

CCommand::CCommand()
    : m_pNext(NULL),
      m_pPrev(NULL),
      m_pList(NULL),
      m_pHandle(NULL),
      m_dwID(0),
      m_dwOptions(0),
      m_dwTimeout(0),
      m_dwStart(0),
      m_pData(NULL),
      m_apiid(0xFFFFFFFFu),
      m_cbData(0),
      m_dwRetries(0),
      m_dwRetryAt(0) {}

CCommand::~CCommand() {
  delete[] m_pData;
  m_pData = NULL;
  m_cbData = 0;
  CScopedLock lock(&g_csRilGlobal);
  CRilInstanceHandle* pHandle = m_pHandle.load();
  if (pHandle && pHandle->GetCmdList() && pHandle->GetCmdList()->Remove(this)) {
    KWLOG_C(u"CCommand::~CCommand() This command(0x%x m_apiid=%d) is being deleted but was STILL in cmdList.",
            (DWORD)(DWORD_PTR)this, m_apiid);
  }
}

BOOL CCommand::Init(CRilInstanceHandle* pHandle, DWORD dwOptions, DWORD dwStart, DWORD dwTimeout, const void* pData,
                    DWORD dwAPIID, DWORD cbData) {
  KWLOG_T(u"CCommand::Init");
  m_pHandle.store(pHandle);
  if (pHandle) {
    CRilHandle* pDevice = pHandle->GetDevice();
    if (KW_ASSERT(pHandle->GetDevice() != NULL)) m_dwID = pDevice->GetNextCmdID();
  }
  m_dwOptions = dwOptions;
  m_dwStart = dwStart;
  m_dwTimeout = dwTimeout;
  // Data without a size is not kept: the caller's buffer does not outlive the request.
  if (cbData > 0 && pData) {
    m_pData = new (std::nothrow) BYTE[cbData];
    if (!m_pData) return FALSE;
    memcpy(m_pData, pData, cbData);
    m_cbData = cbData;
  }
  m_apiid = dwAPIID;
  return TRUE;
}

BOOL CCommand::SendResponse(DWORD dwResultCode, const void* pBlob, DWORD cbBlob) {
  CScopedLock lock(&g_csRilGlobal);
  CRilInstanceHandle* pHandle = m_pHandle.load();
  if (pHandle && pHandle->IsDriverOwn()) {
    // The driver asked itself: the outcome is only logged.
    KWLOG_T(u"The driver's own request APIID = %d, cmdID = %d ends with result %d", m_apiid, m_dwID, dwResultCode);
    if (pHandle->GetCmdList()) pHandle->GetCmdList()->Remove(this);
    m_pHandle.store(NULL);
    return TRUE;
  }
  if (!pHandle || !pHandle->IsReadyForNotifications()) {
    KWLOG_W(u"Aha! RIL client (pHandle = 0x%x) gone. Return TRUE as if the response is sent",
            (DWORD)(DWORD_PTR)pHandle);
    if (pHandle && pHandle->GetCmdList()) pHandle->GetCmdList()->Remove(this);
    // Answered (into nothing): the client may close and be freed from now on.
    m_pHandle.store(NULL);
    return TRUE;
  }
  if (pHandle->GetCmdList() && pHandle->GetCmdList()->Remove(this)) {
    pHandle->Notify(dwResultCode, m_dwID, pBlob, cbBlob);
    KWLOG_T(u"CCommand::SendResponse -> cmdID = %d, resultCode = %d", m_dwID, dwResultCode);
  } else {
    KWLOG_W(u"Aha! SendResponse redundent for APIID = %d, cmdID = %d. Assumed that it is sent successfully", m_apiid,
            m_dwID);
  }
  // Off the pending list, so RIL_Close no longer sees the command: forget the
  // client before it can be freed.
  m_pHandle.store(NULL);
  return TRUE;
}

BOOL CCommand::HasTimedOut(DWORD dwNow) const { return (DWORD)(dwNow - m_dwStart) > m_dwTimeout; }

DWORD CCommand::GetDialType() const { return (m_pData && m_cbData >= 4) ? ReadLE32(m_pData) : 0; }

BOOL CCommand::IsDialCommand() const {
  if (m_apiid == APIID_DIAL) return TRUE;
  // The device-specific action is the second word of the request.
  return m_apiid == APIID_DEVSPECIFIC && m_pData && m_cbData >= 8 && ReadLE32(m_pData + 4) == DEVSPECIFIC_ACTION_DIAL;
}

BOOL CCommand::IsDelayedResponse() const { return HasOption(CMDOPT_DELAYEDRESPONSE); }
