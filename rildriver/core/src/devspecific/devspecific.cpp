// The private device-specific command set: the request handler that takes a
// bare command id or a DEVSPECIFICDATA record, and the executor that
// dispatches on the record's action through one table of actions.
//
// DEVSPECIFICDATA as the executor reads it (little-endian): 32-bit head word
// (not read), 32-bit action, the action's payload.
#include <commonkit.h>

#include "byteorder.h"
#include "cmdqueue.h"
#include "devspecific/devspecific.h"
#include "devspecific/dsaction.h"
#include "radio.h"
#include "rildefs.h"
#include "rildrv.h"
#include "response.h"

namespace {

// Head word and action in front of the payload; a record is at least 12 bytes.
const DWORD kRecordHeader = 8;
const DWORD kMinRecord = 12;
const DWORD kBareRequest = 4;
// The largest record of the command set: the version report's 3080-byte
// payload with head word, action and the spare byte. A larger request is
// refused before it is copied.
const DWORD kMaxRecord = kRecordHeader + 3080 + 1;

// The ids a client may send as a bare 4-byte request.
constexpr DWORD kBareIds[] = {
    1,  12, 21, 32, 33, 34, 41, 43, 46, 51, 52, 54, 58, 59, 62, 63,
    66, 67, 68, 69, 70, 73, 74, 75, 76, 78, 80, 82, 84, DS_GET_LOCATION_STATUS_CID, DS_GET_ROAM_STATUS_CID,
};
static_assert(sizeof(kBareIds) / sizeof(kBareIds[0]) == 31, "31 ids are accepted in bare form");

// Ids that run while the driver is suspended or the radio is off. The end of
// the debug mode needs no modem: a client that leaves while the radio is off
// ends it, so the debug record is not broadcast on for ever.
constexpr DWORD kAlwaysAllowedBare[] = {DS_START_PT_MODE_CID, DS_STOP_PT_MODE_CID, DS_GET_PT_MODE_CID,
                                        DS_STOP_DM_MODE_CID, DS_GET_DM_MODE_CID};
constexpr DWORD kAlwaysAllowedRecord[] = {DS_START_DM_MODE_CID, DS_INITIATE_HOST_BOOT_CID, DS_STOP_DEBUG_MODE_CID};

// What the bridge answers while its session with the module is not open
// (before its start-up, after its shutdown).
constexpr DWORD kBridgeClosed[] = {VEK_RCODE_NOT_STARTED, VEK_RCODE_NOT_STARTED_OR_MISSING};

template <size_t N>
BOOL Contains(const DWORD (&rgdw)[N], DWORD dw) {
  for (DWORD d : rgdw) {
    if (d == dw) return TRUE;
  }
  return FALSE;
}

// One action: its payload (the bytes after the action word), at least
// cbMinPayload of them (what the action reads; a shorter request is refused
// by the handler), and the response to set its answer on (blob only: the
// dispatcher writes the result).
typedef HRESULT (CRadio::*PFN_DEVSPECIFIC_ACTION)(const BYTE* pPayload, DWORD cbPayload, CResponse* pRsp);
struct DEVSPECIFICACTION {
  DWORD dwAction;
  DWORD cbMinPayload;
  PFN_DEVSPECIFIC_ACTION pfnAction;
};

// The actions served. Every other id is answered RIL_E_CMDUNSUPPORTED.
// {action, payload bytes read, executor}
constexpr DEVSPECIFICACTION kActions[] = {
    {DS_SET_MIP_PROFILE_CID, 256, &CRadio::DsSetMipProfile},
    {DS_GET_MIP_PROFILE_CID, 4, &CRadio::DsGetMipProfile},  // the profile index
    {DS_GET_MIP_LIST_CID, 0, &CRadio::DsGetMipList},
    {DS_START_DEBUG_MODE_CID, 0, &CRadio::DsStartDebugMode},
    {DS_STOP_DEBUG_MODE_CID, 0, &CRadio::DsStopDebugMode},
    {DS_GET_PROVISION_INFO_CID, 0, &CRadio::DsGetProvisionInfo},
    {DS_SET_PROVISION_INFO_CID, 124, &CRadio::DsSetProvisionInfo},
    {DS_VALIDATE_SPC_CID, 8, &CRadio::DsValidateSpc},  // {code, result}
    {DS_READ_NV_CID, 8, &CRadio::DsReadNv},            // {item, spare}
    {DS_WRITE_NV_CID, 16, &CRadio::DsWriteNv},         // {item, spare, record size, value or length}
    {DS_GET_SYS_PREF_MODE_CID, 0, &CRadio::DsGetSysPrefMode},
    {DS_SET_SYS_PREF_MODE_CID, 4, &CRadio::DsSetSysPrefMode},
    {DS_SET_MIP_ACTIVE_PROFILE_CID, 4, &CRadio::DsSetMipActiveProfile},
    {DS_START_PT_MODE_CID, 0, &CRadio::DsStartPTMode},
    {DS_STOP_PT_MODE_CID, 0, &CRadio::DsStopPTMode},
    {DS_GET_PT_MODE_CID, 0, &CRadio::DsGetPTMode},
    {DS_GET_PACKET_DATA_STATUS_CID, 0, &CRadio::DsGetPacketDataStatus},
    {DS_START_DM_MODE_CID, 4, &CRadio::DsStartDMMode},
    {DS_STOP_DM_MODE_CID, 0, &CRadio::DsStopDMMode},
    {DS_GET_VERSION_INFO_CID, 0, &CRadio::DsGetVersionInfo},
    {DS_GET_CARRIER_INDEX_CID, 0, &CRadio::DsGetCarrierIndex},
    {DS_GET_MIN_ACTIVE_STATE_CID, 0, &CRadio::DsGetMinActiveState},
    {DS_DIAL_EX_CID, 264, &CRadio::DsDialEx},
    {DS_GET_HDR_HYBR_PREF_CID, 0, &CRadio::DsGetHdrHybrPref},
    {DS_SET_HDR_HYBR_PREF_CID, 4, &CRadio::DsSetHdrHybrPref},
    {DS_ENABLE_TECHHDR_NOTIFY_CID, 0, &CRadio::DsEnableTechHdrNotifications},
    {DS_DISABLE_TECHHDR_NOTIFY_CID, 0, &CRadio::DsDisableTechHdrNotifications},
    {DS_GET_DM_MODE_CID, 0, &CRadio::DsGetDMMode},
    {DS_GET_CALL_STATE_CID, 0, &CRadio::DsGetCallState},
    {DS_GET_POWER_SAVE_MODE_CID, 0, &CRadio::DsGetPowerSaveMode},
    {DS_POWER_SAVE_EXIT_CID, 0, &CRadio::DsPowerSaveExit},
    {DS_RTN_RESET_CID, 0, &CRadio::DsRtnReset},
    {DS_GET_OMADM_CONFIG_CID, 0, &CRadio::DsGetOmadmConfig},
    {DS_GET_ADVANCED_MENU_INFO_CID, 0, &CRadio::DsGetAdvancedMenuInfo},
    {DS_INITIATE_HOST_BOOT_CID, 4, &CRadio::DsInitiateHostBoot},
    {DS_GET_PROVISION_STATE_CID, 0, &CRadio::DsGetProvisionState},
    {DS_GET_LOCATION_STATUS_CID, 0, &CRadio::DsGetLocationStatus},
    {DS_GET_ROAM_STATUS_CID, 0, &CRadio::DsGetRoamStatus},
};
static_assert(sizeof(kActions) / sizeof(kActions[0]) == 38, "38 actions are served");

constexpr bool ActionsAreUnique() {
  const size_t n = sizeof(kActions) / sizeof(kActions[0]);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (kActions[i].dwAction == kActions[j].dwAction) return false;
    }
  }
  return true;
}
static_assert(ActionsAreUnique(), "one row per action");

