// The handset: boots the host layer from a configuration and a root folder,
// reports what it activated, optionally runs a program, and shuts down.
//
//   handset --config config/handset.reg --root DIR [--warm] [--modules DIR]
//           [--list] [--ril-session [--dial CODE]] [--run PROGRAM [ARGS...]] [--wait MS]
//
// A program's own launcher executable (hr_program) runs that program:
//
//   PROGRAM --root DIR [--config FILE] [--warm] [--modules DIR] [--list]
//           [--ril-session] [--wait MS] [--] [ARGS...]
//
// where the first word that is not an option (or everything after "--") is
// the program's command line.
//
// --ril-session: the simulated modem module attaches, the radio driver's modem
// session comes up (waiting at most --wait ms, default 30000) and the driver's
// notifications are printed through a RIL proxy session; then the settings
// control panel's pages are printed and a data call shows the status bar's
// data icon; where linkwarden is built, what it decided meanwhile is printed,
// it is asked for a service tool's session and it is ended.
//
// The handset starts its shell's status bar at boot when the registry names
// the module of its data icon (shellpanel.dll), as the device's shell does.
//
// --dial CODE: once the modem session is up, handsetkit is started with the
// dial code and the list it shows is printed; the program is then left
// through its menu.
//
// The drivers' debug output goes to the shared log ("\QL_Log.log" below the
// root); it is echoed to standard error only when HANDSET_DEBUG_ECHO is 1.
//
// Exit code: 0 after a clean run (a program's launcher: the program's exit
// code); otherwise the first step that failed (runexit.h): 1 when the boot or
// the shutdown fails, 2 for a wrong command line, 3 when a program cannot
// start or does not end within --wait, 4 when the RIL proxy cannot open the
// driver, 5 when the modem session, or a step on it, does not happen within
// --wait, 6 when the settings control panel does not open, 7 when the data
// call cannot be placed or hung up, 8 when the status bar's data icon does not
// follow the data call, 9 when the SMS is not sent, 10 when the module's data
// session is still up after the hang-up, 11 when the session arbitrator does
// not start, answer or end.
#include "handset_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#if HANDSET_SHARED_LOG
#include <kw_log.h>
#endif

#include "host/debug.h"
#include "host/devmgr.h"
#include "host/files.h"
#include "host/launcher.h"
#include "host/module.h"
#include "host/process.h"
#include "dialstep.h"
#include "rilsession.h"
#include "runexit.h"
#include "shellsession.h"
#if HANDSET_LINKWARDEN
#include "linkwardenrun.h"
#endif
#include "windows.h"

namespace {

struct Options {
  std::string config = "config/handset.reg";
  std::string root;
  std::string modules;
  bool warm = false;
  bool list = false;
  bool rilSession = false;
  std::u16string dialCode;
  std::u16string program;
  std::u16string arguments;
  DWORD waitMs = INFINITE;
  bool ownProgram = false;  // a program's launcher: its exit code is the run's
};

void Usage(const std::u16string& program) {
  if (!program.empty()) {
    std::fprintf(stderr,
                 "usage: %s --root DIR [--config FILE] [--warm] [--modules DIR] [--list] [--ril-session]\n"
                 "          [--wait MS] [--] [ARGS...]\n",
                 host::Narrow(program).c_str());
    return;
  }
  std::fprintf(stderr,
               "usage: handset --config FILE --root DIR [--warm] [--modules DIR] [--list] [--ril-session]\n"
               "               [--dial CODE] [--wait MS] [--run PROGRAM [ARGS...]]\n");
}

// The rest of the command line from word i on, as the program's arguments.
void TakeArguments(int argc, char** argv, int i, Options* o) {
  for (; i < argc; ++i) {
    if (!o->arguments.empty()) o->arguments += u' ';
    o->arguments += host::Widen(argv[i]);
  }
}

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (arg == "--config") {
      if (!value(&o->config)) return false;
    } else if (arg == "--root") {
      if (!value(&o->root)) return false;
    } else if (arg == "--modules") {
      if (!value(&o->modules)) return false;
    } else if (arg == "--warm") {
      o->warm = true;
    } else if (arg == "--list") {
      o->list = true;
    } else if (arg == "--ril-session") {
      o->rilSession = true;
    } else if (arg == "--dial") {
      std::string code;
      if (!value(&code)) return false;
      o->dialCode = host::Widen(code);
    } else if (arg == "--wait") {
      std::string ms;
      if (!value(&ms)) return false;
      char* end = nullptr;
      const unsigned long parsed = std::strtoul(ms.c_str(), &end, 10);
      if (ms.empty() || *end != '\0' || parsed >= INFINITE) return false;
      o->waitMs = static_cast<DWORD>(parsed);
    } else if (arg == "--run" && !o->ownProgram) {
      if (i + 1 >= argc) return false;
      o->program = host::Widen(argv[++i]);
      TakeArguments(argc, argv, i + 1, o);
      break;
    } else if (o->ownProgram && (arg == "--" || arg.rfind("--", 0) != 0)) {
      TakeArguments(argc, argv, arg == "--" ? i + 1 : i, o);
      break;
    } else {
      return false;
    }
  }
  return !o->root.empty();
}

