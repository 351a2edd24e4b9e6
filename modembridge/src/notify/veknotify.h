// CVekNotify: the notification engine of modembridge.
//
// It keeps the clients' subscriptions by notification id, registers its static
// callbacks with OrloApi on the first subscription that needs them and
// withdraws them on the last, and turns every OrloApi event into one or more
// VekNotifyVariant records for the one client callback.
//
// Threads: subscription bookkeeping, the client callback slot and every walk of
// the subscription list run under the library lock (g_VekSyncLock). The
// outside registration functions are called without it. Workers that walk the
// list call the client callback with the lock held; the callbacks that deliver
// directly (calls, USSD, messages, phonebook, emergency list, network time,
// emergency mode, OMA extension) call it on OrloApi's thread without it.
#pragma once

#include <atomic>
#include <list>

#include "veknotifyvariant.h"
#include "vekorlodll.h"
#include "vekrcode.h"

class CVekNotify {
 public:
  // Subscriptions are kept under the handler that serves them.
  using HandlerKey = void (*)();

  struct szCallbackItem {
    DWORD aNotify;
    DWORD dwCount;
  };
  struct szNotifyItem {
    HandlerKey pfnHandler;
    std::list<szCallbackItem> lstCallback;
  };
  // One row of the subscription table.
  struct szNotifyTableRow {
    DWORD aNotify;
    ULONG (*pfnSetCB)(HandlerKey pfnHandler);  // registration of the row, or null
    HandlerKey pfnHandler;
  };
  static constexpr int kTableRows = 31;
  static const szNotifyTableRow VekNotifyTable[kTableRows];

  // UpdateNotifyList operations.
  static constexpr DWORD kOpRemove = 0;
  static constexpr DWORD kOpAdd = 1;
  static constexpr DWORD kOpQuery = 2;

  CVekNotify();
  ~CVekNotify();
  CVekNotify(const CVekNotify&) = delete;
  CVekNotify& operator=(const CVekNotify&) = delete;

  void ResetLists();
  void RegisterCallback(PFN_VEK_NOTIFY_CALLBACK pfnCallback, CVekOrloDll* pOrlo);
  void DeRegisterCallback();
  BOOL UpdateNotifyList(DWORD aNotify, DWORD dwOp, DWORD* pbModemChange, WORD* pwRow);
  VEK_RCODE Add(DWORD aNotify, DWORD dwParam);
  VEK_RCODE Remove(DWORD aNotify, DWORD dwParam);
  void DisableOnSuspend();
  void EnableOnResume();
  // Registers with OrloApi the callbacks that, once registered, stay so for
  // the session (phonebook readiness and records, emergency list, network
  // time, emergency mode); their records need no subscription. Failures are
  // logged.
  static void RegisterKeptCallbacks();

  WORD GetSessionIdType1();
  WORD GetSessionIdType2();
  void SetSessionIdType1(WORD wId);
  void SetSessionIdType2(WORD wId);

  static CVekNotify* GetInstance();
  static CVekOrloDll* GetOrloDll();
  static PFN_VEK_NOTIFY_CALLBACK GetClientCallback();

  // Outstanding subscriptions of an id (0 when none); for checks and tests.
  DWORD SubscriptionCount(DWORD aNotify);
  // The subscribed ids of a handler in list order (library lock taken).
  std::list<szCallbackItem> CallbacksOf(HandlerKey pfnHandler);

  // Waits until every worker thread the engine started has finished (a timed
  // wait on the host clock); false when some still run.
  static bool WaitForWorkers(DWORD dwTimeoutMs = 10000);
  // For the module's unload: starts no worker any more, and waits without
  // bound until every worker has ended (its thread gone) and no callback of
  // the outside library runs in the module, but for the calling thread's own.
  static void JoinWorkersForUnload();
  // For the module's load: workers may be started (again).
  static void AllowWorkers();

