// Call control: the RILDrv_ handlers, which check the caller's input and queue
// a command, and the CRadio executors of the same names, which run on the
// command thread, call the modem and fill the response.
#include <cstring>

#include <commonkit.h>

#include "byteorder.h"
#include "call/call.h"
#include "cmdqueue.h"
#include "instance.h"
#include "ioctl_table.h"
#include "radio.h"
#include "radiocaps.h"
#include "response.h"
#include "rildefs.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "toolbox_sync.h"
#include "util.h"

namespace {

// Request functions of the call family (IOCTL code 0x03000000 + 4 x function).
const DWORD kFnDial = 33;
const DWORD kFnAnswer = 34;
const DWORD kFnHangup = 35;
const DWORD kFnSendDTMF = 36;
const DWORD kFnGetCallList = 40;
const DWORD kFnManageCalls = 41;
const DWORD kFnGetLineStatus = 43;
const DWORD kFnSetCachedSettings = 58;
const DWORD kFnSendFlash = 147;
const DWORD kFnGetCurrentPrivacyStatus = 152;
const DWORD kFnSendAKey = 153;
const DWORD kFnDataDormant = 168;

#define SUPSVC_KEY u"Software\\Halvard Inc\\RIL\\Supsvc"
#define AUDIO_KEY u"Software\\Halvard Inc\\RIL\\Audio"

const DWORD kModemTimeoutMs = 8000;
// The call list waits for the modem's call events to settle.
const DWORD kCallListSettleMs = 100;
// DTMF: the default tone length, the pause after a local tone, the tone codes.
const DWORD kDefaultToneMs = 150;
const DWORD kLocalTonePauseMs = 1000;
const BYTE kToneHash = 14;
const BYTE kToneStar = 15;
const BYTE kDtmfAnyCall = 0xFF;
// Modem call types of a dial and caller-id presentation.
const BYTE kModemCallVoice = 0;
const BYTE kModemCallEmergency = 9;
const BYTE kClirPresent = 1;
const BYTE kClirRestrict = 2;
// Registration states in which a voice call may be placed.
const DWORD kRegHome = 2;
const DWORD kRegRoaming = 5;
const DWORD kRegRoamingAlt = 16;
// The card's PIN state that asks for the PIN first.
const DWORD kCardPinRequired = 1;
// Device-specific notification of an unusable Mobile IP profile.
const DWORD kMipProfiles = 6;
// Carrier indexes with their own profile rule / the GSM carrier.
const int kCarrierOwnProfile = 1;
const int kCarrierGsm = -2;
// Device power states in which a dormancy request is sent (D0 to D2).
const LONG kHighestDormantDx = 2;
// The end reason the modem gives a call the handset ended.
const DWORD kEndReasonClient = 2;
// The modem's call connection state bits of a data call.
const DWORD kConnStateData = 0x1 | 0x10 | 0x4 | 0x40;
// The address record of a flash: size 528, text at 16.
const DWORD kFlashAddressTextOffset = offsetof(RILADDRESS, wszAddress);
const DWORD kFlashAddressChars = MAXLENGTH_ADDRESS;

typedef DWORD (*PFN_VEKPSTGETDSMIPACTIVEPROF)(WORD* pwIndex, DWORD dwTimeout);
typedef DWORD (*PFN_VEKGETCALLCONNECTIONSTATE)(DWORD* pdwState, DWORD dwTimeout);
typedef DWORD (*PFN_VEKPOWERSAVEEXIT)(void);
typedef DWORD (*PFN_VEKSETDORMANT)(DWORD dwTimeout);
typedef DWORD (*PFN_VEKSETAKEY)(WCHAR* pszKey, DWORD dwTimeout);

bool IsDialChar(char ch) { return (ch >= '0' && ch <= '9') || ch == '*' || ch == '#'; }

HRESULT Fail(CResponse* pRsp, HRESULT hr) {
  pRsp->MakeError(hr);
  return hr;
}

// A hang-up that no modem event will answer: OK goes to the caller at once.
// The core parks every hang-up whose executor succeeded, so, as for a
// hang-up with no call, the executor reports failure to the core (which only
// logs it) with its answer already made.
HRESULT AnswerHangUpNow(CResponse* pRsp) {
  pRsp->MakeOK();
  return E_FAIL;
}

// The narrow text as wide text (dialling characters only ever reach here).
void Widen(const char* psz, WCHAR* pszOut, size_t cchOut) {
  size_t i = 0;
  for (; psz[i] && i + 1 < cchOut; ++i) pszOut[i] = (WCHAR)(BYTE)psz[i];
  pszOut[i] = 0;
}

// Reads the request record of the command; FALSE when the command has none.
template <typename T>
BOOL ReadRequest(const BYTE* pData, DWORD cbData, T* pRequest) {
  if (!pData || cbData < sizeof(T)) return FALSE;
  std::memcpy(pRequest, pData, sizeof(T));
  return TRUE;
}

// Queues a call request with explicit options (the dial's depend on its type).
HRESULT QueueCallRequest(DWORD dwFunction, CRilInstanceHandle* pHandle, DWORD dwOptions, const void* pData,
                         DWORD cbData) {
  const RILREQUEST* pRow = FindRequestRow(dwFunction);
  if (!pRow) return E_FAIL;
  DWORD dwCmdID = 0;
  if (!QueueCmdWithTimeout(pHandle, dwOptions, pRow->dwAPIID, pData, &dwCmdID, pRow->dwTimeout, cbData)) {
    KWLOG_C(u"RILDrv_%s : QueueCmd failed", pRow->pszName);
    return E_FAIL;
  }
  return (HRESULT)dwCmdID;
}

}  // namespace

