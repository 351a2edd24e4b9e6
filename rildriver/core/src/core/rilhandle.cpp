// CRilHandle: construction, start-up, thread launch and orderly destruction.
#include "rilhandle.h"

#include <new>

#include <commonkit.h>

#include "command.h"
#include "drvthread.h"
#include "instance.h"
#include "monitor.h"
#include "radio.h"
#include "regquery.h"
#include "rildrv.h"
#include "session.h"
#include "rildefs.h"

// The constructor claims the device pointer, LaunchThreads fills the two queue pointers, and
// FreeLaunchObjects takes the queues out again before deleting them.
std::atomic<CRilHandle*> g_GlobalRILHandle(NULL);
std::atomic<CSignaledQueue<CCommand*>*> g_pCmdQ(NULL);
std::atomic<CSignaledQueue<VekNotifyVariant*>*> g_pModemNotifyQ(NULL);
std::list<CCommand*> g_arrWaitingCommands;

namespace {

// Threads that report to the launch checkpoint: command, response, RIL-NDIS.
const DWORD kLaunchedThreads = 3;
// Real-time priority of the initialisation thread (scale 0 to 255).
const int kInitThreadPriority = 100;

// Passed to Enum by the destructor to free the clients; the list object itself is deleted
// separately afterwards.
BOOL DeleteInstance(CRilInstanceHandle* pInstance, void* /*pContext*/) {
  delete pInstance;
  return FALSE;
}

}  // namespace

// Creates only the locks and default values and registers the object; events, CRadio, queues and
// threads come later, from StartInit. The time-outs set here are what remains when the registry
// has no usable value.
CRilHandle::CRilHandle()
    : m_hMdmLowResetEvent(NULL),
      m_hCancelEvent(NULL),
      m_hResumeEvent(NULL),
      m_hInitEvent(NULL),
      m_hCmdThread(NULL),
      m_hReadThread(NULL),
      m_dwCmdThreadID(0),
      m_dwReadThreadID(0),
      m_pLaunchCheckpoint(NULL),
      m_pMonitor(NULL),
      m_pInstances(NULL),
      m_pOwnInstance(NULL),
      m_lNextCmdID(1),
      m_rgpAPIInfo(),
      m_fInited(FALSE),
      m_lCurrentAPIID(-1),
      m_fSuspended(FALSE),
      m_pRadio(NULL),
      m_nCarrierIndex(0),
      m_nPreviousCarrierIndex(0),
      m_fSessionOpen(FALSE),
      m_fUnattendedMode(FALSE),
      m_dwTimeoutCmdInit(20000),
      m_dwTimeoutCmdNoOp(10000),
      m_dwTimeoutCmdOnline(10000),
      m_dwTimeoutAPIDefault(RIL_TIMEOUT_API_DEFAULT_MS),
      m_dwTimeoutDTRDrop(5000),
      m_dwTimeoutWaitForInit(20000),
      m_hNdisThread(NULL),
      m_dwNdisThreadID(0),
      m_rghInitThreads() {
  InitializeCriticalSection(&m_csMain);
  InitializeCriticalSection(&m_csState);
  InitializeCriticalSection(&m_csCmdID);
  InitializeCriticalSection(&m_csWaitingList);
  InitializeCriticalSection(&m_csNdis);
  InitializeCriticalSection(&m_csPlatform);
  InitializeCriticalSection(&m_csThreads);
  KWLOG_T(u"CRilHandle::CRilHandle");
  CRilHandle* pExpected = NULL;
  // Claims the global only while it is NULL. With a device already registered, the exchange fails,
  // the first one stays in place and the assertion reports it.
  if (!g_GlobalRILHandle.compare_exchange_strong(pExpected, this)) {
    TBD_Assert(false, u"ASSERTION FAILURE: ===>g_GlobalRILHandle == NULL", KW_FILE, __LINE__);
  }
  m_VekOrloDll.Initialize();
}

