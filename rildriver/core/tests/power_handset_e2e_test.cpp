// End to end on the whole handset of the repository's configuration (the
// radio driver with its board, the module on the USB bus), its clock moved by
// hand: the device sleeps in D4 and wakes in D0 through the device manager's
// power requests, as the power manager sends them. Its board cuts the
// module's power in D4 (a critical power condition); on the resume the driver
// switches the radio off and on again by itself when the radio was on, so the
// handset is back in service with no user action, and leaves it off when the
// user had switched it off.
#include <gtest/gtest.h>

#include <windows.h>

#include "whole_handset.h"

namespace {

namespace orlo = host::orloapi;

using e2e::Heard;
using e2e::WordAt;

bool IsRadioOff(const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_MINIMUM; }

class PowerResumeE2ETest : public e2e::WholeHandsetTest {
 protected:
  // One sleep and wake through the device manager, as the power manager asks.
  void SleepAndWake() {
    ASSERT_TRUE(host::devmgr::SetDevicePower(u"RIL1:", D4));
    CEDEVICE_POWER_STATE dx = D0;
    ASSERT_TRUE(host::devmgr::GetDevicePower(u"RIL1:", &dx));
    EXPECT_EQ(dx, D4);
    ASSERT_TRUE(host::devmgr::SetDevicePower(u"RIL1:", D0));
    ASSERT_TRUE(host::devmgr::GetDevicePower(u"RIL1:", &dx));
    EXPECT_EQ(dx, D0);
  }
};

// The radio on: the board cuts the module's power in D4; after D0 the module
// comes back on the bus, the session comes back up with the radio on, and
// calls are placed, with nobody asking. Twice over: the first resume leaves
// nothing behind that stops the second.
TEST_F(PowerResumeE2ETest, TheRadioOnComesBackInServiceAfterACriticalPowerResume) {
  BootHandset();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    const size_t from = m_session.Count();
    ASSERT_NO_FATAL_FAILURE(SleepAndWake());
    ExpectInServiceWithoutUserAction(from, true);
    if (HasFailure()) return;
  }
}

// The radio off by the user: D4 and D0 leave it off; 30 s of handset time
// later the module is not online and the driver has not reported the radio
// on. The user's radio on then brings it back in service.
TEST_F(PowerResumeE2ETest, TheUsersRadioOffStaysOffAcrossACriticalPowerResume) {
  BootHandset();
  const size_t from = m_session.Count();
  EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK));
  size_t off = from;
  ASSERT_TRUE(m_session.NextState(&off, IsRadioOff)) << "the radio did not go off";
  orlo::ClearCalls();

  ASSERT_NO_FATAL_FAILURE(SleepAndWake());
  Sleep(30000);  // handset time, nobody asking

  EXPECT_TRUE(!orlo::IsPresent() || orlo::PowerMode() != orlo::kPowerOnline)
      << "the module is online; power mode " << orlo::PowerMode();
  for (const orlo::Call& call : orlo::CallsTo("SetPower")) {
    EXPECT_NE(call.args[0], orlo::kPowerOnline) << "the module was put online";
  }
  for (const RILEQUIPMENTSTATE& state : m_session.States(off)) {
    EXPECT_NE(state.dwEqState, static_cast<DWORD>(RIL_EQSTATE_FULL)) << "the driver reported the radio on";
  }
  const Heard state = Ask(RIL_GetEquipmentState(m_ril));
  EXPECT_EQ(WordAt(state.blob, 12), RIL_EQSTATE_MINIMUM);

  EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
  ExpectInServiceWithoutUserAction(from, true);
}

}  // namespace
