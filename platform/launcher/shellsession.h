// The handset's shell: the hosts the device's shell starts at boot, and the
// run command's shell steps (handset --ril-session).
#pragma once

#include "wintypes.h"

// As the device's shell does at boot: the status bar starts when the registry
// names the module of its data icon (which loads that module). Prints what
// happened; false when the bar did not start.
bool StartShellAtBoot();
// Ends the shell's hosts before the handset shuts down.
void StopShell();

// With the modem session up: the settings control panel opens and every page
// it shows is printed with the texts of its controls; a data call is placed on
// the module, whose session goes dormant, and the status bar's data icon
// follows it until the call ends. 0 when every step happened within waitMs.
int RunShellSession(DWORD waitMs);
