// CreateProcessW, process handles and toolhelp snapshots.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/module.h"
#include "host/process.h"
#include "host/registry.h"
#include "testprog.h"
#include "windows.h"

namespace {

// Holds its own reference to the test program's module for the length of a test. Started programs
// load further instances, so the fixture's instance stays usable after they end, and the runs they
// recorded can still be read through it.
class ProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests count the recorded starts and terminations from zero, so whatever an earlier test left
    // in the process state has to go before the module is loaded.
    host::process::Reset();
    m_module = LoadLibraryW(testprog::kModule);
    ASSERT_NE(m_module, nullptr) << GetLastError();
    m_getRuns = reinterpret_cast<testprog::GetRunsProc>(GetProcAddressW(m_module, u"TestProg_GetRuns"));
    m_takeHandle = reinterpret_cast<testprog::TakeHandleProc>(GetProcAddressW(m_module, u"TestProg_TakeHandle"));
    auto clear = reinterpret_cast<testprog::ClearRunsProc>(GetProcAddressW(m_module, u"TestProg_ClearRuns"));
    ASSERT_TRUE(m_getRuns && m_takeHandle && clear);
    clear();
    // Taken after the load, so it includes the fixture's own reference. Tests compare against it
    // later to show that starting and ending a program left this instance's count as it was.
    m_baseRefs = host::loader::ModuleReferenceCount(m_module);
  }
  void TearDown() override {
    // A failed ASSERT in SetUp skips the test body but still runs TearDown, so the module may be
    // null here.
    if (m_module != nullptr) FreeLibrary(m_module);
    host::process::Reset();
  }

  // Asks the fixture's instance, yet sees the runs of the others, because the log lives in one
  // library shared by all instances. WinMain records its run before it acts on its command line,
  // so once a program has ended its run is in the log.
  std::vector<testprog::Run> Runs() const {
    std::vector<testprog::Run> runs;
    m_getRuns(&runs);
    return runs;
  }

  // Starts a program; the handles go to *info.
  static bool Start(const char16_t* image, const char16_t* arguments, PROCESS_INFORMATION* info,
                    DWORD flags = 0, STARTUPINFOW* startup = nullptr) {
    // CreateProcessW takes a writable command line, hence the local copy. Null arguments are
    // passed on as null and not as an empty string, so with a null image as well the call has no
    // program name from either source.
    std::u16string line = arguments != nullptr ? arguments : u"";
    return CreateProcessW(image, arguments != nullptr ? line.data() : nullptr, nullptr, nullptr, FALSE, flags,
                          nullptr, nullptr, startup, info) != FALSE;
  }

  static DWORD ExitCode(HANDLE process) {
    // A value no test expects, so a call that fails without writing the code cannot look like a
    // right answer. The check below is an EXPECT because gtest's ASSERT macros need a function
    // returning void.
    DWORD code = 0xDEAD;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    return code;
  }

  static std::vector<std::u16string> SnapshotNames() {
    std::vector<std::u16string> names;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    // The size must be set before the first call: an entry with a wrong dwSize is refused with
    // ERROR_INVALID_PARAMETER, as ToolhelpRefusesBadCalls shows.
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry))
      names.push_back(entry.szExeFile);
    // Read straight after the loop, before another call can change the last error. It tells the
    // end of the list from a failure, and holds for an empty list too, where the first call
    // already reports it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(CloseToolhelp32Snapshot(snapshot));
    return names;
  }

  // Ignores case, so "AIRSETUP.EXE" finds a program listed as "airsetup.exe". Takes a new snapshot
  // on each call, so the answer is that of the moment.
  static bool Listed(const std::u16string& name) {
    const auto names = SnapshotNames();
    return std::any_of(names.begin(), names.end(), [&](const std::u16string& n) { return host::EqualsNoCase(n, name); });
  }

  // Skips null handles, so it also suits a start that gave none. The closed values stay in info,
  // which must be filled by another start before it is used or closed again.
  static void Close(PROCESS_INFORMATION& info) {
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    if (info.hThread != nullptr) CloseHandle(info.hThread);
  }

  HMODULE m_module = nullptr;
  unsigned m_baseRefs = 0;
  testprog::GetRunsProc m_getRuns = nullptr;
  testprog::TakeHandleProc m_takeHandle = nullptr;
};

