// End to end on the whole handset of the repository's configuration, its
// clock moved by hand: the module's power as the driver keeps track of it. A
// report that the module went offline may reach the driver only once the
// module is back online (its reports reach the driver on threads of the
// bridge's own, in either order): the radio then stays reported on. While
// the user's radio off holds, a CDMA module the driver has switched off is
// no longer taken as present: once it comes back onto the bus it is looked at
// at once, also when it came, or left and came back, while a look that
// found nothing was under way, or after a look made on one of its reports
// found it gone; one a program switches online is switched off on its report.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <windows.h>

#include "handset_log.h"
#include "hold_point.h"
#include "host/testing.h"
#include "kw_log_control.h"
#include "whole_handset.h"

// The module library as a program of the handset uses it: this test's own
// instance of it, beside the driver's.
extern "C" ULONG QCWWANConnect();
extern "C" ULONG QCWWANDisconnect();
extern "C" ULONG SetPower(ULONG mode);

namespace {

namespace mod = host::usbmodule;
namespace orlo = host::orloapi;

using e2e::LogLinesWith;
using e2e::ProxySession;
using e2e::Eventually;
using e2e::kPatienceMs;


// What the driver logs when a report of the module's offline finds it online.
constexpr char16_t kStaysOn[] = u"The modem is online again: the radio stays reported on";

// What the driver logs when a session it opens finds no module listed.
constexpr char16_t kNoModuleListed[] = u"Unable to Get List of Available AirServers";

// The looks the driver's held-off watch made (its hold point after each look
// counts them): once it has made one, it watches. What a test also does at
// that hold point, with whether the look reached the module.
std::atomic<int> g_watchLooks{0};
std::atomic<void (*)(BOOL)> g_onWatchLook{nullptr};

class ModulePowerE2ETest : public e2e::WholeHandsetTest {
 protected:
  // On each CDMA handset, with and without its board library: the user
  // switches the radio off, and once the driver watches the held-off module
  // (it has looked at it), handset time stands still and `whileHeldOff` runs,
  // given the handset time of the radio off; `onLook` runs at the driver's
  // hold point after each look. The radio on then brings service.
  void OnEachCdmaHandsetWithTheRadioHeldOff(void (*onLook)(BOOL reached),
                                            const std::function<void(uint64_t offAt)>& whileHeldOff) {
    for (const e2e::Handset& handset : e2e::Handsets()) {
      if (handset.gsm) continue;
      SCOPED_TRACE(handset.name);
      // The boot logs into its own folder: the log is opened again there.
      commonkit::logcontrol::ResetLog();
      ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
      {
        g_watchLooks = 0;
        g_onWatchLook = onLook;
        e2e::ModuleHook<void (*)(BOOL)> hook(u"radiocore.dll", u"RilTestSetHeldLookHook", [](BOOL reached) {
          ++g_watchLooks;
          if (auto pfn = g_onWatchLook.load()) pfn(reached);
        });
        ASSERT_TRUE(hook.IsSet()) << "the driver has no hold point after its looks at the held-off module";
        uint64_t offAt = 0;
        ASSERT_EQ(RadioOffTakingNoTime(&offAt).code, static_cast<DWORD>(RIL_RESULT_OK));
        ASSERT_TRUE(Eventually([] { return g_watchLooks > 0; })) << "the driver does not watch the held-off module";
        m_clock.Hold();
        whileHeldOff(offAt);
        if (HasFatalFailure()) return;
      }
      m_clock.Release();
      ExpectTheRadioOnBringsService();
      TearDown();
      if (HasFailure()) return;
    }
  }
  // The module, back on the bus, is present and off at once, handset time
  // standing still: otherwise how long into the radio off it stayed online.
  static ::testing::AssertionResult SwitchedOffAtOnce(uint64_t offAt) {
    if (Eventually([] { return orlo::IsPresent() && orlo::PowerMode() != orlo::kPowerOnline; })) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the module back on the bus stayed online "
                                         << host::clock::NowMs() - offAt << " ms into the radio off";
  }
};

bool ReportedOffline(const RILEQUIPMENTSTATE& s) {
  return (s.dwParams & RIL_PARAM_EQUIPMENTSTATE_EQSTATE) != 0 && s.dwEqState == RIL_EQSTATE_DISABLETX;
}

// On each handset, with the radio on and the module online, a report of the
// module's offline from before comes late: the driver, which asks the module,
// does not report the radio offline over the online module; the equipment
// state reads on and a call is placed.
TEST_F(ModulePowerE2ETest, ALateOfflineReportLeavesTheRadioOnOverAnOnlineModuleOnEachHandset) {
  for (const e2e::Handset& handset : e2e::Handsets()) {
    SCOPED_TRACE(handset.name);
    // The boot logs into its own folder: the log is opened again there.
    commonkit::logcontrol::ResetLog();
    ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
    ASSERT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
    const size_t from = m_session.Count();
    const size_t before = LogLinesWith(kStaysOn);
    orlo::RaisePower(orlo::kPowerOffline);
    // The driver has taken the report once it logs that the module is online
    // or reports the radio offline. (Bounded in real time, as a guard.)
    const auto until = std::chrono::steady_clock::now() + ProxySession::kPatience;
    const auto offline = [&] {  // under the session's lock
      for (size_t i = from; i < m_session.notifications.size(); ++i) {
        RILEQUIPMENTSTATE s;
        if (e2e::IsEquipmentState(m_session.notifications[i]) && e2e::RecordOf(m_session.notifications[i], &s) &&
            ReportedOffline(s)) {
          return true;
        }
      }
      return false;
    };
    bool taken = false;
    while (!taken && std::chrono::steady_clock::now() < until) {
      taken = m_session.WaitFor(offline, std::chrono::milliseconds(10)) || LogLinesWith(kStaysOn) > before;
    }
    ASSERT_TRUE(taken) << "the driver did not take the report";
    for (const RILEQUIPMENTSTATE& later : m_session.States(from)) {
      EXPECT_FALSE(ReportedOffline(later)) << "the driver reported the radio offline over an online module";
    }
    EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
    ExpectInServiceWithoutUserAction(from, false);
    TearDown();
    if (HasFailure()) return;
  }
}

// On each CDMA handset the user switches the radio off, then takes the
// module off the bus and puts it back, twice. Each time it comes back online
// and the driver switches it off at once, on its arrival: handset time runs
// only while the module's USB driver takes it (on the real clock, as a
// device's clock does not outrun its module) and stands still from then
// until the module is off, so the driver's look due every 2 s of handset
// time is not what switches it off. (Handset time is held only once the
// driver watches the held-off module: its first look at it has been made.)
// The radio on then brings service.
TEST_F(ModulePowerE2ETest, AModuleReattachedTwiceWhileTheRadioIsOffIsSwitchedOffAtOnceOnCdma) {
  OnEachCdmaHandsetWithTheRadioHeldOff(nullptr, [&](uint64_t offAt) {
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      bool moved = false;
      m_clock.OnRealClock([&] { moved = mod::Remove() && mod::Attach() && host::usb::WaitIdle(kPatienceMs); });
      ASSERT_TRUE(moved) << "the module was not taken off the bus and put back";
      ASSERT_TRUE(SwitchedOffAtOnce(offAt));
    }
  });
}

