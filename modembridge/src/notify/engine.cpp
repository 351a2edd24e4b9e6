// CVekNotify: the subscription table, subscription bookkeeping, registration
// and withdrawal of the outside callbacks, the client callback slot, and
// suspend and resume.
#include <algorithm>

#include "delivery.h"

namespace {

using HandlerKey = CVekNotify::HandlerKey;

// Engine state beside the object; written under the library lock, read by
// the direct callbacks without it.
std::atomic<PFN_VEK_NOTIFY_CALLBACK> g_pfnEngineCallback{nullptr};
std::atomic<CVekOrloDll*> g_pOrlo{nullptr};
// Holds one object at a time. The constructor and ResetLists store their own object here, and the
// destructor stores null, so a second object would take the slot over from the first.
std::atomic<CVekNotify*> g_pInstance{nullptr};

// Signal thresholds handed to OrloApi (dBm).
constexpr INT8 kSignalThresholds[5] = {-105, -95, -85, -75, -65};

// Ids whose outside callbacks are withdrawn on suspend and restored on resume.
constexpr DWORD kSuspendSet[3] = {VEK_NOTIFY_Rssi, VEK_NOTIFY_RFInfo, VEK_NOTIFY_RoamingStatus};

// Ids subscribed together with 1027.
constexpr DWORD kCallNotificationIds[4] = {VEK_NOTIFY_CallDormant, VEK_NOTIFY_CallConnecting,
                                           VEK_NOTIFY_CallConnected, VEK_NOTIFY_CallDisconnected};

// These setters serve both directions: Add and EnableOnResume pass the row's key, Remove and
// DisableOnSuspend pass null to withdraw. The cast gives the key its callback type back, and the
// compiler cannot check it, so a row must pair a setter with a handler of exactly that signature.
ULONG RowSetPower(HandlerKey h) { return CVekOrloDll::SetPowerCB(reinterpret_cast<tFNPower>(h)); }
ULONG RowSetRoaming(HandlerKey h) {
  return CVekOrloDll::SetRoamingIndicatorCB(reinterpret_cast<tFNRoamingIndicator>(h));
}
ULONG RowSetDormancy(HandlerKey h) {
  return CVekOrloDll::SetDormancyStatusCB(reinterpret_cast<tFNDormancyStatus>(h));
}
ULONG RowSetActivation(HandlerKey h) {
  return CVekOrloDll::SetActivationStatusCB(reinterpret_cast<tFNActivationStatus>(h));
}

// Shared by the first subscription and the resume, so both use the same thresholds. The call gets
// a local copy, which keeps the constant array out of its reach; the 5 must match the length of
// both arrays.
ULONG RegisterSignalStrength() {
  INT8 thresholds[5];
  std::copy(std::begin(kSignalThresholds), std::end(kSignalThresholds), thresholds);
  return CVekOrloDll::SetSignalStrengthCB(&CVekNotify::OrloAPISignalStrengthCallback, 5, thresholds);
}

}  // namespace

// The address of a callback, in one common type, is the identity of a handler: the subscription
// list, the table and kHandlerOps are all searched by it.
#define VEK_KEY(fn) VekHandlerKey(&CVekNotify::fn)

