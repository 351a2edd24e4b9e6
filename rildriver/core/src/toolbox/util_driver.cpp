// SIM status words, CBuffer, CSharedResource and the hex dump.
#include <cstring>
#include <new>

#include "commonkit.h"
#include "toolbox.h"

// ---- SIM helpers ----

HRESULT DetermineSimResponseError(DWORD dwStatus1, DWORD dwStatus2) {
  // dwStatus1 alone decides the result, except for 0x92, where dwStatus2 is looked at too. A first
  // byte that is not listed ends as E_FAIL.
  KWLOG_T(u"DetermineSimResponseError");
  switch (dwStatus1) {
    case 0x90:
    case 0x91:
    case 0x9F:
      return S_OK;
    case 0x92:
      // Only the high half of the second byte counts: 0x92 with 0x03 is S_OK, while 0x92 with 0x40
      // gives 0x81000912.
      return (dwStatus2 & 0xF0) == 0 ? S_OK : static_cast<HRESULT>(0x81000912);
    case 0x94:
      return static_cast<HRESULT>(0x81000913);
    case 0x98:
      return static_cast<HRESULT>(0x8100005C);
    case 0x6F:
      return static_cast<HRESULT>(0x8100020C);
    default:
      return E_FAIL;
  }
}

BOOL IsElementarySimFile(DWORD dwFileId) {
  KWLOG_T(u"IsElementarySimFile");
  if (dwFileId > 0xFFFF) return FALSE;
  const DWORD dwHigh = dwFileId >> 8;
  // The high byte alone classifies the file: 0x6F07 gives 0x6F and passes, 0x7F20 gives 0x7F and
  // does not.
  return dwHigh == 0x2F || dwHigh == 0x4F || dwHigh == 0x6F;
}

// ---- CBuffer ----

CBuffer::CBuffer() : m_pbData(NULL), m_cbLength(0), m_cbAllocated(0) {}

CBuffer::~CBuffer() { delete[] m_pbData; }

BOOL CBuffer::Append(const BYTE* pbData, DWORD cbData) {
  KWLOG_T(u"CBuffer::Append");
  // A null pointer is accepted together with a zero count. Such a call still allocates the first
  // block and succeeds.
  if (!pbData && cbData) return FALSE;
  if (!m_pbData) {
    m_pbData = new (std::nothrow) BYTE[kGrowBy];
    if (!m_pbData) return FALSE;
    m_cbAllocated = kGrowBy;
    m_cbLength = 0;
  }
  // Always room for one byte more than the length.
  const ULONGLONG cbNeeded = static_cast<ULONGLONG>(m_cbLength) + cbData + 1;
  // The sum is 64 bits wide, so a large cbData cannot wrap round and pass as small. Appending
  // kGrowBy bytes to an empty buffer needs kGrowBy + 1 and therefore takes a second step of
  // kGrowBy.
  if (cbNeeded > m_cbAllocated) {
    ULONGLONG cbNew = m_cbAllocated;
    while (cbNew < cbNeeded) cbNew += kGrowBy;
    // The capacity is kept in a DWORD. This exit and the next one come before any member changes,
    // so a failed growth leaves the old contents in place.
    if (cbNew > 0xFFFFFFFFu) return FALSE;
    BYTE* pbNew = new (std::nothrow) BYTE[static_cast<size_t>(cbNew)];
    if (!pbNew) return FALSE;
    std::memcpy(pbNew, m_pbData, m_cbLength);
    delete[] m_pbData;
    m_pbData = pbNew;
    m_cbAllocated = static_cast<DWORD>(cbNew);
  }
  if (cbData) std::memcpy(m_pbData + m_cbLength, pbData, cbData);
  m_cbLength += cbData;
  return TRUE;
}

// Ownership of the block passes to the caller, who must release it with delete[]. The length is
// reset here too, so read it before the call. The result is NULL when no block was ever allocated,
// and the buffer can be appended to again afterwards.
BYTE* CBuffer::GiveUpData() {
  KWLOG_T(u"CBuffer::GiveUpData");
  BYTE* pbData = m_pbData;
  m_pbData = NULL;
  m_cbLength = 0;
  m_cbAllocated = 0;
  return pbData;
}