DWORD FilterDialString(const char* pszIn, size_t cchIn, char* pszOut, size_t cchMax) {
  DWORD c = 0;
  for (size_t i = 0; i < cchIn && pszIn[i] && c + 1 < cchMax; ++i) {
    if (IsDialChar(pszIn[i])) pszOut[c++] = pszIn[i];
  }
  pszOut[c] = 0;
  return c;
}

// ======== Handlers ========

HRESULT RILDrv_Dial(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  KWLOG_T(u"RILDrv_Dial");
  CRilInstanceHandle* pHandle = ExtractHandle(dwOpenData);
  if (!pHandle) return E_FAIL;
  if (!pbIn || cbIn < CALL_DIAL_INPUT_SIZE) return E_INVALIDARG;
  const char* pszAddress = reinterpret_cast<const char*>(pbIn);
  const size_t cchAddress = strnlen(pszAddress, CALL_DIAL_ADDRESS_CHARS);
  const DWORD dwCallType = ReadLE32(pbIn + CALL_DIAL_ADDRESS_CHARS);
  const DWORD dwOptions = ReadLE32(pbIn + CALL_DIAL_ADDRESS_CHARS + 4);
  if ((dwOptions & (CALL_DIALOPT_RESTRICTID | CALL_DIALOPT_PRESENTID)) ==
      (CALL_DIALOPT_RESTRICTID | CALL_DIALOPT_PRESENTID)) {
    KWLOG_C(u"RILDrv_Dial: caller id restricted and presented at once");
    return E_INVALIDARG;
  }
  DialRequest request;
  std::memset(&request, 0, sizeof(request));
  request.dwCallType = dwCallType;
  request.dwOptions = dwOptions & CALL_DIALOPT_MASK;
  const DWORD cchNumber = FilterDialString(pszAddress, cchAddress, request.szText, sizeof(request.szText));
  // The modem's dial field holds 80 digits; a data dial goes out as an AT
  // command and is bounded by the request alone.
  if (dwCallType != RIL_CALLTYPE_DATA && cchNumber > CALL_MODEM_NUMBER_CHARS) {
    KWLOG_C(u"RILDrv_Dial: the number has %d digits, the modem takes %d", cchNumber, CALL_MODEM_NUMBER_CHARS);
    return E_INVALIDARG;
  }
  CRilHandle* pDevice = pHandle->GetDevice();
  CRadio* pRadio = pDevice ? pDevice->GetRadio() : NULL;
  if (!pRadio) return 0;
  if (dwCallType == RIL_CALLTYPE_DATA) {
    WCHAR szNumber[CALL_DIAL_TEXT_CHARS];
    Widen(request.szText, szNumber, CALL_DIAL_TEXT_CHARS);
    const DWORD dwAddressType = (cchAddress > 0 && pszAddress[0] == '+') ? 1 : 0;
    CScopedLock lock(pRadio->GetCallLock());
    // A data call that exists stays as it is: the executor answers a dial
    // again from the modem's connection state.
    RILCALLINFO data;
    if (!pRadio->GetCallInfo(RIL_DATA_CALLID, &data) || data.dwStatus == RIL_CALLSTAT_DIALING) {
      pRadio->AddCall(RIL_DATA_CALLID, CALL_DATA_DIAL_ID, RIL_CALLSTAT_DIALING, RIL_CALLDIR_OUTGOING,
                      RIL_CALLTYPE_DATA, CALL_ADDRESS_SHOWN, szNumber, dwAddressType, CALL_SYSTYPE_DATADIAL);
    }
  }
  const RILREQUEST* pRow = FindRequestRow(kFnDial);
  const DWORD dwQueueOptions =
      (dwCallType == RIL_CALLTYPE_VOICE || dwCallType == RIL_CALLTYPE_DATA) && pRow ? pRow->dwOptions : CMDOPT_NONE;
  return QueueCallRequest(kFnDial, pHandle, dwQueueOptions, &request, sizeof(request));
}

HRESULT RILDrv_Answer(DWORD_PTR dwOpenData) { return QueueRequest(kFnAnswer, dwOpenData); }

HRESULT RILDrv_Hangup(DWORD_PTR dwOpenData) {
  KWLOG_T(u"RILDrv_Hangup");
  CRilInstanceHandle* pHandle = ExtractHandle(dwOpenData);
  if (!pHandle) return E_FAIL;
  CRilHandle* pDevice = pHandle->GetDevice();
  CRadio* pRadio = pDevice ? pDevice->GetRadio() : NULL;
  if (!pRadio) return 0;
  // A data dial under way ends when its port closes.
  pRadio->CloseDataPort(TRUE);
  const RILREQUEST* pRow = FindRequestRow(kFnHangup);
  return QueueCallRequest(kFnHangup, pHandle, pRow ? pRow->dwOptions : CMDOPT_DELAYEDRESPONSE, NULL, 0);
}

