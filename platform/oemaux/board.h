// The board model behind the OEM auxiliary library stand-in: GPIO lines, the
// modem's power and its arrival on the bus, audio, tethered mode and host boot.
#pragma once

#include <string_view>

#include "host/oemaux.h"

namespace oemauxsim {

// Takes the next forced answer of the named function, when one is queued.
bool TakeForced(std::string_view function, DWORD* result);
// Records a call in the log.
void Record(std::string_view function, std::initializer_list<DWORD> args);

// The board functions' effects (each called after the forced answer check).
void WriteLine(DWORD line, DWORD value);
DWORD ReadLine(DWORD line);
DWORD AudioMode();
DWORD Version();
void SetAudio(bool enabled);
void SetVolume(DWORD tx, DWORD rx);
void SetTethered(bool enabled, DWORD param);
void HostBoot(DWORD type);
void CountInit();
void CountDeinit();

// Stops the arrival timer (module unload).
void Shutdown();

}  // namespace oemauxsim
