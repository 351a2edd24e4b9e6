// OMA-DM session state, network-initiated alert and OMA extension events. The
// state and alert callbacks move their work to a worker, which asks the
// bridge's OMA-DM functions for the current record; the OMA extension event is
// delivered at once on OrloApi's thread.
#include <cstring>

#include "delivery.h"

// Arguments of the latest network-initiated alert, handed to the worker through these globals
// rather than a thread parameter. The worker reads them when it runs, so it sees the values stored
// last.
std::atomic<DWORD> g_sessionType{0};
std::atomic<WORD> g_sessionID{0};

using veknotify::DeliverToEngineSlot;
using veknotify::InitRecord;

namespace {

constexpr DWORD kQueryTimeout = 8000;

// The state arrives packed into the thread parameter itself, so there is no allocation to free and
// each worker keeps the value of its own event.
DWORD OMADMStateThread(LPVOID pState) {
  const ULONG sessionState = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pState));
  KWLOG_W(u"CVekNotify::OMADMStateCallback: sessionState = %d", sessionState);
  veknotify::RunLockedWorker([sessionState](CVekNotify* pThis) {
    CVekNotify::HandleOMADMStateCallback(pThis, VekHandlerKey(&CVekNotify::OMADMStateCallback), sessionState);
  });
  return 0;
}

DWORD OMADMAlertThread(LPVOID) {
  KWLOG_W(u"CVekNotify::OMADMAlertCallback: sessionType = %d, sessionID = %d", g_sessionType.load(),
          g_sessionID.load());
  veknotify::RunLockedWorker([](CVekNotify* pThis) {
    CVekNotify::HandleOMADMAlertCallback(pThis, VekHandlerKey(&CVekNotify::OMADMAlertCallback));
  });
  return 0;
}

}  // namespace

void CVekNotify::OMADMStateCallback(ULONG sessionState, ULONG) {
  CallbackEntry entry;
  // Widening through ULONG_PTR lets the value travel as a pointer; OMADMStateThread reverses the
  // same casts and the pointer is not dereferenced.
  StartWorker(OMADMStateThread, reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(sessionState)));
}

void CVekNotify::OMADMAlertCallback(ULONG sessionType, WORD sessionId) {
  CallbackEntry entry;
  // Both values must be stored before StartWorker, because the worker reads them from the globals.
  // A session id of 0 is only logged and the worker still starts.
  g_sessionType.store(sessionType);
  g_sessionID.store(sessionId);
  if (sessionId == 0) KWLOG_C(u"ASSERTION FAILURE: ===>g_sessionID != 0");
  StartWorker(OMADMAlertThread, nullptr);
}

// Queries the session state again and reports that answer; the event's own sessionState is used
// just for the log. At most one record is sent, for the first matching subscription. TRUE means
// the query worked and the list was not empty, not that a record was delivered.
BOOL CVekNotify::HandleOMADMStateCallback(CVekNotify* pThis, HandlerKey pfnHandler, ULONG sessionState) {
  VEK_STRUCT_OmadmSessionState state = {};
  if (VekGetOMADMSessionState(&state, kQueryTimeout) != VEK_RCODE_OK) return FALSE;
  KWLOG_W(u"omadmsessionstate.nState = %d, sessionState = %d", state.nState, sessionState);
  if (pThis->IsListEmptyLocked()) {
    veknotify::LogEmptyList();
    return FALSE;
  }
  for (const szCallbackItem& item : pThis->CallbacksOfLocked(pfnHandler)) {
    if (item.aNotify != VEK_NOTIFY_OMADM_State) continue;
    VekNotifyVariant record;
    InitRecord(record, item.aNotify, sizeof(state));
    record._OMADMState = state;
    // Set after the structure copy, which would otherwise overwrite it with the dwSize left by the
    // query.
    record._OMADMState.dwSize = sizeof(state);
    DeliverToEngineSlot(record);
    break;
  }
  return TRUE;
}

// Fetches the alert, remembers the session id and then notifies at most one matching subscription.
// A failed query returns before the id members are touched.
BOOL CVekNotify::HandleOMADMAlertCallback(CVekNotify* pThis, HandlerKey pfnHandler) {
  VEK_STRUCT_OmadmNIAlert alert = {};
  if (VekGetOMADMNIAlert(&alert, kQueryTimeout) != VEK_RCODE_OK) return FALSE;
  DWORD first = 0, second = 0;
  ConvertOrlo2VekOMADMSessionType(g_sessionType.load(), &first, &second);
  // The first converted type picks the member that keeps the session id; other values leave both
  // unchanged. This comes before the empty-list check, so the id is remembered even with no
  // subscriber.
  if (first == 1) {
    pThis->m_wSessionIdType1 = g_sessionID.load();
  } else if (first == 2) {
    pThis->m_wSessionIdType2 = g_sessionID.load();
  }
  if (pThis->IsListEmptyLocked()) {
    veknotify::LogEmptyList();
    return FALSE;
  }
  for (const szCallbackItem& item : pThis->CallbacksOfLocked(pfnHandler)) {
    if (item.aNotify != VEK_NOTIFY_OMADM_NI_Alert) continue;
    VekNotifyVariant record;
    InitRecord(record, item.aNotify, sizeof(alert));
    record._OMADMNIAlert = alert;
    record._OMADMNIAlert.dwSize = sizeof(alert);
    DeliverToEngineSlot(record);
    break;
  }
  return TRUE;
}

void CVekNotify::OMAEXEventCallback(FUMOInfo* pFumo, OMAInfo* pOma) {
  CallbackEntry entry;
  KWLOG_C(u"OMAEXEventCallback");
  VekNotifyVariant record;
  // FUMO data takes precedence: when both pointers are set, the OMA data is not reported. The
  // structure is copied into the record, so the caller's pointer is not kept.
  if (pFumo != nullptr) {
    InitRecord(record, VEK_NOTIFY_FUMOInfo, sizeof(VEK_NOTIFY_STRUCT_FUMOInfo));
    std::memcpy(&record._FUMOInfo.fumo, pFumo, sizeof(FUMOInfo));
  } else if (pOma != nullptr) {
    InitRecord(record, VEK_NOTIFY_OMAInfo, sizeof(VEK_NOTIFY_STRUCT_OMAInfo));
    std::memcpy(&record._OMAInfo.oma, pOma, sizeof(OMAInfo));
  } else {
    // No data: there is nothing to report and no id to report it under.
    KWLOG_C(u"OMAEXEventCallback without FUMO or OMA information, nothing sent");
    return;
  }
  DeliverToEngineSlot(record);
}
