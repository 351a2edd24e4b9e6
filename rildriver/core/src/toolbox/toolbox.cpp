// The toolbox core: locks, events, the start-up checkpoint and the debug-check reports.
#include <random>

#include "toolbox.h"

#include <commonkit.h>

void ToolboxAssertFailure(LPCWSTR pszFile, int nLine) {
  NKDbgPrintfW(u"ASSERT FAILURE at %s line %d\r\n", pszFile, nLine);
}

void ToolboxDebugCheckFailure(LPCWSTR pszFile, int nLine) {
  NKDbgPrintfW(u"%s: DEBUGCHK failed in file %s at line %d \r\n", u"Unknown", pszFile, nLine);
}

// ---- CSyncLock ----

CSyncLock::CSyncLock() { InitializeCriticalSection(&m_cs); }

CSyncLock::~CSyncLock() { DeleteCriticalSection(&m_cs); }

CScopedLockAfterTry::CScopedLockAfterTry(CRITICAL_SECTION* pcs, LPCWSTR pszBusy) : m_pcs(pcs), m_fBusy(FALSE) {
  if (TryEnterCriticalSection(m_pcs)) return;
  m_fBusy = TRUE;
  if (pszBusy) KWLOG_W(u"%s", pszBusy);
  EnterCriticalSection(m_pcs);
}

BOOL CSyncLock::Enter() {
  EnterCriticalSection(&m_cs);
  return TRUE;
}

BOOL CSyncLock::Leave() {
  LeaveCriticalSection(&m_cs);
  return TRUE;
}

// ---- CEvent ----

CEvent::CEvent(BOOL fInitialState, BOOL fManualReset, LPCWSTR pszName, LPSECURITY_ATTRIBUTES pAttributes)
    : m_hEvent(CreateEventW(pAttributes, fManualReset, fInitialState, pszName)) {}

CEvent::~CEvent() {
  if (m_hEvent) CloseHandle(m_hEvent);
}

void CEvent::Set() { SetEvent(m_hEvent); }

void CEvent::Reset() { ResetEvent(m_hEvent); }

// ---- CEventHandle / CNamedEvent ----

CEventHandle::~CEventHandle() {
  if (m_hEvent) CloseHandle(m_hEvent);
}

DWORD CNamedEvent::NewNameCounter() {
  // The tick count alone would let anyone in the system predict the name. The
  // random source is made for each name, not kept per thread: a per-thread
  // object keeps the driver mapped after its last FreeLibrary until that thread
  // ends (the dynamic linker waits for its destructor), so the driver would
  // never go with the thread that started it.
  std::random_device random;
  return GetTickCount() ^ static_cast<DWORD>(random());
}

BOOL CNamedEvent::Create(BOOL fManualReset, BOOL fInitialState, LPCWSTR pszPrefix) {
  return CreateFrom(fManualReset, fInitialState, pszPrefix, NewNameCounter());
}

BOOL CNamedEvent::CreateFrom(BOOL fManualReset, BOOL fInitialState, LPCWSTR pszPrefix, DWORD dwFirstCounter) {
  // A name held by an object of another kind is skipped like a taken event
  // name; the number of names tried is bounded.
  const DWORD kMaxTries = 0x10000;
  if (!pszPrefix) pszPrefix = u"";
  DWORD dwCounter = dwFirstCounter;
  for (DWORD dwTry = 0; dwTry < kMaxTries; ++dwTry, ++dwCounter) {
    if (FAILED(StringCchPrintfW(m_wszName, kMaxName, u"%s%x", pszPrefix, dwCounter))) {
      m_wszName[0] = 0;
      return FALSE;
    }
    HANDLE hEvent = CreateEventW(NULL, fManualReset, fInitialState, m_wszName);
    if (!hEvent) {
      if (GetLastError() == ERROR_INVALID_HANDLE) continue;  // another kind of object owns the name
      m_wszName[0] = 0;
      return FALSE;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(hEvent);
      continue;
    }
    if (m_hEvent) CloseHandle(m_hEvent);
    m_hEvent = hEvent;
    return TRUE;
  }
  m_wszName[0] = 0;
  return FALSE;
}

void CNamedEvent::Set() {
  TBX_ASSERT(IsValid());
  SetEvent(m_hEvent);
}

void CNamedEvent::Reset() {
  TBX_ASSERT(IsValid());
  ResetEvent(m_hEvent);
}

// ---- CCheckpoint ----

CCheckpoint::CCheckpoint() : m_lRefs(1), m_dwArrivals(0), m_hEvent(NULL), m_dwExpected(0), m_fInited(false) {
  InitializeCriticalSection(&m_cs);
}

CCheckpoint::~CCheckpoint() {
  {
    CScopedLock lock(&m_cs);
    if (m_hEvent) {
      SetEvent(m_hEvent);
      CloseHandle(m_hEvent);
      m_hEvent = NULL;
    }
  }
  DeleteCriticalSection(&m_cs);
  m_fInited = false;
}

LONG CCheckpoint::AddRef() { return InterlockedIncrement(&m_lRefs); }

LONG CCheckpoint::Release() {
  const LONG lRefs = InterlockedDecrement(&m_lRefs);
  if (lRefs == 0) delete this;
  return lRefs;
}

BOOL CCheckpoint::Init(DWORD dwExpected) {
  if (!TBX_DEBUGCHK(dwExpected > 0)) return FALSE;
  CScopedLock lock(&m_cs);
  if (!TBX_DEBUGCHK(!m_fInited)) return TRUE;
  m_hEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
  if (!m_hEvent) return FALSE;
  m_dwExpected = dwExpected;
  m_fInited = true;
  return TRUE;
}

void CCheckpoint::Reached() {
  CScopedLock lock(&m_cs);
  if (!TBX_DEBUGCHK(m_fInited)) return;
  ++m_dwArrivals;
  TBX_DEBUGCHK(m_dwArrivals <= m_dwExpected);
  if (m_dwArrivals == m_dwExpected) SetEvent(m_hEvent);
}

BOOL CCheckpoint::Wait(DWORD dwTimeout) {
  CScopedLock lock(&m_cs);
  if (!TBX_DEBUGCHK(m_fInited)) return FALSE;
  // The event lives as long as the checkpoint, and the waiter holds a reference.
  const HANDLE hEvent = m_hEvent;
  DWORD dwResult;
  {
    CScopedUnlock unlock(&m_cs);
    dwResult = WaitForSingleObject(hEvent, dwTimeout);
  }
  return dwResult == WAIT_OBJECT_0;
}

// ---- WaitForEventClear ----

DWORD WaitForEventClear(HANDLE hEvent, DWORD dwTimeout) {
  const DWORD kSlice = 500;
  const DWORD dwPolls = dwTimeout / kSlice + 1;
  DWORD dwLeft = dwTimeout;
  for (DWORD dwPoll = 0; dwPoll < dwPolls; ++dwPoll) {
    const DWORD dwResult = WaitForSingleObject(hEvent, 0);
    if (dwResult == WAIT_TIMEOUT) return 0;
    if (dwResult != WAIT_OBJECT_0) return dwResult;
    const DWORD dwSlice = (dwPoll + 1 == dwPolls) ? dwLeft : kSlice;
    if (dwSlice) Sleep(dwSlice);
    dwLeft -= dwSlice;
  }
  return WAIT_TIMEOUT;
}
