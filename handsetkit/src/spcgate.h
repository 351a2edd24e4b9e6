// The service-programming-code (SPC) gate in front of protected pages.
#pragma once

#include "windows.h"

// Asks for the SPC when none is remembered (the SPC dialog), then lets the
// driver check the remembered code. TRUE when it was accepted; a refused code
// is forgotten, so the next gate asks again.
BOOL PassSpcGate(HWND hParent);

// Lets the driver check the remembered SPC again, before a save: the module
// forgets the code whenever it restarts, and every save ends with a restart.
// TRUE when it was accepted (the module's reason in g_stApiStatus otherwise);
// the code stays remembered either way.
BOOL RecheckSpc();
