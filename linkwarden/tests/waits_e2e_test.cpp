// End to end on the handset: what the RIL client forwards to linkwarden's
// window while the window waits (the updater's diagnostic-mode polls, the
// synchronisation-window checks), a burst of requests after the DM-mode
// request, and the sessions of tools that ended without their end message,
// over the real driver, RIL proxy and simulated CDMA module.
#include <algorithm>
#include <atomic>
#include <thread>

#include "linkwarden_e2e_test.h"

namespace {

using namespace lwe2e;
namespace orlo = host::orloapi;

class WaitsE2ETest : public LinkwardenE2ETest {};

// The module keeps the RIL client busy (registration changes, a call that
// comes and goes) while the updater asks: the window serves what the client
// forwards during its polls, and diagnostic mode's result is honoured in
// time every run.
TEST_F(WaitsE2ETest, TheUpdaterIsAcknowledgedWhileTheClientForwardsAheadOfTheDmResult) {
  Boot();
  StartSession();
  StartLinkwarden();
  constexpr int kRuns = 100;
  // The handset's clock is moved by hand from here on (DmRequest).
  e2e::ClockPump pump(kClockScale);
  int acknowledged = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    const BYTE call = orlo::IncomingCall("5550100");
    for (int i = 0; i < 10; ++i) orlo::SetRoaming(static_cast<ULONG>(i % 2));
    const std::vector<Broadcast> answer = DmRequest(pump, UPDATER_BEGIN, 1, [call] {
      if (call != 0) orlo::RemoteHangUp(call);
    });
    EXPECT_EQ(answer, (std::vector<Broadcast>{{UPDATER_BEGIN_ACK, 0}}));
    if (answer == std::vector<Broadcast>{{UPDATER_BEGIN_ACK, 0}}) ++acknowledged;
    EXPECT_TRUE(State().bDmModeOn);
    EXPECT_EQ(State().dwSessions, 1u << kClientUpdater);

    EXPECT_EQ(DmRequest(pump, UPDATER_END, 1), (std::vector<Broadcast>{{UPDATER_END_ACK, 0}}));
    ASSERT_TRUE(WaitForState([](const CLinkwardenState& s) { return !s.bDmModeOn && s.dwSessions == 0; }));
  }
  EXPECT_EQ(acknowledged, kRuns);
  EXPECT_EQ(StopLinkwarden(), 0u);
}

// A voice call that starts while linkwarden waits for the synchronisation
// window to close: the call is recorded during the wait (the provisioning
// client, marked as running, is told to leave) and the request is refused
// with 2 once the window has gone.
TEST_F(WaitsE2ETest, AVoiceCallStartedDuringTheSynchronisationWaitRefusesTheProvisioningClient) {
  Boot();
  StartSession();
  StartLinkwarden();
  // The provisioning client runs (acknowledged, with its session).
  EXPECT_EQ(Request(IOTA_BEGIN, 0, 2), (std::vector<Broadcast>{{HANDSETKIT_EXIT, 11}, {ITOA_BEGIN_ACK, 0}}));
  PROCESS_INFORMATION replLog{};
  std::u16string line = u"keepopen";
  ASSERT_TRUE(CreateProcessW(u"ReplLog", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &replLog));
  ASSERT_TRUE(host::screen::WaitFor([] { return FindWindowW(u"ReplLog", u"ReplLog") != nullptr; }));
  const HWND main = MainWindow();
  ASSERT_NE(main, nullptr);

  {
    // linkwarden checks for the window kSyncWindowChecks times, a pause of
    // the clock after each. A pump moves the clock through those pauses and
    // the handset's own (the far end answers the dial after one), but until
    // the window has gone never as far as the driver's time-out for the
    // dial nor the end of the checks: however long the dial takes here.
    e2e::ClockPump pump(kClockScale);
    std::atomic<bool> gone{false};
    const uint64_t bound = std::min<uint64_t>(e2e::DriverTimeOutMs(APIID_DIAL), kSyncWindowChecks * kSyncWindowPauseMs);
    pump.HoldShortOf(host::clock::NowMs() + bound, [&gone] { return !gone.load(); });
    m_listener->Clear();
    ASSERT_TRUE(m_messages.Broadcast(IOTA_BEGIN));
    // The window's thread takes the request and waits between its checks.
    ASSERT_TRUE(host::window::WaitForIdle(main));
    const e2e::Heard dial = Ask(RIL_Dial(m_ril, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE));
    ASSERT_EQ(dial.code, RIL_RESULT_OK);
    EXPECT_EQ(WaitForBroadcast(ITOA_EXIT), 0) << "the call was recorded during the wait";
    EXPECT_TRUE(FindWindowW(u"ReplLog", u"ReplLog") != nullptr) << "while the window was still open";
    EXPECT_FALSE(Heard(ITOA_BEGIN_NACK));
    ASSERT_TRUE(host::process::EndProgram(replLog.dwProcessId, 0));
    ASSERT_TRUE(host::screen::WaitFor([] { return FindWindowW(u"ReplLog", u"ReplLog") == nullptr; }));
    gone = true;
    EXPECT_EQ(WaitForBroadcast(ITOA_BEGIN_NACK), 2);
    EXPECT_FALSE(Heard(ITOA_BEGIN_ACK));
  }
  EXPECT_EQ(State().dwCallStatus, 1u);
  Close(replLog);
  ASSERT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
  // The program's objects outlive its run in this handset: nothing is left held.
  ASSERT_TRUE(m_messages.Broadcast(IOTA_END));
  ASSERT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.dwSessions == 0 && !s.bProvisioningMark; }));
  EXPECT_EQ(StopLinkwarden(), 0u);
}

