// Registration: the CDMA service-state refresh, the GSM PLMN selection and
// detach, the registration status and system type, the EV-DO network type,
// the subscriber numbers and the banner name.
#include <cstring>

#include <commonkit.h>

#include "byteorder.h"
#include "instance.h"
#include "ioctl_table.h"
#include "network/netbridge.h"
#include "network/network.h"
#include "radio.h"
#include "response.h"
#include "rildefs.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "service.h"
#include "toolbox_sync.h"
#include "util.h"

namespace {

// Request functions of the family (IOCTL code 0x03000000 + 4 x function).
const DWORD kFnGetSubscriberNumbers = 7;
// By the formula above, function 13 has the IOCTL code 0x03000034 (4 x 13 = 52 = 0x34).
const DWORD kFnRegisterOnNetwork = 13;
const DWORD kFnUnregisterFromNetwork = 14;
const DWORD kFnGetRegistrationStatus = 15;
const DWORD kFnGetCurrentSystemType = 146;

const DWORD kTechCdma = 1;
const DWORD kTechGsm = 2;
// The CDMA service indication that means service.
const DWORD kIndicationService = 2;
// All bits set marks a user preference that was not given; RegisterOnNetwork then sends none.
const DWORD kNoPreference = (DWORD)-1;
// Carrier indexes: GSM has no banner; the built-in banner names by index.
const int kCarrierGsm = -2;
// The position is the carrier index, so a new name goes at the end. Index 0 has an empty banner.
const char16_t* const kBuiltInBanners[] = {u"", u"Pelorus", u"Brindle", u"Varnell"};

// Accepts a NULL response, in which case the result is only returned. AnswerDWORD has no such
// allowance.
HRESULT AnswerResult(CResponse* pRsp, HRESULT hr) {
  if (!pRsp) return hr;
  if (FAILED(hr)) {
    pRsp->MakeError(hr);
  } else {
    pRsp->MakeOK();
  }
  return hr;
}

// The value goes out as four little-endian bytes whatever the machine's order: 260 becomes 04 01
// 00 00.
HRESULT AnswerDWORD(CResponse* pRsp, DWORD dwValue) {
  BYTE rgb[4];
  WriteLE32(rgb, dwValue);
  if (!pRsp->SetBlob(rgb, sizeof(rgb))) return AnswerResult(pRsp, E_FAIL);
  pRsp->MakeOK();
  return S_OK;
}

// The CDMA state of a roaming answer: 1, 2 or 3 (1x) roam, 0 keeps home,
// anything else is taken as the state.
DWORD StateOfRoaming(DWORD dwRoaming, DWORD dwLastRoaming) {
  // The last roaming value differs by network: 3 for 1x and 2 for HDR. A 3 is therefore roaming
  // for 1x, but for HDR it falls through and is returned as the state itself.
  if (dwRoaming >= 1 && dwRoaming <= dwLastRoaming) return SERVICE_ROAMING;
  if (dwRoaming == 0) return SERVICE_HOME;
  return dwRoaming;
}

}  // namespace

// A preference of 2 gives 10 on GSM and 17 on CDMA. Any technology other than GSM uses the CDMA
// row.
BOOL NetworkPreferenceValue(DWORD dwTech, DWORD dwUserPreference, DWORD* pdwValue) {
  static const DWORD kCdma[] = {0, 9, 17};
  static const DWORD kGsm[] = {0, 6, 10};
  // Guards the table index; on FALSE *pdwValue is left as it was.
  if (dwUserPreference > 2) return FALSE;
  *pdwValue = dwTech == kTechGsm ? kGsm[dwUserPreference] : kCdma[dwUserPreference];
  return TRUE;
}

// ======== Handlers ========

HRESULT RILDrv_GetSubscriberNumbers(DWORD_PTR dwOpenData) { return QueueRequest(kFnGetSubscriberNumbers, dwOpenData); }

HRESULT RILDrv_RegisterOnNetwork(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  // The same record and size rule as for adding a preferred operator; the mode is judged later, in
  // SelectPlmn.
  if (!pbIn || cbIn < sizeof(OperatorRequest)) return E_INVALIDARG;
  OperatorRequest request;
  std::memcpy(&request, pbIn, sizeof(request));
  return QueueRequest(kFnRegisterOnNetwork, dwOpenData, &request, sizeof(request));
}

