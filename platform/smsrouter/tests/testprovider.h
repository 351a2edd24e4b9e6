// What the router's tests read of the test text provider through
// GetProcAddressW: how often the router initialised and deinitialised it.
#pragma once

#include "windows.h"

namespace testprovider {

inline constexpr char16_t kModule[] = u"TestTextProvider.dll";
inline constexpr char16_t kModuleWithoutRead[] = u"TestTextProviderNoRead.dll";

struct Calls {
  int initialize = 0;
  int deinitialize = 0;
  int send = 0;
  int read = 0;
};
using GetCallsProc = void (*)(Calls* out);
using ResetCallsProc = void (*)();

}  // namespace testprovider
