// Shared parts of the standard controls: parent notifications, item lists and
// the registration of the control classes.
#include "ctl_common.h"

#include <algorithm>

using namespace host::wm;

namespace host::controls {

// Supplies what the control procedures share: notifying a parent, reading text arguments, keeping
// and searching an ItemList, and registering the control classes. Both notifiers copy the parent
// and id under the lock and release it before sending, because the parent's handler runs inside
// SendMessageW and may call back into code that takes the same mutex. Sorting and searching both
// work on folded text, so they agree about case.
void NotifyCommand(HWND control, WORD code) {
  HWND parent = nullptr;
  UINT_PTR id = 0;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindLocked(control);
    if (!window || window->parent == nullptr) return;
    parent = window->parent;
    id = window->id;
  }
  // The id is cut to the low word and the code goes in the high word: an id of 0x10005 arrives as
  // 5. WM_NOTIFY below carries the id whole.
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code), reinterpret_cast<LPARAM>(control));
}

LRESULT NotifyParent(HWND control, NMHDR* header, UINT code) {
  HWND parent = nullptr;
  UINT_PTR id = 0;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindLocked(control);
    if (!window || window->parent == nullptr) return 0;
    parent = window->parent;
    id = window->id;
  }
  // Only these three fields are written, so `header` can be the start of a larger structure whose
  // other fields the caller has already filled in.
  header->hwndFrom = control;
  header->idFrom = id;
  header->code = code;
  return SendMessageW(parent, WM_NOTIFY, id, reinterpret_cast<LPARAM>(header));
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const std::u16string fa = Fold(a);
  const std::u16string fb = Fold(b);
  return fa < fb ? -1 : (fa == fb ? 0 : 1);
}

std::u16string TextArg(LPARAM text, size_t max) {
  const auto* p = reinterpret_cast<LPCWSTR>(text);
  // A null or ordinal value is not an address to read from, so it becomes an empty text.
  if (p == nullptr || IsOrdinal(p)) return {};
  std::u16string out;
  for (size_t i = 0; i < max && p[i] != 0; ++i) out.push_back(p[i]);
  return out;
}

int ItemList::Add(std::u16string text, bool sorted) {
  size_t at = items.size();
  if (sorted) {
    // upper_bound puts a new text after its equals: "b" added to a, B, c lands at index 2. The
    // binary search relies on the items already being in this order.
    at = static_cast<size_t>(std::upper_bound(items.begin(), items.end(), text,
                                              [](const std::u16string& t, const ListItem& item) {
                                                return CompareNoCase(t, item.text) < 0;
                                              }) -
                             items.begin());
  }
  items.insert(items.begin() + static_cast<ptrdiff_t>(at), ListItem{std::move(text), 0, false});
  return static_cast<int>(at);
}

int ItemList::Insert(int index, std::u16string text) {
  // Turned into Count() before the range check, which accepts Count() itself as the place to
  // append.
  if (index == -1) index = Count();
  if (index < 0 || index > Count()) return -1;
  items.insert(items.begin() + index, ListItem{std::move(text), 0, false});
  return index;
}

int ItemList::Find(int start, std::u16string_view prefix, bool exact) const {
  const int n = Count();
  if (n == 0) return -1;
  // With 4 items and start 1 the order is 2, 3, 0, 1, so `start` comes last. With start 3, first
  // is 4 and the modulo below wraps it to 0.
  const int first = (start < 0 || start >= n) ? 0 : start + 1;
  const std::u16string folded = Fold(prefix);
  for (int step = 0; step < n; ++step) {
    const int i = (first + step) % n;
    const std::u16string text = Fold(items[static_cast<size_t>(i)].text);
    // A text shorter than the prefix compares unequal, and an empty prefix matches the first item
    // tried.
    if (exact ? text == folded : text.compare(0, folded.size(), folded) == 0) return i;
  }
  return -1;
}

void ItemList::Describe(std::string& out) const {
  out += " items=[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ",";
    out += Quote(items[i].text);
  }
  out += "]";
}

}  // namespace host::controls

namespace host::wm {

void RegisterControlClasses() {
  using namespace host::controls;
  RegisterSystemClass(u"BUTTON", ButtonProc, CS_DBLCLKS, 0);
  RegisterSystemClass(u"STATIC", StaticProc, 0, 0);
  RegisterSystemClass(u"EDIT", EditProc, CS_DBLCLKS, 0);
  RegisterSystemClass(u"LISTBOX", ListBoxProc, CS_DBLCLKS, 0);
  RegisterSystemClass(u"COMBOBOX", ComboBoxProc, CS_DBLCLKS, 0);
  RegisterSystemClass(u"SCROLLBAR", ScrollBarProc, 0, 0);
  RegisterSystemClass(WC_LISTVIEWW, ListViewProc, CS_DBLCLKS, 0);
  RegisterSystemClass(PROGRESS_CLASSW, ProgressProc, 0, 0);
  RegisterSystemClass(WC_TABCONTROLW, TabProc, CS_DBLCLKS, 0);
  RegisterSystemClass(TOOLBARCLASSNAMEW, ToolbarProc, CS_DBLCLKS, 0);
  RegisterSystemClass(UPDOWN_CLASSW, UpDownProc, 0, 0);
}

}  // namespace host::wm

void InitCommonControls(void) { host::wm::EnsureSystemClasses(); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  // The classes are set up even when `picce` is null; the pointer decides only the result, and its
  // contents are not read.
  host::wm::EnsureSystemClasses();
  return picce != nullptr ? TRUE : FALSE;
}
