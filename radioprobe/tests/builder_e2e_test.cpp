// End to end: radioprobe started by name on the real RIL proxy, radio driver
// and bridge over the simulated CDMA module. A script is composed in the
// Script Builder through the screen, saved, loaded back with "Open" and run:
// it waits for an incoming message, a move to a roaming network and a signal
// change, each raised by the module as the script waits for it, and reads the
// signal quality. The output lines are the module's events decoded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <host/orloapi.h>
#include <host/screen.h>
#include <host/window.h>
#include <windows.h>

#include "builder_screen.h"
#include "proxy_session.h"
#include "radioprobe_ids.h"

namespace {

namespace orlo = host::orloapi;
namespace screen = host::screen;
using radioprobe::testing::AddBuilderItem;
using radioprobe::testing::AnswerPrompt;
using radioprobe::testing::PickInPicker;
using radioprobe::testing::ReadFileBytes;

const char kHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "\"TimeoutAPIDefault\"=dword:927c0\n"
    "\"NetworkType\"=dword:2\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    // Data (0x8100) and short messages (0x800000), received (0x20000) and sent (0x10000).
    "\"FeaturesSupported\"=dword:838100\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"VekAuxAPIDllName\"=\"noboard.dll\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"CDMA\"\n";

constexpr uint32_t kPatienceMs = 60000;

// The text of an output line after its time stamp and tag.
std::u16string TextOf(const std::u16string& line) { return line.size() > 20 ? line.substr(20) : line; }

std::u16string TextOfBytes(const std::vector<BYTE>& bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return text;
}

class BuilderE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override {
    LoadHandset(kHandset);
    StartDrivers();
    ASSERT_EQ(m_session.Open(&m_ril), S_OK);
    Attach();
    ASSERT_TRUE(m_session.Initialised()) << "the session did not come up";
    ASSERT_TRUE(m_session.BroughtUp()) << "the bring-up did not finish";
    host::window::ResetMessageBoxes();
    host::window::ResetFileDialogs();
    // The module's reports reach the driver once the bridge has registered
    // its callbacks.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (orlo::Callback callback : {orlo::Callback::SignalStrength, orlo::Callback::RoamingIndicator}) {
      while (!orlo::IsRegistered(callback)) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "callback not registered";
        std::this_thread::yield();
      }
    }
  }
  void TearDown() override {
    if (m_dlg) {
      m_dlg.PressOk();
      screen::WaitUntilGone(m_dlg);
    }
    if (m_process.hProcess != nullptr) {
      EXPECT_EQ(WaitForSingleObject(m_process.hProcess, 600000), WAIT_OBJECT_0);
      CloseHandle(m_process.hProcess);
      CloseHandle(m_process.hThread);
    }
    e2e::HandsetTest::TearDown();
  }

  void Start() {
    std::u16string line = u"radioprobe.exe";
    ASSERT_TRUE(CreateProcessW(u"radioprobe.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &m_process))
        << GetLastError();
    m_dlg = screen::WaitForWindow(u"RadioProbe");
    ASSERT_TRUE(m_dlg);
  }
  std::vector<std::u16string> Status() { return m_dlg[IDC_STATUS_LIST].Items(); }
  std::vector<std::u16string> OutputTexts() {
    std::vector<std::u16string> texts;
    for (const std::u16string& line : m_dlg[IDC_OUTPUT_LIST].Items()) texts.push_back(TextOf(line));
    return texts;
  }
  bool StatusShows(const std::u16string& text) {
    return screen::WaitFor(
        [&] {
          for (const std::u16string& line : Status()) {
            if (line == text) return true;
          }
          return false;
        },
        kPatienceMs);
  }
  bool OutputShows(const std::u16string& text) {
    return screen::WaitFor(
        [&] {
          for (const std::u16string& line : OutputTexts()) {
            if (line == text) return true;
          }
          return false;
        },
        kPatienceMs);
  }
  // The signal reports the driver hears, as the bars it shows.
  bool SignalBars(DWORD bars) {
    return m_session.WaitFor([&] {
      const e2e::Heard* last = m_session.LatestLocked(RIL_NOTIFY_SIGNALQUALITY);
      RILSIGNALQUALITY signal;
      return last && e2e::RecordOf(*last, &signal) && static_cast<DWORD>(signal.nSignalStrength) == bars;
    });
  }

  screen::Window m_dlg;
  PROCESS_INFORMATION m_process{};
};

TEST_F(BuilderE2ETest, AScriptComposedInTheBuilderRunsOnTheModulesEvents) {
  // The signal starts low (no bars), so that the script's wait sees a change.
  orlo::SetSignal(-106);
  ASSERT_TRUE(SignalBars(0));
  Start();

  // Compose: initialise, wait for a message, for roaming, for three bars,
  // then read the signal quality and wait for its result.
  ASSERT_TRUE(m_dlg[IDC_BUILDER].Click());
  screen::Window builder = screen::WaitForWindow(u"Script Builder");
  ASSERT_TRUE(builder);
  AddBuilderItem(builder, 44);  // RIL_Initialize
  AnswerPrompt(u"(DWORD) Ril Index", u"1");
  AnswerPrompt(u"(DWORD) Notification Classes", u"-1");
  AnswerPrompt(u"(DWORD) Custom Parameter for callback functions", u"1");
  AddBuilderItem(builder, 76);  // RIL_FUNC_WAIT_NOTIFY
  PickInPicker(20);             // RIL_NOTIFY_MESSAGE
  AddBuilderItem(builder, 77);  // RIL_FUNC_WAIT_NOTIFY_VALUE
  PickInPicker(0);              // RIL_NOTIFY_REGSTATUSCHANGED
  AnswerPrompt(u"(DWORD) Registration status", u"5");
  AddBuilderItem(builder, 77);
  PickInPicker(32);  // RIL_NOTIFY_SIGNALQUALITY
  AnswerPrompt(u"(INT) RSSI", u"3");
  host::window::ScriptMessageBoxAnswer(IDYES, u"Should Script wait until function result returns?");
  AddBuilderItem(builder, 39);  // RIL_GetSignalQuality
  ASSERT_TRUE(builder[IDC_SCRIPT_NAME].Replace(u"events"));
  ASSERT_TRUE(builder[IDOK].Click());
  ASSERT_TRUE(screen::WaitUntilGone(builder));
  EXPECT_EQ(TextOfBytes(ReadFileBytes(u"\\My Documents\\events.rts")),
            u"a,RIL_Initialize,1,-1,1,\n"
            u"RIL_FUNC_WAIT_NOTIFY,RIL_NOTIFY_MESSAGE,\n"
            u"RIL_FUNC_WAIT_NOTIFY_VALUE,RIL_NOTIFY_REGSTATUSCHANGED,1,5,\n"
            u"RIL_FUNC_WAIT_NOTIFY_VALUE,RIL_NOTIFY_SIGNALQUALITY,1,3,\n"
            u"RIL_FUNC_WAIT_RESULT,RIL_GetSignalQuality,\n");

  // Load it back and run it.
  host::window::ScriptFileDialog(u"\\My Documents\\events.rts");
  ASSERT_TRUE(m_dlg[IDC_OPEN_SCRIPT].Click());
  EXPECT_EQ(Status().back(), u"Loaded events.rts");
  ASSERT_TRUE(m_dlg[IDC_SCRIPT_EXECUTE].Click());

  ASSERT_TRUE(StatusShows(u"Waiting for RIL_NOTIFY_MESSAGE")) << m_dlg.Dump();
  orlo::CdmaDeliver message;
  message.origin = "5551234";
  const std::string text = "Meet at 8";
  message.text.assign(text.begin(), text.end());
  orlo::DeliverCdmaSms(message);

  ASSERT_TRUE(StatusShows(u"Waiting for RIL_NOTIFY_REGSTATUSCHANGED")) << m_dlg.Dump();
  orlo::SetRoaming(0);

  ASSERT_TRUE(StatusShows(u"Waiting for RIL_NOTIFY_SIGNALQUALITY")) << m_dlg.Dump();
  orlo::SetSignal(-76);  // three bars

  ASSERT_TRUE(StatusShows(u"Script Ended")) << m_dlg.Dump();
  ASSERT_TRUE(OutputShows(u"1:RIL_GetSignalQuality -> RSSI:3")) << m_dlg.Dump();
  EXPECT_EQ(host::window::MessageBoxLog().size(), 1u) << "only the Builder's question";

  const std::vector<std::u16string> texts = OutputTexts();
  auto has = [&](const std::u16string& wanted) {
    for (const std::u16string& t : texts) {
      if (t == wanted) return true;
    }
    return false;
  };
  // An IS-637 message is of a type the line does not take apart.
  const std::u16string ending = u",Type:65540--Unexpected msg type";
  bool decoded = false;
  for (const std::u16string& t : texts) {
    decoded |= t.rfind(u"MESSAGE -> Flags:0x", 0) == 0 && t.size() > ending.size() &&
               t.compare(t.size() - ending.size(), ending.size(), ending) == 0;
  }
  EXPECT_TRUE(decoded) << m_dlg.Dump();
  EXPECT_TRUE(has(u"REGSTATUSCHANGED -> Status:5")) << m_dlg.Dump();
  EXPECT_TRUE(has(u"SIGNALQUALITY -> BER:0,HSS:4,LSS:0,MXSS:4,MNSS:0,SS:3")) << m_dlg.Dump();
  size_t got = 0;
  for (const std::u16string& line : Status()) got += line == u"Got notification, continuing...";
  EXPECT_EQ(got, 3u);
}

}  // namespace
