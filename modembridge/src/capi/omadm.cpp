// OMA-DM sessions of a CDMA module: the feature configuration, client-
// initiated sessions (start, cancel, state), network-initiated alerts (read
// and answer), and the forwarders of the OMA extension service. The session
// state and alert reads are also what the notification engine forwards as
// notifications 2269 and 2270, from its worker threads.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "bridgestate.h"
#include "commonkit.h"
#include "veknotify.h"
#include "vekprovision.h"

// Pending alert session ids read with VekGetOMADMNIAlert (0 when none). The
// engine's workers and the client's thread both read and write them.
static std::atomic<WORD> g_OMADMPRLsessionID{0};
// One id per alert kind: VekGetOMADMNIAlert stores here for alert type 1 and in the PRL id for
// type 2, so both kinds can be pending together and be answered by one VekSetOMADMNIAlertResponse.
static std::atomic<WORD> g_OMADMDCsessionID{0};

namespace {

constexpr ULONG kStatusNoSession = 1065;  // OMADMCancelSession with no session under way
constexpr DWORD kOmadmCapable = 1;
// Marks the entries of kSessionTypeMap that have no counterpart. It must never reach the module,
// so VekStartOMADMSession tests for it before it starts anything.
constexpr DWORD kNotSupported = static_cast<DWORD>(-1);

// Outside session type of each Vek session type 0..3.
constexpr DWORD kSessionTypeMap[4] = {kNotSupported, 0, 1, kNotSupported};
static_assert(sizeof(kSessionTypeMap) / sizeof(kSessionTypeMap[0]) == 4, "Vek session types 0 to 3");

// The gate that the exported calls below pass first. The technology is looked at only once the
// module library is initialized, and both tests come before the argument checks, so a null pointer
// on a GSM module yields NOT_APPLICABLE, not BAD_ARGUMENT.
VEK_RCODE CheckCdma() {
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED;
  if (g_dwWirelessTech.load() != VEK_WIRELESSTECH_Cdma) return VEK_RCODE_NOT_APPLICABLE;
  return VEK_RCODE_OK;
}

// One feature from both masks: all its bits set in both turn it on (1), all
// clear in both turn it off (0); -1 for any mix.
int FeatureSetting(const VEK_STRUCT_OmadmConfig& config, DWORD dwBits) {
  // Bits outside dwBits are dropped first, so the other feature's setting has no influence. With
  // dwBits 0x1, capability 0x3 and enable 0x1 give 1, while capability 0x1 and enable 0x0 give -1.
  const DWORD dwCapability = config.dwFeatureCapabilityMask & dwBits;
  const DWORD dwEnable = config.dwFeatureEnableMask & dwBits;
  if (dwCapability == dwBits && dwEnable == dwBits) return 1;
  if (dwCapability == 0 && dwEnable == 0) return 0;
  return -1;
}

// Sends the selection for one pending alert id; both copies of the id are
// cleared when the module took it.
VEK_RCODE AnswerAlert(WORD wSelection, WORD wSessionId, std::atomic<WORD>& bridgeId, void (CVekNotify::*pfnClear)(WORD),
                      VEK_STRUCT_OmadmNIAlertResponse* pResponse) {
  const ULONG status = g_VekOrloDll.OMADMSendSelection(wSelection, wSessionId);
  if (status != 0) {
    // On a refusal neither copy of the id is cleared, so a later response call can answer the same
    // alert again.
    pResponse->nResponseState = VEK_OMADM_RESPONSE_FAILED;
    KWLOG_C(u"OMADMSendSelection failed with uStatus = %d", status);
    return MapOrloStatus(status);
  }
  // The next response takes the larger of the two copies, so clearing just one would send another
  // selection for an alert already answered.
  bridgeId.store(0);
  (g_VekNotify.*pfnClear)(0);
  // A selection of 0 has also gone to the module and used up the id; it only reports NONE where
  // any other value reports ACCEPTED.
  pResponse->nResponseState = wSelection != 0 ? VEK_OMADM_RESPONSE_ACCEPTED : VEK_OMADM_RESPONSE_NONE;
  return VEK_RCODE_OK;
}

// An OMA extension call: 0, or 1100 for any refusal.
VEK_RCODE OmaExResult(ULONG status, const WCHAR* pszName) {
  if (status == 0) return VEK_RCODE_OK;
  // The module's own status survives only in this log line, since the caller gets the same code
  // for each refusal.
  KWLOG_C(u"%s failed, uStatus = %d", pszName, status);
  return VEK_RCODE_OMAEX_FAILED;
}

}  // namespace

