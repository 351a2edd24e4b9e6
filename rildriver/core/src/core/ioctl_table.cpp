// The request table and the handlers the core serves itself.
#include "ioctl_table.h"

#include <cstring>

#include <commonkit.h>

#include "audio/audio.h"
#include "bearer/bearer.h"
#include "call/call.h"
#include "cmdqueue.h"
#include "devspecific/devspecific.h"
#include "equipment/equipment.h"
#include "instance.h"
#include "ndis/ndis.h"
#include "network/network.h"
#include "packetdata/packetdata.h"
#include "pinlock/pinlock.h"
#include "radio.h"
#include "rildefs.h"
#include "rildrv.h"
#include "sms/sms.h"
#include "signal/signal.h"
#include "supsvc/supsvc.h"

namespace {

// Functions 160 and 161: the bare private device-specific id as a 4-byte request.
template <DWORD dwAction>
HRESULT IoctlDevSpecificPrivate(DWORD_PTR dwOpenData, const BYTE*, DWORD, BYTE*, DWORD) {
  // The request is built here because the client's own input and output are ignored for these two
  // functions. The buffer is on the stack and so is valid only until RILDrv_DevSpecific returns.
  BYTE rgbRequest[4];
  // The id is stored low byte first whatever the byte order of the processor, so 0x01020304 would
  // become 04 03 02 01.
  WriteLE32(rgbRequest, dwAction);
  // From here on the request takes the same way as function 105 with a 4-byte input. That is why
  // rows 160 and 161 carry the API id and executor of row 105, and why their minimum input is 0:
  // nothing of the client's is read.
  return RILDrv_DevSpecific(dwOpenData, rgbRequest, sizeof(rgbRequest));
}

// One row per request function number the driver knows. A row without a
// handler is answered E_NOTIMPL by the dispatcher; a queued command whose API
// id has no executor is answered E_NOTIMPL by CRadio::ExecuteCommand. Rows
// 6, 140, 141 and 167 are served by the dispatcher itself (ioctl.cpp).
// Options: a dial adds its options by call type (these for types 1 and 2,
// none for the others), an equipment state 0 is queued without
// CMDOPT_ALWAYSALLOWED, a device-specific request takes them by action.
// {function, network type, feature bit, size rule, size, input check, size,
//  handler, API id, options, time-out, executor, name}
constexpr RILREQUEST kRequests[] = {
    {6, 0, 0, RIL_RULE_OUTPUT_ATLEAST, 16, RIL_CHECK_NONE, 0,
     RIL_NOHANDLER, RIL_APIID_NONE, CMDOPT_NONE, 0, NULL, u"GetSerialPortStatistics"},
    {7, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetSubscriberNumbers), APIID_GETSUBSCRIBERNUMBERS, CMDOPT_NONE, 0, &CRadio::GetSubscriberNumbers, u"GetSubscriberNumbers"},
    {8, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetOperatorList), APIID_GETOPERATORLIST, CMDOPT_DELAYEDRESPONSE, 0, &CRadio::GetOperatorList, u"GetOperatorList"},
    {9, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetPreferredOperatorList), APIID_GETPREFERREDOPERATORLIST, CMDOPT_NONE, 0, &CRadio::GetPreferredOperatorList, u"GetPreferredOperatorList"},
    {10, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 84, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_AddPreferredOperator), APIID_ADDPREFERREDOPERATOR, CMDOPT_NONE, 0, &CRadio::AddPreferredOperator, u"AddPreferredOperator"},
    {11, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_RemovePreferredOperator), APIID_REMOVEPREFERREDOPERATOR, CMDOPT_NONE, 0, &CRadio::RemovePreferredOperator, u"RemovePreferredOperator"},
    {12, 0, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetCurrentOperator), APIID_GETCURRENTOPERATOR, CMDOPT_ALWAYSALLOWED, 0, &CRadio::GetCurrentOperator, u"GetCurrentOperator"},
    {13, 0, 0, RIL_RULE_EXACT, 84, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_RegisterOnNetwork), APIID_REGISTERONNETWORK, CMDOPT_NONE, 0, &CRadio::RegisterOnNetwork, u"RegisterOnNetwork"},
    {14, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_UnregisterFromNetwork), APIID_UNREGISTERFROMNETWORK, CMDOPT_NONE, 0, &CRadio::UnregisterFromNetwork, u"UnregisterFromNetwork"},
    {15, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetRegistrationStatus), APIID_GETREGISTRATIONSTATUS, CMDOPT_NONE, 0, &CRadio::GetRegistrationStatus, u"GetRegistrationStatus"},
    {17, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetCallerIdSettings), APIID_GETCALLERIDSETTINGS, CMDOPT_NONE, 0, &CRadio::GetCallerIdSettings, u"GetCallerIdSettings"},
    {18, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetCallerIdStatus), APIID_SETCALLERIDSTATUS, CMDOPT_NONE, 0, &CRadio::SetCallerIdStatus, u"SetCallerIdStatus"},
    {19, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetHideIdSettings), APIID_GETHIDEIDSETTINGS, CMDOPT_NONE, 0, &CRadio::GetHideIdSettings, u"GetHideIdSettings"},
    {20, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetHideIdStatus), APIID_SETHIDEIDSTATUS, CMDOPT_NONE, 0, &CRadio::SetHideIdStatus, u"SetHideIdStatus"},
    {21, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetDialedIdSettings), APIID_GETDIALEDIDSETTINGS, CMDOPT_NONE, 0, &CRadio::GetDialedIdSettings, u"GetDialedIdSettings"},
    {22, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetDialedIdStatus), APIID_SETDIALEDIDSTATUS, CMDOPT_NONE, 0, &CRadio::SetDialedIdStatus, u"SetDialedIdStatus"},
    {25, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 8, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetCallForwardingSettings), APIID_GETCALLFORWARDINGSETTINGS, CMDOPT_NONE, 0, &CRadio::GetCallForwardingSettings, u"GetCallForwardingSettings"},
    {26, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 1076, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_AddCallForwarding), APIID_ADDCALLFORWARDING, CMDOPT_NONE, 0, &CRadio::AddCallForwardingSettings, u"AddCallForwarding"},
    {27, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 8, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_RemoveCallForwarding), APIID_REMOVECALLFORWARDING, CMDOPT_NONE, 0, &CRadio::RemoveCallForwarding, u"RemoveCallForwarding"},
    {28, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 12, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetCallForwardingStatus), APIID_SETCALLFORWARDINGSTATUS, CMDOPT_NONE, 0, &CRadio::SetCallForwarding, u"SetCallForwardingStatus"},
    {29, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetCallWaitingSettings), APIID_GETCALLWAITINGSETTINGS, CMDOPT_NONE, 0, &CRadio::GetCallWaitingSettings, u"GetCallWaitingSettings"},
    {30, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 8, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetCallWaitingStatus), APIID_SETCALLWAITINGSTATUS, CMDOPT_NONE, 0, &CRadio::SetCallWaitingStatus, u"SetCallWaitingStatus"},
    {31, NETWORKTYPE_GSM, 0, RIL_RULE_INPUT, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SendSupServiceData), APIID_SENDSUPSERVICEDATA, CMDOPT_NONE, 0, &CRadio::SendSupServiceData, u"SendSupServiceData"},
    {32, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_CancelSupServiceDataSession), APIID_CANCELSUPSERVICEDATASESSION, CMDOPT_NONE, 0, &CRadio::CancelSupServiceDataSession, u"CancelSupServiceDataSession"},
    {33, 0, 0, RIL_RULE_EXACT, 264, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_Dial), APIID_DIAL, CMDOPT_DELAYEDRESPONSE | CMDOPT_REQUIRESONLINE, 0, &CRadio::Dial, u"Dial"},
    {34, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_Answer), APIID_ANSWER, CMDOPT_NONE, 0, &CRadio::Answer, u"Answer"},
    {35, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_Hangup), APIID_HANGUP, CMDOPT_DELAYEDRESPONSE, 0, &CRadio::HangUp, u"Hangup"},
    {36, 0, 0, RIL_RULE_INPUT, 0, RIL_CHECK_MININPUT, 260,
     RIL_HANDLER(RILDrv_SendDTMF), APIID_SENDDTMF, CMDOPT_NONE, 0, &CRadio::SendDTMF, u"SendDTMF"},
    {40, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetCallList), APIID_GETCALLLIST, CMDOPT_ALWAYSALLOWED, 0, &CRadio::GetCallList, u"GetCallList"},
    {41, 0, 0, RIL_RULE_EXACT, 8, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_ManageCalls), APIID_MANAGECALLS, CMDOPT_NONE, 0, &CRadio::ManageCalls, u"ManageCalls"},
    {43, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetLineStatus), APIID_GETLINESTATUS, CMDOPT_NONE, 0, &CRadio::GetLineStatus, u"GetLineStatus"},
    {44, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetAudioGain), APIID_GETAUDIOGAIN, CMDOPT_NONE, 0, &CRadio::GetAudioGain, u"GetAudioGain"},
    {45, 0, 0, RIL_RULE_EXACT, 16, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetAudioGain), APIID_SETAUDIOGAIN, CMDOPT_NONE, 0, &CRadio::SetAudioGain, u"SetAudioGain"},
    {46, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetAudioDevices), RIL_APIID_NONE, CMDOPT_NONE, 0, NULL, u"GetAudioDevices"},
    {47, 0, 0, RIL_RULE_EXACT, 16, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetAudioDevices), APIID_SETAUDIODEVICES, CMDOPT_NOOP, 0, &CRadio::SetAudioDevices, u"SetAudioDevices"},
    {48, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetAudioMuting), APIID_GETAUDIOMUTING, CMDOPT_NONE, 0, &CRadio::GetAudioMuting, u"GetAudioMuting"},
    {49, 0, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetAudioMuting), APIID_SETAUDIOMUTING, CMDOPT_NONE, 0, &CRadio::SetAudioMuting, u"SetAudioMuting"},
    {52, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetDataSettingA), APIID_GETDATASETTINGA, CMDOPT_NONE, 0, NULL, u"GetDataSettingA"},
    {53, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetDataCompression), APIID_GETDATACOMPRESSION, CMDOPT_NONE, 0, NULL, u"GetDataCompression"},
    {54, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 24, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetDataCompression), APIID_SETDATACOMPRESSION, CMDOPT_NONE, 0, NULL, u"SetDataCompression"},
    {55, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetErrorCorrection), APIID_GETERRORCORRECTION, CMDOPT_NONE, 0, NULL, u"GetErrorCorrection"},
    {56, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 20, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetErrorCorrection), APIID_SETERRORCORRECTION, CMDOPT_NONE, 0, NULL, u"SetErrorCorrection"},
    {57, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetDataSettingB), APIID_GETDATASETTINGB, CMDOPT_NONE, 0, NULL, u"GetDataSettingB"},
    {58, 0, 0, RIL_RULE_EXACT, 20, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetCachedSettings), APIID_SETCACHEDSETTINGS, CMDOPT_NOOP, 0, &CRadio::SetCachedSettings, u"SetCachedSettings"},
    {59, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetRLPOptions), APIID_GETRLPOPTIONS, CMDOPT_NONE, 0, NULL, u"GetRLPOptions"},
    {60, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 32, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetRLPOptions), APIID_SETRLPOPTIONS, CMDOPT_NONE, 0, NULL, u"SetRLPOptions"},
    {61, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetMsgServiceOptions), APIID_GETMSGSERVICEOPTIONS, CMDOPT_NONE, 0, &CRadio::GetMsgServiceOptions, u"GetMsgServiceOptions"},
    {62, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 52, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetMsgServiceOptions), APIID_SETMSGSERVICEOPTIONS, CMDOPT_NONE, 0, NULL, u"SetMsgServiceOptions"},
    {63, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetMsgConfig), APIID_GETMSGCONFIG, CMDOPT_NONE, 0, &CRadio::GetMsgConfig, u"GetMsgConfig"},
    {64, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 536, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetMsgConfig), APIID_SETMSGCONFIG, CMDOPT_NONE, 0, &CRadio::SetMsgConfig, u"SetMsgConfig"},
    {68, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_ReadMsg), APIID_READMSG, CMDOPT_NONE, 0, NULL, u"ReadMsg"},
    {69, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_DeleteMsg), APIID_DELETEMSG, CMDOPT_NONE, 0, NULL, u"DeleteMsg"},
    {70, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 2760, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_WriteMsg), APIID_WRITEMSG, CMDOPT_DELAYEDRESPONSE, 0, NULL, u"WriteMsg"},
    {71, 0, RIL_FEATURE_SMSSEND, RIL_RULE_EXACT, 2760, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SendMsg), APIID_SENDMSG, CMDOPT_DELAYEDRESPONSE, SMS_SEND_TIMEOUT_MS, &CRadio::SendMsg, u"SendMsg"},
    {72, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 8, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SendStoredMsg), APIID_SENDSTOREDMSG, CMDOPT_MSGSEND, 0, NULL, u"SendStoredMsg"},
    {73, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SendMsgAcknowledgement), APIID_SENDMSGACKNOWLEDGEMENT, CMDOPT_MSGSEND, 0, NULL, u"SendMsgAcknowledgement"},
    {74, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetUserIdentity), APIID_GETUSERIDENTITY, CMDOPT_NONE, 0, &CRadio::GetUserIdentity, u"GetUserIdentity"},
    {75, 0, RIL_FEATURE_LOCKING, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetPhoneLockedState), APIID_GETPHONELOCKEDSTATE, CMDOPT_NONE, 0, &CRadio::GetPhoneLockedState, u"GetPhoneLockedState"},
    {76, 0, RIL_FEATURE_LOCKING, RIL_RULE_EXACT, 516, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_UnlockPhone), APIID_UNLOCKPHONE, CMDOPT_NONE, 0, &CRadio::UnlockPhone, u"UnlockPhone"},
    {77, 0, RIL_FEATURE_LOCKING, RIL_RULE_EXACT, 264, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetLockingStatus), APIID_GETLOCKINGSTATUS, CMDOPT_NONE, 0, &CRadio::GetLockingStatus, u"GetLockingStatus"},
    {78, 0, RIL_FEATURE_LOCKING, RIL_RULE_EXACT, 268, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetLockingStatus), APIID_SETLOCKINGSTATUS, CMDOPT_NONE, 0, &CRadio::SetLockingStatus, u"SetLockingStatus"},
    {79, 0, RIL_FEATURE_LOCKING, RIL_RULE_EXACT, 520, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_ChangeLockingPassword), APIID_CHANGELOCKINGPASSWORD, CMDOPT_NONE, 0, &CRadio::ChangeLockingPassword, u"ChangeLockingPassword"},
    {80, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 268, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetCallBarringStatus), APIID_GETCALLBARRINGSTATUS, CMDOPT_NONE, 0, &CRadio::GetCallBarringStatus, u"GetCallBarringStatus"},
    {81, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 272, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetCallBarringStatus), APIID_SETCALLBARRINGSTATUS, CMDOPT_NONE, 0, &CRadio::SetCallBarringStatus, u"SetCallBarringStatus"},
    {82, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 516, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_ChangeCallBarringPassword), APIID_CHANGECALLBARRINGPASSWORD, CMDOPT_NONE, 0, &CRadio::ChangeCallBarringPassword, u"ChangeCallBarringPassword"},
    {83, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetEquipmentInfo), APIID_GETEQUIPMENTINFO, CMDOPT_NONE, 0, &CRadio::GetEquipmentInfo, u"GetEquipmentInfo"},
    {84, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetEquipmentState), APIID_GETEQUIPMENTSTATE, CMDOPT_ALWAYSALLOWED, 0, &CRadio::GetEquipmentState, u"GetEquipmentState"},
    {85, 0, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetEquipmentState), APIID_SETEQUIPMENTSTATE, CMDOPT_ALWAYSALLOWED, 0, &CRadio::SetEquipmentState, u"SetEquipmentState"},
    {86, 0, RIL_FEATURE_SIMCMD, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetPhonebookOptions), APIID_GETPHONEBOOKOPTIONS, CMDOPT_NONE, 0, &CRadio::GetPhonebookOptions, u"GetPhonebookOptions"},
    {87, 0, RIL_FEATURE_SIMCMD, RIL_RULE_EXACT, 20, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetPhonebookOptions), APIID_SETPHONEBOOKOPTIONS, CMDOPT_NONE, 0, &CRadio::SetPhonebookOptions, u"SetPhonebookOptions"},
    {88, 0, RIL_FEATURE_SIMCMD, RIL_RULE_EXACT, 8, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_ReadPhonebookEntries), APIID_READPHONEBOOKENTRIES, CMDOPT_NONE, 0, &CRadio::ReadPhonebookEntries, u"ReadPhonebookEntries"},
    {89, 0, RIL_FEATURE_SIMCMD, RIL_RULE_EXACT, 1052, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_WritePhonebookEntry), APIID_WRITEPHONEBOOKENTRY, CMDOPT_NONE, 0, &CRadio::WritePhonebookEntry, u"WritePhonebookEntry"},
    {90, 0, RIL_FEATURE_SIMCMD, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_DeletePhonebookEntry), APIID_DELETEPHONEBOOKENTRY, CMDOPT_NONE, 0, &CRadio::DeletePhonebookEntry, u"DeletePhonebookEntry"},
    {92, 0, RIL_FEATURE_SIMCMD, RIL_RULE_INPUT, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SendSimCmd), APIID_SENDSIMCMD, CMDOPT_NONE, 0, &CRadio::SendSimCmd, u"SendSimCmd"},
    {93, 0, RIL_FEATURE_SIMCMD, RIL_RULE_INPUT, 0, RIL_CHECK_MININPUT, 28,
     RIL_HANDLER(RILDrv_SendRestrictedSimCmd), APIID_SENDRESTRICTEDSIMCMD, CMDOPT_NONE, 0, &CRadio::SendRestrictedSimCmd, u"SendRestrictedSimCmd"},
    {94, 0, RIL_FEATURE_SIMCMD, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetSimRecordStatus), APIID_GETSIMRECORDSTATUS, CMDOPT_NONE, 0, &CRadio::GetSimRecordStatus, u"GetSimRecordStatus"},
    {103, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetSignalQuality), APIID_GETSIGNALQUALITY, CMDOPT_NONE, 0, &CRadio::GetSignalQuality, u"GetSignalQuality"},
    {104, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetCellTowerInfo), APIID_GETCELLTOWERINFO, CMDOPT_NONE, 0, &CRadio::GetCellTowerInfo, u"GetCellTowerInfo"},
    {105, 0, 0, RIL_RULE_INPUT, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_DevSpecific), APIID_DEVSPECIFIC, CMDOPT_NONE, 0, &CRadio::DevSpecific, u"DevSpecific"},
    {106, 0, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetDevCaps), APIID_GETDEVCAPS, CMDOPT_ALWAYSALLOWED, 0, &CRadio::GetDevCaps, u"GetDevCaps"},
    {107, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetHideConnectedIdSettings), APIID_GETHIDECONNECTEDIDSETTINGS, CMDOPT_NONE, 0, &CRadio::GetHideConnectedIdSettings, u"GetHideConnectedIdSettings"},
    {108, NETWORKTYPE_GSM, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetHideConnectedIdStatus), RIL_APIID_NONE, CMDOPT_NONE, 0, NULL, u"SetHideConnectedIdStatus"},
    {115, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetSystemTime), APIID_GETSYSTEMTIME, CMDOPT_NONE, 0, &CRadio::GetSystemTime, u"GetSystemTime"},
    {116, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetGPRSContextList), APIID_GETGPRSCONTEXTLIST, CMDOPT_NONE, 0, &CRadio::GetGPRSContextList, u"GetGPRSContextList"},
    {117, 0, 0, RIL_RULE_ATLEAST, 284, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetGPRSContext), APIID_SETGPRSCONTEXT, CMDOPT_NONE, 0, &CRadio::SetGPRSContext, u"SetGPRSContext"},
    {118, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_DeleteGPRSContext), APIID_DELETEGPRSCONTEXT, CMDOPT_NONE, 0, &CRadio::DeleteGPRSContext, u"DeleteGPRSContext"},
    {119, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetRequestedQualityOfServiceList), APIID_GETREQUESTEDQUALITYOFSERVICELIST, CMDOPT_NONE, 0, NULL, u"GetRequestedQualityOfServiceList"},
    {120, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_EXACT, 32, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetRequestedQualityOfService), APIID_SETREQUESTEDQUALITYOFSERVICE, CMDOPT_NONE, 0, NULL, u"SetRequestedQualityOfService"},
    {121, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_DeleteRequestedQualityOfService), APIID_DELETEREQUESTEDQUALITYOFSERVICE, CMDOPT_NONE, 0, NULL, u"DeleteRequestedQualityOfService"},
    {122, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetMinimumQualityOfServiceList), APIID_GETMINIMUMQUALITYOFSERVICELIST, CMDOPT_NONE, 0, NULL, u"GetMinimumQualityOfServiceList"},
    {123, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_EXACT, 32, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetMinimumQualityOfService), APIID_SETMINIMUMQUALITYOFSERVICE, CMDOPT_NONE, 0, NULL, u"SetMinimumQualityOfService"},
    {124, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_DeleteMinimumQualityOfService), APIID_DELETEMINIMUMQUALITYOFSERVICE, CMDOPT_NONE, 0, NULL, u"DeleteMinimumQualityOfService"},
    {125, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetGPRSAttached), APIID_SETGPRSATTACHED, CMDOPT_NONE, 0, NULL, u"SetGPRSAttached"},
    {126, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetGPRSAttached), APIID_GETGPRSATTACHED, CMDOPT_NONE, 0, &CRadio::GetGPRSAttached, u"GetGPRSAttached"},
    {127, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_EXACT, 8, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetGPRSContextActivated), APIID_SETGPRSCONTEXTACTIVATED, CMDOPT_NONE, 0, &CRadio::SetGPRSContextActivated, u"SetGPRSContextActivated"},
    {128, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetGPRSContextActivatedList), APIID_GETGPRSCONTEXTACTIVATEDLIST, CMDOPT_NONE, 0, NULL, u"GetGPRSContextActivatedList"},
    {129, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_ATLEAST, 12, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_EnterGPRSDataMode), RIL_APIID_NONE, CMDOPT_NONE, 0, NULL, u"EnterGPRSDataMode"},
    {130, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetGPRSAddress), APIID_GETGPRSADDRESS, CMDOPT_NONE, 0, NULL, u"GetGPRSAddress"},
    {131, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_ATLEAST, 16, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GPRSAnswer), APIID_GPRSANSWER, CMDOPT_NONE, 0, NULL, u"GPRSAnswer"},
    {132, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetGPRSRegistrationStatus), APIID_GETGPRSREGISTRATIONSTATUS, CMDOPT_NONE, 0, &CRadio::GetGPRSRegistrationStatus, u"GetGPRSRegistrationStatus"},
    {133, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetGPRSClass), APIID_GETGPRSCLASS, CMDOPT_NONE, 0, NULL, u"GetGPRSClass"},
    {134, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetGPRSClass), APIID_SETGPRSCLASS, CMDOPT_NONE, 0, NULL, u"SetGPRSClass"},
    {135, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetMOSMSService), APIID_GETMOSMSSERVICE, CMDOPT_NONE, 0, NULL, u"GetMOSMSService"},
    {136, 0, RIL_FEATURE_PACKETDATA, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetMOSMSService), APIID_SETMOSMSSERVICE, CMDOPT_NONE, 0, NULL, u"SetMOSMSService"},
    {138, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetCellBroadcastMsgConfig), APIID_GETCELLBROADCASTMSGCONFIG, CMDOPT_NONE, 0, NULL, u"GetCellBroadcastMsgConfig"},
    {139, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_MININPUT, SMS_CBCONFIG_MIN_INPUT,
     RIL_HANDLER(RILDrv_SetCellBroadcastMsgConfig), APIID_SETCELLBROADCASTMSGCONFIG, CMDOPT_NONE, 0, NULL, u"SetCellBroadcastMsgConfig"},
    {140, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_NOHANDLER, RIL_APIID_NONE, CMDOPT_NONE, 0, NULL, u"GetCurrentAddressId"},
    {141, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_NOHANDLER, RIL_APIID_NONE, CMDOPT_NONE, 0, NULL, u"SetCurrentAddressId"},
    {143, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetPacketByteCount), APIID_GETPACKETBYTECOUNT, CMDOPT_NONE, 0, &CRadio::GetPacketByteCount, u"GetPacketByteCount"},
    {144, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_ResetPacketByteCount), APIID_RESETPACKETBYTECOUNT, CMDOPT_NONE, 0, &CRadio::ResetPacketByteCount, u"ResetPacketByteCount"},
    {146, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetCurrentSystemType), APIID_GETCURRENTSYSTEMTYPE, CMDOPT_NONE, 0, &CRadio::GetCurrentSystemType, u"GetCurrentSystemType"},
    {147, NETWORKTYPE_CDMA, 0, RIL_RULE_NONE, 0, RIL_CHECK_FLASHADDRESS, 528,
     RIL_HANDLER(RILDrv_SendFlash), APIID_SENDFLASH, CMDOPT_NONE, 0, &CRadio::SendFlash, u"SendFlash"},
    {148, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetRoamingMode), APIID_GETROAMINGMODE, CMDOPT_NONE, 0, &CRadio::GetRoamingMode, u"GetRoamingMode"},
    {149, 0, 0, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetRoamingMode), APIID_SETROAMINGMODE, CMDOPT_NONE, 0, &CRadio::SetRoamingMode, u"SetRoamingMode"},
    {150, 0, RIL_FEATURE_PRIVACY, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetPreferredPrivacyMode), APIID_GETPREFERREDPRIVACYMODE, CMDOPT_NONE, 0, &CRadio::GetPreferredPrivacyMode, u"GetPreferredPrivacyMode"},
    {151, 0, RIL_FEATURE_PRIVACY, RIL_RULE_EXACT, 4, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_SetPreferredPrivacyMode), APIID_SETPREFERREDPRIVACYMODE, CMDOPT_NONE, 0, &CRadio::SetPreferredPrivacyMode, u"SetPreferredPrivacyMode"},
    {152, 0, RIL_FEATURE_PRIVACY, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetCurrentPrivacyStatus), APIID_GETCURRENTPRIVACYSTATUS, CMDOPT_NONE, 0, &CRadio::GetCurrentPrivacyStatus, u"GetCurrentPrivacyStatus"},
    {153, 0, RIL_FEATURE_AKEY, RIL_RULE_INPUT, 0, RIL_CHECK_TERMINATEDTEXT, MAXLENGTH_PASSWORD,
     RIL_HANDLER(RILDrv_SendAKey), APIID_SENDAKEY, CMDOPT_NONE, 0, &CRadio::SendAKey, u"SendAKey"},
    {154, NETWORKTYPE_GSM, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_GetAllOperatorsList), APIID_GETALLOPERATORSLIST, CMDOPT_NOOP, 0, &CRadio::GetAllOperatorsList, u"GetAllOperatorsList"},
    {159, 0, 0, RIL_RULE_EXACT, sizeof(RILNDISGPRSCONTEXT), RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_NdisSetGPRSContextActivated), RIL_APIID_NONE, CMDOPT_NONE, 0, NULL, u"NdisSetGPRSContextActivated"},
    {160, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RILHANDLERREF{IoctlDevSpecificPrivate<RIL_DEVSPECIFIC_PRIVATE_160>, 0}, APIID_DEVSPECIFIC, CMDOPT_NONE, 0, &CRadio::DevSpecific, u"DevSpecific"},
    {161, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RILHANDLERREF{IoctlDevSpecificPrivate<RIL_DEVSPECIFIC_PRIVATE_161>, 0}, APIID_DEVSPECIFIC, CMDOPT_NONE, 0, &CRadio::DevSpecific, u"DevSpecific"},
    {167, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_NOHANDLER, RIL_APIID_NONE, CMDOPT_NONE, 0, NULL, u"GetDriverVersionEx"},
    {168, 0, 0, RIL_RULE_NONE, 0, RIL_CHECK_NONE, 0,
     RIL_HANDLER(RILDrv_DataDormant), APIID_DATADORMANT, CMDOPT_NONE, 0, &CRadio::DataDormant, u"DataDormant"},
};
// Taken from the array itself, so the search, the checks and RequestRows follow when a row is
// added or removed.
constexpr size_t kRequestCount = sizeof(kRequests) / sizeof(kRequests[0]);
// The figure is a deliberate second count: adding or deleting a row stops the build until it is
// changed here too. It is smaller than the highest function number, 168, because the numbering has
// gaps, for instance at 16, 23 and 24.
static_assert(kRequestCount == 124, "one row per request function number the driver knows");

