// The driver's general helpers: bounded text and formatting, registry values,
// text holders for log output, a random number in a range, string resources,
// the command-line tokenizer and option parser, SIM status words, the
// ready-state publication, CBuffer, CSharedResource and the hex dump.
#pragma once

#include <atomic>

#include <windows.h>

// ---------------------------------------------------------------------------
// Bounded text. cchDest is the destination's capacity in characters with the
// terminator; 0 leaves the destination untouched. The output is always
// terminated.
// ---------------------------------------------------------------------------
LPWSTR SafeWcsCopy(LPWSTR pszDest, LPCWSTR pszSource, UINT cchDest);
// pszDest must hold a terminated text shorter than cchDest.
LPWSTR SafeWcsCat(LPWSTR pszDest, LPCWSTR pszSource, UINT cchDest);
char* SafeStrCopy(char* pszDest, const char* pszSource, UINT cchDest);
char* SafeStrCat(char* pszDest, const char* pszSource, UINT cchDest);
// The length written; 0 and the empty text when the output does not fit or is empty.
int SafeWcsFormat(LPWSTR pszDest, UINT cchDest, LPCWSTR pszFormat, ...);
int SafeStrFormat(char* pszDest, UINT cchDest, const char* pszFormat, ...);

// ---------------------------------------------------------------------------
// Registry values. Each call creates or opens the key (so a getter also creates
// a missing key), moves one value and closes the key.
// ---------------------------------------------------------------------------
// TRUE only for a 4-byte value; *pdwValue is set only then.
BOOL GetRegistryDWORD(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, DWORD* pdwValue);
BOOL SetRegistryDWORD(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, DWORD dwValue);
BOOL GetRegistryBool(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, BOOL* pfValue);
BOOL SetRegistryBool(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, BOOL fValue);
// TRUE only when the value is exactly cbData bytes.
BOOL GetRegistryBinary(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, BYTE* pbData, DWORD cbData);
BOOL SetRegistryBinary(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, const BYTE* pbData, DWORD cbData);
// Reads at most cchText characters; the text is terminated whenever the key opened.
BOOL GetRegistryString(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, LPWSTR pszText, DWORD cchText);
BOOL SetRegistryString(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, LPCWSTR pszText);

// ---------------------------------------------------------------------------
// Text holders: each owns one text from the local heap, NULL when the input
// was empty or a step failed (GetText then gives the empty text). A stop
// character (0: none) ends the text just before its first occurrence.
// ---------------------------------------------------------------------------
class CTextHolderA {
 public:
  CTextHolderA() : m_psz(NULL) {}
  ~CTextHolderA();
  CTextHolderA(const CTextHolderA&) = delete;
  CTextHolderA& operator=(const CTextHolderA&) = delete;
  const char* GetText() const { return m_psz ? m_psz : ""; }

 protected:
  char* m_psz;
};

class CTextHolderW {
 public:
  CTextHolderW() : m_psz(NULL) {}
  ~CTextHolderW();
  CTextHolderW(const CTextHolderW&) = delete;
  CTextHolderW& operator=(const CTextHolderW&) = delete;
  LPCWSTR GetText() const { return m_psz ? m_psz : u""; }

 protected:
  WCHAR* m_psz;
};

// Narrow text in the default code page.
class CWideToAnsi : public CTextHolderA {
 public:
  CWideToAnsi(LPCWSTR pszText, WCHAR chStop);
  CWideToAnsi(const char* pszText, char chStop);
};

// Wide text from the default code page.
class CAnsiToWide : public CTextHolderW {
 public:
  CAnsiToWide(const char* pszText, char chStop);
  CAnsiToWide(LPCWSTR pszText, WCHAR chStop);
};

// Narrow text keeping each character's low byte; characters above 255 become '?'.
class CNarrowText : public CTextHolderA {
 public:
  explicit CNarrowText(LPCWSTR pszText);
  explicit CNarrowText(const char* pszText);
};

// Wide copy with chCr spelled "<cr>" and chLf spelled "<lf>".
class CVisibleCrLf : public CTextHolderW {
 public:
  CVisibleCrLf(LPCWSTR pszText, WCHAR chCr, WCHAR chLf);
};

// Narrow picture of bytes: chCr "<cr>", chLf "<lf>", 32..126 kept, any other
// byte "[xx]" with fHex, else "?".
class CVisibleBytes : public CTextHolderA {
 public:
  CVisibleBytes(const BYTE* pbData, DWORD cbData, bool fHex, char chCr, char chLf);
};

// "[xx]" for every byte.
class CHexBytes : public CTextHolderA {
 public:
  CHexBytes(const BYTE* pbData, DWORD cbData);
};

// ---------------------------------------------------------------------------
// Random numbers
// ---------------------------------------------------------------------------
// A value from nLow to nHigh inclusive (the two are swapped when nLow > nHigh).
int RandomInRange(int nLow, int nHigh);
// The same for a given generator output dwRandom in 0..dwRandomMax.
int RandomInRangeFrom(int nLow, int nHigh, DWORD dwRandom, DWORD dwRandomMax);

// ---------------------------------------------------------------------------
// String resources
// ---------------------------------------------------------------------------
class CResourceString {
 public:
  static const int kMaxChars = 512;

