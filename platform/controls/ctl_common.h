// Shared parts of the standard controls (internal).
#pragma once

#include <string>
#include <vector>

#include "commctrl.h"
#include "wm_state.h"

namespace host::controls {

// Tells the parent WM_COMMAND(id, code) from `control`.
void NotifyCommand(HWND control, WORD code);
// Sends the parent WM_NOTIFY with `header` filled in from `control`; returns
// the parent's answer.
LRESULT NotifyParent(HWND control, NMHDR* header, UINT code);

// The items of a list box or of a combo box's list.
struct ListItem {
  std::u16string text;
  LPARAM data = 0;
  bool selected = false;  // multiple-selection list boxes
};

class ItemList {
 public:
  std::vector<ListItem> items;

  int Count() const { return static_cast<int>(items.size()); }
  bool Valid(int index) const { return index >= 0 && index < Count(); }
  // Adds in order (sorted lists keep alphabetical order, without case);
  // returns the index.
  int Add(std::u16string text, bool sorted);
  // Inserts at `index` (-1: the end); -1 for a bad index.
  int Insert(int index, std::u16string text);
  // The first item after `start` (wrapping; -1 from the top) whose text starts
  // with `prefix` (exact: equals it), without case; -1 when none.
  int Find(int start, std::u16string_view prefix, bool exact) const;
  // " items=[...]" for the dump.
  void Describe(std::string& out) const;
};

// Compares texts without case (ASCII letters).
int CompareNoCase(std::u16string_view a, std::u16string_view b);
// A caller's text pointer (may be null) as a string, at most `max` units.
std::u16string TextArg(LPARAM text, size_t max = 0x10000);

// The tool-bar messages (TB_...), shared by the tool bar and the shell's menu
// bar. Returns true when `msg` was one of them.
bool HandleToolbarMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

struct ToolButton {
  int command = 0;
  BYTE state = TBSTATE_ENABLED;
  BYTE style = TBSTYLE_BUTTON;
  int image = -1;
  DWORD_PTR data = 0;
  std::u16string text;
  int popup = -1;  // menu bars: index of the popup the key opens
};

class ToolbarState : public host::wm::ControlState {
 public:
  std::vector<ToolButton> buttons;
  HMENU menu = nullptr;    // menu bars: the menu holding the popups
  HWND target = nullptr;   // where commands go (null: the parent)
  void Describe(std::string& out, DWORD style) const override;
};

LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ScrollBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ProgressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TabProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ToolbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK UpDownProc(HWND, UINT, WPARAM, LPARAM);

}  // namespace host::controls
