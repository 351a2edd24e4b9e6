// End to end on the handset: linkwarden's start and end, the activation
// program it starts, the network time, the USSD dialog and the emergency
// callback window, over the real driver, RIL proxy and simulated CDMA module.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "dialogpack/linkwarden_ids.h"
#include "host/files.h"
#include "host/module.h"
#include "host/testing.h"
#include "kw_log_control.h"
#include "linkwarden_e2e_test.h"

namespace {

using namespace lwe2e;
namespace orlo = host::orloapi;
namespace ids = dialogpack::linkwarden;

// The module folder without some of its modules, for the time of a test: a
// folder with every other module (hard links: the loader takes no link that
// leads out of its folder).
class ModulesWithout {
 public:
  explicit ModulesWithout(std::initializer_list<const char*> left) {
    namespace fs = std::filesystem;
    const fs::path from = host::loader::ModuleFolder();
    // Named by the host's process id: tests run side by side, and each is a
    // handset whose own process ids start alike.
    m_folder = from.parent_path() / ("modules-without-" + std::to_string(::getpid()));
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    for (const auto& entry : fs::directory_iterator(from)) {
      bool skip = false;
      for (const char* name : left) skip = skip || entry.path().filename() == name;
      if (skip) continue;
      std::error_code error;
      fs::create_hard_link(entry.path(), m_folder / entry.path().filename(), error);
      if (error) fs::copy(entry.path(), m_folder / entry.path().filename(), error);
    }
    host::loader::SetModuleFolder(m_folder.string());
  }
  ~ModulesWithout() {
    host::loader::SetModuleFolder("");
    std::filesystem::remove_all(m_folder);
  }

 private:
  std::filesystem::path m_folder;
};

// The handset's log as text.
std::u16string LogText() {
  EXPECT_TRUE(commonkit::logcontrol::FlushLog());
  std::ifstream in(host::files::HostPath(u"\\QL_Log.log"), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string raw = bytes.str();
  std::u16string text;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8)));
  }
  return text;
}