// The drivers' debug output on its way to the shared log. The log can be
// written once the handset has booted (its settings and its folder are the
// handset's); the lines written before wait for that.
struct DebugLog {
  std::mutex lock;
  bool open = false;
  std::vector<std::string> waiting;
};
DebugLog& TheDebugLog() {
  static DebugLog* log = new DebugLog;  // lines may come while the process ends
  return *log;
}

void WriteDebugLine(const std::string& line) {
#if HANDSET_SHARED_LOG
  LogStoreFileLine(u"debug output", 0);
  // Logged at the level every configuration keeps.
  WriteLog(KW_LOG_VERSION, u"%s", host::Widen(line).c_str());
#else
  (void)line;  // no shared log in this build
#endif
}

void SendDebugLine(const std::string& line) {
  DebugLog& log = TheDebugLog();
  {
    std::lock_guard<std::mutex> guard(log.lock);
    if (!log.open) {
      log.waiting.push_back(line);
      return;
    }
  }
  WriteDebugLine(line);
}

void OpenDebugLog() {
  DebugLog& log = TheDebugLog();
  std::vector<std::string> waiting;
  {
    std::lock_guard<std::mutex> guard(log.lock);
    log.open = true;
    waiting.swap(log.waiting);
  }
  for (const std::string& line : waiting) WriteDebugLine(line);
}

std::string OrderText(DWORD order) { return order == 0xFFFFFFFFu ? "-" : std::to_string(order); }

void PrintActivations() {
  const auto activations = host::launcher::BootActivations();
  const auto devices = host::devmgr::ListDevices();
  size_t started = 0;
  for (const auto& a : activations) {
    if (a.handle == nullptr) continue;
    ++started;
    for (const auto& d : devices) {
      if (d.handle != a.handle) continue;
      std::printf("  %-8s %-24s order %-4s %s\n", host::Narrow(d.name).c_str(), host::Narrow(d.dll).c_str(),
                  OrderText(d.order).c_str(), host::Narrow(d.key).c_str());
    }
  }
  std::printf("activated %zu of %zu builtin drivers\n", started, activations.size());
  for (const auto& a : activations) {
    if (a.handle != nullptr) continue;
    std::printf("  failed: %s (order %s): error %u\n", host::Narrow(a.key).c_str(), OrderText(a.order).c_str(),
                a.error);
  }
}

void PrintDevices() {
  std::printf("active devices:\n");
  for (const auto& d : host::devmgr::ListDevices()) {
    std::printf("  %-8s %-24s order %-4s key %s, active key %s, %zu open\n", host::Narrow(d.name).c_str(),
                host::Narrow(d.dll).c_str(), OrderText(d.order).c_str(), host::Narrow(d.key).c_str(),
                host::Narrow(d.activeKey).c_str(), d.openHandles);
  }
}

