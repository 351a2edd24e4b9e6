// CLockedArray, a growable array of fixed-size elements shared by threads, and
// the text lists built on it. Included through toolbox.h.
#pragma once

#include <cstring>
#include <type_traits>

#include <windows.h>

#include "toolbox_sync.h"

// ---------------------------------------------------------------------------
// CLockedArray: elements are copied in and out byte for byte. Two locks: the
// modification lock, taken first by every structural change and holdable by a
// caller across several calls (Lock/Unlock), and the data lock around every
// read and write. While pinned the array hands out element addresses and
// refuses structural changes.
// ---------------------------------------------------------------------------
template <class T>
class CLockedArray {
  static_assert(std::is_trivially_copyable_v<T>, "elements are copied byte for byte");

 public:
  typedef BOOL (*PFN_PREDICATE)(const T* pElement, void* pContext);

  explicit CLockedArray(int nGrowBy)
      : m_pElements(NULL), m_nCount(0), m_nCapacity(0), m_nGrowBy(nGrowBy), m_dwPins(0) {
    InitializeCriticalSection(&m_csData);
    InitializeCriticalSection(&m_csModify);
    if (!TBX_DEBUGCHK(nGrowBy >= 1)) m_nGrowBy = 1;
  }

  virtual ~CLockedArray() {
    TBX_DEBUGCHK(m_dwPins == 0);
    if (m_pElements) LocalFree(m_pElements);
    DeleteCriticalSection(&m_csModify);
    DeleteCriticalSection(&m_csData);
  }
  CLockedArray(const CLockedArray&) = delete;
  CLockedArray& operator=(const CLockedArray&) = delete;

  virtual BOOL Add(T element) {
    CScopedLock modify(&m_csModify);
    CScopedLock data(&m_csData);
    if (m_dwPins != 0) return FALSE;
    if (!Grow()) return FALSE;
    m_pElements[m_nCount++] = element;
    return TRUE;
  }

  // Inserts before nIndex (0 to count; count appends).
  virtual BOOL InsertAt(T element, int nIndex) {
    CScopedLock modify(&m_csModify);
    CScopedLock data(&m_csData);
    if (m_dwPins != 0) return FALSE;
    if (!TBX_DEBUGCHK(nIndex >= 0 && nIndex <= m_nCount)) return FALSE;
    if (!Grow()) return FALSE;
    std::memmove(m_pElements + nIndex + 1, m_pElements + nIndex, sizeof(T) * (m_nCount - nIndex));
    m_pElements[nIndex] = element;
    ++m_nCount;
    return TRUE;
  }

  virtual BOOL RemoveAt(int nIndex) {
    CScopedLock modify(&m_csModify);
    CScopedLock data(&m_csData);
    if (m_dwPins != 0) return FALSE;
    if (!TBX_DEBUGCHK(nIndex >= 0 && nIndex < m_nCount)) return FALSE;
    std::memmove(m_pElements + nIndex, m_pElements + nIndex + 1, sizeof(T) * (m_nCount - nIndex - 1));
    --m_nCount;
    return TRUE;
  }

  // Removes the first element equal to `element` (as Find compares).
  virtual BOOL Remove(T element) {
    CScopedLock modify(&m_csModify);
    CScopedLock data(&m_csData);
    if (m_dwPins != 0) return FALSE;
    const int nIndex = Find(element);
    if (nIndex < 0) return FALSE;
    return CLockedArray::RemoveAt(nIndex);
  }

  // Empties the array; the block stays allocated.
  virtual BOOL RemoveAll() {
    CScopedLock modify(&m_csModify);
    CScopedLock data(&m_csData);
    if (m_dwPins != 0) return FALSE;
    m_nCount = 0;
    return TRUE;
  }

  virtual BOOL Swap(int i, int j) {
    CScopedLock modify(&m_csModify);
    CScopedLock data(&m_csData);
    if (m_dwPins != 0) return FALSE;
    if (!TBX_DEBUGCHK(i >= 0 && i < m_nCount && j >= 0 && j < m_nCount)) return FALSE;
    const T tmp = m_pElements[i];
    m_pElements[i] = m_pElements[j];
    m_pElements[j] = tmp;
    return TRUE;
  }

  virtual int GetCount() {
    CScopedLock data(&m_csData);
    return m_nCount;
  }

  virtual BOOL Pin() {
    CScopedLock data(&m_csData);
    ++m_dwPins;
    return TRUE;
  }

  // TRUE when no pin is left.
  virtual BOOL Unpin() {
    CScopedLock data(&m_csData);
    if (TBX_DEBUGCHK(m_dwPins != 0)) --m_dwPins;
    return m_dwPins == 0;
  }

  virtual BOOL Lock() {
    EnterCriticalSection(&m_csModify);
    return TRUE;
  }

  virtual BOOL Unlock() {
    LeaveCriticalSection(&m_csModify);
    return TRUE;
  }

  // A copy of the element; a zero-filled element when nIndex is out of range.
  virtual T GetAt(int nIndex) {
    CScopedLock data(&m_csData);
    T element;
    if (nIndex >= 0 && nIndex < m_nCount) {
      element = m_pElements[nIndex];
    } else {
      std::memset(static_cast<void*>(&element), 0, sizeof(T));
    }
    return element;
  }