HRESULT RILDrv_UnregisterFromNetwork(DWORD_PTR dwOpenData) {
  // The technology is checked before queueing, so another module gets E_NOTIMPL at once and no
  // command is made. A handle without a device or radio gets the same code; only a missing handle
  // gives E_FAIL.
  CRilInstanceHandle* pHandle = ExtractHandle(dwOpenData);
  if (!pHandle) return E_FAIL;
  CRilHandle* pDevice = pHandle->GetDevice();
  CRadio* pRadio = pDevice ? pDevice->GetRadio() : NULL;
  // Only a GSM module detaches.
  if (!pRadio || pRadio->GetWirelessTech() != kTechGsm) return E_NOTIMPL;
  return QueueRequest(kFnUnregisterFromNetwork, dwOpenData);
}

HRESULT RILDrv_GetRegistrationStatus(DWORD_PTR dwOpenData) { return QueueRequest(kFnGetRegistrationStatus, dwOpenData); }

HRESULT RILDrv_GetCurrentSystemType(DWORD_PTR dwOpenData) { return QueueRequest(kFnGetCurrentSystemType, dwOpenData); }

// ======== Executors ========

HRESULT CRadio::GetSubscriberNumbers(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::GetSubscriberNumbers");
  // Held over both the refresh and the read, so the number answered belongs to the refresh just
  // made.
  CScopedLock lock(&m_csNetworkState);
  const DWORD dwTech = GetWirelessTech();
  // A refresh that fails leaves the cache zero-filled.
  if (dwTech == kTechCdma) {
    ReadMdn();
  } else if (dwTech == kTechGsm) {
    ReadGsmPhoneNumber();
  } else {
    // Nothing is refreshed here, yet the request still succeeds with what GetSubscriberNumber
    // gives.
    KWLOG_C(u"ASSERTION FAILURE: ===>m_dwVekWirelessTech != VEK_WIRELESSTECH_Unknown");
  }
  RILSUBSCRIBERINFO info;
  GetSubscriberNumber(&info);
  if (!pRsp->SetBlob(&info, sizeof(info))) return AnswerResult(pRsp, E_FAIL);
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::RegisterOnNetwork(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::RegisterOnNetwork");
  if (!pData || cbData < sizeof(OperatorRequest)) return AnswerResult(pRsp, E_INVALIDARG);
  OperatorRequest request;
  std::memcpy(&request, pData, sizeof(request));
  // Held for the whole run, modem calls included. The functions called below take the same lock
  // again, which works only because it is re-entrant.
  CScopedLock lock(&m_csNetworkState);
  const DWORD dwTech = GetWirelessTech();
  HRESULT hr = S_OK;
  if (dwTech == kTechCdma) {
    // CDMA ignores the mode and the operator names. The refresh reports no error, so the request
    // succeeds even when the modem could not be read.
    RefreshCdmaServiceState();
  } else if (dwTech == kTechGsm) {
    hr = SelectPlmn(request);
  } else {
    KWLOG_C(u"ASSERTION FAILURE: ===>m_dwVekWirelessTech != VEK_WIRELESSTECH_Unknown");
    hr = E_FAIL;
  }
  // Reached after a failed selection too: the preference is still sent, and hr keeps the error of
  // the selection.
  if (request.dwValue == NETWORK_REGMODE_AUTOMATIC) {
    const DWORD dwPreference = GetUserNetworkPreference();
    auto pfn = BridgeFn<PFN_VEKSETNETWORKPREFERENCEORLO>(m_ModemApi.mpFnVekSetNetworkPreferenceOrlo);
    DWORD dwValue = 0;
    // On GSM a user preference of 1 sends 6. A preference above 2 is refused by
    // NetworkPreferenceValue and nothing is sent.
    if (pfn && dwPreference != kNoPreference && NetworkPreferenceValue(dwTech, dwPreference, &dwValue)) {
      pfn(dwValue);  // its result is not checked: registration goes on either way
    } else {
      KWLOG_T(u"mpFnVekSetNetworkPreferenceOrlo is NULL or UserNetworkPreference = %d", dwPreference);
    }
  }
  return AnswerResult(pRsp, hr);
}

void CRadio::RefreshCdmaServiceState() {
  // Listeners hear of the search first; the state found is passed on only at the end, once both
  // networks have been asked.
  SetRegStatusAndBroadcast(SERVICE_SEARCHING);

  // Stays unknown when the call is not bound or fails, which keeps "could not ask" apart from "no
  // service".
  DWORD dw1xState = SERVICE_UNKNOWN;
  if (auto pfn = BridgeFn<PFN_VEKGETDWORDSTATE>(m_ModemApi.mpFnVekGetServiceIndication)) {
    DWORD dwIndication = 0;
    const DWORD rc = pfn(&dwIndication, NETWORK_MODEM_TIMEOUT_MS);
    if (rc == 0) {
      dw1xState = dwIndication == kIndicationService ? SERVICE_HOME : SERVICE_NONE;
      // Roaming is asked only when there is service. If that question fails, the state remains
      // home.
      if (dw1xState == SERVICE_HOME) {
        if (auto pfnRoam = BridgeFn<PFN_VEKGETDWORDSTATE>(m_ModemApi.mpFnVekGetRoamingStatus)) {
          DWORD dwRoaming = 0;
          if (pfnRoam(&dwRoaming, NETWORK_MODEM_TIMEOUT_MS) == 0) dw1xState = StateOfRoaming(dwRoaming, 3);
        }
      }
    } else {
      KWLOG_W(u"VekGetServiceIndication failed, rc = %d", rc);
    }
  } else {
    KWLOG_W(u"VekGetServiceIndication failed, rc = %d", (DWORD)VEK_RCODE_NOT_BOUND);
  }

  DWORD dwHdrState = SERVICE_UNKNOWN;
  if (auto pfn = BridgeFn<PFN_VEKGETWORDSTATE>(m_ModemApi.mpFnVekGetHdrSrvState)) {
    WORD wState = 0;
    const DWORD rc = pfn(&wState, NETWORK_MODEM_TIMEOUT_MS);
    if (rc == 0) {
      // 0 and 1 mean no service, 2 and above mean service.
      dwHdrState = wState < 2 ? SERVICE_NONE : SERVICE_HOME;
      // The raw value, not the state derived from it, is kept as the EV-DO type. This happens only
      // after a successful read, so a failure leaves the old type in place.
      UpdateEVDONetworkType(wState);
      if (dwHdrState == SERVICE_HOME) {
        if (auto pfnRoam = BridgeFn<PFN_VEKGETWORDSTATE>(m_ModemApi.mpFnVekGetHdrRoamStatus)) {
          WORD wRoaming = 0;
          if (pfnRoam(&wRoaming, NETWORK_MODEM_TIMEOUT_MS) == 0) dwHdrState = StateOfRoaming(wRoaming, 2);
        }
      }
    } else {
      KWLOG_W(u"VekGetHdrSrvState failed, rc = %d", rc);
    }
  } else {
    KWLOG_W(u"VekGetHdrSrvState failed, rc = %d", (DWORD)VEK_RCODE_NOT_BOUND);
  }

  KWLOG_T(u"RegisterOnNetwork: dw1xSvrState = %d, dwHdrSvrState = %d", dw1xState, dwHdrState);
  // Both states go in together, so the combined status is not worked out from one new and one old
  // value.
  UpdateCombinedServiceStatus(dw1xState, dwHdrState);
}

HRESULT CRadio::SelectPlmn(const OperatorRequest& request) {
  auto pfnSet = BridgeFn<PFN_VEKSETPLMNMODE>(m_ModemApi.mpFnVekSetPLMNMode);
  if (!pfnSet) {
    // Without the modem call nothing can change, but the held status is broadcast again, so
    // listeners still get a notification for the request.
    m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_REGSTATUSCHANGED, m_dwRegStatus);
    return E_NOTIMPL;
  }
  VEK_STRUCT_PlmnSelection selection;
  // Automatic selection relies on these zeros: it sets the mode alone and leaves access
  // technology, MCC and MNC at 0.
  std::memset(&selection, 0, sizeof(selection));
  selection.dwSize = sizeof(selection);
  switch (request.dwValue) {
    case NETWORK_REGMODE_AUTOMATIC:
    case NETWORK_REGMODE_MANUALAUTOMATIC:
      selection.dwMode = NETWORK_PLMN_AUTOMATIC;
      break;
    case NETWORK_REGMODE_MANUAL: {
      const RILOPERATORNAMES& names = request.ronNames;
      // The GSM bit decides. Without it the selection is UMTS, even when the UMTS bit is not set
      // either.
      if (names.dwParams & NETWORK_OPNAMES_GSM) {
        selection.dwMode = NETWORK_PLMN_MANUAL_GSM;
        selection.dwAccessTech = NETWORK_ACCESSTECH_GSM;
      } else {
        selection.dwMode = NETWORK_PLMN_MANUAL_UMTS;
        selection.dwAccessTech = NETWORK_ACCESSTECH_UTRAN;
      }
      // Without a numeric name MCC and MNC stay 0, and the selection is sent all the same.
      if (names.dwParams & RIL_PARAM_ON_NUMNAME) {
        // The first three characters are the MCC, the rest the MNC; the
        // caller's field may lack its terminator.
        char szNumeric[sizeof(names.szNumName) + 1] = {};
        // The local array is one character longer than the field and starts zeroed, so its last
        // character ends the text even when the field is full.
        std::memcpy(szNumeric, names.szNumName, sizeof(names.szNumName));
        DWORD dwMCC = 0;
        DWORD dwMNC = 0;
        size_t i = 0;
        for (; i < 3 && szNumeric[i] >= '0' && szNumeric[i] <= '9'; ++i) dwMCC = dwMCC * 10 + (szNumeric[i] - '0');
        // The MNC is read only after three MCC digits and takes at most three digits itself.
        // "310410" gives 310 and 410, "23415" gives 234 and 15, while "31" gives MCC 31 and MNC 0.
        if (i == 3) {
          for (size_t j = 3; szNumeric[j] >= '0' && szNumeric[j] <= '9' && j < 6; ++j) {
            dwMNC = dwMNC * 10 + (szNumeric[j] - '0');
          }
        }
        selection.dwMCC = dwMCC;
        selection.dwMNC = dwMNC;
      }
      break;
    }
    // An unknown mode leaves before the modem is called, so the current selection is untouched.
    default:
      KWLOG_C(u"RegisterOnNetwork called with = %d mode!!!", request.dwValue);
      return E_INVALIDARG;
  }
  const DWORD rc = pfnSet(selection, NETWORK_MODEM_TIMEOUT_MS);
  KWLOG_T(u"mpFnVekSetPLMNMode returns rc = %d, m_dwRegStatus = %d", rc, m_dwRegStatus);
  // Success means only that the modem took the mode; m_dwRegStatus is not changed here.
  if (rc == 0) return S_OK;
  KWLOG_W(u"Failed to set the PLMN mode");
  // The registration state follows the modem's.
  if (auto pfnStatus = BridgeFn<PFN_VEKGETGSMSYSTEMSTATUS>(m_ModemApi.mpFnVekGetGsmSystemStatus)) {
    VEK_STRUCT_GsmSystemStatus status;
    std::memset(&status, 0, sizeof(status));
    if (pfnStatus(&status, NETWORK_MODEM_TIMEOUT_MS) == 0) {
      // Goes through the handler for system-status data, so the state is updated in one place. The
      // request still answers E_FAIL, even when this read succeeds.
      HandleGsmSystemStatus(reinterpret_cast<const BYTE*>(&status), sizeof(status));
    } else {
      KWLOG_W(u"mpFnVekGetGsmSystemStatus Failed");
    }
  }
  return E_FAIL;
}

