// End to end: radioprobe started by name on the real RIL proxy, radio driver
// and bridge over the simulated GSM module, driven through its screen. A
// loaded script dials, waits for the call's connect notification, hangs up
// and reads the signal quality, with each step in the RILlog file; both
// built-in scripts run to their end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <host/orloapi.h>
#include <host/clock.h>
#include <host/screen.h>
#include <host/testing.h>
#include <host/window.h>
#include <commctrl.h>
#include <windows.h>

#include "proxy_session.h"
#include "radioprobe_ids.h"

namespace {

namespace orlo = host::orloapi;
namespace screen = host::screen;
using e2e::WordAt;

const char kHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "\"TimeoutAPIDefault\"=dword:927c0\n"
    "\"NetworkType\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "\"FeaturesSupported\"=dword:00008383\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"VekAuxAPIDllName\"=\"noboard.dll\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"GSM\"\n";

const ULONG kRadioGsm = 4;
constexpr uint32_t kScriptPatienceMs = 60000;
constexpr uint64_t kStepMs = 200;  // the script engine's tick

std::vector<BYTE> Utf16Le(const std::u16string& text) {
  std::vector<BYTE> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  return bytes;
}

void WriteFileBytes(const std::u16string& path, const std::vector<BYTE>& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// The records of a RILlog file: its UTF-16 text cut at each "     ***".
std::vector<std::u16string> LogRecords(const std::u16string& path) {
  std::vector<std::u16string> records;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return records;
  std::vector<BYTE> bytes(GetFileSize(file, nullptr));
  DWORD read = 0;
  if (!bytes.empty()) ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  std::u16string text;
  for (size_t i = 0; i + 1 < read; i += 2) text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  const std::u16string end = u"     ***";
  size_t from = 0;
  for (size_t at = text.find(end); at != std::u16string::npos; at = text.find(end, from)) {
    records.push_back(text.substr(from, at - from));
    from = at + end.size();
  }
  EXPECT_EQ(from, text.size()) << "every record ends with the mark, no line break";
  return records;
}

// The text of a log line after its time stamp and tag.
std::u16string TextOf(const std::u16string& line) { return line.size() > 20 ? line.substr(20) : line; }
std::u16string TagOf(const std::u16string& line) { return line.size() > 20 ? line.substr(12, 8) : u""; }

class RadioProbeE2ETest : public e2e::HandsetTest {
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
    // The module's signal reports carry its registration; a dial before the
    // driver has taken one in finds no service.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!orlo::IsRegistered(orlo::Callback::SignalStrength)) {
      ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "signal callback not registered";
      std::this_thread::yield();
    }
    for (int i = 0;; ++i) {
      ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "not registered on the network";
      orlo::RaiseSignalStrength(i % 2 ? -60 : -100, kRadioGsm);
      const e2e::Heard status = Ask(RIL_GetRegistrationStatus(m_ril));
      if (status.code == RIL_RESULT_OK && WordAt(status.blob, 0) == RIL_REGSTAT_HOME) break;
    }
    // The far end answers well after the script's next tick.
    orlo::SetAnswerDelay(10000);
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
  std::vector<std::u16string> Output() { return m_dlg[IDC_OUTPUT_LIST].Items(); }
  // Waits until the status list says the script ended `count` times.
  bool WaitForScriptEnd(size_t count) {
    return screen::WaitFor(
        [&] {
          size_t ended = 0;
          for (const std::u16string& line : Status()) ended += line == u"Script Ended";
          return ended >= count;
        },
        kScriptPatienceMs);
  }
  // The output lines other than notifications, and how many notifications
  // were listed.
  std::vector<std::u16string> OutputBesidesNotifications() {
    std::vector<std::u16string> lines;
    for (const std::u16string& line : Output()) {
      if (TagOf(line) != u"  NTF   ") lines.push_back(line);
    }
    return lines;
  }
  size_t Notified() {
    size_t count = 0;
    for (const std::u16string& line : Output()) count += TagOf(line) == u"  NTF   ";
    return count;
  }
  std::vector<std::u16string> OutputTexts() {
    std::vector<std::u16string> texts;
    for (const std::u16string& line : Output()) texts.push_back(TextOf(line));
    return texts;
  }

  screen::Window m_dlg;
  PROCESS_INFORMATION m_process{};
};

size_t IndexOf(const std::vector<std::u16string>& lines, const std::u16string& prefix, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i].compare(0, prefix.size(), prefix) == 0) return i;
  }
  return std::u16string::npos;
}

