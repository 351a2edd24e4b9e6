// Caller identity services, call forwarding and call waiting: the RILDrv_
// handlers, which check the caller's input and queue a request, and the
// CRadio executors of the same names on the command thread.
#include "supsvc/supsvc.h"

#include <cstring>

#include <commonkit.h>

#include "byteorder.h"
#include "cmdqueue.h"
#include "instance.h"
#include "ioctl_table.h"
#include "radio.h"
#include "radiocaps.h"
#include "response.h"
#include "rildefs.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "util.h"

// Zero once GetHideIdSettings has learned that hiding the caller id is not provisioned. It starts
// at 1 so that a request made before the first such query is not refused. The executor writes it
// on the command thread and RILDrv_SetHideIdStatus reads it in the handler, hence the atomic.
std::atomic<DWORD> g_dwClirProvisioned{1};

namespace {

// Request functions of the family (IOCTL code 0x03000000 + 4 x function).
const DWORD kFnGetCallerIdSettings = 17;
// By the formula above, function 18 has the code 0x03000000 + 72 = 0x03000048.
const DWORD kFnSetCallerIdStatus = 18;
const DWORD kFnGetHideIdSettings = 19;
const DWORD kFnSetHideIdStatus = 20;
const DWORD kFnGetDialedIdSettings = 21;
const DWORD kFnSetDialedIdStatus = 22;
const DWORD kFnGetCallForwardingSettings = 25;
const DWORD kFnAddCallForwarding = 26;
const DWORD kFnRemoveCallForwarding = 27;
const DWORD kFnSetCallForwardingStatus = 28;
const DWORD kFnGetCallWaitingSettings = 29;
const DWORD kFnSetCallWaitingStatus = 30;
const DWORD kFnGetHideConnectedIdSettings = 107;

// Goes into the parameter field of each settings answer; AnswerSettings fills both the status and
// the provisioning beside it.
const DWORD kSettingsParams = 0x3;
// Exclusive: address types 0 to 5 are accepted for a forwarding number and 6 is refused.
const DWORD kAddressTypeLimit = 6;
// The largest delay that fits the single byte SetSUPS is given for the no-reply timer.
const BYTE kMaxNoReplyTimer = 0xFF;

// The bridge calls of these three types return 0 on success; callers treat any other value, or an
// unbound function, as a failure.
typedef DWORD (*PFN_VEKATGETPAIR)(BYTE* pbFirst, BYTE* pbSecond);
typedef DWORD (*PFN_VEKATGETONE)(BYTE* pbState);
typedef DWORD (*PFN_VEKATSETMODE)(BYTE bMode);

// +CLIR <n> -> status; <m> -> provisioning.
constexpr DWORD kClirStatus[] = {SUPSVC_CLIR_DEFAULT, SUPSVC_STATUS_ON, SUPSVC_STATUS_OFF};
// Indexed by the modem's provisioning value, so the order of the entries matters: 0 becomes 1, 1
// becomes 2, 2 becomes 0, and 3 and 4 stay as they are.
constexpr DWORD kClirProvisioning[] = {1, 2, 0, 3, 4};
// Compared with the converted value, not the modem's own: it is what a modem value of 0 turns
// into.
const DWORD kClirNotProvisioned = 1;

// Puts the error into the response and returns the same code, so that the executor's result and
// the answer the caller sees cannot differ.
HRESULT Fail(CResponse* pRsp, HRESULT hr) {
  pRsp->MakeError(hr);
  return hr;
}

// Copies the queued bytes into a typed record, which avoids reading through a pointer that may not
// be aligned for T. T must be a plain record that memcpy may fill. Extra bytes at the end are
// ignored; on FALSE the record is left unset and must not be read.
template <typename T>
BOOL ReadRequest(const BYTE* pData, DWORD cbData, T* pRequest) {
  if (!pData || cbData < sizeof(T)) return FALSE;
  std::memcpy(pRequest, pData, sizeof(T));
  return TRUE;
}

// Packs the three fields the simpler requests share. Handlers pass 0 for a field their service has
// no use for; an executor takes a class of 0 as no class given.
HRESULT QueueSupSvc(DWORD dwFunction, DWORD_PTR dwOpenData, DWORD dwReason, DWORD dwClasses, DWORD dwStatus) {
  const SupSvcRequest request = {dwReason, dwClasses, dwStatus};
  return QueueRequest(dwFunction, dwOpenData, &request, sizeof(request));
}

bool ForwardingReasonKnown(DWORD dwReason) {
  return dwReason >= SUPSVC_FWD_REASON_FIRST && dwReason <= SUPSVC_FWD_REASON_LAST;
}
// Only the two plain states pass. The hide-id service has a third, SUPSVC_CLIR_DEFAULT, so its
// handler makes its own test instead of using this one.
bool OnOffStatus(DWORD dwStatus) { return dwStatus == SUPSVC_STATUS_OFF || dwStatus == SUPSVC_STATUS_ON; }

// The response is marked OK only after its data has been stored, so a failed SetBlob is answered
// as an error and never as a success without data.
HRESULT AnswerSettings(CResponse* pRsp, DWORD dwStatus, DWORD dwProvisioning) {
  const SUPSVC_SERVICESETTINGS settings = {sizeof(SUPSVC_SERVICESETTINGS), kSettingsParams, dwStatus, dwProvisioning};
  if (!pRsp->SetBlob(&settings, sizeof(settings))) return Fail(pRsp, E_OUTOFMEMORY);
  pRsp->MakeOK();
  return S_OK;
}

HRESULT AnswerOK(CResponse* pRsp) {
  pRsp->MakeOK();
  return S_OK;
}

// A call of SetSUPS with the request's fields (the number and timer only when
// given), answered OK, or E_FAIL with the network's cause logged by
// `pszFailure` (a format taking the cause).
HRESULT SetSupsAndAnswer(CResponse* pRsp, CVekOrloDll* pDll, BYTE bAction, DWORD dwReason, DWORD dwClasses,
                         CHAR* pszNumber, const BYTE* pbNoReplyTimer, const char16_t* pszFailure) {
  // The request record holds pointers to the class and timer bytes, so both live in locals that
  // last until SetSUPS has returned.
  BYTE bClass = (BYTE)(dwClasses & SUPSVC_INFOCLASS_BITS);
  BYTE bTimer = pbNoReplyTimer ? *pbNoReplyTimer : 0;
  voiceSetSUPSServiceReq req;
  // Clearing the record leaves the fields not set below at zero or null instead of stack
  // leftovers.
  std::memset(&req, 0, sizeof(req));
  req.supsServiceInfo = bAction;
  req.reason = (BYTE)dwReason;
  // A null pointer, not a zero byte, tells SetSUPS that no class was named. The number and the
  // timer are left out in the same way.
  req.pServiceClass = dwClasses ? &bClass : NULL;
  req.pNumber = pszNumber;
  req.pNoReplyTimer = pbNoReplyTimer ? &bTimer : NULL;
  WORD wCause = 0;
  // The cause starts at 0 and is only logged; the caller gets E_FAIL whatever the network's reason
  // was.
  if (pDll->SetSUPS(&req, &wCause, NULL, NULL, NULL, NULL) != 0) {
    KWLOG_C(pszFailure, wCause);
    return Fail(pRsp, E_FAIL);
  }
  return AnswerOK(pRsp);
}

// CLIP and COLP: whether the number is presented and whether the service is
// provisioned, each answered on or off.
HRESULT AnswerPresentationPair(CResponse* pRsp, PFN_VEKATGETPAIR pfn, const char16_t* pszFunction) {
  BYTE bPresentation = 0;
  BYTE bProvisioning = 0;
  // A function that is not bound and a call that fails are answered alike. The test for null has
  // to come first, as the second half calls through the pointer.
  if (!pfn || pfn(&bPresentation, &bProvisioning) != 0) {
    KWLOG_C(u"%s failed", pszFunction);
    return Fail(pRsp, E_FAIL);
  }
  // Any non-zero byte counts as on, so the answer carries only the two status constants and never
  // the modem's raw value.
  return AnswerSettings(pRsp, bPresentation ? SUPSVC_STATUS_ON : SUPSVC_STATUS_OFF,
                        bProvisioning ? SUPSVC_STATUS_ON : SUPSVC_STATUS_OFF);
}

}  // namespace

