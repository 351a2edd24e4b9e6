// The handset of the benchmarks that run beside the driver: the radio driver
// with its modem session up over the simulated CDMA module, booted once for
// the run on a clock ten times as fast.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include <windows.h>

#include <host/clock.h>
#include <host/devmgr.h>
#include <host/orloapi.h>
#include <host/registry.h>
#include <ril.h>

#include "e2e_handset.h"

namespace benchhandset {

inline HANDLE& Presence() {
  static HANDLE presence = nullptr;
  return presence;
}

// Boots the handset and waits (real time, at most a minute) until the
// driver's session has registered the module's callbacks; false with why.
inline bool Boot(std::string* error) {
  host::registry::Reset();
  if (!host::registry::LoadText(e2e::CdmaHandset(), error)) return false;
  host::orloapi::Reset();
  Presence() = CreateEventW(nullptr, TRUE, FALSE, u"activelow_vekmdmreset_signal");
  ResetEvent(Presence());
  // The driver starts on the real clock (its start-up gives its own threads
  // 10 s of handset time to start), and runs fast once it has started.
  host::clock::SetReal();
  host::devmgr::StartBuiltins();
  host::clock::SetScaled(10);
  // A client of the driver while the session comes up, as the shell is.
  HRIL hRil = nullptr;
  const auto ignoreResult = [](DWORD, HRESULT, const void*, DWORD, DWORD_PTR) {};
  const auto ignoreNotification = [](DWORD, const void*, DWORD, DWORD_PTR) {};
  if (RIL_Initialize(1, ignoreResult, ignoreNotification, RIL_NCLASS_ALL, 0, &hRil) != S_OK) {
    *error = "RIL_Initialize failed";
    return false;
  }
  SetEvent(Presence());
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool up = true;
  while (!host::orloapi::IsRegistered(host::orloapi::Callback::SystemSelectionPref)) {
    if (std::chrono::steady_clock::now() > giveUp) {
      *error = "the driver's modem session did not come up";
      up = false;
      break;
    }
    std::this_thread::yield();
  }
  RIL_Deinitialize(hRil);
  return up;
}

inline void Shutdown() {
  host::devmgr::StopAll();
  if (Presence()) CloseHandle(Presence());
  Presence() = nullptr;
  host::orloapi::Reset();
  host::registry::Reset();
  host::clock::SetReal();
}

}  // namespace benchhandset