// The input a row guarantees its handler: what its size rule and input check let through.
constexpr DWORD GuaranteedInput(const RILREQUEST& row) {
  // Zero is the answer for rows that promise no length. RIL_RULE_INPUT promises a pointer but not
  // a single byte behind it, and RIL_RULE_OUTPUT_ATLEAST speaks only of the output.
  DWORD cb = 0;
  // An exact size is a lower bound as well, so both rules count alike: row 33 guarantees 264 bytes
  // and row 117 at least 284.
  if (row.eRule == RIL_RULE_EXACT || row.eRule == RIL_RULE_ATLEAST) cb = row.cbRule;
  // The larger of the two bounds holds, since a request must pass both tests before its handler
  // runs. Row 36 gets 0 from its size rule and 260 from here. The flash address check adds nothing
  // because it also accepts an empty input, and the terminated text check adds no fixed length.
  if (row.eCheck == RIL_CHECK_MININPUT && row.cbCheck > cb) cb = row.cbCheck;
  return cb;
}

// Runs in the compiler, through the assertion below, so a bad row never reaches a running driver.
// It only says yes or no; after a failed build the conditions have to be gone through by hand for
// the rows that were changed.
constexpr bool RowsAreSound() {
  for (size_t i = 0; i < kRequestCount; ++i) {
    const RILREQUEST& row = kRequests[i];
    // In function order, one row per function.
    if (row.wFunction < 1 || row.wFunction > 168) return false;
    // Strictly rising numbers rule out both a misplaced row and a duplicate, and the binary search
    // in FindRequestRow relies on that. 36 followed by 40 passes; 40 followed by 40, or by 36,
    // fails. The test on i keeps the first row from looking at the one before it.
    if (i > 0 && kRequests[i - 1].wFunction >= row.wFunction) return false;
    // A handler never reads more input than the row lets through.
    if (row.handler.cbMinInput > GuaranteedInput(row)) return false;
    // An executor needs a command; an API id is one of the driver's.
    if (row.pfnExecutor && row.dwAPIID == RIL_APIID_NONE) return false;
    // This bound is what lets MakeExecutorTable use the API id as an array index without a test of
    // its own.
    if (row.dwAPIID != RIL_APIID_NONE && row.dwAPIID >= APIID_TOTAL) return false;
    // Names go straight into log formats and are returned by RequestName and ApiName, so a row
    // without one is not accepted.
    if (row.pszName == nullptr) return false;
    // Rows that queue one API id name one executor.
    for (size_t j = 0; j < i; ++j) {
      // The executor table has one slot per API id, so two rows with different executors would
      // overwrite each other. A row with an executor and one with NULL for the same id clash as
      // well. Rows 105, 160 and 161 share APIID_DEVSPECIFIC and pass because each names
      // CRadio::DevSpecific. Rows without an API id agree too, as the check above forces their
      // executor to be NULL.
      if (kRequests[j].dwAPIID == row.dwAPIID && kRequests[j].pfnExecutor != row.pfnExecutor) return false;
    }
  }
  // Reached only when each row has passed each test against itself, its predecessor and the rows
  // before it.
  return true;
}
// Must stay ahead of kExecutors, whose construction takes these rules for granted. The handler
// part of it compares the minimum input recorded for each handler with what GuaranteedInput works
// out for its row.
static_assert(RowsAreSound(), "request rows in function order, one per function, handlers within their input, "
                              "one executor per API id");

