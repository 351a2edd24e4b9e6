// The application: binds the RIL proxy and runs the main dialog.
#pragma once

#include "windows.h"

namespace radioprobe {

class CRadioProbeApp {
 public:
  // Runs the main dialog modally; FALSE, so that the program ends with it.
  BOOL InitInstance();
};

}  // namespace radioprobe