DWORD RunToEnd(const char16_t* image) {
  std::u16string line;
  PROCESS_INFORMATION info{};
  EXPECT_TRUE(CreateProcessW(image, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0xDEAD;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return code;
}

// How many top-level windows carry the main window's title.
size_t MainWindows(const std::u16string& title) {
  struct Count {
    const std::u16string* title;
    size_t n;
  } count{&title, 0};
  EnumWindows(
      [](HWND hWnd, LPARAM lParam) -> BOOL {
        auto* c = reinterpret_cast<Count*>(lParam);
        WCHAR text[MAX_PATH] = {};
        GetWindowTextW(hWnd, text, MAX_PATH);
        if (*c->title == text) ++c->n;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count.n;
}

// No instance holds "LINKWARDENMutex of VEK".
bool MutexIsFree() {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"LINKWARDENMutex of VEK");
  const bool free = mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
  if (mutex != nullptr) {
    if (free) ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  return free;
}

TEST_F(LinkwardenE2ETest, ASecondStartEndsAtOnce) {
  Boot();
  StartSession();
  StartLinkwarden();
  EXPECT_EQ(MainWindows(String(ids::kStrMainTitle)), 1u);
  EXPECT_EQ(RunToEnd(u"\\Windows\\linkwarden.exe"), 0u);
  EXPECT_EQ(State().dwPowerState, static_cast<DWORD>(kPowerOn)) << "the first runs on";
  // Counted after the second start: it made no main window of its own.
  EXPECT_EQ(MainWindows(String(ids::kStrMainTitle)), 1u);
  EXPECT_EQ(StopLinkwarden(), 0u);
  // The second start left the first's mutex alone: the first gave it up at its end.
  EXPECT_TRUE(MutexIsFree());
}

TEST_F(LinkwardenE2ETest, WithoutItsResourceLibraryItEnds) {
  Boot();
  StartSession();
  ModulesWithout modules({"dialogpack.so"});
  EXPECT_EQ(RunToEnd(u"linkwarden.exe"), 0u);
  EXPECT_NE(LogText().find(u"LoadLibrary dialogpack.dll failed error 126"), std::u16string::npos);
  EXPECT_TRUE(MutexIsFree()) << "the failed start gave the single-instance mutex up";
}

// Not activated, on a CDMA network: the activation program, then the wizard.
TEST_F(LinkwardenE2ETest, ANotActivatedModemStartsTheActivationProgramThenTheWizard) {
  Boot("[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n\"NetworkType\"=dword:2\n");
  orlo::Provisioning provisioning = orlo::ProvisioningState();
  provisioning.activationState = orlo::kActivationNone;
  orlo::SetProvisioning(provisioning);
  ModulesWithout modules({"provisioner.so"});
  host::process::RegisterOutsideProgram(u"provisioner");
  // The wizard runs until it is ended.
  host::process::RegisterOutsideProgram(u"setupguide", true);
  StartSession();
  StartLinkwarden(false);
  auto started = [] {
    std::vector<std::u16string> names;
    for (const auto& record : host::process::Started()) {
      if (record.exeName != u"linkwarden.exe") names.push_back(record.imageName + u"|" + record.commandLine);
    }
    return names;
  };
  // Each report of the activation state starts the activation program; the
  // worker's next pass starts the wizard.
  auto has = [&](const std::u16string& entry) {
    const auto names = started();
    return std::find(names.begin(), names.end(), entry) != names.end();
  };
  ASSERT_TRUE(host::screen::WaitFor([&] { return has(u"\\Windows\\SetupGuide.exe|"); }, 60000));
  const std::vector<std::u16string> names = started();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names.front(), u"\\Windows\\provisioner.exe|") << "the activation program first";
  const CLinkwardenState state = State();
  EXPECT_EQ(state.bActivated, 0);
  EXPECT_EQ(state.bWizardMark, 1);
  EXPECT_EQ(StopLinkwarden(), 0u);
  // The wizards it started end.
  for (const auto& running : host::process::Running()) {
    if (running.outside) host::process::EndProgram(running.processId, 0);
  }
}

TEST_F(LinkwardenE2ETest, TheNetworkTimeSetsTheClock) {
  Boot("[HKEY_CURRENT_USER\\Software\\Halvard Inc\\System]\n\"AutoUpdateTimeUI\"=dword:1\n");
  // 2011-03-02 09:10:20 UTC, in the module's 1.25 ms units since 1980-01-06.
  const ULONGLONG seconds = 983092220ull;  // from 1980-01-06 00:00:00
  orlo::CdmaSubscription cdma = orlo::Cdma();
  cdma.networkTime = seconds * 800;
  orlo::SetCdma(cdma);
  StartSession();
  StartLinkwarden();
  SYSTEMTIME now{};
  ASSERT_TRUE(host::screen::WaitFor([&] {
    GetSystemTime(&now);
    return now.wYear == 2011;
  }, 60000));
  EXPECT_EQ(now.wMonth, 3);
  EXPECT_EQ(now.wDay, 2);
  EXPECT_EQ(now.wHour, 9);
  EXPECT_EQ(now.wMinute, 10);
  EXPECT_EQ(StopLinkwarden(), 0u);
}

// On a GSM module: the driver carries USSD there.
TEST_F(LinkwardenE2ETest, AnIncomingUssdSessionIsAnsweredOrCancelled) {
  Boot("", true);
  StartSession();
  StartLinkwarden();
  auto raise = [](BYTE type, const std::string& text) {
    USSInfo info = {};
    info.ussDCS = 1;  // ASCII
    info.ussLen = static_cast<BYTE>(text.size());
    std::memcpy(info.ussData, text.data(), text.size());
    orlo::RaiseUSSD(type, info);
  };
  // The network asks: the dialog opens with its question and a reply field.
  raise(2, "Reply 1 to confirm");
  host::screen::Window dialog;
  ASSERT_TRUE(host::screen::WaitFor([&] {
    dialog = FindUssd(u"Reply 1 to confirm");
    return dialog.Exists();
  }, 60000));
  EXPECT_TRUE(dialog[ids::kCtlUssdReply].Visible());
  ASSERT_TRUE(dialog[ids::kCtlUssdReply].Type(u"1"));
  ASSERT_TRUE(dialog.Command(ids::kCmdUssdSend));
  ASSERT_TRUE(host::screen::WaitFor([] { return orlo::Ussd().answered.size() == 1; }, 20000))
      << orlo::Ussd().originated.size() << " originated, " << orlo::Ussd().aborted << " aborted; dialog "
      << dialog.Exists() << "\n" << dialog.Dump();
  EXPECT_EQ(orlo::Ussd().answered, std::vector<std::string>{"1"});
  EXPECT_EQ(orlo::Ussd().aborted, 0u);

  // Asked again, the dialog is closed without a reply: the session ends.
  raise(2, "Reply 2 to confirm");
  ASSERT_TRUE(host::screen::WaitFor([&] {
    dialog = FindUssd(u"Reply 2 to confirm");
    return dialog.Exists();
  }, 60000));
  ASSERT_TRUE(dialog.Close());
  ASSERT_TRUE(host::screen::WaitFor([] { return orlo::Ussd().aborted == 1; }, 60000));
  EXPECT_EQ(orlo::Ussd().answered.size(), 1u);
  EXPECT_EQ(StopLinkwarden(), 0u);
}

// Carrier 2: the emergency call's end starts the 300 s callback window; the
// call-end bubble that comes with it goes after its 61 s and emergency mode
// stays for the whole window, then ends. The waits run on a clock a hundred
// times as fast; the times are read on it.
TEST_F(LinkwardenE2ETest, TheEmergencyWindowOutlastsTheCallEndBubble) {
  Boot("[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n\"CarrierSuffix\"=\"BDL\"\n");
  orlo::SetAnswerDelay(0);
  StartSession();
  StartLinkwarden();
  auto shown = [](const CLSID& clsid, DWORD id) {
    host::shellui::Notification n;
    return host::shellui::FindNotification(clsid, id, &n);
  };
  auto call = [&] {
    const e2e::Heard dial = AskShortOfItsTimeOut(
        APIID_DIAL, [this] { return RIL_Dial(m_ril, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); });
    ASSERT_EQ(dial.code, RIL_RESULT_OK);
    ASSERT_EQ(orlo::ActiveCalls().size(), 1u);
    ASSERT_TRUE(WaitForState([](const CLinkwardenState& s) { return s.dwCallStatus == 1; }));
  };
  // A call ends with "no service" (4101): its bubble comes and goes.
  call();
  ASSERT_TRUE(orlo::RemoteHangUp(orlo::ActiveCalls()[0].id, 1));
  ASSERT_TRUE(host::screen::WaitFor([&] { return shown(kClsidLinkwarden, kNotifyCallEnd); }, 60000));
  host::clock::SetScaled(100);
  ASSERT_TRUE(host::screen::WaitFor([&] { return !shown(kClsidLinkwarden, kNotifyCallEnd); }, 60000));
  host::clock::SetScaled(10);

  // Emergency mode; the emergency call and its end.
  orlo::RaiseSystemSelectionPref(1);
  ASSERT_TRUE(host::screen::WaitFor([&] { return shown(kClsidEmergency, kNotifyEmergency); }, 60000));
  call();
  const uint64_t hungUp = host::clock::NowMs();
  ASSERT_TRUE(orlo::RemoteHangUp(orlo::ActiveCalls()[0].id, 1));
  ASSERT_TRUE(host::screen::WaitFor([&] { return shown(kClsidLinkwarden, kNotifyCallEnd); }, 60000));
  host::clock::SetScaled(100);
  bool emergencyWhenBubbleWent = false;
  uint64_t bubbleWent = 0;
  ASSERT_TRUE(host::screen::WaitFor([&] {
    if (shown(kClsidLinkwarden, kNotifyCallEnd)) return false;
    bubbleWent = host::clock::NowMs();
    emergencyWhenBubbleWent = shown(kClsidEmergency, kNotifyEmergency);
    return true;
  }, 60000));
  EXPECT_GE(bubbleWent - hungUp, kCallEndBubbleMs);
  EXPECT_TRUE(emergencyWhenBubbleWent) << "emergency mode outlasts the bubble";
  // The window's end: the driver does not end emergency mode on request, so
  // linkwarden ends its own.
  ASSERT_TRUE(host::screen::WaitFor([&] { return !shown(kClsidEmergency, kNotifyEmergency); }, 60000));
  EXPECT_GE(host::clock::NowMs() - hungUp, kEmergencyWindowMs);
  host::clock::SetScaled(10);
  EXPECT_EQ(StopLinkwarden(), 0u);
}

// The end on the hand-run clock, while the worker shows its restart offer
// (the module's number is not the one stored): within 6 s, the box closed.
TEST_F(LinkwardenE2ETest, TheEndIsCleanWithin6Seconds) {
  Boot("[HKEY_CURRENT_USER\\Software\\Microsoft\\Vmail]\n\"PhoneNumber1\"=\"6195550100\"\n");
  host::window::HoldMessageBoxes(true);
  StartSession();
  StartLinkwarden();
  ASSERT_TRUE(host::window::WaitForMessageBox(u"", 60000)) << "the restart offer";
  host::clock::SetManual();
  const uint64_t start = host::clock::NowMs();
  PostThreadMessageW(m_info.dwThreadId, WM_QUIT, 0, 0);
  // The clock moves 100 ms whenever the program has not ended after a moment.
  bool ended = false;
  while (!(ended = host::screen::WaitFor([&] { return WaitForSingleObject(m_info.hProcess, 0) == WAIT_OBJECT_0; },
                                         200)) &&
         host::clock::NowMs() - start < 6000) {
    host::clock::Advance(100);
  }
  EXPECT_TRUE(ended);
  EXPECT_LE(host::clock::NowMs() - start, 6000u);
  host::clock::SetScaled(10);
  const auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].answer, IDNO);
  EXPECT_TRUE(host::process::RebootRequests().empty());
  EXPECT_EQ(StopLinkwarden(), 0u);
}

}  // namespace