// ======== Tables ========

DWORD ConvertInfoClasses(DWORD dwClasses) { return dwClasses & SUPSVC_INFOCLASS_BITS; }

// Turns the mode reported by the modem into a status. The table has three entries, so modes 0 to 2
// are known; for 3 and above the result is FALSE and the output stays untouched.
BOOL ClirStatusFromMode(DWORD dwMode, DWORD* pdwStatus) {
  if (dwMode >= sizeof(kClirStatus) / sizeof(kClirStatus[0])) return FALSE;
  *pdwStatus = kClirStatus[dwMode];
  return TRUE;
}

// Accepts modem values 0 to 4. On FALSE the output is not written, so the caller must test the
// result before using it.
BOOL ClirProvisioningFromModem(DWORD dwModem, DWORD* pdwProvisioning) {
  if (dwModem >= sizeof(kClirProvisioning) / sizeof(kClirProvisioning[0])) return FALSE;
  *pdwProvisioning = kClirProvisioning[dwModem];
  return TRUE;
}

// The inverse of kClirStatus: default, on and off go back to 0, 1 and 2. A change to one mapping
// needs the same change in the other, or a mode that was set would read back as a different
// status.
BOOL ClirModeFromStatus(DWORD dwStatus, BYTE* pbMode) {
  switch (dwStatus) {
    case SUPSVC_STATUS_OFF:
      *pbMode = 2;
      return TRUE;
    case SUPSVC_STATUS_ON:
      *pbMode = 1;
      return TRUE;
    case SUPSVC_CLIR_DEFAULT:
      *pbMode = 0;
      return TRUE;
    default:
      return FALSE;
  }
}

