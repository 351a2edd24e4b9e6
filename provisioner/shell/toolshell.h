// What the two carrier tools (provisioner and imagepicker) share of their
// program shell: resource texts with a fallback, the debug trace, the main
// window with its menu bar, and the full-screen About box. Built once as a
// small library both programs link.
#pragma once

#include <windows.h>

#include <aygshell_ui.h>

// Shell dialog initialisation of the tools' dialogs: full screen.
#define TOOL_SHIDIF_FLAGS 0x2D

// The resources every carrier tool carries under the same ids.
#define TOOL_IDI_ICON 101
#define TOOL_IDR_MENUBAR 102      // soft keys "OK" and "HELP"
#define TOOL_IDR_ACCELERATORS 2
#define TOOL_IDM_OK 40000         // "OK": leaves the program
#define TOOL_IDM_HELP 40001       // "HELP": opens the popup "Help"
#define TOOL_IDM_ABOUT 40002      // "About" in the popup
#define TOOL_IDD_ABOUT 105        // "About <program>"

namespace host::resource {
class Collection;
}
// Adds the icon, the menu bar, the accelerators and the About box ("About
// <name>", "<name> Version 1.0") of the program `pszName`.
void AddToolShellResources(host::resource::Collection& r, const char16_t* pszName);

// The module's string resource `id`, or `pszFallback` when it carries none.
void ToolLoadText(HINSTANCE hInstance, UINT id, LPCWSTR pszFallback, WCHAR* pszText, int cchText);

// A line on the debug output (printf rules; at most 511 characters).
void ToolTrace(LPCWSTR pszFormat, ...);

// Registers the class (horizontal and vertical redraw, the icon, a white
// background) and creates the visible main window; NULL when it cannot.
HWND CreateToolMainWindow(HINSTANCE hInstance, LPCWSTR pszClass, LPCWSTR pszTitle, UINT iconId, WNDPROC pfnProc);

// The main window's shell messages: WM_CREATE makes the menu bar, activation
// and setting changes go to the shell. TRUE (with *pResult) when handled.
struct ToolWindowShell {
  UINT menuBarId;
  HWND hMenuBar = nullptr;
  SHACTIVATEINFO activateInfo = {sizeof(SHACTIVATEINFO)};
};
BOOL HandleToolShellMessage(ToolWindowShell* pShell, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam,
                            LRESULT* pResult);

// The About box `dialogId`, modal: OK, Cancel or closing it ends it.
void ShowToolAbout(HINSTANCE hInstance, UINT dialogId, HWND hOwner);