// The array sits in a struct because a C++ function cannot return a bare array by value, and
// MakeExecutorTable has to return it.
struct ExecutorTable {
  // Indexed by API id, not by function number. A NULL slot means that a command with this id can
  // be queued but has nothing to run it.
  PFN_RADIO_EXECUTOR rgpfn[APIID_TOTAL];
};
// Turns the request table around, from rows sorted by function number to a direct lookup by API
// id, so that finding the executor for a queued command costs one array access instead of a
// search.
constexpr ExecutorTable MakeExecutorTable() {
  // The empty braces set every slot to NULL, which is what RequestExecutor reports for ids that no
  // row gives an executor.
  ExecutorTable table{};
  for (const RILREQUEST& row : kRequests) {
    // Rows without an executor are passed over, and this also skips those with RIL_APIID_NONE, so
    // that value is not used as an index. Where several rows share an id they store the same
    // pointer, so their order does not matter.
    if (row.pfnExecutor) table.rgpfn[row.dwAPIID] = row.pfnExecutor;
  }
  return table;
}
// Worked out at compile time and constant from then on, so it can be read from any thread without
// a lock and does not depend on the order in which other globals are initialised.
constexpr ExecutorTable kExecutors = MakeExecutorTable();

// Entries of the driver version record: name, then two numbers.
struct VersionEntry {
  // At most 259 characters reach the record, as its name field is 520 bytes and the last two are
  // kept for the terminator.
  const char16_t* pszName;
  DWORD dwFirst;
  DWORD dwSecond;
};
// The order here is the order in the record, and a reader that goes by position depends on it, so
// entries should not be moved. The two numbers are copied as they stand, for example 4 and 1 for
// the API routines.
const VersionEntry kVersionEntries[] = {
    {u"VersioningEx", 1, 1},       {u"API Routines", 4, 1}, {u"Notification Classes", 1, 1},
    {u"Result Codes", 1, 1},       {u"Notification Codes", 2, 1}, {u"Error Classes", 1, 1},
    {u"Error Codes", 3, 1},
};
// The count is part of the record's layout. Seven entries of 528 bytes after the first 524 bytes
// end at 524 + 3696 = 4220; an eighth would end at 4748, and RIL_DRIVER_VERSION_EX_SIZE would have
// to cover it.
static_assert(sizeof(kVersionEntries) / sizeof(kVersionEntries[0]) == 7, "seven version entries");
// A fixed text that is not asked of the system at run time. It shares the 520-byte limit of the
// entry names, so a longer replacement is cut after 259 characters.
const char16_t kVersionText[] =
    u"Microsoft Windows CE: Major version (0x0005) Minor version (0x0002) Build (17740) (Aug 29 2014 17:37:16)";

