// End to end on the whole handset of the repository's configuration (the
// radio driver with its board, the module on the USB bus), its clock moved by
// hand: a radio-on brings back a module that a program switched off through
// its own power mode, the radio switched off and on again comes back, and the
// carrier-switch IOCTL leaves the module back in service by itself, whether or
// not it has images to fetch first; a program's callback that does not return
// holds back none of the module's other clients; the user's radio off holds
// until the user turns the radio on, whenever the module's reports of it come
// and whatever a program does with the module meanwhile,
// and ends the service and the call in progress even when those reports reach
// the driver only after its session closed,
// and a program's silent activation meanwhile is refused; one made while
// the module is away, after an earlier off and on, holds as well; a radio off held
// at a moment of a bring-up ends as any radio off; an incoming call raised at
// any moment of the driver's bring-up rings; a bring-up that the module's
// reset fails is followed by the session coming back; a module a program
// switches off and back on comes back in service whenever the driver takes
// the module's report of the off, and stays off once the user's radio off
// came first; a firmware switch that leaves the module offline is reported
// offline until the user's radio on brings it back; after the user's radio on
// the handset comes back in service whatever the module answers first, a
// module that refuses every session is tried again as the bring-up tries it
// (and a radio off the user asks for meanwhile holds), and no look at the
// held-off module as the radio on lets the hold go leaves the watch's session
// open beside the driver's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <windows.h>

#include "host/files.h"
#include "host/kobject.h"
#include "host/module.h"
#include "host/screen.h"
#include "handset_log.h"
#include "hold_point.h"
#include "imagepicker_ids.h"
#include "kw_log_control.h"
#include "whole_handset.h"

// The module library as a program of the handset uses it: this test's own
// instance of it, beside the driver's.
extern "C" ULONG QCWWANConnect();
extern "C" ULONG QCWWANDisconnect();
extern "C" ULONG SetPower(ULONG mode);
extern "C" ULONG SetSignalStrengthCallback(void (*fn)(INT8, ULONG), BYTE count, INT8* pThresholds);

namespace {

namespace orlo = host::orloapi;
namespace mod = host::usbmodule;
namespace screen = host::screen;

using e2e::Heard;
using e2e::IsEquipmentState;
using e2e::IsInitialised;
using e2e::IsUp;
using e2e::ProxySession;
using e2e::kPatienceMs;
using e2e::ModuleHook;
using e2e::ThreadHold;
using e2e::RecordOf;
using e2e::WordAt;

class HandsetE2ETest : public e2e::WholeHandsetTest {
 protected:
  // Sleeps (handset time) until the handset's clock reads `at`, the clock not
  // passing it while the module is online (on the bus, in power mode online):
  // whatever the driver does about it within that time is done first, however
  // slowly its threads run. Whether the module stayed online until then: the
  // clock is let go after the tests' patience in real time (a guard only).
  bool OnlineUntil(uint64_t at) {
    const auto until = std::chrono::steady_clock::now() + e2e::ProxySession::kPatience;
    std::atomic<bool> outlasted{false};
    m_clock.HoldShortOf(at, [&] {
      if (!orlo::IsPresent() || orlo::PowerMode() != orlo::kPowerOnline) return false;
      if (std::chrono::steady_clock::now() < until) return true;
      outlasted = true;
      return false;
    });
    SleepUntil(at);
    m_clock.HoldShortOf(0, nullptr);
    return outlasted;
  }
  // Sleeps (handset time) until the handset's clock reads `at`, the clock not
  // passing it until the module is asked for a connection (made from now on).
  // Whether it was: the clock is let go after the tests' patience in real
  // time (a guard only).
  bool ConnectionAskedBefore(uint64_t at) {
    orlo::ClearCalls();
    const auto until = std::chrono::steady_clock::now() + e2e::ProxySession::kPatience;
    m_clock.HoldShortOf(at, [until] {
      return orlo::CallsTo("QCWWANConnect").empty() && std::chrono::steady_clock::now() < until;
    });
    SleepUntil(at);
    m_clock.HoldShortOf(0, nullptr);
    return !orlo::CallsTo("QCWWANConnect").empty();
  }
};

// A program switches the module off, offline or to low power through its own
// module library; the user turns the radio on through the driver. A radio-on
// may answer an error, but never OK with the radio left off; on this handset,
// whose board can power-cycle the module, it answers OK with the radio on.
TEST_F(HandsetE2ETest, ARadioOnBringsBackAModuleAProgramSwitchedOff) {
  const struct {
    const char* name;
    ULONG mode;
  } cases[] = {
      {"off", orlo::kPowerOff},
      {"offline", orlo::kPowerOffline},
      {"low power", orlo::kPowerLowPower},
      {"persistent low power", orlo::kPowerPersistentLowPower},
  };
  BootHandset();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(QCWWANConnect(), 0u);
    ASSERT_EQ(SetPower(c.mode), 0u);
    EXPECT_EQ(QCWWANDisconnect(), 0u);
    orlo::WaitIdle();  // the module has told its clients
    ASSERT_EQ(orlo::PowerMode(), c.mode);

    const size_t from = m_session.Count();
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
    // The module was power-cycled back online, and the session came back
    // with it.
    ExpectInServiceWithoutUserAction(from, true);
  }
}

// The user switches the radio off and on again through the driver, twice:
// the radio goes off, and comes back in service.
TEST_F(HandsetE2ETest, TheRadioSwitchedOffAndOnAgainComesBackInService) {
  BootHandset();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    size_t from = m_session.Count();
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK));
    size_t off = from;
    ASSERT_TRUE(m_session.NextState(&off, [](const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_MINIMUM; }));
    EXPECT_TRUE(orlo::PowerMode() != orlo::kPowerOnline || !orlo::IsPresent()) << "the radio is off";
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
    ExpectInServiceWithoutUserAction(from, true);
  }
}

using e2e::LogLinesWith;

// Waits until the handset's log holds more than `before` lines with `text`
// (bounded in real time, as a guard against a hang).
bool LogGains(const std::u16string& text, size_t before) {
  const auto until = std::chrono::steady_clock::now() + ProxySession::kPatience;
  while (LogLinesWith(text) <= before) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}


constexpr char16_t kHeldOff[] = u"The radio is held off until it is turned on";
constexpr char16_t kNoModuleAnswers[] = u"No modem answers";
constexpr std::chrono::milliseconds kLook{10};
constexpr char16_t kHeldLookBusy[] = u"A look at the held-off modem is under way";
constexpr char16_t kCutOff[] = u"Force Power down!";

using e2e::Handset;
using e2e::Handsets;

bool RadioOff(const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_MINIMUM; }

// Whether the module was online (on the bus, in power mode online) at the
// moment each answer reached the client, by command id. Static in the tests
// that use it: it outlives the session that calls it.
class OnlineAtAnswer {
 public:
  // Before the session opens.
  void Watch(ProxySession* session) {
    session->onAnswer = [this](HRESULT command, const Heard&) {
      const bool online = orlo::IsPresent() && orlo::PowerMode() == orlo::kPowerOnline;
      std::lock_guard<std::mutex> lock(m_mutex);
      m_online[command] = online;
    };
  }
  bool At(HRESULT command) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_online.count(command) != 0 && m_online[command];
  }

 private:
  std::mutex m_mutex;
  std::map<HRESULT, bool> m_online;
};

// On each handset the user switches the radio off and on again: the radio
// goes off (the module leaves the bus or is switched off) and comes back in
// service, with or without a board that powers the module.
TEST_F(HandsetE2ETest, TheRadioSwitchedOffAndOnAgainComesBackInServiceOnEachHandset) {
  for (const Handset& handset : Handsets()) {
    SCOPED_TRACE(handset.name);
    ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
    const size_t from = m_session.Count();
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK));
    size_t off = from;
    ASSERT_TRUE(m_session.NextState(&off, RadioOff));
    EXPECT_TRUE(orlo::PowerMode() != orlo::kPowerOnline || !orlo::IsPresent()) << "the radio is off";
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
    ExpectInServiceWithoutUserAction(from, true);
    TearDown();
    if (HasFailure()) return;
  }
}

// On each handset the user switches the radio off and on again, and places a
// call; the module's report of its power going off at the radio off comes to
// the driver only then (the bridge's power worker held until the call is
// connected): the module, online on the driver's session, contradicts it. The
// call is hung up, answered OK, and the module ends it; the radio stays on.
// (The radio off is held in the module library right after the module took
// its switch-off until the bridge has taken the report up on the open
// session, handset time standing still meanwhile: a report that comes once
// the radio off has closed the session reaches the driver no more.)
TEST_F(HandsetE2ETest, TheRadioOffsLatePowerOffReportLeavesTheRadioOnsCallOnEachHandset) {
  static ThreadHold workerHold;
  for (const Handset& handset : Handsets()) {
    SCOPED_TRACE(handset.name);
    // The boot logs into its own folder: the log is opened again there.
    commonkit::logcontrol::ResetLog();
    ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
    {
      struct LetGo {
        ~LetGo() {
          orlo::ReleaseHeldCaller();
          workerHold.Release();
        }
      } letGo;
      workerHold.Arm();
      ModuleHook<void (*)(ULONG)> hook(u"modembridge.dll", u"VekTestSetPowerWorkerHook", [](ULONG mode) {
        if (mode != orlo::kPowerOnline) workerHold.Reached();
      });
      ASSERT_TRUE(hook.IsSet()) << "the bridge has no hold point in its power worker";
      const size_t from = m_session.Count();
      ASSERT_TRUE(orlo::HoldCallerAfterNext("SetPower"));
      m_clock.Hold();
      const HRESULT radioOff = RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM);
      ASSERT_TRUE(orlo::WaitForHeldCaller(kPatienceMs)) << "the radio off did not switch the module off";
      ASSERT_TRUE(workerHold.WaitHeld()) << "the module reported no power going off";
      orlo::ReleaseHeldCaller();
      m_clock.Release();
      EXPECT_EQ(Ask(radioOff).code, static_cast<DWORD>(RIL_RESULT_OK));
      EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
      size_t up = from;
      ASSERT_TRUE(m_session.NextState(&up, IsUp)) << "the radio on did not bring the session up";
      ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &up)) << "the bring-up did not finish";
      ASSERT_TRUE(RegistrationReadsHome()) << "the registration does not read home";
      const Heard dial = AskShortOfItsTimeOut(
          APIID_DIAL, [this] { return RIL_Dial(m_ril, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); });
      ASSERT_EQ(dial.code, static_cast<DWORD>(RIL_RESULT_OK));
      ASSERT_EQ(orlo::ActiveCalls().size(), 1u);

      // The late report reaches the driver.
      const size_t reports = LogLinesWith(u"Modem _Power.State change to");
      workerHold.Release();
      ASSERT_TRUE(LogGains(u"Modem _Power.State change to", reports)) << "the late report did not reach the driver";
    }
    const Heard hangup = AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); });
    EXPECT_EQ(hangup.code, static_cast<DWORD>(RIL_RESULT_OK));
    EXPECT_TRUE(m_session.WaitFor([] { return orlo::ActiveCalls().empty(); })) << "the module kept the call";
    const Heard state = Ask(RIL_GetEquipmentState(m_ril));
    EXPECT_EQ(WordAt(state.blob, 12), RIL_EQSTATE_FULL) << "the radio does not read on";
    EXPECT_NE(WordAt(state.blob, 16) & RIL_READYSTATE_INITIALIZED, 0u) << "the session does not read ready";
    TearDown();
    if (HasFailure()) return;
  }
}

