// Threads: start, exit codes, suspension, ids and priorities.
#include <gtest/gtest.h>

#include <atomic>

#include "host/debug.h"
#include "host/kobject.h"
#include "host/testing.h"
#include "windows.h"

namespace {

// Starts threads through CreateThread and checks what their handles report while they are
// suspended, running, ending and gone; the last tests check how debug output is split into lines
// for a capture or a sink. Small start routines return known exit codes or block on events in a
// Gate or LateEnd, so that a test can look at a thread at a chosen point. Those objects live on
// the test's stack, so a test lets its thread go and waits for its end before they are destroyed.
DWORD ReturnParameter(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

TEST(Thread, HandleIsSignalledWithTheExitCodeWhenTheThreadEnds) {
  DWORD id = 0;
  // The 77 travels in the pointer value itself and is never dereferenced; the routine casts it
  // back and returns it as the exit code.
  HANDLE t = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(77), 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(GetThreadId(t), id);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 77u);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signalled
  CloseHandle(t);
}

struct Gate {
  // Manual-reset, so the gate stays open even if it is set before the thread gets to its wait.
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> seenId{0};
  std::atomic<DWORD> seenProcess{0};
  ~Gate() { CloseHandle(go); }
};

DWORD WaitForGate(LPVOID p) {
  auto* gate = static_cast<Gate*>(p);
  // Both ids are stored before the wait, so they are there for the test once the thread has ended.
  gate->seenId = GetCurrentThreadId();
  gate->seenProcess = GetCurrentProcessId();
  WaitForSingleObject(gate->go, INFINITE);
  return 5;
}

TEST(Thread, RunningThreadReportsStillActiveAndItsOwnId) {
  Gate gate;
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, WaitForGate, &gate, 0, &id);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  // Holds whether or not the thread has begun to run: the code starts as STILL_ACTIVE, and the
  // routine can't return before the gate is set.
  EXPECT_EQ(code, STILL_ACTIVE);
  SetEvent(gate.go);
  WaitForSingleObject(t, INFINITE);
  EXPECT_EQ(gate.seenId.load(), id);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(gate.seenProcess.load(), GetCurrentProcessId());
  CloseHandle(t);
}

DWORD CallsExitThread(LPVOID) {
  // Leaves by throwing ThreadExit, which RunThread catches, so the return below is not reached and
  // the code is 31, not 0.
  ExitThread(31);
  return 0;
}

TEST(Thread, ExitThreadSetsTheExitCode) {
  HANDLE t = CreateThread(nullptr, 0, CallsExitThread, nullptr, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 31u);
  CloseHandle(t);
}

DWORD CountsRuns(LPVOID p) {
  ++*static_cast<std::atomic<int>*>(p);
  return 0;
}

TEST(Thread, ASuspendedThreadRunsOnlyAfterResume) {
  std::atomic<int> runs{0};
  // Starts with a suspend count of 1; RunThread waits for it to reach 0 before it calls the
  // routine.
  HANDLE t = CreateThread(nullptr, 0, CountsRuns, &runs, CREATE_SUSPENDED, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  EXPECT_EQ(runs.load(), 0);
  // Returns the count before the call: 1 goes to 0 and wakes the thread.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(runs.load(), 1);
  // The count is already 0 and stays there instead of wrapping around.
  EXPECT_EQ(ResumeThread(t), 0u);
  CloseHandle(t);
}

TEST(Thread, PrioritiesAreRecordedOnBothScales) {
  Gate gate;
  HANDLE t = CreateThread(nullptr, 0, WaitForGate, &gate, 0, nullptr);
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_HIGHEST);
  // The eight Win32 levels sit at the end of the 0 to 255 scale: THREAD_PRIORITY_HIGHEST is 1, and
  // 248 + 1 = 249.
  EXPECT_EQ(CeGetThreadPriority(t), 249);
  EXPECT_TRUE(CeSetThreadPriority(t, 100));
  EXPECT_EQ(CeGetThreadPriority(t), 100);
  // One past the end of the scale; a refused value leaves the priority as it was.
  EXPECT_FALSE(CeSetThreadPriority(t, 256));
  // Within 0 to 255, but this call takes only the levels 0 to 7.
  EXPECT_FALSE(SetThreadPriority(t, 42));
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
  SetEvent(gate.go);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
}

// A per-thread object whose destructor, which runs after the thread's
// routine has returned, holds the thread's end until the test lets it go.
struct LateEnd {
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // the destructor runs
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> ended{false};                                // the destructor has returned
  ~LateEnd() {
    CloseHandle(started);
    CloseHandle(go);
  }
};

struct HoldsTheEnd {
  LateEnd* end = nullptr;
  ~HoldsTheEnd() {
    // A thread that has set no LateEnd must end without blocking.
    if (end == nullptr) return;
    SetEvent(end->started);
    WaitForSingleObject(end->go, INFINITE);
    // Set as the last step, so a handle signalled too early would find it still false.
    end->ended = true;
  }
};
// Its destructor runs as the OS thread ends, after RunThread has handed the thread to a joiner.
thread_local HoldsTheEnd t_holdsTheEnd;

DWORD EndsLate(LPVOID p) {
  t_holdsTheEnd.end = static_cast<LateEnd*>(p);
  return 12;
}

DWORD EndsLateThroughExitThread(LPVOID p) {
  t_holdsTheEnd.end = static_cast<LateEnd*>(p);
  ExitThread(13);
  return 0;
}

