/*
 * Holds the constant data behind every lookup by name and the two lookup functions over it. A
 * row's index is its identity: the header's RIL_FUNC_WAIT_* constants and the row numbers in
 * NotifyRowTakesValue refer to positions, so a row inserted or moved shifts them without a compile
 * error. Each table ends with a closing row, 81 for functions and 33 for notifications, which the
 * lookups leave out by default. Nothing here is written after start-up, so the tables carry no
 * state between calls. The built-in script texts use the same names as the function table, each
 * token closed by a comma.
 */
#include "tables.h"

#include <string_view>

namespace radioprobe {

// {name, synchronous, parameter count}
const RilFuncEntry RilFuncTbl[kRilFuncTblRows] = {
    {u"RIL_AddCallForwarding", 0, 2},
    {u"RIL_Answer", 0, 0},
    {u"RIL_ChangeLockingPassword", 0, 3},
    {u"RIL_DeInitialize", 1, 0},
    {u"RIL_DeinitializeEmergency", 1, 0},
    {u"RIL_DeleteMsg", 0, 1},
    {u"RIL_DevSpecific", 0, 2},
    {u"RIL_Dial", 0, 4},
    {u"RIL_DisableNotifications", 1, 1},
    {u"RIL_EnableNotifications", 1, 1},
    {u"RIL_GetAudioDevices", 0, 0},
    {u"RIL_GetAudioGain", 0, 0},
    {u"RIL_GetAudioMuting", 0, 0},
    {u"RIL_GetCallForwardSettings", 0, 2},
    {u"RIL_GetCallList", 0, 0},
    {u"RIL_GetCallWaitingSettings", 0, 0},
    {u"RIL_GetCellTowerInfo", 0, 0},
    {u"RIL_GetCostInfo", 0, 0},
    {u"RIL_GetCurrentAddressId", 0, 0},
    {u"RIL_GetCurrentOperator", 0, 1},
    {u"RIL_GetCurrentPrivacyStatus", 0, 0},
    {u"RIL_GetCurrentSystemType", 0, 0},
    {u"RIL_GetDTMFDuration", 0, 0},
    {u"RIL_GetDevCaps", 0, 1},
    {u"RIL_GetEquipmentInfo", 0, 0},
    {u"RIL_GetEquipmentState", 0, 0},
    {u"RIL_GetLineStatus", 0, 0},
    {u"RIL_GetLockingStatus", 0, 2},
    {u"RIL_GetMsgConfig", 0, 0},
    {u"RIL_GetMsgServiceOptions", 0, 0},
    {u"RIL_GetOperatorList", 0, 0},
    {u"RIL_GetPacketByteCount", 0, 0},
    {u"RIL_GetPhoneLockedState", 0, 0},
    {u"RIL_GetPreferredPrivacyMode", 0, 0},
    {u"RIL_GetRadioPresence", 1, 0},
    {u"RIL_GetRegistrationStatus", 0, 0},
    {u"RIL_GetRoamingMode", 0, 0},
    {u"RIL_GetSerialPortHandle", 1, 0},
    {u"RIL_GetSerialPortStatistics", 1, 0},
    {u"RIL_GetSignalQuality", 0, 0},
    {u"RIL_GetSubscriberNumbers", 0, 0},
    {u"RIL_GetSystemTime", 0, 0},
    {u"RIL_GetUserIdentity", 0, 0},
    {u"RIL_Hangup", 0, 0},
    {u"RIL_Initialize", 1, 3},
    {u"RIL_InitializeEmergency", 1, 3},
    {u"RIL_ManageCalls", 0, 2},
    {u"RIL_ReadMsg", 0, 1},
    {u"RIL_RemoveCallForwarding", 0, 2},
    {u"RIL_ResetPacketByteCount", 0, 0},
    {u"RIL_ResetTerminal", 1, 0},
    {u"RIL_RestoreMsgConfig", 0, 1},
    {u"RIL_SaveMsgConfig", 0, 1},
    {u"RIL_SendDTMF", 0, 2},
    {u"RIL_SendFlash", 0, 1},
    {u"RIL_SendMsg", 0, 3},
    {u"RIL_SendMsgAcknowledgement", 0, 1},
    {u"RIL_SendStoredMsg", 0, 2},
    {u"RIL_SetAudioDevices", 0, 3},
    {u"RIL_SetAudioGain", 0, 3},
    {u"RIL_SetAudioMuting", 0, 1},
    {u"RIL_SetCallForwardStatus", 0, 3},
    {u"RIL_SetCallWaitingStatus", 0, 2},
    {u"RIL_SetCostInfo", 0, 0},
    {u"RIL_SetCurrentAddressId", 0, 1},
    {u"RIL_SetDTMFDuration", 0, 0},
    {u"RIL_SetEquipmentState", 0, 1},
    {u"RIL_SetLockingStatus", 0, 3},
    {u"RIL_SetMsgConfig", 0, 0},
    {u"RIL_SetMsgServiceOptions", 0, 1},
    {u"RIL_SetPreferredPrivacyMode", 0, 1},
    {u"RIL_SetRoamingMode", 0, 1},
    {u"RIL_UnlockPhone", 0, 2},
    {u"RIL_WriteMsg", 0, 2},
    {u"RIL_SendAKey", 0, 1},
    {u"RIL_DataDormant", 0, 0},
    {u"RIL_FUNC_WAIT_NOTIFY", 1, 1},
    {u"RIL_FUNC_WAIT_NOTIFY_VALUE", 1, 3},
    {u"RIL_FUNC_WAIT_MANUAL", 1, 0},
    {u"RIL_FUNC_WAIT_TIMED", 1, 1},
    {u"RIL_FUNC_WAIT_RESULT", 1, 1},
    {u"LAST ENTRY", 1, 0},
};

// {name, code, parameter count}
const RilNotifyEntry RilNotifyTbl[kRilNotifyTblRows] = {
    {u"RIL_NOTIFY_REGSTATUSCHANGED", 0x40001, 1},
    {u"RIL_NOTIFY_CALLMETER", 0x40002, 0},
    {u"RIL_NOTIFY_CALLMETERMAXREACHED", 0x40003, 0},
    {u"RIL_NOTIFY_RING", 0x10001, 2},
    {u"RIL_NOTIFY_CONNECT", 0x10002, 2},
    {u"RIL_NOTIFY_DIAL", 0x1000A, 2},
    {u"RIL_NOTIFY_SYSTEMCHANGED", 0x40005, 1},
    {u"RIL_NOTIFY_PRIVACYCHANGED", 0x400007, 1},
    {u"RIL_NOTIFY_MAINTREQUIRED", 0x400006, 0},
    {u"RIL_NOTIFY_DISCONNECT", 0x10003, 1},
    {u"RIL_NOTIFY_DATASVCNEGOTIATED", 0x10004, 2},
    {u"RIL_NOTIFY_CALLSTATECHANGED", 0x10005, 0},
    {u"RIL_NOTIFY_EMERGENCYMODEENTERED", 0x10006, 0},
    {u"RIL_NOTIFY_EMERGENCYMODEEXITED", 0x10007, 0},
    {u"RIL_NOTIFY_EMERGENCYHANGUP", 0x10008, 0},
    {u"RIL_NOTIFY_HSCSDPARAMSNEGOTIATED", 0x10009, 0},
    {u"RIL_NOTIFY_CALLERID", 0x80001, 3},
    {u"RIL_NOTIFY_DIALEDID", 0x80002, 3},
    {u"RIL_NOTIFY_CALLWAITING", 0x80003, 5},
    {u"RIL_NOTIFY_SUPSERVICEDATA", 0x80004, 0},
    {u"RIL_NOTIFY_MESSAGE", 0x20001, 0},
    {u"RIL_NOTIFY_BCMESSAGE", 0x20002, 0},
    {u"RIL_NOTIFY_STATUSMESSAGE", 0x20003, 0},
    {u"RIL_NOTIFY_MSGSTORED", 0x20004, 0},
    {u"RIL_NOTIFY_MSGDELETED", 0x20005, 0},
    {u"RIL_NOTIFY_MSGSTORAGECHANGED", 0x20006, 0},
    {u"RIL_NOTIFY_PHONEBOOKENTRYSTORED", 0x100001, 0},
    {u"RIL_NOTIFY_PHONEBOOKENTRYDELETED", 0x100002, 0},
    {u"RIL_NOTIFY_PHONEBOOKSTORAGECHANGED", 0x100003, 0},
    {u"RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED", 0x800001, 0},
    {u"RIL_NOTIFY_RADIOPRESENCECHANGED", 0x800002, 0},
    {u"RIL_NOTIFY_DTMFSIGNAL", 0x400002, 0},
    {u"RIL_NOTIFY_SIGNALQUALITY", 0x400005, 1},
    {u"RIL_NOTIFY_LAST", 0, 0},
};

// These are the rows whose paramCount in RilNotifyTbl is 1: registration status, system, privacy,
// disconnect and signal quality. Row 3, RIL_NOTIFY_RING, has a count of 2 and gives false. The
// numbers are written out, not derived from the table, so a change to the order or the counts
// there has to be repeated here. A row out of range, such as -1, also gives false.
bool NotifyRowTakesValue(int row) { return row == 0 || row == 6 || row == 7 || row == 9 || row == 32; }

// The scan is linear because the rows are not fully sorted: RIL_SendAKey and RIL_DataDormant
// follow RIL_WriteMsg. With the default of 81 rows the last one compared is 80, so "LAST ENTRY" in
// row 81 gives -1 unless the caller passes 82. `name` must be a NUL-terminated string, not null,
// as a string view is built from it.
int FindFuncRow(const char16_t* name, int rows) {
  const std::u16string_view wanted(name);
  // The second bound keeps a `rows` larger than the table from reading past its end; a `rows` of 0
  // or less skips the loop and gives -1.
  for (int row = 0; row < rows && row < kRilFuncTblRows; ++row) {
    // Whole names are compared, with case: "RIL_Dial" gives 7, "ril_dial" gives -1.
    if (wanted == RilFuncTbl[row].name) return row;
  }
  return -1;
}

// Works as FindFuncRow does but with a fixed range of rows 0 to 32, so RIL_NOTIFY_LAST in row 33
// is never found. The result is a row, not the notification's code: RIL_NOTIFY_RING gives 3, not
// 0x10001.
int FindNotifyRow(const char16_t* name) {
  const std::u16string_view wanted(name);
  for (int row = 0; row < kRilNotifyCount; ++row) {
    if (wanted == RilNotifyTbl[row].name) return row;
  }
  return -1;
}

// The second script's text ends after the dial's three parameters: a fourth
// token would be read as the next function's name and stop the script.
const RilBuiltInScript RilBuiltInScripts[kBuiltInScriptCount] = {
    {u"RilInitialize(1,-1,1)", u"RIL_Initialize,1,-1,1,"},
    {u"RilDial(5550100123,1,1,0)", u"RIL_Dial,5550100123,1,1,"},
};

}  // namespace radioprobe
