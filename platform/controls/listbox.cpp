// List boxes: items with data, single or multiple selection, and the visible
// part (top index and the rows the height holds).
#include <algorithm>

#include "ctl_common.h"

using namespace host::wm;

namespace host::controls {
namespace {

// Runs a list box: it keeps the items, one index that is either the selection or the caret, and
// the range of rows in view, and answers the window's messages from them. The state is attached at
// WM_NCCREATE, and later messages reach it through With, which reads the window style first and
// hands both to a lambda. Handlers that delete items, change the row height or scroll finish by
// clamping the top index. GetClientRect and NotifyCommand are called outside those lambdas, so a
// parent that is notified can send messages back to the list.
constexpr int kDefaultItemHeight = 16;

// The selection lives in two places. In single mode current is the selected row; in multiple mode
// the selected flag of the items counts and current is just the caret. Code that reads the
// selection must therefore look at the style first.
class ListBoxState : public ControlState {
 public:
  ItemList list;
  int current = -1;  // the selection (single) or the caret (multiple)
  int top = 0;
  int itemHeight = kDefaultItemHeight;
  // Whole rows that fit in the client area. It must stay at 1 or more, since ShowItem and ClampTop
  // treat it as the page size.
  int rows = 1;
  void Describe(std::string& out, DWORD style) const override {
    list.Describe(out);
    if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
      out += " sel=[";
      bool first = true;
      for (int i = 0; i < list.Count(); ++i) {
        if (!list.items[static_cast<size_t>(i)].selected) continue;
        out += (first ? "" : ",") + std::to_string(i);
        first = false;
      }
      out += "]";
    } else {
      out += " sel=" + std::to_string(current);
    }
    out += " top=" + std::to_string(top);
  }
  // The highest top leaves the last page full: 10 items and 4 rows allow 0 to 6. With fewer items
  // than rows the inner max turns the negative bound into 0, because std::clamp needs an upper
  // bound that is not below the lower one.
  void ClampTop() { top = std::clamp(top, 0, std::max(0, list.Count() - rows)); }
  // Scrolls by the smallest step that brings the item into view. With 4 rows and top 0, item 7
  // gives top 4 and becomes the last visible row, while item 3 moves nothing.
  void ShowItem(int index) {
    if (index < 0) return;
    if (index < top) top = index;
    if (index >= top + rows) top = index - rows + 1;
    ClampTop();
  }
};

bool Multiple(DWORD style) { return (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

template <class F>
LRESULT With(HWND hwnd, F&& fn) {
  // This is the answer when fn does not run, so messages sent to a window without this state
  // report an error.
  LRESULT result = LB_ERR;
  const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  WithControl<ListBoxState>(hwnd, [&](ListBoxState& s) { result = fn(s, style); });
  return result;
}

// Must run after the window size or the item height changes. A partly visible row does not count:
// 100 pixels at height 16 give 6 rows. The outer max covers a client area lower than one row.
void UpdateRows(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  With(hwnd, [&](ListBoxState& s, DWORD) {
    s.rows = std::max(1, static_cast<int>(client.bottom - client.top) / std::max(1, s.itemHeight));
    s.ClampTop();
    return 0;
  });
}

}  // namespace

LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const int index = static_cast<int>(static_cast<LONG_PTR>(wParam));
  switch (msg) {
    case WM_NCCREATE:
      SetControl(hwnd, std::make_unique<ListBoxState>());
      // Breaks out to DefWindowProcW instead of returning, since an answer of 0 to WM_NCCREATE
      // would stop the window's creation.
      break;
    case WM_SIZE:
      UpdateRows(hwnd);
      return 0;
    case LB_ADDSTRING:
      return With(hwnd, [&](ListBoxState& s, DWORD style) {
        const int at = s.list.Add(TextArg(lParam), (style & LBS_SORT) != 0);
        // Keeps current on the same item: one added at 2 while current is 2 pushes it to 3. A
        // current of -1 lies below the new index and stays.
        if (s.current >= at) ++s.current;
        return at;
      });
    case LB_INSERTSTRING:
      return With(hwnd, [&](ListBoxState& s, DWORD) -> LRESULT {
        const int at = s.list.Insert(index, TextArg(lParam));
        if (at < 0) return LB_ERR;
        if (s.current >= at) ++s.current;
        return at;
      });
    case LB_DELETESTRING:
      return With(hwnd, [&](ListBoxState& s, DWORD) -> LRESULT {
        if (!s.list.Valid(index)) return LB_ERR;
        s.list.items.erase(s.list.items.begin() + index);
        // Deleting the current row leaves none, and deleting a row above it moves it back by one.
        // The two tests cannot both fire: after the first, current is -1, and index is 0 or more
        // here.
        if (s.current == index) s.current = -1;
        if (s.current > index) --s.current;
        s.ClampTop();
        return s.list.Count();
      });
    case LB_RESETCONTENT:
      With(hwnd, [&](ListBoxState& s, DWORD) {
        s.list.items.clear();
        s.current = -1;
        s.top = 0;
        return 0;
      });
      return 0;
    case LB_INITSTORAGE:
      // Nothing is reserved. The answer is the present count plus the number of items announced in
      // wParam.
      return With(hwnd, [&](ListBoxState& s, DWORD) { return s.list.Count() + index; });
    case LB_GETCOUNT:
      return With(hwnd, [&](ListBoxState& s, DWORD) { return s.list.Count(); });
    case LB_GETCURSEL:
      return With(hwnd, [&](ListBoxState& s, DWORD) { return s.current; });
    case LB_SETCURSEL:
      return With(hwnd, [&](ListBoxState& s, DWORD style) -> LRESULT {
        if (Multiple(style)) return LB_ERR;
        // An invalid index, -1 among them, clears the selection and still returns LB_ERR, so that
        // answer does not mean that nothing changed.
        if (!s.list.Valid(index)) {
          s.current = -1;
          return LB_ERR;
        }
        s.current = index;
        s.ShowItem(index);
        return index;
      });
    case LB_GETSEL:
      return With(hwnd, [&](ListBoxState& s, DWORD style) -> LRESULT {
        if (!s.list.Valid(index)) return LB_ERR;
        return Multiple(style) ? (s.list.items[static_cast<size_t>(index)].selected ? 1 : 0) : (s.current == index ? 1 : 0);
      });
    case LB_SETSEL:
      return With(hwnd, [&](ListBoxState& s, DWORD style) -> LRESULT {
        // This message has the item in lParam and the new state in wParam, so index must not be
        // used as a row here.
        const int item = static_cast<int>(lParam);
        if (!Multiple(style)) return LB_ERR;
        // -1 sets or clears the whole list and leaves the caret where it is.
        if (item == -1) {
          for (auto& entry : s.list.items) entry.selected = wParam != 0;
          return 0;
        }
        if (!s.list.Valid(item)) return LB_ERR;
        s.list.items[static_cast<size_t>(item)].selected = wParam != 0;
        s.current = item;
        return 0;
      });
    case LB_GETSELCOUNT:
      return With(hwnd, [&](ListBoxState& s, DWORD style) -> LRESULT {
        if (!Multiple(style)) return LB_ERR;
        return std::count_if(s.list.items.begin(), s.list.items.end(), [](const ListItem& i) { return i.selected; });
      });
    case LB_GETSELITEMS:
      return With(hwnd, [&](ListBoxState& s, DWORD style) -> LRESULT {
        if (!Multiple(style) || lParam == 0) return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        int n = 0;
        // Here wParam is the capacity of the caller's array, so index is the limit. With rows 1, 4
        // and 6 selected and room for 2, the array gets 1 and 4 and the result is 2.
        for (int i = 0; i < s.list.Count() && n < index; ++i)
          if (s.list.items[static_cast<size_t>(i)].selected) out[n++] = i;
        return n;
      });
    case LB_GETTEXT:
      return With(hwnd, [&](ListBoxState& s, DWORD) -> LRESULT {
        if (!s.list.Valid(index) || lParam == 0) return LB_ERR;
        const std::u16string& text = s.list.items[static_cast<size_t>(index)].text;
        auto* out = reinterpret_cast<LPWSTR>(lParam);
        std::copy(text.begin(), text.end(), out);
        // The message carries no buffer size; the caller must have room for the length
        // LB_GETTEXTLEN reports plus this terminator.
        out[text.size()] = u'\0';
        return static_cast<LRESULT>(text.size());
      });
    case LB_GETTEXTLEN:
      return With(hwnd, [&](ListBoxState& s, DWORD) -> LRESULT {
        return s.list.Valid(index) ? static_cast<LRESULT>(s.list.items[static_cast<size_t>(index)].text.size()) : LB_ERR;
      });
    case LB_SETITEMDATA:
      return With(hwnd, [&](ListBoxState& s, DWORD) -> LRESULT {
        if (!s.list.Valid(index)) return LB_ERR;
        s.list.items[static_cast<size_t>(index)].data = lParam;
        return TRUE;
      });
    case LB_GETITEMDATA:
      return With(hwnd, [&](ListBoxState& s, DWORD) -> LRESULT {
        return s.list.Valid(index) ? s.list.items[static_cast<size_t>(index)].data : LB_ERR;
      });
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return With(hwnd, [&](ListBoxState& s, DWORD) -> LRESULT {
        const int found = s.list.Find(index, TextArg(lParam), msg == LB_FINDSTRINGEXACT);
        return found < 0 ? LB_ERR : found;
      });
    case LB_SELECTSTRING:
      return With(hwnd, [&](ListBoxState& s, DWORD style) -> LRESULT {
        if (Multiple(style)) return LB_ERR;
        const int found = s.list.Find(index, TextArg(lParam), false);
        if (found < 0) return LB_ERR;
        s.current = found;
        s.ShowItem(found);
        return found;
      });
    case HR_WM_SCROLLINFO:
      if (wParam != SB_VERT || lParam == 0) return FALSE;
      return With(hwnd, [&](ListBoxState& s, DWORD) -> LRESULT {
        auto* info = reinterpret_cast<SCROLLINFO*>(lParam);
        const int count = s.list.Count();
        info->nMin = 0;
        // For 10 items and 4 rows the range is 0 to 9 with a page of 4, so the bar's last position
        // is 6, the same limit ClampTop sets. When everything fits, the zeros describe a bar with
        // nothing to scroll.
        info->nMax = count > s.rows ? count - 1 : 0;
        info->nPage = count > s.rows ? static_cast<UINT>(s.rows) : 0;
        info->nPos = count > s.rows ? s.top : 0;
        return TRUE;
      });
    case WM_VSCROLL:
      With(hwnd, [&](ListBoxState& s, DWORD) {
        switch (LOWORD(wParam)) {
          case SB_LINEUP: --s.top; break;
          case SB_LINEDOWN: ++s.top; break;
          case SB_PAGEUP: s.top -= s.rows; break;
          case SB_PAGEDOWN: s.top += s.rows; break;
          case SB_TOP: s.top = 0; break;
          // One past the last item; ClampTop below turns it into the start of the last full page.
          case SB_BOTTOM: s.top = s.list.Count(); break;
          case SB_THUMBPOSITION:
          case SB_THUMBTRACK: s.top = static_cast<short>(HIWORD(wParam)); break;
          default: break;
        }
        s.ClampTop();
        return 0;
      });
      return 0;
    case LB_GETTOPINDEX:
      return With(hwnd, [&](ListBoxState& s, DWORD) { return s.top; });
    case LB_SETTOPINDEX:
      return With(hwnd, [&](ListBoxState& s, DWORD) -> LRESULT {
        if (!s.list.Valid(index)) return LB_ERR;
        s.top = index;
        s.ClampTop();
        return 0;
      });
    case LB_GETCARETINDEX:
      return With(hwnd, [&](ListBoxState& s, DWORD) { return s.current; });
    case LB_SETCARETINDEX:
      return With(hwnd, [&](ListBoxState& s, DWORD) -> LRESULT {
        if (!s.list.Valid(index)) return LB_ERR;
        s.current = index;
        s.ShowItem(index);
        return 0;
      });
    case LB_GETITEMHEIGHT:
      return With(hwnd, [&](ListBoxState& s, DWORD) { return s.itemHeight; });
    case LB_SETITEMHEIGHT: {
      const LRESULT result = With(hwnd, [&](ListBoxState& s, DWORD) -> LRESULT {
        const int height = LOWORD(lParam);
        if (height <= 0 || height > 255) return LB_ERR;
        s.itemHeight = height;
        return 0;
      });
      // Called after the lambda because UpdateRows enters With itself. Lower items put more rows
      // in view, which can reduce the highest allowed top.
      UpdateRows(hwnd);
      return result;
    }
    case LB_GETITEMRECT: {
      RECT client{};
      GetClientRect(hwnd, &client);
      return With(hwnd, [&](ListBoxState& s, DWORD) -> LRESULT {
        if (!s.list.Valid(index) || lParam == 0) return LB_ERR;
        // Measured from the top row, so rows scrolled off above get a negative y. With height 16
        // and top 3, item 5 spans 32 to 48 and item 1 spans -32 to -16.
        const LONG y = (index - s.top) * s.itemHeight;
        *reinterpret_cast<RECT*>(lParam) = RECT{0, y, client.right, y + s.itemHeight};
        return 1;
      });
    }
    case HR_WM_USERSELECT:
    case WM_KEYDOWN: {
      int target = index;
      if (msg == WM_KEYDOWN) {
        if (wParam != VK_UP && wParam != VK_DOWN) return 0;
        // With no current item this is -1: Down then targets item 0, while Up targets -2 and is
        // refused by Valid below.
        const int current = static_cast<int>(With(hwnd, [&](ListBoxState& s, DWORD) { return s.current; }));
        target = wParam == VK_UP ? current - 1 : current + 1;
      }
      const LRESULT ok = With(hwnd, [&](ListBoxState& s, DWORD style) -> LRESULT {
        if (!s.list.Valid(target)) return FALSE;
        if (Multiple(style)) {
          auto& item = s.list.items[static_cast<size_t>(target)];
          item.selected = !item.selected;
        }
        s.current = target;
        s.ShowItem(target);
        return TRUE;
      });
      // Sent after the new selection is stored, so a parent that asks for it in its handler gets
      // the new one. A refused target sends nothing.
      if (ok == TRUE && (GetWindowLongW(hwnd, GWL_STYLE) & LBS_NOTIFY)) NotifyCommand(hwnd, LBN_SELCHANGE);
      return ok == TRUE ? TRUE : FALSE;
    }
    case WM_SETFOCUS:
      if (GetWindowLongW(hwnd, GWL_STYLE) & LBS_NOTIFY) NotifyCommand(hwnd, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (GetWindowLongW(hwnd, GWL_STYLE) & LBS_NOTIFY) NotifyCommand(hwnd, LBN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE:
      // Tells the dialog manager to leave arrows and characters to the list; otherwise arrow keys
      // in a dialog would move the focus to another control.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace host::controls
