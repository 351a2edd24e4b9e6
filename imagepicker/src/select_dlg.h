// The "Orlo Firmware Carrier Select" dialog (template 129), run modally for
// the program's life.
#pragma once

#include <windows.h>

#include "orloapi.h"

// Runs the dialog over the bound library; returns when it ends.
void RunSelectDialog(HINSTANCE hInstance, HWND hMainWnd, ImagePickerApi* pApi);
