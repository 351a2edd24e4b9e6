// The program's run and what the dialog tells the main window.
#pragma once

#include <windows.h>

// The whole program with the named modem API library ("OrloApi.dll"); the
// exit code.
int RunImagePicker(HINSTANCE hInstance, LPCWSTR pszOrloModule);
// The selection dialog while it exists (NULL afterwards).
void SetSelectDialog(HWND hDlg);
