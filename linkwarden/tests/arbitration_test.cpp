// The arbitration: the admission (phone state, then sessions) with its
// refusal codes and the orders to leave it broadcasts, the exchanges of the
// registered messages, the updater's diagnostic-mode exchange on the
// hand-run clock, the dormant data call hung up through remote access, the
// synchronisation window, and the provisioning launches with their count.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "aygshell.h"
#include "host/clock.h"
#include "host/screen.h"
#include "host/testing.h"
#include "kw_registry.h"
#include "lw_test_support.h"

namespace {

using namespace lwtest;

enum class Power { On, Off };

class ArbitrationTest : public ProgramFixture {
 protected:
  Arbitrator& Arb() { return m_app->m_Arbitrator; }
  CStateMachineMgr& State() { return Arb().State(); }
  void SetPower(Power power) {
    if (power == Power::On) {
      PowerOn();
    } else {
      PowerOff();
    }
  }
  // The sessions as a bit per client.
  DWORD Sessions() {
    DWORD bits = 0;
    for (int id = 0; id < kArbitrationClientCount; ++id) {
      if (Arb().Sessions().HasSession(id)) bits |= 1u << id;
    }
    return bits;
  }
  // Waits until the main window has broadcast `count` messages.
  std::vector<Broadcast> BroadcastsAfter(size_t count) {
    std::vector<Broadcast> heard;
    host::screen::WaitFor([&] { return (heard = Broadcasts()).size() >= count; });
    return heard;
  }
  // Runs the hand-run clock on until nothing waits on it any more and `done`
  // holds (what a failing exchange leaves waiting ends).
  static void RunClockOut(const std::atomic<bool>& done) {
    for (int step = 0; step < 200; ++step) {
      const uint64_t next = host::clock::NextDeadline();
      if (next == UINT64_MAX) {
        if (done) return;
        host::clock::WaitForTimedWaiters(1, 100);
        continue;
      }
      host::clock::Advance(next > host::clock::NowMs() ? next - host::clock::NowMs() : 1);
      host::clock::WaitForDeadlineGone(next, 1000);
    }
  }
  // Starts an outside program that runs until it is ended.
  static PROCESS_INFORMATION StartRunning(const std::u16string& stem, const char16_t* image) {
    host::process::RegisterOutsideProgram(stem, true);
    PROCESS_INFORMATION info{};
    std::u16string line;
    EXPECT_TRUE(CreateProcessW(image, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    return info;
  }
  // The outside programs started, as "name args".
  std::vector<std::u16string> Started() {
    std::vector<std::u16string> started;
    for (const auto& record : host::process::Started()) started.push_back(record.imageName + u" " + record.commandLine);
    return started;
  }
};

constexpr DWORD kIota = 1u << kClientIota;
constexpr DWORD kKit = 1u << kClientHandsetKit;
constexpr DWORD kSg = 1u << kClientSetupGuide;
constexpr DWORD kUpd = 1u << kClientUpdater;

// The admission of each client against the phone state and the sessions held.
TEST_F(ArbitrationTest, AdmissionTable) {
  struct Case {
    const char* name;
    int client;
    Power power = Power::On;
    DWORD callStatus = kCallStatusNone;
    DWORD packet = kPacketDataNone;
    bool activated = true;
    DWORD sessions = 0;
    bool dormantConnection = false;  // a connection runs on the handset's modem
    DWORD code;
    std::vector<Broadcast> broadcasts = {};
  };
  const Broadcast kitExit11{HANDSETKIT_EXIT, 11};
  const Case cases[] = {
      // handsetkit: the power and the sessions only
      {.name = "kit", .client = kClientHandsetKit, .code = 0},
      {.name = "kit, phone off", .client = kClientHandsetKit, .power = Power::Off, .code = 1},
      {.name = "kit, voice call", .client = kClientHandsetKit, .callStatus = kCallStatusVoice, .code = 0},
      {.name = "kit, again", .client = kClientHandsetKit, .sessions = kKit, .code = 10},
      {.name = "kit, wizard runs", .client = kClientHandsetKit, .sessions = kSg, .code = 11},
      {.name = "kit, provisioning runs", .client = kClientHandsetKit, .sessions = kIota, .code = 12},
      {.name = "kit, updater runs", .client = kClientHandsetKit, .sessions = kUpd, .code = 14},
      // the wizard: whatever the phone does; the others must leave
      {.name = "wizard", .client = kClientSetupGuide, .code = 0,
       .broadcasts = {{ITOA_BEGIN_NACK, 11}, kitExit11}},
      {.name = "wizard, phone off", .client = kClientSetupGuide, .power = Power::Off, .code = 0,
       .broadcasts = {{ITOA_BEGIN_NACK, 11}, kitExit11}},
      {.name = "wizard, voice and data", .client = kClientSetupGuide, .callStatus = kCallStatusVoiceAndData,
       .code = 0, .broadcasts = {{ITOA_BEGIN_NACK, 11}, kitExit11}},
      {.name = "wizard, both others run", .client = kClientSetupGuide, .sessions = kIota | kKit, .code = 0,
       .broadcasts = {{ITOA_BEGIN_NACK, 11}, kitExit11}},
      {.name = "wizard, again", .client = kClientSetupGuide, .sessions = kSg, .code = 10},
      {.name = "wizard, updater runs", .client = kClientSetupGuide, .sessions = kUpd, .code = 14},
      // the provisioning client
      {.name = "iota", .client = kClientIota, .code = 0, .broadcasts = {kitExit11}},
      {.name = "iota, phone off", .client = kClientIota, .power = Power::Off, .code = 1},
      {.name = "iota, not activated", .client = kClientIota, .activated = false, .code = 8},
      {.name = "iota, voice call", .client = kClientIota, .callStatus = kCallStatusVoice, .code = 2},
      {.name = "iota, voice and data", .client = kClientIota, .callStatus = kCallStatusVoiceAndData, .code = 4},
      {.name = "iota, active data", .client = kClientIota, .callStatus = kCallStatusPacketData,
       .packet = kPacketDataActive, .code = 0, .broadcasts = {kitExit11}},
      {.name = "iota, dormant data hung up", .client = kClientIota, .callStatus = kCallStatusPacketData,
       .packet = kPacketDataDormant, .dormantConnection = true, .code = 0, .broadcasts = {kitExit11}},
      {.name = "iota, dormant data on no connection", .client = kClientIota, .callStatus = kCallStatusPacketData,
       .packet = kPacketDataDormant, .code = 5},
      {.name = "iota, kit runs", .client = kClientIota, .sessions = kKit, .code = 0, .broadcasts = {kitExit11}},
      {.name = "iota, wizard runs", .client = kClientIota, .sessions = kSg, .code = 11},
      {.name = "iota, updater runs", .client = kClientIota, .sessions = kUpd, .code = 14},
      {.name = "iota, again", .client = kClientIota, .sessions = kIota, .code = 10},
      // the updater: also with the modem off
      {.name = "updater", .client = kClientUpdater, .code = 0},
      {.name = "updater, phone off", .client = kClientUpdater, .power = Power::Off, .code = 0},
      {.name = "updater, voice call", .client = kClientUpdater, .callStatus = kCallStatusVoice, .code = 2},
      {.name = "updater, voice and data", .client = kClientUpdater, .callStatus = kCallStatusVoiceAndData, .code = 4},
      {.name = "updater, active data", .client = kClientUpdater, .callStatus = kCallStatusPacketData,
       .packet = kPacketDataActive, .code = 0},
      {.name = "updater, dormant data hung up", .client = kClientUpdater, .callStatus = kCallStatusPacketData,
       .packet = kPacketDataDormant, .dormantConnection = true, .code = 0},
      {.name = "updater, wizard runs", .client = kClientUpdater, .sessions = kSg | kKit, .code = 11},
      {.name = "updater, provisioning runs", .client = kClientUpdater, .sessions = kIota | kKit, .code = 12},
      {.name = "updater, kit runs", .client = kClientUpdater, .sessions = kKit, .code = 0,
       .broadcasts = {{HANDSETKIT_EXIT, 14}}},
      {.name = "updater, again", .client = kClientUpdater, .sessions = kUpd, .code = 10},
  };
  m_app->m_Modem.Init(m_listener->Handle());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int id = 0; id < kArbitrationClientCount; ++id) {
      while (Arb().EndSession(id)) {
      }
      if (c.sessions & (1u << id)) {
        ASSERT_TRUE(Arb().Sessions().Create(id));
      }
    }
    SetPower(c.power);
    State().SetCallStatus(c.callStatus);
    State().SetPacketDataState(c.packet);
    State().SetActivated(c.activated ? 1 : 0);
    m_ras.connections.clear();
    m_ras.hangUps = 0;
    if (c.dormantConnection) {
      m_ras.connections.push_back({u"Other Modem"});
      m_ras.connections.push_back({u"Norvane Modem"});
    } else {
      m_ras.connections.push_back({u"Other Modem"});
    }
    m_listener->Clear();

    EXPECT_EQ(Arb().AdmitClient(c.client), c.code);
    EXPECT_EQ(m_listener->Broadcasts(), c.broadcasts);
    const DWORD expectedSessions = c.code == 0 ? (c.sessions | (1u << c.client)) : c.sessions;
    EXPECT_EQ(Sessions(), expectedSessions);
    if (c.packet == kPacketDataDormant) {
      EXPECT_EQ(m_ras.hangUps, c.dormantConnection ? 1 : 0) << "only the handset modem's connection";
      EXPECT_EQ(m_ras.connections[0].gone, false);
      if (c.dormantConnection) {
        EXPECT_EQ(State().GetCallStatus(), kCallStatusNone);
        EXPECT_EQ(State().GetPacketDataState(), kPacketDataNone);
      }
    }
  }
}

TEST_F(ArbitrationTest, ExchangesOfTheServiceTools) {
  StartMainWindow();
  PowerOn();
  State().SetActivated(1);

  // handsetkit in, a second request refused with 0, then out.
  Send(HANDSETKIT_BEGIN);
  Send(HANDSETKIT_BEGIN);
  EXPECT_EQ(Broadcasts(), (std::vector<Broadcast>{{HANDSETKIT_BEGIN_ACK, 0}, {HANDSETKIT_BEGIN_NACK, 0}}));
  // The provisioning client orders it out; its session stays until its end.
  m_listener->Clear();
  Send(IOTA_BEGIN);
  EXPECT_EQ(Broadcasts(), (std::vector<Broadcast>{{HANDSETKIT_EXIT, 11}, {ITOA_BEGIN_ACK, 0}}));
  EXPECT_EQ(Sessions(), kIota | kKit);
  EXPECT_TRUE(Arb().GetProvisioningMark());
  Send(HANDSETKIT_END);
  EXPECT_EQ(Sessions(), kIota);
  // The wizard takes precedence over both.
  m_listener->Clear();
  Send(SG_BEGIN);
  EXPECT_EQ(Broadcasts(),
            (std::vector<Broadcast>{{ITOA_BEGIN_NACK, 11}, {HANDSETKIT_EXIT, 11}, {SG_BEGIN_ACK, 0}}));
  EXPECT_TRUE(Arb().GetWizardMark());
  // The provisioning client's end: wParam 3 asks for a later relaunch.
  State().SetNonCriticalErrorCount(2);
  Send(IOTA_END, kIotaEndRelaunch);
  EXPECT_FALSE(Arb().GetProvisioningMark());
  EXPECT_TRUE(State().GetDeferredProvisioningDue());
  EXPECT_EQ(State().GetNonCriticalErrorCount(), 2u);
  Send(IOTA_END, 0);
  EXPECT_EQ(State().GetNonCriticalErrorCount(), 0u);
  // While the wizard runs a WAP push request is refused with 11.
  m_listener->Clear();
  Send(IOTA_BEGIN, kIotaBeginWapPush);
  EXPECT_EQ(Broadcasts(), (std::vector<Broadcast>{{ITOA_BEGIN_NACK, 11}}));
  Send(SG_END);
  EXPECT_FALSE(Arb().GetWizardMark());
  EXPECT_EQ(Sessions(), 0u);

  // A WAP push request during a voice call is acknowledged without a session;
  // its end finds no session and still clears the mark.
  State().SetCallStatus(kCallStatusVoice);
  m_listener->Clear();
  Send(IOTA_BEGIN, kIotaBeginWapPush);
  EXPECT_EQ(Broadcasts(), (std::vector<Broadcast>{{ITOA_BEGIN_ACK, 0}}));
  EXPECT_EQ(Sessions(), 0u);
  EXPECT_TRUE(Arb().GetProvisioningMark());
  Send(IOTA_END);
  EXPECT_FALSE(Arb().GetProvisioningMark());

  // Messages linkwarden does not act on change nothing.
  m_listener->Clear();
  Send(IOTA_PING_MESSAGE);
  Send(POWER_OFF);
  EXPECT_EQ(Broadcasts(), (std::vector<Broadcast>{{IOTA_PING_MESSAGE, 0}, {POWER_OFF, 0}})) << "only what was posted";
  EXPECT_EQ(Sessions(), 0u);
}

TEST_F(ArbitrationTest, TheModemTurningOffOrdersEveryToolOut) {
  StartMainWindow();
  PowerOn();
  ASSERT_TRUE(WaitMainIdle());
  m_listener->Clear();
  PowerOff();
  ASSERT_TRUE(WaitMainIdle());
  EXPECT_EQ(Broadcasts(), (std::vector<Broadcast>{{ITOA_EXIT, 0}, {HANDSETKIT_EXIT, 0}, {SG_EXIT, 0}}));
}

// The updater's exchange: diagnostic mode is asked for, and its flag polled
// once a second (one pause and up to 11 more) on the hand-run clock.
class UpdaterTest : public ArbitrationTest {
 protected:
  void SetUp() override {
    ArbitrationTest::SetUp();
    m_clock = std::make_unique<host::testing::ManualClock>();
    StartMainWindow();
    PowerOn();
    ASSERT_TRUE(WaitMainIdle());
    m_listener->Clear();
    m_proxy.Clear();
  }
  void TearDown() override {
    ArbitrationTest::TearDown();
    m_clock.reset();
  }
  // Moves the clock by one poll once the main window sleeps in it.
  bool NextPoll() { return host::testing::ManualClock::AdvanceWhenWaitingFor(kDmPollMs); }
  // Whether the main window sleeps between two polls now.
  bool Polling() { return host::clock::WaitForDeadline(host::clock::NowMs() + kDmPollMs); }
  std::unique_ptr<host::testing::ManualClock> m_clock;
};

TEST_F(UpdaterTest, AcknowledgedOnceTheDmFlagRises) {
  Post(UPDATER_BEGIN);
  ASSERT_TRUE(NextPoll());  // the first pause
  const ProxyRequest start = m_proxy.LastDevSpecific(kDsStartDmMode);
  EXPECT_EQ(start.bytes, Words({12, 42, 1}));
  ASSERT_TRUE(NextPoll());
  // The flag rises while the main window sleeps between two polls.
  ASSERT_TRUE(Polling());
  m_proxy.Result(start.id, RIL_RESULT_OK, Words({0, 1}));
  ASSERT_TRUE(NextPoll());
  EXPECT_EQ(BroadcastsAfter(1), (std::vector<Broadcast>{{UPDATER_BEGIN_ACK, 0}}));
  EXPECT_EQ(Sessions(), kUpd);
  EXPECT_TRUE(Arb().GetUpdaterMark());

  // Its end: diagnostic mode is left and the end acknowledged.
  m_listener->Clear();
  Post(UPDATER_END);
  ASSERT_TRUE(NextPoll());
  const ProxyRequest stop = m_proxy.LastDevSpecific(kDsStopDmMode);
  EXPECT_EQ(stop.bytes, Words({43}));
  ASSERT_TRUE(Polling());
  m_proxy.Result(stop.id, RIL_RESULT_OK);
  ASSERT_TRUE(NextPoll());
  EXPECT_EQ(BroadcastsAfter(1), (std::vector<Broadcast>{{UPDATER_END_ACK, 0}}));
  EXPECT_EQ(Sessions(), 0u);
  EXPECT_FALSE(Arb().GetUpdaterMark());
}

TEST_F(UpdaterTest, RefusedWithMinus3010WhenTheFlagStaysDownAndMinus3011WhenItStaysUp) {
  Post(UPDATER_BEGIN);
  for (int poll = 0; poll < 1 + kDmExtraPolls; ++poll) ASSERT_TRUE(NextPoll()) << poll;
  EXPECT_EQ(BroadcastsAfter(1), (std::vector<Broadcast>{{UPDATER_BEGIN_NACK, -3010}}));
  // The refused updater has no reason to send its end: nothing of it stays.
  EXPECT_EQ(Sessions(), 0u);
  EXPECT_FALSE(Arb().GetUpdaterMark());
  EXPECT_EQ(host::clock::NextDeadline() == UINT64_MAX || host::clock::NextDeadline() > host::clock::NowMs() + kDmPollMs,
            true)
      << "no further poll";
  m_listener->Clear();
  Send(HANDSETKIT_BEGIN);
  EXPECT_EQ(Broadcasts(), (std::vector<Broadcast>{{HANDSETKIT_BEGIN_ACK, 0}})) << "the other tools are admitted";
  Send(HANDSETKIT_END);

  // Now in DM mode.
  m_proxy.Result(m_proxy.LastDevSpecific(kDsStartDmMode).id, RIL_RESULT_OK, Words({0, 1}));
  m_listener->Clear();
  Post(UPDATER_END);
  ASSERT_TRUE(NextPoll());
  // The driver never answers the stop: the flag stays up.
  for (int poll = 0; poll < kDmExtraPolls; ++poll) ASSERT_TRUE(NextPoll()) << poll;
  EXPECT_EQ(BroadcastsAfter(1), (std::vector<Broadcast>{{UPDATER_END_NACK, -3011}}));
  EXPECT_EQ(Sessions(), 0u);
}

// The RIL client forwards results and notifications to the window ahead of
// the DM-mode result: the window serves them during its pauses, so the result
// arrives within the first one and the updater is acknowledged; during the
// end's poll the power-state and registration messages are served as well.
TEST_F(UpdaterTest, MessagesForwardedDuringThePollsAreServed) {
  Post(UPDATER_BEGIN);
  ASSERT_TRUE(Polling());  // the first pause
  const ProxyRequest start = m_proxy.LastDevSpecific(kDsStartDmMode);
  ASSERT_FALSE(start.bytes.empty());
  std::atomic<bool> delivered{false};
  std::thread delivery([&] {
    for (int i = 0; i < 5; ++i) m_proxy.Notify(RIL_NOTIFY_REGSTATUSCHANGED, Words({RIL_REGSTAT_HOME}));
    m_proxy.Notify(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, EquipmentState(7, 2, 2));
    m_proxy.Result(start.id, RIL_RESULT_OK, Words({0}));
    delivered = true;
  });
  EXPECT_TRUE(host::screen::WaitFor([&] { return delivered.load(); }, 5000)) << "served within the first pause";
  ASSERT_TRUE(NextPoll());
  EXPECT_EQ(BroadcastsAfter(1), (std::vector<Broadcast>{{UPDATER_BEGIN_ACK, 0}}));
  EXPECT_EQ(State().GetServiceState(), 1u) << "the registration reached the window";
  RunClockOut(delivered);
  delivery.join();

  m_listener->Clear();
  Post(UPDATER_END);
  ASSERT_TRUE(Polling());
  const ProxyRequest stop = m_proxy.LastDevSpecific(kDsStopDmMode);
  ASSERT_FALSE(stop.bytes.empty());
  delivered = false;
  std::thread ending([&] {
    m_proxy.Notify(RIL_NOTIFY_REGSTATUSCHANGED, Words({RIL_REGSTAT_UNREGISTERED}));
    m_proxy.Notify(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, EquipmentState(7, 1, 1));
    m_proxy.Result(stop.id, RIL_RESULT_OK);
    delivered = true;
  });
  EXPECT_TRUE(host::screen::WaitFor([&] { return delivered.load(); }, 5000)) << "served within the first pause";
  ASSERT_TRUE(NextPoll());
  EXPECT_EQ(BroadcastsAfter(4), (std::vector<Broadcast>{{ITOA_EXIT, 0}, {HANDSETKIT_EXIT, 0}, {SG_EXIT, 0},
                                                        {UPDATER_END_ACK, 0}}));
  EXPECT_EQ(State().GetServiceState(), 0u);
  RunClockOut(delivered);
  ending.join();
}

// The driver answers the start of DM mode after the refusal (-3010): a DM
// mode no updater holds is stopped when a tool next asks, once, and the stop
// is not asked again while it waits for its result.
TEST_F(UpdaterTest, ADmModeStartedAfterTheRefusalIsStopped) {
  Post(UPDATER_BEGIN);
  for (int poll = 0; poll < 1 + kDmExtraPolls; ++poll) ASSERT_TRUE(NextPoll()) << poll;
  EXPECT_EQ(BroadcastsAfter(1), (std::vector<Broadcast>{{UPDATER_BEGIN_NACK, -3010}}));
  m_proxy.Result(m_proxy.LastDevSpecific(kDsStartDmMode).id, RIL_RESULT_OK, Words({0}));
  ASSERT_TRUE(m_app->m_Modem.IsDMModeOn());

  auto stops = [&] {
    size_t count = 0;
    for (const ProxyRequest& request : m_proxy.Requests()) {
      count += request.name == "DevSpecific" && request.bytes == Words({kDsStopDmMode}) ? 1 : 0;
    }
    return count;
  };
  for (int ask = 0; ask < 2; ++ask) {
    SCOPED_TRACE(ask);
    m_listener->Clear();
    Send(HANDSETKIT_BEGIN);
    EXPECT_EQ(Broadcasts(), (std::vector<Broadcast>{{HANDSETKIT_BEGIN_ACK, 0}}));
    Send(HANDSETKIT_END);
    EXPECT_EQ(stops(), 1u);
  }
  m_proxy.Result(m_proxy.LastDevSpecific(kDsStopDmMode).id, RIL_RESULT_OK);
  EXPECT_FALSE(m_app->m_Modem.IsDMModeOn());
  Send(HANDSETKIT_BEGIN);
  Send(HANDSETKIT_END);
  EXPECT_EQ(stops(), 1u);
}

TEST_F(UpdaterTest, RefusedWhileTheProvisioningClientRunsWithoutADmRequest) {
  ASSERT_TRUE(Arb().Sessions().Create(kClientIota));
  Send(UPDATER_BEGIN);
  EXPECT_EQ(Broadcasts(), (std::vector<Broadcast>{{UPDATER_BEGIN_NACK, 12}}));
  EXPECT_TRUE(m_proxy.LastDevSpecific(kDsStartDmMode).bytes.empty());
  EXPECT_FALSE(Arb().GetUpdaterMark());

  // An end without a session still leaves DM mode and answers.
  m_listener->Clear();
  Post(UPDATER_END);
  ASSERT_TRUE(NextPoll());
  EXPECT_EQ(BroadcastsAfter(1), (std::vector<Broadcast>{{UPDATER_END_ACK, 0}}));
  EXPECT_FALSE(m_proxy.LastDevSpecific(kDsStopDmMode).bytes.empty());
}

// The provisioning client with the desktop synchronisation window open.
TEST_F(ArbitrationTest, TheSynchronisationWindowIsClosedOrRefusesTheProvisioningClient) {
  host::testing::ManualClock clock;
  m_app->m_Modem.Init(m_listener->Handle());
  PowerOn();
  State().SetActivated(1);
  PROCESS_INFORMATION info{};
  std::u16string line;
  ASSERT_TRUE(CreateProcessW(u"ReplLog", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  ASSERT_TRUE(host::screen::WaitFor([] { return FindWindowW(u"ReplLog", u"ReplLog") != nullptr; }));
  // It closes on WM_CLOSE: admitted.
  std::atomic<DWORD> code{99};
  std::thread admission([&] { code = Arb().AdmitClient(kClientIota); });
  // The window goes; the admission may have found it once more and sleeps.
  ASSERT_TRUE(host::screen::WaitFor([&] {
    return code != 99 || (FindWindowW(u"ReplLog", u"ReplLog") == nullptr &&
                          host::clock::NextDeadline() == host::clock::NowMs() + kSyncWindowPauseMs);
  }));
  if (code == 99) host::clock::Advance(kSyncWindowPauseMs);
  admission.join();
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(FindWindowW(u"ReplLog", u"ReplLog"), nullptr);
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  Arb().EndSession(kClientIota);

  // One that stays open refuses it with 7 after 15 checks, 15 s.
  line = u"keepopen";
  ASSERT_TRUE(CreateProcessW(u"ReplLog", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  ASSERT_TRUE(host::screen::WaitFor([] { return FindWindowW(u"ReplLog", u"ReplLog") != nullptr; }));
  const uint64_t start = host::clock::NowMs();
  code = 99;
  std::thread refused([&] { code = Arb().AdmitClient(kClientIota); });
  for (int check = 0; check < kSyncWindowChecks; ++check) {
    ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kSyncWindowPauseMs)) << check;
  }
  refused.join();
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(host::clock::NowMs() - start, 15000u);
  EXPECT_EQ(Sessions(), 0u);
  host::process::EndProgram(info.dwProcessId, 0);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

TEST_F(ArbitrationTest, RemoteAccessWaitsAreBounded) {
  host::testing::ManualClock clock;
  // An enumeration that keeps failing is tried kRasEnumTries times with a
  // pause between, then the hang-up fails.
  m_ras.failEnums = 1000;
  BOOL result = TRUE;
  std::thread hangUp([&] { result = m_ras.HangUpActiveDataCall(u"Norvane Modem"); });
  for (int pause = 1; pause < kRasEnumTries; ++pause) {
    ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kRasEnumPauseMs)) << pause;
  }
  hangUp.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(m_ras.enumCalls, kRasEnumTries);

  // Two failures, then the list: its connection is hung up.
  m_ras.failEnums = 2;
  m_ras.enumCalls = 0;
  m_ras.connections = {{u"Norvane Modem"}};
  std::thread second([&] { result = m_ras.HangUpActiveDataCall(u"Norvane Modem"); });
  for (int pause = 0; pause < 2; ++pause) ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kRasEnumPauseMs));
  second.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(m_ras.enumCalls, 3);