// On each handset the user switches the radio off and on again; the module's
// report of its power going off at the radio off comes to the driver right
// after the radio on is answered, while its bring-up is under way (the
// bridge's power worker held until then). The report is of the session the
// radio off closed: the radio on brings service, and a call is placed and
// hung up. (The radio off is held in the module library right after the
// module took its switch-off until the bridge has taken the report up on the
// open session, handset time standing still meanwhile: a report that comes
// once the radio off has closed the session reaches the driver no more.)
TEST_F(HandsetE2ETest, TheRadioOffsPowerOffReportDuringTheRadioOnsBringUpLeavesItInServiceOnEachHandset) {
  static ThreadHold workerHold;
  for (const Handset& handset : Handsets()) {
    SCOPED_TRACE(handset.name);
    // The boot logs into its own folder: the log is opened again there.
    commonkit::logcontrol::ResetLog();
    ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
    size_t from = m_session.Count();
    {
      struct LetGo {
        ~LetGo() {
          orlo::ReleaseHeldCaller();
          workerHold.Release();
        }
      } letGo;
      workerHold.Arm();
      ModuleHook<void (*)(ULONG)> hook(u"modembridge.dll", u"VekTestSetPowerWorkerHook", [](ULONG mode) {
        if (mode != orlo::kPowerOnline) workerHold.Reached();
      });
      ASSERT_TRUE(hook.IsSet()) << "the bridge has no hold point in its power worker";
      ASSERT_TRUE(orlo::HoldCallerAfterNext("SetPower"));
      m_clock.Hold();
      const HRESULT radioOff = RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM);
      ASSERT_TRUE(orlo::WaitForHeldCaller(kPatienceMs)) << "the radio off did not switch the module off";
      ASSERT_TRUE(workerHold.WaitHeld()) << "the module reported no power going off";
      orlo::ReleaseHeldCaller();
      m_clock.Release();
      EXPECT_EQ(Ask(radioOff).code, static_cast<DWORD>(RIL_RESULT_OK));
      from = m_session.Count();
      EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
      const size_t reports = LogLinesWith(u"Modem _Power.State change to");
      workerHold.Release();
      ASSERT_TRUE(LogGains(u"Modem _Power.State change to", reports)) << "the late report did not reach the driver";
    }
    ASSERT_TRUE(m_session.NextState(&from, IsUp)) << "the radio on did not bring the session up";
    ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &from)) << "the bring-up did not finish";
    ASSERT_TRUE(RegistrationReadsHome()) << "the registration does not read home";
    PlaceACallAndHangUp();
    TearDown();
    if (HasFailure()) return;
  }
}

// On each handset the user turns the radio on after a radio off, just as a
// program puts the module online: the radio on is held before it lets the
// hold of the radio off go, and the driver's look at the module the program's
// switch brings on, past its check of the hold, is held in its question of the
// module's power. The radio on is let go and runs until it is answered or
// waits for the look; then the look is let go. Whatever the look does, it
// comes before the radio on powers the module: the radio on brings service
// and the module stays online.
TEST_F(HandsetE2ETest, ALookAtTheHeldOffModuleUnderWayNeverUndoesTheRadioOnOnEachHandset) {
  static ThreadHold radioOnHold;
  for (const Handset& handset : Handsets()) {
    SCOPED_TRACE(handset.name);
    // The boot logs into its own folder: the log is opened again there.
    commonkit::logcontrol::ResetLog();
    ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
    size_t from = m_session.Count();
    ASSERT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK));
    ASSERT_TRUE(m_session.NextState(&from, RadioOff)) << "the driver did not report the radio off";
    {
      struct LetGo {
        ~LetGo() {
          radioOnHold.Release();
          orlo::ReleaseHeldCaller();
        }
      } letGo;
      radioOnHold.Arm();
      ModuleHook<void (*)()> hook(u"radiocore.dll", u"RilTestSetHoldReleaseHook", [] { radioOnHold.Reached(); });
      ASSERT_TRUE(hook.IsSet()) << "the driver has no hold point before the hold's release";
      // No periodic look of the watch meanwhile: only the program's switch
      // brings one.
      m_clock.Hold();
      const HRESULT radioOn = RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL);
      ASSERT_TRUE(radioOnHold.WaitHeld()) << "the radio on did not come to let the hold go";
      ASSERT_TRUE(orlo::HoldCallerAfterNext("GetPower"));
      ASSERT_TRUE(orlo::IsPresent()) << "the module is off the bus: no program can reach it";
      ASSERT_EQ(QCWWANConnect(), 0u);
      ASSERT_EQ(SetPower(orlo::kPowerOnline), 0u);
      EXPECT_EQ(QCWWANDisconnect(), 0u);
      ASSERT_TRUE(orlo::WaitForHeldCaller()) << "the driver did not look at the module the program switched";
      m_clock.Release();
      const size_t busy = LogLinesWith(kHeldLookBusy);
      radioOnHold.Release();
      // Bounded in real time, as a guard.
      const auto until = std::chrono::steady_clock::now() + ProxySession::kPatience;
      while (!m_session.WaitFor([&] { return m_session.answers.count(radioOn) != 0; }, kLook) &&
             LogLinesWith(kHeldLookBusy) == busy && std::chrono::steady_clock::now() < until) {
      }
      orlo::ReleaseHeldCaller();
      Heard answer;
      ASSERT_TRUE(m_session.AnswerTo(radioOn, &answer)) << "no answer to the radio on";
      EXPECT_EQ(answer.code, static_cast<DWORD>(RIL_RESULT_OK));
    }
    size_t up = from;
    EXPECT_TRUE(m_session.NextState(&up, IsUp)) << "the radio on did not bring the session up";
    EXPECT_TRUE(RegistrationReadsHome()) << "the registration does not read home";
    EXPECT_TRUE(orlo::IsPresent() && orlo::PowerMode() == orlo::kPowerOnline)
        << "the module is not online after the radio on; power mode " << orlo::PowerMode();
    TearDown();
    if (HasFailure()) return;
  }
}

// On each handset a program puts the module online during the user's radio
// off, before the initialisation thread the radio off starts watches (held
// before its first look); the driver switches the module off on the session
// the radio off opened to watch it, and the module's report of that is held
// in the bridge (its power worker held) until the user's radio on is
// answered. The radio on has closed the watch's session by then, so that the
// report no longer reaches the driver as the watch's; it is nothing to the
// radio on: once the initialisation thread goes on, the radio on brings
// service.
TEST_F(HandsetE2ETest, TheHeldOffWatchsLatePowerOffReportLeavesTheRadioOnOnEachHandset) {
  static ThreadHold initHold;
  static ThreadHold workerHold;
  for (const Handset& handset : Handsets()) {
    SCOPED_TRACE(handset.name);
    // The boot logs into its own folder: the log is opened again there.
    commonkit::logcontrol::ResetLog();
    ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
    size_t from = m_session.Count();
    {
      struct LetGo {
        ~LetGo() {
          workerHold.Release();
          initHold.Release();
        }
      } letGo;
      initHold.Arm();
      ModuleHook<void (*)()> initHook(u"radiocore.dll", u"RilTestSetHeldWatchHook", [] { initHold.Reached(); });
      ASSERT_TRUE(initHook.IsSet()) << "the driver has no hold point before the held-off watch";
      ModuleHook<void (*)(ULONG)> workerHook(u"modembridge.dll", u"VekTestSetPowerWorkerHook", [](ULONG mode) {
        if (mode != orlo::kPowerOnline) workerHold.Reached();
      });
      ASSERT_TRUE(workerHook.IsSet()) << "the bridge has no hold point in its power worker";
      ASSERT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK));
      ASSERT_TRUE(initHold.WaitHeld()) << "no initialisation thread came to look after the module";
      ASSERT_TRUE(m_session.NextState(&from, RadioOff)) << "the driver did not report the radio off";
      // The radio off's own reports are over before the program's switch.
      orlo::WaitIdle();
      workerHold.Arm();
      ASSERT_TRUE(orlo::IsPresent()) << "the module is off the bus: no program can reach it";
      ASSERT_EQ(QCWWANConnect(), 0u);
      ASSERT_EQ(SetPower(orlo::kPowerOnline), 0u);
      EXPECT_EQ(QCWWANDisconnect(), 0u);
      ASSERT_TRUE(workerHold.WaitHeld()) << "the module did not report the driver's switch-off";

      EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
      EXPECT_EQ(LogLinesWith(u"The held-off watch opened its session with the modem"),
                LogLinesWith(u"The held-off watch's session with the modem is closed"))
          << "the radio on left the held-off watch's session open";
      workerHold.Release();
    }
    size_t up = from;
    EXPECT_TRUE(m_session.NextState(&up, IsUp)) << "the radio on did not bring the session up";
    EXPECT_TRUE(RegistrationReadsHome()) << "the registration does not read home";
    TearDown();
    if (HasFailure()) return;
  }
}

// When the user's radio off comes, and what moves the module after it.
enum class HeldOff {
  kBeforeTheFirstRadioOnReport,  // as the client opens, before the bring-up reports the radio on
  kModuleReattached,             // after the radio off the module is taken off the bus and put back
  kProgramPutsItOnline,          // after the radio off a program switches the module online
};