// A bare request carries no payload: no bare id may need one.
constexpr bool BareIdsReadNoPayload() {
  for (DWORD dwId : kBareIds) {
    for (const DEVSPECIFICACTION& row : kActions) {
      if (row.dwAction == dwId && row.cbMinPayload > 4) return false;
    }
  }
  return true;
}
static_assert(BareIdsReadNoPayload(), "a widened bare record has a 4-byte zero payload");

const DEVSPECIFICACTION* FindAction(DWORD dwAction) {
  for (const DEVSPECIFICACTION& row : kActions) {
    if (row.dwAction == dwAction) return &row;
  }
  return NULL;
}

}  // namespace

BOOL IsDevSpecificBareId(DWORD dwAction) { return Contains(kBareIds, dwAction); }

BOOL IsDevSpecificAlwaysAllowed(DWORD dwAction, BOOL fBare) {
  return fBare ? Contains(kAlwaysAllowedBare, dwAction) : Contains(kAlwaysAllowedRecord, dwAction);
}

BOOL IsDevSpecificActionServed(DWORD dwAction) { return FindAction(dwAction) != NULL; }

DWORD DevSpecificMinPayload(DWORD dwAction) {
  const DEVSPECIFICACTION* pRow = FindAction(dwAction);
  return pRow ? pRow->cbMinPayload : 0;
}