  // A connection that does not go after its hang-up is polled for a bounded time.
  m_ras.connections = {{u"Norvane Modem"}};
  m_ras.hangUpEnds = false;
  std::thread third([&] { result = m_ras.HangUpActiveDataCall(u"Norvane Modem"); });
  for (int poll = 0; poll < kRasGonePolls; ++poll) {
    ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kRasGonePauseMs)) << poll;
  }
  third.join();
  EXPECT_FALSE(result);

  // More connections than the first room holds are all listed.
  m_ras.connections = {{u"A"}, {u"B"}, {u"Norvane Modem"}};
  m_ras.hangUpEnds = true;
  EXPECT_TRUE(m_ras.HangUpActiveDataCall(u"Norvane Modem"));
  EXPECT_TRUE(m_ras.CheckForDataCall());
}

TEST_F(ArbitrationTest, ClientInitiatedProvisioning) {
  m_ras.connections = {{u"Norvane Modem"}};
  Arb().LaunchProvisioning(kProvisioningClientInitiated);
  EXPECT_EQ(Started(), (std::vector<std::u16string>{u"\\Windows\\airsetup.exe pdp"}));
  EXPECT_TRUE(Arb().GetProvisioningMark());
  EXPECT_EQ(m_ras.hangUps, 1) << "the data call makes room first";
  EXPECT_EQ(State().GetNonCriticalErrorCount(), 1u);
  // Marked as running: not again.
  Arb().LaunchProvisioning(kProvisioningClientInitiated);
  Arb().LaunchProvisioning(1);
  Arb().LaunchProvisioning(2);
  EXPECT_EQ(Started().size(), 1u);
  EXPECT_EQ(State().GetNonCriticalErrorCount(), 1u);
}

