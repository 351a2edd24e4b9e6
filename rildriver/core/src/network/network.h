// The network family: registration, operators and roaming.
#pragma once

#include <windows.h>

// IOCTL function 148: queues API id 145.
#define RIL_FUNCTION_GETROAMINGMODE 148u
HRESULT RILDrv_GetRoamingMode(DWORD_PTR dwOpenData);
