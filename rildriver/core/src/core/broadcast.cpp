// Notifications to every client, and the waiting-command list they pass first.
#include <algorithm>

#include <commonkit.h>

#include "byteorder.h"
#include "command.h"
#include "dsnotify/dsnotify.h"
#include "instance.h"
#include "response.h"
#include "rildefs.h"
#include "rildrv.h"
#include "rilhandle.h"

namespace {

// Enum hands its callback a single pointer, so this carries the notification in and the count of
// clients that took it back out.
struct BroadcastContext {
  const CRilNotification* pnd;
  DWORD cQueued;
};

// A client that is not ready is skipped without a Notify call, and one whose Notify fails is not
// counted.
BOOL BroadcastToInstance(CRilInstanceHandle* pInstance, void* pContext) {
  BroadcastContext* pBroadcast = static_cast<BroadcastContext*>(pContext);
  const CRilNotification* pnd = pBroadcast->pnd;
  if (pInstance->IsReadyForNotifications() && pInstance->Notify(pnd->GetCode(), 0, pnd->GetBlob(), pnd->GetSize())) {
    ++pBroadcast->cQueued;
  }
  return FALSE;
}

// Tests readiness only and queues nothing, so its total can exceed the count a broadcast reports.
BOOL CountReadyInstance(CRilInstanceHandle* pInstance, void* pContext) {
  if (pInstance->IsReadyForNotifications()) ++*static_cast<DWORD*>(pContext);
  return FALSE;
}

}  // namespace

// The count is zeroed before the first check, so every early return leaves the caller with 0.
void CRilHandle::BroadcastNotification(CRilNotification* rpnd, DWORD* pcQueued) {
  if (pcQueued) *pcQueued = 0;
  if (!m_pInstances) {
    KWLOG_W(u"Cannot send notification Code = 0x%x since RIL doesn't build client list yet", rpnd ? rpnd->GetCode() : 0);
    return;
  }
  KWLOG_T(u"CRilHandle::BroadcastNotification");
  if (!KW_ASSERT(NULL != rpnd)) return;
  KWLOG_T(u"CRilHandle::BroadcastNotification : Broadcasting notification 0x%x", rpnd->GetCode());
  // Runs before any client is notified; FALSE ends the broadcast here.
  if (!PreBroadcast(rpnd)) return;
  // Every client gets the same notifications in the same order.
  BroadcastContext broadcast = {rpnd, 0};
  m_pInstances->Enum(BroadcastToInstance, &broadcast);
  if (pcQueued) *pcQueued = broadcast.cQueued;
}

DWORD CRilHandle::CountReadyClients() {
  DWORD cReady = 0;
  if (m_pInstances) m_pInstances->Enum(CountReadyInstance, &cReady);
  return cReady;
}

// TRUE means the notification was built and handed on, not that a client took it; only *pcQueued
// tells that.
BOOL CRilHandle::BroadcastBlobNotification(DWORD dwCode, const void* pBlob, DWORD cbBlob, DWORD* pcQueued) {
  if (pcQueued) *pcQueued = 0;
  if (!MayBroadcastDevSpecific(dwCode, pBlob, cbBlob)) return FALSE;
  CRilNotification notification;
  if (!notification.InitFromBlob(dwCode, pBlob, cbBlob)) return FALSE;
  BroadcastNotification(&notification, pcQueued);
  if (dwCode == RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED) {
    const BYTE* pb = static_cast<const BYTE*>(pBlob);
    // These checks only log, after the broadcast, and leave the result TRUE. A blob longer than
    // the record passes this one and also gets the size message below; a 3-byte blob gets only
    // that message, with cbSize shown as 0.
    if (pb && cbBlob >= sizeof(RILEQUIPMENTSTATE)) {
      KWLOG_C(u"RIL just notifies EQUIPMENTSTATECHANGED eqstate.Params = 0x%x, eqstate.eqstate = %d, "
              u"eqstate.radiosupport = %d, eqstate.readystate = %d, threadID = 0x%x",
              ReadLE32(pb + 4), ReadLE32(pb + 12), ReadLE32(pb + 8), ReadLE32(pb + 16), GetCurrentThreadId());
    }
    if (!pb || cbBlob != sizeof(RILEQUIPMENTSTATE) || cbBlob < 4 || ReadLE32(pb) != sizeof(RILEQUIPMENTSTATE)) {
      KWLOG_C(u"Invalid size for RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, cbBlob = %d, sizeof (eqState) = %d, "
              u"eqState.cbSize = %d",
              cbBlob, (DWORD)sizeof(RILEQUIPMENTSTATE), pb && cbBlob >= 4 ? ReadLE32(pb) : 0);
    }
  }
  return TRUE;
}

BOOL CRilHandle::BroadcastDWORDBlobNotification(DWORD dwCode, DWORD dwValue) {
  KWLOG_T(u"CRilHandle::BroadcastDWORDBlobNotification");
  BYTE rgb[4];
  // The payload has a fixed byte order: 0x12345678 is sent as 78 56 34 12.
  WriteLE32(rgb, dwValue);
  return BroadcastBlobNotification(dwCode, rgb, sizeof(rgb));
}

// Takes the pointer off the list without deleting the command. Search and erase share the lock
// under which QueueDelayedResponse parks commands, so when two callers race for a command parked
// once, one gets TRUE and the other FALSE.
BOOL CRilHandle::RemoveFromWaitingList(CCommand* pCmd) {
  CScopedLock lock(&m_csWaitingList);
  auto it = std::find(g_arrWaitingCommands.begin(), g_arrWaitingCommands.end(), pCmd);
  if (it == g_arrWaitingCommands.end()) return FALSE;
  g_arrWaitingCommands.erase(it);
  return TRUE;
}