TEST_F(RadioProbeE2ETest, AScriptDialsWaitsForTheConnectHangsUpAndReadsTheSignal) {
  const std::u16string script =
      u"a,\n"
      u"RIL_Initialize,1,-1,1,\n"
      u";the call; RIL_Dial,5551234,1,0,\n"
      u"RIL_FUNC_WAIT_NOTIFY,RIL_NOTIFY_CONNECT,\n"
      u"RIL_FUNC_WAIT_RESULT,RIL_Hangup,\n"
      u"RIL_FUNC_WAIT_RESULT,RIL_GetSignalQuality,\n";
  CreateDirectoryW(u"\\My Documents", nullptr);
  WriteFileBytes(u"\\My Documents\\call.rts", Utf16Le(script));
  Start();
  host::window::ScriptFileDialog(u"\\My Documents\\call.rts");
  ASSERT_TRUE(m_dlg[IDC_OPEN_SCRIPT].Click());
  EXPECT_EQ(Status().back(), u"Loaded call.rts");
  ASSERT_TRUE(m_dlg[IDC_LOG2FILE].Click());
  ASSERT_TRUE(m_dlg[IDC_SCRIPT_EXECUTE].Click());
  ASSERT_TRUE(WaitForScriptEnd(1)) << m_dlg.Dump();
  EXPECT_TRUE(host::window::MessageBoxLog().empty());
  ASSERT_TRUE(screen::WaitFor([&] { return IndexOf(OutputTexts(), u"1:RIL_GetSignalQuality") != std::u16string::npos; },
                              kScriptPatienceMs))
      << m_dlg.Dump();
  EXPECT_TRUE(orlo::ActiveCalls().empty());

  const std::vector<std::u16string> status = Status();
  const size_t waiting = IndexOf(status, u"Waiting for RIL_NOTIFY_CONNECT");
  ASSERT_NE(waiting, std::u16string::npos);
  EXPECT_NE(IndexOf(status, u"Got notification, continuing...", waiting), std::u16string::npos);

  // The list's first line created the file; every line after it is in the file too.
  const std::vector<std::u16string> lines = Output();
  ASSERT_GE(lines.size(), 2u);
  const std::u16string created = lines[1];
  ASSERT_EQ(created.size(), std::u16string(u"RILlog000000000.log log file created").size());
  const std::u16string name = created.substr(0, created.find(u' '));
  const std::vector<std::u16string> records = LogRecords(u"\\" + name);
  std::vector<std::u16string> listed = lines;
  listed.erase(listed.begin() + 1);
  ASSERT_GE(listed.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i], listed[i]) << i;

  std::vector<std::u16string> texts;
  for (const std::u16string& record : records) texts.push_back(TextOf(record));
  const size_t init = IndexOf(texts, u"RIL_Initialize");
  const size_t dial = IndexOf(texts, u"RIL_Dial", init);
  const size_t hangup = IndexOf(texts, u"RIL_Hangup", dial);
  const size_t quality = IndexOf(texts, u"RIL_GetSignalQuality", hangup);
  const size_t answer = IndexOf(texts, u"1:RIL_GetSignalQuality", quality);
  ASSERT_NE(init, std::u16string::npos);
  ASSERT_NE(dial, std::u16string::npos);
  ASSERT_NE(hangup, std::u16string::npos);
  ASSERT_NE(quality, std::u16string::npos);
  ASSERT_NE(answer, std::u16string::npos);
  EXPECT_EQ(TagOf(records[dial]), u"  ===   ");
  EXPECT_EQ(TagOf(records[answer]), u"  RES   ");
  EXPECT_NE(IndexOf(texts, u"1:RIL_Dial", dial), std::u16string::npos) << "the dial's result";
  bool heardBetween = false;
  for (size_t i = dial + 1; i < hangup; ++i) heardBetween |= TagOf(records[i]) == u"  NTF   ";
  EXPECT_TRUE(heardBetween) << "the connect notification";
}