// Whoever waits for a thread finds it gone, its per-thread destructors (a
// module's among them) run to their end: until then the thread is still
// active, whether its routine returned or it left through ExitThread.
TEST(Thread, TheHandleIsSignalledOnlyOnceThePerThreadDestructorsHaveRun) {
  const struct {
    const char* name;
    LPTHREAD_START_ROUTINE routine;
    DWORD code;
  } cases[] = {
      {"its routine returns", EndsLate, 12},
      {"it leaves through ExitThread", EndsLateThroughExitThread, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh one for each case, as its events are manual-reset and would still be set from the
    // case before.
    LateEnd end;
    HANDLE t = CreateThread(nullptr, 0, c.routine, &end, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // From here on the routine is over and the destructor is blocked, the very stretch in which
    // the handle must not be signalled yet.
    ASSERT_EQ(WaitForSingleObject(end.started, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(t, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "signalled while its destructor runs";
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    SetEvent(end.go);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    // The joiner signals the handle only after pthread_join, which returns once the destructors
    // are done.
    EXPECT_TRUE(end.ended) << "the handle was signalled before its destructor returned";
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, c.code);
    CloseHandle(t);
  }
}

DWORD ReturnsAtOnce(LPVOID) { return 3; }

// Each thread's handle is signalled once its own end is over, whatever another
// thread's end does meanwhile: a program's thread whose per-thread destructor
// is held delays no other program's thread that has ended.
TEST(Thread, AThreadsSlowEndDelaysNoOtherThreadsSignal) {
  constexpr DWORD kSlowProgram = 0x6A00;
  constexpr DWORD kQuickProgram = 0x6B00;
  constexpr DWORD kGuardMs = 60000;  // a guard against a hang only
  LateEnd end;
  HANDLE slow = nullptr;
  {
    // CreateThread takes the process id from its caller at the call, so the scope needs to cover
    // no more than that.
    host::ProcessScope scope(kSlowProgram);
    slow = CreateThread(nullptr, 0, EndsLate, &end, 0, nullptr);
  }
  ASSERT_NE(slow, nullptr);
  ASSERT_EQ(WaitForSingleObject(end.started, INFINITE), WAIT_OBJECT_0);
  HANDLE quick = nullptr;
  {
    host::ProcessScope scope(kQuickProgram);
    quick = CreateThread(nullptr, 0, ReturnsAtOnce, nullptr, 0, nullptr);
  }
  ASSERT_NE(quick, nullptr);
  // The joiner of the slow thread is still stuck in its join, so this end has to be handled by
  // another one.
  EXPECT_EQ(WaitForSingleObject(quick, kGuardMs), WAIT_OBJECT_0) << "the quick thread's end waited for the slow one's";
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(quick, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(WaitForSingleObject(slow, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "signalled while its destructor runs";
  // The slow thread still uses end, so it must be let go and waited for before end is destroyed.
  SetEvent(end.go);
  EXPECT_EQ(WaitForSingleObject(slow, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(end.ended);
  CloseHandle(quick);
  CloseHandle(slow);
}

TEST(Thread, NullStartRoutineIsRefused) {
  // Refused before a thread object or a handle is made.
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(DebugOutput, IsCapturedLineByLine) {
  host::debug::StartCapture();
  // The echo setting is shared by the whole program, so it is saved here and put back below.
  const bool echo = host::debug::GetEcho();
  host::debug::SetEcho(false);
  // The second piece has no line end, yet it must come out as a line of its own and not run into
  // the next call's text.
  OutputDebugStringW(u"first line\r\nsecond");
  // In this wide format %s takes a wide string and %S a narrow one.
  NKDbgPrintfW(u"%s=%d %S\r\n", u"value", 42, "narrow");
  RETAILMSG(1, (TEXT("retail %u\r\n"), 7u));
  // A condition of 0 prints nothing, so four lines are expected and not five.
  RETAILMSG(0, (TEXT("never\r\n")));
  host::debug::SetEcho(echo);
  host::debug::StopCapture();
  const auto lines = host::debug::TakeCaptured();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "first line");
  EXPECT_EQ(lines[1], "second");
  EXPECT_EQ(lines[2], "value=42 narrow");
  EXPECT_EQ(lines[3], "retail 7");
}

// The sink gets each line, echo or not; a line its own work writes does not
// come back to it; without a sink nothing goes there.
TEST(DebugOutput, GoesLineByLineToTheSink) {
  const bool echo = host::debug::GetEcho();
  host::debug::SetEcho(false);
  std::vector<std::string> sunk;
  host::debug::SetSink([&](const std::string& line) {
    sunk.push_back(line);
    // Written from inside the sink: if it came back to the sink, each line would set off another
    // without end.
    OutputDebugStringA("from the sink\n");
  });
  // The empty line in the middle is dropped, so this gives two lines.
  OutputDebugStringW(u"first line\r\n\r\nsecond");
  NKDbgPrintfW(u"%s=%d\r\n", u"value", 42);
  // The sink refers to the local sunk, so it has to be removed before the test returns.
  host::debug::SetSink(nullptr);
  OutputDebugStringW(u"after\r\n");
  host::debug::SetEcho(echo);
  EXPECT_EQ(sunk, (std::vector<std::string>{"first line", "second", "value=42"}));
}

}  // namespace
