// A program built with hr_program (the example program): CreateProcessW starts
// it by each form of its name, and each start runs its WinMain once, on a
// thread of its own, with its command line; a windowed run lasts until its
// window is closed, listed by toolhelp under the program's name meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "host/module.h"
#include "host/process.h"
#include "windows.h"

namespace {

using StartsProc = LONG (*)();

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::process::Reset();
    // This process's own instance of the program's module: each start of the
    // program counts in its own.
    m_module = LoadLibraryW(u"ExampleProg.exe");
    ASSERT_NE(m_module, nullptr) << GetLastError();
    m_starts = StartsOf(m_module);
    ASSERT_NE(m_starts, nullptr);
  }
  void TearDown() override {
    FreeLibrary(m_module);
    host::process::Reset();
  }

  static StartsProc StartsOf(HMODULE module) {
    return reinterpret_cast<StartsProc>(GetProcAddressW(module, u"ExampleProg_Starts"));
  }

  // Starts the program; the exit code once it ends (still active: it runs).
  static PROCESS_INFORMATION Start(const char16_t* image, const char16_t* arguments) {
    std::u16string line = arguments;
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcessW(image, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
        << GetLastError();
    return info;
  }
  static DWORD WaitForEnd(const PROCESS_INFORMATION& info) {
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0xDEAD;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return code;
  }

  HMODULE m_module = nullptr;
  StartsProc m_starts = nullptr;
};

TEST_F(ProgramTest, EachNameFormStartsTheProgramsWinMainOnce) {
  const char16_t* const forms[] = {
      u"\\Windows\\ExampleProg.exe", u"ExampleProg.exe", u"EXAMPLEPROG.EXE", u"exampleprog",
      u"\\windows\\exampleprog.EXE",
  };
  for (const char16_t* form : forms) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(form)));
    const PROCESS_INFORMATION info = Start(form, u"10");
    EXPECT_EQ(WaitForEnd(info), 10u) << "WinMain's result is the exit code";
  }
  EXPECT_EQ(m_starts(), 0) << "no start ran in this process's instance";
  const auto started = host::process::Started();
  ASSERT_EQ(started.size(), std::size(forms));
  for (size_t i = 0; i < started.size(); ++i) {
    EXPECT_EQ(started[i].exeName, u"ExampleProg.exe");
    EXPECT_EQ(started[i].imageName, forms[i]);
    EXPECT_EQ(started[i].commandLine, u"10");
    EXPECT_FALSE(started[i].outside);
  }
}

TEST_F(ProgramTest, AWindowedRunLastsUntilItsWindowCloses) {
  const PROCESS_INFORMATION info = Start(u"ExampleProg.exe", u"window");
  // WinMain runs on its own thread: its window comes when it gets there.
  HWND window = nullptr;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((window = FindWindowW(u"ExampleProg", u"Example")) == nullptr && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::yield();
  ASSERT_NE(window, nullptr);
  const auto running = host::process::Running();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].exeName, u"ExampleProg.exe");
  EXPECT_EQ(running[0].processId, info.dwProcessId);
  DWORD windowProcess = 0;
  EXPECT_EQ(GetWindowThreadProcessId(window, &windowProcess), info.dwThreadId);
  EXPECT_EQ(windowProcess, info.dwProcessId);
  // Its WinMain ran once, in its own instance of the module.
  const HMODULE instance = host::loader::HoldProcessModule(info.dwProcessId, u"ExampleProg.exe");
  ASSERT_NE(instance, nullptr);
  EXPECT_NE(instance, m_module);
  EXPECT_EQ(StartsOf(instance)(), 1);

  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  EXPECT_EQ(WaitForEnd(info), 0u);
  EXPECT_EQ(StartsOf(instance)(), 1) << "a held instance outlives its process";
  host::loader::ReleaseProcessModule(instance);
  EXPECT_EQ(m_starts(), 0);
  EXPECT_TRUE(host::process::Running().empty());
}

}  // namespace
