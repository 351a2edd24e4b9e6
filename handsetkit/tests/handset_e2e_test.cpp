// End to end on the whole handset of the repository's configuration (the
// radio driver with its board, the module on the USB bus), its clock moved by
// hand: saves of handsetkit's packet-data profile, MSL and OTKSL pages while
// the module restarts. A save pressed while the module is away is refused as
// such, with the page showing what the module held; once it is back the page
// shows what it holds, and the save made again is saved. A save the module
// restarts right after (the restart a previous save's reset asked for) is read
// back once the module is back.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <host/clock.h>
#include <host/orloapi.h>
#include <host/process.h>
#include <host/screen.h>
#include <host/window.h>
#include <windows.h>

#include "arbitrator.h"
#include "handsetkit.h"
#include "kw_ril_control.h"
#include "kw_rilapi.h"
#include "module_restart.h"
#include "otksl_page.h"
#include "pageindex.h"
#include "spcgate.h"
#include "whole_handset.h"

namespace orlo = host::orloapi;
namespace screen = host::screen;

namespace {

constexpr int kList = 57666;
constexpr UINT kCmdDone = 701;
constexpr UINT kCmdExit = 303;
constexpr UINT kCmdSave = 771;
constexpr UINT kCmdSaveProfile = 823;
// Controls: the profile page's NAI, home address and active profile, the MSL
// and OTKSL pages' MDN and MIN.
constexpr int kProfileNai = 865;
constexpr int kProfileHomeAddress = 880;
constexpr int kActiveProfile = 892;
constexpr int kProfileList = 868;
constexpr int kMslMdn = 842;
constexpr int kMslMin = 843;
constexpr int kOtkslMdn = 885;
constexpr int kOtkslMin = 886;
// The profile page's HA shared secret and its hex box; the MSL page's access
// overload class and slot cycle index lists.
constexpr int kProfileHaSecret = 872;
constexpr int kHexBox = 924;
constexpr int kMslAccolc = 897;
constexpr int kMslSlotCycle = 899;
// A guard against a hang only: every wait below ends on what it waits for.
constexpr uint32_t kGuardMs = 60000;

// What the module holds that a page shows and a case changes: the MDN, the
// MIN, the access overload class, the slot cycle index, or the NAI, home
// address or HA shared secret of Mobile IP profile 1.
enum class Held { kMdn, kMin, kAccolc, kSlotCycle, kProfileNai, kProfileHomeAddress, kProfileHaSecret };

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// The module's value as its page shows it (the home address dotted).
std::u16string ModuleHolds(Held held) {
  switch (held) {
    case Held::kMdn:
      return Wide(orlo::Config().mdn);
    case Held::kMin:
      return Wide(orlo::Config().min);
    case Held::kAccolc:
      return Wide(std::to_string(orlo::Cdma().accolc));
    case Held::kSlotCycle:
      return Wide(std::to_string(orlo::Cdma().parameters.slotCycleIndex));
    case Held::kProfileHaSecret:
      return Wide(orlo::ProvisioningState().profiles[1].mnHaSecret);
    case Held::kProfileNai:
      return Wide(orlo::ProvisioningState().profiles[1].nai);
    case Held::kProfileHomeAddress: {
      const auto address = static_cast<uint32_t>(orlo::ProvisioningState().profiles[1].homeAddress);
      return Wide(std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
                  std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF));
    }
  }
  return {};
}
// The MDN or the profile's NAI.
void ModuleTakes(Held held, const std::u16string& value) {
  if (held == Held::kMdn) {
    orlo::ModuleConfig config = orlo::Config();
    config.mdn = Narrow(value);
    orlo::Configure(config);
  } else {
    orlo::Provisioning provisioning = orlo::ProvisioningState();
    provisioning.profiles[1].nai = Narrow(value);
    orlo::SetProvisioning(provisioning);
  }
}

// The handset's clock stands still for as long as it lives: it runs at a
// crawl, and the pump's moves of the clock by hand do nothing until it is
// back in their hands. What a program does meanwhile waits for nothing of
// the clock.
class StillClock {
 public:
  StillClock() : m_startMs(host::clock::NowMs()) { host::clock::SetScaled(1e-6); }
  ~StillClock() { host::clock::SetManual(); }
  StillClock(const StillClock&) = delete;
  StillClock& operator=(const StillClock&) = delete;
  uint64_t ElapsedMs() const { return host::clock::NowMs() - m_startMs; }

 private:
  const uint64_t m_startMs;
};

// What a field shows: an edit's text, a list's current row.
std::u16string Shows(const screen::Window& field) {
  if (field.ClassName() != u"ComboBox") return field.Text();
  const int row = field.Selection();
  const std::vector<std::u16string> rows = field.Items();
  return row >= 0 && static_cast<size_t>(row) < rows.size() ? rows[static_cast<size_t>(row)] : u"";
}

// How a save ended: the one message it told, and what the page showed in the
// field while the message was on screen.
struct Told {
  std::u16string text;
  std::u16string shown;
};

class SavesOnTheHandset : public e2e::WholeHandsetTest {
 public:
  // The pages, each opened as its user opens it.
  screen::Window OpenProfilePage() { return OpenRow(7, u"Packet Data Profile"); }
  screen::Window OpenMslPage() { return OpenRow(5, u"MSL"); }
  // The OTKSL page (otksl_page.h), its code typed into the SPC dialog.
  screen::Window OpenOtkslPage() {
    m_pageThread = std::thread(hktest::RunOtkslPage);
    EnterSpc();
    return screen::WaitForWindow(u"OTKSL");
  }

 protected:
  void Boot() {
    host::process::Reset();
    commonkit::rilcontrol::ResetClients();
    ASSERT_NO_FATAL_FAILURE(BootHandset());
    // Mobile IP profile 1 is the active one.
    orlo::Provisioning provisioning = orlo::ProvisioningState();
    provisioning.activeMobileIPProfile = 1;
    for (size_t i = 0; i < orlo::kMobileIPProfiles; ++i) provisioning.profiles[i].nai = "p" + std::to_string(i) + "@carrier";
    orlo::SetProvisioning(provisioning);
  }
  void TearDown() override {
    // A box a failed expectation left open is answered, and the page left.
    while (host::window::AnswerMessageBox(IDOK)) host::window::WaitForOpenMessageBoxes(0, 1000);
    host::window::ResetMessageBoxes();
    Leave();
    // The test's own commonkit session (the OTKSL page's, the waits') ends with this handset.
    commonkit::rilcontrol::ResetClients();
    WholeHandsetTest::TearDown();
  }