// ======== Handlers ========

HRESULT RILDrv_GetCallerIdSettings(DWORD_PTR dwOpenData) { return QueueRequest(kFnGetCallerIdSettings, dwOpenData); }

// The status is checked here, before anything is queued, because the executor turns every value
// other than on into off.
HRESULT RILDrv_SetCallerIdStatus(DWORD_PTR dwOpenData, DWORD dwStatus) {
  if (!ExtractHandle(dwOpenData)) return E_FAIL;
  if (!OnOffStatus(dwStatus)) return E_INVALIDARG;
  return QueueSupSvc(kFnSetCallerIdStatus, dwOpenData, 0, 0, dwStatus);
}

// Besides answering the caller, the executor behind this request refreshes g_dwClirProvisioned, on
// which RILDrv_SetHideIdStatus depends.
HRESULT RILDrv_GetHideIdSettings(DWORD_PTR dwOpenData) { return QueueRequest(kFnGetHideIdSettings, dwOpenData); }

HRESULT RILDrv_SetHideIdStatus(DWORD_PTR dwOpenData, DWORD dwStatus) {
  if (!ExtractHandle(dwOpenData)) return E_FAIL;
  // Only switching on is refused for lack of provisioning. Off and default still go to the modem,
  // since they do not ask for the service.
  if (dwStatus == SUPSVC_STATUS_ON && g_dwClirProvisioned.load() == 0) {
    KWLOG_C(u"RILDrv_SetHideIdStatus: hiding the caller id is not provisioned");
    return RIL_E_SVCNOTSUBSCRIBED;
  }
  if (dwStatus != SUPSVC_STATUS_OFF && dwStatus != SUPSVC_STATUS_ON && dwStatus != SUPSVC_CLIR_DEFAULT) {
    return E_INVALIDARG;
  }
  return QueueSupSvc(kFnSetHideIdStatus, dwOpenData, 0, 0, dwStatus);
}

HRESULT RILDrv_GetDialedIdSettings(DWORD_PTR dwOpenData) { return QueueRequest(kFnGetDialedIdSettings, dwOpenData); }

HRESULT RILDrv_SetDialedIdStatus(DWORD_PTR dwOpenData, DWORD dwStatus) {
  if (!ExtractHandle(dwOpenData)) return E_FAIL;
  if (!OnOffStatus(dwStatus)) return E_INVALIDARG;
  return QueueSupSvc(kFnSetDialedIdStatus, dwOpenData, 0, 0, dwStatus);
}

HRESULT RILDrv_GetCallForwardingSettings(DWORD_PTR dwOpenData, DWORD dwReason, DWORD dwClasses) {
  if (!ExtractHandle(dwOpenData)) return E_FAIL;
  if (!ForwardingReasonKnown(dwReason)) return E_INVALIDARG;
  // Bits outside the known classes are dropped without an error. If none remain, the class becomes
  // 0, which the executor passes on as a null class pointer.
  return QueueSupSvc(kFnGetCallForwardingSettings, dwOpenData, dwReason, ConvertInfoClasses(dwClasses), 0);
}

