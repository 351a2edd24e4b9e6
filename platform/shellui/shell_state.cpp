// State of the shell stand-ins and the records the host reads.
#include "shell_state.h"

namespace host::shellui {

// Owns the single shell state, made on first use and never destroyed, so that late callers at exit
// still find it. The readers return copies taken under its lock. Planned failures are set by
// FailNext and counted off by TakeFailure, while window marks live in the window itself under the
// window manager's lock.
ShellState& Shell() {
  static auto* state = new ShellState;
  return *state;
}

// After FailNext with a count of 2, two calls return true and the third returns false, with the
// count resting at 0.
bool TakeFailure(Service service) {
  auto& shell = Shell();
  std::lock_guard<std::mutex> guard(shell.lock);
  auto it = shell.failures.find(service);
  if (it == shell.failures.end() || it->second <= 0) return false;
  --it->second;
  return true;
}

void MarkWindow(HWND hwnd, const std::string& mark) {
  using namespace host::wm;
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindLocked(hwnd);
  if (!window) return;
  std::string& marks = window->shellMarks;
  // A mark of the same kind ("menubar=...") replaces the earlier one.
  const std::string kind = mark.substr(0, mark.find('='));
  size_t at = 0;
  while (at < marks.size()) {
    size_t end = marks.find(' ', at);
    if (end == std::string::npos) end = marks.size();
    const std::string existing = marks.substr(at, end - at);
    if (existing.substr(0, existing.find('=')) == kind) {
      // Replacing b=2 in "a=1 b=2" leaves "a=1 " and then "a=1" once the trailing space goes; the
      // new mark is appended after the loop. The position stays put because the next mark has
      // moved up to it.
      marks.erase(at, end - at + (end < marks.size() ? 1 : 0));
      if (!marks.empty() && marks.back() == ' ') marks.pop_back();
      continue;
    }
    at = end + 1;
  }
  if (!marks.empty()) marks += ' ';
  marks += mark;
}

std::vector<MenuBarRequest> MenuBarRequests() {
  std::lock_guard<std::mutex> guard(Shell().lock);
  return Shell().menuBars;
}

std::vector<InitDialogRequest> InitDialogRequests() {
  std::lock_guard<std::mutex> guard(Shell().lock);
  return Shell().initDialogs;
}

std::vector<FullScreenRequest> FullScreenRequests() {
  std::lock_guard<std::mutex> guard(Shell().lock);
  return Shell().fullScreens;
}

std::vector<InputPanelRequest> InputPanelRequests() {
  std::lock_guard<std::mutex> guard(Shell().lock);
  return Shell().inputPanel;
}

bool InputPanelUp() {
  std::lock_guard<std::mutex> guard(Shell().lock);
  return Shell().panelUp;
}

void FailNext(Service service, int count) {
  std::lock_guard<std::mutex> guard(Shell().lock);
  Shell().failures[service] = count;
}

void Reset() {
  auto& shell = Shell();
  {
    std::lock_guard<std::mutex> guard(shell.lock);
    shell.menuBars.clear();
    shell.initDialogs.clear();
    shell.fullScreens.clear();
    shell.inputPanel.clear();
    shell.panelUp = false;
    shell.notificationLog.clear();
    shell.failures.clear();
    shell.notifications.clear();
  }
}

}  // namespace host::shellui
