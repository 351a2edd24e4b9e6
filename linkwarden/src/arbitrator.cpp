// The admission, the marks and the provisioning launches.
#include "arbitrator.h"

#include "commonkit.h"
#include "cslock.h"
#include "programs.h"
#include "pumpwait.h"

namespace linkwarden {

Arbitrator::Arbitrator(CWinModemStat& modem, const RegisteredMessageSet& messages, CRasApi& ras)
    : m_modem(modem), m_messages(messages), m_ras(ras) {
  InitializeCriticalSection(&m_cs);
  m_dwAutoWizardDisabled = GetSetupGuideDisabled();
  m_hExitThread = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  m_hThreadStopped = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (m_hExitThread == nullptr || m_hThreadStopped == nullptr) KWLOG_C(u"CreateEvent Failed m_hExitThread is null");
  DWORD dwKillSync = 0;
  if (KWAI_GetRegValue(HKEY_CURRENT_USER, u"", u"KillActiveSync4IOTA", dwKillSync) != ERROR_SUCCESS) dwKillSync = 1;
  m_pState = new CStateMachineMgr(dwKillSync);
  m_pSessions = new CSessionManager(messages);
}

Arbitrator::~Arbitrator() {
  StopWorker(kWorkerPassMs);
  if (m_hWorkerThread != nullptr) CloseHandle(m_hWorkerThread);
  delete m_pState;
  delete m_pSessions;
  DeleteCriticalSection(&m_cs);
  if (m_hExitThread != nullptr) CloseHandle(m_hExitThread);
  if (m_hThreadStopped != nullptr) CloseHandle(m_hThreadStopped);
}

void Arbitrator::SetModemName(LPCWSTR pszModemName) {
  CCsLock lock(m_cs);
  m_strModemName = pszModemName != nullptr ? pszModemName : u"";
}

// ---- marks ----

BYTE Arbitrator::GetMark(const BYTE& bMark) {
  CCsLock lock(m_cs);
  return bMark;
}

void Arbitrator::SetMark(BYTE& bMark, BYTE bValue) {
  CCsLock lock(m_cs);
  bMark = bValue;
}

BYTE Arbitrator::GetUpdaterMark() { return GetMark(m_bUpdaterMark); }
void Arbitrator::SetUpdaterMark(BYTE bMark) { SetMark(m_bUpdaterMark, bMark); }
BYTE Arbitrator::GetProvisioningMark() { return GetMark(m_bProvisioningMark); }
void Arbitrator::SetProvisioningMark(BYTE bMark) { SetMark(m_bProvisioningMark, bMark); }
BYTE Arbitrator::GetWizardMark() { return GetMark(m_bWizardMark); }
void Arbitrator::SetWizardMark(BYTE bMark) { SetMark(m_bWizardMark, bMark); }
BYTE Arbitrator::GetNumberChangedMark() { return GetMark(m_bNumberChangedMark); }
void Arbitrator::SetNumberChangedMark(BYTE bMark) { SetMark(m_bNumberChangedMark, bMark); }

// ---- admission ----

DWORD Arbitrator::AdmitClient(int nId) {
  if (!KW_ASSERT(nId >= 0 && nId < kArbitrationClientCount)) return kRcNoMemory;
  if (LookAtPrograms(nId)) {
    // Nothing is done for a tool that is gone: no hang-up, no order to leave,
    // no session that none of its processes would ever end.
    KWLOG_W(u"%s asked before linkwarden found that no process %s runs any more: refused (dwRC = %d)",
            szAppName[nId], kClientExeName[nId], static_cast<int>(kRcRequesterEnded));
    return kRcRequesterEnded;
  }
  DWORD dwRC = GetCallStatus(nId);
  if (dwRC != kRcAdmitted) return dwRC;
  dwRC = m_pSessions->Check(nId);
  if (dwRC != kRcAdmitted) return dwRC;
  CCsLock lock(m_cs);
  return m_pSessions->Create(nId) ? kRcAdmitted : kRcNoMemory;
}

BOOL Arbitrator::EndSession(int nId) { return m_pSessions->EndSession(nId); }

BYTE* Arbitrator::MarkOfLocked(int nId) {
  switch (nId) {
    case kClientIota:
      return &m_bProvisioningMark;
    case kClientSetupGuide:
      return &m_bWizardMark;
    case kClientUpdater:
      return &m_bUpdaterMark;
    default:
      return nullptr;  // handsetkit sets none
  }
}

DWORD Arbitrator::RunningProgramsLocked() {
  return RunningPrograms(kClientExeName, kArbitrationClientCount, ESnapshotFailure::Running);
}

void Arbitrator::NoteProgramLocked(int nId, bool bRuns) {
  if (bRuns) {
    m_rgbProgramSeen[nId] = true;
    m_rgbEndNoticeQueued[nId] = false;  // this process may ask after a notice queued before
    return;
  }
  if (!m_rgbProgramSeen[nId] || m_rgbEndNoticeQueued[nId]) return;
  // The notice goes behind the requests queued so far: those may come from
  // the process that ended, the ones after it cannot.
  const DWORD dwNotice = ++m_rgdwEndNotice[nId];
  const HWND hMain = m_modem.MainWindow();
  if (hMain != nullptr &&
      PostMessageW(hMain, WM_ARBITRATION_PROGRAM_ENDED, static_cast<WPARAM>(nId), static_cast<LPARAM>(dwNotice))) {
    m_rgbEndNoticeQueued[nId] = true;
  } else {
    m_rgbProgramSeen[nId] = false;  // no queue whose order could tell
  }
}

void Arbitrator::OnProgramEndedNotice(WPARAM wParam, LPARAM lParam) {
  if (wParam >= static_cast<WPARAM>(kArbitrationClientCount)) return;
  const int nId = static_cast<int>(wParam);
  CCsLock lock(m_cs);
  if (!m_rgbEndNoticeQueued[nId] || m_rgdwEndNotice[nId] != static_cast<DWORD>(lParam)) return;
  m_rgbEndNoticeQueued[nId] = false;
  m_rgbProgramSeen[nId] = false;
}

void Arbitrator::NotePrograms() {
  CCsLock lock(m_cs);
  const DWORD dwRunning = RunningProgramsLocked();
  for (int nId = 0; nId < kArbitrationClientCount; ++nId) NoteProgramLocked(nId, (dwRunning >> nId) & 1);
}

void Arbitrator::NoteToolRuns(int nId) {
  CCsLock lock(m_cs);
  m_rgbToolRan[nId] = true;
  NoteProgramLocked(nId, true);
}

void Arbitrator::EndSessionsOfEndedTools() { LookAtPrograms(-1); }

bool Arbitrator::LookAtPrograms(int nAsker) {
  bool bAskerEnded = false;
  {
    CCsLock lock(m_cs);
    const DWORD dwRunning = RunningProgramsLocked();
    for (int nId = 0; nId < kArbitrationClientCount; ++nId) {
      const bool bRuns = ((dwRunning >> nId) & 1) != 0;
      NoteProgramLocked(nId, bRuns);
      BYTE* pbMark = MarkOfLocked(nId);
      const bool bSession = m_pSessions->HasSession(nId);
      const bool bHeld = bSession || (pbMark != nullptr && *pbMark != 0);
      if (bHeld && bRuns) {
        m_rgbToolRan[nId] = true;
      } else if (bHeld && m_rgbToolRan[nId]) {
        // (A tool of another name asked in the client's name, m_rgbToolRan
        // clear: it keeps what it was given until its end message.)
        KWLOG_W(u"Session and mark of %s given back: no process %s runs any more", szAppName[nId],
                kClientExeName[nId]);
        if (bSession) m_pSessions->EndSession(nId);
        // No more idle-timer resets or orders to leave for it. The flag
        // stays: a mark its admission sets after this look goes on the next.
        if (pbMark != nullptr) *pbMark = 0;
      }
      if (nId != nAsker) continue;
      // The request, after what ended tools held has gone.
      if (bRuns) {
        m_rgbToolRan[nId] = true;
      } else if (m_rgbProgramSeen[nId]) {
        bAskerEnded = true;  // posted before the notice of its program's end
      } else if (!m_pSessions->HasSession(nId) && (pbMark == nullptr || *pbMark == 0)) {
        m_rgbToolRan[nId] = false;  // a tool of another name asks, and nothing is held
      }
    }
  }
  StopUnheldDmMode();
  return bAskerEnded;
}

void Arbitrator::StopUnheldDmMode() {
  if (!m_modem.IsDMModeOn() || GetUpdaterMark() || m_pSessions->HasSession(kClientUpdater)) return;
  // A start or stop still waiting for its result is left to finish first.
  if (m_modem.StopDMModeWhenSettled()) KWLOG_W(u"DM mode is on and no updater holds it: leaving DM mode");
}

DWORD Arbitrator::GetCallStatus(int nId) {
  DWORD dwRC = kRcAdmitted;
  if (m_modem.PowerState() == kPowerOff && nId != kClientUpdater) {
    KWLOG_T(u"Phone is off,can't start %s", szAppName[nId]);
    dwRC = kRcPhoneOff;
  }
  const DWORD dwCallStatus = m_pState->GetCallStatus();
  switch (nId) {
    case kClientHandsetKit:
      return dwRC;
    case kClientSetupGuide:
      // The wizard is admitted whatever the phone does.
      if (dwCallStatus == kCallStatusNone) {
        KWLOG_T(u"NOT_IN_CALL, CallStatus = %d", static_cast<int>(dwCallStatus));
      } else if (dwCallStatus == kCallStatusVoice) {
        KWLOG_T(u"In a voice  call,  CallStatus = %d", static_cast<int>(dwCallStatus));
      } else if (dwCallStatus == kCallStatusVoiceAndData) {
        KWLOG_T(u"In a  Voice&Data call,  CallStatus = %d", static_cast<int>(dwCallStatus));
      } else {
        KWLOG_T(u"In a Data call , Unable to start %s application ", szAppName[nId]);
      }
      return kRcAdmitted;
    case kClientIota:
      if (m_pState->GetKillSync() != 0) {
        HWND hSync = FindWindowW(u"ReplLog", u"ReplLog");
        if (hSync != nullptr) {
          PostMessageW(hSync, WM_CLOSE, 0, 0);
          for (int nCheck = 0; nCheck < kSyncWindowChecks; ++nCheck) {
            hSync = FindWindowW(u"ReplLog", u"ReplLog");
            if (hSync == nullptr) break;
            // On the main window's thread the pause serves what the RIL
            // client sends it (a call that starts now is recorded).
            ServeSentMessagesFor(m_modem.MainWindow(), kSyncWindowPauseMs);
            // A tool that asks meanwhile is seen while it runs.
            NotePrograms();
          }
          if (hSync != nullptr) {
            KWLOG_C(u"Cannot kill ActiveSync");
            dwRC = kRcSyncWindowOpen;
          }
        }
      }
      if (dwRC != kRcAdmitted) return dwRC;
      if (!m_pState->GetActivated()) {
        KWLOG_T(u"Phone is not activated");
        return kRcNotActivated;
      }
      break;
    default:
      break;
  }

  // The call rules, for the provisioning client and the updater, on the call
  // status as it is now (it may have changed during the pauses above).
  switch (m_pState->GetCallStatus()) {
    case kCallStatusNone:
      KWLOG_T(u"GetCallStatus(): NOT_IN_CALL");
      return dwRC;
    case kCallStatusVoice:
      KWLOG_T(u"GetCallStatus(): VOICE_CALL");
      return kRcVoiceCall;
    case kCallStatusVoiceAndData:
      KWLOG_T(u"GetCallStatus(): VOICE_DATA_CALL");
      return kRcVoiceAndDataCall;
    default:
      break;
  }
  if (m_pState->GetPacketDataState() == kPacketDataDormant) {
    KWLOG_T(u"In a dormant state, Disconnect User Data Call and allow app run");
    if (HangUpActiveDataCall()) {
      m_pState->SetCallStatus(kCallStatusNone);
      m_pState->SetPacketDataState(kPacketDataNone);
      return dwRC;
    }
    KWLOG_T(u"Unable to Disconnect the user Data call. HangUpActiveDataCall() returned False.");
    return kRcDormantNotHungUp;
  }
  KWLOG_T(u"In an active Data call , Unable to start %s application ", szAppName[nId]);
  return dwRC;
}

BOOL Arbitrator::HangUpActiveDataCall() {
  std::u16string strModemName;
  {
    CCsLock lock(m_cs);
    strModemName = m_strModemName;
  }
  return m_ras.HangUpActiveDataCall(strModemName.c_str());
}

// ---- provisioning ----

void Arbitrator::LaunchProvisioning(int nMode) {
  if (nMode == 1 || nMode == 2) return;
  if (nMode == kProvisioningDeferred) {
    if (IsProcessRunning(u"airsetup.exe", ESnapshotFailure::NotRunning)) {
      KWLOG_T(u"IOTA is running, better luck next time");
      return;
    }
    if (StartProgram(u"\\Windows\\airsetup.exe", u"aal")) {
      m_pState->SetDeferredProvisioningDue(0);
      NoteToolRuns(kClientIota);
      SetProvisioningMark(1);
    } else {
      KWLOG_C(u"Unable to start Deferred Provisioning Process");
    }
    KWLOG_T(u"Non Critical Error Count is %d", static_cast<int>(m_pState->AddNonCriticalError()));
    return;
  }
  // Client-initiated (mode 0 and any mode above 3).
  HangUpActiveDataCall();
  if (GetProvisioningMark() || IsProcessRunning(u"airsetup.exe", ESnapshotFailure::NotRunning)) {
    KWLOG_T(u"IOTA is running, better luck next time");
    return;
  }
  if (StartProgram(u"\\Windows\\airsetup.exe", u"pdp")) {
    NoteToolRuns(kClientIota);
    SetProvisioningMark(1);
    m_pState->SetWizardLaunchDue(0);
  } else {
    KWLOG_C(u"Unable to start Client Initiated Provisioning Process");
  }
  KWLOG_T(u"Non Critical Error Count is %d", static_cast<int>(m_pState->AddNonCriticalError()));
}

}  // namespace linkwarden
