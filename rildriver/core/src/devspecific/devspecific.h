// The private device-specific command set: the request handler and what the
// core asks of it.
#pragma once

#include <windows.h>

// IOCTL functions 105, 160 and 161: a bare 4-byte command id (one of the
// bare-form ids, widened to a 12-byte record) or a record of 12 to 3089
// bytes (the largest the command set defines), queued as API id 93.
HRESULT RILDrv_DevSpecific(DWORD_PTR dwOpenData, const BYTE* pbParams, DWORD cbParams);

// The device-specific ids accepted in bare form, and whether a request is
// always allowed (runs while suspended or before the modem is up).
BOOL IsDevSpecificBareId(DWORD dwAction);
BOOL IsDevSpecificAlwaysAllowed(DWORD dwAction, BOOL fBare);