// On each CDMA handset the user switches the radio off; then the module leaves
// the bus (its USB driver lets it go first) and the driver's look at it finds
// nothing. The driver is held right after that look while the module comes
// back onto the bus and its USB driver takes it; handset time stands still
// from the radio off on. Let go, the driver looks at the module that came back
// at once and switches it off: the module came while the look was under way.
// The radio on then brings service.
TEST_F(ModulePowerE2ETest, AModuleBackOnTheBusDuringALookThatFoundNothingIsSwitchedOffAtOnceOnCdma) {
  static e2e::ThreadHold lookHold;
  struct LetGo {
    ~LetGo() { lookHold.Release(); }
  } letGo;
  OnEachCdmaHandsetWithTheRadioHeldOff(
      [](BOOL reached) {
        if (!reached) lookHold.Reached();
      },
      [&](uint64_t offAt) {
        lookHold.Arm();
        bool left = false;
        m_clock.OnRealClock([&] {
          left = host::usb::Unplug() && host::usb::WaitIdle(kPatienceMs);
          orlo::Remove();
        });
        ASSERT_TRUE(left) << "the module did not leave the bus";
        ASSERT_TRUE(lookHold.WaitHeld()) << "the driver did not look at the module that left";
        bool back = false;
        m_clock.OnRealClock([&] { back = mod::Attach() && host::usb::WaitIdle(kPatienceMs); });
        ASSERT_TRUE(back) << "the module did not come back onto the bus";
        lookHold.Release();
        EXPECT_TRUE(SwitchedOffAtOnce(offAt));
      });
}