TEST_F(ProgramsTest, ProgramRunsWinMainOnItsOwnThreadWithItsOwnProcessId) {
  // Must exist before the start, since the program opens it by name and returns -1 when there is
  // none. It begins unsignalled, which keeps the program in WinMain while the checks below look at
  // it.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, u"testprog_release");
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Start(u"TestProg.exe", u"wait testprog_release 7", &info)) << GetLastError();
  ASSERT_NE(info.hProcess, nullptr);
  ASSERT_NE(info.hThread, nullptr);

  // While it runs: listed, still active, its own instance of its module
  // loaded beside this process's.
  EXPECT_TRUE(Listed(u"TestProg.exe"));
  EXPECT_EQ(ExitCode(info.hProcess), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(host::loader::InstanceCount(testprog::kModule), 2u);
  // Looked up by process id, so it has to yield the program's instance and not m_module. The hold
  // is given back at once, and the unchanged count on m_module shows that the start did not simply
  // add a reference to the fixture's instance.
  const HMODULE instance = host::loader::HoldProcessModule(info.dwProcessId, testprog::kModule);
  EXPECT_NE(instance, nullptr);
  EXPECT_NE(instance, m_module);
  host::loader::ReleaseProcessModule(instance);
  EXPECT_EQ(host::loader::ModuleReferenceCount(m_module), m_baseRefs);
  // A zero timeout only polls. The program cannot get past its wait before SetEvent below, so this
  // result does not depend on timing.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  ASSERT_TRUE(SetEvent(release));
  ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  // The third word of the command line: "wait testprog_release 7" waits for the event, then
  // returns 7 from WinMain, and that becomes the exit code.
  EXPECT_EQ(ExitCode(info.hProcess), 7u);
  EXPECT_FALSE(Listed(u"TestProg.exe"));
  EXPECT_EQ(host::loader::InstanceCount(testprog::kModule), 1u) << "the ended program's instance is gone";
  EXPECT_EQ(host::loader::ModuleReferenceCount(m_module), m_baseRefs);

  const auto runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].commandLine, u"wait testprog_release 7");
  EXPECT_EQ(runs[0].processId, info.dwProcessId);
  EXPECT_NE(runs[0].processId, GetCurrentProcessId());
  EXPECT_EQ(runs[0].threadId, info.dwThreadId);
  EXPECT_NE(runs[0].threadId, GetCurrentThreadId());
  // WinMain compared its hInstance with GetModuleHandleW(nullptr). Within a started program the
  // null module has to mean that program and not the process running the tests; the file name
  // below was asked for in the same way.
  EXPECT_TRUE(runs[0].instanceIsProgram);
  EXPECT_EQ(runs[0].programFileName, u"\\Windows\\TestProg.exe");
  // No STARTUPINFOW was given, so this is the default show command. The suspended start further
  // down passes 0 to tell the two apart.
  EXPECT_EQ(runs[0].show, 1);

  const auto started = host::process::Started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].exeName, u"TestProg.exe");
  EXPECT_EQ(started[0].commandLine, u"wait testprog_release 7");
  EXPECT_EQ(started[0].processId, info.dwProcessId);
  EXPECT_EQ(started[0].parentProcessId, GetCurrentProcessId());
  EXPECT_FALSE(started[0].outside);
  Close(info);
  CloseHandle(release);
}

