// The part of the module model that only the tool surface reads and changes
// (host/orloapi_tools.h): engineering values, voice options, the card and the
// state-change callback.
#pragma once

#include "host/orloapi_tools.h"

namespace orlosim {

struct ToolModel {
  host::orloapi::EngineeringValues engineering;
  VoiceSoPreference voiceOptions = {0, 1, 0x0003, 0x0044, 0x8000};
  host::orloapi::UimCard card;
  // The preference the module last took names images it lacks.
  bool imagesPending = false;
};

}  // namespace orlosim
