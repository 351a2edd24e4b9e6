// The `Arbitrator`: the admission of the service tools (phone-state check,
// then session check), the session list, the phone-state record, the
// provisioning launches and the worker thread that every 5 s starts the
// carrier's provisioning programs when they are due, offers a restart after
// the phone number changed and tells the provisioning client to leave when
// service is lost.
//
// Threads: the main window's thread (admissions, session ends, state
// updates), the worker, and through the power state the RIL delivery thread.
// Each object keeps its own lock; no operation holds two of them.
#pragma once

#include <atomic>
#include <string>

#include <windows.h>

#include "linkwarden/messages.h"
#include "rasapi.h"
#include "sessions.h"
#include "statemachine.h"
#include "winmodemstat.h"

namespace linkwarden {

// The worker's pace, and how it waits for the modem at start.
inline constexpr DWORD kWorkerPassMs = 5000;
inline constexpr int kWorkerStartRounds = 10;
inline constexpr DWORD kDeferredLaunchPauseMs = 5000;
// The synchronisation window's checks for the provisioning client.
inline constexpr int kSyncWindowChecks = 15;
inline constexpr DWORD kSyncWindowPauseMs = 1000;
// More launches of the provisioning client than this stop the automatic ones.
inline constexpr DWORD kNonCriticalErrorLimit = 3;

// Posted to the main window when a look at the processes finds none of a
// client's program name after one ran: wParam the client, lParam the
// notice's number. The requests queued before it may come from that
// process; those queued after it were posted once it had ended.
inline constexpr UINT WM_ARBITRATION_PROGRAM_ENDED = WM_APP + 1;

// LaunchProvisioning modes.
inline constexpr int kProvisioningClientInitiated = 0;
inline constexpr int kProvisioningDeferred = 3;

class Arbitrator {
 public:
  // Reads "KillActiveSync4IOTA" and "DisableAutoSetupGuide".
  Arbitrator(CWinModemStat& modem, const RegisteredMessageSet& messages, CRasApi& ras);
  virtual ~Arbitrator();
  Arbitrator(const Arbitrator&) = delete;
  Arbitrator& operator=(const Arbitrator&) = delete;

  // What the application tells it once started.
  void SetModemName(LPCWSTR pszModemName);
  void SetResources(HINSTANCE hResources) { m_hResources = hResources; }

  // ---- admission ----
  // 0 when the client is admitted and its session created, else the refusal
  // (kRcRequesterEnded first: the request came from a process of the
  // client's program name that has ended since).
  DWORD AdmitClient(int nId);
  BOOL EndSession(int nId);
  // Gives back the session and the mark of every client of which no process
  // of its program name runs any more (one ran while it held them, when it
  // asked, or linkwarden started it); a client of which none ran (a tool of
  // another name asked in its name) keeps them until its end message. Then
  // stops a diagnostic mode that no updater holds. Runs when a tool asks and
  // on every worker pass.
  void EndSessionsOfEndedTools();
  // Notes which clients' programs run, without giving anything back (between
  // the checks of the main window's waits).
  void NotePrograms();
  // The main window took WM_ARBITRATION_PROGRAM_ENDED: the requests it takes
  // from now on were posted after that program had ended.
  void OnProgramEndedNotice(WPARAM wParam, LPARAM lParam);
  // The phone-state part of the admission.
  DWORD GetCallStatus(int nId);

  // ---- programs ----
  void LaunchProvisioning(int nMode);
  BOOL HangUpActiveDataCall();
  BOOL CheckForDataCall() { return m_ras.CheckForDataCall(); }

  // ---- marks ----
  BYTE GetUpdaterMark();
  void SetUpdaterMark(BYTE bMark);
  BYTE GetProvisioningMark();
  void SetProvisioningMark(BYTE bMark);
  BYTE GetWizardMark();
  void SetWizardMark(BYTE bMark);
  BYTE GetNumberChangedMark();
  void SetNumberChangedMark(BYTE bMark);

  CStateMachineMgr& State() { return *m_pState; }
  CSessionManager& Sessions() { return *m_pSessions; }
  DWORD AutoWizardDisabled() const { return m_dwAutoWizardDisabled; }

