// End to end: the program started by its name ("\Windows\provisioner.exe",
// "provisioner.exe"), on the real modembridge over the simulated module. The
// silent modes end with their exit codes as the module plays an OTASP
// activation or an OMA-DM session to success or failure; the dialog is driven
// through the host's screen interface while the module sends its prompts and
// receives the answers; "OMALog.log" holds the dialog's trace.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <host/files.h>
#include <host/module.h>
#include <host/orloapi.h>
#include <host/process.h>
#include <host/registry.h>
#include <host/screen.h>
#include <host/testing.h>
#include <host/window.h>
#include <windows.h>

#include "e2e_support.h"
#include "provisioner.h"
#include "provisioner_ids.h"

namespace orlo = host::orloapi;
namespace screen = host::screen;

namespace {

using namespace provtest_e2e;

constexpr char16_t kCdmaDevice[] = u"USB\\VID_3D21&PID_9001\\5&1";
constexpr char16_t kGsmDevice[] = u"USB\\VID_3D21&PID_68C0\\5&1";


// The OMA information the module's OMA extension reports: DM state, UI option,
// the text's length and the wide text from byte 6.
OMAInfo OmaPrompt(BYTE dmState, const std::u16string& text) {
  OMAInfo info;
  std::memset(&info, 0, sizeof(info));
  BYTE* bytes = reinterpret_cast<BYTE*>(&info);
  bytes[0] = dmState;
  bytes[4] = static_cast<BYTE>(text.size());
  bytes[5] = static_cast<BYTE>(text.size() >> 8);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[6 + 2 * i] = static_cast<BYTE>(text[i]);
    bytes[7 + 2 * i] = static_cast<BYTE>(text[i] >> 8);
  }
  return info;
}

std::string ReadOmaLog() {
  std::ifstream file(host::files::HostPath(u"\\OMALog.log"), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class ProvisionerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    host::window::ResetMessageBoxes();
    SetDeviceId(kCdmaDevice);
    // On the handset the radio driver holds the bridge for the handset's life:
    // the program's unload of it never unloads the module while the modem
    // library may still be returning from a callback into it.
    m_bridge = LoadLibraryW(u"modembridge.dll");
    ASSERT_NE(m_bridge, nullptr);
  }
  void TearDown() override {
    orlo::WaitIdle();
    orlo::Reset();
    host::window::ResetMessageBoxes();
    host::registry::Reset();
    if (m_bridge != nullptr) FreeLibrary(m_bridge);
  }

  HMODULE m_bridge = nullptr;

  // The dialog started by name on an OMA-DM carrier, its activation clicked
  // and in progress; each session connects at once and completes a second
  // later on the test's clock.
  static void StartOmaDmActivation(PROCESS_INFORMATION* info, screen::Window* page) {
    SetCarrierIndex(FIRMWARE_CARRIER_OMADM);
    orlo::SetOmadmSteps({{orlo::kOmadmConnecting}, {orlo::kOmadmComplete, 0, 1000}});
    ActivateInTheDialog(u"", info, page,
                        [](const std::u16string& status) { return status == u"OMADM Activation is in Progress"; });
  }
  static DWORD RunSilent(const char16_t* arguments) { return WaitForEnd(Start(u"\\Windows\\provisioner.exe", arguments)); }
};