void CBuffer::InheritData(CBuffer* pOther) {
  KWLOG_T(u"CBuffer::InheritData");
  // Inheriting from itself must do nothing, since the delete below would free the very block that
  // is to be taken over.
  if (!pOther || pOther == this) return;
  delete[] m_pbData;
  m_pbData = pOther->m_pbData;
  m_cbLength = pOther->m_cbLength;
  m_cbAllocated = pOther->m_cbAllocated;
  // The source has to forget the block, or both destructors would delete it.
  pOther->m_pbData = NULL;
  pOther->m_cbLength = 0;
  pOther->m_cbAllocated = 0;
}

// ---- CSharedResource ----

CSharedResource::CSharedResource()
    : m_fInited(FALSE), m_dwSharers(0), m_hEntryGate(NULL), m_hNoSharers(NULL), m_hCancel(NULL) {
  InitializeCriticalSection(&m_cs);
}

// Closes just the two semaphores created by Init. The cancel event belongs to whoever passed it
// in.
CSharedResource::~CSharedResource() {
  if (m_hEntryGate) CloseHandle(m_hEntryGate);
  if (m_hNoSharers) CloseHandle(m_hNoSharers);
  DeleteCriticalSection(&m_cs);
}

BOOL CSharedResource::Init(HANDLE hCancelEvent) {
  KWLOG_T(u"CSharedResource::Init");
  if (m_fInited) return TRUE;
  // A handle left from an earlier, partly failed Init is kept, so a retry creates only what is
  // still lacking. Both semaphores start at 1, meaning free, with 1 as their maximum.
  if (!m_hEntryGate) m_hEntryGate = CreateSemaphoreW(NULL, 1, 1, NULL);
  if (!m_hNoSharers) m_hNoSharers = CreateSemaphoreW(NULL, 1, 1, NULL);
  if (!m_hEntryGate || !m_hNoSharers) return FALSE;
  m_hCancel = hCancelEvent;
  m_fInited = TRUE;
  return TRUE;
}

namespace {

// Waits for hObject or the cancel event (when there is one).
DWORD WaitOrCancel(HANDLE hObject, HANDLE hCancel, DWORD dwTimeout) {
  const HANDLE rgh[2] = {hObject, hCancel};
  // When both handles are signalled the lowest index is reported, so getting the object wins over
  // the cancel. Without a cancel event just one handle is waited for.
  return WaitForMultipleObjects(hCancel ? 2 : 1, rgh, FALSE, dwTimeout);
}

const DWORD kGot = WAIT_OBJECT_0;
const DWORD kCancelled = WAIT_OBJECT_0 + 1;

}  // namespace

BOOL CSharedResource::EnterSharedUse() {
  KWLOG_T(u"CSharedResource::EnterSharedUse");
  if (!m_fInited) return FALSE;
  DWORD dwWait = WaitOrCancel(m_hEntryGate, m_hCancel, INFINITE);
  if (dwWait == kCancelled) return FALSE;
  if (dwWait != kGot) {
    KWLOG_C(u"WaitForMultipleObjects : Failed, RetVal=0x%x, GetLastError=0x%x", dwWait, GetLastError());
    KW_ASSERT(dwWait == WAIT_FAILED);
    return FALSE;
  }
  // The lock is taken while the gate is still held, and the gate is released right after. The
  // first sharer may then wait below with the lock held. Later sharers queue behind it and cannot
  // count themselves in before the semaphore is won.
  CScopedLock lock(&m_cs);
  if (!ReleaseSemaphore(m_hEntryGate, 1, NULL)) return FALSE;
  if (m_dwSharers++ > 0) return TRUE;
  // The first sharer takes the no-sharers semaphore for all of them.
  dwWait = WaitOrCancel(m_hNoSharers, m_hCancel, INFINITE);
  if (dwWait == kGot) return TRUE;
  --m_dwSharers;  // did not become a sharer
  if (dwWait != kCancelled) KW_ASSERT(dwWait == kGot || dwWait == kCancelled);
  return FALSE;
}