HRESULT RILDrv_AddCallForwarding(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  if (!ExtractHandle(dwOpenData)) return E_FAIL;
  if (!pbIn || cbIn < sizeof(AddCallForwardingRequest)) return E_INVALIDARG;
  AddCallForwardingRequest request;
  std::memcpy(&request, pbIn, sizeof(request));
  // A reference into the local copy, not a second copy: the two assignments further down change
  // what it shows.
  const RILCALLFORWARDINGSETTINGS& settings = request.settings;
  const DWORD dwNeeded = SUPSVC_CF_PARAM_ADDRESS | SUPSVC_CF_PARAM_INFOCLASSES;
  const DWORD dwAddressNeeded = RIL_PARAM_A_TYPE | RIL_PARAM_A_ADDRESS;
  // The request needs a number and classes, and within the number both its type and its text.
  // Presence bits are tested for each, then the ranges of the address type and the reason.
  if ((settings.dwParams & dwNeeded) != dwNeeded || (settings.raAddress.dwParams & dwAddressNeeded) != dwAddressNeeded ||
      settings.raAddress.dwType >= kAddressTypeLimit || !ForwardingReasonKnown(request.dwReason)) {
    KWLOG_C(u"RILDrv_AddCallForwarding: reason %d, parameters 0x%x, address parameters 0x%x, type %d refused",
            request.dwReason, settings.dwParams, settings.raAddress.dwParams, settings.raAddress.dwType);
    return E_INVALIDARG;
  }
  // The status the caller sent is overwritten: a forwarding that is being added is queued as on.
  // The classes are cut to the known bits at the same time, so the queued record differs from the
  // input in these two fields.
  request.settings.dwStatus = SUPSVC_STATUS_ON;
  request.settings.dwInfoClasses = ConvertInfoClasses(settings.dwInfoClasses);
  return QueueRequest(kFnAddCallForwarding, dwOpenData, &request, sizeof(request));
}

HRESULT RILDrv_RemoveCallForwarding(DWORD_PTR dwOpenData, DWORD dwReason, DWORD dwClasses) {
  if (!ExtractHandle(dwOpenData)) return E_FAIL;
  if (!ForwardingReasonKnown(dwReason)) return E_INVALIDARG;
  // Removal names the forwarding by reason and class alone; the status field has no meaning here
  // and is sent as 0.
  return QueueSupSvc(kFnRemoveCallForwarding, dwOpenData, dwReason, ConvertInfoClasses(dwClasses), 0);
}

HRESULT RILDrv_SetCallForwardingStatus(DWORD_PTR dwOpenData, DWORD dwReason, DWORD dwClasses, DWORD dwStatus) {
  if (!ExtractHandle(dwOpenData)) return E_FAIL;
  if (!OnOffStatus(dwStatus) || !ForwardingReasonKnown(dwReason)) return E_INVALIDARG;
  return QueueSupSvc(kFnSetCallForwardingStatus, dwOpenData, dwReason, ConvertInfoClasses(dwClasses), dwStatus);
}

HRESULT RILDrv_GetCallWaitingSettings(DWORD_PTR dwOpenData, DWORD dwClasses) {
  if (!ExtractHandle(dwOpenData)) return E_FAIL;
  // Call waiting has no reason in the queued record; the executor that sets it supplies
  // SUPSVC_REASON_CALLWAITING itself.
  return QueueSupSvc(kFnGetCallWaitingSettings, dwOpenData, 0, ConvertInfoClasses(dwClasses), 0);
}

// Queues either one command for all classes or one per class. The return value is a command id on
// success, so a caller that named several classes learns only the id of the last command.
HRESULT RILDrv_SetCallWaitingStatus(DWORD_PTR dwOpenData, DWORD dwClasses, DWORD dwStatus) {
  KWLOG_T(u"RILDrv_SetCallWaitingStatus");
  CRilInstanceHandle* pHandle = ExtractHandle(dwOpenData);
  if (!pHandle) return E_FAIL;
  if (!OnOffStatus(dwStatus)) return E_INVALIDARG;
  CRilHandle* pDevice = pHandle->GetDevice();
  CRadio* pRadio = pDevice ? pDevice->GetRadio() : NULL;
  const CRadioCaps* pCaps = pRadio ? pRadio->GetRadioCaps() : NULL;
  DWORD cbSupported = 0;
  // Without a device, radio or capability record the supported set counts as 0; then only a
  // request that names no class takes the single-command path below.
  const DWORD dwSupported = pCaps ? *pCaps->GetSupportedInfoClasses(&cbSupported) : 0;
  // The class-by-class path calls QueueCmdWithTimeout directly and needs the options, API id and
  // time-out of this row.
  const RILREQUEST* pRow = FindRequestRow(kFnSetCallWaitingStatus);
  if (!pRow) return E_FAIL;
  // Naming no class and naming exactly the supported set mean the same thing. One command with
  // class 0 is queued, and its executor passes a null class pointer to the modem.
  if (dwClasses == 0 || dwClasses == dwSupported) {
    KWLOG_T(u"RILDrv_SetCallWaitingStatus: setting all info classes!");
    return QueueSupSvc(kFnSetCallWaitingStatus, dwOpenData, 0, 0, dwStatus);
  }
  // One command per class bit, lowest first; the last command's id answers.
  HRESULT hrLast = E_FAIL;
  // Classes of 0x5 queue a command for 0x1 and then one for 0x4, given that the known bits reach
  // that far. If no named bit lies in the range of the loop, nothing is queued and the initial
  // E_FAIL is returned.
  for (DWORD dwBit = 1; dwBit <= SUPSVC_INFOCLASS_BITS; dwBit <<= 1) {
    if (!(dwClasses & dwBit)) continue;
    const SupSvcRequest request = {0, dwBit, dwStatus};
    DWORD dwCmdID = 0;
    // A failure ends the loop at once. Commands queued for lower bits are not taken back here, so
    // the classes may then be set in part.
    if (!QueueCmdWithTimeout(pHandle, pRow->dwOptions, pRow->dwAPIID, &request, &dwCmdID, pRow->dwTimeout,
                             sizeof(request))) {
      KWLOG_C(u"RILDrv_SetCallWaitingStatus: Error setting dwClass 0x%x", dwBit);
      return E_FAIL;
    }
    hrLast = (HRESULT)dwCmdID;
  }
  return hrLast;
}