TEST_F(ProvisionerEndToEnd, SilentOtaspActivationEndsWithTheModulesOutcome) {
  struct {
    const char* name;
    const char16_t* mode;
    ULONG endState;  // the activation state the module ends in
    DWORD expected;
    size_t resets;
  } const cases[] = {
      {"activation succeeds", u"1", orlo::kActivationDone, PROV_EXIT_ACTIVATION_DONE, 1},
      {"activation fails", u"1", orlo::kActivationNone, PROV_EXIT_ACTIVATION_FAILED, 0},
      {"PRL update succeeds", u"2", orlo::kActivationDone, PROV_EXIT_PRL_DONE, 1},
      {"PRL update fails", u"2", orlo::kActivationNone, PROV_EXIT_PRL_FAILED, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::Reset();
    SetCarrierIndex(FIRMWARE_CARRIER_OTASP);
    orlo::Provisioning provisioning = orlo::ProvisioningState();
    provisioning.automaticActivationState = c.endState;
    orlo::SetProvisioning(provisioning);
    EXPECT_EQ(RunSilent(c.mode), c.expected);
    orlo::WaitIdle();
    EXPECT_EQ(orlo::ProvisioningState().activationCodes, std::vector<std::string>{"*22801"});
    EXPECT_EQ(orlo::CallsTo("SetPower").size(), c.resets);
    EXPECT_FALSE(orlo::IsConnected()) << "the program disconnects before it ends";
  }
}

TEST_F(ProvisionerEndToEnd, SilentOmaDmSessionEndsWithTheModulesOutcome) {
  struct {
    const char* name;
    std::vector<orlo::OmadmStep> steps;
    DWORD expected;
  } const cases[] = {
      {"session completes", {{orlo::kOmadmConnecting}, {orlo::kOmadmComplete}}, PROV_EXIT_ACTIVATION_DONE},
      {"session fails", {{orlo::kOmadmConnecting}, {orlo::kOmadmFailed, 1}}, PROV_EXIT_OMADM_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::Reset();
    SetCarrierIndex(FIRMWARE_CARRIER_OMADM);
    orlo::SetOmadmSteps(c.steps);
    EXPECT_EQ(RunSilent(u"1"), c.expected);
    orlo::WaitIdle();
    EXPECT_EQ(orlo::Omadm().startedTypes, std::vector<ULONG>{orlo::kOmadmClientConfig});
  }
}

TEST_F(ProvisionerEndToEnd, SilentQueryAndUnsupportedModules) {
  SetCarrierIndex(FIRMWARE_CARRIER_OTASP);
  EXPECT_EQ(RunSilent(u"3"), PROV_EXIT_ACTIVATED);
  orlo::Provisioning provisioning = orlo::ProvisioningState();
  provisioning.activationState = orlo::kActivationNone;
  orlo::SetProvisioning(provisioning);
  EXPECT_EQ(RunSilent(u"3"), PROV_EXIT_NOT_ACTIVATED);
  EXPECT_EQ(RunSilent(u"2"), PROV_EXIT_NOT_ACTIVATED);
  EXPECT_TRUE(orlo::ProvisioningState().activationCodes.empty());
  EXPECT_EQ(RunSilent(u"7"), PROV_EXIT_BAD_ARGUMENT);

  orlo::SetTechnology(orlo::Technology::Gsm);
  SetDeviceId(kGsmDevice);
  EXPECT_EQ(RunSilent(u"1"), PROV_EXIT_GSM);
}

// The dialog's answer buttons and whether each is shown.
std::vector<int> ShownAnswers(const screen::Window& page) {
  std::vector<int> shown;
  for (int id : {IDC_PROV_OMA_NO, IDC_PROV_OMA_OK, IDC_PROV_OMA_CANCEL, IDC_PROV_EXIT, IDC_PROV_OMA_LATER,
                 IDC_PROV_WAIT_1_HOUR, IDC_PROV_WAIT_4_HOURS, IDC_PROV_WAIT_UNTIL_2}) {
    if (page[id].Visible()) shown.push_back(id);
  }
  return shown;
}

TEST_F(ProvisionerEndToEnd, DialogShowsTheModulesOmaPromptAndSendsTheAnswer) {
  orlo::ModuleConfig config = orlo::Config();
  config.model = "TZ58";  // its OMA sessions run through the OMA extension
  orlo::Configure(config);
  SetCarrierIndex(FIRMWARE_CARRIER_OMADM);
  const PROCESS_INFORMATION info = Start(u"provisioner.exe", u"");
  screen::Window page = WaitForDialog();
  ASSERT_TRUE(page);
  EXPECT_EQ(page[IDC_PROV_CARRIER].Text(), u"Pelorus");
  EXPECT_TRUE(page[IDC_PROV_ACTIVATE].Enabled());
  EXPECT_TRUE(ShownAnswers(page).empty());
  EXPECT_TRUE(orlo::OmaEx().initialised);

  // The network asks through the module whether to go on.
  orlo::RaiseOMAEXEvent(std::nullopt, OmaPrompt(9, u"Update your phone now?"));
  // The dialog writes the prompt before it lays out its buttons: wait for both.
  ASSERT_TRUE(screen::WaitFor([&] {
    return page[IDC_PROV_STATUS].Text() == u"HandsFree Activation\r\nUpdate your phone now?" &&
           ShownAnswers(page) == std::vector<int>{IDC_PROV_OMA_OK};
  }));
  EXPECT_FALSE(page[IDC_PROV_ACTIVATE].Enabled());

  ASSERT_TRUE(page[IDC_PROV_OMA_OK].Click());
  EXPECT_EQ(orlo::OmaEx().selections, std::vector<BYTE>{OMA_SELECT_OK});

  // On this module the session goes on without the dialog: Exit hides it.
  ASSERT_TRUE(page.Command(IDM_PROV_OK));
  EXPECT_FALSE(page.Visible());
  // A later prompt of the module brings it back.
  orlo::RaiseOMAEXEvent(std::nullopt, OmaPrompt(26, u"Install the update?"));
  ASSERT_TRUE(screen::WaitFor([&] { return page.Visible(); }));
  EXPECT_EQ(page[IDC_PROV_STATUS].Text(), u"Install the update?");

  ASSERT_TRUE(page.Close());
  EXPECT_EQ(WaitForEnd(info), 0u);
  EXPECT_FALSE(orlo::OmaEx().initialised) << "the extension is shut down with the connection";
  const std::string log = ReadOmaLog();
  EXPECT_NE(log.find("g_OMAInfo.DMState = 9, Strlen = 22, UIOpt =0 Update your phone now?\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("g_OMAInfo.DMState = 26, Strlen = 19, UIOpt =0 Install the update?\r\n"), std::string::npos)
      << log;
}

TEST_F(ProvisionerEndToEnd, DialogActivatesByOtasp) {
  struct {
    const char* name;
    ULONG endState;
    const char16_t* status;
    bool actionsOn;
  } const cases[] = {
      {"success", orlo::kActivationDone, u"PRL dwnld OK!", false},
      {"failure", orlo::kActivationNone,
       u"There was a problem with activating your device.\r\rIf you are not able to activate your device, please "
       u"contact the customer care.",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::Reset();
    SetCarrierIndex(FIRMWARE_CARRIER_OTASP);
    orlo::Provisioning provisioning = orlo::ProvisioningState();
    provisioning.automaticActivationState = c.endState;
    orlo::SetProvisioning(provisioning);
    const PROCESS_INFORMATION info = Start(u"provisioner.exe", u"0");
    screen::Window page = WaitForDialog();
    ASSERT_TRUE(page);
    EXPECT_EQ(page[IDC_PROV_CARRIER].Text(), u"Brindle");

    ASSERT_TRUE(page[IDC_PROV_ACTIVATE].Click());
    // The dialog writes the result before it enables its actions again: wait for both.
    ASSERT_TRUE(screen::WaitFor([&] {
      return page[IDC_PROV_STATUS].Text() == c.status && page[IDC_PROV_ACTIVATE].Enabled() == c.actionsOn;
    })) << host::Narrow(page[IDC_PROV_STATUS].Text()) << " enabled=" << page[IDC_PROV_ACTIVATE].Enabled();
    EXPECT_EQ(orlo::ProvisioningState().activationCodes, std::vector<std::string>{"*22801"});
    // Without the voice feature the end of the session does not reset the module.
    EXPECT_TRUE(orlo::CallsTo("SetPower").empty());

    ASSERT_TRUE(page.Command(IDM_PROV_OK));
    EXPECT_EQ(WaitForEnd(info), 0u);
    EXPECT_FALSE(orlo::IsConnected());
    EXPECT_NE(ReadOmaLog().find("WM_COMMAND ID_ACTIVATE\r\n"), std::string::npos);
  }
}

TEST_F(ProvisionerEndToEnd, AnOmaDmActivationResetsTheModemAndUpdatesThePrlOnceItIsBack) {
  host::testing::ManualClock clock;
  PROCESS_INFORMATION info{};
  screen::Window page;
  ASSERT_NO_FATAL_FAILURE(StartOmaDmActivation(&info, &page));
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000));
  // The session ends, the module is reset and turns off: the dialog waits for
  // it to come back on its reconnect thread.
  ASSERT_TRUE(screen::WaitFor([&] {
    return page[IDC_PROV_STATUS].Text() ==
           u"OMADM Activation is Complete!!!\r\nModem will reset!!! Now preparing \r\nto update PRL.....please wait";
  })) << host::Narrow(page[IDC_PROV_STATUS].Text());
  EXPECT_EQ(orlo::CallsTo("SetPower").size(), 1u);
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(7500));
  // Connected again, it updates the PRL.
  ASSERT_TRUE(screen::WaitFor([&] { return page[IDC_PROV_STATUS].Text() == u"PRL Update is in Progress"; }))
      << host::Narrow(page[IDC_PROV_STATUS].Text());
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000));
  ASSERT_TRUE(screen::WaitFor([&] {
    return page[IDC_PROV_STATUS].Text() ==
           u"PRL Update is Complete!!! \r\nModem will now reset. \r\nPlease exit the application. ";
  })) << host::Narrow(page[IDC_PROV_STATUS].Text());
  EXPECT_EQ(orlo::Omadm().startedTypes, (std::vector<ULONG>{orlo::kOmadmClientConfig, orlo::kOmadmClientPrl}));
  EXPECT_EQ(orlo::CallsTo("SetPower").size(), 1u);
  ASSERT_TRUE(page.Close());
  EXPECT_EQ(WaitForEnd(info), 0u);
}

