// The functions of the outside modem API library OrloApi, as tables.
//
// One place names every function, its parameter list and the CVekOrloDll
// member or method that reaches it. The binding class, its name table, the
// simulated OrloApi module and the tests are all generated from these lists, so
// that a function cannot be bound under one name and exported under another.
//
// ORLO_BOUND_FUNCTIONS(X): the 199 functions held in pointer members of each
//   CVekOrloDll object, in member order: X(OrloName, Member, (parameter types)).
// ORLO_REGISTRATION_FUNCTIONS(X): the 25 callback-registration functions held
//   in static members: X(Method, OrloName, StaticMember, (parameter types), Log).
// VEK_FORWARDERS(X): the methods that forward to one bound function with their
//   own arguments unchanged: X(Method, OrloName, (parameter types), Log).
//   CUSTOM rows are written by hand (they log more); every other row is
//   generated. The basic-audio methods, StartDataSession and GetWirelessTech
//   build their calls themselves and are not in this list.
//
// Log kinds of a forwarder: NONE; CALL (the method's name before the call);
// FAILED ("<method> returns status = %d" for a non-zero status); FAILED_U
// ("<method> returns uStatus = %d"); OUTSIDE_FAILED (as FAILED, but only when
// the function was called); UNBOUND ("<member> = NULL" when the member is
// empty). Of a registration method: NONE; SESSION ("Calling <member> = 0x%x
// return status = %d" for a non-zero status); ALWAYS ("<method> %d" after every
// call); NULLMEMBER ("<member> is NULL!" when the member is empty).
#pragma once

#include "vekorlorecords.h"
#include "vekxmacro.h"

