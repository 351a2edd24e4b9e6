// The module's listing among the air servers: what its USB driver writes for
// it at the attach, which a module whose services are not ready yet may lag
// behind.
#include "host/registry.h"
#include "host/usbmodule.h"

namespace host::usbmodule {

void HoldListing(bool hold) {
  host::registry::HideValue(u"HKEY_CURRENT_USER\\Software\\Halvard Inc", u"DeviceID", hold);
}

}  // namespace host::usbmodule
