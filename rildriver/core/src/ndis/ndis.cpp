// The RIL-NDIS packet path: requests, the wait set, the waiting answers and
// the event thread with its handlers.
#include "ndis/ndis.h"

#include <cstring>
#include <new>

#include <commonkit.h>
#include <vekbridge.h>
#include <vekgsm.h>

#include "byteorder.h"
#include "drvthread.h"
#include "instance.h"
#include "radio.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "serial/channel.h"

namespace {

typedef VEK_RCODE (*PFN_VEKGETGSMPROFILEBASIC)(VEK_STRUCT_GsmProfileBasic* pProfile, DWORD dwTimeout);
// The profile goes over by value and as a whole, so it must be complete before the call.
typedef VEK_RCODE (*PFN_VEKSETGSMPROFILEBASIC)(VEK_STRUCT_GsmProfileBasic stProfile, DWORD dwTimeout);
typedef VEK_RCODE (*PFN_VEKGETIPCONFIGURATIONORLO)(VEK_STRUCT_IPConfig* pConfig, DWORD dwTimeout);

// In place of a DNS address this value makes HandleOpenComplete use the server text from the
// request.
constexpr DWORD kNoDns = 0xFFFFFFFFu;
constexpr DWORD kDefaultSubnetMask = 0xFFFFFF00u;

// The request's authentication type as the profile's.
DWORD ProfileAuthentication(DWORD dwRequest) {
  switch (dwRequest) {
    case 0: return 3;
    case 2: return 2;
    case 3: return 1;
    default: return 0;
  }
}

// The target always ends up terminated, so cchTo must be at least 1; the source may lack a
// terminator because cchFrom bounds it. With cchTo = 4, "abcdef" becomes "abc".
void CopyText(WCHAR* pszTo, size_t cchTo, const WCHAR* pszFrom, size_t cchFrom) {
  size_t n = 0;
  while (n + 1 < cchTo && n < cchFrom && pszFrom[n]) {
    pszTo[n] = pszFrom[n];
    ++n;
  }
  pszTo[n] = 0;
}

// A modem address word: its four bytes in memory order (first octet lowest).
void AddressItem(DWORD dwWord, RILNDISADDRESS* pItem) {
  // On a little-endian machine the word 0x0100A8C0 becomes 192.168.0.1. The length is 4 even for a
  // zero word, so the item counts as present.
  pItem->bLength = 4;
  std::memcpy(pItem->rgbAddress, &dwWord, 4);
}

}  // namespace

void ParseDnsText(const WCHAR* pszText, size_t cchText, RILNDISADDRESS* pItem) {
  std::memset(pItem, 0, sizeof(*pItem));
  if (!pszText || cchText == 0 || !pszText[0]) return;
  size_t iPart = 0;
  DWORD dwPart = 0;
  // The extra pass at i == cchText supplies a terminator, so the last part is stored even when the
  // text fills its whole buffer.
  for (size_t i = 0; i <= cchText && iPart < 4; ++i) {
    const WCHAR c = i < cchText ? pszText[i] : 0;
    if (c == u'.' || c == 0) {
      pItem->rgbAddress[iPart++] = (BYTE)(dwPart & 0xFF);
      dwPart = 0;
      if (c == 0) break;
    } else if (c >= u'0' && c <= u'9') {
      // Masking at each digit keeps the value from overflowing: "300" goes 3, 30, 44.
      dwPart = (dwPart * 10 + (DWORD)(c - u'0')) & 0xFF;  // only the low 8 bits count
    }
  }
  pItem->bLength = 4;
}

void BuildRilNdisIpConfig(DWORD dwContextID, const RILNDISEVENT& event, RILNDISIPCONFIG* pConfig) {
  std::memset(pConfig, 0, sizeof(*pConfig));
  pConfig->cbSize = sizeof(RILNDISIPCONFIG);
  pConfig->dwContextId = dwContextID;
  // The address item alone decides the family, and with it how every other item is copied.
  const BOOL fIpv6 = event.rgItems[RILNDIS_ITEM_ADDRESS].bLength == 16;
  pConfig->dwProtocol = fIpv6 ? RILNDIS_IPV6 : RILNDIS_IPV4;
  // The entries must follow the order of the RILNDIS_ITEM_ indexes, since the loop uses one index
  // for the item, its flag and its field.
  static const DWORD kBits[RILNDIS_ITEM_COUNT] = {RILNDIS_IP_ADDRESS, RILNDIS_IP_PRIMARYDNS, RILNDIS_IP_SECONDARYDNS,
                                                  RILNDIS_IP_GATEWAY, RILNDIS_IP_SUBNETMASK};
  for (int i = 0; i < RILNDIS_ITEM_COUNT; ++i) {
    const RILNDISADDRESS& item = event.rgItems[i];
    if (item.bLength != 0) pConfig->dwParams |= kBits[i];
    // The field is found by position, so the address fields of the structure must lie in item
    // order without gaps, 4 bytes apart for IPv4 and 16 for IPv6.
    BYTE* pbField = reinterpret_cast<BYTE*>(&pConfig->ipv4) + (fIpv6 ? 16 * i : 4 * i);
    if (fIpv6) {
      if (item.bLength == 16) std::memcpy(pbField, item.rgbAddress, 16);
    } else {
      DWORD dw = 0;
      const BYTE n = item.bLength < 4 ? item.bLength : 4;
      for (BYTE b = 0; b < n; ++b) dw |= (DWORD)item.rgbAddress[b] << (24 - 8 * b);
      std::memcpy(pbField, &dw, 4);
    }
  }
  // An IPv4 answer always announces a mask, either the modem's or the default one.
  if (!fIpv6) {
    if (event.rgItems[RILNDIS_ITEM_MASK].bLength == 0) pConfig->ipv4.dwSubnetMask = kDefaultSubnetMask;
    pConfig->dwParams |= RILNDIS_IP_SUBNETMASK;
  }
}

