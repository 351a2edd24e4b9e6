// End to end on the whole handset of the repository's configuration (the
// radio driver with its board, the module on the USB bus), its clock moved by
// hand: a save of one of handsetkit's pages that waits for the module, the
// module having restarted under it, while the module flickers on the bus as a
// USB module may: it comes back, and is taken off and put back four times, 30
// ms of handset time apart. Each removal and attach meets the driver wherever
// it is (an attach under way, a removal not yet heard); whatever it met, no
// signal ends the handset, the module is attached after, the driver's session
// comes up, and the save says it was saved.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>

#include <host/orloapi.h>
#include <host/process.h>
#include <host/screen.h>
#include <host/usb.h>
#include <host/usbmodule.h>
#include <host/window.h>
#include <windows.h>

#include "arbitrator.h"
#include "kw_ril_control.h"
#include "otksl_page.h"
#include "whole_handset.h"

namespace orlo = host::orloapi;
namespace screen = host::screen;

namespace {

constexpr int kList = 57666;
constexpr UINT kCmdDone = 701;
constexpr UINT kCmdExit = 303;
constexpr UINT kCmdSave = 771;
constexpr UINT kCmdSaveProfile = 823;
// Controls: the profile page's NAI, the MSL page's MDN, the OTKSL page's MDN.
constexpr int kProfileNai = 865;
constexpr int kMslMdn = 842;
constexpr int kOtkslMdn = 885;
// A guard against a hang only: every wait below ends on what it waits for.
constexpr uint32_t kGuardMs = 60000;
constexpr int kRounds = 20;
// The module's flicker: removals and attaches, this far apart in handset time.
constexpr int kFlickers = 4;
constexpr DWORD kFlickerGapMs = 30;

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class FlickerOnTheHandset;

// A page that saves: how it opens, what its save sends and says, and the
// module call after which the module restarts under the save, so that the
// save's outcome waits for it.
struct SavingPage {
  const char* name;
  screen::Window (FlickerOnTheHandset::*open)();
  UINT save;
  int field;
  bool nai;  // the field is profile 1's NAI (else the MDN)
  const char* restartAfter;
  const char16_t* saved;
  bool endsProgram;  // the save ends the program
};
void PrintTo(const SavingPage& page, std::ostream* out) { *out << page.name; }

class FlickerOnTheHandset : public e2e::WholeHandsetTest, public ::testing::WithParamInterface<SavingPage> {
 public:
  screen::Window OpenProfilePage() { return OpenRow(7, u"Packet Data Profile"); }
  screen::Window OpenMslPage() { return OpenRow(5, u"MSL"); }
  // The OTKSL page (otksl_page.h), its code typed into the SPC dialog.
  screen::Window OpenOtkslPage() {
    m_pageThread = std::thread(hktest::RunOtkslPage);
    EnterSpc();
    return screen::WaitForWindow(u"OTKSL", {}, kGuardMs);
  }

 protected:
  void Boot() {
    host::process::Reset();
    commonkit::rilcontrol::ResetClients();
    ASSERT_NO_FATAL_FAILURE(BootHandset());
    orlo::Provisioning provisioning = orlo::ProvisioningState();
    provisioning.activeMobileIPProfile = 1;
    orlo::SetProvisioning(provisioning);
  }
  void TearDown() override {
    while (host::window::AnswerMessageBox(IDOK)) host::window::WaitForOpenMessageBoxes(0, 1000);
    host::window::ResetMessageBoxes();
    orlo::HoldRestarts(false);
    Leave();
    commonkit::rilcontrol::ResetClients();
    WholeHandsetTest::TearDown();
  }

