// The response thread: modem notification records one at a time, and the
// periodic work after every wake-up.
#include <commonkit.h>

#include "radio.h"
#include "rilhandle.h"
#include "waitlist.h"

namespace {

// Longest sleep of the response thread while the device is awake.
const DWORD kPeriodicWorkMs = 333;

}  // namespace

// After every wake-up: the parked commands whose time is up (dials
// included), then CRadio's periodic work.
void CRilHandle::PeriodicWork() {
  CheckDelayedRspCmdTimeout(this);
  if (m_pRadio) m_pRadio->DoPeriodicWork();
}

DWORD ReadThreadProc(LPVOID pVoid) {
  KWLOG_T(u"ReadThreadProc");
  CRilHandle* pRilDevice = static_cast<CRilHandle*>(pVoid);
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL)) {
    KWLOG_C(u"ReadThreadProc : Unable to raise priority of read thread!!");
    return 0;
  }
  KWLOG_T(u"ReadThreadProc : Entering, pRilDevice=0x%x", (DWORD)(DWORD_PTR)pRilDevice);
  const DWORD dwReturn = pRilDevice->ResponseThread();
  KWLOG_T(u"ReadThreadProc : THREAD IS EXITING, dwReturn=0x%x", dwReturn);
  return dwReturn;
}

DWORD CRilHandle::ResponseThread() {
  KWLOG_T(u"CRilHandle::ResponseThread");
  // The queue is taken before the launch is told that this thread runs: once
  // the launch returns, the thread serves the queue it set up, whatever
  // queue is put in its place afterwards.
  CSignaledQueue<VekNotifyVariant*>* pQueue = g_pModemNotifyQ.load();
  if (m_pLaunchCheckpoint) m_pLaunchCheckpoint->Reached();
  if (!pQueue) return 0;
  const HANDLE rghWait[3] = {pQueue->GetEvent(), m_hCancelEvent, m_hResumeEvent};
  for (;;) {
    const DWORD dwTimeout = IsSuspended() ? INFINITE : kPeriodicWorkMs;
    const DWORD dwWait = WaitForMultipleObjects(3, rghWait, FALSE, dwTimeout);
    if (dwWait == WAIT_OBJECT_0) {
      VekNotifyVariant* pRecord = pQueue->Get();
      if (pRecord && m_pRadio) m_pRadio->DispatchNotification(pRecord);
      delete pRecord;
      PeriodicWork();
    } else if (dwWait == WAIT_OBJECT_0 + 1) {
      return 0;
    } else if (dwWait == WAIT_TIMEOUT) {
      PeriodicWork();
    } else {
      KWLOG_C(u"Unhandled signal = 0x%x, lastError = 0x%x", dwWait, GetLastError());
      // A wait that cannot be made fails again at once: the thread ends.
      if (dwWait == WAIT_FAILED) return 0;
    }
  }
}
