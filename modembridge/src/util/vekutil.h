// The bridge's general utility library: bounded string copy, append and
// format, registry value helpers, a random number in a range, lock guards,
// address and text checks, local-heap text holders and converters, escaping
// for the log, a command-line tokenizer, a growable string, a read-only file
// view and a resource-string loader.
//
// Every buffer the library owns comes from the local heap (LocalAlloc) and is
// freed by its holder. Failures are reported by a zero, NULL or FALSE result;
// nothing here logs. The thread-safe arrays, the worker pool and the worker
// thread are in veksync.h.
#pragma once

#include <cstddef>

#include <windows.h>

// ---- Bounded strings

// Copies at most cch - 1 characters and always terminates; nothing for cch 0
// or no destination. A NULL source copies an empty text. Returns the destination.
LPWSTR SafeCopyW(LPWSTR pszDest, LPCWSTR pszSrc, size_t cch);
LPSTR SafeCopyA(LPSTR pszDest, LPCSTR pszSrc, size_t cch);
// Appends at most cch - length - 1 characters and terminates at cch - 1 at the
// latest. A destination without a terminator within cch is only terminated.
LPWSTR SafeCatW(LPWSTR pszDest, LPCWSTR pszSrc, size_t cch);
LPSTR SafeCatA(LPSTR pszDest, LPCSTR pszSrc, size_t cch);
// Formats into the destination with the platform's bounded formatter. Returns
// the length of the text in the destination (a cut text counts as written);
// 0 for no destination, cch 0, or a failure other than a cut (which empties it).
int SafeFormatW(LPWSTR pszDest, size_t cch, LPCWSTR pszFormat, ...);
int SafeFormatA(LPSTR pszDest, size_t cch, LPCSTR pszFormat, ...);

// ---- Registry values. Each call opens the key with RegCreateKeyEx (so a
// missing key is created) and closes it again.

// TRUE only when a value of exactly 4 bytes was read.
BOOL RegGetDword(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, DWORD* pdwValue);
BOOL RegSetDword(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, DWORD dwValue);
// The DWORD form: *pbValue = (value != 0).
BOOL RegGetBool(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, BYTE* pbValue);
BOOL RegSetBool(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, BOOL fValue);
// TRUE only when exactly cbData bytes were read.
BOOL RegGetBinary(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, void* pData, DWORD cbData);
BOOL RegSetBinary(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, const void* pData, DWORD cbData);
// Reads at most cch characters; the buffer's last character is always 0.
BOOL RegGetString(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, LPWSTR pszBuffer, DWORD cch);
// REG_SZ with its terminator.
BOOL RegSetString(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, LPCWSTR pszText);

// ---- Other functions

// low + trunc((r / 32768) * (high - low + 1)) for a 15-bit random r: low..high.
int RandomInRange(int nLow, int nHigh);
void GetSystemFileTime(FILETIME* pft);
// Zeroes memory that held a secret, in a way the compiler keeps.
void WipeMemory(void* pv, size_t cb);

// TRUE for size 0; otherwise a pointer that is not NULL and a size below 2 GB.
BOOL IsValidAddress(const void* pv, size_t cb);
// Whether the text can be measured (not NULL); the Bytes forms also check the
// text's size with its terminator as IsValidAddress does.
BOOL IsValidStringW(LPCWSTR psz);
BOOL IsValidStringA(LPCSTR psz);
BOOL IsValidStringBytesW(LPCWSTR psz);
BOOL IsValidStringBytesA(LPCSTR psz);

// Enters the critical section for its lifetime.
class CLockGuard {
 public:
  explicit CLockGuard(CRITICAL_SECTION* pcs) : m_pcs(pcs) { EnterCriticalSection(m_pcs); }
  ~CLockGuard() { LeaveCriticalSection(m_pcs); }
  CLockGuard(const CLockGuard&) = delete;
  CLockGuard& operator=(const CLockGuard&) = delete;

 private:
  CRITICAL_SECTION* m_pcs;
};

// Leaves a held critical section for its lifetime and enters it again after.
class CUnlockGuard {
 public:
  explicit CUnlockGuard(CRITICAL_SECTION* pcs) : m_pcs(pcs) { LeaveCriticalSection(m_pcs); }
  ~CUnlockGuard() { EnterCriticalSection(m_pcs); }
  CUnlockGuard(const CUnlockGuard&) = delete;
  CUnlockGuard& operator=(const CUnlockGuard&) = delete;

 private:
  CRITICAL_SECTION* m_pcs;
};

// ---- Local-heap text holders

// An owned copy of a wide text.
class CLocalStr {
 public:
  CLocalStr() = default;
  ~CLocalStr();
  CLocalStr(const CLocalStr&) = delete;
  CLocalStr& operator=(const CLocalStr&) = delete;

  // Replaces the copy; TRUE when nothing is stored afterwards (a NULL text or
  // no memory).
  BOOL Assign(LPCWSTR pszText);
  // The text, or an empty text; never NULL.
  LPCWSTR Get() const;

 private:
  LPWSTR m_pszOwned = nullptr;
  LPCWSTR m_pszCurrent = nullptr;
};

// One owned result of type T, freed with the holder; NULL after any failure.
template <typename T>
class CLocalHolder {
 public:
  ~CLocalHolder() {
    if (m_pResult != nullptr) LocalFree(m_pResult);
  }
  CLocalHolder(const CLocalHolder&) = delete;
  CLocalHolder& operator=(const CLocalHolder&) = delete;
  const T* Get() const { return m_pResult; }
  operator const T*() const { return m_pResult; }