  // handsetkit started with ##MAPLE, a row of its list opened with the
  // module's code.
  screen::Window OpenRow(int row, std::u16string_view title) {
    std::u16string line = u"##MAPLE";
    EXPECT_TRUE(CreateProcessW(u"handsetkit.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &m_program));
    m_main = screen::WaitForWindow(u"HandsetKit");
    EXPECT_TRUE(screen::WaitFor([&] { return m_main[kList].Items().size() > static_cast<size_t>(row); }));
    EXPECT_TRUE(m_main[kList].Open(row));
    EnterSpc();
    return screen::WaitForWindow(title);
  }
  static void EnterSpc() {
    screen::Window gate = screen::WaitForWindow(u"Service Programming Code");
    EXPECT_TRUE(gate[1036].Replace(u"000000"));
    EXPECT_TRUE(gate.Command(kCmdDone));
  }
  // The page and the program left through their menus (the OTKSL page: its
  // Exit, when it is still on screen).
  void Leave() {
    if (m_pageThread.joinable()) {
      screen::Window page = screen::Find(u"OTKSL");
      if (page) {
        EXPECT_TRUE(page.Command(kCmdExit));
      }
      m_pageThread.join();
    }
    if (m_program.hProcess == nullptr) return;
    for (const char16_t* title : {u"Packet Data Profile", u"MSL"}) {
      screen::Window page = screen::Find(title);
      if (page && page.Command(kCmdDone)) {
        EXPECT_TRUE(screen::WaitUntilGone(page));
      }
    }
    if (!m_main.Command(kCmdExit)) PostThreadMessageW(m_program.dwThreadId, WM_QUIT, 0, 0);
    EXPECT_EQ(WaitForSingleObject(m_program.hProcess, kGuardMs), WAIT_OBJECT_0);
    CloseHandle(m_program.hProcess);
    CloseHandle(m_program.hThread);
    m_program = PROCESS_INFORMATION{};
  }

  // The module restarts (a reset, as any program asks for) and is held in its
  // restart: off the bus, the driver having heard it go.
  void HoldTheModuleInItsRestart() {
    orlo::HoldRestarts(true);
    size_t from = m_session.Count();
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_UNKNOWN)).code, static_cast<DWORD>(RIL_RESULT_OK));
    ASSERT_TRUE(screen::WaitFor([] { return !orlo::IsPresent(); }, kGuardMs)) << "the module did not leave";
    ASSERT_TRUE(m_session.NextState(&from, [](const RILEQUIPMENTSTATE& s) { return !e2e::IsUp(s); }))
        << "the driver did not hear the module go";
  }

  // Save pressed with the message boxes held: the one box the save opens,
  // and the field as the page shows it while the box is on screen. `meanwhile`
  // runs with the box on screen, before it is answered.
  Told Save(const screen::Window& page, UINT command, int field, const std::function<void()>& meanwhile = {}) {
    host::window::ResetMessageBoxes();
    host::window::HoldMessageBoxes(true);
    // Each of the save's requests waits RILAPI_WAIT_UNIT_MS of handset time
    // for the driver's answer, which comes in real time: until the save
    // tells its outcome the pump moves the clock through the save's own
    // pauses but not as far as that, so that an answer a loaded machine keeps
    // waiting for the CPU is not taken for the driver's silence.
    m_clock.HoldShortOf(host::clock::NowMs() + RILAPI_WAIT_UNIT_MS, [] { return true; });
    // The save may take longer than an action's patience (it waits for the
    // module): what it ends with is its message.
    page.Command(command);
    Told told;
    const bool opened = host::window::WaitForOpenMessageBoxes(1, kGuardMs);
    m_clock.HoldShortOf(0, nullptr);
    if (!opened) {
      ADD_FAILURE() << "the save told nothing";
      return told;
    }
    told.shown = Shows(page[field]);
    if (meanwhile) meanwhile();
    EXPECT_TRUE(host::window::AnswerMessageBox(IDOK));
    EXPECT_TRUE(screen::WaitFor([] { return host::window::MessageBoxLog().size() == 1; }, kGuardMs));
    const auto boxes = host::window::MessageBoxLog();
    if (!boxes.empty()) told.text = boxes[0].text;
    host::window::ResetMessageBoxes();
    return told;
  }

  // Save pressed where the save's last write restarts the module (made to
  // with RestartAfterNext), with the message boxes held: the one box the save
  // opens, and the field as the page shows it while the box is on screen.
  // The clock is held short of the save's requests' time-out (as in Save)
  // only while those requests are out: the restart is held until the module
  // has left and the page waits for it (or has told the save, when it read
  // the module back before it left). The module's return takes the
  // driver's waits in handset time, and the page reads again on a timer
  // meanwhile: a clock held past that point could stand still before the
  // module is back. From there on every wait of the page ends on a running
  // clock (a read that times out is made again); the test waits for the
  // save's message.
  Told SaveAcrossTheRestart(const screen::Window& page, UINT command, int field) {
    orlo::HoldRestarts(true);
    host::window::ResetMessageBoxes();
    host::window::HoldMessageBoxes(true);
    m_clock.HoldShortOf(host::clock::NowMs() + RILAPI_WAIT_UNIT_MS, [] { return true; });
    page.Command(command);
    const bool left = screen::WaitFor([] { return !orlo::IsPresent(); }, kGuardMs);
    const bool waiting = left && screen::WaitFor(
                                     [&] {
                                       return host::window::WaitForOpenMessageBoxes(1, 0) ||
                                              host::window::WaitForIdle(page.Handle(), 0);
                                     },
                                     kGuardMs);
    m_clock.HoldShortOf(0, nullptr);
    orlo::HoldRestarts(false);
    Told told;
    if (!left || !waiting) {
      ADD_FAILURE() << (left ? "the page does not wait for the module" : "the save's write did not restart the module");
      return told;
    }
    if (!host::window::WaitForOpenMessageBoxes(1, kGuardMs)) {
      ADD_FAILURE() << "the save told nothing";
      return told;
    }
    told.shown = Shows(page[field]);
    EXPECT_TRUE(host::window::AnswerMessageBox(IDOK));
    EXPECT_TRUE(screen::WaitFor([] { return host::window::MessageBoxLog().size() == 1; }, kGuardMs));
    const auto boxes = host::window::MessageBoxLog();
    if (!boxes.empty()) told.text = boxes[0].text;
    host::window::ResetMessageBoxes();
    return told;
  }

  hktest::FakeArbitrator m_arbitrator{hktest::FakeArbitrator::Answer::Grant};
  PROCESS_INFORMATION m_program = {};
  screen::Window m_main;
  std::thread m_pageThread;
};

