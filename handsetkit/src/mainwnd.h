// The main window: the handshake with the session arbitrator, the main list
// and the opening of the entry's screen.
#pragma once

#include "windows.h"

// Registers the main window's class (g_szWindowClass); FALSE when it fails.
BOOL RegisterMainWndClass();
// Creates and shows the main window (g_hMainWnd); FALSE when it fails.
BOOL CreateMainWnd(int nShowCmd);

// The power check: TRUE when the radio is on (switched on when it was not),
// and always for the pass-through entry.
BOOL CheckHandsetKitCanrun();

// The timer the program grants itself the modem by when the arbitrator does
// not answer.
inline constexpr UINT_PTR kBeginTimerId = 4426;
inline constexpr UINT kBeginTimeoutMs = 10000;
// The main list's control id.
inline constexpr int kMainListId = 57666;
