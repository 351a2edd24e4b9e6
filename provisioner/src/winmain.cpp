// The program's entry point.
#include <host/module.h>

#include "binding.h"
#include "provisioner.h"

// Starts the program by passing the command line and the bridge's module name on to
// RunProvisioner.
HR_PROGRAM_VERSION(1, 0, 0, 1, {{u"ProductName", u"provisioner"}, {u"FileVersion", u"1.0.0.1"}});

extern "C" int WinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int) {
  return RunProvisioner(hInstance, lpCmdLine, PROV_BRIDGE_MODULE);
}
