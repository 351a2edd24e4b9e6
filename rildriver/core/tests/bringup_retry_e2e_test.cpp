// End to end on the whole handset of the repository's configuration, its
// clock moved by hand: a bring-up that fails does not end the service. A
// module that drops off the bus as its bring-up starts is in service once it
// is back, by itself, or on the user's radio on when the radio was switched
// off meanwhile; a module that answers but is not listed among the air servers
// yet is given the time the handset's start gives it, and comes up once it is
// listed (with the board, a module that stays unlisted longer is cut off and
// powered on again for another bring-up, a few times, before the user's radio
// on is needed); a module that flickers after the user's radio on is in
// service by itself; and a request for a bring-up made while a bring-up that
// came up ends, after the module's report of its power going off, is not
// taken as served by it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "host/kobject.h"
#include "host/testing.h"
#include "handset_log.h"
#include "kw_log_control.h"
#include "whole_handset.h"

// The module library as a program of the handset uses it: this test's own
// instance of it, beside the driver's.
extern "C" ULONG QCWWANConnect();
extern "C" ULONG QCWWANDisconnect();
extern "C" ULONG SetPower(ULONG mode);

namespace {

namespace orlo = host::orloapi;
namespace mod = host::usbmodule;

using e2e::Heard;
using e2e::IsUp;
using e2e::ProxySession;
using e2e::Eventually;
using e2e::WordAt;

constexpr char16_t kPresenceEvent[] = u"activelow_vekmdmreset_signal";

// Whether the module's USB driver lists it (its DeviceID).
bool Listed() {
  HKEY key = NULL;
  bool listed = false;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    listed = RegQueryValueExW(key, u"DeviceID", NULL, NULL, NULL, NULL) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  return listed;
}

// Takes the module off the bus and waits until its USB driver has taken the
// removal (it withdraws the module's listing last): a removal the driver's
// threads meet from then on (bounded in real time, as a guard).
bool RemoveModule() {
  if (!mod::Remove()) return false;
  return Eventually([] { return !Listed(); });
}

// A module that flickers on the bus: taken off and put back kFlickers times,
// kFlickerGapMs of handset time apart, from the module on the bus (or from
// its first removal done). It ends on the bus.
constexpr int kFlickers = 4;
constexpr DWORD kFlickerGapMs = 30;
void Flicker(bool firstRemovalDone = false) {
  for (int i = 0; i < kFlickers; ++i) {
    if (i > 0 || !firstRemovalDone) {
      Sleep(kFlickerGapMs);  // handset time
      ASSERT_TRUE(mod::Remove());
    }
    Sleep(kFlickerGapMs);
    ASSERT_TRUE(mod::Attach());
  }
}

// Holds a thread of the driver's initialisation at its look at the driver's
// cancel event, a wait the host layer's wait-entry hook sees: a thread that
// comes out of its wait for the module (the device-presence event with the
// cancel event) as its bring-up is about to start, or a thread the test names
// at its next look. Installed before the handset boots; the presence event is
// the test's own handle on it, made before the drivers open it.
class InitThreadGate {
 public:
  void Install() {
    std::lock_guard guard(m_lock);
    m_presenceHandle = CreateEventW(NULL, TRUE, FALSE, kPresenceEvent);
    m_presence = host::LookupHandle(m_presenceHandle);
    m_cancel = nullptr;
    m_cancelSeen = nullptr;
    m_waiting.clear();
    m_waited.clear();
    m_atArrival = false;
    m_atCutOff = false;
    m_atWatch = false;
    m_thread = 0;
    m_held = m_release = false;
    m_active = true;
    host::testing::SetWaitEntryHook(OnWaitEntry);
  }
  // Once the handset is down.
  void Uninstall() {
    host::testing::SetWaitEntryHook(nullptr);
    Release();
    std::lock_guard guard(m_lock);
    m_active = false;
    m_presence = m_cancel = nullptr;
    m_cancelSeen = nullptr;
    if (m_presenceHandle) CloseHandle(m_presenceHandle);
    m_presenceHandle = NULL;
  }
  // The next thread to come out of its wait for the module.
  void HoldAtArrival() {
    std::lock_guard guard(m_lock);
    m_atArrival = true;
    m_held = m_release = false;
  }
  // That thread, at its next look at the cancel event.
  void HoldThread(DWORD threadId) {
    std::lock_guard guard(m_lock);
    m_thread = threadId;
    m_held = m_release = false;
  }
  // The thread that watches the module while the radio is held off, at its
  // next wait for a reason to look (once it has looked at the module first).
  void HoldWatch() {
    std::lock_guard guard(m_lock);
    m_atWatch = true;
    m_held = m_release = false;
  }
  // A thread that has waited for the module, at its next look at the cancel
  // event while the board has the module unpowered: once the driver has cut
  // the module off.
  void HoldWhenCutOff() {
    std::lock_guard guard(m_lock);
    m_atCutOff = true;
    m_held = m_release = false;
  }
  // Bounded in real time only as a guard against a hang.
  bool WaitHeld() {
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, ProxySession::kPatience, [this] { return m_held; });
  }
  void Release() {
    std::lock_guard guard(m_lock);
    m_atArrival = false;
    m_atCutOff = false;
    m_atWatch = false;
    m_thread = 0;
    m_release = true;
    m_changed.notify_all();
  }