// The user's radio off holds on each handset, whenever it comes and whatever
// moves the module after it: 30 s of handset time later (4 s after a program
// put it online 1 s into the radio off) the module is not online, an
// incoming call is refused or rings, and the driver reports the radio off;
// the radio on then brings service. The program is a second client of the
// module, as the firmware switch or the activation program is: through its
// own module library it switches the module online (to low power first, or
// not), right after the radio off, a second into it or once the driver has
// settled in it.
TEST_F(HandsetE2ETest, TheUsersRadioOffKeepsTheModuleOffOnEachHandset) {
  const struct {
    const char* name;
    HeldOff when;
    bool lowPowerFirst = false;  // the program switches the module to low power before online
    DWORD programAfterMs = 0;    // handset time from the radio off's answer to the program's switch
    DWORD checkAfterMs = 30000;  // handset time from the program's switch (or the re-attach) to the look
    bool initThreadHeld = false;  // the initialisation thread the radio off starts is held before its first look
    bool firstAnswerRefused = false;  // the re-attached module refuses the first question of its power
  } ways[] = {
      {.name = "the module re-attached, refusing the first question of its power, a call 1 s later",
       .when = HeldOff::kModuleReattached,
       .checkAfterMs = 1000,
       .firstAnswerRefused = true},
      {.name = "a program puts the module online at the radio off's answer, the initialisation thread held "
               "before its first look, a call 300 ms later",
       .when = HeldOff::kProgramPutsItOnline,
       .checkAfterMs = 300,
       .initThreadHeld = true},
      {.name = "a program puts the module online 1 s into the radio off, looked at 4 s later",
       .when = HeldOff::kProgramPutsItOnline,
       .programAfterMs = 1000,
       .checkAfterMs = 4000},
      {.name = "a program puts the module online 1 s into the radio off, a call comes half a second later",
       .when = HeldOff::kProgramPutsItOnline,
       .programAfterMs = 1000,
       .checkAfterMs = 500},
      {.name = "the module re-attached", .when = HeldOff::kModuleReattached},
      {.name = "before the first radio-on report", .when = HeldOff::kBeforeTheFirstRadioOnReport},
      {.name = "a program puts the module online", .when = HeldOff::kProgramPutsItOnline},
      {.name = "a program puts the module to low power, then online",
       .when = HeldOff::kProgramPutsItOnline,
       .lowPowerFirst = true},
      {.name = "a program puts the module online 20 s later",
       .when = HeldOff::kProgramPutsItOnline,
       .programAfterMs = 20000},
  };
  static OnlineAtAnswer onlineAt;
  onlineAt.Watch(&m_session);
  static ThreadHold initHold;
  for (const auto& way : ways) {
    for (const Handset& handset : Handsets()) {
      SCOPED_TRACE(::testing::Message() << way.name << ", " << handset.name);
      // The held thread is let go at the row's end, whatever happened.
      std::unique_ptr<ModuleHook<void (*)()>> initHook;
      struct LetGo {
        ~LetGo() { initHold.Release(); }
      } letGo;
      size_t from = 0;
      uint64_t offAt = 0;  // handset time of the radio off's answer, when it took none
      uint64_t backAt = 0;  // handset time of the module's return to the bus, when it left it
      if (way.when == HeldOff::kBeforeTheFirstRadioOnReport) {
        // The bring-up waits for handset time (the module's boot, or a
        // present module given time to go): the clock stands still from the
        // client's opening until the radio off is answered.
        // The boot logs into its own folder: the log is opened again there.
        commonkit::logcontrol::ResetLog();
        ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes, false));
        m_clock.Hold();
        const HRESULT command = RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM);
        // Handset time runs again once the radio off is answered, or once it
        // has found that no module answers it (it may need handset time to
        // switch off one it cannot reach yet): it has taken hold by then,
        // and no bring-up reports the radio on after it. (Bounded in real
        // time, as a guard.)
        const auto until = std::chrono::steady_clock::now() + ProxySession::kPatience;
        while (!m_session.WaitFor([&] { return m_session.answers.count(command) != 0; }, kLook) &&
               LogLinesWith(kNoModuleAnswers) == 0 && std::chrono::steady_clock::now() < until) {
        }
        // A module that is coming onto the bus (without a board library it
        // sits there from the start) is taken by its USB driver, whose pauses
        // run on handset time: until that is done handset time runs no faster
        // than real time, as a device's clock does not outrun its module.
        bool attachEnded = false;
        m_clock.OnRealClock([&] { attachEnded = host::usb::WaitIdle(kPatienceMs); });
        EXPECT_TRUE(attachEnded) << "the module's attach did not end";
        m_clock.Release();
        Heard answer;
        const bool answered = m_session.AnswerTo(command, &answer);
        ASSERT_TRUE(answered) << "no answer to the radio off";
        EXPECT_EQ(answer.code, static_cast<DWORD>(RIL_RESULT_OK));
        EXPECT_FALSE(onlineAt.At(command)) << "the radio off was answered with the module online";
        for (const RILEQUIPMENTSTATE& state : m_session.States()) {
          ASSERT_NE(state.dwEqState, static_cast<DWORD>(RIL_EQSTATE_FULL)) << "the radio was reported on first";
        }
      } else {
        ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
        from = m_session.Count();
        if (way.initThreadHeld) {
          initHold.Arm();
          initHook = std::make_unique<ModuleHook<void (*)()>>(u"radiocore.dll", u"RilTestSetHeldWatchHook",
                                                              [] { initHold.Reached(); });
          ASSERT_TRUE(initHook->IsSet()) << "the driver has no hold point before the held-off watch";
        }
        // The program's switch and the look are counted from the radio off's
        // first moment. The clock goes no further than the program's switch
        // until the program has made it: a test thread that a busy machine
        // lets go on late would otherwise find the clock past the look, and
        // look at once.
        const std::optional<uint64_t> switchAfterMs =
            way.when == HeldOff::kProgramPutsItOnline ? std::optional<uint64_t>(way.programAfterMs) : std::nullopt;
        ASSERT_EQ(RadioOffTakingNoTime(&offAt, switchAfterMs).code, static_cast<DWORD>(RIL_RESULT_OK));
        if (way.initThreadHeld) {
          ASSERT_TRUE(initHold.WaitHeld()) << "no initialisation thread came to look after the module";
        }
        EXPECT_FALSE(onlineAt.At(m_radioOff)) << "the radio off was answered with the module online";
        size_t off = from;
        ASSERT_TRUE(m_session.NextState(&off, RadioOff));
        if (way.when == HeldOff::kModuleReattached) {
          // The user takes the module off the bus and puts it back. Its USB
          // driver takes it on the real clock, as a device's clock does not
          // outrun its module.
          static std::atomic<int> looks{0};  // the driver's looks that reached the module
          ModuleHook<void (*)(BOOL)> lookHook(u"radiocore.dll", u"RilTestSetHeldLookHook", [](BOOL reached) {
            if (reached) ++looks;
          });
          ASSERT_TRUE(lookHook.IsSet()) << "the driver has no hold point after its looks at the held-off module";
          ASSERT_TRUE(mod::Remove());
          Sleep(2000);
          if (way.firstAnswerRefused) {
            ASSERT_TRUE(orlo::ForceNext("GetPower", orlo::kStatusGeneralFailure));
          }
          // The driver looks at the module that comes back at once, and a
          // look takes no handset time, however slowly a busy machine lets
          // the driver and the module do its work: from the module's return
          // the clock stands until a look has reached it (or it is off), and
          // a look that must be made again is counted from then.
          const int looksBefore = looks;
          m_clock.Hold();
          bool attached = false;
          m_clock.OnRealClock([&] { attached = mod::Attach() && host::usb::WaitIdle(kPatienceMs); });
          backAt = host::clock::NowMs();
          EXPECT_TRUE(attached) << "the module was not put back on the bus";
          EXPECT_TRUE(e2e::Eventually([&] {
            return looks != looksBefore || !orlo::IsPresent() || orlo::PowerMode() != orlo::kPowerOnline;
          })) << "the driver did not look at the module that came back";
          m_clock.Release();
          if (!attached) return;
        } else {
          // The clock stands at the switch while the program switches.
          if (way.programAfterMs != 0) SleepUntil(offAt + way.programAfterMs);
          ASSERT_TRUE(orlo::IsPresent()) << "the module is off the bus: no program can reach it";
          ASSERT_EQ(QCWWANConnect(), 0u);
          if (way.lowPowerFirst) {
            ASSERT_EQ(SetPower(orlo::kPowerLowPower), 0u);
          }
          ASSERT_EQ(SetPower(orlo::kPowerOnline), 0u);
          EXPECT_EQ(QCWWANDisconnect(), 0u);
        }
      }
      from = m_session.Count();
      // What the module is asked from now on is the driver's.
      orlo::ClearCalls();

      // Handset time, nobody asking: the look comes checkAfterMs after the
      // module's moment (the program's switch, counted from the radio off's
      // answer, or the re-attach).
      const uint64_t movedAt = way.when == HeldOff::kProgramPutsItOnline ? offAt + way.programAfterMs
                               : way.when == HeldOff::kModuleReattached  ? backAt
                                                                         : host::clock::NowMs();
      EXPECT_FALSE(OnlineUntil(movedAt + way.checkAfterMs))
          << "the module stayed online " << way.checkAfterMs << " ms of handset time while the radio is off";
      EXPECT_TRUE(orlo::PowerMode() != orlo::kPowerOnline || !orlo::IsPresent())
          << "the module is online while the radio is off; power mode " << orlo::PowerMode();
      for (const orlo::Call& call : orlo::CallsTo("SetPower")) {
        EXPECT_NE(call.args[0], orlo::kPowerOnline) << "the module was put online";
      }
      const Heard state = Ask(RIL_GetEquipmentState(m_ril));
      EXPECT_EQ(WordAt(state.blob, 12), RIL_EQSTATE_MINIMUM) << "the driver does not report the radio off";
      for (const RILEQUIPMENTSTATE& later : m_session.States(from)) {
        EXPECT_NE(later.dwEqState, static_cast<DWORD>(RIL_EQSTATE_FULL)) << "the driver reported the radio on";
      }
      // A call the module takes rings; a module that is off refuses it.
      size_t ring = m_session.Count();
      if (orlo::IncomingCall("8585551234") != 0) {
        EXPECT_TRUE(m_session.Next(RIL_NOTIFY_RING, &ring)) << "the module took a call that did not ring";
      }

      initHold.Release();
      initHook.reset();
      ExpectTheRadioOnBringsService();
      TearDown();
      if (HasFailure()) return;
    }
  }
}

bool HasBoardLibrary(const Handset& handset) {
  for (const e2e::ConfigChange& change : handset.changes) {
    if (change.line == e2e::NoBoardLibrary()[0].line) return false;
  }
  return true;
}

// On each handset the user switches the radio off and on again, and the
// radio comes back; later the module leaves the bus, the driver's session
// going with it, and the user switches the radio off while it is away. The
// radio off is answered OK and holds: the module put back on the bus is not
// online 30 s of handset time later and the driver reports the radio off;
// the radio on then brings service. On the handsets without a board library
// (the radio on switches the module on through a session of the driver's
// own) the first off and on is made again with the initialisation threads
// held at their start from the radio off until the radio on is answered: none
// watches the held-off module. The held-off watch's session is closed by the
// time the driver's session is up.
TEST_F(HandsetE2ETest, ARadioOffWhileTheModuleIsAwayAfterAnOffAndOnHoldsOnEachHandset) {
  const struct {
    const char* name;
    bool initThreadHeld;  // the initialisation threads held at their start until the radio on is answered
  } ways[] = {
      {"the initialisation thread runs at once", false},
      {"the initialisation threads held until the radio on is answered", true},
  };
  static ThreadHold initHold;
  constexpr char16_t kWatchOpened[] = u"The held-off watch opened its session with the modem";
  constexpr char16_t kWatchClosed[] = u"The held-off watch's session with the modem is closed";
  for (const auto& way : ways) {
    for (const Handset& handset : Handsets()) {
      if (way.initThreadHeld && HasBoardLibrary(handset)) continue;
      SCOPED_TRACE(::testing::Message() << way.name << ", " << handset.name);
      // The boot logs into its own folder: the log is opened again there.
      commonkit::logcontrol::ResetLog();
      ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
      size_t from = m_session.Count();
      {
        struct LetGo {
          ~LetGo() { initHold.Release(); }
        } letGo;
        std::unique_ptr<ModuleHook<void (*)()>> initHook;
        if (way.initThreadHeld) {
          initHold.Arm(/*everyThread=*/true);
          initHook = std::make_unique<ModuleHook<void (*)()>>(u"radiocore.dll", u"RilTestSetInitThreadStartHook",
                                                              [] { initHold.Reached(); });
          ASSERT_TRUE(initHook->IsSet()) << "the driver has no hold point at the initialisation thread's start";
        }
        ASSERT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK));
        ASSERT_TRUE(m_session.NextState(&from, RadioOff)) << "the driver did not report the radio off";
        if (way.initThreadHeld) {
          ASSERT_TRUE(initHold.WaitHeld()) << "the radio off started no initialisation thread";
        }
        ASSERT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
      }
      ASSERT_TRUE(m_session.NextState(&from, IsUp)) << "the radio on did not bring the session up";
      ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &from)) << "the bring-up did not finish";
      EXPECT_EQ(LogLinesWith(kWatchOpened), LogLinesWith(kWatchClosed))
          << "the held-off watch's session is open beside the driver's";

      // The user takes the module off the bus; its USB driver lets it go on
      // the real clock.
      bool removed = false;
      m_clock.OnRealClock([&] { removed = mod::Remove() && host::usb::WaitIdle(kPatienceMs); });
      ASSERT_TRUE(removed) << "the module was not taken off the bus";
      ASSERT_TRUE(m_session.NextState(&from, [](const RILEQUIPMENTSTATE& s) { return !IsUp(s); }))
          << "the driver did not hear the module go";

      EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK))
          << "the radio off while the module is away was refused";
      bool attached = false;
      m_clock.OnRealClock([&] { attached = mod::Attach() && host::usb::WaitIdle(kPatienceMs); });
      ASSERT_TRUE(attached) << "the module was not put back on the bus";
      from = m_session.Count();

      EXPECT_FALSE(OnlineUntil(host::clock::NowMs() + 30000))
          << "the module stayed online 30 s of handset time while the radio is off";
      EXPECT_TRUE(orlo::PowerMode() != orlo::kPowerOnline || !orlo::IsPresent())
          << "the module is online while the radio is off; power mode " << orlo::PowerMode();
      const Heard state = Ask(RIL_GetEquipmentState(m_ril));
      EXPECT_EQ(WordAt(state.blob, 12), RIL_EQSTATE_MINIMUM) << "the driver does not report the radio off";
      for (const RILEQUIPMENTSTATE& later : m_session.States(from)) {
        EXPECT_NE(later.dwEqState, static_cast<DWORD>(RIL_EQSTATE_FULL)) << "the driver reported the radio on";
      }

      ExpectTheRadioOnBringsService();
      TearDown();
      if (HasFailure()) return;
    }
  }
}

