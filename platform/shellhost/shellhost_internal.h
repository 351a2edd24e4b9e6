// What the three shell hosts share: running work on a host's thread, and the
// registry values that name what they load.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "objbase.h"
#include "winuser.h"

namespace host::shellhost::detail {

// A host window's private message: run the std::function<void()> at lParam
// on the window's thread (the sender waits for it).
inline constexpr UINT kRunTask = WM_USER + 0x1E0;

// Runs `task` on `window`'s thread and waits for it; false when the window is
// gone. A window procedure hands kRunTask to HandleTask.
bool RunOn(HWND window, const std::function<void()>& task);
LRESULT HandleTask(LPARAM lParam);

// A host's user-interface thread. Its body reports its start through the
// promise (an empty text: it runs; else what failed, after it has let go of
// everything), then runs until its message loop ends.
class HostThread {
 public:
  using Body = std::function<void(std::promise<std::string>)>;
  // Starts `body` and waits for its report. False with *error = `busy` when
  // the thread runs already (one that ended by itself is joined first), or
  // with the body's text when its start failed (the thread is joined then).
  bool Start(Body body, const char* busy, std::string* error);
  // Waits for the thread to end; false when there is none.
  bool Join();

 private:
  std::mutex m_lock;  // guards m_thread; never held while joining. Lock order: taken alone.
  std::thread m_thread;
  std::atomic<bool> m_ended{false};
};

// GetMessageW and DispatchMessageW until WM_QUIT.
void RunMessageLoop();

// The classes a value names: one CLSID as REG_SZ, or a REG_MULTI_SZ list.
// False with *error when the value is missing, of another type or not a class.
bool ReadClasses(LPCWSTR key, LPCWSTR value, std::vector<CLSID>* classes, std::string* error);
// A REG_SZ value (at most MAX_PATH characters).
bool ReadText(LPCWSTR key, LPCWSTR value, std::u16string* text, std::string* error);

// Registers a host window class once per process (a class that exists already
// counts as registered).
bool RegisterHostClass(LPCWSTR name, WNDPROC proc);

std::string Narrow(const std::u16string& text);
// "0x80004005"
std::string HresultText(HRESULT hr);

}  // namespace host::shellhost::detail
