// A radio off and the module's report of its power going off, at once: the
// command thread's radio off and the response thread's report each clear the
// driver's modem state. The test holds the driver's call and network-state
// locks so that the two clearings, whichever may run, meet inside the
// clearing; under the thread sanitizer two writes of one field that nothing
// orders are reported. The radio off ends as any radio off does.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <windows.h>

#include <host/clock.h>
#include <host/orloapi.h>
#include <host/testing.h>

#include "equipment/equipment.h"
#include "radio.h"
#include "rctest_util.h"
#include "rildrv.h"
#include "rilhandle.h"

namespace {

namespace orlo = host::orloapi;

const char kRegistry[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"NetworkPreference\"=dword:2\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n";

// Bound of every wait on the driver (host time, ten times faster than real
// time here); the test never relies on it running out.
const DWORD kBoundMs = 600000;
// Records a client may be sent before the answer it waits for.
const int kMostRecordsBeforeAnswer = 100000;
// Bound, in real time, of the waits for the driver's threads to queue up at
// a lock the test holds: they get there at once; the bound only turns a
// fault into a failure instead of a hang.
const auto kQueueBound = std::chrono::seconds(60);

LONG Waiters(CRITICAL_SECTION* pcs) { return host::testing::CriticalSectionWaiters(pcs); }

bool WaitUntil(const std::function<bool()>& met) {
  const auto bound = std::chrono::steady_clock::now() + kQueueBound;
  while (!met()) {
    if (std::chrono::steady_clock::now() >= bound) return false;
    std::this_thread::yield();
  }
  return true;
}

class PoweredOffAtOnceTest : public rctest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SetFastClock(10);
    orlo::Reset();
    LoadRegistry(kRegistry);
    m_presence = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
    ASSERT_NE(m_presence, nullptr);
    ResetEvent(m_presence);
  }
  void TearDown() override {
    CoreTest::TearDown();
    if (m_presence) CloseHandle(m_presence);
    orlo::Reset();
    host::clock::SetReal();
  }

  // The driver started with the module attached; true once the bring-up ended.
  bool StartAttached() {
    if (!Start()) return false;
    ResetEvent(Device()->GetInitEvent());
    SetEvent(m_presence);
    return WaitForSingleObject(Device()->GetInitEvent(), kBoundMs) == WAIT_OBJECT_0 && Device()->IsInited();
  }

  // The answer to the command, skipping the notifications before it.
  static bool AnswerTo(const rctest::Client& client, DWORD dwCmdID, rctest::Record* pAnswer) {
    for (int i = 0; i < kMostRecordsBeforeAnswer; ++i) {
      *pAnswer = Next(client, kBoundMs);
      if (pAnswer->id == dwCmdID) return true;
      if (pAnswer->code == 0 && pAnswer->id == 0) return false;  // nothing came
    }
    return false;
  }

  HANDLE m_presence = NULL;
};

// The client's radio off on a CDMA or a GSM module in service: the command
// thread switches the module off and clears the state, and the module's
// power-off report has the response thread clear it too. With the call lock
// held, both clearings come to it (or the report's waits for the session lock
// the radio off holds); with the network-state lock held next, both pass the
// call lock and the fields set after it, and come to the network-state lock
// again. Let go, the radio off is answered OK, the session is closed and the
// driver reports the radio off. Run a few times: each round brings the
// session up again.
TEST_F(PoweredOffAtOnceTest, TheRadioOffAndThePowerOffReportClearTheStateOneAfterTheOther) {
  const struct {
    const char* name;
    orlo::Technology technology;
    DWORD tech;  // the driver's technology word: 1 CDMA, 2 GSM
  } cases[] = {
      {"CDMA", orlo::Technology::Cdma, 1},
      {"GSM", orlo::Technology::Gsm, 2},
  };
  constexpr int kRounds = 5;
  for (const auto& c : cases) {
    for (int round = 1; round <= kRounds; ++round) {
      SCOPED_TRACE(::testing::Message() << c.name << ", round " << round);
      orlo::SetTechnology(c.technology);
      ASSERT_TRUE(StartAttached()) << "the session did not come up";
      CRadio* pRadio = Device()->GetRadio();
      ASSERT_EQ(pRadio->GetWirelessTech(), c.tech);
      const rctest::Client client = OpenClient();
      CRITICAL_SECTION* pCall = pRadio->GetCallLock();
      CRITICAL_SECTION* pNetwork = pRadio->GetNetworkLock();
      CRITICAL_SECTION* pSession = Device()->GetMainLock();

      // The radio off holds the session lock from its start: a clearing that
      // waits for it is the report's, one after the other.
      EnterCriticalSection(pCall);
      const HRESULT hrCmd = RILDrv_SetEquipmentState(client.open, RIL_EQSTATE_MINIMUM);
      const bool fMetAtCall = WaitUntil([&] {
        return Waiters(pCall) == 2 || (Waiters(pCall) == 1 && Waiters(pSession) >= 1);
      });
      // Both are past the network-state lock's first hold: it is held while
      // the call lock lets them on to the fields after it.
      EnterCriticalSection(pNetwork);
      LeaveCriticalSection(pCall);
      const bool fMetAtNetwork = fMetAtCall && WaitUntil([&] {
        return Waiters(pNetwork) == 2 || (Waiters(pNetwork) == 1 && Waiters(pSession) >= 1);
      });
      LeaveCriticalSection(pNetwork);
      ASSERT_GT(hrCmd, 0) << "the request was not queued";
      EXPECT_TRUE(fMetAtCall) << "the two clearings did not come to the call lock";
      EXPECT_TRUE(fMetAtNetwork) << "the two clearings did not pass the call lock";

      rctest::Record answer;
      ASSERT_TRUE(AnswerTo(client, static_cast<DWORD>(hrCmd), &answer)) << "no answer";
      EXPECT_EQ(answer.code, static_cast<DWORD>(RIL_RESULT_OK));
      EXPECT_FALSE(Device()->IsModemInitialized()) << "the session is still open";
      EXPECT_EQ(pRadio->GetEquipmentState(), static_cast<DWORD>(RIL_EQSTATE_MINIMUM))
          << "the radio is not reported off";
      Stop();
      orlo::Reset();
      ResetEvent(m_presence);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