// Feeds the enum, the name array and the count checks below, so a row's position here is also its
// index: QCWWANConnect is 0, QCWWANDisconnect 1, and the last row, VekM2MAV_AudioPlayTone, 198.
// Inserting or moving a row renumbers all that follow it. The parameter types stay inside one pair
// of parentheses so that their commas do not split the macro argument. Section notes must use the
// block form: the backslashes join the rows into one line, and a line comment would swallow the
// rest of the table. Member names do not always mirror the function, as with GetWaitingMsgInfo and
// mpFnGetWaitingMsg.
#define ORLO_BOUND_FUNCTIONS(X)                                                                                   \
  /* Connection */                                                                                                \
  X(QCWWANConnect, mpFnConnect, ())                                                                               \
  X(QCWWANDisconnect, mpFnDisconnect, ())                                                                         \
  X(QCWWANGetConnectedDeviceID, mpFnGetConnectedDeviceID, (ULONG, CHAR*))                                         \
  /* Basic audio */                                                                                               \
  X(AudioSetProfile, mpFnSetAudioProfile, (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*))                                    \
  X(AudioGetProfile, mpFnGetAudioProfile, (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*))                                    \
  X(AudioSetAudioPath, mpFnSetAudioPath,                                                                          \
    (BYTE*, BYTE*, BYTE*, WORD*, WORD*, WORD*, WORD*, ULONG*, WORD*, WORD*, WORD*, ULONG*, WORD*, BYTE*, BYTE*))   \
  X(AudioGetPathByte, mpFnGetAudioPathByte, (BYTE, BYTE, BYTE*))                                                  \
  X(AudioGetPathWord, mpFnGetAudioPathWord, (BYTE, BYTE, WORD*))                                                  \
  X(AudioGetPathPCMFilter, mpFnGetAudioPathPCMFilter, (BYTE, BYTE, WORD*, WORD*, ULONG*, WORD*))                  \
  X(AudioSetVolTLBConfig, mpFnSetVolTLBConfig, (BYTE, BYTE, BYTE*, BYTE, WORD*, WORD*))                           \
  X(AudioPlayAudioTone, mpFnPlayAudioTone, (BYTE, BYTE*))                                                         \
  /* USSD and barring password */                                                                                 \
  X(OrigUSSD, mpFnOrigUSSD, (USSInfo*, WORD*, alphaIDInfo*, USSInfo*, BYTE*, BYTE*, ccSUPSType*))                 \
  X(AnsUSSD, mpFnAnsUSSD, (USSInfo*))                                                                             \
  X(AbortsUSSD, mpFnAbortsUSSD, ())                                                                               \
  X(SetCallBarringPassword, mpFnSetCallBarringPassword,                                                           \
    (callBarringPwd*, WORD*, alphaIDInfo*, BYTE*, BYTE*, ccSUPSType*))                                            \
  /* Firmware image preference */                                                                                 \
  X(GetImagesPreference, mpFnGetImagesPreference, (ULONG*, BYTE*))                                                \
  X(SetImagesPreference, mpFnSetImagesPreference, (ULONG, BYTE*, ULONG, BYTE, ULONG*, BYTE*))                     \
  /* Voice calls and supplementary services */                                                                    \
  X(DialCall, mpFnDialCall, (tDialReqParam*, BYTE*, alphaIDInfo*, BYTE*, ccSUPSType*))                            \
  X(AnswerCall, mpFnAnswerCall, (BYTE*, BYTE*))                                                                   \
  X(EndCall, mpFnEndCall, (BYTE*, BYTE*))                                                                         \
  X(ManageCalls, mpFnManageCalls, (BYTE*, BYTE*, WORD*))                                                          \
  X(GetCLIR, mpFnGetCLIR, (statusResp*, WORD*, alphaIDInfo*, BYTE*, BYTE*, ccSUPSType*))                          \
  X(GetCallWaiting, mpFnGetCallWaiting, (BYTE*, BYTE*, WORD*, alphaIDInfo*, BYTE*, BYTE*, ccSUPSType*))           \
  X(SetSupsService, mpFnSetSupsService, (voiceSetSUPSServiceReq*, WORD*, alphaIDInfo*, BYTE*, BYTE*, ccSUPSType*)) \
  X(GetCallBarring, mpFnGetCallBarring, (BYTE*, BYTE*, BYTE*, WORD*, alphaIDInfo*, BYTE*, BYTE*, ccSUPSType*))    \
  X(GetCallForwarding, mpFnGetCallForwarding,                                                                     \
    (BYTE*, BYTE*, getCallFWInfo*, BYTE*, alphaIDInfo*, BYTE*, BYTE*, ccSUPSType*, getExtCallFWInfo*))            \
  X(GetAllCallInfo, mpFnGetAllCallInfo,                                                                           \
    (arrCallInfo*, arrRemotePartyNum*, arrRemotePartyName*, arrAlertingType*, arrUUSInfo*, arrSvcOption*, BYTE*,  \
     BYTE*, arrCallEndReason*, arrAlphaIDInfo*, arrPeerNumInfo*, arrDiagInfo*, arrPeerNumInfo*, arrPeerNumInfo*,  \
     arrAlertingPattern*))                                                                                        \
  X(SendFlash, mpFnSendFlash, (BYTE*, CHAR*, BYTE*, BYTE*))                                                       \
  X(StartContDTMF, mpFnStartContDTMF, (BYTE*, BYTE*, BYTE*))                                                      \
  X(StopContDTMF, mpFnStopContDTMF, (BYTE*, BYTE*))                                                               \
  X(GetWaitingMsgInfo, mpFnGetWaitingMsg, (waitingMsgInfo*))                                                      \
  /* Packet data and Mobile IP */                                                                                 \
  X(GetSessionState, mpFnGetSessionState, (ULONG*))                                                               \
  X(GetDormancyState, mpFnGetDormancyState, (ULONG*))                                                             \
  X(GetDunCallInfo, mpFnGetDunCallInfo,                                                                           \
    (ULONG*, BYTE*, BYTE*, ULONG*, BYTE*, BYTE*, BYTE*, BYTE*, ULONGLONG*, WORD*, ULONGLONG*, ULONGLONG*, BYTE*,   \
     BYTE*, ULONG*, ULONG*, ULONG*, ULONG*, ULONGLONG*, ULONGLONG*, ULONGLONG*, BYTE*))                           \
  X(StartDataSession2, mpFnStartDataSession2,                                                                     \
    (ULONG*, ULONG*, ULONG*, ULONG*, ULONG*, CHAR*, ULONG*, ULONG*, CHAR*, CHAR*, ULONG*, ULONG*))                 \
  X(StopDataSession, mpFnStopDataSession, (ULONG))                                                                \
  X(GetIPAddress, mpFnGetIPAddress, (ULONG*))                                                                     \
  X(GetPacketStatus, mpFnGetPacketStatus, (ULONG*, ULONG*, ULONG*, ULONG*, ULONG*, ULONG*))                       \
  X(SetMobileIP, mpFnSetMobileIP, (ULONG))                                                                        \
  X(GetMobileIP, mpFnGetMobileIP, (ULONG*))                                                                       \
  X(SetActiveMobileIPProfile, mpFnSetActiveMobileIPProfile, (CHAR*, BYTE))                                        \
  X(GetActiveMobileIPProfile, mpFnGetActiveMobileIPProfile, (BYTE*))                                              \
  X(SetMobileIPProfile, mpFnSetMobileIPProfile,                                                                   \
    (CHAR*, BYTE, BYTE*, ULONG*, ULONG*, ULONG*, BYTE*, CHAR*, ULONG*, ULONG*, CHAR*, CHAR*))                     \
  X(GetMobileIPProfile, mpFnGetMobileIPProfile,                                                                   \
    (BYTE, BYTE*, ULONG*, ULONG*, ULONG*, BYTE*, BYTE, CHAR*, ULONG*, ULONG*))                                    \
  X(SetMobileIPParameters, mpFnSetMobileIPParameters, (CHAR*, ULONG*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*))  \
  X(GetMobileIPParameters, mpFnGetMobileIPParameters, (ULONG*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*))         \
  X(GetLastMobileIPError, mpFnGetLastMobileIPError, (ULONG*))                                                     \
  X(GetAutoConnect, mpFnGetAutoConnect, (ULONG*))                                                                 \
  X(SetAutoConnect, mpFnSetAutoConnect, (ULONG))                                                                  \
  X(SetDefaultProfile, mpFnSetDefaultProfile,                                                                     \
    (ULONG, ULONG*, ULONG*, ULONG*, ULONG*, ULONG*, CHAR*, CHAR*, CHAR*, CHAR*))                                   \
  X(GetDefaultProfile, mpFnGetDefaultProfile,                                                                     \
    (ULONG, ULONG*, ULONG*, ULONG*, ULONG*, ULONG*, BYTE, CHAR*, BYTE, CHAR*, BYTE, CHAR*))                       \
  X(GetByteTotals, mpFnGetByteTotals, (ULONG*, ULONG*))                                                           \
  /* Network */                                                                                                   \
  X(GetRFInfo, mpFnGetRFInfo, (BYTE*, BYTE*))                                                                     \
  X(PerformNetworkScan, mpFnPerformNetworkScan, (BYTE*, BYTE*))                                                   \
  X(PerformNetworkRATScan, mpFnPerformNetworkRATScan, (BYTE*, BYTE*, BYTE*, BYTE*))                               \
  X(InitiateNetworkRegistration, mpFnInitiateNetworkRegistration, (ULONG, WORD, WORD, ULONG))                     \
  X(InitiateDomainAttach, mpFnInitiateDomainAttach, (ULONG))                                                      \
  X(GetNetworkPreference, mpFnGetNetworkPreference, (ULONG*, ULONG*, ULONG*))                                     \
  X(SetNetworkPreference, mpFnSetNetworkPreference, (ULONG, ULONG))                                               \
  /* CDMA provisioning and device state */                                                                        \
  X(SetCDMANetworkParameters, mpFnSetCDMANetworkParameters, (CHAR*, BYTE*, BYTE*, ULONG*, ULONG*, ULONG*, ULONG*)) \
  X(GetCDMANetworkParameters, mpFnGetCDMANetworkParameters,                                                       \
    (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, ULONG*, ULONG*, ULONG*, ULONG*))                            \
  X(GetACCOLC, mpFnGetACCOLC, (BYTE*))                                                                            \
  X(SetACCOLC, mpFnSetACCOLC, (CHAR*, BYTE))                                                                      \
  X(GetANAAAAuthenticationStatus, mpFnGetANAAAAuthenticationStatus, (ULONG*))                                     \
  X(GetDeviceCapabilities, mpFnGetDeviceCapabilities, (ULONG*, ULONG*, ULONG*, ULONG*, ULONG*, BYTE*))            \
  X(GetFirmwareRevisions, mpFnGetFirmwareRevisions, (BYTE, CHAR*, BYTE, CHAR*, BYTE, CHAR*))                      \
  X(GetPRLVersion, mpFnGetPRLVersion, (WORD*))                                                                    \
  X(Set3Gpp2SubscriptionInfo, mpFnSet3Gpp2SubscriptionInfo, (BYTE*, MinBasedImsi*, TrueImsi*, BYTE*, BYTE*))      \
  X(Get3Gpp2SubscriptionInfo, mpFnGet3Gpp2SubscriptionInfo, (BYTE*, MinBasedImsi*, TrueImsi*, BYTE*, BYTE*))      \
  X(GetERIFile, mpFnGetERIFile, (ULONG*, BYTE*))                                                                  \
  X(ActivateManual, mpFnActivateManual, (CHAR*, WORD, CHAR*, CHAR*, ULONG, BYTE*, CHAR*, CHAR*))                  \
  X(GetPower, mpFnGetPower, (ULONG*))                                                                             \
  X(GetOfflineReason, mpFnGetOfflineReason, (ULONG*, ULONG*))                                                     \
  X(GetNetworkTime, mpFnGetNetworkTime, (ULONGLONG*, ULONG*))                                                     \
  X(ValidateSPC, mpFnValidateSPC, (CHAR*))                                                                        \
  /* SMS */                                                                                                       \
  X(DeleteSMS, mpFnDeleteSMS, (ULONG, ULONG*, ULONG*))                                                            \
  X(GetSMSList, mpFnGetSMSList, (ULONG, ULONG*, ULONG*, BYTE*))                                                   \
  X(GetSMS, mpFnGetSMS, (ULONG, ULONG, ULONG*, ULONG*, ULONG*, BYTE*))                                            \
  X(ModifySMSStatus, mpFnModifySMSStatus, (ULONG, ULONG, ULONG))                                                  \
  X(SaveSMS, mpFnSaveSMS, (ULONG, ULONG, ULONG, BYTE*, ULONG*))                                                   \
  X(SendSMS, mpFnSendSMS, (ULONG, ULONG, BYTE*, BYTE, ULONG*))                                                    \
  X(GetSMSCAddress, mpFnGetSMSCAddress, (BYTE, CHAR*, BYTE, CHAR*))                                               \
  X(SetSMSCAddress, mpFnSetSMSCAddress, (CHAR*, CHAR*))                                                           \
  X(SetSMSProtocol, mpFnSetSMSProtocol, (BYTE))                                                                   \
  X(SetRoutes, mpFnSetRoutes, (ULONG, BYTE*))                                                                     \
  X(SetBroadcastActivation, mpFnSetBroadcastActivation, (BYTE, BYTE))                                             \
  /* Card security through the device-management service */                                                      \
  X(DMSUIMSetPINProtection, mpFnDMSUIMSetPINProtection, (ULONG, ULONG, CHAR*, ULONG*, ULONG*))                    \
  X(DMSUIMVerifyPIN, mpFnDMSUIMVerifyPIN, (ULONG, CHAR*, ULONG*, ULONG*))                                         \
  X(DMSUIMUnblockPIN, mpFnDMSUIMUnblockPIN, (ULONG, CHAR*, CHAR*, ULONG*, ULONG*))                                \
  X(DMSUIMChangePIN, mpFnDMSUIMChangePIN, (ULONG, CHAR*, CHAR*, ULONG*, ULONG*))                                  \
  X(DMSUIMGetPINStatus, mpFnDMSUIMGetPINStatus, (ULONG, ULONG*, ULONG*, ULONG*))                                  \
  X(DMSUIMGetICCID, mpFnDMSUIMGetICCID, (BYTE, CHAR*))                                                            \
  X(DMSUIMGetControlKeyStatus, mpFnDMSUIMGetControlKeyStatus, (ULONG, ULONG*, ULONG*, ULONG*))                    \
  X(DMSUIMSetControlKeyProtection, mpFnDMSUIMSetControlKeyProtection, (ULONG, ULONG, CHAR*, ULONG*))              \
  X(DMSUIMUnblockControlKey, mpFnDMSUIMUnblockControlKey, (ULONG, CHAR*, ULONG*))                                 \
  /* Card security through the card service */                                                                    \
  X(UIMGetCardStatus, mpFnUIMGetCardStatus, (INT*, QMI_UIM_GET_CARD_STATUS_RESP*))                                \
  X(UIMVerifyPIN, mpFnUIMVerifyPIN,                                                                               \
    (QMI_UIM_VERIFY_PIN_REQ_SESSION_INFORMATION*, QMI_UIM_VERIFY_PIN_REQ_VERIFY_PIN*,                             \
     QMI_UIM_VERIFY_PIN_RESP_RETRIES_REMAINING*))                                                                 \
  X(UIMUnblockPIN, mpFnUIMUnblockPIN,                                                                             \
    (QMI_UIM_UNBLOCK_PIN_REQ_SESSION_INFORMATION*, QMI_UIM_UNBLOCK_PIN_REQ_UNBLOCK_PIN*,                          \
     QMI_UIM_UNBLOCK_PIN_RESP_RETRIES_REMAINING*))                                                                \
  X(UIMSetPINProtection, mpFnUIMSetPINProtection,                                                                 \
    (QMI_UIM_SET_PIN_PROTECTION_REQ_SESSION_INFORMATION*, QMI_UIM_SET_PIN_PROTECTION_REQ_SET_PIN_PROTECTION*,     \
     QMI_UIM_SET_PIN_PROTECTION_RESP_RETRIES_REMAINING*))                                                         \
  X(UIMChangePIN, mpFnUIMChangePIN,                                                                               \
    (QMI_UIM_CHANGE_PIN_REQ_SESSION_INFORMATION*, QMI_UIM_CHANGE_PIN_REQ_CHANGE_PIN*,                             \
     QMI_UIM_CHANGE_PIN_RESP_RETRIES_REMAINING*))                                                                 \
  /* Factory reset */                                                                                             \
  X(ResetToFactoryDefaults, mpFnResetToFactoryDefaults, (CHAR*))                                                  \
  /* Position determination */                                                                                    \
  X(GetPDSState, mpFnGetPDSState, (ULONG*, ULONG*))                                                               \
  X(SetPDSState, mpFnSetPDSState, (ULONG))                                                                        \
  X(PDSInjectTimeReference, mpFnPDSInjectTimeReference, (ULONGLONG, WORD))                                        \
  X(GetPDSDefaults, mpFnGetPDSDefaults, (ULONG*, BYTE*, ULONG*, ULONG*))                                          \
  X(SetPDSDefaults, mpFnSetPDSDefaults, (ULONG, BYTE, ULONG, ULONG))                                              \
  X(GetXTRAAutomaticDownload, mpFnGetXTRAAutomaticDownload, (ULONG*, WORD*))                                      \
  X(SetXTRAAutomaticDownload, mpFnSetXTRAAutomaticDownload, (ULONG, WORD))                                        \
  X(GetXTRANetwork, mpFnGetXTRANetwork, (ULONG*))                                                                 \
  X(SetXTRANetwork, mpFnSetXTRANetwork, (ULONG))                                                                  \
  X(GetXTRAValidity, mpFnGetXTRAValidity, (WORD*, WORD*, WORD*))                                                  \
  X(SetXTRAValidity, mpFnSetXTRAValidity, (WORD, WORD, WORD))                                                     \
  X(SetNMEAConfig, mpFnSetNMEAConfig, (BYTE, BYTE, BYTE, WORD*))                                                  \
  X(GetNMEAConfig, mpFnGetNMEAConfig, (BYTE*, BYTE*, BYTE*, WORD*))                                               \
  X(SetXTRAEmbeddedClient, mpFnSetXTRAEmbeddedClient, (BYTE, BYTE))                                               \
  X(ForceXTRADownload, mpFnForceXTRADownload, ())                                                                 \
  X(GetAGPSConfig, mpFnGetAGPSConfig, (ULONG*, ULONG*))                                                           \
  X(SetAGPSConfig, mpFnSetAGPSConfig, (ULONG, ULONG))                                                             \
  X(GetServiceAutomaticTracking, mpFnGetServiceAutomaticTracking, (ULONG*))                                       \
  X(SetServiceAutomaticTracking, mpFnSetServiceAutomaticTracking, (ULONG))                                        \
  X(GetPortAutomaticTracking, mpFnGetPortAutomaticTracking, (ULONG*))                                             \
  X(SetPortAutomaticTracking, mpFnSetPortAutomaticTracking, (ULONG))                                              \
  X(ResetPDSData, mpFnResetPDSData, (ULONG*, ULONG*))                                                             \
  /* Phonebook */                                                                                                 \
  X(GetPhonebookCapabilities, mpFnGetPhonebookCapabilities, (BYTE*, WORD*, WORD*, WORD*, BYTE*, BYTE*))           \
  X(ReadPhonebookRecords, mpFnReadPhonebookRecords, (BYTE*, WORD*, WORD*, WORD*, WORD*))                          \
  X(WritePhonebookRecord, mpFnWritePhonebookRecord, (BYTE*, WORD*, WORD*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*)) \
  X(DeletePhonebookRecord, mpFnDeletePhonebookRecord, (BYTE*, WORD*, WORD*))                                      \
  /* Bearer, signal and serving network */                                                                        \
  X(GetDataBearerTechnology, mpFnGetDataBearerTechnology, (ULONG*))                                               \
  X(GetSessionDuration, mpFnGetSessionDuration, (ULONGLONG*))                                                     \
  X(GetSignalStrengths, mpFnGetSignalStrengths, (ULONG*, INT8*, ULONG*))                                          \
  X(GetServingNetworkCapabilities, mpFnGetServingNetworkCapabilities, (BYTE*, BYTE*))                             \
  X(GetConnectionRate, mpFnGetConnectionRate, (ULONG*, ULONG*, ULONG*, ULONG*))                                   \
  X(GetServingNetwork, mpFnGetServingNetwork,                                                                     \
    (ULONG*, ULONG*, ULONG*, ULONG*, BYTE*, BYTE*, ULONG*, WORD*, WORD*, BYTE, CHAR*))                            \
  X(GetHomeNetwork, mpFnGetHomeNetwork, (WORD*, WORD*, BYTE, CHAR*, WORD*, WORD*))                                \
  /* Device identity, firmware, power and activation */                                                           \
  X(GetFirmwareRevision, mpFnGetFirmwareRevision, (BYTE, CHAR*))                                                  \
  X(GetFirmwareInfo, mpFnGetFirmwareInfo, (ULONG*, ULONG*, ULONG*, ULONG*, ULONG*))                               \
  X(VekGetTpkPkgsInfo, mpFnGetTpkPkgsInfo,                                                                        \
    (WORD*, BYTE*, WORD*, BYTE*, WORD*, BYTE*, WORD*, BYTE*, WORD*, BYTE*, WORD*, BYTE*, WORD*, BYTE*))           \
  X(GetManufacturer, mpFnGetManufacturer, (BYTE, CHAR*))                                                          \
  X(GetModelID, mpFnGetModelID, (BYTE, CHAR*))                                                                    \
  X(GetHardwareRevision, mpFnGetHardwareRevision, (BYTE, CHAR*))                                                  \
  X(GetVoiceNumber, mpFnGetVoiceNumber, (BYTE, CHAR*, BYTE, CHAR*))                                               \
  X(GetSerialNumbers, mpFnGetSerialNumbers, (BYTE, CHAR*, BYTE, CHAR*, BYTE, CHAR*))                              \
  X(GetIMSI, mpFnGetIMSI, (BYTE, CHAR*))                                                                          \
  X(UpgradeFirmware2kW, mpFnUpgradeFirmware, (WORD*))                                                             \
  X(GetImageStoreW, mpFnGetImageStore, (WORD, WORD*))                                                             \
  X(GetImageInfoW, mpFnGetImageInfo, (const WORD*, ULONG*, ULONG*, ULONG*, ULONG*, ULONG*))                       \
  X(VekSetDeviceRemovalCallback, mpFnSetDeviceRemovalCallback, (tFNDeviceRemoval))                                \
  X(SetPower, mpFnSetPower, (ULONG))                                                                              \
  X(ActivateAutomatic, mpFnActivateAutomatic, (CHAR*))                                                            \
  X(GetActivationState, mpFnGetActivationState, (ULONG*))                                                         \
  /* OMA-DM */                                                                                                    \
  X(OMADMGetFeatureSettings, mpFnOMADMGetFeatureSettings, (ULONG*, ULONG*))                                       \
  X(OMADMGetSessionInfo, mpFnOMADMGetSessionInfo, (ULONG*, ULONG*, ULONG*, BYTE*, WORD*, WORD*))                  \
  X(OMADMSetProvisioningFeature, mpFnOMADMSetProvisioningFeature, (ULONG))                                        \
  X(OMADMSetPRLUpdateFeature, mpFnOMADMSetPRLUpdateFeature, (ULONG))                                              \
  X(OMADMStartSession, mpFnOMADMStartSession, (ULONG))                                                            \
  X(OMADMCancelSession, mpFnOMADMCancelSession, ())                                                               \
  X(OMADMGetPendingNIA, mpFnOMADMGetPendingNIA, (ULONG*, WORD*))                                                  \
  X(OMADMSendSelection, mpFnOMADMSendSelection, (ULONG, WORD))                                                    \
  /* IP configuration, card mode and cell location */                                                             \
  X(GetIPConfiguration, mpFnGetIPConfiguration, (ULONG*, ULONG*, ULONG*, ULONG*, ULONG*))                         \
  X(GetRTREConfig, mpFnGetRTREConfig, (BYTE*, BYTE*))                                                             \
  X(GetCellLocationInfo, mpFnGetCellLocationInfoMsg, (geranCellInfo*, umtsCellInfo*, cdmaCellInfo*, ULONG*))      \
  /* OMA extensions */                                                                                            \
  X(VEKOMAEXSetEventReport, mpFnOMAEXSetEventReport, ())                                                          \
  X(VEKOMAEXSessionStart, mpFnOMAEXSessionStart, (BYTE*))                                                         \
  X(VEKOMAEXSessionCancel, mpFnOMAEXSessionCancel, ())                                                            \
  X(VEKOMAEXSelection, mpFnOMAEXSelection, (BYTE*))                                                               \
  X(VEKOMAEXGetSettings, mpFnOMAEXGetSettings, (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*))                        \
  X(VEKOMAEXSetSettings, mpFnOMAEXSetSettings, (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*))                        \
  X(VEKOMAEXSessionGetInfo, mpFnOMAEXSessionGetInfo, (omaSessionInfo*))                                           \
  X(VEKOMAEXInitApi, mpFnOMAEXInitApi, ())                                                                        \
  X(VEKOMAEXShutdownApi, mpFnOMAEXShutdownApi, ())                                                                \
  /* Module audio of the M2M family */                                                                            \
  X(VekM2MAV_AudioGetProfile, mpFnM2MAudioGetProfile, (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*))          \
  X(VekM2MAV_AudioSetProfile, mpFnM2MAudioSetProfile, (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*))                 \
  X(VekM2MAV_AudioGetVolume, mpFnM2MAudioGetVolume, (BYTE*, BYTE*, BYTE*))                                        \
  X(VekM2MAV_AudioSetVolume, mpFnM2MAudioSetVolume, (BYTE*, BYTE*, BYTE*))                                        \
  X(VekM2MAV_AudioGetAVMute, mpFnM2MAudioGetAVMute, (BYTE*, BYTE*, BYTE*, BYTE*))                                 \
  X(VekM2MAV_AudioSetAVMute, mpFnM2MAudioSetAVMute, (BYTE*, BYTE*, BYTE*, BYTE*))                                 \
  X(VekM2MAV_AudioSetAVCFG, mpFnM2MAudioSetAVCFG, (BYTE*, BYTE*, BYTE*, PIFACETable*))                            \
  X(VekM2MAV_AudioGetAVCFG, mpFnM2MAudioGetAVCFG, (AudioConfig*, BYTE*))                                          \
  X(VekM2MAV_AudioNVDef, mpFnM2MAudioNVDef, ())                                                                   \
  X(VekM2MAV_AudioSetLPBK, mpFnM2MAudioSetLPBK, (BYTE*))                                                          \
  X(VekM2MAV_AudioGetSpeakerGain, mpFnM2MAudioGetSpeakerGain, (BYTE*, WORD*))                                     \
  X(VekM2MAV_AudioSetSpeakerGain, mpFnM2MAudioSetSpeakerGain, (BYTE*, WORD*))                                     \
  X(VekM2MAV_AudioGetSTG, mpFnM2MAudioGetSTG, (BYTE*, WORD*))                                                     \
  X(VekM2MAV_AudioSetSTG, mpFnM2MAudioSetSTG, (BYTE*, WORD*))                                                     \
  X(VekM2MAV_AudioGetTxVolume, mpFnM2MAudioGetTxVolume, (BYTE*, WORD*))                                           \
  X(VekM2MAV_AudioSetTxVolume, mpFnM2MAudioSetTxVolume, (BYTE*, WORD*))                                           \
  X(VekM2MAV_AudioGetMicGain, mpFnM2MAudioGetMicGain, (BYTE*, WORD*))                                             \
  X(VekM2MAV_AudioSetMicGain, mpFnM2MAudioSetMicGain, (BYTE*, WORD*))                                             \
  X(VekM2MAV_AudioGetVolDB, mpFnM2MAudioGetVolDB, (BYTE*, BYTE*, BYTE*, WORD*))                                   \
  X(VekM2MAV_AudioSetVolDB, mpFnM2MAudioSetVolDB, (BYTE*, BYTE*, BYTE*, WORD*))                                   \
  X(VekM2MAV_AudioGetAVTXG, mpFnM2MAudioGetAVTXG, (BYTE*, WORD*))                                                 \
  X(VekM2MAV_AudioSetAVTXG, mpFnM2MAudioSetAVTXG, (BYTE*, WORD*))                                                 \
  X(VekM2MAV_AudioGetAVRXG, mpFnM2MAudioGetAVRXG, (BYTE*, WORD*))                                                 \
  X(VekM2MAV_AudioSetAVRXG, mpFnM2MAudioSetAVRXG, (BYTE*, WORD*))                                                 \
  X(VekM2MAV_AudioGetAVEC, mpFnM2MAudioGetAVEC, (BYTE*, BYTE*))                                                   \
  X(VekM2MAV_AudioSetAVEC, mpFnM2MAudioSetAVEC, (BYTE*, BYTE*))                                                   \
  X(VekM2MAV_AudioGetAVNS, mpFnM2MAudioGetAVNS, (BYTE*, BYTE*))                                                   \
  X(VekM2MAV_AudioSetAVNS, mpFnM2MAudioSetAVNS, (BYTE*, BYTE*))                                                   \
  X(VekM2MAV_AudioPlayTone, mpFnM2MAudioPlayTone, (BYTE*, BYTE*, WORD*))