 protected:
  CLocalHolder() = default;
  T* m_pResult = nullptr;
};

// The text up to (not including) the first chStop (the whole text when chStop
// is 0 or absent), converted or copied.
class CLocalWideToAnsi : public CLocalHolder<CHAR> {  // to the current code page
 public:
  CLocalWideToAnsi(LPCWSTR pszText, WCHAR chStop = 0);
};
class CLocalAnsiCopy : public CLocalHolder<CHAR> {
 public:
  CLocalAnsiCopy(LPCSTR pszText, CHAR chStop = 0);
};
class CLocalAnsiToWide : public CLocalHolder<WCHAR> {  // from the current code page
 public:
  CLocalAnsiToWide(LPCSTR pszText, CHAR chStop = 0);
};
class CLocalWideCopy : public CLocalHolder<WCHAR> {
 public:
  CLocalWideCopy(LPCWSTR pszText, WCHAR chStop = 0);
};
// Characters below 256 kept, others as '?'; NULL for an empty text.
class CLocalWideToAscii : public CLocalHolder<CHAR> {
 public:
  explicit CLocalWideToAscii(LPCWSTR pszText);
};
// A whole narrow text.
class CLocalAnsiDup : public CLocalHolder<CHAR> {
 public:
  explicit CLocalAnsiDup(LPCSTR pszText);
};
// Every chFirst as "<cr>" and every chSecond as "<lf>".
class CLocalCrLfEscapeW : public CLocalHolder<WCHAR> {
 public:
  CLocalCrLfEscapeW(LPCWSTR pszText, WCHAR chFirst = u'\r', WCHAR chSecond = u'\n');
};
// chFirst as "<cr>", chSecond as "<lf>", bytes 32..126 kept, any other byte
// as "[%02x]" (fHex) or '?'.
class CLocalPrintableA : public CLocalHolder<CHAR> {
 public:
  CLocalPrintableA(const BYTE* pb, size_t cb, BOOL fHex, BYTE chFirst = '\r', BYTE chSecond = '\n');
};
// Every byte as "[%02x]".
class CLocalHexDump : public CLocalHolder<CHAR> {
 public:
  CLocalHexDump(const BYTE* pb, size_t cb);
};

// ---- Command line

// A handler gets the text after an option's name (or a whole plain token) and
// returns 0 to stop the dispatch.
typedef int (*PFN_CMDLINE_HANDLER)(LPCWSTR pszArgument);

class CCmdLine {
 public:
  // rgpszNames: NULL-terminated option names; rgpfnHandlers: one per name.
  CCmdLine(LPCWSTR pszCmdLine, const LPCWSTR* rgpszNames, const PFN_CMDLINE_HANDLER* rgpfnHandlers,
           PFN_CMDLINE_HANDLER pfnDefault);
  ~CCmdLine();
  CCmdLine(const CCmdLine&) = delete;
  CCmdLine& operator=(const CCmdLine&) = delete;

  // The next token (quotes removed, compacted in place), or NULL.
  LPWSTR NextToken();
  // Calls a handler per token until one returns 0; the last result (1 when
  // there was no token).
  int Dispatch();

 private:
  LPWSTR m_pszCopy = nullptr;
  LPWSTR m_pszCursor = nullptr;
  const LPCWSTR* m_rgpszNames;
  const PFN_CMDLINE_HANDLER* m_rgpfnHandlers;
  PFN_CMDLINE_HANDLER m_pfnDefault;
};

// ---- Growable wide string

class CStringBuilder {
 public:
  explicit CStringBuilder(size_t cchGrowBy = 64) : m_cchGrowBy(cchGrowBy) {}
  ~CStringBuilder() { Free(); }
  CStringBuilder(const CStringBuilder&) = delete;
  CStringBuilder& operator=(const CStringBuilder&) = delete;

  // Room for cchExtra more characters (and a terminator).
  BOOL EnsureCapacity(size_t cchExtra);
  BOOL Assign(LPCWSTR pszText);
  BOOL Append(LPCWSTR pszText);
  BOOL AppendN(LPCWSTR pch, size_t cch);
  void Clear();
  void Free();
  LPCWSTR Get() const { return m_psz != nullptr ? m_psz : u""; }
  size_t Length() const { return m_cch; }
  size_t Capacity() const { return m_cchCapacity; }

 private:
  size_t m_cchGrowBy;
  LPWSTR m_psz = nullptr;
  size_t m_cchCapacity = 0;  // characters, without the terminator
  size_t m_cch = 0;
};

// ---- Read-only file view

// The whole file, read once into a private read-only copy.
class CMappedFile {
 public:
  CMappedFile() = default;
  ~CMappedFile() { Close(); }
  CMappedFile(const CMappedFile&) = delete;
  CMappedFile& operator=(const CMappedFile&) = delete;

  // Works once per object; FALSE and size 0 on any failure.
  BOOL Open(LPCWSTR pszPath);
  void Close();
  const BYTE* View() const { return m_pbView; }
  DWORD Size() const { return m_cbSize; }

 private:
  BOOL m_fUsed = FALSE;
  HANDLE m_hFile = INVALID_HANDLE_VALUE;
  BYTE* m_pbView = nullptr;
  DWORD m_cbSize = 0;
};

// ---- Resource string

class CResString {
 public:
  CResString() = default;
  ~CResString();
  CResString(const CResString&) = delete;
  CResString& operator=(const CResString&) = delete;
  // The string (at most 511 characters), or an empty text.
  LPCWSTR Load(HINSTANCE hInstance, UINT uId);

 private:
  LPWSTR m_psz = nullptr;  // 1024 bytes, allocated once
};