TEST_F(ProvisionerEndToEnd, APowerOffDuringAnOmaDmActivationReconnectsAndGoesOnWithAPrlUpdate) {
  host::testing::ManualClock clock;
  PROCESS_INFORMATION info{};
  screen::Window page;
  ASSERT_NO_FATAL_FAILURE(StartOmaDmActivation(&info, &page));
  // The module's power goes off in the middle of the session: the dialog
  // lets go of the modem and waits for it on its reconnect thread.
  orlo::RaisePower(orlo::kPowerOff);
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 7500)) << "no reconnect";
  EXPECT_FALSE(orlo::IsConnected());
  // The interrupted session's end comes while the program is not connected.
  host::clock::Advance(1000);
  orlo::WaitIdle();
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(6500));
  // Connected again, it updates the PRL.
  ASSERT_TRUE(screen::WaitFor([&] { return page[IDC_PROV_STATUS].Text() == u"PRL Update is in Progress"; }))
      << host::Narrow(page[IDC_PROV_STATUS].Text());
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000));
  ASSERT_TRUE(screen::WaitFor([&] {
    return page[IDC_PROV_STATUS].Text() ==
           u"PRL Update is Complete!!! \r\nModem will now reset. \r\nPlease exit the application. ";
  })) << host::Narrow(page[IDC_PROV_STATUS].Text());
  EXPECT_EQ(orlo::Omadm().startedTypes, (std::vector<ULONG>{orlo::kOmadmClientConfig, orlo::kOmadmClientPrl}));
  // The user leaves cleanly.
  ASSERT_TRUE(page.Command(IDM_PROV_OK));
  EXPECT_EQ(WaitForEnd(info), 0u);
  EXPECT_TRUE(host::window::MessageBoxLog().empty());
  EXPECT_FALSE(orlo::IsConnected());
}