// Maps a notification id to the callback that serves it. Several ids may share a callback, as Rssi
// and Hdr_Rssi do, and then share one list item and one outside registration. A non-null setter in
// the second column is used in preference to kHandlerOps; with neither, the outside library is
// told nothing. UpdateNotifyList hands out the row's position, so the order matters to no one
// else.
const CVekNotify::szNotifyTableRow CVekNotify::VekNotifyTable[CVekNotify::kTableRows] = {
    {VEK_NOTIFY_Power, RowSetPower, VEK_KEY(OrloAPIPowerCallback)},
    {VEK_NOTIFY_Reset, RowSetPower, VEK_KEY(OrloAPIPowerCallback)},
    {VEK_NOTIFY_Rssi, nullptr, VEK_KEY(OrloAPISignalStrengthCallback)},
    {VEK_NOTIFY_RFInfo, nullptr, VEK_KEY(RFinfoCallback)},
    {VEK_NOTIFY_SmsStatus, nullptr, VEK_KEY(NewSMSCallback)},
    {VEK_NOTIFY_SmsSendStatus, nullptr, VEK_KEY(Handler501)},
    {VEK_NOTIFY_RFInfo2, nullptr, VEK_KEY(RFinfoCallback)},
    {VEK_NOTIFY_ServiceIndication, nullptr, VEK_KEY(OrloAPISignalStrengthCallback)},
    {VEK_NOTIFY_RoamingStatus, RowSetRoaming, VEK_KEY(OrloAPIRoamingIndicatorCallback)},
    {VEK_NOTIFY_CallByteCounter, nullptr, VEK_KEY(ByteTotalsCallback)},
    {VEK_NOTIFY_CallConnecting, nullptr, VEK_KEY(SessionStateCallback)},
    {VEK_NOTIFY_CallConnected, nullptr, VEK_KEY(SessionStateCallback)},
    {VEK_NOTIFY_CallDisconnected, nullptr, VEK_KEY(SessionStateCallback)},
    {VEK_NOTIFY_CallDormant, RowSetDormancy, VEK_KEY(DormancyStatusCallback)},
    {VEK_NOTIFY_CallNotificationStatus, nullptr, VEK_KEY(Handler1027)},
    {VEK_NOTIFY_OTASPState, RowSetActivation, VEK_KEY(ActivationStatusCallback)},
    {VEK_NOTIFY_Hdr_Rssi, nullptr, VEK_KEY(OrloAPISignalStrengthCallback)},
    {VEK_NOTIFY_Rssi_Ecio, nullptr, VEK_KEY(OrloAPISignalStrengthCallback)},
    {VEK_NOTIFY_Hdr_Roam_Status, RowSetRoaming, VEK_KEY(OrloAPIRoamingIndicatorCallback)},
    {VEK_NOTIFY_Hdr_Srv_State, nullptr, VEK_KEY(OrloAPISignalStrengthCallback)},
    {VEK_NOTIFY_ByteTotals, nullptr, VEK_KEY(ByteTotalsCallback)},
    {VEK_NOTIFY_PhonebookReady, nullptr, VEK_KEY(Handler2013)},
    {VEK_NOTIFY_NetworkSelection, nullptr, VEK_KEY(Handler2016)},
    {VEK_NOTIFY_PlmnAvailable, nullptr, VEK_KEY(Handler2017)},
    {VEK_NOTIFY_PowerSave, RowSetPower, VEK_KEY(OrloAPIPowerCallback)},
    {VEK_NOTIFY_NetworkScan, nullptr, VEK_KEY(Handler2019)},
    {VEK_NOTIFY_ServiceIcon, nullptr, VEK_KEY(OrloAPISignalStrengthCallback)},
    {VEK_NOTIFY_PktSessionCall, nullptr, VEK_KEY(SessionStateCallback)},
    {VEK_NOTIFY_GsmSystemStatus, nullptr, VEK_KEY(OrloAPISignalStrengthCallback)},
    {VEK_NOTIFY_OMADM_State, nullptr, VEK_KEY(OMADMStateCallback)},
    {VEK_NOTIFY_OMADM_NI_Alert, nullptr, VEK_KEY(OMADMAlertCallback)},
};

// Distinct bodies, so that the linker cannot fold them into one address.
namespace {
// Volatile, so that the stores are kept and the bodies really differ. With one shared address,
// Handler2013 and Handler1027 would have the same key: their subscriptions would fall into one
// list item, and FindHandlerOps would run the registration of 1027 for 2013.
volatile DWORD g_dwNoOpHandler = 0;
}  // namespace
void CVekNotify::Handler501(DWORD) { g_dwNoOpHandler = 501; }
void CVekNotify::Handler1027(DWORD) { g_dwNoOpHandler = 1027; }
void CVekNotify::Handler2013(DWORD) { g_dwNoOpHandler = 2013; }
void CVekNotify::Handler2016(DWORD) { g_dwNoOpHandler = 2016; }
void CVekNotify::Handler2017(DWORD) { g_dwNoOpHandler = 2017; }
void CVekNotify::Handler2019(DWORD) { g_dwNoOpHandler = 2019; }

CVekNotify::CVekNotify() : m_wSessionIdType2(0), m_wSessionIdType1(0) {
  g_pfnEngineCallback.store(nullptr);
  // Published last, once the members are set up, because callbacks reach the object through this
  // slot.
  g_pInstance.store(this);
}