HRESULT RILDrv_GetHideConnectedIdSettings(DWORD_PTR dwOpenData) {
  return QueueRequest(kFnGetHideConnectedIdSettings, dwOpenData);
}

// ======== Executors ========

HRESULT CRadio::GetCallerIdSettings(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::GetCallerIdSettings");
  return AnswerPresentationPair(pRsp, BridgeFn<PFN_VEKATGETPAIR>(m_ModemApi.mpFnVekATGetCLIP), u"mpFnVekATGetCLIP");
}

HRESULT CRadio::SetCallerIdStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SetCallerIdStatus");
  SupSvcRequest request;
  auto pfn = BridgeFn<PFN_VEKATSETMODE>(m_ModemApi.mpFnVekATSetCLIP);
  // Both a short request and an unbound modem function end here, before the request is read.
  if (!ReadRequest(pData, cbData, &request) || !pfn) return Fail(pRsp, E_FAIL);
  if (pfn(request.dwStatus == SUPSVC_STATUS_ON ? 1 : 0) != 0) {
    KWLOG_C(u"mpFnVekATSetCLIP failed");
    return Fail(pRsp, E_FAIL);
  }
  return AnswerOK(pRsp);
}

HRESULT CRadio::GetHideIdSettings(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::GetHideIdSettings");
  auto pfn = BridgeFn<PFN_VEKATGETPAIR>(m_ModemApi.mpFnVekATGetCLIR);
  BYTE bMode = 0;
  BYTE bModem = 0;
  // The pair follows the +CLIR reply: first the mode in force, then the provisioning. Both bytes
  // are converted below before anything is stored or answered.
  if (!pfn || pfn(&bMode, &bModem) != 0) {
    KWLOG_C(u"mpFnVekATGetCLIR failed");
    return Fail(pRsp, E_FAIL);
  }
  DWORD dwStatus = 0;
  DWORD dwProvisioning = 0;
  // A reply of 2,0 gives status off and provisioning 1. A value outside either table fails the
  // whole request, so neither the registry nor the provisioning flag takes on a half-converted
  // reply.
  if (!ClirStatusFromMode(bMode, &dwStatus) || !ClirProvisioningFromModem(bModem, &dwProvisioning)) {
    KWLOG_C(u"CRadio::GetHideIdSettings: +CLIR %d,%d is outside the tables", bMode, bModem);
    return Fail(pRsp, E_FAIL);
  }
  // A failed registry write is logged only; the caller still gets the settings the modem reported.
  if (!SetRegistryDWORD(HKEY_CURRENT_USER, SUPSVC_KEY, SUPSVC_CLIRSTATUS, dwStatus)) {
    KWLOG_C(u"CRadio::GetHideIdSettings SetRegistryDWORD failed");
  }
  // Only the converted value 1 clears the flag. After a reply of 2,0 it is 0, and
  // RILDrv_SetHideIdStatus refuses to switch hiding on until a later query reports something else.
  g_dwClirProvisioned.store(dwProvisioning == kClirNotProvisioned ? 0 : 1);
  return AnswerSettings(pRsp, dwStatus, dwProvisioning);
}

HRESULT CRadio::SetHideIdStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SetHideIdStatus");
  SupSvcRequest request;
  auto pfn = BridgeFn<PFN_VEKATSETMODE>(m_ModemApi.mpFnVekATSetCLIR);
  BYTE bMode = 0;
  if (!ReadRequest(pData, cbData, &request) || !pfn) return Fail(pRsp, E_FAIL);
  // The status is turned into a mode before the modem is called, so an unknown status reaches
  // neither the modem nor the registry.
  if (!ClirModeFromStatus(request.dwStatus, &bMode)) return Fail(pRsp, E_INVALIDARG);
  if (pfn(bMode) != 0) {
    KWLOG_C(u"mpFnVekATSetCLIR failed");
    return Fail(pRsp, E_FAIL);
  }
  // Written only after the modem has accepted the mode, so the stored status does not name a
  // setting the modem refused. If the write itself fails, the request is still answered OK, as the
  // modem already has the new mode.
  if (!SetRegistryDWORD(HKEY_CURRENT_USER, SUPSVC_KEY, SUPSVC_CLIRSTATUS, request.dwStatus)) {
    KWLOG_C(u"CRadio::SetHideIdStatus SetRegistryDWORD failed");
  }
  return AnswerOK(pRsp);
}

