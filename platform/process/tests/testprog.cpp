// A program for the process tests: records how it was started and acts on its
// command line.
#include "testprog.h"

#include <atomic>
#include <mutex>

#include "host/kio.h"
#include "host/module.h"

namespace {

// What every start records is kept in testprog_log, one library for every
// instance of the program; what an instance keeps in its own globals is its own.
int g_bumps = 0;

std::vector<std::u16string> Words(const std::u16string& line) {
  std::vector<std::u16string> words;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = line.find(u' ', at);
    const size_t stop = end == std::u16string::npos ? line.size() : end;
    if (stop > at) words.push_back(line.substr(at, stop - at));
    at = stop + 1;
  }
  return words;
}

int Number(const std::vector<std::u16string>& words, size_t i) {
  return i < words.size() ? _wtoi(words[i].c_str()) : 0;
}

// A thread of the program's own code that goes on after WinMain has returned.
DWORD LateThread(LPVOID parameter) {
  HANDLE event = static_cast<HANDLE>(parameter);
  WaitForSingleObject(event, INFINITE);
  CloseHandle(event);
  ++g_bumps;  // the instance's own global: its module is still loaded
  testprog::Note("late thread ran");
  return 0;
}

// A thread of the program's own code that "joined" waits for: its routine
// returns at once, then its per-thread object's destructor (the program's code
// too) waits for the event.
struct EndsLate {
  HANDLE event = nullptr;
  ~EndsLate() {
    if (event == nullptr) return;
    testprog::Note("worker destructor began");
    WaitForSingleObject(event, INFINITE);
    CloseHandle(event);
    testprog::Note("worker destructor ended");
  }
};
thread_local EndsLate t_endsLate;

DWORD JoinedThread(LPVOID parameter) {
  t_endsLate.event = static_cast<HANDLE>(parameter);
  return 0;
}

// Set by "detach-loads": the module's detach loads TestProgPart.dll.
bool g_detachLoadsPart = false;

// Set by this instance's first signal report.
HANDLE g_heardSignal = nullptr;
// The instance's only reference to the module library, while it holds one.
HMODULE g_orlo = nullptr;

void OnSignal(INT8, ULONG) {
  testprog::Note("signal");
  SetEvent(g_heardSignal);
}

// What the first signal report does besides being heard (see the verbs below);
// later reports are only heard.
enum class FirstReport { Heard, LetGoAndWait, Block };
FirstReport g_firstReport = FirstReport::Heard;
HANDLE g_firstReportWaits = nullptr;  // the event that first report waits for
std::atomic<bool> g_firstReportTaken{false};

void OnSignalFirstActs(INT8 dBm, ULONG radio) {
  if (g_firstReportTaken.exchange(true)) {
    OnSignal(dBm, radio);
    return;
  }
  if (g_firstReport == FirstReport::LetGoAndWait) {
    FreeLibrary(g_orlo);
    testprog::Note("let go of the module");
  }
  SetEvent(g_heardSignal);
  WaitForSingleObject(g_firstReportWaits, INFINITE);
  ++g_bumps;  // the instance's own global: its module is still loaded
  testprog::Note("callback returned");
}

// The simulated module's library as a program uses it: connected, with a
// callback of the program's own; false when a step fails.
bool ConnectToModule(void (*onSignalFn)(INT8, ULONG) = OnSignal) {
  g_orlo = LoadLibraryW(u"OrloApi.dll");
  if (g_orlo == nullptr) return false;
  auto connect = reinterpret_cast<ULONG (*)()>(GetProcAddressW(g_orlo, u"QCWWANConnect"));
  auto onSignal = reinterpret_cast<ULONG (*)(void (*)(INT8, ULONG), BYTE, INT8*)>(
      GetProcAddressW(g_orlo, u"SetSignalStrengthCallback"));
  return connect != nullptr && onSignal != nullptr && connect() == 0 && onSignal(onSignalFn, 0, nullptr) == 0;
}

