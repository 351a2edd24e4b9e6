// The run command's session arbitrator: linkwarden, started at boot by the
// shell's plug-in, or by its name once the shell's welcome sequence is over
// ("\Windows\StartUp\Welcome.lnk" gone) when no plug-in started it; at the
// end the answers it broadcast to the service tools meanwhile are printed, a
// tool's requests are broadcast as the tool broadcasts them with each answer
// printed, the programs it started are printed, and it is ended as the
// handset ends a program.
#include "linkwardenrun.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/module.h"
#include "host/process.h"
#include "linkwarden/messages.h"
#include "linkwarden/state.h"
#include "windows.h"

namespace {

using namespace linkwarden;

constexpr char16_t kWelcome[] = u"\\Windows\\StartUp\\Welcome.lnk";
constexpr char16_t kListenerClass[] = u"HandsetArbitrationListener";
constexpr DWORD kStepMs = 50;

const RegisteredMessageSet& Messages() {
  static const RegisteredMessageSet* messages = new RegisteredMessageSet(kProgramHandsetKit);
  return *messages;
}

std::string Narrow(const char16_t* text) {
  std::string narrow;
  for (; *text != 0; ++text) narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return narrow;
}


// The answers of the arbitration that reached the listener, in order.
std::vector<std::pair<int, LONG>> g_heard;

LRESULT CALLBACK ListenerProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const int member = Messages().Find(msg);
  if (member >= 0 && member < RIL_STATUS_CHANGED && !IsToolRequest(member)) {
    g_heard.emplace_back(member, static_cast<LONG>(wParam));
  }
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

// The thread of the process's top-level windows (linkwarden's hidden main
// window), 0 when it has none.
DWORD MainThreadOf(DWORD processId) {
  struct Search {
    DWORD processId;
    DWORD threadId;
  } search{processId, 0};
  EnumWindows(
      [](HWND hWnd, LPARAM lParam) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lParam);
        DWORD owner = 0;
        const DWORD thread = GetWindowThreadProcessId(hWnd, &owner);
        if (owner != s->processId) return TRUE;
        s->threadId = thread;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.threadId;
}

CLinkwardenState StateOf(void* getState) {
  CLinkwardenState state{};
  if (getState != nullptr) reinterpret_cast<PFN_LINKWARDEN_GETSTATE>(getState)(&state);
  return state;
}

}  // namespace

