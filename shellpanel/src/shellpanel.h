// shellpanel's module state and the functions its parts share. The library is
// loaded by three shell hosts (the settings control panel, the dialer, the
// status bar), each calling it on a user-interface thread of its own; what
// more than one of them touches is atomic or under g_csRilStatus.
#pragma once

#include <atomic>

#include <windows.h>

#include "commctrl.h"
#include "commonkit.h"
#include "host/module.h"
#include "objbase.h"
#include "orlotools.h"

// {9113EF8F-E0E5-487B-8559-EA34753D8E8D}
extern "C" const CLSID CLSID_KW_SysSettings;

// ---- module state ----
extern HINSTANCE g_hInstance;     // the library's own instance
extern HINSTANCE g_hResInstance;  // "dialogpack", loaded at process attach, never freed
extern std::atomic<int> g_nCarrier;  // GetCarrierIndex at each settings object made
// Live settings objects, LockServer locks and property pages (their reference
// parent). Changed only with interlocked operations (CountLock, CountUnlock).
extern UINT g_cLocks;
extern OrloToolImports g_stOrlo;  // the modem API library, imported by ordinal

// The registered messages of the library.
extern UINT g_uMsgRilStatusChanged;
extern UINT g_uMsgRilDbgNotify;
extern UINT g_uMsgRilSetEriText;

void CountLock();
void CountUnlock();
UINT LockCount();

// ---- radio status (g_stRilStatus, g_stApiStatus) ----
// GetRilStatus into the module's record; the copy the caller gets is the
// record as it now stands.
BOOL RefreshRilStatus(RilStatus* pCopy = nullptr, RilApiStatus* pApi = nullptr);
// The record as it stands, without asking.
RilStatus RilStatusSnapshot();
// Sets word 1 (location mode) of the record.
void SetCachedLocationMode(DWORD dwMode);
// A call or a data session is up (words 8, 10 or 13 non-zero).
bool IsCallOrDataActive(const RilStatus& status);
// The radio is usable: no call or data session and radio state 1 (on).
bool IsRadioUsable(const RilStatus& status);

// ---- resources ----
inline constexpr int kStringChars = 600;
// The string of the resource library into a buffer of kStringChars characters
// (empty when missing).
void LoadResString(UINT uId, WCHAR (&szText)[kStringChars]);

// ---- the settings pages (pages.cpp and one file per page) ----
// The shared dialog procedure of every page (Part of the settings object).
BOOL SettingsPageProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
// The connection to the modem API library that the R-UIM and roaming pages use.
bool ModemApiConnected();

// The page procedures, called by SettingsPageProc with the window, the
// message and wParam.
BOOL DataPageProc(HWND hDlg, UINT uMsg, WPARAM wParam);
BOOL LocationPageProc(HWND hDlg, UINT uMsg, WPARAM wParam);
BOOL SystemPageProc(HWND hDlg, UINT uMsg, WPARAM wParam);
BOOL RuimPinPageProc(HWND hDlg, UINT uMsg, WPARAM wParam);
BOOL RuimCallControlPageProc(HWND hDlg, UINT uMsg, WPARAM wParam);
BOOL RoamingOptionPageProc(HWND hDlg, UINT uMsg, WPARAM wParam);

// The Data, Location or System page last initialised or resized: the window
// RIL_STATUS_CHANGED refreshes.
extern HWND g_hCurrentPage;

// Lays the page out again after the wide or the normal template.
void RelayoutPage(HWND hDlg, WORD wNormal, WORD wWide);
// Sets the page's title from a string of the resource library.
void SetPageTitle(HWND hDlg, UINT uTitle);
// Page timers (5123..5125): SetTimer, logging a failure.
bool StartPageTimer(HWND hDlg, UINT_PTR uId);

// Clears a buffer that held a PIN or PUK (a write the compiler keeps).
inline void WipeSecret(void* pData, size_t cbData) {
  volatile BYTE* p = static_cast<volatile BYTE*>(pData);
  for (size_t i = 0; i < cbData; ++i) p[i] = 0;
}

