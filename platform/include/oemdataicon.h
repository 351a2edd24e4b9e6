// The status bar's data-icon hooks: a module named in the registry may give
// the status bar the icon it shows for the data connection. The status bar
// binds both exports by name and calls them on its own thread.
//
//   HICON LoadOemDataIcon(BOOL fIsConnected)
//     asked whenever the data call's status changes; NULL: no icon of the
//     module's (the status bar shows none).
//   BOOL FreeOemDataIcon(HICON hIcon)
//     the status bar hands back each icon it got once it no longer shows it,
//     before it asks for the next one.
#pragma once

#include "wintypes.h"

typedef HICON (*PFN_LoadOemDataIcon)(BOOL fIsConnected);
typedef BOOL (*PFN_FreeOemDataIcon)(HICON hIcon);

#define OEM_LOAD_DATA_ICON_EXPORT "LoadOemDataIcon"
#define OEM_FREE_DATA_ICON_EXPORT "FreeOemDataIcon"
