// End to end: the handset boots the driver from its registry key, a program
// opens it through the RIL proxy, the simulated module attaches and the
// session comes up; the module is removed and attached again and the driver
// comes back, each step heard by the program as equipment-state notifications.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "proxy_session.h"

namespace {

namespace orlo = host::orloapi;

const char kHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"CDMA\"\n";

class SessionE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override {
    LoadHandset(kHandset);
    StartDrivers();
  }
};

bool Ready(const RILEQUIPMENTSTATE& state) { return (state.dwReadyState & RIL_READYSTATE_INITIALIZED) != 0; }
bool Cleared(const RILEQUIPMENTSTATE& state) { return state.dwReadyState == RIL_READYSTATE_NONE; }

TEST_F(SessionE2ETest, SessionComesUpGoesWithTheModuleAndComesBack) {
  e2e::ProxySession heard;
  HRIL hRil = NULL;
  ASSERT_EQ(heard.Open(&hRil), S_OK);

  Attach();
  size_t at = 0;
  ASSERT_TRUE(heard.NextState(&at, Ready)) << "the session did not come up";
  EXPECT_TRUE(orlo::IsConnected());
  // The session reports itself initialised while its bring-up still runs;
  // the module is taken away from a session whose bring-up is over.
  ASSERT_TRUE(heard.BroughtUp()) << "the bring-up did not finish";

  // The module goes away: the bridge reports it and the driver closes the
  // session, which clears the ready state.
  ResetEvent(m_presence);
  orlo::Remove();
  ASSERT_TRUE(heard.NextState(&at, Cleared)) << "the removal was not reported";

  // It attaches again and the driver brings the session back.
  orlo::Insert();
  Attach();
  ASSERT_TRUE(heard.NextState(&at, Ready)) << "the session did not come back";
  EXPECT_TRUE(orlo::IsConnected());

  EXPECT_EQ(RIL_Deinitialize(hRil), S_OK);
}

}  // namespace
