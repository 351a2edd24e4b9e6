// A program's end: its modules (its own and those it loaded) go only once no
// thread started in them still runs, every DllMain hearing its detach first,
// the last loaded first; and what it registered with the simulated module is
// withdrawn before its code goes, so that nothing reaches it afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/clock.h"
#include "host/debug.h"
#include "host/kobject.h"
#include "host/module.h"
#include "host/orloapi.h"
#include "host/process.h"
#include "host/testing.h"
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

// The debug lines written since the capture began, kept as they arrive.
class DebugLines {
 public:
  DebugLines() { host::debug::StartCapture(); }
  ~DebugLines() { host::debug::StopCapture(); }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;
  bool Has(const std::string& part) {
    for (auto& line : host::debug::TakeCaptured()) m_lines.push_back(std::move(line));
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  }

 private:
  std::vector<std::string> m_lines;
};

bool Signalled(HANDLE handle) { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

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

// Ends a wait on the (manual) handset clock that nothing else ends: once a
// real-time guard has passed, it advances the clock by the wait's time-out,
// only so that a test that would hang fails instead.
class HangGuard {
 public:
  explicit HangGuard(uint64_t ms)
      : m_thread([this, ms] {
          std::unique_lock guard(m_lock);
          if (!m_changed.wait_for(guard, std::chrono::seconds(30), [this] { return m_stop; }))
            host::clock::Advance(ms);
        }) {}
  ~HangGuard() {
    {
      std::lock_guard guard(m_lock);
      m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_stop = false;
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

  // Starts the test program with the arguments.
  static bool Start(const char16_t* arguments, PROCESS_INFORMATION* info) {
    std::u16string line = arguments;
    return CreateProcessW(u"TestProg.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, info);
  }

  // Starts the test program and waits for its end: its exit code.
  static DWORD Run(const char16_t* arguments, PROCESS_INFORMATION* info) {
    if (!Start(arguments, info)) return 0xDEAD;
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

// A program that waits for its own thread before its WinMain returns, as a
// program stops its worker at its end, finds that thread ended, its
// per-thread destructors (the program's code) included: the program's modules
// then go at once, before its process handle is signalled.
TEST_F(ProgramEndTest, AProgramThatWaitsForItsThreadHasItsModulesGoneWhenItsHandleIsSignalled) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, u"testprog_joined");
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Start(u"joined testprog_joined 6", &info));
  ASSERT_TRUE(Eventually([] { return Noted("worker destructor began"); }));
  EXPECT_FALSE(Signalled(info.hProcess)) << "the program ended while its thread still ran the program's code";

  SetEvent(release);
  ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 6u);
  EXPECT_EQ(testprog::Notes(),
            (std::vector<std::string>{"worker destructor began", "worker destructor ended", "TestProg detach"}));
  EXPECT_EQ(host::loader::InstanceCount(u"TestProg"), m_programs) << "the program's module outlived its handle";
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  CloseHandle(release);
}

// Whether the dynamic linker still maps the process's copy of the module (a
// memory file named "<module>.so@<process>").
bool CopyMapped(const char* module, DWORD process) {
  char name[64];
  std::snprintf(name, sizeof(name), "memfd:%s.so@%x ", module, process);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if ((line + " ").find(name) != std::string::npos) return true;
  return false;
}

// The program's module loads another module while it hears its detach at the
// program's end: by the time the handle is signalled that one has heard its
// detach too and is unloaded and unmapped.
TEST_F(ProgramEndTest, AModuleLoadedByADetachAtTheProgramsEndGoesBeforeItsHandleIsSignalled) {
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Start(u"detach-loads 8", &info));
  const DWORD id = info.dwProcessId;
  ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 8u);
  EXPECT_EQ(testprog::Notes(),
            (std::vector<std::string>{"TestProg detach", "detach loaded TestProgPart", "TestProgPart detach"}));
  EXPECT_EQ(host::loader::InstanceCount(u"TestProgPart"), 0u) << "the module loaded by the detach stays loaded";
  EXPECT_FALSE(CopyMapped("TestProgPart", id)) << "the module loaded by the detach stays mapped";
  EXPECT_EQ(host::loader::InstanceCount(u"TestProg"), m_programs);
  EXPECT_FALSE(CopyMapped("TestProg", id));
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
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
      PROCESS_INFORMATION info{};
      ASSERT_TRUE(Start(c.arguments, &info));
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

// A program lets go of its only reference to the module library from inside
// its own callback, and its WinMain returns while that callback still runs in
// the program's code. Its end waits for the callback: its modules stay and its
// handle is not signalled until the callback has returned.
TEST_F(ProgramEndTest, AProgramThatLetsGoOfTheModuleInsideItsCallbackEndsOnlyOnceTheCallbackReturned) {
  HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, u"testprog_hold");
  ASSERT_NE(hold, nullptr);
  DebugLines debug;
  SignalStorm storm;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Start(u"orlo-letgo testprog_hold 6", &info));
  ASSERT_TRUE(Eventually([] { return Noted("WinMain returns"); })) << "the program's callback did not wake WinMain";
  // Its end either waits for the callback or (wrongly) signals the handle.
  ASSERT_TRUE(Eventually([&] {
    return debug.Has("ends; waiting for its callback under way") || Signalled(info.hProcess);
  }));
  EXPECT_FALSE(Signalled(info.hProcess)) << "the handle was signalled while the program's callback still ran";
  EXPECT_FALSE(Noted("TestProg detach")) << "the program's module went while its callback still ran";

  SetEvent(hold);
  ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 6u);
  storm.Stop();
  const std::vector<std::string> notes = testprog::Notes();
  const auto returned = std::find(notes.begin(), notes.end(), "callback returned");
  const auto detached = std::find(notes.begin(), notes.end(), "TestProg detach");
  EXPECT_TRUE(returned != notes.end() && detached != notes.end() && returned < detached)
      << "the callback did not return before the program's module went";
  EXPECT_EQ(host::loader::InstanceCount(u"TestProg"), m_programs);
  EXPECT_EQ(host::loader::InstanceCount(u"OrloApi"), 0u);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  CloseHandle(hold);
}

