// Up-down controls: a position within a range that the arrows step, shown in
// a buddy window's text when the control sets it.
#include <algorithm>

#include "ctl_common.h"

using namespace host::wm;

namespace host::controls {
namespace {

// Holds an up-down control's range, position and buddy, and moves the position by messages, arrow
// keys or simulated presses. UpDownProc attaches the state at WM_NCCREATE and later reaches it
// through With. Setting a position clamps it, while Spin first asks the parent, then steps, and
// afterwards tells the parent. Both end in ShowInBuddy, which copies the position into the buddy's
// text if the style asks for it. The range may be reversed, with low above high, so limits are
// taken by min and max.
class UpDownState : public ControlState {
 public:
  int low = 0;
  int high = 100;
  int pos = 0;
  HWND buddy = nullptr;
  void Describe(std::string& out, DWORD) const override {
    out += " pos=" + std::to_string(pos) + " range=" + std::to_string(low) + ".." + std::to_string(high);
  }
};

// Returns the callback's result, or a zero value (0 or a null handle) when the window has no
// UpDownState. The callback must return something, since R cannot be void; that is why some
// callers return a value nobody uses.
template <class F>
auto With(HWND hwnd, F&& fn) {
  using R = decltype(fn(std::declval<UpDownState&>()));
  R result{};
  WithControl<UpDownState>(hwnd, [&](UpDownState& s) { result = fn(s); });
  return result;
}

// std::clamp needs its lower bound first, so a reversed range is sorted: with low 10 and high 0,
// position 12 becomes 10.
int Clamp(const UpDownState& s, int pos) { return std::clamp(pos, std::min(s.low, s.high), std::max(s.low, s.high)); }

// Writes the position into the buddy's text when the style asks for it.
void ShowInBuddy(HWND hwnd) {
  if (!(GetWindowLongW(hwnd, GWL_STYLE) & UDS_SETBUDDYINT)) return;
  HWND buddy = With(hwnd, [](UpDownState& s) { return s.buddy; });
  if (buddy == nullptr) return;
  const int pos = With(hwnd, [](UpDownState& s) { return s.pos; });
  const std::string digits = std::to_string(pos);
  // Digits and the minus sign are ASCII, so widening each char gives valid UTF-16.
  std::u16string text(digits.begin(), digits.end());
  SetWindowTextW(buddy, text.c_str());
}

// The user presses an arrow `steps` times (negative: down). The parent may
// refuse a step (UDN_DELTAPOS answering non-zero); each step taken is told
// with WM_VSCROLL (WM_HSCROLL for UDS_HORZ).
LRESULT Spin(HWND hwnd, int steps) {
  const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  const int direction = steps < 0 ? -1 : 1;
  for (int i = 0; i < std::abs(steps); ++i) {
    NMUPDOWN nm{};
    nm.iPos = With(hwnd, [](UpDownState& s) { return s.pos; });
    nm.iDelta = direction;
    // A refused step changes nothing and sends no scroll message, but the remaining steps are
    // still offered.
    if (NotifyParent(hwnd, &nm.hdr, UDN_DELTAPOS) != 0) continue;
    const int pos = With(hwnd, [&](UpDownState& s) {
      // iDelta is read back after the notification, so a value the parent wrote there counts. In a
      // reversed range up moves towards high: from 10 in 10..0 it gives 9.
      int next = s.pos + (s.high >= s.low ? nm.iDelta : -nm.iDelta);
      const int lo = std::min(s.low, s.high);
      const int hi = std::max(s.low, s.high);
      // With 0..2 and position 2, a step up gives 3, which becomes 0 with UDS_WRAP and stays 2
      // without.
      if (next > hi) next = (style & UDS_WRAP) ? lo : hi;
      if (next < lo) next = (style & UDS_WRAP) ? hi : lo;
      s.pos = next;
      return next;
    });
    // The buddy is updated before the parent is told, so a handler that reads its text sees the
    // new position.
    ShowInBuddy(hwnd);
    HWND parent = GetParent(hwnd);
    if (parent != nullptr)
      SendMessageW(parent, (style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, pos),
                   reinterpret_cast<LPARAM>(hwnd));
  }
  return TRUE;
}

}  // namespace

LRESULT UpDownProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
      SetControl(hwnd, std::make_unique<UpDownState>());
      break;
    case WM_CREATE:
      if (GetWindowLongW(hwnd, GWL_STYLE) & UDS_AUTOBUDDY) {
        // The window made just before it becomes its buddy.
        HWND previous = GetWindow(hwnd, GW_HWNDPREV);
        With(hwnd, [&](UpDownState& s) { return s.buddy = previous; });
      }
      return 0;
    case UDM_SETRANGE:
      With(hwnd, [&](UpDownState& s) {
        // Each half is a signed 16-bit number, so the cast to short is needed: 0xFFF6 means -10,
        // not 65526.
        s.high = static_cast<short>(LOWORD(lParam));
        s.low = static_cast<short>(HIWORD(lParam));
        return s.pos = Clamp(s, s.pos);
      });
      return 0;
    case UDM_SETRANGE32:
      With(hwnd, [&](UpDownState& s) {
        s.low = static_cast<int>(wParam);
        s.high = static_cast<int>(lParam);
        // Keeps the position inside the new range: 0 becomes 1 when the range is set to 1..3.
        return s.pos = Clamp(s, s.pos);
      });
      return 0;
    case UDM_GETRANGE:
      // Same layout as UDM_SETRANGE, high in the low word; just 16 bits of each limit fit.
      return With(hwnd, [](UpDownState& s) { return static_cast<LRESULT>(MAKELONG(s.high, s.low)); });
    case UDM_GETRANGE32:
      With(hwnd, [&](UpDownState& s) {
        // Either pointer may be null when the caller wants one limit.
        if (wParam != 0) *reinterpret_cast<int*>(wParam) = s.low;
        if (lParam != 0) *reinterpret_cast<int*>(lParam) = s.high;
        return 0;
      });
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      // The 16-bit message uses the low word with its sign; the 32-bit one takes the value as int.
      const int wanted = msg == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam);
      const int old = With(hwnd, [&](UpDownState& s) {
        const int previous = s.pos;
        s.pos = Clamp(s, wanted);
        return previous;
      });
      ShowInBuddy(hwnd);
      return old;
    }
    case UDM_GETPOS:
      return With(hwnd, [](UpDownState& s) { return static_cast<LRESULT>(MAKELONG(s.pos, 0)); });
    case UDM_GETPOS32:
      // The optional flag reports an error, and here reading the position reports none.
      if (lParam != 0) *reinterpret_cast<BOOL*>(lParam) = FALSE;
      return With(hwnd, [](UpDownState& s) { return static_cast<LRESULT>(s.pos); });
    case UDM_SETBUDDY: {
      HWND old = With(hwnd, [&](UpDownState& s) {
        HWND previous = s.buddy;
        s.buddy = reinterpret_cast<HWND>(wParam);
        return previous;
      });
      // A new buddy shows the position at once instead of after the next change.
      ShowInBuddy(hwnd);
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(With(hwnd, [](UpDownState& s) { return s.buddy; }));
    case HR_WM_USERSPIN:
      // The cast through LONG_PTR restores the sign, so a negative count spins down.
      return Spin(hwnd, static_cast<int>(static_cast<LONG_PTR>(wParam)));
    case WM_KEYDOWN:
      if (GetWindowLongW(hwnd, GWL_STYLE) & UDS_ARROWKEYS) {
        // Right counts as up and left as down, whichever way the control lies.
        if (wParam == VK_UP || wParam == VK_RIGHT) return Spin(hwnd, 1);
        if (wParam == VK_DOWN || wParam == VK_LEFT) return Spin(hwnd, -1);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace host::controls
