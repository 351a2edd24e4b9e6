// The toolbox's locks, scope guards, events, start-up checkpoint and the
// reporting of failed debug checks. Included through toolbox.h.
#pragma once

#include <windows.h>

// ---- debug checks ----
// A failed check is reported on the debug output and has no other effect; the
// caller goes on with the result it gives for that case.
//
// Checks of the container headers: "ASSERT FAILURE at <path> line <n>".
void ToolboxAssertFailure(LPCWSTR pszFile, int nLine);
// Checks of the toolbox's classes: "Unknown: DEBUGCHK failed in file <file> at line <n> ".
void ToolboxDebugCheckFailure(LPCWSTR pszFile, int nLine);

#define TBX_WIDEN_(x) u##x
#define TBX_WIDEN(x) TBX_WIDEN_(x)
// Both yield the checked condition.
#define TBX_ASSERT(exp) ((exp) ? true : (ToolboxAssertFailure(TBX_WIDEN(__FILE__), __LINE__), false))
#define TBX_DEBUGCHK(exp) ((exp) ? true : (ToolboxDebugCheckFailure(TBX_WIDEN(__FILE__), __LINE__), false))

// ---- locks and guards ----

// A critical section as an object. May be entered again by its owner.
class CSyncLock {
 public:
  CSyncLock();
  virtual ~CSyncLock();
  CSyncLock(const CSyncLock&) = delete;
  CSyncLock& operator=(const CSyncLock&) = delete;

  BOOL Enter();
  BOOL Leave();

 private:
  CRITICAL_SECTION m_cs;  // its place in the lock order is documented where the lock is declared
};

// Holds a CSyncLock for its scope.
class CSyncLockGuard {
 public:
  explicit CSyncLockGuard(CSyncLock* pLock) : m_pLock(pLock) { m_pLock->Enter(); }
  ~CSyncLockGuard() { m_pLock->Leave(); }
  CSyncLockGuard(const CSyncLockGuard&) = delete;
  CSyncLockGuard& operator=(const CSyncLockGuard&) = delete;

 private:
  CSyncLock* m_pLock;
};

// Holds a critical section for its scope.
class CScopedLock {
 public:
  explicit CScopedLock(CRITICAL_SECTION* pcs) : m_pcs(pcs) { EnterCriticalSection(m_pcs); }
  ~CScopedLock() { LeaveCriticalSection(m_pcs); }
  CScopedLock(const CScopedLock&) = delete;
  CScopedLock& operator=(const CScopedLock&) = delete;

 private:
  CRITICAL_SECTION* m_pcs;
};

// Takes a critical section that another thread may be holding for a long
// step: when the first try finds it taken, pszBusy is logged (a warning)
// before the wait. Left at the end of the scope.
class CScopedLockAfterTry {
 public:
  CScopedLockAfterTry(CRITICAL_SECTION* pcs, LPCWSTR pszBusy);
  ~CScopedLockAfterTry() { LeaveCriticalSection(m_pcs); }
  CScopedLockAfterTry(const CScopedLockAfterTry&) = delete;
  CScopedLockAfterTry& operator=(const CScopedLockAfterTry&) = delete;
  // Whether another thread held it when the scope began.
  BOOL WasBusy() const { return m_fBusy; }

 private:
  CRITICAL_SECTION* m_pcs;
  BOOL m_fBusy;
};

// Releases a critical section the caller holds (once) for its scope and takes
// it again at the end.
class CScopedUnlock {
 public:
  explicit CScopedUnlock(CRITICAL_SECTION* pcs) : m_pcs(pcs) { LeaveCriticalSection(m_pcs); }
  ~CScopedUnlock() { EnterCriticalSection(m_pcs); }
  CScopedUnlock(const CScopedUnlock&) = delete;
  CScopedUnlock& operator=(const CScopedUnlock&) = delete;

 private:
  CRITICAL_SECTION* m_pcs;
};

// ---- events ----

// An event created at construction; the handle stays NULL when creation fails.
class CEvent {
 public:
  CEvent(BOOL fInitialState, BOOL fManualReset, LPCWSTR pszName, LPSECURITY_ATTRIBUTES pAttributes);
  virtual ~CEvent();
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  HANDLE GetHandle() const { return m_hEvent; }
  void Set();
  void Reset();

 private:
  HANDLE m_hEvent;
};

// Owner of an event handle, NULL until created.
class CEventHandle {
 public:
  CEventHandle() : m_hEvent(NULL) {}
  virtual ~CEventHandle();
  CEventHandle(const CEventHandle&) = delete;
  CEventHandle& operator=(const CEventHandle&) = delete;

  HANDLE GetHandle() const { return m_hEvent; }

 protected:
  HANDLE m_hEvent;
};

// An event under a name that no other object in the system uses: the prefix
// followed by a counter in lower-case hexadecimal.
class CNamedEvent : public CEventHandle {
 public:
  static const DWORD kMaxName = MAX_PATH;

  CNamedEvent() { m_wszName[0] = 0; }
  ~CNamedEvent() override = default;

  // The counter starts at an unpredictable value (the tick count mixed with
  // random bits), so that another process cannot guess the name in advance.
  BOOL Create(BOOL fManualReset, BOOL fInitialState, LPCWSTR pszPrefix);
  // The same with a given first counter value; each name already taken moves
  // the counter on by one.
  BOOL CreateFrom(BOOL fManualReset, BOOL fInitialState, LPCWSTR pszPrefix, DWORD dwFirstCounter);

  BOOL IsValid() const { return m_hEvent != NULL; }
  void Set();
  void Reset();
  LPCWSTR GetName() const { return m_wszName; }

  // The first counter value Create uses.
  static DWORD NewNameCounter();

 private:
  WCHAR m_wszName[kMaxName];
};

// ---- start-up rendezvous ----

// A launching thread waits at the checkpoint until the threads it started have
// reported in with Reached.
//
// The checkpoint is reference counted, so that a thread that reports after the
// launcher gave up waiting never reaches a freed object: the creator holds the
// first reference, each started thread is given one (AddRef before it starts)
// and drops it after Reached; the last Release deletes the checkpoint.
class CCheckpoint {
 public:
  CCheckpoint();  // one reference, held by the caller
  CCheckpoint(const CCheckpoint&) = delete;
  CCheckpoint& operator=(const CCheckpoint&) = delete;

  BOOL Init(DWORD dwExpected);
  void Reached();
  BOOL Wait(DWORD dwTimeout);

  LONG AddRef();
  LONG Release();

 private:
  ~CCheckpoint();

  LONG m_lRefs;
  DWORD m_dwArrivals;
  CRITICAL_SECTION m_cs;  // innermost; guards the arrivals, the expected count, the flag and the event
  HANDLE m_hEvent;
  DWORD m_dwExpected;
  bool m_fInited;
};

// Polls `hEvent` every 500 ms until it is found not signalled: 0 then,
// WAIT_TIMEOUT when it stayed signalled for dwTimeout ms, or the wait's failure value.
DWORD WaitForEventClear(HANDLE hEvent, DWORD dwTimeout);