// ---- CRilNdis ----

CRilNdis::CRilNdis(CRilHandle* pDevice)
    : m_pDevice(pDevice), m_cMaster(0), m_cWorking(0), m_hNdisEvent(NULL), m_pIPChannel(nullptr), m_NDISGetPtr{},
      m_hRouted(NULL) {
  // m_csResponses guards the pending answers, m_csContexts the slots and DNS texts, m_csWaitSet
  // the handle arrays. Where they nest, m_csContexts is taken first; taking it while holding one
  // of the others could deadlock with SetContextActivated.
  InitializeCriticalSection(&m_csResponses);
  InitializeCriticalSection(&m_csContexts);
  InitializeCriticalSection(&m_csWaitSet);
  std::memset(m_rgSlots, 0, sizeof(m_rgSlots));
  std::memset(m_szDns1, 0, sizeof(m_szDns1));
  std::memset(m_szDns2, 0, sizeof(m_szDns2));
  std::memset(m_rghMaster, 0, sizeof(m_rghMaster));
  std::memset(m_rghWorking, 0, sizeof(m_rghWorking));
  // An auto-reset event: one successful wait consumes it. The events of the contexts are
  // manual-reset, and Run resets them itself.
  m_hNdisEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
}

CRilNdis::~CRilNdis() {
  // The event thread has ended: it closed every context and the channel.
  for (Slot& slot : m_rgSlots) {
    if (slot.hEvent) CloseHandle(slot.hEvent);
  }
  delete m_pIPChannel;
  if (m_hNdisEvent) CloseHandle(m_hNdisEvent);
  DeleteCriticalSection(&m_csWaitSet);
  DeleteCriticalSection(&m_csContexts);
  DeleteCriticalSection(&m_csResponses);
}

DWORD CRilNdis::OpenContexts() {
  CScopedLock lock(&m_csContexts);
  DWORD n = 0;
  // A slot is in use exactly when its hEvent is set. CloseContext frees a slot by zeroing it.
  for (const Slot& slot : m_rgSlots) n += slot.hEvent != NULL;
  return n;
}

DWORD CRilNdis::PendingAnswers() {
  CScopedLock lock(&m_csResponses);
  return (DWORD)m_lstPending.size();
}

// ---- requests ----

void CRilNdis::UpdateProfile(const RILNDISGPRSCONTEXT* pRequest) {
  CRadio* pRadio = m_pDevice->GetRadio();
  if (!pRadio) return;
  const CModemApiTable& api = pRadio->GetModemApi();
  auto pfnGet = BridgeFn<PFN_VEKGETGSMPROFILEBASIC>(api.mpFnVekGetGsmProfileBasic);
  auto pfnSet = BridgeFn<PFN_VEKSETGSMPROFILEBASIC>(api.mpFnVekSetGsmProfileBasic);
  VEK_STRUCT_GsmProfileBasic profile = {};
  profile.dwSize = sizeof(profile);
  profile.bContextId = (BYTE)pRequest->dwContextID;
  // A bridge function that is absent is handled like a call that failed.
  const VEK_RCODE rcGet = pfnGet ? pfnGet(&profile, RILNDIS_MODEM_TIMEOUT_MS) : VEK_RCODE_NOT_APPLICABLE;
  if (rcGet) {
    // Without the profile as it is, a write would replace it with blanks.
    KWLOG_C(u"RILNDIS: Fail VekGetGSMProfileBasic, rc = %d", rcGet);
    return;
  }
  // User name and password are replaced in any case, so a request without them clears the stored
  // ones. The authentication type is kept unless the request carries one.
  std::memset(profile.wszUserName, 0, sizeof(profile.wszUserName));
  std::memset(profile.wszPassword, 0, sizeof(profile.wszPassword));
  if (pRequest->dwParams & RILNDIS_PARAM_USERNAME) {
    CopyText(profile.wszUserName, VEK_PROFILE_USER_CHARS, pRequest->tszUserName, RILNDIS_MAXLENGTH_TEXT);
  }
  if (pRequest->dwParams & RILNDIS_PARAM_PASSWORD) {
    CopyText(profile.wszPassword, VEK_PROFILE_PASSWORD_CHARS, pRequest->tszPassword, RILNDIS_MAXLENGTH_TEXT);
  }
  if (pRequest->dwParams & RILNDIS_PARAM_AUTHTYPE) {
    profile.dwAuthentication = ProfileAuthentication(pRequest->dwAuthentication);
  }
  const VEK_RCODE rcSet = pfnSet ? pfnSet(profile, RILNDIS_MODEM_TIMEOUT_MS) : VEK_RCODE_NOT_APPLICABLE;
  // A failed write is only logged, and the activation goes on.
  if (rcSet) KWLOG_C(u"RILNDIS: Fail VekSetGSMProfileBasic, rc = %d", rcSet);
  // The password does not outlive the call.
  volatile WCHAR* pwsz = profile.wszPassword;
  // The volatile pointer keeps these writes in place; a plain memset on a local that is not read
  // again may be optimised away.
  for (size_t i = 0; i < VEK_PROFILE_PASSWORD_CHARS; ++i) pwsz[i] = 0;
}

