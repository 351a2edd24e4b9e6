// CMonitor: the watchdog thread.
#include "monitor.h"

#include <new>

#include <commonkit.h>

#include "drvthread.h"
#include "rildrv.h"

namespace {

// What the thread is given. It never touches the monitor itself, so a start
// that Init has given up on cannot reach a freed object.
struct MonitorStart {
  HANDLE hCancelEvent;
  HANDLE hStopEvent;
  CCheckpoint* pCheckpoint;  // one reference belongs to the thread
};

}  // namespace

CMonitor::CMonitor() : m_hCancelEvent(NULL), m_pCheckpoint(NULL), m_hThread(NULL), m_hStopEvent(NULL) {
  KWLOG_T(u"CMonitor::CMonitor");
}

CMonitor::~CMonitor() {
  KWLOG_T(u"CMonitor::~CMonitor");
  if (m_hThread) {
    if (WaitForSingleObject(m_hThread, RIL_MONITOR_STOP_WAIT_MS) != WAIT_OBJECT_0) {
      NKDbgPrintfW(u"ASSERT FAILURE at %s line %d\r\n", KW_WIDEN(__FILE__), __LINE__);
      // The thread still waits on the driver's events: it ends before they go.
      StopThread();
    } else {
      CloseHandle(m_hThread);
      m_hThread = NULL;
    }
  }
  if (m_pCheckpoint) m_pCheckpoint->Release();
  m_pCheckpoint = NULL;
  if (m_hStopEvent) CloseHandle(m_hStopEvent);
  m_hStopEvent = NULL;
}

void CMonitor::StopThread() {
  if (!m_hThread) return;
  if (m_hStopEvent) SetEvent(m_hStopEvent);
  WaitForSingleObject(m_hThread, INFINITE);
  CloseHandle(m_hThread);
  m_hThread = NULL;
}

BOOL CMonitor::Init(HANDLE hCancelEvent, DWORD dwCmdThreadID, DWORD dwReadThreadID) {
  KWLOG_T(u"CMonitor::Init");
  KW_ASSERT(NULL != hCancelEvent);
  KW_ASSERT(0 != dwCmdThreadID);
  KW_ASSERT(0 != dwReadThreadID);
  KW_ASSERT(NULL != g_hCriticalErrorEvent);
  if (!hCancelEvent || m_hThread) return FALSE;

  m_hCancelEvent = hCancelEvent;
  if (!m_hStopEvent) m_hStopEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
  m_pCheckpoint = new (std::nothrow) CCheckpoint();
  BOOL fResult = FALSE;
  if (m_hStopEvent && m_pCheckpoint && m_pCheckpoint->Init(1)) {
    MonitorStart* pStart = new (std::nothrow) MonitorStart{hCancelEvent, m_hStopEvent, m_pCheckpoint};
    if (pStart) {
      m_pCheckpoint->AddRef();
      m_hThread = CreateDriverThread(MonitorThreadProc, pStart, NULL);
      if (m_hThread) {
        fResult = m_pCheckpoint->Wait(RIL_MONITOR_START_WAIT_MS);
      } else {
        m_pCheckpoint->Release();
        delete pStart;
      }
    }
  }
  if (m_pCheckpoint) m_pCheckpoint->Release();
  m_pCheckpoint = NULL;
  // A thread that has not reported in time is stopped, not abandoned.
  if (!fResult) StopThread();
  return fResult;
}

DWORD MonitorThreadProc(LPVOID pVoid) {
  KWLOG_T(u"MonitorThreadProc");
  MonitorStart* pMonitor = static_cast<MonitorStart*>(pVoid);
  if (!KW_ASSERT(NULL != pMonitor)) return 0;
  const HANDLE rghWait[3] = {g_hCriticalErrorEvent, pMonitor->hCancelEvent, pMonitor->hStopEvent};
  pMonitor->pCheckpoint->Reached();
  pMonitor->pCheckpoint->Release();
  delete pMonitor;

  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST)) return 0;
  for (;;) {
    const DWORD dwWait = WaitForMultipleObjects(3, rghWait, FALSE, INFINITE);
    if (dwWait == WAIT_OBJECT_0) {
      KWLOG_C(u"RIL: Critical error has occurred, rebooting system...");
      KernelIoControl(IOCTL_HAL_REBOOT, NULL, 0, NULL, 0, NULL);
    } else if (dwWait == WAIT_OBJECT_0 + 1 || dwWait == WAIT_OBJECT_0 + 2) {
      return 0;
    } else if (dwWait == WAIT_FAILED) {
      // A wait that cannot be made would fail again at once.
      KWLOG_C(u"MonitorThreadProc: wait failed, GetLastError = 0x%x", GetLastError());
      return 0;
    }
  }
}

WORD BcdByteToInt(BYTE bValue) {
  WCHAR szDigits[4];
  SafeWcsFormat(szDigits, 4, u"%X", (unsigned)bValue);
  WORD wValue = 0;
  for (const WCHAR* p = szDigits; *p >= u'0' && *p <= u'9'; ++p) wValue = (WORD)(wValue * 10 + (*p - u'0'));
  return wValue;
}