TEST_F(ProgramsTest, TwoStartsOfAProgramKeepTheirOwnGlobals) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, u"testprog_bump");
  PROCESS_INFORMATION first{}, second{};
  ASSERT_TRUE(Start(u"TestProg.exe", u"bump-wait testprog_bump", &first));
  // The first has counted once and waits; the second counts in its own module.
  ASSERT_TRUE(Start(u"TestProg.exe", u"bump", &second));
  ASSERT_EQ(WaitForSingleObject(second.hProcess, INFINITE), WAIT_OBJECT_0);
  // A fresh g_bumps goes from 0 to 1. Had the instances shared it, with the first start already
  // counted, this would be 2.
  EXPECT_EQ(ExitCode(second.hProcess), 1u);
  ASSERT_TRUE(SetEvent(release));
  ASSERT_EQ(WaitForSingleObject(first.hProcess, INFINITE), WAIT_OBJECT_0);
  // "bump-wait" returns its count before the wait times 100 plus its count after it: 1 * 100 + 1 =
  // 101. A bump by the second start in the same global would have made it 102.
  EXPECT_EQ(ExitCode(first.hProcess), 101u) << "no other start touched its count";
  // A later start begins afresh.
  PROCESS_INFORMATION third{};
  ASSERT_TRUE(Start(u"TestProg.exe", u"bump", &third));
  ASSERT_EQ(WaitForSingleObject(third.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(third.hProcess), 1u);
  Close(first);
  Close(second);
  Close(third);
  CloseHandle(release);
}

// A null image means the program's name is to be taken from the front of the arguments. The
// expected line is what WinMain receives, which then no longer holds that name.
struct NameCase {
  const char* what;
  const char16_t* image;
  const char16_t* arguments;
  std::u16string expectedLine;
};

TEST_F(ProgramsTest, ProgramNameFormsAndCommandLines) {
  // In the last case the leading blanks, the quoted name and the blanks after it all go, leaving
  // "exit 5". With an image given, the arguments arrive whole. Without a command line WinMain gets
  // an empty string and not null, which it needs because it copies the line into a std::u16string.
  const NameCase cases[] = {
      {"bare name without extension", u"testprog", u"exit 1", u"exit 1"},
      {"under \\Windows", u"\\Windows\\TestProg.exe", u"exit 2", u"exit 2"},
      {"no command line", u"TestProg.exe", nullptr, u""},
      {"name from the command line", nullptr, u"TestProg.exe exit 4", u"exit 4"},
      {"quoted name from the command line", nullptr, u"  \"\\windows\\testprog.exe\"   exit 5", u"exit 5"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the log for each case. Runs add up across starts otherwise, and the size check below
    // would fail from the second case on.
    auto clear = reinterpret_cast<testprog::ClearRunsProc>(GetProcAddressW(m_module, u"TestProg_ClearRuns"));
    clear();
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(Start(c.image, c.arguments, &info)) << GetLastError();
    ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].commandLine, c.expectedLine);
    Close(info);
  }
}

TEST_F(ProgramsTest, StartFailures) {
  struct Failure {
    const char* what;
    const char16_t* image;
    DWORD error;
  } cases[] = {
      {"unknown program", u"nosuchprogram.exe", ERROR_FILE_NOT_FOUND},
      {"folder other than \\Windows", u"\\Temp\\TestProg.exe", ERROR_FILE_NOT_FOUND},
      {"escaping name", u"..\\TestProg.exe", ERROR_FILE_NOT_FOUND},
      {"module without WinMain", u"TestDrv.exe", ERROR_BAD_EXE_FORMAT},
      {"no name at all", nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.what);
    PROCESS_INFORMATION info{};
    // Neighbouring cases expect the same error, so a code left by the one before could pass for
    // this one's.
    SetLastError(0);
    EXPECT_FALSE(Start(c.image, nullptr, &info));
    EXPECT_EQ(GetLastError(), c.error);
    // A failed start hands out no handles, so there is nothing to close here.
    EXPECT_EQ(info.hProcess, nullptr);
  }
  EXPECT_EQ(GetModuleHandleW(u"TestDrv.dll"), nullptr);  // the module was released again
  // Only starts that succeed are recorded, including when the module was found and then turned
  // down for lacking WinMain.
  EXPECT_TRUE(host::process::Started().empty());
}

TEST_F(ProgramsTest, ExitThreadEndsTheProgramWithItsCode) {
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Start(u"TestProg.exe", u"exitthread 9", &info));
  ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(info.hProcess), 9u);
  EXPECT_EQ(host::loader::ModuleReferenceCount(m_module), m_baseRefs);
  DWORD threadCode = 0;
  // The process handle may be signalled while the program's thread still runs, so the thread is
  // waited for on its own. Before it ends, GetExitCodeThread would give STILL_ACTIVE.
  ASSERT_EQ(WaitForSingleObject(info.hThread, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(info.hThread, &threadCode));
  EXPECT_EQ(threadCode, 9u);
  Close(info);
}

