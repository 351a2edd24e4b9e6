// Thread-safe pieces of the bridge's utility library: a count-down event,
// arrays guarded by their own locks, a pool of worker threads that runs work
// items by priority, and a single worker thread with a stop event.
//
// Lock order (outermost first): a pool's lock, then an array's modification
// lock, then its data lock. No lock is held while a work item runs or while a
// thread is waited for; FindIf's predicate runs under the data lock and must
// not call the array.
#pragma once

#include <atomic>
#include <cstring>
#include <type_traits>

#include <windows.h>

#include "vekutil.h"

// ---- Count-down event: set once `target` arrivals have been counted.
class CCountdownEvent {
 public:
  CCountdownEvent();
  ~CCountdownEvent();  // sets and closes the event
  CCountdownEvent(const CCountdownEvent&) = delete;
  CCountdownEvent& operator=(const CCountdownEvent&) = delete;

  // Creates the event (once) and stores the target; FALSE for a target of 0
  // or when the event cannot be created.
  BOOL Init(DWORD dwTarget);
  void Arrive();
  // TRUE when the event was set within dwMilliseconds.
  BOOL Wait(DWORD dwMilliseconds);

 private:
  CRITICAL_SECTION m_cs;  // guards the count and the target; innermost
  DWORD m_dwCount = 0;
  DWORD m_dwTarget = 0;
  HANDLE m_hEvent = nullptr;  // manual reset
  BOOL m_fInitialised = FALSE;
};

// ---- Arrays guarded by two locks: modifications take the modification lock
// and then the data lock, reads the data lock only. While Lock() has been
// called more often than Unlock(), every modification is refused and element
// addresses may be taken.
template <typename T>
class CSyncArray {
  static_assert(std::is_trivially_copyable_v<T>, "elements are plain words or records");

 public:
  typedef BOOL (*PFN_PREDICATE)(const T* pElement, void* pvContext);

  explicit CSyncArray(UINT nGrowBy = 1) : m_nGrowBy(nGrowBy > 0 ? nGrowBy : 1) {
    InitializeCriticalSection(&m_csModify);
    InitializeCriticalSection(&m_csData);
  }
  CSyncArray(const CSyncArray&) = delete;
  CSyncArray& operator=(const CSyncArray&) = delete;

  // The operations in their table order.
  virtual ~CSyncArray() {
    if (m_pData != nullptr) LocalFree(m_pData);
    DeleteCriticalSection(&m_csData);
    DeleteCriticalSection(&m_csModify);
  }
  virtual BOOL Add(const T& element) { return InsertAt(element, MAXDWORD); }
  // An index of MAXDWORD appends.
  virtual BOOL InsertAt(const T& element, UINT nIndex) {
    CModify modify(this);
    if (!modify.Allowed()) return FALSE;
    if (nIndex == MAXDWORD) nIndex = m_nCount;
    if (nIndex > m_nCount || !Grow()) return FALSE;
    std::memmove(m_pData + nIndex + 1, m_pData + nIndex, (m_nCount - nIndex) * sizeof(T));
    std::memcpy(m_pData + nIndex, &element, sizeof(T));
    ++m_nCount;
    return TRUE;
  }
  virtual BOOL RemoveAt(UINT nIndex) {
    CModify modify(this);
    if (!modify.Allowed() || nIndex >= m_nCount) return FALSE;
    std::memmove(m_pData + nIndex, m_pData + nIndex + 1, (m_nCount - nIndex - 1) * sizeof(T));
    --m_nCount;
    return TRUE;
  }
  virtual BOOL Remove(const T& element) {
    CModify modify(this);
    if (!modify.Allowed()) return FALSE;
    const int index = FindLocked(element, false);
    return index >= 0 && CSyncArray::RemoveAt(static_cast<UINT>(index));
  }
  virtual BOOL RemoveAll() {
    CModify modify(this);
    if (!modify.Allowed()) return FALSE;
    m_nCount = 0;
    return TRUE;
  }
  virtual BOOL Swap(UINT nFirst, UINT nSecond) {
    CModify modify(this);
    if (!modify.Allowed() || nFirst >= m_nCount || nSecond >= m_nCount) return FALSE;
    T first;
    std::memcpy(&first, m_pData + nFirst, sizeof(T));
    std::memcpy(m_pData + nFirst, m_pData + nSecond, sizeof(T));
    std::memcpy(m_pData + nSecond, &first, sizeof(T));
    return TRUE;
  }
  virtual UINT GetCount() {
    CLockGuard data(&m_csData);
    return m_nCount;
  }
  virtual BOOL Lock() {
    m_lLockCount.fetch_add(1);
    return TRUE;
  }
  virtual BOOL Unlock() {
    LONG count = m_lLockCount.load();
    while (count > 0 && !m_lLockCount.compare_exchange_weak(count, count - 1)) {
    }
    return m_lLockCount.load() == 0;
  }
  virtual void BeginModify() { EnterCriticalSection(&m_csModify); }
  virtual void EndModify() { LeaveCriticalSection(&m_csModify); }
  // The element, or a zeroed one for an invalid index.
  virtual T GetAt(UINT nIndex) {
    T element;
    std::memset(&element, 0, sizeof(T));
    CLockGuard data(&m_csData);
    if (nIndex < m_nCount) std::memcpy(&element, m_pData + nIndex, sizeof(T));
    return element;
  }
  virtual BOOL SetAt(const T& element, UINT nIndex) {
    CModify modify(this);
    if (!modify.Allowed() || nIndex >= m_nCount) return FALSE;
    std::memcpy(m_pData + nIndex, &element, sizeof(T));
    return TRUE;
  }
  // Index of the first byte-wise equal element, or -1.
  virtual int Find(const T& element) {
    CLockGuard data(&m_csData);
    return FindLocked(element, false);
  }
  virtual int FindIf(PFN_PREDICATE pfnPredicate, void* pvContext) {
    if (pfnPredicate == nullptr) return -1;
    CLockGuard data(&m_csData);
    for (UINT i = 0; i < m_nCount; ++i) {
      if (pfnPredicate(m_pData + i, pvContext)) return static_cast<int>(i);
    }
    return -1;
  }
  // Only while the array is locked (Lock()); else NULL.
  virtual T* GetAddressAt(UINT nIndex) {
    CLockGuard data(&m_csData);
    return m_lLockCount.load() > 0 && nIndex < m_nCount ? m_pData + nIndex : nullptr;
  }
  virtual T* FindLastAddress(const T& element) {
    CLockGuard data(&m_csData);
    if (m_lLockCount.load() == 0) return nullptr;
    const int index = FindLocked(element, true);
    return index >= 0 ? m_pData + index : nullptr;
  }