  // ---- Static callbacks handed to OrloApi.
  // Calls, USSD, packet session (callevents.cpp)
  static void CallInfoCallback(arrCallInfo* pCallInfo, arrRemotePartyNum* pRemoteNum, arrRemotePartyName*,
                               arrAlertingType*, arrSvcOption* pSvcOption, arrCallEndReason* pEndReason,
                               arrAlphaIDInfo*, arrPeerNumInfo*, arrDiagInfo*, arrPeerNumInfo*, arrPeerNumInfo*,
                               arrAlertingPattern*);
  static void InfoRecCallback(BYTE* pCallId, signalInfo*, callerIDInfo*, CHAR*, CHAR*, CHAR*, BYTE* pCallWaiting,
                              peerNumInfo* pConnected, peerNumInfo* pCalling, peerNumInfo*, redirectNumInfo*, BYTE*,
                              BYTE*, BYTE*, BYTE*, lineCtlInfo*, extDisplayInfo*);
  static void USSDCallback(BYTE* pType, USSInfo* pUSSInfo);
  static void SessionStateCallback(ULONG state, ULONG sessionEndReason);
  static void DormancyStatusCallback(ULONG dormancyStatus);
  static void ByteTotalsCallback(ULONGLONG totalBytesTX, ULONGLONG totalBytesRX);
  // Messages, phonebook, emergency list (msgevents.cpp)
  static void NewSMSCallback(ULONG storageType, ULONG messageIndex);
  static void NewSMSCBCallback(BYTE format, ULONG messageId, BYTE pageParam, WORD pageLength, BYTE* pPage);
  static void VoiceMessageCallback(BYTE numInstances, BYTE* pMsgType, BYTE* pIndication, BYTE* pMsgCount);
  static void ReadSIMPhoneBookCallback(BYTE sessionType, WORD phonebookType, arrPBInfo* pRecords);
  static void AllSIMPhonebookInitDoneCallback(BYTE numInstances, BYTE* pSessionTypes, WORD* pPhonebookTypes);
  static void EmergencyListCallback(BYTE numInstances, emergencyNumberEntry* pEntries);
  // Signal, service, roaming, power, time (signalevents.cpp)
  static void OrloAPISignalStrengthCallback(INT8 signalStrength, ULONG radioInterface);
  static void OrloAPIDataCapabilities(BYTE dataCapsSize, BYTE* pDataCaps);
  static void OrloAPIRoamingIndicatorCallback(ULONG roaming);
  static void OrloAPIPowerCallback(ULONG operatingMode);
  static void ActivationStatusCallback(ULONG activationStatus);
  static void NITZCallback(WORD year, BYTE month, BYTE day, BYTE hour, BYTE minute, BYTE second, BYTE dayOfWeek,
                           BYTE timeZone, BYTE daylightSaving);
  static void EmergencyModeCallback(BYTE* pEmergencyMode);
  static void RFinfoCallback(ULONG radioInterface, ULONG activeBandClass, ULONG activeChannel);
  // OMA-DM and OMA extension (omaevents.cpp)
  static void OMADMStateCallback(ULONG sessionState, ULONG failureReason);
  static void OMADMAlertCallback(ULONG sessionType, WORD sessionId);
  static void OMAEXEventCallback(FUMOInfo* pFumo, OMAInfo* pOma);

  // The do-nothing handlers of the ids that register nothing, one each.
  static void Handler501(DWORD);
  static void Handler1027(DWORD);
  static void Handler2013(DWORD);
  static void Handler2016(DWORD);
  static void Handler2017(DWORD);
  static void Handler2019(DWORD);