// Goes from users to what they use: threads, session, monitor, radio, queues, parked commands,
// clients, and last the locks, which the earlier steps still take.
CRilHandle::~CRilHandle() {
  KWLOG_C(u"CRilHandle::~CRilHandle");
  // Every thread the device started ends before anything it uses is freed.
  // The main lock is not held meanwhile: the modem session code on those
  // threads takes it.
  StopThreads();
  // A session still open goes before the bridge it registered with.
  EndModemSession(this);
  delete m_pMonitor;
  m_pMonitor = NULL;

  {
    CScopedLock lock(&m_csMain);
    delete m_pRadio;
    m_pRadio = NULL;
    // Deletes the commands still queued, so this must come before the client instances and the
    // driver's own instance are freed.
    FreeLaunchObjects();

    // Parked commands belong to the waiting list; they are deleted after its
    // lock is released (deleting takes the global lock).
    std::list<CCommand*> parked;
    {
      CScopedLock waitingLock(&m_csWaitingList);
      // The swap empties the shared list in one step, so the lock is not held while the commands
      // are deleted.
      parked.swap(g_arrWaitingCommands);
    }
    for (CCommand* pCmd : parked) delete pCmd;

    if (m_pInstances) {
      m_pInstances->Enum(DeleteInstance, NULL);
      delete m_pInstances;
      m_pInstances = NULL;
    }
    // Every command is gone by now, the driver's own ones too.
    delete m_pOwnInstance;
    m_pOwnInstance = NULL;

    if (m_hInitEvent) CloseHandle(m_hInitEvent);
    m_hInitEvent = NULL;
    if (m_hMdmLowResetEvent) CloseHandle(m_hMdmLowResetEvent);
    m_hMdmLowResetEvent = NULL;
    // Slots that were never filled are NULL, and deleting NULL does nothing.
    for (APIINFO*& pInfo : m_rgpAPIInfo) {
      delete pInfo;
      pInfo = NULL;
    }
    // The platform's unattended-mode request is not left behind with the driver.
    SetUnattendedMode(FALSE);
    m_fInited = FALSE;
  }

  DeleteCriticalSection(&m_csThreads);
  DeleteCriticalSection(&m_csPlatform);
  DeleteCriticalSection(&m_csNdis);
  DeleteCriticalSection(&m_csWaitingList);
  DeleteCriticalSection(&m_csCmdID);
  DeleteCriticalSection(&m_csState);
  DeleteCriticalSection(&m_csMain);
  CRilHandle* pSelf = this;
  // Clears the global only if it points to this object, so a device that never won the claim in
  // the constructor leaves the registered one alone.
  g_GlobalRILHandle.compare_exchange_strong(pSelf, NULL);
  // m_VekOrloDll goes last, with the object.
}

// Prepares under the main lock, then launches the threads without it. TRUE means the threads are
// running, not that the modem is ready: FinishInit sets m_fInited when the bring-up ends.
BOOL CRilHandle::StartInit() {
  KWLOG_T(u"CRilHandle::StartInit");
  BOOL fOk = FALSE;
  {
    // The threads started below take the main lock: it is not held while they
    // are launched or stopped.
    CScopedLock lock(&m_csMain);
    if (m_fInited) {
      KWLOG_T(u"StartInit! m_fInited = %d", (int)m_fInited.load());
      return TRUE;
    }
    fOk = PrepareStart();
  }
  if (fOk) fOk = LaunchThreads();
  if (fOk) {
    SetUnattendedMode(TRUE);
    // Without its initialisation thread the modem would never come up: that
    // start-up has failed.
    if (!LaunchInitThread()) {
      TBD_Assert(false, u"ASSERTION FAILURE: ===>hDummy != NULL", KW_FILE, __LINE__);
      fOk = FALSE;
    }
  }
  if (!fOk) {
    // Threads first: nothing they use may go while they run.
    StopThreads();
    CScopedLock lock(&m_csMain);
    delete m_pRadio;
    m_pRadio = NULL;
    if (m_hInitEvent) CloseHandle(m_hInitEvent);
    m_hInitEvent = NULL;
    if (m_hMdmLowResetEvent) CloseHandle(m_hMdmLowResetEvent);
    m_hMdmLowResetEvent = NULL;
  }
  return fOk;
}