  // handsetkit started with ##MAPLE, a row of its list opened with the
  // module's code.
  screen::Window OpenRow(int row, std::u16string_view title) {
    std::u16string line = u"##MAPLE";
    EXPECT_TRUE(CreateProcessW(u"handsetkit.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &m_program));
    m_main = screen::WaitForWindow(u"HandsetKit", {}, kGuardMs);
    EXPECT_TRUE(screen::WaitFor([&] { return m_main[kList].Items().size() > static_cast<size_t>(row); }, kGuardMs));
    EXPECT_TRUE(m_main[kList].Open(row));
    EnterSpc();
    return screen::WaitForWindow(title, {}, kGuardMs);
  }
  static void EnterSpc() {
    screen::Window gate = screen::WaitForWindow(u"Service Programming Code", {}, kGuardMs);
    EXPECT_TRUE(gate[1036].Replace(u"000000"));
    EXPECT_TRUE(gate.Command(kCmdDone));
  }
  // The page and the program left through their menus.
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
        EXPECT_TRUE(screen::WaitUntilGone(page, kGuardMs));
      }
    }
    if (!m_main.Command(kCmdExit)) PostThreadMessageW(m_program.dwThreadId, WM_QUIT, 0, 0);
    EXPECT_EQ(WaitForSingleObject(m_program.hProcess, kGuardMs), WAIT_OBJECT_0);
    CloseHandle(m_program.hProcess);
    CloseHandle(m_program.hThread);
    m_program = PROCESS_INFORMATION{};
  }

  // Once the save's restart has taken the module off the bus (held there):
  // it comes back, then leaves and comes back kFlickers times, kFlickerGapMs
  // of handset time apart.
  static void Flicker() {
    ASSERT_TRUE(host::usbmodule::Attach());
    for (int i = 0; i < kFlickers; ++i) {
      Sleep(kFlickerGapMs);
      ASSERT_TRUE(host::usbmodule::Remove());
      Sleep(kFlickerGapMs);
      ASSERT_TRUE(host::usbmodule::Attach());
    }
  }

  // The driver's session is up after the flicker: once the radio state it
  // last reported is on and initialised, it answers so and serves a program
  // (a bring-up still under way when it is asked is waited for: its report).
  void ExpectTheSessionUp() {
    EXPECT_TRUE(m_session.WaitFor([&] {
      const e2e::Heard* latest = m_session.LatestLocked(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED);
      RILEQUIPMENTSTATE state;
      return latest != nullptr && e2e::RecordOf(*latest, &state) && e2e::IsUp(state);
    })) << "the session did not come up";
    bool served = false;
    RilApiStatus status{};
    for (int asks = 0; asks < 5 && !served; ++asks) {
      size_t from = m_session.Count();
      const e2e::Heard state = Ask(RIL_GetEquipmentState(m_ril));
      ProvisionInfo info{};
      info.dwSize = sizeof(info);
      served = e2e::WordAt(state.blob, 12) == RIL_EQSTATE_FULL &&
               (e2e::WordAt(state.blob, 16) & RIL_READYSTATE_INITIALIZED) != 0 && GetProvisionInfo(&info, &status);
      if (!served && !m_session.NextState(&from, e2e::IsUp)) break;
    }
    EXPECT_TRUE(served) << "the driver does not serve: " << status.code;
  }

  // The USB modem driver holds the module that is on the bus: a command line
  // written to its AT and data port is answered by the module.
  static void ExpectTheDataPortAnswers() {
    HANDLE port = CreateFileW(u"VEK9:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << "no data port";
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(port, "AT\r", 3, &written, nullptr));
    std::string reply;
    // Each read returns what has come within 50 ms of handset time.
    for (int read = 0; read < 400 && reply.find("OK") == std::string::npos; ++read) {
      char buffer[64];
      DWORD got = 0;
      if (!ReadFile(port, buffer, sizeof(buffer), &got, nullptr)) break;
      reply.append(buffer, got);
    }
    EXPECT_EQ(reply, "\r\nOK\r\n") << "the module does not answer on the data port";
    CloseHandle(port);
  }

  hktest::FakeArbitrator m_arbitrator{hktest::FakeArbitrator::Answer::Grant};
  PROCESS_INFORMATION m_program = {};
  screen::Window m_main;
  std::thread m_pageThread;
};

