// The exported C functions of modembridge that start the bridge, select the
// modem module (the air server), register the client's notification callback
// and subscriptions, and report the module's device information.
//
// Every function has C linkage so that the driver and the activation program
// can bind it by name at run time ("modembridge.dll"); `decltype(&VekXxx)` is
// the pointer type to cast the bound address to. Results are VEK_RCODE values.
// Trailing time-out arguments that callers pass are ignored.
#pragma once

#include <windows.h>

#include "veknotifyvariant.h"
#include "vekorlorecords.h"
#include "vekrcode.h"
#include "veksms.h"

#define VEKAPI extern "C" MODEMBRIDGE_API

// USB vendor id of the module maker and the product ids of the four modules
// the bridge drives.
#define VEK_VID_MODULE_MAKER 0x3D21
#define VEK_PID_MODULE_A 0x9001
#define VEK_PID_MODULE_B 0x9011
#define VEK_PID_MODULE_C 0x68C0
#define VEK_PID_MODULE_D 0x9041

#define VEK_MAX_AIR_SERVERS 50

// One entry of the air-server list.
typedef struct {
  DWORD dwSize;       // 20
  DWORD adwData[3];   // not read by the bridge
  DWORD dwDeviceId;   // the module's USB product id
} VEK_STRUCT_AirServer;
static_assert(sizeof(VEK_STRUCT_AirServer) == 20, "air-server entry is 20 bytes");

typedef struct {
  DWORD dwSize;   // the caller sets 1008
  DWORD dwCount;
  VEK_STRUCT_AirServer aServers[VEK_MAX_AIR_SERVERS];
} VEK_STRUCT_AirServerList;
static_assert(sizeof(VEK_STRUCT_AirServerList) == 1008, "air-server list is 1008 bytes");

#define VEK_AIRSERVER_NAME_CHARS 20
typedef struct {
  DWORD dwReserved;                        // not written
  WCHAR wszName[VEK_AIRSERVER_NAME_CHARS]; // 4
  DWORD dwClass;                           // 44: 0
  DWORD dwWirelessTech;                    // 48: VEK_TYPE_WirelessTech
  DWORD adwReserved[63];                   // not written
  DWORD dwInterface;                       // 304: 3
} VEK_STRUCT_AirServerInfo;
static_assert(sizeof(VEK_STRUCT_AirServerInfo) == 308, "air-server information is 308 bytes");
static_assert(offsetof(VEK_STRUCT_AirServerInfo, dwClass) == 44 &&
                  offsetof(VEK_STRUCT_AirServerInfo, dwWirelessTech) == 48 &&
                  offsetof(VEK_STRUCT_AirServerInfo, dwInterface) == 304,
              "air-server information fields at 44, 48, 304");

typedef struct {
  DWORD dwSize;  // 24
  DWORD dwPart2;
  DWORD dwPart3;
  DWORD adwReserved[2];
  DWORD dwPart1;
} VEK_STRUCT_PriInfo;
static_assert(sizeof(VEK_STRUCT_PriInfo) == 24, "PRI information is 24 bytes");

typedef struct {
  DWORD dwSize;      // 20
  DWORD dwRadioOn;   // 1 on, 0 off
  DWORD adwReserved[3];
} VEK_STRUCT_RadioPower;
static_assert(sizeof(VEK_STRUCT_RadioPower) == 20, "radio power record is 20 bytes");

typedef struct {
  DWORD dwReserved;  // not written
  BYTE bValid;
  DWORD adwValue[5];  // the outside call's five results in order, host byte order
} VEK_STRUCT_IPConfig;
static_assert(sizeof(VEK_STRUCT_IPConfig) == 28 && offsetof(VEK_STRUCT_IPConfig, adwValue) == 8,
              "IP configuration record");

// ---- Start-up, selection and notification callbacks
VEKAPI VEK_RCODE VekApiStartup(void);
VEKAPI VEK_RCODE VekApiShutdown(void);
VEKAPI VEK_RCODE VekGetAvailAirServers(VEK_STRUCT_AirServerList* pList);
VEKAPI VEK_RCODE VekSelectAirServer(VEK_STRUCT_AirServer* pServer);
VEKAPI VEK_RCODE VekGetAirServerInfo(VEK_STRUCT_AirServer stServer, VEK_STRUCT_AirServerInfo* pInfo);
VEKAPI VEK_RCODE VekRegisterCallback(PFN_VEK_NOTIFY_CALLBACK pfnCallback, DWORD dwFilterLow, DWORD dwFilterHigh);
VEKAPI VEK_RCODE VekDeRegisterCallback(PFN_VEK_NOTIFY_CALLBACK pfnIgnored);
VEKAPI VEK_RCODE VekNotify(DWORD aNotify, DWORD dwParam);
VEKAPI VEK_RCODE VekStopNotify(DWORD aNotify, DWORD dwParam);
VEKAPI VEK_RCODE VekHandleSuspend(DWORD dwTargetDx);
VEKAPI VEK_RCODE VekHandleResume(DWORD dwTargetDx);

