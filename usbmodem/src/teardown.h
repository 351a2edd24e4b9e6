// Taking an instance down: at the module's removal, and when an attach gives
// up part way (then without the removal's log lines, and with the device's
// notification routine withdrawn).
#pragma once

#include "usbmodem.h"

// Serialises whole attaches with the teardown a removal notice runs (taken
// before every other lock of the driver).
CRITICAL_SECTION* AttachLock();

// A thread that does not end within its 10 s is left running, and what it may
// still reach is taken down (and the instance event reset) once it has ended:
// the call returns without waiting for that. gModem is the teardown's until
// then.
enum class TeardownCause { Removal, FailedAttach };
void TearDownInstance(TeardownCause cause);
