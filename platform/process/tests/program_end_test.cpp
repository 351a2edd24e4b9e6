// A program's end: its modules (its own and those it loaded) go only once no
// thread started in them still runs, every DllMain hearing its detach first,
// the last loaded first; and what it registered with the simulated module is
// withdrawn before its code goes, so that nothing reaches it afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/module.h"
#include "host/orloapi.h"
#include "host/process.h"
#include "testprog.h"
#include "windows.h"

namespace orlo = host::orloapi;

namespace {

// The last thread of an ended process unloads its modules as it leaves: wait
// for that, bounded in real time only as a guard against a hang.
template <typename Pred>
bool Eventually(Pred pred) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > guard) return false;
    std::this_thread::yield();
  }
  return true;
}

bool Noted(const std::string& what) {
  const std::vector<std::string> notes = testprog::Notes();
  return std::find(notes.begin(), notes.end(), what) != notes.end();
}

// Signal reports without a pause, from a thread of their own, while it lives.
class SignalStorm {
 public:
  SignalStorm()
      : m_thread([this] {
          for (INT8 dBm = -60; !m_stop; dBm = dBm == -60 ? -70 : -60)
            orlo::RaiseSignalStrength(dBm, orlo::kRadioCdma1x);
        }) {}
  ~SignalStorm() { Stop(); }
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

class ProgramEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::process::Reset();
    orlo::Reset();
    testprog::ClearNotes();
    m_programs = host::loader::InstanceCount(u"TestProg");
  }
  void TearDown() override {
    orlo::WaitIdle();
    orlo::Reset();
    host::process::Reset();
  }

  static DWORD Run(const char16_t* arguments, PROCESS_INFORMATION* info) {
    std::u16string line = arguments;
    if (!CreateProcessW(u"TestProg.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, info))
      return 0xDEAD;
    EXPECT_EQ(WaitForSingleObject(info->hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0xDEAD;
    GetExitCodeProcess(info->hProcess, &code);
    CloseHandle(info->hProcess);
    CloseHandle(info->hThread);
    return code;
  }

  unsigned m_programs = 0;  // instances of TestProg before the test (none of a program's)
};

TEST_F(ProgramEndTest, AThreadStillRunningInTheProgramKeepsItsModulesUntilItEnds) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, u"testprog_late");
  PROCESS_INFORMATION info{};
  ASSERT_EQ(Run(u"late testprog_late 5", &info), 5u) << "WinMain returned at once";

  // Its WinMain has returned and its process has ended, but its thread runs.
  EXPECT_EQ(host::loader::InstanceCount(u"TestProg"), m_programs + 1);
  EXPECT_EQ(host::loader::InstanceCount(u"TestProgPart"), 1u);
  EXPECT_TRUE(testprog::Notes().empty()) << "no detach while the thread runs";

  // The thread goes on in the program's own code; its end takes the modules.
  SetEvent(release);
  ASSERT_TRUE(Eventually([] { return testprog::Notes().size() >= 3; }));
  EXPECT_EQ(testprog::Notes(), (std::vector<std::string>{"late thread ran", "TestProgPart detach", "TestProg detach"}));
  EXPECT_EQ(host::loader::InstanceCount(u"TestProgPart"), 0u);
  EXPECT_EQ(host::loader::InstanceCount(u"TestProg"), m_programs);
  CloseHandle(release);
}

TEST_F(ProgramEndTest, AProgramEndingWithItsModuleCallbacksRegisteredHearsNothingAfterItsEnd) {
  unsigned heard = 0;
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    // The module reports its signal without a pause while the program starts,
    // hears it, and ends.
    SignalStorm storm;
    PROCESS_INFORMATION info{};
    const DWORD code = Run(u"orlo 3", &info);
    storm.Stop();
    ASSERT_EQ(code, 3u);
    // Its end withdrew its callback and waited for any report under way.
    ASSERT_TRUE(Eventually([&] { return host::loader::InstanceCount(u"TestProg") == m_programs; }));
    orlo::WaitIdle();
    heard = testprog::SignalReports();
    orlo::RaiseSignalStrength(-80, orlo::kRadioCdma1x);
    orlo::WaitIdle();
    EXPECT_EQ(testprog::SignalReports(), heard) << "a report reached an ended program";
  }
  EXPECT_GT(heard, 0u) << "the programs heard the module while they ran";
  EXPECT_EQ(host::loader::InstanceCount(u"OrloApi"), 0u);
}

// A program ends while the module reports without a pause: its WinMain returns
// while a thread of its own still runs, or it is terminated while its WinMain
// waits. Once its process handle is signalled, no report reaches its code,
// though its modules stay loaded until its last thread ends.
TEST_F(ProgramEndTest, NoCallbackReachesAProgramOnceItsProcessHandleIsSignalled) {
  const struct {
    const char* name;
    const char16_t* arguments;
    bool terminate;  // ended by TerminateProcess with code 9
    DWORD code;
  } cases[] = {
      {"its WinMain returned with a thread of it running", u"orlo-late testprog_hold 4", false, 4},
      {"terminated while its WinMain waits", u"orlo-wait testprog_hold 4", true, 9},
  };
  for (const auto& c : cases) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
      testprog::ClearNotes();
      HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, u"testprog_hold");
      ASSERT_NE(hold, nullptr);
      SignalStorm storm;
      std::u16string line = c.arguments;
      PROCESS_INFORMATION info{};
      ASSERT_TRUE(CreateProcessW(u"TestProg.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                                 &info));
      if (c.terminate) {
        ASSERT_TRUE(Eventually([] { return Noted("heard the module"); })) << "the program heard no report";
        EXPECT_TRUE(TerminateProcess(info.hProcess, 9));
      }
      ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
      const unsigned atEnd = testprog::SignalReports();
      for (int i = 0; i < 50; ++i) orlo::RaiseSignalStrength(-80, orlo::kRadioCdma1x);
      storm.Stop();
      orlo::WaitIdle();
      EXPECT_GT(atEnd, 0u) << "the program heard the module while it ran";
      EXPECT_EQ(testprog::SignalReports(), atEnd) << "a report reached the program after its end";
      DWORD code = 0;
      EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(host::loader::InstanceCount(u"TestProg"), m_programs + 1) << "its thread keeps its modules";

      // Its thread goes on and ends; its modules go with it.
      SetEvent(hold);
      ASSERT_TRUE(Eventually([&] {
        return Noted("TestProg detach") && host::loader::InstanceCount(u"TestProg") == m_programs;
      }));
      EXPECT_EQ(host::loader::InstanceCount(u"OrloApi"), 0u);
      CloseHandle(info.hProcess);
      CloseHandle(info.hThread);
      CloseHandle(hold);
    }
  }
}

}  // namespace
