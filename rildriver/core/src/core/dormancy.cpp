// While a data call is up, a thread of CRadio polls the modem's dormancy
// state and publishes the packet-data state when it changes, and again when
// a call report has published another state over it.
#include <commonkit.h>
#include <ril.h>

#include "call/call.h"
#include "drvthread.h"
#include "radio.h"
#include "radiocaps.h"
#include "rilhandle.h"
#include "toolbox_sync.h"
#include "util.h"

namespace {

#define MAKER_RIL_KEY u"Software\\Halvard Inc\\RIL"

// Call-state flags of the packet-data publishing.
const DWORD kFlagDormant = 0x4000;
const DWORD kFlagActive = 0x4;
const DWORD kFlagActiveAlt = 0x40;

// Packet-data states (RIL_NOTIFY_PACKETDATASTATUS_ADV).
const DWORD kPacketNone = 0;
const DWORD kPacketDormant = 1;
const DWORD kPacketActive = 2;

// Dormancy states of the modem.
const DWORD kDormancyUnread = 9;
const DWORD kDormancyDormant = 1;
const DWORD kDormancyActive = 2;
const DWORD kDormancyEnded = 1015;

// The dial-up call information: what is asked for (connection status and
// dormancy status), where those two bytes go among the outside function's
// arguments, and the values read.
const ULONG kDunMaskConnectionStatus = 0x01;
const ULONG kDunMaskDormancyStatus = 0x08;
const BYTE kDunUnread = 255;
const BYTE kDunConnectionDown = 1;

DWORD PollDataDormancyThreadProc(LPVOID pVoid) {
  static_cast<CRadio*>(pVoid)->PollDataDormancy();
  return 0;
}

}  // namespace

void CRadio::BroadcastPacketDataStatus(DWORD dwCallStateFlags) {
  DWORD dwStatus = kPacketNone;
  if (dwCallStateFlags & kFlagDormant) {
    dwStatus = kPacketDormant;
  } else if (dwCallStateFlags & (kFlagActive | kFlagActiveAlt)) {
    dwStatus = kPacketActive;
  }
  {
    CScopedLock lock(&m_csCall);
    m_dwPacketDataStatus = dwStatus;
  }
  m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_PACKETDATASTATUS_ADV, dwStatus);
  // No packet session: the packet path's contexts end with it.
  if (dwStatus == kPacketNone) m_pcRilh->NdisCloseAllContexts(TRUE);
  // A phone shows the system anew: first none, then the combined system type.
  if (m_pRadioCaps && m_pRadioCaps->IsVoiceSupported()) {
    DWORD dwSystemType = 0;
    {
      CScopedLock lock(&m_csNetworkState);
      dwSystemType = m_dwCurrentSystemType;
    }
    m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SYSTEMCHANGED, 0);
    m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SYSTEMCHANGED, dwSystemType);
  }
}

DWORD CRadio::GetPacketDataStatus() {
  CScopedLock lock(&m_csCall);
  return m_dwPacketDataStatus;
}

BOOL CRadio::PublishedPacketStateDiffers(DWORD dwDormancyState) {
  DWORD dwStatus = kPacketNone;
  if (dwDormancyState == kDormancyDormant) {
    dwStatus = kPacketDormant;
  } else if (dwDormancyState == kDormancyActive) {
    dwStatus = kPacketActive;
  } else {
    return FALSE;
  }
  CScopedLock lock(&m_csCall);
  // No session published, or no data call: nothing to put right.
  if (m_dwPacketDataStatus == kPacketNone || !CallExists(RIL_DATA_CALLID)) return FALSE;
  return m_dwPacketDataStatus != dwStatus;
}

void CRadio::EndDormancyPoll() {
  if (!m_hDormancyThread) return;
  m_fDormancyPollRun.store(FALSE);
  if (m_hDormancyStopEvent) SetEvent(m_hDormancyStopEvent);
  JoinDriverThread(&m_hDormancyThread, u"Dormancy poll");
}

