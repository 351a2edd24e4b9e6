// The device handle: the one device object of the driver. It owns the
// driver's events and threads, the client-instance list, the command-id
// counter, the per-API information, the ready state, CRadio and the device's
// own modem binding.
#pragma once

#include <rilndis.h>
#include <toolbox.h>
#include <windows.h>

#include <atomic>
#include <list>

#include "cmdtimeouts.h"
#include "modembinding.h"
#include "rildefs.h"

class CCommand;
class CMonitor;
class CRadio;
class CRilHandle;
class CResponse;
class CRilInstanceHandle;
class CRilNotification;
class CRilNdis;

// Execution time and time-out of one API id, in milliseconds.
typedef struct _APIINFO {
  DWORD dwExecTime;
  DWORD dwTimeout;
} APIINFO;

// The device handle (set by the constructor, cleared by the destructor).
extern std::atomic<CRilHandle*> g_GlobalRILHandle;
// The command queue and the modem-notification queue; NULL while they do not exist.
extern std::atomic<CSignaledQueue<CCommand*>*> g_pCmdQ;
extern std::atomic<CSignaledQueue<VekNotifyVariant*>*> g_pModemNotifyQ;
// Parked commands in parking order, owned by the list; guarded by the device's
// waiting-list lock.
extern std::list<CCommand*> g_arrWaitingCommands;

#define RIL_MODEM_PRESENT_EVENT u"activelow_vekmdmreset_signal"
#define RIL_LAUNCH_WAIT_MS 10000u
#define RIL_DEFAULT_EXEC_TIME 25u

struct PARKEDCOMMAND;

class CRilHandle {
 public:
  CRilHandle();
  // Stops and joins every thread the device started, then frees CRadio, the
  // queues, the monitor, parked and queued commands and every client instance.
  ~CRilHandle();
  CRilHandle(const CRilHandle&) = delete;
  CRilHandle& operator=(const CRilHandle&) = delete;

  // ---- start-up and shutdown ----
  BOOL StartInit();
  BOOL LaunchThreads();
  // End of a modem bring-up, successful or not.
  void FinishInit(BOOL fSucceeded);
  BOOL ResetInit();
  // Starts an initialisation thread; the device keeps its handle and joins it.
  BOOL LaunchInitThread();

  // ---- waiting ----
  BOOL FCancelSet();
  // TRUE when the command queue was signalled, FALSE on cancel or a failed
  // wait. A wait bounded by dwTimeout that ends without either is FALSE with
  // *pfTimedOut set.
  BOOL WaitForCommandOrCancel(DWORD dwTimeout = INFINITE, BOOL* pfTimedOut = NULL);

  // ---- clients ----
  BOOL AddToList(CRilInstanceHandle* pInstance);
  BOOL RemoveFromList(CRilInstanceHandle* pInstance);
  CLinkedList<CRilInstanceHandle>* GetInstanceList() const { return m_pInstances; }
  // The instance the driver queues its own requests on (the resume's radio
  // off and on, its call-state read): it lives as long as the device, is on
  // no client list and is never closed, so its requests run whichever client
  // asked for the power change; their answers go nowhere. NULL before the
  // device has started.
  CRilInstanceHandle* GetOwnInstance() const { return m_pOwnInstance; }

  // ---- commands ----
  // 1 to 2147483647, then 1 again.
  DWORD GetNextCmdID();
  // Where the counter goes on (a value below 1 restarts it at 1).
  void SetNextCmdID(LONG lNext);
  void GetAPIInfo(DWORD dwAPIID, APIINFO* pInfo);
  DWORD GetTimeoutAPIDefault() const { return m_dwTimeoutAPIDefault; }
  LONG GetCurrentAPIID();
  void SetCurrentAPIID(LONG lAPIID);
  BOOL IsSuspended();
  void SetSuspendFlag(BOOL fSuspended);
  // The command thread's part: run one command and answer or park it.
  BOOL HandleCommand(CCommand* pCmd);
  BOOL HandleRsp(CCommand*& rpCmd, CResponse*& rpRsp);
  BOOL QueueDelayedResponse(CCommand* pCmd, CResponse* pRsp);
  DWORD CommandThread();
  DWORD ResponseThread();
  // The response thread's work after every wake-up (CRadio's periodic work, the
  // parked-command time-outs).
  void PeriodicWork();

