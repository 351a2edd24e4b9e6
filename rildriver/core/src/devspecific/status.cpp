// Preferences and status queries of the device-specific command set: the
// system and hybrid preferences, the debug mode, packet-data, MIN, power-save,
// roaming and location status, the carrier indexes, the OMA-DM
// configuration, the return-to-network reset and the extended dial.
#include <commonkit.h>

#include "devspecific/devspecific.h"
#include "devspecific/dsaction.h"
#include "radio.h"
#include "rildefs.h"
#include "rilhandle.h"

namespace {

// The extended-dial record: char address[256], DWORD call type, DWORD options.
const DWORD kDialCallTypeAt = 256;
// The options follow the 4-byte call type directly, 256 + 4 = 260, so a complete dial record is
// 264 bytes.
const DWORD kDialOptionsAt = 260;
// Types 0 to 4 are refused as a bad parameter; 5 is the first that gets past the check in
// DsDialEx.
const DWORD kLowestDialCallType = 5;

// Registration states that count as roaming.
const DWORD kRegStatusRoaming = 5;
const DWORD kRegStatusRoamingOther = 16;
// DsGetRoamStatus answers this value or 0, nothing in between.
const DWORD kRoamStatusRoaming = 2;

// The OMA-DM configuration answer.
const DWORD kOmadmConfigSize = 24;

}  // namespace

// Shares SetModemDebug with DsStopDebugMode, which passes FALSE. Neither fills the response, and
// both report success whatever the switch did.
HRESULT CRadio::DsStartDebugMode(const BYTE*, DWORD, CResponse*) {
  SetModemDebug(TRUE);
  return S_OK;
}

HRESULT CRadio::DsStopDebugMode(const BYTE*, DWORD, CResponse*) {
  SetModemDebug(FALSE);
  return S_OK;
}

HRESULT CRadio::DsGetSysPrefMode(const BYTE*, DWORD, CResponse* pRsp) {
  WORD wMode = 0;
  auto pfn = DS_BRIDGE(VekPstGetPrefMode);
  // An unbound bridge function is turned into a nonzero return code, so the single check below
  // covers both a missing function and a refused call. The other bridge calls here use the same
  // pattern.
  const DWORD rc = pfn ? (DWORD)pfn(0, &wMode, DS_MODEM_TIMEOUT_MS) : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    // No preference was read: none is made up.
    KWLOG_C(u"VekPstGetPrefMode Failed: %i", rc);
    return E_FAIL;
  }
  // TRUE as the first argument converts the module's mode to the caller's numbering;
  // DsSetSysPrefMode passes false for the opposite direction. The two calls must stay paired, or a
  // mode that was read could not be written back unchanged.
  return DsAnswerDword(pRsp, (DWORD)ConvertPrefMode(true, wMode));
}

