// Internal state of the window manager, shared by the window, dialog, control
// and shell areas of the host layer.
//
// One lock (State::lock) guards every window, class and queue record. Lock
// order: it is taken before the kernel lock (a queue's wake-up event is set
// under it) and never held while a window procedure, a dialog procedure, the
// loader or a wait runs. Functions named ...Locked expect it held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/window.h"
#include "windows.h"
#include "winuser.h"

namespace host::wm {

// State that a standard control keeps (text lists, check marks, selections).
// Read and changed under the window-manager lock only.
class ControlState {
 public:
  virtual ~ControlState() = default;
  // Appends " key=value" parts for the window dump; `style` is the window's.
  virtual void Describe(std::string& out, DWORD style) const = 0;
  // Whether the dump must not show the window text (a password field).
  virtual bool HidesText(DWORD /*style*/) const { return false; }
};

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::u16string menuName;
  bool system = false;  // a standard class, found from every module
  int windows = 0;      // live windows of the class
  DWORD processId = 0;  // the process that registered it: it goes when that process ends
};

// Per-dialog data (the dialog slots and the modal state).
struct DialogData {
  DLGPROC proc = nullptr;
  LONG_PTR msgResult = 0;
  LONG_PTR user = 0;
  HINSTANCE instance = nullptr;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  int baseX = 0;  // pixels per 4 horizontal dialog units
  int baseY = 0;  // pixels per 8 vertical dialog units
  WORD defId = IDOK;
  HWND lastFocus = nullptr;
};

// A window's own scroll bar (SB_VERT or SB_HORZ).
struct ScrollBar {
  int min = 0;
  int max = 100;
  UINT page = 0;
  int pos = 0;
  bool set = false;  // the program set it (a window without the style then has it)
  bool enabled = true;
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD threadId = 0;
  DWORD processId = 0;
  HWND parent = nullptr;  // null for a top-level window
  HWND owner = nullptr;
  std::vector<HWND> children;  // z-order, top first
  DWORD style = 0;
  DWORD exStyle = 0;
  UINT_PTR id = 0;
  HINSTANCE instance = nullptr;
  HMENU menu = nullptr;
  std::u16string text;
  RECT rect{};  // relative to the parent's client area (the screen for top-level windows)
  LONG_PTR userData = 0;
  std::vector<uint8_t> extra;
  std::map<std::u16string, HANDLE> props;
  HFONT font = nullptr;
  HICON iconBig = nullptr;
  HICON iconSmall = nullptr;
  std::unique_ptr<DialogData> dialog;
  std::unique_ptr<ControlState> control;
  ScrollBar vscroll;
  ScrollBar hscroll;
  std::u16string painted;    // text drawn into the window last
  std::string shellMarks;    // what the shell stand-ins did to the window ("fullscreen", ...)
  bool fullScreen = false;   // sized to the work area by the shell; follows screen changes
  bool destroying = false;
  bool dirty = false;        // needs WM_PAINT (shown, resized or invalidated, not yet painted)
  bool messageOnly = false;  // made with HWND_MESSAGE: no broadcast reaches it
};

// A message sent to a window of another thread, waiting for or in delivery.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD senderThread = 0;     // 0: a notify message nobody waits for
  HANDLE senderWake = nullptr;
  std::shared_ptr<void> payload;  // what lParam points to: the message's own copy, kept until the receiver returns
  bool done = false;
  bool failed = false;        // the window went away before delivery
  LRESULT result = 0;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  uint64_t due = 0;  // host clock, ms
};

// The message queue and input state of one thread.
struct ThreadQueue {
  DWORD threadId = 0;
  DWORD processId = 0;
  HANDLE wake = nullptr;  // auto-reset event, set when anything arrives
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> inbound;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  HWND focus = nullptr;
  HWND active = nullptr;
  std::shared_ptr<SentMessage> current;  // the sent message being handled
  int sendDepth = 0;                      // handling sent messages, nested
  bool alive = true;
  bool waiting = false;  // blocked in GetMessageW or WaitMessage with nothing to take
  uint8_t keys[256] = {};  // keys down as of the key message taken last (GetKeyState)
};

// User input run on the thread of the window it is for (host/window.h): posted
// as HR_WM_USERINPUT with the task's number, run by DispatchMessageW.
struct InputTask {
  std::function<void()> run;
  bool started = false;
  bool finished = false;
};

// Limit of posted messages waiting in one queue, as on the device.
inline constexpr size_t kPostedLimit = 10000;

struct Screen {
  int width = 240;
  int height = 320;
  int taskBar = 26;   // the task bar at the top
  int menuBar = 26;   // a menu bar at the bottom
  int baseX = 6;      // dialog base units: pixels per 4 horizontal units
  int baseY = 12;     // pixels per 8 vertical units
};

