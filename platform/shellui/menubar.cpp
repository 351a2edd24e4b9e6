// The shell's menu bar: a "menu_worker" window at the bottom of the screen,
// owned by the program's window, whose tool-bar buttons are the soft keys.
#include "host/history.h"
#include <algorithm>

#include "ctl_common.h"
#include "host/resource.h"
#include "shell_state.h"
#include "wm_menu.h"
#include "wm_metrics.h"

using namespace host::wm;
using host::controls::ToolbarState;
using host::controls::ToolButton;

namespace {

// Builds the soft-key bar of a program window and turns key presses and menu choices into messages
// to that window. SHCreateMenuBar reads keys and menu from resources and stores them in the
// tool-bar state of a new popup window. Later operations copy that state under the window lock and
// work on the copy, so no message is sent to the owner with the lock held. Once stored, the menu
// belongs to the bar and is destroyed with it.
constexpr const char16_t* kMenuBarClass = u"menu_worker";
// SHCreateMenuBar accepts this size as well as the host's own sizeof, which can differ with the
// width of pointers and handles.
constexpr DWORD kDeviceRecordSize = 36;  // SHMENUBARINFO on the device

// The soft keys of the menu bar resource `id`, and the menu of its popups.
bool LoadBar(HINSTANCE instance, UINT id, DWORD flags, std::vector<ToolButton>* keys, HMENU* menu) {
  *menu = nullptr;
  // An empty bar succeeds with no keys and no menu, and the resource id is not looked up.
  if (flags & SHCMBF_EMPTYBAR) return true;
  if (flags & SHCMBF_HMENU) {
    // The id names a menu: its top-level items are the keys.
    HMENU loaded = LoadMenuW(instance, MAKEINTRESOURCEW(id));
    if (loaded == nullptr) return false;
    std::lock_guard<std::mutex> guard(S().lock);
    auto m = MenuLocked(loaded);
    if (!m) return false;
    for (size_t i = 0; i < m->items.size(); ++i) {
      ToolButton key;
      key.text = m->items[i].text;
      key.command = static_cast<int>(m->items[i].id);
      // The popup is stored as the item's position, which PopupOf later hands to GetSubMenu. If
      // the third item opens a sub-menu, its key gets popup 2.
      if (m->items[i].sub != nullptr) key.popup = static_cast<int>(i);
      // Clearing the state removes TBSTATE_ENABLED, which makes PressSoftKey refuse the key.
      if (m->items[i].flags & (MF_GRAYED | MF_DISABLED)) key.state = 0;
      keys->push_back(std::move(key));
    }
    *menu = loaded;
    return true;
  }
  HRSRC info = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_RCDATA);
  if (info == nullptr) return false;
  HGLOBAL data = LoadResource(instance, info);
  host::resource::MenuBar bar;
  // The null test comes first, so the parser never gets a missing resource. Data it rejects is
  // reported as ERROR_INVALID_DATA, which SHCreateMenuBar leaves in place.
  if (data == nullptr ||
      !host::resource::ParseMenuBar(static_cast<const uint8_t*>(LockResource(data)), SizeofResource(instance, info), &bar)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  // A menu id of 0 means the bar has no menu; any other id must load, or the whole bar fails
  // before a key is added.
  if (bar.menuId != 0) {
    *menu = LoadMenuW(instance, MAKEINTRESOURCEW(bar.menuId));
    if (*menu == nullptr) return false;
  }
  for (const auto& soft : bar.keys) {
    ToolButton key;
    key.text = soft.text;
    key.command = soft.command;
    key.state = soft.state;
    key.style = soft.style;
    key.popup = soft.popup;
    keys->push_back(std::move(key));
  }
  return true;
}

// A copy of a bar's state, taken under the lock and usable after it is released. The menu handle
// is still the bar's own, so a view must not destroy it, except when the bar itself goes away.
struct BarView {
  HWND owner = nullptr;
  HMENU menu = nullptr;
  std::vector<ToolButton> keys;
};

// Fills the view only for a window that has tool-bar state and is of the menu bar class; an
// ordinary tool bar or a dead handle gives false and leaves the view alone.
bool ViewOf(HWND bar, BarView* view) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindLocked(bar);
  auto* state = window && window->control ? dynamic_cast<ToolbarState*>(window->control.get()) : nullptr;
  if (state == nullptr || window->cls->name != kMenuBarClass) return false;
  view->owner = state->target;
  view->menu = state->menu;
  view->keys = state->buttons;
  return true;
}