// The worker launches the deferred provisioning client while the count of
// launches is at most 3: the fourth launch happens, then none, and one
// message box says provisioning is incomplete.
TEST_F(ArbitrationTest, TheLaunchCountStopsTheDeferredLaunches) {
  host::testing::ManualClock clock;
  host::window::ScriptMessageBoxAnswer(IDOK);
  m_app->m_Modem.Init(m_listener->Handle());
  PowerOn();
  State().SetActivated(1);
  State().SetServiceState(1);
  State().SetNonCriticalErrorCount(0);
  Arb().SetProvisioningMark(0);
  State().SetDeferredProvisioningDue(1);
  ASSERT_TRUE(Arb().StartWorker());

  auto launches = [&] {
    size_t count = 0;
    for (const auto& record : host::process::Started()) count += record.commandLine == u"aal" ? 1 : 0;
    return count;
  };
  // The worker waits 5 s before each launch and 5 s after each pass; time
  // stands still between, so each wait ends at "now + 5 s".
  auto waitsNow = [] { return host::clock::WaitForDeadline(host::clock::NowMs() + kWorkerPassMs); };
  for (size_t launch = 1; launch <= 4; ++launch) {
    SCOPED_TRACE(launch);
    ASSERT_TRUE(waitsNow());  // the pause before the launch
    host::clock::Advance(kDeferredLaunchPauseMs);
    ASSERT_TRUE(host::screen::WaitFor([&] { return launches() == launch; }));
    ASSERT_TRUE(waitsNow());  // the end of the pass
    EXPECT_EQ(State().GetNonCriticalErrorCount(), launch);
    // airsetup ended asking to be launched again.
    Arb().SetProvisioningMark(0);
    State().SetDeferredProvisioningDue(1);
    host::clock::Advance(kWorkerPassMs);
  }
  // Count 4: no more launches, one box, also over further passes.
  for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kWorkerPassMs));
  EXPECT_EQ(launches(), 4u);
  const auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  EXPECT_TRUE(Arb().StopWorker(kWorkerStopBoundMs));
}

}  // namespace