// What the module does at the user's radio on, after the user's radio off.
enum class AtTheRadioOn {
  kRefuses,                   // it refuses the named function's first call once (a general failure)
  kAwayBackTwoSecondsLater,   // it is off the bus, and comes back 2 s of handset time after the radio on
  kFlickersAsItsSessionOpens,  // it leaves the bus and comes back four times as its first session opens
  // it leaves the bus and comes back as its first session opens, and the
  // machine gives the USB stack no time to tell the driver until the clock
  // pump stands for it
  kLeavesUnheardAsItsSessionOpens,
};

// How long, in handset time from the user's radio on, the handset may take to
// have its session up and the bring-up over whatever the module answers
// first. The longest road: the first bring-up fails; with a board the module
// is cut off and powered on again after a pause (10 s), boots (1.5 s) and is
// given the start's wait (5 s) before the next bring-up; without one the
// start's wait comes before each try. 40 s leave room for that road and the
// module's own boot after the radio on.
constexpr uint64_t kUpAfterTheRadioOnWithinMs = 40000;

// The module takes an incoming call, which rings at the client; the far end
// hangs it up, and the call leaves the driver's table.
void ExpectAnIncomingCallToRing(ProxySession& session, HRIL ril) {
  size_t from = session.Count();
  const BYTE call = orlo::IncomingCall("8585551234");
  ASSERT_NE(call, 0) << "the module took no call";
  EXPECT_TRUE(session.Next(RIL_NOTIFY_RING, &from)) << "the incoming call did not ring";
  ASSERT_TRUE(orlo::RemoteHangUp(call));
  EXPECT_TRUE(session.Next(RIL_NOTIFY_DISCONNECT, &from)) << "the incoming call's end was not heard";
  // The call leaves the table after the modem's settling pause (handset time).
  EXPECT_TRUE(e2e::Eventually([&] {
    Heard list;
    return session.AnswerTo(RIL_GetCallList(ril), &list) && list.blob.empty();
  })) << "the ended call stays in the driver's table";
}

// The module function whose first call the module refuses once, from the
// moment the radio on lets the hold of the radio off go (the driver's hold
// point there makes the refusal, so that no look at the held-off module meets
// it first). Static: the hold point may still be reached as a failed test's
// handset shuts down.
std::atomic<const char*> g_refusedAtTheRadioOn{nullptr};
void RefuseAtTheRadioOn() {
  if (const char* function = g_refusedAtTheRadioOn.exchange(nullptr)) {
    EXPECT_TRUE(orlo::ForceNext(function, orlo::kStatusGeneralFailure)) << function;
  }
}

// On each handset the user switches the radio off, and 2 s of handset time
// later on again; at the radio on the module refuses its first connection
// once, or refuses the first question of its power once, or is off the bus
// and comes back 2 s later, or leaves the bus and comes back four times, 30
// ms of handset time apart, as the first session after the radio on opens
// (the radio on's own without a board library, the bring-up's with one), or
// leaves and comes back then while the USB stack is slow to tell its driver.
// Whatever it answers first, the radio on is answered OK, and the session is
// up and the bring-up over within a bound of handset time (the handset's
// clock does not pass it until then), with no user action; the registration
// reads home, an incoming call rings, and a call is placed at the module and
// hung up.
TEST_F(HandsetE2ETest, TheRadioOnBringsServiceWhateverTheModuleAnswersFirstOnEachHandset) {
  const struct {
    const char* name;
    AtTheRadioOn module;
    const char* refused = nullptr;  // kRefuses: the function
  } rows[] = {
      {"the module refuses its first connection once", AtTheRadioOn::kRefuses, "QCWWANConnect"},
      {"the module refuses the first question of its power once", AtTheRadioOn::kRefuses, "GetPower"},
      {"the module is off the bus and comes back 2 s later", AtTheRadioOn::kAwayBackTwoSecondsLater},
      {"the module flickers on the bus as the session opens", AtTheRadioOn::kFlickersAsItsSessionOpens},
      {"the module leaves the bus and comes back unheard as the session opens",
       AtTheRadioOn::kLeavesUnheardAsItsSessionOpens},
  };
  for (const Handset& handset : Handsets()) {
    const bool board = HasBoardLibrary(handset);
    ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
    // The driver module is held only while this handset runs.
    std::unique_ptr<ModuleHook<void (*)()>> refusal =
        std::make_unique<ModuleHook<void (*)()>>(u"radiocore.dll", u"RilTestSetHoldReleaseHook", RefuseAtTheRadioOn);
    ASSERT_TRUE(refusal->IsSet()) << "the driver has no hold point before the hold's release";
    for (const auto& row : rows) {
      SCOPED_TRACE(::testing::Message() << row.name << ", " << handset.name);
      struct LetGo {
        ~LetGo() {
          g_refusedAtTheRadioOn = nullptr;
          orlo::ReleaseHeldCaller();
          orlo::ClearForced();
          host::oemaux::SetBootTime(host::oemaux::kDefaultBootMs);
          host::usb::HoldDeliveries(false);
        }
      } letGo;
      size_t from = m_session.Count();
      ASSERT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK));
      ASSERT_TRUE(m_session.NextState(&from, RadioOff)) << "the driver did not report the radio off";
      SleepUntil(host::clock::NowMs() + 2000);
      if (row.module == AtTheRadioOn::kAwayBackTwoSecondsLater) {
        if (board) {
          // The board's switch-off took the module off the bus: powered on
          // again, it boots for 2 s.
          ASSERT_FALSE(orlo::IsPresent()) << "the board left the module on the bus";
          host::oemaux::SetBootTime(2000);
        } else {
          // The user takes it off the bus; its USB driver lets it go on the
          // real clock.
          bool removed = false;
          m_clock.OnRealClock([&] { removed = mod::Remove() && host::usb::WaitIdle(kPatienceMs); });
          ASSERT_TRUE(removed) << "the module was not taken off the bus";
        }
      } else if (row.module == AtTheRadioOn::kRefuses) {
        g_refusedAtTheRadioOn = row.refused;
      } else {  // the session as it opens
        ASSERT_TRUE(orlo::HoldCallerAfterNext("QCWWANConnect"));
      }
      from = m_session.Count();
      orlo::ClearCalls();
      const uint64_t onAt = host::clock::NowMs();
      std::atomic<bool> up{false};
      m_clock.HoldShortOf(onAt + kUpAfterTheRadioOnWithinMs, [&up] { return !up.load(); });
      struct LetTheClockGo {
        e2e::ClockPump& clock;
        ~LetTheClockGo() { clock.HoldShortOf(0, nullptr); }
      } letTheClockGo{m_clock};
      const HRESULT radioOn = RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL);
      if (row.module == AtTheRadioOn::kFlickersAsItsSessionOpens) {
        ASSERT_TRUE(orlo::WaitForHeldCaller(kPatienceMs)) << "no session was opened after the radio on";
        for (int i = 0; i < 4; ++i) {
          Sleep(30);  // handset time
          ASSERT_TRUE(mod::Remove());
          Sleep(30);
          ASSERT_TRUE(mod::Attach());
        }
        orlo::ReleaseHeldCaller();
      } else if (row.module == AtTheRadioOn::kLeavesUnheardAsItsSessionOpens) {
        ASSERT_TRUE(orlo::WaitForHeldCaller(kPatienceMs)) << "no session was opened after the radio on";
        host::usb::HoldDeliveries(true);
        ASSERT_TRUE(mod::Remove());
        ASSERT_TRUE(mod::Attach());
        orlo::ReleaseHeldCaller();
        ASSERT_TRUE(host::usb::WaitDeliveryHeld(kPatienceMs)) << "the stack did not start to tell the driver";
        EXPECT_TRUE(e2e::Eventually([&] { return m_clock.WaitsForUsb(); })) << "the clock pump did not stand for it";
        host::usb::HoldDeliveries(false);
      }
      EXPECT_EQ(Ask(radioOn).code, static_cast<DWORD>(RIL_RESULT_OK));
      if (row.module == AtTheRadioOn::kAwayBackTwoSecondsLater && !board) {
        SleepUntil(onAt + 2000);
        bool attached = false;
        m_clock.OnRealClock([&] { attached = mod::Attach() && host::usb::WaitIdle(kPatienceMs); });
        ASSERT_TRUE(attached) << "the module was not put back on the bus";
      }
      ASSERT_TRUE(m_session.NextState(&from, IsUp))
          << "the session did not come up within " << kUpAfterTheRadioOnWithinMs
          << " ms of handset time after the radio on; module power mode " << orlo::PowerMode() << ", present "
          << orlo::IsPresent();
      ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &from)) << "the bring-up did not finish";
      up = true;
      m_clock.HoldShortOf(0, nullptr);
      if (row.refused) {
        bool refused = false;
        for (const orlo::Call& call : orlo::CallsTo(row.refused)) refused |= call.status == orlo::kStatusGeneralFailure;
        EXPECT_TRUE(refused) << "the module was not asked " << row.refused << " after the radio on";
      }

      EXPECT_TRUE(RegistrationReadsHome()) << "the registration does not read home";
      ASSERT_NO_FATAL_FAILURE(ExpectAnIncomingCallToRing(m_session, m_ril));
      ASSERT_NO_FATAL_FAILURE(PlaceACallAndHangUp());
      if (HasFailure()) return;
    }
    refusal.reset();
    TearDown();
    if (HasFailure()) return;
  }
}

// On each handset without a board library (the radio on switches the module
// on through a session of the driver's own) the user switches the radio off,
// and the module, on the bus, refuses every connection from then on. The
// user's radio on is answered OK, and the driver keeps trying the module as
// its bring-up does, waiting for nothing for good: in each of four spans of
// 20 s of handset time, nobody asking, the module is asked for a connection
// again (the clock does not pass a span's end before that). The user's radio
// off then comes as the driver is about to switch the module on again after
// a bring-up that failed (held just before it would let the hold of a radio
// off go): it is answered OK and holds. Once the module takes connections
// again, it is not put online for 30 s of handset time, and the driver
// reports the radio off; the user's radio on then brings service.
TEST_F(HandsetE2ETest, AModuleThatRefusesEverySessionIsTriedAgainAndALaterRadioOffAndOnWorksOnEachHandset) {
  constexpr uint64_t kSpanMs = 20000;
  static ThreadHold switchOnHold;
  for (const Handset& handset : Handsets()) {
    if (HasBoardLibrary(handset)) continue;
    SCOPED_TRACE(handset.name);
    ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
    struct LetGo {
      ~LetGo() {
        switchOnHold.Release();
        orlo::ClearForced();
      }
    } letGo;
    size_t from = m_session.Count();
    ASSERT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK));
    ASSERT_TRUE(m_session.NextState(&from, RadioOff)) << "the driver did not report the radio off";
    ASSERT_TRUE(orlo::IsPresent()) << "the module left the bus";
    ASSERT_TRUE(orlo::ForceNext("QCWWANConnect", orlo::kStatusGeneralFailure, {}, 100000));
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
    for (int span = 0; span < 4; ++span) {
      EXPECT_TRUE(ConnectionAskedBefore(host::clock::NowMs() + kSpanMs))
          << "the driver did not try the module in span " << span;
    }

    {
      switchOnHold.Arm();
      ModuleHook<void (*)()> hook(u"radiocore.dll", u"RilTestSetHoldReleaseHook", [] { switchOnHold.Reached(); });
      ASSERT_TRUE(hook.IsSet()) << "the driver has no hold point before the hold's release";
      ASSERT_TRUE(switchOnHold.WaitHeld()) << "the driver did not switch the module on again after a failed bring-up";
      EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK));
      switchOnHold.Release();
    }
    orlo::ClearForced();
    from = m_session.Count();
    EXPECT_FALSE(OnlineUntil(host::clock::NowMs() + 30000))
        << "the module stayed online 30 s of handset time while the radio is off";
    EXPECT_NE(orlo::PowerMode(), orlo::kPowerOnline) << "the module is online while the radio is off";
    EXPECT_EQ(WordAt(Ask(RIL_GetEquipmentState(m_ril)).blob, 12), RIL_EQSTATE_MINIMUM)
        << "the driver does not report the radio off";
    for (const RILEQUIPMENTSTATE& later : m_session.States(from)) {
      EXPECT_NE(later.dwEqState, static_cast<DWORD>(RIL_EQSTATE_FULL)) << "the driver reported the radio on";
    }
    ExpectTheRadioOnBringsService();
    TearDown();
    if (HasFailure()) return;
  }
}