// Drawing objects (icons, bitmaps, cursors, brushes, fonts).
enum class GdiKind { Icon, Bitmap, Cursor, Brush, Font, Pen };
struct GdiObject {
  GdiKind kind = GdiKind::Icon;
  int width = 0;
  int height = 0;
  std::u16string label;     // the resource's label or the font's face
  uint32_t resourceId = 0;  // the resource it came from (0: none)
  bool stock = false;       // stock and system objects are never destroyed
  DWORD processId = 0;      // the process that made it: it goes when that process ends
};
// Describes an icon or bitmap handle for the dump ("icon 401"), empty when none.
struct State {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
  std::vector<HWND> topLevel;  // z-order, top first
  HWND desktop = nullptr;
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  std::vector<std::shared_ptr<WindowClass>> classes;
  std::map<std::u16string, UINT> registeredMessages;  // by folded name
  UINT nextRegisteredMessage = 0xC000;
  ATOM nextAtom = 0xC000;
  uint64_t nextHandle = 1;
  HWND foreground = nullptr;
  HWND capture = nullptr;
  Screen screen;
  std::unordered_map<uintptr_t, GdiObject> gdi;
  std::unordered_map<uintptr_t, HWND> dcs;  // device contexts: the window each draws into
  HCURSOR cursor = nullptr;
  // Notified (under the lock) when a queue is woken or its thread starts to
  // wait for messages: waiters for an idle thread or a new window re-check.
  std::condition_variable changed;
  std::unordered_map<uint64_t, std::shared_ptr<InputTask>> inputs;
  uint64_t nextInput = 1;
};

State& S();

// A new handle value for a window, menu, drawing object or batch; never reused.
uintptr_t NewHandleLocked();

std::shared_ptr<Window> FindLocked(HWND hwnd);
// The window, or null with ERROR_INVALID_WINDOW_HANDLE.
std::shared_ptr<Window> Find(HWND hwnd);
std::shared_ptr<Window> FindOrFailLocked(HWND hwnd);

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOfLocked(DWORD threadId);
// Sets the queue's wake-up event (lock held).
void WakeLocked(ThreadQueue& queue);
// Marks the window as needing WM_PAINT and wakes its thread to paint it.
void MarkDirtyLocked(Window& window);
// Whether the thread waits for messages with nothing due for it (no timer, no
// painting), or has no queue any more (lock held).
bool IdleLocked(DWORD threadId);
// Blocks the caller until `ready` (called with the lock held) is true, for at
// most realTimeoutMs of real time, answering messages sent to the caller
// meanwhile. Returns what `ready` gave last.
bool WaitUntil(const std::function<bool()>& ready, uint32_t realTimeoutMs);
// Runs an input task handed over with HR_WM_USERINPUT (the message's thread).
void RunInput(WPARAM task);

// Screen position of a window's client origin (lock held).
POINT ClientOriginLocked(const Window& window);
// Whether the window and all its ancestors are visible (lock held).
bool VisibleLocked(const Window& window);
// The top-level window that holds `window` (itself for a top-level one).
std::shared_ptr<Window> TopLevelOfLocked(const std::shared_ptr<Window>& window);

// Sends with lParam pointing to `payload`, which the message record keeps
// alive until the receiver has returned, also when the sender stopped waiting.
bool SendWithPayload(HWND hwnd, UINT msg, WPARAM wParam, std::shared_ptr<void> payload, UINT flags,
                     DWORD timeoutMs, LRESULT* result);

// Calls the window procedure of hwnd on the calling thread (no lock held).
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Handles the sent messages waiting for the calling thread; returns whether any.
bool HandleIncomingSends(ThreadQueue& queue);

// Finds a class by name or atom for a module (lock held); standard classes
// answer from every module.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name, HINSTANCE instance);
// Registers the standard classes once (the controls, the dialog class, the
// shell's menu bar); no lock held.
void EnsureSystemClasses();
void RegisterSystemClass(const char16_t* name, WNDPROC proc, UINT style, int wndExtra);
// Registration of the standard classes, one function per area that owns some.
void RegisterDialogClass();     // the dialog class "#32770"
void RegisterControlClasses();  // button, edit, static, lists, common controls
void RegisterShellClasses();    // the shell's menu bar

// Attaches control state to a window; the window owns it.
void SetControl(HWND hwnd, std::unique_ptr<ControlState> state);
// Runs fn on the control state of type T under the lock; false when the
// window is gone or has no such state.
template <class T, class F>
bool WithControl(HWND hwnd, F&& fn) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindLocked(hwnd);
  if (!window || !window->control) return false;
  auto* state = dynamic_cast<T*>(window->control.get());
  if (state == nullptr) return false;
  fn(*state);
  return true;
}

// Text helpers.
std::u16string TextOf(LPCWSTR text);            // NULL gives empty
std::u16string Fold(std::u16string_view text);  // ASCII letters to lower case
std::string ToUtf8(std::u16string_view text);
// Copies text into a caller buffer of `size` characters (with the NUL);
// returns the characters copied.
int CopyOut(const std::u16string& text, LPWSTR buffer, int size);
// A text in double quotes for the dump, with quotes, backslashes and line
// breaks escaped.
std::string Quote(std::u16string_view text);

// Whether the name is an ordinal (MAKEINTRESOURCE) rather than a text.
inline bool IsOrdinal(LPCWSTR name) { return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0; }
inline WORD OrdinalOf(LPCWSTR name) { return static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)); }

// CreateWindowExW with a step that runs, under the lock, once the window
// record exists and before any message reaches it (the dialog manager attaches
// its data there).
HWND CreateWindowWith(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx,
                      int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param,
                      const std::function<void(Window&)>& prepare);

// Sets the window's rectangle and sends WM_WINDOWPOSCHANGED (no lock held).
BOOL SetPosition(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);

// Destroys the windows of a thread that ends, without calling their procedures.
void DropThreadWindows(DWORD threadId);

std::string DescribeImage(HANDLE handle);
// Describes a font the program made for the dump ("\"Arial\" 11"); empty for
// none or a stock font (lock held).
std::string DescribeFontLocked(HFONT font);
bool IsLiveGdiObject(HANDLE handle, GdiKind kind);

}  // namespace host::wm
