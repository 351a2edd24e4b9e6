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
void RecordReboot(RebootSource source);

// ASCII case folding for program and state names.
std::u16string Lower(std::u16string text);

}  // namespace host::process