// Each page: a save pressed while the module is held in its restart sends
// nothing and says the module is restarting, the page showing what the module
// held rather than what was typed; the module comes back holding another value
// (another program wrote it before the restart), which the page then shows;
// the save made again is saved and reaches the module. The OTKSL page ends
// the program after that save, not after the refused one.
TEST_F(SavesOnTheHandset, ASaveDuringTheModulesRestartSaysSoAndThePageShowsWhatTheModuleHolds) {
  const struct {
    const char* name;
    screen::Window (SavesOnTheHandset::*open)();
    UINT save;
    int field;
    Held held;
    const char16_t* before;  // what the module holds when the page opens
    const char16_t* after;   // and once it is back
    const char16_t* typed;
    const char16_t* refused;
    const char16_t* saved;
    bool endsProgram;
  } cases[] = {
      {"packet-data profile page", &SavesOnTheHandset::OpenProfilePage, kCmdSaveProfile, kProfileNai,
       Held::kProfileNai, u"p1@carrier", u"later@carrier", u"typed@carrier",
       u"Profile 1 was not saved: the module is restarting; try the save again.", u"Profile 1 was saved.", false},
      {"MSL page", &SavesOnTheHandset::OpenMslPage, kCmdSave, kMslMdn, Held::kMdn, u"8585550100", u"8585550111",
       u"6195550100", u"The provisioning values were not saved: the module is restarting; try the save again.",
       u"The provisioning values were saved.", false},
      {"OTKSL page", &SavesOnTheHandset::OpenOtkslPage, kCmdSave, kOtkslMdn, Held::kMdn, u"8585550100",
       u"8585550111", u"6195550100",
       u"The provisioning values were not saved: the module is restarting; try the save again.",
       u"The provisioning values were saved.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Boot());
    screen::Window page = (this->*c.open)();
    ASSERT_TRUE(page);
    ASSERT_EQ(page[c.field].Text(), c.before);
    ASSERT_TRUE(page[c.field].Replace(c.typed));

    ASSERT_NO_FATAL_FAILURE(HoldTheModuleInItsRestart());
    ModuleTakes(c.held, c.after);
    const Told refused = Save(page, c.save, c.field, [] { orlo::HoldRestarts(false); });
    EXPECT_EQ(refused.text, c.refused);
    EXPECT_EQ(refused.shown, c.before) << "the page shows what the module held, not what was typed";
    EXPECT_EQ(ModuleHolds(c.held), c.after) << "nothing was sent";
    ASSERT_TRUE(page.Exists()) << "the page stays for the save to be made again";
    EXPECT_TRUE(screen::WaitFor([&] { return page[c.field].Text() == c.after; }, kGuardMs))
        << "the page shows " << Narrow(page[c.field].Text());

    ASSERT_TRUE(page[c.field].Replace(c.typed));
    const Told saved = Save(page, c.save, c.field);
    EXPECT_EQ(saved.text, c.saved);
    EXPECT_EQ(saved.shown, c.typed);
    EXPECT_EQ(ModuleHolds(c.held), c.typed);
    if (c.endsProgram) {
      EXPECT_TRUE(screen::WaitUntilGone(page));
    }
    Leave();
    TearDown();
  }
}

// The module restarts right after it has taken a profile save's last write
// (as it did when the save landed just before the restart that the previous
// save's reset had asked for): the page reads the profile back once the module
// is back, says it was saved, and shows it.
TEST_F(SavesOnTheHandset, AProfileSaveTheModuleRestartsAfterIsReadBackOnceItIsBack) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  screen::Window page = OpenProfilePage();
  ASSERT_TRUE(page);
  ASSERT_EQ(page[kProfileNai].Text(), u"p1@carrier");
  ASSERT_TRUE(page[kProfileNai].Replace(u"typed@carrier"));
  ASSERT_TRUE(orlo::RestartAfterNext("SetActiveMobileIPProfile"));
  const size_t from = m_session.Count();
  const Told told = SaveAcrossTheRestart(page, kCmdSaveProfile, kProfileNai);
  EXPECT_EQ(told.text, u"Profile 1 was saved.");
  EXPECT_EQ(told.shown, u"typed@carrier");
  EXPECT_EQ(page[kActiveProfile].Text(), u"1");
  EXPECT_EQ(orlo::ProvisioningState().profiles[1].nai, "typed@carrier");
  // The restart under the save, then the one the page's reset asks for.
  hktest::WaitForTheModuleBack(m_session, from);
}

