// The modem bridge functions that CRadio binds by name: the bridge's list of
// its bound functions (vekbindnames.h), in its order.
#pragma once

#include <vekbindnames.h>

#define RADIO_BRIDGE_FUNCTIONS(X) VEK_BOUND_FUNCTIONS(X)
#define RADIO_BRIDGE_FUNCTION_COUNT VEK_BOUND_FUNCTION_COUNT