  // ---- parked commands ----
  CRITICAL_SECTION* GetWaitingListLock() { return &m_csWaitingList; }
  // Takes the command off g_arrWaitingCommands without an answer (its client
  // closes); TRUE when it was there (the caller then owns it).
  BOOL RemoveFromWaitingList(CCommand* pCmd);
  // The one way out of g_arrWaitingCommands for a parked command that is
  // completed: takes the command with this id off the list, answers it and
  // frees it. FALSE when no such command is parked (another path completed
  // it). Takes the waiting-list lock, then (after it) the global lock.
  BOOL CompleteParkedCommand(DWORD dwCmdID, DWORD dwResult, const void* pBlob, DWORD cbBlob);
  // Gives a parked command a new time-out from now (the dial whose port the
  // waiting list closed waits that long for its disconnect).
  void RestartParkedTimeout(DWORD dwCmdID);
  // The first parked dial, described in *pDial (waiting-list lock); FALSE
  // when there is none, and with fDataOnly when the first is a voice dial.
  BOOL FindParkedDial(BOOL fDataOnly, PARKEDCOMMAND* pDial);

  // ---- notifications to every client ----
  // *pcQueued (when given) receives how many clients queued the notification.
  void BroadcastNotification(CRilNotification* pnd, DWORD* pcQueued = NULL);
  BOOL BroadcastBlobNotification(DWORD dwCode, const void* pBlob, DWORD cbBlob, DWORD* pcQueued = NULL);
  // The clients whose notification queue is ready to take a notification.
  DWORD CountReadyClients();
  BOOL BroadcastDWORDBlobNotification(DWORD dwCode, DWORD dwValue);
  // FALSE when the notification must not reach the clients.
  BOOL PreBroadcast(CRilNotification* pnd);

  // ---- ready state, power, watchdog ----
  void UpdateReadyState(DWORD dwBits, BOOL fNotify);
  void SetUnattendedMode(BOOL fOn);
  BOOL RegisterWithCPM();

  // ---- RIL-NDIS (ndis/) ----
  // Creates the packet path's state and starts its event thread.
  BOOL NdisInit();
  // After the cancel event: joins the event thread (which closed every
  // context) and frees the state.
  void NdisDeinit();
  // A client's context request (its IOCTL thread): the command id of the
  // later answer, 0 for context id 0, or an HRESULT failure.
  HRESULT NdisSetGPRSContextActivated(CRilInstanceHandle* pInstance, const RILNDISGPRSCONTEXT* pRequest);
  // Closes every context on the event thread (reason 1 when the modem's packet
  // session ended); activations still in flight are answered with a failure.
  // Any thread; does not wait.
  void NdisCloseAllContexts(BOOL fSessionEnded);
  // A closing client: the answers it waits for are dropped.
  void NdisForgetInstance(CRilInstanceHandle* pInstance);
  // The event thread's body.
  DWORD NdisEventThread();
  CRilNdis* GetNdis() const { return m_pNdis; }

  // ---- accessors ----
  CRadio* GetRadio() const;
  CCheckpoint* GetCheckpoint() const { return m_pLaunchCheckpoint; }
  HANDLE GetCancelEvent() const { return m_hCancelEvent; }
  HANDLE GetResumeEvent() const { return m_hResumeEvent; }
  HANDLE GetInitEvent() const { return m_hInitEvent; }
  HANDLE GetMdmLowResetEvent() const { return m_hMdmLowResetEvent; }
  CVekOrloDll* GetVekOrloDll() { return &m_VekOrloDll; }
  CMonitor* GetMonitor() const { return m_pMonitor; }
  BOOL IsInited() const { return m_fInited.load(); }
  void ClearInited() { m_fInited = FALSE; }
  // The modem API session is open.
  BOOL IsModemInitialized() const { return m_fSessionOpen.load(); }
  void SetSessionOpen(BOOL fOpen) { m_fSessionOpen = fOpen; }
  BOOL IsUnattendedModeOn() const { return m_fUnattendedMode.load(); }
  // The main lock (also the modem session lock).
  CRITICAL_SECTION* GetMainLock() { return &m_csMain; }
  int GetCarrierIndex() const { return m_nCarrierIndex; }
  int GetPreviousCarrierIndex() const { return m_nPreviousCarrierIndex; }
  void SetCarrierIndex(int nIndex);

