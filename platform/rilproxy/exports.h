// The proxy's functions that the system's programs bind by ordinal or by
// name: one row each, {ordinal, function, number of arguments}. The ordinal
// table of the host layer (ordinals.cpp) and the loadable module "ril.dll"
// (module/ril_module.cpp) are both built from this list.
#pragma once

// Lists the bound functions once, so that tables built from it cannot drift apart. A user passes a
// macro of three parameters as X, and the list expands it once per row. The ordinals are fixed
// binding numbers with gaps, not positions: RIL_Deinitialize is the second row but has ordinal 3.
// The argument count includes the handle, so RIL_ReadMsg with a handle and an index has 2. Rows
// but the last end in a backslash, and a line comment inside the list would swallow the rows after
// it.
#define HR_RIL_PROXY_EXPORTS(X)          \
  X(1, RIL_Initialize, 6)                \
  X(3, RIL_Deinitialize, 1)              \
  X(4, RIL_EnableNotifications, 2)       \
  X(5, RIL_DisableNotifications, 2)      \
  X(6, RIL_GetSerialPortHandle, 2)       \
  X(7, RIL_GetSerialPortStatistics, 2)   \
  X(8, RIL_GetSubscriberNumbers, 1)      \
  X(9, RIL_GetOperatorList, 1)           \
  X(13, RIL_GetCurrentOperator, 2)       \
  X(16, RIL_GetRegistrationStatus, 1)    \
  X(26, RIL_GetCallForwardingSettings, 3) \
  X(27, RIL_AddCallForwarding, 3)        \
  X(28, RIL_RemoveCallForwarding, 3)     \
  X(29, RIL_SetCallForwardingStatus, 4)  \
  X(30, RIL_GetCallWaitingSettings, 2)   \
  X(31, RIL_SetCallWaitingStatus, 3)     \
  X(32, RIL_SendSupServiceData, 3)       \
  X(33, RIL_CancelSupServiceDataSession, 1) \
  X(34, RIL_Dial, 4)                     \
  X(35, RIL_Answer, 1)                   \
  X(36, RIL_Hangup, 1)                   \
  X(37, RIL_SendDTMF, 3)                 \
  X(41, RIL_GetCallList, 1)              \
  X(42, RIL_ManageCalls, 3)              \
  X(44, RIL_GetLineStatus, 1)            \
  X(45, RIL_GetAudioGain, 1)             \
  X(46, RIL_SetAudioGain, 2)             \
  X(47, RIL_GetAudioDevices, 1)          \
  X(48, RIL_SetAudioDevices, 2)          \
  X(49, RIL_GetAudioMuting, 1)           \
  X(50, RIL_SetAudioMuting, 2)           \
  X(62, RIL_GetMsgServiceOptions, 1)     \
  X(63, RIL_SetMsgServiceOptions, 2)     \
  X(64, RIL_GetMsgConfig, 1)             \
  X(65, RIL_SetMsgConfig, 2)             \
  X(69, RIL_ReadMsg, 2)                  \
  X(70, RIL_DeleteMsg, 2)                \
  X(72, RIL_SendMsg, 3)                  \
  X(73, RIL_SendStoredMsg, 3)            \
  X(74, RIL_SendMsgAcknowledgement, 2)   \
  X(75, RIL_GetUserIdentity, 1)          \
  X(76, RIL_GetPhoneLockedState, 1)      \
  X(77, RIL_UnlockPhone, 3)              \
  X(78, RIL_GetLockingStatus, 3)         \
  X(79, RIL_SetLockingStatus, 4)         \
  X(80, RIL_ChangeLockingPassword, 5)    \
  X(84, RIL_GetEquipmentInfo, 1)         \
  X(85, RIL_GetEquipmentState, 1)        \
  X(86, RIL_SetEquipmentState, 2)        \
  X(102, RIL_GetCostInfo, 1)             \
  X(104, RIL_GetSignalQuality, 1)        \
  X(105, RIL_GetCellTowerInfo, 1)        \
  X(106, RIL_DevSpecific, 3)             \
  X(107, RIL_GetDevCaps, 2)              \
  X(112, RIL_GetSystemTime, 1)           \
  X(134, RIL_GetRadioPresence, 2)        \
  X(138, RIL_GetCurrentAddressId, 1)     \
  X(139, RIL_SetCurrentAddressId, 2)     \
  X(140, RIL_GetPacketByteCount, 1)      \
  X(141, RIL_ResetPacketByteCount, 1)    \
  X(144, RIL_GetCurrentSystemType, 1)    \
  X(145, RIL_SendFlash, 2)               \
  X(146, RIL_GetRoamingMode, 1)          \
  X(147, RIL_SetRoamingMode, 2)          \
  X(148, RIL_GetPreferredPrivacyMode, 1) \
  X(149, RIL_SetPreferredPrivacyMode, 2) \
  X(150, RIL_GetCurrentPrivacyStatus, 1) \
  X(151, RIL_SendAKey, 2)                \
  X(165, RIL_DataDormant, 1)

// How many rows the list has.
#define HR_RIL_PROXY_COUNT_ROW_(ordinal, function, arguments) +1
// Each row turns into +1 and its three values are ignored, so three rows would give 0 +1 +1 +1,
// which is 3. The leading 0 keeps the expression valid for an empty list. The helper macro is
// needed only here and is undefined right after.
inline constexpr int kRilProxyExportCount = 0 HR_RIL_PROXY_EXPORTS(HR_RIL_PROXY_COUNT_ROW_);
#undef HR_RIL_PROXY_COUNT_ROW_
// Adding or removing a row stops the build until this number is changed with it. Only the count is
// checked: a repeated ordinal or a wrong argument count passes here, so compare a new row with the
// function's declaration.
static_assert(kRilProxyExportCount == 69, "the programs bind 69 proxy functions");
