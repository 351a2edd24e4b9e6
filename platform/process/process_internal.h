// Internals shared by the sources of the process area.
#pragma once

#include <string>

#include "host/process.h"
#include "windows.h"

namespace host::process {

// Each source's share of Reset().
void ResetPrograms();
void ResetSystem();
void ResetPower();
void ResetServices();

// Adds a reboot request to the records.
void RecordReboot(RebootSource source, DWORD flags = 0);

// ASCII case folding for program and state names.
std::u16string Lower(std::u16string text);

// The body of an outside program's stand-in that does something while it
// runs, on a thread of its own as the program's process: it sets `ready` once
// it takes messages (CreateProcessW returns then) and returns the exit code;
// the host ends it with WM_QUIT (its wParam the exit code).
using StandInBody = DWORD (*)(const std::u16string& commandLine, HANDLE ready);
// "ReplLog": a top-level window "ReplLog" (repllog.cpp).
DWORD ReplLogBody(const std::u16string& commandLine, HANDLE ready);

}  // namespace host::process