 private:
  // StartInit's steps before the threads: registry, events, CRadio, the client list.
  BOOL PrepareStart();
  void StopThreads();
  void FreeLaunchObjects();
  void JoinInitThreads();

  HANDLE m_hMdmLowResetEvent;  // "activelow_vekmdmreset_signal"
  HANDLE m_hCancelEvent;       // manual-reset; set once, by the destructor
  HANDLE m_hResumeEvent;       // auto-reset; set when the suspended flag is cleared
  CVekOrloDll m_VekOrloDll;    // the device's modem binding, destroyed last
  HANDLE m_hInitEvent;         // manual-reset; set when a bring-up has ended
  HANDLE m_hCmdThread;
  HANDLE m_hReadThread;
  DWORD m_dwCmdThreadID;
  DWORD m_dwReadThreadID;
  CCheckpoint* m_pLaunchCheckpoint;
  CMonitor* m_pMonitor;
  CLinkedList<CRilInstanceHandle>* m_pInstances;
  CRilInstanceHandle* m_pOwnInstance;  // the driver's own requests; freed after every command
  LONG m_lNextCmdID;            // guarded by m_csCmdID
  CRITICAL_SECTION m_csMain;    // StartInit, destruction, the modem session; outermost of the driver's locks
  CRITICAL_SECTION m_csState;   // the current API id and the suspended flag; innermost, taken alone
  CRITICAL_SECTION m_csCmdID;   // the command-id counter; taken alone
  // Commands put back after a critical power condition, waiting for their
  // retry tick; the command thread alone uses the list.
  std::list<CCommand*> m_lstRetryCmds;
  // Puts the retries whose tick has come at the tail of the command queue;
  // the wait until the next one is due (INFINITE when none waits).
  DWORD RequeueDueRetries();
  CRITICAL_SECTION m_csWaitingList;  // g_arrWaitingCommands; see rildrv.h for its place in the lock order
  CRITICAL_SECTION m_csNdis;         // the RIL-NDIS context table
  CRITICAL_SECTION m_csPlatform;     // ready-state bits, their publication, the unattended-mode request; taken alone
  CRITICAL_SECTION m_csThreads;      // initialisation-thread handles, the watchdog's start; taken alone
  APIINFO* m_rgpAPIInfo[APIID_TOTAL];
  std::atomic<BOOL> m_fInited;  // the modem is initialised and ready
  LONG m_lCurrentAPIID;         // -1 while no command runs
  BOOL m_fSuspended;
  CRadio* m_pRadio;
  int m_nCarrierIndex;
  int m_nPreviousCarrierIndex;
  std::atomic<BOOL> m_fSessionOpen;
  std::atomic<BOOL> m_fUnattendedMode;  // written under m_csPlatform
  // Time-outs from the registry (ms); only the API default is used.
  DWORD m_dwTimeoutCmdInit;
  DWORD m_dwTimeoutCmdNoOp;
  DWORD m_dwTimeoutCmdOnline;
  DWORD m_dwTimeoutAPIDefault;
  DWORD m_dwTimeoutDTRDrop;
  DWORD m_dwTimeoutWaitForInit;
  // RIL-NDIS: its state (requests, contexts, answers) and event thread.
  CRilNdis* m_pNdis = nullptr;
  HANDLE m_hNdisThread;
  DWORD m_dwNdisThreadID;
  // Initialisation threads still to be joined (at most a few at a time).
  static const DWORD kMaxInitThreads = 8;
  HANDLE m_rghInitThreads[kMaxInitThreads];
};

// Thread procedures; the parameter is the device handle.
DWORD CmdThreadProc(LPVOID pVoid);
DWORD ReadThreadProc(LPVOID pVoid);
DWORD InitThreadProc(LPVOID pVoid);
DWORD NdisEventThreadProc(LPVOID pVoid);