// ---- Device information and forwarding functions
VEKAPI VEK_RCODE VekGetHardwareVersion(WCHAR* pszBuffer, DWORD dwSize);
VEKAPI VEK_RCODE VekGetFirmwareVersion(WCHAR* pszBuffer, DWORD dwSize);
VEKAPI VEK_RCODE VekGetBootVersion(WCHAR* pszBuffer, DWORD dwSize);
VEKAPI VEK_RCODE VekGetPriVersion(WCHAR* pszBuffer, DWORD dwSize);
VEKAPI VEK_RCODE VekGetPriInfo(VEK_STRUCT_PriInfo* pInfo);
VEKAPI VEK_RCODE VekGetRadioPower(VEK_STRUCT_RadioPower* pPower);
VEKAPI VEK_RCODE VekSetRadioPower(VEK_STRUCT_RadioPower* pPower);
VEKAPI VEK_RCODE VekModemReset(void);
VEKAPI VEK_RCODE VekSetNetworkPreferenceOrlo(DWORD dwTechPref);
VEKAPI VEK_RCODE VekStartDataSession(CHAR* pText1, CHAR* pText2, CHAR* pText3, ULONG* pSessionId,
                                     ULONG* pFailureReason);
VEKAPI VEK_RCODE VekStopDataSession(ULONG ulSessionId);
VEKAPI VEK_RCODE VekGetIPConfigurationOrlo(VEK_STRUCT_IPConfig* pConfig, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetServingNetworkOrlo(DWORD* pdwMask);
VEKAPI VEK_RCODE VekGetImagePreference(ULONG* pResult, BYTE* pBuffer);
VEKAPI VEK_RCODE VekSetImagePreference(ULONG ulListSize, BYTE* pList, ULONG ulForce, BYTE bMode, ULONG* pResult,
                                       BYTE* pBuffer);
VEKAPI VEK_RCODE VekUpgradeFirmware(WCHAR* pszImagePath);
VEKAPI VEK_RCODE VekDialCall(tDialReqParam* pRequest, BYTE* pCallId, alphaIDInfo* pAlpha, BYTE* pCcResult,
                             ccSUPSType* pSupsType);
VEKAPI VEK_RCODE VekEndCall(BYTE* pCallId, BYTE* pReserved);
VEKAPI VEK_RCODE VekAnserCall(BYTE* pCallId, BYTE* pReserved);
VEKAPI VEK_RCODE VekManageCalls(BYTE* pSupsType, BYTE* pCallId, WORD* pFailureCause);
VEKAPI VEK_RCODE VekGetModelID(DWORD dwSize, BYTE* pBuffer);
VEKAPI VEK_RCODE VekGetAudioMode(WORD* pwMode, DWORD dwTimeout);
VEKAPI VEK_RCODE VekSetAudioMode(WORD wMode, DWORD dwTimeout);

// ---- Network and signal queries the driver binds by name (the bridge's
// CDMA and GSM families export them)

// One network of the last PLMN scan (VekGetPLMNSelection), 120 bytes.
typedef struct {
  DWORD dwSize;  // 120
  DWORD dwMode;
  WCHAR wszLongName[32];
  WCHAR wszShortName[14];
  DWORD dwMCC;
  DWORD dwMNC;
  DWORD dwAccessTech;  // 0, 1 GSM, 7 UTRAN
  BYTE bInUse;
  BYTE bForbidden;
  BYTE bHome;
  BYTE bPreferred;
  BYTE bReserved;
  BYTE bMore;
  BYTE abPad[2];
} VEK_STRUCT_PlmnSelection;
static_assert(sizeof(VEK_STRUCT_PlmnSelection) == 120, "a PLMN selection record is 120 bytes");
static_assert(offsetof(VEK_STRUCT_PlmnSelection, dwMCC) == 100 && offsetof(VEK_STRUCT_PlmnSelection, bInUse) == 112 &&
                  offsetof(VEK_STRUCT_PlmnSelection, bMore) == 117,
              "PLMN selection fields");

VEKAPI VEK_RCODE VekGetPLMNSelection(VEK_STRUCT_PlmnSelection* pSelection, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetCurrentBaseStation(WORD* pwStation, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetECIO(WORD* pwEcio, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstGetDisplayBannerName(WCHAR* pszName, DWORD cchName, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstGetDsMipActiveProf(WORD* pwIndex, DWORD dwTimeout);

// ---- Queries the notification engine uses for its records
VEKAPI VEK_RCODE VekGetOMADMSessionState(VEK_STRUCT_OmadmSessionState* pState, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetOMADMNIAlert(VEK_STRUCT_OmadmNIAlert* pAlert, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetGsmSystemStatus(VEK_STRUCT_GsmSystemStatus* pStatus, DWORD dwTimeout);
