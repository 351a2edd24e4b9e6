// Helpers of the window-manager tests.
#include "wm_test_support.h"

namespace wmtest {
namespace {

// Gives the tests a window class that writes each message it receives into one shared journal,
// plus a second thread that runs a message loop. The recorder logs a message first, then offers it
// to the test's hook, and falls back to DefWindowProcW if the hook does not claim it. A mutex
// guards the journal, because windows on several threads may write to it. The value on this line
// marks thread messages whose lParam points to a function to run.
constexpr UINT kTaskMessage = WM_APP + 0x77;

LRESULT RecorderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const UINT code = msg == WM_NOTIFY && lParam != 0 ? reinterpret_cast<const NMHDR*>(lParam)->code : 0;
  Journal::Get().Add(Received{hwnd, msg, wParam, lParam, GetCurrentThreadId(), code});
  bool handled = false;
  // The hook is a copy, called with the journal unlocked, so it may use the journal or send
  // messages that re-enter this procedure without deadlock.
  if (auto hook = Journal::Get().GetHook()) {
    const LRESULT result = hook(hwnd, msg, wParam, lParam, &handled);
    if (handled) return result;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

Journal& Journal::Get() {
  // Never deleted, so a window procedure that runs late during exit still finds a live journal.
  static auto* journal = new Journal;
  return *journal;
}

void Journal::Add(const Received& r) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_all.push_back(r);
}

std::vector<Received> Journal::All() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_all;
}

std::vector<Received> Journal::Of(UINT msg) {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<Received> out;
  for (const auto& r : m_all)
    if (r.msg == msg) out.push_back(r);
  return out;
}

std::vector<UINT> Journal::MessagesOf(HWND hwnd) {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<UINT> out;
  for (const auto& r : m_all)
    if (r.hwnd == hwnd) out.push_back(r.msg);
  return out;
}

// Also removes the hook, so a test that uses one must set it after its last Clear.
void Journal::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_all.clear();
  m_hook = nullptr;
}

void Journal::SetHook(Hook hook) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_hook = std::move(hook);
}

Journal::Hook Journal::GetHook() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_hook;
}

LPCWSTR RecorderClass() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecorderProc;
    wc.lpszClassName = u"WmTestRecorder";
    wc.cbWndExtra = 16;
    return RegisterClassW(&wc) != 0;
  }();
  // Registration runs once, but this check runs on each call, so every test that uses the class
  // reports a failed registration.
  EXPECT_TRUE(registered);
  return u"WmTestRecorder";
}

HWND MakeWindow(LPCWSTR title, DWORD style, HWND parent, int id) {
  return CreateWindowExW(0, RecorderClass(), title, style, 0, 0, 100, 50, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

// Returns only once the new thread has a message queue and has published its id; before that, a
// message posted to it could be lost.
UiThread::UiThread() {
  std::promise<DWORD> started;
  auto id = started.get_future();
  m_thread = std::thread([&started] {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    started.set_value(GetCurrentThreadId());
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.hwnd == nullptr && msg.message == kTaskMessage) {
        (*reinterpret_cast<std::function<void()>*>(msg.lParam))();
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  });
  m_id = id.get();
}

UiThread::~UiThread() {
  // WM_QUIT makes GetMessageW return 0, which ends the loop and lets join return.
  PostThreadMessageW(m_id, WM_QUIT, 0, 0);
  m_thread.join();
}

// Posts the address of a local function object and blocks until it has run, which keeps that
// object alive while the other thread uses it. If posting fails, the assertion returns before the
// wait, which would otherwise never end.
void UiThread::Run(const std::function<void()>& fn) {
  std::promise<void> done;
  std::function<void()> task = [&] {
    fn();
    done.set_value();
  };
  auto finished = done.get_future();
  ASSERT_TRUE(PostThreadMessageW(m_id, kTaskMessage, 0, reinterpret_cast<LPARAM>(&task)));
  finished.wait();
}

HMODULE TestPack() {
  static HMODULE module = LoadLibraryW(u"DialogTestPack.dll");
  EXPECT_NE(module, nullptr) << "the test module DialogTestPack is built with the tests";
  return module;
}

void WmTest::SetUp() {
  Journal::Get().Clear();
  host::window::ResetMessageBoxes();
  host::shellui::Reset();
  host::window::SetScreenSize(240, 320);
  // Drains messages left in the queue, including the WM_SETTINGCHANGE that a new screen size
  // posts.
  host::window::PumpMessages();
}

void WmTest::TearDown() {
  // Windows the test left behind on this thread go with it.
  EnumWindows(
      [](HWND hwnd, LPARAM) -> BOOL {
        // Destroying from inside the callback works because EnumWindows walks a copy of the window
        // list.
        if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) DestroyWindow(hwnd);
        return TRUE;
      },
      0);
  host::window::PumpMessages();
  Journal::Get().Clear();
}

}  // namespace wmtest