namespace {

// A voice call that starts while the main window waits for the
// synchronisation window to close is recorded during the wait: the
// provisioning client is told to leave, and its request is refused with 2.
TEST_F(ArbitrationTest, AVoiceCallStartedDuringTheSynchronisationWaitIsRecorded) {
  host::testing::ManualClock clock;
  StartMainWindow();
  PowerOn();
  ASSERT_TRUE(WaitMainIdle());
  State().SetActivated(1);
  Arb().SetProvisioningMark(1);  // airsetup runs (acknowledged before)
  PROCESS_INFORMATION info{};
  std::u16string line = u"keepopen";
  ASSERT_TRUE(CreateProcessW(u"ReplLog", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  ASSERT_TRUE(host::screen::WaitFor([] { return FindWindowW(u"ReplLog", u"ReplLog") != nullptr; }));
  m_listener->Clear();
  m_proxy.Clear();

  Post(IOTA_BEGIN);
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + kSyncWindowPauseMs));
  std::atomic<bool> delivered{false};
  std::thread delivery([&] {
    m_proxy.Notify(RIL_NOTIFY_CALLSTATECHANGED);
    m_proxy.Result(m_proxy.Last("GetCallList").id, RIL_RESULT_OK, CallList({{RIL_CALLTYPE_VOICE, RIL_CALLSTAT_ACTIVE}}));
    delivered = true;
  });
  EXPECT_TRUE(host::screen::WaitFor([&] { return delivered.load(); }, 5000)) << "served during the pause";
  EXPECT_EQ(State().GetCallStatus(), kCallStatusVoice);
  // The window goes at last.
  host::process::EndProgram(info.dwProcessId, 0);
  ASSERT_TRUE(host::screen::WaitFor([] { return FindWindowW(u"ReplLog", u"ReplLog") == nullptr; }));
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kSyncWindowPauseMs));
  EXPECT_EQ(BroadcastsAfter(2), (std::vector<Broadcast>{{ITOA_EXIT, 0}, {ITOA_BEGIN_NACK, 2}}));
  EXPECT_EQ(Sessions(), 0u);
  RunClockOut(delivered);
  delivery.join();
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
}

