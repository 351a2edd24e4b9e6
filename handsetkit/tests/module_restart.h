// What handsetkit's end-to-end tests wait for after a save that restarts the
// module: the radio reports it left, then that it is on and initialised
// again, and the driver serves a program's requests once more (its bring-up
// can end after the radio reports on).
#pragma once

#include <gtest/gtest.h>

#include "commonkit.h"
#include "host/screen.h"
#include "proxy_session.h"

namespace hktest {

// The restart whose notifications the session hears from position `from` on.
inline void WaitForTheModuleBack(e2e::ProxySession& session, size_t from) {
  EXPECT_TRUE(session.NextState(&from, [](const RILEQUIPMENTSTATE& s) { return s.dwEqState != RIL_EQSTATE_FULL; }))
      << "the module did not leave";
  EXPECT_TRUE(session.NextState(&from, [](const RILEQUIPMENTSTATE& s) {
    return s.dwEqState == RIL_EQSTATE_FULL && e2e::IsInitialised(s);
  })) << "the module did not come back";
  RilApiStatus status{};
  ProvisionInfo info{};
  EXPECT_TRUE(host::screen::WaitFor(
      [&] {
        info.dwSize = sizeof(info);
        return GetProvisionInfo(&info, &status) != FALSE;
      },
      60000))
      << "the driver does not serve: " << status.code;
}

}  // namespace hktest