// A program's client is closed from two threads at once while the module
// reports without a pause: its process's end (TerminateProcess from outside,
// or WinMain returning) and its own instance letting the module library go
// (WinMain returning, or a thread of the program freeing the library). Either
// way the program ends with one of its codes, hears nothing after its end and
// leaves no module behind; the address sanitizer sees no use after free.
TEST_F(ProgramEndTest, TwoClosesOfAProgramsModuleClientMeetingTheirFreeingEndItCleanly) {
  const struct {
    const char* name;
    const char16_t* arguments;
    bool terminate;  // TerminateProcess with code 9 as the event releases WinMain
    std::vector<DWORD> codes;
  } cases[] = {
      {"terminated as its WinMain returns", u"orlo-wait testprog_hold 4", true, {4, 9}},
      {"a thread lets the library go as its WinMain returns", u"orlo-letgo-late testprog_hold 5", false, {5}},
  };
  for (const auto& c : cases) {
    for (int round = 0; round < 50; ++round) {
      SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
      testprog::ClearNotes();
      HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, u"testprog_hold");
      ASSERT_NE(hold, nullptr);
      SignalStorm storm;
      PROCESS_INFORMATION info{};
      ASSERT_TRUE(Start(c.arguments, &info));
      ASSERT_TRUE(Eventually([] { return testprog::SignalReports() > 0; })) << "the program heard no report";
      SetEvent(hold);
      if (c.terminate) {
        EXPECT_TRUE(TerminateProcess(info.hProcess, 9));
      }
      ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
      const unsigned atEnd = testprog::SignalReports();
      for (int i = 0; i < 50; ++i) orlo::RaiseSignalStrength(-80, orlo::kRadioCdma1x);
      storm.Stop();
      orlo::WaitIdle();
      EXPECT_EQ(testprog::SignalReports(), atEnd) << "a report reached the program after its end";
      DWORD code = 0;
      EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
      EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), code), c.codes.end()) << "exit code " << code;
      ASSERT_TRUE(Eventually([&] {
        return host::loader::InstanceCount(u"TestProg") == m_programs && host::loader::InstanceCount(u"OrloApi") == 0;
      })) << "the program left a module behind";
      CloseHandle(info.hProcess);
      CloseHandle(info.hThread);
      CloseHandle(hold);
    }
  }
}

