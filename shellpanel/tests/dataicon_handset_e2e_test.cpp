// End to end on the whole handset of the repository's configuration (the
// radio driver with its board, the module on the USB bus), its clock moved by
// hand: the status bar loads shellpanel by its registry value, as the shell
// does, and shows its data icon through a data call whose dormancy the driver
// polls, while the module reports the call's session connected again (also
// while it stays dormant).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <windows.h>

#include "dialogpack/shellpanel_ids.h"
#include "host/process.h"
#include "host/shellhost.h"
#include "host/testing.h"
#include "host/window.h"
#include "kw_ril_control.h"
#include "kw_rilapi.h"
#include "whole_handset.h"

namespace {

namespace orlo = host::orloapi;
namespace statusbar = host::shellhost::statusbar;
using dialogpack::shellpanel::kIconDataDormant;

// The driver polls a data call's dormancy every 100 ms.
const char kDormancyPoll[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL]\n"
    "\"DataDormancyPollingInterval\"=dword:00000064\n";
constexpr uint64_t kPollMs = 100;

// The module's session-state report "connected".
constexpr ULONG kSessionConnected = 2;
// Packet-data states as the driver reports them.
constexpr DWORD kPacketDormant = 1;
constexpr DWORD kPacketActive = 2;

// Waits (in real time, as a guard against a hang only) until `holds`.
template <typename Pred>
bool Eventually(Pred holds) {
  const auto end = std::chrono::steady_clock::now() + e2e::ProxySession::kPatience;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Keeps commonkit's radio status record of one process behind what the
// driver reports. The thread that delivers the driver's answers and reports
// to that record is known by the messages it posts for the process; armed,
// the hold stops it as it next goes to wait for more, for `holdMs` of the host
// clock (kHoldMs unless given; INFINITE: until let go). What the driver
// reports meanwhile queues up for it, and it takes all of that, in order,
// once it goes on.
class RecordHold {
 public:
  static constexpr DWORD kHoldMs = 1000;

  explicit RecordHold(DWORD processId, DWORD holdMs = kHoldMs) {
    State& s = S();
    {
      std::lock_guard<std::mutex> guard(s.lock);
      s.processId = processId;
      s.thread = 0;
      s.armed = false;
      s.held = false;
      s.holdMs = holdMs;
      // One setting lets one held thread go.
      s.release = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    commonkit::rilcontrol::SetPostObserver(Observe, nullptr);
    host::testing::SetWaitEntryHook(OnWaitEntry);
  }
  // Lets a held thread go and waits until it has left the hold.
  ~RecordHold() {
    State& s = S();
    commonkit::rilcontrol::SetPostObserver(nullptr, nullptr);
    host::testing::SetWaitEntryHook(nullptr);
    std::unique_lock<std::mutex> lock(s.lock);
    s.armed = false;
    s.thread = 0;
    SetEvent(s.release);
    s.changed.wait(lock, [&] { return !s.holding; });
    CloseHandle(s.release);
    s.release = nullptr;
  }
  RecordHold(const RecordHold&) = delete;
  RecordHold& operator=(const RecordHold&) = delete;

  // Waits until the record's delivery thread has posted a message.
  bool WaitKnown() {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.lock);
    return s.changed.wait_for(lock, e2e::ProxySession::kPatience, [&] { return s.thread != 0; });
  }
  void Arm() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.armed = true;
    s.held = false;
  }
  // Waits until the armed hold has stopped the thread.
  bool WaitHeld() {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.lock);
    return s.changed.wait_for(lock, e2e::ProxySession::kPatience, [&] { return s.held; });
  }
  // Lets the held thread go: it takes what queued up for it and is stopped
  // again as it next goes to wait for more.
  bool LetThroughAndHold() {
    State& s = S();
    {
      std::unique_lock<std::mutex> lock(s.lock);
      if (!s.holding) return false;
      s.armed = true;
      s.held = false;
    }
    SetEvent(s.release);
    return WaitHeld();
  }
  // Lets the held thread go for good.
  bool LetGo() {
    State& s = S();
    std::unique_lock<std::mutex> lock(s.lock);
    s.armed = false;
    if (!s.holding) return false;
    SetEvent(s.release);
    return s.changed.wait_for(lock, e2e::ProxySession::kPatience, [&] { return !s.holding; });
  }

 private:
  // The delivery thread waits for more on its stop, instance and queue events.
  static constexpr DWORD kIdleWaitObjects = 3;

