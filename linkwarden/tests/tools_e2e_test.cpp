// End to end on the handset: what linkwarden gives back when the processes of
// a tool's program name have ended (two of one name, one that ends while its
// admission waits, one linkwarden started that exits at once), the requests
// it takes only after their tool has ended (a retry queued behind the first
// request, a request made while linkwarden waited for another), a diagnostic
// mode whose start was answered after the refusal, and a USSD reply that
// cannot be sent, over the real driver, RIL proxy and simulated module.
#include <cstring>

#include "host/rilproxy.h"
#include "host/testing.h"
#include "linkwarden_e2e_test.h"

namespace {

using namespace lwe2e;
namespace ids = dialogpack::linkwarden;
namespace orlo = host::orloapi;

class ToolsE2ETest : public LinkwardenE2ETest {
 protected:
  // Waits until `passes` more passes of the worker have run on the clock
  // (for what the passes must not do: nothing tells a pass that did nothing).
  static bool WorkerPasses(int passes) {
    const uint64_t from = host::clock::NowMs();
    return host::screen::WaitFor([&] { return host::clock::NowMs() >= from + passes * kWorkerPassMs + 1000; },
                                 60000);
  }
  // The first `count` answers to requests heard since the last Clear, once
  // that many came (the orders to leave when the modem turns off, as it does
  // when DM mode ends, left out).
  std::vector<Broadcast> Answers(size_t count) {
    std::vector<Broadcast> answers;
    host::screen::WaitFor(
        [&] {
          answers.clear();
          for (const Broadcast& b : Arbitration()) {
            const bool powerOff = b.wParam == 0 && (b.member == ITOA_EXIT || b.member == HANDSETKIT_EXIT ||
                                                    b.member == SG_EXIT);
            if (!powerOff && answers.size() < count) answers.push_back(b);
          }
          return answers.size() >= count;
        },
        60000);
    return answers;
  }
  // The updater asks and is acknowledged, then ends: nothing else holds the modem.
  void UpdaterRunsAndEnds() {
    e2e::ClockPump pump(kClockScale);
    EXPECT_EQ(DmRequest(pump, UPDATER_BEGIN, 1), (std::vector<Broadcast>{{UPDATER_BEGIN_ACK, 0}}));
    EXPECT_EQ(DmRequest(pump, UPDATER_END, 1), (std::vector<Broadcast>{{UPDATER_END_ACK, 0}}));
  }
};

// Two airsetup processes run; the session they were given stays while either
// runs (the updater is refused with 12), and goes, with the provisioning
// mark, once the last has ended.
TEST_F(ToolsE2ETest, TwoProcessesOfOneNameKeepTheSessionUntilTheLastEnds) {
  Boot();
  StartSession();
  StartLinkwarden();
  PROCESS_INFORMATION first = StartRunning(u"airsetup", u"\\Windows\\airsetup.exe");
  PROCESS_INFORMATION second = StartRunning(u"airsetup", u"\\Windows\\airsetup.exe");
  EXPECT_EQ(Request(IOTA_BEGIN, 0, 2), (std::vector<Broadcast>{{HANDSETKIT_EXIT, 11}, {ITOA_BEGIN_ACK, 0}}));
  ASSERT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.bProvisioningMark != 0; }));

  // The later one ends: the earlier one still runs. Two passes of the worker
  // after the end keep the device awake for it (each pass that finds the mark
  // resets the idle timer after its look at the processes), and the session
  // and the mark stay.
  ASSERT_TRUE(host::process::EndProgram(second.dwProcessId, 1));
  Close(second);
  const unsigned resets = host::process::IdleTimerResets();
  EXPECT_TRUE(host::screen::WaitFor([&] { return host::process::IdleTimerResets() >= resets + 2; }, 60000))
      << "the device is not kept awake for it: " << host::process::IdleTimerResets() - resets << " resets";
  EXPECT_EQ(State().dwSessions, 1u << kClientIota);
  EXPECT_EQ(State().bProvisioningMark, 1);
  EXPECT_EQ(Request(UPDATER_BEGIN, 0, 1), (std::vector<Broadcast>{{UPDATER_BEGIN_NACK, 12}}));

  // The last one ends: the session and the mark go.
  ASSERT_TRUE(host::process::EndProgram(first.dwProcessId, 1));
  Close(first);
  EXPECT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.dwSessions == 0 && !s.bProvisioningMark; }));
  UpdaterRunsAndEnds();
  EXPECT_EQ(StopLinkwarden(), 0u);
}