// A tool that ended without its end message gives its session back when
// another asks, with what it marked; one that still runs keeps it.
TEST_F(ArbitrationTest, TheSessionOfAnUpdaterThatEndedIsGivenBackWhenAnotherAsks) {
  m_app->m_Modem.Init(m_listener->Handle());
  PowerOn();
  PROCESS_INFORMATION updater = StartRunning(u"fwupdater", u"\\Windows\\fwupdater.exe");
  ASSERT_EQ(Arb().AdmitClient(kClientUpdater), 0u);
  Arb().SetUpdaterMark(1);
  ASSERT_TRUE(m_app->m_Modem.StartDMMode(1));
  m_proxy.Result(m_proxy.LastDevSpecific(kDsStartDmMode).id, RIL_RESULT_OK, Words({0}));
  ASSERT_TRUE(m_app->m_Modem.IsDMModeOn());
  EXPECT_EQ(Arb().AdmitClient(kClientHandsetKit), 14u) << "a running updater keeps its session";
  EXPECT_EQ(Sessions(), kUpd);

  ASSERT_TRUE(host::process::EndProgram(updater.dwProcessId, 1));
  EXPECT_EQ(Arb().AdmitClient(kClientHandsetKit), 0u);
  EXPECT_EQ(Sessions(), kKit);
  EXPECT_FALSE(Arb().GetUpdaterMark());
  EXPECT_EQ(m_proxy.LastDevSpecific(kDsStopDmMode).bytes, Words({43})) << "DM mode is left";
  CloseHandle(updater.hProcess);
  CloseHandle(updater.hThread);
}