TEST_P(FlickerOnTheHandset, AModuleThatFlickersWhileASaveWaitsForItIsAttachedAndInServiceAfter) {
  const SavingPage& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Boot());
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    screen::Window page = (this->*c.open)();
    ASSERT_TRUE(page);
    const std::string digits = std::to_string(10 + round);
    const std::u16string typed =
        c.nai ? u"r" + std::u16string(digits.begin(), digits.end()) + u"@carrier"
              : u"61955501" + std::u16string(digits.begin(), digits.end());
    ASSERT_TRUE(page[c.field].Replace(typed));

    // The save's last write restarts the module, which is held off the bus:
    // the save waits for it.
    orlo::HoldRestarts(true);
    ASSERT_TRUE(orlo::RestartAfterNext(c.restartAfter));
    host::window::ResetMessageBoxes();
    host::window::HoldMessageBoxes(true);
    EXPECT_TRUE(page.Command(c.save));
    ASSERT_TRUE(screen::WaitFor([] { return !orlo::IsPresent(); }, kGuardMs)) << "the module did not restart";
    orlo::WaitIdle();  // the restart has taken it off the bus
    ASSERT_FALSE(host::usbmodule::IsAttached());
    EXPECT_TRUE(host::window::MessageBoxLog().empty()) << "the save was told before the module was back";

    ASSERT_NO_FATAL_FAILURE(Flicker());
    orlo::HoldRestarts(false);

    EXPECT_TRUE(host::window::WaitForOpenMessageBoxes(1, kGuardMs)) << "the save told nothing";
    EXPECT_TRUE(host::window::AnswerMessageBox(IDOK));
    EXPECT_TRUE(screen::WaitFor([] { return host::window::MessageBoxLog().size() == 1; }, kGuardMs));
    const auto boxes = host::window::MessageBoxLog();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes[0].text, c.saved);
    host::window::ResetMessageBoxes();
    const std::string held = c.nai ? orlo::ProvisioningState().profiles[1].nai : orlo::Config().mdn;
    EXPECT_EQ(held, Narrow(typed));

    // What is left to happen of the flicker (and of the reset the profile
    // page asks for as it tells the outcome) happens: the module's restart is
    // over, its removals and arrivals reached the driver's module clients,
    // and the bus delivered them all to the USB modem driver.
    orlo::WaitIdle();
    EXPECT_TRUE(host::usb::WaitIdle(kGuardMs));
    ExpectTheSessionUp();
    ExpectTheDataPortAnswers();
    EXPECT_TRUE(host::usbmodule::IsAttached());
    EXPECT_TRUE(orlo::IsPresent());
    EXPECT_EQ(host::usb::Owner(), u"usbmodem") << "no driver holds the module";
    if (c.endsProgram) {
      EXPECT_TRUE(screen::WaitUntilGone(page, kGuardMs));
    }
    Leave();
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    SavingPages, FlickerOnTheHandset,
    // The MSL page's commit is a manual activation; the OTKSL page's commit
    // carries none, and the module restarts as the save reads back what it
    // holds; the profile page's last write makes its profile the active one.
    ::testing::Values(SavingPage{"MslPage", &FlickerOnTheHandset::OpenMslPage, kCmdSave, kMslMdn, false,
                                 "ActivateManual", u"The provisioning values were saved.", false},
                      SavingPage{"OtkslPage", &FlickerOnTheHandset::OpenOtkslPage, kCmdSave, kOtkslMdn, false,
                                 "GetSerialNumbers", u"The provisioning values were saved.", true},
                      SavingPage{"PacketDataProfilePage", &FlickerOnTheHandset::OpenProfilePage, kCmdSaveProfile,
                                 kProfileNai, true, "SetActiveMobileIPProfile", u"Profile 1 was saved.", false}),
    [](const ::testing::TestParamInfo<SavingPage>& info) { return std::string(info.param.name); });

}  // namespace
