// Host-side control of the RIL client C API, for tests and the run command.
// Not part of the handset's interface.
#pragma once

#include <windows.h>

#include "kw_api.h"

namespace commonkit::rilcontrol {

// As when every program using the C API ends and starts again: each
// program's session is closed and its client object set back to its state at
// library load (status record, caches, registered message ids). An open still
// in progress is waited for. No thread may use the C API during the call.
COMMONKIT_API void ResetClients();

// Sees every registered message the C API posts, just before it is posted:
// the message's name and number (0 while no window manager is present) and
// its parameters. NULL stops it.
using PostObserver = void (*)(LPCWSTR pszName, UINT uMsg, WPARAM wParam, LPARAM lParam, void* pContext);
COMMONKIT_API void SetPostObserver(PostObserver pfnObserver, void* pContext);

// Whether the calling program's client object holds a RIL session.
COMMONKIT_API bool HasSession();

}  // namespace commonkit::rilcontrol
