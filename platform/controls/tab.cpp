// Tab controls: tabs with text and data, and the selected tab.
#include <algorithm>

#include "ctl_common.h"

using namespace host::wm;

namespace host::controls {
namespace {

// Height in pixels of the tab row. TCM_ADJUSTRECT and TCM_GETITEMRECT both use it, so the display
// area starts exactly where the tabs end.
constexpr int kTabHeight = 20;

// A field whose mask bit is not set at insertion keeps the default given here.
struct TabItem {
  std::u16string text;
  LPARAM param = 0;
  int image = -1;
};

// The selected index is -1 exactly when there are no tabs and a valid index otherwise. Insert,
// delete and select each keep this rule, so a new message that changes the tabs must keep it too.
// A focus of -1 means none was set.
class TabState : public ControlState {
 public:
  std::vector<TabItem> tabs;
  int current = -1;
  int focus = -1;
  HIMAGELIST images = nullptr;
  void Describe(std::string& out, DWORD) const override {
    out += " tabs=[";
    for (size_t i = 0; i < tabs.size(); ++i) out += (i ? "," : "") + Quote(tabs[i].text);
    out += "] sel=" + std::to_string(current);
  }
  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(tabs.size()); }
};

// Runs the function on the control's state and returns its answer. The result starts at -1, so
// that is what the caller gets if the function is not run.
template <class F>
LRESULT With(HWND hwnd, F&& fn) {
  LRESULT result = -1;
  WithControl<TabState>(hwnd, [&](TabState& s) { result = fn(s); });
  return result;
}

}  // namespace