void WriteWide(BYTE* pbDest, size_t cbField, const char16_t* pszText) {
  // Stops at the end of the text or one character short of the field. With 520 bytes the last
  // index written is 258 (259 * 2 = 518 is below 520), while 259 would give 520 and ends the loop.
  // No terminator is stored, so the field must have been cleared beforehand, as
  // BuildDriverVersionEx does.
  for (size_t i = 0; pszText[i] && (i + 1) * 2 < cbField; ++i) WriteLE16(pbDest + i * 2, (WORD)pszText[i]);
}

}  // namespace

const RILREQUEST* FindRequestRow(DWORD dwFunction) {
  // The rows are in function order.
  size_t lo = 0;
  // One past the last row, so the range searched is lo up to but not including hi. With 124 rows
  // the loop needs at most seven rounds.
  size_t hi = kRequestCount;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    // Looks for the first row whose number is not below the one asked for. For 16, which has no
    // row, the middles are 62, 31, 15, 7, 11, 9 and 10, and lo ends at index 10, the row of
    // function 17.
    if (kRequests[mid].wFunction < dwFunction) {
      lo = mid + 1;
    } else {
      // The middle row may itself be the answer, so it stays inside the bound instead of being
      // stepped over. The range still shrinks each round, because mid is always below hi.
      hi = mid;
    }
  }
  // The search ends on a neighbour when the number has no row, so it has to be compared once more:
  // 16 lands on 17 and gives NULL. For a number above 168, lo equals the row count, and the bound
  // test must come first to keep the read inside the table.
  return lo < kRequestCount && kRequests[lo].wFunction == dwFunction ? &kRequests[lo] : NULL;
}