 private:
  static void OnWaitEntry(DWORD count, const HANDLE* handles);
  void Entered(DWORD count, const HANDLE* handles) {
    if (!m_active || count < 1 || count > 3) return;
    const std::shared_ptr<host::KObject> first = host::LookupHandle(handles[0]);
    const std::shared_ptr<host::KObject> second = count == 2 ? host::LookupHandle(handles[1]) : nullptr;
    const DWORD self = host::CurrentThreadId();
    // The board's state is read before the gate's lock is taken (the board
    // stand-in's own lock may be held by a thread that waits), and only by a
    // thread that looks at the cancel event.
    const bool unpowered =
        first && first.get() == m_cancelSeen.load() && m_atCutOff.load() && !host::oemaux::IsModulePowered();
    std::unique_lock guard(m_lock);
    if (!first) return;
    if (count == 2 && first == m_presence) {
      // The wait for the module: the cancel event is its second handle.
      m_cancel = second;
      m_cancelSeen = second.get();
      m_waiting.insert(self);
      m_waited.insert(self);
      return;
    }
    // A look at the cancel event: alone, or with the events that wake the
    // watch while the radio is held off after it.
    if (first != m_cancel) return;
    const bool arrived = count == 1 && m_waiting.erase(self) != 0;
    const bool cutOff = m_atCutOff && unpowered && m_waited.count(self) != 0;
    const bool watch = count > 1 && m_atWatch;
    if (!(arrived && m_atArrival) && self != m_thread && !watch && !cutOff) return;
    m_atArrival = false;
    m_atCutOff = false;
    m_atWatch = false;
    m_thread = 0;
    m_held = true;
    m_changed.notify_all();
    // Bounded in real time only as a guard against a hang.
    m_changed.wait_for(guard, std::chrono::seconds(240), [this] { return m_release; });
  }

  std::mutex m_lock;  // a leaf
  std::condition_variable m_changed;
  std::atomic<bool> m_active{false};
  HANDLE m_presenceHandle = NULL;
  std::shared_ptr<host::KObject> m_presence;
  std::shared_ptr<host::KObject> m_cancel;
  std::set<DWORD> m_waiting;  // threads in (or out of) their wait for the module, not yet at the cancel event
  std::set<DWORD> m_waited;   // threads that have waited for the module
  std::atomic<host::KObject*> m_cancelSeen{nullptr};  // m_cancel, read before the lock is taken
  bool m_atArrival = false;
  std::atomic<bool> m_atCutOff{false};  // read before the lock is taken as well
  bool m_atWatch = false;
  DWORD m_thread = 0;
  bool m_held = false;
  bool m_release = false;
};
InitThreadGate g_gate;
void InitThreadGate::OnWaitEntry(DWORD count, const HANDLE* handles) { g_gate.Entered(count, handles); }

