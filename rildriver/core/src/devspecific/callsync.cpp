// Call-state synchronisation and host boot of the device-specific command
// set. Both hold the command thread: the synchronisation for up to four modem
// calls with pauses between them, the host boot while the module goes away
// and comes back.
#include <commonkit.h>

#include "devspecific/devspecific.h"
#include "devspecific/dsaction.h"
#include "radio.h"
#include "rildefs.h"
#include "rilhandle.h"

namespace {

const DWORD kCallStateTries = 4;
const DWORD kCallStatePauseMs = 1000;
// The end reason of the synthetic call-end event.
const DWORD kSyncEndReason = 4614;

// The host boot's waits: for the module to go away, then to come back.
const DWORD kModemGoneTimeoutMs = 10000;
const DWORD kModemBackTimeoutMs = 120000;

}  // namespace

DWORD CRadio::GetCallConnectionState() {
  CScopedLock lock(&m_csCall);
  return m_dwCallConnectionState;
}

HRESULT CRadio::DsGetCallState(const BYTE*, DWORD, CResponse* pRsp) {
  auto pfn = DS_BRIDGE(VekGetCallConnectionState);
  DWORD dwState = 0;
  DWORD rc = VEK_RCODE_NOT_BOUND;
  for (DWORD dwTry = 0; dwTry < kCallStateTries; ++dwTry) {
    if (dwTry > 0) Sleep(kCallStatePauseMs);
    dwState = 0;
    rc = pfn ? (DWORD)pfn(&dwState, DS_MODEM_TIMEOUT_MS) : (DWORD)VEK_RCODE_NOT_BOUND;
    if (rc == 0) break;
    KWLOG_C(u"VekGetCallConnectionState Failed: %i, retryCount = %d", rc, dwTry);
  }
  if (rc != 0) {
    CScopedLock lock(&m_csCall);
    m_dwCallConnectionState = 0;
    return E_FAIL;
  }
  {
    CScopedLock lock(&m_csCall);
    m_dwCallConnectionState = dwState;
  }
  // The call table follows the modem's state as if the modem had reported
  // the end of a call.
  VekNotifyVariant record = {};
  record.aNotify = VEK_NOTIFY_CallDisconnected;
  record._CallState.dwSize = sizeof(record._CallState);
  record._CallState.eState = dwState;
  record._CallState.dwCallId = 0;
  record._CallState.dwValue = kSyncEndReason;
  ModemNotifyCallback(&record);
  KWLOG_T(u"Call VekGetCallConnectionState succeeded(%d)", dwState);
  return DsAnswerDword(pRsp, dwState);
}

HRESULT CRadio::DsInitiateHostBoot(const BYTE* pPayload, DWORD, CResponse*) {
  const DWORD dwBootType = ReadLE32(pPayload);
  KWLOG_T(u"User wants to initiate boot = %d, (0=Clean, Warm, Cold)", dwBootType);
  if (dwBootType > RADIO_HOSTBOOT_COLD) {
    KWLOG_C(u"Unknown boot type %d", dwBootType);
    return E_INVALIDARG;
  }
  const HANDLE hPresence = m_pcRilh ? m_pcRilh->GetMdmLowResetEvent() : NULL;
  BOOL fBooted = FALSE;
  DWORD dwWait = WaitForEventClear(hPresence, kModemGoneTimeoutMs);
  if (dwWait != WAIT_OBJECT_0 && dwWait != WAIT_TIMEOUT) {
    KWLOG_C(u"Unexpected dwWaitObj = %d, GetLastError = 0x%x", dwWait, ::GetLastError());
  } else {
    KWLOG_T(u"Modem re-setting...now wait for device arrival before calling host boot");
    dwWait = WaitForSingleObject(hPresence, kModemBackTimeoutMs);
    if (dwWait != WAIT_OBJECT_0 && dwWait != WAIT_TIMEOUT) {
      KWLOG_C(u"Unexpected dwWaitObj = %d, GetLastError = 0x%x", dwWait, ::GetLastError());
    } else {
      KWLOG_T(u"Modem arrived...now call host boot");
      if (m_pInitiateHostBoot) {
        fBooted = m_pInitiateHostBoot(dwBootType) ? TRUE : FALSE;
      } else {
        KWLOG_C(u"m_pInitiateHostBoot is NULL");
      }
    }
  }
  if (!fBooted) {
    KWLOG_C(u"m_pInitiateHostBoot() failed");
    return E_FAIL;
  }
  return S_OK;
}