// A program's callback does not return, and a thread of the program lets the
// module library go: that unload waits for the callback, and with it only that
// program. Meanwhile another process's instance of the module library loads
// and unloads, a third process loads and unloads a module, and a fourth
// program starts and ends with its exit code.
TEST_F(ProgramEndTest, AnUnloadWaitingForABlockedCallbackHoldsUpNoOtherProgram) {
  HANDLE block = CreateEventW(nullptr, TRUE, FALSE, u"testprog_block");
  HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, u"testprog_hold");
  HANDLE detaching = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(block != nullptr && hold != nullptr && detaching != nullptr);
  orlo::OnUnload([detaching] { SetEvent(detaching); });
  SignalStorm storm;
  PROCESS_INFORMATION blocked{};
  ASSERT_TRUE(Start(u"orlo-block-letgo testprog_block testprog_hold 3", &blocked));
  // The program's thread is in the library's detach, which waits for the callback.
  ASSERT_EQ(WaitForSingleObject(detaching, INFINITE), WAIT_OBJECT_0);
  storm.Stop();

  struct Others {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    HMODULE orlo = nullptr;
    HMODULE part = nullptr;
    DWORD code = 0xDEAD;
  } others;
  std::thread other([&] {
    HMODULE orlo = nullptr;
    HMODULE part = nullptr;
    {
      host::ProcessScope process(0x7B10);
      orlo = LoadLibraryW(u"OrloApi.dll");
      auto connect = orlo != nullptr ? reinterpret_cast<ULONG (*)()>(GetProcAddressW(orlo, u"QCWWANConnect")) : nullptr;
      if (connect != nullptr) connect();
      if (orlo != nullptr) FreeLibrary(orlo);
    }
    {
      host::ProcessScope process(0x7B20);
      part = LoadLibraryW(u"TestProgPart.dll");
      if (part != nullptr) FreeLibrary(part);
    }
    PROCESS_INFORMATION info{};
    const DWORD code = Run(u"exit 7", &info);
    std::lock_guard guard(others.lock);
    others.orlo = orlo;
    others.part = part;
    others.code = code;
    others.done = true;
    others.changed.notify_all();
  });
  bool done = false;
  {
    // Bounded in real time only as a guard against the hang this test catches.
    std::unique_lock guard(others.lock);
    done = others.changed.wait_for(guard, std::chrono::seconds(60), [&] { return others.done; });
  }
  EXPECT_TRUE(done) << "the other programs' loads, unloads and start waited for the blocked callback";
  EXPECT_FALSE(Noted("let go of the module")) << "the unload did not wait for the callback under way";

  // Released, the callback returns, the unload ends, and the program ends.
  SetEvent(block);
  SetEvent(hold);
  other.join();
  EXPECT_NE(others.orlo, nullptr);
  EXPECT_NE(others.part, nullptr);
  EXPECT_EQ(others.code, 7u);
  ASSERT_EQ(WaitForSingleObject(blocked.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(blocked.hProcess, &code));
  EXPECT_EQ(code, 3u);
  ASSERT_TRUE(Eventually([&] {
    return host::loader::InstanceCount(u"TestProg") == m_programs && host::loader::InstanceCount(u"OrloApi") == 0;
  }));
  const std::vector<std::string> notes = testprog::Notes();
  const auto returned = std::find(notes.begin(), notes.end(), "callback returned");
  const auto letGo = std::find(notes.begin(), notes.end(), "let go of the module");
  EXPECT_TRUE(returned != notes.end() && letGo != notes.end() && returned < letGo)
      << "the unload returned before the callback did";
  orlo::OnUnload(nullptr);
  CloseHandle(blocked.hProcess);
  CloseHandle(blocked.hThread);
  CloseHandle(detaching);
  CloseHandle(hold);
  CloseHandle(block);
}

}  // namespace