// What a client holds (its session and its mark) goes back once no process
// of its program name runs any more, however many ran; a client of which no
// process ran (a tool of another name asked in its name) keeps it. (The
// tool of another name asks first: the notices of the programs' ends go to
// the listener here, not to a main window that would take them.)
TEST_F(ArbitrationTest, WhatAToolHoldsGoesBackOnceNoProcessOfItsNameRuns) {
  m_app->m_Modem.Init(m_listener->Handle());
  PowerOn();
  State().SetActivated(1);
  struct Case {
    const char* name;
    int client;
    const char16_t* stem;
    const char16_t* image;
    BYTE (Arbitrator::*getMark)();
    void (Arbitrator::*setMark)(BYTE);
    DWORD refusal;  // handsetkit's refusal while the client holds the modem
    int processes;  // of its program name
  };
  const Case cases[] = {
      {"airsetup asked for by another program", kClientIota, nullptr, nullptr, &Arbitrator::GetProvisioningMark,
       &Arbitrator::SetProvisioningMark, 12, 0},
      {"airsetup", kClientIota, u"airsetup", u"\\Windows\\airsetup.exe", &Arbitrator::GetProvisioningMark,
       &Arbitrator::SetProvisioningMark, 12, 2},
      {"setupguide", kClientSetupGuide, u"setupguide", u"\\Windows\\SetupGuide.exe", &Arbitrator::GetWizardMark,
       &Arbitrator::SetWizardMark, 11, 2},
      {"updater", kClientUpdater, u"fwupdater", u"\\Windows\\fwupdater.exe", &Arbitrator::GetUpdaterMark,
       &Arbitrator::SetUpdaterMark, 14, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PROCESS_INFORMATION> running;
    for (int i = 0; i < c.processes; ++i) running.push_back(StartRunning(c.stem, c.image));
    ASSERT_EQ(Arb().AdmitClient(c.client), 0u);
    (Arb().*c.setMark)(1);
    // Each process but the first ends: what the client holds stays.
    while (running.size() > 1) {
      ASSERT_TRUE(host::process::EndProgram(running.back().dwProcessId, 1));
      CloseHandle(running.back().hProcess);
      CloseHandle(running.back().hThread);
      running.pop_back();
      EXPECT_EQ(Arb().AdmitClient(kClientHandsetKit), c.refusal);
      EXPECT_EQ(Sessions(), 1u << c.client);
      EXPECT_EQ((Arb().*c.getMark)(), 1);
    }
    for (PROCESS_INFORMATION& info : running) {
      ASSERT_TRUE(host::process::EndProgram(info.dwProcessId, 1));
      CloseHandle(info.hProcess);
      CloseHandle(info.hThread);
    }
    if (c.processes == 0) {
      EXPECT_EQ(Arb().AdmitClient(kClientHandsetKit), c.refusal);
      EXPECT_EQ(Sessions(), 1u << c.client) << "kept until its end message";
      EXPECT_EQ((Arb().*c.getMark)(), 1);
      Arb().EndSession(c.client);
      (Arb().*c.setMark)(0);
      continue;
    }
    EXPECT_EQ(Arb().AdmitClient(kClientHandsetKit), 0u);
    EXPECT_EQ(Sessions(), kKit);
    EXPECT_EQ((Arb().*c.getMark)(), 0);
    Arb().EndSession(kClientHandsetKit);
  }
}

// The worker: the provisioning client's marks (the idle-timer resets, the
// orders to leave without service) end on the pass after its process ended.
TEST_F(ArbitrationTest, TheSessionOfAProvisioningClientThatEndedIsGivenBackOnTheWorkersPass) {
  host::testing::ManualClock clock;
  m_app->m_Modem.Init(m_listener->Handle());
  PowerOn();
  State().SetActivated(1);
  State().SetServiceState(0);
  PROCESS_INFORMATION airsetup = StartRunning(u"airsetup", u"\\Windows\\airsetup.exe");
  ASSERT_EQ(Arb().AdmitClient(kClientIota), 0u);
  Arb().SetProvisioningMark(1);
  m_listener->Clear();
  const unsigned resets = host::process::IdleTimerResets();
  ASSERT_TRUE(Arb().StartWorker());
  auto itoaExits = [&] {
    size_t count = 0;
    for (const Broadcast& b : Broadcasts()) count += b.member == ITOA_EXIT ? 1 : 0;
    return count;
  };
  // Every pass while it runs (no service): an order to leave and a reset.
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + kWorkerPassMs));
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kWorkerPassMs));
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + kWorkerPassMs));
  EXPECT_EQ(host::process::IdleTimerResets(), resets + 2);
  EXPECT_EQ(itoaExits(), 2u);
  EXPECT_EQ(Sessions(), kIota);

  ASSERT_TRUE(host::process::EndProgram(airsetup.dwProcessId, 1));
  for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kWorkerPassMs));
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + kWorkerPassMs));
  EXPECT_EQ(Sessions(), 0u);
  EXPECT_FALSE(Arb().GetProvisioningMark());
  EXPECT_EQ(host::process::IdleTimerResets(), resets + 2) << "no reset after it ended";
  EXPECT_EQ(itoaExits(), 2u);
  EXPECT_TRUE(Arb().StopWorker(kWorkerStopBoundMs));
  CloseHandle(airsetup.hProcess);
  CloseHandle(airsetup.hThread);
}

