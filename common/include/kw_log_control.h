// Host-side control of the logging facility, for tests, benchmarks and the run
// command. Not part of the handset's interface.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "kw_api.h"

namespace commonkit::logcontrol {

// As when the handset process ends and starts again: the writer writes every
// queued line and stops, the log is closed, and every program reads its
// settings again on its next log call. No thread may log during the call.
COMMONKIT_API void ResetLog();

// Waits, in real time and at most dwRealTimeoutMs, until the writer has handled
// every line queued so far. false when it has not (or when lines were queued
// and no writer runs).
COMMONKIT_API bool FlushLog(DWORD dwRealTimeoutMs = 10000);

// Lines dropped because the queue stayed full, since the last ResetLog.
COMMONKIT_API uint64_t DroppedLines();

// While held, the writer reads no line from the queue, as a writer the machine
// gives no time: its senders fill the queue and wait for room. Let go before
// ResetLog.
COMMONKIT_API void HoldWriter(bool hold);

// Device path of the log file ("\QL_Log.log") or the port ("COM1:") the writer
// uses; empty when no writer runs.
COMMONKIT_API std::u16string LogTarget();

}  // namespace commonkit::logcontrol
