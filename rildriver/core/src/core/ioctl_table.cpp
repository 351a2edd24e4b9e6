// The request table of RIL_IOControl and the handlers the core serves itself.
#include "ioctl_table.h"

#include <cstring>

#include <commonkit.h>

#include "byteorder.h"
#include "devspecific/devspecific.h"
#include "equipment/equipment.h"
#include "network/network.h"
#include "rildefs.h"
#include "rildrv.h"

namespace {

HRESULT IoctlGetSerialPortStatistics(DWORD_PTR dwOpenData, const BYTE*, DWORD, BYTE* pbOut, DWORD) {
  return RILDrv_GetSerialPortStatistics(dwOpenData, pbOut);
}
HRESULT IoctlGetAudioDevices(DWORD_PTR dwOpenData, const BYTE*, DWORD, BYTE*, DWORD) {
  return RILDrv_GetAudioDevices(dwOpenData);
}
HRESULT IoctlGetDevCaps(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD, BYTE*, DWORD) {
  return RILDrv_GetDevCaps(dwOpenData, ReadLE32(pbIn));
}
HRESULT IoctlSetHideConnectedIdStatus(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD, BYTE*, DWORD) {
  return RILDrv_SetHideConnectedIdStatus(dwOpenData, ReadLE32(pbIn));
}
HRESULT IoctlGetEquipmentState(DWORD_PTR dwOpenData, const BYTE*, DWORD, BYTE*, DWORD) {
  return RILDrv_GetEquipmentState(dwOpenData);
}
HRESULT IoctlSetEquipmentState(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD, BYTE*, DWORD) {
  return RILDrv_SetEquipmentState(dwOpenData, ReadLE32(pbIn));
}
HRESULT IoctlDevSpecific(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn, BYTE*, DWORD) {
  return RILDrv_DevSpecific(dwOpenData, pbIn, cbIn);
}
HRESULT IoctlGetRoamingMode(DWORD_PTR dwOpenData, const BYTE*, DWORD, BYTE*, DWORD) {
  return RILDrv_GetRoamingMode(dwOpenData);
}

// {function, network type, feature bit, size rule, size, input check, size, handler}
const RILIOCTLROW kRows[] = {
    {6, 0, 0, RIL_RULE_OUTPUT_ATLEAST, 16, RIL_CHECK_NONE, 0, IoctlGetSerialPortStatistics},  // GetSerialPortStatistics
    {7, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetSubscriberNumbers
    {8, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetOperatorList
    {9, 1, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // GetPreferredOperatorList
    {10, 1, 0, RIL_RULE_EXACT, 84, RIL_CHECK_NONE, 0, NULL},  // AddPreferredOperator
    {11, 1, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // RemovePreferredOperator
    {12, 0, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // GetCurrentOperator
    {13, 0, 0, RIL_RULE_EXACT, 84, RIL_CHECK_NONE, 0, NULL},  // RegisterOnNetwork
    {14, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // UnregisterFromNetwork
    {15, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetRegistrationStatus
    {17, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetCallerIdSettings
    {18, 1, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // SetCallerIdStatus
    {19, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetHideIdSettings
    {20, 1, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // SetHideIdStatus
    {21, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetDialedIdSettings
    {22, 1, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // SetDialedIdStatus
    {25, 1, 0, RIL_RULE_EXACT, 8, RIL_CHECK_NONE, 0, NULL},  // GetCallForwardingSettings
    {26, 1, 0, RIL_RULE_EXACT, 1076, RIL_CHECK_NONE, 0, NULL},  // AddCallForwarding
    {27, 1, 0, RIL_RULE_EXACT, 8, RIL_CHECK_NONE, 0, NULL},  // RemoveCallForwarding
    {28, 1, 0, RIL_RULE_EXACT, 12, RIL_CHECK_NONE, 0, NULL},  // SetCallForwardingStatus
    {29, 1, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // GetCallWaitingSettings
    {30, 1, 0, RIL_RULE_EXACT, 8, RIL_CHECK_NONE, 0, NULL},  // SetCallWaitingStatus
    {31, 1, 0, RIL_RULE_INPUT, 0, RIL_CHECK_NONE, 0, NULL},  // SendSupServiceData
    {32, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // CancelSupServiceDataSession
    {33, 0, 0, RIL_RULE_EXACT, 264, RIL_CHECK_NONE, 0, NULL},  // Dial
    {34, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // Answer
    {35, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // Hangup
    {36, 0, 0, RIL_RULE_INPUT, 0, RIL_CHECK_MININPUT, 260, NULL},  // SendDTMF
    {40, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetCallList
    {41, 0, 0, RIL_RULE_EXACT, 8, RIL_CHECK_NONE, 0, NULL},  // ManageCalls
    {43, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetLineStatus
    {44, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetAudioGain
    {45, 0, 0, RIL_RULE_EXACT, 16, RIL_CHECK_NONE, 0, NULL},  // SetAudioGain
    {46, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, IoctlGetAudioDevices},  // GetAudioDevices
    {47, 0, 0, RIL_RULE_EXACT, 16, RIL_CHECK_NONE, 0, NULL},  // SetAudioDevices
    {48, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetAudioMuting
    {49, 0, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // SetAudioMuting
    {52, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetDataSettingA
    {53, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetDataCompression
    {54, 1, 0, RIL_RULE_EXACT, 24, RIL_CHECK_NONE, 0, NULL},  // SetDataCompression
    {55, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetErrorCorrection
    {56, 1, 0, RIL_RULE_EXACT, 20, RIL_CHECK_NONE, 0, NULL},  // SetErrorCorrection
    {57, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetDataSettingB
    {58, 0, 0, RIL_RULE_EXACT, 20, RIL_CHECK_NONE, 0, NULL},  // SetCachedSettings
    {59, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetRLPOptions
    {60, 1, 0, RIL_RULE_EXACT, 32, RIL_CHECK_NONE, 0, NULL},  // SetRLPOptions
    {61, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetMsgServiceOptions
    {62, 1, 0, RIL_RULE_EXACT, 52, RIL_CHECK_NONE, 0, NULL},  // SetMsgServiceOptions
    {63, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetMsgConfig
    {64, 1, 0, RIL_RULE_EXACT, 536, RIL_CHECK_NONE, 0, NULL},  // SetMsgConfig
    {68, 1, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // ReadMsg
    {69, 1, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // DeleteMsg
    {70, 1, 0, RIL_RULE_EXACT, 2760, RIL_CHECK_NONE, 0, NULL},  // WriteMsg
    {71, 0, 0x8000, RIL_RULE_EXACT, 2760, RIL_CHECK_NONE, 0, NULL},  // SendMsg
    {72, 1, 0, RIL_RULE_EXACT, 8, RIL_CHECK_NONE, 0, NULL},  // SendStoredMsg
    {73, 1, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // SendMsgAcknowledgement
    {74, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetUserIdentity
    {75, 0, 0x8, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetPhoneLockedState
    {76, 0, 0x8, RIL_RULE_EXACT, 516, RIL_CHECK_NONE, 0, NULL},  // UnlockPhone
    {77, 0, 0x8, RIL_RULE_EXACT, 264, RIL_CHECK_NONE, 0, NULL},  // GetLockingStatus
    {78, 0, 0x8, RIL_RULE_EXACT, 268, RIL_CHECK_NONE, 0, NULL},  // SetLockingStatus
    {79, 0, 0x8, RIL_RULE_EXACT, 520, RIL_CHECK_NONE, 0, NULL},  // ChangeLockingPassword
    {80, 1, 0, RIL_RULE_EXACT, 268, RIL_CHECK_NONE, 0, NULL},  // GetCallBarringStatus
    {81, 1, 0, RIL_RULE_EXACT, 272, RIL_CHECK_NONE, 0, NULL},  // SetCallBarringStatus
    {82, 1, 0, RIL_RULE_EXACT, 516, RIL_CHECK_NONE, 0, NULL},  // ChangeCallBarringPassword
    {83, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetEquipmentInfo
    {84, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, IoctlGetEquipmentState},  // GetEquipmentState
    {85, 0, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, IoctlSetEquipmentState},  // SetEquipmentState
    {86, 0, 0x10, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetPhonebookOptions
    {87, 0, 0x10, RIL_RULE_EXACT, 20, RIL_CHECK_NONE, 0, NULL},  // SetPhonebookOptions
    {88, 0, 0x10, RIL_RULE_EXACT, 8, RIL_CHECK_NONE, 0, NULL},  // ReadPhonebookEntries
    {89, 0, 0x10, RIL_RULE_EXACT, 1052, RIL_CHECK_NONE, 0, NULL},  // WritePhonebookEntry
    {90, 0, 0x10, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // DeletePhonebookEntry
    {92, 0, 0x10, RIL_RULE_INPUT, 0, RIL_CHECK_NONE, 0, NULL},  // SendSimCmd
    {93, 0, 0x10, RIL_RULE_INPUT, 0, RIL_CHECK_MININPUT, 28, NULL},  // SendRestrictedSimCmd
    {94, 0, 0x10, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // GetSimRecordStatus
    {103, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetSignalQuality
    {104, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetCellTowerInfo
    {105, 0, 0, RIL_RULE_INPUT, 0, RIL_CHECK_NONE, 0, IoctlDevSpecific},  // DevSpecific
    {106, 0, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, IoctlGetDevCaps},  // GetDevCaps
    {107, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetHideConnectedIdSettings
    {108, 1, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, IoctlSetHideConnectedIdStatus},  // SetHideConnectedIdStatus
    {115, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetSystemTime
    {116, 0, 0x4000, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetGPRSContextList
    {117, 0, 0, RIL_RULE_ATLEAST, 284, RIL_CHECK_NONE, 0, NULL},  // SetGPRSContext
    {118, 0, 0x4000, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // DeleteGPRSContext
    {119, 0, 0x4000, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetRequestedQualityOfServiceList
    {120, 0, 0x4000, RIL_RULE_EXACT, 32, RIL_CHECK_NONE, 0, NULL},  // SetRequestedQualityOfService
    {121, 0, 0x4000, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // DeleteRequestedQualityOfService
    {122, 0, 0x4000, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetMinimumQualityOfServiceList
    {123, 0, 0x4000, RIL_RULE_EXACT, 32, RIL_CHECK_NONE, 0, NULL},  // SetMinimumQualityOfService
    {124, 0, 0x4000, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // DeleteMinimumQualityOfService
    {125, 0, 0x4000, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // SetGPRSAttached
    {126, 0, 0x4000, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetGPRSAttached
    {127, 0, 0x4000, RIL_RULE_EXACT, 8, RIL_CHECK_NONE, 0, NULL},  // SetGPRSContextActivated
    {128, 0, 0x4000, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetGPRSContextActivatedList
    {129, 0, 0x4000, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // EnterGPRSDataMode
    {130, 0, 0x4000, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // GetGPRSAddress
    {131, 0, 0x4000, RIL_RULE_ATLEAST, 16, RIL_CHECK_NONE, 0, NULL},  // GPRSAnswer
    {132, 0, 0x4000, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetGPRSRegistrationStatus
    {133, 0, 0x4000, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetGPRSClass
    {134, 0, 0x4000, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // SetGPRSClass
    {135, 0, 0x4000, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetMOSMSService
    {136, 0, 0x4000, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // SetMOSMSService
    {138, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetCellBroadcastMsgConfig
    {139, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // SetCellBroadcastMsgConfig
    {140, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetCurrentAddressId
    {141, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // SetCurrentAddressId
    {143, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetPacketByteCount
    {144, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // ResetPacketByteCount
    {146, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetCurrentSystemType
    {147, 2, 0, RIL_RULE_NONE, 0, RIL_CHECK_FLASHADDRESS, 528, NULL},  // SendFlash
    {148, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, IoctlGetRoamingMode},  // GetRoamingMode
    {149, 0, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // SetRoamingMode
    {150, 0, 0x800, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetPreferredPrivacyMode
    {151, 0, 0x800, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0, NULL},  // SetPreferredPrivacyMode
    {152, 0, 0x800, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetCurrentPrivacyStatus
    {153, 0, 0x1000, RIL_RULE_INPUT, 0, RIL_CHECK_TERMINATEDTEXT, 0, NULL},  // SendAKey
    {154, 1, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetAllOperatorsList
    {159, 0, 0, RIL_RULE_EXACT, 548, RIL_CHECK_NONE, 0, NULL},  // NdisSetGPRSContextActivated
    {160, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, IoctlDevSpecific},  // DevSpecific
    {161, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, IoctlDevSpecific},  // DevSpecific
    {167, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // GetDriverVersionEx
    {168, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0, NULL},  // DataDormant
};
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 124, "one row per request function number with a row");

// Entries of the driver version record: name, then two numbers.
struct VersionEntry {
  const char16_t* pszName;
  DWORD dwFirst;
  DWORD dwSecond;
};
const VersionEntry kVersionEntries[] = {
    {u"VersioningEx", 1, 1},       {u"API Routines", 4, 1}, {u"Notification Classes", 1, 1},
    {u"Result Codes", 1, 1},       {u"Notification Codes", 2, 1}, {u"Error Classes", 1, 1},
    {u"Error Codes", 3, 1},
};
static_assert(sizeof(kVersionEntries) / sizeof(kVersionEntries[0]) == 7, "seven version entries");
const char16_t kVersionText[] =
    u"Microsoft Windows CE: Major version (0x0005) Minor version (0x0002) Build (17740) (Aug 29 2014 17:37:16)";

void WriteWide(BYTE* pbDest, size_t cbField, const char16_t* pszText) {
  for (size_t i = 0; pszText[i] && (i + 1) * 2 < cbField; ++i) WriteLE16(pbDest + i * 2, (WORD)pszText[i]);
}

}  // namespace

const RILIOCTLROW* FindRequestRow(DWORD dwFunction) {
  for (const RILIOCTLROW& row : kRows) {
    if (row.wFunction == dwFunction) return &row;
  }
  return NULL;
}

BOOL IsRequestRowOpen(const RILIOCTLROW* pRow) {
  if (!pRow) return FALSE;
  if (pRow->bNetworkType && g_dwNetworkType.load() != pRow->bNetworkType) return FALSE;
  if (pRow->dwFeature && !(g_dwDriverFeatures.load() & pRow->dwFeature)) return FALSE;
  return TRUE;
}

const RILIOCTLROW* RequestRows(size_t* pcRows) {
  if (pcRows) *pcRows = sizeof(kRows) / sizeof(kRows[0]);
  return kRows;
}

void BuildDriverVersionEx(BYTE* pbRecord) {
  std::memset(pbRecord, 0, RIL_DRIVER_VERSION_EX_SIZE);
  WriteLE32(pbRecord, RIL_DRIVER_VERSION_EX_SIZE);
  WriteWide(pbRecord + 4, 520, kVersionText);
  BYTE* pbEntry = pbRecord + 524;
  for (const VersionEntry& entry : kVersionEntries) {
    WriteWide(pbEntry, 520, entry.pszName);
    WriteLE32(pbEntry + 520, entry.dwFirst);
    WriteLE32(pbEntry + 524, entry.dwSecond);
    pbEntry += 528;
  }
}

HRESULT RILDrv_GetSerialPortStatistics(DWORD_PTR /*dwOpenData*/, BYTE* /*pbOut*/) {
  g_bVerboseCmdTrace = TRUE;
  return E_FAIL;
}

HRESULT RILDrv_GetAudioDevices(DWORD_PTR /*dwOpenData*/) {
  KWLOG_T(u"RILDrv_GetAudioDevices");
  KWLOG_T(u"RILDrv_GetAudioDevices : E_NOTIMPL");
  return E_NOTIMPL;
}

HRESULT RILDrv_SetHideConnectedIdStatus(DWORD_PTR /*dwOpenData*/, DWORD /*dwStatus*/) {
  KWLOG_T(u"RILDrv_SetHideConnectedIdStatus");
  KWLOG_T(u"RILDrv_SetHideConnectedIdStatus : E_NOTIMPL");
  return E_NOTIMPL;
}
