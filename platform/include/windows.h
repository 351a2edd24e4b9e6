// The host layer's OS interface, as the system's code includes it.
#pragma once

#include "wintypes.h"
#include "winerror.h"
#include "winbase.h"
#include "msgqueue.h"
#if __has_include("winstr.h")
#include "winstr.h"
#endif
#if __has_include("wintime.h")
#include "wintime.h"
#endif
// Areas that add to the interface include themselves here when they exist.
#if __has_include("winreg.h")
#include "winreg.h"
#endif
#if __has_include("winfile.h")
#include "winfile.h"
#endif
#if __has_include("winserial.h")
#include "winserial.h"
#endif
#if __has_include("winloader.h")
#include "winloader.h"
#endif
#if __has_include("windevice.h")
#include "windevice.h"
#endif
#if __has_include("winprocess.h")
#include "winprocess.h"
#endif
#if __has_include("winuser.h")
#include "winuser.h"
#endif
