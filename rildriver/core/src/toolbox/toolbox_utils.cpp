// Table look-ups, the filtered text copy, the growable wide text, the time as a
// FILETIME and block resizing.
#include <cstdlib>
#include <cstring>
#include <new>

#include "toolbox.h"

// ---- look-ups ----

const void* BinarySearch(const void* pKey, const void* pTable, DWORD dwCount, DWORD dwEntrySize,
                         PFN_COMPAREENTRY pfnCompare) {
  // An absent or empty table counts as "not found", so the look-ups below pass their arguments
  // straight through. pKey is not checked here and reaches pfnCompare as it is.
  if (!pTable || dwCount == 0 || dwEntrySize == 0 || !pfnCompare) return NULL;
  return std::bsearch(pKey, pTable, dwCount, dwEntrySize, pfnCompare);
}

namespace {

int CompareValueKey(const void* pKey, const void* pEntry) {
  const DWORD dwKey = *static_cast<const DWORD*>(pKey);
  const DWORD dwEntryKey = static_cast<const SORTEDVALUEENTRY*>(pEntry)->dwKey;
  // Compared rather than subtracted because the keys are unsigned: 0xFFFFFFFF minus 1, read as an
  // int, is -2 and would sort the larger key first.
  return dwKey < dwEntryKey ? -1 : (dwKey > dwEntryKey ? 1 : 0);
}

// Here pKey is the string itself, while CompareValueKey gets the address of its key. Every pszKey
// in the table must be non-NULL for strcmp.
int CompareStringKey(const void* pKey, const void* pEntry) {
  return std::strcmp(static_cast<const char*>(pKey), static_cast<const SORTEDSTRINGENTRY*>(pEntry)->pszKey);
}

}  // namespace

BOOL LookupSortedValue(DWORD dwKey, const SORTEDVALUEENTRY* pTable, DWORD dwCount, DWORD* pdwValue) {
  const auto* pEntry = static_cast<const SORTEDVALUEENTRY*>(
      BinarySearch(&dwKey, pTable, dwCount, sizeof(SORTEDVALUEENTRY), CompareValueKey));
  if (pdwValue) *pdwValue = pEntry ? pEntry->dwValue : 0;
  return pEntry != NULL;
}

BOOL LookupSortedString(const char* pszKey, const SORTEDSTRINGENTRY* pTable, DWORD dwCount, DWORD* pdwValue) {
  const SORTEDSTRINGENTRY* pEntry = NULL;
  // A NULL key must not reach strcmp, so it takes the not-found path and still sets the output to
  // 0.
  if (pszKey) {
    pEntry = static_cast<const SORTEDSTRINGENTRY*>(
        BinarySearch(pszKey, pTable, dwCount, sizeof(SORTEDSTRINGENTRY), CompareStringKey));
  }
  if (pdwValue) *pdwValue = pEntry ? pEntry->dwValue : 0;
  return pEntry != NULL;
}