  // Never freed: a hook may still be running as the hold goes.
  struct State {
    std::mutex lock;  // taken alone
    std::condition_variable changed;
    DWORD processId = 0;
    DWORD thread = 0;  // the record's delivery thread
    bool armed = false;
    bool held = false;
    bool holding = false;
    DWORD holdMs = kHoldMs;
    HANDLE release = nullptr;
  };
  static State& S() {
    static auto* state = new State;
    return *state;
  }

  static void Observe(LPCWSTR, UINT, WPARAM, LPARAM, void*) {
    State& s = S();
    if (GetCurrentProcessId() != s.processId) return;
    {
      std::lock_guard<std::mutex> guard(s.lock);
      s.thread = GetCurrentThreadId();
    }
    s.changed.notify_all();
  }
  static void OnWaitEntry(DWORD count, const HANDLE*) {
    static thread_local bool t_inHold = false;
    if (t_inHold || count != kIdleWaitObjects) return;
    State& s = S();
    HANDLE release = nullptr;
    DWORD holdMs = 0;
    {
      std::lock_guard<std::mutex> guard(s.lock);
      if (!s.armed || s.thread != GetCurrentThreadId()) return;
      s.armed = false;
      s.held = true;
      s.holding = true;
      release = s.release;
      holdMs = s.holdMs;
    }
    s.changed.notify_all();
    t_inHold = true;
    WaitForSingleObject(release, holdMs);
    t_inHold = false;
    {
      std::lock_guard<std::mutex> guard(s.lock);
      s.holding = false;
    }
    s.changed.notify_all();
  }
};

// The handset's clock, held by the test: it moves to the next deadline of the
// handset's timed waits, as the pump does, and lets the threads it woke go on.
class HandClock {
 public:
  explicit HandClock(e2e::ClockPump& pump) : m_pump(pump) { m_pump.Hold(); }
  ~HandClock() { m_pump.Release(); }
  HandClock(const HandClock&) = delete;
  HandClock& operator=(const HandClock&) = delete;

  // Moves the clock on, one deadline at a time and never to `limit` or past
  // it, until `holds` (false when it does not within the guard's real time).
  template <typename Pred>
  bool StepUntil(Pred holds, uint64_t limit = UINT64_MAX) {
    m_previous = host::clock::NowMs();
    return Eventually([&] {
      if (holds()) return true;
      const uint64_t next = host::clock::NextDeadline();
      if (next == UINT64_MAX || next >= limit) {
        // A thread on its way to a wait: a moment for it.
        host::clock::WaitForTimedWaiters(host::clock::TimedWaiters() + 1, 2);
        return false;
      }
      const uint64_t now = host::clock::NowMs();
      m_previous = now;
      if (next > now) host::clock::Advance(next - now);
      host::clock::WaitForDeadlineGone(next);
      return false;
    });
  }
  // The time before the last step: a thread that did what `holds` waited for
  // may have gone on to wait again just before the last step or after it.
  uint64_t Previous() const { return m_previous; }

 private:
  e2e::ClockPump& m_pump;
  uint64_t m_previous = 0;
};

// Moves the clock until the driver's dormancy poll (a pass each `interval`)
// has made a pass and waits for its next one; the time of that next pass in
// *nextPass.
bool AfterAPollPass(HandClock& clock, uint64_t interval, uint64_t* nextPass) {
  // A pass of the poll: it asks the module for the call's information.
  const size_t passes = orlo::CallsTo("GetDunCallInfo").size();
  if (!clock.StepUntil([&] { return orlo::CallsTo("GetDunCallInfo").size() > passes; })) {
    ADD_FAILURE() << "the poll made no pass";
    return false;
  }
  // The poll waits for its next pass one interval from the time it went on
  // to wait, which stands still from here on.
  if (!Eventually([&] {
        for (const uint64_t at : {clock.Previous(), host::clock::NowMs()}) {
          if (host::clock::WaitForDeadline(at + interval, 1)) {
            *nextPass = at + interval;
            return true;
          }
        }
        return false;
      })) {
    ADD_FAILURE() << "the poll does not wait for its next pass";
    return false;
  }
  return true;
}