HRESULT RILDrv_SendDTMF(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  KWLOG_T(u"RILDrv_SendDTMF");
  CRilInstanceHandle* pHandle = ExtractHandle(dwOpenData);
  if (!pHandle) return E_FAIL;
  if (!pbIn || cbIn < CALL_DTMF_INPUT_SIZE) return E_INVALIDARG;
  const char* pszDigits = reinterpret_cast<const char*>(pbIn);
  const size_t cchDigits = strnlen(pszDigits, CALL_DTMF_DIGIT_CHARS);
  if (cchDigits == CALL_DTMF_DIGIT_CHARS) {
    KWLOG_C(u"RILDrv_SendDTMF: the digits are not terminated within their field");
    return E_INVALIDARG;
  }
  if (cchDigits == 0) KWLOG_C(u"ASSERTION FAILURE: RILDrv_SendDTMF with no digits");
  DialRequest request;
  std::memset(&request, 0, sizeof(request));
  request.dwCallType = RIL_CALLTYPE_VOICE;
  request.dwOptions = ReadLE32(pbIn + CALL_DTMF_DIGIT_CHARS);
  std::memcpy(request.szText, pszDigits, cchDigits);
  return QueueRequest(kFnSendDTMF, dwOpenData, &request, sizeof(request));
}

HRESULT RILDrv_GetCallList(DWORD_PTR dwOpenData) {
  Sleep(kCallListSettleMs);
  return QueueRequest(kFnGetCallList, dwOpenData);
}

HRESULT RILDrv_ManageCalls(DWORD_PTR dwOpenData, DWORD dwCommand, DWORD dwCallId) {
  const ManageCallsRequest request = {dwCommand, dwCallId};
  return QueueRequest(kFnManageCalls, dwOpenData, &request, sizeof(request));
}

HRESULT RILDrv_GetLineStatus(DWORD_PTR dwOpenData) { return QueueRequest(kFnGetLineStatus, dwOpenData); }

HRESULT RILDrv_SetCachedSettings(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  if (!pbIn || cbIn < CALL_CACHED_SETTINGS_SIZE) return E_INVALIDARG;
  return QueueRequest(kFnSetCachedSettings, dwOpenData, pbIn, CALL_CACHED_SETTINGS_SIZE);
}

HRESULT RILDrv_SendFlash(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  DialRequest request;
  std::memset(&request, 0, sizeof(request));
  request.dwCallType = RIL_CALLTYPE_VOICE;
  request.dwFlash = 1;
  if (pbIn && cbIn >= sizeof(RILADDRESS)) {
    // The address's wide text, dialling characters only, as narrow text.
    DWORD c = 0;
    for (DWORD i = 0; i < kFlashAddressChars && c + 1 < MAXLENGTH_ADDRESS; ++i) {
      const WORD ch = ReadLE16(pbIn + kFlashAddressTextOffset + i * sizeof(WCHAR));
      if (ch == 0) break;
      if (ch < 0x80 && IsDialChar((char)ch)) request.szText[c++] = (char)ch;
    }
  }
  return QueueRequest(kFnSendFlash, dwOpenData, &request, sizeof(request));
}

HRESULT RILDrv_GetCurrentPrivacyStatus(DWORD_PTR dwOpenData) {
  return QueueRequest(kFnGetCurrentPrivacyStatus, dwOpenData);
}

HRESULT RILDrv_SendAKey(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  // The table lets only a text terminated within the input through.
  const void* pEnd = pbIn ? std::memchr(pbIn, 0, cbIn) : NULL;
  if (!pEnd) return E_INVALIDARG;
  const DWORD cbKey = (DWORD)(static_cast<const BYTE*>(pEnd) - pbIn) + 1;
  return QueueRequest(kFnSendAKey, dwOpenData, pbIn, cbKey);
}

HRESULT RILDrv_DataDormant(DWORD_PTR dwOpenData) { return QueueRequest(kFnDataDormant, dwOpenData); }

// ======== Executors ========