// What the user chooses while the page waits for the module (a save refused
// while the module was held in its restart) stays once the module is back:
// a text typed in a field, a shared secret typed and then shown in hex (once,
// or on and off) or typed in hex, a row picked in a list. Each page shows what
// the module holds in the fields not chosen (the value another program wrote
// before the restart), keeps the user's choice, and the save made then sends
// it: the module holds it, or the page says the module keeps its own (the
// slot cycle index, which the module cannot store). The OTKSL page ends the
// program after the save.
TEST_F(SavesOnTheHandset, WhatIsChosenWhileThePageWaitsForTheModuleStaysOnceItIsBack) {
  // How the user chooses the value: types it, types it and then clicks the
  // hex box once or twice, clicks the hex box and types the value's hex, or
  // picks it in a list.
  enum class Choice { kType, kTypeThenHex, kTypeThenHexOnAndOff, kTypeInHex, kPick };
  const char16_t* const profileRefused = u"Profile 1 was not saved: the module is restarting; try the save again.";
  const char16_t* const provisionRefused =
      u"The provisioning values were not saved: the module is restarting; try the save again.";
  const struct {
    const char* name;
    screen::Window (SavesOnTheHandset::*open)();
    UINT save;
    int shownField;  // not chosen: shows what the module holds once it is back
    Held shown;
    const char16_t* before;  // what the module holds in it when the page opens
    const char16_t* after;   // and once it is back
    int chosenField;         // chosen while the page waits
    Held chosen;
    Choice choice;
    const char16_t* value;  // the value chosen, which the save sends
    const char16_t* typed = nullptr;  // what is typed for it, when not the value
    // What the field shows once the save has been told, when not the value
    // (the secrets are never shown, a value the module cannot store is not
    // what it holds).
    const char16_t* shownAfterSave = nullptr;
    // What the module holds in it after the save, when not the value: the
    // module cannot store the slot cycle index, and the page says so.
    const char16_t* heldAfterSave = nullptr;
    const char16_t* refused;
    const char16_t* saved;
    bool endsProgram = false;
    bool refusedAtSave = false;  // the save made then is refused by the page: nothing is sent
  } pages[] = {
      {.name = "packet-data profile page", .open = &SavesOnTheHandset::OpenProfilePage, .save = kCmdSaveProfile,
       .shownField = kProfileNai, .shown = Held::kProfileNai, .before = u"p1@carrier", .after = u"later@carrier",
       .chosenField = kProfileHomeAddress, .chosen = Held::kProfileHomeAddress, .choice = Choice::kType,
       .value = u"10.7.7.7", .refused = profileRefused, .saved = u"Profile 1 was saved."},
      {.name = "profile page, HA secret shown in hex", .open = &SavesOnTheHandset::OpenProfilePage,
       .save = kCmdSaveProfile, .shownField = kProfileNai, .shown = Held::kProfileNai, .before = u"p1@carrier",
       .after = u"later@carrier", .chosenField = kProfileHaSecret, .chosen = Held::kProfileHaSecret,
       .choice = Choice::kTypeThenHex, .value = u"haSecret1", .shownAfterSave = u"****************",
       .refused = profileRefused, .saved = u"Profile 1 was saved."},
      {.name = "profile page, HA secret shown in hex and back", .open = &SavesOnTheHandset::OpenProfilePage,
       .save = kCmdSaveProfile, .shownField = kProfileNai, .shown = Held::kProfileNai, .before = u"p1@carrier",
       .after = u"later@carrier", .chosenField = kProfileHaSecret, .chosen = Held::kProfileHaSecret,
       .choice = Choice::kTypeThenHexOnAndOff, .value = u"haSecret1", .shownAfterSave = u"****************",
       .refused = profileRefused, .saved = u"Profile 1 was saved."},
      {.name = "profile page, HA secret typed in hex", .open = &SavesOnTheHandset::OpenProfilePage,
       .save = kCmdSaveProfile, .shownField = kProfileNai, .shown = Held::kProfileNai, .before = u"p1@carrier",
       .after = u"later@carrier", .chosenField = kProfileHaSecret, .chosen = Held::kProfileHaSecret,
       .choice = Choice::kTypeInHex, .value = u"haSecret1", .typed = u"686153656372657431",
       .shownAfterSave = u"****************", .refused = profileRefused, .saved = u"Profile 1 was saved."},
      // Hex that is not whole hex stays as typed, in hex view, and is not sent.
      {.name = "profile page, HA secret typed in hex, not whole hex", .open = &SavesOnTheHandset::OpenProfilePage,
       .save = kCmdSaveProfile, .shownField = kProfileNai, .shown = Held::kProfileNai, .before = u"p1@carrier",
       .after = u"later@carrier", .chosenField = kProfileHaSecret, .chosen = Held::kProfileHaSecret,
       .choice = Choice::kTypeInHex, .value = u"6861736563726574z", .typed = u"6861736563726574z",
       .heldAfterSave = u"",
       .refused = profileRefused, .saved = u"The HA secret must be whole hexadecimal pairs. Nothing was saved.",
       .refusedAtSave = true},
      {.name = "MSL page", .open = &SavesOnTheHandset::OpenMslPage, .save = kCmdSave, .shownField = kMslMdn,
       .shown = Held::kMdn, .before = u"8585550100", .after = u"8585550111", .chosenField = kMslMin,
       .chosen = Held::kMin, .choice = Choice::kType, .value = u"6195550123", .refused = provisionRefused,
       .saved = u"The provisioning values were saved."},
      {.name = "MSL page, access overload class", .open = &SavesOnTheHandset::OpenMslPage, .save = kCmdSave,
       .shownField = kMslMdn, .shown = Held::kMdn, .before = u"8585550100", .after = u"8585550111",
       .chosenField = kMslAccolc, .chosen = Held::kAccolc, .choice = Choice::kPick, .value = u"7",
       .refused = provisionRefused, .saved = u"The provisioning values were saved."},
      {.name = "MSL page, slot cycle index", .open = &SavesOnTheHandset::OpenMslPage, .save = kCmdSave,
       .shownField = kMslMdn, .shown = Held::kMdn, .before = u"8585550100", .after = u"8585550111",
       .chosenField = kMslSlotCycle, .chosen = Held::kSlotCycle, .choice = Choice::kPick, .value = u"5",
       .shownAfterSave = u"2", .heldAfterSave = u"2", .refused = provisionRefused,
       .saved = u"The provisioning values were not all saved: the module keeps its own slot cycle index."},
      {.name = "OTKSL page", .open = &SavesOnTheHandset::OpenOtkslPage, .save = kCmdSave, .shownField = kOtkslMdn,
       .shown = Held::kMdn, .before = u"8585550100", .after = u"8585550111", .chosenField = kOtkslMin,
       .chosen = Held::kMin, .choice = Choice::kType, .value = u"6195550123", .refused = provisionRefused,
       .saved = u"The provisioning values were saved.", .endsProgram = true},
  };
  for (const auto& c : pages) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Boot());
    screen::Window page = (this->*c.open)();
    ASSERT_TRUE(page);
    ASSERT_EQ(page[c.shownField].Text(), c.before);
    ASSERT_NE(ModuleHolds(c.chosen), c.value);
    ASSERT_NO_FATAL_FAILURE(HoldTheModuleInItsRestart());
    ModuleTakes(c.shown, c.after);
    const Told refused = Save(page, c.save, c.shownField);
    EXPECT_EQ(refused.text, c.refused);
    const screen::Window field = page[c.chosenField];
    switch (c.choice) {
      case Choice::kType:
        ASSERT_TRUE(field.Replace(c.value));
        break;
      case Choice::kTypeThenHex:
        ASSERT_TRUE(field.Replace(c.value));
        ASSERT_TRUE(page[kHexBox].Click());
        break;
      case Choice::kTypeThenHexOnAndOff:
        ASSERT_TRUE(field.Replace(c.value));
        ASSERT_TRUE(page[kHexBox].Click());
        ASSERT_TRUE(page[kHexBox].Click());
        break;
      case Choice::kTypeInHex:
        ASSERT_TRUE(page[kHexBox].Click());
        ASSERT_TRUE(field.Replace(c.typed));
        break;
      case Choice::kPick:
        ASSERT_TRUE(field.Pick(c.value));
        break;
    }

    orlo::HoldRestarts(false);
    EXPECT_TRUE(screen::WaitFor([&] { return page[c.shownField].Text() == c.after; }, kGuardMs))
        << "the page shows " << Narrow(page[c.shownField].Text());
    // The page has shown the module's record whole once its thread is back in
    // its loop: a text read from this thread meanwhile may come from the
    // middle of the handler that puts the record on show.
    EXPECT_TRUE(host::window::WaitForIdle(page.Handle())) << "the page did not settle";
    // A secret shows as text again: the page shows it in hex only until it
    // shows what it read.
    EXPECT_EQ(Shows(field), c.value) << "what the module held replaced the user's choice";
    const size_t from = m_session.Count();
    const Told saved = Save(page, c.save, c.chosenField);
    EXPECT_EQ(saved.text, c.saved);
    EXPECT_EQ(saved.shown, c.shownAfterSave != nullptr ? c.shownAfterSave : c.value);
    EXPECT_EQ(ModuleHolds(c.chosen), c.heldAfterSave != nullptr ? c.heldAfterSave : c.value);
    EXPECT_EQ(ModuleHolds(c.shown), c.after);
    if (c.endsProgram) {
      EXPECT_TRUE(screen::WaitUntilGone(page, kGuardMs));
    }
    // The profile page's reset after the save.
    if (c.shown == Held::kProfileNai && !c.refusedAtSave) hktest::WaitForTheModuleBack(m_session, from);
    Leave();
    TearDown();
  }
}

