// The program's entry point.
#include <host/module.h>

#include "app.h"

HR_PROGRAM_VERSION(1, 0, 0, 1, {{u"ProductName", u"radioprobe"}, {u"FileVersion", u"1.0.0.1"}});

// The exit code is 0 however InitInstance went; the app lives for this call.
extern "C" int WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  radioprobe::CRadioProbeApp app;
  app.InitInstance();
  return 0;
}