HRESULT CRadio::Dial(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::Dial");
  DialRequest request;
  if (!ReadRequest(pData, cbData, &request)) return Fail(pRsp, E_FAIL);
  request.szText[CALL_DIAL_TEXT_CHARS - 1] = 0;
  if (request.szText[0] == 0) {
    KWLOG_C(u"Dial with empty number");
    return Fail(pRsp, E_FAIL);
  }
  if (m_wPowerSaveMode.load() != 0) {
    if (auto pfn = BridgeFn<PFN_VEKPOWERSAVEEXIT>(m_ModemApi.mpFnVekPowerSaveExit)) {
      const DWORD rc = pfn();
      KWLOG_T(u"VekPowerSaveExit rc = %d", rc);
    }
  }
  const CRadioCaps* pCaps = m_pRadioCaps;

  if (request.dwCallType == RIL_CALLTYPE_DATA) {
    if (!pCaps || !pCaps->IsDataSupported()) {
      KWLOG_C(u"Dial: data is not supported");
      FreeFailedDataDial();
      return Fail(pRsp, E_FAIL);
    }
    if (GetDataPort() != INVALID_HANDLE_VALUE) {
      // The data dial under way keeps the port (and the data slot).
      KWLOG_C(u"Dial: a data dial is under way on the data port");
      pRsp->SetResultCode(RIL_RESULT_BUSY);
      return S_OK;
    }
    if (GetNumOfActiveVoiceCalls() > 0) {
      KWLOG_C(u"Dial: no data call while a voice call is up");
      FreeFailedDataDial();
      return Fail(pRsp, RIL_E_INVALIDCONTEXTSTATE);
    }
    RILCALLINFO data;
    if (GetCallInfo(RIL_DATA_CALLID, &data) && data.dwStatus != RIL_CALLSTAT_DIALING) {
      // The platform dials again while the data call exists: the modem's
      // connection state answers, and nothing touches the session's port
      // (a dial there would drop DTR under it).
      DWORD dwState = 0;
      auto pfn = BridgeFn<PFN_VEKGETCALLCONNECTIONSTATE>(m_ModemApi.mpFnVekGetCallConnectionState);
      const DWORD rc = pfn ? pfn(&dwState, kModemTimeoutMs) : 1;
      if (rc != 0) {
        // Left parked: the data call's own end or the time-out answers it.
        KWLOG_C(u"Dial: VekGetCallConnectionState failed, rc = %d", rc);
        return S_OK;
      }
      if (dwState & kConnStateData) {
        CScopedLock lock(&m_csCall);
        SetCallStatus(RIL_DATA_CALLID, RIL_CALLSTAT_ACTIVE, TRUE, TRUE);
        const RILSERVICEINFO service = {sizeof(RILSERVICEINFO), 3, 0, 0};
        m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_DATASVCNEGOTIATED, &service, sizeof(service));
        const RILCONNECTINFO connect = {sizeof(RILCONNECTINFO), 1, RIL_CALLTYPE_DATA, 0};
        m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_CONNECT, &connect, sizeof(connect));
        BroadcastCallList();
        pRsp->MakeOK();
        return S_OK;
      }
      // The modem has no data call: this dial starts one in the data slot.
      WCHAR szNumber[CALL_DIAL_TEXT_CHARS];
      Widen(request.szText, szNumber, CALL_DIAL_TEXT_CHARS);
      CScopedLock lock(&m_csCall);
      AddCall(RIL_DATA_CALLID, CALL_DATA_DIAL_ID, RIL_CALLSTAT_DIALING, RIL_CALLDIR_OUTGOING, RIL_CALLTYPE_DATA,
              CALL_ADDRESS_SHOWN, szNumber, 0, CALL_SYSTYPE_DATADIAL);
    }
    const int nCarrier = m_pcRilh->GetCarrierIndex();
    WORD wIndex = 0;
    {
      CScopedLock lock(&m_csNetworkState);
      wIndex = m_wActivePDPIndex;
    }
    if ((wIndex == 0 && nCarrier == kCarrierOwnProfile) || wIndex >= kMipProfiles) {
      WORD wRead = 0;
      auto pfn = BridgeFn<PFN_VEKPSTGETDSMIPACTIVEPROF>(m_ModemApi.mpFnVekPstGetDsMipActiveProf);
      const DWORD rc = pfn ? pfn(&wRead, kModemTimeoutMs) : 1;
      if (rc != 0 || wRead >= kMipProfiles || (nCarrier == kCarrierOwnProfile && wRead == 0)) {
        KWLOG_C(u"Dial: no usable Mobile IP profile (rc = %d, index = %d)", rc, wRead);
        FreeFailedDataDial();
        if (nCarrier != kCarrierGsm) {
          const DWORD rgdw[2] = {1, 0};
          m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_PDP_INACT_FAIL_E, rgdw, sizeof(rgdw));
        }
        return Fail(pRsp, RIL_E_INVALIDMANDATORYINFO);
      }
      CScopedLock lock(&m_csNetworkState);
      m_wActivePDPIndex = wRead;
    }
    // The connect wait answers this dial only once the command thread has
    // parked it.
    if (m_hDialSettled) ResetEvent(m_hDialSettled);
    const HRESULT hr = InitiateDataCall(pData, pRsp);
    if (FAILED(hr)) {
      FreeFailedDataDial();
      return Fail(pRsp, E_FAIL);
    }
    return S_OK;
  }

  if (request.dwCallType != RIL_CALLTYPE_VOICE) {
    KWLOG_C(u"No support for Fax yet, unknown too");
    return Fail(pRsp, E_FAIL);
  }
  if (!pCaps || !pCaps->IsVoiceSupported() || !pCaps->IsMOVoiceAllowed()) {
    KWLOG_C(u"Dial: originating voice is not allowed");
    return Fail(pRsp, E_FAIL);
  }
  WCHAR szNumber[CALL_DIAL_TEXT_CHARS];
  Widen(request.szText, szNumber, CALL_DIAL_TEXT_CHARS);
  const BOOL fEmergency = IsEmergencyNumber(szNumber);
  {
    CScopedLock lock(&m_csCall);
    for (DWORD i = 0; i < CALL_SLOTS; ++i) {
      RILCALLINFO info;
      if (!GetCallInfo(i, &info) || info.dwType == 0 || info.dwStatus != RIL_CALLSTAT_DIALING) continue;
      if (i == RIL_DATA_CALLID) {
        // A data dial counts while its port is open; one left behind by a
        // failed dial is gone. Emergency calls go out in either case.
        if (GetDataPort() == INVALID_HANDLE_VALUE) {
          FreeFailedDataDial();
          continue;
        }
        if (fEmergency) continue;
      }
      KWLOG_C(u"Dial: slot %d is dialling already", i);
      return Fail(pRsp, E_FAIL);
    }
  }
  if (!fEmergency && GetCardLockState() == kCardPinRequired) {
    PROCESS_INFORMATION pi = {};
    if (CreateProcessW(u"\\Windows\\simguard.exe", NULL, NULL, NULL, FALSE, 0, NULL, NULL, NULL, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    } else {
      KWLOG_C(u"Unable to Launch simguard");
    }
    return Fail(pRsp, E_FAIL);
  }
  if (!fEmergency && pCaps->IsEmergencyOnly()) {
    KWLOG_C(u"Dial: emergency numbers only");
    return Fail(pRsp, E_FAIL);
  }
  // No special number is known: such a product places emergency calls only.
  if (!fEmergency && pCaps->IsSpecialNumberOnly()) {
    KWLOG_C(u"Dial: special numbers only");
    return Fail(pRsp, E_FAIL);
  }
  DWORD dwRegStatus = 0;
  DWORD dwSystemType = 0;
  {
    CScopedLock lock(&m_csNetworkState);
    dwRegStatus = m_dwRegStatus;
    dwSystemType = m_dwCurrentSystemType;
  }
  const BOOL fStarTwo = request.szText[0] == '*' && request.szText[1] == '2';
  if (!fEmergency && !fStarTwo && dwRegStatus != kRegHome && dwRegStatus != kRegRoaming &&
      dwRegStatus != kRegRoamingAlt) {
    KWLOG_C(u"Dial: no service (registration status %d)", dwRegStatus);
    pRsp->SetResultCode(RIL_RESULT_NOCARRIER);
    return S_OK;
  }
  if (std::strlen(request.szText) > CALL_MODEM_NUMBER_CHARS) {
    KWLOG_C(u"Dial: the number does not fit the modem's field");
    return Fail(pRsp, E_FAIL);
  }

  tDialReqParam param;
  std::memset(&param, 0, sizeof(param));
  std::memcpy(param.callNumber, request.szText, std::strlen(request.szText) + 1);
  BYTE bCallType = fEmergency ? kModemCallEmergency : kModemCallVoice;
  BYTE bCategory = fEmergency ? (BYTE)GetEmergencyNumberCategory(szNumber) : 0;
  BYTE bClir = 0;
  param.pCallType = &bCallType;
  if (fEmergency) param.pEmergencyCategory = &bCategory;
  if (request.dwOptions & CALL_DIALOPT_RESTRICTID) {
    bClir = kClirRestrict;
  } else if (request.dwOptions & CALL_DIALOPT_PRESENTID) {
    bClir = kClirPresent;
  } else {
    DWORD dwStored = 0;
    // Only the two values the modem knows go out; others leave it unset.
    if (GetRegistryDWORD(HKEY_CURRENT_USER, SUPSVC_KEY, u"CLIRStatus", &dwStored) &&
        (dwStored == kClirPresent || dwStored == kClirRestrict)) {
      bClir = (BYTE)dwStored;
    } else if (dwStored != 0) {
      KWLOG_W(u"Dial: CLIRStatus %d is not sent", dwStored);
    }
  }
  if (bClir) param.pClirType = &bClir;

  // The call enters the table before the modem's events about it are handled.
  CScopedLock lock(&m_csCall);
  BYTE bCallId = 0;
  const ULONG rc = m_VekOrloDll.DialCall(&param, &bCallId, NULL, NULL, NULL);
  if (rc != 0) {
    KWLOG_C(u"DialCall failed, rc = %d", rc);
    SetLastError(rc);
    return Fail(pRsp, E_FAIL);
  }
  DWORD dwSlot = 0;
  if (!AddCallInFreeSlot(&dwSlot, bCallId, RIL_CALLSTAT_DIALING, RIL_CALLDIR_OUTGOING, RIL_CALLTYPE_VOICE,
                         CALL_ADDRESS_SHOWN, szNumber, 0, dwSystemType)) {
    KWLOG_C(u"Dial: no free slot for call %d", bCallId);
  }
  SetAudioMute(NULL, 0);
  EnableBoardAudio(TRUE);
  return S_OK;
}

