// What the core takes from the modem bridge: the binding class and the copy of
// a modem notification record that the response thread works on.
#pragma once

#include <windows.h>

#include <vekorlodll.h>

#include <veknotifyvariant.h>

// The modem notification record (id word, then the member) that the driver
// copies and queues for the response thread; freed (delete) after dispatch.
static_assert(sizeof(VekNotifyVariant) == 5332, "a modem record is 5332 bytes");