// The argument order differs from the bound table: the method comes first and the library function
// second, so a helper written for one list cannot serve the other. The three names can diverge
// within a row, as in SetVoiceMessageCB, SetMsgWaitingCallback and mpFNSetVoiceMsgCB; look a
// function up by its second column. SetSessionStateCallback must stay the first row, because a
// check below uses it to mark where this group starts. Signal strength and byte totals take
// further arguments after the callback. VekSetDeviceRemovalCallback also takes a callback but is
// held per object, so its row is in the bound table.
#define ORLO_REGISTRATION_FUNCTIONS(X)                                                                                \
  X(SetSessionStateCB, SetSessionStateCallback, mpFNSetSessionStateCB, (tFNSessionState), SESSION)                    \
  X(SetDataBearerCB, SetDataBearerCallback, mpFNSetDataBearerCB, (tFNDataBearer), NONE)                               \
  X(SetDormancyStatusCB, SetDormancyStatusCallback, mpFNSetDormancyStatusCB, (tFNDormancyStatus), NONE)               \
  X(SetMobileIPStatusCB, SetMobileIPStatusCallback, mpFNSetMobileIPStatusCB, (tFNMobileIPStatus), NONE)               \
  X(SetActivationStatusCB, SetActivationStatusCallback, mpFNSetActivationStatusCB, (tFNActivationStatus), NONE)       \
  X(SetPowerCB, SetPowerCallback, mpFNSetPowerCB, (tFNPower), NONE)                                                   \
  X(SetRoamingIndicatorCB, SetRoamingIndicatorCallback, mpFNSetRoamingIndicatorCB, (tFNRoamingIndicator), NONE)       \
  X(SetSignalStrengthCB, SetSignalStrengthCallback, mpFNSetSignalStrengthCB, (tFNSignalStrength, BYTE, INT8*), NONE)  \
  X(SetRFInfoCB, SetRFInfoCallback, mpFNSetRFInfoCB, (tFNRFInfo), NONE)                                               \
  X(SetNewSMSCB, SetNewSMSCallback, mpFNSetNewSMSCB, (tFNNewSMS), NONE)                                               \
  X(SetNewSMSCBCB, SetNewSMSCBCallback, mpFNSetNewSMSCBCB, (tFNNewSMSBroadcast), NONE)                                \
  X(SetVoiceMessageCB, SetMsgWaitingCallback, mpFNSetVoiceMsgCB, (tFNMsgWaiting), ALWAYS)                             \
  X(SetDataCapsCB, SetDataCapabilitiesCallback, mpFNSetDataCapabilitiesCB, (tFNDataCapabilities), NONE)               \
  X(SetByteTotalsCB, SetByteTotalsCallback, mpFNSetByteTotalsCB, (tFNByteTotals, BYTE), NONE)                         \
  X(SetOMADMStateCB, SetOMADMStateCallback, mpFNSetOMADMStateCB, (tFNOMADMState), NONE)                               \
  X(SetOMADMAlertCB, SetOMADMAlertCallback, mpFNSetOMADMNIAlertCB, (tFNOMADMAlert), NONE)                             \
  X(SetCallInfoCB, SetCallInfoCallback, mpFNSetCallInfoCB, (tFNCallInfo), NONE)                                       \
  X(SetInfoRecCB, SetInfoRecCallback, mpFNSetInfoRecCB, (tFNInfoRec), NONE)                                           \
  X(SetUSSDInfoCB, SetUSSDNotificationCallback, mpFNSetUSSDInfoCB, (tFNUSSDInfo), NONE)                               \
  X(SetPhonebookRecordReadCB, SetPhonebookRecordReadCallback, mpFNSetPhonebookRecordReadCB,                           \
    (tFNPhonebookRecordRead), NONE)                                                                                   \
  X(SetAllPbInitDoneCB, SetAllPhonebookInitDoneCallback, mpFNSetAllPbInitDoneCB, (tFNAllPhonebookInitDone),           \
    NULLMEMBER)                                                                                                       \
  X(SetEmergencyListCB, SetEmergencyListCallback, mpFNSetEmergencyListCB, (tFNEmergencyList), NULLMEMBER)             \
  X(SetNITZCB, SetNetworkTimeCallback, mpFNSetNITZCB, (tFNNetworkTime), NONE)                                         \
  X(SetEmergencyModeCB, SetSystemSelectionPrefCallback, mpFNSetEmergencyModeCB, (tFNSystemSelectionPref), NONE)       \
  X(SetOMAEXEventCB, SetVEKOMAEXEventCallback, mpFNSetOMAEXEventCB, (tFNOMAEXEvent), NULLMEMBER)

