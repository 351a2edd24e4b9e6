// The thread-safe containers the driver's threads pass work through:
// CSignaledQueue, CUnboundedQueue and CLinkedList. Included through toolbox.h.
#pragma once

#include <deque>
#include <memory>
#include <new>

#include <windows.h>

#include "toolbox_sync.h"

// ---------------------------------------------------------------------------
// CSignaledQueue: first-in first-out queue of item pointers whose manual-reset
// event is signalled exactly while the queue holds items. Get never blocks: a
// consumer waits for GetEvent() (with its cancel event) and then calls Get.
// The queue never copies, frees or inspects an item; the taker owns it.
// ---------------------------------------------------------------------------
template <class T, class Alloc = std::allocator<T>>
class CSignaledQueue {
 public:
  CSignaledQueue() : m_event(FALSE, TRUE, NULL, NULL), m_dwThreshold(1) {}
  ~CSignaledQueue() { m_event.Reset(); }
  CSignaledQueue(const CSignaledQueue&) = delete;
  CSignaledQueue& operator=(const CSignaledQueue&) = delete;

  // Appends the item. FALSE when the queue could not store it: the queue and
  // its event are then unchanged and the caller still owns the item.
  BOOL Put(T item) {
    CSyncLockGuard guard(&m_lock);
    try {
      m_items.push_back(item);
    } catch (const std::bad_alloc&) {
      return FALSE;
    }
    if (m_items.size() == m_dwThreshold) m_event.Set();
    return TRUE;
  }

  // The first item, or NULL when the queue is empty.
  T Get() {
    CSyncLockGuard guard(&m_lock);
    if (m_items.empty()) return NULL;
    T item = m_items.front();
    m_items.pop_front();
    if (m_items.size() == m_dwThreshold - 1) m_event.Reset();
    return item;
  }

  // Calls fn with the first item under the queue's lock (fn must not take a
  // lock); FALSE when the queue is empty.
  template <class F>
  BOOL WithFirst(F&& fn) {
    CSyncLockGuard guard(&m_lock);
    if (m_items.empty()) return FALSE;
    fn(m_items.front());
    return TRUE;
  }

  HANDLE GetEvent() const { return m_event.GetHandle(); }

 private:
  std::deque<T, Alloc> m_items;
  CSyncLock m_lock;  // innermost: nothing else is taken while it is held
  CEvent m_event;
  DWORD m_dwThreshold;
};

// ---------------------------------------------------------------------------
// CUnboundedQueue: a client's notification queue. Item pointers in a chain of
// blocks of the initial capacity each (the queue grows linearly by that step,
// without copying what it holds), a named event that the client opens by
// name, a consumer-side acceptance check and a free function for the items
// left at destruction. Put and Get take constant time however long the queue
// is; blocks that run empty are kept for reuse, so the capacity never shrinks.
// ---------------------------------------------------------------------------
typedef void (*PFN_FREEITEM)(void* pItem);

template <class T>
class CUnboundedQueue {
 public:
  typedef BOOL (*PFN_ACCEPT)(T item, void* pContext);

  // Largest number of slots the queue may have.
  static const DWORD kMaxCapacity = 0x3FFFFFFF;

  explicit CUnboundedQueue(PFN_FREEITEM pfnFree)
      : m_pHead(NULL),
        m_pTail(NULL),
        m_pSpare(NULL),
        m_dwHead(0),
        m_dwTail(0),
        m_dwGrowBy(0),
        m_dwCapacity(0),
        m_dwCount(0),
        m_pfnFree(pfnFree) {
    InitializeCriticalSection(&m_cs);
  }

  // Owners destroy the queue only after its other users have stopped.
  virtual ~CUnboundedQueue() {
    if (m_event.IsValid()) m_event.Reset();
    while (m_dwCount > 0) {
      T item = TakeFirst();
      if (m_pfnFree) m_pfnFree(static_cast<void*>(item));
    }
    FreeBlocks(m_pHead);
    FreeBlocks(m_pSpare);
    m_pHead = m_pTail = m_pSpare = NULL;
    DeleteCriticalSection(&m_cs);
  }
  CUnboundedQueue(const CUnboundedQueue&) = delete;
  CUnboundedQueue& operator=(const CUnboundedQueue&) = delete;

