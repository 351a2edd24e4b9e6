// A copy of what linkwarden knows of the phone and the sessions, which the
// program module hands out by name ("Linkwarden_GetState") to the handset's
// tests and run command.
#pragma once

#include <windows.h>

namespace linkwarden {

struct CLinkwardenState {
  DWORD dwCallStatus;        // ECallStatus
  DWORD dwPacketDataState;   // EPacketDataState
  DWORD dwServiceState;      // 1 in service
  DWORD dwPowerState;        // EClientPowerState
  DWORD dwCallType;          // the RIL client's call type
  DWORD dwNonDataCallStatus;
  DWORD dwDataCallStatus;
  DWORD dwNonCriticalErrorCount;
  DWORD dwSessions;  // bit 1 << nId per session
  BOOL bDmModeOn;
  BYTE bActivated;
  BYTE bWizardLaunchDue;
  BYTE bUpdaterMark;
  BYTE bProvisioningMark;
  BYTE bWizardMark;
  BYTE bNumberChangedMark;
  DWORD dwPendingRequests;  // RIL requests waiting for their results
  DWORD dwIssuedRequests;   // RIL requests made since the start
  DWORD dwRefusedRequests;  // RIL requests that could not be made (the list full, the proxy refused)
};

using PFN_LINKWARDEN_GETSTATE = BOOL (*)(CLinkwardenState* pState);

}  // namespace linkwarden