 protected:
  // Room for one more element: grows by the step when full. Data lock held.
  virtual BOOL Grow() {
    if (m_nCount < m_nCapacity) return TRUE;
    const uint64_t capacity = uint64_t{m_nCapacity} + m_nGrowBy;
    const uint64_t bytes = capacity * sizeof(T);
    if (capacity >= MAXDWORD || bytes >= 0x80000000u) return FALSE;
    T* grown = static_cast<T*>(m_pData == nullptr ? LocalAlloc(LMEM_FIXED, bytes)
                                                  : LocalReAlloc(m_pData, bytes, LMEM_MOVEABLE));
    if (grown == nullptr) return FALSE;
    m_pData = grown;
    m_nCapacity = static_cast<UINT>(capacity);
    return TRUE;
  }

 private:
  // The modification lock, then the data lock, for one modification.
  class CModify {
   public:
    explicit CModify(CSyncArray* pArray) : m_pArray(pArray) {
      EnterCriticalSection(&m_pArray->m_csModify);
      EnterCriticalSection(&m_pArray->m_csData);
    }
    ~CModify() {
      LeaveCriticalSection(&m_pArray->m_csData);
      LeaveCriticalSection(&m_pArray->m_csModify);
    }
    CModify(const CModify&) = delete;
    CModify& operator=(const CModify&) = delete;
    bool Allowed() const { return m_pArray->m_lLockCount.load() == 0; }

   private:
    CSyncArray* m_pArray;
  };

  int FindLocked(const T& element, bool fLast) const {
    int found = -1;
    for (UINT i = 0; i < m_nCount; ++i) {
      if (std::memcmp(m_pData + i, &element, sizeof(T)) == 0) {
        found = static_cast<int>(i);
        if (!fLast) break;
      }
    }
    return found;
  }

  CRITICAL_SECTION m_csModify;  // taken before m_csData
  CRITICAL_SECTION m_csData;
  T* m_pData = nullptr;  // local heap
  UINT m_nCount = 0;
  UINT m_nCapacity = 0;
  UINT m_nGrowBy;
  std::atomic<LONG> m_lLockCount{0};
};

// An array of words that only grows: removal, clearing, swapping, element
// reads and element addresses are refused (0, NULL; FindIf -1).
class CAppendOnlyArray : public CSyncArray<LPVOID> {
 public:
  explicit CAppendOnlyArray(UINT nGrowBy = 1);
  ~CAppendOnlyArray() override;

  BOOL RemoveAt(UINT) override { return FALSE; }
  BOOL RemoveAll() override { return FALSE; }
  BOOL Swap(UINT, UINT) override { return FALSE; }
  LPVOID GetAt(UINT) override { return nullptr; }
  int FindIf(PFN_PREDICATE, void*) override { return -1; }
  LPVOID* GetAddressAt(UINT) override { return nullptr; }

  // The array's auto-reset event (created signalled).
  HANDLE Event() const { return m_hEvent; }

 private:
  HANDLE m_hEvent;
};