HRESULT CRadio::GetDialedIdSettings(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::GetDialedIdSettings");
  return AnswerPresentationPair(pRsp, BridgeFn<PFN_VEKATGETPAIR>(m_ModemApi.mpFnVekATGetCOLP), u"mpFnVekATGetCOLP");
}

HRESULT CRadio::SetDialedIdStatus(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::SetDialedIdStatus");
  return AnswerOK(pRsp);
}

HRESULT CRadio::GetHideConnectedIdSettings(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::GetHideConnectedIdSettings");
  auto pfn = BridgeFn<PFN_VEKATGETONE>(m_ModemApi.mpFnVekATGetCOLR);
  BYTE bState = 0;
  if (!pfn || pfn(&bState) != 0) {
    KWLOG_C(u"mpFnVekATGetCOLR failed");
    return Fail(pRsp, E_FAIL);
  }
  // The modem gives a single state for this service, so the same value is answered as the status
  // and as the provisioning.
  const DWORD dwValue = bState ? SUPSVC_STATUS_ON : SUPSVC_STATUS_OFF;
  return AnswerSettings(pRsp, dwValue, dwValue);
}

HRESULT CRadio::GetCallForwardingSettings(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::GetCallForwardingSettings");
  SupSvcRequest request;
  if (!ReadRequest(pData, cbData, &request)) return Fail(pRsp, E_FAIL);
  DWORD dwRetries = 0;
  // The registry sets how many times a failed query may be repeated. Without the value there is no
  // repeat, and the first failure is final.
  if (!GetRegistryDWORD(HKEY_CURRENT_USER, SUPSVC_KEY, SUPSVC_CALLFWDRETRY, &dwRetries)) {
    KWLOG_T(u"GetRegistryDWORD SUPSVC_CALL_FWD_RETRY failed");
    dwRetries = 0;
  }
  getCallFWInfo info;
  DWORD dwAttempt = 0;
  // Runs until the query succeeds, fails for a cause not worth repeating, or uses up its attempts.
  // The arguments and the result record are set afresh each round, so nothing a failed call wrote
  // is carried into the next one.
  for (;;) {
    ++dwAttempt;
    BYTE bReason = (BYTE)request.dwReason;
    BYTE bClass = (BYTE)request.dwInfoClasses;
    BYTE bCause = 0;
    std::memset(&info, 0, sizeof(info));
    const ULONG rc = m_VekOrloDll.GetCallForwarding(&bReason, request.dwInfoClasses ? &bClass : NULL, &info, &bCause,
                                                    NULL, NULL, NULL, NULL, NULL);
    if (rc == 0) break;
    KWLOG_C(u"GetCallForwarding failed: reason %d, class %d, cause %d, status %d", request.dwReason,
            request.dwInfoClasses, bCause, rc);
    // Only these two causes are repeated; any other ends the request on the spot, however many
    // retries are configured.
    if (bCause != SUPSVC_FWD_RETRY_CAUSE_A && bCause != SUPSVC_FWD_RETRY_CAUSE_B) return Fail(pRsp, E_FAIL);
    // The count allows one first attempt plus the retries. With a setting of 2, attempts 1 and 2
    // are repeated and the failure of attempt 3 gives up; with 0, the first failure does.
    if (dwAttempt > dwRetries) {
      KWLOG_C(u"GetCallForwarding: giving up after attempt %d (CallFwdRetry %d)", dwAttempt, dwRetries);
      return Fail(pRsp, E_FAIL);
    }
    KWLOG_T(u"GetCallForwarding: retrying after attempt %d (CallFwdRetry %d)", dwAttempt, dwRetries);
  }

  // The count comes from the module, so it is capped at the number of entries both arrays are
  // indexed by.
  const DWORD cEntries = info.numInstances < VEK_CALLFW_MAX_ENTRIES ? info.numInstances : VEK_CALLFW_MAX_ENTRIES;
  // No entry answers one record that says nothing but its size.
  RILCALLFORWARDINGSETTINGS rgSettings[VEK_CALLFW_MAX_ENTRIES];
  // Zeroing the records first gives each number its terminating zero, as the copy loop below
  // writes characters only. It also leaves unset fields at 0 in the answer.
  std::memset(rgSettings, 0, sizeof(rgSettings));
  rgSettings[0].cbSize = sizeof(RILCALLFORWARDINGSETTINGS);
  for (DWORD i = 0; i < cEntries; ++i) {
    const callFWInfoEntry& entry = info.entries[i];
    RILCALLFORWARDINGSETTINGS& settings = rgSettings[i];
    settings.cbSize = sizeof(RILCALLFORWARDINGSETTINGS);
    settings.dwParams = SUPSVC_CF_PARAM_STATUS | SUPSVC_CF_PARAM_INFOCLASSES | SUPSVC_CF_PARAM_ADDRESS;
    settings.dwStatus = entry.svcStatus ? SUPSVC_STATUS_ON : SUPSVC_STATUS_OFF;
    settings.dwInfoClasses = entry.svcClass;
    settings.raAddress.cbSize = sizeof(RILADDRESS);
    // The entry's address is labelled as a national number of the telephone plan in every case; no
    // type or plan is taken from the module's entry.
    settings.raAddress.dwParams = RIL_PARAM_A_ALL;
    settings.raAddress.dwType = RIL_ADDRTYPE_NATIONAL;
    settings.raAddress.dwNumPlan = RIL_NUMPLAN_TELEPHONE;
    // The number as the module gave it: its length byte, its field and 80 characters bound it.
    DWORD cch = entry.numLen;
    // One place is kept back for the terminating zero, so a longer length byte is cut to
    // SUPSVC_FWD_NUMBER_IN_CHARS - 1.
    if (cch > SUPSVC_FWD_NUMBER_IN_CHARS - 1) cch = SUPSVC_FWD_NUMBER_IN_CHARS - 1;
    // A zero character ends the number early even if the length byte claims more. The cast to BYTE
    // comes before the widening so that a character of 0x80 or above is not sign-extended where
    // CHAR is signed: 0xE9 stays 0x00E9 and does not become 0xFFE9.
    for (DWORD c = 0; c < cch && entry.number[c]; ++c) settings.raAddress.wszAddress[c] = (WCHAR)(BYTE)entry.number[c];
    // The delay belongs only to forwarding on no reply. For other reasons both the field and its
    // presence bit stay clear, so the reader does not take 0 for a real delay.
    if (request.dwReason == SUPSVC_FWD_REASON_NOREPLY) {
      settings.dwDelayTime = entry.noReplyTimer;
      settings.dwParams |= SUPSVC_CF_PARAM_DELAYTIME;
    }
  }
  // With no entries the answer is still one record long, so the caller finds a record with a size
  // and no presence bits instead of empty data.
  const DWORD cRecords = cEntries ? cEntries : 1;
  if (!pRsp->SetBlob(rgSettings, cRecords * sizeof(RILCALLFORWARDINGSETTINGS))) return Fail(pRsp, E_OUTOFMEMORY);
  return AnswerOK(pRsp);
}

