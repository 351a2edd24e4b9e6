// The OMA-DM session-state and network-initiated alert reads that the
// notification engine forwards as notifications 2269 and 2270.
#include "bridgestate.h"
#include "commonkit.h"

// Pending alert session ids read with VekGetOMADMNIAlert (0 when none).
static WORD g_OMADMPRLsessionID = 0;
static WORD g_OMADMDCsessionID = 0;

namespace {

VEK_RCODE CheckCdma() {
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED;
  if (g_dwWirelessTech.load() != VEK_WIRELESSTECH_Cdma) return VEK_RCODE_NOT_APPLICABLE;
  return VEK_RCODE_OK;
}

}  // namespace

VEKAPI VEK_RCODE VekGetOMADMSessionState(VEK_STRUCT_OmadmSessionState* pState, DWORD) {
  if (const VEK_RCODE rc = CheckCdma(); rc != VEK_RCODE_OK) return rc;
  if (pState == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  pState->dwSize = sizeof(*pState);
  ULONG state = 0, type = 0, reason = 0;
  BYTE retries = 0;
  WORD value1 = 0, timeValue = 0;
  const ULONG status = g_VekOrloDll.OMADMGetSessionInfo(&state, &type, &reason, &retries, &value1, &timeValue);
  if (status != 0) {
    KWLOG_C(u"OMADMGetSessionInfo failed uStatus = %d", status);
    return MapOrloStatus(status);
  }
  pState->nState = state >= 3 && !(state == 9 && type == 1) ? 1 : 0;
  pState->nTimeValue = timeValue;
  DWORD typeBit = 0, typeGroup = 0;
  ConvertOrlo2VekOMADMSessionType(type, &typeBit, &typeGroup);
  pState->nType = typeBit;
  pState->nTypeGroup = typeGroup;
  pState->dwReserved = 0;
  pState->nLastSessionResult = 0;
  if (state == 2 && static_cast<LONG>(reason) > 0) {
    KWLOG_C(u"OMADM session error = %d", reason);
    pState->nLastSessionResult = ConvertOrlo2VekOMADMSessionState(typeGroup, reason);
  }
  pState->nModuleIdle = state == 0 ? 1 : 0;
  WCHAR line[96];
  _snwprintf(line, ARRAYSIZE(line) - 1, u"OMADMGetSessionInfo::SessionState = %d, SessionType = %d\r\n", state, type);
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
  if (status != 0) return MapOrloStatus(status);
  DWORD first = 0, second = 0;
  ConvertOrlo2VekOMADMSessionType(type, &first, &second);
  if (first == 1 || first == 2) pAlert->nType = first;
  if (pAlert->nType == 2) {
    if (sessionId != g_OMADMPRLsessionID) {
      g_OMADMPRLsessionID = sessionId;
      KWLOG_C(u"g_OMADMPRLsessionID changed to %d", sessionId);
    }
  } else if (pAlert->nType == 1) {
    if (sessionId != g_OMADMDCsessionID) {
      g_OMADMDCsessionID = sessionId;
      KWLOG_C(u"g_OMADMDCsessionID changed to %d", sessionId);
    }
  } else {
    KWLOG_C(u"Unhandled psAlert->nType = %d", pAlert->nType);
  }
  pAlert->nAlertState = 2;
  return VEK_RCODE_OK;
}
