// The count-down event, the append-only lists, the worker pool and the worker thread.
#include "commonkit.h"
#include "veksync.h"

// ---- CCountdownEvent

CCountdownEvent::CCountdownEvent() { InitializeCriticalSection(&m_cs); }

CCountdownEvent::~CCountdownEvent() {
  if (m_hEvent != nullptr) {
    SetEvent(m_hEvent);
    CloseHandle(m_hEvent);
  }
  DeleteCriticalSection(&m_cs);
}

BOOL CCountdownEvent::Init(DWORD dwTarget) {
  if (dwTarget == 0) return FALSE;
  CLockGuard guard(&m_cs);
  // Manual-reset: once the target is reached the event stays set, and a later Wait returns at
  // once.
  if (m_hEvent == nullptr) m_hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (m_hEvent == nullptr) return FALSE;
  m_dwTarget = dwTarget;
  m_fInitialised = TRUE;
  return TRUE;
}

void CCountdownEvent::Arrive() {
  CLockGuard guard(&m_cs);
  if (!m_fInitialised) return;
  // Arrivals before Init are not counted. Those after the target leave the event set.
  if (++m_dwCount == m_dwTarget) SetEvent(m_hEvent);
}

BOOL CCountdownEvent::Wait(DWORD dwMilliseconds) {
  HANDLE hEvent = nullptr;
  {
    // The lock covers just the reading of the handle. Held during the wait, it would keep Arrive
    // from ever signalling.
    CLockGuard guard(&m_cs);
    hEvent = m_hEvent;
  }
  return hEvent != nullptr && WaitForSingleObject(hEvent, dwMilliseconds) == WAIT_OBJECT_0;
}

// ---- Append-only lists

CAppendOnlyArray::CAppendOnlyArray(UINT nGrowBy)
    : CSyncArray<LPVOID>(nGrowBy), m_hEvent(CreateEventW(nullptr, FALSE, TRUE, nullptr)) {}

CAppendOnlyArray::~CAppendOnlyArray() {
  if (m_hEvent != nullptr) CloseHandle(m_hEvent);
}

BOOL CArrayList::Add(LPVOID pvElement, int* pnIndex) {
  // The index is read under the same modification as the append, so that it
  // names this element even when an equal one is already in the list.
  BeginModify();
  const BOOL added = CAppendOnlyArray::Add(pvElement);
  const UINT count = GetCount();
  EndModify();
  if (added && pnIndex != nullptr) *pnIndex = static_cast<int>(count) - 1;
  return added;
}

// Both the search and the insertion order rest on this comparison, so the case setting must stay
// the same while the list has elements.
int CSortedStringList::Compare(LPCWSTR a, LPCWSTR b) const {
  return m_fCaseSensitive ? wcscmp(a, b) : _wcsicmp(a, b);
}