HRESULT CRadio::AddCallForwardingSettings(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::AddCallForwardingSettings");
  AddCallForwardingRequest request;
  if (!ReadRequest(pData, cbData, &request)) return Fail(pRsp, E_FAIL);
  CHAR szNumber[SUPSVC_FWD_NUMBER_OUT_CHARS + 1];
  DWORD c = 0;
  // The copy stops at the first of three limits: the room in szNumber, the end of the address
  // field, or a zero character. The address field may therefore lack a terminator, and the extra
  // place in szNumber always has room for the one written below.
  for (; c < SUPSVC_FWD_NUMBER_OUT_CHARS && c < MAXLENGTH_ADDRESS && request.settings.raAddress.wszAddress[c]; ++c) {
    szNumber[c] = (CHAR)request.settings.raAddress.wszAddress[c];
  }
  szNumber[c] = 0;
  BYTE bTimer = 0;
  const BYTE* pbTimer = NULL;
  // The timer pointer stays null for the other reasons, which makes SetSupsAndAnswer leave the
  // timer out of the request.
  if (request.dwReason == SUPSVC_FWD_REASON_NOREPLY) {
    const DWORD dwDelay = request.settings.dwDelayTime;
    // A delay too large for a byte is held at 255. A plain cast would turn 300 into 44 and forward
    // calls far too early.
    bTimer = dwDelay > kMaxNoReplyTimer ? kMaxNoReplyTimer : (BYTE)dwDelay;
    pbTimer = &bTimer;
  }
  return SetSupsAndAnswer(pRsp, &m_VekOrloDll, SUPSVC_ACTION_REGISTER, request.dwReason, request.settings.dwInfoClasses,
                          szNumber, pbTimer, u"CRadio::AddCallForwardingSettings: SetSUPS failed, cause %d");
}