// Ties a method to a function by the second column, which must name a row of ORLO_BOUND_FUNCTIONS;
// the names often differ, as with CancelUSSD and AbortsUSSD, or StartDTMF and StartContDTMF. The
// arguments pass through unchanged, so the parameter list has to agree with that row too: change a
// signature in both tables together. Order is free here, since neither the enum nor the name array
// is built from this list, and the count checks below do not cover it either. A new bound function
// therefore gets no method until a row is added here or one is written by hand.
#define VEK_FORWARDERS(X)                                                                                         \
  /* Connection */                                                                                                \
  X(Connect, QCWWANConnect, (), CUSTOM)                                                                           \
  X(Disconnect, QCWWANDisconnect, (), NONE)                                                                       \
  X(GetConnectedDeviceID, QCWWANGetConnectedDeviceID, (ULONG, CHAR*), NONE)                                       \
  /* Voice calls and supplementary services */                                                                    \
  X(DialCall, DialCall, (tDialReqParam*, BYTE*, alphaIDInfo*, BYTE*, ccSUPSType*), NONE)                          \
  X(AnserCall, AnswerCall, (BYTE*, BYTE*), NONE)                                                                  \
  X(EndCall, EndCall, (BYTE*, BYTE*), NONE)                                                                       \
  X(ManageCalls, ManageCalls, (BYTE*, BYTE*, WORD*), NONE)                                                        \
  X(GetCLIR, GetCLIR, (statusResp*, WORD*, alphaIDInfo*, BYTE*, BYTE*, ccSUPSType*), NONE)                        \
  X(GetCallWaiting, GetCallWaiting, (BYTE*, BYTE*, WORD*, alphaIDInfo*, BYTE*, BYTE*, ccSUPSType*), NONE)         \
  X(SetSUPS, SetSupsService, (voiceSetSUPSServiceReq*, WORD*, alphaIDInfo*, BYTE*, BYTE*, ccSUPSType*), NONE)     \
  X(GetCallBarring, GetCallBarring, (BYTE*, BYTE*, BYTE*, WORD*, alphaIDInfo*, BYTE*, BYTE*, ccSUPSType*), NONE)  \
  X(GetCallForwarding, GetCallForwarding,                                                                         \
    (BYTE*, BYTE*, getCallFWInfo*, BYTE*, alphaIDInfo*, BYTE*, BYTE*, ccSUPSType*, getExtCallFWInfo*), NONE)      \
  X(GetAllCallInfo, GetAllCallInfo,                                                                               \
    (arrCallInfo*, arrRemotePartyNum*, arrRemotePartyName*, arrAlertingType*, arrUUSInfo*, arrSvcOption*, BYTE*,  \
     BYTE*, arrCallEndReason*, arrAlphaIDInfo*, arrPeerNumInfo*, arrDiagInfo*, arrPeerNumInfo*, arrPeerNumInfo*,  \
     arrAlertingPattern*),                                                                                        \
    NONE)                                                                                                         \
  X(SendFlash, SendFlash, (BYTE*, CHAR*, BYTE*, BYTE*), NONE)                                                     \
  X(StartDTMF, StartContDTMF, (BYTE*, BYTE*, BYTE*), NONE)                                                        \
  X(StopDTMF, StopContDTMF, (BYTE*, BYTE*), NONE)                                                                 \
  X(GetWaitingMessage, GetWaitingMsgInfo, (waitingMsgInfo*), UNBOUND)                                             \
  /* USSD and barring password */                                                                                 \
  X(OrigUSSD, OrigUSSD, (USSInfo*, WORD*, alphaIDInfo*, USSInfo*, BYTE*, BYTE*, ccSUPSType*), NONE)               \
  X(AnswerUSSD, AnsUSSD, (USSInfo*), NONE)                                                                        \
  X(CancelUSSD, AbortsUSSD, (), NONE)                                                                             \
  X(ChangeBarringPwd, SetCallBarringPassword, (callBarringPwd*, WORD*, alphaIDInfo*, BYTE*, BYTE*, ccSUPSType*),  \
    NONE)                                                                                                         \
  /* Packet data and Mobile IP */                                                                                 \
  X(GetSessionState, GetSessionState, (ULONG*), NONE)                                                             \
  X(GetDormancyState, GetDormancyState, (ULONG*), NONE)                                                           \
  X(GetDunCallInfo, GetDunCallInfo,                                                                               \
    (ULONG*, BYTE*, BYTE*, ULONG*, BYTE*, BYTE*, BYTE*, BYTE*, ULONGLONG*, WORD*, ULONGLONG*, ULONGLONG*, BYTE*,   \
     BYTE*, ULONG*, ULONG*, ULONG*, ULONG*, ULONGLONG*, ULONGLONG*, ULONGLONG*, BYTE*),                           \
    NONE)                                                                                                         \
  X(StopDataSession, StopDataSession, (ULONG), NONE)                                                              \
  X(GetIPAddress, GetIPAddress, (ULONG*), NONE)                                                                   \
  X(GetPacketStatus, GetPacketStatus, (ULONG*, ULONG*, ULONG*, ULONG*, ULONG*, ULONG*), NONE)                     \
  X(SetMobileIP, SetMobileIP, (ULONG), NONE)                                                                      \
  X(GetMobileIP, GetMobileIP, (ULONG*), NONE)                                                                     \
  X(SetActiveMobileIPProfile, SetActiveMobileIPProfile, (CHAR*, BYTE), NONE)                                      \
  X(GetActiveMobileIPProfile, GetActiveMobileIPProfile, (BYTE*), NONE)                                            \
  X(SetMobileIPProfile, SetMobileIPProfile,                                                                       \
    (CHAR*, BYTE, BYTE*, ULONG*, ULONG*, ULONG*, BYTE*, CHAR*, ULONG*, ULONG*, CHAR*, CHAR*), NONE)               \
  X(GetMobileIPProfile, GetMobileIPProfile, (BYTE, BYTE*, ULONG*, ULONG*, ULONG*, BYTE*, BYTE, CHAR*, ULONG*, ULONG*), \
    NONE)                                                                                                         \
  X(SetMobileIPParameters, SetMobileIPParameters, (CHAR*, ULONG*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*), NONE) \
  X(GetMobileIPParameters, GetMobileIPParameters, (ULONG*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*), NONE)        \
  X(GetLastMobileIPError, GetLastMobileIPError, (ULONG*), NONE)                                                   \
  X(GetAutoconnect, GetAutoConnect, (ULONG*), NONE)                                                               \
  X(SetAutoconnect, SetAutoConnect, (ULONG), NONE)                                                                \
  X(SetDefaultProfile, SetDefaultProfile, (ULONG, ULONG*, ULONG*, ULONG*, ULONG*, ULONG*, CHAR*, CHAR*, CHAR*, CHAR*), \
    FAILED_U)                                                                                                     \
  X(GetDefaultProfile, GetDefaultProfile,                                                                         \
    (ULONG, ULONG*, ULONG*, ULONG*, ULONG*, ULONG*, BYTE, CHAR*, BYTE, CHAR*, BYTE, CHAR*), FAILED_U)             \
  X(GetByteTotals, GetByteTotals, (ULONG*, ULONG*), NONE)                                                         \
  /* Network */                                                                                                   \
  X(GetRFInfo, GetRFInfo, (BYTE*, BYTE*), NONE)                                                                   \
  X(PerformNetworkScan, PerformNetworkScan, (BYTE*, BYTE*), NONE)                                                 \
  X(PerformNetworkRATScan, PerformNetworkRATScan, (BYTE*, BYTE*, BYTE*, BYTE*), NONE)                             \
  X(InitiateNetworkRegistration, InitiateNetworkRegistration, (ULONG, WORD, WORD, ULONG), NONE)                   \
  X(InitiateDomainAttach, InitiateDomainAttach, (ULONG), NONE)                                                    \
  X(GetNetworkPreference, GetNetworkPreference, (ULONG*, ULONG*, ULONG*), NONE)                                   \
  X(SetNetworkPreference, SetNetworkPreference, (ULONG, ULONG), NONE)                                             \
  /* CDMA provisioning and device state */                                                                        \
  X(SetCDMANetworkParameters, SetCDMANetworkParameters, (CHAR*, BYTE*, BYTE*, ULONG*, ULONG*, ULONG*, ULONG*), NONE) \
  X(GetCDMANetworkParameters, GetCDMANetworkParameters,                                                           \
    (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, ULONG*, ULONG*, ULONG*, ULONG*), NONE)                      \
  X(GetACCOLC, GetACCOLC, (BYTE*), NONE)                                                                          \
  X(SetACCOLC, SetACCOLC, (CHAR*, BYTE), NONE)                                                                    \
  X(GetANAAAAuthenticationStatus, GetANAAAAuthenticationStatus, (ULONG*), NONE)                                   \
  X(GetDeviceCapabilities, GetDeviceCapabilities, (ULONG*, ULONG*, ULONG*, ULONG*, ULONG*, BYTE*), NONE)          \
  X(GetFirmwareRevisions, GetFirmwareRevisions, (BYTE, CHAR*, BYTE, CHAR*, BYTE, CHAR*), NONE)                    \
  X(GetPRLVersion, GetPRLVersion, (WORD*), NONE)                                                                  \
  X(Set3Gpp2SubscriptionInfo, Set3Gpp2SubscriptionInfo, (BYTE*, MinBasedImsi*, TrueImsi*, BYTE*, BYTE*), NONE)   \
  X(Get3Gpp2SubscriptionInfo, Get3Gpp2SubscriptionInfo, (BYTE*, MinBasedImsi*, TrueImsi*, BYTE*, BYTE*), NONE)   \
  X(GetERIFile, GetERIFile, (ULONG*, BYTE*), NONE)                                                                \
  X(ActivateManual, ActivateManual, (CHAR*, WORD, CHAR*, CHAR*, ULONG, BYTE*, CHAR*, CHAR*), NONE)                \
  X(GetPower, GetPower, (ULONG*), NONE)                                                                           \
  X(GetOfflineReason, GetOfflineReason, (ULONG*, ULONG*), NONE)                                                   \
  X(GetNetworkTime, GetNetworkTime, (ULONGLONG*, ULONG*), NONE)                                                   \
  X(ValidateSPC, ValidateSPC, (CHAR*), NONE)                                                                      \
  /* SMS */                                                                                                       \
  X(DeleteSMS, DeleteSMS, (ULONG, ULONG*, ULONG*), CALL)                                                          \
  X(GetSMSList, GetSMSList, (ULONG, ULONG*, ULONG*, BYTE*), CALL)                                                 \
  X(GetSMS, GetSMS, (ULONG, ULONG, ULONG*, ULONG*, ULONG*, BYTE*), CALL)                                          \
  X(ModifySMSStatus, ModifySMSStatus, (ULONG, ULONG, ULONG), CALL)                                                \
  X(SaveSMS, SaveSMS, (ULONG, ULONG, ULONG, BYTE*, ULONG*), CALL)                                                 \
  X(SendSMS, SendSMS, (ULONG, ULONG, BYTE*, BYTE, ULONG*), CALL)                                                  \
  X(GetSMSCAddress, GetSMSCAddress, (BYTE, CHAR*, BYTE, CHAR*), CALL)                                             \
  X(SetSMSCAddress, SetSMSCAddress, (CHAR*, CHAR*), CALL)                                                         \
  X(SetSMSProtocol, SetSMSProtocol, (BYTE), CALL)                                                                 \
  X(SetSMSRoute, SetRoutes, (ULONG, BYTE*), CALL)                                                                 \
  X(SetSMSBroadcastActivation, SetBroadcastActivation, (BYTE, BYTE), CALL)                                        \
  /* Card security */                                                                                             \
  X(DMSUIMSetPINProtection, DMSUIMSetPINProtection, (ULONG, ULONG, CHAR*, ULONG*, ULONG*), NONE)                  \
  X(UIMGetCardStatus, UIMGetCardStatus, (INT*, QMI_UIM_GET_CARD_STATUS_RESP*), NONE)                              \
  X(UIMVerifyPIN, UIMVerifyPIN,                                                                                   \
    (QMI_UIM_VERIFY_PIN_REQ_SESSION_INFORMATION*, QMI_UIM_VERIFY_PIN_REQ_VERIFY_PIN*,                             \
     QMI_UIM_VERIFY_PIN_RESP_RETRIES_REMAINING*),                                                                 \
    NONE)                                                                                                         \
  X(UIMUnblockPIN, UIMUnblockPIN,                                                                                 \
    (QMI_UIM_UNBLOCK_PIN_REQ_SESSION_INFORMATION*, QMI_UIM_UNBLOCK_PIN_REQ_UNBLOCK_PIN*,                          \
     QMI_UIM_UNBLOCK_PIN_RESP_RETRIES_REMAINING*),                                                                \
    NONE)                                                                                                         \
  X(UIMSetPINProtection, UIMSetPINProtection,                                                                     \
    (QMI_UIM_SET_PIN_PROTECTION_REQ_SESSION_INFORMATION*, QMI_UIM_SET_PIN_PROTECTION_REQ_SET_PIN_PROTECTION*,     \
     QMI_UIM_SET_PIN_PROTECTION_RESP_RETRIES_REMAINING*),                                                         \
    NONE)                                                                                                         \
  X(UIMChangePIN, UIMChangePIN,                                                                                   \
    (QMI_UIM_CHANGE_PIN_REQ_SESSION_INFORMATION*, QMI_UIM_CHANGE_PIN_REQ_CHANGE_PIN*,                             \
     QMI_UIM_CHANGE_PIN_RESP_RETRIES_REMAINING*),                                                                 \
    NONE)                                                                                                         \
  X(DMSUIMVerifyPIN, DMSUIMVerifyPIN, (ULONG, CHAR*, ULONG*, ULONG*), NONE)                                       \
  X(DMSUIMUnblockPIN, DMSUIMUnblockPIN, (ULONG, CHAR*, CHAR*, ULONG*, ULONG*), NONE)                              \
  X(DMSUIMChangePIN, DMSUIMChangePIN, (ULONG, CHAR*, CHAR*, ULONG*, ULONG*), NONE)                                \
  X(DMSUIMGetPINStatus, DMSUIMGetPINStatus, (ULONG, ULONG*, ULONG*, ULONG*), NONE)                                \
  X(DMSUIMGetICCID, DMSUIMGetICCID, (BYTE, CHAR*), NONE)                                                          \
  X(DMSUIMGetControlKeyStatus, DMSUIMGetControlKeyStatus, (ULONG, ULONG*, ULONG*, ULONG*), NONE)                  \
  X(DMSUIMSetControlKeyProtection, DMSUIMSetControlKeyProtection, (ULONG, ULONG, CHAR*, ULONG*), NONE)            \
  X(DMSUIMUnblockControlKey, DMSUIMUnblockControlKey, (ULONG, CHAR*, ULONG*), NONE)                               \
  /* Position determination */                                                                                    \
  X(GetPDSState, GetPDSState, (ULONG*, ULONG*), NONE)                                                             \
  X(SetPDSState, SetPDSState, (ULONG), NONE)                                                                      \
  X(PDSInjectTimeReference, PDSInjectTimeReference, (ULONGLONG, WORD), NONE)                                      \
  X(GetPDSDefaults, GetPDSDefaults, (ULONG*, BYTE*, ULONG*, ULONG*), NONE)                                        \
  X(SetPDSDefaults, SetPDSDefaults, (ULONG, BYTE, ULONG, ULONG), NONE)                                            \
  X(GetXTRAAutomaticDownload, GetXTRAAutomaticDownload, (ULONG*, WORD*), NONE)                                    \
  X(SetXTRAAutomaticDownload, SetXTRAAutomaticDownload, (ULONG, WORD), NONE)                                      \
  X(GetXTRANetwork, GetXTRANetwork, (ULONG*), NONE)                                                               \
  X(SetXTRANetwork, SetXTRANetwork, (ULONG), NONE)                                                                \
  X(GetXTRAValidity, GetXTRAValidity, (WORD*, WORD*, WORD*), NONE)                                                \
  X(SetXTRAValidity, SetXTRAValidity, (WORD, WORD, WORD), NONE)                                                   \
  X(SetXTRAEmbeddedClient, SetXTRAEmbeddedClient, (BYTE, BYTE), NONE)                                             \
  X(SetNMEAConfig, SetNMEAConfig, (BYTE, BYTE, BYTE, WORD*), NONE)                                                \
  X(GetNMEAConfig, GetNMEAConfig, (BYTE*, BYTE*, BYTE*, WORD*), NONE)                                             \
  X(ForceXTRADownload, ForceXTRADownload, (), NONE)                                                               \
  X(GetAGPSConfig, GetAGPSConfig, (ULONG*, ULONG*), NONE)                                                         \
  X(SetAGPSConfig, SetAGPSConfig, (ULONG, ULONG), NONE)                                                           \
  X(GetServiceAutomaticTracking, GetServiceAutomaticTracking, (ULONG*), NONE)                                     \
  X(SetServiceAutomaticTracking, SetServiceAutomaticTracking, (ULONG), NONE)                                      \
  X(GetPortAutomaticTracking, GetPortAutomaticTracking, (ULONG*), NONE)                                           \
  X(SetPortAutomaticTracking, SetPortAutomaticTracking, (ULONG), NONE)                                            \
  X(ResetPDSData, ResetPDSData, (ULONG*, ULONG*), NONE)                                                           \
  /* Bearer, signal and serving network */                                                                        \
  X(GetDataBearerTechnology, GetDataBearerTechnology, (ULONG*), NONE)                                             \
  X(GetSessionDuration, GetSessionDuration, (ULONGLONG*), NONE)                                                   \
  X(GetSignalStrengths, GetSignalStrengths, (ULONG*, INT8*, ULONG*), OUTSIDE_FAILED)                              \
  X(GetServingNetworkCaps, GetServingNetworkCapabilities, (BYTE*, BYTE*), NONE)                                   \
  X(GetConnectionRate, GetConnectionRate, (ULONG*, ULONG*, ULONG*, ULONG*), NONE)                                 \
  X(GetServingNetwork, GetServingNetwork,                                                                         \
    (ULONG*, ULONG*, ULONG*, ULONG*, BYTE*, BYTE*, ULONG*, WORD*, WORD*, BYTE, CHAR*), NONE)                      \
  X(GetHomeNetwork, GetHomeNetwork, (WORD*, WORD*, BYTE, CHAR*, WORD*, WORD*), NONE)                              \
  /* Device identity, firmware, power and activation */                                                           \
  X(GetFirmwareInfo, GetFirmwareInfo, (ULONG*, ULONG*, ULONG*, ULONG*, ULONG*), NONE)                             \
  X(GetTpkPkgsInfo, VekGetTpkPkgsInfo,                                                                            \
    (WORD*, BYTE*, WORD*, BYTE*, WORD*, BYTE*, WORD*, BYTE*, WORD*, BYTE*, WORD*, BYTE*, WORD*, BYTE*), NONE)     \
  X(GetManufacturer, GetManufacturer, (BYTE, CHAR*), NONE)                                                        \
  X(GetModelID, GetModelID, (BYTE, CHAR*), NONE)                                                                  \
  X(GetFirmwareRevision, GetFirmwareRevision, (BYTE, CHAR*), NONE)                                                \
  X(GetHardwareRevision, GetHardwareRevision, (BYTE, CHAR*), NONE)                                                \
  X(GetVoiceNumber, GetVoiceNumber, (BYTE, CHAR*, BYTE, CHAR*), NONE)                                             \
  X(GetSerialNumbers, GetSerialNumbers, (BYTE, CHAR*, BYTE, CHAR*, BYTE, CHAR*), NONE)                            \
  X(GetIMSI, GetIMSI, (BYTE, CHAR*), NONE)                                                                        \
  X(UpgradeFirmwareW, UpgradeFirmware2kW, (WORD*), CUSTOM)                                                        \
  X(GetImageStoreW, GetImageStoreW, (WORD, WORD*), NONE)                                                          \
  X(GetImageInfoW, GetImageInfoW, (const WORD*, ULONG*, ULONG*, ULONG*, ULONG*, ULONG*), NONE)                    \
  X(ResetToFactoryDefaults, ResetToFactoryDefaults, (CHAR*), NONE)                                                \
  X(SetDeviceRemovalCallback, VekSetDeviceRemovalCallback, (tFNDeviceRemoval), FAILED)                            \
  X(SetPower, SetPower, (ULONG), CUSTOM)                                                                          \
  X(ActivateAutomatic, ActivateAutomatic, (CHAR*), CUSTOM)                                                        \
  X(GetActivationState, GetActivationState, (ULONG*), FAILED)                                                     \
  X(GetImagePreference, GetImagesPreference, (ULONG*, BYTE*), NONE)                                               \
  X(SetImagePreference, SetImagesPreference, (ULONG, BYTE*, ULONG, BYTE, ULONG*, BYTE*), NONE)                    \
  /* OMA-DM */                                                                                                    \
  X(OMADMGetFeatureSettings, OMADMGetFeatureSettings, (ULONG*, ULONG*), FAILED)                                   \
  X(OMADMGetSessionInfo, OMADMGetSessionInfo, (ULONG*, ULONG*, ULONG*, BYTE*, WORD*, WORD*), FAILED)              \
  X(OMADMSetProvisioningFeature, OMADMSetProvisioningFeature, (ULONG), FAILED)                                    \
  X(OMADMSetPRLUpdateFeature, OMADMSetPRLUpdateFeature, (ULONG), FAILED)                                          \
  X(OMADMStartSession, OMADMStartSession, (ULONG), FAILED)                                                        \
  X(OMADMCancelSession, OMADMCancelSession, (), FAILED)                                                           \
  X(OMADMGetPendingNIA, OMADMGetPendingNIA, (ULONG*, WORD*), FAILED)                                              \
  X(OMADMSendSelection, OMADMSendSelection, (ULONG, WORD), FAILED)                                                \
  /* IP configuration, card mode and cell location */                                                             \
  X(GetIPConfiguration, GetIPConfiguration, (ULONG*, ULONG*, ULONG*, ULONG*, ULONG*), FAILED)                     \
  X(GetRTREConfig, GetRTREConfig, (BYTE*, BYTE*), UNBOUND)                                                        \
  X(GetCellLocationInfo, GetCellLocationInfo, (geranCellInfo*, umtsCellInfo*, cdmaCellInfo*, ULONG*), UNBOUND)    \
  /* OMA extensions */                                                                                            \
  X(OMAEXSetEventReport, VEKOMAEXSetEventReport, (), FAILED)                                                      \
  X(OMAEXSessionStart, VEKOMAEXSessionStart, (BYTE*), FAILED)                                                     \
  X(OMAEXSessionCancel, VEKOMAEXSessionCancel, (), FAILED)                                                        \
  X(OMAEXSelection, VEKOMAEXSelection, (BYTE*), FAILED)                                                           \
  X(OMAEXGetSettings, VEKOMAEXGetSettings, (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*), FAILED)                    \
  X(OMAEXSetSettings, VEKOMAEXSetSettings, (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*), FAILED)                    \
  X(OMAEXSessionGetInfo, VEKOMAEXSessionGetInfo, (omaSessionInfo*), FAILED)                                       \
  X(OMAEXInit, VEKOMAEXInitApi, (), FAILED)                                                                       \
  X(OMAEXShutdown, VEKOMAEXShutdownApi, (), FAILED)                                                               \
  /* Phonebook */                                                                                                 \
  X(GetPhonebookCapabilities, GetPhonebookCapabilities, (BYTE*, WORD*, WORD*, WORD*, BYTE*, BYTE*), NONE)         \
  X(ReadPhonebookRecords, ReadPhonebookRecords, (BYTE*, WORD*, WORD*, WORD*, WORD*), NONE)                        \
  X(WritePhonebookRecord, WritePhonebookRecord, (BYTE*, WORD*, WORD*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*), NONE) \
  X(DeletePhonebookRecord, DeletePhonebookRecord, (BYTE*, WORD*, WORD*), NONE)                                    \
  /* Module audio of the M2M family: each method reaches the function of its own name */                          \
  X(VekM2MAV_AudioGetProfile, VekM2MAV_AudioGetProfile, (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*), NONE)  \
  X(VekM2MAV_AudioSetProfile, VekM2MAV_AudioSetProfile, (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*), NONE)         \
  X(VekM2MAV_AudioGetVolume, VekM2MAV_AudioGetVolume, (BYTE*, BYTE*, BYTE*), NONE)                                \
  X(VekM2MAV_AudioSetVolume, VekM2MAV_AudioSetVolume, (BYTE*, BYTE*, BYTE*), NONE)                                \
  X(VekM2MAV_AudioGetAVMute, VekM2MAV_AudioGetAVMute, (BYTE*, BYTE*, BYTE*, BYTE*), NONE)                         \
  X(VekM2MAV_AudioSetAVMute, VekM2MAV_AudioSetAVMute, (BYTE*, BYTE*, BYTE*, BYTE*), NONE)                         \
  X(VekM2MAV_AudioGetAVCFG, VekM2MAV_AudioGetAVCFG, (AudioConfig*, BYTE*), NONE)                                  \
  X(VekM2MAV_AudioSetAVCFG, VekM2MAV_AudioSetAVCFG, (BYTE*, BYTE*, BYTE*, PIFACETable*), NONE)                    \
  X(VekM2MAV_AudioNVDef, VekM2MAV_AudioNVDef, (), NONE)                                                           \
  X(VekM2MAV_AudioSetLPBK, VekM2MAV_AudioSetLPBK, (BYTE*), NONE)                                                  \
  X(VekM2MAV_AudioGetSpeakerGain, VekM2MAV_AudioGetSpeakerGain, (BYTE*, WORD*), NONE)                             \
  X(VekM2MAV_AudioSetSpeakerGain, VekM2MAV_AudioSetSpeakerGain, (BYTE*, WORD*), NONE)                             \
  X(VekM2MAV_AudioGetSTG, VekM2MAV_AudioGetSTG, (BYTE*, WORD*), NONE)                                             \
  X(VekM2MAV_AudioSetSTG, VekM2MAV_AudioSetSTG, (BYTE*, WORD*), NONE)                                             \
  X(VekM2MAV_AudioGetTxVolume, VekM2MAV_AudioGetTxVolume, (BYTE*, WORD*), NONE)                                   \
  X(VekM2MAV_AudioSetTxVolume, VekM2MAV_AudioSetTxVolume, (BYTE*, WORD*), NONE)                                   \
  X(VekM2MAV_AudioGetMicGain, VekM2MAV_AudioGetMicGain, (BYTE*, WORD*), NONE)                                     \
  X(VekM2MAV_AudioSetMicGain, VekM2MAV_AudioSetMicGain, (BYTE*, WORD*), NONE)                                     \
  X(VekM2MAV_AudioGetVolDB, VekM2MAV_AudioGetVolDB, (BYTE*, BYTE*, BYTE*, WORD*), NONE)                           \
  X(VekM2MAV_AudioSetVolDB, VekM2MAV_AudioSetVolDB, (BYTE*, BYTE*, BYTE*, WORD*), NONE)                           \
  X(VekM2MAV_AudioGetAVTXG, VekM2MAV_AudioGetAVTXG, (BYTE*, WORD*), NONE)                                         \
  X(VekM2MAV_AudioSetAVTXG, VekM2MAV_AudioSetAVTXG, (BYTE*, WORD*), NONE)                                         \
  X(VekM2MAV_AudioGetAVRXG, VekM2MAV_AudioGetAVRXG, (BYTE*, WORD*), NONE)                                         \
  X(VekM2MAV_AudioSetAVRXG, VekM2MAV_AudioSetAVRXG, (BYTE*, WORD*), NONE)                                         \
  X(VekM2MAV_AudioGetAVEC, VekM2MAV_AudioGetAVEC, (BYTE*, BYTE*), NONE)                                           \
  X(VekM2MAV_AudioSetAVEC, VekM2MAV_AudioSetAVEC, (BYTE*, BYTE*), NONE)                                           \
  X(VekM2MAV_AudioGetAVNS, VekM2MAV_AudioGetAVNS, (BYTE*, BYTE*), NONE)                                           \
  X(VekM2MAV_AudioSetAVNS, VekM2MAV_AudioSetAVNS, (BYTE*, BYTE*), NONE)                                           \
  X(VekM2MAV_AudioPlayTone, VekM2MAV_AudioPlayTone, (BYTE*, BYTE*, WORD*), NONE)

