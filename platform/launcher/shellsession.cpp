// The handset's shell in the run command: the status bar started at boot as
// the device's shell starts it, the settings control panel's pages printed, and
// the status bar's data icon following a data call.
#include "shellsession.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "commctrl.h"
#include "host/orloapi.h"
#include "host/shellhost.h"
#include "host/window.h"
#include "ril.h"
#include "runexit.h"
#include "windows.h"

namespace {

namespace statusbar = host::shellhost::statusbar;
namespace panel = host::shellhost::controlpanel;

// The resource library's data icon of a dormant data session.
constexpr int kDormantIcon = 405;

void Say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

// Waits (real time, at most waitMs) until `holds` is true.
template <typename F>
bool WaitUntil(F holds, DWORD waitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string IconText(HICON icon) {
  if (icon == nullptr) return "no data icon";
  return "data icon " + std::to_string(host::window::ImageResourceId(icon));
}

// The rows of a list view, "label | value".
void PrintRows(HWND list, int id) {
  const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) {
    std::string line;
    for (int column = 0; column < 2; ++column) {
      WCHAR text[300] = {};
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = text;
      item.cchTextMax = 300;
      SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
      line += (column == 0 ? "" : " | ") + host::Narrow(text);
    }
    Say("    " + std::to_string(id) + ": " + line);
  }
}

// The texts of a page's shown controls, one line each (empty texts left out),
// and the rows of its lists.
void PrintPage(HWND page) {
  for (HWND child = GetWindow(page, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (!IsWindowVisible(child)) continue;
    WCHAR text[600] = {};
    GetClassNameW(child, text, 600);
    if (std::u16string(text) == u"SysListView32") {
      PrintRows(child, GetDlgCtrlID(child));
      continue;
    }
    GetWindowTextW(child, text, 600);
    if (text[0] == 0) continue;
    Say("    " + std::to_string(GetDlgCtrlID(child)) + ": " + host::Narrow(text));
  }
}

int ShowSettingsPages(DWORD waitMs) {
  std::string error;
  if (panel::Open(&error) == nullptr) {
    Say("the settings control panel did not open: " + error);
    return kRunControlPanel;
  }
  const auto titles = panel::PageTitles();
  Say("settings control panel: " + std::to_string(titles.size()) + " pages");
  for (size_t i = 0; i < titles.size(); ++i) {
    panel::ShowPage(static_cast<int>(i));
    HWND page = panel::CurrentPage();
    // A page fills in on its own thread; a round trip through it waits for that.
    SendMessageTimeoutW(page, WM_NULL, 0, 0, SMTO_NORMAL, waitMs, nullptr);
    Say("  page \"" + host::Narrow(titles[i]) + "\"");
    PrintPage(page);
  }
  panel::Close(false);
  return kRunOk;
}

// The answers of the story's RIL session, by command id.
struct Answers {
  std::mutex lock;  // leaf
  std::map<HRESULT, DWORD> codes;
  HANDLE changed = nullptr;  // set at each answer
};

void OnResult(DWORD code, HRESULT command, const void*, DWORD, DWORD_PTR param) {
  auto* answers = reinterpret_cast<Answers*>(param);
  {
    std::lock_guard<std::mutex> guard(answers->lock);
    answers->codes[command] = code;
  }
  SetEvent(answers->changed);
}

void OnNotify(DWORD, const void*, DWORD, DWORD_PTR) {}

// Waits (at most waitMs) for the answer to a command: true with its result code.
bool Ask(Answers* answers, HRESULT command, DWORD waitMs, DWORD* code) {
  if (command <= 0) return false;
  return WaitUntil(
      [&] {
        std::lock_guard<std::mutex> guard(answers->lock);
        const auto it = answers->codes.find(command);
        if (it == answers->codes.end()) return false;
        *code = it->second;
        return true;
      },
      waitMs);
}

bool IsGsmHandset() {
  DWORD type = 0;
  DWORD size = sizeof(type);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  const bool read = RegQueryValueExW(key, u"NetworkType", nullptr, nullptr, reinterpret_cast<BYTE*>(&type), &size) ==
                    ERROR_SUCCESS;
  RegCloseKey(key);
  return read && type == 1;
}

// The registry names the module of the status bar's data icon: the shell
// starts the bar at boot.
bool StatusBarConfigured() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, host::shellhost::kStatusBarKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A program places a data call, the status bar shows the dormant icon, the
// program hangs up, the module's session ends and the icon goes. The steps
// stop at the first that fails (a placed call is still hung up); its code.
int DataCallSteps(HRIL ril, Answers* answers, DWORD waitMs) {
  DWORD code = 0;
  Say("a program places a data call (#777)");
  if (!Ask(answers, RIL_Dial(ril, "#777", RIL_CALLTYPE_DATA, RIL_DIALOPT_NONE), waitMs, &code) ||
      code != RIL_RESULT_OK) {
    Say("the data call was not placed");
    return kRunDataCall;
  }
  Say("data call up; the simulated module's session goes dormant");
  int rc = kRunOk;
  // The bar asks when the driver reports the dormant session.
  if (!WaitUntil([] { return statusbar::CurrentIcon() != nullptr; }, waitMs)) {
    Say("status bar: no data icon " + std::to_string(waitMs) + " ms after the call went up");
    rc = kRunDataIcon;
  } else if (HICON icon = statusbar::CurrentIcon(); host::window::ImageResourceId(icon) == kDormantIcon) {
    Say("status bar: " + IconText(icon) + " (dormant)");
  } else {
    Say("status bar: " + IconText(icon) + ", not the dormant icon " + std::to_string(kDormantIcon));
    rc = kRunDataIcon;
  }
  Say("the program hangs the data call up");
  if (!Ask(answers, RIL_Hangup(ril), waitMs, &code) || code != RIL_RESULT_OK) {
    Say("the hang-up was not answered OK");
    return rc != kRunOk ? rc : kRunDataCall;
  }
  if (host::orloapi::DataSessionUp()) {
    Say("data call ended; the simulated module's session is still up");
    return rc != kRunOk ? rc : kRunDataSessionUp;
  }
  Say("data call ended; the simulated module's session is down");
  if (rc != kRunOk) return rc;
  if (!WaitUntil([] { return statusbar::CurrentIcon() == nullptr; }, waitMs)) {
    Say("status bar: " + IconText(statusbar::CurrentIcon()) + " still shown " + std::to_string(waitMs) +
        " ms after the hang-up");
    return kRunDataIcon;
  }
  Say("status bar: " + IconText(nullptr));
  return kRunOk;
}

int FollowDataCall(DWORD waitMs) {
  if (!statusbar::IsRunning()) {
    Say("the status bar does not run: no data icon to follow");
    // A handset whose shell has a status bar must show its icon.
    return StatusBarConfigured() ? kRunDataIcon : kRunOk;
  }
  if (IsGsmHandset()) {
    Say("the data icon follows CDMA data sessions: no data call on a GSM module");
    return kRunOk;
  }
  // The driver polls the data call's dormancy each second.
  HKEY key = nullptr;
  const DWORD interval = 1000;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\RIL", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) == ERROR_SUCCESS) {
    RegSetValueExW(key, u"DataDormancyPollingInterval", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&interval),
                   sizeof(interval));
    RegCloseKey(key);
  }
  // The network lets the module's data session go dormant once it is up.
  host::orloapi::SetDataSessionDormancy(host::orloapi::kDormancyDormant);

  Answers answers;
  answers.changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HRIL ril = nullptr;
  int rc = kRunOk;
  if (FAILED(RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, reinterpret_cast<DWORD_PTR>(&answers), &ril))) {
    Say("no RIL session for the data call");
    rc = kRunNoRilProxy;
  } else {
    rc = DataCallSteps(ril, &answers, waitMs);
    RIL_Deinitialize(ril);
  }
  host::orloapi::SetDataSessionDormancy(host::orloapi::kDormancyActive);
  CloseHandle(answers.changed);
  return rc;
}

}  // namespace

bool StartShellAtBoot() {
  if (!StatusBarConfigured()) return false;
  std::string error;
  if (!statusbar::Start(&error)) {
    Say("shell: the status bar did not start: " + error);
    return false;
  }
  Say("shell: the status bar shows the data icon of its module");
  return true;
}

void StopShell() {
  panel::Close(false);
  statusbar::Stop();
}

int RunShellSession(DWORD waitMs) {
  const int rc = ShowSettingsPages(waitMs);
  if (rc != kRunOk) return rc;
  const int data = FollowDataCall(waitMs);
  if (data == kRunDataIcon) Say("the status bar's data icon did not follow the data call");
  return data;
}
