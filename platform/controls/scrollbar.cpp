// Scroll bars: a range and a position.
#include <algorithm>

#include "ctl_common.h"

using namespace host::wm;

namespace host::controls {
namespace {

// Keeps a range, a page size and a position per scroll bar window and answers the SBM_ messages
// from them. ScrollBarProc attaches a ScrollState at WM_NCCREATE, and the other messages read or
// change it in lambdas run by WithControl, which leave their answer in a shared result variable.
// Each setter clamps the position before it returns, so the getters can report the stored values
// directly.
class ScrollState : public ControlState {
 public:
  int low = 0;
  int high = 100;
  int pos = 0;
  UINT page = 0;
  void Describe(std::string& out, DWORD) const override {
    out += " pos=" + std::to_string(pos) + " range=" + std::to_string(low) + ".." + std::to_string(high);
    if (page != 0) out += " page=" + std::to_string(page);
  }
  // The highest position the thumb takes with the page.
  int Top() const { return std::max(low, high - std::max(static_cast<int>(page) - 1, 0)); }
};

}  // namespace

LRESULT ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  switch (msg) {
    case WM_NCCREATE:
      SetControl(hwnd, std::make_unique<ScrollState>());
      // Goes on to DefWindowProcW, whose answer lets the window's creation continue.
      break;
    case SBM_SETPOS:
      WithControl<ScrollState>(hwnd, [&](ScrollState& s) {
        result = s.pos;
        s.pos = std::clamp(static_cast<int>(wParam), s.low, std::max(s.low, s.high));
      });
      return result;
    case SBM_GETPOS:
      WithControl<ScrollState>(hwnd, [&](ScrollState& s) { result = s.pos; });
      return result;
    case SBM_SETRANGE:
      WithControl<ScrollState>(hwnd, [&](ScrollState& s) {
        result = s.pos;
        s.low = static_cast<int>(wParam);
        s.high = static_cast<int>(lParam);
        // For a reversed range the upper bound becomes low, so 50..10 puts the position at 50.
        s.pos = std::clamp(s.pos, s.low, std::max(s.low, s.high));
      });
      return result;
    case SBM_GETRANGE:
      WithControl<ScrollState>(hwnd, [&](ScrollState& s) {
        if (wParam != 0) *reinterpret_cast<INT*>(wParam) = s.low;
        if (lParam != 0) *reinterpret_cast<INT*>(lParam) = s.high;
      });
      return 0;
    case SBM_SETSCROLLINFO: {
      const auto* info = reinterpret_cast<const SCROLLINFO*>(lParam);
      if (info == nullptr) return 0;
      WithControl<ScrollState>(hwnd, [&](ScrollState& s) {
        if (info->fMask & SIF_RANGE) {
          s.low = info->nMin;
          s.high = info->nMax;
        }
        if (info->fMask & SIF_PAGE) s.page = info->nPage;
        if (info->fMask & SIF_POS) s.pos = info->nPos;
        // Runs after all the fields are taken, even without SIF_POS, because a new range or page
        // can lower the limit: position 95 drops to 91 when page becomes 10 in 0..100. The answer
        // is the position after clamping, whereas SBM_SETPOS returns the old one.
        s.pos = std::clamp(s.pos, s.low, s.Top());
        result = s.pos;
      });
      return result;
    }
    case SBM_GETSCROLLINFO: {
      auto* info = reinterpret_cast<SCROLLINFO*>(lParam);
      if (info == nullptr) return FALSE;
      WithControl<ScrollState>(hwnd, [&](ScrollState& s) {
        if (info->fMask & SIF_RANGE) {
          info->nMin = s.low;
          info->nMax = s.high;
        }
        if (info->fMask & SIF_PAGE) info->nPage = s.page;
        if (info->fMask & SIF_POS) info->nPos = s.pos;
        // No separate drag position is kept, so the tracking position equals the current one.
        if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s.pos;
        result = TRUE;
      });
      return result;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace host::controls