CVekNotify::~CVekNotify() {
  ResetLists();
  // Must follow ResetLists, which stores this object in the slot again. In the other order the
  // slot would keep pointing at a destroyed object.
  g_pInstance.store(nullptr);
}

// Forgets the subscriptions, whatever their counts, and empties the client slot. The outside
// library is not told, and the binding object in g_pOrlo stays as it is.
void CVekNotify::ResetLists() {
  CVekSyncBlock block(&g_VekSyncLock);
  m_lstNotify.clear();
  g_pfnEngineCallback.store(nullptr);
  g_pInstance.store(this);
  m_wSessionIdType2 = 0;
  m_wSessionIdType1 = 0;
}

void CVekNotify::RegisterCallback(PFN_VEK_NOTIFY_CALLBACK pfnCallback, CVekOrloDll* pOrlo) {
  CVekSyncBlock block(&g_VekSyncLock);
  // Stored before the client callback, while DeRegisterCallback clears them in the opposite order.
  // A reader without the lock that finds the callback set can thus expect the binding object to
  // have been stored already.
  g_pOrlo.store(pOrlo);
  g_pfnEngineCallback.store(pfnCallback);
}

void CVekNotify::DeRegisterCallback() {
  // Waits until a walk over the subscriptions on another thread has ended, since such walks hold
  // this lock while they deliver.
  CVekSyncBlock block(&g_VekSyncLock);
  g_pfnEngineCallback.store(nullptr);
  g_pOrlo.store(nullptr);
}

CVekNotify* CVekNotify::GetInstance() { return g_pInstance.load(); }
CVekOrloDll* CVekNotify::GetOrloDll() { return g_pOrlo.load(); }
PFN_VEK_NOTIFY_CALLBACK CVekNotify::GetClientCallback() { return g_pfnEngineCallback.load(); }

// The caller holds the lock. The pointer leads into m_lstNotify itself and stays valid until that
// item is removed, which UpdateNotifyList does when its last id goes.
CVekNotify::szNotifyItem* CVekNotify::FindItemLocked(HandlerKey pfnHandler) {
  for (szNotifyItem& item : m_lstNotify) {
    if (item.pfnHandler == pfnHandler) return &item;
  }
  return nullptr;
}

// Keeps two levels of bookkeeping: one item for a handler, and in it a count for an id. The change
// flag is raised when a handler gains its first id or loses its last. For example, adding Rssi
// gives 1, then Hdr_Rssi 0; removing Rssi gives 0, then Hdr_Rssi 1. FALSE means an unknown id or,
// for a query, a handler without subscriptions.
BOOL CVekNotify::UpdateNotifyList(DWORD aNotify, DWORD dwOp, DWORD* pbModemChange, WORD* pwRow) {
  CVekSyncBlock block(&g_VekSyncLock);
  DWORD bModemChange = 0;
  // Cleared ahead of the early returns, so an unknown id or a query reports no change. For an
  // unknown id pwRow is left as the caller set it.
  if (pbModemChange != nullptr) *pbModemChange = 0;

  int row = -1;
  for (int i = 0; i < kTableRows; ++i) {
    if (VekNotifyTable[i].aNotify == aNotify) {
      row = i;
      break;
    }
  }
  if (row < 0) return FALSE;
  if (pwRow != nullptr) *pwRow = static_cast<WORD>(row);

  const HandlerKey pfnHandler = VekNotifyTable[row].pfnHandler;
  szNotifyItem* pItem = FindItemLocked(pfnHandler);

  switch (dwOp) {
    case kOpQuery:
      // The query asks about the handler, not the id: Rssi counts as present when just Hdr_Rssi is
      // subscribed. This suits suspend and resume, which switch the shared callback as a whole.
      return pItem != nullptr ? TRUE : FALSE;

    case kOpAdd:
      if (pItem == nullptr) {
        m_lstNotify.push_back(szNotifyItem{pfnHandler, {szCallbackItem{aNotify, 1}}});
        bModemChange = 1;
      } else {
        auto it = std::find_if(pItem->lstCallback.begin(), pItem->lstCallback.end(),
                               [aNotify](const szCallbackItem& c) { return c.aNotify == aNotify; });
        if (it != pItem->lstCallback.end()) {
          // Repeated subscriptions are counted, so an id added twice has to be removed twice
          // before it goes.
          ++it->dwCount;
        } else {
          pItem->lstCallback.push_back(szCallbackItem{aNotify, 1});
        }
      }
      break;

    case kOpRemove:
      if (pItem == nullptr) {
        KWLOG_C(u"VekNotify = %d has never been enabled yet. Stop notification with modem anyway", aNotify);
        // Nothing was subscribed, yet the flag is raised, so Remove still sends the withdrawal to
        // the outside library.
        bModemChange = 1;
      } else {
        auto it = std::find_if(pItem->lstCallback.begin(), pItem->lstCallback.end(),
                               [aNotify](const szCallbackItem& c) { return c.aNotify == aNotify; });
        // The count is lowered only if the id is found. Removing an id that was not added leaves
        // the other ids of the same handler untouched.
        if (it != pItem->lstCallback.end() && --it->dwCount == 0) pItem->lstCallback.erase(it);
        if (pItem->lstCallback.empty()) {
          // An empty item may not stay: the next kOpAdd takes a missing item as the sign to
          // register again. pItem points to freed memory after this line.
          m_lstNotify.remove_if([pfnHandler](const szNotifyItem& item) { return item.pfnHandler == pfnHandler; });
          bModemChange = 1;
        }
      }
      break;

    default:
      break;
  }
  if (pbModemChange != nullptr) *pbModemChange = bModemChange;
  return TRUE;
}

