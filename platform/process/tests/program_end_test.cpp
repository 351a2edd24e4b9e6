// A program's end: its modules (its own and those it loaded) go only once no
// thread started in them still runs, every DllMain hearing its detach first,
// the last loaded first; and what it registered with the simulated module is
// withdrawn before its code goes, so that nothing reaches it afterwards.
#include <gtest/gtest.h>

#include <atomic>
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
// for that, bounded, without a clock.
template <typename Pred>
bool Eventually(Pred pred) {
  for (int i = 0; i < 20000000; ++i) {
    if (pred()) return true;
    std::this_thread::yield();
  }
  return pred();
}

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
    std::atomic<bool> stop{false};
    std::thread storm([&] {
      for (INT8 dBm = -60; !stop; dBm = dBm == -60 ? -70 : -60) orlo::RaiseSignalStrength(dBm, orlo::kRadioCdma1x);
    });
    PROCESS_INFORMATION info{};
    const DWORD code = Run(u"orlo 3", &info);
    stop = true;
    storm.join();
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

}  // namespace