HRESULT CRadio::DsSetSysPrefMode(const BYTE* pPayload, DWORD, CResponse*) {
  // Converted before the call because the module takes its own 16-bit mode, not the DWORD of the
  // payload, of which the first 4 bytes are read.
  const WORD wMode = (WORD)ConvertPrefMode(false, (int)ReadLE32(pPayload));
  auto pfn = DS_BRIDGE(VekPstSetPrefMode);
  const DWORD rc = pfn ? (DWORD)pfn(0, wMode, DS_MODEM_TIMEOUT_MS) : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    KWLOG_C(u"VekPstSetPrefMode Failed: %i", rc);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CRadio::DsGetPacketDataStatus(const BYTE*, DWORD, CResponse* pRsp) {
  const DWORD dwStatus = GetPacketDataStatus();
  KWLOG_T(u"DS_GET_PACKET_DATA_STATUS_CID to return packet status = %d", dwStatus);
  return DsAnswerDword(pRsp, dwStatus);
}

HRESULT CRadio::DsGetCarrierIndex(const BYTE*, DWORD, CResponse* pRsp) {
  CRilHandle* pDevice = GetRilHandle();
  if (!pDevice) return E_FAIL;
  // Previous index at 0, current index at 4, both little-endian; the notification and the answer
  // carry these same 8 bytes.
  BYTE rgb[8];
  WriteLE32(rgb, (DWORD)pDevice->GetPreviousCarrierIndex());
  WriteLE32(rgb + 4, (DWORD)pDevice->GetCarrierIndex());
  // A query can have a side effect: while the two indexes differ, each call broadcasts the change
  // before it answers. With 1 and 2 listeners are notified, with 2 and 2 they are not.
  if (ReadLE32(rgb) != ReadLE32(rgb + 4)) {
    pDevice->BroadcastBlobNotification(RIL_NOTIFY_DEVSPC_CARRIER_CHANGED, rgb, sizeof(rgb));
  }
  return DsAnswerBytes(pRsp, rgb, sizeof(rgb));
}

HRESULT CRadio::DsGetMinActiveState(const BYTE*, DWORD, CResponse* pRsp) {
  return DsAnswerDword(pRsp, IsMinActive() ? 1 : 0);
}

HRESULT CRadio::DsDialEx(const BYTE* pPayload, DWORD, CResponse*) {
  // No call is placed: only the call type is looked at.
  const DWORD dwCallType = ReadLE32(pPayload + kDialCallTypeAt);
  // Type 4 ends in RIL_E_INVALIDMSGPARAM and type 5 in E_FAIL, so a caller can tell a bad type
  // from a dial that is not carried out.
  if (dwCallType < kLowestDialCallType) {
    KWLOG_C(u"DialEx wrong calltype = %d, (option = %d)", dwCallType, ReadLE32(pPayload + kDialOptionsAt));
    return RIL_E_INVALIDMSGPARAM;
  }
  return E_FAIL;
}

HRESULT CRadio::DsGetHdrHybrPref(const BYTE*, DWORD, CResponse* pRsp) {
  WORD wPreference = 0;
  auto pfn = DS_BRIDGE(VekGetHdrHybrPref);
  const DWORD rc = pfn ? (DWORD)pfn(&wPreference, DS_MODEM_TIMEOUT_MS) : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    // No preference was read: none is made up.
    KWLOG_C(u"VekGetHdrHybrPref Failed: %i", rc);
    return E_FAIL;
  }
  return DsAnswerDword(pRsp, wPreference);
}

