// CRadio's view of the network: the combined CDMA (1x plus EV-DO) service
// status, the GSM system status with its carrier-change detection, and the
// signal quality reported to the clients.
#include <cstring>

#include <commonkit.h>
#include <vekbridge.h>

#include "radio.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "service.h"
#include "util.h"
#include "rildefs.h"

namespace {

const DWORD kBaseStationTimeoutMs = 1000;
// UpdateCombinedServiceStatus makes these calls while it holds m_csNetworkState, so a slow modem
// also keeps other users of that lock waiting.
const DWORD kModemCallTimeoutMs = 8000;
// Values stored when a side loses service.
const WORD kNoSignalRssi = 255;
const WORD kNoSignalEcio = 50;
// The same value as kNoChange in another role: this one is stored when a side has no ERI id, the
// other is passed in to leave a side as it is.
const DWORD kNoEri = (DWORD)-1;
const DWORD kNoChange = (DWORD)-1;
// The highest service-state value; above it a value is an ERI id.
const DWORD kLastServiceState = SERVICE_ROAMING_ALT;
// The roaming texts are copied whole, by the size of m_szRoamingText, so the local ERI buffer and
// m_szRoamingWork must not be smaller than that member.
const size_t kRoamingTextChars = 100;
// The call slot of the data call; slots below it hold voice calls.
const DWORD kDataCallSlot = 7;

// Reads the word as signed 16-bit and drops the sign: 0xFFB5 is -75 and gives 75. The arithmetic
// is done in int, so -32768 gives 32768.
int Magnitude(WORD w) { return (int)(short)w < 0 ? -(int)(short)w : (int)(short)w; }

}  // namespace

BOOL CRadio::HasActiveVoiceCall() const {
  // (1 << 7) - 1 is 0x7F, the bits of slots 0 to 6. A data call alone sets 0x80, which the mask
  // removes, so the result is FALSE.
  const DWORD dwVoiceSlots = (1u << kDataCallSlot) - 1;
  return (m_dwActiveCallSlots.load() & dwVoiceSlots) != 0;
}

DWORD CRadio::GetServingSystemType(DWORD dwBaseStation) {
  auto pfn = BridgeFn<decltype(&VekGetServingNetworkOrlo)>(m_ModemApi.mpFnVekGetServingNetworkOrlo);
  BOOL fQueryOK = FALSE;
  DWORD dwMask = 0;
  // For base station numbers below 6 the network is not queried. A failed station read arrives as
  // (DWORD)-1, which passes this test, so the query is still made.
  if (pfn && dwBaseStation >= 6) {
    const DWORD rc = pfn(&dwMask);
    fQueryOK = rc == VEK_RCODE_OK;
    if (fQueryOK) {
      KWLOG_T(u"mpFnVekGetServingNetworkOrlo returned = %d", dwMask);
    } else {
      KWLOG_W(u"mpFnVekGetServingNetworkOrlo failed, rc = %d", rc);
    }
  }
  // The decision gets both facts, whether the entry exists and whether the query worked, because a
  // mask of 0 alone does not tell a failure from an answer of 0.
  return ServingSystemType(dwBaseStation, pfn != NULL, fQueryOK, dwMask);
}

