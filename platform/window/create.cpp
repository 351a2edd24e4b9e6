// Creating and destroying windows.
#include <algorithm>

#include "wm_metrics.h"
#include "wm_state.h"

using namespace host::wm;

namespace host::wm {
namespace {

// Builds windows, enters them in the shared tables and takes them out again. CreateWindowWith
// validates and inserts under S().lock, then releases it to run the window procedure through
// WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE. DestroyWindow runs the closing messages the same
// way and ends in RemoveLocked, which a refused WM_NCCREATE and DropThreadWindows reach directly,
// without those messages. Because the procedure can destroy windows or change focus at each call,
// state is looked up again after it returns.
std::shared_ptr<WindowClass> DesktopClass() {
  static auto cls = [] {
    auto c = std::make_shared<WindowClass>();
    c->name = u"#32769";
    c->proc = DefWindowProcW;
    c->system = true;
    return c;
  }();
  return cls;
}

// The window and its descendants, parent first.
void CollectSubtreeLocked(HWND hwnd, std::vector<std::shared_ptr<Window>>& out) {
  // An unknown handle adds nothing, so a subtree that is already gone gives an empty list.
  auto window = FindLocked(hwnd);
  if (!window) return;
  out.push_back(window);
  for (HWND child : window->children) CollectSubtreeLocked(child, out);
}

// Takes the windows out of every table: parent lists, queues, focus and
// activation, timers, messages waiting for them.
void RemoveLocked(const std::vector<std::shared_ptr<Window>>& windows) {
  auto& s = S();
  for (const auto& window : windows) {
    const HWND hwnd = window->hwnd;
    s.windows.erase(reinterpret_cast<uintptr_t>(hwnd));
    // Matches the increment made at creation; UnregisterClassW refuses the class until the count
    // is 0.
    window->cls->windows--;
    if (window->parent != nullptr) {
      // With the parent first in the list, it may already have left the table, and then there is
      // no child list to mend.
      if (auto parent = FindLocked(window->parent)) {
        auto& list = parent->children;
        list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
      }
    } else {
      s.topLevel.erase(std::remove(s.topLevel.begin(), s.topLevel.end(), hwnd), s.topLevel.end());
    }
    if (s.foreground == hwnd) s.foreground = nullptr;
    if (s.capture == hwnd) s.capture = nullptr;
    // All queues are searched, not just the window's own, so that no thread keeps a reference to
    // the dead handle.
    for (auto& [id, queue] : s.queues) {
      if (queue->focus == hwnd) queue->focus = nullptr;
      if (queue->active == hwnd) queue->active = nullptr;
      auto& timers = queue->timers;
      timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                   timers.end());
      auto& posted = queue->posted;
      posted.erase(std::remove_if(posted.begin(), posted.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                   posted.end());
      auto& inbound = queue->inbound;
      for (auto it = inbound.begin(); it != inbound.end();) {
        // A sender may be waiting on this message, so it is marked as failed and the sender woken
        // before the entry is dropped.
        if ((*it)->hwnd == hwnd) {
          (*it)->done = true;
          (*it)->failed = true;
          if ((*it)->senderWake != nullptr) SetEvent((*it)->senderWake);
          it = inbound.erase(it);
        } else {
          ++it;
        }
      }
    }
    // Owned windows of other threads lose their owner.
    for (auto& [key, other] : s.windows)
      if (other->owner == hwnd) other->owner = nullptr;
  }
}

}  // namespace

// Makes the desktop window on first use; the lock must be held. It goes into the window table but
// not into topLevel.
HWND DesktopLocked() {
  auto& s = S();
  if (s.desktop != nullptr) return s.desktop;
  auto window = std::make_shared<Window>();
  window->hwnd = reinterpret_cast<HWND>(NewHandleLocked());
  window->cls = DesktopClass();
  window->cls->windows++;
  window->proc = DefWindowProcW;
  window->style = WS_VISIBLE | WS_POPUP;
  window->rect = RECT{0, 0, s.screen.width, s.screen.height};
  s.windows[reinterpret_cast<uintptr_t>(window->hwnd)] = window;
  s.desktop = window->hwnd;
  return s.desktop;
}

// The prepare callback, if given, runs under S().lock before the window can be found by its
// handle, so it must not call anything that takes that lock. Returns null when creation is refused
// or the window is gone by the end.
HWND CreateWindowWith(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx,
                      int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param,
                      const std::function<void(Window&)>& prepare) {
  EnsureSystemClasses();
  auto queue = CurrentQueue();
  CREATESTRUCTW cs{};
  HWND hwnd = nullptr;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto& s = S();
    auto cls = FindClassLocked(className, instance);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    bool messageOnly = false;
    // A message-only window has no parent and cannot be a child, so both are cleared before the
    // parent checks below.
    if (parent == HWND_MESSAGE) {
      parent = nullptr;
      messageOnly = true;
      style &= ~static_cast<DWORD>(WS_CHILD);
    }
    if (parent == DesktopLocked()) parent = nullptr;
    HWND owner = nullptr;
    if (style & WS_CHILD) {
      if (parent == nullptr) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
      }
      if (!FindOrFailLocked(parent)) return nullptr;
    } else if (parent != nullptr) {
      auto p = FindOrFailLocked(parent);
      if (!p) return nullptr;
      // A window without WS_CHILD treats the given parent as its owner, and the owner is always a
      // top-level window: naming a button inside a dialog makes the dialog the owner.
      owner = TopLevelOfLocked(p)->hwnd;
      parent = nullptr;
    }
    RECT rect;
    if (style & WS_CHILD) {
      // CW_USEDEFAULT in x also overrides y, and in cx also cy. For a child the default is 0, so x
      // = CW_USEDEFAULT with y = 50 puts it at 0,0.
      const int px = x == CW_USEDEFAULT ? 0 : x;
      const int py = x == CW_USEDEFAULT ? 0 : y;
      const int w = cx == CW_USEDEFAULT ? 0 : cx;
      const int h = cx == CW_USEDEFAULT ? 0 : cy;
      // A negative size becomes 0, so right and bottom never fall below left and top.
      rect = RECT{px, py, px + std::max(w, 0), py + std::max(h, 0)};
    } else {
      // Top-level defaults come from the work area: with {0, 20, 320, 240}, a default position and
      // size 100 by 50 give {0, 20, 100, 70}.
      const RECT work = WorkAreaLocked();
      const int px = x == CW_USEDEFAULT ? work.left : x;
      const int py = x == CW_USEDEFAULT ? work.top : y;
      const int w = cx == CW_USEDEFAULT ? work.right - work.left : cx;
      const int h = cx == CW_USEDEFAULT ? work.bottom - work.top : cy;
      rect = RECT{px, py, px + std::max(w, 0), py + std::max(h, 0)};
    }
    auto window = std::make_shared<Window>();
    hwnd = reinterpret_cast<HWND>(NewHandleLocked());
    window->hwnd = hwnd;
    window->cls = cls;
    window->proc = cls->proc;
    window->threadId = queue->threadId;
    window->processId = GetCurrentProcessId();
    window->parent = (style & WS_CHILD) ? parent : nullptr;
    window->owner = owner;
    // Starts hidden; ShowWindow at the end shows it once the creation messages have run. The
    // procedure still sees the requested style in cs.
    window->style = style & ~static_cast<DWORD>(WS_VISIBLE);
    window->exStyle = exStyle;
    // The menu argument is the control id for a child and a real menu otherwise.
    window->id = (style & WS_CHILD) ? reinterpret_cast<UINT_PTR>(menu) : 0;
    window->menu = (style & WS_CHILD) ? nullptr : menu;
    window->instance = instance;
    window->rect = rect;
    window->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    window->messageOnly = messageOnly;
    if (prepare) prepare(*window);
    cls->windows++;
    s.windows[reinterpret_cast<uintptr_t>(hwnd)] = window;
    if (window->parent != nullptr) {
      FindLocked(window->parent)->children.push_back(hwnd);
    } else {
      // New top-level windows go to the front of their list, whereas children are added at the
      // back of theirs.
      s.topLevel.insert(s.topLevel.begin(), hwnd);
    }
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = (style & WS_CHILD) ? parent : owner;
    cs.x = rect.left;
    cs.y = rect.top;
    cs.cx = rect.right - rect.left;
    cs.cy = rect.bottom - rect.top;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
  }
  // Runs without the lock, so the procedure can create children or call other window functions. A
  // zero result cancels creation, and the window leaves the tables with no WM_DESTROY.
  if (!CallProc(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    {
      std::lock_guard<std::mutex> guard(S().lock);
      std::vector<std::shared_ptr<Window>> windows;
      // Children the procedure made during WM_NCCREATE go too.
      CollectSubtreeLocked(hwnd, windows);
      RemoveLocked(windows);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (CallProc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    // Set after DestroyWindow, because the procedures it runs may change the last error.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The procedure may have destroyed its own window during WM_CREATE and still returned success.
  if (!IsWindow(hwnd)) return nullptr;
  CallProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cs.cx, cs.cy));
  CallProc(hwnd, WM_MOVE, 0, MAKELPARAM(cs.x, cs.y));
  if ((style & WS_VISIBLE) && IsWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Clears out a thread's windows without sending any messages.
void DropThreadWindows(DWORD threadId) {
  std::lock_guard<std::mutex> guard(S().lock);
  std::vector<HWND> roots;
  for (auto& [key, window] : S().windows) {
    if (window->threadId != threadId || window->hwnd == S().desktop) continue;
    auto parent = window->parent != nullptr ? FindLocked(window->parent) : nullptr;
    // A window whose parent is on the same thread is reached through that parent. Roots are
    // gathered first because RemoveLocked erases from the map being walked here.
    if (!parent || parent->threadId != threadId) roots.push_back(window->hwnd);
  }
  std::vector<std::shared_ptr<Window>> windows;
  for (HWND root : roots) CollectSubtreeLocked(root, windows);
  RemoveLocked(windows);
}

}  // namespace host::wm

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  return CreateWindowWith(dwExStyle, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent, hMenu,
                          hInstance, lpParam, nullptr);
}

BOOL IsWindow(HWND hWnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  return FindLocked(hWnd) != nullptr;
}

// Only the thread that created the window may destroy it, and the desktop cannot be destroyed. The
// subtree's shared pointers keep the window objects alive through all the messages below.
BOOL DestroyWindow(HWND hWnd) {
  std::vector<std::shared_ptr<Window>> subtree;
  std::vector<HWND> owned;
  HWND focusLost = nullptr;
  HWND deactivated = nullptr;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindOrFailLocked(hWnd);
    if (!window) return FALSE;
    if (hWnd == S().desktop || window->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // The whole subtree is marked, so a procedure that calls DestroyWindow again on itself or on a
    // child during WM_DESTROY gets TRUE at once instead of recursing.
    if (window->destroying) return TRUE;
    // Owned windows are destroyed along with their owner only on the same thread, as DestroyWindow
    // refuses those of others.
    for (auto& [key, other] : S().windows)
      if (other->owner == hWnd && other->threadId == window->threadId) owned.push_back(other->hwnd);
    CollectSubtreeLocked(hWnd, subtree);
    for (auto& w : subtree) w->destroying = true;
    if (auto queue = QueueOfLocked(window->threadId)) {
      for (auto& w : subtree) {
        if (queue->focus == w->hwnd) focusLost = w->hwnd;
        if (queue->active == w->hwnd) deactivated = w->hwnd;
      }
    }
  }
  // Works from a copied list without the lock, since each call locks and sends messages itself.
  for (HWND o : owned) DestroyWindow(o);
  if (focusLost != nullptr) {
    {
      std::lock_guard<std::mutex> guard(S().lock);
      // Checked again because the procedures of owned windows may have moved the focus meanwhile;
      // a newer focus is left alone.
      if (auto queue = QueueOfLocked(GetCurrentThreadId()); queue && queue->focus == focusLost) queue->focus = nullptr;
    }
    CallProc(focusLost, WM_KILLFOCUS, 0, 0);
  }
  if (deactivated != nullptr) {
    {
      std::lock_guard<std::mutex> guard(S().lock);
      if (auto queue = QueueOfLocked(GetCurrentThreadId()); queue && queue->active == deactivated)
        queue->active = nullptr;
      if (S().foreground == deactivated) S().foreground = nullptr;
    }
    CallProc(deactivated, WM_ACTIVATE, WA_INACTIVE, 0);
  }
  {
    // Hidden from here on: a dump taken during WM_DESTROY no longer shows it.
    std::lock_guard<std::mutex> guard(S().lock);
    if (!subtree.empty()) subtree.front()->style &= ~static_cast<DWORD>(WS_VISIBLE);
  }
  // WM_DESTROY goes parent first and WM_NCDESTROY child first: for parent P with child C the order
  // is P, C, then C, P.
  for (auto& w : subtree) CallProc(w->hwnd, WM_DESTROY, 0, 0);
  for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) CallProc((*it)->hwnd, WM_NCDESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> guard(S().lock);
    // Children created during WM_DESTROY go with their parent.
    std::vector<std::shared_ptr<Window>> current;
    // Collected afresh, as the procedures may have changed the tree since the first pass.
    CollectSubtreeLocked(hWnd, current);
    RemoveLocked(current);
  }
  return TRUE;
}
