// Text lists on a locked array of text pointers.
#include "toolbox.h"

// ---- CTextPtrArray ----

CTextPtrArray::CTextPtrArray(int nGrowBy)
    : CLockedArray<LPCWSTR>(nGrowBy), m_lUses(0), m_hEvent(CreateEventW(NULL, FALSE, TRUE, NULL)) {}

CTextPtrArray::~CTextPtrArray() {
  TBX_DEBUGCHK(m_lUses == 0);
  if (m_hEvent) CloseHandle(m_hEvent);
}

// The negated string literal is always false, so every call reports the method's name through the
// debug check and then fails.
BOOL CTextPtrArray::RemoveAt(int) {
  TBX_DEBUGCHK(!"CTextPtrArray::RemoveAt");
  return FALSE;
}

BOOL CTextPtrArray::RemoveAll() {
  TBX_DEBUGCHK(!"CTextPtrArray::RemoveAll");
  return FALSE;
}

BOOL CTextPtrArray::Swap(int, int) {
  TBX_DEBUGCHK(!"CTextPtrArray::Swap");
  return FALSE;
}

LPCWSTR CTextPtrArray::GetAt(int) {
  TBX_DEBUGCHK(!"CTextPtrArray::GetAt");
  return NULL;
}

int CTextPtrArray::FindIf(PFN_PREDICATE, void*) {
  TBX_DEBUGCHK(!"CTextPtrArray::FindIf");
  return -1;
}

LPCWSTR* CTextPtrArray::GetPointerAt(int) {
  TBX_DEBUGCHK(!"CTextPtrArray::GetPointerAt");
  return NULL;
}

BOOL CTextPtrArray::AddText(LPCWSTR pszText) {
  TBX_DEBUGCHK(pszText != NULL);
  return Add(pszText);
}

BOOL CTextPtrArray::InsertText(LPCWSTR pszText, int nIndex) {
  TBX_DEBUGCHK(pszText != NULL);
  return InsertAt(pszText, nIndex);
}

// Reads the element directly under the data lock, because GetAt is refused in this class. An index
// out of range is reported and gives NULL.
LPCWSTR CTextPtrArray::GetText(int nIndex) {
  CScopedLock data(&m_csData);
  if (!TBX_DEBUGCHK(nIndex >= 0 && nIndex < m_nCount)) return NULL;
  return m_pElements[nIndex];
}

// Find compares the pointer's bytes, not the characters, so an equal text at another address does
// not match.
int CTextPtrArray::IndexOf(LPCWSTR pszText) { return Find(pszText); }

// ---- CTextList ----

CTextList::CTextList() : m_texts(10) {}

CTextList::~CTextList() = default;

BOOL CTextList::Add(LPCWSTR pszText, int* pnIndex) {
  if (!TBX_DEBUGCHK(pszText != NULL)) return FALSE;
  if (!m_texts.AddText(pszText)) return FALSE;
  // A pointer added before yields its earlier position: adding p to [p, q] stores it at 2 but
  // reports 0.
  if (pnIndex) *pnIndex = m_texts.IndexOf(pszText);
  return TRUE;
}

LPCWSTR CTextList::GetAt(int nIndex) { return m_texts.GetText(nIndex); }

int CTextList::GetCount() { return m_texts.GetCount(); }

// ---- CSortedTextList ----

namespace {

int CompareExact(const WCHAR* a, const WCHAR* b) { return wcscmp(a, b); }
int CompareNoCase(const WCHAR* a, const WCHAR* b) { return _wcsicmp(a, b); }

}  // namespace

// The comparison is fixed for the list's life, since both searches rely on the order it produced.
CSortedTextList::CSortedTextList(BOOL fCaseSensitive) : m_pfnCompare(fCaseSensitive ? CompareExact : CompareNoCase) {}

BOOL CSortedTextList::InsertSorted(LPCWSTR pszText, BOOL fAllowDuplicates) {
  if (!TBX_DEBUGCHK(pszText != NULL)) return FALSE;
  // The search and the insertion are one step for other writers.
  m_texts.Lock();
  int nLow = 0;
  int nHigh = m_texts.GetCount();
  int nMiddle = (nLow + nHigh) / 2;
  BOOL fResult = TRUE;
  while (nLow < nHigh) {
    const int c = m_pfnCompare(m_texts.GetText(nMiddle), pszText);
    if (c == 0 && !fAllowDuplicates) {
      fResult = FALSE;
      break;
    }
    if (c < 0) {
      nLow = nMiddle + 1;
    } else {
      // An equal entry also moves the upper bound, so the search ends before the first equal one.
      // Inserting c into [a, c, c, e] probes 2, 1 and 0, then inserts at 1.
      nHigh = nMiddle;
    }
    nMiddle = (nLow + nHigh) / 2;
  }
  // Both bounds have met here, so nMiddle equals them. InsertAt enters the modification lock
  // again, which its owner may do.
  if (fResult) fResult = m_texts.InsertText(pszText, nMiddle);
  m_texts.Unlock();
  return fResult;
}

int CSortedTextList::Find(LPCWSTR pszText) {
  if (!TBX_DEBUGCHK(pszText != NULL)) return -1;
  // Keeps the count and positions steady between the separate GetText calls.
  m_texts.Lock();
  int nLow = 0;
  int nHigh = m_texts.GetCount();
  int nMiddle = (nLow + nHigh) / 2;
  int nFound = -1;
  while (nLow < nHigh) {
    const int c = m_pfnCompare(m_texts.GetText(nMiddle), pszText);
    if (c == 0) {
      // Among duplicates this is whichever is probed first: three equal entries give 1, not 0.
      nFound = nMiddle;
      break;
    }
    if (c < 0) {
      nLow = nMiddle + 1;
    } else {
      nHigh = nMiddle;
    }
    nMiddle = (nLow + nHigh) / 2;
  }
  m_texts.Unlock();
  return nFound;
}
