// End to end, beside other processes: the program runs its own instance of the
// bridge and of the module library, so it never touches the radio driver's
// modem session, and two starts of it each keep their own state.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>

#include <host/orloapi.h>
#include <host/registry.h>
#include <host/screen.h>
#include <host/testing.h>
#include <host/window.h>
#include <windows.h>

#include "e2e_handset.h"
#include "e2e_support.h"
#include "provisioner.h"
#include "provisioner_ids.h"
#include "proxy_session.h"

namespace orlo = host::orloapi;
namespace screen = host::screen;

namespace {

using namespace provtest_e2e;

// ---- Beside the radio driver, which holds its modem session.

class ProvisionerBesideTheDriver : public e2e::HandsetTest {
 protected:
  void SetUp() override { StartBeside(""); }
  // The handset, its module configured by `module` (values of the module's
  // configuration key), and the driver's session brought up on it.
  void StartBeside(const std::string& module) {
    LoadHandset(e2e::CdmaHandset(module));
    host::window::ResetMessageBoxes();
    StartSession();
  }
  void TearDown() override {
    host::window::ResetMessageBoxes();
    HandsetTest::TearDown();
  }

  // The driver still serves its session: a registration read answers, and a
  // dial places a call on the module.
  void ExpectTheDriversSessionGoesOn() {
    // Registered at home again (after a reset of the module the driver brings
    // its session up anew, and the module's signal reports carry the service).
    // The module reports its signal and the registration is read, round
    // after round until it reads home: each round waits for the driver's
    // answer, and real time bounds the rounds only as a guard, however slowly
    // a busy machine lets the driver's session come back.
    const auto guard = std::chrono::steady_clock::now() + e2e::ProxySession::kPatience;
    bool registered = false;
    for (int i = 0; !registered && std::chrono::steady_clock::now() < guard; ++i) {
      orlo::RaiseSignalStrength(i % 2 ? -60 : -70, orlo::kRadioCdma1x);
      const e2e::Heard registration = Ask(RIL_GetRegistrationStatus(m_ril));
      registered = registration.code == RIL_RESULT_OK && e2e::WordAt(registration.blob, 0) == RIL_REGSTAT_HOME;
    }
    ASSERT_TRUE(registered) << "the driver's session did not answer its registration";
    const size_t dialsBefore = orlo::CallsTo("DialCall").size();
    const e2e::Heard dial = AskShortOfItsTimeOut(
        APIID_DIAL, [this] { return RIL_Dial(m_ril, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); });
    EXPECT_EQ(dial.code, static_cast<DWORD>(RIL_RESULT_OK)) << "calls on the module: " << orlo::ActiveCalls().size()
                                                            << ", power " << orlo::PowerMode();
    EXPECT_EQ(orlo::CallsTo("DialCall").size(), dialsBefore + 1);
    EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code,
              static_cast<DWORD>(RIL_RESULT_OK));
    EXPECT_TRUE(orlo::IsConnected());
  }
};

// The module of the OMA-DM carrier: its carrier 102 is carrier id 2, from which
// the driver writes the handset's firmware carrier index 3 at each bring-up of
// its session, as on a device. The program takes its activation method from
// that index; an index set by hand over another carrier's module would be
// written back by the driver's next bring-up, which may come at any time.
class ProvisionerBesideTheDriverOfTheOmadmCarrier : public ProvisionerBesideTheDriver {
 protected:
  void SetUp() override { StartBeside("\"Carrier\"=\"102\"\n"); }
};

