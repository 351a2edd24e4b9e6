// The module's switch of firmware images: a reset while its image preference
// names images it does not hold brings it back on the USB bus in download
// mode, where the download driver gives it the images; the download's close
// request ends the need (download.cpp restarts it in its normal mode).
#include <memory>

#include "host/usb.h"
#include "host/usbmodule.h"
#include "sim.h"

namespace orlosim {

void OnModuleReset() {
  {
    std::lock_guard lock(ModelLock());
    if (!Model().tools.imagesPending) return;
  }
  // Off the caller's thread: the bus delivers the removal to the drivers.
  Post([] {
    if (host::usbmodule::Usb().download || !host::usbmodule::Remove()) return;
    host::usb::WaitIdle();
    host::usbmodule::UsbConfig config = host::usbmodule::Usb();
    config.download = true;
    config.productId = host::usbmodule::kDownloadProductIdSecondGen;
    host::usbmodule::ConfigureUsb(config);
    // The module in download mode has no OrloApi session: it stays removed
    // until it comes back in its normal mode.
    host::usb::Plug(std::shared_ptr<host::usb::Device>(&host::usbmodule::Device(), [](host::usb::Device*) {}));
  });
}

void OnDownloadClosed() {
  std::lock_guard lock(ModelLock());
  Model().tools.imagesPending = false;
}

}  // namespace orlosim

namespace host::orloapi {

bool ImagesPending() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().tools.imagesPending;
}

}  // namespace host::orloapi
