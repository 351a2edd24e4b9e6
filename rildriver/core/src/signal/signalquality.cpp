// Signal quality: the bars computed from the stored strengths (the request,
// and the core's broadcast when the modem reports a new strength), the poll
// of the modem when the device polls, and the forced service update of a
// CDMA module that shows signal while both its sides report no service.
#include <cstring>

#include <commonkit.h>
#include <vekcdma.h>

#include "byteorder.h"
#include "ioctl_table.h"
#include "radio.h"
#include "radiocaps.h"
#include "response.h"
#include "rildefs.h"
#include "rildrv.h"
#include "service.h"
#include "signal/signal.h"

namespace {

const DWORD kTimeoutMs = 8000;
// The call slot of the data call; slots below it hold voice calls.
const DWORD kDataCallSlot = 7;
// The signal-quality capability under which the request polls the modem.
const DWORD kSignalQualityPolled = 2;
// The registration request of the forced service update: automatic mode.
const DWORD kRegisterRequestSize = 84;
const DWORD kRegisterAutomatic = 1;

int Magnitude(WORD w) { return (int)(short)w < 0 ? -(int)(short)w : (int)(short)w; }

}  // namespace

int SignalBars(const SIGNALBARSTEP* pSteps, size_t cSteps, int nValue) {
  for (size_t i = 0; i < cSteps; ++i) {
    if (nValue > pSteps[i].nAbove) return pSteps[i].nBars;
  }
  return 0;
}

HRESULT RILDrv_GetSignalQuality(DWORD_PTR dwOpenData) { return QueueRequest(103, dwOpenData); }