HRESULT CRadio::Answer(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::Answer");
  CScopedLock lock(&m_csCall);
  // The product gates answering by its data bits.
  if (!m_pRadioCaps || !m_pRadioCaps->IsDataSupported() || !m_pRadioCaps->IsMTDataAllowed()) {
    KWLOG_C(u"Answer: not allowed by the product");
    return Fail(pRsp, E_FAIL);
  }
  DWORD dwSlot = 0;
  if (!LookupCallIdByCallStatus(RIL_CALLSTAT_INCOMING, &dwSlot)) {
    KWLOG_C(u"Answer: no incoming call");
    return Fail(pRsp, E_FAIL);
  }
  BYTE bCallId = (BYTE)m_rgCallInfo[dwSlot].dwID;
  const ULONG rc = m_VekOrloDll.AnserCall(&bCallId, NULL);
  if (rc != 0) {
    KWLOG_C(u"AnswerCall failed, rc = %d", rc);
    SetLastError(rc);
    return Fail(pRsp, E_FAIL);
  }
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::EndAllVoiceCalls() {
  if (!m_pRadioCaps || !m_pRadioCaps->IsVoiceSupported() ||
      (!m_pRadioCaps->IsMOVoiceAllowed() && !m_pRadioCaps->IsMTVoiceAllowed())) {
    return E_FAIL;
  }
  HRESULT hr = S_OK;
  for (DWORD i = 0; i < CALL_VOICE_SLOTS; ++i) {
    if (!CallExists(i)) continue;
    BYTE bCallId = (BYTE)m_rgCallInfo[i].dwID;
    BYTE bCause = 0;
    const ULONG rc = m_VekOrloDll.EndCall(&bCallId, &bCause);
    if (rc != 0) {
      KWLOG_C(u"EndCall(%d) failed, rc = %d, cause = %d", bCallId, rc, bCause);
      SetLastError(rc);
      hr = RIL_E_CANCELLED;
    }
  }
  return hr;
}

HRESULT CRadio::HangUp(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::HangUp");
  CScopedLock lock(&m_csCall);
  if (GetNumOfActiveCalls() == 0) {
    KWLOG_T(u"HangUp: no call");
    pRsp->MakeOK();
    return E_FAIL;
  }
  if (GetNumOfActiveVoiceCalls() > 0) {
    const HRESULT hr = EndAllVoiceCalls();
    if (hr == E_FAIL) return Fail(pRsp, E_FAIL);
    if (FAILED(hr)) return Fail(pRsp, hr);
    // Answered by the modem's disconnect.
    return S_OK;
  }
  if (!m_pRadioCaps || !m_pRadioCaps->IsDataSupported() ||
      (!m_pRadioCaps->IsMODataAllowed() && !m_pRadioCaps->IsMTDataAllowed())) {
    return Fail(pRsp, E_FAIL);
  }
  RILCALLINFO data;
  if (GetDataPort() == INVALID_HANDLE_VALUE && GetCallInfo(RIL_DATA_CALLID, &data) &&
      data.dwStatus == RIL_CALLSTAT_DIALING) {
    // A data dial whose port is closed never connected (its wait has ended or
    // is ending): there is no call on the port to end.
    FreeFailedDataDial();
    return AnswerHangUpNow(pRsp);
  }
  if (GetDataPort() == INVALID_HANDLE_VALUE) {
    // The data call runs on the port the platform's PPP had: DTR drops on it.
    WCHAR szPort[KW_DATA_PORT_CHARS] = {};
    DWORD dwBaud = 230400;
    if (!GetDataPortDetails(szPort, dwBaud)) KWLOG_W(u"HangUp: Failed to get dataport details");
    const HANDLE hPort = szPort[0] ? CreateFileW(szPort, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL)
                                   : INVALID_HANDLE_VALUE;
    HANDLE hExpected = INVALID_HANDLE_VALUE;
    if (hPort != INVALID_HANDLE_VALUE && !m_hDataPort.compare_exchange_strong(hExpected, hPort)) {
      CloseHandle(hPort);
    }
  }
  CloseDataPort(TRUE);
  if (GetCallInfo(RIL_DATA_CALLID, &data) && data.dwStatus != RIL_CALLSTAT_DIALING) {
    // DTR has ended the modem's data call. Its end goes the way of an end the
    // modem reports (the data slot leaves, the disconnect is broadcast), and
    // that disconnect answers this hang-up, parked until then.
    PostDataCallEnd(data.dwID);
    return S_OK;
  }
  // A data dial that never connected: no call is left to end.
  RemCall(RIL_DATA_CALLID);
  return AnswerHangUpNow(pRsp);
}

void CRadio::PostDataCallEnd(DWORD dwModemId) {
  VekNotifyVariant record = {};
  record.aNotify = VEK_NOTIFY_CallDisconnected;
  record._CallState.dwSize = sizeof(record._CallState);
  record._CallState.eState = 0;  // no call of any kind is left
  record._CallState.dwCallId = dwModemId;
  record._CallState.dwValue = kEndReasonClient;
  ModemNotifyCallback(&record);
}

HRESULT CRadio::SendDTMF(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SendDTMF");
  DialRequest request;
  if (!ReadRequest(pData, cbData, &request)) return Fail(pRsp, E_FAIL);
  request.szText[CALL_DIAL_TEXT_CHARS - 1] = 0;
  if (!m_pRadioCaps || !m_pRadioCaps->IsVoiceSupported() || request.dwCallType != RIL_CALLTYPE_VOICE) {
    return Fail(pRsp, E_FAIL);
  }
  CScopedLock lock(&m_csCall);
  if (!LookupCallIdByCallStatus(RIL_CALLSTAT_ACTIVE, NULL) && !LookupCallIdByCallStatus(RIL_CALLSTAT_ALERTING, NULL)) {
    KWLOG_C(u"SendDTMF: no active or alerting call");
    return Fail(pRsp, RIL_E_OPNOTALLOWED);
  }
  for (const char* p = request.szText; *p; ++p) {
    if (!IsDialChar(*p)) {
      KWLOG_C(u"SendDTMF: '%c' is not a DTMF digit", (WCHAR)(BYTE)*p);
      return Fail(pRsp, RIL_E_OPNOTALLOWED);
    }
  }
  const DWORD dwDuration = request.dwOptions ? request.dwOptions : kDefaultToneMs;
  HRESULT hr = S_OK;
  for (const char* p = request.szText; *p; ++p) {
    const BYTE bTone = *p == '#' ? kToneHash : *p == '*' ? kToneStar : (BYTE)(*p - '0');
    DWORD dwLocal = 0;
    if (GetRegistryDWORD(HKEY_CURRENT_USER, AUDIO_KEY, u"DTMFToneType", &dwLocal) && dwLocal != 0) {
      if (FAILED(PlayDTMFTone(bTone, dwDuration))) hr = E_FAIL;
      Sleep(kLocalTonePauseMs);
      continue;
    }
    BYTE bCallId = kDtmfAnyCall;
    BYTE bDigit = (BYTE)*p;
    BYTE bCause = 0;
    ULONG rc = m_VekOrloDll.StartDTMF(&bCallId, &bDigit, &bCause);
    if (rc != 0) {
      KWLOG_C(u"StartDTMF failed, rc = %d", rc);
      hr = E_FAIL;
    }
    bCallId = kDtmfAnyCall;
    rc = m_VekOrloDll.StopDTMF(&bCallId, &bCause);
    if (rc != 0) {
      KWLOG_C(u"StopDTMF failed, rc = %d", rc);
      hr = E_FAIL;
    }
  }
  if (FAILED(hr)) return Fail(pRsp, hr);
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::GetCallList(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::GetCallList");
  RILCALLINFO rgCalls[CALL_SLOTS];
  DWORD cCalls = 0;
  {
    CScopedLock lock(&m_csCall);
    for (DWORD i = 0; i < CALL_SLOTS; ++i) {
      if (CallExists(i)) rgCalls[cCalls++] = m_rgCallInfo[i];
    }
  }
  if (cCalls && !pRsp->SetBlob(rgCalls, cCalls * sizeof(RILCALLINFO))) return Fail(pRsp, E_OUTOFMEMORY);
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::ManageCalls(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  ManageCallsRequest request;
  if (!ReadRequest(pData, cbData, &request)) return Fail(pRsp, E_FAIL);
  KWLOG_T(u"CRadio::ManageCalls command %d, call id %d", request.dwCommand, request.dwCallId);
  const DWORD dwTech = GetWirelessTech();
  if (dwTech == RADIOTECH_CDMA) {
    CScopedLock lock(&m_csCall);
    HRESULT hr = S_OK;
    if (request.dwCommand == RIL_CALLCMD_RELEASECALL) {
      if (LookupCallIdByQmiId(request.dwCallId, NULL)) {
        hr = EndAllVoiceCalls();
      } else {
        KWLOG_T(u"RIL Manage NOOP for callID = %d", request.dwCallId);
      }
    }
    if (hr != S_OK && hr != RIL_E_CANCELLED) return Fail(pRsp, hr);
    pRsp->MakeOK();
    return S_OK;
  }
  if (dwTech != RADIOTECH_GSM) {
    KWLOG_C(u"undefined wireless tech %d", dwTech);
    return Fail(pRsp, E_FAIL);
  }

  // The command as a supplementary-service type, and whether the call id goes along.
  struct GSMCMD {
    DWORD dwCommand;
    BYTE bType;
    bool fCallId;
  };
  static const GSMCMD kGsmCommands[] = {
      {RIL_CALLCMD_RELEASEHELD, 1, false},
      {RIL_CALLCMD_RELEASEACTIVE_ACCEPTHELD, 2, false},
      {RIL_CALLCMD_RELEASECALL, 9, true},
      {RIL_CALLCMD_HOLDACTIVE_ACCEPTHELD, 3, false},
      {RIL_CALLCMD_HOLDALLBUTONE, 4, true},
      {RIL_CALLCMD_ADDHELDTOCONF, 5, false},
      {RIL_CALLCMD_ADDHELDTOCONF_DISCONNECT, 6, false},
  };
  if (request.dwCommand == RIL_CALLCMD_INVOKECCBS) {
    KWLOG_C(u"ManageCalls: call completion is not offered");
    return Fail(pRsp, E_FAIL);
  }
  const GSMCMD* pCmd = NULL;
  for (const GSMCMD& cmd : kGsmCommands) {
    if (cmd.dwCommand == request.dwCommand) pCmd = &cmd;
  }
  if (!pCmd) {
    pRsp->MakeOK();
    return S_OK;
  }
  CScopedLock lock(&m_csCall);
  BYTE bType = pCmd->bType;
  BYTE bCallId = (BYTE)request.dwCallId;
  WORD wCause = 0;
  const ULONG rc = m_VekOrloDll.ManageCalls(&bType, pCmd->fCallId ? &bCallId : NULL, &wCause);
  if (rc != 0) {
    KWLOG_C(u"ManageCall failure. ErrCode = %d", wCause);
    SetLastError(rc);
    return Fail(pRsp, E_FAIL);
  }
  // The records change directly; the modem's events bring the rest.
  DWORD dwSlot = 0;
  switch (request.dwCommand) {
    case RIL_CALLCMD_HOLDACTIVE_ACCEPTHELD:
      if (LookupCallIdByCallStatus(RIL_CALLSTAT_ACTIVE, &dwSlot)) {
        m_rgCallInfo[dwSlot].dwStatus = RIL_CALLSTAT_ONHOLD;
      } else {
        KWLOG_T(u"ManageCalls: no active call to hold");
      }
      break;
    case RIL_CALLCMD_HOLDALLBUTONE:
      for (DWORD i = 0; i < CALL_SLOTS; ++i) {
        if (CallExists(i)) m_rgCallInfo[i].dwStatus = RIL_CALLSTAT_ONHOLD;
      }
      if (LookupCallIdByQmiId(request.dwCallId, &dwSlot)) m_rgCallInfo[dwSlot].dwStatus = RIL_CALLSTAT_ACTIVE;
      break;
    case RIL_CALLCMD_ADDHELDTOCONF:
      for (DWORD i = 0; i < CALL_SLOTS; ++i) {
        if (!CallExists(i)) continue;
        m_rgCallInfo[i].dwStatus = RIL_CALLSTAT_ACTIVE;
        m_rgCallInfo[i].dwMultiparty = 1;
      }
      break;
    default:
      break;
  }
  RecomputeActiveCallSlots();
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::GetLineStatus(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  if (!m_pRadioCaps || !m_pRadioCaps->IsVoiceSupported()) return Fail(pRsp, E_FAIL);
  BYTE rgb[4];
  WriteLE32(rgb, GetLineStatus());
  if (!pRsp->SetBlob(rgb, sizeof(rgb))) return Fail(pRsp, E_OUTOFMEMORY);
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::SetCachedSettings(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  if (!pData || cbData < CALL_CACHED_SETTINGS_SIZE) return Fail(pRsp, E_INVALIDARG);
  CScopedLock lock(&m_csCall);
  std::memcpy(m_rgbCachedSettings, pData, CALL_CACHED_SETTINGS_SIZE);
  pRsp->MakeOK();
  return S_OK;
}

void CRadio::GetCachedSettings(BYTE rgb[20]) {
  CScopedLock lock(&m_csCall);
  std::memcpy(rgb, m_rgbCachedSettings, CALL_CACHED_SETTINGS_SIZE);
}

HRESULT CRadio::SendFlash(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SendFlash");
  DialRequest request;
  if (!ReadRequest(pData, cbData, &request)) return Fail(pRsp, E_FAIL);
  request.szText[CALL_DIAL_TEXT_CHARS - 1] = 0;
  if (!m_pRadioCaps || !m_pRadioCaps->IsVoiceSupported()) return Fail(pRsp, E_FAIL);
  CScopedLock lock(&m_csCall);
  DWORD dwSlot = 0;
  if (!LookupCallIdByCallStatus(RIL_CALLSTAT_ACTIVE, &dwSlot)) {
    KWLOG_C(u"SendFlash: no active call");
    return Fail(pRsp, RIL_E_OPNOTALLOWED);
  }
  BYTE bCallId = (BYTE)m_rgCallInfo[dwSlot].dwID;
  BYTE bAnswer1 = 0;
  BYTE bAnswer2 = 0;
  const ULONG rc = m_VekOrloDll.SendFlash(&bCallId, request.szText, &bAnswer1, &bAnswer2);
  if (rc != 0) {
    KWLOG_C(u"SendFlash Failed!!!");
    SetLastError(rc);
    return Fail(pRsp, E_FAIL);
  }
  if (request.szText[0]) {
    // A third party joins: the call becomes a conference.
    SetMultiParty(dwSlot, 1);
    SetCallStatus(dwSlot, RIL_CALLSTAT_ACTIVE, TRUE, TRUE);
    BroadcastCallList();
  } else if (m_rgCallInfo[dwSlot].dwMultiparty == 0) {
    BroadcastCallList();
  } else if (m_rgCallInfo[dwSlot].dwMultiparty != 1) {
    KWLOG_W(u"SendFlash: unhandled multiparty value %d", m_rgCallInfo[dwSlot].dwMultiparty);
  }
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::GetCurrentPrivacyStatus(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::GetCurrentPrivacyStatus");
  return Fail(pRsp, RIL_E_CMDUNSUPPORTED);
}

HRESULT CRadio::SendAKey(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SendAKey");
  if (!pData || cbData == 0 || !std::memchr(pData, 0, cbData)) return Fail(pRsp, E_INVALIDARG);
  CScopedLock lock(&m_csCall);
  auto pfn = BridgeFn<PFN_VEKSETAKEY>(m_ModemApi.mpFnVekSetAKey);
  WCHAR szKey[MAXLENGTH_PASSWORD] = {};
  const char* psz = reinterpret_cast<const char*>(pData);
  for (size_t i = 0; psz[i] && i + 1 < MAXLENGTH_PASSWORD; ++i) szKey[i] = (WCHAR)(BYTE)psz[i];
  const DWORD rc = pfn ? pfn(szKey, kModemTimeoutMs) : 1;
  volatile WCHAR* pvKey = szKey;
  for (size_t i = 0; i < MAXLENGTH_PASSWORD; ++i) pvKey[i] = 0;
  if (rc != 0) {
    KWLOG_C(u"SendAKey failed, rc = %d", rc);
    return Fail(pRsp, E_FAIL);
  }
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::DataDormant(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::DataDormant");
  auto pfn = BridgeFn<PFN_VEKSETDORMANT>(m_ModemApi.mpFnVekSetDormant);
  const LONG lDx = gLastDeviceDx.load();
  if (pfn && CallExists(RIL_DATA_CALLID) && GetPacketDataStatus() == CALL_PACKET_ACTIVE && lDx >= 0 &&
      lDx <= kHighestDormantDx) {
    const DWORD rc = pfn(kModemTimeoutMs);
    KWLOG_T(u"VekSetDormant rc = %d", rc);
  }
  pRsp->MakeOK();
  return S_OK;
}
