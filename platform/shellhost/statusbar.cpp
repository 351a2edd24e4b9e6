// The status bar's data icon: on its own thread the bar loads the module its
// registry value names, binds the two data-icon hooks by name and asks for the
// icon whenever the data call's status changes, showing what it got.
#include <cstring>
#include <mutex>

#include "host/shellhost.h"
#include "host/window.h"
#include "oemdataicon.h"
#include "ril.h"
#include "shellhost_internal.h"

namespace host::shellhost::statusbar {
namespace {

// The packet-data status the driver reported (wParam: connected or not).
constexpr UINT kDataStatus = detail::kRunTask + 1;
constexpr int kBarHeight = 26;

// Everything but the thread and the records lives on the bar's thread.
struct State {
  detail::HostThread thread;
  std::atomic<HWND> window{nullptr};
  HWND iconControl = nullptr;
  HMODULE module = nullptr;
  PFN_LoadOemDataIcon load = nullptr;
  PFN_FreeOemDataIcon free = nullptr;
  HRIL ril = nullptr;
  std::atomic<HICON> shown{nullptr};
  std::vector<LoadRecord> loads;  // under Lock()
  std::vector<FreeRecord> frees;  // under Lock()
};

// Guards the records; never held while the bar's thread is sent a message.
// Lock order: taken alone.
std::mutex& Lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
State& S() {
  static auto* state = new State;
  return *state;
}

// On the bar's thread: hands the icon on show back. It goes before the next is
// asked for: a module may keep only the icon it handed out last.
void HandBack() {
  HICON old = S().shown.exchange(nullptr);
  if (old == nullptr) return;
  SendMessageW(S().iconControl, STM_SETICON, 0, 0);
  const BOOL freed = S().free(old);
  std::lock_guard<std::mutex> guard(Lock());
  S().frees.push_back(FreeRecord{old, freed});
}

HICON Apply(bool connected) {
  HandBack();
  HICON icon = S().load(connected ? TRUE : FALSE);
  {
    std::lock_guard<std::mutex> guard(Lock());
    S().loads.push_back(LoadRecord{connected ? TRUE : FALSE, icon});
  }
  S().shown = icon;
  SendMessageW(S().iconControl, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  return icon;
}

void RilResult(DWORD, HRESULT, const void*, DWORD, DWORD_PTR) {}

// On the RIL proxy's thread: only passes the status on to the bar's thread.
void RilNotify(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  if (dwCode != RIL_NOTIFY_PACKETDATASTATUS_ADV || lpData == nullptr || cbData < sizeof(DWORD)) return;
  DWORD status = 0;
  std::memcpy(&status, lpData, sizeof(status));
  PostMessageW(reinterpret_cast<HWND>(dwParam), kDataStatus, status != 0 ? 1 : 0, 0);
}

LRESULT BarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case detail::kRunTask:
      return detail::HandleTask(lParam);
    case kDataStatus:
      if (S().load != nullptr) Apply(wParam != 0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// On the bar's thread: lets go of the session, the icon, the window and the module.
void TearDown() {
  if (S().ril != nullptr) {
    RIL_Deinitialize(S().ril);
    S().ril = nullptr;
  }
  if (S().free != nullptr) HandBack();
  HWND window = S().window.exchange(nullptr);
  S().iconControl = nullptr;
  if (window != nullptr) DestroyWindow(window);
  S().load = nullptr;
  S().free = nullptr;
  if (S().module != nullptr) FreeLibrary(S().module);
  S().module = nullptr;
}

void RunBar(std::promise<std::string> started) {
  {
    std::lock_guard<std::mutex> guard(Lock());
    S().loads.clear();
    S().frees.clear();
  }
  std::string error;
  std::u16string name;
  if (!detail::RegisterHostClass(kWindowClass, BarProc)) {
    error = "the status bar's window class cannot be registered";
  } else if (detail::ReadText(kStatusBarKey, kStatusBarValue, &name, &error)) {
    // Only the module's name counts: it is loaded from the module folder.
    const size_t slash = name.find_last_of(u"\\/");
    if (slash != std::u16string::npos) name.erase(0, slash + 1);
    S().module = LoadLibraryW(name.c_str());
    if (S().module == nullptr) {
      error = "the data-icon module " + detail::Narrow(name) + " cannot be loaded";
    } else {
      S().load = reinterpret_cast<PFN_LoadOemDataIcon>(GetProcAddress(S().module, OEM_LOAD_DATA_ICON_EXPORT));
      S().free = reinterpret_cast<PFN_FreeOemDataIcon>(GetProcAddress(S().module, OEM_FREE_DATA_ICON_EXPORT));
      if (S().load == nullptr || S().free == nullptr) {
        S().free = nullptr;
        error = detail::Narrow(name) + " lacks " OEM_LOAD_DATA_ICON_EXPORT " or " OEM_FREE_DATA_ICON_EXPORT;
      }
    }
  }
  HWND bar = nullptr;
  if (error.empty()) {
    const int width = host::window::ScreenWidth();
    bar = CreateWindowExW(0, kWindowClass, kWindowText, WS_VISIBLE, 0, 0, width, kBarHeight, nullptr, nullptr,
                          nullptr, nullptr);
    S().window = bar;
    S().iconControl = bar != nullptr ? CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE | SS_ICON,
                                                       width - 24, 4, 16, 16, bar,
                                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDataIconId)),
                                                       nullptr, nullptr)
                                     : nullptr;
    if (S().iconControl == nullptr) error = "the status bar's window cannot be made";
  }
  if (!error.empty()) {
    TearDown();
    started.set_value(error);
    return;
  }
  // Without the radio driver the bar shows only what it is told.
  if (FAILED(RIL_Initialize(1, RilResult, RilNotify, RIL_NCLASS_DEVSPECIFIC, reinterpret_cast<DWORD_PTR>(bar),
                            &S().ril)))
    S().ril = nullptr;
  started.set_value("");
  detail::RunMessageLoop();
  TearDown();
}

}  // namespace

bool Start(std::string* error) { return S().thread.Start(RunBar, "the status bar runs already", error); }

bool IsRunning() { return IsWindow(S().window); }

HWND Window() { return S().window; }

HICON DataStatusChanged(bool connected) {
  HICON icon = nullptr;
  detail::RunOn(S().window, [&] { icon = Apply(connected); });
  return icon;
}

HICON CurrentIcon() { return S().shown; }

std::vector<LoadRecord> Loads() {
  std::lock_guard<std::mutex> guard(Lock());
  return S().loads;
}

std::vector<FreeRecord> Frees() {
  std::lock_guard<std::mutex> guard(Lock());
  return S().frees;
}

void Stop() {
  detail::RunOn(S().window, [] { PostQuitMessage(0); });
  S().thread.Join();
}

}  // namespace host::shellhost::statusbar
