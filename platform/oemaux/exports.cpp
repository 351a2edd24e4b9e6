// The board functions the board library resolves by name, and the load hook
// that refuses the module on a handset whose board is not fitted.
#include "board.h"

// Gives the board library its flat C entry points, exported unmangled so that GetProcAddress finds
// them by name. DllMain lets the module load only where the registry says the board is fitted. A
// call then takes one path: it is logged, a queued forced answer ends it at once, and otherwise
// the oemauxsim effect runs and 0 is returned. Build switches leave some entry points out, so a
// caller must be ready for a name that does not resolve.
#define OEMAUX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char16_t kSimulationKey[] = u"Software\\Halvard Inc\\Simulation\\OEMAUX";

bool BoardFitted() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSimulationKey, 0, 0, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LONG rc = RegQueryValueExW(key, u"Fitted", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  // The type check matters: the REG_SZ "1" with its terminator also fills four bytes, so it would
  // be read as a non-zero value.
  return rc == ERROR_SUCCESS && type == REG_DWORD && value != 0;
}

// The forced answer of the call, when the test queued one.
#define OEMAUX_FORCED(name)                             \
  do {                                                  \
    DWORD forced_ = 0;                                  \
    if (oemauxsim::TakeForced(name, &forced_)) return forced_; \
  } while (0)

}  // namespace

OEMAUX_EXPORT BOOL DllMain(HINSTANCE, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH && !BoardFitted()) {
    OutputDebugStringW(u"OEMAUX: this handset's board has no OEM auxiliary library\r\n");
    return FALSE;
  }
  // The arrival timer is stopped here so that it cannot fire into a module that is being unloaded.
  if (dwReason == DLL_PROCESS_DETACH) oemauxsim::Shutdown();
  return TRUE;
}

OEMAUX_EXPORT DWORD SetMIO(DWORD dwLine, DWORD dwValue) {
  oemauxsim::Record("SetMIO", {dwLine, dwValue});
  // Comes after Record, so forced calls are logged too, and before WriteLine, so a forced answer
  // leaves the line as it was.
  OEMAUX_FORCED("SetMIO");
  oemauxsim::WriteLine(dwLine, dwValue);
  return 0;
}

#ifndef OEMAUX_NO_GETMIO
OEMAUX_EXPORT DWORD GetMIO(DWORD dwLine, DWORD* pdwValue) {
  oemauxsim::Record("GetMIO", {dwLine});
  OEMAUX_FORCED("GetMIO");
  // Checked after the forced answer: a forced call returns its code even for a null pointer, and
  // leaves *pdwValue unwritten.
  if (pdwValue == nullptr) return ERROR_INVALID_PARAMETER;
  *pdwValue = oemauxsim::ReadLine(dwLine);
  return 0;
}
#endif

#ifndef OEMAUX_LINES_ONLY
OEMAUX_EXPORT DWORD GetAudioPath(DWORD* pdwRxAudioMode) {
  oemauxsim::Record("GetAudioPath", {});
  OEMAUX_FORCED("GetAudioPath");
  if (pdwRxAudioMode == nullptr) return ERROR_INVALID_PARAMETER;
  *pdwRxAudioMode = oemauxsim::AudioMode();
  return 0;
}

OEMAUX_EXPORT DWORD SetVolumnLevel(DWORD dwTXAudioLevel, DWORD dwRXAudioLevel) {
  oemauxsim::Record("SetVolumnLevel", {dwTXAudioLevel, dwRXAudioLevel});
  OEMAUX_FORCED("SetVolumnLevel");
  oemauxsim::SetVolume(dwTXAudioLevel, dwRXAudioLevel);
  return 0;
}

OEMAUX_EXPORT DWORD EnableAudio(BOOL bEnable) {
  // The log keeps the raw BOOL while the board gets a plain bool: a call with 5 is logged as 5 and
  // switches audio on.
  oemauxsim::Record("EnableAudio", {static_cast<DWORD>(bEnable)});
  OEMAUX_FORCED("EnableAudio");
  oemauxsim::SetAudio(bEnable != FALSE);
  return 0;
}

OEMAUX_EXPORT DWORD AUX_GetVersion(DWORD* pdwVersion) {
  oemauxsim::Record("AUX_GetVersion", {});
  OEMAUX_FORCED("AUX_GetVersion");
  if (pdwVersion == nullptr) return ERROR_INVALID_PARAMETER;
  *pdwVersion = oemauxsim::Version();
  return 0;
}

OEMAUX_EXPORT DWORD SetTetheredMode(BOOL bEnable, DWORD dwParam) {
  oemauxsim::Record("SetTetheredMode", {static_cast<DWORD>(bEnable), dwParam});
  OEMAUX_FORCED("SetTetheredMode");
  oemauxsim::SetTethered(bEnable != FALSE, dwParam);
  return 0;
}

OEMAUX_EXPORT DWORD InitiateHostBoot(DWORD dwBootType) {
  oemauxsim::Record("InitiateHostBoot", {dwBootType});
  OEMAUX_FORCED("InitiateHostBoot");
  oemauxsim::HostBoot(dwBootType);
  return 0;
}

OEMAUX_EXPORT DWORD AUX_Init() {
  oemauxsim::Record("AUX_Init", {});
  OEMAUX_FORCED("AUX_Init");
  oemauxsim::CountInit();
  return 0;
}

OEMAUX_EXPORT DWORD AUX_Deinit() {
  oemauxsim::Record("AUX_Deinit", {});
  OEMAUX_FORCED("AUX_Deinit");
  oemauxsim::CountDeinit();
  return 0;
}
#endif