// Runs under the main lock. The first step that fails returns FALSE at once; StartInit then frees
// CRadio and closes the two events made here.
BOOL CRilHandle::PrepareStart() {
  // Time-outs; a value is taken only when it reads as 4 bytes.
  const struct {
    LPCWSTR pszName;
    DWORD* pdwValue;
  } rgTimeouts[] = {
      {u"TimeoutCmdInit", &m_dwTimeoutCmdInit},     {u"TimeoutCmdNoOp", &m_dwTimeoutCmdNoOp},
      {u"TimeoutCmdOnline", &m_dwTimeoutCmdOnline}, {RIL_TIMEOUT_API_DEFAULT_VALUE, &m_dwTimeoutAPIDefault},
      {u"TimeoutDTRDrop", &m_dwTimeoutDTRDrop},     {u"TimeoutWaitForInit", &m_dwTimeoutWaitForInit},
  };
  for (const auto& timeout : rgTimeouts) {
    DWORD dwValue = 0;
    // A missing value leaves the constructor's default: without TimeoutCmdInit in the registry,
    // m_dwTimeoutCmdInit stays 20000 ms.
    if (QueryRegistryDWORD(HKEY_LOCAL_MACHINE, RIL_REGISTRY_KEY, timeout.pszName, &dwValue)) *timeout.pdwValue = dwValue;
  }

  DWORD dwNetworkType = 0;
  // Must be read before the feature word below, which tests the network type. If the read fails,
  // the global keeps the value it had.
  if (QueryRegistryDWORD(HKEY_LOCAL_MACHINE, RIL_REGISTRY_KEY, u"NetworkType", &dwNetworkType)) {
    g_dwNetworkType = dwNetworkType;
  } else {
    KWLOG_C(u"Failed to read NetworkType reg key, error = %d", GetLastError());
  }
  KWLOG_C(u"g_dwNetworkType = %d", g_dwNetworkType.load());

  DWORD dwFeatures = 0;
  // A failed query clears the whole word, so no feature bit is set, not even the two that a GSM
  // network adds.
  if (!GetCellularFeatures(0xFFFFFFFFu, &dwFeatures)) {
    dwFeatures = 0;
  } else if (g_dwNetworkType == NETWORKTYPE_GSM) {
    dwFeatures |= RIL_FEATURE_SIMCMD | RIL_FEATURE_LOCKING;
  }
  g_dwDriverFeatures = dwFeatures;

  // Manual-reset, so every waiter gets through once a bring-up has ended, until ResetInit resets
  // it.
  m_hInitEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
  if (!m_hInitEvent) {
    KWLOG_C(u"StartInit! m_hInitEvent = %d", (DWORD)(DWORD_PTR)m_hInitEvent);
    return FALSE;
  }
  // The event is named: if it already exists, the call opens that event in its current state and
  // ignores the manual-reset and initial-state arguments.
  m_hMdmLowResetEvent = CreateEventW(NULL, TRUE, FALSE, RIL_MODEM_PRESENT_EVENT);
  if (!m_hMdmLowResetEvent) {
    KWLOG_C(u"StartInit! m_hMdmLowResetEvent = 0x%x", (DWORD)(DWORD_PTR)m_hMdmLowResetEvent);
    return FALSE;
  }
  m_pRadio = new (std::nothrow) CRadio(this);
  if (!m_pRadio) {
    KWLOG_C(u"StartInit! m_pRadio = 0x%x", (DWORD)(DWORD_PTR)m_pRadio);
    return FALSE;
  }
  HRESULT hr = m_pRadio->Init();
  // A hit here turns a successful Init into a failure, so start-up takes the same error path as a
  // real one.
  if (RilFaultHit(RILFAULT_RADIOINIT)) hr = E_FAIL;
  if (FAILED(hr)) {
    KWLOG_C(u"StartInit: ERROR: Failed to init CRadio!");
    return FALSE;
  }
  m_pInstances = new (std::nothrow) CLinkedList<CRilInstanceHandle>();
  if (!m_pInstances) {
    KWLOG_C(u"StartInit! m_pInstances = 0x%x", (DWORD)(DWORD_PTR)m_pInstances);
    return FALSE;
  }
  // A failed start does not free this instance, so a later attempt reuses it. The member is set
  // only after Init and MarkDriverOwn, so GetOwnInstance cannot return a half-made one.
  if (!m_pOwnInstance) {
    CRilInstanceHandle* pOwn = new (std::nothrow) CRilInstanceHandle();
    if (!pOwn || !pOwn->Init(this)) {
      KWLOG_C(u"StartInit! the driver's own instance could not be made");
      delete pOwn;
      return FALSE;
    }
    pOwn->MarkDriverOwn();
    m_pOwnInstance = pOwn;
  }
  KWLOG_T(u"CRilHandle::StartInit : VSP is opened successfully");
  return TRUE;
}

