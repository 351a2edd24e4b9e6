// Taking an instance down: at the module's removal, and when an attach gives
// up part way (then without the removal's log lines, and with the device's
// notification routine withdrawn).
#pragma once

#include "usbmodem.h"

enum class TeardownCause { Removal, FailedAttach };
void TearDownInstance(TeardownCause cause);