  // Creates the event ("CUnboundedQueue_<hex>") and the first block of
  // dwCapacity slots; dwCapacity is also the growth step.
  BOOL Init(DWORD dwCapacity) {
    CScopedLock lock(&m_cs);
    if (m_pHead || dwCapacity == 0) return FALSE;
    if (!m_event.IsValid() && !m_event.Create(TRUE, FALSE, u"CUnboundedQueue_")) return FALSE;
    CBlock* pBlock = NewBlock(dwCapacity);
    if (!pBlock) return FALSE;
    m_pHead = m_pTail = pBlock;
    m_dwHead = m_dwTail = 0;
    m_dwGrowBy = dwCapacity;
    m_dwCapacity = dwCapacity;
    return TRUE;
  }

  // Queues the item and sets the event. FALSE when the queue is not ready or
  // cannot grow; the caller then keeps the item.
  BOOL Put(T item) {
    CScopedLock lock(&m_cs);
    if (!TBX_ASSERT(IsReady())) return FALSE;
    TBX_ASSERT(m_dwCount <= m_dwCapacity);
    if (m_dwTail == m_dwGrowBy && !Grow()) return FALSE;
    TBX_ASSERT(m_dwCount < m_dwCapacity);
    m_pTail->pSlots[m_dwTail++] = item;
    ++m_dwCount;
    m_event.Set();
    return TRUE;
  }

  // S_OK with the first item in *pItem; S_FALSE when empty (or pItem is NULL);
  // E_FAIL when pfnAccept refused the first item, which then stays first.
  HRESULT Get(PFN_ACCEPT pfnAccept, void* pContext, T* pItem) {
    if (!TBX_ASSERT(pItem != NULL)) return S_FALSE;
    CScopedLock lock(&m_cs);
    if (m_dwCount == 0) return S_FALSE;
    TBX_ASSERT(IsReady());
    if (pfnAccept && !pfnAccept(m_pHead->pSlots[m_dwHead], pContext)) return E_FAIL;
    *pItem = TakeFirst();
    if (m_dwCount == 0) m_event.Reset();
    return S_OK;
  }

  BOOL IsReady() const {
    CScopedLock lock(&m_cs);
    return m_pHead != NULL && m_event.IsValid();
  }
  LPCWSTR GetEventName() const { return m_event.GetName(); }
  HANDLE GetEvent() const { return m_event.GetHandle(); }
  DWORD GetCapacity() const {
    CScopedLock lock(&m_cs);
    return m_dwCapacity;
  }
  DWORD GetCount() const {
    CScopedLock lock(&m_cs);
    return m_dwCount;
  }

 private:
  // One block of m_dwGrowBy slots; the chain runs from the first item's block
  // to the block that takes the next one.
  struct CBlock {
    CBlock* pNext;
    T* pSlots;
  };

  static CBlock* NewBlock(DWORD dwSlots) {
    if (dwSlots > kMaxCapacity) return NULL;
    CBlock* pBlock = new (std::nothrow) CBlock;
    if (!pBlock) return NULL;
    pBlock->pNext = NULL;
    pBlock->pSlots = new (std::nothrow) T[dwSlots]();
    if (!pBlock->pSlots) {
      delete pBlock;
      return NULL;
    }
    return pBlock;
  }

  static void FreeBlocks(CBlock* pBlock) {
    while (pBlock) {
      CBlock* pNext = pBlock->pNext;
      delete[] pBlock->pSlots;
      delete pBlock;
      pBlock = pNext;
    }
  }

  // Links one more block behind the tail: a spare one, else a new one (the
  // capacity grows by the step); the queue is unchanged on failure.
  BOOL Grow() {
    if (!TBX_ASSERT(IsReady())) return FALSE;
    CBlock* pBlock = m_pSpare;
    if (pBlock) {
      m_pSpare = pBlock->pNext;
    } else {
      if (m_dwGrowBy > kMaxCapacity - m_dwCapacity) return FALSE;
      pBlock = NewBlock(m_dwGrowBy);
      if (!pBlock) return FALSE;
      m_dwCapacity += m_dwGrowBy;
    }
    pBlock->pNext = NULL;
    m_pTail->pNext = pBlock;
    m_pTail = pBlock;
    m_dwTail = 0;
    return TRUE;
  }