// Merges the two arguments into the stored state of each side, combines the sides and broadcasts
// what changed. kNoChange leaves a side as it was. TRUE means that a registration status was
// broadcast; a change of system type alone returns FALSE.
BOOL CRadio::UpdateCombinedServiceStatus(DWORD dwNew1x, DWORD dwNewHdr) {
  if (GetWirelessTech() != RADIOTECH_CDMA) return FALSE;
  // Held to the end, across the modem calls and the broadcasts, so that two updates cannot mix
  // their states.
  CScopedLock lock(&m_csNetworkState);

  DWORD dwBaseStation = (DWORD)-1;
  if (auto pfn = BridgeFn<decltype(&VekGetCurrentBaseStation)>(m_ModemApi.mpFnVekGetCurrentBaseStation)) {
    WORD wStation = 0;
    if (pfn(&wStation, kBaseStationTimeoutMs) == VEK_RCODE_OK) {
      dwBaseStation = wStation;
    } else {
      KWLOG_W(u"VekGetCurrentBaseStation failed!");
    }
  }

  // 1x side: a state, or an ERI id (a value above the last state).
  if (dwNew1x <= kLastServiceState) {
    m_dw1xSvrState = dwNew1x;
    // Leaving an ERI id brings back the banner last kept in m_szRoamingWork. If the other side
    // still supplies an ERI text, it is written again further down.
    if (m_dw1xERIId != kNoEri) {
      m_dw1xERIId = kNoEri;
      std::memcpy(m_szRoamingText, m_szRoamingWork, sizeof(m_szRoamingText));
    }
    // Without service the modem is not asked for Ec/Io; fixed values replace the last readings.
    if (dwNew1x == SERVICE_UNKNOWN) {
      m_wRssi = kNoSignalRssi;
      m_wCdmaEcio = kNoSignalEcio;
    } else if (auto pfn = BridgeFn<decltype(&VekGetECIO)>(m_ModemApi.mpFnVekGetECIO)) {
      // Read into a copy, so a failed call leaves the stored value as it was.
      WORD wEcio = m_wCdmaEcio;
      const DWORD rc = pfn(&wEcio, kModemCallTimeoutMs);
      if (rc == VEK_RCODE_OK) {
        m_wCdmaEcio = wEcio;
      } else {
        KWLOG_W(u"VekGetECIO failed, rc = %d", rc);
      }
    }
  } else if (dwNew1x != kNoChange && dwNew1x != m_dw1xERIId) {
    // An ERI id counts as home service here; whether it means roaming is decided below from the
    // class that GetEriRoamIndInfo gives. kNoChange also lies above the last state, hence its
    // explicit exclusion in the condition.
    m_dw1xSvrState = SERVICE_HOME;
    m_dw1xERIId = dwNew1x;
  }
  // EV-DO side, the same without the Ec/Io read.
  if (dwNewHdr <= kLastServiceState) {
    m_dwHdrSvrState = dwNewHdr;
    if (m_dwHdrERIId != kNoEri) {
      m_dwHdrERIId = kNoEri;
      std::memcpy(m_szRoamingText, m_szRoamingWork, sizeof(m_szRoamingText));
    }
    if (dwNewHdr == SERVICE_UNKNOWN) {
      m_wHdrRssi = kNoSignalRssi;
      m_wHdrEcio = kNoSignalEcio;
    }
  } else if (dwNewHdr != kNoChange && dwNewHdr != m_dwHdrERIId) {
    m_dwHdrSvrState = SERVICE_HOME;
    m_dwHdrERIId = dwNewHdr;
  }

  KWLOG_T(u"m_dwHdrSvrState = %d, m_dw1xSvrState = %d", m_dwHdrSvrState, m_dw1xSvrState);
  // Filled from the members, not from the arguments, so a side passed as kNoChange still takes
  // part with its last known state.
  SERVICECOMBINE in{};
  in.dw1xState = m_dw1xSvrState;
  in.dwHdrState = m_dwHdrSvrState;
  in.dw1xERIId = m_dw1xERIId;
  in.dwHdrERIId = m_dwHdrERIId;
  in.fVoiceCallActive = HasActiveVoiceCall();
  in.dwServingType = GetServingSystemType(dwBaseStation);
  const SERVICERESULT out = CombineServiceStatus(in);
  KWLOG_T(u"finalSystemType = %d, finalServiceState = %d", out.dwFirstSystemType, out.dwFirstState);
  if (!in.fVoiceCallActive) KWLOG_T(u"Inside 1X RTT case: finalSystemType = %d", out.dwSystemType);

  static const char16_t kCombined[] =
      u"UpdateCombinedServiceStatus: m_dw1xSvrState = %d, m_dwHdrSvrState = %d, m_dw1xERIId = %d, "
      u"m_dwHdrERIId = %d, finalServiceState = %d, m_dwCurrentSystemType = %d, finalSystemType = %d";
  KWLOG_T(kCombined, m_dw1xSvrState, m_dwHdrSvrState, m_dw1xERIId, m_dwHdrERIId, out.dwState, m_dwCurrentSystemType,
          out.dwSystemType);
  if (g_bVerboseCmdTrace) {
    KWLOG_C(kCombined, m_dw1xSvrState, m_dwHdrSvrState, m_dw1xERIId, m_dwHdrERIId, out.dwState, m_dwCurrentSystemType,
            out.dwSystemType);
  }
  // Compared with the last stored type, so clients hear of a system type only when it differs.
  if (out.dwSystemType != m_dwCurrentSystemType) {
    KWLOG_T(u"UpdateCombinedServiceStatus: Combined SYSTEMTYPE changing to %d, from %d", out.dwSystemType,
            m_dwCurrentSystemType);
    m_dwCurrentSystemType = out.dwSystemType;
    m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SYSTEMCHANGED, m_dwCurrentSystemType);
  }
  KWLOG_T(u"UpdateCombinedServiceStatus: m_dwCurrentSystemType = %d", m_dwCurrentSystemType);

  BOOL fNotified = FALSE;
  BOOL fEriText = FALSE;
  WCHAR szEri[kRoamingTextChars];
  DWORD dwClass = 0;
  if (out.dwERIId != kNoEri && GetEriRoamIndInfo(out.dwERIId, szEri, &dwClass)) {
    fEriText = TRUE;
    std::memcpy(m_szRoamingText, szEri, sizeof(m_szRoamingText));
    m_szRoamingText[kRoamingTextChars - 1] = 0;
    // For these two classes roaming is broadcast on every update, without comparing it with the
    // old status. fNotified then keeps the combined state from replacing it at the end.
    if (dwClass == 1 || dwClass == 2) {
      m_dwRegStatus = SERVICE_ROAMING;
      m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_REGSTATUSCHANGED, SERVICE_ROAMING);
      fNotified = TRUE;
    }
  } else if (g_bVerboseCmdTrace) {
    KWLOG_T(u"Unhandle finalERIId = %d, newdw1xSvrState = %d, newdwHdrSvrState = %d", out.dwERIId, dwNew1x, dwNewHdr);
  }

  // A roaming state on either side replaces even an ERI text with the fixed word, and the banner
  // is not read on that pass.
  if (IsRoamingState(m_dw1xSvrState) || IsRoamingState(m_dwHdrSvrState)) {
    SafeWcsCopy(m_szRoamingText, u"Roaming", kRoamingTextChars);
  } else if (auto pfn = BridgeFn<decltype(&VekPstGetDisplayBannerName)>(m_ModemApi.mpFnVekPstGetDisplayBannerName)) {
    const DWORD rc = pfn(m_szRoamingWork, kRoamingTextChars, kModemCallTimeoutMs);
    if (rc == VEK_RCODE_OK) {
      m_szRoamingWork[kRoamingTextChars - 1] = 0;
      // The roaming indicator's own text stays the operator's name; the
      // banner is kept for when the indicator goes.
      if (!fEriText) std::memcpy(m_szRoamingText, m_szRoamingWork, sizeof(m_szRoamingText));
    } else {
      KWLOG_W(u"VekPstGetDisplayBannerName failed, rc = %d", rc);
    }
  }

  // Skipped after an ERI broadcast: out.dwState would otherwise overwrite the roaming status just
  // announced, and clients would get two statuses for one update.
  if (out.dwState != m_dwRegStatus && !fNotified) {
    m_dwRegStatus = out.dwState;
    KWLOG_T(u"Combined REGSTAT changed to %d", m_dwRegStatus);
    m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_REGSTATUSCHANGED, m_dwRegStatus);
    fNotified = TRUE;
  }
  return fNotified;
}