// Whose look at the held-off module runs while the user's radio on is held
// just before it lets the hold of the radio off go.
enum class LookAtTheRadioOn {
  kInitThreadsFirstLook,  // the first look of the initialisation thread's watch (held after it)
  kOnTheWatchsReport,     // the look the response thread makes on a power report of the watch's session
};

// On each handset without a board library (the module stays on the bus
// through the radio off, and the radio off's own look opens the held-off
// watch's session with it), the initialisation threads are held at their
// start from the user's radio off; the user's radio on is held just before it
// lets the hold of the radio off go, and a look at the held-off module runs
// then: the initialisation thread's first look, or the response thread's on
// the report of the module that a program put online. Let go, the radio on is
// answered OK, the session comes up, and no held-off watch's session is open
// beside the driver's (each one opened was closed); the module is online.
TEST_F(HandsetE2ETest, ALookAsTheRadioOnLetsTheHoldGoLeavesNoWatchSessionBesideTheDriversOnEachHandset) {
  const struct {
    const char* name;
    LookAtTheRadioOn look;
  } ways[] = {
      {"the initialisation thread's first look", LookAtTheRadioOn::kInitThreadsFirstLook},
      {"the response thread's look on the watch's report", LookAtTheRadioOn::kOnTheWatchsReport},
  };
  static ThreadHold initHold;
  static ThreadHold lookHold;
  static ThreadHold radioOnHold;
  constexpr char16_t kWatchOpened[] = u"The held-off watch opened its session with the modem";
  constexpr char16_t kWatchClosed[] = u"The held-off watch's session with the modem is closed";
  for (const auto& way : ways) {
    for (const Handset& handset : Handsets()) {
      if (HasBoardLibrary(handset)) continue;
      SCOPED_TRACE(::testing::Message() << way.name << ", " << handset.name);
      // The boot logs into its own folder: the log is opened again there.
      commonkit::logcontrol::ResetLog();
      ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
      size_t from = m_session.Count();
      {
        struct LetGo {
          ~LetGo() {
            radioOnHold.Release();
            lookHold.Release();
            initHold.Release();
          }
        } letGo;
        initHold.Arm(/*everyThread=*/true);
        ModuleHook<void (*)()> initHook(u"radiocore.dll", u"RilTestSetInitThreadStartHook", [] { initHold.Reached(); });
        ASSERT_TRUE(initHook.IsSet()) << "the driver has no hold point at the initialisation thread's start";
        ASSERT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK));
        ASSERT_TRUE(m_session.NextState(&from, RadioOff)) << "the driver did not report the radio off";
        ASSERT_TRUE(initHold.WaitHeld()) << "the radio off started no initialisation thread";
        ASSERT_EQ(LogLinesWith(kWatchOpened), 1u) << "the radio off did not open the held-off watch's session";

        const bool onReport = way.look == LookAtTheRadioOn::kOnTheWatchsReport;
        lookHold.Arm();
        std::unique_ptr<ModuleHook<void (*)()>> reportHook;
        std::unique_ptr<ModuleHook<void (*)(BOOL)>> lookHook;
        if (onReport) {
          // The radio off's own reports are over before the program's switch.
          orlo::WaitIdle();
          reportHook = std::make_unique<ModuleHook<void (*)()>>(u"radiocore.dll", u"RilTestSetHeldReportHook",
                                                                [] { lookHold.Reached(); });
          ASSERT_TRUE(reportHook->IsSet()) << "the driver has no hold point before its look on a watch's report";
          ASSERT_EQ(QCWWANConnect(), 0u);
          ASSERT_EQ(SetPower(orlo::kPowerOnline), 0u);
          EXPECT_EQ(QCWWANDisconnect(), 0u);
          ASSERT_TRUE(lookHold.WaitHeld()) << "the watch's session heard no report of the program's switch";
        }
        radioOnHold.Arm();
        ModuleHook<void (*)()> radioOnHook(u"radiocore.dll", u"RilTestSetHoldReleaseHook",
                                           [] { radioOnHold.Reached(); });
        ASSERT_TRUE(radioOnHook.IsSet()) << "the driver has no hold point before the hold's release";
        const HRESULT radioOn = RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL);
        ASSERT_TRUE(radioOnHold.WaitHeld()) << "the radio on did not come to let the hold go";
        if (onReport) {
          // The look switches off the module the program put online.
          lookHold.Release();
          ASSERT_TRUE(e2e::Eventually([] { return orlo::PowerMode() != orlo::kPowerOnline; }))
              << "the response thread's look did not switch the module off";
        } else {
          // The initialisation thread watches: it is held after its first look.
          lookHook = std::make_unique<ModuleHook<void (*)(BOOL)>>(u"radiocore.dll", u"RilTestSetHeldLookHook",
                                                                  [](BOOL) { lookHold.Reached(); });
          ASSERT_TRUE(lookHook->IsSet()) << "the driver has no hold point after the watch's looks";
          initHold.Release();
          ASSERT_TRUE(lookHold.WaitHeld()) << "the initialisation thread did not look at the module";
        }
        radioOnHold.Release();
        Heard answer;
        ASSERT_TRUE(m_session.AnswerTo(radioOn, &answer)) << "no answer to the radio on";
        EXPECT_EQ(answer.code, static_cast<DWORD>(RIL_RESULT_OK));
      }
      ASSERT_TRUE(m_session.NextState(&from, IsUp)) << "the radio on did not bring the session up";
      ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &from)) << "the bring-up did not finish";
      EXPECT_EQ(LogLinesWith(kWatchOpened), LogLinesWith(kWatchClosed))
          << "a held-off watch's session is open beside the driver's";
      EXPECT_TRUE(orlo::IsPresent() && orlo::PowerMode() == orlo::kPowerOnline)
          << "the module is not online after the radio on; power mode " << orlo::PowerMode();
      TearDown();
      if (HasFailure()) return;
    }
  }
}

// What the response thread logs once it has judged a report of the module's
// power going off.
size_t PowerOffReportsJudged() {
  return LogLinesWith(u"A power-off report of a session closed since") +
         LogLinesWith(u"its earlier power-off report is ignored") +
         LogLinesWith(u"The modem's power went off on the open session");
}

// On each handset the user switches the radio off and on again. The response
// thread takes up the module's report of its power going off at the radio off
// and is held before it takes the session's lock, until the radio off has
// closed the driver's session and the radio on has switched the module on;
// the initialisation threads are held at their start until the report is
// handled, so that the bring-up follows it. The report is of the session
// closed since: the radio on's bring-up ends in service, and a call is placed
// and hung up.
TEST_F(HandsetE2ETest, ARadioOffsPowerOffReportHeldBeforeTheSessionLockLeavesTheRadioOnInServiceOnEachHandset) {
  static ThreadHold reportHold;
  static ThreadHold initHold;
  for (const Handset& handset : Handsets()) {
    SCOPED_TRACE(handset.name);
    // The boot logs into its own folder: the log is opened again there.
    commonkit::logcontrol::ResetLog();
    ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
    size_t from = m_session.Count();
    {
      struct LetGo {
        ~LetGo() {
          orlo::ReleaseHeldCaller();
          reportHold.Release();
          initHold.Release();
        }
      } letGo;
      reportHold.Arm();
      initHold.Arm(/*everyThread=*/true);
      ModuleHook<void (*)()> reportHook(u"radiocore.dll", u"RilTestSetPowerOffReportHook",
                                        [] { reportHold.Reached(); });
      ASSERT_TRUE(reportHook.IsSet()) << "the driver has no hold point before a power-off report takes the lock";
      ModuleHook<void (*)()> initHook(u"radiocore.dll", u"RilTestSetInitThreadStartHook", [] { initHold.Reached(); });
      ASSERT_TRUE(initHook.IsSet()) << "the driver has no hold point at the initialisation thread's start";
      // The radio off is held in its switch-off, once the module has taken
      // it, until the driver has taken up the module's report of it: the
      // session is still open then.
      ASSERT_TRUE(orlo::HoldCallerAfterNext("SetPower"));
      const HRESULT radioOff = RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM);
      ASSERT_TRUE(orlo::WaitForHeldCaller(kPatienceMs)) << "the radio off did not switch the module off";
      const bool reportTakenUp = reportHold.WaitHeld();
      orlo::ReleaseHeldCaller();
      ASSERT_TRUE(reportTakenUp) << "the driver took up no report of the module's power going off";
      EXPECT_EQ(Ask(radioOff).code, static_cast<DWORD>(RIL_RESULT_OK));
      from = m_session.Count();
      EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
      const size_t judged = PowerOffReportsJudged();
      reportHold.Release();
      EXPECT_TRUE(e2e::Eventually([&] { return PowerOffReportsJudged() > judged; }))
          << "the driver did not handle the held report";
    }
    ASSERT_TRUE(m_session.NextState(&from, IsUp))
        << "the radio on did not bring the session up; module power mode " << orlo::PowerMode();
    ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &from)) << "the bring-up did not finish";
    ASSERT_TRUE(RegistrationReadsHome()) << "the registration does not read home";
    PlaceACallAndHangUp();
    TearDown();
    if (HasFailure()) return;
  }
}

// The user switches the radio off during a call on each handset, the
// module's reports of its power going off held back until the driver has
// closed the session, so that they reach it no more. By the time the radio
// off is answered the client has heard the registration go and, on CDMA, the
// call disconnected; it reads no call, no registration, no signal and
// nothing ready, and the module has no call. The radio on brings service
// back.
TEST_F(HandsetE2ETest, ARadioOffWhoseReportsComeAfterTheCloseEndsTheServiceOnEachHandset) {
  for (const Handset& handset : Handsets()) {
    SCOPED_TRACE(handset.name);
    ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
    const bool cdma = orlo::Config().technology != orlo::Technology::Gsm;
    // In service, with a call in progress.
    ASSERT_TRUE(RegistrationReadsHome()) << "the registration does not read home";
    ASSERT_EQ(AskShortOfItsTimeOut(APIID_DIAL,
                                   [this] { return RIL_Dial(m_ril, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); })
                  .code,
              static_cast<DWORD>(RIL_RESULT_OK));
    ASSERT_EQ(orlo::ActiveCalls().size(), 1u);
    ASSERT_FALSE(Ask(RIL_GetCallList(m_ril)).blob.empty()) << "the call is not listed";

    const size_t from = m_session.Count();
    orlo::HoldEvents(true);
    const HRESULT radioOff = RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM);
    Heard answer;
    const bool answered = m_session.AnswerTo(radioOff, &answer);
    // The session is closed: the module's reports go to nobody.
    orlo::HoldEvents(false);
    ASSERT_TRUE(answered) << "no answer to the radio off";
    EXPECT_EQ(answer.code, static_cast<DWORD>(RIL_RESULT_OK));
    orlo::WaitIdle();

    std::vector<Heard> heard;
    {
      std::lock_guard<std::mutex> lock(m_session.mutex);
      heard.assign(m_session.notifications.begin() + from,
                   m_session.notifications.begin() + m_session.heardBefore[radioOff]);
    }
    auto heardOf = [&heard](DWORD code, std::function<bool(const Heard&)> match) {
      for (const Heard& h : heard) {
        if (h.code == code && match(h)) return true;
      }
      return false;
    };
    EXPECT_TRUE(heardOf(RIL_NOTIFY_REGSTATUSCHANGED,
                        [](const Heard& h) { return WordAt(h.blob, 0) == RIL_REGSTAT_UNREGISTERED; }))
        << "the client did not hear the registration go";
    if (cdma) {
      EXPECT_TRUE(heardOf(RIL_NOTIFY_DISCONNECT, [](const Heard&) { return true; }))
          << "the client did not hear the call end";
    }
    EXPECT_TRUE(orlo::ActiveCalls().empty()) << "the module kept the call";
    EXPECT_TRUE(Ask(RIL_GetCallList(m_ril)).blob.empty()) << "the call is still listed";
    const Heard registration = Ask(RIL_GetRegistrationStatus(m_ril));
    EXPECT_FALSE(registration.code == RIL_RESULT_OK && WordAt(registration.blob, 0) != RIL_REGSTAT_UNREGISTERED)
        << "the registration reads " << WordAt(registration.blob, 0);
    const Heard signal = Ask(RIL_GetSignalQuality(m_ril));
    EXPECT_FALSE(signal.code == RIL_RESULT_OK && static_cast<int>(WordAt(signal.blob, 8)) != 0)
        << "a signal reads " << static_cast<int>(WordAt(signal.blob, 8));
    const Heard state = Ask(RIL_GetEquipmentState(m_ril));
    EXPECT_EQ(WordAt(state.blob, 12), RIL_EQSTATE_MINIMUM);
    EXPECT_EQ(WordAt(state.blob, 16), 0u) << "something reads ready";

    ExpectTheRadioOnBringsService();
    TearDown();
    if (HasFailure()) return;
  }
}

