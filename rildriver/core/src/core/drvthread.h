// Starting and joining the driver's own threads.
#pragma once

#include <windows.h>

// How long a join waits before it reports a thread that does not stop.
#define RIL_THREAD_JOIN_REPORT_MS 10000u

// CreateThread for every thread the driver starts; NULL when it cannot start.
HANDLE CreateDriverThread(LPTHREAD_START_ROUTINE pfnStart, LPVOID pvParam, LPDWORD pdwThreadId);

// Waits until the thread has ended (its cancel event must be set), closes the
// handle and clears it. A thread still running after RIL_THREAD_JOIN_REPORT_MS
// is reported and waited for further: nothing it uses may be freed before it ends.
void JoinDriverThread(HANDLE* phThread, LPCWSTR pszName);

// Driver threads started and not yet ended (for tests and the unload check).
LONG RilLiveDriverThreads();
// Called by every driver thread just after its procedure returned (tests); NULL clears.
typedef void (*PFN_RILTHREADENDED)(void);
void RilSetThreadEndObserver(PFN_RILTHREADENDED pfnObserver);

// ---- fault points for tests ----
enum RilFaultPoint {
  RILFAULT_THREADSTART,  // CreateDriverThread fails
  RILFAULT_RADIOINIT,    // CRadio::Init reports a failure to StartInit
  RILFAULT_COUNT
};
// Arms a fault: after nPassesBefore passes the point fails once. -1 disarms.
void RilFaultArm(RilFaultPoint ePoint, LONG nPassesBefore);
void RilFaultDisarmAll();
// TRUE when the armed fault hits now.
BOOL RilFaultHit(RilFaultPoint ePoint);