// The thread whose end the program waits for (0: none): the one held in the module.
std::atomic<DWORD> g_heldThread{0};
std::atomic<bool> g_heldThreadAwaited{false};

void NoteWaitForHeldThread(DWORD count, const HANDLE* handles) {
  const DWORD held = g_heldThread.load();
  for (DWORD i = 0; held != 0 && i < count; ++i)
    if (GetThreadId(handles[i]) == held) g_heldThreadAwaited = true;
}

// What lets go of the modem while the reconnect thread is in a call into it.
enum class LetGo { UserLeaves, PowerGoesOffAgain };

// The reconnect thread held in its call into the module library, which
// returns only once the module's answer is released; meanwhile the program is
// made to let go of the modem: it waits for its reconnect thread first, and
// the module library stays while the call runs.
class ProvisionerReconnectEndToEnd : public ProvisionerEndToEnd {
 protected:
  void LetGoWhileTheReconnectIsInItsSessionStart(LetGo letGo);
};

void ProvisionerReconnectEndToEnd::LetGoWhileTheReconnectIsInItsSessionStart(LetGo letGo) {
  struct {
    LetGo letGo;
  } const c{letGo};
  {
    host::testing::ManualClock clock;
    PROCESS_INFORMATION info{};
    screen::Window page;
    ASSERT_NO_FATAL_FAILURE(StartOmaDmActivation(&info, &page));
    orlo::RaisePower(orlo::kPowerOff);
    ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 7500)) << "no reconnect";
    host::clock::Advance(1000);
    orlo::WaitIdle();
    // Back on, the reconnect thread starts the PRL update and is held in the
    // module library once the module has answered, before its call returns.
    ASSERT_TRUE(orlo::HoldCallerAfterNext("OMADMStartSession"));
    ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(6500));
    ASSERT_TRUE(orlo::WaitForHeldCaller()) << "the reconnect did not start a session";
    const unsigned libraries = host::loader::InstanceCount(u"OrloApi.dll");
    ASSERT_GT(libraries, 0u);
    g_heldThread = orlo::CallsTo("OMADMStartSession").back().threadId;
    g_heldThreadAwaited = false;
    host::testing::SetWaitEntryHook(NoteWaitForHeldThread);
    // Meanwhile the program is to let go of the modem: it waits for its
    // reconnect thread first, and the module library stays while its call runs.
    std::thread letGo([&] {
      if (c.letGo == LetGo::UserLeaves) {
        page.Command(IDM_PROV_OK);
      } else {
        orlo::RaisePower(orlo::kPowerOff);
      }
    });
    const bool settled = screen::WaitFor(
        [&] { return g_heldThreadAwaited.load() || host::loader::InstanceCount(u"OrloApi.dll") < libraries; });
    host::testing::SetWaitEntryHook(nullptr);
    const unsigned left = host::loader::InstanceCount(u"OrloApi.dll");
    // Released, a held thread would return into an unloaded library: it then stays.
    if (settled && left == libraries) orlo::ReleaseHeldCaller();
    letGo.join();
    ASSERT_TRUE(settled) << "the program neither waited for its reconnect thread nor let go of the modem";
    ASSERT_EQ(left, libraries) << "the module library was unloaded while the reconnect thread's call into it was under way";
    if (c.letGo == LetGo::PowerGoesOffAgain) {
      // The program waits for the modem again; the user leaves.
      ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 7500)) << "no reconnect";
      ASSERT_TRUE(page.Command(IDM_PROV_OK));
    }
    EXPECT_EQ(WaitForEnd(info), 0u);
    EXPECT_FALSE(orlo::IsConnected());
    EXPECT_EQ(host::loader::InstanceCount(u"OrloApi.dll"), libraries - 1);
  }
}

