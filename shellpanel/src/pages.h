// What the settings pages share: small control helpers, the dispatch of the
// Data, Location and System pages, and what the R-UIM PIN and roaming option
// pages give SettingsPageProc when the user leaves them (PSN_KILLACTIVE).
#pragma once

#include <windows.h>

// ---- controls of a page ----
// Sets a control's text to a string of the resource library.
void SetResText(HWND hDlg, int nId, UINT uString);
void ShowControl(HWND hDlg, int nId, bool bShow);
void EnableControl(HWND hDlg, int nId, bool bEnable);
void CheckControl(HWND hDlg, int nId, bool bCheck);
bool IsControlChecked(HWND hDlg, int nId);

// ---- the Data, Location and System pages ----
// What one of them does; its procedure passes every message to
// RadioPageProc with its row.
struct RadioPage {
  WORD wTemplate;  // normal layout
  WORD wWide;      // wide layout
  BOOL (*pfnInit)(HWND hDlg);
  void (*pfnRefresh)(HWND hDlg);       // RIL_STATUS_CHANGED, while the page is the current one
  void (*pfnResize)(HWND hDlg);        // after the relayout of WM_SIZE
  bool (*pfnCommand)(HWND hDlg, int nId);  // a button the user pressed; false: not the page's
};
// WM_INITDIALOG, WM_SIZE, WM_ACTIVATE, RIL_STATUS_CHANGED and the button
// commands (command 701 ends a page run as a modal dialog) are TRUE.
BOOL RadioPageProc(const RadioPage& page, HWND hDlg, UINT uMsg, WPARAM wParam);

// Stops the PIN page's refresh timer.
void RuimPinPageLeave(HWND hDlg);
// Ends the roaming page's wait for the modem (its timer and the wait cursor).
void RoamingOptionPageLeave(HWND hDlg);
