// The work-item pool and the single worker thread.
#include "toolbox.h"

// ---- CWorkItemPool ----

CWorkItemPool::CWorkItemPool(DWORD dwMaxThreads)
    : m_fInited(false),
      m_dwMaxThreads(dwMaxThreads),
      m_threads(10),
      m_hWork(NULL),
      m_hQuit(NULL),
      m_lBusy(0),
      m_dwNextId(0),
      m_queues{CLockedArray<WORKITEM>(10), CLockedArray<WORKITEM>(10), CLockedArray<WORKITEM>(10)} {
  // Set up before anything that can fail, because the destructor deletes it unconditionally.
  InitializeCriticalSection(&m_cs);
  // Manual-reset, so that one SetEvent ends all workers; an auto-reset event would release a
  // single one.
  m_hQuit = CreateEventW(NULL, TRUE, FALSE, NULL);
  m_hWork = CreateSemaphoreW(NULL, 0, 0x7FFFFFFF, NULL);
  m_fInited = m_hQuit != NULL && m_hWork != NULL;
}

CWorkItemPool::~CWorkItemPool() {
  if (m_hQuit) {
    SetEvent(m_hQuit);
    // Workers see the quit event only once the semaphore is used up, that is
    // after every queued item has run or been skipped.
    for (int i = m_threads.GetCount() - 1; i >= 0; --i) {
      const HANDLE hThread = m_threads.GetAt(i);
      // The join has to come before the handles, the critical section and the queues go away,
      // since a worker uses them until it returns.
      WaitForSingleObject(hThread, INFINITE);
      CloseHandle(hThread);
    }
    CloseHandle(m_hQuit);
  }
  if (m_hWork) CloseHandle(m_hWork);
  DeleteCriticalSection(&m_cs);
}

// The array index is the serving order: TakeNext and the other loops walk m_queues from 0, the
// highest urgency.
CLockedArray<WORKITEM>* CWorkItemPool::QueueOf(DWORD dwUrgency) {
  switch (dwUrgency) {
    case WORKITEM_URGENCY_HIGH: return &m_queues[0];
    case WORKITEM_URGENCY_NORMAL: return &m_queues[1];
    case WORKITEM_URGENCY_LOW: return &m_queues[2];
    default: return NULL;
  }
}

BOOL CWorkItemPool::AddThread() {
  if (m_dwMaxThreads != 0 && static_cast<DWORD>(m_threads.GetCount()) >= m_dwMaxThreads) return FALSE;
  // Started only once it is listed, so that the destructor joins every thread
  // that can reach the pool.
  HANDLE hThread = CreateThread(NULL, 0, WorkerProc, this, CREATE_SUSPENDED, NULL);
  if (!hThread) return FALSE;
  if (!m_threads.Add(hThread)) {
    CloseHandle(hThread);  // never resumed, it never runs
    return FALSE;
  }
  ResumeThread(hThread);
  return TRUE;
}

BOOL CWorkItemPool::QueueWorkItem(DWORD* pdwId, PFN_WORKITEM pfnWork, DWORD_PTR dwContext, DWORD dwUrgency) {
  if (!m_fInited) return FALSE;
  CScopedLock lock(&m_cs);
  // The first item starts the first thread. Without one nothing would ever run the item, so the
  // call fails before queueing; a failed AddThread further down is ignored because a thread
  // already exists.
  if (m_threads.GetCount() == 0 && !AddThread()) return FALSE;
  if (pdwId) *pdwId = m_dwNextId;
  WORKITEM item = {};
  // The id is used up even when the item is then not queued, so *pdwId means something only when
  // the call returns TRUE.
  item.dwId = m_dwNextId++;
  item.pfnWork = pfnWork;
  item.dwContext = dwContext;
  CLockedArray<WORKITEM>* pQueue = QueueOf(dwUrgency);
  BOOL fQueued = FALSE;
  if (!pQueue) {
    TBX_DEBUGCHK(!"Invalid URGENCY");
  } else {
    fQueued = pQueue->Add(item);
  }
  // The exchange-add of 0 is an atomic read, needed because workers change m_lBusy outside the
  // lock. With 3 threads, 2 of them busy, and 2 items pending, 1 idle is less than 2 and a thread
  // is added.
  const DWORD dwIdle = static_cast<DWORD>(m_threads.GetCount()) - static_cast<DWORD>(InterlockedExchangeAdd(&m_lBusy, 0));
  if (dwIdle < GetPendingCount()) AddThread();
  // Released only after the item is in its queue, and not at all when adding failed, so the count
  // covers each queued item.
  if (fQueued) ReleaseSemaphore(m_hWork, 1, NULL);
  return fQueued;
}