TEST_F(ProvisionerReconnectEndToEnd, LeavingWhileTheReconnectStartsItsSessionLetsGoOfTheModemOnceItsCallReturned) {
  LetGoWhileTheReconnectIsInItsSessionStart(LetGo::UserLeaves);
}

TEST_F(ProvisionerReconnectEndToEnd, APowerOffWhileTheReconnectStartsItsSessionLetsGoOfTheModemOnceItsCallReturned) {
  LetGoWhileTheReconnectIsInItsSessionStart(LetGo::PowerGoesOffAgain);
}

TEST_F(ProvisionerEndToEnd, LeavingWhileTheDialogWaitsForThePoweredOffModemEndsCleanly) {
  host::testing::ManualClock clock;
  PROCESS_INFORMATION info{};
  screen::Window page;
  ASSERT_NO_FATAL_FAILURE(StartOmaDmActivation(&info, &page));
  orlo::RaisePower(orlo::kPowerOff);
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 7500)) << "no reconnect";
  // The power-off ended the session: there is nothing to cancel.
  ASSERT_TRUE(page.Command(IDM_PROV_OK));
  EXPECT_EQ(WaitForEnd(info), 0u);
  EXPECT_TRUE(host::window::MessageBoxLog().empty());
  EXPECT_FALSE(orlo::IsConnected());
}

