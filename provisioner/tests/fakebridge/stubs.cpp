// Every name the bridge's clients bind, as a function that does nothing;
// fake_bridge.cpp defines the ones the program calls, which take precedence.
#include <host/module.h>
#include <vekbindnames.h>

#define FAKE_BRIDGE_STUB(name) \
  extern "C" HR_MODULE_EXPORT __attribute__((weak)) unsigned long name() { return 0; }
VEK_BOUND_FUNCTIONS(FAKE_BRIDGE_STUB)