class BringUpRetryE2ETest : public e2e::WholeHandsetTest {
 protected:
  void TearDown() override {
    g_gate.Release();
    orlo::ReleaseHeldCaller();
    mod::HoldListing(false);
    WholeHandsetTest::TearDown();
    g_gate.Uninstall();
  }
  // Boots the handset with the gate installed; with `untilUp`, until its
  // session is up.
  void Boot(const std::vector<e2e::ConfigChange>& changes, bool untilUp) {
    // The boot logs into its own folder: the log is opened again there.
    commonkit::logcontrol::ResetLog();
    std::function<void()> before = m_beforeBoot;
    m_beforeBoot = [before] {
      g_gate.Install();
      if (before) before();
    };
    BootHandset("", changes, untilUp);
    m_beforeBoot = before;
  }
  // The session comes up by itself from notification `from` on, and the
  // handset is in service.
  void ExpectUpAndInService(size_t from, const char* what) {
    size_t up = from;
    ASSERT_TRUE(m_session.NextState(&up, IsUp)) << what << "; module power mode " << orlo::PowerMode()
                                                << ", present " << orlo::IsPresent();
    ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &up)) << "the bring-up did not finish";
    ExpectInServiceWithoutUserAction(from, false);
  }
};

struct Handset {
  const char* name;
  bool gsm;
  bool board;
};
std::vector<e2e::ConfigChange> ChangesFor(const Handset& handset) {
  std::vector<e2e::ConfigChange> changes;
  if (handset.gsm) changes = e2e::GsmModule();
  if (!handset.board) {
    for (const e2e::ConfigChange& change : e2e::NoBoardLibrary()) changes.push_back(change);
  }
  return changes;
}
constexpr Handset kCdmaBoard{"CdmaBoardLibrary", false, true};
constexpr Handset kCdmaNoBoard{"CdmaNoBoardLibrary", false, false};
constexpr Handset kGsmBoard{"GsmBoardLibrary", true, true};
constexpr Handset kGsmNoBoard{"GsmNoBoardLibrary", true, false};

bool RadioOff(const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_MINIMUM; }

// ---- A module that flickers on the bus.

struct FlickerCase {
  const char* name;
  Handset handset;
  bool radioOff;  // the user's radio off before the flicker, the radio on while the module is off the bus
};
void PrintTo(const FlickerCase& c, std::ostream* os) { *os << c.name; }
class FlickerE2ETest : public BringUpRetryE2ETest, public ::testing::WithParamInterface<FlickerCase> {};

// The module flickers on the bus of a handset without a board library: it
// comes onto the bus, drops off 2 s of handset time later, with the bring-up
// it started held at its start meanwhile (so that it meets the module gone),
// and comes back for good 30 s later. Without the user's radio off it is in
// service by itself; with the user's radio off before the flicker and the
// radio on while the module is off the bus (answered OK: the bring-up is to
// turn the module on once it is there), it is in service too.
TEST_P(FlickerE2ETest, AModuleThatFlickersOnTheBusAsItsBringUpStartsIsInServiceOnceItIsBack) {
  const FlickerCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Boot(ChangesFor(c.handset), true));
  size_t from = m_session.Count();
  if (c.radioOff) {
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK));
    size_t off = from;
    ASSERT_TRUE(m_session.NextState(&off, RadioOff)) << "the radio off was not reported";
    ASSERT_TRUE(RemoveModule());
    // No module answers the radio on: the bring-up is to turn it on once it
    // is there.
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
  } else {
    ASSERT_TRUE(RemoveModule());
    size_t gone = from;
    ASSERT_TRUE(m_session.NextState(&gone, [](const RILEQUIPMENTSTATE& s) { return !IsUp(s); }))
        << "the driver did not hear the module go";
  }
  from = m_session.Count();

  g_gate.HoldAtArrival();
  ASSERT_TRUE(mod::Attach());
  ASSERT_TRUE(g_gate.WaitHeld()) << "no bring-up started on the module's arrival";
  Sleep(2000);  // handset time
  ASSERT_TRUE(RemoveModule());
  g_gate.Release();
  Sleep(30000);  // handset time, nobody asking
  ASSERT_TRUE(mod::Attach());
  ExpectUpAndInService(from, "the session did not come up once the module was back");
}

