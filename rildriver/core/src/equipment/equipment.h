// The equipment-state and power family: the equipment-state requests, the
// power IOCTLs' suspend and resume, and the process-wide state of the
// equipment-state handling.
#pragma once

#include <atomic>

#include <windows.h>

// Set while the driver holds the modem switched off at the hardware level;
// the modem-state resync and the session tear-down read it.
extern std::atomic<BOOL> g_fModemPoweredOff;

// IOCTL function 84: queues API id 73 (always allowed).
HRESULT RILDrv_GetEquipmentState(DWORD_PTR dwOpenData);
// IOCTL function 85: refuses states 4 and 5 with E_INVALIDARG, queues every
// other state as API id 74 (always allowed, except a reset).
HRESULT RILDrv_SetEquipmentState(DWORD_PTR dwOpenData, DWORD dwState);

// ---- power (the power IOCTLs) ----
// The device power state for IOCTL_POWER_GET into pbOut (4 bytes).
HRESULT RILDrv_AuxPowerGet(DWORD_PTR dwOpenData, BYTE* pbOut);
// The power manager's new state (first byte of pbOut).
HRESULT RILDrv_AuxPowerSet(DWORD_PTR dwOpenData, const BYTE* pbOut, DWORD dwCode);
// The device goes to dwDx (2, 3 or 4) / comes back to D0.
HRESULT RILDrv_HandleSuspend(DWORD_PTR dwOpenData, HRESULT hrPowerSet, DWORD dwDx);
HRESULT RILDrv_HandleResume(DWORD_PTR dwOpenData, DWORD dwReserved);