// Events, queues and checkpoint are made before any thread that uses them. Each failed step breaks
// out to the single clean-up at the end.
BOOL CRilHandle::LaunchThreads() {
  KWLOG_T(u"CRilHandle::LaunchThreads");
  BOOL fOk = FALSE;
  do {
    // Manual-reset lets one SetEvent stop every thread, including one that starts waiting later.
    // The resume event is auto-reset, so each set releases one waiter.
    m_hCancelEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    m_hResumeEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    if (!m_hCancelEvent || !m_hResumeEvent) break;

    CSignaledQueue<CCommand*>* pCmdQ = new (std::nothrow) CSignaledQueue<CCommand*>();
    // Stored before it is checked, so that a queue made without its event is still found and
    // deleted by FreeLaunchObjects.
    g_pCmdQ = pCmdQ;
    CSignaledQueue<VekNotifyVariant*>* pNotifyQ = new (std::nothrow) CSignaledQueue<VekNotifyVariant*>();
    ExchangeModemNotifyQueue(pNotifyQ);
    if (!pCmdQ || !pNotifyQ || !pCmdQ->GetEvent() || !pNotifyQ->GetEvent()) break;

    m_pLaunchCheckpoint = new (std::nothrow) CCheckpoint();
    if (!m_pLaunchCheckpoint || !m_pLaunchCheckpoint->Init(kLaunchedThreads)) break;

    m_hCmdThread = CreateDriverThread(CmdThreadProc, this, &m_dwCmdThreadID);
    if (!m_hCmdThread) break;
    m_hReadThread = CreateDriverThread(ReadThreadProc, this, &m_dwReadThreadID);
    if (!m_hReadThread) break;
    if (!NdisInit()) break;

    // All three threads must report within RIL_LAUNCH_WAIT_MS (10000 ms). If only two do, the
    // launch fails and the running ones are stopped.
    if (!m_pLaunchCheckpoint->Wait(RIL_LAUNCH_WAIT_MS)) break;
    KWLOG_T(u"CRilHandle::LaunchThreads : Launched threads reached ckeckpoint");
    fOk = TRUE;
  } while (false);

  if (!fOk) {
    KWLOG_C(u"CRilHandle::LaunchThreads failed");
    // The threads use the queues and events, so they must have ended before FreeLaunchObjects
    // runs.
    StopThreads();
    FreeLaunchObjects();
  }
  return fOk;
}

// Signals cancel once, then joins each thread in turn. The caller must not hold the main lock,
// which those threads may be waiting for. After a failed launch it runs again from StartInit and
// from the destructor, so it has to cope with members already cleared.
void CRilHandle::StopThreads() {
  if (m_hCancelEvent) SetEvent(m_hCancelEvent);
  JoinDriverThread(&m_hCmdThread, u"Command");
  m_dwCmdThreadID = 0;
  JoinDriverThread(&m_hReadThread, u"Response");
  m_dwReadThreadID = 0;
  JoinInitThreads();
  // The end of a data call closes the packet path's contexts: the radio's
  // connect wait and dormancy poll, woken by the same stop, end before it goes.
  if (m_pRadio) m_pRadio->StopDataThreads();
  NdisDeinit();
}

// Call only after StopThreads. Each member is cleared as it is freed, so a second call finds
// nothing to do.
void CRilHandle::FreeLaunchObjects() {
  if (m_pLaunchCheckpoint) m_pLaunchCheckpoint->Release();
  m_pLaunchCheckpoint = NULL;

  // What is still queued has no one left to take it.
  if (CSignaledQueue<CCommand*>* pCmdQ = g_pCmdQ.exchange(NULL)) {
    while (CCommand* pCmd = pCmdQ->Get()) delete pCmd;
    // The exchange took the pointer out of the global before the queue was drained, so later
    // readers of the global find NULL rather than a dying queue.
    delete pCmdQ;
  }
  if (CSignaledQueue<VekNotifyVariant*>* pNotifyQ = ExchangeModemNotifyQueue(NULL)) {
    while (VekNotifyVariant* pRecord = pNotifyQ->Get()) delete pRecord;
    delete pNotifyQ;
  }

  if (m_hCancelEvent) CloseHandle(m_hCancelEvent);
  m_hCancelEvent = NULL;
  if (m_hResumeEvent) CloseHandle(m_hResumeEvent);
  m_hResumeEvent = NULL;
}