  // ---- Workers, called with the library lock held; TRUE when the handler had
  // subscribers (and, for the OMA-DM workers, the query succeeded).
  static BOOL HandleSessionStateCallback(CVekNotify* pThis, HandlerKey pfnHandler, ULONG state, ULONG endReason);
  static BOOL HandleByteTotalsCallback(CVekNotify* pThis, HandlerKey pfnHandler, ULONGLONG tx, ULONGLONG rx);
  static BOOL HandleSignalStrengthCallback(CVekNotify* pThis, HandlerKey pfnHandler, INT8 strength,
                                           ULONG radioInterface);
  static BOOL HandleRoamingIndicatorCallback(CVekNotify* pThis, HandlerKey pfnHandler);
  static BOOL HandlePowerCallback(CVekNotify* pThis, HandlerKey pfnHandler, ULONG operatingMode);
  static BOOL HandleActivationStatusCallback(CVekNotify* pThis, HandlerKey pfnHandler, ULONG state);
  static BOOL HandleRFInfoCallback(CVekNotify* pThis, HandlerKey pfnHandler);
  static BOOL HandleOMADMStateCallback(CVekNotify* pThis, HandlerKey pfnHandler, ULONG sessionState);
  static BOOL HandleOMADMAlertCallback(CVekNotify* pThis, HandlerKey pfnHandler);

  // The ids of a handler in list order, and whether any handler has
  // subscribers; the caller holds the library lock.
  std::list<szCallbackItem> CallbacksOfLocked(HandlerKey pfnHandler);
  bool IsListEmptyLocked() const { return m_lstNotify.empty(); }

  // Starts fn(pParam) on a short-lived worker thread of the engine; false (and
  // the event dropped) when no thread can be started.
  static bool StartWorker(LPTHREAD_START_ROUTINE fn, LPVOID pParam);

  // Held for the whole of each call the outside library makes into the
  // module: WaitForWorkers also waits until no such call runs in its code.
  class CallbackEntry {
   public:
    CallbackEntry();
    ~CallbackEntry();
    CallbackEntry(const CallbackEntry&) = delete;
    CallbackEntry& operator=(const CallbackEntry&) = delete;
  };

 private:
  // What tells the outside library about a handler whose rows have no
  // pfnSetCB: register and withdraw (each returns the outside status its
  // chain names), and for the suspend set withdraw on suspend and register
  // on resume (null when not in that set).
  struct szHandlerOps {
    HandlerKey pfnHandler;
    ULONG (*pfnRegister)(CVekNotify* pThis, const szNotifyTableRow& row, DWORD dwParam);
    ULONG (*pfnWithdraw)(CVekNotify* pThis, const szNotifyTableRow& row, DWORD dwParam);
    ULONG (*pfnSuspend)();
    ULONG (*pfnResume)();
  };
  static const szHandlerOps kHandlerOps[];
  static const szHandlerOps* FindHandlerOps(HandlerKey pfnHandler);
  // The item of a handler, or null (library lock held).
  szNotifyItem* FindItemLocked(HandlerKey pfnHandler);

  std::list<szNotifyItem> m_lstNotify;
  WORD m_wSessionIdType2;
  WORD m_wSessionIdType1;
};

template <typename F>
CVekNotify::HandlerKey VekHandlerKey(F fn) {
  return reinterpret_cast<CVekNotify::HandlerKey>(fn);
}

// ---- Process-wide values of the engine (initial values in brackets).
extern std::atomic<INT8> g_signalStrength;   // [6] strength of the last signal callback
extern std::atomic<DWORD> g_radioInterface;  // [0] radio interface of the last signal callback
extern std::atomic<LONG> g_n1xRssi;          // [-250] last 1x strength (-250 unknown)
extern std::atomic<LONG> g_n1xEcio;          // [-50]
extern std::atomic<LONG> g_nHdrRssi;         // [-250] last EV-DO strength
extern std::atomic<LONG> g_nHdrEcio;         // [-50]
extern std::atomic<DWORD> g_DataCapsMask;    // [0] bit b-1 for each data capability b; 0 no service
extern std::atomic<DWORD> g_GsmSmsSource;    // storage type of the last new message passed on
extern std::atomic<DWORD> g_sessionType;     // arguments of the last OMA-DM alert
extern std::atomic<WORD> g_sessionID;
