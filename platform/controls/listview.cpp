// List views: columns, items with sub-item texts, item data and state
// (selection, focus), the selection mark and the visible part.
#include <algorithm>
#include <cstdio>

#include "ctl_common.h"

using namespace host::wm;

namespace host::controls {
namespace {

// Runs a list view: columns, rows of texts with state bits, a selection mark and the first visible
// row, all changed and queried by window messages. Handlers reach the state through With, which
// passes it to a lambda together with the window style. State changes made by messages or by the
// user go through SetStateLocked, which collects what really changed; Report then notifies the
// parent once the lambda has returned. That order matters because the parent may send messages
// back from its handler. Clicks and activation share UserPick, and the layout uses one fixed row
// height.
constexpr int kItemHeight = 16;
// The state bits a caller can set. Insert and SetStateLocked drop others from the caller's mask.
constexpr UINT kStateBits = LVIS_FOCUSED | LVIS_SELECTED | LVIS_CUT | LVIS_DROPHILITED | LVIS_OVERLAYMASK |
                            LVIS_STATEIMAGEMASK;
// A marker, not an address: it must be compared before a text pointer is read. Insert and SetItem
// store an empty text for it.
const LPWSTR kCallbackText = reinterpret_cast<LPWSTR>(static_cast<LONG_PTR>(-1));  // LPSTR_TEXTCALLBACK

struct Column {
  std::u16string text;
  int width = 0;
  int format = LVCFMT_LEFT;
};

// Needs at least one entry in texts, since sorting on insert and searching read texts[0] without a
// check. State and param travel with the row when it moves, so they stay right while its index
// changes.
struct Row {
  std::vector<std::u16string> texts;  // [0] the item, then the sub-items
  UINT state = 0;
  LPARAM param = 0;
  int image = 0;
};

// mark and top are row indexes, not links to rows. Code that inserts, removes or reorders rows
// must adjust them itself.
class ListViewState : public ControlState {
 public:
  std::vector<Column> columns;
  std::vector<Row> rows;
  DWORD exStyle = 0;
  int mark = -1;
  int top = 0;
  int perPage = 1;
  HIMAGELIST images[3] = {};  // LVSIL_NORMAL, LVSIL_SMALL, LVSIL_STATE
  bool Checkboxes() const { return (exStyle & LVS_EX_CHECKBOXES) != 0; }
  void Describe(std::string& out, DWORD) const override {
    if (exStyle != 0) {
      char hex[16];
      std::snprintf(hex, sizeof(hex), "0x%X", static_cast<unsigned>(exStyle));
      out += std::string(" exstyle=") + hex;
    }
    if (!columns.empty()) {
      out += " columns=[";
      for (size_t i = 0; i < columns.size(); ++i)
        out += (i ? "," : "") + Quote(columns[i].text) + "(" + std::to_string(columns[i].width) + ")";
      out += "]";
    }
    out += " items=[";
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) out += ",";
      std::u16string line;
      for (size_t t = 0; t < rows[i].texts.size(); ++t) line += (t ? u" | " : u"") + rows[i].texts[t];
      out += Quote(line);
    }
    out += "] sel=[";
    bool first = true;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!(rows[i].state & LVIS_SELECTED)) continue;
      out += (first ? "" : ",") + std::to_string(i);
      first = false;
    }
    out += "] mark=" + std::to_string(mark);
    if (Checkboxes()) {
      out += " checked=[";
      bool firstChecked = true;
      for (size_t i = 0; i < rows.size(); ++i) {
        // State image 2 is the ticked box and 1 the empty one; 0 means that the row has not been
        // given a box.
        if ((rows[i].state & LVIS_STATEIMAGEMASK) != INDEXTOSTATEIMAGEMASK(2)) continue;
        out += (firstChecked ? "" : ",") + std::to_string(i);
        firstChecked = false;
      }
      out += "]";
    }
  }
  // Rows of a list with check boxes start with an empty box.
  void GiveBoxes() {
    // Touches just the rows whose state image is 0, so running it again after an insert or a style
    // change does not clear a ticked box.
    if (!Checkboxes()) return;
    for (auto& row : rows)
      if ((row.state & LVIS_STATEIMAGEMASK) == 0) row.state |= INDEXTOSTATEIMAGEMASK(1);
  }
  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(rows.size()); }
  // Moves by the smallest step: with 5 rows per page and top 0, row 7 gives top 3 and becomes the
  // last visible one. The clamp comes last so that the page does not run past the final row; with
  // 9 rows the highest top is 4.
  void Show(int index) {
    if (index < 0) return;
    if (index < top) top = index;
    if (index >= top + perPage) top = index - perPage + 1;
    top = std::clamp(top, 0, std::max(0, static_cast<int>(rows.size()) - perPage));
  }
};