TEST_F(ProvisionerBesideTheDriverOfTheOmadmCarrier, SilentRunsLeaveTheDriversSessionAlone) {
  ASSERT_EQ(QdlCarrierIndex(), static_cast<DWORD>(FIRMWARE_CARRIER_OMADM));
  const struct {
    const char* name;
    const char16_t* mode;
    DWORD expected;
    size_t omadmSessions;  // the OMA-DM sessions the run starts on the module
  } cases[] = {
      {"query", u"3", PROV_EXIT_ACTIVATED, 0},
      {"OMA-DM activation", u"1", PROV_EXIT_ACTIVATION_DONE, 1},
  };
  orlo::SetOmadmSteps({{orlo::kOmadmConnecting}, {orlo::kOmadmComplete}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t sessions = orlo::CallsTo("OMADMStartSession").size();
    EXPECT_EQ(WaitForEnd(Start(u"\\Windows\\provisioner.exe", c.mode)), c.expected);
    orlo::WaitIdle();
    // Neither run resets the module (an OMA-DM activation ends without one).
    for (const orlo::Call& call : orlo::CallsTo("SetPower")) EXPECT_NE(call.args[0], orlo::kPowerReset);
    EXPECT_EQ(orlo::CallsTo("OMADMStartSession").size(), sessions + c.omadmSessions);
    ExpectTheDriversSessionGoesOn();
  }
  // The module's events still reach the driver.
  size_t from = 0;
  {
    std::lock_guard<std::mutex> lock(m_session.mutex);
    from = m_session.notifications.size();
  }
  orlo::SetSignal(-60);
  EXPECT_TRUE(m_session.Next(RIL_NOTIFY_SIGNALQUALITY, &from));
}

TEST_F(ProvisionerBesideTheDriver, TheDialogActivatesAndTheDriversSessionGoesOn) {
  SetCarrierIndex(FIRMWARE_CARRIER_OTASP);
  orlo::Provisioning provisioning = orlo::ProvisioningState();
  provisioning.automaticActivationState = orlo::kActivationDone;
  orlo::SetProvisioning(provisioning);
  size_t from = m_session.Count();
  PROCESS_INFORMATION info{};
  screen::Window page;
  // With voice the activation ends with a reset of the module, which the
  // driver lives through too.
  ASSERT_NO_FATAL_FAILURE(ActivateInTheDialog(u"0", &info, &page, [](const std::u16string& status) {
    return status.starts_with(u"Programming successful!");
  }));
  // The program's reset is the module's reset, not its power-off.
  bool reset = false;
  for (const orlo::Call& call : orlo::CallsTo("SetPower")) {
    EXPECT_NE(call.args[0], orlo::kPowerOff);
    reset = reset || call.args[0] == orlo::kPowerReset;
  }
  EXPECT_TRUE(reset);
  ASSERT_TRUE(page.Command(IDM_PROV_OK));
  EXPECT_EQ(WaitForEnd(info), 0u);
  // The module restarts and comes back online by itself, and the driver's
  // session with it: nobody turns the radio on.
  auto up = [](const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_FULL && e2e::IsInitialised(s); };
  ASSERT_TRUE(m_session.NextState(&from, [&](const RILEQUIPMENTSTATE& s) { return !up(s); }))
      << "the driver did not hear the module go";
  ASSERT_TRUE(m_session.NextState(&from, up)) << "the session did not come back; module power mode "
                                              << orlo::PowerMode();
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &from)) << "the bring-up did not finish";
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
  ExpectTheDriversSessionGoesOn();
}

// ---- The program started before the driver, or after it: the driver keeps
// its own bridge either way, and its session goes on once the program ends.

class ProvisionerAndTheDriver : public e2e::HandsetTest {
 protected:
  void SetUp() override {
    LoadHandset(e2e::CdmaHandset());
    host::window::ResetMessageBoxes();
    SetCarrierIndex(FIRMWARE_CARRIER_OTASP);
  }
  void TearDown() override {
    host::window::ResetMessageBoxes();
    HandsetTest::TearDown();
  }
  // The program's dialog: open, and closed by the user later.
  screen::Window OpenDialog(PROCESS_INFORMATION* info) {
    *info = Start(u"provisioner.exe", u"0");
    return WaitForDialog();
  }
  // The module moves to a roaming network (its roaming indicator 0, roaming
  // on; 1 is off); true
  // once the driver reports the registration roaming. A service report of
  // the bring-up that comes after the move takes it back, so the move is
  // made again from home.
  bool HearsRoaming() {
    const auto roaming = [](const e2e::Heard& heard) {
      return heard.code == RIL_NOTIFY_REGSTATUSCHANGED && e2e::WordAt(heard.blob, 0) == RIL_REGSTAT_ROAMING;
    };
    for (int round = 0; round < 5; ++round) {
      size_t from = m_session.Count();
      orlo::SetRoaming(0);
      if (m_session.NextWhere(&from, roaming) &&
          e2e::WordAt(Ask(RIL_GetRegistrationStatus(m_ril)).blob, 0) == RIL_REGSTAT_ROAMING)
        return true;
      orlo::SetRoaming(1);
    }
    return false;
  }
  // The driver's session serves a client: the registration reads home, a
  // move to a roaming network is heard, a call is placed and hung up.
  void ExpectTheDriversSession() {
    const e2e::Heard registration = Ask(RIL_GetRegistrationStatus(m_ril));
    EXPECT_EQ(registration.code, static_cast<DWORD>(RIL_RESULT_OK));
    EXPECT_EQ(e2e::WordAt(registration.blob, 0), static_cast<DWORD>(RIL_REGSTAT_HOME));
    EXPECT_TRUE(HearsRoaming()) << "the driver did not hear the move to a roaming network";
    const size_t dialsBefore = orlo::CallsTo("DialCall").size();
    EXPECT_EQ(AskShortOfItsTimeOut(APIID_DIAL,
                                   [this] { return RIL_Dial(m_ril, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); })
                  .code,
              static_cast<DWORD>(RIL_RESULT_OK));
    EXPECT_EQ(orlo::CallsTo("DialCall").size(), dialsBefore + 1);
    EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code,
              static_cast<DWORD>(RIL_RESULT_OK));
    EXPECT_TRUE(orlo::ActiveCalls().empty());
  }
};