// Answers the parameter prompt the program shows (its caption is "Dialog").
void AnswerPrompt(const std::u16string& expectedLabel, const std::u16string& value) {
  screen::Window prompt = screen::WaitForWindow(u"Dialog");
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt[IDC_PARM_LABEL].Text(), expectedLabel);
  ASSERT_TRUE(prompt[IDC_PARM_VALUE].Replace(value));
  ASSERT_TRUE(prompt[IDOK].Click());
  ASSERT_TRUE(screen::WaitUntilGone(prompt));
}

TEST_F(RadioProbeE2ETest, TwoAKeyItemsAreAskedOneAfterTheOther) {
  // Each A-key is asked while the script runs, and the tester takes a second
  // to answer: the script's timer goes on meanwhile, yet no later item runs
  // and no second prompt opens under the first; each prompt's OK closes it.
  const std::u16string script =
      u"a,\n"
      u"RIL_Initialize,1,-1,1,\n"
      u"RIL_SendAKey,\n"
      u"RIL_SendAKey,\n"
      u"RIL_FUNC_WAIT_RESULT,RIL_GetSignalQuality,\n";
  CreateDirectoryW(u"\\My Documents", nullptr);
  WriteFileBytes(u"\\My Documents\\akeys.rts", Utf16Le(script));
  host::testing::ManualClock clock;
  Start();
  host::window::ScriptFileDialog(u"\\My Documents\\akeys.rts");
  ASSERT_TRUE(m_dlg[IDC_OPEN_SCRIPT].Click());
  ASSERT_TRUE(m_dlg[IDC_SCRIPT_EXECUTE].Click());
  // Moves the handset's clock on and lets the program handle what fell due.
  auto pass = [&](uint64_t ms) {
    host::clock::Advance(ms);
    return host::window::WaitForIdle(m_dlg.Handle());
  };
  for (const char16_t* key : {u"11111", u"22222"}) {
    SCOPED_TRACE(std::string(key, key + 5));
    screen::Window prompt;
    for (int tick = 0; tick < 10 && !prompt; ++tick) {
      ASSERT_TRUE(pass(kStepMs));
      prompt = screen::Find(u"Dialog");
    }
    ASSERT_TRUE(prompt) << m_dlg.Dump();
    EXPECT_EQ(prompt[IDC_PARM_LABEL].Text(), u"(STRING) AKey");
    EXPECT_FALSE(m_dlg.Enabled()) << "the prompt is modal";
    // The calls logged so far (notifications may still arrive and be printed).
    auto calls = [&] {
      std::vector<std::u16string> lines;
      for (const std::u16string& line : Output()) {
        if (TagOf(line) == u"  ===   ") lines.push_back(line);
      }
      return lines;
    };
    const std::vector<std::u16string> called = calls();
    ASSERT_TRUE(pass(5 * kStepMs));
    EXPECT_EQ(screen::Find(u"Dialog").Handle(), prompt.Handle()) << "no prompt opened under the first";
    EXPECT_EQ(calls(), called) << "no item ran under the prompt";
    ASSERT_TRUE(prompt[IDC_PARM_VALUE].Replace(key));
    ASSERT_TRUE(prompt[IDOK].Click());
    ASSERT_TRUE(screen::WaitUntilGone(prompt)) << "OK closes the prompt";
    EXPECT_TRUE(m_dlg.Enabled());
  }
  // The last item waits for the signal quality's result, then the script ends.
  ASSERT_TRUE(pass(kStepMs));
  ASSERT_TRUE(screen::WaitFor([&] { return IndexOf(OutputTexts(), u"1:RIL_GetSignalQuality") != std::u16string::npos; },
                              kScriptPatienceMs))
      << m_dlg.Dump();
  ASSERT_TRUE(pass(kStepMs));
  ASSERT_TRUE(pass(kStepMs));
  EXPECT_EQ(Status().back(), u"Script Ended");
  EXPECT_TRUE(m_dlg.Enabled());
  EXPECT_TRUE(host::window::MessageBoxLog().empty());
  EXPECT_FALSE(screen::Find(u"Dialog")) << "no prompt is left open";
  // The calls in the script's order.
  std::vector<std::u16string> calls;
  for (const std::u16string& text : OutputTexts()) {
    if (text == u"RIL_Initialize" || text == u"RIL_SendAKey" || text == u"RIL_GetSignalQuality") calls.push_back(text);
  }
  EXPECT_EQ(calls, (std::vector<std::u16string>{u"RIL_Initialize", u"RIL_SendAKey", u"RIL_SendAKey",
                                                u"RIL_GetSignalQuality"}));
}

