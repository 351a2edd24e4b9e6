// Starting and joining the driver's threads, and the fault points of tests.
#include "drvthread.h"

#include <atomic>
#include <new>

#include <commonkit.h>

namespace {

// Passes left before each fault point fails; -1 when disarmed.
std::atomic<LONG> g_rgnFaultPasses[RILFAULT_COUNT] = {-1, -1};

// Raised before a thread is created and lowered as the last step of DriverThreadProc, so a thread
// that is still starting or finishing is counted too.
std::atomic<LONG> g_lLiveThreads(0);
std::atomic<PFN_RILTHREADENDED> g_pfnThreadEnded(NULL);

struct DriverThreadStart {
  LPTHREAD_START_ROUTINE pfnStart;
  LPVOID pvParam;
};

DWORD DriverThreadProc(LPVOID pVoid) {
  // The start block belongs to the new thread: it is copied to the stack and freed before the
  // procedure runs, which may take as long as the driver lives.
  const DriverThreadStart start = *static_cast<DriverThreadStart*>(pVoid);
  delete static_cast<DriverThreadStart*>(pVoid);
  const DWORD dwResult = start.pfnStart(start.pvParam);
  // The observer runs before the count falls, so it still finds its own thread in
  // RilLiveDriverThreads.
  if (PFN_RILTHREADENDED pfnEnded = g_pfnThreadEnded.load()) pfnEnded();
  --g_lLiveThreads;
  return dwResult;
}

}  // namespace

void RilFaultArm(RilFaultPoint ePoint, LONG nPassesBefore) {
  if (ePoint < 0 || ePoint >= RILFAULT_COUNT) return;
  g_rgnFaultPasses[ePoint].store(nPassesBefore < 0 ? -1 : nPassesBefore);
}

void RilFaultDisarmAll() {
  for (auto& passes : g_rgnFaultPasses) passes.store(-1);
}

BOOL RilFaultHit(RilFaultPoint ePoint) {
  if (ePoint < 0 || ePoint >= RILFAULT_COUNT) return FALSE;
  std::atomic<LONG>& passes = g_rgnFaultPasses[ePoint];
  LONG n = passes.load();
  // A failed exchange reloads n, so racing callers each use up a different pass. Armed with 2, the
  // calls take 2 to 1, 1 to 0, then 0 to -1, and only that third call returns TRUE.
  while (n >= 0) {
    // 0 fails this pass and disarms; a positive count is used up one pass at a time.
    const LONG next = n == 0 ? -1 : n - 1;
    if (passes.compare_exchange_weak(n, next)) return n == 0;
  }
  return FALSE;
}

LONG RilLiveDriverThreads() { return g_lLiveThreads.load(); }

void RilSetThreadEndObserver(PFN_RILTHREADENDED pfnObserver) { g_pfnThreadEnded.store(pfnObserver); }

HANDLE CreateDriverThread(LPTHREAD_START_ROUTINE pfnStart, LPVOID pvParam, LPDWORD pdwThreadId) {
  if (RilFaultHit(RILFAULT_THREADSTART)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
  }
  DriverThreadStart* pStart = new (std::nothrow) DriverThreadStart{pfnStart, pvParam};
  if (!pStart) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
  }
  // Counted before CreateThread, because a short thread could end, and lower the count, before
  // that call returns.
  ++g_lLiveThreads;
  HANDLE hThread = CreateThread(NULL, 0, DriverThreadProc, pStart, 0, pdwThreadId);
  if (!hThread) {
    --g_lLiveThreads;
    // No thread took the block over, so it is freed here.
    delete pStart;
  }
  return hThread;
}

void JoinDriverThread(HANDLE* phThread, LPCWSTR pszName) {
  if (!phThread || !*phThread) return;
  if (WaitForSingleObject(*phThread, RIL_THREAD_JOIN_REPORT_MS) == WAIT_TIMEOUT) {
    KWLOG_C(u"%s thread has not stopped within %u ms; waiting for it", pszName, RIL_THREAD_JOIN_REPORT_MS);
    WaitForSingleObject(*phThread, INFINITE);
  }
  CloseHandle(*phThread);
  *phThread = NULL;
}
