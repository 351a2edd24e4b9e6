// The modem session: the initialisation thread brings it up, DeInitializeVEK
// takes it down.
#pragma once

#include <atomic>

#include <veknotifyvariant.h>
#include <windows.h>

class CRadio;
class CRilHandle;

// How often in a row the module may come back on its safe image and have its
// saved image preference restored; after that the start-up goes on with the
// safe image, so that the module is not reset for ever.
#define SESSION_MAX_SAFE_IMAGE_RESTORES 3u

// The firmware images the module runs, as kept under "QDL\LastActive":
// image ids as 32 hexadecimal digits, build ids as text.
#define SESSION_IMAGE_ID_CHARS 33u     // 66 bytes with the terminator
#define SESSION_BUILD_ID_CHARS 255u    // 510 bytes with the terminator
typedef struct {
  WCHAR szModemImageId[SESSION_IMAGE_ID_CHARS];
  WCHAR szModemBuildId[SESSION_BUILD_ID_CHARS];
  WCHAR szPriImageId[SESSION_IMAGE_ID_CHARS];
  WCHAR szPriBuildId[SESSION_BUILD_ID_CHARS];
} SESSION_FWIMAGES;
// Room for a list of two images with the longest build ids.
#define SESSION_IMAGE_LIST_MAX (1u + 2u * (1u + 16u + 1u + (SESSION_BUILD_ID_CHARS - 1u)))

// Set while the power handling sees a critical battery; cleared by every start-up.
extern std::atomic<BOOL> g_IsCriticalPowerCondition;

// Waits until the module is present, then brings the session up. 0, or -1
// when another initialisation thread runs or diagnostic mode is on.
DWORD InitThreadProc(LPVOID pVoid);
// Opens the modem session and readies the modem; TRUE when it is up.
BOOL InitializeVEK(CRilHandle* pDevice);
// Closes the modem session; fResetting when the modem is being reset. Always
// TRUE. A tear-down that runs on another thread is waited for. The main lock
// it takes is the outermost of the driver: callers hold no CRadio lock.
BOOL DeInitializeVEK(CRilHandle* pDevice, BOOL fResetting);
// Closes the session and starts a new initialisation thread; TRUE when
// closed. Waits like DeInitializeVEK; callers hold no CRadio lock.
BOOL CloseVEK(CRilHandle* pDevice);
// At unload, after the device's threads have ended: stops and joins the
// radio's data-call threads and closes a session that is still open, without
// starting anything new.
void EndModemSession(CRilHandle* pDevice);
// A short session of the driver's own on a module whose modem session is
// closed, to switch its power: the bridge started and the air server chosen
// (the technology set), no callbacks registered. The caller holds the device's
// main lock across both. FALSE when the module does not answer. While the
// held-off watch keeps its session open, that session is used and stays open.
BOOL OpenOwnModuleSession(CRilHandle* pDevice);
void CloseOwnModuleSession(CRilHandle* pDevice);
// Whether the module's USB driver lists it (it is on the bus, its services
// up), as the bridge's list of air servers reads it.
BOOL IsModuleListed();
// On such a session: the module's reports go to pfnCallback until withdrawn.
BOOL ListenOnOwnModuleSession(CRilHandle* pDevice, PFN_VEK_NOTIFY_CALLBACK pfnCallback);
void StopListeningOnOwnModuleSession(CRilHandle* pDevice, PFN_VEK_NOTIFY_CALLBACK pfnCallback);
// Asks for the next wait for the module: on the initialisation thread itself
// it waits again once the current start-up has ended; elsewhere a new
// initialisation thread is started (FALSE when that fails).
BOOL RequestInitThread(CRilHandle* pDevice);
// Both carrier indexes of the device from "CarrierSuffix".
void InitializeCarrierIndex(CRilHandle* pDevice);
// Switches the modem-notification subscriptions on after a start-up.
void EnableSessionNotifications(CRilHandle* pDevice);
// Reads the waiting-message record and hands voice-mail indications on.
void CheckWaitingMessages(CRilHandle* pDevice);

// A string value into a buffer of cbBuffer bytes: 0, the registry error, or
// 13 when the value is not a string. A failure also goes to the debug output.
DWORD ReadRegString(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, LPWSTR pszBuffer, DWORD cbBuffer);

// ---- firmware image of the module (session_image.cpp) ----
// TRUE when the module runs its safe (recovery) image.
BOOL IsSafeImage(CRadio* pRadio);
// The module's image-preference list into pbList; *pcbList is the room in
// and the bytes used out. TRUE on success.
BOOL GetFwImagePreference(CRadio* pRadio, DWORD* pcbList, BYTE* pbList);
// Sets the preference, puts the modem offline and resets it; TRUE on success.
BOOL SetFwImagePreference(CRadio* pRadio, DWORD* pcbList, BYTE* pbList);
// The list {count 2, modem image, PRI image} of the images. FALSE when an id
// is not 32 hexadecimal digits, a build id does not fit or cbRoom is short.
BOOL BuildImagePreferenceList(const SESSION_FWIMAGES* pImages, BYTE* pbList, DWORD cbRoom, DWORD* pcbList);
// The modem and PRI images of a list; FALSE when the list is cut short or
// lacks one of them. Decoding stops at the first unknown image type.
BOOL DecodeImagePreferenceList(const BYTE* pbList, DWORD cbList, SESSION_FWIMAGES* pImages);
// The start-up's image step: on the safe image the saved preference is
// restored and a reset posted (FALSE: the start-up ends); otherwise the
// running images are saved. TRUE: the start-up goes on.
BOOL CheckFirmwareImage(CRadio* pRadio);