TEST_F(RadioProbeE2ETest, AFunctionExecutedByHandAsksItsParametersOneByOne) {
  Start();
  ASSERT_TRUE(m_dlg[IDC_FUNCTION_COMBO].Pick(u"RIL_GetSignalQuality"));
  ASSERT_TRUE(m_dlg[IDC_EXECUTE_FUNCTION].Click());
  EXPECT_EQ(OutputTexts(), std::vector<std::u16string>{u"RIL initialize has not been called!!!"});

  ASSERT_TRUE(m_dlg[IDC_FUNCTION_COMBO].Pick(u"RIL_Initialize"));
  ASSERT_TRUE(m_dlg[IDC_EXECUTE_FUNCTION].Click());
  AnswerPrompt(u"(DWORD) Ril Index", u"1");
  AnswerPrompt(u"(DWORD) Notification Classes", u"-1");
  AnswerPrompt(u"(DWORD) Custom Parameter for callback functions", u"7");
  ASSERT_TRUE(screen::WaitFor([&] { return IndexOf(OutputTexts(), u"RIL_Initialize") != std::u16string::npos; }));

  ASSERT_TRUE(m_dlg[IDC_FUNCTION_COMBO].Pick(u"RIL_GetSignalQuality"));
  ASSERT_TRUE(m_dlg[IDC_EXECUTE_FUNCTION].Click());
  ASSERT_TRUE(screen::WaitFor([&] { return IndexOf(OutputTexts(), u"1:RIL_GetSignalQuality") != std::u16string::npos; },
                              kScriptPatienceMs))
      << m_dlg.Dump();

  // A cancelled prompt executes nothing and logs nothing, while the tool
  // goes on listing the notifications it hears (here a signal change that
  // comes while the tester types).
  const std::vector<std::u16string> logged = OutputBesidesNotifications();
  ASSERT_TRUE(m_dlg[IDC_FUNCTION_COMBO].Pick(u"RIL_Dial"));
  ASSERT_TRUE(m_dlg[IDC_EXECUTE_FUNCTION].Click());
  AnswerPrompt(u"(STRING) Address", u"5551234");
  screen::Window prompt = screen::WaitForWindow(u"Dialog");
  ASSERT_TRUE(prompt);
  const size_t notified = Notified();
  orlo::RaiseSignalStrength(-80, kRadioGsm);
  ASSERT_TRUE(screen::WaitFor([&] { return Notified() > notified; })) << m_dlg.Dump();
  ASSERT_TRUE(prompt[IDCANCEL].Click());
  ASSERT_TRUE(screen::WaitUntilGone(prompt));
  // The tool waits for its messages again, with no prompt open: the
  // execution is over.
  ASSERT_TRUE(host::window::WaitForIdle(m_dlg.Handle()));
  EXPECT_FALSE(screen::Find(u"Dialog")) << "a prompt is still open";
  EXPECT_EQ(OutputBesidesNotifications(), logged);
  EXPECT_TRUE(orlo::ActiveCalls().empty());
}