HRESULT CRadio::GetSignalQuality(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  // The strengths and states are the response thread's too.
  CScopedLock lock(&m_csNetworkState);
  if (m_pRadioCaps && *m_pRadioCaps->GetSignalQualityImpl() == kSignalQualityPolled) {
    const DWORD dwTech = GetWirelessTech();
    if (dwTech == RADIOTECH_CDMA) {
      if (auto pfn = BridgeFn<decltype(&VekGetRssiEcio)>(m_ModemApi.mpFnVekGetRssiEcio)) {
        VEK_STRUCT_RssiEcio strengths = {};
        strengths.dwSize = sizeof(strengths);
        const DWORD rc = pfn(&strengths, kTimeoutMs);
        if (rc == 0) {
          m_wRssi = strengths.w1xRssi;
          m_wHdrRssi = strengths.wHdrRssi;
          KWLOG_T(u"m_wRssi = %d, m_wHdrRssi = %d", m_wRssi, m_wHdrRssi);
        } else {
          KWLOG_W(u"VekGetRssiEcio failed, rc = %d", rc);
        }
      }
    } else if (dwTech == RADIOTECH_GSM) {
      if (auto pfn = BridgeFn<decltype(&VekGetRssi)>(m_ModemApi.mpFnVekGetRssi)) {
        DWORD dwRssi = 0;
        const DWORD rc = pfn(&dwRssi, kTimeoutMs);
        if (rc == 0) {
          m_wRssi = (WORD)Magnitude((WORD)dwRssi);
        } else {
          KWLOG_W(u"VekGetRssi failed, rc = %d", rc);
        }
      }
    } else {
      KWLOG_W(u"Cannot poll RSSI due to unknown tech");
    }
  }
  RILSIGNALQUALITY signal;
  FillSignalQualityStruct(&signal);
  if (!pRsp->SetBlob(&signal, sizeof(signal))) {
    pRsp->MakeError(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  pRsp->MakeOK();
  return S_OK;
}

// The caller holds the network lock.
void CRadio::FillSignalQualityStruct(RILSIGNALQUALITY* pSignal) {
  std::memset(pSignal, 0, sizeof(*pSignal));
  pSignal->cbSize = sizeof(*pSignal);
  const DWORD dwTech = GetWirelessTech();
  int nStrength = 0;
  if (dwTech == RADIOTECH_CDMA) {
    // EV-DO's values while it has service and no call is active, or the
    // active call is a packet-data call on EV-DO.
    const DWORD dwActive = m_dwActiveCallSlots.load();
    const BOOL fDataOnEvdo = dwActive == (1u << kDataCallSlot) && m_dwCurrentSystemType >= SYSTEMTYPE_EVDO;
    const BOOL fHdr = IsInService(m_dwHdrSvrState) && (dwActive == 0 || fDataOnEvdo);
    const int nRssi = -Magnitude(fHdr ? m_wHdrRssi : m_wRssi);
    const int nEcio = -(Magnitude(fHdr ? m_wHdrEcio : m_wCdmaEcio) / 2);
    const int nByRssi = SignalBars(kRssiBars, sizeof(kRssiBars) / sizeof(kRssiBars[0]), nRssi);
    const int nByEcio = SignalBars(kEcioBars, sizeof(kEcioBars) / sizeof(kEcioBars[0]), nEcio);
    nStrength = nByRssi < nByEcio ? nByRssi : nByEcio;
  } else if (dwTech == RADIOTECH_GSM) {
    // Only a registered module (home or roaming) has a strength to show; one
    // that is not registered shows -128 dBm; any other status 0 bars.
    if (m_dwRegStatus == SERVICE_HOME || m_dwRegStatus == SERVICE_ROAMING || m_dwRegStatus == SERVICE_NONE) {
      const int nRssi = m_dwRegStatus == SERVICE_NONE ? SIGNAL_GSM_NOT_REGISTERED_RSSI : -Magnitude(m_wRssi);
      nStrength = SignalBars(kRssiBars, sizeof(kRssiBars) / sizeof(kRssiBars[0]), nRssi);
    }
  } else {
    KWLOG_W(u"FillSignalQualityStruct called while wireless technology is = %d [Unk = 0, CDMA, GSM]", dwTech);
    return;
  }
  pSignal->dwParams = RIL_PARAM_SQ_SIGNALSTRENGTH | RIL_PARAM_SQ_MINSIGNALSTRENGTH | RIL_PARAM_SQ_MAXSIGNALSTRENGTH |
                      RIL_PARAM_SQ_LOWSIGNALSTRENGTH | RIL_PARAM_SQ_HIGHSIGNALSTRENGTH;
  pSignal->nSignalStrength = nStrength;
  pSignal->nMinSignalStrength = 0;
  pSignal->nMaxSignalStrength = 4;
  pSignal->nLowSignalStrength = 0;
  pSignal->nHighSignalStrength = 4;
  if (nStrength < 0 || nStrength > 4) KWLOG_C(u"Signal strength out of range %d", nStrength);

  // A CDMA module that shows signal while both sides report no service is
  // asked to register again (the verbose trace asks every time).
  if (dwTech != RADIOTECH_CDMA) return;
  const BOOL fVerbose = g_bVerboseCmdTrace.load();
  if (!fVerbose &&
      !(m_dw1xSvrState == SERVICE_NONE && m_dwHdrSvrState == SERVICE_NONE && m_fInited && nStrength > 0)) {
    return;
  }
  KWLOG_C(u"Update service indication manually since m_dw1xSvrState = %d [UNK = 0, NOSVC, HOME, SEARCH, DENIED, "
          u"ROAM], m_dwHdrSvrState = %d, m_dwRegStatus =%d, signaStrength = %d",
          m_dw1xSvrState, m_dwHdrSvrState, m_dwRegStatus, nStrength);
  const PFN_RADIO_EXECUTOR pfnRegister = RequestExecutor(APIID_REGISTERONNETWORK);
  if (!pfnRegister) {
    KWLOG_W(u"No network registration in this driver: the service indication is not updated");
    return;
  }
  BYTE rgbRequest[kRegisterRequestSize] = {};
  WriteLE32(rgbRequest, kRegisterAutomatic);
  // Nobody waits for this registration: its answer is dropped.
  CResponse rsp;
  g_bVerboseCmdTrace = TRUE;
  (this->*pfnRegister)(&rsp, rgbRequest, sizeof(rgbRequest));
  g_bVerboseCmdTrace = fVerbose;
}