// The image ids of firmware carrier index 2, and the preference list they make
// (worked out by hand): two images; the modem image (type 0), its 16 id
// bytes, build id "M2"; the PRI image (type 1), its 16 id bytes, build id "P2".
const char kCarrier2[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "\"FirmwareLocation\"=\"\\\\Firmware\"\n"
    "\"ForceFWDownload\"=dword:00000000\n"
    "\"ModemImageID2\"=\"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF\"\n"
    "\"ModemBuildID2\"=\"M2\"\n"
    "\"PRIImageID2\"=\"B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF\"\n"
    "\"PRIBuildID2\"=\"P2\"\n";
std::vector<BYTE> Carrier2List() {
  std::vector<BYTE> list = {2, 0};
  for (int i = 0; i < 16; ++i) list.push_back(static_cast<BYTE>(0xA0 + i));
  list.insert(list.end(), {2, 'M', '2', 1});
  for (int i = 0; i < 16; ++i) list.push_back(static_cast<BYTE>(0xB0 + i));
  list.insert(list.end(), {2, 'P', '2'});
  return list;
}

// The carrier switch a tool sends through private IOCTL 0x8000 of "RIL1:":
// the module takes the carrier's image preference, goes offline and is reset;
// with images to fetch it comes back in its download mode first, where the
// download driver gives it the carrier's images from the firmware folder.
// Either way it comes back online and in service with no user action.
TEST_F(HandsetE2ETest, TheCarrierSwitchIoctlLeavesTheModuleInService) {
  const struct {
    const char* name;
    bool held;  // the module holds the carrier's images already
  } cases[] = {
      {"images held", true},
      {"images fetched", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BootHandset(kCarrier2);
    // The carrier's images in the firmware folder, for the download driver.
    const std::filesystem::path folder = std::filesystem::path(host::files::Root()) / "Firmware" / "2";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "amss.mbn", std::ios::binary) << std::string(3000, 'a');
    std::ofstream(folder / "uqcn.mbn", std::ios::binary) << std::string(400, 'u');
    if (c.held) orlo::SetImagePreferenceList(Carrier2List());

    const size_t from = m_session.Count();
    HANDLE device = CreateFileW(u"RIL1:", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    BYTE input[4] = {2, 0, 0, 0};
    DWORD count = 0;
    EXPECT_TRUE(DeviceIoControl(device, 0x8000, input, sizeof(input), NULL, 0, &count, NULL));
    CloseHandle(device);
    EXPECT_EQ(orlo::Firmware().imagePreference, Carrier2List());

    ExpectInServiceWithoutUserAction(from, true);
    EXPECT_FALSE(mod::Usb().download);
    EXPECT_EQ(mod::Download().closed, !c.held) << "the download driver loaded the images";
    TearDown();
  }
}

// What a callback heard, and a way to hold one that does not return.
struct Listener {
  std::mutex lock;
  std::condition_variable changed;
  unsigned reports = 0;
  std::vector<INT8> heard;  // the signal of each report, in the order heard
  bool release = false;
  // Waits for `pred`, bounded in real time only as a guard against a hang.
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(60), pred);
  }
};
Listener g_program;  // the program's callback, which blocks until released
Listener g_handset;  // the handset's own client's

void ProgramHearsSignal(INT8 dBm, ULONG) {
  std::unique_lock guard(g_program.lock);
  ++g_program.reports;
  g_program.heard.push_back(dBm);
  g_program.changed.notify_all();
  g_program.changed.wait(guard, [] { return g_program.release; });
}

void HandsetHearsSignal(INT8, ULONG) {
  std::lock_guard guard(g_handset.lock);
  ++g_handset.reports;
  g_handset.changed.notify_all();
}

// A program's own instance of the module library, connected, with a signal
// callback that does not return until the test releases it. The driver still
// hears an incoming call ring, and the handset's own client every signal
// change, meanwhile.
TEST_F(HandsetE2ETest, AProgramsCallbackThatDoesNotReturnHoldsBackNoOtherClient) {
  g_program.reports = g_handset.reports = 0;
  g_program.heard.clear();
  g_program.release = false;
  BootHandset();
  constexpr DWORD kProgram = 0x7710;  // a process of the handset's, beside the driver's
  HMODULE library = nullptr;
  {
    host::ProcessScope program(kProgram);
    library = LoadLibraryW(u"OrloApi.dll");
    ASSERT_NE(library, nullptr);
    auto connect = reinterpret_cast<ULONG (*)()>(GetProcAddressW(library, u"QCWWANConnect"));
    auto onSignal = reinterpret_cast<decltype(&SetSignalStrengthCallback)>(
        GetProcAddressW(library, u"SetSignalStrengthCallback"));
    ASSERT_TRUE(connect != nullptr && onSignal != nullptr);
    ASSERT_EQ(connect(), 0u);
    ASSERT_EQ(onSignal(ProgramHearsSignal, 0, nullptr), 0u);
  }
  ASSERT_EQ(QCWWANConnect(), 0u);
  ASSERT_EQ(SetSignalStrengthCallback(HandsetHearsSignal, 0, nullptr), 0u);

  // The program's callback takes the first report and does not return.
  orlo::RaiseSignalStrength(-70, orlo::kRadioCdma1x);
  ASSERT_TRUE(g_program.WaitFor([] { return g_program.reports == 1; }));

  size_t from = m_session.Count();
  orlo::IncomingCall("8585551234");
  EXPECT_TRUE(m_session.Next(RIL_NOTIFY_RING, &from)) << "the driver did not hear the call ring";
  // Twenty reports, each with a signal of its own: -71 dBm down to -90 dBm.
  std::vector<INT8> raised{-70};
  for (int i = 1; i <= 20; ++i) {
    raised.push_back(static_cast<INT8>(-70 - i));
    orlo::RaiseSignalStrength(raised.back(), orlo::kRadioCdma1x);
  }
  EXPECT_TRUE(g_handset.WaitFor([] { return g_handset.reports >= 21; })) << g_handset.reports << " heard";
  {
    std::lock_guard guard(g_program.lock);
    EXPECT_EQ(g_program.reports, 1u) << "the program's callback is still in its first report";
    g_program.release = true;
    g_program.changed.notify_all();
  }
  // Released, the program hears the rest of its reports in the module's order.
  EXPECT_TRUE(g_program.WaitFor([] { return g_program.reports >= 21; })) << g_program.reports << " heard";
  orlo::WaitIdle();
  {
    std::lock_guard guard(g_program.lock);
    EXPECT_EQ(g_program.heard, raised) << "the program heard its reports out of the module's order";
  }
  EXPECT_EQ(SetSignalStrengthCallback(nullptr, 0, nullptr), 0u);
  EXPECT_EQ(QCWWANDisconnect(), 0u);
  host::loader::EndProcessModules(kProgram);
}

// The exit code of the activation program's silent activation that failed
// (its mode 1): the activation did not take place.
constexpr DWORD kSilentActivationFailed = 0x20000004;
// The exit code of its silent activation when it could not reach the module
// or prepare it (its connection to the module failed): no activation either.
constexpr DWORD kSilentActivationWithoutModule = 0x2000000A;

// Whether the silent activation's exit code says it was refused while the
// user's radio off holds: the module, switched off, refused the activation,
// or the program did not get as far as asking (a switched-off module, or one
// whose supply the board cut, need not answer its connection).
bool ActivationRefused(DWORD code) { return code == kSilentActivationFailed || code == kSilentActivationWithoutModule; }

// The exit code of a program of the handset once it ended (0xDEAD when it
// did not end); its handles are closed. The program works in real time,
// which the pump's handset time would outrun: its end is waited for without
// a time-out, bounded in real time only as a guard against a hang.
DWORD EndOfProgram(PROCESS_INFORMATION* info) {
  const HANDLE giveUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::promise<bool> end;
  std::future<bool> ended = end.get_future();
  std::thread waiter([&] {
    const HANDLE handles[2] = {info->hProcess, giveUp};
    end.set_value(WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0);
  });
  const bool inTime = ended.wait_for(ProxySession::kPatience) == std::future_status::ready && ended.get();
  SetEvent(giveUp);
  waiter.join();
  CloseHandle(giveUp);
  EXPECT_TRUE(inTime) << "the program did not end";
  DWORD code = 0xDEAD;
  if (inTime) GetExitCodeProcess(info->hProcess, &code);
  CloseHandle(info->hProcess);
  CloseHandle(info->hThread);
  return code;
}

// A program of the handset started by name, and its exit code once it ended
// (0xDEAD when it did not end).
DWORD RunProgram(const char16_t* image, const char16_t* arguments) {
  std::u16string line = arguments;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(image, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info)) {
    ADD_FAILURE() << "cannot start the program, error " << GetLastError();
    return 0xDEAD;
  }
  return EndOfProgram(&info);
}

// What comes just before the user's radio off on a freshly started handset.
enum class BeforeRadioOff {
  kACall,                // the user's call, placed and hung up
  kAFullPowerReport,     // a call, then the module reports full power once more
  kReportsAfterTheClose  // a call; the module's reports of the radio off come after the session's close
};

// The user switches the radio off on a freshly started handset, in each of the
// ways above, with each carrier's activation: the module stays off for 30 s
// of handset time with nobody asking, and the driver does not report the
// radio on; the activation program started silently meanwhile dials no
// activation code, starts no OMA-DM session and resets nothing: the module
// refuses it while it is off. Turned on by the user, the radio comes back in
// service. Each way is run 17 times over (51 radio offs in all): what the
// driver meets depends on when the module's reports come.
struct RadioOffCase {
  const char* name;
  BeforeRadioOff before;
};
void PrintTo(const RadioOffCase& c, std::ostream* os) { *os << c.name; }
class RadioOffE2ETest : public e2e::WholeHandsetTest, public ::testing::WithParamInterface<RadioOffCase> {};

