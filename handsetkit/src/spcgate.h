// The service-programming-code (SPC) gate in front of protected pages.
#pragma once

#include "windows.h"

// Asks for the SPC when none is remembered (the SPC dialog), then lets the
// driver check the remembered code. TRUE when it was accepted; a refused code
// is forgotten, so the next gate asks again.
BOOL PassSpcGate(HWND hParent);