namespace {

// A program whose module callback does not return is terminated: by another
// program while its WinMain waits (twice), by another program while its own
// end waits for that callback, or by itself from its WinMain. TerminateProcess
// returns at once, the handset's clock standing still; the program's handle
// is signalled, and its modules go, only once the callback has returned.
TEST_F(ProgramEndTest, TerminatingAProgramBlockedInItsCallbackReturnsAtOnceAndEndsItOnceTheCallbackReturned) {
  const struct {
    const char* name;
    const char16_t* arguments;  // BLOCK and RETURNED named anew each time
    bool fromOutside;           // TerminateProcess with 9, then 10, from another program
    bool ownEndWaits;           // terminated once its own end waits for the callback
    DWORD code;
  } cases[] = {
      {"another program, while its WinMain waits", u"orlo-block BLOCK 4", true, false, 9},
      {"another program, while its own end waits for the callback", u"orlo-block-return BLOCK 4", true, true, 4},
      {"itself, from its WinMain", u"orlo-block-terminate BLOCK RETURNED 6", false, false, 6},
  };
  host::testing::ManualClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testprog::ClearNotes();
    // Events of their own each time: an ended program keeps its handle to them.
    static int s_round = 0;
    const std::string number = std::to_string(++s_round);
    const std::u16string suffix(number.begin(), number.end());
    std::u16string arguments = c.arguments;
    const std::u16string blockName = u"testprog_block" + suffix;
    const std::u16string returnedName = u"testprog_returned" + suffix;
    arguments.replace(arguments.find(u"BLOCK"), 5, blockName);
    if (const size_t at = arguments.find(u"RETURNED"); at != std::u16string::npos) arguments.replace(at, 8, returnedName);
    HANDLE block = CreateEventW(nullptr, TRUE, FALSE, blockName.c_str());
    HANDLE returned = CreateEventW(nullptr, TRUE, FALSE, returnedName.c_str());
    ASSERT_TRUE(block != nullptr && returned != nullptr);
    DebugLines debug;
    PROCESS_INFORMATION info{};
    {
      SignalStorm storm;
      ASSERT_TRUE(Start(arguments.c_str(), &info));
      ASSERT_TRUE(Eventually([] { return Noted("heard the module"); })) << "the program's callback did not block";
    }
    if (c.ownEndWaits) {
      ASSERT_TRUE(Eventually([&] { return debug.Has("ends; waiting for its callback under way"); }))
          << "the program's own end did not wait for its callback";
    }
    const uint64_t before = host::clock::NowMs();
    std::thread terminator;
    if (c.fromOutside) {
      terminator = std::thread([&] {
        host::ProcessScope other(0x7B40);
        EXPECT_TRUE(TerminateProcess(info.hProcess, 9));
        EXPECT_TRUE(TerminateProcess(info.hProcess, 10));
        SetEvent(returned);
      });
    }
    {
      HangGuard guard(1000);
      EXPECT_EQ(WaitForSingleObject(returned, 1000), WAIT_OBJECT_0) << "TerminateProcess waited for the callback";
    }
    EXPECT_LT(host::clock::NowMs() - before, 1000u);

    // The end waits for the callback; nothing of it is signalled or unloaded.
    EXPECT_TRUE(Eventually([&] {
      return debug.Has("ends; waiting for its callback under way") || Signalled(info.hProcess);
    }));
    EXPECT_FALSE(Signalled(info.hProcess)) << "the handle was signalled while the program's callback still ran";
    EXPECT_FALSE(Noted("TestProg detach")) << "the program's module went while its callback still ran";

    // Released, the callback returns, and the program's end completes.
    SetEvent(block);
    if (terminator.joinable()) terminator.join();
    EXPECT_TRUE(Eventually([&] { return Signalled(info.hProcess); })) << "the program did not end";
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(Eventually([&] {
      return Noted("TestProg detach") && host::loader::InstanceCount(u"TestProg") == m_programs &&
             host::loader::InstanceCount(u"OrloApi") == 0;
    })) << "the program's modules stayed";
    const std::vector<std::string> notes = testprog::Notes();
    const auto callback = std::find(notes.begin(), notes.end(), "callback returned");
    const auto detached = std::find(notes.begin(), notes.end(), "TestProg detach");
    EXPECT_TRUE(callback != notes.end() && detached != notes.end() && callback < detached)
        << "the program's module went before its callback returned";
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    CloseHandle(returned);
    CloseHandle(block);
  }
}

// The handset exits while the end of a terminated program waits for its
// callback, which returns only as the exit begins: the exit waits for that end
// to finish (its thread is joined, not left running), so the program's handle
// is signalled before anything later at exit runs. In a process of its own.
TEST_F(ProgramEndTest, AnEndUnderWayAtTheHandsetsExitFinishesBeforeTheExitGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static HANDLE s_block = CreateEventW(nullptr, TRUE, FALSE, u"testprog_exit_block");
        static HANDLE s_never = CreateEventW(nullptr, TRUE, FALSE, u"testprog_exit_never");
        static PROCESS_INFORMATION s_info{};
        {
          SignalStorm storm;
          if (!Start(u"orlo-block testprog_exit_block 4 testprog_exit_never", &s_info)) std::_Exit(10);
          if (!Eventually([] { return Noted("heard the module"); })) std::_Exit(11);
        }
        // Runs last at exit: the end has finished by then.
        std::atexit([] {
          const bool signalled = WaitForSingleObject(s_info.hProcess, 0) == WAIT_OBJECT_0;
          std::_Exit(signalled && Noted("callback returned") ? 0 : 12);
        });
        if (!TerminateProcess(s_info.hProcess, 9)) std::_Exit(13);
        if (WaitForSingleObject(s_info.hProcess, 0) == WAIT_OBJECT_0) std::_Exit(14);
        // Runs first at exit: the callback returns as the handset exits.
        std::atexit([] { SetEvent(s_block); });
        (void)s_never;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
