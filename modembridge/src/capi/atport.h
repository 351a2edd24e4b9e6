// The AT-command port that air-server selection opens on a GSM/UMTS module and
// shutdown closes (g_ATPortInstance). Selection uses only these three steps.
#pragma once

#include <windows.h>

// Opens the port with the selection settings (115200 8N1, DTR and RTS on, CTS
// handshake); false when it cannot be opened.
bool VekAtPortOpen(LPCWSTR pszPortName);
// Sends one command and waits for its reply; true when the reply is "OK".
bool VekAtPortSendCommand(const CHAR* pszCommand);
// Closes the port when it is open.
void VekAtPortClose();
