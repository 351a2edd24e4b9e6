// Control interface of the board's OEM auxiliary library stand-in, "OEMAUX.dll".
//
// The module (platform/oemaux, built as OEMAUX.so in the module folder) exports
// the board functions the board library calls by name: "SetMIO", "GetMIO",
// "GetAudioPath", "SetVolumnLevel", "EnableAudio", "AUX_GetVersion",
// "SetTetheredMode", "InitiateHostBoot", "AUX_Init" and "AUX_Deinit". Each
// returns 0 for success.
//
// The board: GPIO lines with a value each. Line 0 is the modem's ON_OFF line
// (value 1 its on level, 0 its off level); reading line 0x40 gives the
// module's power state (0 powered, 1 unpowered; unpowered also while the
// simulated module has a critical power condition). The module is powered while
// its ON_OFF line is at its on level: when the line goes on, the module boots
// and, after the boot time on the host clock, comes onto the bus (the simulated
// module becomes present; with the USB stack running it is plugged, and its
// USB driver sets the device-presence event "activelow_vekmdmreset_signal"
// once it has taken it; without the stack the board sets that event, as the
// USB layer would); when the line goes off, the module leaves the bus at once.
// Until the line first changes, the module's presence is whatever the test or
// the handset made it, except that a module on the USB bus has power: its line
// driven off takes it off the bus.
//
// Fitting: a handset has this board only when its registry says so,
// HKEY_LOCAL_MACHINE "Software\Halvard Inc\Simulation\OEMAUX", DWORD "Fitted"
// non-zero; otherwise loading "OEMAUX.dll" fails, as on a board without the
// library.
//
// Two variants for the board library's tests, from the same sources:
// "OEMAUXLinesOnly" exports only SetMIO and GetMIO of the board functions, and
// "OEMAUXNoGetMIO" every board function but GetMIO. Their controls are their
// own (each module keeps its own board); tests reach the main module's through
// the functions below by linking the `oemaux` target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../windows.h"

#define OEMAUX_SIM_API __attribute__((visibility("default")))

namespace host::oemaux {

inline constexpr DWORD kLineOnOff = 0;
inline constexpr DWORD kLinePowerState = 0x40;
inline constexpr DWORD kDefaultBootMs = 1500;
inline constexpr DWORD kDefaultVersion = 0x00010002;

// One call the board received: the function's name and its value arguments
// (pointer arguments are left out).
struct Call {
  std::string function;
  std::vector<DWORD> args;
};

// Back to a fresh board: every line 0, module unpowered and its presence left
// alone, no pending arrival, audio mode 0, version kDefaultVersion, boot time
// kDefaultBootMs, no forced answers, empty call log.
OEMAUX_SIM_API void Reset();

OEMAUX_SIM_API std::vector<Call> Calls();
OEMAUX_SIM_API std::vector<Call> CallsTo(std::string_view function);
OEMAUX_SIM_API void ClearCalls();

// The next `times` calls of the named board function return `result` and do
// nothing else (a failure leaves the lines as they were). False for a name
// that is not a board function.
OEMAUX_SIM_API bool ForceNext(std::string_view function, DWORD result, unsigned times = 1);

// The value last written to a line (0 for a line never written).
OEMAUX_SIM_API DWORD LineValue(DWORD line);
OEMAUX_SIM_API bool IsModulePowered();
// Modules that came onto the bus and left it since the last Reset.
OEMAUX_SIM_API unsigned Arrivals();
OEMAUX_SIM_API unsigned Departures();

// Time from power-on to the module's arrival on the bus.
OEMAUX_SIM_API void SetBootTime(DWORD ms);
// What GetAudioPath and AUX_GetVersion report.
OEMAUX_SIM_API void SetAudioMode(DWORD mode);
OEMAUX_SIM_API void SetVersion(DWORD version);

// State the board functions keep: audio enabled, volume, tethered mode and its
// parameter, the last host-boot type, and how many AUX_Init and AUX_Deinit
// calls were made.
struct BoardState {
  bool audioEnabled = false;
  DWORD txLevel = 0;
  DWORD rxLevel = 0;
  bool tethered = false;
  DWORD tetherParam = 0;
  std::optional<DWORD> hostBoot;
  unsigned inits = 0;
  unsigned deinits = 0;
};
OEMAUX_SIM_API BoardState State();

}  // namespace host::oemaux
