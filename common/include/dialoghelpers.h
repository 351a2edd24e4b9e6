// Dialog and screen helpers of `commonkit`, shared by the dialog programs and
// the settings pages: laying a live dialog out after another template when
// the screen turns, the screen's orientation and resolution class, the text
// limit of an edit control, and the wait cursor.
#pragma once

#include <windows.h>

#include "kw_api.h"

// Moves and resizes the controls of the live dialog hDlg to the layout of the
// dialog template iddTemplate of module hInst, and refreshes their texts,
// icons, bitmaps and list selections from it. FALSE when the template cannot
// be found or read, or when two or more of its controls have the identifier
// 0xFFFF (the layout is still applied); TRUE otherwise.
COMMONKIT_API BOOL RelayoutDialog(HINSTANCE hInst, HWND hDlg, LPCWSTR iddTemplate);

// TRUE when the screen is wider than high.
COMMONKIT_API BOOL InWideMode();

// The screen height when it is 240, 480 or 640 pixels, else 320.
COMMONKIT_API int GetResolution();

// Limits the edit control's text to nLimit characters (EM_LIMITTEXT) and
// returns the control's answer.
COMMONKIT_API LONG SetLimitText(HWND hEdit, int nLimit);

// Shows the wait cursor (when it can be loaded), or the arrow cursor.
COMMONKIT_API void SetWaitCursor();
COMMONKIT_API void SetNormalCursor();
