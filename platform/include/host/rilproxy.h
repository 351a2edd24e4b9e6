// Host side of the RIL proxy: the names it gives the driver, its limits, the
// proxy's ordinal table, and what tests may look at.
//
// The proxy's functions (ril.h) are ordinary exports of the host layer with C
// linkage; programs link them by name. The ordinals below are those the
// system's programs know the proxy by, for code that binds by ordinal.
#pragma once

#include <cstddef>

#include "../ril.h"
#include "../winloader.h"

namespace host::rilproxy {

// Prefix of the session's own event, whose name the proxy hands the driver
// with IOCTL function 4 (the driver signals it when the session's instance
// goes away).
inline constexpr char16_t kClientEventPrefix[] = u"RILClientEvent_";

// The proxy's first buffer for IOCTL function 5, and the largest record it
// will take from the driver. A driver that claims more than that is no longer
// read: the session keeps its requests but delivers nothing further.
inline constexpr DWORD kInitialRecordBuffer = 1024;
inline constexpr DWORD kMaxRecordSize = 1u << 20;
// A run of this many malformed records in a row ends the deliveries too.
inline constexpr int kMaxMalformedRun = 16;

// One entry of the proxy's ordinal table.
struct OrdinalEntry {
  WORD ordinal;
  const char* name;
  FARPROC proc;
};

// The proxy's function with that ordinal, or NULL.
FARPROC ProcByOrdinal(WORD ordinal);
// The whole table, in ordinal order.
const OrdinalEntry* Ordinals(size_t* count);

// Sessions opened with RIL_Initialize and not yet deinitialised.
size_t OpenSessionCount();

// Deinitialises every session the process opened and waits for their threads,
// so that no callback runs into a program that has ended. The process area
// calls it when a program ends, before the device manager's process-exit
// notice and before the program's module is released. Returns the number of
// sessions closed.
size_t CloseProcessSessions(DWORD processId);

}  // namespace host::rilproxy
