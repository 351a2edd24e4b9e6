// The network family: registration, operators and roaming.
#pragma once

#include <windows.h>

// API ids of this family that the core's own list (rildefs.h) lacks.
#define APIID_GETROAMINGMODE 145u

// IOCTL function 148: queues API id 145.
HRESULT RILDrv_GetRoamingMode(DWORD_PTR dwOpenData);