// Holds copies rather than a reference to the row, because rows may be moved or deleted by a
// parent's handler before the later changes are reported.
struct Change {
  int item;
  UINT oldState;
  UINT newState;
  LPARAM param;
};

// The return type follows the lambda, so callers can fetch a number, a bool or a whole vector of
// rows. Results that must outlive the call have to be copied out, as references into the state are
// good just while fn runs.
template <class F>
auto With(HWND hwnd, F&& fn) {
  using R = decltype(fn(std::declval<ListViewState&>(), DWORD{}));
  // If fn does not run, the caller gets this zero value: 0, false or an empty vector.
  R result{};
  const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  WithControl<ListViewState>(hwnd, [&](ListViewState& s) { result = fn(s, style); });
  return result;
}

// Sets state bits of one item (-1: all) and returns the changes to report.
std::vector<Change> SetStateLocked(ListViewState& s, DWORD style, int item, UINT state, UINT mask) {
  // Filled in row order, not with the requested item first. Rows whose bits end up the same add
  // nothing, so setting a state twice is reported once.
  std::vector<Change> changes;
  auto apply = [&](int i, UINT value, UINT bits) {
    Row& row = s.rows[static_cast<size_t>(i)];
    const UINT old = row.state;
    // Replaces the bits named in the mask and keeps the rest. Selecting a focused row with a mask
    // of LVIS_SELECTED leaves the focus bit alone.
    row.state = (row.state & ~bits) | (value & bits);
    if (row.state != old) changes.push_back(Change{i, old, row.state, row.param});
  };
  mask &= kStateBits;
  for (int i = 0; i < static_cast<int>(s.rows.size()); ++i) {
    if (item == -1 || i == item) {
      apply(i, state, mask);
    } else {
      // One item holds the focus; a single-selection list holds one selection.
      if ((mask & state & LVIS_FOCUSED)) apply(i, 0, LVIS_FOCUSED);
      // In a single-selection list, selecting row 5 while row 2 is selected records two changes:
      // row 2 losing the bit, then row 5 gaining it. Without LVS_SINGLESEL row 2 stays selected.
      if ((style & LVS_SINGLESEL) && (mask & state & LVIS_SELECTED)) apply(i, 0, LVIS_SELECTED);
    }
  }
  // The mark follows a selection of one item. Clearing a selection or changing the whole list with
  // -1 leaves it alone.
  if (item >= 0 && (mask & state & LVIS_SELECTED)) s.mark = item;
  return changes;
}

// Must be called after With has returned, since the parent's handler may query or change the list.
// An empty vector sends nothing, so callers can pass it on after a failure too.
void Report(HWND hwnd, const std::vector<Change>& changes) {
  for (const Change& change : changes) {
    NMLISTVIEW nm{};
    nm.iItem = change.item;
    nm.uNewState = change.newState;
    nm.uOldState = change.oldState;
    nm.uChanged = LVIF_STATE;
    nm.lParam = change.param;
    NotifyParent(hwnd, &nm.hdr, LVN_ITEMCHANGED);
  }
}