  CResourceString() : m_psz(NULL) {}
  CResourceString(HINSTANCE hModule, UINT uId);
  ~CResourceString();
  CResourceString(const CResourceString&) = delete;
  CResourceString& operator=(const CResourceString&) = delete;

  // The text of string uId (empty when it does not exist).
  LPCWSTR Load(HINSTANCE hModule, UINT uId);
  LPCWSTR GetText() const { return m_psz ? m_psz : u""; }

 private:
  WCHAR* m_psz;
};

// ---------------------------------------------------------------------------
// Command lines
// ---------------------------------------------------------------------------
// Splits a text at blanks, CRs and LFs outside quotes; the quotes are dropped.
class CCmdLineTokenizer {
 public:
  CCmdLineTokenizer() : m_pszText(NULL), m_pszPos(NULL) {}
  explicit CCmdLineTokenizer(LPCWSTR pszText);
  virtual ~CCmdLineTokenizer();
  CCmdLineTokenizer(const CCmdLineTokenizer&) = delete;
  CCmdLineTokenizer& operator=(const CCmdLineTokenizer&) = delete;

  void SetText(LPCWSTR pszText);
  // The next token (valid until the next SetText), or NULL.
  LPWSTR NextToken();

 private:
  WCHAR* m_pszText;
  WCHAR* m_pszPos;
};

typedef bool (*PFN_CMDLINE_HANDLER)(LPCWSTR pszArgument);

// Options begin with '-' or '/' and are matched case-insensitively, in order,
// over each name's length; other tokens and unknown options go to the default
// handler.
class CCmdLineParser : public CCmdLineTokenizer {
 public:
  CCmdLineParser(LPCWSTR pszText, const LPCWSTR* ppszNames, const PFN_CMDLINE_HANDLER* ppfnHandlers,
                 PFN_CMDLINE_HANDLER pfnDefault);
  // Stops at the first handler that returns false; true for an empty text.
  bool Parse();

 private:
  const LPCWSTR* m_ppszNames;  // NULL-terminated
  const PFN_CMDLINE_HANDLER* m_ppfnHandlers;
  PFN_CMDLINE_HANDLER m_pfnDefault;
};

// ---------------------------------------------------------------------------
// Driver utilities
// ---------------------------------------------------------------------------

// The result for the two status bytes of a SIM answer.
HRESULT DetermineSimResponseError(DWORD dwStatus1, DWORD dwStatus2);
// TRUE for a 16-bit identifier whose high byte is 0x2F, 0x4F or 0x6F.
BOOL IsElementarySimFile(DWORD dwFileId);

// The driver's RIL ready-state bits (1, 2, 4, 8, 0x10), kept by the device handle.
extern std::atomic<DWORD> g_dwReadyState;
// Hands the ready-state bits to the platform's state publication.
void PublishReadyState();

// Growable byte buffer; not guarded: one thread uses it at a time.
class CBuffer {
 public:
  static const DWORD kGrowBy = 1024;

  CBuffer();
  ~CBuffer();
  CBuffer(const CBuffer&) = delete;
  CBuffer& operator=(const CBuffer&) = delete;

  // FALSE when an allocation fails; the old content is then kept.
  BOOL Append(const BYTE* pbData, DWORD cbData);
  // The data, now owned by the caller (delete[]); the buffer is left empty.
  BYTE* GiveUpData();
  // Frees this buffer's data and takes over pOther's, leaving pOther empty.
  void InheritData(CBuffer* pOther);

  const BYTE* GetData() const { return m_pbData; }
  DWORD GetLength() const { return m_cbLength; }
  DWORD GetAllocated() const { return m_cbAllocated; }

 private:
  BYTE* m_pbData;
  DWORD m_cbLength;
  DWORD m_cbAllocated;
};

// Shared use by any number of threads or exclusive use by one; an exclusive
// request keeps new shared users out while it waits and gives up after 10
// rounds of 500 ms. The cancel event ends every wait.
class CSharedResource {
 public:
  typedef void (*PFN_ASKSHARERS)(DWORD dwParam);

  CSharedResource();
  ~CSharedResource();
  CSharedResource(const CSharedResource&) = delete;
  CSharedResource& operator=(const CSharedResource&) = delete;

  // The cancel event belongs to the owner and is not closed here.
  BOOL Init(HANDLE hCancelEvent);
  BOOL EnterSharedUse();
  BOOL ExitSharedUse();
  // Calls pfnAskSharers(dwParam) before each round so that the owner can ask
  // shared users to finish.
  BOOL EnterExclusiveUse(PFN_ASKSHARERS pfnAskSharers, DWORD dwParam);
  BOOL ExitExclusiveUse();

 private:
  BOOL m_fInited;
  CRITICAL_SECTION m_cs;  // guards the count; the semaphore waits happen outside it except the first sharer's
  DWORD m_dwSharers;
  HANDLE m_hEntryGate;  // semaphore 1/1
  HANDLE m_hNoSharers;  // semaphore 1/1, held while shared or exclusive users exist
  HANDLE m_hCancel;
};

// Hex dump into the log at CRITICAL level: a separator, "dumping 0x.. n bytes",
// then 16 bytes a line.
void LogHexDump(const BYTE* pbData, int nCount);
// The lines LogHexDump writes, one call of pfnLine each.
void FormatHexDump(const BYTE* pbData, int nCount, void (*pfnLine)(LPCWSTR pszLine, void* pContext),
                   void* pContext);
