// Control of the simulated module's tool surface: what the functions of
// orlotools.h answer from the module model.
//
// The ordinals answer from the same model as the bridge's functions: the
// signal (SetSignal, SetSignalStrengths), the home network's SID and NID, the
// RF information, the PRL version, the CDMA network parameters, the firmware
// texts and the SIM's PINs. The values below are the ones only the tools read.
// Forced answers and the call log (host/orloapi.h) work for every tool
// function by its export name ("VekGetHrpdStats", "VekUimVerifyPin", ...); a
// call to a function the bridge does not bind is logged with OrloFn::Count.
// The CDMA-only functions answer kStatusWrongTechnology on a GSM module. The
// PIN request records are not kept in the call log.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "../orlotools.h"
#include "orloapi.h"

namespace host::orloapi {

// EV-DO and CDMA engineering values (ordinals 10, 223, 322 to 325, 328, 330, 331, 41).
struct EngineeringValues {
  ULONG anAaaStatus = ORLO_ANAAA_AUTHENTICATED;
  BYTE drcValue = 8;
  BYTE drcCover = 1;
  std::array<BYTE, ORLO_UATI_BYTES> uati = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70,
                                            0x80, 0x90, 0xA0, 0xB0, 0xC0, 0x2A, 0x5C, 0xE1};
  std::vector<OrloHrpdStat> hrpdStats = {{ORLO_HRPD_STAT_PILOT, 168, static_cast<WORD>(-12)}, {2, 4, 1}};
  BYTE hdrColorCode = 32;
  ULONG cdmaEcIo = 8;  // magnitude, 0.5 dB steps
  ULONG hdrEcIo = 6;
  ULONG hdrSinr = 6;   // index 0..8
  LONG hdrIo = -80;    // dBm
  WORD cdmaFer = 12;   // per 10000, ORLO_NO_VALUE16 none
  WORD hdrPer = 40;
  WORD cdmaDominantPn = 168;  // ORLO_NO_VALUE16 none
  WORD hdrDominantPn = 168;
  bool baseStationKnown = true;
  WORD baseId = 1234;
  LONG baseLatitude = 471953;     // 0.25 second of arc
  LONG baseLongitude = -1687120;
  WORD protocolRevision = 6;
  BYTE optionSwitch = ORLO_SWITCH_ON;  // what ordinal 330 last set
  std::optional<LONG> diversityPower;  // second receive chain, 0.01 dBm; none: not reported
  LONG txPower = -1500;                // 0.01 dBm, reported while a call or a data session is up
  std::string chipset = "OX-6085";
};
ORLOAPI_SIM_API EngineeringValues Engineering();
ORLOAPI_SIM_API void SetEngineering(const EngineeringValues& values);

// Preferred voice service options (ordinals 278 and 292).
ORLOAPI_SIM_API VoiceSoPreference VoiceServiceOptions();
ORLOAPI_SIM_API void SetVoiceServiceOptions(const VoiceSoPreference& options);

// The card (ordinals 317 to 321, UIMGetCardStatus) and the R-UIM configuration
// (GetRTREConfig). The card carries one application, slot 0 application 0: an
// R-UIM application on a CDMA module (the 1X primary), a USIM application on a
// GSM one (the GW primary). PIN1 and PIN2 are the SIM's PINs (Pins()); PIN id 1
// reaches the universal PIN while the application uses it.
struct UimCard {
  bool present = true;
  bool universalPin = false;
  SimPin universal{"0000", "00000000", true, false};
  BYTE rtreCurrent = 0;  // ORLO_RTRE_RUIM: the subscription is on the R-UIM
  BYTE rtreConfigured = 0;
};
ORLOAPI_SIM_API UimCard Card();
ORLOAPI_SIM_API void SetCard(const UimCard& card);

// The state-change callback of ordinal 151, raised on the module's thread
// (removal raises it with ORLO_DEVICE_STATE_DISCONNECTED).
ORLOAPI_SIM_API void RaiseDeviceStateChange(DWORD state);
ORLOAPI_SIM_API bool IsDeviceStateCallbackRegistered();

// Image switch: a reset (SetPower(ORLO_POWER_RESET)) while the preference the
// module last took names images it lacks takes the module off the USB bus and
// brings it back in download mode (second-generation product id); a download
// that ends with the close request clears the need. Without the module on the
// bus the reset changes nothing.
ORLOAPI_SIM_API bool ImagesPending();

}  // namespace host::orloapi