int Insert(ListViewState& s, DWORD style, const LVITEMW& item) {
  // An insert makes a whole row, so a sub-item number is refused; the texts of sub-items are set
  // later through SetItem.
  if (item.iSubItem != 0) return -1;
  Row row;
  // One text per column, and one even when there are no columns yet.
  row.texts.resize(std::max<size_t>(1, s.columns.size()));
  if (item.mask & LVIF_TEXT) row.texts[0] = item.pszText == kCallbackText ? u"" : TextArg(reinterpret_cast<LPARAM>(item.pszText));
  if (item.mask & LVIF_PARAM) row.param = item.lParam;
  if (item.mask & LVIF_STATE) row.state = item.state & item.stateMask & kStateBits;
  if (item.mask & LVIF_IMAGE) row.image = item.iImage;
  // An index past the end appends, and a negative one inserts in front.
  int at = std::clamp(item.iItem, 0, static_cast<int>(s.rows.size()));
  if (style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
    const bool ascending = (style & LVS_SORTASCENDING) != 0;
    at = 0;
    // Finds the first row that must come after the new one. Inserting "B" into "a", "c" in
    // ascending order stops at "c" and gives 1. Equal texts do not stop the search, so a new row
    // lands behind its equals. The requested index plays no part in a sorted list.
    while (at < static_cast<int>(s.rows.size())) {
      const int c = CompareNoCase(s.rows[static_cast<size_t>(at)].texts[0], row.texts[0]);
      if (ascending ? c > 0 : c < 0) break;
      ++at;
    }
  }
  s.rows.insert(s.rows.begin() + at, std::move(row));
  // Keeps the mark on the row it was on: a mark of 3 becomes 4 when a row goes in at 3 or before.
  if (s.mark >= at) ++s.mark;
  s.GiveBoxes();
  return at;
}

// Leaves LVIF_STATE out: the caller passes state to SetStateLocked, so that the focus and
// selection rules hold and changes are reported.
bool SetItem(ListViewState& s, const LVITEMW& item) {
  if (!s.Valid(item.iItem) || item.iSubItem < 0) return false;
  Row& row = s.rows[static_cast<size_t>(item.iItem)];
  if (item.mask & LVIF_TEXT) {
    if (static_cast<size_t>(item.iSubItem) >= row.texts.size()) {
      // A sub-item without a column is refused before the row is touched; one within the columns
      // grows the row to fit.
      if (static_cast<size_t>(item.iSubItem) >= std::max<size_t>(1, s.columns.size())) return false;
      row.texts.resize(static_cast<size_t>(item.iSubItem) + 1);
    }
    row.texts[static_cast<size_t>(item.iSubItem)] =
        item.pszText == kCallbackText ? u"" : TextArg(reinterpret_cast<LPARAM>(item.pszText));
  }
  // Param and image belong to the whole row, so they are ignored when the call names a sub-item.
  if (item.iSubItem == 0) {
    if (item.mask & LVIF_PARAM) row.param = item.lParam;
    if (item.mask & LVIF_IMAGE) row.image = item.iImage;
  }
  return true;
}

// Copies a text into the caller's LVITEMW buffer within cchTextMax.
int CopyText(const std::u16string& text, LVITEMW& item) {
  // Without a buffer the query still succeeds for the other fields; the text is just not copied.
  if (item.pszText == nullptr || item.cchTextMax <= 0) return 0;
  return CopyOut(text, item.pszText, item.cchTextMax);
}

bool GetItem(const ListViewState& s, LVITEMW& item) {
  if (!s.Valid(item.iItem) || item.iSubItem < 0) return false;
  const Row& row = s.rows[static_cast<size_t>(item.iItem)];
  if (item.mask & LVIF_TEXT) {
    const size_t sub = static_cast<size_t>(item.iSubItem);
    // A sub-item the row has no text for reads as empty rather than as an error.
    CopyText(sub < row.texts.size() ? row.texts[sub] : std::u16string(), item);
  }
  if (item.mask & LVIF_PARAM) item.lParam = row.param;
  // Filtered by the caller's stateMask, so a mask of 0 yields 0 whatever the row's state.
  if (item.mask & LVIF_STATE) item.state = row.state & item.stateMask;
  if (item.mask & LVIF_IMAGE) item.iImage = row.image;
  return true;
}

void UpdatePage(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  // The header takes one row's height, and just in report view with headers on. A client area 200
  // high then holds (200 - 16) / 16 = 11 whole rows, against 12 without a header.
  const int header = (style & LVS_NOCOLUMNHEADER) || (style & LVS_TYPEMASK) != LVS_REPORT ? 0 : kItemHeight;
  With(hwnd, [&](ListViewState& s, DWORD) {
    s.perPage = std::max(1, static_cast<int>(client.bottom - client.top - header) / kItemHeight);
    // Showing the row already on top lets the clamp in Show act on the new page size. With 10 rows
    // and top 8, a page that grows to 5 rows pulls top back to 5.
    s.Show(s.top);
    return 0;
  });
}