TEST_P(RadioOffE2ETest, TheUsersRadioOffHoldsUntilTheUserTurnsTheRadioOn) {
  const RadioOffCase& c = GetParam();
  // The module's carrier: 101 is the OTASP carrier's, 102 the OMA-DM carrier's.
  const std::vector<std::vector<e2e::ConfigChange>> carriers = {
      {}, {{"\"Carrier\"=\"101\"", "\"Carrier\"=\"102\""}}};
  constexpr int kRounds = 17;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(::testing::Message() << c.name << ", round " << round);
    ASSERT_NO_FATAL_FAILURE(BootHandset("", carriers[round % carriers.size()]));
    ASSERT_NO_FATAL_FAILURE(PlaceACallAndHangUp());
    if (c.before == BeforeRadioOff::kAFullPowerReport) orlo::RaisePower(orlo::kPowerOnline);
    if (c.before == BeforeRadioOff::kReportsAfterTheClose) orlo::HoldEvents(true);
    orlo::ClearCalls();
    const size_t from = m_session.Count();
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK));
    orlo::HoldEvents(false);
    size_t off = from;
    ASSERT_TRUE(m_session.NextState(&off, [](const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_MINIMUM; }));

    Sleep(30000);  // handset time, nobody asking
    EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOff);
    for (const orlo::Call& call : orlo::CallsTo("SetPower")) {
      EXPECT_NE(call.args[0], orlo::kPowerOnline) << "the module was put online";
    }
    for (const RILEQUIPMENTSTATE& state : m_session.States(off)) {
      EXPECT_NE(state.dwEqState, static_cast<DWORD>(RIL_EQSTATE_FULL)) << "the driver reported the radio on";
    }

    const DWORD activation = RunProgram(u"\\Windows\\provisioner.exe", u"1");
    EXPECT_TRUE(ActivationRefused(activation)) << "the silent activation exited 0x" << std::hex << activation;
    EXPECT_TRUE(orlo::ProvisioningState().activationCodes.empty()) << "an activation code was dialled";
    EXPECT_TRUE(orlo::Omadm().startedTypes.empty()) << "an OMA-DM session ran";
    EXPECT_EQ(Resets(), 0u);
    EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOff);

    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
    ExpectInServiceWithoutUserAction(from, true);
    TearDown();
    if (HasFailure()) return;  // one round tells; the rest would only repeat it
  }
}

INSTANTIATE_TEST_SUITE_P(EachWay, RadioOffE2ETest,
                         ::testing::Values(RadioOffCase{"right after a call", BeforeRadioOff::kACall},
                                           RadioOffCase{"right after a second full-power report",
                                                        BeforeRadioOff::kAFullPowerReport},
                                           RadioOffCase{"its reports coming after the session closed",
                                                        BeforeRadioOff::kReportsAfterTheClose}),
                         [](const ::testing::TestParamInfo<RadioOffCase>& info) {
                           switch (info.param.before) {
                             case BeforeRadioOff::kACall: return std::string("AfterACall");
                             case BeforeRadioOff::kAFullPowerReport: return std::string("AfterAFullPowerReport");
                             case BeforeRadioOff::kReportsAfterTheClose: return std::string("ReportsAfterTheClose");
                           }
                           return std::string("Unknown");
                         });

// The moments of a bring-up at which the user's radio off comes: the
// bring-up's thread is held inside the module library right after the module
// answered the named function, the radio off is asked and has taken hold,
// then the bring-up goes on.
enum class BringUp { kFirst, kOnTheOpenSession };
struct RadioOffMoment {
  const char* name;
  BringUp bringUp;
  const char* heldAfter;
};

// The user's radio off meets a bring-up, at each of its moments: the first
// bring-up's callback registration (before it turns the module on) and its
// ready answer, and the ready answer of a bring-up on the open session (the
// module reported full power again). The radio off ends as any radio off:
// the module is never put online after it and 30 s of handset time later it
// is switched off (power mode 5), not cut off as a failed module (no "Force
// Power down!"); the driver never reports the radio on, the activation
// program started silently is refused by the module that is off, and the
// radio on brings service.
TEST_F(HandsetE2ETest, ARadioOffThatMeetsABringUpSwitchesTheModuleOff) {
  const RadioOffMoment moments[] = {
      {"the first bring-up's callback registration", BringUp::kFirst, "SetSystemSelectionPrefCallback"},
      {"the first bring-up's ready answer", BringUp::kFirst, "GetCDMANetworkParameters"},
      {"the ready answer of a bring-up on the open session", BringUp::kOnTheOpenSession, "GetCDMANetworkParameters"},
  };
  static OnlineAtAnswer onlineAt;
  onlineAt.Watch(&m_session);
  for (const RadioOffMoment& moment : moments) {
    SCOPED_TRACE(moment.name);
    // The boot logs into its own folder: the log is opened again there (no
    // handset runs now).
    commonkit::logcontrol::ResetLog();
    if (moment.bringUp == BringUp::kFirst) {
      m_beforeBoot = [&moment] { ASSERT_TRUE(orlo::HoldCallerAfterNext(moment.heldAfter)); };
      ASSERT_NO_FATAL_FAILURE(BootHandset("", {}, false));
      m_beforeBoot = nullptr;
    } else {
      ASSERT_NO_FATAL_FAILURE(BootHandset());
      ASSERT_NO_FATAL_FAILURE(PlaceACallAndHangUp());
      ASSERT_TRUE(orlo::HoldCallerAfterNext(moment.heldAfter));
      orlo::RaisePower(orlo::kPowerOnline);
    }
    ASSERT_TRUE(orlo::WaitForHeldCaller(kPatienceMs)) << "the bring-up did not come to " << moment.heldAfter;
    orlo::ClearCalls();
    const size_t cutOff = LogLinesWith(kCutOff);
    const size_t asked = m_session.Count();
    const HRESULT radioOff = RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM);
    const bool held = LogGains(kHeldOff, 0);
    orlo::ReleaseHeldCaller();
    ASSERT_TRUE(held) << "the radio off did not take hold";
    Heard answer;
    ASSERT_TRUE(m_session.AnswerTo(radioOff, &answer)) << "no answer to the radio off";
    EXPECT_EQ(answer.code, static_cast<DWORD>(RIL_RESULT_OK));
    EXPECT_FALSE(onlineAt.At(radioOff)) << "the radio off was answered with the module online";
    // (The driver starts with the radio off: before the first bring-up
    // reports it on there is no change to hear.)
    size_t off = asked;
    if (moment.bringUp == BringUp::kOnTheOpenSession) {
      ASSERT_TRUE(m_session.NextState(&off, RadioOff));
    }

    Sleep(30000);  // handset time, nobody asking
    EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOff);
    EXPECT_EQ(WordAt(Ask(RIL_GetEquipmentState(m_ril)).blob, 12), RIL_EQSTATE_MINIMUM)
        << "the driver does not report the radio off";
    for (const orlo::Call& call : orlo::CallsTo("SetPower")) {
      EXPECT_NE(call.args[0], orlo::kPowerOnline) << "the module was put online";
    }
    for (const RILEQUIPMENTSTATE& state : m_session.States(asked)) {
      EXPECT_NE(state.dwEqState, static_cast<DWORD>(RIL_EQSTATE_FULL)) << "the driver reported the radio on";
    }
    EXPECT_EQ(LogLinesWith(kCutOff), cutOff) << "the module was cut off as a failed module";
    // The activation program dials nothing, starts no OMA-DM session and
    // resets nothing. (A handset whose radio was never on has not learnt its
    // carrier: the program finds nothing to activate.)
    const DWORD activation = RunProgram(u"\\Windows\\provisioner.exe", u"1");
    if (moment.bringUp == BringUp::kOnTheOpenSession) {
      EXPECT_TRUE(ActivationRefused(activation)) << "the silent activation exited 0x" << std::hex << activation;
    }
    EXPECT_TRUE(orlo::ProvisioningState().activationCodes.empty()) << "an activation code was dialled";
    EXPECT_TRUE(orlo::Omadm().startedTypes.empty()) << "an OMA-DM session ran";
    EXPECT_EQ(Resets(), 0u);
    EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOff);

    const size_t from = m_session.Count();
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
    ASSERT_TRUE(m_session.NextState(&off, IsUp))
        << "the radio on did not bring the session up; module power mode " << orlo::PowerMode();
    ExpectInServiceWithoutUserAction(from, false);
    TearDown();
    if (HasFailure()) return;
  }
}

// The driver listens to the module before it reports the radio on: while
// the first bring-up reads the module's calls (its events subscribed), the
// client has not heard the radio on, and a call the module raises then rings.
TEST_F(HandsetE2ETest, TheBringUpListensToTheModuleBeforeItReportsTheRadioOn) {
  m_beforeBoot = [] { ASSERT_TRUE(orlo::HoldCallerAfterNext("GetAllCallInfo")); };
  ASSERT_NO_FATAL_FAILURE(BootHandset("", {}, false));
  m_beforeBoot = nullptr;
  ASSERT_TRUE(orlo::WaitForHeldCaller(kPatienceMs)) << "the bring-up did not read the module's calls";
  const Heard state = Ask(RIL_GetEquipmentState(m_ril));
  EXPECT_NE(WordAt(state.blob, 12), RIL_EQSTATE_FULL) << "the radio was reported on before the driver listened";
  for (const RILEQUIPMENTSTATE& heard : m_session.States()) {
    EXPECT_NE(heard.dwEqState, static_cast<DWORD>(RIL_EQSTATE_FULL)) << "the client heard the radio on first";
  }
  const BYTE call = orlo::IncomingCall("8585551234");
  orlo::ReleaseHeldCaller();
  ASSERT_NE(call, 0) << "the module took no call";
  size_t from = 0;
  EXPECT_TRUE(m_session.Next(RIL_NOTIFY_RING, &from)) << "the call did not ring";
  from = 0;
  EXPECT_TRUE(m_session.NextState(&from, IsUp)) << "the session did not come up";
}

// The moments of the driver's bring-up at which the module raises a call.
enum class CallRaised {
  kBeforeTheDriverStarts,  // the module rings before the handset boots
  kAsTheRadioIsReportedOn,  // as the client hears the equipment state 2
  kAsTheReadyStateIsReported,  // as the client hears the session initialised
  kAfterTheBringUp,  // once the bring-up's last report was heard
};

// An incoming call the module raises at each moment of the driver's
// bring-up rings at the client.
TEST_F(HandsetE2ETest, AnIncomingCallRaisedAtAnyMomentOfTheBringUpRings) {
  const struct {
    const char* name;
    CallRaised when;
  } cases[] = {
      {"before the driver starts", CallRaised::kBeforeTheDriverStarts},
      {"as the radio is reported on", CallRaised::kAsTheRadioIsReportedOn},
      {"as the ready state is reported", CallRaised::kAsTheReadyStateIsReported},
      {"after the bring-up", CallRaised::kAfterTheBringUp},
  };
  // The call's id; outlives the test body, as the session's hook may still
  // run while the handset shuts down after a failed assertion.
  static std::atomic<BYTE> call{0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    call = 0;
    m_beforeBoot = nullptr;
    m_session.onHeard = nullptr;
    if (c.when == CallRaised::kBeforeTheDriverStarts) {
      m_beforeBoot = [] { call = orlo::IncomingCall("8585551234"); };
    } else if (c.when != CallRaised::kAfterTheBringUp) {
      const bool ready = c.when == CallRaised::kAsTheReadyStateIsReported;
      m_session.onHeard = [ready](const Heard& heard) {
        RILEQUIPMENTSTATE state;
        if (call != 0 || !IsEquipmentState(heard) || !RecordOf(heard, &state)) return;
        if (state.dwEqState != RIL_EQSTATE_FULL || (ready && !IsInitialised(state))) return;
        call = orlo::IncomingCall("8585551234");
      };
    }
    ASSERT_NO_FATAL_FAILURE(BootHandset());
    if (c.when == CallRaised::kAfterTheBringUp) call = orlo::IncomingCall("8585551234");
    ASSERT_NE(call.load(), 0) << "the module took no call";
    size_t from = 0;
    EXPECT_TRUE(m_session.Next(RIL_NOTIFY_RING, &from)) << "the call did not ring";
    TearDown();
    m_session.onHeard = nullptr;
  }
  m_beforeBoot = nullptr;
}

}  // namespace