TEST_F(ProgramsTest, SuspendedProgramWaitsForResumeAndGetsItsShowCommand) {
  PROCESS_INFORMATION info{};
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // wShowWindow counts only with this flag set. The value 0 differs from the default of 1, so the
  // run recorded below proves that it was passed through.
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = 0;
  ASSERT_TRUE(Start(u"TestProg.exe", u"exit 3", &info, CREATE_SUSPENDED, &startup));
  EXPECT_EQ(ExitCode(info.hProcess), static_cast<DWORD>(STILL_ACTIVE));
  // WinMain records its run first of all, so an empty log means that it has not begun.
  EXPECT_TRUE(Runs().empty());
  // ResumeThread returns the suspend count from before the call: 1 for a thread started suspended,
  // which this call lets run.
  EXPECT_EQ(ResumeThread(info.hThread), 1u);
  ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(info.hProcess), 3u);
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0].show, 0);
  Close(info);
}

TEST_F(ProgramsTest, TerminateMarksTheProcessEndedAndIsRecorded) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, u"testprog_terminate");
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Start(u"TestProg.exe", u"wait testprog_terminate 1", &info));
  // The program is ended through this second handle but watched through info.hProcess, so the test
  // also shows that both reach the same process state.
  HANDLE opened = OpenProcess(PROCESS_ALL_ACCESS, FALSE, info.dwProcessId);
  ASSERT_NE(opened, nullptr);
  ASSERT_TRUE(TerminateProcess(opened, 42));
  // No time is allowed: the process must count as ended when TerminateProcess returns, although
  // its thread is still waiting for the event.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(info.hProcess), 42u);
  EXPECT_FALSE(Listed(u"TestProg.exe"));
  const auto terminations = host::process::Terminations();
  ASSERT_EQ(terminations.size(), 1u);
  EXPECT_EQ(terminations[0].processId, info.dwProcessId);
  EXPECT_EQ(terminations[0].exitCode, 42u);

  // Its thread runs on until it returns; the exit code stays.
  SetEvent(release);
  // Only once the thread has ended has WinMain returned its own 1, from "wait testprog_terminate
  // 1". The check after this shows that it did not replace 42.
  ASSERT_EQ(WaitForSingleObject(info.hThread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(opened), 42u);
  EXPECT_EQ(host::loader::ModuleReferenceCount(m_module), m_baseRefs);

  EXPECT_TRUE(TerminateProcess(GetCurrentProcess(), 5));  // the handset's own: recorded, nothing stops
  EXPECT_EQ(host::process::Terminations().back().processId, 0u);
  EXPECT_EQ(ExitCode(GetCurrentProcess()), static_cast<DWORD>(STILL_ACTIVE));

  // A program that ends itself is ended with that code, whatever it returns then.
  PROCESS_INFORMATION self{};
  ASSERT_TRUE(Start(u"TestProg.exe", u"terminate 9", &self));
  // Waits for the thread and not the process, which is signalled as soon as the program terminates
  // itself. By the thread's end WinMain has returned 9 + 1 = 10, and the code must still be 9.
  ASSERT_EQ(WaitForSingleObject(self.hThread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(self.hProcess), 9u);
  EXPECT_EQ(host::process::Terminations().back().exitCode, 9u);
  Close(self);
  CloseHandle(opened);
  Close(info);
  CloseHandle(release);

  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, 0x7777), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(TerminateProcess(release, 1));  // closed: not a process any more
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ProgramsTest, OutsideProgramsAreRecorded) {
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Start(u"\\Windows\\airsetup.exe", u"aal", &info)) << GetLastError();
  // An outside program has no code to run here. Unless registered to keep running it has ended
  // with code 0 by the time the start returns, yet it still gets both handles, so a caller can
  // wait on them and close them as usual.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(info.hProcess), 0u);
  EXPECT_NE(info.hThread, nullptr);
  EXPECT_FALSE(Listed(u"airsetup.exe"));
  Close(info);

  ASSERT_TRUE(Start(u"\\Windows\\SetupGuide.exe", nullptr, &info));
  Close(info);
  const auto started = host::process::Started();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].exeName, u"airsetup.exe");
  EXPECT_EQ(started[0].imageName, u"\\Windows\\airsetup.exe");
  EXPECT_EQ(started[0].commandLine, u"aal");
  EXPECT_TRUE(started[0].outside);
  EXPECT_EQ(started[1].exeName, u"SetupGuide.exe");
  EXPECT_EQ(started[1].commandLine, u"");

  // One that keeps running is listed until the host ends it.
  host::process::RegisterOutsideProgram(u"\\Windows\\airsetup.exe", true);
  // Registered with its full path and started by its bare name: both lead to the same program. The
  // start also refills info, whose handles were closed above.
  ASSERT_TRUE(Start(u"airsetup.exe", u"pdp", &info));
  EXPECT_TRUE(Listed(u"AIRSETUP.EXE"));
  EXPECT_EQ(ExitCode(info.hProcess), static_cast<DWORD>(STILL_ACTIVE));
  // An id that belongs to no program is refused and leaves the running one alone, so the call
  // after it still finds its program.
  EXPECT_FALSE(host::process::EndProgram(0x1, 1));
  ASSERT_TRUE(host::process::EndProgram(info.dwProcessId, 6));
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(info.hProcess), 6u);
  EXPECT_FALSE(Listed(u"airsetup.exe"));
  Close(info);

  // Named without its extension, this also covers a start as "simguard.exe", which from then on
  // fails like one of an unknown program.
  host::process::UnregisterOutsideProgram(u"simguard");
  EXPECT_FALSE(Start(u"simguard.exe", nullptr, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ProgramsTest, TheDesktopSynchronisationStandInOwnsItsWindowUntilClosed) {
  // Started, it runs with its window "ReplLog"; closing the window ends it.
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Start(u"ReplLog", nullptr, &info)) << GetLastError();
  // Looked up without waiting, so the window has to exist by the time CreateProcessW returns.
  HWND window = FindWindowW(u"ReplLog", u"ReplLog");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(Listed(u"ReplLog.exe"));
  EXPECT_EQ(ExitCode(info.hProcess), static_cast<DWORD>(STILL_ACTIVE));
  // PostMessageW returns before the message is handled, hence the wait for the process before its
  // exit code is read.
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(info.hProcess), 0u);
  ASSERT_EQ(WaitForSingleObject(info.hThread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(FindWindowW(u"ReplLog", u"ReplLog"), nullptr);
  EXPECT_FALSE(Listed(u"ReplLog.exe"));
  Close(info);

  // "keepopen" ignores WM_CLOSE until the host ends it.
  ASSERT_TRUE(Start(u"\\Windows\\ReplLog.exe", u"keepopen", &info));
  window = FindWindowW(u"ReplLog", u"ReplLog");
  ASSERT_NE(window, nullptr);
  // SendMessageW returns only after the window has handled the message, so the checks that follow
  // see the state after the ignored WM_CLOSE.
  EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(ExitCode(info.hProcess), static_cast<DWORD>(STILL_ACTIVE));
  ASSERT_TRUE(host::process::EndProgram(info.dwProcessId, 3));
  EXPECT_EQ(ExitCode(info.hProcess), 3u);
  // The exit code is set as soon as EndProgram returns, but the window is looked at only after the
  // thread has ended.
  ASSERT_EQ(WaitForSingleObject(info.hThread, INFINITE), WAIT_OBJECT_0);
  EXPECT_FALSE(IsWindow(window));
  Close(info);

  const auto started = host::process::Started();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(started[1].outside);
  EXPECT_EQ(started[1].commandLine, u"keepopen");
}

TEST_F(ProgramsTest, AProgramOfOursIsListedUnderItsModulesName) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, u"testprog_named");
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(Start(u"\\WINDOWS\\TESTPROG.EXE", u"wait testprog_named 0", &info));
  // Comparing the whole list also shows that nothing else is running. The listed name has the
  // module's spelling, while imageName below keeps the caller's capitals.
  EXPECT_EQ(SnapshotNames(), std::vector<std::u16string>{u"TestProg.exe"});
  EXPECT_EQ(host::process::Started().at(0).exeName, u"TestProg.exe");
  EXPECT_EQ(host::process::Started().at(0).imageName, u"\\WINDOWS\\TESTPROG.EXE");
  SetEvent(release);
  // The program must be gone before the next snapshot, which expects DOZIRI.EXE alone.
  WaitForSingleObject(info.hProcess, INFINITE);
  Close(info);
  CloseHandle(release);

  // DOZIRI is known outside; one that keeps running is listed as started.
  host::process::RegisterOutsideProgram(u"DOZIRI.EXE", true);
  ASSERT_TRUE(Start(u"\\Windows\\DOZIRI.EXE", nullptr, &info));
  EXPECT_EQ(SnapshotNames(), std::vector<std::u16string>{u"DOZIRI.EXE"});
  host::process::EndProgram(info.dwProcessId, 0);
  Close(info);
}