BOOL CRilHandle::LaunchInitThread() {
  CScopedLock lock(&m_csThreads);
  // The check and the storing of the handle share one hold of m_csThreads. A launch that passed
  // before the cancel was set has its handle stored before JoinInitThreads can look; a later one
  // sees the cancel and gives up.
  if (!m_hCancelEvent || FCancelSet()) return FALSE;
  DWORD iFree = kMaxInitThreads;
  for (DWORD i = 0; i < kMaxInitThreads; ++i) {
    HANDLE& hThread = m_rghInitThreads[i];
    // A zero wait only polls: WAIT_OBJECT_0 means the thread has ended, so its handle is closed
    // and the slot becomes free.
    if (hThread && WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0) {
      CloseHandle(hThread);
      hThread = NULL;
    }
    // Keeps the first free slot but goes on through the array to close other ended handles. If
    // slots 0 and 2 have both ended, iFree is 0 and slot 2 is emptied too. A value still at
    // kMaxInitThreads means all eight are running.
    if (!hThread && iFree == kMaxInitThreads) iFree = i;
  }
  if (iFree == kMaxInitThreads) {
    KWLOG_C(u"LaunchInitThread: too many initialisation threads still running");
    return FALSE;
  }
  HANDLE hThread = CreateDriverThread(InitThreadProc, this, NULL);
  if (!hThread) return FALSE;
  CeSetThreadPriority(hThread, kInitThreadPriority);
  m_rghInitThreads[iFree] = hThread;
  return TRUE;
}

// Takes one handle per pass under the lock and joins it after releasing it, so an ending thread
// that needs m_csThreads cannot deadlock with the join. Clearing the slot makes this loop the
// handle's only owner.
void CRilHandle::JoinInitThreads() {
  for (;;) {
    HANDLE hThread = NULL;
    {
      CScopedLock lock(&m_csThreads);
      for (HANDLE& h : m_rghInitThreads) {
        if (h) {
          hThread = h;
          h = NULL;
          break;
        }
      }
    }
    if (!hThread) return;
    JoinDriverThread(&hThread, u"Initialisation");
  }
}

void CRilHandle::FinishInit(BOOL fSucceeded) {
  // A reported success counts only while the modem session is still open; otherwise the failure
  // branch runs.
  if (fSucceeded && IsModemInitialized()) {
    KWLOG_T(u"CRilHandle::FinishInit : Module initialization succeeded!");
    m_fInited = TRUE;
    DWORD dwReadyState;
    {
      CScopedLock lock(&m_csPlatform);
      // fetch_or returns the word as it was before, so the bit is added again: from an old word of
      // 0, OnModemReady would otherwise be given 0 without the new bit.
      dwReadyState = g_dwReadyState.fetch_or(RIL_READYSTATE_INITIALIZED) | RIL_READYSTATE_INITIALIZED;
      PublishReadyState();
    }
    if (m_pRadio) m_pRadio->OnModemReady(dwReadyState);
    SetUnattendedMode(TRUE);
    if (m_pRadio) m_pRadio->ResumeModem(0);
    SetSuspendFlag(FALSE);
  } else {
    KWLOG_C(u"CRilHandle::FinishInit : Module failed initialization!");
    m_fInited = FALSE;
    UpdateReadyState(0, TRUE);
  }
  // Set last and on both outcomes, so waiters are released after a failure too and find the final
  // state. They must check IsInited to tell success from failure.
  if (m_hInitEvent) SetEvent(m_hInitEvent);
}

BOOL CRilHandle::ResetInit() {
  // Reset before the session is closed, so new waiters block until the next FinishInit instead of
  // passing on the previous result.
  if (m_hInitEvent) ResetEvent(m_hInitEvent);
  m_fInited = FALSE;
  return DeInitializeVEK(this, TRUE);
}

// Returns NULL before PrepareStart has made CRadio and after a failed start; it only logs this, so
// callers must check.
CRadio* CRilHandle::GetRadio() const {
  if (!m_pRadio) KWLOG_C(u"Radio Handle NULL");
  return m_pRadio;
}