// Every OrloApi function by name, in name-table order: the 199 bound functions,
// then the 25 registration functions.
enum class OrloFn : unsigned {
// Keeps the function name and drops the member and parameter types. The trailing comma belongs to
// the helper because the table puts no separator between rows. A function listed twice, in one
// table or across both, stops the build here as a repeated enumerator. The enum being scoped
// matters as well: names such as DialCall or SetPower stay behind OrloFn:: and cannot collide with
// functions or macros-free identifiers of the same name in the enclosing scope.
#define ORLO_FN_ENUM_BOUND_(Orlo, Member, Params) Orlo,
// Takes the function name from the second position, where the registration table holds it. Using
// the first position would produce the method names instead, such as SetSessionStateCB, and
// OrloFn::SetSessionStateCallback in the check below would no longer exist.
#define ORLO_FN_ENUM_REG_(Method, Orlo, Member, Params, Log) Orlo,
  // Expands the bound table first and the registration table second, with values running on from 0
  // without a gap. The bound functions take 0 to 198 and the registration functions 199 to 223, so
  // SetSessionStateCallback is 199, SetDataBearerCallback 200 and SetVEKOMAEXEventCallback 223.
  // Count then falls on 224, the number of functions and one past the last valid index. The name
  // array must expand the tables in this same sequence, or a value would select another function's
  // name. The helpers are undefined right afterwards, so they do not reach files that include this
  // header.
  ORLO_BOUND_FUNCTIONS(ORLO_FN_ENUM_BOUND_) ORLO_REGISTRATION_FUNCTIONS(ORLO_FN_ENUM_REG_)
#undef ORLO_FN_ENUM_BOUND_
#undef ORLO_FN_ENUM_REG_
      Count
};
// Written by hand rather than derived from the table, so that a row added or lost by accident
// fails the build instead of quietly moving the total. It is also the index of the first
// registration function: a value of OrloFn below 199 is a bound function, and one from 199 up to
// but not including Count is a registration function. Change it together with the table, and
// update the figures in the message and the comments, which are plain text.
inline constexpr unsigned kOrloBoundFunctionCount = 199;
// Counts the rows of ORLO_REGISTRATION_FUNCTIONS, again by hand. Adding a registration row means
// raising this to 26, which moves the expected total to 225 and leaves the bound count, and so the
// start of this group, at 199.
inline constexpr unsigned kOrloRegistrationFunctionCount = 25;
// Compares the enum's own total with the two hand-kept counts: 199 + 25 = 224. One bound row added
// without touching the constants gives a Count of 225 and stops the build. The sum alone cannot
// tell the groups apart, though: 198 bound and 26 registration rows would also make 224, which is
// why the next check pins the boundary between them.
static_assert(static_cast<unsigned>(OrloFn::Count) == kOrloBoundFunctionCount + kOrloRegistrationFunctionCount,
              "OrloApi has 199 bound and 25 registration functions");