  // Replaces an element; allowed while pinned.
  virtual BOOL SetAt(T element, int nIndex) {
    CScopedLock data(&m_csData);
    if (nIndex < 0 || nIndex >= m_nCount) return FALSE;
    m_pElements[nIndex] = element;
    return TRUE;
  }

  // Position of the first element whose bytes equal those of `element`, or -1.
  virtual int Find(T element) {
    CScopedLock data(&m_csData);
    for (int i = 0; i < m_nCount; ++i) {
      if (std::memcmp(&m_pElements[i], &element, sizeof(T)) == 0) return i;
    }
    return -1;
  }

  virtual int FindIf(PFN_PREDICATE pfn, void* pContext) {
    if (!TBX_DEBUGCHK(pfn != NULL)) return -1;
    CScopedLock data(&m_csData);
    for (int i = 0; i < m_nCount; ++i) {
      if (pfn(&m_pElements[i], pContext)) return i;
    }
    return -1;
  }

  // The element's address; only while pinned.
  virtual T* GetPointerAt(int nIndex) {
    CScopedLock data(&m_csData);
    if (m_dwPins == 0 || nIndex < 0 || nIndex >= m_nCount) return NULL;
    return &m_pElements[nIndex];
  }

  // Address of the last element equal to `element`; only while pinned.
  virtual T* FindLastPointer(T element) {
    CScopedLock data(&m_csData);
    if (m_dwPins == 0) return NULL;
    for (int i = m_nCount - 1; i >= 0; --i) {
      if (std::memcmp(&m_pElements[i], &element, sizeof(T)) == 0) return &m_pElements[i];
    }
    return NULL;
  }

 protected:
  // Makes room for one more element; the array is unchanged on failure.
  // Called with both locks held.
  virtual BOOL Grow() {
    TBX_DEBUGCHK(m_dwPins == 0);
    if (m_nCount < m_nCapacity) return TRUE;
    if (m_nCapacity > 0x7FFFFFFF - m_nGrowBy) return FALSE;
    const int nCapacity = m_nCapacity + m_nGrowBy;
    const SIZE_T cb = static_cast<SIZE_T>(nCapacity) * sizeof(T);
    void* pBlock = m_pElements ? LocalReAlloc(m_pElements, cb, LMEM_MOVEABLE) : LocalAlloc(LMEM_FIXED, cb);
    if (!pBlock) return FALSE;
    m_pElements = static_cast<T*>(pBlock);
    m_nCapacity = nCapacity;
    return TRUE;
  }

  CRITICAL_SECTION m_csData;    // after m_csModify; nothing else is taken while it is held
  CRITICAL_SECTION m_csModify;  // before m_csData; callers may hold it across calls
  T* m_pElements;
  int m_nCount;
  int m_nCapacity;
  int m_nGrowBy;
  DWORD m_dwPins;
};

// ---------------------------------------------------------------------------
// Text lists: an indexed list of wide texts the caller owns, and a list kept in
// order and searched by binary search.
// ---------------------------------------------------------------------------

// CLockedArray of text pointers. Refuses the operations that would hand out or
// reorder entries behind the text lists' back.
class CTextPtrArray : public CLockedArray<LPCWSTR> {
 public:
  explicit CTextPtrArray(int nGrowBy);
  ~CTextPtrArray() override;

  BOOL RemoveAt(int nIndex) override;
  BOOL RemoveAll() override;
  BOOL Swap(int i, int j) override;
  LPCWSTR GetAt(int nIndex) override;
  int FindIf(PFN_PREDICATE pfn, void* pContext) override;
  LPCWSTR* GetPointerAt(int nIndex) override;

  BOOL AddText(LPCWSTR pszText);
  BOOL InsertText(LPCWSTR pszText, int nIndex);
  LPCWSTR GetText(int nIndex);
  int IndexOf(LPCWSTR pszText);

 private:
  LONG m_lUses;      // must be 0 at destruction
  HANDLE m_hEvent;   // auto-reset, created signalled
};

class CTextList {
 public:
  CTextList();
  virtual ~CTextList();
  CTextList(const CTextList&) = delete;
  CTextList& operator=(const CTextList&) = delete;

  // Appends; *pnIndex (when given) receives the first position of that pointer.
  virtual BOOL Add(LPCWSTR pszText, int* pnIndex);
  virtual LPCWSTR GetAt(int nIndex);
  virtual int GetCount();

 protected:
  CTextPtrArray m_texts;
};

class CSortedTextList : public CTextList {
 public:
  explicit CSortedTextList(BOOL fCaseSensitive);

  // Inserts in ascending order; an equal text goes before the equal ones
  // present, or is refused (FALSE) when duplicates are not allowed.
  virtual BOOL InsertSorted(LPCWSTR pszText, BOOL fAllowDuplicates);
  // Position of an entry that compares equal, or -1.
  int Find(LPCWSTR pszText);

 private:
  typedef int (*PFN_COMPARE)(const WCHAR* a, const WCHAR* b);
  PFN_COMPARE m_pfnCompare;
};
