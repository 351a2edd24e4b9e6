// The modem session: the initialisation thread brings it up, DeInitializeVEK
// takes it down.
#pragma once

#include <atomic>

#include <windows.h>

class CRilHandle;

// Set while the power handling sees a critical battery; cleared by every start-up.
extern std::atomic<BOOL> g_IsCriticalPowerCondition;

// Waits until the module is present, then brings the session up. 0, or -1
// when another initialisation thread runs or diagnostic mode is on.
DWORD InitThreadProc(LPVOID pVoid);
// Opens the modem session and readies the modem; TRUE when it is up.
BOOL InitializeVEK(CRilHandle* pDevice);
// Closes the modem session; fResetting when the modem is being reset. Always TRUE.
BOOL DeInitializeVEK(CRilHandle* pDevice, BOOL fResetting);
// Closes the session and starts a new initialisation thread; TRUE when closed.
BOOL CloseVEK(CRilHandle* pDevice);
// At unload, after the device's threads have ended: closes a session that is
// still open, without starting anything new.
void EndModemSession(CRilHandle* pDevice);
// Asks for the next wait for the module: on the initialisation thread itself
// it waits again once the current start-up has ended; elsewhere a new
// initialisation thread is started (FALSE when that fails).
BOOL RequestInitThread(CRilHandle* pDevice);
// Switches the modem-notification subscriptions on after a start-up.
void EnableSessionNotifications(CRilHandle* pDevice);