// Says whether the request is available at this moment. HandleRequest asks it for each request,
// and a closed row ends in E_NOTIMPL. No row sets both a network type and a feature bit, but if
// one did, both conditions would have to hold.
BOOL IsRequestRowOpen(const RILREQUEST* pRow) {
  if (!pRow) return FALSE;
  // Zero stands for either kind of network. Row 9 is open only while g_dwNetworkType equals
  // NETWORKTYPE_GSM, and row 147 only while it equals NETWORKTYPE_CDMA.
  if (pRow->bNetworkType && g_dwNetworkType.load() != pRow->bNetworkType) return FALSE;
  // Zero means that no feature is needed. The globals are loaded anew on each call and nothing is
  // remembered, so a row opens or closes as soon as they change.
  if (pRow->dwFeature && !(g_dwDriverFeatures.load() & pRow->dwFeature)) return FALSE;
  return TRUE;
}

// Hands out the table itself, not a copy. It is constant and lasts as long as the program, so the
// caller frees nothing. The count may be declined with NULL, but it is the only sign of where the
// rows end, as there is no closing row.
const RILREQUEST* RequestRows(size_t* pcRows) {
  if (pcRows) *pcRows = kRequestCount;
  return kRequests;
}

PFN_RADIO_EXECUTOR RequestExecutor(DWORD dwAPIID) {
  // NULL covers two cases that the caller cannot tell apart: an id outside the driver's range and
  // a known id without an executor. The bound test is needed because the id is used directly as an
  // index.
  return dwAPIID < APIID_TOTAL ? kExecutors.rgpfn[dwAPIID] : NULL;
}