BOOL CRadio::StartDataDormancyPoll() {
  DWORD dwInterval = 0;
  if (!GetRegistryDWORD(HKEY_CURRENT_USER, MAKER_RIL_KEY, u"DataDormancyPollingInterval", &dwInterval)) {
    dwInterval = 0;
  }
  if (dwInterval == 0 || m_fDataThreadsStopped.load()) return FALSE;
  EndDormancyPoll();
  if (!m_hDormancyStopEvent) m_hDormancyStopEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
  if (!m_hDormancyStopEvent) return FALSE;
  ResetEvent(m_hDormancyStopEvent);
  m_dwDormancyPollInterval.store(dwInterval);
  m_fDormancyPollRun.store(TRUE);
  m_hDormancyThread = CreateDriverThread(PollDataDormancyThreadProc, this, NULL);
  if (!m_hDormancyThread) {
    KWLOG_C(u"Cannot start the dormancy poll, error = %d", ::GetLastError());
    m_fDormancyPollRun.store(FALSE);
    return FALSE;
  }
  return TRUE;
}

void CRadio::PollDataDormancy() {
  m_dwLastDormancyState = kDormancyUnread;
  const HANDLE hCancel = m_pcRilh ? m_pcRilh->GetCancelEvent() : NULL;
  const HANDLE rghStop[2] = {m_hDormancyStopEvent, hCancel};
  const DWORD cStop = hCancel ? 2 : 1;
  while (m_fDormancyPollRun.load()) {
    // The pause ends early only when the driver stops.
    const DWORD dwWait = WaitForMultipleObjects(cStop, rghStop, FALSE, m_dwDormancyPollInterval.load());
    if (dwWait != WAIT_TIMEOUT) break;

    ULONG ulState = 0;
    ULONG rc = m_VekOrloDll.GetDormancyState(&ulState);
    if (rc != 0) {
      KWLOG_W(u"GetDormancyState failed ret = %d", rc);
      ulState = 0;
    }
    ULONG ulMask = kDunMaskConnectionStatus | kDunMaskDormancyStatus;
    BYTE bConnection = kDunUnread;
    BYTE bDormancy = kDunUnread;
    rc = m_VekOrloDll.GetDunCallInfo(&ulMask, &bConnection, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                                     &bDormancy, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    if (rc != 0) {
      KWLOG_W(u"GetDunCallInfo failed ret = %d", rc);
    } else {
      if (bDormancy != kDunUnread) ulState = bDormancy;
      if (bConnection == kDunConnectionDown) m_fDormancyPollRun.store(FALSE);
    }

    if (ulState == m_dwLastDormancyState) {
      // A call report may have published another packet state since this
      // state was published (a session reported connected while it stays
      // dormant): while the data call is up the module's state is published
      // again.
      if (!PublishedPacketStateDiffers(ulState)) continue;
      KWLOG_T(u"Dormancy state %d published again", ulState);
    }
    m_dwLastDormancyState = ulState;
    switch (ulState) {
      case kDormancyDormant:
        BroadcastPacketDataStatus(kFlagDormant);
        break;
      case kDormancyActive:
        BroadcastPacketDataStatus(kFlagActive);
        break;
      case kDormancyEnded:
        m_fDormancyPollRun.store(FALSE);
        break;
      default:
        KWLOG_W(u"unknown Dormancy state :%d", ulState);
        m_fDormancyPollRun.store(FALSE);
        break;
    }
  }
  BroadcastPacketDataStatus(0);
}

void CRadio::StopDataThreads() {
  m_fDataThreadsStopped.store(TRUE);
  if (m_hDialSettled) SetEvent(m_hDialSettled);
  StopRoamingReminder();
  // Closing the port ends a connect wait blocked on it.
  CloseDataPort(TRUE);
  JoinDriverThread(&m_hDataConnectThread, u"Data connect wait");
  // Only the connect wait starts the poll, and it has ended.
  m_fDormancyPollRun.store(FALSE);
  if (m_hDormancyStopEvent) SetEvent(m_hDormancyStopEvent);
  JoinDriverThread(&m_hDormancyThread, u"Dormancy poll");
  if (m_hDormancyStopEvent) CloseHandle(m_hDormancyStopEvent);
  m_hDormancyStopEvent = NULL;
}
