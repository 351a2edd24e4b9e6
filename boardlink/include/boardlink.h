// The board auxiliary library's exports: the modem's ON_OFF line and power
// state, the audio path and volume, host boot, tethered mode and the decision
// on a change of the handset's device power state. The radio driver loads the
// library by name ("bootbridge.dll") and binds these by name; power changes
// reach it as VekNotifyVariant records with id VEK_NOTIFY_BoardPower through
// the callback it registers.
#pragma once

#include <windows.h>

#include "veknotifyvariant.h"

#define BOARDLINK_API extern "C" __attribute__((visibility("default")))

// Power requests of VekHWSetPower.
#define BOARD_POWER_ON 1u
#define BOARD_POWER_OFF 2u
#define BOARD_POWER_FORCE_OFF 3u
#define BOARD_POWER_PRE_OFF 4u

// Modem power states of VekHWGetPower (the hardware power state).
#define BOARD_HWPOWER_NONE 0u
#define BOARD_HWPOWER_ON 1u
#define BOARD_HWPOWER_OFF 2u

// Numeric results.
#define BOARD_RESULT_OK 0u
#define BOARD_RESULT_BAD_REQUEST 4u
#define BOARD_RESULT_FAILED 5u
#define BOARD_RESULT_ABORTED 11u
#define BOARD_RESULT_NOT_INITIALISED 600u

// Modem power types carried as payload word 0 of the id-4 record.
#define BOARD_NOTIFY_POWER_ON 0u
#define BOARD_NOTIFY_POWER_OFF 3u

// Decisions of HWSetDevicePowerState.
#define BOARD_DX_NOTHING 0u
#define BOARD_DX_CRITICAL 1u
#define BOARD_DX_FORCED_DOWN 2u
#define BOARD_DX_FORCED_UP 3u

// The room VekHWGetOEMIDStrA fills.
#define BOARD_OEMID_CHARS 255u

BOARDLINK_API HRESULT VekHWInitialize(void);
BOARDLINK_API void VekHWUnInitialize(void);
BOARDLINK_API DWORD VekHWSetPower(DWORD dwRequest);
BOARDLINK_API DWORD VekHWGetPower(DWORD* pdwState);
BOARDLINK_API DWORD VekHWGetOEMIDStrA(char* pszBuffer);
BOARDLINK_API DWORD VekHWRegisterCallback(PFN_VEK_NOTIFY_CALLBACK pfnCallback);
BOARDLINK_API BOOL HWEnableAudio(BOOL bEnable);
BOARDLINK_API BOOL HWGetAudioPath(DWORD* pdwDevice);
BOARDLINK_API BOOL HWSetVolumnLevel(DWORD dwTXAudioLevel, DWORD dwRXAudioLevel);
BOARDLINK_API BOOL HWInitiateHostBoot(DWORD dwBootType);
BOARDLINK_API BOOL HWSetTetheredMode(BOOL bEnable, DWORD dwParam);
BOARDLINK_API DWORD HWSetDevicePowerState(DWORD dwOldDx, DWORD dwNewDx, DWORD eqState);