void CRadio::HandleGsmSystemStatus(const BYTE* pRecord, DWORD cbRecord) {
  // A record that is too short is ignored whole, before any member changes. The copy that follows
  // spares the code from relying on the alignment of pRecord.
  if (!pRecord || cbRecord < sizeof(VEK_STRUCT_GsmSystemStatus)) return;
  VEK_STRUCT_GsmSystemStatus status;
  std::memcpy(&status, pRecord, sizeof(status));
  KWLOG_T(u"DEBUG: HandleGsmSystemStatus ++ ");

  m_nGSMServiceStatus = status.dwServiceStatus;
  m_dwRegStatus = GsmRegStatus(status.dwServiceStatus, status.bRoaming != 0);
  m_nGSMServiceType = status.dwServiceDomain;
  const DWORD dwSystemMode = status.dwSystemType;
  KWLOG_T(u"DEBUG: m_nGSMServiceType = %d, system mode = %d", m_nGSMServiceType, dwSystemMode);
  if (m_dwRegStatus == SERVICE_ROAMING || m_dwRegStatus == SERVICE_HOME) {
    m_dwCurrentSystemType = GsmSystemType(dwSystemMode);
    // Packet registration follows the general status only for service types 1 and 2; with any
    // other type it is SERVICE_NONE even while the device is registered.
    m_dwPacketRegStatus = (m_nGSMServiceType == 1 || m_nGSMServiceType == 2) ? m_dwRegStatus : SERVICE_NONE;
  } else {
    KWLOG_T(u"Forcing the m_dwCurrentSystemType = %d to NONE, ", m_dwCurrentSystemType);
    m_dwCurrentSystemType = SYSTEMTYPE_NONE;
    m_dwPacketRegStatus = SERVICE_NONE;
  }
  // The members are updated whether or not the driver is initialised; only these four broadcasts
  // depend on it.
  if (m_pcRilh->IsInited()) {
    m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_REGSTATUSCHANGED, m_dwRegStatus);
    // Sending SYSTEMTYPE_NONE first makes the next broadcast a change for clients, even when the
    // type is the same as before.
    m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SYSTEMCHANGED, SYSTEMTYPE_NONE);
    m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SYSTEMCHANGED, m_dwCurrentSystemType);
    m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_GPRSREGSTATUSCHANGED, m_dwPacketRegStatus);
  } else {
    KWLOG_T(u"DEBUG: m_FInited is NOT true yet, so do not send any notifications");
  }
  m_nRadioBand = status.dwBand;
  m_nMNCFormat = status.dwThreeDigitMnc;

  // Must come before the members are overwritten below, as it needs the old codes. The blob holds
  // two keys, the old carrier first and the new one second.
  if (status.dwMCC != m_nMCC || status.dwMNC != m_nMNC) {
    const DWORD rgdwKeys[2] = {CarrierKey(m_nMCC, m_nMNC), CarrierKey(status.dwMCC, status.dwMNC)};
    KWLOG_T(u"Either MNC or MCC is changed. Need to notify carrier changed: m_nMCC = %d, m_nMNC = %d, "
            u"decBasedOrder m_nMNC = %d, oldMCCMNC = %d, newMCCMNC = %d",
            m_nMCC, m_nMNC, status.dwMNC, rgdwKeys[0], rgdwKeys[1]);
    BroadcastBlobNotification(RIL_NOTIFY_DEVSPC_CARRIER_CHANGED, rgdwKeys, sizeof(rgdwKeys));
  }
  m_nMCC = status.dwMCC;
  m_nMNC = status.dwMNC;
  m_nCellId = status.dwCellId;
  m_nChannelNumber = status.dwChannel;
  std::memcpy(m_szMCC, status.wszCountry, sizeof(status.wszCountry));
  m_szMCC[4] = 0;
  std::memcpy(m_szMNC, status.wszNetworkName, sizeof(m_szMNC));
  m_szMNC[31] = 0;
  // m_szMNC was just filled from wszNetworkName, so the roaming text becomes the network's name,
  // not a numeric code.
  SafeWcsCopy(m_szRoamingText, m_szMNC, kRoamingTextChars);
  KWLOG_T(u"DEBUG: m_nMCC = %d", m_nMCC);
  KWLOG_T(u"DEBUG: m_nMNC = %d", m_nMNC);
  KWLOG_T(u"DEBUG: m_nCellId = %d", m_nCellId);
  KWLOG_T(u"DEBUG: m_nChannelNumber = %d", m_nChannelNumber);
  KWLOG_T(u"DEBUG: m_szMCC = %s", m_szMCC);
  KWLOG_T(u"DEBUG: m_szMNC = %s", m_szMNC);
  KWLOG_T(u"DEBUG: HandleGsmSystemStatus -- ");
}