// For log lines. The answer is never NULL, so it can go straight into a format string, and it
// points to constant text that need not be freed. A row that is closed at the moment is still
// named.
const char16_t* RequestName(DWORD dwFunction) {
  const RILREQUEST* pRow = FindRequestRow(dwFunction);
  return pRow ? pRow->pszName : u"Unknown";
}

const char16_t* ApiName(DWORD dwAPIID) {
  // A plain scan from the start, because the rows are sorted by function number and not by API id.
  // Where rows share an id the first one wins; for APIID_DEVSPECIFIC that is row 105, and rows 160
  // and 161 have the same name anyway.
  for (const RILREQUEST& row : kRequests) {
    if (row.dwAPIID == dwAPIID) return row.pszName;
  }
  return u"Unknown";
}

// The common way from a handler to the command queue: the row supplies the API id, options and
// time-out, the caller the data and any further options. It does not ask IsRequestRowOpen or
// repeat the size rule, as HandleRequest does that for requests from a client. Code that calls a
// handler directly therefore has to make sure of both itself.
HRESULT QueueRequest(DWORD dwFunction, DWORD_PTR dwOpenData, const void* pData, DWORD cbData, DWORD dwExtraOptions) {
  const RILREQUEST* pRow = FindRequestRow(dwFunction);
  // Traced before anything is checked, so a refused request shows up in the log as well; hence the
  // test for a missing row here.
  KWLOG_T(u"RILDrv_%s", pRow ? pRow->pszName : u"Unknown");
  CRilInstanceHandle* pHandle = ExtractHandle(dwOpenData);
  // A row can have a handler and still no API id, as rows 129 and 159 do. Such a request cannot be
  // queued and gets E_FAIL here, the same answer as for a null handle or an unknown function.
  if (!pHandle || !pRow || pRow->dwAPIID == RIL_APIID_NONE) return E_FAIL;
  DWORD dwCmdID = 0;
  // The options are joined with OR, so a caller can add to those of the row but not take one away.
  // A request that must go without an option of its row, such as CMDOPT_ALWAYSALLOWED of row 85,
  // cannot be queued through this function. Only row 71 has a time-out other than 0.
  if (!QueueCmdWithTimeout(pHandle, pRow->dwOptions | dwExtraOptions, pRow->dwAPIID, pData, &dwCmdID,
                           pRow->dwTimeout, cbData)) {
    // The reason for the refusal is not passed on: the caller gets the same E_FAIL as for a bad
    // handle.
    return E_FAIL;
  }
  // The id travels as an HRESULT, and HandleRequest writes it into the first four bytes of the
  // client's output. An id of 0x25 reads as success, and failures are the negative values such as
  // E_FAIL (0x80004005), so ids have to stay below 0x80000000.
  return (HRESULT)dwCmdID;
}