// Connected with a signal callback, once the module's reports reach it; false
// when the connection fails or no report came.
bool HearModule(void (*onSignalFn)(INT8, ULONG) = OnSignal) {
  g_heardSignal = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return g_heardSignal != nullptr && ConnectToModule(onSignalFn) &&
         WaitForSingleObject(g_heardSignal, 30000) == WAIT_OBJECT_0;
}

// As HearModule, with a first report that acts as `first` says and then waits
// for the named event before it returns.
bool HearModuleFirstReportWaits(FirstReport first, const std::u16string& event) {
  g_firstReport = first;
  g_firstReportWaits = OpenEventW(EVENT_ALL_ACCESS, FALSE, event.c_str());
  return g_firstReportWaits != nullptr && HearModule(OnSignalFirstActs);
}

// A thread of the program's own code that waits for the event (none: not at
// all), then lets the module library go.
DWORD LetGoThread(LPVOID parameter) {
  if (HANDLE event = static_cast<HANDLE>(parameter)) {
    WaitForSingleObject(event, INFINITE);
    CloseHandle(event);
  }
  FreeLibrary(g_orlo);
  testprog::Note("let go of the module");
  return 0;
}

// Waits for the named event, then returns `code` (-1 when there is none).
int WaitThenReturn(const std::u16string& name, int code) {
  HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
  if (event == nullptr) return -1;
  WaitForSingleObject(event, INFINITE);
  CloseHandle(event);
  return code;
}

// "orlo <code>": connected with a signal callback, ends with <code> once the
// module's reports reach it (so it ends while they still come); -1 when the
// connection fails or no report came.
int HearModuleAndEnd(int code) { return HearModule() ? code : -1; }

}  // namespace