HRESULT CRadio::RemoveCallForwarding(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::RemoveCallForwarding");
  SupSvcRequest request;
  if (!ReadRequest(pData, cbData, &request)) return Fail(pRsp, E_FAIL);
  // Erasing sends neither number nor timer; the forwarding is picked by reason and class. The
  // class was already cut to the known bits when the request was queued.
  return SetSupsAndAnswer(pRsp, &m_VekOrloDll, SUPSVC_ACTION_ERASE, request.dwReason, request.dwInfoClasses, NULL, NULL,
                          u"CRadio::RemoveCallForwarding: SetSUPS failed, cause %d");
}

HRESULT CRadio::SetCallForwarding(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SetCallForwarding");
  SupSvcRequest request;
  if (!ReadRequest(pData, cbData, &request)) return Fail(pRsp, E_FAIL);
  // The status is tested again here because the choice of action below treats everything that is
  // not off as on.
  if (!OnOffStatus(request.dwStatus)) {
    KWLOG_C(u"CRadio::SetCallForwarding: Invalid argument! pSupsvcsData->dwStatus = %d", request.dwStatus);
    return Fail(pRsp, E_INVALIDARG);
  }
  // Switching forwarding on or off uses the activate and deactivate actions and carries no number,
  // unlike the register action used when a forwarding is added.
  const BYTE bAction = request.dwStatus == SUPSVC_STATUS_OFF ? SUPSVC_ACTION_DEACTIVATE : SUPSVC_ACTION_ACTIVATE;
  return SetSupsAndAnswer(pRsp, &m_VekOrloDll, bAction, request.dwReason, request.dwInfoClasses, NULL, NULL,
                          u"CRadio::SetCallForwarding: SetSUPS failed, cause %d");
}

HRESULT CRadio::GetCallWaitingSettings(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::GetCallWaitingSettings");
  SupSvcRequest request;
  if (!ReadRequest(pData, cbData, &request)) return Fail(pRsp, E_FAIL);
  BYTE bClass = (BYTE)request.dwInfoClasses;
  BYTE bClassOut = 0;
  WORD wCause = 0;
  ULONG rc = m_VekOrloDll.GetCallWaiting(request.dwInfoClasses ? &bClass : NULL, &bClassOut, &wCause, NULL, NULL,
                                         NULL, NULL);
  // One particular cause leads to a single second try without a class; any other failure goes
  // straight to the error below.
  if (rc != 0 && wCause == SUPSVC_CW_RETRY_CAUSE) {
    KWLOG_T(u"Retrying GetCallWaiting with class set to NULL");
    // Both outputs are cleared so that the second call's class and cause cannot be mixed up with
    // those of the first.
    bClassOut = 0;
    wCause = 0;
    rc = m_VekOrloDll.GetCallWaiting(NULL, &bClassOut, &wCause, NULL, NULL, NULL, NULL);
    if (rc != 0) KWLOG_C(u"GetCallWaiting still failed with class set to NULL rCode 0x%x, cause %d", rc, wCause);
  }
  // Tests the result of whichever call came last, so a successful second try is answered like a
  // first success.
  if (rc != 0) return Fail(pRsp, E_FAIL);
  BYTE rgb[4];
  // The class byte is widened to four little-endian bytes for the answer: a class byte of 0x01 is
  // sent as 01 00 00 00.
  WriteLE32(rgb, bClassOut);
  if (!pRsp->SetBlob(rgb, sizeof(rgb))) return Fail(pRsp, E_OUTOFMEMORY);
  return AnswerOK(pRsp);
}

HRESULT CRadio::SetCallWaitingStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SetCallWaitingStatus");
  SupSvcRequest request;
  if (!ReadRequest(pData, cbData, &request)) return Fail(pRsp, E_FAIL);
  // Any status other than off activates the service. The handler has already let only on and off
  // through, so no further test is made here.
  const BYTE bAction = request.dwStatus == SUPSVC_STATUS_OFF ? SUPSVC_ACTION_DEACTIVATE : SUPSVC_ACTION_ACTIVATE;
  // The reason is fixed to call waiting, as the queued record carries 0 there. A class of 0,
  // queued when all classes are meant, becomes a null class pointer in SetSupsAndAnswer.
  return SetSupsAndAnswer(pRsp, &m_VekOrloDll, bAction, SUPSVC_REASON_CALLWAITING, request.dwInfoClasses, NULL, NULL,
                          u"QMI return error, %d");
}