class DataIconOnTheHandset : public e2e::WholeHandsetTest {
 protected:
  void SetUp() override {
    // shellpanel starts linkwarden whenever it is loaded; holding the
    // arbitrator's single-instance mutex lets each start end at once.
    m_linkwarden = CreateMutexW(nullptr, TRUE, u"LINKWARDENMutex of VEK");
    // The handset's programs start anew: commonkit's clients hold no session.
    commonkit::rilcontrol::ResetClients();
  }
  void TearDown() override {
    statusbar::Stop();
    commonkit::rilcontrol::ResetClients();
    EXPECT_TRUE(Eventually([] {
      for (const auto& process : host::process::Running())
        if (process.exeName == u"linkwarden.exe") return false;
      return true;
    }));
    WholeHandsetTest::TearDown();
    if (m_linkwarden != nullptr) CloseHandle(m_linkwarden);
  }
  // The module reports its signal until the driver reads the registration
  // as home: the handset is in service.
  bool InService() {
    for (int i = 0; i < 50; ++i) {
      orlo::RaiseSignalStrength(i % 2 ? -60 : -70, orlo::kRadioCdma1x);
      const e2e::Heard registration = Ask(RIL_GetRegistrationStatus(m_ril));
      if (registration.code == RIL_RESULT_OK && e2e::WordAt(registration.blob, 0) == RIL_REGSTAT_HOME) return true;
    }
    return false;
  }
  // Whether the driver has reported the packet-data state since position `from`.
  bool HeardPacketStatus(size_t from, DWORD status) {
    std::lock_guard<std::mutex> lock(m_session.mutex);
    for (size_t i = from; i < m_session.notifications.size(); ++i) {
      const e2e::Heard& heard = m_session.notifications[i];
      if (heard.code == RIL_NOTIFY_PACKETDATASTATUS_ADV && e2e::WordAt(heard.blob, 0) == status) return true;
    }
    return false;
  }
  // The packet-data states the driver reported from position `from` on, with
  // their positions: "at:state ...".
  std::string PacketReports(size_t from) {
    std::lock_guard<std::mutex> lock(m_session.mutex);
    std::string text;
    for (size_t i = from; i < m_session.notifications.size(); ++i) {
      const e2e::Heard& heard = m_session.notifications[i];
      if (heard.code == RIL_NOTIFY_PACKETDATASTATUS_ADV) {
        text += std::to_string(i - from) + ":" + std::to_string(e2e::WordAt(heard.blob, 0)) + " ";
      }
    }
    return text;
  }
  // The next packet-data state the driver reports, from position *from on.
  bool NextPacketStatus(size_t* from, DWORD status) {
    return m_session.NextWhere(from, [status](const e2e::Heard& heard) {
      return heard.code == RIL_NOTIFY_PACKETDATASTATUS_ADV && e2e::WordAt(heard.blob, 0) == status;
    });
  }
  // A data call dialled as its user dials it ("#777"); the driver's answer,
  // which waits for the module's answer to the dial command.
  e2e::Heard DialData() {
    return AskShortOfItsTimeOut(APIID_DIAL,
                                [this] { return RIL_Dial(m_ril, "#777", RIL_CALLTYPE_DATA, RIL_DIALOPT_NONE); });
  }
  HANDLE m_linkwarden = nullptr;
};

