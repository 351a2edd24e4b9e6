// Read-only registry look-ups of the core: a missing key is not created.
#pragma once

#include <windows.h>

// TRUE only for a 4-byte value; *pdwValue is set only then.
BOOL QueryRegistryDWORD(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, DWORD* pdwValue);

// The platform's cellular feature word (the phone features of HKEY_CURRENT_USER
// "ControlPanel\Phone" "Features"), limited to dwMask. FALSE when the platform
// has none.
BOOL GetCellularFeatures(DWORD dwMask, DWORD* pdwFeatures);