VEKAPI VEK_RCODE VekGetOMADMConfig(VEK_STRUCT_OmadmConfig* pConfig, DWORD) {
  VEK_RCODE rc = CheckCdma();
  if (rc != VEK_RCODE_OK) return rc;
  if (pConfig == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // The settings are read into locals first, so a failed read leaves the caller's record
  // untouched.
  ULONG ulProvisioning = 0, ulPrlUpdate = 0;
  rc = MapOrloStatus(g_VekOrloDll.OMADMGetFeatureSettings(&ulProvisioning, &ulPrlUpdate));
  if (rc != VEK_RCODE_OK) {
    KWLOG_C(u"OMADMGetFeatureSettings failed, rc = %d", rc);
    return rc;
  }
  std::memset(pConfig, 0, sizeof(*pConfig));
  pConfig->dwSize = sizeof(VEK_STRUCT_OmadmConfig);
  pConfig->nOMADMCapability = kOmadmCapable;
  pConfig->bFlag1 = 1;
  pConfig->bFlag2 = 1;
  pConfig->bFlag3 = 0;
  // The module gives one on/off value per feature, so both masks get the same bits. Provisioning 1
  // and PRL update 0 put just VEK_OMADM_FEATURE_DC in both, which FeatureSetting reads back as on
  // when the record is passed to VekSetOMADMConfig.
  const DWORD dwMask = (ulProvisioning != 0 ? VEK_OMADM_FEATURE_DC : 0) | (ulPrlUpdate != 0 ? VEK_OMADM_FEATURE_PRL : 0);
  pConfig->dwFeatureCapabilityMask = dwMask;
  pConfig->dwFeatureEnableMask = dwMask;
  pConfig->bHFAAttempted = 0;
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekSetOMADMConfig(const VEK_STRUCT_OmadmConfig* pConfig, DWORD, DWORD) {
  VEK_RCODE rc = CheckCdma();
  if (rc != VEK_RCODE_OK) return rc;
  if (pConfig == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  const int nPrl = FeatureSetting(*pConfig, VEK_OMADM_FEATURE_PRL);
  // A mixed setting is logged and that feature is left as it is. It does not change rc, so the
  // other feature is still handled.
  if (nPrl < 0) {
    KWLOG_C(u"Cannot handle confused PRLUpdate setting, dwFeatureCapabilityMask = 0x%x, dwFeatureEnableMask = 0x%x",
            pConfig->dwFeatureCapabilityMask, pConfig->dwFeatureEnableMask);
  } else {
    rc = MapOrloStatus(g_VekOrloDll.OMADMSetPRLUpdateFeature(static_cast<ULONG>(nPrl)));
    // A refused PRL setting ends the call before provisioning is tried. The reverse does not hold:
    // when provisioning is refused below, the PRL setting already written stays in the module.
    if (rc != VEK_RCODE_OK) return rc;
  }
  const int nDc = FeatureSetting(*pConfig, VEK_OMADM_FEATURE_DC);
  if (nDc < 0) {
    KWLOG_C(u"Cannot handle confused DCUpdate setting, dwFeatureCapabilityMask = 0x%x, dwFeatureEnableMask = 0x%x",
            pConfig->dwFeatureCapabilityMask, pConfig->dwFeatureEnableMask);
  } else {
    rc = MapOrloStatus(g_VekOrloDll.OMADMSetProvisioningFeature(static_cast<ULONG>(nDc)));
  }
  return rc;
}

VEKAPI VEK_RCODE VekStartOMADMSession(const VEK_STRUCT_OmadmSessionStart* pRequest, DWORD* pdwFailed, DWORD) {
  const VEK_RCODE rc = CheckCdma();
  if (rc != VEK_RCODE_OK) return rc;
  if (pRequest == nullptr || pdwFailed == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  const DWORD nType = pRequest->nSessionType;
  // The range test must stand before the table lookup, which would otherwise read past the four
  // entries. Types 1 and 2 go out as 0 and 1; types 0 and 3 are refused as not supported.
  if (nType >= sizeof(kSessionTypeMap) / sizeof(kSessionTypeMap[0]) || kSessionTypeMap[nType] == kNotSupported) {
    KWLOG_C(u"VekStartOMADMSession: session type %d not supported", nType);
    return VEK_RCODE_BAD_ARGUMENT;
  }
  // From here on *pdwFailed is written, 1 for a refusal and 0 for success; the earlier returns
  // leave it as the caller had it.
  const ULONG status = g_VekOrloDll.OMADMStartSession(kSessionTypeMap[nType]);
  if (status != 0) KWLOG_C(u"OMADMStartSession failed with uStatus = %d", status);
  *pdwFailed = status != 0 ? 1 : 0;
  return status != 0 ? VEK_RCODE_OMAEX_FAILED : VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekCancelOMADMSession(VEK_STRUCT_OmadmSessionCancel* pCancel, DWORD) {
  const VEK_RCODE rc = CheckCdma();
  if (rc != VEK_RCODE_OK) return rc;
  if (pCancel == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // Cleared before the module is asked, so bNoSession is 0 on each outcome except the one that
  // sets it below.
  std::memset(pCancel, 0, sizeof(*pCancel));
  pCancel->dwSize = sizeof(VEK_STRUCT_OmadmSessionCancel);
  const ULONG status = g_VekOrloDll.OMADMCancelSession();
  if (status == 0) return VEK_RCODE_OK;
  KWLOG_C(u"OMADMCancelSession failed, uStatus = %d", status);
  // Having nothing to cancel counts as success: the caller gets OK and tells the case apart by
  // bNoSession. The status is still logged.
  if (status == kStatusNoSession) {
    pCancel->bNoSession = 1;
    return VEK_RCODE_OK;
  }
  return MapOrloStatus(status);
}

VEKAPI VEK_RCODE VekGetOMADMSessionState(VEK_STRUCT_OmadmSessionState* pState, DWORD) {
  if (const VEK_RCODE rc = CheckCdma(); rc != VEK_RCODE_OK) return rc;
  if (pState == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // Only the size is set before the module answers; if the read fails, the other fields keep what
  // the caller had in them.
  pState->dwSize = sizeof(*pState);
  ULONG state = 0, type = 0, reason = 0;
  BYTE retries = 0;
  WORD value1 = 0, timeValue = 0;
  const ULONG status = g_VekOrloDll.OMADMGetSessionInfo(&state, &type, &reason, &retries, &value1, &timeValue);
  if (status != 0) {
    KWLOG_C(u"OMADMGetSessionInfo failed uStatus = %d", status);
    return MapOrloStatus(status);
  }
  // States from 3 upward count as active, except state 9 of a type 1 session. So state 2 gives 0,
  // state 5 gives 1, and state 9 gives 1 for type 0 but 0 for type 1. The type compared is the
  // module's, before its conversion.
  pState->nState = state >= 3 && !(state == 9 && type == 1) ? 1 : 0;
  pState->nTimeValue = timeValue;
  DWORD typeBit = 0, typeGroup = 0;
  // Must run before the result is worked out, because the error conversion below needs typeGroup
  // as well as the reason.
  ConvertOrlo2VekOMADMSessionType(type, &typeBit, &typeGroup);
  pState->nType = typeBit;
  pState->nTypeGroup = typeGroup;
  pState->dwReserved = 0;
  pState->nLastSessionResult = 0;
  // A reason is translated only in state 2 and only when positive as a signed number; one with its
  // top bit set counts as negative and leaves the result at 0.
  if (state == 2 && static_cast<LONG>(reason) > 0) {
    KWLOG_C(u"OMADM session error = %d", reason);
    pState->nLastSessionResult = ConvertOrlo2VekOMADMSessionState(typeGroup, reason);
  }
  // Not the opposite of nState: states 1 and 2 leave both fields at 0.
  pState->nModuleIdle = state == 0 ? 1 : 0;
  WCHAR line[96];
  _snwprintf(line, ARRAYSIZE(line) - 1, u"OMADMGetSessionInfo::SessionState = %d, SessionType = %d\r\n", state, type);
  // _snwprintf writes no terminator when the text fills its limit, so the last element, kept out
  // of that limit, is set by hand.
  line[ARRAYSIZE(line) - 1] = u'\0';
  OutputDebugStringW(line);
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekGetOMADMNIAlert(VEK_STRUCT_OmadmNIAlert* pAlert, DWORD) {
  if (const VEK_RCODE rc = CheckCdma(); rc != VEK_RCODE_OK) return rc;
  if (pAlert == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  *pAlert = VEK_STRUCT_OmadmNIAlert{sizeof(VEK_STRUCT_OmadmNIAlert), 0, 0, 0, 0};
  ULONG type = 0;
  WORD sessionId = 0;
  const ULONG status = g_VekOrloDll.OMADMGetPendingNIA(&type, &sessionId);
  // The caller's record has already been reset here, and the stored session ids stay as they were.
  if (status != 0) return MapOrloStatus(status);
  DWORD first = 0, second = 0;
  ConvertOrlo2VekOMADMSessionType(type, &first, &second);
  // Any other converted type leaves nType at the 0 set above, which leads to the unhandled branch
  // and stores no id.
  if (first == 1 || first == 2) pAlert->nType = first;
  if (pAlert->nType == 2) {
    // Storing only on a change means that repeated reads of one pending alert log its id once. The
    // stored id is the one VekSetOMADMNIAlertResponse sends back.
    if (sessionId != g_OMADMPRLsessionID.load()) {
      g_OMADMPRLsessionID.store(sessionId);
      KWLOG_C(u"g_OMADMPRLsessionID changed to %d", sessionId);
    }
  } else if (pAlert->nType == 1) {
    if (sessionId != g_OMADMDCsessionID.load()) {
      g_OMADMDCsessionID.store(sessionId);
      KWLOG_C(u"g_OMADMDCsessionID changed to %d", sessionId);
    }
  } else {
    KWLOG_C(u"Unhandled psAlert->nType = %d", pAlert->nType);
  }
  pAlert->nAlertState = 2;
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekSetOMADMNIAlertResponse(WORD wSelection, VEK_STRUCT_OmadmNIAlertResponse* pResponse, DWORD) {
  const VEK_RCODE rc = CheckCdma();
  if (rc != VEK_RCODE_OK) return rc;
  if (pResponse == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // The id the bridge read and the one the engine's alert callback kept: the larger.
  const WORD wPrlId = std::max<WORD>(g_OMADMPRLsessionID.load(), g_VekNotify.GetSessionIdType2());
  // As 0 means none, the larger value also finds an id that only one side has seen: 0 here and 7
  // in the engine give 7.
  const WORD wDcId = std::max<WORD>(g_OMADMDCsessionID.load(), g_VekNotify.GetSessionIdType1());
  std::memset(pResponse, 0, sizeof(*pResponse));
  pResponse->dwSize = sizeof(VEK_STRUCT_OmadmNIAlertResponse);
  // Stays the answer when neither id is pending; the call then returns OK without asking the
  // module.
  pResponse->nResponseState = VEK_OMADM_RESPONSE_NONE;
  VEK_RCODE last = VEK_RCODE_OK;
  if (wPrlId != 0) {
    last = AnswerAlert(wSelection, wPrlId, g_OMADMPRLsessionID, &CVekNotify::SetSessionIdType2, pResponse);
    // A refused PRL answer ends the call, so a waiting DC alert is not answered and keeps its id
    // for a later call. When both are answered, the response state is that of the DC alert.
    if (last != VEK_RCODE_OK) return last;
  }
  if (wDcId != 0) {
    last = AnswerAlert(wSelection, wDcId, g_OMADMDCsessionID, &CVekNotify::SetSessionIdType1, pResponse);
  }
  return last;
}

VEKAPI VEK_RCODE VekSetOMAEXEventReport(void) {
  const VEK_RCODE rc = CheckCdma();
  if (rc != VEK_RCODE_OK) return rc;
  return OmaExResult(g_VekOrloDll.OMAEXSetEventReport(), u"OMAEXSetEventReport");
}

VEKAPI VEK_RCODE VekOMAEXSessionStart(BYTE* pbSessionType) {
  const VEK_RCODE rc = CheckCdma();
  if (rc != VEK_RCODE_OK) return rc;
  return OmaExResult(g_VekOrloDll.OMAEXSessionStart(pbSessionType), u"OMAEXSessionStart");
}

VEKAPI VEK_RCODE VekOMAEXSessionCancel(void) {
  const VEK_RCODE rc = CheckCdma();
  if (rc != VEK_RCODE_OK) return rc;
  return OmaExResult(g_VekOrloDll.OMAEXSessionCancel(), u"OMAEXSessionCancel");
}

VEKAPI VEK_RCODE VekOMAEXSelection(BYTE* pbSelection) {
  const VEK_RCODE rc = CheckCdma();
  if (rc != VEK_RCODE_OK) return rc;
  return OmaExResult(g_VekOrloDll.OMAEXSelection(pbSelection), u"OMAEXSelection");
}

// The six pointers go to the module in the order given; the bridge does not interpret what they
// hold.
VEKAPI VEK_RCODE VekOMAEXGetSettings(BYTE* pb1, BYTE* pb2, BYTE* pb3, BYTE* pb4, BYTE* pb5, BYTE* pb6) {
  const VEK_RCODE rc = CheckCdma();
  if (rc != VEK_RCODE_OK) return rc;
  return OmaExResult(g_VekOrloDll.OMAEXGetSettings(pb1, pb2, pb3, pb4, pb5, pb6), u"OMAEXGetSettings");
}

VEKAPI VEK_RCODE VekOMAEXSetSettings(BYTE* pb1, BYTE* pb2, BYTE* pb3, BYTE* pb4, BYTE* pb5, BYTE* pb6) {
  const VEK_RCODE rc = CheckCdma();
  if (rc != VEK_RCODE_OK) return rc;
  return OmaExResult(g_VekOrloDll.OMAEXSetSettings(pb1, pb2, pb3, pb4, pb5, pb6), u"OMAEXSetSettings");
}

// Hands over the extension service's own record without the conversions that
// VekGetOMADMSessionState applies to its values.
VEKAPI VEK_RCODE VekOMAEXGetSessionInfo(omaSessionInfo* pInfo) {
  const VEK_RCODE rc = CheckCdma();
  if (rc != VEK_RCODE_OK) return rc;
  return OmaExResult(g_VekOrloDll.OMAEXSessionGetInfo(pInfo), u"OMAEXSessionGetInfo");
}

VEKAPI VEK_RCODE VekOMAEXInit(void) {
  const VEK_RCODE rc = CheckCdma();
  if (rc != VEK_RCODE_OK) return rc;
  return OmaExResult(g_VekOrloDll.OMAEXInit(), u"OMAEXInit");
}

// Concerns the extension service only; the pending alert ids kept above are not reset.
VEKAPI VEK_RCODE VekOMAEXShutdown(void) {
  const VEK_RCODE rc = CheckCdma();
  if (rc != VEK_RCODE_OK) return rc;
  return OmaExResult(g_VekOrloDll.OMAEXShutdown(), u"OMAEXShutdown");
}
