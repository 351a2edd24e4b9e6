/*
 * Holds a handful of phone-state values behind one critical section, which the constructor creates
 * and the destructor deletes. The getters and setters go through two templates that copy a single
 * field out or in under the lock. Because each call locks for itself, two getters in a row may see
 * values from different moments. A change that depends on the old value needs one lock around both
 * steps, as the increment of the error count has.
 */
#include "statemachine.h"

#include "cslock.h"

namespace linkwarden {

CStateMachineMgr::CStateMachineMgr(DWORD dwKillSync) : m_dwKillSync(dwKillSync) { InitializeCriticalSection(&m_cs); }

CStateMachineMgr::~CStateMachineMgr() { DeleteCriticalSection(&m_cs); }

template <typename T>
T CStateMachineMgr::Read(const T& field) {
  CCsLock lock(m_cs);
  // The result is copied out before the lock's destructor runs, so the caller gets a value of its
  // own and no reference to the guarded field.
  return field;
}

template <typename T>
void CStateMachineMgr::Write(T& field, T value) {
  CCsLock lock(m_cs);
  field = value;
}

DWORD CStateMachineMgr::GetServiceState() { return Read(m_dwServiceState); }
void CStateMachineMgr::SetServiceState(DWORD dwState) { Write(m_dwServiceState, dwState); }
BYTE CStateMachineMgr::GetActivated() { return Read(m_bActivated); }
void CStateMachineMgr::SetActivated(BYTE bActivated) { Write(m_bActivated, bActivated); }
BYTE CStateMachineMgr::GetWizardLaunchDue() { return Read(m_bWizardLaunchDue); }
void CStateMachineMgr::SetWizardLaunchDue(BYTE bDue) { Write(m_bWizardLaunchDue, bDue); }
BYTE CStateMachineMgr::GetDeferredProvisioningDue() { return Read(m_bDeferredProvisioningDue); }
void CStateMachineMgr::SetDeferredProvisioningDue(BYTE bDue) { Write(m_bDeferredProvisioningDue, bDue); }
DWORD CStateMachineMgr::GetPacketDataState() { return Read(m_dwPacketDataState); }
void CStateMachineMgr::SetPacketDataState(DWORD dwState) { Write(m_dwPacketDataState, dwState); }
DWORD CStateMachineMgr::GetCallStatus() { return Read(m_dwCallStatus); }
void CStateMachineMgr::SetCallStatus(DWORD dwStatus) { Write(m_dwCallStatus, dwStatus); }
DWORD CStateMachineMgr::GetNonCriticalErrorCount() { return Read(m_dwNonCriticalErrorCount); }
void CStateMachineMgr::SetNonCriticalErrorCount(DWORD dwCount) { Write(m_dwNonCriticalErrorCount, dwCount); }
DWORD CStateMachineMgr::GetKillSync() { return Read(m_dwKillSync); }

DWORD CStateMachineMgr::AddNonCriticalError() {
  CCsLock lock(m_cs);
  return ++m_dwNonCriticalErrorCount;
}

}  // namespace linkwarden
