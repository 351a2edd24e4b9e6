// handsetkit, the phone service utility: the program-wide state that the
// shell and every page share, and the shell's operations the pages use.
//
// One thread runs the program: the main window, its list and every page (a
// modal dialog) live on it, so the state below takes no lock.
#pragma once

#include "commonkit.h"
#include "dialcode.h"
#include "linkwarden/messages.h"
#include "orlotools.h"
#include "windows.h"

// Room of the texts the program loads and keeps, terminator included.
inline constexpr size_t kTextChars = 600;

extern HINSTANCE g_hInstance;     // the program's module
extern HINSTANCE g_hResInstance;  // "dialogpack.dll": templates, menu bars, strings
extern LONG g_nCarrier;           // carrier index (dialcode.h)
extern LONG g_dwActiveTab;        // entry selected by the dial code, kEntryNone
extern WCHAR g_szCmdLine[kCmdLineChars];
extern WCHAR g_szWindowClass[kTextChars];
extern WCHAR g_szTitle[kTextChars];
extern HWND g_hMainWnd;
extern HWND g_hListView;    // the main list; pages give it the focus when they close
extern HWND g_hActiveDlg;   // the page on screen that set itself here
extern BOOL g_bListMode;    // TRUE while the main list is the program's screen
extern UINT_PTR g_uBeginTimer;
extern RilStatus g_stRilStatus;
extern RilApiStatus g_stApiStatus;
extern LONG g_dwSpc;          // the SPC typed in the SPC dialog, -1 none; never logged or shown
extern DWORD g_dwSpMode;      // mode of ValidateSpc: kSpModeOtksl or kSpModeMsl
extern BOOL g_bSpcValidated;  // the SPC was accepted in this run
extern BOOL g_bClearMode;     // the RTN page runs in clear mode
extern BOOL g_bDebugMode;     // modem debug mode is on
extern BOOL g_bDebugModeAsked;  // the program's start of the debug mode stands in the driver
extern OrloToolImports g_orlo;  // the modem API library, imported by ordinal

// Overwrites a buffer that held a secret (a code, a key) so that no copy stays.
void ClearSecret(void* pBuffer, size_t cbBuffer);

// The initial values of everything above but the imports.
void InitGlobals();

// The radio power states of RilStatus word 2.
enum : DWORD { kPowerReset = 0, kPowerOn = 1, kPowerOff = 2, kPowerOffline = 3 };
// The equipment states the program asks for.
enum : DWORD { kEquipmentReset = 0, kEquipmentOn = 1, kEquipmentOffline = 3 };

// GetRilStatus into g_stRilStatus.
BOOL RefreshRilStatus();

// Creates the main list: a report list filling the parent's client area.
HWND CreateListView(HWND hParent);
void DestroyListView(HWND hList);
// showSecond: hides the first and shows the second; otherwise the reverse.
BOOL ToggleWindowPair(HWND hFirst, HWND hSecond, BOOL bShowSecond);

// The registered messages of the arbitration and the device notifications.
extern const linkwarden::RegisteredMessageSet g_messages;
// Posts a message of the set to every top-level window (wParam, lParam 0).
void BroadcastMessage(linkwarden::ERegisteredMessage eMessage);
// The program is leaving: HANDSETKIT_END to the arbitrator.
inline void BroadcastEnd() { BroadcastMessage(linkwarden::HANDSETKIT_END); }