INSTANTIATE_TEST_SUITE_P(EachWay, FlickerE2ETest,
                         ::testing::Values(FlickerCase{"Cdma", kCdmaNoBoard, false},
                                           FlickerCase{"CdmaRadioOffBefore", kCdmaNoBoard, true},
                                           FlickerCase{"Gsm", kGsmNoBoard, false},
                                           FlickerCase{"GsmRadioOffBefore", kGsmNoBoard, true}),
                         [](const ::testing::TestParamInfo<FlickerCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- A module that flickers after the user's radio on.

struct RadioOnFlickerCase {
  Handset handset;
  DWORD atMs;           // the flicker starts this long after the radio on's answer (handset time)
  bool duringSwitchOn;  // (no board) its first removal meets the radio on's switch-on of the module
};
void PrintTo(const RadioOnFlickerCase& c, std::ostream* os) {
  *os << c.handset.name << ", at " << c.atMs << " ms" << (c.duringSwitchOn ? ", during the switch-on" : "");
}
class RadioOnFlickerE2ETest : public BringUpRetryE2ETest, public ::testing::WithParamInterface<RadioOnFlickerCase> {
 protected:
  // Without a board the radio on switches the module on on the session the
  // watch of the held-off module keeps open with it: with the watch held at
  // its wait (so that it does not close the session meanwhile), the module is
  // taken off the bus as the first removal of the flicker, and the radio on's
  // switch-on meets it gone; the flicker goes on from there. The radio on's
  // command.
  HRESULT RadioOnMeetingTheFlicker() {
    g_gate.HoldWatch();
    if (!g_gate.WaitHeld()) {
      ADD_FAILURE() << "the watch did not come to its wait";
      return 0;
    }
    EXPECT_TRUE(RemoveModule());
    const HRESULT on = RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL);
    Heard answer;
    EXPECT_TRUE(m_session.AnswerTo(on, &answer)) << "no answer to the radio on";
    Flicker(true);
    g_gate.Release();
    return on;
  }
};

// The user's radio off, then the radio on (answered OK), and the module
// flickers on the bus: taken off and put back four times, 30 ms of handset
// time apart, right after the answer or 1 s of handset time later. The
// bring-up that follows the radio on meets a module that answers but is not
// listed (its listing is held until that bring-up gave up: with the board
// until the driver cut the module off, without one until the bring-up's
// first try failed), or, without a board, the radio on's own switch-on of
// the module meets the flicker's first removal. With no user action the
// handset is in service after, the module attached and listed.
TEST_P(RadioOnFlickerE2ETest, AModuleThatFlickersAfterTheRadioOnIsInServiceByItself) {
  const RadioOnFlickerCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Boot(ChangesFor(c.handset), true));
  size_t from = m_session.Count();
  EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK));
  ASSERT_TRUE(m_session.NextState(&from, RadioOff)) << "the radio off was not reported";
  from = m_session.Count();
  if (c.duringSwitchOn) {
    const HRESULT on = RadioOnMeetingTheFlicker();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Ask(on).code, static_cast<DWORD>(RIL_RESULT_OK));
  } else {
    mod::HoldListing(true);
    if (c.handset.board) {
      g_gate.HoldWhenCutOff();
    } else {
      g_gate.HoldAtArrival();
    }
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
    Sleep(c.atMs);  // handset time
    ASSERT_NO_FATAL_FAILURE(Flicker());
    ASSERT_TRUE(g_gate.WaitHeld()) << (c.handset.board ? "the module was not cut off" : "no bring-up failed");
    mod::HoldListing(false);
    g_gate.Release();
  }
  ExpectUpAndInService(from, "the session did not come up after the flicker");
  EXPECT_TRUE(mod::IsAttached());
  EXPECT_TRUE(Listed()) << "the module is not listed";
}

