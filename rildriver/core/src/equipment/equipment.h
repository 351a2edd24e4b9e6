// The equipment-state and power family: the equipment-state requests, the
// power IOCTLs' suspend and resume, and the process-wide state of the
// equipment-state handling.
#pragma once

#include <atomic>

#include <windows.h>

// Set while the driver holds the modem switched off at the hardware level;
// the modem-state resync and the session tear-down read it.
extern std::atomic<BOOL> g_fModemPoweredOff;

// IOCTL function 83: queues API id 72.
HRESULT RILDrv_GetEquipmentInfo(DWORD_PTR dwOpenData);
// IOCTL function 84: queues API id 73 (always allowed).
HRESULT RILDrv_GetEquipmentState(DWORD_PTR dwOpenData);
// IOCTL function 85: refuses states 4 and 5 with E_INVALIDARG, queues every
// other state as API id 74 (always allowed, except a reset).
HRESULT RILDrv_SetEquipmentState(DWORD_PTR dwOpenData, DWORD dwState);

// ---- power (the power IOCTLs, on the device manager's power thread) ----
// IOCTL_POWER_GET: the device power state last set into pbOut (4 bytes);
// E_FAIL, which the dispatcher ignores.
HRESULT RILDrv_AuxPowerGet(DWORD_PTR dwOpenData, BYTE* pbOut);
// IOCTL_POWER_SET, first step: the board's verdict on the change to the state
// in pbOut[0]. RIL_E_CRITICALPOWER for a critical power condition, E_FAIL when
// the board switched the modem itself or cannot be asked, else S_OK.
HRESULT RILDrv_AuxPowerSet(DWORD_PTR dwOpenData, const BYTE* pbOut, DWORD dwCode);
// The device goes to dwDx (2, 3 or 4): commands are refused from now on, the
// modem is told unless the board reported a critical power condition
// (hrPowerSet RIL_E_CRITICALPOWER). 0.
HRESULT RILDrv_HandleSuspend(DWORD_PTR dwOpenData, HRESULT hrPowerSet, DWORD dwDx);
// The device is back in D0: the radio is switched off and on again after a
// critical power condition, else the call states are read again; the modem
// is told and commands run again. E_FAIL in every case.
HRESULT RILDrv_HandleResume(DWORD_PTR dwOpenData, DWORD dwDx);
