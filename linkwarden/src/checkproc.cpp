// The arbitration worker: waits for the modem at start, then every 5 s starts
// what is due (the deferred provisioning client, the activation wizard),
// offers a restart after a number change and keeps the provisioning client
// from running without service. Every wait of the worker also ends on the
// exit event, so that the program's end never waits for a pass.
#include <atomic>

#include "aygshell.h"
#include "arbitrator.h"
#include "commonkit.h"
#include "dialogpack/linkwarden_ids.h"
#include "programs.h"

namespace linkwarden {

// A background thread carries out the periodic arbitration, and the other methods start it, pause
// it and end it. WorkerThread runs CheckProc, which sits in WaitForExit or WaitForModemOn between
// its steps, so setting m_hExitThread ends it at the next such wait. A message box would hold the
// thread past that event, so WorkerMessageBox publishes the answer that dismisses it in
// m_nBoxDismiss, and StopWorker has CloseWorkerMessageBox post that answer until the thread has
// ended.
BOOL Arbitrator::StartWorker() {
  DWORD dwThreadId = 0;
  m_hWorkerThread = CreateThread(nullptr, 0, &Arbitrator::WorkerThread, this, 0, &dwThreadId);
  if (m_hWorkerThread == nullptr) return FALSE;
  m_dwWorkerThreadId = dwThreadId;
  return TRUE;
}

DWORD WINAPI Arbitrator::WorkerThread(LPVOID pParameter) {
  Arbitrator* pThis = static_cast<Arbitrator*>(pParameter);
  // The new thread can run before CreateThread returns in StartWorker, so it stores its id itself;
  // both places write the same value.
  pThis->m_dwWorkerThreadId = GetCurrentThreadId();
  const DWORD dwResult = pThis->CheckProc();
  if (pThis->m_hThreadStopped != nullptr) SetEvent(pThis->m_hThreadStopped);
  return dwResult;
}

// True means that the exit event is set, false that the time has passed. Without an exit event it
// sleeps the full time and returns false, so the loop in CheckProc goes on.
bool Arbitrator::WaitForExit(DWORD dwMs) {
  if (m_hExitThread == nullptr) {
    Sleep(dwMs);
    return false;
  }
  return WaitForSingleObject(m_hExitThread, dwMs) == WAIT_OBJECT_0;
}

// The order of the handles fixes the results: WAIT_OBJECT_0 is the modem, WAIT_OBJECT_0 + 1 the
// exit event. Without a modem event the same codes are built by hand, so the caller needs no
// separate case. When both are set, the lower index wins and the modem is reported.
DWORD Arbitrator::WaitForModemOn(DWORD dwMs) {
  HANDLE rghWait[2] = {m_modem.ModemOnOffEvent(), m_hExitThread};
  if (rghWait[0] == nullptr) return WaitForExit(dwMs) ? WAIT_OBJECT_0 + 1 : WAIT_TIMEOUT;
  const DWORD dwCount = rghWait[1] != nullptr ? 2 : 1;
  return WaitForMultipleObjects(dwCount, rghWait, FALSE, dwMs);
}

DWORD Arbitrator::CheckProc() {
  KWLOG_T(u"Starting the Worker thread");
  // The rounds are bounded: if the modem never reports in, the worker still goes on to its regular
  // passes.
  for (int nRound = 0; nRound < kWorkerStartRounds; ++nRound) {
    m_modem.GetEquipmentState();
    const DWORD dwWait = WaitForModemOn(kWorkerPassMs);
    if (dwWait == WAIT_OBJECT_0) {
      m_modem.ExecSimpleDevSpecific(kDsGetMinActiveState);
      m_modem.GetRegistrationStatus();
      break;
    }
    if (dwWait == WAIT_OBJECT_0 + 1) {
      KWLOG_T(u"Some one asked me to die %d", 0);
      return 0;
    }
    KWLOG_T(u"GetEquipmentState failed/ the phone is not on");
  }

  for (;;) {
    CStateMachineMgr& state = *m_pState;
    EndSessionsOfEndedTools();
    if (state.GetActivated()) {
      if (GetNumberChangedMark()) {
        if (GetWizardMark()) {
          // The number-changed mark is left set here, so the offer comes in a later pass, once the
          // wizard's mark is gone.
          KWLOG_T(u"Activation is still in Progress can not reset now");
        } else {
          OfferRestart();
        }
      }
      const DWORD dwCount = state.GetNonCriticalErrorCount();
      const DWORD dwCallStatus = state.GetCallStatus();
      if (dwCount <= kNonCriticalErrorLimit && !GetWizardMark() &&
          (dwCallStatus == kCallStatusNone || dwCallStatus == kCallStatusPacketData)) {
        if (state.GetDeferredProvisioningDue() && !GetProvisioningMark()) {
          KWLOG_T(u"LINKWARDEN to lauch Deferred trigger IOTA ");
          if (state.GetServiceState() == 1) {
            KWLOG_T(u"Service is available to start Deferred trigger Provisioning");
            // This break leaves the whole loop, so an exit during the pause ends the worker
            // without launching anything.
            if (WaitForExit(kDeferredLaunchPauseMs)) break;
            LaunchProvisioning(kProvisioningDeferred);
          }
        }
      }
      // exchange returns the previous value, so the first pass over the limit shows the box and
      // later passes skip it while the flag stays set. The count is tested first, so the flag is
      // untouched below the limit.
      if (dwCount > kNonCriticalErrorLimit && !m_bIncompleteShown.exchange(true)) {
        using namespace dialogpack::linkwarden;
        WorkerMessageBox(kStrProvisioningIncomplete, kStrProvisioningCaption, MB_OK | MB_ICONERROR, IDOK);
        KWLOG_C(u"Arbitrator::CheckProc Provisioning Incomplete, non Critical Error");
      }
    } else if (state.GetWizardLaunchDue()) {
      if (m_dwAutoWizardDisabled != 0) {
        KWLOG_T(u" DisableAutoSetupGuide registry key = %d", static_cast<int>(m_dwAutoWizardDisabled));
      } else {
        // The wizard's mark goes back once no process of its name runs.
        NoteToolRuns(kClientSetupGuide);
        SetWizardMark(1);
        if (!StartProgram(u"\\Windows\\SetupGuide.exe", nullptr)) KWLOG_C(u"can't Launch SetupGuide");
        // Cleared even when the start failed, so one request leads to one attempt rather than one
        // in each pass.
        state.SetWizardLaunchDue(0);
      }
    }

    if (GetProvisioningMark()) {
      if (state.GetServiceState() != 1) {
        KWLOG_T(u"Not in service area , Sending an Exit Message to IOTA ");
        // Sent again in each pass for as long as the mark is set and there is no service.
        m_messages.Broadcast(ITOA_EXIT, 0);
      }
      // Resetting the idle timer in each pass keeps the device from suspending while provisioning
      // runs.
      SystemIdleTimerReset();
      KWLOG_T(u"Calling System Idle timer reset");
    }

    if (WaitForExit(kWorkerPassMs)) break;
  }
  KWLOG_T(u"Some one asked me to die %d", 0);
  return 0;
}

std::u16string Arbitrator::LoadResourceString(WORD wId) {
  WCHAR szText[256] = {};
  if (m_hResources != nullptr) LoadStringW(m_hResources, wId, szText, 256);
  return szText;
}

int Arbitrator::WorkerMessageBox(WORD wText, WORD wCaption, UINT uType, int nDismiss) {
  const std::u16string strText = LoadResourceString(wText);
  const std::u16string strCaption = LoadResourceString(wCaption);
  // Set before MessageBoxW blocks and cleared after it returns, so a value other than 0 tells the
  // stopping thread that a box may be open and which button ends it.
  m_nBoxDismiss = nDismiss;
  const int nAnswer = MessageBoxW(nullptr, strText.c_str(), strCaption.c_str(), uType);
  m_nBoxDismiss = 0;
  return nAnswer;
}

void Arbitrator::OfferRestart() {
  using namespace dialogpack::linkwarden;
  // Cleared before the question, so a No, or a running DOZIRI.EXE, ends this offer instead of
  // repeating it in the next pass.
  SetNumberChangedMark(0);
  const int nAnswer = WorkerMessageBox(kStrRestartText, kStrRestartCaption, MB_YESNO | MB_ICONINFORMATION, IDNO);
  if (nAnswer != IDYES) {
    KWLOG_T(u"User did not Reboot after MDN changed");
    return;
  }
  if (IsProcessRunning(u"DOZIRI.EXE", ESnapshotFailure::Running)) {
    KWLOG_T(u"Doziri is running, can not Reboot now");
    return;
  }
  KWLOG_T(u"Rebooting after MDN changed");
  ExitWindowsEx(EWX_REBOOT, 0);
}

// Runs on the stopping thread. It takes the first top-level window that belongs to the worker
// thread; the callback returns FALSE to end the search there.
void Arbitrator::CloseWorkerMessageBox() {
  const int nDismiss = m_nBoxDismiss.load();
  const DWORD dwWorker = m_dwWorkerThreadId.load();
  if (nDismiss == 0 || dwWorker == 0) return;
  struct Search {
    DWORD dwThread;
    HWND hBox;
  } search{dwWorker, nullptr};
  EnumWindows(
      [](HWND hWnd, LPARAM lParam) -> BOOL {
        auto* pSearch = reinterpret_cast<Search*>(lParam);
        if (GetWindowThreadProcessId(hWnd, nullptr) != pSearch->dwThread) return TRUE;
        pSearch->hBox = hWnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  // Posts what a click on the button would send, so MessageBoxW returns nDismiss. The restart
  // offer is dismissed with IDNO, so stopping the program does not restart the device. A Yes/No
  // box has no cancel button and would not react to WM_CLOSE.
  if (search.hBox != nullptr) PostMessageW(search.hBox, WM_COMMAND, MAKEWPARAM(nDismiss, BN_CLICKED), 0);
}

bool Arbitrator::StopWorker(DWORD dwBoundMs) {
  if (m_hExitThread != nullptr) SetEvent(m_hExitThread);
  if (m_hWorkerThread == nullptr) return true;
  // The thread's own end, not only its stopped event: once it has ended, none
  // of the program's code runs on it any more.
  constexpr DWORD kStepMs = 100;
  // The bound is rounded up to whole steps: 250 ms gives three waits of up to 100 ms, and 0
  // returns false without waiting. The box is looked for in each step, because the worker may open
  // one after an earlier look. On failure the handle is kept, so the stop can be tried again.
  for (DWORD dwWaited = 0; dwWaited < dwBoundMs; dwWaited += kStepMs) {
    CloseWorkerMessageBox();
    if (WaitForSingleObject(m_hWorkerThread, kStepMs) == WAIT_OBJECT_0) {
      CloseHandle(m_hWorkerThread);
      m_hWorkerThread = nullptr;
      return true;
    }
  }
  KWLOG_C(u"The worker did not stop within %d ms", static_cast<int>(dwBoundMs));
  return false;
}

}  // namespace linkwarden
