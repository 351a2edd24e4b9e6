// The run command's driver session (handset --ril-session).
#pragma once

#include "wintypes.h"

// Waits for the simulated module's attach on the USB bus and up to waitMs for the radio driver's
// modem session, printing the driver's notifications through a RIL proxy
// session meanwhile. 0 when the session came up.
int RunRilSession(DWORD waitMs);