BOOL CWorkItemPool::CancelWorkItem(DWORD dwId) {
  if (!m_fInited) return FALSE;
  CScopedLock lock(&m_cs);
  for (CLockedArray<WORKITEM>& queue : m_queues) {
    for (int i = queue.GetCount() - 1; i >= 0; --i) {
      // The semaphore keeps the count of the removed item; a worker later wakes for it, finds
      // nothing to take and waits again. An item a worker has already taken is no longer in a
      // queue and gives FALSE.
      if (queue.GetAt(i).dwId == dwId) return queue.RemoveAt(i);
    }
  }
  return FALSE;
}

DWORD CWorkItemPool::GetPendingCount() {
  if (!m_fInited) return 0;
  CScopedLock lock(&m_cs);
  DWORD dwCount = 0;
  for (CLockedArray<WORKITEM>& queue : m_queues) dwCount += static_cast<DWORD>(queue.GetCount());
  return dwCount;
}

BOOL CWorkItemPool::TakeNext(WORKITEM* pItem) {
  // Copying and removing under one lock keeps two workers from taking the same item.
  CScopedLock lock(&m_cs);
  for (CLockedArray<WORKITEM>& queue : m_queues) {
    if (queue.GetCount() > 0) {
      *pItem = queue.GetAt(0);
      queue.RemoveAt(0);
      return TRUE;
    }
  }
  return FALSE;
}

DWORD CWorkItemPool::WorkerProc(LPVOID pvPool) {
  CWorkItemPool* pPool = static_cast<CWorkItemPool*>(pvPool);
  const HANDLE rgWait[] = {pPool->m_hWork, pPool->m_hQuit};  // the semaphore wins when both are signalled
  for (;;) {
    // The quit event and a failed wait both end the thread here.
    if (WaitForMultipleObjects(2, rgWait, FALSE, INFINITE) != WAIT_OBJECT_0) return 0;
    WORKITEM item;
    if (!pPool->TakeNext(&item)) continue;  // cancelled
    InterlockedIncrement(&pPool->m_lBusy);
    // Runs without the pool's lock, so the work may itself queue or cancel items.
    item.pfnWork(item.dwContext);
    InterlockedDecrement(&pPool->m_lBusy);
  }
}

// ---- CWorkerThread ----

namespace {

// Copies of what the thread needs, so that it never reads the CWorkerThread object, which may be
// gone while a thread that outlasted the stop time-out still runs.
struct WORKERSTART {
  CWorkerThread::PFN_THREAD pfnThread;
  DWORD_PTR dwParam;
  HANDLE hStop;
};

}  // namespace

CWorkerThread::CWorkerThread(PFN_THREAD pfnThread, DWORD_PTR dwParam, DWORD dwStopTimeout)
    : m_pfnThread(pfnThread), m_dwParam(dwParam), m_dwStopTimeout(dwStopTimeout), m_hThread(NULL), m_hStop(NULL) {}

CWorkerThread::~CWorkerThread() { Stop(); }

// Overwrites both handles, so a running thread must be stopped before another Start. The block
// belongs to StartProc once CreateThread succeeds; until then each failure path frees it here.
BOOL CWorkerThread::Start() {
  WORKERSTART* pBlock = static_cast<WORKERSTART*>(LocalAlloc(LPTR, sizeof(WORKERSTART)));
  if (!pBlock) return FALSE;
  // Auto-reset: the first successful wait clears it, so the thread function must act on that one
  // signal.
  m_hStop = CreateEventW(NULL, FALSE, FALSE, NULL);
  if (!m_hStop) {
    LocalFree(pBlock);
    return FALSE;
  }
  pBlock->pfnThread = m_pfnThread;
  pBlock->dwParam = m_dwParam;
  pBlock->hStop = m_hStop;
  m_hThread = CreateThread(NULL, 0, StartProc, pBlock, 0, NULL);
  if (!m_hThread) {
    CloseHandle(m_hStop);
    m_hStop = NULL;
    LocalFree(pBlock);
    return FALSE;
  }
  return TRUE;
}

DWORD CWorkerThread::StartProc(LPVOID pvBlock) {
  WORKERSTART* pBlock = static_cast<WORKERSTART*>(pvBlock);
  if (!TBX_DEBUGCHK(pBlock != NULL)) return 0;
  const DWORD dwExit = pBlock->pfnThread(pBlock->dwParam, pBlock->hStop);
  LocalFree(pBlock);
  return dwExit;
}

// Clears both handles, which makes a second call, such as the destructor's, a no-op returning
// TRUE. Called from the thread itself it would wait for its own end until the time-out.
BOOL CWorkerThread::Stop() {
  BOOL fResult = TRUE;
  if (m_hStop) {
    SetEvent(m_hStop);
    if (m_hThread) fResult = WaitForSingleObject(m_hThread, m_dwStopTimeout) == WAIT_OBJECT_0;
  }
  if (m_hStop) CloseHandle(m_hStop);
  if (m_hThread) CloseHandle(m_hThread);
  m_hStop = NULL;
  m_hThread = NULL;
  return fResult;
}