HRESULT CRadio::DsSetHdrHybrPref(const BYTE* pPayload, DWORD, CResponse*) {
  auto pfn = DS_BRIDGE(VekSetHdrHybrPref);
  // Only the low 16 bits of the payload's DWORD reach the module: 0x00010002 is passed as 2.
  const DWORD rc = pfn ? (DWORD)pfn((WORD)ReadLE32(pPayload), DS_MODEM_TIMEOUT_MS) : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    KWLOG_C(u"VekSetHdrHybrPref Failed: %i", rc);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CRadio::DsEnableTechHdrNotifications(const BYTE*, DWORD, CResponse*) {
  EnableTechHDRNotifications(TRUE);
  return S_OK;
}

HRESULT CRadio::DsDisableTechHdrNotifications(const BYTE*, DWORD, CResponse*) {
  EnableTechHDRNotifications(FALSE);
  return S_OK;
}

HRESULT CRadio::DsGetPowerSaveMode(const BYTE*, DWORD, CResponse* pRsp) {
  // The answer is 2 bytes, not the DWORD that most status queries here return.
  BYTE rgb[2];
  WriteLE16(rgb, m_wPowerSaveMode.load());
  return DsAnswerBytes(pRsp, rgb, sizeof(rgb));
}

HRESULT CRadio::DsPowerSaveExit(const BYTE*, DWORD, CResponse*) {
  // Loaded once, so the value logged is the one tested even if another thread changes the mode
  // meanwhile.
  const WORD wMode = m_wPowerSaveMode.load();
  KWLOG_T(u"Process DS_POWER_SAVE_EXIT_CID(m_wPowerSaveMode = %i)", wMode);
  // With mode 0 there is nothing to leave: the request succeeds without touching the module, even
  // when the bridge function is not bound.
  if (wMode == 0) return S_OK;
  auto pfn = DS_BRIDGE(VekPowerSaveExit);
  const DWORD rc = pfn ? (DWORD)pfn() : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    KWLOG_C(u"VekPowerSaveExit Failed: %i", rc);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CRadio::DsRtnReset(const BYTE*, DWORD, CResponse*) {
  auto pfn = DS_BRIDGE(VekATRtnReset);
  const DWORD rc = pfn ? (DWORD)pfn() : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    KWLOG_C(u"VekRtnReset() failed: %d", rc);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CRadio::DsGetOmadmConfig(const BYTE*, DWORD, CResponse* pRsp) {
  VEK_STRUCT_OmadmConfig config = {};
  // The size is set before the call, after the rest of the structure has been zeroed.
  config.dwSize = sizeof(config);
  auto pfn = DS_BRIDGE(VekGetOMADMConfig);
  const DWORD rc = pfn ? (DWORD)pfn(&config, DS_MODEM_TIMEOUT_MS) : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    KWLOG_C(u"DS_GET_OMADM_CONFIG_CID failed, rc = %d", rc);
    // Every failure gets this code, an unbound function included; the actual return code is only
    // in the log.
    return RIL_E_TIMEDOUT;
  }
  KWLOG_T(u"nOMADMCapability = %d, dwFeatureCapabilityMask = 0x%x, dwFeatureEnableMask = 0x%x, bHFAAttempted = %d",
          config.nOMADMCapability, config.dwFeatureCapabilityMask, config.dwFeatureEnableMask, config.bHFAAttempted);
  // Zeroed first because the writes below cover only the named fields; any gap between them goes
  // out as 0.
  BYTE rgb[kOmadmConfigSize] = {};
  WriteLE32(rgb, kOmadmConfigSize);
  // The answer uses the bridge structure's own offsets, so a change to that structure's layout
  // also moves the fields the caller sees, and each must still end within the 24 bytes.
  WriteLE32(rgb + offsetof(VEK_STRUCT_OmadmConfig, nOMADMCapability), config.nOMADMCapability);
  rgb[offsetof(VEK_STRUCT_OmadmConfig, bFlag1)] = config.bFlag1;
  rgb[offsetof(VEK_STRUCT_OmadmConfig, bFlag2)] = config.bFlag2;
  rgb[offsetof(VEK_STRUCT_OmadmConfig, bFlag3)] = config.bFlag3;
  WriteLE32(rgb + offsetof(VEK_STRUCT_OmadmConfig, dwFeatureCapabilityMask), config.dwFeatureCapabilityMask);
  WriteLE32(rgb + offsetof(VEK_STRUCT_OmadmConfig, dwFeatureEnableMask), config.dwFeatureEnableMask);
  rgb[offsetof(VEK_STRUCT_OmadmConfig, bHFAAttempted)] = config.bHFAAttempted;
  return DsAnswerBytes(pRsp, rgb, sizeof(rgb));
}

HRESULT CRadio::DsGetLocationStatus(const BYTE*, DWORD, CResponse*) {
  KWLOG_T(u"DS_GET_LOCATION_STATUS_CID");
  GetGpsLock();
  return RIL_E_TIMEDOUT;
}

HRESULT CRadio::DsGetRoamStatus(const BYTE*, DWORD, CResponse* pRsp) {
  DWORD dwRegStatus = 0;
  {
    // The lock covers only the copy; the comparison and the answer work on the local value, so the
    // network state is not held while the response is built.
    CScopedLock lock(&m_csNetworkState);
    dwRegStatus = m_dwRegStatus;
  }
  // Status 5 or 16 gives 2; any other, such as 1, gives 0.
  const DWORD dwRoam =
      (dwRegStatus == kRegStatusRoaming || dwRegStatus == kRegStatusRoamingOther) ? kRoamStatusRoaming : 0;
  return DsAnswerDword(pRsp, dwRoam);
}
