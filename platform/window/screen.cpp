// The test interface for screens (host/screen.h): finding, reading and using
// a program's windows from a test's thread.
#include "host/screen.h"

#include <chrono>

#include "commctrl.h"
#include "host/shellui.h"
#include "wm_state.h"

namespace host::screen {
namespace {

using host::wm::Fold;
using host::wm::S;

// Lets a test on its own thread find a program's windows, read them and act on them. A Window
// wraps a handle; lookups give further Window objects, and most calls check that the window still
// exists and otherwise return an empty or negative answer. Reading goes through ordinary window
// messages chosen by the control's Kind, while actions are passed to the host's input helpers or
// run through RunAsUser. The waiting functions pause until a window is ready, a condition holds or
// a window is gone, with a time limit.
enum class Kind { Other, Button, Edit, ListBox, ComboBox, ListView, Tab };

Kind KindOf(HWND hwnd) {
  WCHAR name[64] = {};
  GetClassNameW(hwnd, name, 64);
  // Class names are folded before the comparison, so the literals below must be in folded form.
  const std::u16string cls = Fold(name);
  if (cls == u"button") return Kind::Button;
  if (cls == u"edit") return Kind::Edit;
  if (cls == u"listbox") return Kind::ListBox;
  if (cls == u"combobox") return Kind::ComboBox;
  if (cls == Fold(WC_LISTVIEWW)) return Kind::ListView;
  if (cls == Fold(WC_TABCONTROLW)) return Kind::Tab;
  return Kind::Other;
}

std::u16string TextOf(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  // The buffer has one extra character for the terminator. It is then cut to the number actually
  // copied, as the text may have shrunk between the two calls.
  text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
  return text;
}

// Depth first, in z-order, below `root`.
HWND Search(HWND root, const std::function<bool(HWND)>& match) {
  for (HWND child = GetWindow(root, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (match(child)) return child;
    // A child is tested before its descendants, and its whole subtree before its next sibling. The
    // root itself is not tested.
    if (HWND found = Search(child, match)) return found;
  }
  return nullptr;
}

// A top-level window by text and class (lock held).
HWND FindLocked(std::u16string_view text, std::u16string_view className) {
  const std::u16string cls = Fold(className);
  // Two passes: a visible match wins over a hidden one, even if the hidden one is higher in the
  // z-order.
  for (bool shown : {true, false}) {
    for (HWND hwnd : S().topLevel) {
      auto window = host::wm::FindLocked(hwnd);
      // The text must match exactly; the class is compared folded, and an empty class name accepts
      // every class.
      if (!window || window->text != text || (!cls.empty() && Fold(window->cls->name) != cls)) continue;
      if (((window->style & WS_VISIBLE) != 0) == shown) return hwnd;
    }
  }
  return nullptr;
}

// The soft key of a menu bar that sends `command` (-1: none).
int SoftKeyFor(HWND bar, UINT command) {
  const int count = static_cast<int>(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    TBBUTTON button{};
    if (SendMessageW(bar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button)) &&
        button.idCommand == static_cast<int>(command))
      return i;
  }
  return -1;
}

// The menu bars of the nearest window up from `hwnd` that has any.
std::vector<HWND> MenuBarsFrom(HWND hwnd) {
  for (HWND at = hwnd; at != nullptr; at = GetParent(at)) {
    auto bars = host::shellui::MenuBarsOf(at);
    if (!bars.empty()) return bars;
    if (!(GetWindowLongW(at, GWL_STYLE) & WS_CHILD)) {
      // A top-level window: its owner's bar does not serve it.
      break;
    }
  }
  return {};
}

}  // namespace

bool Window::Exists() const { return m_hwnd != nullptr && IsWindow(m_hwnd); }

// Searches the whole subtree, so a control inside a nested page is found too. If an id occurs
// twice, the first in depth-first order wins.
Window Window::Control(int id) const {
  if (!Exists()) return Window();
  return Window(Search(m_hwnd, [id](HWND hwnd) { return GetDlgCtrlID(hwnd) == id; }));
}

Window Window::WithText(std::u16string_view text) const {
  if (!Exists()) return Window();
  return Window(Search(m_hwnd, [text](HWND hwnd) { return TextOf(hwnd) == text; }));
}

Window Window::Parent() const {
  if (!Exists()) return Window();
  HWND parent = GetParent(m_hwnd);
  // A top-level window such as a dialog has no parent to report, so its owner is used where there
  // is one.
  return Window(parent != nullptr ? parent : GetWindow(m_hwnd, GW_OWNER));
}

std::u16string Window::Text() const { return Exists() ? TextOf(m_hwnd) : std::u16string(); }

std::u16string Window::ClassName() const {
  WCHAR name[64] = {};
  if (Exists()) GetClassNameW(m_hwnd, name, 64);
  return name;
}

int Window::Id() const { return Exists() ? GetDlgCtrlID(m_hwnd) : 0; }

bool Window::Visible() const { return Exists() && IsWindowVisible(m_hwnd); }

bool Window::Enabled() const { return Exists() && IsWindowEnabled(m_hwnd); }

// Focus belongs to the thread that owns the window, so it is read from that thread's queue;
// GetFocus would answer for the test's thread.
bool Window::Focused() const {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = host::wm::FindLocked(m_hwnd);
  if (!window) return false;
  auto queue = host::wm::QueueOfLocked(window->threadId);
  return queue && queue->focus == m_hwnd;
}

UINT Window::Check() const {
  return Exists() ? static_cast<UINT>(SendMessageW(m_hwnd, BM_GETCHECK, 0, 0)) : BST_UNCHECKED;
}

int Window::Selection() const {
  if (!Exists()) return -1;
  switch (KindOf(m_hwnd)) {
    case Kind::ListBox: return static_cast<int>(SendMessageW(m_hwnd, LB_GETCURSEL, 0, 0));
    case Kind::ComboBox: return static_cast<int>(SendMessageW(m_hwnd, CB_GETCURSEL, 0, 0));
    case Kind::Tab: return static_cast<int>(SendMessageW(m_hwnd, TCM_GETCURSEL, 0, 0));
    case Kind::ListView: {
      const int mark = static_cast<int>(SendMessageW(m_hwnd, LVM_GETSELECTIONMARK, 0, 0));
      // The selection mark is preferred; without one, the first selected item is searched for from
      // the start, and -1 means none.
      if (mark >= 0) return mark;
      return static_cast<int>(SendMessageW(m_hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    }
    default: return -1;
  }
}

// Gives one text per row or tab. The column matters to list views alone, and other kinds of
// control give an empty list.
std::vector<std::u16string> Window::Items(int column) const {
  std::vector<std::u16string> items;
  if (!Exists()) return items;
  const Kind kind = KindOf(m_hwnd);
  WCHAR text[1024];
  switch (kind) {
    case Kind::ListBox:
    case Kind::ComboBox: {
      const bool list = kind == Kind::ListBox;
      const int count = static_cast<int>(SendMessageW(m_hwnd, list ? LB_GETCOUNT : CB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        const auto length = SendMessageW(m_hwnd, list ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // A negative length is an error answer and counts as 0. The extra element holds the
        // terminator, and the row is later cut at it.
        std::u16string row(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, u'\0');
        SendMessageW(m_hwnd, list ? LB_GETTEXT : CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(row.data()));
        row.resize(std::char_traits<char16_t>::length(row.c_str()));
        items.push_back(std::move(row));
      }
      break;
    }
    case Kind::ListView: {
      const int count = static_cast<int>(SendMessageW(m_hwnd, LVM_GETITEMCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 1024;
        // The buffer is shared by the rows. Clearing it makes a row whose query writes nothing
        // come out empty instead of repeating the previous text.
        text[0] = 0;
        SendMessageW(m_hwnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        items.emplace_back(text);
      }
      break;
    }
    case Kind::Tab: {
      const int count = static_cast<int>(SendMessageW(m_hwnd, TCM_GETITEMCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 1024;
        text[0] = 0;
        SendMessageW(m_hwnd, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        items.emplace_back(text);
      }
      break;
    }
    default:
      break;
  }
  return items;
}

std::string Window::Dump() const { return host::window::Dump(m_hwnd); }

bool Window::Click() const { return Exists() && host::window::Click(m_hwnd); }

bool Window::Type(std::u16string_view text) const { return Exists() && host::window::TypeText(m_hwnd, text); }

// Selects the whole content and types over it, so the control sees the same character messages as
// from a user. For "abc", the 'a' replaces the selection and 'b' and 'c' follow it.
bool Window::Replace(std::u16string_view text) const {
  if (!Exists()) return false;
  HWND hwnd = m_hwnd;
  // A combo box takes a message of its own for the selection in its edit part, with start and end
  // packed into one parameter.
  const UINT select = KindOf(hwnd) == Kind::ComboBox ? CB_SETEDITSEL : EM_SETSEL;
  // The action owns a copy of the text and so does not depend on the caller's view.
  return host::window::RunAsUser(hwnd, [hwnd, select, typed = std::u16string(text)] {
    if (select == EM_SETSEL) {
      SendMessageW(hwnd, EM_SETSEL, 0, -1);
    } else {
      SendMessageW(hwnd, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    }
    // Typing over a selection replaces it; an empty text deletes it.
    SendMessageW(hwnd, WM_CHAR, typed.empty() ? VK_BACK : typed[0], 1);
    for (size_t i = 1; i < typed.size(); ++i) SendMessageW(hwnd, WM_CHAR, typed[i], 1);
  });
}

bool Window::Pick(int row) const { return Exists() && host::window::SelectItem(m_hwnd, row); }

// Picks the first row whose text is exactly equal. A window that no longer exists has no items, so
// the result is false.
bool Window::Pick(std::u16string_view text) const {
  const auto items = Items();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return Pick(static_cast<int>(i));
  return false;
}

bool Window::Open(int row) const { return Exists() && host::window::ActivateItem(m_hwnd, row); }

bool Window::Spin(int steps) const { return Exists() && host::window::Spin(m_hwnd, steps); }

bool Window::Press(UINT virtualKey, UINT modifiers) const {
  return Exists() && host::window::PressKey(m_hwnd, virtualKey, modifiers);
}

bool Window::Command(UINT command) const {
  if (!Exists()) return false;
  // For each bar a soft key with the command is preferred over a menu item, and both are tried
  // before the next bar. The first hit ends the search.
  for (HWND bar : MenuBarsFrom(m_hwnd)) {
    const int key = SoftKeyFor(bar, command);
    if (key >= 0) return host::shellui::PressSoftKey(bar, key);
    if (host::shellui::ChooseMenuItem(bar, command)) return true;
  }
  return false;
}

bool Window::SoftKey(int index) const {
  if (!Exists()) return false;
  const auto bars = MenuBarsFrom(m_hwnd);
  // The index refers to the first bar found; further bars are not tried.
  return !bars.empty() && host::shellui::PressSoftKey(bars.front(), index);
}

bool Window::ShowPage(int index) const {
  // The sheet is the window (up from this one) with a tab control child.
  for (HWND at = m_hwnd; at != nullptr && IsWindow(at); at = GetParent(at)) {
    // Only direct children are examined at each level. From a control on a page the search climbs
    // through the page to the sheet, whose tab control is the page's sibling.
    for (HWND child = GetWindow(at, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
      if (KindOf(child) == Kind::Tab) return host::window::SelectItem(child, index);
  }
  return false;
}

// Sends the command an OK button would send straight to the window, so no such button needs to
// exist.
bool Window::PressOk() const {
  if (!Exists()) return false;
  HWND hwnd = m_hwnd;
  return host::window::RunAsUser(hwnd, [hwnd] { SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); });
}

bool Window::Close() const {
  if (!Exists()) return false;
  HWND hwnd = m_hwnd;
  // The window procedure decides what WM_CLOSE does, for instance asking to save first;
  // WaitUntilGone tells whether the window has really gone.
  return host::window::RunAsUser(hwnd, [hwnd] { SendMessageW(hwnd, WM_CLOSE, 0, 0); });
}

Window Find(std::u16string_view text, std::u16string_view className) {
  std::lock_guard<std::mutex> guard(S().lock);
  return Window(FindLocked(text, className));
}

Window WaitForWindow(std::u16string_view text, std::u16string_view className, uint32_t realTimeoutMs) {
  HWND found = nullptr;
  // Found once it exists and its program waits for the user (its dialog
  // made, its controls filled).
  const bool ready = host::wm::WaitUntil(
      [&] {
        // Searched afresh at each check, since a window found earlier may have been destroyed and
        // another with the same text created.
        found = FindLocked(text, className);
        auto window = found != nullptr ? host::wm::FindLocked(found) : nullptr;
        return window && host::wm::IdleLocked(window->threadId);
      },
      realTimeoutMs);
  return ready ? Window(found) : Window();
}

bool WaitFor(const std::function<bool()>& condition, uint32_t realTimeoutMs) {
  using Clock = std::chrono::steady_clock;
  // A condition may depend on something that does not signal the state's changed variable, so it
  // is tested again after at most this long.
  constexpr auto kSlice = std::chrono::milliseconds(100);
  const auto deadline = Clock::now() + std::chrono::milliseconds(realTimeoutMs);
  auto self = host::wm::CurrentQueue();
  for (;;) {
    // The condition may ask windows anything: it runs without the lock.
    if (condition()) return true;
    // Another thread may be blocked in a send to this one; answering it here keeps the program
    // running while the test waits.
    host::wm::HandleIncomingSends(*self);
    const auto now = Clock::now();
    // One last test at the deadline, so a condition that became true during the final wait still
    // counts.
    if (now >= deadline) return condition();
    std::unique_lock<std::mutex> guard(S().lock);
    // Checked under the lock that the wait below gives up, so a send that arrived since the last
    // handling is answered at once instead of after the slice.
    if (!self->inbound.empty()) continue;
    // The shorter limit applies: with 30 ms left the wait lasts 30 ms, not 100. Waking early is
    // harmless, as the loop tests again.
    S().changed.wait_until(guard, std::min(deadline, now + kSlice));
  }
}

// Waits for the window to be destroyed; hiding it is not enough.
bool WaitUntilGone(const Window& window, uint32_t realTimeoutMs) {
  HWND hwnd = window.Handle();
  return host::wm::WaitUntil([hwnd] { return !host::wm::FindLocked(hwnd); }, realTimeoutMs);
}

}  // namespace host::screen
