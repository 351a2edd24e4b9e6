// The phone-state record of the arbitration (`CStateMachineMgr`): what the
// admission needs to know of calls, packet data, service and activation.
// The main window's handlers fill it from the RIL client's messages; the
// worker reads it. Every field is read and written under the record's lock.
#pragma once

#include <windows.h>

namespace linkwarden {

enum ECallStatus : DWORD {
  kCallStatusNone = 0,
  kCallStatusVoice = 1,
  kCallStatusPacketData = 2,
  kCallStatusVoiceAndData = 3,
  kCallStatusFax = 4,
};

enum EPacketDataState : DWORD {
  kPacketDataNone = 0,
  kPacketDataDormant = 1,
  kPacketDataActive = 2,
};

class CStateMachineMgr {
 public:
  // `dwKillSync`: maker-root "KillActiveSync4IOTA".
  explicit CStateMachineMgr(DWORD dwKillSync);
  ~CStateMachineMgr();
  CStateMachineMgr(const CStateMachineMgr&) = delete;
  CStateMachineMgr& operator=(const CStateMachineMgr&) = delete;

  DWORD GetServiceState();  // 1 in service (home registration)
  void SetServiceState(DWORD dwState);
  BYTE GetActivated();
  void SetActivated(BYTE bActivated);
  BYTE GetWizardLaunchDue();
  void SetWizardLaunchDue(BYTE bDue);
  BYTE GetDeferredProvisioningDue();
  void SetDeferredProvisioningDue(BYTE bDue);
  DWORD GetPacketDataState();
  void SetPacketDataState(DWORD dwState);
  DWORD GetCallStatus();
  void SetCallStatus(DWORD dwStatus);
  DWORD GetNonCriticalErrorCount();
  void SetNonCriticalErrorCount(DWORD dwCount);
  // Adds one launch of the provisioning client; the new count.
  DWORD AddNonCriticalError();
  DWORD GetKillSync();

 private:
  template <typename T>
  T Read(const T& field);
  template <typename T>
  void Write(T& field, T value);

  CRITICAL_SECTION m_cs;
  DWORD m_dwServiceState = 0;
  BYTE m_bActivated = 0;
  BYTE m_bWizardLaunchDue = 0;
  BYTE m_bDeferredProvisioningDue = 0;
  DWORD m_dwPacketDataState = kPacketDataNone;
  DWORD m_dwCallStatus = kCallStatusNone;
  DWORD m_dwNonCriticalErrorCount = 0;
  DWORD m_dwKillSync = 1;
};

}  // namespace linkwarden
