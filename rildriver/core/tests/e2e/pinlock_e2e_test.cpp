// End to end on a GSM module whose SIM asks for its PIN: a program reads the
// locked state, is refused with a wrong PIN and unlocks the phone with the
// right one through the RIL proxy, the driver, the bridge's SIM functions and
// the simulated module's SIM.
#include <gtest/gtest.h>

#include <windows.h>

#include "proxy_session.h"

namespace {

using e2e::WordAt;

namespace orlo = host::orloapi;

// The bridge opens the AT port named by "ComPort" when it selects a GSM
// module, and only then chooses PIN1 for the PIN functions.
const char kHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "\"ComPort\"=\"COM7\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "\"FeaturesSupported\"=dword:8383\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"GSM\"\n";

class PinLockE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override {
    LoadHandset(kHandset);
    // PIN1 protects the SIM and has not been entered.
    orlo::SimPins pins = orlo::Pins();
    pins.pin1.enabled = true;
    pins.pin1.verified = false;
    orlo::SetPins(pins);
    StartSession();
    // Without the AT port the bridge selects no PIN and every PIN request
    // fails; say so rather than fail the unlock.
    ASSERT_EQ(orlo::AtModel().cmee, 1u) << "the bridge did not open the AT port";
  }
  // The last equipment state heard carries the unlocked bit.
  bool UnlockedLocked() const {
    const e2e::Heard* heard = m_session.LatestLocked(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED);
    RILEQUIPMENTSTATE state;
    return heard != nullptr && e2e::RecordOf(*heard, &state) && (state.dwReadyState & RIL_READYSTATE_UNLOCKED) != 0;
  }
  bool Unlocked() {
    std::lock_guard<std::mutex> lock(m_session.mutex);
    return UnlockedLocked();
  }
};

TEST_F(PinLockE2ETest, UnlockingTheSimChangesTheLockedState) {
  e2e::Heard answer = Ask(RIL_GetPhoneLockedState(m_ril));
  ASSERT_EQ(answer.code, RIL_RESULT_OK) << "error 0x" << std::hex << WordAt(answer.blob, 0);
  EXPECT_EQ(WordAt(answer.blob, 0), RIL_LOCKEDSTATE_SIM_PIN);
  EXPECT_FALSE(Unlocked());

  // A wrong PIN is refused as an incorrect password and costs an attempt.
  answer = Ask(RIL_UnlockPhone(m_ril, "0000", NULL));
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(WordAt(answer.blob, 0), (DWORD)RIL_E_INCORRECTPASSWORD);
  EXPECT_EQ(orlo::Pins().pin1.verifyLeft, orlo::kPinAttempts - 1);

  // The right one unlocks: the ready state gains the unlocked bit, the SIM is ready.
  const size_t from = m_session.Count();
  answer = Ask(RIL_UnlockPhone(m_ril, "1234", NULL));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_TRUE(m_session.WaitFor([&] { return UnlockedLocked(); }));
  size_t at = from;
  e2e::Heard simStatus;
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_SIMSTATUSCHANGED, &at, &simStatus));
  EXPECT_EQ(WordAt(simStatus.blob, 0), 0u);
  EXPECT_TRUE(orlo::Pins().pin1.verified);
  answer = Ask(RIL_GetPhoneLockedState(m_ril));
  EXPECT_EQ(WordAt(answer.blob, 0), RIL_LOCKEDSTATE_READY);

  // The SIM lock itself reads as enabled.
  answer = Ask(RIL_GetLockingStatus(m_ril, RIL_LOCKFACILITY_SIM, "1234"));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(WordAt(answer.blob, 0), RIL_LOCKINGSTATUS_ENABLED);
}

}  // namespace
