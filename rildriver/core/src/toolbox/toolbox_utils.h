// The toolbox's small utilities: table look-ups, a filtered text copy, memory
// probes, a read-only mapped file, a growable wide text, the time as a
// FILETIME and block resizing. Included through toolbox.h.
#pragma once

#include <windows.h>

// ---- look-up tables (held by the caller) ----

// Sorted ascending by key (unsigned).
typedef struct _SORTEDVALUEENTRY {
  DWORD dwKey;
  DWORD dwValue;
} SORTEDVALUEENTRY;

// Sorted ascending by strcmp of the keys.
typedef struct _SORTEDSTRINGENTRY {
  const char* pszKey;
  DWORD dwValue;
} SORTEDSTRINGENTRY;

// Any order; the key comes second.
typedef struct _VALUETABLEENTRY {
  DWORD dwValue;
  DWORD dwKey;
} VALUETABLEENTRY;

typedef struct _STRINGTABLEENTRY {
  const char* pszText;
  DWORD dwKey;
} STRINGTABLEENTRY;

typedef int (*PFN_COMPAREENTRY)(const void* pKey, const void* pEntry);

// bsearch: address of an entry the compare function finds equal to pKey, or NULL.
const void* BinarySearch(const void* pKey, const void* pTable, DWORD dwCount, DWORD dwEntrySize,
                         PFN_COMPAREENTRY pfnCompare);
// Found: TRUE and the value. Not found: FALSE and 0.
BOOL LookupSortedValue(DWORD dwKey, const SORTEDVALUEENTRY* pTable, DWORD dwCount, DWORD* pdwValue);
BOOL LookupSortedString(const char* pszKey, const SORTEDSTRINGENTRY* pTable, DWORD dwCount, DWORD* pdwValue);
// The first entry in table order with that key: TRUE and its value; otherwise
// FALSE and the output unchanged.
BOOL LookupTableValue(DWORD dwKey, const VALUETABLEENTRY* pTable, DWORD dwCount, DWORD* pdwValue);
BOOL LookupTableString(DWORD dwKey, const STRINGTABLEENTRY* pTable, DWORD dwCount, const char** ppszText);

// Copies the characters of pszSource that occur in pszAllowed (all of them when
// pszAllowed is NULL or empty) into a destination of cchDest characters; the
// result is always terminated.
HRESULT CopyFilteredText(WCHAR* pszDest, DWORD cchDest, const WCHAR* pszSource, const WCHAR* pszAllowed);

// ---- memory probes: TRUE when the whole range may be read / written ----
BOOL IsReadable(const void* pvAddress, DWORD cb);
BOOL IsWritable(void* pvAddress, DWORD cb);
BOOL IsTextReadableW(const WCHAR* pszText);
BOOL IsTextReadableA(const char* pszText);
BOOL IsTextWritableW(WCHAR* pszText);
BOOL IsTextWritableA(char* pszText);
// The system's generic text is wide.
inline BOOL IsTextReadable(const WCHAR* pszText) { return IsTextReadableW(pszText); }
inline BOOL IsTextWritable(WCHAR* pszText) { return IsTextWritableW(pszText); }

// ---- read-only mapped file ----
class CMappedFile {
 public:
  CMappedFile();
  ~CMappedFile();
  CMappedFile(const CMappedFile&) = delete;
  CMappedFile& operator=(const CMappedFile&) = delete;

  // Maps the whole file read-only. Only the first call on an object may succeed.
  BOOL Open(LPCWSTR pszPath);
  const BYTE* GetView() const { return m_pView; }
  DWORD GetSize() const { return m_dwSize; }

 private:
  bool m_fOpened;
  HANDLE m_hFile;
  HANDLE m_hMapping;
  const BYTE* m_pView;
  DWORD m_dwSize;
};

// ---- growable wide text ----
// Whenever the block exists it holds a terminated text of GetLength() characters.
class CTextBuffer {
 public:
  explicit CTextBuffer(DWORD cchGrowBy);
  ~CTextBuffer();
  CTextBuffer(const CTextBuffer&) = delete;
  CTextBuffer& operator=(const CTextBuffer&) = delete;

  BOOL Set(const WCHAR* pszText);
  BOOL Append(const WCHAR* pszText);
  BOOL AppendN(const WCHAR* pszText, DWORD cch);
  void Clear();
  void Free();
  // Room for cchMore characters after the current text.
  BOOL Reserve(DWORD cchMore);

  // The text (an empty text while there is no block).
  const WCHAR* GetText() const { return m_pszText ? m_pszText : u""; }
  DWORD GetLength() const { return m_cchLength; }
  DWORD GetCapacity() const { return m_cchCapacity; }

 private:
  void CheckState() const;

  DWORD m_cchGrowBy;
  WCHAR* m_pszText;
  DWORD m_cchCapacity;  // not counting the terminator
  DWORD m_cchLength;
};

// ---- time and blocks ----

// The current UTC time as a FILETIME; the conversion's result.
BOOL GetSystemFileTime(FILETIME* pft);

// Resizes a block of the array allocator (new BYTE[]). On failure the old block
// is returned unchanged: the caller compares the result with what it passed.
void* ReallocBlock(void* pvBlock, DWORD cbOld, DWORD cbNew);
