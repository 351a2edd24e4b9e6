// What the core takes from the modem bridge: the binding class and the copy of
// a modem notification record that the response thread works on.
#pragma once

#include <windows.h>

#include <vekorlodll.h>

// Size of one modem notification record (id word, then the member).
#define RIL_MODEM_RECORD_SIZE 5332u

// The driver's own copy of one modem notification record, queued for the
// response thread and freed (delete) after dispatch.
typedef struct _RILMODEMRECORD {
  BYTE rgbRecord[RIL_MODEM_RECORD_SIZE];
} RILMODEMRECORD;
static_assert(sizeof(RILMODEMRECORD) == RIL_MODEM_RECORD_SIZE, "a modem record is 5332 bytes");
