// The test program "TestProg.exe" and what the tests read from it through
// GetProcAddressW. Its WinMain acts on its command line:
//   "exit N"           returns N
//   "wait EVENT N"     waits for the named event, then returns N
//   "exitthread N"     leaves through ExitThread(N)
//   "open DEVICE N"    opens the device by name, keeps the handle, returns N
//   "terminate N"      ends its own process with N (TerminateProcess), then returns N + 1
//   "bump"             adds one to a global of its module and returns it
//   "bump-wait EVENT"  adds one, waits for the event, returns 100 * that count + the count now
//   "late EVENT N"     loads TestProgPart.dll, starts a thread of its own module that waits
//                      for the event and then notes "late thread ran", returns N at once
//   "joined EVENT N"   starts a thread of its own module and waits for it, then returns N; that
//                      thread's routine returns at once, then its per-thread destructor notes
//                      "worker destructor began", waits for the event and notes "worker destructor ended"
//   "orlo N"           loads OrloApi.dll, connects and registers a signal callback of its own
//                      module (each report noted "signal"), returns N with both left in place
//                      once a report has reached it
//   "orlo-late EVENT N"  as "orlo", and starts the thread of "late" before it returns N
//   "orlo-wait EVENT N"  as "orlo", then notes "heard the module", waits for the event and returns N
//   "orlo-letgo EVENT N"  as "orlo", but its first report lets go of its only reference to
//                      OrloApi.dll (noted "let go of the module"), wakes WinMain, which notes
//                      "WinMain returns" and returns N, and waits for the event; then it uses the
//                      module's own global and notes "callback returned"
//   "orlo-letgo-late EVENT N"  as "orlo"; then a thread of its own and WinMain both wait for the
//                      event: the thread lets go of OrloApi.dll (noted "let go of the module")
//                      while WinMain returns N
//   "orlo-block-letgo BLOCK EVENT N"  as "orlo", but its first report waits for BLOCK (then
//                      notes "callback returned"); meanwhile a thread of its own lets go of
//                      OrloApi.dll (noted "let go of the module" once that returned), and WinMain
//                      waits for EVENT and returns N
//   "orlo-block BLOCK N [EVENT]"  as "orlo", but its first report waits for BLOCK (then notes
//                      "callback returned"); WinMain notes "heard the module" once that report
//                      waits, then waits for EVENT (none: BLOCK too) and returns N
//   "orlo-block-return BLOCK N"  as "orlo-block", but WinMain returns N at once
//   "orlo-block-terminate BLOCK RETURNED N"  as "orlo-block", but WinMain ends its own process
//                      with N (TerminateProcess), sets the named event RETURNED once that call
//                      has returned, then waits for BLOCK and returns N + 1
//   "detach-loads N"   returns N; its module's detach then loads TestProgPart.dll (noted
//                      "detach loaded TestProgPart") and keeps it
// Each instance's DllMain notes "TestProg detach" when it is unloaded, and
// TestProgPart's "TestProgPart detach".
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace testprog {

struct Run {
  std::u16string commandLine;
  DWORD processId = 0;
  DWORD threadId = 0;
  int show = 0;
  bool instanceIsProgram = false;   // GetModuleHandleW(NULL) is the instance WinMain got
  std::u16string programFileName;   // GetModuleFileNameW(NULL)
};

using GetRunsProc = void (*)(std::vector<Run>* out);
using ClearRunsProc = void (*)();
// The handle that "open" left open (NULL when none), handed over to the caller.
using TakeHandleProc = HANDLE (*)();

inline constexpr char16_t kModule[] = u"TestProg.exe";

// The record every instance of the program writes (testprog_log.cpp).
void Record(const Run& run);
std::vector<Run> Runs();
void ClearRuns();
void KeepHandle(HANDLE handle);
HANDLE TakeHandle();
// What the instances noted, in order, and how many signal reports reached one.
void Note(const std::string& what);
std::vector<std::string> Notes();
void ClearNotes();
unsigned SignalReports();

}  // namespace testprog
