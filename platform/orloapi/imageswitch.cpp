// The module's reset: it restarts and comes back online; and its switch of
// firmware images: a reset while its image preference names images it does
// not hold brings it back on the USB bus in download mode, where the download
// driver gives it the images; the download's close request ends the need
// (download.cpp restarts it in its normal mode).
#include <memory>

#include "host/usb.h"
#include "host/usbmodule.h"
#include "sim.h"

namespace orlosim {

void OnModuleReset() {
  bool imagesPending = false;
  {
    std::lock_guard lock(ModelLock());
    imagesPending = Model().tools.imagesPending;
  }
  if (!imagesPending) {
    // A reset restarts the module: it leaves (the USB bus, when it is on one)
    // and comes back booted, online. Off the caller's thread: the removal
    // reaches the drivers and the module library's clients.
    Post([] {
      if (host::usbmodule::IsAttached()) {
        if (host::usbmodule::Usb().download || !host::usbmodule::Remove()) return;
        host::usb::WaitIdle();
        host::usbmodule::Attach();
        return;
      }
      if (!host::orloapi::IsPresent()) return;
      host::orloapi::Remove();
      host::orloapi::Insert();
    });
    return;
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
