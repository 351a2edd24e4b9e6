// CRilHandle: client list, command ids, per-API information, the current
// command, the suspended flag, the ready state, the unattended-mode request,
// the watchdog and the carrier index.
#include <new>

#include <commonkit.h>

#include "instance.h"
#include "monitor.h"
#include "regquery.h"
#include "rildrv.h"
#include "rilhandle.h"

BOOL CRilHandle::FCancelSet() {
  KWLOG_T(u"CRilHandle::FCancelSet");
  return m_hCancelEvent && WaitForSingleObject(m_hCancelEvent, 0) == WAIT_OBJECT_0;
}

// TRUE means a queue or cancel wake-up found the cancel event not set. FALSE covers a cancel, a
// failed wait and a time-out, so a caller that must tell the time-out apart passes pfTimedOut,
// which is TRUE for that case alone.
BOOL CRilHandle::WaitForCommandOrCancel(DWORD dwTimeout, BOOL* pfTimedOut) {
  if (pfTimedOut) *pfTimedOut = FALSE;
  CSignaledQueue<CCommand*>* pCmdQ = g_pCmdQ.load();
  const HANDLE rghWait[2] = {pCmdQ ? pCmdQ->GetEvent() : NULL, m_hCancelEvent};
  // When both handles are signalled the wait reports the lower index, the queue's. A wake-up by
  // the queue therefore says nothing about the cancel event, which is why it is polled again
  // below.
  const DWORD dwWait = WaitForMultipleObjects(2, rghWait, FALSE, dwTimeout);
  if (dwWait == WAIT_OBJECT_0 || dwWait == WAIT_OBJECT_0 + 1) {
    if (dwWait == WAIT_OBJECT_0 && g_bVerboseCmdTrace) KWLOG_T(u"g_pCmdQ got alert event");
    // Cancel wins when both are signalled.
    return !FCancelSet();
  }
  if (dwWait == WAIT_TIMEOUT && dwTimeout != INFINITE) {
    if (pfTimedOut) *pfTimedOut = TRUE;
    return FALSE;
  }
  KWLOG_C(u"Unexpected waitedObj = %d, GetLastError = 0x%x", dwWait, GetLastError());
  return FALSE;
}

BOOL CRilHandle::AddToList(CRilInstanceHandle* pInstance) {
  KWLOG_T(u"CRilHandle::AddToList");
  return m_pInstances && m_pInstances->Add(pInstance);
}

BOOL CRilHandle::RemoveFromList(CRilInstanceHandle* pInstance) {
  KWLOG_T(u"CRilHandle::RemoveFromList");
  return m_pInstances && m_pInstances->Remove(pInstance);
}

// Ids run from 1 to 0x7FFFFFFF and then start again at 1, so 0 and negative values are not handed
// out. The limit is tested before adding, because lID + 1 would overflow a signed LONG there.
DWORD CRilHandle::GetNextCmdID() {
  CScopedLock lock(&m_csCmdID);
  if (m_lNextCmdID < 1) m_lNextCmdID = 1;
  const LONG lID = m_lNextCmdID;
  m_lNextCmdID = lID == 0x7FFFFFFF ? 1 : lID + 1;
  return (DWORD)lID;
}

void CRilHandle::SetNextCmdID(LONG lNext) {
  CScopedLock lock(&m_csCmdID);
  m_lNextCmdID = lNext < 1 ? 1 : lNext;
}

// The defaults go in first, so a bad id or a failed allocation still leaves the caller with usable
// times. Registry values are read on the first request for an id; later requests get the stored
// entry, even if the registry has changed since.
void CRilHandle::GetAPIInfo(DWORD apiid, APIINFO* pInfo) {
  KWLOG_T(u"CRilHandle::GetAPIInfo");
  if (!pInfo) return;
  pInfo->dwExecTime = RIL_DEFAULT_EXEC_TIME;
  pInfo->dwTimeout = m_dwTimeoutAPIDefault;
  if (apiid >= APIID_TOTAL) {
    KWLOG_C(u"Incorrect APIID = %d", apiid);
    return;
  }
  // The table is filled once per API id; the global lock keeps two callers apart.
  CScopedLock lock(&g_csRilGlobal);
  if (!m_rgpAPIInfo[apiid]) {
    APIINFO* pNew = new (std::nothrow) APIINFO;
    // The slot stays null here, so the next call for this id tries again.
    if (!pNew) return;
    WCHAR szKey[MAX_PATH];
    SafeWcsFormat(szKey, MAX_PATH, u"%s%u", RIL_APIINFO_KEY, apiid);
    DWORD dwValue = 0;
    pNew->dwExecTime =
        QueryRegistryDWORD(HKEY_LOCAL_MACHINE, szKey, u"ExecutionTime", &dwValue) ? dwValue : RIL_DEFAULT_EXEC_TIME;
    // A stored time-out of 0 counts as missing and gives the default, whereas an ExecutionTime of
    // 0 is taken as it is.
    pNew->dwTimeout = QueryRegistryDWORD(HKEY_LOCAL_MACHINE, szKey, RIL_APIINFO_TIMEOUT_VALUE, &dwValue) && dwValue != 0
                          ? dwValue
                          : m_dwTimeoutAPIDefault;
    m_rgpAPIInfo[apiid] = pNew;
  }
  if (!KW_ASSERT(NULL != m_rgpAPIInfo[apiid])) return;
  *pInfo = *m_rgpAPIInfo[apiid];
  KWLOG_T(u"CRilHandle::GetAPIInfo : Info for API %d: exec time: %d msec, timeout: %d msec", apiid,
          pInfo->dwExecTime, pInfo->dwTimeout);
}