TEST_F(ProgramsTest, ToolhelpRefusesBadCalls) {
  // Callers state this size in dwSize, so a change in the layout would make their entries be
  // refused.
  static_assert(sizeof(PROCESSENTRY32W) == 564);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W entry{};
  entry.dwSize = 500;
  EXPECT_FALSE(Process32FirstW(snapshot, &entry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  entry.dwSize = sizeof(entry);
  // With the size put right the same snapshot gives a different error, so an empty list can be
  // told from a bad entry.
  EXPECT_FALSE(Process32First(snapshot, &entry));  // nothing runs
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(CloseToolhelp32Snapshot(snapshot));
  EXPECT_FALSE(Process32Next(snapshot, &entry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // A live handle of another kind: the toolhelp calls must check what a handle is and not just
  // whether it is open. Since CloseToolhelp32Snapshot refuses it, it is closed with CloseHandle.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  EXPECT_FALSE(Process32FirstW(event, &entry));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseToolhelp32Snapshot(event));
  CloseHandle(event);
}

TEST_F(ProgramsTest, SnapshotListsEveryRunningProgramWithItsIds) {
  // Manual-reset, because two programs wait for it. An auto-reset event would let only one of them
  // go for each SetEvent.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, u"testprog_many");
  host::process::RegisterOutsideProgram(u"simguard", true);
  PROCESS_INFORMATION a{}, b{}, c{};
  ASSERT_TRUE(Start(u"TestProg.exe", u"wait testprog_many 0", &a));
  ASSERT_TRUE(Start(u"simguard.exe", nullptr, &b));
  ASSERT_TRUE(Start(u"TestProg.exe", u"wait testprog_many 0", &c));

  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  std::vector<PROCESSENTRY32W> entries;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) entries.push_back(entry);
  CloseToolhelp32Snapshot(snapshot);
  ASSERT_EQ(entries.size(), 3u);
  // Entries come in the order of the starts, with programs run from modules and outside ones in a
  // single list.
  EXPECT_EQ(entries[0].th32ProcessID, a.dwProcessId);
  EXPECT_EQ(std::u16string(entries[1].szExeFile), u"simguard.exe");
  EXPECT_EQ(entries[1].th32ProcessID, b.dwProcessId);
  EXPECT_EQ(entries[2].th32ProcessID, c.dwProcessId);
  EXPECT_EQ(entries[2].th32ParentProcessID, GetCurrentProcessId());
  EXPECT_EQ(entries[2].dwSize, sizeof(PROCESSENTRY32W));
  EXPECT_NE(a.dwProcessId, c.dwProcessId);

  SetEvent(release);
  WaitForSingleObject(a.hProcess, INFINITE);
  WaitForSingleObject(c.hProcess, INFINITE);
  // The outside program does not watch the event, so the host has to end it before the list can be
  // empty.
  host::process::EndProgram(b.dwProcessId, 0);
  EXPECT_TRUE(SnapshotNames().empty());
  Close(a);
  Close(b);
  Close(c);
  CloseHandle(release);
}

}  // namespace