INSTANTIATE_TEST_SUITE_P(
    EachHandset, RadioOnFlickerE2ETest,
    ::testing::Values(RadioOnFlickerCase{kCdmaBoard, 0, false}, RadioOnFlickerCase{kCdmaBoard, 1000, false},
                      RadioOnFlickerCase{kGsmBoard, 0, false}, RadioOnFlickerCase{kGsmBoard, 1000, false},
                      RadioOnFlickerCase{kCdmaNoBoard, 0, true}, RadioOnFlickerCase{kCdmaNoBoard, 1000, false},
                      RadioOnFlickerCase{kGsmNoBoard, 0, true}, RadioOnFlickerCase{kGsmNoBoard, 1000, false}),
    [](const ::testing::TestParamInfo<RadioOnFlickerCase>& info) {
      return std::string(info.param.handset.name) + "At" + std::to_string(info.param.atMs) + "Ms";
    });

// ---- A module that answers but is not listed yet.

// When a module that stays unlisted is listed (handset time after the
// bring-up that met it first gave up its first try).
enum class Listing {
  kInTime,    // within the time the handset's start gives a module that is there
  kLate,      // 30 s later
  kNotAgain,  // only after the driver gave it up for good (with a board)
  kAfterRadioOff,  // after the user's radio off came once the driver cut it off (with a board)
};
struct UnlistedCase {
  Handset handset;
  Listing listing;
};
void PrintTo(const UnlistedCase& c, std::ostream* os) { *os << c.handset.name << ", listing " << (int)c.listing; }
class UnlistedModuleE2ETest : public BringUpRetryE2ETest, public ::testing::WithParamInterface<UnlistedCase> {};

// How often the board powers a module whose bring-up failed on again, while
// the user's radio stays on, before the failure is final (the handset's
// choice: a few tries, 10 s of handset time apart).
constexpr size_t kPowerOnRetries = 3;

size_t BoardPowerOns() {
  size_t count = 0;
  for (const host::oemaux::Call& call : host::oemaux::CallsTo("SetMIO"))
    count += call.args.size() == 2 && call.args[0] == host::oemaux::kLineOnOff && call.args[1] == 1 ? 1 : 0;
  return count;
}