  // Unlinks the first item (the queue holds one) and clears its slot; a block
  // left behind goes to the spares.
  T TakeFirst() {
    T item = m_pHead->pSlots[m_dwHead];
    m_pHead->pSlots[m_dwHead++] = NULL;
    --m_dwCount;
    if (m_dwCount == 0) {
      // Empty: the head block is the tail block; start it over.
      m_dwHead = m_dwTail = 0;
    } else if (m_dwHead == m_dwGrowBy) {
      CBlock* pDone = m_pHead;
      m_pHead = pDone->pNext;
      m_dwHead = 0;
      pDone->pNext = m_pSpare;
      m_pSpare = pDone;
    }
    return item;
  }

  CNamedEvent m_event;
  CBlock* m_pHead;   // the first item's block
  CBlock* m_pTail;   // the block that takes the next item
  CBlock* m_pSpare;  // empty blocks kept for reuse
  DWORD m_dwHead;    // the first item's slot in m_pHead
  DWORD m_dwTail;    // the next free slot in m_pTail
  DWORD m_dwGrowBy;
  DWORD m_dwCapacity;
  DWORD m_dwCount;
  PFN_FREEITEM m_pfnFree;
  mutable CRITICAL_SECTION m_cs;  // innermost: the acceptance check runs under it and takes no container lock
};

// ---------------------------------------------------------------------------
// CLinkedList: an intrusive doubly linked list of items it does not own.
// T begins with its links and the list it is on:
//   `T* m_pNext; T* m_pPrev; void* m_pList;`
// m_pList is NULL while the item is on no list (set it so in T's constructor);
// the list keeps it, so that Remove knows at once whether the item is its own
// and unlinks it in constant time. The newest item is first.
// ---------------------------------------------------------------------------
template <class T>
class CLinkedList {
 public:
  typedef BOOL (*PFN_ENUM)(T* pItem, void* pContext);

  CLinkedList() : m_pHead(NULL), m_dwCount(0) { InitializeCriticalSection(&m_cs); }
  ~CLinkedList() { DeleteCriticalSection(&m_cs); }
  CLinkedList(const CLinkedList&) = delete;
  CLinkedList& operator=(const CLinkedList&) = delete;

  // FALSE for NULL, and for an item that is on a list already (linking it
  // twice would cut the list).
  BOOL Add(T* pItem) {
    if (!pItem) return FALSE;
    CScopedLock lock(&m_cs);
    if (pItem->m_pList) return FALSE;
    pItem->m_pNext = m_pHead;
    pItem->m_pPrev = NULL;
    pItem->m_pList = this;
    if (m_pHead) m_pHead->m_pPrev = pItem;
    m_pHead = pItem;
    ++m_dwCount;
    return TRUE;
  }

  // TRUE when the item was in this list. Its own links are left as they were.
  BOOL Remove(T* pItem) {
    if (!pItem) return FALSE;
    CScopedLock lock(&m_cs);
    if (pItem->m_pList != this) return FALSE;
    if (pItem == m_pHead) {
      m_pHead = pItem->m_pNext;
    } else {
      pItem->m_pPrev->m_pNext = pItem->m_pNext;
    }
    if (pItem->m_pNext) pItem->m_pNext->m_pPrev = pItem->m_pPrev;
    pItem->m_pList = NULL;
    --m_dwCount;
    return TRUE;
  }

  // The number of items in the list.
  DWORD GetCount() const {
    CScopedLock lock(&m_cs);
    return m_dwCount;
  }

  // Calls pfn for each item from the head until it returns non-zero. The next
  // link is read first, so pfn may remove the current item (the lock is
  // re-entrant for the calling thread).
  void Enum(PFN_ENUM pfn, void* pContext) {
    CScopedLock lock(&m_cs);
    T* p = m_pHead;
    while (p) {
      T* pNext = p->m_pNext;
      if (pfn(p, pContext)) break;
      p = pNext;
    }
  }

 private:
  T* m_pHead;
  DWORD m_dwCount;
  mutable CRITICAL_SECTION m_cs;  // held while Enum's function runs: taken after the driver's global lock and
                                  // before any lock that function takes (a client's pending list, a queue)
};