// A row the page selects itself, to show what the module holds, is no pick of
// the user's. The MSL page's access overload class and slot cycle index are
// picked and saved (the module keeps its own slot cycle index); another
// program changes both, and the MDN; the page reads again once the module is
// back from a restart: the lists show the module's new values, and a save
// with no new pick sends them as the module holds them.
TEST_F(SavesOnTheHandset, ListsTheUserPickedAndSavedShowTheModulesValuesWhenReadAgain) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  screen::Window page = OpenMslPage();
  ASSERT_TRUE(page);
  ASSERT_EQ(page[kMslMdn].Text(), u"8585550100");
  ASSERT_TRUE(page[kMslAccolc].Pick(u"7"));
  ASSERT_TRUE(page[kMslSlotCycle].Pick(u"5"));
  const size_t from = m_session.Count();
  const Told picked = Save(page, kCmdSave, kMslAccolc);
  EXPECT_EQ(picked.text, u"The provisioning values were not all saved: the module keeps its own slot cycle index.");
  EXPECT_EQ(ModuleHolds(Held::kAccolc), u"7");
  EXPECT_EQ(ModuleHolds(Held::kSlotCycle), u"2");
  EXPECT_EQ(Shows(page[kMslAccolc]), u"7");
  EXPECT_EQ(Shows(page[kMslSlotCycle]), u"2");
  // The module restarts after the save's commit.
  hktest::WaitForTheModuleBack(m_session, from);

  // Another program changes them; then the module restarts.
  orlo::CdmaSubscription cdma = orlo::Cdma();
  cdma.accolc = 3;
  cdma.parameters.slotCycleIndex = 1;
  orlo::SetCdma(cdma);
  ModuleTakes(Held::kMdn, u"8585550111");
  ASSERT_NO_FATAL_FAILURE(HoldTheModuleInItsRestart());
  // A save pressed meanwhile is refused, and the page reads again once the
  // module is back.
  const Told refused = Save(page, kCmdSave, kMslMdn, [] { orlo::HoldRestarts(false); });
  EXPECT_EQ(refused.text, u"The provisioning values were not saved: the module is restarting; try the save again.");
  EXPECT_TRUE(screen::WaitFor([&] { return page[kMslMdn].Text() == u"8585550111"; }, kGuardMs))
      << "the page shows " << Narrow(page[kMslMdn].Text());
  EXPECT_TRUE(host::window::WaitForIdle(page.Handle())) << "the page did not settle";
  EXPECT_EQ(Shows(page[kMslAccolc]), u"3") << "the page kept a row it selected itself as the user's pick";
  EXPECT_EQ(Shows(page[kMslSlotCycle]), u"1") << "the page kept a row it selected itself as the user's pick";

  const Told saved = Save(page, kCmdSave, kMslAccolc);
  EXPECT_EQ(saved.text, u"The provisioning values were saved.");
  EXPECT_EQ(ModuleHolds(Held::kAccolc), u"3");
  EXPECT_EQ(ModuleHolds(Held::kSlotCycle), u"1");
  EXPECT_EQ(ModuleHolds(Held::kMdn), u"8585550111");
  Leave();
}