TEST_F(ProvisionerAndTheDriver, AProgramStartedBeforeTheDriverLeavesTheDriverItsOwnBridge) {
  PROCESS_INFORMATION info{};
  screen::Window page = OpenDialog(&info);
  ASSERT_TRUE(page);
  StartSession();
  ASSERT_TRUE(page.Close());
  EXPECT_EQ(WaitForEnd(info), 0u);
  orlo::WaitIdle();
  ExpectTheDriversSession();
}

TEST_F(ProvisionerAndTheDriver, AProgramStartedAfterTheDriverLeavesTheDriverItsOwnBridge) {
  StartSession();
  PROCESS_INFORMATION info{};
  screen::Window page = OpenDialog(&info);
  ASSERT_TRUE(page);
  ASSERT_TRUE(page.Close());
  EXPECT_EQ(WaitForEnd(info), 0u);
  orlo::WaitIdle();
  ExpectTheDriversSession();
}

// ---- Two starts of the program, each with its own state.

class ProvisionerInstances : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    host::window::ResetMessageBoxes();
    SetDeviceId(u"USB\\VID_3D21&PID_9001\\5&1");
  }
  void TearDown() override {
    orlo::WaitIdle();
    orlo::Reset();
    host::window::ResetMessageBoxes();
    host::registry::Reset();
  }
};

TEST_F(ProvisionerInstances, TwoSilentActivationsEachEndWithTheirOwnResult) {
  host::testing::ManualClock clock;
  SetCarrierIndex(FIRMWARE_CARRIER_OMADM);
  // The first start's session connects at once and completes a second later.
  orlo::SetOmadmSteps({{orlo::kOmadmConnecting}, {orlo::kOmadmComplete, 0, 1000}});
  const PROCESS_INFORMATION first = Start(u"\\Windows\\provisioner.exe", u"1");
  ASSERT_TRUE(screen::WaitFor([] { return !orlo::Omadm().startedTypes.empty(); }));

  // A query meanwhile ends with its own answer.
  EXPECT_EQ(WaitForEnd(Start(u"provisioner.exe", u"3")), PROV_EXIT_ACTIVATED);
  EXPECT_TRUE(orlo::IsConnected()) << "the first start's connection is its own";

  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000));
  EXPECT_EQ(WaitForEnd(first), PROV_EXIT_ACTIVATION_DONE);
  orlo::WaitIdle();
  EXPECT_FALSE(orlo::IsConnected()) << "each start disconnects its own connection";
  EXPECT_EQ(orlo::Omadm().startedTypes, std::vector<ULONG>{orlo::kOmadmClientConfig});
}

TEST_F(ProvisionerInstances, ADialogOpenedDuringASilentActivationKeepsItsOwnState) {
  host::testing::ManualClock clock;
  SetCarrierIndex(FIRMWARE_CARRIER_OMADM);
  orlo::SetOmadmSteps({{orlo::kOmadmConnecting}, {orlo::kOmadmComplete, 0, 1000}});
  const PROCESS_INFORMATION silent = Start(u"\\Windows\\provisioner.exe", u"1");
  ASSERT_TRUE(screen::WaitFor([] { return !orlo::Omadm().startedTypes.empty(); }));

  const PROCESS_INFORMATION dialog = Start(u"provisioner.exe", u"");
  screen::Window page = WaitForDialog();
  ASSERT_TRUE(page);
  EXPECT_TRUE(page[IDC_PROV_ACTIVATE].Enabled());

  // The silent start's session completes with its own result. The module
  // reports its session's state to every client that asked for it, so the
  // dialog shows the end of a session it did not request (not an activation:
  // a PRL update's text), and starts nothing itself.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000));
  EXPECT_EQ(WaitForEnd(silent), PROV_EXIT_ACTIVATION_DONE);
  orlo::WaitIdle();
  EXPECT_TRUE(screen::WaitFor([&] {
    return page[IDC_PROV_STATUS].Text() ==
           u"PRL Update is Complete!!! \r\nModem will now reset. \r\nPlease exit the application. ";
  })) << host::Narrow(page[IDC_PROV_STATUS].Text());
  EXPECT_TRUE(page[IDC_PROV_ACTIVATE].Enabled());
  EXPECT_EQ(orlo::Omadm().startedTypes, std::vector<ULONG>{orlo::kOmadmClientConfig});
  EXPECT_TRUE(orlo::CallsTo("SetPower").empty()) << "the dialog resets nothing for another's session";

  ASSERT_TRUE(page.Close());
  EXPECT_EQ(WaitForEnd(dialog), 0u);
  EXPECT_FALSE(orlo::IsConnected());
}

}  // namespace