// ---- how the outside library is told, per handler ----

namespace {

// Logs a failed step of a registration chain with its method's name.
ULONG Logged(ULONG status, const WCHAR* pszFormat) {
  // The text is used as the log format, so it needs exactly one conversion for the status.
  if (status != 0) KWLOG_C(pszFormat, status);
  return status;
}

// Runs on the first subscription to one of the ids that share the signal callback. Of its four
// registrations, the last decides whether Add keeps the subscription, so the order carries
// meaning.
ULONG RegisterSignal(CVekNotify*, const CVekNotify::szNotifyTableRow&, DWORD) {
  const ULONG nitz = CVekOrloDll::SetNITZCB(&CVekNotify::NITZCallback);
  KWLOG_C(u"SetNITZCB enabled, setCBResult = %d", nitz);
  Logged(RegisterSignalStrength(), u"SetSignalStrengthCB failed, setCBResult = 0x%x");
  CVekOrloDll::SetDataCapsCB(&CVekNotify::OrloAPIDataCapabilities);
  // The status taken is the emergency-mode registration's.
  const ULONG status = CVekOrloDll::SetEmergencyModeCB(&CVekNotify::EmergencyModeCallback);
  KWLOG_C(u"SetEmergencyModeCB enabled, setCBResult = %d", status);
  return status;
}
// The network-time and emergency-mode callbacks stay registered.
ULONG StopSignal() {
  // Without a callback there are no thresholds to pass. This result is returned to the caller, and
  // the one for the data capabilities below is dropped.
  const ULONG status = CVekOrloDll::SetSignalStrengthCB(nullptr, 0, nullptr);
  CVekOrloDll::SetDataCapsCB(nullptr);
  return status;
}
ULONG WithdrawSignal(CVekNotify*, const CVekNotify::szNotifyTableRow&, DWORD) { return StopSignal(); }
// Restores just the two callbacks that StopSignal withdrew. The network-time and emergency-mode
// ones need no renewal, as they stayed registered.
ULONG ResumeSignal() {
  const ULONG status = RegisterSignalStrength();
  CVekOrloDll::SetDataCapsCB(&CVekNotify::OrloAPIDataCapabilities);
  return status;
}

// Suspend and resume call with no arguments, while Add and Remove pass the object, the row and a
// parameter; the two forms below adapt these to that signature.
ULONG StopRF() { return CVekOrloDll::SetRFInfoCB(nullptr); }
ULONG StartRF() { return CVekOrloDll::SetRFInfoCB(&CVekNotify::RFinfoCallback); }
ULONG RegisterRF(CVekNotify*, const CVekNotify::szNotifyTableRow&, DWORD) { return StartRF(); }
ULONG WithdrawRF(CVekNotify*, const CVekNotify::szNotifyTableRow&, DWORD) { return StopRF(); }

// The phonebook callbacks are not among these: they stay registered from the
// client's registration on (RegisterKeptCallbacks), so that a handset without
// messaging reads its phonebook too.
ULONG RegisterSms(CVekNotify*, const CVekNotify::szNotifyTableRow&, DWORD) {
  Logged(CVekOrloDll::SetNewSMSCBCB(&CVekNotify::NewSMSCBCallback), u"SetNewSMSCBCB failed, setCBResult = 0x%x");
  Logged(CVekOrloDll::SetNewSMSCB(&CVekNotify::NewSMSCallback), u"SetNewSMSCB failed, setCBResult = 0x%x");
  Logged(CVekOrloDll::SetVoiceMessageCB(&CVekNotify::VoiceMessageCallback),
         u"SetVoiceMessageCB failed, setCBResult = 0x%x");
  // The status taken is the last one's.
  return Logged(CVekOrloDll::SetEmergencyListCB(&CVekNotify::EmergencyListCallback),
                u"SetEmergencyListCB failed, setCBResult = 0x%x");
}
ULONG WithdrawSms(CVekNotify*, const CVekNotify::szNotifyTableRow&, DWORD) {
  // The emergency-list and phonebook callbacks stay registered; the status is
  // the last one's.
  Logged(CVekOrloDll::SetNewSMSCBCB(nullptr), u"CVekNotify::Remove SetNewSMSCBCB failed, setCBResult = 0x%x");
  Logged(CVekOrloDll::SetVoiceMessageCB(nullptr), u"CVekNotify::Remove SetVoiceMessageCB failed, setCBResult = 0x%x");
  return Logged(CVekOrloDll::SetNewSMSCB(nullptr), u"CVekNotify::Remove SetNewSMSCB failed, setCBResult = 0x%x");
}

ULONG RegisterByteTotals(CVekNotify*, const CVekNotify::szNotifyTableRow&, DWORD) {
  return CVekOrloDll::SetByteTotalsCB(&CVekNotify::ByteTotalsCallback, 1);
}
ULONG WithdrawByteTotals(CVekNotify*, const CVekNotify::szNotifyTableRow&, DWORD) {
  return CVekOrloDll::SetByteTotalsCB(nullptr, 1);
}

// Four ids share this callback, and the row is that of the id which came first. It is used for the
// log line alone.
ULONG RegisterSessionState(CVekNotify*, const CVekNotify::szNotifyTableRow& row, DWORD) {
  const ULONG status = CVekOrloDll::SetSessionStateCB(&CVekNotify::SessionStateCallback);
  KWLOG_W(u"SetSessionStateCB for aNotify = %d, setCBResult = %d", row.aNotify, status);
  return status;
}
ULONG WithdrawSessionState(CVekNotify*, const CVekNotify::szNotifyTableRow&, DWORD) {
  return CVekOrloDll::SetSessionStateCB(nullptr);
}

// Called from Add once 1027 is already in the list; the nested Add calls handle their own ids.
// CallDormant goes through its table setter, while the other three share SessionStateCallback, so
// at most one of them leads to SetSessionStateCB.
ULONG RegisterCallNotifications(CVekNotify* pThis, const CVekNotify::szNotifyTableRow&, DWORD dwParam) {
  // The ids subscribed along with 1027 stand on their own registrations.
  for (DWORD id : kCallNotificationIds) pThis->Add(id, dwParam);
  ULONG status = CVekOrloDll::SetCallInfoCB(&CVekNotify::CallInfoCallback);
  KWLOG_C(u"VEK_NOTIFY_CallNotificationStatus enabled, setCBResult = %d", status);
  status = CVekOrloDll::SetInfoRecCB(&CVekNotify::InfoRecCallback);
  KWLOG_C(u"VEK_NOTIFY_CallNotificationStatus enabled, setCBResult = %d", status);
  // The status taken is the last one's.
  status = CVekOrloDll::SetUSSDInfoCB(&CVekNotify::USSDCallback);
  KWLOG_C(u"VEK_NOTIFY_CallNotificationStatus enabled, setCBResult = %d", status);
  return status;
}
// Undoes the nested subscriptions by lowering their counts. If the client had also subscribed to
// CallConnected itself, its count falls from 2 to 1 and its records keep coming.
ULONG WithdrawCallNotifications(CVekNotify* pThis, const CVekNotify::szNotifyTableRow&, DWORD dwParam) {
  // The call-information, information-record and USSD callbacks stay registered.
  for (DWORD id : kCallNotificationIds) pThis->Remove(id, dwParam);
  // The results of the nested Remove calls are not gathered, so this withdrawal reports success.
  return 0;
}

ULONG RegisterOMADMState(CVekNotify*, const CVekNotify::szNotifyTableRow&, DWORD) {
  CVekOrloDll::SetOMADMStateCB(&CVekNotify::OMADMStateCallback);
  // The status taken is the second one's.
  const ULONG status = CVekOrloDll::SetOMAEXEventCB(&CVekNotify::OMAEXEventCallback);
  KWLOG_C(u"SetOMAEXEventCB enabled, setCBResult = %d", status);
  return status;
}
ULONG WithdrawOMADMState(CVekNotify*, const CVekNotify::szNotifyTableRow&, DWORD) {
  CVekOrloDll::SetOMADMStateCB(nullptr);
  return CVekOrloDll::SetOMAEXEventCB(nullptr);
}

ULONG RegisterOMADMAlert(CVekNotify*, const CVekNotify::szNotifyTableRow&, DWORD) {
  return CVekOrloDll::SetOMADMAlertCB(&CVekNotify::OMADMAlertCallback);
}
ULONG WithdrawOMADMAlert(CVekNotify*, const CVekNotify::szNotifyTableRow&, DWORD) {
  return CVekOrloDll::SetOMADMAlertCB(nullptr);
}

}  // namespace