LRESULT TabProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The signed cast keeps a wParam of -1 negative, so Valid and the insert check can refuse it.
  // Messages that carry no index in wParam ignore this value.
  const int index = static_cast<int>(static_cast<LONG_PTR>(wParam));
  switch (msg) {
    case WM_NCCREATE:
      SetControl(hwnd, std::make_unique<TabState>());
      break;
    case TCM_INSERTITEMW: {
      if (lParam == 0) return -1;
      const TCITEMW item = *reinterpret_cast<const TCITEMW*>(lParam);
      return With(hwnd, [&](TabState& s) -> LRESULT {
        if (index < 0) return -1;
        TabItem tab;
        if (item.mask & TCIF_TEXT) tab.text = TextArg(reinterpret_cast<LPARAM>(item.pszText));
        if (item.mask & TCIF_PARAM) tab.param = item.lParam;
        if (item.mask & TCIF_IMAGE) tab.image = item.iImage;
        // An index past the end appends: with 3 tabs, 99 becomes 3.
        const int at = std::min(index, static_cast<int>(s.tabs.size()));
        s.tabs.insert(s.tabs.begin() + at, std::move(tab));
        // The selection stays on its tab, not on its number. With tab 1 selected, an insert at 0
        // or 1 moves it to 2, while an insert at 2 leaves it at 1.
        if (s.current < 0) {
          s.current = 0;  // the first tab is selected
        } else if (s.current >= at) {
          ++s.current;
        }
        return at;
      });
    }
    // Both directions share the lookup, and the mask decides which fields are copied. Fields
    // outside the mask stay untouched on either side.
    case TCM_SETITEMW:
    case TCM_GETITEMW: {
      if (lParam == 0) return FALSE;
      auto& item = *reinterpret_cast<TCITEMW*>(lParam);
      return With(hwnd, [&](TabState& s) -> LRESULT {
        if (!s.Valid(index)) return FALSE;
        TabItem& tab = s.tabs[static_cast<size_t>(index)];
        if (msg == TCM_SETITEMW) {
          if (item.mask & TCIF_TEXT) tab.text = TextArg(reinterpret_cast<LPARAM>(item.pszText));
          if (item.mask & TCIF_PARAM) tab.param = item.lParam;
          if (item.mask & TCIF_IMAGE) tab.image = item.iImage;
        } else {
          if ((item.mask & TCIF_TEXT) && item.pszText != nullptr && item.cchTextMax > 0)
            CopyOut(tab.text, item.pszText, item.cchTextMax);
          if (item.mask & TCIF_PARAM) item.lParam = tab.param;
          if (item.mask & TCIF_IMAGE) item.iImage = tab.image;
        }
        return TRUE;
      });
    }
    case TCM_DELETEITEM:
      return With(hwnd, [&](TabState& s) -> LRESULT {
        if (!s.Valid(index)) return FALSE;
        s.tabs.erase(s.tabs.begin() + index);
        // Deleting the selected tab selects the first one left, or -1 when none is. Deleting a tab
        // before the selected one shifts the index: 2 becomes 1 when tab 0 goes.
        if (s.current == index) s.current = s.tabs.empty() ? -1 : 0;
        else if (s.current > index) --s.current;
        return TRUE;
      });
    case TCM_DELETEALLITEMS:
      return With(hwnd, [&](TabState& s) -> LRESULT {
        s.tabs.clear();
        s.current = -1;
        return TRUE;
      });
    case TCM_GETITEMCOUNT:
      return With(hwnd, [&](TabState& s) { return static_cast<LRESULT>(s.tabs.size()); });
    case TCM_GETCURSEL:
      return With(hwnd, [&](TabState& s) { return static_cast<LRESULT>(s.current); });
    case TCM_SETCURSEL:
      return With(hwnd, [&](TabState& s) -> LRESULT {
        // A bad index leaves the selection alone. This path sends the parent no notification,
        // unlike HR_WM_USERSELECT.
        if (!s.Valid(index)) return -1;
        const int old = s.current;
        s.current = index;
        return old;
      });
    case TCM_GETCURFOCUS:
      // Until a focus is set, the selected tab counts as the focused one.
      return With(hwnd, [&](TabState& s) { return static_cast<LRESULT>(s.focus >= 0 ? s.focus : s.current); });
    case TCM_SETCURFOCUS:
      With(hwnd, [&](TabState& s) -> LRESULT {
        if (s.Valid(index)) s.focus = index;
        return 0;
      });
      return 0;
    case TCM_ADJUSTRECT: {
      if (lParam == 0) return 0;
      auto* rect = reinterpret_cast<RECT*>(lParam);
      if (wParam) {
        rect->top -= kTabHeight;  // display area to the whole control
      } else {
        rect->top += kTabHeight;  // the whole control to its display area
      }
      return 0;
    }
    case TCM_GETITEMRECT: {
      if (lParam == 0) return FALSE;
      auto* rect = reinterpret_cast<RECT*>(lParam);
      return With(hwnd, [&](TabState& s) -> LRESULT {
        // Tabs are laid out at a fixed 60 pixels each, whatever their text: tab 2 spans 120 to
        // 180.
        if (!s.Valid(index)) return FALSE;
        *rect = RECT{index * 60, 0, index * 60 + 60, kTabHeight};
        return TRUE;
      });
    }
    case TCM_SETIMAGELIST:
    case TCM_GETIMAGELIST:
      return With(hwnd, [&](TabState& s) -> LRESULT {
        // Both messages answer with the list held before the call, which for the get is the
        // current one. The control keeps just the handle and does not destroy the list.
        HIMAGELIST old = s.images;
        if (msg == TCM_SETIMAGELIST) s.images = reinterpret_cast<HIMAGELIST>(lParam);
        return reinterpret_cast<LRESULT>(old);
      });
    // A pick by the user: the parent is asked first, then the selection moves, then the parent is
    // told. Both notifications go out outside With, so no reference to the state is held while the
    // parent's handler runs.
    case HR_WM_USERSELECT: {
      const bool valid = With(hwnd, [&](TabState& s) -> LRESULT { return s.Valid(index) ? TRUE : FALSE; }) == TRUE;
      if (!valid) return FALSE;
      NMHDR nm{};
      if (NotifyParent(hwnd, &nm, TCN_SELCHANGING)) return FALSE;  // the parent keeps the current tab
      With(hwnd, [&](TabState& s) -> LRESULT {
        // The index is checked again because the parent may have removed tabs while it handled
        // TCN_SELCHANGING.
        if (s.Valid(index)) s.current = index;
        return 0;
      });
      NMHDR changed{};
      NotifyParent(hwnd, &changed, TCN_SELCHANGE);
      return TRUE;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace host::controls