// airsetup asks while the synchronisation window is open and ends while
// linkwarden waits for the window to close: it is acknowledged once the
// window has gone, and what it was given goes back on a following pass.
TEST_F(ToolsE2ETest, AToolThatEndsBeforeItsAdmissionFinishesGivesItsSessionBack) {
  Boot();
  StartSession();
  StartLinkwarden();
  PROCESS_INFORMATION airsetup = StartRunning(u"airsetup", u"\\Windows\\airsetup.exe");
  PROCESS_INFORMATION replLog{};
  std::u16string line = u"keepopen";
  ASSERT_TRUE(CreateProcessW(u"ReplLog", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &replLog));
  ASSERT_TRUE(host::screen::WaitFor([] { return FindWindowW(u"ReplLog", u"ReplLog") != nullptr; }));
  const HWND main = MainWindow();
  ASSERT_NE(main, nullptr);

  // The window's checks run a pause of the clock apart: the clock stands
  // while the tool and the window end, then ends the pause under way.
  host::clock::SetManual();
  m_listener->Clear();
  ASSERT_TRUE(m_messages.Broadcast(IOTA_BEGIN));
  ASSERT_TRUE(host::window::WaitForIdle(main)) << "the request is taken and the checks wait";
  ASSERT_TRUE(host::process::EndProgram(airsetup.dwProcessId, 1));
  Close(airsetup);
  ASSERT_TRUE(host::process::EndProgram(replLog.dwProcessId, 0));
  Close(replLog);
  ASSERT_TRUE(host::screen::WaitFor([] { return FindWindowW(u"ReplLog", u"ReplLog") == nullptr; }));
  EXPECT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kSyncWindowPauseMs)) << "the checks wait";
  EXPECT_EQ(WaitForBroadcast(ITOA_BEGIN_ACK), 0) << ::testing::PrintToString(Arbitration());
  host::clock::SetScaled(kClockScale);

  EXPECT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.dwSessions == 0 && !s.bProvisioningMark; }))
      << "sessions " << State().dwSessions << ", mark " << static_cast<int>(State().bProvisioningMark);
  // No more idle-timer resets for it.
  const unsigned resets = host::process::IdleTimerResets();
  ASSERT_TRUE(WorkerPasses(2));
  EXPECT_LE(host::process::IdleTimerResets(), resets + 1) << "at most the pass that was under way";
  UpdaterRunsAndEnds();
  EXPECT_EQ(StopLinkwarden(), 0u);
}

// airsetup asked to be started again later; linkwarden starts it ("aal") and
// it exits at once: the provisioning mark goes on the next pass, and with it
// the idle-timer resets that keep the handset from suspending.
TEST_F(ToolsE2ETest, ALaunchedAirsetupThatExitsAtOnceLeavesNoMark) {
  Boot();
  StartSession();
  StartLinkwarden();
  ASSERT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.dwServiceState == 1; }));
  auto launches = [] {
    size_t count = 0;
    for (const auto& record : host::process::Started()) {
      count += record.exeName == u"airsetup.exe" && record.commandLine == u"aal" ? 1 : 0;
    }
    return count;
  };
  ASSERT_TRUE(m_messages.Broadcast(IOTA_END, kIotaEndRelaunch));
  ASSERT_TRUE(host::screen::WaitFor([&] { return launches() == 1; }, 60000)) << "the deferred start";
  EXPECT_TRUE(WaitForState([](const CLinkwardenState& s) { return !s.bProvisioningMark; }));
  const unsigned resets = host::process::IdleTimerResets();
  ASSERT_TRUE(WorkerPasses(2));
  EXPECT_LE(host::process::IdleTimerResets(), resets + 1) << "at most the pass that was under way";
  EXPECT_FALSE(State().bProvisioningMark);
  EXPECT_EQ(launches(), 1u);
  UpdaterRunsAndEnds();
  EXPECT_EQ(StopLinkwarden(), 0u);
}

