// The RIL proxy functions the tool calls, bound by name from "ril.dll".
#pragma once

#include "ril.h"
#include "windows.h"

namespace radioprobe {

// {proxy function}: one pointer member per function, named as the function.
#define RADIOPROBE_RIL_FUNCTIONS(X) \
  X(RIL_Initialize)                 \
  X(RIL_Deinitialize)               \
  X(RIL_EnableNotifications)        \
  X(RIL_DisableNotifications)       \
  X(RIL_GetSerialPortHandle)        \
  X(RIL_GetSerialPortStatistics)    \
  X(RIL_GetSubscriberNumbers)       \
  X(RIL_GetOperatorList)            \
  X(RIL_GetCurrentOperator)         \
  X(RIL_GetRegistrationStatus)      \
  X(RIL_GetCallForwardingSettings)  \
  X(RIL_AddCallForwarding)          \
  X(RIL_RemoveCallForwarding)       \
  X(RIL_SetCallForwardingStatus)    \
  X(RIL_GetCallWaitingSettings)     \
  X(RIL_SetCallWaitingStatus)       \
  X(RIL_Dial)                       \
  X(RIL_Answer)                     \
  X(RIL_Hangup)                     \
  X(RIL_SendDTMF)                   \
  X(RIL_GetCallList)                \
  X(RIL_ManageCalls)                \
  X(RIL_GetLineStatus)              \
  X(RIL_GetAudioGain)               \
  X(RIL_SetAudioGain)               \
  X(RIL_GetAudioDevices)            \
  X(RIL_SetAudioDevices)            \
  X(RIL_GetAudioMuting)             \
  X(RIL_SetAudioMuting)             \
  X(RIL_GetMsgServiceOptions)       \
  X(RIL_SetMsgServiceOptions)       \
  X(RIL_GetMsgConfig)               \
  X(RIL_SetMsgConfig)               \
  X(RIL_ReadMsg)                    \
  X(RIL_DeleteMsg)                  \
  X(RIL_SendMsg)                    \
  X(RIL_SendStoredMsg)              \
  X(RIL_SendMsgAcknowledgement)     \
  X(RIL_GetUserIdentity)            \
  X(RIL_GetPhoneLockedState)        \
  X(RIL_UnlockPhone)                \
  X(RIL_GetLockingStatus)           \
  X(RIL_SetLockingStatus)           \
  X(RIL_ChangeLockingPassword)      \
  X(RIL_GetEquipmentInfo)           \
  X(RIL_GetEquipmentState)          \
  X(RIL_SetEquipmentState)          \
  X(RIL_GetCostInfo)                \
  X(RIL_GetSignalQuality)           \
  X(RIL_GetCellTowerInfo)           \
  X(RIL_DevSpecific)                \
  X(RIL_GetDevCaps)                 \
  X(RIL_GetSystemTime)              \
  X(RIL_GetRadioPresence)           \
  X(RIL_GetCurrentAddressId)        \
  X(RIL_SetCurrentAddressId)        \
  X(RIL_GetPacketByteCount)         \
  X(RIL_ResetPacketByteCount)       \
  X(RIL_GetCurrentSystemType)       \
  X(RIL_SendFlash)                  \
  X(RIL_GetRoamingMode)             \
  X(RIL_SetRoamingMode)             \
  X(RIL_GetPreferredPrivacyMode)    \
  X(RIL_SetPreferredPrivacyMode)    \
  X(RIL_GetCurrentPrivacyStatus)    \
  X(RIL_SendAKey)                   \
  X(RIL_DataDormant)

// One typed pointer for each proxy function, null until BindRilApi fills it. The same list drives
// the members and the lookups, so a name added to the list gets both, provided ril.h declares it.
// After a failed bind some members can be set and others null, so the table is complete only when
// BindRilApi returned true.
struct RilApi {
// For RIL_Dial this gives a member RIL_Dial with the type of a pointer to the global RIL_Dial. The
// leading :: picks the global declaration and not the member of the same name. Because decltype
// does not evaluate its operand, the tool needs no link-time import of the function.
#define RADIOPROBE_RIL_MEMBER(fn) decltype(&::fn) fn = nullptr;
  // Reordering the list changes the member layout and which missing name is reported first, but
  // not which function a member receives, since binding goes by name.
  RADIOPROBE_RIL_FUNCTIONS(RADIOPROBE_RIL_MEMBER)
#undef RADIOPROBE_RIL_MEMBER
};

// The module must stay loaded for as long as the bound pointers are called: unloading it leaves
// them non-null but dangling.
inline constexpr char16_t kRilProxyModule[] = u"ril.dll";

// Binds every function by name from the loaded proxy module; false (and the
// name of the first missing one in *missing) when one is not there.
bool BindRilApi(HMODULE proxy, RilApi* api, const char16_t** missing);

}  // namespace radioprobe