// Pumps the listener's messages until `done` holds or the wait is over.
template <typename Done>
bool LinkwardenRun::Until(Done done) {
  for (DWORD waited = 0;; waited += kStepMs) {
    MSG msg;
    while (PeekMessageW(&msg, m_listener, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (done()) return true;
    if (waited >= m_waitMs) return false;
    Sleep(kStepMs);
  }
}

bool LinkwardenRun::Start() {
  const bool welcomeOver = Until([] {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(kWelcome, &found);
    if (find == INVALID_HANDLE_VALUE) return true;
    FindClose(find);
    return false;
  });
  if (!welcomeOver) {
    std::printf("linkwarden: the welcome sequence did not end within %u ms\n", m_waitMs);
    return false;
  }
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ListenerProc;
  windowClass.lpszClassName = kListenerClass;
  RegisterClassW(&windowClass);
  m_listener = CreateWindowExW(0, kListenerClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  g_heard.clear();

  // The shell's plug-in starts linkwarden when it loads; otherwise the
  // handset starts it by its name.
  if (Attach()) {
    std::printf("linkwarden: runs, started by the shell's plug-in\n");
  } else {
    std::u16string line;
    if (!CreateProcessW(u"linkwarden.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                        &m_info)) {
      std::printf("linkwarden: cannot start, error %u\n", GetLastError());
      return false;
    }
    m_started = true;
    std::printf("linkwarden: started by its name\n");
  }
  const auto poweredOn = [&] {
    // One the plug-in started at the same time holds the single-instance
    // mutex: the one started by name ends, the plug-in's goes on.
    if (m_info.dwThreadId != 0 && WaitForSingleObject(m_info.hProcess, 0) == WAIT_OBJECT_0) {
      CloseHandle(m_info.hProcess);
      CloseHandle(m_info.hThread);
      m_info = PROCESS_INFORMATION{};
      m_started = Attach();
    }
    BindState();
    return StateOf(m_getState).dwPowerState == 1;
  };
  const bool on = Until(poweredOn);
  if (on) {
    std::printf("linkwarden: the modem is on\n");
  } else {
    std::printf("linkwarden: did not see the modem on within %u ms\n", m_waitMs);
  }
  std::fflush(stdout);
  return on;
}

// Reads the state of the linkwarden process it follows, through that process's
// own instance of the program's module, held while it is read.
void LinkwardenRun::BindState() {
  if (m_module != nullptr && m_moduleProcess == m_info.dwProcessId) return;
  if (m_module != nullptr) host::loader::ReleaseProcessModule(m_module);
  m_getState = nullptr;
  m_moduleProcess = m_info.dwProcessId;
  m_module = host::loader::HoldProcessModule(m_moduleProcess, u"linkwarden.exe");
  if (m_module != nullptr) m_getState = reinterpret_cast<void*>(GetProcAddressW(m_module, u"Linkwarden_GetState"));
}

// Takes the linkwarden that runs already, if any.
bool LinkwardenRun::Attach() {
  for (const auto& process : host::process::Running()) {
    if (process.exeName != u"linkwarden.exe") continue;
    HANDLE handle = OpenProcess(0, FALSE, process.processId);
    if (handle == nullptr) continue;
    m_info.dwProcessId = process.processId;
    m_info.hProcess = handle;
    m_started = true;
    return true;
  }
  return false;
}

void LinkwardenRun::PrintHeard() {
  for (const auto& [member, wParam] : g_heard) {
    std::printf("linkwarden:   %s (%d)\n", Narrow(RegisteredMessageName(member)).c_str(), static_cast<int>(wParam));
  }
  g_heard.clear();
}

// Broadcasts a request as its tool does and prints the answers it brings;
// false when they do not come within the wait.
bool LinkwardenRun::Ask(int request, size_t answers) {
  g_heard.clear();
  Messages().Broadcast(static_cast<ERegisteredMessage>(request), 0);
  std::printf("linkwarden: %s\n", Narrow(RegisteredMessageName(request)).c_str());
  if (answers == 0) {
    if (!Until([&] { return (StateOf(m_getState).dwSessions & (1u << kClientHandsetKit)) == 0; })) {
      std::printf("linkwarden:   the session did not end within %u ms\n", m_waitMs);
      return false;
    }
    std::printf("linkwarden:   session ended\n");
    return true;
  }
  const bool answered = Until([&] { return g_heard.size() >= answers; });
  PrintHeard();
  if (!answered) std::printf("linkwarden:   no answer within %u ms\n", m_waitMs);
  return answered;
}

bool LinkwardenRun::Finish() {
  if (!m_started) return true;
  // What it answered while the service tools ran.
  Until([] { return true; });
  if (!g_heard.empty()) {
    std::printf("linkwarden: answered meanwhile:\n");
    PrintHeard();
  }
  bool ok = Ask(HANDSETKIT_BEGIN, 1);
  ok = Ask(HANDSETKIT_BEGIN, 1) && ok;
  ok = Ask(HANDSETKIT_END, 0) && ok;
  for (const auto& record : host::process::Started()) {
    if (record.parentProcessId != m_info.dwProcessId) continue;
    std::printf("linkwarden: launched %s %s\n", Narrow(record.imageName.c_str()).c_str(),
                Narrow(record.commandLine.c_str()).c_str());
  }
  // Ended as the handset ends a program: its main thread leaves its loop.
  DWORD mainThread = m_info.dwThreadId;
  if (mainThread == 0) mainThread = MainThreadOf(m_info.dwProcessId);
  PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
  if (WaitForSingleObject(m_info.hProcess, m_waitMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    GetExitCodeProcess(m_info.hProcess, &code);
    std::printf("linkwarden: ended with exit code %u\n", code);
  } else {
    std::printf("linkwarden: still runs after %u ms\n", m_waitMs);
    ok = false;
  }
  std::fflush(stdout);
  m_started = false;
  return ok;
}

LinkwardenRun::~LinkwardenRun() {
  Finish();
  if (m_info.hProcess != nullptr) CloseHandle(m_info.hProcess);
  if (m_info.hThread != nullptr) CloseHandle(m_info.hThread);
  if (m_module != nullptr) host::loader::ReleaseProcessModule(m_module);
  if (m_listener != nullptr) {
    DestroyWindow(m_listener);
    UnregisterClassW(kListenerClass, nullptr);
  }
}