// A negative index marks a key without a popup and gives null.
HMENU PopupOf(HMENU menu, int index) { return index >= 0 ? GetSubMenu(menu, index) : nullptr; }

void PlaceAtBottom(HWND bar) {
  RECT rect;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    const Screen& screen = S().screen;
    // With a 240 by 320 screen and a menuBar height of 26, the bar runs from y = 294 to 320 over
    // the full width.
    rect = RECT{0, screen.height - screen.menuBar, screen.width, screen.height};
  }
  SetWindowPos(bar, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT MenuBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // The tool-bar code sees each message first; the cases below get only what it does not handle.
  if (host::controls::HandleToolbarMessage(hwnd, msg, wParam, lParam, &result)) return result;
  switch (msg) {
    case WM_NCCREATE:
      // The state must exist before SHCreateMenuBar fills it in, so it is attached at the first
      // creation step. The message then goes on to the default procedure.
      SetControl(hwnd, std::make_unique<ToolbarState>());
      break;
    case SHCMBM_GETMENU: {
      BarView view;
      return ViewOf(hwnd, &view) ? reinterpret_cast<LRESULT>(view.menu) : 0;
    }
    case SHCMBM_GETSUBMENU: {
      BarView view;
      if (!ViewOf(hwnd, &view)) return 0;
      // The first key with this command decides; if it has no popup the answer is 0.
      for (const auto& key : view.keys)
        if (key.command == static_cast<int>(lParam)) return reinterpret_cast<LRESULT>(PopupOf(view.menu, key.popup));
      return 0;
    }
    case SHCMBM_SETSUBMENU:
      return 0;
    case SHCMBM_OVERRIDEKEY:
    case SHCMBM_SETBKCOLOR:
      return TRUE;
    case HR_WM_PRESSKEY:
      return host::shellui::PressSoftKey(hwnd, static_cast<int>(wParam)) ? TRUE : FALSE;
    case HR_WM_SCREENCHANGED:
      PlaceAtBottom(hwnd);
      return 0;
    case WM_NCDESTROY: {
      BarView view;
      // The tool-bar state is still read here to find the menu, which is freed together with its
      // bar.
      if (ViewOf(hwnd, &view) && view.menu != nullptr) DestroyMenu(view.menu);
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

namespace host::wm {

void RegisterShellClasses() { RegisterSystemClass(kMenuBarClass, MenuBarProc, 0, 0); }

}  // namespace host::wm

BOOL SHCreateMenuBar(SHMENUBARINFO* pmbi) {
  using namespace host::shellui;
  if (pmbi == nullptr || (pmbi->cbSize != kDeviceRecordSize && pmbi->cbSize != sizeof(SHMENUBARINFO))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Notes every request that passes the size check, with a null bar when it failed. It takes the
  // shell lock itself, so it must not be called with that lock held.
  auto record = [&](HWND bar) {
    std::lock_guard<std::mutex> guard(Shell().lock);
    host::KeepNewest(Shell().menuBars, MenuBarRequest{pmbi->hwndParent, bar, pmbi->nToolBarId, pmbi->dwFlags,
                                                      pmbi->hInstRes, pmbi->cbSize});
  };
  // Cleared before the remaining checks, so a failed call does not leave an old handle for the
  // caller to use.
  pmbi->hwndMB = nullptr;
  if (!IsWindow(pmbi->hwndParent)) {
    record(nullptr);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::vector<ToolButton> keys;
  HMENU menu = nullptr;
  // Starts from a clean error code, so the failure branch can tell whether a more exact reason was
  // set. Only when none was does it report ERROR_RESOURCE_NAME_NOT_FOUND, as happens when
  // TakeFailure stops the load from being tried.
  SetLastError(ERROR_SUCCESS);
  if (TakeFailure(Service::CreateMenuBar) || !LoadBar(pmbi->hInstRes, pmbi->nToolBarId, pmbi->dwFlags, &keys, &menu)) {
    record(nullptr);
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return FALSE;
  }
  EnsureSystemClasses();
  RECT rect;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    const Screen& screen = S().screen;
    rect = RECT{0, screen.height - screen.menuBar, screen.width, screen.height};
  }
  HWND bar = CreateWindowExW(0, kMenuBarClass, u"", WS_POPUP, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, pmbi->hwndParent, nullptr, pmbi->hInstRes, nullptr);
  if (bar == nullptr) {
    // The bar does not own the menu yet, so it has to be freed here.
    if (menu != nullptr) DestroyMenu(menu);
    record(nullptr);
    return FALSE;
  }
  // From here on the bar owns the menu, and target is the window that receives its commands.
  WithControl<ToolbarState>(bar, [&](ToolbarState& s) {
    s.buttons = std::move(keys);
    s.menu = menu;
    s.target = pmbi->hwndParent;
  });
  // Shown without activation, so the program's window keeps the focus.
  if (!(pmbi->dwFlags & SHCMBF_HIDDEN)) ShowWindow(bar, SW_SHOWNA);
  MarkWindow(pmbi->hwndParent, "menubar=" + std::to_string(pmbi->nToolBarId));
  pmbi->hwndMB = bar;
  record(bar);
  return TRUE;
}

HWND SHFindMenuBar(HWND hwnd) { return host::shellui::MenuBarOf(hwnd); }

namespace host::shellui {
namespace {

// A menu command reaches its window as the user's input: a command that opens
// a modal page does not hold up the caller.
bool SendCommandAsUser(HWND owner, UINT command) {
  // Owner and command are captured by value, since the message may be sent after this function has
  // returned.
  return host::window::RunAsUser(owner, [owner, command] { SendMessageW(owner, WM_COMMAND, MAKEWPARAM(command, 0), 0); });
}

}  // namespace

HWND MenuBarOf(HWND owner) {
  std::lock_guard<std::mutex> guard(S().lock);
  for (auto& [key, window] : S().windows) {
    if (window->cls->name != kMenuBarClass || window->owner != owner) continue;
    return window->hwnd;
  }
  return nullptr;
}

// Lists the visible bars before the hidden ones, so the first entry is a bar on show whenever
// there is one. Visible bars with handles 5 and 9 and a hidden one with 3 give 5, 9, 3.
std::vector<HWND> MenuBarsOf(HWND owner) {
  std::lock_guard<std::mutex> guard(S().lock);
  std::vector<HWND> shown;
  std::vector<HWND> hidden;
  for (auto& [key, window] : S().windows) {
    if (window->cls->name != kMenuBarClass || window->owner != owner) continue;
    ((window->style & WS_VISIBLE) ? shown : hidden).push_back(window->hwnd);
  }
  // Oldest first within each group, as the program made them.
  auto byAge = [](HWND a, HWND b) { return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b); };
  std::sort(shown.begin(), shown.end(), byAge);
  std::sort(hidden.begin(), hidden.end(), byAge);
  shown.insert(shown.end(), hidden.begin(), hidden.end());
  return shown;
}

bool PressSoftKey(HWND menuBar, int index) {
  BarView view;
  if (!ViewOf(menuBar, &view) || index < 0 || static_cast<size_t>(index) >= view.keys.size()) return false;
  const ToolButton& key = view.keys[static_cast<size_t>(index)];
  // A key must be enabled, not hidden and have an owner to answer to; otherwise the press is
  // refused and nothing is sent.
  if (!(key.state & TBSTATE_ENABLED) || (key.state & TBSTATE_HIDDEN) || view.owner == nullptr) return false;
  if (key.popup >= 0) {
    HMENU popup = PopupOf(view.menu, key.popup);
    if (popup == nullptr) return false;
    // Pressing a popup key sends no command. It lets the owner prepare the menu, and the choice
    // follows through ChooseMenuItem.
    SendMessageW(view.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), key.popup);
    return true;
  }
  return SendCommandAsUser(view.owner, static_cast<UINT>(key.command));
}

bool ChooseMenuItem(HWND menuBar, UINT command) {
  BarView view;
  if (!ViewOf(menuBar, &view) || view.menu == nullptr || view.owner == nullptr) return false;
  for (const auto& key : view.keys) {
    HMENU popup = PopupOf(view.menu, key.popup);
    // Keys without a popup, and popups that lack the command, are passed over; the first popup
    // containing it decides the outcome.
    if (popup == nullptr || GetMenuState(popup, command, MF_BYCOMMAND) == static_cast<UINT>(-1)) continue;
    if (!(key.state & TBSTATE_ENABLED) || (key.state & TBSTATE_HIDDEN)) return false;
    SendMessageW(view.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), key.popup);
    // The state is read again because the owner may have greyed, enabled or removed the item while
    // handling WM_INITMENUPOPUP.
    const UINT state = GetMenuState(popup, command, MF_BYCOMMAND);
    if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED))) return false;
    return SendCommandAsUser(view.owner, command);
  }
  // Reached when no key's popup holds the command. A command placed directly on a soft key is
  // PressSoftKey's to send.
  return false;
}

}  // namespace host::shellui
