// CRadio: construction, start-up and the accessors.
#include "radio.h"

#include <cstring>
#include <new>

#include <commonkit.h>

#include "command.h"
#include "radiocaps.h"
#include "rildefs.h"
#include "rilhandle.h"
#include "response.h"
#include "util.h"

CRadio::CRadio(CRilHandle* pcRilh) : m_pcRilh(pcRilh) {
  // The device's binding is shared by copy: the copy holds its own reference
  // on OrloApi, so each object releases exactly one.
  if (m_pcRilh) m_VekOrloDll = *m_pcRilh->GetVekOrloDll();
  KWLOG_T(u"CRadio::CRadio");
  if (!m_pcRilh) KWLOG_C(u"ASSERTION FAILURE: ===>m_pcRilh != NULL");
  InitializeCriticalSection(&m_csNetworkState);
  InitializeCriticalSection(&m_csCall);
  InitializeCriticalSection(&m_csAudio);
  InitializeCriticalSection(&m_csModemState);
  InitializeCriticalSection(&m_csEmergencyList);
  InitializeCriticalSection(&m_csSms);
  InitializeCriticalSection(&m_csPhonebook);
  InitializeCriticalSection(&m_csSmsReader);
  m_hDialSettled = CreateEventW(NULL, TRUE, TRUE, NULL);
  m_hCallRequestSettled = CreateEventW(NULL, TRUE, TRUE, NULL);
  InitializeCriticalSection(&m_csUssd);
  m_hUssdWake = CreateEventW(NULL, FALSE, FALSE, NULL);
  m_hUssdIdle = CreateEventW(NULL, TRUE, TRUE, NULL);
  ResyncModemState(FALSE);
  LoadAuxDll();
}

CRadio::~CRadio() {
  KWLOG_T(u"CRadio::~CRadio");
  // The delayed-NITZ thread and the SMS reader use this object: they end first.
  StopSmsReader();
  StopDelayedNitz();
  StopUssdThreads();
  // The board library stays loaded, but its events no longer reach a driver
  // that may be unloaded after this.
  if (m_pHWRegisterCallback) m_pHWRegisterCallback(NULL);
  delete m_pRadioCaps;
  m_pRadioCaps = NULL;
  for (HANDLE& hEvent : m_rghCallSlotEvents) {
    if (hEvent) CloseHandle(hEvent);
    hEvent = NULL;
  }
  if (m_hUssdWake) CloseHandle(m_hUssdWake);
  if (m_hUssdIdle) CloseHandle(m_hUssdIdle);
  if (m_hDialSettled) CloseHandle(m_hDialSettled);
  if (m_hCallRequestSettled) CloseHandle(m_hCallRequestSettled);
  if (m_hPhonebookReadEvent) CloseHandle(m_hPhonebookReadEvent);
  DeleteCriticalSection(&m_csSmsReader);
  DeleteCriticalSection(&m_csUssd);
  DeleteCriticalSection(&m_csPhonebook);
  DeleteCriticalSection(&m_csSms);
  DeleteCriticalSection(&m_csEmergencyList);
  DeleteCriticalSection(&m_csModemState);
  DeleteCriticalSection(&m_csAudio);
  DeleteCriticalSection(&m_csCall);
  DeleteCriticalSection(&m_csNetworkState);
  // m_VekOrloDll releases its own reference
  // and m_ModemApi frees the bridge when it loaded it.
}

HRESULT CRadio::Init() {
  CScopedLock lock(&m_csModemState);
  KWLOG_T(u"CRadio::Init");
  if (m_fInited) return S_OK;
  CRadioCaps* pCaps = new (std::nothrow) CRadioCaps();
  if (!pCaps) return E_OUTOFMEMORY;
  const HRESULT hr = pCaps->Init();
  if (FAILED(hr)) {
    delete pCaps;
    return hr;
  }
  m_pRadioCaps = pCaps;
  m_rgdwAudioGain[0] = 16;
  m_rgdwAudioGain[1] = 3;
  m_rgdwAudioGain[2] = 0x7fff8000;
  m_rgdwAudioGain[3] = 0x3fffc000;
  for (HANDLE& hEvent : m_rghCallSlotEvents) {
    if (!hEvent) hEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
  }
  if (!m_hPhonebookReadEvent) m_hPhonebookReadEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
  ReadNitzSettings();
  m_fInited = TRUE;
  std::memset(m_rgbSubscriberNumber, 0, sizeof(m_rgbSubscriberNumber));
  const DWORD cbRecord = sizeof(m_rgbSubscriberNumber);
  std::memcpy(m_rgbSubscriberNumber, &cbRecord, sizeof(cbRecord));
  return S_OK;
}

BOOL CRadio::BroadcastBlobNotification(DWORD dwCode, const void* pBlob, DWORD cbBlob) {
  return m_pcRilh->BroadcastBlobNotification(dwCode, pBlob, cbBlob);
}

DWORD CRadio::GetUserNetworkPreference() {
  DWORD dwPreference;
  {
    CScopedLock lock(&m_csNetworkState);
    dwPreference = m_dwUserNetworkPreference;
  }
  KWLOG_T(u"DEBUG: GetUserNetworkPreference:: returning m_dwUserNetworkPreference = %d", dwPreference);
  return dwPreference;
}

void CRadio::UpdateUserNetworkPreference(DWORD dwPreference) {
  if (dwPreference > 2) return;
  {
    // Any session's start-up writes it (the driver's, the held-off watch's)
    // while the registration reads it under the network-state lock.
    CScopedLock lock(&m_csNetworkState);
    m_dwUserNetworkPreference = dwPreference;
  }
  KWLOG_T(u"DEBUG: UpdateUserNetworkPreference:: Updated m_dwUserNetworkPreference to = %d", dwPreference);
}

void CRadio::SetSimStatus(DWORD dwStatus) {
  m_dwSimStatus.store(dwStatus);
  m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SIMSTATUSCHANGED, dwStatus);
}

void CRadio::SetLockedState(DWORD dwState) {
  const BOOL fChanged = m_dwLockedState.exchange(dwState) != dwState;
  if (!fChanged) return;
  if (dwState == 1) {
    m_pcRilh->UpdateReadyState(0x8, TRUE);
  } else {
    g_dwReadyState.fetch_and(~0x8u);
    PublishReadyState();
  }
}