BOOL CRilNdis::RegisterPending(DWORD dwCmdID, CRilInstanceHandle* pInstance, DWORD dwType, HANDLE hEvent) {
  CScopedLock lock(&m_csResponses);
  try {
    // An answer is found again by its type and the context's event handle, so the handle must stay
    // open for as long as entries carry it.
    m_lstPending.push_back(Pending{dwCmdID, pInstance, dwType, hEvent});
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  return TRUE;
}

// A positive outcome here is only the command id; the result follows through Notify. The modem
// work is left to the event thread, which gets it as queued events. Context id 0 stores the DNS
// texts, updates the profile when activating, and ends with 0 and no command.
HRESULT CRilNdis::SetContextActivated(CRilInstanceHandle* pInstance, const RILNDISGPRSCONTEXT* pRequest) {
  const DWORD dwContextID = pRequest->dwContextID;
  const BOOL fActivate = pRequest->fContextActivation != 0;
  KWLOG_T(u"RILNDIS: NdisSetGPRSContextActivated Index = %d, activate = %d", dwContextID, fActivate);
  {
    CScopedLock lock(&m_csContexts);
    // One pair of texts serves all contexts, and each request replaces it, a deactivation
    // included.
    std::memset(m_szDns1, 0, sizeof(m_szDns1));
    std::memset(m_szDns2, 0, sizeof(m_szDns2));
    if (pRequest->dwParams & RILNDIS_PARAM_DNS1) CopyText(m_szDns1, RILNDIS_MAXLENGTH_TEXT, pRequest->tszDNS1, RILNDIS_MAXLENGTH_TEXT);
    if (pRequest->dwParams & RILNDIS_PARAM_DNS2) CopyText(m_szDns2, RILNDIS_MAXLENGTH_TEXT, pRequest->tszDNS2, RILNDIS_MAXLENGTH_TEXT);
  }
  if (fActivate) UpdateProfile(pRequest);
  if (dwContextID == 0) return 0;

  // A new context's event, made before the lock (unused when the context exists).
  HANDLE hNew = fActivate ? CreateEventW(NULL, TRUE, FALSE, NULL) : NULL;
  const DWORD dwCmdID = m_pDevice->GetNextCmdID();
  enum { kQueued, kAnswerNow, kNoSlot, kFailed } outcome = kFailed;
  BOOL fBroadcastUnknown = FALSE;
  {
    // Under the context lock a close (on the event thread) sees the context
    // either not at all or with its answer registered, its event in the wait
    // set and its first event queued.
    CScopedLock lock(&m_csContexts);
    Slot* pFound = nullptr;
    Slot* pFree = nullptr;
    for (Slot& slot : m_rgSlots) {
      // The scan runs over all slots, since the context may sit behind the first free one.
      if (slot.hEvent && slot.dwContextID == dwContextID) pFound = &slot;
      if (!slot.hEvent && !pFree) pFree = &slot;
    }
    if (!fActivate) {
      if (!pFound) {
        KWLOG_T(u"There is no more NDIS data call in the RIL, return OK");
        fBroadcastUnknown = TRUE;
        outcome = kAnswerNow;
      } else if (RegisterPending(dwCmdID, pInstance, OEM_NDIS_CLOSE_COMPLETE, pFound->hEvent)) {
        // The stack takes its callbacks back at once; the device keeps its own copy.
        pFound->request.pfnNdisReceive = nullptr;
        pFound->request.pfnNdisTransmit = nullptr;
        pFound->request.pfnNdisStatus = nullptr;
        pFound->request.pCallbackContext = nullptr;
        RILNDISEVENT event = {};
        event.dwType = OEM_NDIS_CLOSE_COMPLETE;
        // The slot stays in use until the event thread handles this event. A second deactivation
        // before then queues another close, but CloseContext answers both at once through
        // CompleteAll.
        QueueEventLocked(pFound, event);
        outcome = kQueued;
      }
    } else if (pFound) {
      // The context already has a slot, so the request is answered with success at once, even if
      // the opening is still under way.
      outcome = kAnswerNow;
    } else if (!pFree) {
      KWLOG_C(u"RILNDIS: no free context for contextID = %d", dwContextID);
      outcome = kNoSlot;
    } else if (hNew && RegisterPending(dwCmdID, pInstance, OEM_NDIS_OPEN_COMPLETE, hNew)) {
      // The answer is registered before the handle enters the wait set. If the set is full, the
      // entry is taken back below, so a call that returns E_FAIL gets no later answer.
      if (AddWaitHandle(hNew)) {
        pFree->dwContextID = dwContextID;
        pFree->hEvent = hNew;
        pFree->request = *pRequest;
        // The slot keeps the callbacks; the credentials went to the profile.
        std::memset(pFree->request.tszPassword, 0, sizeof(pFree->request.tszPassword));
        pFree->pInstance = pInstance;
        pFree->cEvents = 0;
        RILNDISEVENT event = {};
        event.dwType = OEM_NDIS_INITIALISE_COMPLETE;
        // This starts the chain on the event thread: the initialise event activates the context in
        // the modem, the open event binds the device and reads the addresses, and the IP
        // configuration event answers the request.
        QueueEventLocked(pFree, event);
        hNew = NULL;  // the context's now
        outcome = kQueued;
      } else {
        CScopedLock lockResponses(&m_csResponses);
        m_lstPending.remove_if([&](const Pending& p) { return p.dwCmdID == dwCmdID; });
      }
    }
  }
  // Still set when the context existed, no slot was free or a step failed; in those cases nothing
  // else refers to the event.
  if (hNew) CloseHandle(hNew);
  switch (outcome) {
    case kQueued:
      return (HRESULT)dwCmdID;
    case kAnswerNow: {
      if (fBroadcastUnknown) BroadcastStatus(RILNDIS_REASON_SESSIONENDED, dwContextID, 0);
      const DWORD dwZero = 0;
      pInstance->Notify(RIL_RESULT_OK, dwCmdID, &dwZero, sizeof(dwZero));
      return (HRESULT)dwCmdID;
    }
    default:
      return E_FAIL;
  }
}

void CRilNdis::RequestCloseAll(BOOL fSessionEnded) {
  // A session end wins over a plain close asked for before it.
  DWORD dwWanted = fSessionEnded ? 1u : 2u;
  DWORD dwSeen = m_dwCloseAll.load();
  // A failed exchange reloads dwSeen, so a session end stored in the meantime ends the loop. A
  // stored 2 can become 1, but a 1 stays until Run takes it.
  while (dwSeen != 1u && !m_dwCloseAll.compare_exchange_weak(dwSeen, dwWanted)) {
  }
  if (m_hNdisEvent) SetEvent(m_hNdisEvent);
}

void CRilNdis::ForgetInstance(CRilInstanceHandle* pInstance) {
  {
    CScopedLock lock(&m_csContexts);
    for (Slot& slot : m_rgSlots) {
      // The context itself stays open; only the link to its client is cut.
      if (slot.pInstance == pInstance) slot.pInstance = nullptr;
    }
  }
  CScopedLock lock(&m_csResponses);
  // Complete and CompleteAll use pInstance while they hold this lock. Once this returns, no
  // waiting answer refers to the instance, so this has to run before the instance is destroyed.
  m_lstPending.remove_if([&](const Pending& p) { return p.pInstance == pInstance; });
}

// ---- answers ----

void CRilNdis::Complete(DWORD dwType, HANDLE hEvent, DWORD dwError, const RILNDISCONTEXTRESPONSE* pResponse) {
  // Answers at most one entry, the oldest that matches. A context without a matching entry is not
  // an error.
  CScopedLock lock(&m_csResponses);
  for (auto it = m_lstPending.begin(); it != m_lstPending.end(); ++it) {
    if (it->dwType != dwType || it->hEvent != hEvent) continue;
    if (dwError != 0) {
      it->pInstance->Notify(RIL_RESULT_ERROR, it->dwCmdID, &dwError, sizeof(dwError));
    } else if (dwType == OEM_NDIS_OPEN_COMPLETE && pResponse) {
      it->pInstance->Notify(RIL_RESULT_OK, it->dwCmdID, pResponse, sizeof(*pResponse));
    } else {
      const DWORD dwZero = 0;
      it->pInstance->Notify(RIL_RESULT_OK, it->dwCmdID, &dwZero, sizeof(dwZero));
    }
    m_lstPending.erase(it);
    return;
  }
}

void CRilNdis::CompleteAll(HANDLE hEvent, DWORD dwActivationError) {
  CScopedLock lock(&m_csResponses);
  for (auto it = m_lstPending.begin(); it != m_lstPending.end();) {
    if (it->hEvent != hEvent) {
      ++it;
      continue;
    }
    // The context is gone in either case: that fails a waiting activation and fulfils a waiting
    // deactivation.
    if (it->dwType == OEM_NDIS_OPEN_COMPLETE) {
      it->pInstance->Notify(RIL_RESULT_ERROR, it->dwCmdID, &dwActivationError, sizeof(dwActivationError));
    } else {
      const DWORD dwZero = 0;
      it->pInstance->Notify(RIL_RESULT_OK, it->dwCmdID, &dwZero, sizeof(dwZero));
    }
    it = m_lstPending.erase(it);
  }
}

void CRilNdis::BroadcastStatus(DWORD dwReason, DWORD dwContextID, DWORD fActivated) {
  RILNDISCONTEXTSTATUS status = {sizeof(RILNDISCONTEXTSTATUS), dwReason, dwContextID, fActivated};
  m_pDevice->BroadcastBlobNotification(RIL_NOTIFY_GPRSCONNECTIONSTATUS, &status, sizeof(status));
}

// ---- the wait set and the events ----

BOOL CRilNdis::AddWaitHandle(HANDLE hEvent) {
  {
    CScopedLock lock(&m_csWaitSet);
    // Positions 0 and 1 belong to the control event and the cancel event that Run enters.
    DWORD i = 2;
    while (i < RILNDIS_WAIT_HANDLES && m_rghMaster[i]) ++i;
    if (i == RILNDIS_WAIT_HANDLES) return FALSE;
    m_rghMaster[i] = hEvent;
    ++m_cMaster;
  }
  // The event thread may be waiting on an older copy of the set. This wakes it to take over the
  // new handle.
  SetEvent(m_hNdisEvent);
  return TRUE;
}

void CRilNdis::RemoveWaitHandle(HANDLE hEvent) {
  {
    CScopedLock lock(&m_csWaitSet);
    for (DWORD i = 2; i < RILNDIS_WAIT_HANDLES; ++i) {
      if (m_rghMaster[i] != hEvent) continue;
      // The handles behind move down one place, because RebuildWorkingSet counts only up to the
      // first NULL and a gap would hide the ones after it.
      for (DWORD j = i; j + 1 < RILNDIS_WAIT_HANDLES; ++j) m_rghMaster[j] = m_rghMaster[j + 1];
      m_rghMaster[RILNDIS_WAIT_HANDLES - 1] = NULL;
      --m_cMaster;
      break;
    }
  }
  SetEvent(m_hNdisEvent);
}

void CRilNdis::RebuildWorkingSet() {
  // Run waits on the working copy without holding the lock, so only the event thread may call
  // this. Other threads change the master set and signal m_hNdisEvent.
  CScopedLock lock(&m_csWaitSet);
  std::memcpy(m_rghWorking, m_rghMaster, sizeof(m_rghWorking));
  m_cWorking = 0;
  while (m_cWorking < RILNDIS_WAIT_HANDLES && m_rghWorking[m_cWorking]) ++m_cWorking;
}

BOOL CRilNdis::Post(HANDLE hEvent, DWORD dwType) {
  // The two connection types are stored as their completions, which are the types Run dispatches.
  // FALSE means that no context has this event; a type that is not handled is logged and gives
  // TRUE.
  DWORD dwStored = dwType;
  if (dwType == OEM_NDIS_OPEN_CONNECTION) {
    dwStored = OEM_NDIS_OPEN_COMPLETE;
  } else if (dwType == OEM_NDIS_CLOSE_CONNECTION) {
    dwStored = OEM_NDIS_CLOSE_COMPLETE;
  } else if (dwType != OEM_NDIS_INITIALISE_COMPLETE) {
    KWLOG_W(u"NdisInterfaceTransmitEvent not handling event_p->type = %d", dwType);
    return TRUE;
  }
  CScopedLock lock(&m_csContexts);
  for (Slot& slot : m_rgSlots) {
    if (slot.hEvent != hEvent) continue;
    RILNDISEVENT event = {};
    event.dwType = dwStored;
    QueueEventLocked(&slot, event);
    return TRUE;
  }
  return FALSE;
}

void CRilNdis::SetSlotFlag(HANDLE hEvent, BOOL Slot::*pfFlag) {
  // Does nothing when the context has been closed in the meantime.
  CScopedLock lock(&m_csContexts);
  for (Slot& slot : m_rgSlots) {
    if (slot.hEvent && slot.hEvent == hEvent) slot.*pfFlag = TRUE;
  }
}

void CRilNdis::QueueEventLocked(Slot* pSlot, const RILNDISEVENT& event) {
  // The caller holds m_csContexts. When the queue is full the new event is lost and the older ones
  // are kept.
  if (pSlot->cEvents == RILNDIS_EVENT_QUEUE) {
    KWLOG_C(u"RILNDIS: event %d of contextID = %d dropped, queue full", event.dwType, pSlot->dwContextID);
    return;
  }
  pSlot->rgEvents[pSlot->cEvents++] = event;
  SetEvent(pSlot->hEvent);
}

BOOL CRilNdis::FindContext(HANDLE hEvent, DWORD* pdwContextID, Slot* pCopy) {
  CScopedLock lock(&m_csContexts);
  for (const Slot& slot : m_rgSlots) {
    if (!slot.hEvent || slot.hEvent != hEvent) continue;
    *pdwContextID = slot.dwContextID;
    // The copy lets a handler work without the lock during slow device and modem calls. Later
    // changes to the slot do not show in it.
    if (pCopy) *pCopy = slot;
    return TRUE;
  }
  return FALSE;
}

DWORD CRilNdis::Run(HANDLE hCancelEvent) {
  if (!m_hNdisEvent) return 0;
  {
    CScopedLock lock(&m_csWaitSet);
    // When several handles are signalled, the wait reports the lowest index. Changes to the set
    // and the cancel event therefore come before the events of any context.
    m_rghMaster[0] = m_hNdisEvent;
    m_rghMaster[1] = hCancelEvent;
    m_cMaster = 2;
  }
  RebuildWorkingSet();
  for (;;) {
    const DWORD dwWait = WaitForMultipleObjects(m_cWorking, m_rghWorking, FALSE, INFINITE);
    if (dwWait == WAIT_OBJECT_0) {
      RebuildWorkingSet();
      // Read and cleared in one step, so a request that arrives during the closing is kept for the
      // next pass.
      const DWORD dwCloseAll = m_dwCloseAll.exchange(0);
      if (dwCloseAll) CloseAllContexts(dwCloseAll == 1);
      continue;
    }
    if (dwWait == WAIT_OBJECT_0 + 1) break;
    if (dwWait < WAIT_OBJECT_0 + 2 || dwWait >= WAIT_OBJECT_0 + m_cWorking) {
      KWLOG_C(u"RILNDIS: event thread wait failed, result = %d, error = %d", dwWait, GetLastError());
      RebuildWorkingSet();
      continue;
    }
    // One event per wake-up.
    const HANDLE hEvent = m_rghWorking[dwWait - WAIT_OBJECT_0];
    // Reset before the queue is read: an event queued after this point sets the handle again.
    // Resetting afterwards could wipe out that signal and leave the event lying in the queue.
    ResetEvent(hEvent);
    RILNDISEVENT event = {};
    {
      CScopedLock lock(&m_csContexts);
      for (Slot& slot : m_rgSlots) {
        if (slot.hEvent != hEvent || slot.cEvents == 0) continue;
        event = slot.rgEvents[0];
        --slot.cEvents;
        std::memmove(&slot.rgEvents[0], &slot.rgEvents[1], slot.cEvents * sizeof(RILNDISEVENT));
        if (slot.cEvents) SetEvent(hEvent);  // the next one on the next wake-up
      }
    }
    switch (event.dwType) {
      case OEM_NDIS_INITIALISE_COMPLETE:
        HandleInitialiseComplete(hEvent, event);
        break;
      case OEM_NDIS_OPEN_COMPLETE:
        HandleOpenComplete(hEvent, event);
        break;
      case OEM_NDIS_IP_CONFIGURATION:
        HandleIpConfiguration(hEvent, event);
        break;
      case OEM_NDIS_CLOSE_COMPLETE:
        HandleCloseComplete(hEvent, event);
        break;
      default:
        break;
    }
  }
  // Contexts still open at cancellation are closed here on the event thread, and their waiting
  // requests are answered.
  CloseAllContexts(FALSE);
  return 0;
}

// ---- the handlers ----

void CRilNdis::HandleInitialiseComplete(HANDLE hEvent, const RILNDISEVENT& event) {
  KWLOG_T(u"RILNDIS: handling OEM_NDIS_INITIALISE_COMPLETE");
  DWORD dwStatus = event.dwStatus;
  if (dwStatus == 0) {
    DWORD dwContextID = 0;
    CRadio* pRadio = m_pDevice->GetRadio();
    if (FindContext(hEvent, &dwContextID) && pRadio && SUCCEEDED(pRadio->GetActivation(dwContextID, TRUE))) {
      // CloseContext reads this flag to decide whether the modem has a session to end for this
      // context.
      SetSlotFlag(hEvent, &Slot::fModemActive);
      Post(hEvent, OEM_NDIS_OPEN_CONNECTION);
      return;
    }
    dwStatus = RILNDIS_ERROR_ACTIVATION;
  }
  // The close answers the activation with the status.
  CloseContext(hEvent, FALSE, dwStatus);
}

BOOL CRilNdis::ReadIpConfiguration(DWORD dwContextID, DWORD* prgdwValues) {
  CRadio* pRadio = m_pDevice->GetRadio();
  BOOL fOk = FALSE;
  DWORD dwCall = 0;
  // The pause falls only between tries, not after the last. When all tries fail, dwCall ends one
  // above the limit, and the log shows that number.
  for (dwCall = 1; dwCall <= RILNDIS_IPCONFIG_CALLS && !fOk; ++dwCall) {
    auto pfn = pRadio ? BridgeFn<PFN_VEKGETIPCONFIGURATIONORLO>(pRadio->GetModemApi().mpFnVekGetIPConfigurationOrlo)
                      : nullptr;
    if (pfn && m_pDevice->IsModemInitialized()) {
      VEK_STRUCT_IPConfig config = {};
      config.dwReserved = sizeof(config);
      // On input this member carries the context id.
      config.bValid = (BYTE)dwContextID;
      if (pfn(&config, RILNDIS_MODEM_TIMEOUT_MS) == 0) {
        std::memcpy(prgdwValues, config.adwValue, sizeof(config.adwValue));
        fOk = TRUE;
        break;
      }
    }
    if (dwCall < RILNDIS_IPCONFIG_CALLS) Sleep(RILNDIS_IPCONFIG_RETRY_MS);
  }
  // A successful call that returns address 0 counts as a failure too.
  if (!fOk || prgdwValues[RILNDIS_ITEM_ADDRESS] == 0) {
    KWLOG_C(u"Fail to get the IP address after activating contextID = %d, bRet = %d, retryCount = %d", dwContextID,
            fOk, dwCall);
    return FALSE;
  }
  return TRUE;
}

void CRilNdis::HandleOpenComplete(HANDLE hEvent, const RILNDISEVENT& event) {
  KWLOG_T(u"RILNDIS: handling OEM_NDIS_OPEN_COMPLETE");
  Slot slot = {};
  DWORD dwContextID = 0;
  if (!FindContext(hEvent, &dwContextID, &slot)) return;
  DWORD dwError = event.dwStatus;
  if (dwError == 0) {
    // One channel serves every context: an open one is used again.
    if (!m_pIPChannel || !m_pIPChannel->IsOpen()) {
      delete m_pIPChannel;
      m_pIPChannel = new (std::nothrow) Channel(RILNDIS_CHANNEL_NAME, RILNDIS_CHANNEL_BAUD);
      if (!m_pIPChannel || !m_pIPChannel->Open(NULL)) {
        KWLOG_C(u"Fail to instantiate communication link with the modem, g_pIPChannel = 0x%x",
                (DWORD)(DWORD_PTR)m_pIPChannel);
        // Without a channel there is nothing to bind or configure, so this error skips both steps
        // and goes straight to the close.
        dwError = RILNDIS_ERROR_CHANNEL;
      }
    }
    if (dwError == 0) dwError = BindDevice(slot);
  }
  DWORD rgdwValues[RILNDIS_ITEM_COUNT] = {};
  if (dwError != RILNDIS_ERROR_CHANNEL && event.dwStatus == 0) {
    // Read whatever the exchange gave; its failure stays the answer.
    if (!ReadIpConfiguration(dwContextID, rgdwValues) && dwError == 0) dwError = RILNDIS_ERROR_IPCONFIG;
  }

  if (dwError != 0) {
    // The close answers the activation with the error once the context is gone.
    CloseContext(hEvent, FALSE, dwError);
    return;
  }

  RILNDISEVENT config = {};
  config.dwType = OEM_NDIS_IP_CONFIGURATION;
  AddressItem(rgdwValues[RILNDIS_ITEM_ADDRESS], &config.rgItems[RILNDIS_ITEM_ADDRESS]);
  WCHAR szDns1[RILNDIS_MAXLENGTH_TEXT], szDns2[RILNDIS_MAXLENGTH_TEXT];
  {
    // The texts are copied out because a request on another thread may replace them at any moment.
    CScopedLock lock(&m_csContexts);
    std::memcpy(szDns1, m_szDns1, sizeof(szDns1));
    std::memcpy(szDns2, m_szDns2, sizeof(szDns2));
  }
  if (rgdwValues[RILNDIS_ITEM_DNS1] == kNoDns) {
    KWLOG_T(u"No primary DNS is retrieved.");
    ParseDnsText(szDns1, RILNDIS_MAXLENGTH_TEXT, &config.rgItems[RILNDIS_ITEM_DNS1]);
  } else {
    AddressItem(rgdwValues[RILNDIS_ITEM_DNS1], &config.rgItems[RILNDIS_ITEM_DNS1]);
  }
  if (rgdwValues[RILNDIS_ITEM_DNS2] == kNoDns) {
    KWLOG_T(u"No secondary DNS is retrieved.");
    ParseDnsText(szDns2, RILNDIS_MAXLENGTH_TEXT, &config.rgItems[RILNDIS_ITEM_DNS2]);
  } else {
    AddressItem(rgdwValues[RILNDIS_ITEM_DNS2], &config.rgItems[RILNDIS_ITEM_DNS2]);
  }
  AddressItem(rgdwValues[RILNDIS_ITEM_GATEWAY], &config.rgItems[RILNDIS_ITEM_GATEWAY]);
  AddressItem(rgdwValues[RILNDIS_ITEM_MASK], &config.rgItems[RILNDIS_ITEM_MASK]);
  BOOL fFound = FALSE;
  {
    CScopedLock lock(&m_csContexts);
    for (Slot& s : m_rgSlots) {
      if (s.hEvent != hEvent) continue;
      QueueEventLocked(&s, config);
      fFound = TRUE;
    }
  }
  if (fFound) {
    // From now on the context can take over the device when another one closes.
    SetSlotFlag(hEvent, &Slot::fConnected);
    BroadcastStatus(RILNDIS_REASON_CONNECTED, dwContextID, 1);
  }
  KWLOG_T(u"RILNDIS data call connected: contextID = %d", dwContextID);
}

void CRilNdis::HandleIpConfiguration(HANDLE hEvent, const RILNDISEVENT& event) {
  KWLOG_T(u"RILNDIS: handling OEM_NDIS_IP_CONFIGURATION");
  DWORD dwContextID = 0;
  if (!FindContext(hEvent, &dwContextID)) return;
  RILNDISCONTEXTRESPONSE response = {};
  response.cbSize = sizeof(response);
  response.dwParams = RILNDIS_RESPONSE_PARAMS;
  response.dwContextId = dwContextID;
  response.dwError = 0;
  // These are the functions BindDevice last got from the device; the client receives them together
  // with the addresses.
  response.pfnNdisSendPacket = m_NDISGetPtr.pfnNdisSendPacket;
  response.pfnNdisReceivePacketDone = m_NDISGetPtr.pfnNdisReceivePacketDone;
  BuildRilNdisIpConfig(dwContextID, event, &response.IPConfig);
  Complete(OEM_NDIS_OPEN_COMPLETE, hEvent, 0, &response);
}

void CRilNdis::HandleCloseComplete(HANDLE hEvent, const RILNDISEVENT& event) {
  KWLOG_T(u"RILNDIS: handling OEM_NDIS_CLOSE_COMPLETE");
  // The close deactivates the context and answers the deactivation (and an
  // activation still waiting, with a failure).
  const HRESULT hr = CloseContext(hEvent, FALSE, RILNDIS_ERROR_ACTIVATION);
  (void)event;
  KWLOG_T(u"RILNDIS data call disconnected, hr = 0x%x", (DWORD)hr);
}

DWORD CRilNdis::BindDevice(const Slot& slot) {
  // The device keeps what it is given, even what it refuses.
  m_hRouted = slot.hEvent;
  if (!m_pIPChannel) return RILNDIS_ERROR_FUNCTIONS;
  RILNDISCALLBACKS callbacks = {slot.request.pfnNdisTransmit, slot.request.pfnNdisReceive, slot.request.pfnNdisStatus,
                                slot.request.pCallbackContext};
  // The order matters to the result: the callbacks go in first, and the packet functions are asked
  // for only when the device took them.
  if (!m_pIPChannel->DeviceIoControl(IOCTL_RILNDIS_SET_CB_FN_PTR, &callbacks, sizeof(callbacks), NULL, 0, NULL, NULL)) {
    KWLOG_C(u"Fail to SET CB function pointers to USBNDIS, GLE = 0x%x", GetLastError());
    return RILNDIS_ERROR_FUNCTIONS;
  }
  DWORD dwIn = slot.dwContextID;
  DWORD cbReturned = 0;
  RILNDISFUNCTIONS functions = {};
  const BOOL fOk = m_pIPChannel->DeviceIoControl(IOCTL_RILNDIS_GET_FN_PTR, &dwIn, sizeof(dwIn), &functions,
                                                 sizeof(functions), &cbReturned, NULL);
  // A reply of any other size is refused, and m_NDISGetPtr keeps its former value.
  if (!fOk || cbReturned != sizeof(functions)) {
    KWLOG_C(u"Fail to GET function pointers from USBNDIS, GLE = 0x%x, outBufSize = %d, sizeof (NDISGetPtr) = %d",
            GetLastError(), cbReturned, (DWORD)sizeof(functions));
    return RILNDIS_ERROR_FUNCTIONS;
  }
  m_NDISGetPtr = functions;
  return 0;
}

void CRilNdis::CloseChannel() {
  // The device forgets the callbacks with its handle.
  delete m_pIPChannel;
  // A null pointer makes the next HandleOpenComplete open a new channel.
  m_pIPChannel = nullptr;
  m_NDISGetPtr = RILNDISFUNCTIONS{};
  m_hRouted = NULL;
  CScopedLock lock(&m_csContexts);
  // With the channel gone no context has a working packet path, so none may be picked as the
  // successor of a closing one.
  for (Slot& slot : m_rgSlots) slot.fConnected = FALSE;
}

HRESULT CRilNdis::CloseContext(HANDLE hEvent, BOOL fSessionEnded, DWORD dwActivationError) {
  Slot closing = {};
  Slot next = {};  // a context still connected
  BOOL fFound = FALSE;
  BOOL fOtherSession = FALSE;
  {
    CScopedLock lock(&m_csContexts);
    for (Slot& slot : m_rgSlots) {
      if (!slot.hEvent) continue;
      if (slot.hEvent == hEvent) {
        closing = slot;
        fFound = TRUE;
        // Zeroing the slot under the lock takes the context out of sight of new requests before
        // the slow steps start. Everything below works on the copy, and a second close of the same
        // event finds nothing and returns S_OK.
        std::memset(&slot, 0, sizeof(slot));
        continue;
      }
      fOtherSession |= slot.fModemActive;
      // The first other connected context becomes the one the device may be switched to.
      if (slot.fConnected && !next.hEvent) next = slot;
    }
  }
  if (!fFound) return S_OK;  // closed already
  const DWORD dwContextID = closing.dwContextID;
  // No packet goes on to the closed context: the device is given a connected
  // context's callbacks, or the channel closes with the last connected one.
  if (!next.hEvent) {
    CloseChannel();
  } else if (m_hRouted == hEvent && BindDevice(next) != 0) {
    KWLOG_C(u"RILNDIS: the packets of contextID = %d cannot go to contextID = %d", dwContextID, next.dwContextID);
    CloseChannel();
  }
  // A context the modem refused leaves the session another context holds.
  HRESULT hr = S_OK;
  // The modem is told to deactivate when this context was active or when no other is. If context 2
  // was refused while context 1 is active, the call is left out, and context 1 keeps its session.
  if (closing.fModemActive || !fOtherSession) {
    CRadio* pRadio = m_pDevice->GetRadio();
    hr = pRadio ? pRadio->GetActivation(dwContextID, FALSE) : E_FAIL;
  } else {
    KWLOG_T(u"RILNDIS: contextID = %d was not activated, the modem's session stays", dwContextID);
  }
  BroadcastStatus(fSessionEnded ? RILNDIS_REASON_SESSIONENDED : RILNDIS_REASON_CLOSED, dwContextID, 0);
  // The handle must leave both the master and the working set before it is closed, or Run would
  // wait on an invalid handle.
  RemoveWaitHandle(hEvent);
  RebuildWorkingSet();
  // Whatever still waits for this context is answered before its event goes.
  CompleteAll(hEvent, dwActivationError);
  // Last, because the pending answers are matched by this handle's value, and once closed the
  // value can be given to a new event.
  CloseHandle(hEvent);
  return hr;
}

void CRilNdis::CloseAllContexts(BOOL fSessionEnded) {
  HANDLE rghEvents[RILNDIS_MAX_CONTEXTS] = {};
  {
    CScopedLock lock(&m_csContexts);
    // The handles are gathered first and the lock released, since CloseContext takes it itself and
    // must not hold it during its modem and device calls.
    for (DWORD i = 0; i < RILNDIS_MAX_CONTEXTS; ++i) rghEvents[i] = m_rgSlots[i].hEvent;
  }
  for (HANDLE hEvent : rghEvents) {
    if (hEvent) CloseContext(hEvent, fSessionEnded, RILNDIS_ERROR_ACTIVATION);
  }
}