// On each CDMA handset the user switches the radio off; then the module is
// taken off the bus and put back, its services not ready (not listed among
// the air servers yet): the driver's look at it, begun while it is present,
// does not reach it. The driver is held right after that look while the
// module leaves the bus once more and comes back ready (its USB driver lets
// it go and takes it again); handset time stands still from the radio off
// on. Let go, the driver looks at once at the module that came back and
// switches it off: it left and came back while the look was under way,
// though present at both ends. The radio on then brings service.
TEST_F(ModulePowerE2ETest, AModuleGoneAndBackDuringALookBegunWhilePresentIsSwitchedOffAtOnceOnCdma) {
  static e2e::ThreadHold lookHold;
  struct LetGo {
    ~LetGo() {
      lookHold.Release();
      mod::HoldListing(false);
    }
  } letGo;
  OnEachCdmaHandsetWithTheRadioHeldOff(
      [](BOOL reached) {
        if (!reached) lookHold.Reached();
      },
      [&](uint64_t offAt) {
        bool gone = false;
        m_clock.OnRealClock([&] { gone = mod::Remove() && host::usb::WaitIdle(kPatienceMs); });
        ASSERT_TRUE(gone) << "the module was not taken off the bus";
        mod::HoldListing(true);
        lookHold.Arm();
        bool back = false;
        m_clock.OnRealClock([&] { back = mod::Attach() && host::usb::WaitIdle(kPatienceMs); });
        ASSERT_TRUE(back) << "the module did not come back onto the bus";
        ASSERT_TRUE(lookHold.WaitHeld()) << "the driver did not look at the module that is not ready";
        bool again = false;
        m_clock.OnRealClock([&] {
          mod::HoldListing(false);
          again =
              mod::Remove() && host::usb::WaitIdle(kPatienceMs) && mod::Attach() && host::usb::WaitIdle(kPatienceMs);
        });
        ASSERT_TRUE(again) << "the module did not leave the bus and come back";
        lookHold.Release();
        EXPECT_TRUE(SwitchedOffAtOnce(offAt));
      });
}

// The held-off watch's thread (its hold point after each look runs on it),
// whether it is on its way from a look to its wait for the next one, and the
// event that wait wakes on for a report (the second of the handles it is
// given; the third, when given, is the module's presence).
std::atomic<DWORD> g_watchThread{0};
std::atomic<bool> g_watchLooked{false};
std::atomic<HANDLE> g_watchWakeEvent{nullptr};
// While set, the watch is held as it enters a wait that only a report ends
// (the module taken as present: two handles), none being due.
std::atomic<bool> g_holdWatchAtReportWait{false};
e2e::ThreadHold g_watchWaitHold;

void OnWaitEntry(DWORD count, const HANDLE* handles) {
  if (count < 2 || GetCurrentThreadId() != g_watchThread.load() || !g_watchLooked.exchange(false)) return;
  g_watchWakeEvent = handles[1];
  if (count != 2 || !g_holdWatchAtReportWait.load()) return;
  // A wake-up already due ends this wait at once: the next one is held.
  if (WaitForSingleObject(handles[1], 0) == WAIT_OBJECT_0) {
    SetEvent(handles[1]);
    return;
  }
  g_holdWatchAtReportWait = false;
  g_watchWaitHold.Reached();
}