TEST_F(RadioProbeE2ETest, AStoreThatFillsIsToldOnceAndTheToolGoesOnWithoutItsLogFile) {
  Start();
  ASSERT_TRUE(m_dlg[IDC_LOG2FILE].Click());
  ASSERT_TRUE(m_dlg[IDC_FUNCTION_COMBO].Pick(u"RIL_Initialize"));
  ASSERT_TRUE(m_dlg[IDC_EXECUTE_FUNCTION].Click());
  AnswerPrompt(u"(DWORD) Ril Index", u"1");
  AnswerPrompt(u"(DWORD) Notification Classes", u"-1");
  AnswerPrompt(u"(DWORD) Custom Parameter for callback functions", u"1");
  ASSERT_TRUE(screen::WaitFor([&] { return Output().size() >= 2; })) << m_dlg.Dump();
  const std::u16string created = Output()[1];
  const std::u16string name = created.substr(0, created.find(u' '));
  ASSERT_EQ(created, name + u" log file created");

  // The store fills while the module's signal keeps changing, until the tool
  // has heard 3000 notifications; the tester leaves the box that tells of the
  // file on screen meanwhile.
  constexpr size_t kNotifications = 3000;
  const HWND list = m_dlg[IDC_OUTPUT_LIST].Handle();
  auto lineCount = [&] { return static_cast<size_t>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); };
  const size_t linesBefore = lineCount();
  const size_t from = m_session.Count();
  host::window::HoldMessageBoxes(true);
  {
    host::testing::StoreLimit store(0);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int i = 0; m_session.Count() - from < kNotifications; ++i) {
      ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << m_session.Count() - from << " notifications";
      orlo::RaiseSignalStrength(i % 2 ? -100 : -60, kRadioGsm);
      // The driver's reports (to this test's session as to the tool's) keep up.
      ASSERT_TRUE(m_session.WaitFor([&] { return m_session.notifications.size() > from + i; }));
    }
    ASSERT_TRUE(host::window::WaitForMessageBox(u""));
    // Each is listed while the box is open, with the line that tells of the file.
    ASSERT_TRUE(screen::WaitFor([&] { return lineCount() >= linesBefore + kNotifications + 1; }, kScriptPatienceMs))
        << lineCount() - linesBefore;
  }
  ASSERT_TRUE(host::window::AnswerMessageBox(IDOK));
  host::window::HoldMessageBoxes(false);
  // One box, one line in the list; every notification is listed.
  ASSERT_TRUE(screen::WaitFor([] { return !host::window::MessageBoxLog().empty(); })) << "the box is answered";
  const std::vector<host::window::MessageBoxRecord> boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  const std::vector<std::u16string> lines = Output();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), name + u" log file write failed, logging to file stopped"), 1);
  size_t notified = 0;
  for (const std::u16string& line : lines) notified += TagOf(line) == u"  NTF   ";
  EXPECT_GE(notified, kNotifications);
  // The file holds whole records, each one a line of the list from before the store filled.
  const std::vector<std::u16string> records = LogRecords(u"\\" + name);
  ASSERT_FALSE(records.empty());
  std::vector<std::u16string> listed = lines;
  listed.erase(listed.begin() + 1);
  ASSERT_LT(records.size(), listed.size());
  for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i], listed[i]) << i;
  // The tool goes on: a function executed now is listed, and the file stays as it is.
  ASSERT_TRUE(m_dlg[IDC_FUNCTION_COMBO].Pick(u"RIL_GetSignalQuality"));
  ASSERT_TRUE(m_dlg[IDC_EXECUTE_FUNCTION].Click());
  ASSERT_TRUE(screen::WaitFor([&] { return IndexOf(OutputTexts(), u"1:RIL_GetSignalQuality") != std::u16string::npos; },
                              kScriptPatienceMs));
  EXPECT_EQ(LogRecords(u"\\" + name), records);
  EXPECT_EQ(host::window::MessageBoxLog().size(), 1u);
}