// The handlers without a registration method of their own, with what tells
// the outside library about them: register, withdraw and, for the suspend
// set, withdraw on suspend and register on resume. A handler that is in none
// of the rows (the do-nothing handlers) has nothing to tell.
const CVekNotify::szHandlerOps CVekNotify::kHandlerOps[] = {
    {VEK_KEY(OrloAPISignalStrengthCallback), RegisterSignal, WithdrawSignal, StopSignal, ResumeSignal},
    {VEK_KEY(RFinfoCallback), RegisterRF, WithdrawRF, StopRF, StartRF},
    {VEK_KEY(NewSMSCallback), RegisterSms, WithdrawSms, nullptr, nullptr},
    {VEK_KEY(ByteTotalsCallback), RegisterByteTotals, WithdrawByteTotals, nullptr, nullptr},
    {VEK_KEY(SessionStateCallback), RegisterSessionState, WithdrawSessionState, nullptr, nullptr},
    {VEK_KEY(Handler1027), RegisterCallNotifications, WithdrawCallNotifications, nullptr, nullptr},
    {VEK_KEY(OMADMStateCallback), RegisterOMADMState, WithdrawOMADMState, nullptr, nullptr},
    {VEK_KEY(OMADMAlertCallback), RegisterOMADMAlert, WithdrawOMADMAlert, nullptr, nullptr},
};