// On each CDMA handset the user switches the radio off, and the module is
// taken off the bus and put back: it comes back online and is switched off,
// present and off. The module then reports its power on the watch's session,
// and the driver's response thread, which looks at the module on such a
// report, is held before its look while the watch looks and goes back to
// waiting for the module's next report. The module leaves the bus (its
// removal not reported yet), and the response thread's look finds it gone,
// closing the watch's session. The module comes back onto the bus, online:
// the driver switches it off at once, with handset time standing still from
// the radio off on. The radio on then brings service.
TEST_F(ModulePowerE2ETest, AModuleBackAfterALookOnAReportFoundItGoneIsSwitchedOffAtOnceOnCdma) {
  static e2e::ThreadHold reportHold;
  struct LetGo {
    ~LetGo() {
      host::testing::SetWaitEntryHook(nullptr);
      g_holdWatchAtReportWait = false;
      g_watchWaitHold.Release();
      reportHold.Release();
      orlo::HoldEvents(false);
    }
  } letGo;
  host::testing::SetWaitEntryHook(&OnWaitEntry);
  OnEachCdmaHandsetWithTheRadioHeldOff(
      [](BOOL) {
        g_watchThread = GetCurrentThreadId();
        g_watchLooked = true;
      },
      [&](uint64_t offAt) {
        e2e::ModuleHook<void (*)()> reportHook(u"radiocore.dll", u"RilTestSetHeldReportHook",
                                               [] { reportHold.Reached(); });
        ASSERT_TRUE(reportHook.IsSet()) << "the driver has no hold point before its look on a report";
        g_watchWakeEvent = nullptr;
        bool moved = false;
        m_clock.OnRealClock([&] { moved = mod::Remove() && mod::Attach() && host::usb::WaitIdle(kPatienceMs); });
        ASSERT_TRUE(moved) << "the module was not taken off the bus and put back";
        ASSERT_TRUE(SwitchedOffAtOnce(offAt));
        ASSERT_TRUE(Eventually([] { return g_watchWakeEvent.load() != nullptr; })) << "the watch does not wait";
        // The module reports its power; its events are held from then on.
        reportHold.Arm();
        orlo::RaisePower(orlo::PowerMode());
        orlo::WaitIdle();
        orlo::HoldEvents(true);
        ASSERT_TRUE(reportHold.WaitHeld()) << "the driver did not take up the report";
        // The watch looks once more and waits for the module's next report.
        g_watchWaitHold.Arm();
        g_holdWatchAtReportWait = true;
        SetEvent(g_watchWakeEvent.load());
        ASSERT_TRUE(g_watchWaitHold.WaitHeld()) << "the watch does not wait for a report of a present module";
        // The module leaves the bus; the response thread's look finds it gone.
        const size_t unreached = LogLinesWith(kNoModuleListed);
        bool gone = false;
        m_clock.OnRealClock([&] { gone = mod::Remove() && host::usb::WaitIdle(kPatienceMs); });
        ASSERT_TRUE(gone) << "the module was not taken off the bus";
        reportHold.Release();
        ASSERT_TRUE(Eventually([&] { return LogLinesWith(kNoModuleListed) > unreached; }))
            << "the look on the report reached a module off the bus";
        orlo::HoldEvents(false);
        orlo::WaitIdle();
        g_watchWaitHold.Release();
        bool back = false;
        m_clock.OnRealClock([&] { back = mod::Attach() && host::usb::WaitIdle(kPatienceMs); });
        ASSERT_TRUE(back) << "the module did not come back onto the bus";
        EXPECT_TRUE(SwitchedOffAtOnce(offAt));
      });
}

// On each handset, while the user's radio off holds, a program switches the
// module online a second into it: the driver switches it off again on the
// module's report, with no handset time passing (its looks due every 2 s of
// handset time do not come). Unloaded then, with the radio still off, the driver leaves
// nothing connected to the module once the handset is down.
TEST_F(ModulePowerE2ETest, TheDriverWatchingTheHeldOffModuleLeavesItUnconnectedOnceUnloadedOnEachHandset) {
  for (const e2e::Handset& handset : e2e::Handsets()) {
    SCOPED_TRACE(handset.name);
    // The boot logs into its own folder: the log is opened again there.
    commonkit::logcontrol::ResetLog();
    ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
    uint64_t offAt = 0;
    ASSERT_EQ(RadioOffTakingNoTime(&offAt).code, static_cast<DWORD>(RIL_RESULT_OK));
    // A second into the radio off the driver has settled in it.
    SleepUntil(offAt + 1000);
    m_clock.Hold();
    ASSERT_TRUE(orlo::IsPresent()) << "the module is off the bus: no program can reach it";
    ASSERT_EQ(QCWWANConnect(), 0u);
    ASSERT_EQ(SetPower(orlo::kPowerOnline), 0u);
    EXPECT_EQ(QCWWANDisconnect(), 0u);
    EXPECT_TRUE(Eventually([] { return orlo::PowerMode() != orlo::kPowerOnline; }))
        << "the module a program put online stayed online " << host::clock::NowMs() - offAt
        << " ms into the radio off";
    m_clock.Release();

    EXPECT_EQ(RIL_Deinitialize(m_ril), S_OK);
    m_ril = NULL;
    std::string error;
    EXPECT_TRUE(host::launcher::Shutdown(&error)) << error;
    m_booted = false;
    orlo::WaitIdle();
    EXPECT_FALSE(orlo::IsConnected()) << "a connection to the module outlived the driver";
    TearDown();
    if (HasFailure()) return;
  }
}

}  // namespace
