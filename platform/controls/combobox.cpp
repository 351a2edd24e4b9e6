// Combo boxes: a list with one selection and the text field above it
// (editable for CBS_SIMPLE and CBS_DROPDOWN, the selected item's text for
// CBS_DROPDOWNLIST).
#include <algorithm>

#include "ctl_common.h"

using namespace host::wm;

namespace host::controls {
namespace {

// Keeps a combo box as an item list, a selected index and a dropped flag, while the text of the
// field lives in the window itself. With runs a short lambda on the ComboState, and Select sets
// the index and the field's text together. Adding or deleting items shifts `current` so that it
// stays on the same item. Notifications go out after the state has been updated and outside the
// lambdas, since the parent's handler may send messages back. CB_SETCURSEL selects silently, while
// HR_WM_USERSELECT plays the whole sequence of a user's choice.
class ComboState : public ControlState {
 public:
  ItemList list;
  int current = -1;
  int top = 0;
  bool dropped = false;
  size_t limit = 0x7FFFFFFE;
  void Describe(std::string& out, DWORD) const override {
    list.Describe(out);
    out += " sel=" + std::to_string(current);
    if (dropped) out += " dropped";
  }
};

// The low two bits hold a number, not flags: CBS_DROPDOWNLIST is 3, so a bit test for CBS_SIMPLE
// (1) or CBS_DROPDOWN (2) would match it too.
bool Editable(DWORD style) { return (style & 3) != CBS_DROPDOWNLIST; }

template <class F>
LRESULT With(HWND hwnd, F&& fn) {
  // This value stands when `fn` is not run, so a window without a ComboState answers CB_ERR.
  LRESULT result = CB_ERR;
  const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  WithControl<ComboState>(hwnd, [&](ComboState& s) { result = fn(s, style); });
  return result;
}

// Selects `index` (-1: none) and shows its text in the field.
LRESULT Select(HWND hwnd, int index) {
  // One hold of the lock covers index and text, so other users of the lock cannot see one changed
  // without the other. An invalid index, -1 included, clears both and still returns CB_ERR; for
  // CB_SETCURSEL with -1 that is the normal answer.
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindLocked(hwnd);
  auto* state = window && window->control ? dynamic_cast<ComboState*>(window->control.get()) : nullptr;
  if (state == nullptr) return CB_ERR;
  if (!state->list.Valid(index)) {
    state->current = -1;
    window->text.clear();
    return CB_ERR;
  }
  state->current = index;
  window->text = state->list.items[static_cast<size_t>(index)].text;
  return index;
}

void Type(HWND hwnd, WCHAR ch) {
  bool changed = false;
  {
    // The lock ends with this block because NotifyCommand below takes it again, and a std::mutex
    // cannot be locked twice by the same thread.
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindLocked(hwnd);
    auto* state = window && window->control ? dynamic_cast<ComboState*>(window->control.get()) : nullptr;
    if (state == nullptr || !Editable(window->style)) return;
    if (ch == VK_BACK) {
      if (!window->text.empty()) {
        window->text.pop_back();
        changed = true;
      }
    } else if (ch >= 0x20 && window->text.size() < state->limit) {
      // Only ASCII letters change case, by their fixed distance of 32: 'a' (97) becomes 'A' (65).
      if ((window->style & CBS_UPPERCASE) && ch >= u'a' && ch <= u'z') ch = static_cast<WCHAR>(ch - 32);
      if ((window->style & CBS_LOWERCASE) && ch >= u'A' && ch <= u'Z') ch = static_cast<WCHAR>(ch + 32);
      window->text.push_back(ch);
      changed = true;
    }
  }
  if (changed) {
    NotifyCommand(hwnd, CBN_EDITUPDATE);
    NotifyCommand(hwnd, CBN_EDITCHANGE);
  }
}

}  // namespace

LRESULT ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Read as signed because -1 has a meaning: no selection for CB_SETCURSEL, the end for
  // CB_INSERTSTRING, a search from the top for CB_FINDSTRING.
  const int index = static_cast<int>(static_cast<LONG_PTR>(wParam));
  switch (msg) {
    case WM_NCCREATE:
      SetControl(hwnd, std::make_unique<ComboState>());
      break;
    case WM_SETTEXT: {
      if (Editable(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)))) break;
      // A drop-down list shows only its items: the text selects one.
      const int found = static_cast<int>(
          With(hwnd, [&](ComboState& s, DWORD) { return s.list.Find(-1, TextArg(lParam), true); }));
      // When no item equals the text, `found` is -1, so Select empties the field and drops the
      // selection before the error is returned.
      return Select(hwnd, found) == CB_ERR ? CB_ERR : TRUE;
    }
    case WM_CHAR:
      Type(hwnd, static_cast<WCHAR>(wParam));
      return 0;
    case CB_ADDSTRING:
      return With(hwnd, [&](ComboState& s, DWORD style) {
        const int at = s.list.Add(TextArg(lParam), (style & CBS_SORT) != 0);
        // An item placed at or before the selected one pushes it down. With current 2, an
        // insertion at 1 or 2 makes it 3, and one at 3 leaves it. With no selection, -1 is below
        // every index and stays.
        if (s.current >= at) ++s.current;
        return at;
      });
    case CB_INSERTSTRING:
      return With(hwnd, [&](ComboState& s, DWORD) -> LRESULT {
        const int at = s.list.Insert(index, TextArg(lParam));
        if (at < 0) return CB_ERR;
        if (s.current >= at) ++s.current;
        return at;
      });
    case CB_DELETESTRING: {
      bool clearText = false;
      const LRESULT result = With(hwnd, [&](ComboState& s, DWORD) -> LRESULT {
        if (!s.list.Valid(index)) return CB_ERR;
        s.list.items.erase(s.list.items.begin() + index);
        if (s.current == index) {
          s.current = -1;
          clearText = true;
        }
        // Deleting item 1 while 3 is selected moves current to 2. If the selected item itself
        // went, current is already -1 and this test fails.
        if (s.current > index) --s.current;
        return s.list.Count();
      });
      // An editable field keeps its text, which may be the user's own. A drop-down list may show
      // only the text of an item, so it is emptied.
      if (clearText && !Editable(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)))) Select(hwnd, -1);
      return result;
    }
    case CB_RESETCONTENT:
      With(hwnd, [&](ComboState& s, DWORD) {
        s.list.items.clear();
        s.current = -1;
        s.top = 0;
        return 0;
      });
      if (!Editable(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)))) Select(hwnd, -1);
      return CB_OKAY;
    case CB_INITSTORAGE:
      return With(hwnd, [&](ComboState& s, DWORD) { return s.list.Count() + index; });
    case CB_GETCOUNT:
      return With(hwnd, [&](ComboState& s, DWORD) { return s.list.Count(); });
    case CB_GETCURSEL:
      return With(hwnd, [&](ComboState& s, DWORD) { return s.current; });
    case CB_SETCURSEL:
      return Select(hwnd, index);
    case CB_GETLBTEXT:
      return With(hwnd, [&](ComboState& s, DWORD) -> LRESULT {
        if (!s.list.Valid(index) || lParam == 0) return CB_ERR;
        // The caller's buffer must have room for the text and its terminator, as no size is
        // passed. For "Red" this writes 4 units and returns 3, the same length CB_GETLBTEXTLEN
        // reports.
        const std::u16string& text = s.list.items[static_cast<size_t>(index)].text;
        auto* out = reinterpret_cast<LPWSTR>(lParam);
        std::copy(text.begin(), text.end(), out);
        out[text.size()] = u'\0';
        return static_cast<LRESULT>(text.size());
      });
    case CB_GETLBTEXTLEN:
      return With(hwnd, [&](ComboState& s, DWORD) -> LRESULT {
        return s.list.Valid(index) ? static_cast<LRESULT>(s.list.items[static_cast<size_t>(index)].text.size()) : CB_ERR;
      });
    case CB_SETITEMDATA:
      return With(hwnd, [&](ComboState& s, DWORD) -> LRESULT {
        if (!s.list.Valid(index)) return CB_ERR;
        s.list.items[static_cast<size_t>(index)].data = lParam;
        return TRUE;
      });
    case CB_GETITEMDATA:
      return With(hwnd, [&](ComboState& s, DWORD) -> LRESULT {
        // Item data of -1 looks the same as CB_ERR to the caller.
        return s.list.Valid(index) ? s.list.items[static_cast<size_t>(index)].data : CB_ERR;
      });
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
      return With(hwnd, [&](ComboState& s, DWORD) -> LRESULT {
        // The search begins after `index`, so passing the last result back in steps through the
        // matches, and the item at `index` is tried last.
        const int found = s.list.Find(index, TextArg(lParam), msg == CB_FINDSTRINGEXACT);
        return found < 0 ? CB_ERR : found;
      });
    case CB_SELECTSTRING: {
      const int found = static_cast<int>(
          With(hwnd, [&](ComboState& s, DWORD) { return s.list.Find(index, TextArg(lParam), false); }));
      // A failed search returns before Select, which would otherwise clear the present selection.
      return found < 0 ? CB_ERR : Select(hwnd, found);
    }
    case CB_LIMITTEXT:
      return With(hwnd, [&](ComboState& s, DWORD style) -> LRESULT {
        if (!Editable(style)) return CB_ERR;
        // Zero lifts the limit to the largest value used here. Only typing is held to it; Select
        // can still show a longer item.
        s.limit = wParam == 0 ? 0x7FFFFFFE : wParam;
        return TRUE;
      });
    case CB_SHOWDROPDOWN: {
      bool changed = false;
      With(hwnd, [&](ComboState& s, DWORD) {
        // Compared before the flag is overwritten, so asking for the state the list already has
        // sends no second notification.
        changed = s.dropped != (wParam != 0);
        s.dropped = wParam != 0;
        return 0;
      });
      if (changed) NotifyCommand(hwnd, wParam ? CBN_DROPDOWN : CBN_CLOSEUP);
      return TRUE;
    }
    case CB_GETDROPPEDSTATE:
      return With(hwnd, [&](ComboState& s, DWORD) { return s.dropped ? TRUE : FALSE; });
    case CB_GETTOPINDEX:
      return With(hwnd, [&](ComboState& s, DWORD) { return s.top; });
    case CB_SETTOPINDEX:
      return With(hwnd, [&](ComboState& s, DWORD) -> LRESULT {
        if (!s.list.Valid(index)) return CB_ERR;
        s.top = index;
        return 0;
      });
    case CB_GETITEMHEIGHT:
      return 16;
    case CB_SETITEMHEIGHT:
    case CB_SETEXTENDEDUI:
    case CB_SETDROPPEDWIDTH:
      return CB_OKAY;
    case CB_GETEXTENDEDUI:
      return FALSE;
    case CB_GETEDITSEL: {
      // No selection is tracked inside the field, so start and end are both reported at the end of
      // the text: 5 and 5 for five characters.
      const LRESULT length = GetWindowTextLengthW(hwnd);
      return MAKELRESULT(length, length);
    }
    case CB_SETEDITSEL:
      return Editable(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE))) ? TRUE : CB_ERR;
    case CB_GETDROPPEDCONTROLRECT:
      if (lParam != 0) GetWindowRect(hwnd, reinterpret_cast<RECT*>(lParam));
      return TRUE;
    case HR_WM_USERSELECT: {
      // The user opens the list (a drop-down one), taps the row, and the list
      // closes again.
      const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
      const bool dropDown = (style & 3) == CBS_DROPDOWN || (style & 3) == CBS_DROPDOWNLIST;
      int count = 0;
      bool opening = false;
      With(hwnd, [&](ComboState& s, DWORD) {
        count = s.list.Count();
        opening = dropDown && !s.dropped;
        return 0;
      });
      // Checked before anything is opened or sent, so a bad row leaves the list and the parent
      // undisturbed.
      if (index < 0 || index >= count) return FALSE;
      if (opening) {
        With(hwnd, [&](ComboState& s, DWORD) {
          s.dropped = true;
          return 0;
        });
        NotifyCommand(hwnd, CBN_DROPDOWN);
      }
      // Select checks the index again, which matters because the parent's CBN_DROPDOWN handler may
      // have changed the list since the count was taken.
      if (Select(hwnd, index) == CB_ERR) return FALSE;
      NotifyCommand(hwnd, CBN_SELCHANGE);
      // A CBS_SIMPLE list does not drop down, so its sequence ends with CBN_SELCHANGE.
      if (!dropDown) return TRUE;
      NotifyCommand(hwnd, CBN_SELENDOK);
      // The flag is cleared before CBN_CLOSEUP, so a handler that asks for CB_GETDROPPEDSTATE gets
      // FALSE.
      With(hwnd, [&](ComboState& s, DWORD) {
        s.dropped = false;
        return 0;
      });
      NotifyCommand(hwnd, CBN_CLOSEUP);
      return TRUE;
    }
    case WM_SETFOCUS:
      NotifyCommand(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyCommand(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace host::controls