// Gives null for two kinds of handler: those whose table rows carry a setter, such as the power
// callback, and those that do nothing, such as Handler2013. Callers test the setter first and then
// this result.
const CVekNotify::szHandlerOps* CVekNotify::FindHandlerOps(HandlerKey pfnHandler) {
  for (const szHandlerOps& ops : kHandlerOps) {
    if (ops.pfnHandler == pfnHandler) return &ops;
  }
  return nullptr;
}

// Books the subscription first and tells the outside library afterwards, and only when the handler
// is new to the list. A further id of a registered handler returns success without an outside
// call. The lock covers the bookkeeping alone, so this method does not hold it while calling
// CVekOrloDll.
VEK_RCODE CVekNotify::Add(DWORD aNotify, DWORD dwParam) {
  DWORD bModemChange = 0;
  WORD wRow = 0;
  ULONG status = 0;
  if (!UpdateNotifyList(aNotify, kOpAdd, &bModemChange, &wRow)) {
    KWLOG_C(u"VEK_NOTIFY = %d is NOT supported", aNotify);
    status = 1025;
  } else if (bModemChange) {
    const szNotifyTableRow& row = VekNotifyTable[wRow];
    const szHandlerOps* pOps = FindHandlerOps(row.pfnHandler);
    if (row.pfnSetCB != nullptr) {
      status = row.pfnSetCB(row.pfnHandler);
    } else if (pOps != nullptr) {
      status = pOps->pfnRegister(this, row, dwParam);
    } else {
      // The status stays 0, so the subscription is kept and the caller sees success although
      // nothing was registered.
      KWLOG_W(u"VEK_NOTIFY = %d is supported but don't know how to alert the modem yet", aNotify);
    }
    if (status != 0) {
      // The registration that names the status failed: the modem was not
      // told, so the subscription is not kept and a later one tries again.
      KWLOG_C(u"VEK_NOTIFY = %d could not be enabled with the modem, setCBResult = %d", aNotify, status);
      // Takes back the one count added above. As that was the handler's first, its item goes too,
      // and the next Add registers anew. The null outputs discard the change flag, so no
      // withdrawal is sent.
      UpdateNotifyList(aNotify, kOpRemove, nullptr, nullptr);
    }
  }
  return MapOrloStatus(status);
}