// Twenty rounds: the session is reported active again and then goes dormant,
// or is reported active while dormant and then wakes. Each time the bar asks
// twice, the second time while its first ask still waits for commonkit's
// record, which holds neither report yet. After each round the bar shows the
// dormant icon while the session is dormant and none while it is active (not
// an EV-DO Rev A network).
TEST_F(DataIconOnTheHandset, TheIconFollowsTheSessionWhenItsStatusIsReportedTwice) {
  ASSERT_NO_FATAL_FAILURE(BootHandset(kDormancyPoll));
  // The test's program hears the driver's packet-data reports too.
  ASSERT_EQ(RIL_EnableNotifications(m_ril, RIL_NCLASS_DEVSPECIFIC), S_OK);
  std::string error;
  ASSERT_TRUE(statusbar::Start(&error)) << error;
  // The bar runs in the handset's own process, as the test does: the test
  // reads through the same commonkit client as the bar's data icon.
  DWORD barProcess = 0;
  GetWindowThreadProcessId(statusbar::Window(), &barProcess);
  ASSERT_EQ(barProcess, GetCurrentProcessId());
  RecordHold hold(barProcess);
  RilStatus status{};
  RilApiStatus api{};
  ASSERT_TRUE(GetRilStatus(&status, &api));
  ASSERT_TRUE(InService()) << "the registration does not read home";

  const size_t dialAt = m_session.Count();
  ASSERT_EQ(DialData().code, static_cast<DWORD>(RIL_RESULT_OK));
  ASSERT_TRUE(hold.WaitKnown()) << "commonkit did not post the call's start";
  // The poll reports the session active: the bar asks and shows no icon. The
  // test's own session hears the report too (the bar's may hear it first):
  // each round counts what it hears from there on.
  size_t afterDial = dialAt;
  ASSERT_TRUE(NextPacketStatus(&afterDial, kPacketActive)) << "the poll did not report the session";
  ASSERT_TRUE(Eventually([] {
    const auto loads = statusbar::Loads();
    return !loads.empty() && loads.back().connected && loads.back().icon == nullptr;
  })) << "the bar asked " << statusbar::Loads().size() << " times";

  for (int round = 1; round <= 20; ++round) {
    const bool dormant = round % 2 == 1;
    SCOPED_TRACE(testing::Message() << "round " << round << (dormant ? ": goes dormant" : ": wakes"));
    const size_t asked = statusbar::Loads().size();
    size_t from = m_session.Count();
    const size_t roundAt = from;
    // A program of the bar's process reads the call's byte count; once
    // commonkit has handed on the answer, its record is held behind the
    // reports that follow.
    hold.Arm();
    RILBYTECOUNTER bytes{};
    GetByteCounter(&bytes, &api);
    ASSERT_TRUE(hold.WaitHeld()) << "commonkit did not hand on the answer";
    {
      // The two reports come between two passes of the poll: one that came
      // between them would see the session still dormant, as the module
      // reported it connected, and report it dormant again.
      HandClock clock(m_clock);
      uint64_t nextPass = 0;
      ASSERT_TRUE(AfterAPollPass(clock, kPollMs, &nextPass));
      // The module reports its session connected: the driver reports it active.
      orlo::RaiseSessionState(kSessionConnected, 0);
      ASSERT_TRUE(NextPacketStatus(&from, kPacketActive)) << "the driver did not report the session";
      // Then the network lets it go dormant, or wakes it: the poll reports it.
      orlo::SetDataSessionDormancy(dormant ? orlo::kDormancyDormant : orlo::kDormancyActive);
      ASSERT_TRUE(clock.StepUntil([&] { return HeardPacketStatus(from, dormant ? kPacketDormant : kPacketActive); }))
          << "the poll did not report it";
      ASSERT_TRUE(NextPacketStatus(&from, dormant ? kPacketDormant : kPacketActive));
    }
    // The bar has answered both asks.
    ASSERT_TRUE(Eventually([&] { return statusbar::Loads().size() >= asked + 2; }))
        << "the bar answered " << statusbar::Loads().size() - asked << " of its 2 asks";
    const statusbar::LoadRecord load = statusbar::Loads().back();
    EXPECT_TRUE(load.connected);
    EXPECT_EQ(host::window::ImageResourceId(load.icon), dormant ? kIconDataDormant : 0u)
        << (dormant ? "not the dormant icon while dormant" : "an icon while active");
    EXPECT_TRUE(Eventually([&] { return statusbar::CurrentIcon() == load.icon; })) << "the bar shows it";
    EXPECT_EQ(statusbar::Loads().size(), asked + 2) << "two asks for two reports; packet reports since the dial: "
                                                    << PacketReports(dialAt) << "; round from " << roundAt - dialAt;
  }

  // The call ends: the bar hears it and its icon goes.
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code,
            static_cast<DWORD>(RIL_RESULT_OK));
  EXPECT_TRUE(Eventually([] {
    const auto loads = statusbar::Loads();
    return !loads.back().connected && loads.back().icon == nullptr && statusbar::CurrentIcon() == nullptr;
  })) << "the bar did not hear the call's end";
}

// The driver polls a data call's dormancy every 4.7 s: longer than the data
// icon takes to catch up with a change (3 s at most), so the bar answers one
// report before the poll's next pass; and no other wait of the handset's is
// as long.
const char kDormancySlowPoll[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL]\n"
    "\"DataDormancyPollingInterval\"=dword:0000125c\n";
constexpr uint64_t kSlowPollMs = 4700;

