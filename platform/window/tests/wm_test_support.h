// Helpers of the window-manager tests: a window class that records what it
// receives, a thread running a message loop, and a fixture that leaves the
// window manager as it found it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "commctrl.h"
#include "host/shellui.h"
#include "host/window.h"
#include "windows.h"

namespace wmtest {

struct Received {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  DWORD thread;
  UINT notifyCode;  // WM_NOTIFY: the code, read while the record was alive
};

// Everything the recording windows receive, in order.
class Journal {
 public:
  static Journal& Get();
  void Add(const Received& r);
  std::vector<Received> All();
  std::vector<Received> Of(UINT msg);
  std::vector<UINT> MessagesOf(HWND hwnd);
  void Clear();
  // A test's own handling, run first by the recording procedure (on whatever
  // thread owns the window); it sets *handled to keep DefWindowProcW out.
  using Hook = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool*)>;
  void SetHook(Hook hook);
  Hook GetHook();

 private:
  Hook m_hook;
  std::mutex m_lock;
  std::vector<Received> m_all;
};

// The class "WmTestRecorder" (registered once).
LPCWSTR RecorderClass();
HWND MakeWindow(LPCWSTR title = u"", DWORD style = WS_VISIBLE, HWND parent = nullptr, int id = 0);

// A thread that runs GetMessageW/DispatchMessageW until it is stopped; Run
// executes a function on it and returns its result.
class UiThread {
 public:
  UiThread();
  ~UiThread();
  DWORD Id() const { return m_id; }
  void Run(const std::function<void()>& fn);

 private:
  std::thread m_thread;
  DWORD m_id = 0;
};

// The resource module of the tests, loaded once.
HMODULE TestPack();

class WmTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace wmtest