TEST_F(RadioProbeE2ETest, BothBuiltInScriptsRunToTheirEnd) {
  Start();
  ASSERT_TRUE(m_dlg[IDC_BUILTIN_COMBO].Pick(u"RilInitialize(1,-1,1)"));
  ASSERT_TRUE(m_dlg[IDC_BUILTIN_EXECUTE].Click());
  ASSERT_TRUE(WaitForScriptEnd(1)) << m_dlg.Dump();
  ASSERT_TRUE(m_dlg[IDC_BUILTIN_COMBO].Pick(u"RilDial(5550100123,1,1,0)"));
  ASSERT_TRUE(m_dlg[IDC_BUILTIN_EXECUTE].Click());
  ASSERT_TRUE(WaitForScriptEnd(2)) << m_dlg.Dump();
  EXPECT_TRUE(host::window::MessageBoxLog().empty());
  EXPECT_EQ(Status(), (std::vector<std::u16string>{u"No script loaded.", u"RilInitialize(1,-1,1) Loaded",
                                                   u"Executing Script", u"Reached end of script items",
                                                   u"Script Ended", u"RilDial(5550100123,1,1,0) Loaded",
                                                   u"Executing Script", u"Reached end of script items",
                                                   u"Script Ended"}));
  // The dial reached the module.
  ASSERT_TRUE(screen::WaitFor([&] { return !orlo::ActiveCalls().empty(); }, kScriptPatienceMs));
  EXPECT_EQ(orlo::ActiveCalls()[0].number, "5550100123");
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
}

// The "RadioProbe" window of one process.
HWND ProbeWindowOf(DWORD processId) {
  struct Search {
    DWORD processId;
    HWND found;
  } search{processId, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM lParam) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lParam);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        WCHAR text[32] = {};
        GetWindowTextW(hwnd, text, 32);
        if (owner != s->processId || std::u16string(text) != u"RadioProbe") return TRUE;
        s->found = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST_F(RadioProbeE2ETest, TwoCopiesEachHearTheirOwnResults) {
  const struct {
    const char16_t* file;
    const char16_t* function;
    const char16_t* result;  // how the output list names its result
  } copies[] = {{u"\\My Documents\\quality.rts", u"RIL_GetSignalQuality", u"1:RIL_GetSignalQuality"},
                {u"\\My Documents\\equipment.rts", u"RIL_GetEquipmentState", u"1:RIL_GetEquipState"}};
  CreateDirectoryW(u"\\My Documents", nullptr);
  PROCESS_INFORMATION processes[2] = {};
  screen::Window dialogs[2];
  for (int i = 0; i < 2; ++i) {
    WriteFileBytes(copies[i].file, Utf16Le(u"a,\nRIL_Initialize,1,-1,1,\nRIL_FUNC_WAIT_RESULT," +
                                           std::u16string(copies[i].function) + u",\n"));
    std::u16string line = u"radioprobe.exe";
    ASSERT_TRUE(CreateProcessW(u"radioprobe.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &processes[i]));
    ASSERT_TRUE(screen::WaitFor([&] {
      dialogs[i] = screen::Window(ProbeWindowOf(processes[i].dwProcessId));
      return dialogs[i].Visible() && dialogs[i][IDC_OPEN_SCRIPT].Enabled();
    }));
    host::window::ScriptFileDialog(copies[i].file);
    ASSERT_TRUE(dialogs[i][IDC_OPEN_SCRIPT].Click());
  }
  // Both run at once, each waiting for the result of its own call.
  for (screen::Window& dialog : dialogs) ASSERT_TRUE(dialog[IDC_SCRIPT_EXECUTE].Click());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    screen::Window& dialog = dialogs[i];
    EXPECT_TRUE(screen::WaitFor(
        [&] {
          const auto status = dialog[IDC_STATUS_LIST].Items();
          return std::find(status.begin(), status.end(), u"Script Ended") != status.end();
        },
        kScriptPatienceMs))
        << dialog.Dump();
    std::vector<std::u16string> texts;
    for (const std::u16string& line : dialog[IDC_OUTPUT_LIST].Items()) texts.push_back(TextOf(line));
    EXPECT_NE(IndexOf(texts, copies[i].result), std::u16string::npos) << dialog.Dump();
    EXPECT_EQ(IndexOf(texts, copies[1 - i].result), std::u16string::npos) << "the other copy's result stays with it";
  }
  for (int i = 0; i < 2; ++i) {
    dialogs[i].PressOk();
    EXPECT_EQ(WaitForSingleObject(processes[i].hProcess, 600000), WAIT_OBJECT_0);
    CloseHandle(processes[i].hProcess);
    CloseHandle(processes[i].hThread);
  }
}

}  // namespace
