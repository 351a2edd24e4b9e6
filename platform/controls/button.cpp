// Buttons: push buttons, check boxes, radio buttons and group boxes.
#include "ctl_common.h"

using namespace host::wm;

namespace host::controls {
namespace {

// Implements the button window class. ButtonProc attaches a ButtonState at WM_NCCREATE, and the
// check, pushed and image messages read or change it through WithControl. The kind of button is
// not part of that state: TypeOf reads it from the window style on each use, so BM_SETSTYLE
// changes behaviour at once. BM_CLICK and the release of the space key both go through Click,
// which updates the automatic types, clears the rest of a radio group, and then tells the parent.
class ButtonState : public ControlState {
 public:
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  // Held only as a handle: BM_SETIMAGE gives the previous one back and nothing here frees it, so
  // releasing images stays with the caller.
  HANDLE image = nullptr;
  void Describe(std::string& out, DWORD style) const override {
    switch (style & BS_TYPEMASK) {
      case BS_DEFPUSHBUTTON: out += " default"; break;
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX: out += " checkbox"; break;
      case BS_3STATE:
      case BS_AUTO3STATE: out += " 3state"; break;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: out += " radio"; break;
      case BS_GROUPBOX: out += " groupbox"; break;
      default: break;
    }
    if (check == BST_CHECKED) out += " checked";
    if (check == BST_INDETERMINATE) out += " indeterminate";
    if (pushed) out += " pushed";
    if (image != nullptr) out += " image=" + DescribeImage(image);
  }
};

DWORD TypeOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

bool Checkable(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
         type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

void SetCheck(HWND hwnd, UINT check) {
  WithControl<ButtonState>(hwnd, [&](ButtonState& s) { s.check = check; });
}

UINT GetCheck(HWND hwnd) {
  UINT check = 0;
  WithControl<ButtonState>(hwnd, [&](ButtonState& s) { check = s.check; });
  return check;
}

// Unchecks the other automatic radio buttons of the button's group.
void UncheckGroup(HWND hwnd) {
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return;
  std::vector<HWND> siblings;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    siblings.push_back(child);
  auto it = std::find(siblings.begin(), siblings.end(), hwnd);
  if (it == siblings.end()) return;
  // The search goes back to the nearest sibling with WS_GROUP, or to the first child. With radio
  // buttons A (WS_GROUP), B, C and D (WS_GROUP) and a click on C, start goes from 2 to 0, and the
  // loop below clears A and B and stops at D.
  size_t start = static_cast<size_t>(it - siblings.begin());
  while (start > 0 && !(GetWindowLongW(siblings[start], GWL_STYLE) & WS_GROUP)) --start;
  for (size_t i = start; i < siblings.size(); ++i) {
    // The group's first button usually carries WS_GROUP itself; without i > start the loop would
    // end on it at once.
    if (i > start && (GetWindowLongW(siblings[i], GWL_STYLE) & WS_GROUP)) break;
    if (siblings[i] != hwnd && TypeOf(siblings[i]) == BS_AUTORADIOBUTTON) SetCheck(siblings[i], BST_UNCHECKED);
  }
}

void Click(HWND hwnd) {
  if (!IsWindowEnabled(hwnd)) return;
  switch (TypeOf(hwnd)) {
    case BS_AUTOCHECKBOX:
      SetCheck(hwnd, GetCheck(hwnd) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
      break;
    case BS_AUTO3STATE:
      // Steps 0 (unchecked), 1 (checked), 2 (indeterminate) and back: (2 + 1) % 3 is 0.
      SetCheck(hwnd, (GetCheck(hwnd) + 1) % 3);
      break;
    case BS_AUTORADIOBUTTON:
      SetCheck(hwnd, BST_CHECKED);
      UncheckGroup(hwnd);
      break;
    default:
      break;
  }
  // Sent last, so a parent that asks for BM_GETCHECK in its handler sees the new value. Types such
  // as BS_CHECKBOX get here with their state unchanged and leave the update to the parent.
  NotifyCommand(hwnd, BN_CLICKED);
}

}  // namespace

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
      SetControl(hwnd, std::make_unique<ButtonState>());
      break;
    case BM_GETCHECK:
      return Checkable(TypeOf(hwnd)) ? GetCheck(hwnd) : 0;
    case BM_SETCHECK: {
      const DWORD type = TypeOf(hwnd);
      if (!Checkable(type)) return 0;
      // The mask leaves 0 to 3, and the next two lines fold what the type cannot show. On a
      // BS_AUTOCHECKBOX, wParam 2 is stored as 1 (checked) and 3 as 0 (unchecked).
      UINT check = static_cast<UINT>(wParam) & 3;
      if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) check = BST_CHECKED;
      if (check > BST_INDETERMINATE) check = BST_UNCHECKED;
      SetCheck(hwnd, check);
      return 0;
    }
    case BM_GETSTATE: {
      LRESULT state = 0;
      // The check value fills the low two bits and the flags sit above it: checked, pushed and
      // focused gives 1 | 4 | 8 = 13.
      WithControl<ButtonState>(hwnd, [&](ButtonState& s) { state = s.check | (s.pushed ? BST_PUSHED : 0); });
      if (GetFocus() == hwnd) state |= BST_FOCUS;
      return state;
    }
    case BM_SETSTATE:
      WithControl<ButtonState>(hwnd, [&](ButtonState& s) { s.pushed = wParam != 0; });
      return 0;
    case BM_SETSTYLE: {
      const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
      SetWindowLongW(hwnd, GWL_STYLE, (style & ~static_cast<DWORD>(BS_TYPEMASK)) | (wParam & BS_TYPEMASK));
      return 0;
    }
    case BM_CLICK:
      Click(hwnd);
      return 0;
    case BM_SETIMAGE: {
      HANDLE old = nullptr;
      WithControl<ButtonState>(hwnd, [&](ButtonState& s) {
        old = s.image;
        s.image = reinterpret_cast<HANDLE>(lParam);
      });
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE: {
      HANDLE image = nullptr;
      WithControl<ButtonState>(hwnd, [&](ButtonState& s) { image = s.image; });
      return reinterpret_cast<LRESULT>(image);
    }
    case WM_KEYUP:
      if (wParam == VK_SPACE) Click(hwnd);
      return 0;
    case WM_GETDLGCODE: {
      const DWORD type = TypeOf(hwnd);
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace host::controls