void CRadio::UpdateRssi(DWORD dwRssi) {
  const WORD wRssi = (WORD)dwRssi;
  // Only the size counts: after -75 a report of 75 is no change. The cast keeps the low 16 bits,
  // so 0xFFFFFFB5 and 0xFFB5 are the same reading.
  if (Magnitude(wRssi) == Magnitude(m_wRssi)) return;
  KWLOG_T(u"Old m_wRssi = %d, new RSSI = %d", m_wRssi, wRssi);
  m_wRssi = wRssi;
  RefreshSignalQuality();
}

void CRadio::RefreshSignalQuality() {
  RILSIGNALQUALITY signal;
  FillSignalQualityStruct(&signal);
  // Compares the derived strength, not the raw reading: a new RSSI that gives the same strength is
  // not broadcast, nor is a change in the other fields alone.
  if ((DWORD)signal.nSignalStrength == m_dwLastSignalStrength) return;
  KWLOG_T(u"The previous = %d and current =%d  signal strength is not same, hence notifying the OS",
          m_dwLastSignalStrength, signal.nSignalStrength);
  // Kept as the value the next call compares with, so a steady signal is reported once.
  m_dwLastSignalStrength = (DWORD)signal.nSignalStrength;
  BroadcastBlobNotification(RIL_NOTIFY_SIGNALQUALITY, &signal, sizeof(signal));
}
