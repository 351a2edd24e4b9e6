// The run command's dial-code step (handset --dial CODE).
#pragma once

#include <string>

#include "wintypes.h"

// Starts handsetkit with the dial code, waits (at most waitMs each) for its
// main window and for the list it shows, prints the list's rows, leaves the
// program through its menu and waits for its end. 0 when the list was shown
// and the program ended; 3 otherwise.
int RunDialCode(const std::u16string& code, DWORD waitMs);
