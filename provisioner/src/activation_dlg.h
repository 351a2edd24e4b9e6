// The "Module Activation" dialog (template 129) of the dialog mode.
#pragma once

#include <windows.h>

// Creates the dialog as a child of the main window; NULL when it cannot.
HWND CreateActivationDialog(HINSTANCE hInstance, HWND hMainWnd);
// The dialog while it exists (NULL otherwise).
HWND ActivationDialog();
// The exit rules of OK, Cancel, Exit and the OK soft key.
void OnActivationExit(HWND hDlg);
