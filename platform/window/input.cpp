// User input for tests and scripts, delivered on the window's own thread: at
// once on the caller's own windows, posted as HR_WM_USERINPUT to another
// thread's, and then the caller waits until that thread is idle again.
#include <chrono>

#include "commctrl.h"
#include "wm_state.h"

using namespace host::wm;

namespace host::wm {

bool WaitUntil(const std::function<bool()>& ready, uint32_t realTimeoutMs) {
  using Clock = std::chrono::steady_clock;
  // A change that no wake-up announces (a thread that made a window and then
  // blocks on an event of its own) is still seen within a slice.
  constexpr auto kSlice = std::chrono::milliseconds(100);
  const auto deadline = Clock::now() + std::chrono::milliseconds(realTimeoutMs);
  auto self = CurrentQueue();
  std::unique_lock<std::mutex> guard(S().lock);
  for (;;) {
    if (ready()) return true;
    if (!self->inbound.empty()) {
      // A window of the caller's own may be asked something meanwhile.
      guard.unlock();
      HandleIncomingSends(*self);
      guard.lock();
      continue;
    }
    const auto now = Clock::now();
    if (now >= deadline) return false;
    S().changed.wait_until(guard, std::min(deadline, now + kSlice));
  }
}

void RunInput(WPARAM number) {
  std::shared_ptr<InputTask> task;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto it = S().inputs.find(static_cast<uint64_t>(number));
    if (it == S().inputs.end()) return;  // the sender gave up on it
    task = it->second;
    task->started = true;
    S().changed.notify_all();
  }
  task->run();
  std::lock_guard<std::mutex> guard(S().lock);
  task->finished = true;
  S().inputs.erase(static_cast<uint64_t>(number));
  S().changed.notify_all();
}

}  // namespace host::wm

namespace host::window {
namespace {

// The number of items the user can pick from, or -1 when the class has none.
int ItemCount(HWND control) {
  WCHAR name[64] = {};
  GetClassNameW(control, name, 64);
  const std::u16string cls = Fold(name);
  if (cls == u"listbox") return static_cast<int>(SendMessageW(control, LB_GETCOUNT, 0, 0));
  if (cls == u"combobox") return static_cast<int>(SendMessageW(control, CB_GETCOUNT, 0, 0));
  if (cls == Fold(WC_LISTVIEWW)) return static_cast<int>(SendMessageW(control, LVM_GETITEMCOUNT, 0, 0));
  if (cls == Fold(WC_TABCONTROLW)) return static_cast<int>(SendMessageW(control, TCM_GETITEMCOUNT, 0, 0));
  return -1;
}

DWORD OwnerThread(HWND hwnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindLocked(hwnd);
  return window ? window->threadId : 0;
}

// Sends a pick to a control as the user makes it; a bad index is refused
// before anything reaches the control's thread.
bool Pick(HWND control, UINT message, int index) {
  if (!IsWindow(control)) return false;
  if (OwnerThread(control) == GetCurrentThreadId())
    return SendMessageW(control, message, static_cast<WPARAM>(index), 0) != 0;
  const int count = ItemCount(control);
  if (count >= 0 && (index < 0 || index >= count)) return false;
  return RunAsUser(control, [control, message, index] {
    SendMessageW(control, message, static_cast<WPARAM>(index), 0);
  });
}

}  // namespace

bool RunAsUser(HWND target, std::function<void()> input, uint32_t realTimeoutMs) {
  const DWORD owner = OwnerThread(target);
  if (owner == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (owner == GetCurrentThreadId()) {
    input();
    return true;
  }
  auto task = std::make_shared<InputTask>();
  task->run = std::move(input);
  uint64_t number;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    number = S().nextInput++;
    S().inputs.emplace(number, task);
  }
  if (!PostMessageW(target, HR_WM_USERINPUT, static_cast<WPARAM>(number), 0)) {
    std::lock_guard<std::mutex> guard(S().lock);
    S().inputs.erase(number);
    return false;
  }
  if (realTimeoutMs == 0) return true;
  bool lost = false;
  const bool done = WaitUntil(
      [&] {
        // Taken, and the thread waits again (back in its loop or in a modal
        // loop the input opened); or the window went before it was taken.
        if (task->started) return IdleLocked(owner);
        lost = !FindLocked(target);
        return lost;
      },
      realTimeoutMs);
  std::lock_guard<std::mutex> guard(S().lock);
  if (!task->started) S().inputs.erase(number);  // never runs now
  return done && !lost;
}

bool WaitForIdle(HWND window, uint32_t realTimeoutMs) {
  const DWORD owner = OwnerThread(window);
  if (owner == 0 || owner == GetCurrentThreadId()) return owner != 0;
  return WaitUntil([&] { return IdleLocked(owner); }, realTimeoutMs);
}

bool Click(HWND button) {
  if (!IsWindow(button)) return false;
  return RunAsUser(button, [button] { SendMessageW(button, BM_CLICK, 0, 0); });
}

bool TypeText(HWND control, std::u16string_view text) {
  if (!IsWindow(control)) return false;
  return RunAsUser(control, [control, typed = std::u16string(text)] {
    for (char16_t c : typed) SendMessageW(control, WM_CHAR, c, 1);
  });
}

bool SelectItem(HWND control, int index) { return Pick(control, HR_WM_USERSELECT, index); }

bool Spin(HWND upDown, int steps) {
  if (!IsWindow(upDown)) return false;
  return RunAsUser(upDown, [upDown, steps] { SendMessageW(upDown, HR_WM_USERSPIN, static_cast<WPARAM>(steps), 0); });
}

bool PressKey(HWND window, UINT virtualKey, UINT modifiers) {
  if (!IsWindow(window)) return false;
  // As a keyboard sends them: modifiers down, the key down and up, modifiers
  // up; Alt makes the messages system keys. They go through the thread's
  // message loop, which may translate them (accelerators, dialog keys).
  return RunAsUser(window, [window, virtualKey, modifiers] {
    const bool alt = (modifiers & FALT) != 0;
    const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    const UINT up = alt ? WM_SYSKEYUP : WM_KEYUP;
    const std::pair<UINT, UINT> held[] = {{FSHIFT, VK_SHIFT}, {FCONTROL, VK_CONTROL}, {FALT, VK_MENU}};
    for (const auto& [flag, key] : held)
      if (modifiers & flag) PostMessageW(window, down, key, 1);
    PostMessageW(window, down, virtualKey, 1);
    PostMessageW(window, up, virtualKey, 0xC0000001);
    for (const auto& [flag, key] : held)
      if (modifiers & flag) PostMessageW(window, up, key, 0xC0000001);
  });
}

bool ActivateItem(HWND listView, int index) { return Pick(listView, HR_WM_USERACTIVATE, index); }

int PumpMessages() {
  int count = 0;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    ++count;
  }
  return count;
}

}  // namespace host::window