HRESULT RILDrv_DevSpecific(DWORD_PTR dwOpenData, const BYTE* pbParams, DWORD cbParams) {
  KWLOG_T(u"RILDrv_DevSpecific");
  CRilInstanceHandle* pHandle = ExtractHandle(dwOpenData);
  if (!pHandle) return E_FAIL;
  if (cbParams < kBareRequest) return E_NOTIMPL;
  if (!pbParams) {
    KWLOG_C(u"pbDevSpecData NULL!");
    return E_NOTIMPL;
  }
  DWORD dwOptions = CMDOPT_NONE;
  BYTE rgbWidened[kMinRecord];
  const BYTE* pbRecord = pbParams;
  DWORD cbRecord = cbParams;
  if (cbParams == kBareRequest) {
    const DWORD dwAction = ReadLE32(pbParams);
    if (!IsDevSpecificBareId(dwAction)) {
      KWLOG_C(u"DS_XXX_CID = %d unhandled due to invalid DWORD size usage", dwAction);
      return E_INVALIDARG;
    }
    // The bare id as a record {0, id, 0}.
    WriteLE32(rgbWidened, 0);
    WriteLE32(rgbWidened + 4, dwAction);
    WriteLE32(rgbWidened + 8, 0);
    pbRecord = rgbWidened;
    cbRecord = sizeof(rgbWidened);
    if (IsDevSpecificAlwaysAllowed(dwAction, TRUE)) dwOptions = CMDOPT_ALWAYSALLOWED;
  } else if (cbParams < kMinRecord) {
    KWLOG_C(u"RIL_DevSpecific returns E_NOTIMPL for DS_XXX_CID = %d",
            cbParams >= kRecordHeader ? ReadLE32(pbParams + 4) : 0);
    return E_NOTIMPL;
  } else if (cbParams > kMaxRecord) {
    KWLOG_C(u"RIL_DevSpecific: a record of %u bytes for DS_XXX_CID = %d is larger than any (%u)", cbParams,
            ReadLE32(pbParams + 4), kMaxRecord);
    return E_INVALIDARG;
  } else {
    const DWORD dwAction = ReadLE32(pbParams + 4);
    // The action's payload must hold what the executor reads.
    const DWORD cbMin = DevSpecificMinPayload(dwAction);
    if (cbParams - kRecordHeader < cbMin) {
      KWLOG_C(u"RIL_DevSpecific: DS_XXX_CID = %d needs %u bytes of payload, has %u", dwAction, cbMin,
              cbParams - kRecordHeader);
      return E_INVALIDARG;
    }
    if (IsDevSpecificAlwaysAllowed(dwAction, FALSE)) {
      dwOptions = CMDOPT_ALWAYSALLOWED;
    } else if (dwAction == DEVSPECIFIC_ACTION_DIAL) {
      dwOptions = CMDOPT_DELAYEDRESPONSE;
    }
  }
  // The command keeps its own copy of the record.
  DWORD dwCmdID = 0;
  if (!QueueCmd(pHandle, dwOptions, APIID_DEVSPECIFIC, pbRecord, &dwCmdID, cbRecord)) return E_FAIL;
  return (HRESULT)dwCmdID;
}

HRESULT CRadio::DevSpecific(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  if (!pData || cbData < kRecordHeader) {
    KWLOG_C(u"DEVSPECIFICDATA is NULL, return RIL_E_INVALIDMANDATORYINFO");
    pRsp->MakeError(RIL_E_INVALIDMANDATORYINFO);
    return RIL_E_INVALIDMANDATORYINFO;
  }
  const DWORD dwAction = ReadLE32(pData + 4);
  const DWORD cbPayload = cbData - kRecordHeader;
  KWLOG_T(u"CRadio::DevSpecific executing dwAction = %d", dwAction);
  HRESULT hr;
  const DEVSPECIFICACTION* pRow = FindAction(dwAction);
  if (!pRow) {
    KWLOG_C(u"DEV_SPECIFIC, dwAction = %d not supported yet", dwAction);
    hr = RIL_E_CMDUNSUPPORTED;
  } else if (cbPayload < pRow->cbMinPayload) {
    KWLOG_C(u"DEV_SPECIFIC, dwAction = %d: payload of %d bytes, %d needed", dwAction, cbPayload, pRow->cbMinPayload);
    hr = RIL_E_INVALIDMANDATORYINFO;
  } else {
    hr = (this->*pRow->pfnAction)(pData + kRecordHeader, cbPayload, pRsp);
  }
  if (FAILED(hr)) {
    pRsp->MakeError(hr);
  } else {
    pRsp->MakeOK();
  }
  return hr;
}

BOOL CRadio::DsBridgeClosed(DWORD rc) const {
  if (Contains(kBridgeClosed, rc)) return TRUE;
  // "Not applicable" comes from a module of the other technology, and from a
  // bridge that knows no technology of the module: before its air-server
  // selection, or as its session closes.
  return rc == VEK_RCODE_NOT_APPLICABLE && GetWirelessTech() != RADIOTECH_GSM;
}

HRESULT CRadio::DsModemFailure(HRESULT hrFailure, DWORD rcCall) {
  DWORD rc = rcCall;
  if (!DsBridgeClosed(rc)) {
    auto pfn = DS_BRIDGE(VekGetESNOrlo);
    // Without the function the module's answer cannot be had: the action's own error.
    if (!pfn) return hrFailure;
    DWORD dwEsn = 0;
    rc = (DWORD)pfn(&dwEsn, DS_MODEM_TIMEOUT_MS);
    // The module gives no answer (it is away), or the bridge's session is
    // not open; any other answer comes from a module that is there.
    if (rc != VEK_RCODE_FAILED && !DsBridgeClosed(rc)) return hrFailure;
  }
  KWLOG_C(u"The module does not answer (rc = %d): it is not ready", rc);
  return RIL_E_RADIOOFF;
}
