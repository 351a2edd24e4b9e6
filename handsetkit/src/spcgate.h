// The service-programming-code (SPC) gate in front of protected pages.
#pragma once

#include "windows.h"

// How the driver answered a check of the remembered SPC.
enum class SpcAnswer {
  kAccepted,
  kRefused,     // the code is wrong: it is forgotten, so the next gate asks again
  kModuleAway,  // the module is away (restarting) and checked nothing: the code is kept
};

// Asks for the SPC when none is remembered (the SPC dialog), then lets the
// driver check the remembered code (CheckRememberedSpc).
SpcAnswer RunSpcGate(HWND hParent);
// The same; TRUE when the code was accepted.
BOOL PassSpcGate(HWND hParent);
// Lets the driver check the remembered code, without the dialog: accepted,
// g_bSpcValidated and g_dwSpMode follow; refused, the code is forgotten; the
// module away, the code stays remembered and unchecked.
SpcAnswer CheckRememberedSpc();

// Lets the driver check the remembered SPC again, before a save: the module
// forgets the code whenever it restarts, and every save ends with a restart.
// TRUE when it was accepted (the module's reason in g_stApiStatus otherwise);
// the code stays remembered either way.
BOOL RecheckSpc();
