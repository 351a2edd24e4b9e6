// A stand-in modem bridge for the binding tests: every bound name but
// VekGetRssi, each a function that does nothing.
#include <host/module.h>

#include "modemapi_names.h"

// VekGetRssi is exported under another name, so that binding misses it.
#define VekGetRssi RcTestBridgeNotVekGetRssi

#define RCTEST_BRIDGE_EXPORT(name) \
  extern "C" HR_MODULE_EXPORT unsigned long name() { return 0; }
RADIO_BRIDGE_FUNCTIONS(RCTEST_BRIDGE_EXPORT)