// Finds the first element not less than the text. In a, c, e the text "d" gives index 2 with
// *pfEqual false, the place to insert it. Callers hold the modification, so that the list cannot
// change between the steps.
UINT CSortedStringList::LowerBound(LPCWSTR pszText, bool* pfEqual) {
  UINT low = 0;
  UINT high = GetCount();
  while (low < high) {
    const UINT mid = low + (high - low) / 2;
    if (Compare(GetString(mid), pszText) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  *pfEqual = low < GetCount() && Compare(GetString(low), pszText) == 0;
  return low;
}

// With duplicates in the list, the first of them is returned.
int CSortedStringList::Find(LPCWSTR pszText) {
  if (pszText == nullptr) return -1;
  BeginModify();  // no insertion between the search and its answer
  bool equal = false;
  const UINT index = LowerBound(pszText, &equal);
  EndModify();
  return equal ? static_cast<int>(index) : -1;
}

// The pointer itself goes to InsertAt; no copy of the text is made here. An allowed duplicate goes
// before the equal entries already there.
BOOL CSortedStringList::Insert(LPCWSTR pszText, BOOL fAllowDuplicates) {
  if (pszText == nullptr) return FALSE;
  BeginModify();
  bool equal = false;
  const UINT index = LowerBound(pszText, &equal);
  const BOOL inserted =
      (equal && !fAllowDuplicates) ? FALSE : InsertAt(const_cast<LPVOID>(static_cast<const void*>(pszText)), index);
  EndModify();
  return inserted;
}

// ---- CWorkerPool

CWorkerPool::CWorkerPool(DWORD dwMaxThreads) : m_dwMaxThreads(dwMaxThreads) {
  InitializeCriticalSection(&m_cs);
  // Manual-reset, so one SetEvent reaches all workers. The semaphore below instead releases one
  // worker for each queued item.
  m_hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_hSemaphore = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
  m_fValid = m_hStop != nullptr && m_hSemaphore != nullptr;
}

// The workers use the events and the critical section until they end, so all are joined before
// anything is closed. Items still queued are dropped, while a running one is waited for without
// limit. Destroying the pool from one of its own work items would wait for itself.
CWorkerPool::~CWorkerPool() {
  if (m_hStop != nullptr) SetEvent(m_hStop);
  for (UINT i = m_threads.GetCount(); i-- > 0;) {
    HANDLE hThread = m_threads.GetAt(i);
    DWORD waited = 0;
    DWORD result = WAIT_TIMEOUT;
    while ((result = WaitForSingleObject(hThread, kStuckLogIntervalMs)) == WAIT_TIMEOUT) {
      waited += kStuckLogIntervalMs;
      KWLOG_C(u"CWorkerPool: a work item still runs after %u ms; waiting for it to end", waited);
    }
    CloseHandle(hThread);
  }
  if (m_hSemaphore != nullptr) CloseHandle(m_hSemaphore);
  if (m_hStop != nullptr) CloseHandle(m_hStop);
  DeleteCriticalSection(&m_cs);
}

// The caller holds m_cs, which keeps the count check and the addition together. A maximum of 0
// means no limit.
BOOL CWorkerPool::AddThreadLocked() {
  if (m_dwMaxThreads != 0 && m_threads.GetCount() >= m_dwMaxThreads) return FALSE;
  HANDLE hThread = CreateThread(nullptr, 0, WorkerMain, this, 0, nullptr);
  if (hThread == nullptr) return FALSE;
  if (!m_threads.Add(hThread)) {
    // Unrecorded, it could not be joined: stop the pool's intake instead.
    SetEvent(m_hStop);
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    m_fValid = FALSE;
    return FALSE;
  }
  return TRUE;
}

UINT CWorkerPool::QueuedLocked() {
  return m_queues[0].GetCount() + m_queues[1].GetCount() + m_queues[2].GetCount();
}

BOOL CWorkerPool::QueueWork(DWORD* pdwId, LPTHREAD_START_ROUTINE pfnWork, LPVOID pvArgument, DWORD dwPriority) {
  if (!m_fValid || pfnWork == nullptr) return FALSE;
  CLockGuard guard(&m_cs);
  // The first thread starts with the first item. Without any worker the item would never run, so
  // failure here refuses it.
  if (m_threads.GetCount() == 0 && !AddThreadLocked()) return FALSE;
  const DWORD id = m_dwNextId++;
  if (pdwId != nullptr) *pdwId = id;
  if (dwPriority > kPriorityHigh) return FALSE;
  const VEK_WORKITEM item = {id, 0, pfnWork, pvArgument};
  if (!m_queues[dwPriority].Add(item)) return FALSE;
  // The new item is already in its queue and counts as waiting. With 2 threads, 1 busy and 2 items
  // queued, 1 idle is less than 2, so a thread is added. At the thread limit the item waits until
  // a worker is free.
  const LONG idle = static_cast<LONG>(m_threads.GetCount()) - m_lBusy.load();
  if (idle < static_cast<LONG>(QueuedLocked())) AddThreadLocked();
  ReleaseSemaphore(m_hSemaphore, 1, nullptr);
  return TRUE;
}

// Reaches only items that have not started, since a worker removes an item from its queue before
// running it. The semaphore keeps its count, so one worker later wakes for nothing and goes back
// to waiting.
BOOL CWorkerPool::CancelWork(DWORD dwId) {
  CLockGuard guard(&m_cs);
  for (DWORD priority = kPriorityHigh + 1; priority-- > 0;) {
    CSyncArray<VEK_WORKITEM>& queue = m_queues[priority];
    for (UINT i = queue.GetCount(); i-- > 0;) {
      if (queue.GetAt(i).dwId == dwId) return queue.RemoveAt(i);
    }
  }
  return FALSE;
}

UINT CWorkerPool::GetQueuedCount() {
  CLockGuard guard(&m_cs);
  return QueuedLocked();
}

UINT CWorkerPool::GetThreadCount() { return m_threads.GetCount(); }

DWORD CWorkerPool::WorkerMain(LPVOID pvPool) {
  auto* pool = static_cast<CWorkerPool*>(pvPool);
  // The stop event comes first, so that it wins over queued work.
  const HANDLE waits[2] = {pool->m_hStop, pool->m_hSemaphore};
  for (;;) {
    // Only the semaphore leads to work; the stop event or a failed wait ends the thread.
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
    VEK_WORKITEM item = {};
    {
      CLockGuard guard(&pool->m_cs);
      // Higher priorities are emptied first, so a low item waits as long as a higher queue has
      // entries. Within one queue the item at index 0 is taken.
      for (DWORD priority = kPriorityHigh + 1; priority-- > 0 && item.pfnWork == nullptr;) {
        CSyncArray<VEK_WORKITEM>& queue = pool->m_queues[priority];
        if (queue.GetCount() > 0) {
          item = queue.GetAt(0);
          queue.RemoveAt(0);
        }
      }
      if (item.pfnWork == nullptr) continue;  // cancelled after it was counted
      // Counted under the same lock as the removal, so QueueWork cannot find the item gone while
      // its worker still looks idle.
      pool->m_lBusy.fetch_add(1);
    }
    // Runs outside the lock, so work may itself queue or cancel items and other workers go on
    // meanwhile.
    item.pfnWork(item.pvArgument);
    // Outside the lock, QueueWork may still see a finished worker as busy; at worst it adds a
    // thread sooner than needed.
    pool->m_lBusy.fetch_sub(1);
  }
}

// ---- CWorkerThread

namespace {

struct WorkerStart {
  CWorkerThread::PFN_WORKER pfnWorker;
  LPVOID pvArgument;
  HANDLE hStop;
};

// The thread owns the start record: it copies it, frees it, then runs the worker. The worker's
// return value becomes the thread's exit code.
DWORD WorkerThreadMain(LPVOID pv) {
  auto* start = static_cast<WorkerStart*>(pv);
  const WorkerStart copy = *start;
  LocalFree(start);
  return copy.pfnWorker(copy.pvArgument, copy.hStop);
}

}  // namespace

CWorkerThread::CWorkerThread(PFN_WORKER pfnWorker, LPVOID pvArgument, DWORD dwStopTimeoutMs)
    : m_pfnWorker(pfnWorker), m_pvArgument(pvArgument), m_dwStopTimeoutMs(dwStopTimeoutMs) {}

// Unlike Stop, this waits without a time limit, because the worker may use its argument and the
// stop event until it returns.
CWorkerThread::~CWorkerThread() {
  if (m_hThread == nullptr) return;
  SetEvent(m_hStop);
  DWORD waited = 0;
  while (WaitForSingleObject(m_hThread, CWorkerPool::kStuckLogIntervalMs) == WAIT_TIMEOUT) {
    waited += CWorkerPool::kStuckLogIntervalMs;
    KWLOG_C(u"CWorkerThread: the thread still runs %u ms after its stop; waiting for it to end", waited);
  }
  CloseHandle(m_hThread);
  CloseHandle(m_hStop);
}

BOOL CWorkerThread::Start() {
  // A thread that ended by itself still counts as started until Stop has closed its handle.
  if (m_hThread != nullptr || m_pfnWorker == nullptr) return FALSE;
  // Auto-reset: the first successful wait on it uses up the signal, so the worker must act on that
  // one.
  m_hStop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Allocated rather than kept on the stack, since Start may return before the new thread reads
  // it.
  auto* start = static_cast<WorkerStart*>(LocalAlloc(LMEM_FIXED, sizeof(WorkerStart)));
  if (m_hStop == nullptr || start == nullptr) {
    if (start != nullptr) LocalFree(start);
    if (m_hStop != nullptr) CloseHandle(m_hStop);
    m_hStop = nullptr;
    return FALSE;
  }
  *start = {m_pfnWorker, m_pvArgument, m_hStop};
  m_hThread = CreateThread(nullptr, 0, WorkerThreadMain, start, 0, nullptr);
  if (m_hThread == nullptr) {
    // No thread exists to free the record, so it is freed here.
    LocalFree(start);
    CloseHandle(m_hStop);
    m_hStop = nullptr;
    return FALSE;
  }
  return TRUE;
}

BOOL CWorkerThread::Stop() {
  if (m_hThread == nullptr) return TRUE;
  SetEvent(m_hStop);
  // On a timeout both handles are kept, so Stop can be called again or the destructor can finish
  // the wait. After success the object can be started anew.
  if (WaitForSingleObject(m_hThread, m_dwStopTimeoutMs) != WAIT_OBJECT_0) return FALSE;
  CloseHandle(m_hThread);
  CloseHandle(m_hStop);
  m_hThread = nullptr;
  m_hStop = nullptr;
  return TRUE;
}