// Pins the boundary that the total cannot see. With 198 bound and 26 registration rows the sum is
// still 224, but SetSessionStateCallback would land on 198 and fail here. The check relies on that
// function being the first registration row; placing another row ahead of it would move it to 200
// and fail as well, even with the constants updated.
static_assert(static_cast<unsigned>(OrloFn::SetSessionStateCallback) == kOrloBoundFunctionCount,
              "registration functions follow the bound ones");

// Narrow names of the functions, indexed by OrloFn.
inline constexpr const char* kOrloFnNames[] = {
#define ORLO_FN_NAME_BOUND_(Orlo, Member, Params) #Orlo,
#define ORLO_FN_NAME_REG_(Method, Orlo, Member, Params, Log) #Orlo,
    ORLO_BOUND_FUNCTIONS(ORLO_FN_NAME_BOUND_) ORLO_REGISTRATION_FUNCTIONS(ORLO_FN_NAME_REG_)
#undef ORLO_FN_NAME_BOUND_
#undef ORLO_FN_NAME_REG_
};
// The array takes its length from its initializers, so this compares the number of names with the
// 224 enumerators. It catches a separator lost from a name helper: adjacent string literals merge,
// so two functions would share one joined name and later entries would shift down. It does not
// compare order; that holds because the enum and the array expand the same tables in the same
// sequence, giving index 0 the name QCWWANConnect and index 199 SetSessionStateCallback. Count
// itself is not a usable index, as the last name is at 223.
static_assert(sizeof(kOrloFnNames) / sizeof(kOrloFnNames[0]) == static_cast<unsigned>(OrloFn::Count),
              "one name per function");