// A save the module restarts under right after its last write (held in its
// restart): the save's outcome waits for the module, and Save stays greyed
// meanwhile, also when the user edits a field (a second save would be sent
// over the first before the user has been told how it went); on carrier index
// 1, where the OTKSL page's Save follows its fields, too. Once the module is
// back the page says how the save went, and a page that stays keeps what was
// typed meanwhile.
TEST_F(SavesOnTheHandset, SaveStaysGreyedWhileASavesOutcomeWaitsForTheModule) {
  const struct {
    const char* name;
    screen::Window (SavesOnTheHandset::*open)();
    UINT save;
    int field;
    Held held;
    const char16_t* typed;
    const char16_t* edited;
    const char* lastWrite;  // the module's function that takes the save's last write
    // A call of the module's that comes between the save's writes, when the
    // function of the last one takes an earlier write too: the restart is
    // armed once the module has answered it (its caller held meanwhile).
    const char* beforeLastWrite = nullptr;
    const char16_t* saved;
    const char16_t* carrier = nullptr;  // "CarrierSuffix" of the handset's carrier, when set
    bool endsProgram = false;
    // The profile the user picks while the outcome waits, instead of editing
    // a field, and what the page tells of it (the module away).
    const char16_t* pick = nullptr;
    const char16_t* pickTold = nullptr;
  } cases[] = {
      {.name = "MSL page", .open = &SavesOnTheHandset::OpenMslPage, .save = kCmdSave, .field = kMslMdn,
       .held = Held::kMdn, .typed = u"6195550100", .edited = u"6195550101", .lastWrite = "ActivateManual",
       .saved = u"The provisioning values were saved."},
      // The OTKSL save writes the MDN, reads the MIN records and writes them.
      {.name = "OTKSL page", .open = &SavesOnTheHandset::OpenOtkslPage, .save = kCmdSave, .field = kOtkslMdn,
       .held = Held::kMdn, .typed = u"6195550100", .edited = u"6195550101",
       .lastWrite = "Set3Gpp2SubscriptionInfo", .beforeLastWrite = "Get3Gpp2SubscriptionInfo",
       .saved = u"The provisioning values were saved.", .endsProgram = true},
      {.name = "OTKSL page, carrier index 1", .open = &SavesOnTheHandset::OpenOtkslPage, .save = kCmdSave,
       .field = kOtkslMdn, .held = Held::kMdn, .typed = u"6195550100", .edited = u"6195550101",
       .lastWrite = "Set3Gpp2SubscriptionInfo", .beforeLastWrite = "Get3Gpp2SubscriptionInfo",
       .saved = u"The provisioning values were saved.", .carrier = u"PLR", .endsProgram = true},
      {.name = "packet-data profile page", .open = &SavesOnTheHandset::OpenProfilePage, .save = kCmdSaveProfile,
       .field = kProfileNai, .held = Held::kProfileNai, .typed = u"typed@carrier", .edited = u"edited@carrier",
       .lastWrite = "SetActiveMobileIPProfile", .saved = u"Profile 1 was saved."},
      {.name = "packet-data profile page, another profile picked", .open = &SavesOnTheHandset::OpenProfilePage,
       .save = kCmdSaveProfile, .field = kProfileNai, .held = Held::kProfileNai, .typed = u"typed@carrier",
       .lastWrite = "SetActiveMobileIPProfile", .saved = u"Profile 1 was saved.", .pick = u"3",
       .pickTold = u"Profile 3 could not be read: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Boot());
    if (c.carrier != nullptr) {
      ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"", u"CarrierSuffix", c.carrier), 0);
    }
    screen::Window page = (this->*c.open)();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page[c.field].Replace(c.typed));
    orlo::HoldRestarts(true);
    if (c.beforeLastWrite == nullptr) {
      ASSERT_TRUE(orlo::RestartAfterNext(c.lastWrite));
    } else {
      ASSERT_TRUE(orlo::HoldCallerAfterNext(c.beforeLastWrite));
    }
    host::window::ResetMessageBoxes();
    host::window::HoldMessageBoxes(true);
    size_t from = m_session.Count();
    if (c.beforeLastWrite == nullptr) {
      EXPECT_TRUE(page.Command(c.save));
    } else {
      // The page's thread waits in the save's write meanwhile: Save is
      // pressed from a thread of its own.
      std::thread press([&] { EXPECT_TRUE(page.Command(c.save)); });
      const bool held = orlo::WaitForHeldCaller(kGuardMs);
      if (held) {
        EXPECT_TRUE(orlo::RestartAfterNext(c.lastWrite));
      }
      orlo::ReleaseHeldCaller();
      press.join();
      ASSERT_TRUE(held) << "the save did not reach " << c.beforeLastWrite;
    }
    ASSERT_TRUE(screen::WaitFor([] { return !orlo::IsPresent(); }, kGuardMs)) << "the module did not restart";
    ASSERT_TRUE(host::window::WaitForIdle(page.Handle()));
    EXPECT_TRUE(host::window::MessageBoxLog().empty()) << "the save was told before the module was back";
    if (c.pick == nullptr) {
      ASSERT_TRUE(page[c.field].Replace(c.edited)) << "the page does not take what its user types";
    } else {
      // The pick's read meets the module away: the page says so, and the
      // save's outcome still waits.
      ASSERT_TRUE(page[kProfileList].Pick(c.pick));
      ASSERT_TRUE(host::window::WaitForOpenMessageBoxes(1, kGuardMs)) << "the pick told nothing";
      EXPECT_TRUE(host::window::AnswerMessageBox(IDOK));
      ASSERT_TRUE(screen::WaitFor([] { return host::window::MessageBoxLog().size() == 1; }, kGuardMs));
      const std::u16string told = host::window::MessageBoxLog()[0].text;
      EXPECT_EQ(told.substr(0, std::u16string(c.pickTold).size()), c.pickTold) << Narrow(told);
      ASSERT_TRUE(host::window::WaitForIdle(page.Handle()));
      host::window::ResetMessageBoxes();
      host::window::HoldMessageBoxes(true);
    }
    EXPECT_FALSE(page.Command(c.save)) << "Save can be pressed while the save's outcome is pending";

    orlo::HoldRestarts(false);
    EXPECT_TRUE(host::window::WaitForOpenMessageBoxes(1, kGuardMs)) << "the save told nothing";
    if (!c.endsProgram && c.pick == nullptr) {
      EXPECT_EQ(page[c.field].Text(), c.edited) << "the save's read-back replaced what was typed meanwhile";
    }
    EXPECT_TRUE(host::window::AnswerMessageBox(IDOK));
    EXPECT_TRUE(screen::WaitFor([] { return host::window::MessageBoxLog().size() == 1; }, kGuardMs));
    const auto boxes = host::window::MessageBoxLog();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, c.saved);
    EXPECT_EQ(ModuleHolds(c.held), c.typed);
    host::window::ResetMessageBoxes();
    if (c.endsProgram) {
      EXPECT_TRUE(screen::WaitUntilGone(page));
    }
    hktest::WaitForTheModuleBack(m_session, from);
    Leave();
    TearDown();
  }
}

