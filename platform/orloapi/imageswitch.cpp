// The module's reset: it restarts and comes back online (unless a test holds
// its restarts), also when a test asked for a restart after a call; and its
// switch of firmware images: a reset while its image preference names images
// it does not hold brings it back on the USB bus in download mode, where the
// download driver gives it the images; the download's close request ends the
// need (download.cpp restarts it in its normal mode).
#include <memory>
#include <string>

#include "host/usb.h"
#include "host/usbmodule.h"
#include "sim.h"

namespace orlosim {
namespace {

// Where a restart took the module.
enum class Away { None, Bus, Library };

// The tests' hold on restarts and the restart they asked for after a call.
struct RestartState {
  std::mutex lock;  // innermost: nothing is called while it is held
  bool held = false;
  Away away = Away::None;  // what a held restart took away
  std::string after;       // the function whose next answer restarts the module
};

RestartState& Restarts() {
  static RestartState state;
  return state;
}

void Return(Away away) {
  if (away == Away::Bus) host::usbmodule::Attach();
  if (away == Away::Library) host::orloapi::Insert();
}

// The module leaves (the USB bus, when it was on one) and comes back booted,
// unless restarts are held. On the module's thread: the removal reaches the
// drivers and the module library's clients.
void Restart(Away from) {
  if (from == Away::Bus) {
    if (host::usbmodule::Usb().download || !host::usbmodule::Remove()) return;
    host::usb::WaitIdle();
  } else {
    host::orloapi::Remove();
  }
  {
    RestartState& restarts = Restarts();
    std::lock_guard guard(restarts.lock);
    if (restarts.held) {
      restarts.away = from;
      return;
    }
  }
  Return(from);
}

}  // namespace

void OnModuleReset() {
  bool imagesPending = false;
  {
    std::lock_guard lock(ModelLock());
    imagesPending = Model().tools.imagesPending;
  }
  if (!imagesPending) {
    // A reset restarts the module: it leaves and comes back booted, online.
    Post([] {
      if (host::usbmodule::IsAttached()) {
        Restart(Away::Bus);
        return;
      }
      if (!host::orloapi::IsPresent()) return;
      Restart(Away::Library);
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

void HoldCallerIfAsked(const std::string& name);  // callhold.cpp

void OnCallAnswered(const std::string& name) {
  HoldCallerIfAsked(name);
  {
    RestartState& restarts = Restarts();
    std::lock_guard guard(restarts.lock);
    if (restarts.after.empty() || restarts.after != name) return;
    restarts.after.clear();
  }
  const Away from = host::usbmodule::IsAttached() ? Away::Bus : Away::Library;
  {
    // It answers nothing from this answer on; it leaves on its own thread.
    std::lock_guard lock(ModelLock());
    Model().present = false;
  }
  Post([from] { Restart(from); });
}

void ResetRestarts() {
  RestartState& restarts = Restarts();
  std::lock_guard guard(restarts.lock);
  restarts.held = false;
  restarts.away = Away::None;
  restarts.after.clear();
}

}  // namespace orlosim

namespace host::orloapi {

void HoldRestarts(bool hold) {
  orlosim::Away away = orlosim::Away::None;
  {
    orlosim::RestartState& restarts = orlosim::Restarts();
    std::lock_guard guard(restarts.lock);
    restarts.held = hold;
    if (!hold) std::swap(away, restarts.away);
  }
  orlosim::Return(away);
}

bool RestartAfterNext(std::string_view function) {
  bool known = false;
  for (const char* name : kOrloFnNames) known = known || function == name;
  if (!known) return false;
  orlosim::RestartState& restarts = orlosim::Restarts();
  std::lock_guard guard(restarts.lock);
  restarts.after = std::string(function);
  return true;
}

bool ImagesPending() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().tools.imagesPending;
}

}  // namespace host::orloapi