// Runs the program and waits for it; the exit code of the handset.
int Run(const Options& o) {
  std::string error;
  HANDLE process = host::launcher::RunProgram(o.program, o.arguments, &error);
  if (process == nullptr) {
    std::fprintf(stderr, "handset: %s\n", error.c_str());
    return kRunProgram;
  }
  std::printf("started %s\n", host::Narrow(o.program).c_str());
  int rc = kRunOk;
  if (WaitForSingleObject(process, o.waitMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    std::printf("%s ended with exit code %u\n", host::Narrow(o.program).c_str(), code);
    if (o.ownProgram) rc = static_cast<int>(code);
  } else {
    std::printf("%s still runs after %u ms\n", host::Narrow(o.program).c_str(), o.waitMs);
    rc = kRunProgram;
  }
  CloseHandle(process);
  return rc;
}

}  // namespace

int HandsetMain(int argc, char** argv, const std::u16string& program, const HandsetHooks& hooks) {
  Options o;
  o.ownProgram = !program.empty();
  o.program = program;
  if (!Parse(argc, argv, &o)) {
    Usage(program);
    return kRunUsage;
  }
  if (!o.modules.empty()) host::loader::SetModuleFolder(o.modules);
  const char* echo = std::getenv("HANDSET_DEBUG_ECHO");
  host::debug::SetEcho(echo != nullptr && std::strcmp(echo, "1") == 0);
  host::debug::SetSink(SendDebugLine);

  std::string error;
  if (!host::launcher::Boot(o.config, o.root, &error, {o.warm})) {
    std::fprintf(stderr, "handset: boot failed: %s\n", error.c_str());
    return kRunBootFailed;
  }
  OpenDebugLog();
  if (hooks.afterBoot) hooks.afterBoot();
  std::printf("booted from %s, root %s\n", o.config.c_str(), o.root.c_str());
  PrintActivations();
  if (o.list) PrintDevices();

  // The shared log lives in commonkit: the handset keeps it loaded while the
  // driver comes and goes, as every program of the handset does.
  HMODULE log = LoadLibraryW(u"commonkit.dll");
  // The simulated module stays loaded until the process ends: the bridge
  // releases its reference from its exit-time destructor, which must not be
  // the last release (unloading a module from there pulls the bridge's own
  // code away under it).
  if (o.rilSession) LoadLibraryW(u"OrloApi.dll");

  // The handset (not a program's own launcher) starts its shell as the
  // device does at boot.
  if (!o.ownProgram) StartShellAtBoot();

  int rc = kRunOk;
  if (o.rilSession) rc = RunRilSession(o.waitMs == INFINITE ? 30000 : o.waitMs);
  const DWORD waitMs = o.waitMs == INFINITE ? 30000 : o.waitMs;
#if HANDSET_LINKWARDEN
  // The handset's own run (not a program's launcher): the session arbitrator
  // runs before any service tool (the shell's plug-in starts it at boot).
  LinkwardenRun linkwarden(waitMs);
  if (o.rilSession && rc == kRunOk && !o.ownProgram && !linkwarden.Start()) rc = kRunLinkwarden;
#endif
  if (rc == kRunOk && o.rilSession && !o.dialCode.empty()) rc = RunDialCode(o.dialCode, waitMs);
  if (rc == kRunOk && o.rilSession && !o.ownProgram) rc = RunShellSession(waitMs);
#if HANDSET_LINKWARDEN
  if (!linkwarden.Finish() && rc == kRunOk) rc = kRunLinkwarden;
#endif
  if (rc == kRunOk && !o.program.empty()) rc = Run(o);

  StopShell();

  if (!host::launcher::Shutdown(&error)) {
    std::fprintf(stderr, "handset: shutdown failed: %s\n", error.c_str());
    return kRunBootFailed;
  }
  std::printf("shut down\n");
  if (log) FreeLibrary(log);
  std::printf("shared log: %s\n", host::files::HostPath(u"\\QL_Log.log").c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  // A program that still runs keeps its thread in this process; leave without
  // running static destructors under it.
  if (!host::process::Running().empty()) std::_Exit(rc);
  return rc;
}