// The worker's passes with the modem on: the worker's start is over once it
// waits for its first pass to end.
class WorkerTest : public ArbitrationTest {
 protected:
  void SetUp() override {
    ArbitrationTest::SetUp();
    m_clock = std::make_unique<host::testing::ManualClock>();
  }
  void TearDown() override {
    if (m_app) {
      EXPECT_TRUE(Arb().StopWorker(kWorkerStopBoundMs));
    }
    ArbitrationTest::TearDown();
    m_clock.reset();
  }
  void Start() {
    m_app->m_Modem.Init(m_listener->Handle());
    PowerOn();
    m_listener->Clear();
    ASSERT_TRUE(Arb().StartWorker());
    ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + kWorkerPassMs)) << "the first pass";
  }
  static bool NextPass() { return host::testing::ManualClock::AdvanceWhenWaitingFor(kWorkerPassMs); }
  std::unique_ptr<host::testing::ManualClock> m_clock;
};

// Without service the provisioning client is told to leave on every pass,
// and the idle timer is reset on every pass while it is marked.
TEST_F(WorkerTest, WithoutServiceTheProvisioningClientIsToldToLeaveEveryPass) {
  State().SetActivated(1);
  State().SetServiceState(0);
  Arb().SetProvisioningMark(1);
  const unsigned resets = host::process::IdleTimerResets();
  Start();
  for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(NextPass());
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + kWorkerPassMs)) << "the fourth pass is over";
  std::vector<Broadcast> heard;
  ASSERT_TRUE(host::screen::WaitFor([&] { return (heard = Broadcasts()).size() >= 4; }));
  EXPECT_EQ(heard, (std::vector<Broadcast>(4, Broadcast{ITOA_EXIT, 0})));
  EXPECT_EQ(host::process::IdleTimerResets(), resets + 4);

  // With service: resets only; without the mark: nothing.
  State().SetServiceState(1);
  ASSERT_TRUE(NextPass());
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + kWorkerPassMs));
  EXPECT_EQ(host::process::IdleTimerResets(), resets + 5);
  Arb().SetProvisioningMark(0);
  ASSERT_TRUE(NextPass());
  ASSERT_TRUE(NextPass());
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + kWorkerPassMs));
  EXPECT_EQ(host::process::IdleTimerResets(), resets + 5);
  EXPECT_EQ(Broadcasts().size(), 4u);
}