BOOL LookupTableValue(DWORD dwKey, const VALUETABLEENTRY* pTable, DWORD dwCount, DWORD* pdwValue) {
  if (!pTable) return FALSE;
  for (DWORD i = 0; i < dwCount; ++i) {
    if (pTable[i].dwKey == dwKey) {
      if (pdwValue) *pdwValue = pTable[i].dwValue;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL LookupTableString(DWORD dwKey, const STRINGTABLEENTRY* pTable, DWORD dwCount, const char** ppszText) {
  if (!pTable) return FALSE;
  for (DWORD i = 0; i < dwCount; ++i) {
    if (pTable[i].dwKey == dwKey) {
      // Hands out the table's own pointer, so the text lives only as long as the table's strings
      // do.
      if (ppszText) *ppszText = pTable[i].pszText;
      return TRUE;
    }
  }
  return FALSE;
}

// ---- CopyFilteredText ----

HRESULT CopyFilteredText(WCHAR* pszDest, DWORD cchDest, const WCHAR* pszSource, const WCHAR* pszAllowed) {
  if (!pszDest || !pszSource || cchDest == 0 || cchDest > 0x7FFFFFFF) return E_INVALIDARG;
  // Without a filter the result is StringCchCopyW's own, so a source that does not fit gives a
  // failure code along with the truncated text.
  if (!pszAllowed || !*pszAllowed) return StringCchCopyW(pszDest, cchDest, pszSource);
  DWORD cchOut = 0;
  for (DWORD i = 0; i < cchDest && pszSource[i] != 0 && cchOut < cchDest - 1; ++i) {
    if (wcschr(pszAllowed, pszSource[i])) pszDest[cchOut++] = pszSource[i];
  }
  pszDest[cchOut] = 0;
  return S_OK;
}

// ---- CTextBuffer ----

CTextBuffer::CTextBuffer(DWORD cchGrowBy) : m_cchGrowBy(cchGrowBy), m_pszText(NULL), m_cchCapacity(0), m_cchLength(0) {}

CTextBuffer::~CTextBuffer() { Free(); }

void CTextBuffer::CheckState() const {
  TBX_DEBUGCHK(m_cchCapacity >= m_cchLength);
  TBX_DEBUGCHK(m_pszText != NULL || (m_cchCapacity == 0 && m_cchLength == 0));
}

BOOL CTextBuffer::Reserve(DWORD cchMore) {
  CheckState();
  // Keeps the sum from wrapping: with length 10, a request for 0xFFFFFFFA would come out as 4 and
  // seem to fit.
  if (cchMore > 0xFFFFFFFFu - m_cchLength) return FALSE;
  const DWORD cchNeeded = m_cchLength + cchMore;
  // A request for 0 characters on a buffer without a block succeeds here without allocating, so
  // callers must still test m_pszText afterwards.
  if (m_cchCapacity >= cchNeeded) return TRUE;
  // Room for the growth step as well when it can be had, else exactly what is needed.
  const ULONGLONG cchRoomy = static_cast<ULONGLONG>(cchNeeded) + m_cchGrowBy;
  // With length 90, cchMore 20 and a growth step of 64, the sizes tried are 174 and then 110. A
  // roomy size over the limit becomes 0, which the loop skips as too small.
  const DWORD rgcch[2] = {cchRoomy <= 0x7FFFFFFF ? static_cast<DWORD>(cchRoomy) : 0, cchNeeded};
  for (DWORD cch : rgcch) {
    if (cch < cchNeeded || cch > 0x7FFFFFFF) continue;
    const SIZE_T cb = static_cast<SIZE_T>(cch) * sizeof(WCHAR) + sizeof(WCHAR);
    // LMEM_MOVEABLE allows the block to move when it cannot grow in place. A failed LocalReAlloc
    // leaves the old block valid, so the next size can be tried and the text survives.
    void* pBlock = m_pszText ? LocalReAlloc(m_pszText, cb, LMEM_MOVEABLE) : LocalAlloc(LMEM_FIXED, cb);
    if (!pBlock) continue;
    // A new block is uninitialised and needs its terminator; a reallocated one already carries its
    // text.
    if (!m_pszText) static_cast<WCHAR*>(pBlock)[0] = 0;
    m_pszText = static_cast<WCHAR*>(pBlock);
    m_cchCapacity = cch;
    return TRUE;
  }
  return FALSE;
}

BOOL CTextBuffer::Set(const WCHAR* pszText) {
  // Resets the length so that Reserve counts only the new text. The old text is therefore lost
  // even when Reserve fails, and pszText must not point into this buffer.
  Clear();
  const DWORD cch = pszText ? static_cast<DWORD>(wcslen(pszText)) : 0;
  if (!Reserve(cch)) return FALSE;
  if (m_pszText) {
    if (cch) std::memcpy(m_pszText, pszText, cch * sizeof(WCHAR));
    m_pszText[cch] = 0;
    m_cchLength = cch;
  }
  return TRUE;
}

BOOL CTextBuffer::Append(const WCHAR* pszText) {
  return AppendN(pszText, pszText ? static_cast<DWORD>(wcslen(pszText)) : 0);
}

BOOL CTextBuffer::AppendN(const WCHAR* pszText, DWORD cch) {
  if (!pszText) cch = 0;
  // Reserve may move the block, so pszText must not point into it.
  if (!Reserve(cch)) return FALSE;
  if (!m_pszText) return TRUE;  // nothing to append to a buffer without a block
  if (cch) std::memcpy(m_pszText + m_cchLength, pszText, cch * sizeof(WCHAR));
  m_cchLength += cch;
  m_pszText[m_cchLength] = 0;
  return TRUE;
}

// Keeps the block and its capacity for the next text; Free is what gives the memory back.
void CTextBuffer::Clear() {
  if (!m_pszText) return;
  m_pszText[0] = 0;
  m_cchLength = 0;
}

void CTextBuffer::Free() {
  if (m_pszText) LocalFree(m_pszText);
  m_pszText = NULL;
  m_cchCapacity = 0;
  m_cchLength = 0;
}

// ---- time and blocks ----

BOOL GetSystemFileTime(FILETIME* pft) {
  if (!pft) return FALSE;
  SYSTEMTIME st;
  GetSystemTime(&st);
  // SYSTEMTIME carries milliseconds, so the result is a multiple of 10,000 of FILETIME's 100 ns
  // units.
  return SystemTimeToFileTime(&st, pft);
}

void* ReallocBlock(void* pvBlock, DWORD cbOld, DWORD cbNew) {
  BYTE* pNew = new (std::nothrow) BYTE[cbNew];
  // With no old block a failed allocation returns NULL, which again equals what the caller passed.
  if (!pvBlock) return pNew;
  if (!pNew) return pvBlock;
  // Shrinking from 100 to 40 bytes copies 40; growing from 40 to 100 also copies 40 and leaves the
  // other 60 uninitialised.
  std::memcpy(pNew, pvBlock, cbOld < cbNew ? cbOld : cbNew);
  delete[] static_cast<BYTE*>(pvBlock);
  return pNew;
}