HRESULT CRadio::UnregisterFromNetwork(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::UnregisterFromNetwork");
  CScopedLock lock(&m_csNetworkState);
  auto pfn = BridgeFn<PFN_VEKSETPLMNMODE>(m_ModemApi.mpFnVekSetPLMNMode);
  if (!pfn) return AnswerResult(pRsp, E_NOTIMPL);
  // Detaching uses the same modem call as the selection. Only size and mode are filled; no
  // operator goes with it.
  VEK_STRUCT_PlmnSelection selection;
  std::memset(&selection, 0, sizeof(selection));
  selection.dwSize = sizeof(selection);
  selection.dwMode = NETWORK_PLMN_DETACH;
  const DWORD rc = pfn(selection, NETWORK_MODEM_TIMEOUT_MS);
  if (rc != 0) {
    KWLOG_W(u"Failed to Unregister From the network = %d", rc);
    return AnswerResult(pRsp, E_FAIL);
  }
  return AnswerResult(pRsp, S_OK);
}

HRESULT CRadio::GetRegistrationStatus(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  DWORD dwStatus;
  {
    // The cached status is copied under the lock and answered after it is released; the modem is
    // not asked.
    CScopedLock lock(&m_csNetworkState);
    dwStatus = m_dwRegStatus;
  }
  return AnswerDWORD(pRsp, dwStatus);
}