// A bring-up meets a module that answers but is not listed among the air
// servers yet (the simulated module holds its listing back), on each handset.
// Listed within the time the handset's start gives a module that is there
// (4 s of handset time after the bring-up's first try), it comes up by
// itself, with the board not cut off meanwhile. Listed 30 s of handset
// time later, it comes up by itself as well: with the board, the module is
// cut off once the bring-up gives up, and powered on again for another
// bring-up. With the board, a module that stays unlisted through every
// power-on is left off, the radio reported off; the user's radio on brings it
// back once it is listed. A radio off the user asks for once it is cut off
// (before it is powered on again) keeps it off: the radio on brings it back.
TEST_P(UnlistedModuleE2ETest, ABringUpThatMeetsAModuleNotYetListedComesUpOnceItIs) {
  const UnlistedCase& c = GetParam();
  m_beforeBoot = [] {
    mod::HoldListing(true);
    // The bring-up that finds no module listed shuts the module's library
    // down: it is held there.
    ASSERT_TRUE(orlo::HoldCallerAfterNext("QCWWANDisconnect"));
    orlo::ClearCalls();
  };
  ASSERT_NO_FATAL_FAILURE(Boot(ChangesFor(c.handset), false));
  m_beforeBoot = nullptr;
  ASSERT_TRUE(orlo::WaitForHeldCaller(60000)) << "no bring-up met the unlisted module";
  // It met the module before it selected it: it never connected.
  for (const orlo::Call& call : orlo::Calls()) {
    EXPECT_NE(call.name, "QCWWANConnect") << "the bring-up selected the module";
  }
  const size_t from = m_session.Count();
  const unsigned departures = host::oemaux::Departures();
  if (c.listing == Listing::kInTime) {
    // Listed 4 s of handset time after the bring-up's first try gave up,
    // within the 5 s the handset's start gives a module that is there: until
    // then the clock goes no further.
    const uint64_t listedAt = host::clock::NowMs() + 4000;
    const auto unlisted = std::make_shared<std::atomic<bool>>(true);
    m_clock.HoldShortOf(listedAt, [unlisted] { return unlisted->load(); });
    orlo::ReleaseHeldCaller();
    const bool reached = Eventually([&] { return host::clock::NowMs() + 1 >= listedAt; });
    mod::HoldListing(false);
    *unlisted = false;
    m_clock.HoldShortOf(0, nullptr);
    ASSERT_TRUE(reached) << "the handset's clock stopped";
    ExpectUpAndInService(from, "the module listed in time did not come up");
    EXPECT_EQ(host::oemaux::Departures(), departures) << "the module was cut off";
  } else if (c.listing == Listing::kLate) {
    orlo::ReleaseHeldCaller();
    Sleep(30000);  // handset time, nobody asking
    mod::HoldListing(false);
    ExpectUpAndInService(from, "the module listed later did not come up");
  } else if (c.listing == Listing::kAfterRadioOff) {
    g_gate.HoldWhenCutOff();
    orlo::ReleaseHeldCaller();
    ASSERT_TRUE(g_gate.WaitHeld()) << "the module was not cut off";
    const size_t powerOns = BoardPowerOns();
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM)).code, static_cast<DWORD>(RIL_RESULT_OK));
    g_gate.Release();
    Sleep(60000);  // handset time, nobody asking
    EXPECT_EQ(BoardPowerOns(), powerOns) << "the module was powered on during the radio off";
    EXPECT_FALSE(host::oemaux::IsModulePowered());
    mod::HoldListing(false);
    const size_t on = m_session.Count();
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
    ExpectUpAndInService(on, "the radio on did not bring the module up");
  } else {
    const size_t powerOns = BoardPowerOns();
    orlo::ReleaseHeldCaller();
    // Every power-on's bring-up gives up: the board cuts the module off for
    // good, and the radio is reported off.
    ASSERT_TRUE(Eventually([&] {
      return BoardPowerOns() == powerOns + kPowerOnRetries && !host::oemaux::IsModulePowered();
    })) << "the module was not given up; power-ons " << BoardPowerOns() - powerOns;
    Sleep(60000);  // handset time, nobody asking
    EXPECT_EQ(BoardPowerOns(), powerOns + kPowerOnRetries) << "the module was powered on once more";
    EXPECT_FALSE(host::oemaux::IsModulePowered());
    EXPECT_EQ(WordAt(Ask(RIL_GetEquipmentState(m_ril)).blob, 12), RIL_EQSTATE_MINIMUM);
    mod::HoldListing(false);
    const size_t on = m_session.Count();
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
    ExpectUpAndInService(on, "the radio on did not bring the module up");
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachHandset, UnlistedModuleE2ETest,
    ::testing::Values(UnlistedCase{kCdmaBoard, Listing::kInTime}, UnlistedCase{kCdmaNoBoard, Listing::kInTime},
                      UnlistedCase{kGsmBoard, Listing::kInTime}, UnlistedCase{kGsmNoBoard, Listing::kInTime},
                      UnlistedCase{kCdmaBoard, Listing::kLate}, UnlistedCase{kCdmaNoBoard, Listing::kLate},
                      UnlistedCase{kGsmBoard, Listing::kLate}, UnlistedCase{kGsmNoBoard, Listing::kLate},
                      UnlistedCase{kCdmaBoard, Listing::kNotAgain}, UnlistedCase{kGsmBoard, Listing::kNotAgain},
                      UnlistedCase{kCdmaBoard, Listing::kAfterRadioOff},
                      UnlistedCase{kGsmBoard, Listing::kAfterRadioOff}),
    [](const ::testing::TestParamInfo<UnlistedCase>& info) {
      const char* when = info.param.listing == Listing::kInTime     ? "ListedInTime"
                         : info.param.listing == Listing::kLate       ? "ListedLate"
                         : info.param.listing == Listing::kNotAgain   ? "NotListedAgain"
                                                                      : "ListedAfterTheRadioOff";
      return std::string(info.param.handset.name) + when;
    });

