// A program for the process tests: records how it was started and acts on its
// command line.
#include "testprog.h"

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

// Set by this instance's first signal report.
HANDLE g_heardSignal = nullptr;

void OnSignal(INT8, ULONG) {
  testprog::Note("signal");
  SetEvent(g_heardSignal);
}

// The simulated module's library as a program uses it: connected, with a
// callback of the program's own; false when a step fails.
bool ConnectToModule() {
  HMODULE orlo = LoadLibraryW(u"OrloApi.dll");
  if (orlo == nullptr) return false;
  auto connect = reinterpret_cast<ULONG (*)()>(GetProcAddressW(orlo, u"QCWWANConnect"));
  auto onSignal = reinterpret_cast<ULONG (*)(void (*)(INT8, ULONG), BYTE, INT8*)>(
      GetProcAddressW(orlo, u"SetSignalStrengthCallback"));
  return connect != nullptr && onSignal != nullptr && connect() == 0 && onSignal(OnSignal, 0, nullptr) == 0;
}

// Connected with a signal callback, once the module's reports reach it; false
// when the connection fails or no report came.
bool HearModule() {
  g_heardSignal = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return g_heardSignal != nullptr && ConnectToModule() && WaitForSingleObject(g_heardSignal, 30000) == WAIT_OBJECT_0;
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
  if (reason == DLL_PROCESS_DETACH) testprog::Note("TestProg detach");
  return TRUE;
}

HR_MODULE_EXPORT void TestProg_GetRuns(std::vector<testprog::Run>* out) { *out = testprog::Runs(); }

HR_MODULE_EXPORT void TestProg_ClearRuns() { testprog::ClearRuns(); }

HR_MODULE_EXPORT HANDLE TestProg_TakeHandle() { return testprog::TakeHandle(); }

}  // extern "C"