HRESULT CRadio::GetCurrentSystemType(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  DWORD dwType;
  {
    CScopedLock lock(&m_csNetworkState);
    dwType = m_dwCurrentSystemType;
  }
  // Sends "none" and then the type, so a listener that compares with its last value sees a change
  // even when the type is the same. The order matters: the last notification must carry the real
  // type.
  m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SYSTEMCHANGED, SYSTEMTYPE_NONE);
  m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SYSTEMCHANGED, dwType);
  return AnswerDWORD(pRsp, dwType);
}

void CRadio::UpdateEVDONetworkType(WORD wType) {
  // RefreshCdmaServiceState may call this with the lock already held. An unchanged type returns
  // early, which spares listeners repeated notifications.
  CScopedLock lock(&m_csNetworkState);
  // EV-DO is a CDMA interface: a GSM module has no such type.
  if (wType == m_dwEvDONetworkType || GetWirelessTech() == kTechGsm) return;
  KWLOG_T(u"UpdateEVDONetworkType: current m_dwEvDONetworkType = %d, new dwEVDONetworkTYpe = %d", m_dwEvDONetworkType,
          wType);
  m_dwEvDONetworkType = wType;
  // The pair announces the current system type, not wType; the EV-DO type itself is read through
  // GetServiceStates.
  m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SYSTEMCHANGED, SYSTEMTYPE_NONE);
  m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SYSTEMCHANGED, m_dwCurrentSystemType);
}