// The user clicks (activate: opens) an item.
LRESULT UserPick(HWND hwnd, int item, bool activate) {
  std::vector<Change> changes;
  LPARAM param = 0;
  const bool ok = With(hwnd, [&](ListViewState& s, DWORD style) {
    if (!s.Valid(item)) return false;
    if (style & LVS_SINGLESEL) {
      changes = SetStateLocked(s, style, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    } else {
      // A plain click selects the item alone.
      changes = SetStateLocked(s, style, -1, 0, LVIS_SELECTED);
      auto more = SetStateLocked(s, style, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      changes.insert(changes.end(), more.begin(), more.end());
    }
    s.mark = item;
    s.Show(item);
    // Copied now because the parent's handlers below may delete the row before its click is sent.
    param = s.rows[static_cast<size_t>(item)].param;
    return true;
  });
  if (!ok) return FALSE;
  // State changes go out before the click, and the click before the activation, so a click handler
  // already sees the new selection.
  Report(hwnd, changes);
  NMITEMACTIVATE click{};
  click.iItem = item;
  click.lParam = param;
  NotifyParent(hwnd, &click.hdr, NM_CLICK);
  if (activate) {
    NMITEMACTIVATE nm{};
    nm.iItem = item;
    nm.lParam = param;
    NotifyParent(hwnd, &nm.hdr, LVN_ITEMACTIVATE);
  }
  return TRUE;
}

}  // namespace

LRESULT ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const int index = static_cast<int>(static_cast<LONG_PTR>(wParam));
  switch (msg) {
    case WM_NCCREATE:
      SetControl(hwnd, std::make_unique<ListViewState>());
      break;
    case WM_SIZE:
      UpdatePage(hwnd);
      return 0;
    case LVM_INSERTCOLUMNW: {
      if (lParam == 0) return -1;
      const LVCOLUMNW& column = *reinterpret_cast<const LVCOLUMNW*>(lParam);
      return With(hwnd, [&](ListViewState& s, DWORD) -> LRESULT {
        Column c;
        if (column.mask & LVCF_TEXT) c.text = TextArg(reinterpret_cast<LPARAM>(column.pszText));
        if (column.mask & LVCF_WIDTH) c.width = column.cx;
        if (column.mask & LVCF_FMT) c.format = column.fmt;
        // A column index outside the range goes to the nearest end instead of failing.
        const int at = std::clamp(index, 0, static_cast<int>(s.columns.size()));
        s.columns.insert(s.columns.begin() + at, std::move(c));
        for (auto& row : s.rows)
          if (row.texts.size() < s.columns.size()) row.texts.resize(s.columns.size());
        return at;
      });
    }
    case LVM_DELETECOLUMN:
      return With(hwnd, [&](ListViewState& s, DWORD) -> LRESULT {
        if (index < 0 || index >= static_cast<int>(s.columns.size())) return FALSE;
        s.columns.erase(s.columns.begin() + index);
        // Rows lose the text of the deleted column too, which keeps later sub-items under their
        // columns. The last remaining text is kept, since a row needs texts[0] even without
        // columns.
        for (auto& row : s.rows)
          if (static_cast<size_t>(index) < row.texts.size() && row.texts.size() > 1)
            row.texts.erase(row.texts.begin() + index);
        return TRUE;
      });
    case LVM_SETCOLUMNW:
    case LVM_GETCOLUMNW: {
      if (lParam == 0) return FALSE;
      auto& column = *reinterpret_cast<LVCOLUMNW*>(lParam);
      return With(hwnd, [&](ListViewState& s, DWORD) -> LRESULT {
        if (index < 0 || index >= static_cast<int>(s.columns.size())) return FALSE;
        Column& c = s.columns[static_cast<size_t>(index)];
        if (msg == LVM_SETCOLUMNW) {
          if (column.mask & LVCF_TEXT) c.text = TextArg(reinterpret_cast<LPARAM>(column.pszText));
          if (column.mask & LVCF_WIDTH) c.width = column.cx;
          if (column.mask & LVCF_FMT) c.format = column.fmt;
        } else {
          if ((column.mask & LVCF_TEXT) && column.pszText != nullptr && column.cchTextMax > 0)
            CopyOut(c.text, column.pszText, column.cchTextMax);
          if (column.mask & LVCF_WIDTH) column.cx = c.width;
          if (column.mask & LVCF_FMT) column.fmt = c.format;
          if (column.mask & LVCF_SUBITEM) column.iSubItem = index;
        }
        return TRUE;
      });
    }
    case LVM_GETCOLUMNWIDTH:
      return With(hwnd, [&](ListViewState& s, DWORD) -> LRESULT {
        return index >= 0 && index < static_cast<int>(s.columns.size()) ? s.columns[static_cast<size_t>(index)].width : 0;
      });
    case LVM_SETCOLUMNWIDTH: {
      RECT client{};
      GetClientRect(hwnd, &client);
      return With(hwnd, [&](ListViewState& s, DWORD) -> LRESULT {
        if (index < 0 || index >= static_cast<int>(s.columns.size())) return FALSE;
        // The width sits in the low 16 bits and must be read as signed: 0xFFFF is -1, not 65535.
        // Negative values, which ask for automatic sizing, give the column the full client width.
        const int width = static_cast<int>(static_cast<short>(LOWORD(lParam)));
        s.columns[static_cast<size_t>(index)].width = width >= 0 ? width : static_cast<int>(client.right);
        return TRUE;
      });
    }
    case LVM_INSERTITEMW: {
      if (lParam == 0) return -1;
      const LVITEMW item = *reinterpret_cast<const LVITEMW*>(lParam);
      return With(hwnd, [&](ListViewState& s, DWORD style) -> LRESULT { return Insert(s, style, item); });
    }
    case LVM_SETITEMW:
    case LVM_SETITEMTEXTW: {
      if (lParam == 0) return FALSE;
      LVITEMW item = *reinterpret_cast<const LVITEMW*>(lParam);
      if (msg == LVM_SETITEMTEXTW) {
        // For this message the row comes in wParam and just the text is set, so the caller's iItem
        // and mask are replaced in a local copy. The sub-item and the text pointer are kept from
        // the caller.
        item.iItem = index;
        item.mask = LVIF_TEXT;
      }
      std::vector<Change> changes;
      const bool ok = With(hwnd, [&](ListViewState& s, DWORD style) {
        if (!SetItem(s, item)) return false;
        // State is applied after SetItem has accepted the item, so a refused call changes no
        // state. It belongs to the row, hence the test for sub-item 0.
        if (msg == LVM_SETITEMW && (item.mask & LVIF_STATE) && item.iSubItem == 0)
          changes = SetStateLocked(s, style, item.iItem, item.state, item.stateMask);
        return true;
      });
      Report(hwnd, changes);
      return ok ? TRUE : FALSE;
    }
    case LVM_GETITEMW: {
      if (lParam == 0) return FALSE;
      auto& item = *reinterpret_cast<LVITEMW*>(lParam);
      return With(hwnd, [&](ListViewState& s, DWORD) { return GetItem(s, item) ? TRUE : FALSE; });
    }
    case LVM_GETITEMTEXTW: {
      if (lParam == 0) return 0;
      auto& item = *reinterpret_cast<LVITEMW*>(lParam);
      return With(hwnd, [&](ListViewState& s, DWORD) -> LRESULT {
        if (!s.Valid(index) || item.iSubItem < 0) return 0;
        const Row& row = s.rows[static_cast<size_t>(index)];
        const size_t sub = static_cast<size_t>(item.iSubItem);
        return CopyText(sub < row.texts.size() ? row.texts[sub] : std::u16string(), item);
      });
    }
    case LVM_DELETEITEM: {
      LPARAM param = 0;
      const bool ok = With(hwnd, [&](ListViewState& s, DWORD) {
        if (!s.Valid(index)) return false;
        // Read in a first step of its own, because the parent must be told while the row still
        // exists and outside the lambda.
        param = s.rows[static_cast<size_t>(index)].param;
        return true;
      });
      if (!ok) return FALSE;
      NMLISTVIEW nm{};
      nm.iItem = index;
      nm.lParam = param;
      NotifyParent(hwnd, &nm.hdr, LVN_DELETEITEM);
      With(hwnd, [&](ListViewState& s, DWORD) {
        // Checked again because the parent's handler has run since the first check and may have
        // removed rows.
        if (!s.Valid(index)) return 0;
        s.rows.erase(s.rows.begin() + index);
        // A mark on the deleted row is dropped, and one below it moves up: deleting row 2 turns a
        // mark of 5 into 4.
        if (s.mark == index) s.mark = -1;
        if (s.mark > index) --s.mark;
        s.Show(s.top);
        return 0;
      });
      return TRUE;
    }
    case LVM_DELETEALLITEMS: {
      // One notification with item -1 stands for the whole list. It is sent before the rows are
      // cleared, so a handler can still read their params, for example to free what they point to.
      NMLISTVIEW nm{};
      nm.iItem = -1;
      NotifyParent(hwnd, &nm.hdr, LVN_DELETEALLITEMS);
      With(hwnd, [&](ListViewState& s, DWORD) {
        s.rows.clear();
        s.mark = -1;
        s.top = 0;
        return 0;
      });
      return TRUE;
    }
    case LVM_GETITEMCOUNT:
      return With(hwnd, [&](ListViewState& s, DWORD) { return static_cast<LRESULT>(s.rows.size()); });
    case LVM_SETITEMCOUNT:
      // Accepted without effect: the rows come from inserts, and this message creates none.
      return TRUE;
    case LVM_SETITEMSTATE: {
      if (lParam == 0) return FALSE;
      const LVITEMW item = *reinterpret_cast<const LVITEMW*>(lParam);
      std::vector<Change> changes;
      const bool ok = With(hwnd, [&](ListViewState& s, DWORD style) {
        // -1 addresses the whole list, so it passes while other invalid indexes are refused.
        if (index != -1 && !s.Valid(index)) return false;
        changes = SetStateLocked(s, style, index, item.state, item.stateMask);
        return true;
      });
      Report(hwnd, changes);
      return ok ? TRUE : FALSE;
    }
    case LVM_GETITEMSTATE:
      return With(hwnd, [&](ListViewState& s, DWORD) -> LRESULT {
        return s.Valid(index) ? (s.rows[static_cast<size_t>(index)].state & static_cast<UINT>(lParam)) : 0;
      });
    case LVM_GETNEXTITEM:
      return With(hwnd, [&](ListViewState& s, DWORD) -> LRESULT {
        const UINT flags = LOWORD(lParam);
        // These flags have the same values as the matching LVIS bits, so they can be tested
        // against a row's state directly. A row must have all the requested bits; with none
        // requested, the next row matches.
        const UINT want = flags & (LVNI_SELECTED | LVNI_FOCUSED | LVNI_CUT | LVNI_DROPHILITED);
        // The search starts after index, so passing the last result back walks the list. -1 starts
        // at row 0.
        for (int i = index < 0 ? 0 : index + 1; i < static_cast<int>(s.rows.size()); ++i)
          if ((s.rows[static_cast<size_t>(i)].state & want) == want) return i;
        return -1;
      });
    case LVM_GETSELECTIONMARK:
      return With(hwnd, [&](ListViewState& s, DWORD) { return static_cast<LRESULT>(s.mark); });
    case LVM_SETSELECTIONMARK:
      return With(hwnd, [&](ListViewState& s, DWORD) {
        const int old = s.mark;
        // An index outside the rows is stored as -1, no mark, and the previous mark is returned
        // either way.
        s.mark = static_cast<int>(lParam) >= -1 && static_cast<int>(lParam) < static_cast<int>(s.rows.size())
                     ? static_cast<int>(lParam)
                     : -1;
        return static_cast<LRESULT>(old);
      });
    case LVM_GETSELECTEDCOUNT:
      return With(hwnd, [&](ListViewState& s, DWORD) {
        return static_cast<LRESULT>(std::count_if(s.rows.begin(), s.rows.end(),
                                                  [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; }));
      });
    case LVM_SETEXTENDEDLISTVIEWSTYLE:
      return With(hwnd, [&](ListViewState& s, DWORD) {
        const DWORD old = s.exStyle;
        // A mask of 0 means that lParam replaces the whole style; otherwise just the masked bits
        // change.
        const DWORD mask = wParam == 0 ? 0xFFFFFFFFu : static_cast<DWORD>(wParam);
        s.exStyle = (s.exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
        // Needed when this call turns check boxes on, as existing rows have no box yet.
        s.GiveBoxes();
        return static_cast<LRESULT>(old);
      });
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return With(hwnd, [&](ListViewState& s, DWORD) { return static_cast<LRESULT>(s.exStyle); });
    case LVM_ENSUREVISIBLE:
      return With(hwnd, [&](ListViewState& s, DWORD) -> LRESULT {
        if (!s.Valid(index)) return FALSE;
        s.Show(index);
        return TRUE;
      });
    case LVM_GETTOPINDEX:
      return With(hwnd, [&](ListViewState& s, DWORD) { return static_cast<LRESULT>(s.top); });
    case LVM_GETCOUNTPERPAGE:
      return With(hwnd, [&](ListViewState& s, DWORD) { return static_cast<LRESULT>(s.perPage); });
    case LVM_SCROLL:
      return With(hwnd, [&](ListViewState& s, DWORD) -> LRESULT {
        // The distance is turned into whole rows by a division that drops the remainder: 40 moves
        // 2 rows, and less than 16 moves none.
        s.top += static_cast<int>(lParam) / kItemHeight;
        s.Show(s.top);
        return TRUE;
      });
    case LVM_GETITEMRECT: {
      if (lParam == 0) return FALSE;
      RECT client{};
      GetClientRect(hwnd, &client);
      auto* rect = reinterpret_cast<RECT*>(lParam);
      return With(hwnd, [&](ListViewState& s, DWORD) -> LRESULT {
        if (!s.Valid(index)) return FALSE;
        // Counted from the top row, so rows above it get negative positions. With top 2, row 5
        // spans 48 to 64.
        const LONG y = (index - s.top) * kItemHeight;
        *rect = RECT{0, y, client.right, y + kItemHeight};
        return TRUE;
      });
    }
    case LVM_FINDITEMW: {
      if (lParam == 0) return -1;
      const LVFINDINFOW info = *reinterpret_cast<const LVFINDINFOW*>(lParam);
      const std::u16string text = TextArg(reinterpret_cast<LPARAM>(info.psz));
      return With(hwnd, [&](ListViewState& s, DWORD) -> LRESULT {
        const int n = static_cast<int>(s.rows.size());
        // Starts behind index, so -1 starts at row 0. Counting steps ends a wrapped search after
        // one round: with 5 rows and index 3 the order is 4, 0, 1, 2, 3. Without LVFI_WRAP it ends
        // at the last row.
        for (int step = 0, i = index + 1; step < n; ++step, ++i) {
          if (i >= n) {
            if (!(info.flags & LVFI_WRAP)) break;
            i = 0;
          }
          const Row& row = s.rows[static_cast<size_t>(i)];
          // A search by param takes precedence, and the text is then ignored.
          if (info.flags & LVFI_PARAM) {
            if (row.param == info.lParam) return i;
          } else if (info.flags & (LVFI_STRING | LVFI_PARTIAL)) {
            const std::u16string a = Fold(row.texts[0]);
            const std::u16string b = Fold(text);
            // A partial search compares just the start of the row's text, so "ab" finds "abc";
            // otherwise the folded texts must be equal.
            if ((info.flags & LVFI_PARTIAL) ? a.compare(0, b.size(), b) == 0 : a == b) return i;
          }
        }
        return -1;
      });
    }
    case LVM_SORTITEMS: {
      auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
      if (compare == nullptr) return FALSE;
      // The program's compare function runs without the window manager's lock.
      std::vector<Row> rows = With(hwnd, [&](ListViewState& s, DWORD) { return s.rows; });
      // Compare is given the params of two rows, not their indexes or texts. A stable sort keeps
      // rows that compare as equal in their earlier order.
      std::stable_sort(rows.begin(), rows.end(),
                       [&](const Row& a, const Row& b) { return compare(a.param, b.param, static_cast<LPARAM>(wParam)) < 0; });
      With(hwnd, [&](ListViewState& s, DWORD) {
        // Stored just if the row count is unchanged, since rows may have come or gone while the
        // sort ran on its copy.
        if (s.rows.size() == rows.size()) s.rows = std::move(rows);
        // The mark is an index, and after sorting it would point at a different row.
        s.mark = -1;
        return 0;
      });
      return TRUE;
    }
    case LVM_SETIMAGELIST:
    case LVM_GETIMAGELIST:
      return With(hwnd, [&](ListViewState& s, DWORD) -> LRESULT {
        // Bounds the three-entry array. wParam is unsigned, so this one test also catches negative
        // values.
        if (wParam > LVSIL_STATE) return 0;
        HIMAGELIST old = s.images[wParam];
        // Just the handle is stored; the previous one is returned so that the caller can still
        // deal with that image list.
        if (msg == LVM_SETIMAGELIST) s.images[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
        return reinterpret_cast<LRESULT>(old);
      });
    case HR_WM_SCROLLINFO:
      if (wParam != SB_VERT || lParam == 0) return FALSE;
      return With(hwnd, [&](ListViewState& s, DWORD) -> LRESULT {
        auto* info = reinterpret_cast<SCROLLINFO*>(lParam);
        const int count = static_cast<int>(s.rows.size());
        // A bar only when the rows do not all show.
        info->nMin = 0;
        // For 10 rows and 4 per page the range is 0 to 9 with a page of 4, which makes 6 the bar's
        // last position.
        info->nMax = count > s.perPage ? count - 1 : 0;
        info->nPage = count > s.perPage ? static_cast<UINT>(s.perPage) : 0;
        info->nPos = count > s.perPage ? s.top : 0;
        return TRUE;
      });
    case WM_VSCROLL:
      With(hwnd, [&](ListViewState& s, DWORD) {
        switch (LOWORD(wParam)) {
          case SB_LINEUP: --s.top; break;
          case SB_LINEDOWN: ++s.top; break;
          case SB_PAGEUP: s.top -= s.perPage; break;
          case SB_PAGEDOWN: s.top += s.perPage; break;
          case SB_TOP: s.top = 0; break;
          case SB_BOTTOM: s.top = static_cast<int>(s.rows.size()); break;
          case SB_THUMBPOSITION:
          case SB_THUMBTRACK: s.top = static_cast<short>(HIWORD(wParam)); break;
          default: break;
        }
        s.Show(s.top);
        return 0;
      });
      return 0;
    case LVM_SETBKCOLOR:
    case LVM_SETTEXTCOLOR:
    case LVM_SETTEXTBKCOLOR:
    case LVM_REDRAWITEMS:
    case LVM_UPDATE:
      // Answered with success, but no colour is stored and nothing is redrawn.
      return TRUE;
    case HR_WM_USERSELECT:
      return UserPick(hwnd, index, false);
    case HR_WM_USERACTIVATE:
      return UserPick(hwnd, index, true);
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) {
        // Space ticks or clears the focused row's box.
        std::vector<Change> changes;
        With(hwnd, [&](ListViewState& s, DWORD style) {
          if (!s.Checkboxes()) return 0;
          for (size_t i = 0; i < s.rows.size(); ++i) {
            if (!(s.rows[i].state & LVIS_FOCUSED)) continue;
            // Switches between state images 2 and 1. A mask of just the state image bits leaves
            // selection and focus as they were.
            const bool ticked = (s.rows[i].state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
            changes = SetStateLocked(s, style, static_cast<int>(i), INDEXTOSTATEIMAGEMASK(ticked ? 1 : 2),
                                     LVIS_STATEIMAGEMASK);
          }
          return 0;
        });
        Report(hwnd, changes);
        return 0;
      }
      if (wParam == VK_RETURN) {
        const int focused = static_cast<int>(With(hwnd, [&](ListViewState& s, DWORD) -> LRESULT {
          for (size_t i = 0; i < s.rows.size(); ++i)
            if (s.rows[i].state & LVIS_FOCUSED) return static_cast<LRESULT>(i);
          return -1;
        }));
        // Called after the search has returned, because UserPick enters With itself and notifies
        // the parent. Without a focused row, Enter does nothing.
        if (focused >= 0) UserPick(hwnd, focused, true);
      }
      return 0;
    case WM_GETDLGCODE:
      // Asks for the arrow keys alone, so in a dialog Enter and Tab stay with the dialog manager.
      return DLGC_WANTARROWS;
    case WM_SETFOCUS: {
      NMHDR nm{};
      NotifyParent(hwnd, &nm, NM_SETFOCUS);
      return 0;
    }
    case WM_KILLFOCUS: {
      NMHDR nm{};
      NotifyParent(hwnd, &nm, NM_KILLFOCUS);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace host::controls