// A save pressed with the module off the bus is refused as such; the page
// then waits for the module without holding up its user: with the handset's
// clock standing still, Back leaves the page at once (the module still
// away), or the page takes what its user types. A page left open reads the
// module once the driver reports it back: what the user typed meanwhile stays.
TEST_F(SavesOnTheHandset, WhileTheModuleIsAwayThePageAnswersAtOnceAndShowsTheModuleOnceItIsBack) {
  const struct {
    const char* name;
    screen::Window (SavesOnTheHandset::*open)();
    UINT save;
    int field;
    Held held;
    const char16_t* before;
    const char16_t* after;  // what the module holds once it is back
    const char16_t* typed;
    const char16_t* refused;
    const char16_t* shownOnceBack;  // in the field of a page left open, once the module is back
  } pages[] = {
      {"packet-data profile page", &SavesOnTheHandset::OpenProfilePage, kCmdSaveProfile, kProfileNai,
       Held::kProfileNai, u"p1@carrier", u"later@carrier", u"typed@carrier",
       u"Profile 1 was not saved: the module is restarting; try the save again.", u"1234"},
      {"MSL page", &SavesOnTheHandset::OpenMslPage, kCmdSave, kMslMdn, Held::kMdn, u"8585550100", u"8585550111",
       u"6195550100", u"The provisioning values were not saved: the module is restarting; try the save again.",
       u"1234"},
  };
  for (const auto& c : pages) {
    for (const bool back : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (back ? ", Back" : ", left open"));
      ASSERT_NO_FATAL_FAILURE(Boot());
      screen::Window page = (this->*c.open)();
      ASSERT_TRUE(page);
      ASSERT_EQ(page[c.field].Text(), c.before);
      ASSERT_TRUE(page[c.field].Replace(c.typed));

      ASSERT_NO_FATAL_FAILURE(HoldTheModuleInItsRestart());
      ModuleTakes(c.held, c.after);
      EXPECT_EQ(Save(page, c.save, c.field).text, c.refused);
      {
        StillClock still;
        // The page's thread waits for its user (a page that waits for the
        // clock would not, and is not acted on).
        const bool answering = host::window::WaitForIdle(page.Handle());
        EXPECT_TRUE(answering) << "the page does not answer while the module is away";
        if (answering && back) {
          EXPECT_TRUE(page.Command(kCmdDone)) << "Back is not answered";
          EXPECT_TRUE(screen::WaitUntilGone(page)) << "the page stays";
          EXPECT_TRUE(m_main.Exists());
        } else if (answering) {
          EXPECT_TRUE(page[c.field].Replace(u"1234")) << "the page does not take what its user types";
          EXPECT_EQ(page[c.field].Text(), u"1234");
        }
        EXPECT_LT(still.ElapsedMs(), 1000u);
        EXPECT_FALSE(orlo::IsPresent()) << "the module came back meanwhile";
      }

      size_t from = m_session.Count();
      orlo::HoldRestarts(false);
      EXPECT_TRUE(m_session.NextState(&from, e2e::IsUp)) << "the module did not come back";
      if (!back) {
        EXPECT_TRUE(screen::WaitFor([&] { return page[c.field].Text() == c.shownOnceBack; }, kGuardMs))
            << "the page shows " << Narrow(page[c.field].Text());
      }
      EXPECT_EQ(ModuleHolds(c.held), c.after) << "nothing was sent";
      Leave();
      TearDown();
    }
  }
}

}  // namespace

