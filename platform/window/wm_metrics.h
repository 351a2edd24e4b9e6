// Screen geometry of the window manager (internal).
#pragma once

#include "wm_state.h"

namespace host::wm {

// The part of the screen below the task bar and above a menu bar (lock held).
RECT WorkAreaLocked();
// The desktop window, made on first use (lock held).
HWND DesktopLocked();

}  // namespace host::wm
