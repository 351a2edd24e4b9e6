// Host control of processes and system services: the outside programs and what
// was started, the figures the system services report, and the records of
// requests that a test reads (reboots, permission checks, published states,
// power-policy notices).
#pragma once

#include <string>
#include <vector>

#include "../winprocess.h"
#include "history.h"

namespace host::process {

// ---- programs ----
// An outside program is started by CreateProcessW when no module of the name
// exists: it is recorded and gets a process that has already exited with code 0,
// or, with keepsRunning, one that runs (and toolhelp lists) until EndProgram.
// "airsetup", "setupguide", "simguard" and "DOZIRI" are known from the start,
// and "ReplLog", which runs with its top-level window of class and title
// "ReplLog" until the window is closed (WM_CLOSE) or EndProgram ends it; with
// the command line "keepopen" it ignores WM_CLOSE. Names compare without case,
// with or without ".exe" and a "\Windows\" folder. A program of ours is
// listed under its module's own spelling ("PROVISIONER.EXE" runs as
// "provisioner.exe").
void RegisterOutsideProgram(const std::u16string& name, bool keepsRunning = false);
void UnregisterOutsideProgram(const std::u16string& name);

struct StartRecord {
  std::u16string exeName;      // "airsetup.exe"
  std::u16string imageName;    // as the caller gave it ("\Windows\airsetup.exe")
  std::u16string commandLine;  // the arguments ("aal")
  DWORD processId = 0;
  DWORD parentProcessId = 0;
  bool outside = false;
};
// The latest host::kHistoryKept successful CreateProcessW calls (every one
// since the last Reset, up to that many), oldest first: a handset that runs for
// months starts programs many thousands of times.
std::vector<StartRecord> Started();

struct RunningProcess {
  DWORD processId = 0;
  DWORD parentProcessId = 0;
  std::u16string exeName;
  bool outside = false;
};
// The processes that run now, in start order (what toolhelp lists).
std::vector<RunningProcess> Running();

// Ends a running outside program with `exitCode` (false when no such process runs).
bool EndProgram(DWORD processId, DWORD exitCode);

// Called with a program's process id when it ends (its WinMain returned, or
// TerminateProcess ended it), before its threads are waited for and its
// modules go: what the program registered outside its own modules (the
// simulated module's clients) is withdrawn here, as its RIL sessions are. A
// handler may be called more than once for one end, from two threads at once
// (the program's own end and a TerminateProcess), and waits for any call into
// the program under way. A handler is a function of a library that is never
// unloaded.
void AddProgramEndingHandler(void (*handler)(DWORD processId));
// Called with a program's process id as TerminateProcess ends it: whether
// something the program registered with the caller (a client with callbacks)
// may call into it, so that withdrawing it may wait for a call under way. A
// check is a function of a library that is never unloaded.
// When one may, TerminateProcess leaves the withdrawal to a thread of its own
// and returns at once; the program's handle is signalled once it is done.
void AddProgramCallInCheck(bool (*mayCallIn)(DWORD processId));

struct Termination {
  DWORD processId = 0;  // 0 for the caller's own process (GetCurrentProcess())
  DWORD exitCode = 0;
};
// The latest host::kHistoryKept TerminateProcess calls, oldest first.
std::vector<Termination> Terminations();

// ---- memory and store figures ----
void SetMemoryStatus(const MEMORYSTATUS& status);  // dwLength is ignored
void SetStoreInformation(const STORE_INFORMATION& store);

// ---- reboots ----
enum class RebootSource { KernelIoControl, SetSystemPowerState, ExitWindowsEx };
struct RebootRequest {
  RebootSource source = RebootSource::KernelIoControl;
  DWORD flags = 0;  // ExitWindowsEx: its EWX_* flags
  DWORD processId = 0;
  DWORD threadId = 0;
};
std::vector<RebootRequest> RebootRequests();

// ---- API permission ----
void SetPermissionRefused(bool refused);
struct PermissionCheck {
  std::u16string group;  // the first kPermissionNameKept characters of each name
  std::u16string api;
  DWORD access = 0;
  DWORD_PTR context = 0;
  bool granted = false;
};
// The check is on every driver call, so only the latest calls are kept, in
// storage of a fixed size, beside counters of all of them.
inline constexpr size_t kPermissionHistory = 64;
inline constexpr size_t kPermissionNameKept = 31;
// The last kPermissionHistory checks (or fewer), oldest first.
std::vector<PermissionCheck> PermissionChecks();
// Every check since the last Reset, and how many of them were refused.
unsigned long long PermissionCheckCount();
unsigned long long PermissionRefusedCount();

// ---- state publication ----
void SetStatePublisherUnavailable(bool unavailable);
// The published word of a state identifier; false when nothing was published.
bool PublishedState(DWORD stateId, DWORD* value);
struct StatePublication {
  DWORD stateId = 0;
  DWORD flags = 0;
  DWORD value = 0;
  DWORD mask = 0;
};
std::vector<StatePublication> StatePublications();

// ---- system power ----
std::u16string SystemPowerState();
// Writes one notification to every registered queue that asked for `message`.
void BroadcastPowerNotification(DWORD message, DWORD stateFlags, const std::u16string& stateName = u"");
// A system suspend and resume: PBT_TRANSITION "suspend", every device powered
// down, then up, PBT_RESUME, PBT_TRANSITION "on".
void SuspendAndResume();
struct PowerPolicyNotice {
  DWORD message = 0;
  DWORD data = 0;
};
std::vector<PowerPolicyNotice> PowerPolicyNotices();
void SetPowerPolicyRefused(bool refused);
unsigned IdleTimerResets();

// Forgets every record and setting (outside programs back to the three known
// ones, figures to their defaults, power state "on", notification
// registrations stopped). Processes that run are left alone. For tests.
void Reset();

}  // namespace host::process