namespace {

// The pages of the handset's list as their user opens them while the module
// is away.
class PagesOnTheHandset : public SavesOnTheHandset {
 protected:
  // handsetkit started with ##MAPLE, its list on screen.
  void StartProgram() {
    std::u16string line = u"##MAPLE";
    ASSERT_TRUE(CreateProcessW(u"handsetkit.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &m_program));
    m_main = screen::WaitForWindow(u"HandsetKit", {}, kGuardMs);
    ASSERT_TRUE(screen::WaitFor([&] { return m_main[kList].Items().size() > 13u; }, kGuardMs))
        << "the list did not come";
  }
  // A page left through Done, once its thread waits for its user again.
  static void LeavePage(const screen::Window& page) {
    if (!page) return;
    EXPECT_TRUE(page.Command(kCmdDone));
    EXPECT_TRUE(screen::WaitUntilGone(page));
  }
};

// The page that stands for a page opened while the module is away.
constexpr char16_t kWaitingTitle[] = u"Waiting for the module";
constexpr int kWaitingText = 4471;

// Each page of the list opened while the module is held in its restart: the
// program says the module is away, never that the code is wrong (the code
// typed at the gate is checked once the module is back, and no box is shown
// meanwhile); once the module is back, the page opens and shows what the
// module holds then (another program wrote it while it was away). The MSL
// page is opened twice: behind the gate, and with the code accepted before
// (the gate is skipped). The pass-through page, the way out of the module's
// test modes, is not in the table: it opens whatever the module does.
TEST_F(PagesOnTheHandset, APageOpenedWhileTheModuleIsAwaySaysSoAndShowsTheModuleOnceItIsBack) {
  const struct {
    const char* name;
    int row;
    const char16_t* title;
    bool gate;            // the SPC dialog comes first
    bool codeAccepted;    // a protected page was opened before, the module there
    int field;            // 0: no value checked
    Held held;
    const char16_t* after;
  } pages[] = {
      {"network page", 0, u"CDMA Network", false, false, 0, Held::kMdn, nullptr},
      {"finger page", 1, u"Finger", false, false, 0, Held::kMdn, nullptr},
      {"EV-DO page", 2, u"EV-DO", false, false, 0, Held::kMdn, nullptr},
      {"loopback page", 3, u"Loopback", false, false, 0, Held::kMdn, nullptr},
      {"A-key page", 4, u"A-Key", true, false, 0, Held::kMdn, nullptr},
      {"MSL page behind the gate", 5, u"MSL", true, false, kMslMdn, Held::kMdn, u"8585550111"},
      {"MSL page, the code accepted before", 5, u"MSL", false, true, kMslMdn, Held::kMdn, u"8585550122"},
      {"Simple IP page", 6, u"Simple IP", true, false, 0, Held::kMdn, nullptr},
      {"packet-data profile page", 7, u"Packet Data Profile", true, false, kProfileNai, Held::kProfileNai,
       u"later@carrier"},
      {"packet-data profile page, the code accepted before", 7, u"Packet Data Profile", false, true, kProfileNai,
       Held::kProfileNai, u"again@carrier"},
      // (The Advanced page bears the program's title.)
      {"Advanced page", 8, u"HandsetKit", true, false, 0, Held::kMdn, nullptr},
      {"System page", 10, u"System", true, false, 0, Held::kMdn, nullptr},
      {"GPS settings page", 11, u"GPS Settings", true, false, 0, Held::kMdn, nullptr},
      {"GPS data page", 12, u"GPS Data", true, false, 0, Held::kMdn, nullptr},
      {"bandwidth meter", 13, u"Bandwidth Meter", false, false, 0, Held::kMdn, nullptr},
  };
  ASSERT_NO_FATAL_FAILURE(Boot());
  for (const auto& c : pages) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    if (c.codeAccepted) {
      // The A-key page opened and left with the module there: the code is accepted.
      ASSERT_TRUE(m_main[kList].Open(4));
      EnterSpc();
      LeavePage(screen::WaitForWindow(u"A-Key"));
    }
    ASSERT_NO_FATAL_FAILURE(HoldTheModuleInItsRestart());
    if (c.after != nullptr) ModuleTakes(c.held, c.after);
    host::window::ResetMessageBoxes();
    ASSERT_TRUE(m_main[kList].Open(c.row));
    if (c.gate) EnterSpc();
    screen::Window waiting = screen::WaitForWindow(kWaitingTitle, {}, kGuardMs);
    ASSERT_TRUE(waiting) << "no page says the module is away";
    EXPECT_EQ(waiting[kWaitingText].Text(), u"The module is away (restarting): what it holds is shown once it is back.");
    const screen::Window early = screen::Find(c.title);
    EXPECT_TRUE(!early || early.Handle() == m_main.Handle()) << "the page opened with the module away";
    EXPECT_TRUE(host::window::MessageBoxLog().empty())
        << "a box was shown: " << Narrow(host::window::MessageBoxLog()[0].text);

    size_t from = m_session.Count();
    orlo::HoldRestarts(false);
    EXPECT_TRUE(m_session.NextState(&from, e2e::IsUp)) << "the module did not come back";
    screen::Window page;
    EXPECT_TRUE(screen::WaitFor(
        [&] {
          page = screen::Find(c.title);
          return page && page.Handle() != m_main.Handle();
        },
        kGuardMs));
    ASSERT_TRUE(page && page.Handle() != m_main.Handle()) << "the page did not open once the module was back";
    ASSERT_TRUE(host::window::WaitForIdle(page.Handle()));
    EXPECT_FALSE(waiting.Exists());
    if (c.field != 0) {
      EXPECT_TRUE(screen::WaitFor([&] { return page[c.field].Text() == c.after; }, kGuardMs))
          << "the page shows " << Narrow(page[c.field].Text());
    }
    EXPECT_TRUE(host::window::MessageBoxLog().empty())
        << "a box was shown: " << Narrow(host::window::MessageBoxLog()[0].text);
    LeavePage(page);
    Leave();
  }
}

// The page that waits for the module answers its user: Back returns to the
// list (the page it stands for never opens, also once the module is back),
// Exit ends the program.
TEST_F(PagesOnTheHandset, ThePageThatWaitsForTheModuleIsLeftAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Boot());
  for (const UINT command : {kCmdDone, kCmdExit}) {
    SCOPED_TRACE(command == kCmdDone ? "Back" : "Exit");
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(HoldTheModuleInItsRestart());
    ASSERT_TRUE(m_main[kList].Open(5));
    EnterSpc();
    screen::Window waiting = screen::WaitForWindow(kWaitingTitle, {}, kGuardMs);
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting.Command(command));
    EXPECT_TRUE(screen::WaitUntilGone(waiting));
    if (command == kCmdExit) {
      EXPECT_EQ(WaitForSingleObject(m_program.hProcess, kGuardMs), WAIT_OBJECT_0) << "the program did not end";
    } else {
      EXPECT_TRUE(m_main.Exists());
    }
    size_t from = m_session.Count();
    orlo::HoldRestarts(false);
    EXPECT_TRUE(m_session.NextState(&from, e2e::IsUp)) << "the module did not come back";
    if (command == kCmdDone) {
      // The program waits for its user on its list: no page opened.
      ASSERT_TRUE(host::window::WaitForIdle(m_main.Handle()));
      EXPECT_FALSE(screen::Find(u"MSL"));
    }
    Leave();
  }
}

}  // namespace