// A tool asks, asks again (a retry, queued while linkwarden is still busy
// with the first request) and ends before the retry is taken.
struct RetryCase {
  const char* name;
  const char16_t* stem;
  const char16_t* image;
  ERegisteredMessage request;
  // The first request waits for the synchronisation window to close.
  bool syncWindow;
  // The first request waits for the driver to start DM mode.
  bool dmMode;
  // The answers to the first request and to the retry.
  std::vector<Broadcast> answers;
  // DM mode is left: the driver power-cycles the modem, and linkwarden tells
  // the tools to leave while it is off.
  bool powerCycle;
  // What the test itself asks afterwards (a tool of another name), each kept
  // until its end message.
  struct Ask {
    ERegisteredMessage request;
    std::vector<Broadcast> answers;
    ERegisteredMessage end;
  };
  std::vector<Ask> then;
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

const RetryCase kRetryCases[] = {
    {.name = "airsetup",
     .stem = u"airsetup",
     .image = u"\\Windows\\airsetup.exe",
     .request = IOTA_BEGIN,
     .syncWindow = true,
     .dmMode = false,
     .answers = {{HANDSETKIT_EXIT, 11}, {ITOA_BEGIN_ACK, 0}, {ITOA_BEGIN_NACK, 16}},
     .powerCycle = false,
     .then = {{IOTA_BEGIN, {{HANDSETKIT_EXIT, 11}, {ITOA_BEGIN_ACK, 0}}, IOTA_END},
              {UPDATER_BEGIN, {{UPDATER_BEGIN_ACK, 0}}, UPDATER_END}}},
    {.name = "updater",
     .stem = u"fwupdater",
     .image = u"\\Windows\\fwupdater.exe",
     .request = UPDATER_BEGIN,
     .syncWindow = false,
     .dmMode = true,
     .answers = {{UPDATER_BEGIN_ACK, 0}, {UPDATER_BEGIN_NACK, 16}},
     .powerCycle = true,
     .then = {{IOTA_BEGIN, {{HANDSETKIT_EXIT, 11}, {ITOA_BEGIN_ACK, 0}}, IOTA_END},
              {UPDATER_BEGIN, {{UPDATER_BEGIN_ACK, 0}}, UPDATER_END}}},
};

class RetryE2ETest : public ToolsE2ETest, public ::testing::WithParamInterface<RetryCase> {};

// The retry is refused; nothing the tool was given stays held (its session,
// its mark with the idle-timer resets, DM mode), the other tool is admitted,
// and a tool of another name that asks in the same client's name afterwards
// keeps its session until it ends it.
TEST_P(RetryE2ETest, ARetryTakenAfterTheToolEndedLeavesNothingHeld) {
  const RetryCase& c = GetParam();
  Boot("", false, true);
  StartSession();
  StartLinkwarden();
  const HWND main = MainWindow();
  ASSERT_NE(main, nullptr);
  PROCESS_INFORMATION tool = StartRunning(c.stem, c.image);
  PROCESS_INFORMATION replLog{};
  if (c.syncWindow) {
    std::u16string line = u"keepopen";
    ASSERT_TRUE(
        CreateProcessW(u"ReplLog", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &replLog));
    ASSERT_TRUE(host::screen::WaitFor([] { return FindWindowW(u"ReplLog", u"ReplLog") != nullptr; }));
  }

  // The clock stands while linkwarden waits in the first request (for the
  // window to close, or for DM mode): the retry queues behind it, and the
  // tool ends.
  host::clock::SetManual();
  m_listener->Clear();
  ASSERT_TRUE(m_messages.Broadcast(c.request));
  ASSERT_TRUE(host::window::WaitForIdle(main)) << "the request is taken and linkwarden waits";
  ASSERT_TRUE(m_messages.Broadcast(c.request));
  ASSERT_TRUE(host::process::EndProgram(tool.dwProcessId, 1));
  Close(tool);
  if (c.syncWindow) {
    ASSERT_TRUE(host::process::EndProgram(replLog.dwProcessId, 0));
    Close(replLog);
    // Gone before the clock runs on, or the checks could run out first.
    ASSERT_TRUE(host::screen::WaitFor([] { return FindWindowW(u"ReplLog", u"ReplLog") == nullptr; }));
  }
  // linkwarden waits at most 12 s of the clock for DM mode, in polls: a
  // pump moves the clock through the handset's own pauses (the driver's as
  // it starts the mode) but not to the end of the first poll until the
  // driver has started it, however long that takes here.
  if (c.dmMode) {
    e2e::ClockPump pump(kClockScale);
    std::atomic<bool> on{false};
    pump.HoldShortOf(host::clock::NowMs() + kDmPollMs, [&on] { return !on.load(); });
    EXPECT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.bDmModeOn != 0; }))
        << "the driver did not start DM mode";
    on = true;
  }
  host::clock::SetScaled(kClockScale);
  EXPECT_EQ(Answers(c.answers.size()), c.answers);

  EXPECT_TRUE(WaitForState([](const CLinkwardenState& s) {
    return s.dwSessions == 0 && !s.bProvisioningMark && !s.bUpdaterMark && !s.bDmModeOn;
  })) << "sessions " << State().dwSessions << ", provisioning mark " << static_cast<int>(State().bProvisioningMark)
      << ", DM mode " << State().bDmModeOn;
  if (c.powerCycle) {
    EXPECT_TRUE(host::screen::WaitFor([&] { return Heard(SG_EXIT); }, 60000)) << "the modem went off";
  }
  ASSERT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.dwPowerState == kPowerOn; }));
  const unsigned resets = host::process::IdleTimerResets();
  ASSERT_TRUE(WorkerPasses(2));
  EXPECT_LE(host::process::IdleTimerResets(), resets + 1) << "at most the pass that was under way";
  EXPECT_EQ(State().dwSessions, 0u);

  for (const RetryCase::Ask& ask : c.then) {
    const std::u16string name = RegisteredMessageName(ask.request);
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    EXPECT_EQ(RequestOnTime(ask.request, 0, ask.answers.size()), ask.answers);
    const DWORD held = State().dwSessions;
    EXPECT_NE(held, 0u);
    ASSERT_TRUE(WorkerPasses(2));
    EXPECT_EQ(State().dwSessions, held) << "kept until its end message";
    ASSERT_TRUE(m_messages.Broadcast(ask.end));
    EXPECT_TRUE(WaitForState([](const CLinkwardenState& s) {
      return s.dwSessions == 0 && !s.bDmModeOn && s.dwPowerState == kPowerOn;
    }));
  }
  EXPECT_EQ(StopLinkwarden(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Tools, RetryE2ETest, ::testing::ValuesIn(kRetryCases),
                         [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

// A tool starts while linkwarden waits for the synchronisation window to
// close for another request (the window stays open), asks, and ends before
// the wait is over.
struct WaitCase {
  const char* name;
  const char16_t* stem;
  const char16_t* image;
  ERegisteredMessage request;
  WPARAM wParam;
  Broadcast answer;
  // The other tool, asked by the test once the window has gone.
  ERegisteredMessage other;
  std::vector<Broadcast> otherAnswers;
  ERegisteredMessage otherEnd;
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

const WaitCase kWaitCases[] = {
    {.name = "updater",
     .stem = u"fwupdater",
     .image = u"\\Windows\\fwupdater.exe",
     .request = UPDATER_BEGIN,
     .wParam = 0,
     .answer = {UPDATER_BEGIN_NACK, 16},
     .other = IOTA_BEGIN,
     .otherAnswers = {{HANDSETKIT_EXIT, 11}, {ITOA_BEGIN_ACK, 0}},
     .otherEnd = IOTA_END},
    // A WAP push's request is acknowledged even when refused, but not for a
    // tool that has ended: no mark is left for it.
    {.name = "airsetup_wap_push",
     .stem = u"airsetup",
     .image = u"\\Windows\\airsetup.exe",
     .request = IOTA_BEGIN,
     .wParam = kIotaBeginWapPush,
     .answer = {ITOA_BEGIN_NACK, 16},
     .other = UPDATER_BEGIN,
     .otherAnswers = {{UPDATER_BEGIN_ACK, 0}},
     .otherEnd = UPDATER_END},
};

class WaitE2ETest : public ToolsE2ETest, public ::testing::WithParamInterface<WaitCase> {};

// linkwarden looks at the processes between its checks of the window, so the
// tool's request, taken once the wait is over (the first request refused
// with 7), is refused as a request of a tool that has ended: no session, mark
// or DM mode stays behind, and the other tool is admitted.
TEST_P(WaitE2ETest, AToolThatAsksAndEndsWhileLinkwardenWaitsIsRefused) {
  const WaitCase& c = GetParam();
  Boot("", false, true);
  StartSession();
  StartLinkwarden();
  const HWND main = MainWindow();
  ASSERT_NE(main, nullptr);
  PROCESS_INFORMATION replLog{};
  std::u16string line = u"keepopen";
  ASSERT_TRUE(CreateProcessW(u"ReplLog", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &replLog));
  ASSERT_TRUE(host::screen::WaitFor([] { return FindWindowW(u"ReplLog", u"ReplLog") != nullptr; }));

  host::clock::SetManual();
  m_listener->Clear();
  ASSERT_TRUE(m_messages.Broadcast(IOTA_BEGIN));
  ASSERT_TRUE(host::window::WaitForIdle(main)) << "the request is taken and linkwarden waits";
  PROCESS_INFORMATION tool = StartRunning(c.stem, c.image);
  ASSERT_TRUE(m_messages.Broadcast(c.request, c.wParam));
  // One pause of the wait ends while the tool runs; it ends during the next.
  host::clock::Advance(kSyncWindowPauseMs);
  ASSERT_TRUE(host::window::WaitForIdle(main)) << "the next pause";
  ASSERT_TRUE(host::process::EndProgram(tool.dwProcessId, 1));
  Close(tool);
  host::clock::SetScaled(10);
  EXPECT_EQ(Answers(2), (std::vector<Broadcast>{{ITOA_BEGIN_NACK, 7}, c.answer}));
  const unsigned resets = host::process::IdleTimerResets();
  ASSERT_TRUE(WorkerPasses(2));
  EXPECT_LE(host::process::IdleTimerResets(), resets + 1) << "at most the pass that was under way";
  const CLinkwardenState state = State();
  EXPECT_EQ(state.dwSessions, 0u);
  EXPECT_FALSE(state.bProvisioningMark);
  EXPECT_FALSE(state.bUpdaterMark);
  EXPECT_FALSE(state.bDmModeOn);

  ASSERT_TRUE(host::process::EndProgram(replLog.dwProcessId, 0));
  Close(replLog);
  EXPECT_EQ(RequestOnTime(c.other, 0, c.otherAnswers.size()), c.otherAnswers);
  ASSERT_TRUE(m_messages.Broadcast(c.otherEnd));
  EXPECT_TRUE(WaitForState([](const CLinkwardenState& s) {
    return s.dwSessions == 0 && !s.bProvisioningMark && !s.bUpdaterMark && !s.bDmModeOn;
  }));
  EXPECT_EQ(StopLinkwarden(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Tools, WaitE2ETest, ::testing::ValuesIn(kWaitCases),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

// A GSM handset whose module plays the AT port: a request of the test's own
// session that waits for the port's answer holds the driver's command thread
// (it runs one command at a time) for four reads of 5 s each on the clock.
const char kAtPort[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "\"ComPort\"=\"COM7\"\n";

class HeldDriverE2ETest : public ToolsE2ETest {
 protected:
  // Holds the driver's command thread in `exchanges` AT exchanges in a row
  // that the module does not answer: the commands behind them wait until the
  // last gives up.
  void HoldTheDriver(unsigned exchanges = 1) {
    orlo::ClearAtCommands();
    orlo::AtSilenceNext(exchanges);
    for (unsigned i = 0; i < exchanges; ++i) ASSERT_GE(RIL_GetCallerIdSettings(m_ril), 0);
    ASSERT_TRUE(host::screen::WaitFor([] {
      const std::vector<std::string> commands = orlo::AtCommands();
      return !commands.empty() && commands.back() == "AT+CLIP?";
    })) << "the exchange did not start";
  }
};

// The driver answers the start of diagnostic mode after linkwarden has
// refused the updater (-3010): no updater holds the mode, and linkwarden
// stops it; the driver's power cycle through the board brings its modem
// session up again.
TEST_F(HeldDriverE2ETest, ADmModeStartedAfterTheRefusalIsStopped) {
  Boot(kAtPort, true, true);
  StartSession();
  StartLinkwarden();
  // The clock runs at twice real time here: the twelve polls (12 s) end well
  // before the held exchange (20 s), also on a loaded machine.
  host::clock::SetScaled(2);
  host::rilproxy::ResetDevSpecificCommands();
  const uint64_t held = host::clock::NowMs();
  HoldTheDriver();
  m_listener->Clear();
  ASSERT_TRUE(m_messages.Broadcast(UPDATER_BEGIN));
  EXPECT_EQ(WaitForBroadcast(UPDATER_BEGIN_NACK), -3010) << ::testing::PrintToString(Arbitration());
  EXPECT_LT(host::clock::NowMs(), held + 20000) << "refused while the driver was still held";
  EXPECT_FALSE(Heard(UPDATER_BEGIN_ACK));
  EXPECT_EQ(State().dwSessions, 0u);
  host::clock::SetScaled(10);

  // The exchange gives up; the driver starts diagnostic mode and answers,
  // and linkwarden stops the mode.
  size_t from = m_session.Count();
  const DWORD linkwarden = m_info.dwProcessId;
  auto asked = [linkwarden](DWORD command) {
    size_t count = 0;
    for (const auto& sent : host::rilproxy::DevSpecificCommands()) {
      count += sent.processId == linkwarden && sent.command == command ? 1 : 0;
    }
    return count;
  };
  EXPECT_TRUE(host::screen::WaitFor([&] { return asked(kDsStopDmMode) == 1; }, 60000)) << "the mode was stopped";
  EXPECT_EQ(asked(kDsStartDmMode), 1u);
  EXPECT_TRUE(WaitForState([](const CLinkwardenState& s) { return !s.bDmModeOn; }));
  // The session went down with the mode and is up again.
  auto backUp = [&] {
    bool down = false;
    for (const RILEQUIPMENTSTATE& state : m_session.States(from)) {
      if (!e2e::IsInitialised(state)) down = true;
      if (down && e2e::IsInitialised(state)) return true;
    }
    return false;
  };
  EXPECT_TRUE(host::screen::WaitFor(backUp, 60000)) << "the modem session is up again";
  EXPECT_EQ(Ask(RIL_GetEquipmentState(m_ril)).code, RIL_RESULT_OK) << "the driver serves requests";
  UpdaterRunsAndEnds();
  EXPECT_EQ(asked(kDsStopDmMode), 2u) << "the updater's own end, and no other";
  EXPECT_EQ(StopLinkwarden(), 0u);
}

// The requests linkwarden has waiting fill the list the driver keeps for it
// (they wait behind a held command): a USSD reply cannot be sent, and the
// dialog tells it as it tells a send the network refused.
TEST_F(HeldDriverE2ETest, AUssdReplyThatCannotBeSentIsTold) {
  Boot(kAtPort + std::string("[HKEY_CURRENT_USER\\Software\\Halvard Inc\\System]\n\"AutoUpdateTimeUI\"=dword:1\n"),
       true);
  StartSession();
  StartLinkwarden();
  USSInfo info = {};
  info.ussDCS = 1;  // ASCII
  const std::string question = "Reply 1 to confirm";
  info.ussLen = static_cast<BYTE>(question.size());
  std::memcpy(info.ussData, question.data(), question.size());
  orlo::RaiseUSSD(2, info);
  host::screen::Window dialog;
  ASSERT_TRUE(host::screen::WaitFor([&] {
    dialog = FindUssd(u"Reply 1 to confirm");
    return dialog.Exists();
  }, 60000));

  // Held for two minutes of real time (a loaded machine takes its time).
  // Each call that comes and goes makes linkwarden ask for the call list;
  // the requests wait until the driver refuses more.
  host::clock::SetReal();
  HoldTheDriver(6);
  const DWORD refused = State().dwRefusedRequests;
  for (int call = 0; call < 400 && State().dwRefusedRequests == refused; ++call) {
    const CLinkwardenState before = State();
    const BYTE id = orlo::IncomingCall("5550100");
    ASSERT_NE(id, 0);
    ASSERT_TRUE(WaitForState([&](const CLinkwardenState& s) {
      return s.dwIssuedRequests > before.dwIssuedRequests || s.dwRefusedRequests > before.dwRefusedRequests;
    })) << "the call was heard";
    ASSERT_TRUE(orlo::RemoteHangUp(id));
  }
  ASSERT_GT(State().dwRefusedRequests, refused) << State().dwPendingRequests << " requests wait";
  ASSERT_TRUE(dialog[ids::kCtlUssdReply].Type(u"1"));
  ASSERT_TRUE(dialog.Command(ids::kCmdUssdSend));
  host::screen::Window told;
  ASSERT_TRUE(host::screen::WaitFor([&] {
    told = FindUssd(String(ids::kStrUssdNotSupported));
    return told.Exists();
  }, 30000)) << "the user is told";
  EXPECT_FALSE(told[ids::kCtlUssdReply].Visible());
  host::clock::SetScaled(10);
  // The driver lets go: what waited is answered, and nothing of the reply
  // reached the module.
  EXPECT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.dwPendingRequests == 0; }));
  EXPECT_TRUE(orlo::Ussd().answered.empty());
  ASSERT_TRUE(told.Command(ids::kCmdUssdClose));
  EXPECT_EQ(StopLinkwarden(), 0u);
}

}  // namespace
