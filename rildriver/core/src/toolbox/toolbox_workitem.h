// The work-item pool and the single worker thread. Included through toolbox.h.
#pragma once

#include <windows.h>

#include "toolbox_array.h"
#include "toolbox_sync.h"

// Contexts are pointer-sized so that a caller can hand an object to the work.
typedef void (*PFN_WORKITEM)(DWORD_PTR dwContext);

// Urgencies: 2 is served first, then 1, then 0.
#define WORKITEM_URGENCY_LOW 0
#define WORKITEM_URGENCY_NORMAL 1
#define WORKITEM_URGENCY_HIGH 2

// One queued work item. No implicit padding, so that the array's byte-wise
// comparison sees only what was written.
typedef struct _WORKITEM {
  DWORD dwId;
  DWORD dwReserved;  // 0
  PFN_WORKITEM pfnWork;
  DWORD_PTR dwContext;
} WORKITEM;
static_assert(sizeof(WORKITEM) == 8 + 2 * sizeof(void*), "WORKITEM has no padding");

// Worker threads that run queued items, urgency first and first-in first-out
// within an urgency; a thread is added whenever pending items outnumber idle
// threads, up to the maximum (0: none). The destructor lets every queued item
// run (or be skipped when cancelled) before it returns; it must not run on one
// of the pool's own threads.
class CWorkItemPool {
 public:
  explicit CWorkItemPool(DWORD dwMaxThreads);
  ~CWorkItemPool();
  CWorkItemPool(const CWorkItemPool&) = delete;
  CWorkItemPool& operator=(const CWorkItemPool&) = delete;

  BOOL QueueWorkItem(DWORD* pdwId, PFN_WORKITEM pfnWork, DWORD_PTR dwContext, DWORD dwUrgency);
  // TRUE when a queued item that has not started was removed.
  BOOL CancelWorkItem(DWORD dwId);
  DWORD GetPendingCount();
  BOOL AddThread();
  DWORD GetThreadCount() { return static_cast<DWORD>(m_threads.GetCount()); }

 private:
  static DWORD WorkerProc(LPVOID pvPool);
  BOOL TakeNext(WORKITEM* pItem);
  CLockedArray<WORKITEM>* QueueOf(DWORD dwUrgency);

  bool m_fInited;
  DWORD m_dwMaxThreads;
  CLockedArray<HANDLE> m_threads;
  HANDLE m_hWork;  // semaphore, released once per queued item
  HANDLE m_hQuit;  // manual-reset
  LONG m_lBusy;
  DWORD m_dwNextId;
  CLockedArray<WORKITEM> m_queues[3];  // urgency 2, 1, 0
  CRITICAL_SECTION m_cs;  // first: guards the queues, the thread list and the id counter (their locks come after)
};

// One thread with a stop event that its owner can ask to finish and wait for.
class CWorkerThread {
 public:
  typedef DWORD (*PFN_THREAD)(DWORD_PTR dwParam, HANDLE hStopEvent);

  CWorkerThread(PFN_THREAD pfnThread, DWORD_PTR dwParam, DWORD dwStopTimeout);
  ~CWorkerThread();
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  BOOL Start();
  // Sets the stop event and waits up to the stop time-out for the thread; TRUE
  // when it ended in time or there was none. A thread that does not end is left
  // running; only its handle is closed.
  BOOL Stop();

 private:
  static DWORD StartProc(LPVOID pvBlock);

  PFN_THREAD m_pfnThread;
  DWORD_PTR m_dwParam;
  DWORD m_dwStopTimeout;
  HANDLE m_hThread;
  HANDLE m_hStop;
};