// The session goes dormant and the bar shows the dormant icon. Five times the
// module reports the session connected once more while it stays dormant, just
// after a pass of the poll: the driver reports it active and the bar shows no
// icon; at the poll's next pass, one interval after the report at most, the
// driver reports the session dormant again and the bar shows the dormant icon.
TEST_F(DataIconOnTheHandset, TheDormantIconComesBackOnePollAfterAConnectedReportWhileDormant) {
  ASSERT_NO_FATAL_FAILURE(BootHandset(kDormancySlowPoll));
  ASSERT_EQ(RIL_EnableNotifications(m_ril, RIL_NCLASS_DEVSPECIFIC), S_OK);
  std::string error;
  ASSERT_TRUE(statusbar::Start(&error)) << error;
  ASSERT_TRUE(InService()) << "the registration does not read home";

  size_t from = m_session.Count();
  ASSERT_EQ(DialData().code, static_cast<DWORD>(RIL_RESULT_OK));
  ASSERT_TRUE(NextPacketStatus(&from, kPacketActive)) << "the poll did not report the session";
  // The network lets the session go dormant: the bar shows the dormant icon.
  orlo::SetDataSessionDormancy(orlo::kDormancyDormant);
  ASSERT_TRUE(NextPacketStatus(&from, kPacketDormant)) << "the poll did not report it dormant";
  ASSERT_TRUE(Eventually([] {
    const HICON icon = statusbar::CurrentIcon();
    return icon != nullptr && host::window::ImageResourceId(icon) == kIconDataDormant;
  })) << "the bar does not show the dormant icon";

  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const size_t asked = statusbar::Loads().size();
    {
      HandClock clock(m_clock);
      uint64_t nextPass = 0;
      ASSERT_TRUE(AfterAPollPass(clock, kSlowPollMs, &nextPass));

      // The module reports its session connected; it stays dormant.
      from = m_session.Count();
      orlo::RaiseSessionState(kSessionConnected, 0);
      ASSERT_TRUE(NextPacketStatus(&from, kPacketActive)) << "the driver did not report the session";
      // The bar answers it with no icon, before the poll's next pass.
      ASSERT_TRUE(clock.StepUntil([&] { return statusbar::Loads().size() >= asked + 1; }, nextPass))
          << "the bar did not answer the report";
      EXPECT_EQ(statusbar::Loads().back().icon, nullptr) << "an icon while the driver reports the session active";

      // The poll's next pass reports the session dormant again.
      host::clock::Advance(nextPass - host::clock::NowMs());
      ASSERT_TRUE(NextPacketStatus(&from, kPacketDormant)) << "the poll did not report the session dormant again";
    }
    // The bar answers that with the dormant icon.
    ASSERT_TRUE(Eventually([&] {
      const auto loads = statusbar::Loads();
      return loads.size() >= asked + 2 && loads.back().connected &&
             host::window::ImageResourceId(loads.back().icon) == kIconDataDormant &&
             statusbar::CurrentIcon() == loads.back().icon;
    })) << "the bar does not show the dormant icon; it shows icon "
        << host::window::ImageResourceId(statusbar::CurrentIcon()) << " after " << statusbar::Loads().size() - asked
        << " answers";
  }

  // The call ends: the bar hears it and its icon goes.
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code,
            static_cast<DWORD>(RIL_RESULT_OK));
  EXPECT_TRUE(Eventually([] {
    const auto loads = statusbar::Loads();
    return !loads.back().connected && loads.back().icon == nullptr && statusbar::CurrentIcon() == nullptr;
  })) << "the bar did not hear the call's end";
}