  // ---- the worker ----
  // Starts the worker thread; FALSE when it could not be started.
  BOOL StartWorker();
  // Asks the worker to end and waits for it at most dwBoundMs, answering any
  // message box it shows meanwhile; true when it has ended (or never ran).
  bool StopWorker(DWORD dwBoundMs);
  // The worker procedure.
  virtual DWORD CheckProc();

 private:
  static DWORD WINAPI WorkerThread(LPVOID pParameter);
  // Waits up to dwMs for the exit event; true when it was set.
  bool WaitForExit(DWORD dwMs);
  // Waits up to dwMs for the modem's on event or the exit event:
  // WAIT_OBJECT_0 on, WAIT_OBJECT_0 + 1 exit, WAIT_TIMEOUT.
  DWORD WaitForModemOn(DWORD dwMs);
  // A message box shown by the worker; StopWorker answers it with
  // `nDismiss` when the program ends while it is open.
  int WorkerMessageBox(WORD wText, WORD wCaption, UINT uType, int nDismiss);
  void OfferRestart();
  void CloseWorkerMessageBox();
  std::u16string LoadResourceString(WORD wId);

  BYTE GetMark(const BYTE& bMark);
  void SetMark(BYTE& bMark, BYTE bValue);
  // The mark a client sets (none for handsetkit); m_cs held.
  BYTE* MarkOfLocked(int nId);
  // One look at the processes: bit 1 << nId per client of which a process of
  // its program name runs (a failed snapshot counts as running: nothing is
  // taken from a tool that may run). m_cs held, so that looks and what
  // follows from them keep their order.
  static DWORD RunningProgramsLocked();
  // Takes one look's finding for a client: a process of its name runs, or
  // none does any more (then the notice of its end is queued). m_cs held.
  void NoteProgramLocked(int nId, bool bRuns);
  // One look: gives back what ended tools hold and, for nAsker (-1: none),
  // judges its request; true when that request came from a process of its
  // program name that has ended since.
  bool LookAtPrograms(int nAsker);
  // Notes that a process of the client's program name runs for what it
  // holds or is about to be given (linkwarden started one). Takes m_cs.
  void NoteToolRuns(int nId);
  // Stops diagnostic mode when it is on and no updater holds a session or
  // its mark (its start's result came after the refusal, or the updater
  // ended without its end message).
  void StopUnheldDmMode();

  CWinModemStat& m_modem;
  const RegisteredMessageSet& m_messages;
  CRasApi& m_ras;
  HINSTANCE m_hResources = nullptr;
  std::u16string m_strModemName;

  DWORD m_dwAutoWizardDisabled = 0;
  HANDLE m_hExitThread = nullptr;
  HANDLE m_hThreadStopped = nullptr;
  CStateMachineMgr* m_pState = nullptr;
  CSessionManager* m_pSessions = nullptr;

  // Guards the four marks, the clients' program flags and the modem name, and
  // is held around a session's creation and its give-back, so that nothing
  // given after a process check is taken back on its strength. Lock order:
  // taken before the session list's lock, never inside another.
  CRITICAL_SECTION m_cs;
  BYTE m_bUpdaterMark = 0;
  BYTE m_bProvisioningMark = 0;
  BYTE m_bWizardMark = 0;
  BYTE m_bNumberChangedMark = 0;
  // Per client: a process of its program name ran for what it holds (when it
  // asked, while it held it, or linkwarden started one).
  bool m_rgbToolRan[kArbitrationClientCount] = {};
  // Per client: a look found a process of its program name, and the main
  // window has not yet taken the notice that none runs any more: a request
  // taken now may have been posted by it.
  bool m_rgbProgramSeen[kArbitrationClientCount] = {};
  // Per client: the number of the last notice of its program's end, and
  // whether that notice is still queued (a process seen since voids it).
  DWORD m_rgdwEndNotice[kArbitrationClientCount] = {};
  bool m_rgbEndNoticeQueued[kArbitrationClientCount] = {};

  HANDLE m_hWorkerThread = nullptr;
  std::atomic<DWORD> m_dwWorkerThreadId{0};
  std::atomic<int> m_nBoxDismiss{0};  // the answer that closes the worker's open box, 0 when none is open
  std::atomic<bool> m_bIncompleteShown{false};  // the "provisioning incomplete" box, once per run
};

}  // namespace linkwarden
