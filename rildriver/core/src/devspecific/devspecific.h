// The private device-specific command set: the request handler and what the
// core asks of it.
#pragma once

#include <windows.h>

// IOCTL functions 105, 160 and 161: a bare 4-byte command id (one of the
// bare-form ids, widened to a 12-byte record) or a record of 12 to 3089
// bytes (the largest the command set defines), queued as API id 93. A record
// whose payload is shorter than its action reads is refused (E_INVALIDARG).
HRESULT RILDrv_DevSpecific(DWORD_PTR dwOpenData, const BYTE* pbParams, DWORD cbParams);

// The device-specific ids accepted in bare form, and whether a request is
// always allowed (runs while suspended or before the modem is up).
BOOL IsDevSpecificBareId(DWORD dwAction);
BOOL IsDevSpecificAlwaysAllowed(DWORD dwAction, BOOL fBare);
// Whether the driver serves the action, and the bytes of payload it reads
// (0 for an action it does not serve).
BOOL IsDevSpecificActionServed(DWORD dwAction);
DWORD DevSpecificMinPayload(DWORD dwAction);

// Command ids the client library has no name for.
#define DS_SET_MIP_ACTIVE_PROFILE_CID 25u
#define DS_GET_CARRIER_INDEX_CID 46u
#define DS_GET_MIN_ACTIVE_STATE_CID 51u
#define DS_GET_POWER_SAVE_MODE_CID 75u
#define DS_POWER_SAVE_EXIT_CID 76u

// The modes of the diagnostic (DM) mode.
#define RADIO_DMMODE_PURE 0u
#define RADIO_DMMODE_FWUPDATER 1u

// Host boot types.
#define RADIO_HOSTBOOT_CLEAN 0u
#define RADIO_HOSTBOOT_WARM 1u
#define RADIO_HOSTBOOT_COLD 2u