extern "C" {

HR_MODULE_EXPORT int WinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int nShowCmd) {
  testprog::Run run;
  run.commandLine = lpCmdLine;
  run.processId = GetCurrentProcessId();
  run.threadId = GetCurrentThreadId();
  run.show = nShowCmd;
  run.instanceIsProgram = GetModuleHandleW(nullptr) == hInstance;
  WCHAR name[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, name, MAX_PATH);
  run.programFileName = name;
  testprog::Record(run);
  const auto words = Words(lpCmdLine);
  const std::u16string verb = words.empty() ? u"" : words[0];
  if (verb == u"exit") return Number(words, 1);
  if (verb == u"wait" && words.size() >= 2) {
    HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, words[1].c_str());
    if (event == nullptr) return -1;
    WaitForSingleObject(event, INFINITE);
    CloseHandle(event);
    return Number(words, 2);
  }
  if (verb == u"exitthread") ExitThread(static_cast<DWORD>(Number(words, 1)));
  if (verb == u"terminate") {
    TerminateProcess(GetCurrentProcess(), static_cast<DWORD>(Number(words, 1)));
    return Number(words, 1) + 1;
  }
  if (verb == u"open" && words.size() >= 2) {
    auto device = host::devices::Open(words[1], GENERIC_READ | GENERIC_WRITE, 0);
    if (!device) return -1;
    testprog::KeepHandle(host::InsertHandle(device));
    return Number(words, 2);
  }
  if (verb == u"late" && words.size() >= 2) {
    HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, words[1].c_str());
    if (event == nullptr || LoadLibraryW(u"TestProgPart.dll") == nullptr) return -1;
    HANDLE thread = CreateThread(nullptr, 0, LateThread, event, 0, nullptr);
    if (thread == nullptr) return -1;
    CloseHandle(thread);
    return Number(words, 2);
  }
  if (verb == u"joined" && words.size() >= 2) {
    HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, words[1].c_str());
    HANDLE thread = event != nullptr ? CreateThread(nullptr, 0, JoinedThread, event, 0, nullptr) : nullptr;
    if (thread == nullptr) return -1;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return Number(words, 2);
  }
  if (verb == u"orlo") return HearModuleAndEnd(Number(words, 1));
  if (verb == u"orlo-late" && words.size() >= 2) {
    HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, words[1].c_str());
    if (event == nullptr) return -1;
    HANDLE thread = HearModule() ? CreateThread(nullptr, 0, LateThread, event, 0, nullptr) : nullptr;
    if (thread == nullptr) {
      CloseHandle(event);
      return -1;
    }
    CloseHandle(thread);
    return Number(words, 2);
  }
  if (verb == u"orlo-wait" && words.size() >= 2) {
    HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, words[1].c_str());
    if (event == nullptr) return -1;
    if (!HearModule()) {
      CloseHandle(event);
      return -1;
    }
    testprog::Note("heard the module");
    WaitForSingleObject(event, INFINITE);
    CloseHandle(event);
    return Number(words, 2);
  }
  if (verb == u"orlo-letgo" && words.size() >= 2) {
    if (!HearModuleFirstReportWaits(FirstReport::LetGoAndWait, words[1])) return -1;
    testprog::Note("WinMain returns");
    return Number(words, 2);
  }
  if (verb == u"orlo-letgo-late" && words.size() >= 2) {
    HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, words[1].c_str());
    HANDLE thread = event != nullptr && HearModule() ? CreateThread(nullptr, 0, LetGoThread, event, 0, nullptr) : nullptr;
    if (thread == nullptr) return -1;
    CloseHandle(thread);
    return WaitThenReturn(words[1], Number(words, 2));
  }
  if (verb == u"orlo-block" && words.size() >= 2) {
    if (!HearModuleFirstReportWaits(FirstReport::Block, words[1])) return -1;
    testprog::Note("heard the module");
    return WaitThenReturn(words.size() >= 4 ? words[3] : words[1], Number(words, 2));
  }
  if (verb == u"orlo-block-return" && words.size() >= 2) {
    if (!HearModuleFirstReportWaits(FirstReport::Block, words[1])) return -1;
    testprog::Note("heard the module");
    return Number(words, 2);
  }
  if (verb == u"orlo-block-terminate" && words.size() >= 3) {
    HANDLE returned = OpenEventW(EVENT_ALL_ACCESS, FALSE, words[2].c_str());
    if (returned == nullptr || !HearModuleFirstReportWaits(FirstReport::Block, words[1])) return -1;
    testprog::Note("heard the module");
    TerminateProcess(GetCurrentProcess(), static_cast<DWORD>(Number(words, 3)));
    SetEvent(returned);
    CloseHandle(returned);
    return WaitThenReturn(words[1], Number(words, 3) + 1);
  }
  if (verb == u"orlo-block-letgo" && words.size() >= 3) {
    if (!HearModuleFirstReportWaits(FirstReport::Block, words[1])) return -1;
    HANDLE thread = CreateThread(nullptr, 0, LetGoThread, nullptr, 0, nullptr);
    if (thread == nullptr) return -1;
    CloseHandle(thread);
    return WaitThenReturn(words[2], Number(words, 3));
  }
  if (verb == u"detach-loads") {
    g_detachLoadsPart = true;
    return Number(words, 1);
  }
  if (verb == u"bump") return ++g_bumps;
  if (verb == u"bump-wait" && words.size() >= 2) {
    const int bumps = ++g_bumps;
    HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, words[1].c_str());
    if (event == nullptr) return -1;
    WaitForSingleObject(event, INFINITE);
    CloseHandle(event);
    return bumps * 100 + g_bumps;
  }
  return -2;
}

HR_MODULE_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) {
    testprog::Note("TestProg detach");
    if (g_detachLoadsPart && LoadLibraryW(u"TestProgPart.dll") != nullptr) testprog::Note("detach loaded TestProgPart");
  }
  return TRUE;
}

HR_MODULE_EXPORT void TestProg_GetRuns(std::vector<testprog::Run>* out) { *out = testprog::Runs(); }

HR_MODULE_EXPORT void TestProg_ClearRuns() { testprog::ClearRuns(); }

HR_MODULE_EXPORT HANDLE TestProg_TakeHandle() { return testprog::TakeHandle(); }

}  // extern "C"