// An append-only list of words with growth step 10.
class CArrayList : public CAppendOnlyArray {
 public:
  CArrayList() : CAppendOnlyArray(10) {}
  using CAppendOnlyArray::Add;
  // Adds the element; *pnIndex is its index.
  BOOL Add(LPVOID pvElement, int* pnIndex);
  LPVOID Get(UINT nIndex) { return CSyncArray<LPVOID>::GetAt(nIndex); }
  UINT Count() { return GetCount(); }
};

// A list of wide texts (pointers the caller keeps alive) in order.
class CSortedStringList : public CArrayList {
 public:
  explicit CSortedStringList(BOOL fCaseSensitive = TRUE) : m_fCaseSensitive(fCaseSensitive) {}
  // The array's own Find compares the pointers; this one the texts.
  using CArrayList::Find;
  // Index of the text, or -1.
  int Find(LPCWSTR pszText);
  // Inserts in order; an equal text is refused unless fAllowDuplicates.
  BOOL Insert(LPCWSTR pszText, BOOL fAllowDuplicates);
  LPCWSTR GetString(UINT nIndex) { return static_cast<LPCWSTR>(Get(nIndex)); }

 private:
  int Compare(LPCWSTR a, LPCWSTR b) const;
  // First index whose text is not below pszText; *pfEqual when it equals it.
  UINT LowerBound(LPCWSTR pszText, bool* pfEqual);
  BOOL m_fCaseSensitive;
};

// ---- Worker pool

// One queued work item.
struct VEK_WORKITEM {
  DWORD dwId;
  DWORD dwReserved;  // 0, so that items compare byte-wise
  LPTHREAD_START_ROUTINE pfnWork;
  LPVOID pvArgument;
};

class CWorkerPool {
 public:
  // Priorities of QueueWork.
  static constexpr DWORD kPriorityLow = 0;
  static constexpr DWORD kPriorityNormal = 1;
  static constexpr DWORD kPriorityHigh = 2;
  // How long the destructor waits for a worker before it logs that an item is stuck.
  static constexpr DWORD kStuckLogIntervalMs = 5000;

  // dwMaxThreads 0: no limit.
  explicit CWorkerPool(DWORD dwMaxThreads = 0);
  // Sets the cancel event and joins every worker (last started first). An item
  // still running is waited for, and logged each kStuckLogIntervalMs.
  ~CWorkerPool();
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;

  BOOL IsValid() const { return m_fValid; }
  // Queues pfnWork(pvArgument) at priority 0, 1 or 2 (2 runs first); *pdwId is
  // its id (given out even when nothing is queued). FALSE when nothing was queued.
  BOOL QueueWork(DWORD* pdwId, LPTHREAD_START_ROUTINE pfnWork, LPVOID pvArgument, DWORD dwPriority);
  // Removes the last queued item with that id; TRUE when one was removed.
  BOOL CancelWork(DWORD dwId);
  UINT GetQueuedCount();
  UINT GetThreadCount();
  // Set when the pool stops; long work items may watch it.
  HANDLE CancelEvent() const { return m_hStop; }

 private:
  static DWORD WorkerMain(LPVOID pvPool);
  BOOL AddThreadLocked();
  UINT QueuedLocked();

  BOOL m_fValid = FALSE;
  DWORD m_dwMaxThreads;
  CSyncArray<HANDLE> m_threads{10};
  CSyncArray<VEK_WORKITEM> m_queues[3] = {CSyncArray<VEK_WORKITEM>(10), CSyncArray<VEK_WORKITEM>(10),
                                          CSyncArray<VEK_WORKITEM>(10)};
  HANDLE m_hSemaphore = nullptr;  // one count per queued item
  HANDLE m_hStop = nullptr;       // manual reset
  std::atomic<LONG> m_lBusy{0};
  DWORD m_dwNextId = 0;    // pool lock held
  CRITICAL_SECTION m_cs;   // the pool lock: outermost of the pool
};

// ---- One worker thread with its stop event

class CWorkerThread {
 public:
  typedef DWORD (*PFN_WORKER)(LPVOID pvArgument, HANDLE hStop);

  CWorkerThread(PFN_WORKER pfnWorker, LPVOID pvArgument, DWORD dwStopTimeoutMs);
  // Stops the thread; one that outlives Stop's time-out is still waited for.
  ~CWorkerThread();
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  // Creates the auto-reset stop event and the thread; FALSE (nothing left) on failure.
  BOOL Start();
  // Sets the stop event and waits up to the stop time-out: TRUE when the thread
  // ended in time (both handles closed). FALSE keeps them until it ends.
  BOOL Stop();

 private:
  PFN_WORKER m_pfnWorker;
  LPVOID m_pvArgument;
  DWORD m_dwStopTimeoutMs;
  HANDLE m_hThread = nullptr;
  HANDLE m_hStop = nullptr;
};