// ---- A request made as a bring-up that came up ends.

class InitRequestE2ETest : public BringUpRetryE2ETest, public ::testing::WithParamInterface<Handset> {};
void PrintTo(const Handset& h, std::ostream* os) { *os << h.name; }

// A bring-up has brought the session up and its thread has not yet looked for
// requests made meanwhile (it is held there). A program switches the module to
// low power: the driver hears the power go (the session stays open, its ready
// state cleared); the program switches it back online: the driver's request
// for a bring-up finds the thread still there ("Already had an InitThreadProc
// running") and relies on it. Let go, that thread brings the session up
// again, as the session is not up once its ready state is cleared.
TEST_P(InitRequestE2ETest, ARequestMadeAfterAPowerOffReportAsABringUpEndsBringsTheSessionBack) {
  const Handset& handset = GetParam();
  // The bring-up's last question to the module: its waiting messages.
  m_beforeBoot = [] { ASSERT_TRUE(orlo::HoldCallerAfterNext("GetWaitingMsgInfo")); };
  ASSERT_NO_FATAL_FAILURE(Boot(ChangesFor(handset), false));
  m_beforeBoot = nullptr;
  ASSERT_TRUE(orlo::WaitForHeldCaller(60000)) << "the bring-up did not ask for the waiting messages";
  const std::vector<orlo::Call> asked = orlo::CallsTo("GetWaitingMsgInfo");
  ASSERT_FALSE(asked.empty());
  g_gate.HoldThread(asked.back().threadId);
  orlo::ReleaseHeldCaller();
  ASSERT_TRUE(g_gate.WaitHeld()) << "the bring-up's thread did not come to its look at the requests";
  size_t from = 0;
  ASSERT_TRUE(m_session.NextState(&from, IsUp)) << "the session did not come up";
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &from)) << "the bring-up did not finish";

  from = m_session.Count();
  const size_t reliedBefore = e2e::LogLinesWith(u"Already had an InitThreadProc running");
  ASSERT_EQ(QCWWANConnect(), 0u);
  ASSERT_EQ(SetPower(orlo::kPowerLowPower), 0u);
  size_t gone = from;
  ASSERT_TRUE(m_session.NextState(&gone, [](const RILEQUIPMENTSTATE& s) { return !IsUp(s); }))
      << "the driver did not hear the module go";
  ASSERT_EQ(SetPower(orlo::kPowerOnline), 0u);
  EXPECT_EQ(QCWWANDisconnect(), 0u);
  // The driver's request for a bring-up met the thread held: a thread started
  // for it relied on that one and ended.
  const auto until = std::chrono::steady_clock::now() + ProxySession::kPatience;
  bool relied = false;
  while (!relied && std::chrono::steady_clock::now() < until) {
    relied = e2e::LogLinesWith(u"Already had an InitThreadProc running") > reliedBefore;
    if (!relied) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  g_gate.Release();
  ASSERT_TRUE(relied) << "the driver asked for no bring-up";
  ExpectUpAndInService(gone, "the session did not come back");
}

INSTANTIATE_TEST_SUITE_P(EachHandset, InitRequestE2ETest,
                         ::testing::Values(kCdmaBoard, kCdmaNoBoard, kGsmBoard, kGsmNoBoard),
                         [](const ::testing::TestParamInfo<Handset>& info) { return std::string(info.param.name); });

}  // namespace