// Mirrors Add, with the outside callback withdrawn when the handler's last id goes. The
// bookkeeping comes first and is not restored on failure: a nonzero status reaches the caller, but
// the subscription is gone.
VEK_RCODE CVekNotify::Remove(DWORD aNotify, DWORD dwParam) {
  DWORD bModemChange = 0;
  WORD wRow = 0;
  ULONG status = 0;
  if (!UpdateNotifyList(aNotify, kOpRemove, &bModemChange, &wRow)) {
    KWLOG_C(u"VEK_NOTIFY = %d is NOT supported", aNotify);
    status = 1025;
  } else if (bModemChange) {
    const szNotifyTableRow& row = VekNotifyTable[wRow];
    const szHandlerOps* pOps = FindHandlerOps(row.pfnHandler);
    if (row.pfnSetCB != nullptr) {
      // The setter that registered the row's callback withdraws it when given null.
      status = row.pfnSetCB(nullptr);
    } else if (pOps != nullptr) {
      status = pOps->pfnWithdraw(this, row, dwParam);
    } else {
      KWLOG_W(u"VEK_NOTIFY = %d supported but not sure how to handle yet", aNotify);
    }
  }
  return MapOrloStatus(status);
}

void CVekNotify::RegisterKeptCallbacks() {
  // The phonebook's records answer a read (2014) and its readiness (2013) is
  // subscribed by the driver's start-up itself, whatever features it has.
  KWLOG_C(u"SetAllPbInitDoneCB enabled, setCBResult = %d",
          CVekOrloDll::SetAllPbInitDoneCB(&CVekNotify::AllSIMPhonebookInitDoneCallback));
  KWLOG_C(u"SetPhonebookRecordReadCB enabled, setCBResult = %d",
          CVekOrloDll::SetPhonebookRecordReadCB(&CVekNotify::ReadSIMPhoneBookCallback));
  // RegisterSms and RegisterSignal register this callback and the two below again with the same
  // functions, and their withdrawals leave these alone. Failures are logged and do not stop the
  // remaining steps.
  Logged(CVekOrloDll::SetEmergencyListCB(&CVekNotify::EmergencyListCallback),
         u"SetEmergencyListCB failed, setCBResult = 0x%x");
  Logged(CVekOrloDll::SetNITZCB(&CVekNotify::NITZCallback), u"SetNITZCB failed, setCBResult = 0x%x");
  Logged(CVekOrloDll::SetEmergencyModeCB(&CVekNotify::EmergencyModeCallback),
         u"SetEmergencyModeCB failed, setCBResult = 0x%x");
}