LONG CRilHandle::GetCurrentAPIID() {
  CScopedLock lock(&m_csState);
  return m_lCurrentAPIID;
}

void CRilHandle::SetCurrentAPIID(LONG lAPIID) {
  CScopedLock lock(&m_csState);
  m_lCurrentAPIID = lAPIID;
}

BOOL CRilHandle::IsSuspended() {
  CScopedLock lock(&m_csState);
  return m_fSuspended;
}

void CRilHandle::SetSuspendFlag(BOOL fSuspended) {
  CScopedLock lock(&m_csState);
  m_fSuspended = fSuspended;
  // The flag is cleared before the event is set, so a thread woken by it does not read the old
  // suspended state.
  if (!fSuspended && m_hResumeEvent) SetEvent(m_hResumeEvent);
}

// Non-zero bits are added to the ready state; 0 clears all of it rather than leaving it unchanged.
void CRilHandle::UpdateReadyState(DWORD dwBits, BOOL fNotify) {
  DWORD dwReadyState;
  {
    CScopedLock lock(&m_csPlatform);
    if (dwBits) {
      // fetch_or returns the value before the change, so the new bits are added again: with 0x1
      // stored and 0x4 passed it returns 0x1, and dwReadyState becomes 0x5.
      dwReadyState = g_dwReadyState.fetch_or(dwBits) | dwBits;
    } else {
      g_dwReadyState.store(0u);
      dwReadyState = 0;
    }
  }
  // The broadcast runs without m_csPlatform. Another update can come in between, so clients get
  // the value computed above.
  if (fNotify) {
    const RILEQUIPMENTSTATE eqState = {sizeof(RILEQUIPMENTSTATE), RIL_PARAM_EQUIPMENTSTATE_READYSTATE, 0, 0,
                                       dwReadyState};
    BroadcastBlobNotification(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, &eqState, sizeof(eqState));
  }
  CScopedLock lock(&m_csPlatform);
  PublishReadyState();
}

void CRilHandle::SetUnattendedMode(BOOL fOn) {
  CScopedLock lock(&m_csPlatform);
  // The negations compare truth values, so any non-zero fOn equals a stored TRUE. A repeated
  // request stops here and adds no second one to the system.
  if (!fOn == !m_fUnattendedMode) return;
  if (PowerPolicyNotify(PPN_UNATTENDEDMODE, fOn ? TRUE : FALSE)) {
    // The flag follows only a successful call, so after a failure the same request can be made
    // again.
    m_fUnattendedMode = fOn ? TRUE : FALSE;
    if (fOn) {
      KWLOG_C(u"RilDrv: Unattended-Mode request added\r\n");
    } else {
      KWLOG_C(u"RilDrv: Unattended-Mode request removed\r\n");
    }
  } else if (fOn) {
    KWLOG_C(u"RilDrv: Unattended-Mode add-request failed! GLE = 0x%x", GetLastError());
  } else {
    KWLOG_C(u"RilDrv: Unattended-Mode remove-request failed! GLE = 0x%x", GetLastError());
  }
}

// m_csThreads is held from the check to the store, so two callers cannot both create a monitor.
// m_pMonitor is set only after Init succeeds, and once cancel is set no new monitor starts.
BOOL CRilHandle::RegisterWithCPM() {
  KWLOG_T(u"CRilHandle::RegisterWithCPM");
  CScopedLock lock(&m_csThreads);
  // One watchdog per device: a repeated registration keeps the running one.
  if (m_pMonitor) return TRUE;
  if (!m_hCancelEvent || FCancelSet()) return FALSE;
  CMonitor* pMonitor = new (std::nothrow) CMonitor();
  if (!pMonitor) return FALSE;
  if (!pMonitor->Init(m_hCancelEvent, m_dwCmdThreadID, m_dwReadThreadID)) {
    delete pMonitor;
    return FALSE;
  }
  m_pMonitor = pMonitor;
  return TRUE;
}

void CRilHandle::SetCarrierIndex(int nIndex) {
  // With 0 before and 1 current, setting 3 leaves 1 and 3; a second call with 3 makes both 3,
  // which InitializeCarrierIndex relies on.
  m_nPreviousCarrierIndex = m_nCarrierIndex;
  m_nCarrierIndex = nIndex;
}