// The session is dormant and the bar shows the dormant icon. Three times the
// module reports the session connected once more just before a pass of the
// poll, while commonkit's record, which the bar's data icon reads, lags
// behind: the bar asks for the icon and waits for the record. The record
// takes the driver's report "active"; then the poll's pass reports the session
// dormant again and the bar asks once more, still waiting, while the record
// holds "active" and only then takes "dormant". The bar ends up showing the
// dormant icon, as the session is dormant.
TEST_F(DataIconOnTheHandset, TheDormantIconComesBackWhenTheBarHearsTheDormantReportWhileItStillWaits) {
  ASSERT_NO_FATAL_FAILURE(BootHandset(kDormancySlowPoll));
  ASSERT_EQ(RIL_EnableNotifications(m_ril, RIL_NCLASS_DEVSPECIFIC), S_OK);
  std::string error;
  ASSERT_TRUE(statusbar::Start(&error)) << error;
  // The bar runs in the handset's own process, as the test does: the test
  // reads through the same commonkit client as the bar's data icon.
  DWORD barProcess = 0;
  GetWindowThreadProcessId(statusbar::Window(), &barProcess);
  ASSERT_EQ(barProcess, GetCurrentProcessId());
  RecordHold hold(barProcess, INFINITE);
  RilStatus status{};
  RilApiStatus api{};
  ASSERT_TRUE(GetRilStatus(&status, &api));
  ASSERT_TRUE(InService()) << "the registration does not read home";

  size_t from = m_session.Count();
  ASSERT_EQ(DialData().code, static_cast<DWORD>(RIL_RESULT_OK));
  ASSERT_TRUE(hold.WaitKnown()) << "commonkit did not post the call's start";
  ASSERT_TRUE(NextPacketStatus(&from, kPacketActive)) << "the poll did not report the session";
  orlo::SetDataSessionDormancy(orlo::kDormancyDormant);
  ASSERT_TRUE(NextPacketStatus(&from, kPacketDormant)) << "the poll did not report it dormant";
  ASSERT_TRUE(Eventually([] {
    const HICON icon = statusbar::CurrentIcon();
    return icon != nullptr && host::window::ImageResourceId(icon) == kIconDataDormant;
  })) << "the bar does not show the dormant icon";

  static DWORD s_packet;
  auto recordHolds = [](DWORD packet) {
    s_packet = packet;
    RilStatus now{};
    RilApiStatus nowApi{};
    return GetRilStatus(&now, &nowApi) && now.m_dwPacketDataStatus == s_packet;
  };
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    ASSERT_TRUE(Eventually([&] { return recordHolds(kPacketDormant); })) << "the record does not hold dormant";
    const size_t asked = statusbar::Loads().size();
    // A program of the bar's process reads the call's byte count; once
    // commonkit has handed on the answer, its record is held behind the
    // reports that follow.
    hold.Arm();
    RILBYTECOUNTER bytes{};
    GetByteCounter(&bytes, &api);
    ASSERT_TRUE(hold.WaitHeld()) << "commonkit did not hand on the answer";
    {
      HandClock clock(m_clock);
      uint64_t nextPass = 0;
      ASSERT_TRUE(AfterAPollPass(clock, kSlowPollMs, &nextPass));
      // Just before the poll's next pass the module reports its session
      // connected; it stays dormant. The driver reports it active and the bar
      // asks; the record holds dormant still, so the bar waits for it on a
      // timer that falls due after the poll's pass.
      constexpr uint64_t kBeforePass = 5;
      host::clock::Advance(nextPass - kBeforePass - host::clock::NowMs());
      from = m_session.Count();
      orlo::RaiseSessionState(kSessionConnected, 0);
      ASSERT_TRUE(NextPacketStatus(&from, kPacketActive)) << "the driver did not report the session";
      ASSERT_TRUE(host::clock::WaitForDeadline(nextPass - kBeforePass + 10)) << "the bar does not wait for the record";
      ASSERT_EQ(statusbar::Loads().size(), asked) << "the bar answered before the record held the report";
      // The record takes the report "active" (and is held again).
      ASSERT_TRUE(Eventually([&] { return recordHolds(kPacketActive) || !hold.LetThroughAndHold(); }))
          << "the record does not take the report";
      ASSERT_TRUE(recordHolds(kPacketActive));

      // The poll's pass reports the session dormant again; the bar hears it
      // while it still waits, and the record holds "active".
      host::clock::Advance(nextPass - host::clock::NowMs());
      ASSERT_TRUE(NextPacketStatus(&from, kPacketDormant)) << "the poll did not report the session dormant again";
      ASSERT_TRUE(recordHolds(kPacketActive));
      // Then the record takes it.
      ASSERT_TRUE(hold.LetGo());
      ASSERT_TRUE(Eventually([&] { return recordHolds(kPacketDormant); })) << "the record does not take the report";

      // The bar answers both reports; it shows the dormant icon before the
      // poll's pass after that.
      ASSERT_TRUE(clock.StepUntil(
          [&] {
            const auto loads = statusbar::Loads();
            return loads.size() >= asked + 2 && loads.back().connected &&
                   host::window::ImageResourceId(loads.back().icon) == kIconDataDormant &&
                   statusbar::CurrentIcon() == loads.back().icon;
          },
          nextPass + kSlowPollMs))
          << "the bar does not show the dormant icon while the session stays dormant; it shows icon "
          << host::window::ImageResourceId(statusbar::CurrentIcon()) << " after " << statusbar::Loads().size() - asked
          << " answers";
      EXPECT_EQ(statusbar::Loads().size(), asked + 2) << "two asks for two reports";
    }
  }

  // The call ends: the bar hears it and its icon goes.
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code,
            static_cast<DWORD>(RIL_RESULT_OK));
  EXPECT_TRUE(Eventually([] {
    const auto loads = statusbar::Loads();
    return !loads.back().connected && loads.back().icon == nullptr && statusbar::CurrentIcon() == nullptr;
  })) << "the bar did not hear the call's end";
}

}  // namespace
