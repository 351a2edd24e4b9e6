// Progress bars: a range, a position and a step.
#include <algorithm>

#include "ctl_common.h"

using namespace host::wm;

namespace host::controls {
namespace {

// Answers the PBM_ messages from a range, a position and a step held per window. ProgressProc
// attaches a ProgressState at WM_NCCREATE; later messages reach it through With, which runs a
// lambda on the state and passes its value back as the message result. Changes of position go
// through Move, so the position is clamped again whenever it or the range is set.
class ProgressState : public ControlState {
 public:
  int low = 0;
  int high = 100;
  int pos = 0;
  int step = 10;
  void Describe(std::string& out, DWORD) const override {
    out += " pos=" + std::to_string(pos) + " range=" + std::to_string(low) + ".." + std::to_string(high);
  }
  // Sets the position within the range; returns the old one.
  int Move(int to) {
    const int old = pos;
    // std::clamp needs the lower bound first, so min and max let a reversed range work: with low
    // 100 and high 0, a request for 130 gives 100.
    pos = std::clamp(to, std::min(low, high), std::max(low, high));
    return old;
  }
};

template <class F>
LRESULT With(HWND hwnd, F&& fn) {
  // Stays 0 as the answer if WithControl does not run the lambda.
  LRESULT result = 0;
  WithControl<ProgressState>(hwnd, [&](ProgressState& s) { result = fn(s); });
  return result;
}

}  // namespace

LRESULT ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
      SetControl(hwnd, std::make_unique<ProgressState>());
      break;
    case PBM_SETRANGE:
    case PBM_SETRANGE32:
      return With(hwnd, [&](ProgressState& s) {
        const LRESULT old = MAKELRESULT(static_cast<WORD>(s.low), static_cast<WORD>(s.high));
        if (msg == PBM_SETRANGE) {
          s.low = LOWORD(lParam);
          s.high = HIWORD(lParam);
        } else {
          s.low = static_cast<int>(wParam);
          s.high = static_cast<int>(lParam);
        }
        // The old position may lie outside the new range: 80 becomes 50 when the range shrinks to
        // 0..50.
        s.Move(s.pos);
        return old;
      });
    case PBM_GETRANGE:
      return With(hwnd, [&](ProgressState& s) {
        if (lParam != 0) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{s.low, s.high};
        return static_cast<LRESULT>(wParam ? s.low : s.high);
      });
    case PBM_SETPOS:
      return With(hwnd, [&](ProgressState& s) { return static_cast<LRESULT>(s.Move(static_cast<int>(wParam))); });
    case PBM_DELTAPOS:
      return With(hwnd, [&](ProgressState& s) { return static_cast<LRESULT>(s.Move(s.pos + static_cast<int>(wParam))); });
    case PBM_GETPOS:
      return With(hwnd, [&](ProgressState& s) { return static_cast<LRESULT>(s.pos); });
    case PBM_SETSTEP:
      return With(hwnd, [&](ProgressState& s) {
        const int old = s.step;
        s.step = static_cast<int>(wParam);
        return static_cast<LRESULT>(old);
      });
    case PBM_STEPIT:
      return With(hwnd, [&](ProgressState& s) {
        const int old = s.pos;
        const int span = s.high - s.low;
        // With range 0..100, 95 plus 10 gives 105 and wraps to 5; 5 minus 10 gives -5 and wraps to
        // 95, because adding span makes the remainder non-negative. Landing exactly on 100 stays
        // there, so a full bar can be seen before the next step wraps.
        int next = s.pos + s.step;
        // Past the end the bar starts over from the beginning.
        if (span > 0 && (next > s.high || next < s.low)) next = s.low + ((next - s.low) % span + span) % span;
        s.Move(next);
        return static_cast<LRESULT>(old);
      });
    case PBM_SETBARCOLOR:
    case PBM_SETBKCOLOR:
      return static_cast<LRESULT>(0xFF000000u);  // CLR_DEFAULT
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace host::controls