TEST_F(ProvisionerEndToEnd, AFailedConnectionLeavesNothingOfTheProgramToCall) {
  host::testing::ManualClock clock;
  SetCarrierIndex(FIRMWARE_CARRIER_OMADM);
  struct {
    const char* name;
    const char16_t* mode;
    DWORD expected;
  } const cases[] = {
      {"silent query", u"3", PROV_EXIT_NO_MODEM},
      {"dialog", u"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::window::ResetMessageBoxes();
    // The module never reports ready.
    ASSERT_TRUE(orlo::ForceNext("GetCDMANetworkParameters", orlo::kStatusGeneralFailure, {}, 5));
    const PROCESS_INFORMATION info = Start(u"\\Windows\\provisioner.exe", c.mode);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000)) << i;
    EXPECT_EQ(WaitForEnd(info), c.expected);
    // The program took its callback back and shut its bridge down.
    EXPECT_FALSE(orlo::IsConnected());
    EXPECT_FALSE(orlo::IsRegistered(orlo::Callback::SystemSelectionPref));
    EXPECT_FALSE(orlo::IsRegistered(orlo::Callback::Power));
    // The module goes on raising events; nothing of the ended program is called.
    orlo::RaiseSystemSelectionPref(1);
    orlo::RaisePower(orlo::kPowerOff);
    orlo::RaiseSignalStrength(-70, orlo::kRadioCdma1x);
    orlo::WaitIdle();
  }
  // The module is there for the next start.
  EXPECT_EQ(RunSilent(u"3"), PROV_EXIT_ACTIVATED);
}

TEST_F(ProvisionerEndToEnd, ASecondStartShowsTheFirstInstance) {
  SetCarrierIndex(FIRMWARE_CARRIER_UNKNOWN);
  // Not a number: the dialog.
  const PROCESS_INFORMATION first = Start(u"provisioner.exe", u"x");
  screen::Window page = WaitForDialog();
  ASSERT_TRUE(page);
  EXPECT_EQ(page[IDC_PROV_CARRIER].Text(), u"Unknown");
  // On a carrier without its own activation the soft key only hides the windows.
  ASSERT_TRUE(page.Command(IDM_PROV_OK));
  EXPECT_FALSE(page.Visible());

  EXPECT_EQ(WaitForEnd(Start(u"PROVISIONER.EXE", u"")), 0u);
  // The first instance shows its dialog, then its main window.
  ASSERT_TRUE(screen::WaitFor([&] { return page.Visible() && screen::Find(u"provisioner", u"PROVISIONER").Visible(); }));

  ASSERT_TRUE(page.Close());
  EXPECT_EQ(WaitForEnd(first), 0u);
}

TEST_F(ProvisionerEndToEnd, DialogEndsWhenTheModemCannotBeReached) {
  SetCarrierIndex(FIRMWARE_CARRIER_OTASP);
  SetDeviceId(u"USB\\VID_1234&PID_0001\\5&1");  // no module the bridge drives
  const PROCESS_INFORMATION info = Start(u"provisioner.exe", u"");
  EXPECT_EQ(WaitForEnd(info), 0u);
  EXPECT_FALSE(screen::Find(u"provisioner", u"PROVISIONER"));
}

}  // namespace