void CRadio::SetRegistrationStatus(DWORD dwStatus) { SetRegStatusAndBroadcast(dwStatus); }

void CRadio::SetRegStatusAndBroadcast(DWORD dwStatus) {
  CScopedLock lock(&m_csNetworkState);
  // Stored before it is broadcast, so a listener that asks back gets the new status. There is no
  // comparison with the old value: setting the same status notifies again.
  m_dwRegStatus = dwStatus;
  m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_REGSTATUSCHANGED, dwStatus);
}

void CRadio::UpdateBannerName(int nCarrierIndex) {
  CScopedLock lock(&m_csNetworkState);
  m_nBannerCarrierIndex = nCarrierIndex;
  // For GSM the present text is kept and only the index is recorded. For any other carrier the
  // text is blanked first, so no path below can leave the previous carrier's name standing.
  if (nCarrierIndex != kCarrierGsm) {
    std::memset(m_szRoamingWork, 0, sizeof(m_szRoamingWork));
    std::memset(m_szRoamingText, 0, sizeof(m_szRoamingText));
  }
  auto pfn = BridgeFn<PFN_VEKPSTGETDISPLAYBANNERNAME>(m_ModemApi.mpFnVekPstGetDisplayBannerName);
  // The built-in names serve only after a call that failed; when the call is not bound, the text
  // stays empty.
  if (nCarrierIndex == kCarrierGsm || !pfn) return;
  const DWORD cch = sizeof(m_szRoamingWork) / sizeof(m_szRoamingWork[0]);
  if (pfn(m_szRoamingWork, cch, NETWORK_MODEM_TIMEOUT_MS) == 0) {
    // A name that fills the whole buffer may come without a terminator.
    m_szRoamingWork[cch - 1] = 0;
    // Copies the full size of m_szRoamingText, so the work buffer must not be made smaller than
    // it.
    std::memcpy(m_szRoamingText, m_szRoamingWork, sizeof(m_szRoamingText));
    return;
  }
  KWLOG_W(u"Read Banner Name! Use old method");
  // A failed call may have left part of a name in the work buffer.
  std::memset(m_szRoamingWork, 0, sizeof(m_szRoamingWork));
  // An index outside the table, such as 4 or -1, leaves both texts empty.
  if (nCarrierIndex >= 0 && nCarrierIndex < (int)(sizeof(kBuiltInBanners) / sizeof(kBuiltInBanners[0]))) {
    SafeWcsCopy(m_szRoamingWork, kBuiltInBanners[nCarrierIndex], cch);
    SafeWcsCopy(m_szRoamingText, kBuiltInBanners[nCarrierIndex], cch);
  }
}

// One lock covers all three values, so they fit together. A caller passes NULL for a value it does
// not need.
void CRadio::GetServiceStates(DWORD* pdw1x, DWORD* pdwHdr, DWORD* pdwEvDO) {
  CScopedLock lock(&m_csNetworkState);
  if (pdw1x) *pdw1x = m_dw1xSvrState;
  if (pdwHdr) *pdwHdr = m_dwHdrSvrState;
  if (pdwEvDO) *pdwEvDO = m_dwEvDONetworkType;
}

void CRadio::GetOperatorName(WCHAR szName[100]) {
  CScopedLock lock(&m_csNetworkState);
  // Copies the whole array, not just the text up to its zero. The 100 in the parameter is not
  // enforced by the language, so the caller must supply room for all of m_szRoamingText.
  std::memcpy(szName, m_szRoamingText, sizeof(m_szRoamingText));
}
