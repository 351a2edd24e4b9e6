// The RIL proxy's ordinal table: the ordinals by which the system's programs
// know the proxy's functions.
#include <cstddef>

#include "host/rilproxy.h"

namespace host::rilproxy {
namespace {

#define RIL_ORDINAL(n, fn) {n, #fn, reinterpret_cast<FARPROC>(&fn)}

const OrdinalEntry kOrdinals[] = {
    RIL_ORDINAL(1, RIL_Initialize),
    RIL_ORDINAL(3, RIL_Deinitialize),
    RIL_ORDINAL(4, RIL_EnableNotifications),
    RIL_ORDINAL(5, RIL_DisableNotifications),
    RIL_ORDINAL(6, RIL_GetSerialPortHandle),
    RIL_ORDINAL(7, RIL_GetSerialPortStatistics),
    RIL_ORDINAL(8, RIL_GetSubscriberNumbers),
    RIL_ORDINAL(9, RIL_GetOperatorList),
    RIL_ORDINAL(13, RIL_GetCurrentOperator),
    RIL_ORDINAL(16, RIL_GetRegistrationStatus),
    RIL_ORDINAL(26, RIL_GetCallForwardingSettings),
    RIL_ORDINAL(27, RIL_AddCallForwarding),
    RIL_ORDINAL(28, RIL_RemoveCallForwarding),
    RIL_ORDINAL(29, RIL_SetCallForwardingStatus),
    RIL_ORDINAL(30, RIL_GetCallWaitingSettings),
    RIL_ORDINAL(31, RIL_SetCallWaitingStatus),
    RIL_ORDINAL(32, RIL_SendSupServiceData),
    RIL_ORDINAL(33, RIL_CancelSupServiceDataSession),
    RIL_ORDINAL(34, RIL_Dial),
    RIL_ORDINAL(35, RIL_Answer),
    RIL_ORDINAL(36, RIL_Hangup),
    RIL_ORDINAL(37, RIL_SendDTMF),
    RIL_ORDINAL(41, RIL_GetCallList),
    RIL_ORDINAL(42, RIL_ManageCalls),
    RIL_ORDINAL(44, RIL_GetLineStatus),
    RIL_ORDINAL(45, RIL_GetAudioGain),
    RIL_ORDINAL(46, RIL_SetAudioGain),
    RIL_ORDINAL(47, RIL_GetAudioDevices),
    RIL_ORDINAL(48, RIL_SetAudioDevices),
    RIL_ORDINAL(49, RIL_GetAudioMuting),
    RIL_ORDINAL(50, RIL_SetAudioMuting),
    RIL_ORDINAL(62, RIL_GetMsgServiceOptions),
    RIL_ORDINAL(63, RIL_SetMsgServiceOptions),
    RIL_ORDINAL(64, RIL_GetMsgConfig),
    RIL_ORDINAL(65, RIL_SetMsgConfig),
    RIL_ORDINAL(69, RIL_ReadMsg),
    RIL_ORDINAL(70, RIL_DeleteMsg),
    RIL_ORDINAL(72, RIL_SendMsg),
    RIL_ORDINAL(73, RIL_SendStoredMsg),
    RIL_ORDINAL(74, RIL_SendMsgAcknowledgement),
    RIL_ORDINAL(75, RIL_GetUserIdentity),
    RIL_ORDINAL(76, RIL_GetPhoneLockedState),
    RIL_ORDINAL(77, RIL_UnlockPhone),
    RIL_ORDINAL(78, RIL_GetLockingStatus),
    RIL_ORDINAL(79, RIL_SetLockingStatus),
    RIL_ORDINAL(80, RIL_ChangeLockingPassword),
    RIL_ORDINAL(84, RIL_GetEquipmentInfo),
    RIL_ORDINAL(85, RIL_GetEquipmentState),
    RIL_ORDINAL(86, RIL_SetEquipmentState),
    RIL_ORDINAL(102, RIL_GetCostInfo),
    RIL_ORDINAL(104, RIL_GetSignalQuality),
    RIL_ORDINAL(105, RIL_GetCellTowerInfo),
    RIL_ORDINAL(106, RIL_DevSpecific),
    RIL_ORDINAL(107, RIL_GetDevCaps),
    RIL_ORDINAL(112, RIL_GetSystemTime),
    RIL_ORDINAL(134, RIL_GetRadioPresence),
    RIL_ORDINAL(138, RIL_GetCurrentAddressId),
    RIL_ORDINAL(139, RIL_SetCurrentAddressId),
    RIL_ORDINAL(140, RIL_GetPacketByteCount),
    RIL_ORDINAL(141, RIL_ResetPacketByteCount),
    RIL_ORDINAL(144, RIL_GetCurrentSystemType),
    RIL_ORDINAL(145, RIL_SendFlash),
    RIL_ORDINAL(146, RIL_GetRoamingMode),
    RIL_ORDINAL(147, RIL_SetRoamingMode),
    RIL_ORDINAL(148, RIL_GetPreferredPrivacyMode),
    RIL_ORDINAL(149, RIL_SetPreferredPrivacyMode),
    RIL_ORDINAL(150, RIL_GetCurrentPrivacyStatus),
    RIL_ORDINAL(151, RIL_SendAKey),
    RIL_ORDINAL(165, RIL_DataDormant),
};

#undef RIL_ORDINAL

static_assert(sizeof(kOrdinals) / sizeof(kOrdinals[0]) == 69, "the proxy exports 69 functions by ordinal");

}  // namespace

FARPROC ProcByOrdinal(WORD ordinal) {
  for (const OrdinalEntry& entry : kOrdinals)
    if (entry.ordinal == ordinal) return entry.proc;
  return nullptr;
}

const OrdinalEntry* Ordinals(size_t* count) {
  *count = sizeof(kOrdinals) / sizeof(kOrdinals[0]);
  return kOrdinals;
}

}  // namespace host::rilproxy
