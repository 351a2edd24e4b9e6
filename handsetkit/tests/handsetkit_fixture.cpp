/*
 * Runs handsetkit as a process inside each test, works its windows by title, and reads back what
 * it asked of the driver. SetUp scripts the radio and carrier before a test calls Start. Start
 * fills m_process, which Running, WaitForEnd and TearDown share, a null hProcess meaning there is
 * no program to wait for. The request readers all filter the list from Requests() through
 * RequestsOf.
 */
#include "handsetkit_fixture.h"

#include <chrono>
#include <thread>

#include "host/process.h"
#include "kw_rilnotify.h"

namespace hktest {
namespace {

constexpr auto kPatience = std::chrono::seconds(20);

// Reads a little-endian word: bytes 78 56 34 12 give 0x12345678. Input too short for four bytes at
// `at` gives 0, which looks the same as a real zero word.
DWORD WordOf(const std::vector<BYTE>& bytes, size_t at) {
  if (at + 4 > bytes.size()) return 0;
  return static_cast<DWORD>(bytes[at]) | static_cast<DWORD>(bytes[at + 1]) << 8 |
         static_cast<DWORD>(bytes[at + 2]) << 16 | static_cast<DWORD>(bytes[at + 3]) << 24;
}

}  // namespace

void HandsetKitTest::SetUp() {
  RilClientTest::SetUp();
  host::window::ResetMessageBoxes();
  host::process::Reset();
  ScriptRadioOn();
  SetCarrier(u"KW");
}

void HandsetKitTest::TearDown() {
  if (m_process.hProcess != nullptr) {
    // A program that ended by itself gets no WM_QUIT but still goes through WaitForEnd, which
    // closes its handles.
    if (Running()) PostThreadMessageW(m_process.dwThreadId, WM_QUIT, 0, 0);
    EXPECT_TRUE(WaitForEnd()) << "the program did not end";
  }
  host::window::ResetMessageBoxes();
  RilClientTest::TearDown();
}

void HandsetKitTest::SetCarrier(const char16_t* suffix) {
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"", u"CarrierSuffix", suffix), 0);
}

bool HandsetKitTest::Start(const char16_t* dialCode) {
  // CreateProcessW may write to its command line, so it gets a mutable copy.
  std::u16string line = dialCode;
  return CreateProcessW(u"handsetkit.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                        &m_process) != FALSE;
}

bool HandsetKitTest::Running() {
  if (m_process.hProcess == nullptr) return false;
  DWORD code = 0;
  return GetExitCodeProcess(m_process.hProcess, &code) && code == STILL_ACTIVE;
}

// On a timeout m_process and its handles are kept, so a later call can wait again. After success
// m_process is cleared, and a second call returns false. exitCode is written only on success.
bool HandsetKitTest::WaitForEnd(DWORD* exitCode) {
  if (m_process.hProcess == nullptr) return false;
  const auto giveUp = std::chrono::steady_clock::now() + kPatience;
  while (Running()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  DWORD code = 0;
  GetExitCodeProcess(m_process.hProcess, &code);
  if (exitCode != nullptr) *exitCode = code;
  CloseHandle(m_process.hProcess);
  CloseHandle(m_process.hThread);
  m_process = PROCESS_INFORMATION{};
  return true;
}

host::screen::Window HandsetKitTest::MainWindow() { return host::screen::WaitForWindow(u"HandsetKit"); }

host::screen::Window HandsetKitTest::Page(std::u16string_view title) { return host::screen::WaitForWindow(title); }

void HandsetKitTest::EnterSpc(std::u16string_view code) {
  host::screen::Window spc = Page(u"Service Programming Code");
  ASSERT_TRUE(spc);
  ASSERT_TRUE(spc[1036].Replace(code));
  ASSERT_TRUE(spc.Command(701));
}

bool HandsetKitTest::ThroughWait(const std::function<bool()>& action, uint64_t ms) {
  // The action blocks until the clock moves, so it needs its own thread while this one advances
  // the clock.
  auto done = std::async(std::launch::async, action);
  const bool advanced = host::testing::ManualClock::AdvanceWhenWaitingFor(ms);
  EXPECT_TRUE(advanced) << "the program did not wait " << ms << " ms";
  return done.get() && advanced;
}

std::vector<rilfake::Request> HandsetKitTest::RequestsOf(DWORD ioctl, DWORD cid) {
  std::vector<rilfake::Request> found;
  for (const auto& request : Requests()) {
    if (request.code != ioctl) continue;
    // With kAnyCid the input is not examined, so requests without a command id can be listed too.
    if (cid != rilfake::kAnyCid && rilfake::CidOf(request.input) != cid) continue;
    found.push_back(request);
  }
  return found;
}

std::vector<DWORD> HandsetKitTest::EquipmentStatesAsked() {
  std::vector<DWORD> states;
  for (const auto& request : RequestsOf(IOCTL_RIL_SETEQUIPMENTSTATE)) states.push_back(WordOf(request.input, 0));
  return states;
}

std::vector<DWORD> HandsetKitTest::DevSpecificIds() {
  std::vector<DWORD> ids;
  for (const auto& request : RequestsOf(IOCTL_RIL_DEVSPECIFIC)) ids.push_back(rilfake::CidOf(request.input));
  return ids;
}

void HandsetKitTest::NotifyEquipmentState(DWORD ril) {
  // Counted before notifying; a post arriving before the count would leave the wait expecting one
  // too many.
  const size_t before = Posts().size();
  Notify(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, riltest::EquipmentState(ril, RIL_RADIOSUPPORT_ON));
  ASSERT_TRUE(WaitPosts(before + 1)) << "the radio state was not posted";
}

void HandsetKitTest::ScriptSpc(bool accepted) {
  if (accepted) {
    Answer(RIL_RESULT_OK, riltest::Bytes().Dword(0).Dword(1), IOCTL_RIL_DEVSPECIFIC, 14);
  } else {
    // The error word tells a wrong code from a module that is away, which tests script as
    // RIL_E_RADIOOFF on this same command.
    Answer(RIL_RESULT_ERROR, riltest::Bytes().Dword(static_cast<DWORD>(RIL_E_INCORRECTPASSWORD)),
           IOCTL_RIL_DEVSPECIFIC, 14);
  }
}

}  // namespace hktest
