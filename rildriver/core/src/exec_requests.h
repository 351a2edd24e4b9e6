// Request handlers of the executor families (exec_*.cpp): each checks what the
// client sent, queues the command for its CRadio executor and returns the
// command id, or a failure HRESULT. And the process-wide state of the
// equipment-state handling.
#pragma once

#include <atomic>

#include <windows.h>

// API ids of these families that the core's own list (rildefs.h) lacks.
#define APIID_GETROAMINGMODE 145u

// Set while the driver holds the modem switched off at the hardware level;
// the modem-state resync and the session tear-down read it.
extern std::atomic<BOOL> g_fModemPoweredOff;

// IOCTL function 84: queues API id 73 (always allowed).
HRESULT RILDrv_GetEquipmentState(DWORD_PTR dwOpenData);
// IOCTL function 85: refuses states 4 and 5 with E_INVALIDARG, queues every
// other state as API id 74 (always allowed, except a reset).
HRESULT RILDrv_SetEquipmentState(DWORD_PTR dwOpenData, DWORD dwState);
// IOCTL function 148: queues API id 145.
HRESULT RILDrv_GetRoamingMode(DWORD_PTR dwOpenData);
// IOCTL functions 105, 160 and 161: a bare 4-byte command id (one of the
// bare-form ids, widened to a 12-byte record) or a record of at least 12
// bytes, queued as API id 93.
HRESULT RILDrv_DevSpecific(DWORD_PTR dwOpenData, const BYTE* pbParams, DWORD cbParams);

// The device-specific ids accepted in bare form, and whether a request is
// always allowed (runs while suspended or before the modem is up).
BOOL IsDevSpecificBareId(DWORD dwAction);
BOOL IsDevSpecificAlwaysAllowed(DWORD dwAction, BOOL fBare);