// Withdraws the outside callbacks but leaves the subscription list alone, since the query changes
// nothing. The counts thus survive the suspend, and EnableOnResume finds the same handlers to
// restore.
void CVekNotify::DisableOnSuspend() {
  for (DWORD id : kSuspendSet) {
    WORD wRow = 0;
    if (!UpdateNotifyList(id, kOpQuery, nullptr, &wRow)) {
      KWLOG_W(u"Couldn't find VekNotify = %d in the callbacklist", id);
      continue;
    }
    const szNotifyTableRow& row = VekNotifyTable[wRow];
    const szHandlerOps* pOps = FindHandlerOps(row.pfnHandler);
    // Starts anew for each id, so a failure with one is logged and the next is still withdrawn.
    ULONG status = 0;
    if (row.pfnSetCB != nullptr) {
      // Roaming takes this way, as its row has a setter. Rssi and RFInfo have none and go through
      // pfnSuspend.
      status = row.pfnSetCB(nullptr);
    } else if (pOps != nullptr && pOps->pfnSuspend != nullptr) {
      status = pOps->pfnSuspend();
    } else {
      KWLOG_W(u"VEK_NOTIFY = %d supported but not to be disable on suspend", id);
    }
    if (status != 0) KWLOG_C(u"Fail to disable callback for theNotify = %d with setCBResult = %d", id, status);
  }
}

// Goes through the same ids as DisableOnSuspend and registers those whose handlers still have
// subscriptions. Should the last one have been removed during the suspend, the query fails and the
// callback stays withdrawn.
void CVekNotify::EnableOnResume() {
  for (DWORD id : kSuspendSet) {
    WORD wRow = 0;
    if (!UpdateNotifyList(id, kOpQuery, nullptr, &wRow)) continue;
    const szNotifyTableRow& row = VekNotifyTable[wRow];
    const szHandlerOps* pOps = FindHandlerOps(row.pfnHandler);
    ULONG status = 0;
    if (row.pfnSetCB != nullptr) {
      status = row.pfnSetCB(row.pfnHandler);
    } else if (pOps != nullptr && pOps->pfnResume != nullptr) {
      status = pOps->pfnResume();
    } else {
      KWLOG_W(u"VEK_NOTIFY = %d supported but not to be enable on resume", id);
    }
    if (status != 0) KWLOG_W(u"Fail to enable callback for theNotify = %d with setCBResult = %d", id, status);
  }
  // Fresh signal and service records after the resume.
  CVekSyncBlock block(&g_VekSyncLock);
  // Replays the last stored signal strength and radio interface rather than asking the modem. The
  // lock is taken just for this step, after the registrations above.
  HandleSignalStrengthCallback(this, VEK_KEY(OrloAPISignalStrengthCallback), g_signalStrength.load(),
                               g_radioInterface.load());
}

WORD CVekNotify::GetSessionIdType1() {
  CVekSyncBlock block(&g_VekSyncLock);
  return m_wSessionIdType1;
}
WORD CVekNotify::GetSessionIdType2() {
  CVekSyncBlock block(&g_VekSyncLock);
  return m_wSessionIdType2;
}
// Construction and ResetLists both set the id to 0, so a value stored here lasts until the next
// reset or store.
void CVekNotify::SetSessionIdType1(WORD wId) {
  CVekSyncBlock block(&g_VekSyncLock);
  m_wSessionIdType1 = wId;
}
void CVekNotify::SetSessionIdType2(WORD wId) {
  CVekSyncBlock block(&g_VekSyncLock);
  m_wSessionIdType2 = wId;
}

// Searches by id across the handlers. An id is booked under a single handler, the one in its table
// row, so the first match holds the whole count; 0 means not subscribed.
DWORD CVekNotify::SubscriptionCount(DWORD aNotify) {
  CVekSyncBlock block(&g_VekSyncLock);
  for (const szNotifyItem& item : m_lstNotify) {
    for (const szCallbackItem& c : item.lstCallback) {
      if (c.aNotify == aNotify) return c.dwCount;
    }
  }
  return 0;
}

// For callers that do not hold the lock. The list is copied before the lock is released, so the
// result can be used afterwards but may by then be out of date.
std::list<CVekNotify::szCallbackItem> CVekNotify::CallbacksOf(HandlerKey pfnHandler) {
  CVekSyncBlock block(&g_VekSyncLock);
  return CallbacksOfLocked(pfnHandler);
}

// The caller holds the lock. Returning a copy, not a reference, is what lets the event walks
// deliver while the client changes its subscriptions; a handler without an item gives an empty
// list.
std::list<CVekNotify::szCallbackItem> CVekNotify::CallbacksOfLocked(HandlerKey pfnHandler) {
  const szNotifyItem* pItem = FindItemLocked(pfnHandler);
  return pItem != nullptr ? pItem->lstCallback : std::list<szCallbackItem>{};
}
