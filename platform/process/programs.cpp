// CreateProcessW and process handles: programs of ours run their WinMain on a
// thread of their own with their own process id; outside programs are recorded.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "host/devmgr.h"
#include "host/history.h"
#include "host/kobject.h"
#include "host/module.h"
#include "host/process.h"
#include "host/rilproxy.h"
#include "process_internal.h"

namespace host::process {
namespace {

constexpr int kShowNormal = 1;  // the show command when the caller gives none
const HANDLE kCurrentProcessPseudo = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

class ProcessObject : public KObject {
 public:
  ProcessObject(DWORD id, DWORD parent, std::u16string exeName, bool outside)
      : KObject(KType::Process), m_id(id), m_parent(parent), m_exeName(std::move(exeName)), m_outside(outside) {}
  bool IsWaitable() const override { return true; }
  bool IsSignaledFor(DWORD) const override { return m_finished; }

  const DWORD m_id;
  const DWORD m_parent;
  const std::u16string m_exeName;
  const bool m_outside;
  bool m_finished = false;         // guarded by the kernel lock
  DWORD m_exitCode = STILL_ACTIVE;  // guarded by the kernel lock
  // A program's end: the first to begin it (its WinMain returning, or
  // TerminateProcess) gives the exit code; its thread's own end (which also
  // releases its modules) signals the handle once it has begun. Guarded by
  // the programs' lock.
  bool m_ending = false;
  DWORD m_endCode = 0;
  bool m_threadEnding = false;
  std::atomic<DWORD> m_standInThread{0};  // the thread of a stand-in's body (0: none)
};

struct Outside {
  std::u16string stem;  // lower case, no ".exe"
  bool keepsRunning;
  StandInBody body = nullptr;  // what it does while it runs (nullptr: only recorded)
};

// A thread that finishes the end of a terminated program: it withdraws the
// program's registrations, which waits for the program's callbacks under way,
// then signals its handle. Owned by the programs' table and joined: by the
// next end that finds it done, or at the handset's exit.
struct Ender {
  std::shared_ptr<ProcessObject> process;
  std::thread thread;
  bool done = false;  // guarded by the programs' lock
};

// Lock order: a leaf. No kernel call (handles, waits) is made while it is held.
struct Programs {
  std::mutex lock;
  std::list<Ender> enders;
  std::vector<Outside> outside;
  std::vector<StartRecord> started;
  std::vector<Termination> terminations;
  std::vector<std::shared_ptr<ProcessObject>> running;      // start order
  std::map<DWORD, std::weak_ptr<ProcessObject>> byId;      // every process that may still have a handle
};

Programs& P() {
  static auto* programs = new Programs;  // program threads may outlive static destruction
  return *programs;
}


std::vector<Outside> DefaultOutside() {
  return {{u"airsetup", false}, {u"setupguide", false}, {u"simguard", false}, {u"doziri", false},
          {u"repllog", true, ReplLogBody}};
}

std::atomic<DWORD> g_nextProcessId{0x1000};

// The program name split from a path: "\Windows\airsetup.exe" -> stem
// "airsetup", exe "airsetup.exe". Empty stem for a name outside \Windows or
// with nothing left.
struct ProgramName {
  std::u16string stem;
  std::u16string exeName;
};

bool EndsWithExe(const std::u16string& name) {
  return name.size() >= 4 && Lower(name.substr(name.size() - 4)) == u".exe";
}

ProgramName SplitProgramName(const std::u16string& image) {
  ProgramName result;
  std::u16string base = image;
  const size_t cut = image.find_last_of(u"\\/");
  if (cut != std::u16string::npos) {
    std::u16string folder = Lower(image.substr(0, cut));
    std::replace(folder.begin(), folder.end(), u'/', u'\\');
    if (folder != u"\\windows" && folder != u"windows") return result;
    base = image.substr(cut + 1);
  }
  result.exeName = EndsWithExe(base) ? base : base + u".exe";
  result.stem = Lower(result.exeName.substr(0, result.exeName.size() - 4));
  if (result.stem.empty() || result.stem.find(u"..") != std::u16string::npos) return {};
  return result;
}

std::u16string StemOf(const std::u16string& name) { return SplitProgramName(name).stem; }

// The image name and arguments from a command line whose first token names the program.
void SplitCommandLine(const std::u16string& line, std::u16string* image, std::u16string* arguments) {
  size_t i = line.find_first_not_of(u" \t");
  if (i == std::u16string::npos) return;
  size_t end;
  if (line[i] == u'"') {
    end = line.find(u'"', i + 1);
    *image = line.substr(i + 1, end == std::u16string::npos ? std::u16string::npos : end - i - 1);
    end = end == std::u16string::npos ? line.size() : end + 1;
  } else {
    end = line.find_first_of(u" \t", i);
    if (end == std::u16string::npos) end = line.size();
    *image = line.substr(i, end - i);
  }
  const size_t rest = line.find_first_not_of(u" \t", end);
  *arguments = rest == std::u16string::npos ? u"" : line.substr(rest);
}

// Takes the process off the running list, then marks it ended (once): whoever
// its end wakes no longer finds it listed.
void Finish(const std::shared_ptr<ProcessObject>& process, DWORD exitCode) {
  {
    auto& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = std::find(p.running.begin(), p.running.end(), process);
    if (it != p.running.end()) p.running.erase(it);
  }
  std::lock_guard<std::mutex> guard(KernelLock());
  if (process->m_finished) return;
  process->m_finished = true;
  process->m_exitCode = exitCode;
  process->StateChanged();
}

std::shared_ptr<ProcessObject> NewProcess(DWORD id, const ProgramName& name, const std::u16string& image,
                                          const std::u16string& arguments, bool outside, bool runs) {
  auto process = std::make_shared<ProcessObject>(id, CurrentProcessId(), name.exeName, outside);
  auto& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  for (auto it = p.byId.begin(); it != p.byId.end();) it = it->second.expired() ? p.byId.erase(it) : std::next(it);
  p.byId[id] = process;
  if (runs) p.running.push_back(process);
  KeepNewest(p.started, StartRecord{name.exeName, image, arguments, id, process->m_parent, outside});
  return process;
}

// ---- the thread of a program of ours ----

struct ProgramStart {
  std::shared_ptr<ProcessObject> process;
  HMODULE module = nullptr;
  PFN_WINMAIN winMain = nullptr;
  std::u16string commandLine;  // WinMain may write into its command line
  int show = kShowNormal;
};

std::vector<void (*)(DWORD)>& EndingHandlers() {
  static auto* handlers = new std::vector<void (*)(DWORD)>;  // guarded by P().lock
  return *handlers;
}

std::vector<bool (*)(DWORD)>& CallInChecks() {
  static auto* checks = new std::vector<bool (*)(DWORD)>;  // guarded by P().lock
  return *checks;
}

// Whether something the program registered may call into it while it is
// withdrawn, so that the withdrawal may wait for that call.
bool MayCallIn(DWORD processId) {
  std::vector<bool (*)(DWORD)> checks;
  {
    auto& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    checks = CallInChecks();
  }
  return std::any_of(checks.begin(), checks.end(), [processId](auto check) { return check(processId); });
}

// Begins the program's end with its exit code; false when it had begun
// already (the code of that end stays).
bool BeginEnd(ProcessObject& process, DWORD exitCode) {
  auto& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  if (process.m_ending) return false;
  process.m_ending = true;
  process.m_endCode = exitCode;
  return true;
}

DWORD EndCode(const ProcessObject& process) {
  auto& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  return process.m_endCode;
}

// What a program registered outside its modules is withdrawn, a call into it
// under way waited for: its RIL sessions and its simulated-module clients.
// Nothing reaches its code from then on, whether or not a thread of it runs.
void WithdrawRegistrations(DWORD processId) {
  rilproxy::CloseProcessSessions(processId);
  std::vector<void (*)(DWORD)> handlers;
  {
    auto& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    handlers = EndingHandlers();
  }
  for (auto handler : handlers) handler(processId);
}

// What follows the end of a program: its registrations withdrawn, device
// handles told, its modules (its own and those it loaded) released as one,
// the last loaded first, once no thread started in them runs, process handle
// signalled. An earlier TerminateProcess gave the exit code; whatever its
// ender withdrew, this thread withdraws again, waiting for any callback still
// under way.
void EndOfProgram(ProgramStart& start, DWORD exitCode) {
  ProcessObject& process = *start.process;
  BeginEnd(process, exitCode);
  {
    auto& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    process.m_threadEnding = true;
  }
  WithdrawRegistrations(process.m_id);
  devmgr::NotifyProcessExit(process.m_id);
  loader::EndProcessModules(process.m_id);
  Finish(start.process, EndCode(process));
}

// Joins the enders that are done (all of them with `all`, waiting for those
// still under way).
void JoinEnders(bool all) {
  std::list<Ender> joining;
  {
    auto& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    for (auto it = p.enders.begin(); it != p.enders.end();) {
      const auto next = std::next(it);
      if (all || it->done) joining.splice(joining.end(), p.enders, it);
      it = next;
    }
  }
  for (Ender& ender : joining)
    if (ender.thread.joinable()) ender.thread.join();
}

void EnderThread(Ender* ender) {
  ProcessObject& process = *ender->process;
  WithdrawRegistrations(process.m_id);
  bool finish = false;
  {
    auto& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    finish = !process.m_threadEnding;  // else its thread's end signals it, once its modules are released
  }
  if (finish) Finish(ender->process, EndCode(process));
  auto& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  ender->done = true;
}

// The end of a program that TerminateProcess has begun: its registrations
// withdrawn and its handle signalled, at once when nothing it registered
// calls into it, else by an ender, so that the caller does not wait for a
// callback of the program (which may not return).
void EndTerminated(const std::shared_ptr<ProcessObject>& process) {
  if (MayCallIn(process->m_id)) {
    JoinEnders(false);
    static const bool joinedAtExit = [] {
      // An end still under way at the handset's exit finishes first: its
      // thread is never left running while the host layer goes.
      std::atexit([] { JoinEnders(true); });
      return true;
    }();
    (void)joinedAtExit;
    auto& p = P();
    std::unique_lock<std::mutex> guard(p.lock);
    Ender& ender = p.enders.emplace_back();
    ender.process = process;
    try {
      ender.thread = std::thread(EnderThread, &ender);
      return;
    } catch (const std::system_error&) {
      p.enders.pop_back();  // no thread: the caller finishes the end itself
    }
  }
  WithdrawRegistrations(process->m_id);
  Finish(process, EndCode(*process));
}

struct ExitWatch {
  HANDLE thread;
  std::unique_ptr<ProgramStart> start;
};

// A program that left through ExitThread: its exit code is known only once the
// thread has ended, so a helper waits for that.
DWORD WatchExit(LPVOID parameter) {
  std::unique_ptr<ExitWatch> watch(static_cast<ExitWatch*>(parameter));
  WaitForSingleObject(watch->thread, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(watch->thread, &code);
  CloseHandle(watch->thread);
  EndOfProgram(*watch->start, code);
  return 0;
}

class ProgramScope {
 public:
  explicit ProgramScope(std::unique_ptr<ProgramStart>& start) : m_start(start) {
    SetCurrentProcessIdForThread(m_start->process->m_id);
    loader::SetThreadProgramName(m_start->process->m_exeName, m_start->module);
  }
  ~ProgramScope() {
    loader::SetThreadProgramName(u"");
    if (m_ended) return;
    // Leaving through ExitThread (the stack unwinds): hand the end to a watcher.
    HANDLE self = nullptr;
    if (DuplicateHandle(nullptr, GetCurrentThread(), nullptr, &self, 0, FALSE, 0)) {
      auto* watch = new ExitWatch{self, std::move(m_start)};
      HANDLE watcher = CreateThread(nullptr, 0, WatchExit, watch, 0, nullptr);
      if (watcher != nullptr) {
        CloseHandle(watcher);
        return;
      }
      m_start = std::move(watch->start);
      CloseHandle(self);
      delete watch;
    }
    EndOfProgram(*m_start, 0);
  }
  ProgramScope(const ProgramScope&) = delete;
  ProgramScope& operator=(const ProgramScope&) = delete;
  void Ended(DWORD code) {
    m_ended = true;
    EndOfProgram(*m_start, code);
  }

 private:
  std::unique_ptr<ProgramStart>& m_start;
  bool m_ended = false;
};

DWORD ProgramThread(LPVOID parameter) {
  std::unique_ptr<ProgramStart> start(static_cast<ProgramStart*>(parameter));
  ProgramScope scope(start);
  const int result = start->winMain(start->module, nullptr, start->commandLine.data(), start->show);
  const DWORD code = static_cast<DWORD>(result);
  scope.Ended(code);
  return code;
}

DWORD ReturnZero(LPVOID) { return 0; }

bool FindOutside(const std::u16string& stem, Outside* found) {
  auto& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  for (const Outside& o : p.outside) {
    if (o.stem == stem) {
      *found = o;
      return true;
    }
  }
  return false;
}

// ---- the thread of a stand-in that does something while it runs ----

struct StandInStart {
  std::shared_ptr<ProcessObject> process;
  StandInBody body = nullptr;
  std::u16string commandLine;
  HANDLE ready = nullptr;  // set by the body once it can take messages
};

DWORD StandInThread(LPVOID parameter) {
  std::unique_ptr<StandInStart> start(static_cast<StandInStart*>(parameter));
  SetCurrentProcessIdForThread(start->process->m_id);
  start->process->m_standInThread = GetCurrentThreadId();
  const DWORD code = start->body(start->commandLine, start->ready);
  start->process->m_standInThread = 0;
  Finish(start->process, code);
  return code;
}

// The program's name as its module is spelled in the module folder
// ("PROVISIONER.EXE" starts "provisioner.exe").
ProgramName ModuleProgramName(HMODULE module, const ProgramName& given) {
  WCHAR path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  const std::u16string file(path, length);
  const size_t slash = file.find_last_of(u'\\');
  const size_t dot = file.find_last_of(u'.');
  if (length == 0 || slash == std::u16string::npos || dot == std::u16string::npos || dot <= slash + 1) return given;
  const std::u16string name = file.substr(slash + 1, dot - slash - 1);
  return ProgramName{Lower(name), name + u".exe"};
}

}  // namespace

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return text;
}

void RegisterOutsideProgram(const std::u16string& name, bool keepsRunning) {
  const std::u16string stem = StemOf(name);
  if (stem.empty()) return;
  auto& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  for (Outside& o : p.outside) {
    if (o.stem == stem) {
      o.keepsRunning = keepsRunning || o.body != nullptr;
      return;
    }
  }
  p.outside.push_back({stem, keepsRunning});
}

void UnregisterOutsideProgram(const std::u16string& name) {
  const std::u16string stem = StemOf(name);
  auto& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  std::erase_if(p.outside, [&](const Outside& o) { return o.stem == stem; });
}

std::vector<StartRecord> Started() {
  auto& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  return p.started;
}

std::vector<RunningProcess> Running() {
  auto& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  std::vector<RunningProcess> list;
  for (auto& process : p.running)
    list.push_back({process->m_id, process->m_parent, process->m_exeName, process->m_outside});
  return list;
}

bool EndProgram(DWORD processId, DWORD exitCode) {
  std::shared_ptr<ProcessObject> process;
  {
    auto& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    for (auto& candidate : p.running)
      if (candidate->m_id == processId && candidate->m_outside) process = candidate;
  }
  if (!process) return false;
  Finish(process, exitCode);
  // A stand-in's body leaves its message loop.
  if (const DWORD thread = process->m_standInThread.load()) PostThreadMessageW(thread, WM_QUIT, exitCode, 0);
  return true;
}

std::vector<Termination> Terminations() {
  auto& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  return p.terminations;
}

void AddProgramCallInCheck(bool (*mayCallIn)(DWORD processId)) {
  if (mayCallIn == nullptr) return;
  auto& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  auto& checks = CallInChecks();
  if (std::find(checks.begin(), checks.end(), mayCallIn) == checks.end()) checks.push_back(mayCallIn);
}

void AddProgramEndingHandler(void (*handler)(DWORD processId)) {
  if (handler == nullptr) return;
  auto& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  auto& handlers = EndingHandlers();
  if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end()) handlers.push_back(handler);
}

