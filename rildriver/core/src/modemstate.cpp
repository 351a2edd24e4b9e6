// CRadio's modem state: the technology and its registry mirror, the resync
// after the session came up and the clearing when the modem went away.
#include <commonkit.h>
#include <ril.h>

#include "radio.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "util.h"

namespace {
// Ready-state bits the resync sets once the modem's state is read.
const DWORD kReadyStateSms = 0x4;
const DWORD kReadyStateInitialized = 0x1;
// The card's lock state changed (DWORD; -1 when unknown).
const DWORD kNotifyLockedState = 0x00400008;
}  // namespace

void CRadio::SetWirelessTech(DWORD dwTech) {
  __atomic_store_n(&m_dwVekWirelessTech, dwTech, __ATOMIC_RELEASE);
  // The modem says 1 CDMA, 2 GSM; "NetworkType" says 2 CDMA, 1 GSM.
  switch (dwTech) {
    case 0: g_dwNetworkType = 0; break;
    case 1: g_dwNetworkType = 2; break;
    case 2: g_dwNetworkType = 1; break;
    default: break;
  }
  const DWORD dwNetworkType = g_dwNetworkType;
  KWLOG_T(u"The radio technology is: %d, 0-Unknown, 1- GSM, 2-CDMA", (int)dwNetworkType);
  if (!SetRegistryDWORD(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"NetworkType", dwNetworkType)) {
    KWLOG_W(u"Failed to update the NetworkType registry key, Error: %d", (int)::GetLastError());
  }
}

void CRadio::ResyncModemState(BOOL fRead) {
  if (fRead) {
    // GSM needs no activation; CDMA's activation reader comes with its bridge function.
    if (GetWirelessTech() == 2) m_dwActivated = 1;
    m_pcRilh->UpdateReadyState(kReadyStateSms, FALSE);
    m_pcRilh->UpdateReadyState(kReadyStateInitialized, FALSE);
    return;
  }
  KWLOG_T(u"Clear all the state machine (notification if needed)");
  m_dwLockedState = 0;
  m_dwSimStatus = 0;
  m_dwActivated = 0;
  m_pcRilh->BroadcastDWORDBlobNotification(kNotifyLockedState, (DWORD)-1);
  m_pcRilh->UpdateReadyState(0, FALSE);
}

void CRadio::NotifyActivationState() {
  m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_MIN_ACTIVE_STATE, IsMinActive() ? 1 : 0);
}