// After a number change the worker offers a restart: Yes restarts the
// device unless "DOZIRI" runs; while the wizard runs there is no offer.
TEST_F(WorkerTest, TheRestartOfferAfterANumberChange) {
  struct Case {
    const char* name;
    bool wizard;
    bool doziri;
    int answer;
    size_t boxes;
    bool reboot;
  };
  const Case cases[] = {
      {"yes", false, false, IDYES, 1, true},
      {"yes while DOZIRI runs", false, true, IDYES, 1, false},
      {"no", false, false, IDNO, 1, false},
      {"activation still in progress", true, false, IDYES, 0, false},
  };
  State().SetActivated(1);
  State().SetServiceState(1);
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::window::ResetMessageBoxes();
    host::process::Reset();
    PROCESS_INFORMATION doziri{};
    if (c.doziri) doziri = StartRunning(u"DOZIRI", u"\\Windows\\DOZIRI.EXE");
    host::window::ScriptMessageBoxAnswer(c.answer);
    Arb().SetWizardMark(c.wizard ? 1 : 0);
    Arb().SetNumberChangedMark(1);
    ASSERT_TRUE(NextPass());
    ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + kWorkerPassMs));
    EXPECT_EQ(host::window::MessageBoxLog().size(), c.boxes);
    EXPECT_EQ(Arb().GetNumberChangedMark(), c.wizard ? 1 : 0) << "the offer clears the mark";
    const auto reboots = host::process::RebootRequests();
    ASSERT_EQ(reboots.size(), c.reboot ? 1u : 0u);
    if (c.reboot) {
      EXPECT_EQ(reboots[0].source, host::process::RebootSource::ExitWindowsEx);
      EXPECT_EQ(reboots[0].flags, static_cast<DWORD>(EWX_REBOOT));
    }
    if (c.doziri) {
      host::process::EndProgram(doziri.dwProcessId, 0);
      CloseHandle(doziri.hProcess);
      CloseHandle(doziri.hThread);
    }
  }
  Arb().SetWizardMark(0);
}

// The wizard is started when the modem is not activated, unless the maker
// root's "DisableAutoSetupGuide" is set.
TEST_F(WorkerTest, DisableAutoSetupGuideKeepsTheWizardFromStarting) {
  for (DWORD disabled : {0u, 1u}) {
    SCOPED_TRACE(disabled);
    if (m_app) Arb().StopWorker(kWorkerStopBoundMs);
    m_app.reset();
    host::process::Reset();
    ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"", u"DisableAutoSetupGuide", disabled), 0);
    m_app = std::make_unique<CLINKWARDENApp>(m_results, m_messages, m_frame, m_proxy, m_ras);
    ASSERT_EQ(Arb().AutoWizardDisabled(), disabled);
    State().SetActivated(0);
    State().SetWizardLaunchDue(1);
    Start();
    bool started = false;
    for (const auto& record : host::process::Started()) started = started || record.imageName == u"\\Windows\\SetupGuide.exe";
    EXPECT_EQ(started, disabled == 0);
    EXPECT_EQ(Arb().GetWizardMark(), disabled == 0 ? 1 : 0);
    EXPECT_EQ(State().GetWizardLaunchDue(), disabled == 0 ? 0 : 1);
  }
  Arb().SetWizardMark(0);
}

}  // namespace