// 300 notifications follow the DM-mode request: the request stays pending
// among what they cause and its result sets linkwarden's DM flag.
TEST_F(WaitsE2ETest, ABurstOfNotificationsAfterTheDmRequestLeavesItsResultHonoured) {
  Boot();
  StartSession();
  StartLinkwarden();
  // The handset's clock is moved by hand from here on (DmRequest).
  e2e::ClockPump pump(kClockScale);
  std::atomic<bool> burst{true};
  std::thread calls;
  // 300 registration changes, each forwarded to the window (and each home
  // registration asks for the network time).
  const std::vector<Broadcast> answer = DmRequest(pump, UPDATER_BEGIN, 1, [&] {
    calls = std::thread([&] {
      for (int i = 0; i < 300 && burst; ++i) orlo::SetRoaming(static_cast<ULONG>(i % 2));
    });
  });
  burst = false;
  calls.join();
  EXPECT_EQ(answer, (std::vector<Broadcast>{{UPDATER_BEGIN_ACK, 0}}))
      << " sessions " << State().dwSessions << " power " << State().dwPowerState << " updater "
      << static_cast<int>(State().bUpdaterMark);
  EXPECT_TRUE(State().bDmModeOn);
  EXPECT_EQ(DmRequest(pump, UPDATER_END, 1), (std::vector<Broadcast>{{UPDATER_END_ACK, 0}}));
  EXPECT_EQ(StopLinkwarden(), 0u);
}

// An airsetup and a firmware updater that end without their end message:
// the worker's next pass gives airsetup's session back, and the idle timer
// is no longer reset for it; the next request gives the updater's back and
// leaves DM mode. A tool that still runs keeps its session.
TEST_F(WaitsE2ETest, TheSessionsOfToolsThatEndedAreGivenBack) {
  Boot();
  StartSession();
  StartLinkwarden();
  PROCESS_INFORMATION airsetup = StartRunning(u"airsetup", u"\\Windows\\airsetup.exe");
  EXPECT_EQ(Request(IOTA_BEGIN, 0, 2), (std::vector<Broadcast>{{HANDSETKIT_EXIT, 11}, {ITOA_BEGIN_ACK, 0}}));
  ASSERT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.bProvisioningMark != 0; }));
  // While it runs the worker resets the idle timer on each pass.
  const unsigned resets = host::process::IdleTimerResets();
  ASSERT_TRUE(host::screen::WaitFor([&] { return host::process::IdleTimerResets() >= resets + 2; }, 30000));
  ASSERT_TRUE(host::process::EndProgram(airsetup.dwProcessId, 1));
  Close(airsetup);
  EXPECT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.dwSessions == 0 && !s.bProvisioningMark; }));
  const unsigned after = host::process::IdleTimerResets();
  // Two more passes: no reset.
  const uint64_t from = host::clock::NowMs();
  ASSERT_TRUE(host::screen::WaitFor([&] { return host::clock::NowMs() >= from + 2 * kWorkerPassMs + 1000; }, 30000));
  EXPECT_LE(host::process::IdleTimerResets(), after + 1) << "at most the pass that was under way";
  PROCESS_INFORMATION updater = StartRunning(u"fwupdater", u"\\Windows\\fwupdater.exe");
  ASSERT_EQ(RequestOnTime(UPDATER_BEGIN, 0, 1), (std::vector<Broadcast>{{UPDATER_BEGIN_ACK, 0}}));
  ASSERT_TRUE(State().bDmModeOn);
  EXPECT_EQ(Request(HANDSETKIT_BEGIN, 0, 1), (std::vector<Broadcast>{{HANDSETKIT_BEGIN_NACK, 0}}))
      << "the updater runs: refused (14)";
  ASSERT_TRUE(host::process::EndProgram(updater.dwProcessId, 1));
  Close(updater);
  EXPECT_EQ(Request(HANDSETKIT_BEGIN, 0, 1), (std::vector<Broadcast>{{HANDSETKIT_BEGIN_ACK, 0}}));
  EXPECT_TRUE(WaitForState([](const CLinkwardenState& s) {
    return s.dwSessions == (1u << kClientHandsetKit) && !s.bUpdaterMark && !s.bDmModeOn;
  })) << "sessions " << State().dwSessions << ", DM mode " << State().bDmModeOn;
  ASSERT_TRUE(m_messages.Broadcast(HANDSETKIT_END));
  ASSERT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.dwSessions == 0; }));
  EXPECT_EQ(StopLinkwarden(), 0u);
}

}  // namespace