namespace {

class ResetDuringABringUpTest : public e2e::WholeHandsetTest {};

// The module reports full power again and is reset while the bring-up that
// follows waits for its ready answer: the bring-up fails, and the session
// comes back by itself once the module is back.
TEST_F(ResetDuringABringUpTest, TheSessionComesBackAfterABringUpTheModulesResetFailed) {
  ASSERT_NO_FATAL_FAILURE(BootHandset());
  const size_t from = m_session.Count();
  ASSERT_TRUE(host::orloapi::RestartAfterNext("GetCDMANetworkParameters"));
  host::orloapi::RaisePower(host::orloapi::kPowerOnline);
  ExpectInServiceWithoutUserAction(from, true);
}

}  // namespace

namespace {

// Holds the driver's first power report on its client's delivery thread,
// once armed, until released.
struct PowerReportHold {
  std::mutex lock;
  std::condition_variable changed;
  bool armed = false;
  bool held = false;
  bool released = false;

  void Arm() {
    std::lock_guard guard(lock);
    armed = true;
    held = released = false;
  }
  // Runs on a client's delivery thread before its callback.
  void BeforeDelivery(DWORD processId, orlo::Callback callback) {
    if (processId != host::HandsetProcessId() || callback != orlo::Callback::Power) return;
    std::unique_lock guard(lock);
    if (!armed) return;
    armed = false;
    held = true;
    changed.notify_all();
    // Bounded in real time only as a guard against a hang.
    changed.wait_for(guard, std::chrono::seconds(240), [this] { return released; });
  }
  bool WaitHeld() {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, ProxySession::kPatience, [this] { return held; });
  }
  void Release() {
    std::lock_guard guard(lock);
    armed = false;
    released = true;
    changed.notify_all();
  }
};
PowerReportHold g_powerHold;

class PowerReportTest : public e2e::WholeHandsetTest {
 protected:
  void TearDown() override {
    g_powerHold.Release();
    orlo::OnDelivery(nullptr);
    WholeHandsetTest::TearDown();
  }
};

// When the driver takes the module's report that it went off.
enum class OffReport {
  kBeforeItIsBack,  // before the module is back online, and in order
  kOnceItIsBack,    // once the module is back online, after the report of its return
  kAfterTheUsersRadioOff,  // held until the user's radio off is reported, with the report of its return
};

// A program switches the module off (or to low power) through its own module
// library and back online, the driver's session open all along; the driver
// takes the module's report of the off before the module is back, or once it
// is back (the module's reports reach the driver on threads of the bridge's
// own, in either order). With the radio on, the driver hears the module go
// and its session comes back in service by itself; when the user switched
// the radio off before the reports came, the module stays off (or off the
// bus) and the radio off until the user turns the radio on. On each handset.
TEST_F(PowerReportTest, AModuleAProgramSwitchesOffAndBackOnEndsAsTheRadioIsSet) {
  const struct {
    const char* name;
    ULONG mode;
  } modes[] = {{"off", orlo::kPowerOff}, {"low power", orlo::kPowerLowPower}};
  const struct {
    const char* name;
    OffReport when;
  } reports[] = {
      {"the report taken before the module is back", OffReport::kBeforeItIsBack},
      {"the report taken once the module is back", OffReport::kOnceItIsBack},
      {"the reports taken after the user's radio off", OffReport::kAfterTheUsersRadioOff},
  };
  for (const Handset& handset : Handsets()) {
    for (const auto& m : modes) {
      for (const auto& r : reports) {
        SCOPED_TRACE(::testing::Message() << handset.name << ", " << m.name << ", " << r.name);
        // The boot logs into its own folder: the log is opened again there.
        commonkit::logcontrol::ResetLog();
        ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
        const bool held = r.when == OffReport::kAfterTheUsersRadioOff;
        // Once the module is back: the bridge's power worker holds the report
        // of the off until the module is back online.
        static ThreadHold offHold;
        struct LetGo {
          ~LetGo() { offHold.Release(); }
        } letGo;
        std::unique_ptr<ModuleHook<void (*)(ULONG)>> offHook;
        if (r.when == OffReport::kOnceItIsBack) {
          offHold.Arm();
          offHook = std::make_unique<ModuleHook<void (*)(ULONG)>>(
              u"modembridge.dll", u"VekTestSetPowerWorkerHook", [](ULONG mode) {
                if (mode != orlo::kPowerOnline) offHold.Reached();
              });
          ASSERT_TRUE(offHook->IsSet()) << "the bridge has no hold point in its power worker";
        }
        const size_t reportsBefore = LogLinesWith(u"Modem _Power.State change to");
        if (held) {
          g_powerHold.Arm();
          orlo::OnDelivery([](DWORD processId, orlo::Callback callback) {
            g_powerHold.BeforeDelivery(processId, callback);
          });
        }
        size_t from = m_session.Count();
        ASSERT_EQ(QCWWANConnect(), 0u);
        ASSERT_EQ(SetPower(m.mode), 0u);
        if (r.when == OffReport::kBeforeItIsBack) {
          size_t gone = from;
          ASSERT_TRUE(m_session.NextState(&gone, [](const RILEQUIPMENTSTATE& s) { return !IsUp(s); }))
              << "the driver did not hear the module go";
        } else if (held) {
          ASSERT_TRUE(g_powerHold.WaitHeld()) << "the driver's client did not take the report";
        }
        ASSERT_EQ(SetPower(orlo::kPowerOnline), 0u);
        EXPECT_EQ(QCWWANDisconnect(), 0u);
        if (r.when == OffReport::kOnceItIsBack) {
          // The report of the off comes once the module is back, after the
          // report of its return; then one more such report. The module,
          // online on the driver's session, contradicts each: the driver
          // stays in service, never reporting the module gone.
          ASSERT_TRUE(offHold.WaitHeld()) << "the module reported no power going off";
          offHold.Release();
          ASSERT_TRUE(LogGains(u"Modem _Power.State change to", reportsBefore + 1)) << "the reports did not come";
          orlo::RaisePower(m.mode);
          ASSERT_TRUE(LogGains(u"Modem _Power.State change to", reportsBefore + 2)) << "the late report did not come";
          ExpectInServiceWithoutUserAction(from, false);
          for (const RILEQUIPMENTSTATE& later : m_session.States(from)) {
            EXPECT_TRUE(IsUp(later)) << "the driver reported the module gone";
          }
        } else if (!held) {
          ExpectInServiceWithoutUserAction(from, true);
        } else {
          // The radio off is reported before the driver lets its session
          // go; the held reports come then.
          const HRESULT command = RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM);
          size_t off = from;
          const bool heard = m_session.NextState(&off, RadioOff);
          g_powerHold.Release();
          ASSERT_TRUE(heard) << "the radio off was not reported";
          Heard answer;
          ASSERT_TRUE(m_session.AnswerTo(command, &answer)) << "no answer to the radio off";
          EXPECT_EQ(answer.code, static_cast<DWORD>(RIL_RESULT_OK));
          from = m_session.Count();
          Sleep(30000);  // handset time, nobody asking
          EXPECT_TRUE(orlo::PowerMode() != orlo::kPowerOnline || !orlo::IsPresent())
              << "the module is online while the radio is off";
          const Heard state = Ask(RIL_GetEquipmentState(m_ril));
          EXPECT_EQ(WordAt(state.blob, 12), RIL_EQSTATE_MINIMUM) << "the driver does not report the radio off";
          for (const RILEQUIPMENTSTATE& later : m_session.States(from)) {
            EXPECT_NE(later.dwEqState, static_cast<DWORD>(RIL_EQSTATE_FULL)) << "the driver reported the radio on";
          }
          ExpectTheRadioOnBringsService();
        }
        TearDown();
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace

namespace {

// The firmware tree's root and the image ids of firmware carrier index 3,
// with the carrier switch set to the module's image preference (no forced
// download).
const char kSwitchTree[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "\"FwRootLocation\"=\"\\\\FwTree\"\n"
    "\"ForceFWDownload\"=dword:00000000\n"
    "\"ModemImageID3\"=\"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF\"\n"
    "\"ModemBuildID3\"=\"M3\"\n"
    "\"PRIImageID3\"=\"B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF\"\n"
    "\"PRIBuildID3\"=\"P3\"\n";

class FailedSwitchTest : public e2e::WholeHandsetTest {};

bool RadioOffline(const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_DISABLETX; }

// On each handset the user switches the module to another carrier with the
// firmware switch program: the module takes the offline step, then refuses
// the reset and the program's putting it back online. The user is told the
// reset failed. The module stays offline: the driver reports the radio
// offline (equipment state 3), as long as the module is, never full power
// over it, also after a bring-up that a late report of the module's full
// power asks for; the user's radio on brings it back in service.
TEST_F(FailedSwitchTest, AModuleLeftOfflineIsReportedOfflineUntilTheRadioOnOnEachHandset) {
  for (const Handset& handset : Handsets()) {
    SCOPED_TRACE(handset.name);
    // The boot logs into its own folder: the log is opened again there.
    commonkit::logcontrol::ResetLog();
    ASSERT_NO_FATAL_FAILURE(BootHandset(kSwitchTree, handset.changes));
    // The firmware tree in the handset's storage: one carrier, index 3.
    const std::filesystem::path root = std::filesystem::path(host::files::Root()) / "FwTree";
    std::filesystem::create_directories(root / "alpha" / "3");
    std::ofstream(root / "alpha" / "3" / "amss.mbn", std::ios::binary) << std::string(6000, '1');
    std::ofstream(root / "alpha" / "3" / "uqcn.mbn", std::ios::binary) << std::string(700, 'L');
    std::ofstream(root / "carrier.txt", std::ios::binary) << "alpha,3,Brindle Global;";

    std::u16string line;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(u"\\Windows\\imagepicker.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &info));
    screen::Window page = screen::WaitForWindow(u"Orlo Firmware Carrier Select", {}, kPatienceMs);
    ASSERT_TRUE(page) << "the firmware switch program's page did not open";
    ASSERT_TRUE(orlo::ForceNextWith("SetPower", orlo::kPowerReset, orlo::kStatusGeneralFailure));
    ASSERT_TRUE(orlo::ForceNextWith("SetPower", orlo::kPowerOnline, orlo::kStatusGeneralFailure));
    size_t from = m_session.Count();
    ASSERT_TRUE(page[IDC_IMGP_CARRIERS].Pick(u"Brindle Global"));
    ASSERT_TRUE(page[IDC_IMGP_SWITCH].Click());
    const std::vector<host::window::MessageBoxRecord> boxes = host::window::MessageBoxLog();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, u"Failed to reset the modem");
    ASSERT_EQ(orlo::PowerMode(), orlo::kPowerOffline) << "the module did not stay offline";
    ASSERT_TRUE(page[IDCANCEL].Click());
    EXPECT_NE(EndOfProgram(&info), 0xDEADu) << "the firmware switch program did not end";

    ASSERT_TRUE(m_session.NextState(&from, RadioOffline))
        << "the driver did not report the radio offline";
    // A report of the module's full power from before comes late (its
    // reports may reach the driver in another order): the bring-up it asks
    // for finds the module offline.
    orlo::RaisePower(orlo::kPowerOnline);
    ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &from)) << "the bring-up did not finish";
    from = m_session.Count();
    Sleep(30000);  // handset time, nobody asking
    EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOffline);
    EXPECT_EQ(WordAt(Ask(RIL_GetEquipmentState(m_ril)).blob, 12), RIL_EQSTATE_DISABLETX)
        << "the driver does not report the module offline";
    for (const RILEQUIPMENTSTATE& later : m_session.States(from)) {
      EXPECT_NE(later.dwEqState, static_cast<DWORD>(RIL_EQSTATE_FULL)) << "the driver reported full power";
    }

    ExpectTheRadioOnBringsService();
    TearDown();
    if (HasFailure()) return;
  }
}

}  // namespace