void ResetPrograms() {
  auto& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  p.outside = DefaultOutside();
  p.started.clear();
  p.terminations.clear();
}

}  // namespace host::process

using namespace host;
using namespace host::process;

extern "C" {

BOOL CreateProcessW(LPCWSTR pszImageName, LPWSTR pszCmdLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD fdwCreate, LPVOID, LPCWSTR, LPSTARTUPINFOW psiStartInfo, LPPROCESS_INFORMATION pProcInfo) {
  std::u16string image = pszImageName != nullptr ? pszImageName : u"";
  std::u16string arguments = pszCmdLine != nullptr ? pszCmdLine : u"";
  if (image.empty()) {
    const std::u16string line = arguments;
    arguments.clear();
    SplitCommandLine(line, &image, &arguments);
  }
  if (image.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ProgramName name = SplitProgramName(image);
  if (name.stem.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }

  // The program's module is the new process's own instance.
  const DWORD id = g_nextProcessId.fetch_add(0x10);
  HMODULE module = nullptr;
  {
    ProcessScope scope(id);
    module = LoadLibraryW(name.exeName.c_str());
  }
  if (module == nullptr) {
    const DWORD error = GetLastError();
    Outside outside;
    if (error != ERROR_MOD_NOT_FOUND || !FindOutside(name.stem, &outside)) {
      SetLastError(error == ERROR_MOD_NOT_FOUND ? ERROR_FILE_NOT_FOUND : error);
      return FALSE;
    }
    // An outside program: recorded, and a process that ran (or runs) elsewhere,
    // or a stand-in whose body runs until it ends or the host ends it.
    const bool runs = outside.keepsRunning || outside.body != nullptr;
    auto process = NewProcess(id, name, image, arguments, true, runs);
    DWORD threadId = 0;
    HANDLE thread = nullptr;
    if (outside.body != nullptr) {
      auto start = std::make_unique<StandInStart>();
      start->process = process;
      start->body = outside.body;
      start->commandLine = arguments;
      start->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      const HANDLE ready = start->ready;
      thread = CreateThread(nullptr, 0, StandInThread, start.get(), 0, &threadId);
      if (thread != nullptr) {
        start.release();  // the thread owns it now
        WaitForSingleObject(ready, INFINITE);
      } else {
        Finish(process, 0);
      }
      CloseHandle(ready);
    } else {
      if (!runs) Finish(process, 0);
      thread = CreateThread(nullptr, 0, ReturnZero, nullptr, 0, &threadId);
    }
    HANDLE handle = InsertHandle(process);
    if (pProcInfo != nullptr) {
      *pProcInfo = PROCESS_INFORMATION{handle, thread, process->m_id, threadId};
    } else {
      CloseHandle(handle);
      if (thread != nullptr) CloseHandle(thread);
    }
    return TRUE;
  }

  auto winMain = reinterpret_cast<PFN_WINMAIN>(GetProcAddressW(module, u"WinMain"));
  if (winMain == nullptr) {
    loader::EndProcessModules(id);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return FALSE;
  }
  const ProgramName program = ModuleProgramName(module, name);
  auto start = std::make_unique<ProgramStart>();
  start->module = module;
  start->winMain = winMain;
  start->commandLine = arguments;
  if (psiStartInfo != nullptr && (psiStartInfo->dwFlags & STARTF_USESHOWWINDOW))
    start->show = psiStartInfo->wShowWindow;
  start->process = NewProcess(id, program, image, arguments, false, true);
  auto process = start->process;

  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, ProgramThread, start.get(), fdwCreate & CREATE_SUSPENDED, &threadId);
  if (thread == nullptr) {
    const DWORD error = GetLastError();
    Finish(process, 0);
    loader::EndProcessModules(id);
    SetLastError(error);
    return FALSE;
  }
  start.release();  // the thread owns it now
  HANDLE handle = InsertHandle(process);
  if (pProcInfo != nullptr) {
    *pProcInfo = PROCESS_INFORMATION{handle, thread, process->m_id, threadId};
  } else {
    CloseHandle(handle);
    CloseHandle(thread);
  }
  return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD IDProcess) {
  std::shared_ptr<ProcessObject> process;
  {
    auto& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = p.byId.find(IDProcess);
    if (it != p.byId.end()) process = it->second.lock();
  }
  if (!process) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return InsertHandle(process);
}

BOOL TerminateProcess(HANDLE hProcess, DWORD uExitCode) {
  if (hProcess == kCurrentProcessPseudo) {
    // A program ending itself is marked ended as from outside; the handset's
    // own process is only recorded.
    std::shared_ptr<ProcessObject> self;
    {
      auto& p = P();
      std::lock_guard<std::mutex> guard(p.lock);
      KeepNewest(p.terminations, Termination{0, uExitCode});
      for (auto& candidate : p.running)
        if (candidate->m_id == CurrentProcessId()) self = candidate;
    }
    if (self && self->m_outside) {
      Finish(self, uExitCode);
    } else if (self && BeginEnd(*self, uExitCode)) {
      EndTerminated(self);
    }
    return TRUE;
  }
  auto process = LookupHandleAs<ProcessObject>(hProcess, KType::Process);
  if (!process) return FALSE;
  bool running = false;
  {
    auto& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    KeepNewest(p.terminations, Termination{process->m_id, uExitCode});
    running = std::find(p.running.begin(), p.running.end(), process) != p.running.end();
  }
  // A program of ours hears nothing once its handle is signalled, though its
  // threads may still run to their end. An end already under way finishes it.
  if (running && !process->m_outside) {
    if (BeginEnd(*process, uExitCode)) EndTerminated(process);
    return TRUE;
  }
  Finish(process, uExitCode);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hProcess == kCurrentProcessPseudo) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto process = LookupHandleAs<ProcessObject>(hProcess, KType::Process);
  if (!process) return FALSE;
  std::lock_guard<std::mutex> guard(KernelLock());
  *lpExitCode = process->m_exitCode;
  return TRUE;
}

}  // extern "C"