// Lays out the size at 0, the version text at 4 and the entries from 524 on. The buffer must hold
// RIL_DRIVER_VERSION_EX_SIZE bytes; nothing is checked here, so HandleRequest compares dwLenOut
// with that size before it calls.
void BuildDriverVersionEx(BYTE* pbRecord) {
  // Must come first: WriteWide stores no terminators and leaves the rest of each field alone, so
  // the zeros written here end the texts and keep old buffer contents out of the record.
  std::memset(pbRecord, 0, RIL_DRIVER_VERSION_EX_SIZE);
  WriteLE32(pbRecord, RIL_DRIVER_VERSION_EX_SIZE);
  WriteWide(pbRecord + 4, 520, kVersionText);
  // 4 bytes of size and 520 bytes of text come before the entries.
  BYTE* pbEntry = pbRecord + 524;
  for (const VersionEntry& entry : kVersionEntries) {
    WriteWide(pbEntry, 520, entry.pszName);
    // The numbers follow the 520-byte name at offsets 520 and 524 of the entry, both low byte
    // first.
    WriteLE32(pbEntry + 520, entry.dwFirst);
    WriteLE32(pbEntry + 524, entry.dwSecond);
    // 520 + 4 + 4 bytes per entry. The entries start at 524, 1052, 1580 and so on up to 3692,
    // which puts the end of the last one at 4220.
    pbEntry += 528;
  }
}