BOOL CSharedResource::ExitSharedUse() {
  KWLOG_T(u"CSharedResource::ExitSharedUse");
  if (!m_fInited) return FALSE;
  CScopedLock lock(&m_cs);
  if (!KW_ASSERT(m_dwSharers > 0)) return FALSE;
  // The last sharer to leave gives back the semaphore that the first one took, and this lets an
  // exclusive user in.
  if (--m_dwSharers > 0) return TRUE;
  return ReleaseSemaphore(m_hNoSharers, 1, NULL);
}

BOOL CSharedResource::EnterExclusiveUse(PFN_ASKSHARERS pfnAskSharers, DWORD dwParam) {
  KWLOG_T(u"CSharedResource::EnterExclusiveUse");
  if (!m_fInited) return FALSE;
  DWORD dwWait = WaitOrCancel(m_hEntryGate, m_hCancel, INFINITE);
  if (dwWait == kCancelled) return FALSE;
  if (dwWait != kGot) {
    KW_ASSERT(dwWait == kGot || dwWait == kCancelled);
    return FALSE;
  }
  // Holding the gate keeps new shared users out while the present ones finish.
  const int kRounds = 10;
  const DWORD kRoundMs = 500;
  BOOL fResult = FALSE;
  for (int nRound = 0; nRound < kRounds; ++nRound) {
    // The sharers are asked again before each wait, up to 10 times 500 ms, so about 5 seconds pass
    // before giving up.
    if (pfnAskSharers) pfnAskSharers(dwParam);
    dwWait = WaitOrCancel(m_hNoSharers, m_hCancel, kRoundMs);
    if (dwWait == kGot) {
      fResult = TRUE;
      break;
    }
    if (dwWait == WAIT_TIMEOUT) continue;
    if (dwWait != kCancelled) KW_ASSERT(dwWait == kGot || dwWait == kCancelled);
    break;
  }
  // The gate is reopened on success as well. From then on the no-sharers semaphore alone keeps
  // others out: a new first sharer blocks on it until ExitExclusiveUse.
  ReleaseSemaphore(m_hEntryGate, 1, NULL);
  return fResult;
}

// Call this only after EnterExclusiveUse returned TRUE, because it releases the semaphore without
// checking who holds it.
BOOL CSharedResource::ExitExclusiveUse() {
  KWLOG_T(u"CSharedResource::ExitExclusiveUse");
  if (!m_fInited) return FALSE;
  return ReleaseSemaphore(m_hNoSharers, 1, NULL);
}

// ---- hex dump ----

void FormatHexDump(const BYTE* pbData, int nCount, void (*pfnLine)(LPCWSTR pszLine, void* pContext), void* pContext) {
  WCHAR wszLine[128];
  pfnLine(u"----------------------------------------", pContext);
  SafeWcsFormat(wszLine, ARRAYSIZE(wszLine), u"dumping 0x%x %d bytes",
                static_cast<DWORD>(reinterpret_cast<UINT_PTR>(pbData)), nCount);
  pfnLine(wszLine, pContext);
  // A null pointer still gets the rule and the header line, but no data lines.
  if (!pbData) return;
  for (int nOffset = 0; nOffset < nCount; nOffset += 16) {
    UINT cch = static_cast<UINT>(SafeWcsFormat(wszLine, ARRAYSIZE(wszLine), u"%4x: ", nOffset));
    for (int i = nOffset; i < nCount && i < nOffset + 16; ++i) {
      // cch is the write position in the line. A full line takes at most 10 + 2 + 15 * 4 = 72
      // characters of the 128. The bytes 0x01 and 0xAB at offset 0 come out as "   0:  1, ab".
      cch += static_cast<UINT>(SafeWcsFormat(wszLine + cch, ARRAYSIZE(wszLine) - cch, i == nOffset ? u"%2x" : u", %2x",
                                             pbData[i]));
    }
    pfnLine(wszLine, pContext);
  }
}

namespace {

// The text goes in as an argument, so a percent sign in it is not taken as a format.
void LogCriticalLine(LPCWSTR pszLine, void*) { KWLOG_C(u"%s", pszLine); }

}  // namespace

void LogHexDump(const BYTE* pbData, int nCount) { FormatHexDump(pbData, nCount, LogCriticalLine, NULL); }