HRESULT RILDrv_GetSerialPortStatistics(DWORD_PTR /*dwOpenData*/, BYTE* /*pbOut*/) {
  // The only effect of the call. The flag is global, so it applies to the whole driver and not
  // just to the instance that asked, and it stays on after the call returns.
  g_bVerboseCmdTrace = TRUE;
  // HandleRequest drops this value and returns FALSE, so a client of function 6 reads E_NOTIMPL;
  // only a direct caller sees E_FAIL. The output buffer is left as it was.
  return E_FAIL;
}

namespace {

// A request this driver does not serve: its name, then the name with the answer.
HRESULT NotImplemented(LPCWSTR pszName) {
  // Two trace lines, so that the log shows the request arriving as well as its answer. Neither the
  // instance nor the command queue is touched, so no response follows later.
  KWLOG_T(u"%s", pszName);
  KWLOG_T(u"%s : E_NOTIMPL", pszName);
  // The same value that RIL_IOControl writes for a code without a handler, so a client cannot tell
  // the two apart.
  return E_NOTIMPL;
}

}  // namespace

// Row 46 names this as its handler, so the answer takes the normal path through HandleRequest and
// the call itself succeeds. The row has no API id, since nothing is queued.
HRESULT RILDrv_GetAudioDevices(DWORD_PTR /*dwOpenData*/) { return NotImplemented(u"RILDrv_GetAudioDevices"); }

// Row 108 still applies its size rule first: an input of exactly 4 bytes reaches this answer,
// while any other length makes the whole call fail without one.
HRESULT RILDrv_SetHideConnectedIdStatus(DWORD_PTR /*dwOpenData*/, DWORD /*dwStatus*/) {
  return NotImplemented(u"RILDrv_SetHideConnectedIdStatus");
}

// This function and the three after it have no row in kRequests, so they are reached by a direct
// call and not through a request code. Their arguments are ignored.
HRESULT RILDrv_SetDTMFMonitoring(DWORD_PTR /*dwOpenData*/, BOOL /*fOn*/) {
  return NotImplemented(u"RILDrv_SetDTMFMonitoring");
}

HRESULT RILDrv_FetchSimToolkitCmd(DWORD_PTR /*dwOpenData*/) { return NotImplemented(u"RILDrv_FetchSimToolkitCmd"); }

// No call is looked up, so the answer is the same for a call id that does not exist.
HRESULT RILDrv_GetCCBSStatus(DWORD_PTR /*dwOpenData*/, DWORD /*dwCallId*/) {
  return NotImplemented(u"RILDrv_GetCCBSStatus");
}

HRESULT RILDrv_ClearCCBSRegistration(DWORD_PTR /*dwOpenData*/, DWORD /*dwCCBSIndex*/) {
  return NotImplemented(u"RILDrv_ClearCCBSRegistration");
}
