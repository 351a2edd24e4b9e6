// Tool bars: buttons with commands, state and text. The shell's menu bar is a
// tool bar whose buttons are the soft keys.
#include <algorithm>

#include "ctl_common.h"

using namespace host::wm;

namespace host::controls {
namespace {

// Keeps each tool bar's buttons in a ToolbarState attached to its window and answers the TB_
// messages from it. ToolbarProc offers a message first to HandleToolbarMessage, then deals with
// creation and key presses itself, and passes what is left to DefWindowProcW. Access to the
// buttons goes through With, which finds the state and runs a callback under the window manager's
// lock. The lock is a plain std::mutex, so a callback must not send messages or call With again. A
// window that has no ToolbarState yields 0.
template <class F>
LRESULT With(HWND hwnd, F&& fn) {
  LRESULT result = 0;
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindLocked(hwnd);
  auto* state = window && window->control ? dynamic_cast<ToolbarState*>(window->control.get()) : nullptr;
  if (state != nullptr) result = fn(*state);
  return result;
}

// Gives the first button with this command, so a duplicate further right is not reached. -1 means
// no match, and callers must test for it before they index.
int IndexOfCommand(const ToolbarState& s, WPARAM command) {
  for (size_t i = 0; i < s.buttons.size(); ++i)
    if (s.buttons[i].command == static_cast<int>(command)) return static_cast<int>(i);
  return -1;
}

// Sets or clears one state bit of the button with `command`.
LRESULT SetBit(HWND hwnd, WPARAM command, BYTE bit, bool on) {
  // Lookup and change happen in one callback, so the index cannot go stale between them. Other
  // state bits are kept: clearing 0x04 in 0x05 leaves 0x01.
  return With(hwnd, [&](ToolbarState& s) -> LRESULT {
    const int i = IndexOfCommand(s, command);
    if (i < 0) return FALSE;
    BYTE& state = s.buttons[static_cast<size_t>(i)].state;
    state = on ? static_cast<BYTE>(state | bit) : static_cast<BYTE>(state & ~bit);
    return TRUE;
  });
}

LRESULT HasBit(HWND hwnd, WPARAM command, BYTE bit) {
  return With(hwnd, [&](ToolbarState& s) -> LRESULT {
    // An unknown command answers FALSE, the same as a button whose bit is clear.
    const int i = IndexOfCommand(s, command);
    return i >= 0 && (s.buttons[static_cast<size_t>(i)].state & bit) ? TRUE : FALSE;
  });
}

ToolButton FromTbButton(const TBBUTTON& b) {
  ToolButton button;
  button.command = b.idCommand;
  button.state = b.fsState;
  button.style = b.fsStyle;
  button.image = b.iBitmap;
  button.data = b.dwData;
  // A value that fits in 16 bits is not a pointer and must not be read as one; such a button keeps
  // an empty text. 0x00012340 >> 16 is 1, so that value is taken as a string address.
  if (b.iString != 0 && (static_cast<ULONG_PTR>(b.iString) >> 16) != 0)
    button.text = TextArg(static_cast<LPARAM>(b.iString), 256);
  return button;
}

}  // namespace

// Appends the buttons in order. The enabled bit is reported by its absence, as "disabled", while
// the other bits are named when set, so an ordinary enabled button shows just its text and
// command.
void ToolbarState::Describe(std::string& out, DWORD) const {
  out += " keys=[";
  for (size_t i = 0; i < buttons.size(); ++i) {
    const ToolButton& b = buttons[i];
    if (i > 0) out += ",";
    out += Quote(b.text) + "(" + std::to_string(b.command);
    if (!(b.state & TBSTATE_ENABLED)) out += " disabled";
    if (b.state & TBSTATE_HIDDEN) out += " hidden";
    if (b.state & TBSTATE_CHECKED) out += " checked";
    if (b.state & TBSTATE_INDETERMINATE) out += " indeterminate";
    if (b.popup >= 0) out += " menu";
    out += ")";
  }
  out += "]";
}

// Returns true when the message is one of the tool bar's own, with the answer in *result. On false
// *result is untouched and the caller goes on with the message.
bool HandleToolbarMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (msg) {
    case TB_ENABLEBUTTON:
      *result = SetBit(hwnd, wParam, TBSTATE_ENABLED, LOWORD(lParam) != 0);
      return true;
    case TB_CHECKBUTTON:
      *result = SetBit(hwnd, wParam, TBSTATE_CHECKED, LOWORD(lParam) != 0);
      return true;
    case TB_PRESSBUTTON:
      *result = SetBit(hwnd, wParam, TBSTATE_PRESSED, LOWORD(lParam) != 0);
      return true;
    case TB_HIDEBUTTON:
      *result = SetBit(hwnd, wParam, TBSTATE_HIDDEN, LOWORD(lParam) != 0);
      return true;
    case TB_INDETERMINATE:
      *result = SetBit(hwnd, wParam, TBSTATE_INDETERMINATE, LOWORD(lParam) != 0);
      return true;
    case TB_ISBUTTONENABLED:
      *result = HasBit(hwnd, wParam, TBSTATE_ENABLED);
      return true;
    case TB_ISBUTTONCHECKED:
      *result = HasBit(hwnd, wParam, TBSTATE_CHECKED);
      return true;
    case TB_ISBUTTONPRESSED:
      *result = HasBit(hwnd, wParam, TBSTATE_PRESSED);
      return true;
    case TB_ISBUTTONHIDDEN:
      *result = HasBit(hwnd, wParam, TBSTATE_HIDDEN);
      return true;
    case TB_ISBUTTONINDETERMINATE:
      *result = HasBit(hwnd, wParam, TBSTATE_INDETERMINATE);
      return true;
    // Replaces the whole state byte, unlike the messages above that change one bit. A caller that
    // wants to keep the other bits has to include them.
    case TB_SETSTATE:
      *result = With(hwnd, [&](ToolbarState& s) -> LRESULT {
        const int i = IndexOfCommand(s, wParam);
        if (i < 0) return FALSE;
        s.buttons[static_cast<size_t>(i)].state = static_cast<BYTE>(LOWORD(lParam));
        return TRUE;
      });
      return true;
    case TB_GETSTATE:
      *result = With(hwnd, [&](ToolbarState& s) -> LRESULT {
        const int i = IndexOfCommand(s, wParam);
        // -1 sets an unknown command apart from a button whose state is 0.
        return i < 0 ? -1 : s.buttons[static_cast<size_t>(i)].state;
      });
      return true;
    case TB_BUTTONCOUNT:
      *result = With(hwnd, [&](ToolbarState& s) { return static_cast<LRESULT>(s.buttons.size()); });
      return true;
    case TB_COMMANDTOINDEX:
      *result = With(hwnd, [&](ToolbarState& s) { return static_cast<LRESULT>(IndexOfCommand(s, wParam)); });
      return true;
    case TB_GETBUTTON:
      *result = With(hwnd, [&](ToolbarState& s) -> LRESULT {
        // Here wParam is an index, not a command. It is unsigned, so one comparison covers the
        // whole range check.
        if (wParam >= s.buttons.size() || lParam == 0) return FALSE;
        const ToolButton& b = s.buttons[wParam];
        // Zeroed first, so iString goes back as 0; the text is read with TB_GETBUTTONTEXTW or
        // TB_GETBUTTONINFOW.
        TBBUTTON out{};
        out.iBitmap = b.image;
        out.idCommand = b.command;
        out.fsState = b.state;
        out.fsStyle = b.style;
        out.dwData = b.data;
        *reinterpret_cast<TBBUTTON*>(lParam) = out;
        return TRUE;
      });
      return true;
    case TB_DELETEBUTTON:
      *result = With(hwnd, [&](ToolbarState& s) -> LRESULT {
        if (wParam >= s.buttons.size()) return FALSE;
        // Later buttons move down by one, so indexes a caller holds for them change while commands
        // still find them.
        s.buttons.erase(s.buttons.begin() + static_cast<ptrdiff_t>(wParam));
        return TRUE;
      });
      return true;
    case TB_ADDBUTTONSW:
    // For TB_ADDBUTTONSW wParam is the number of buttons in the array; for TB_INSERTBUTTONW it is
    // the position and lParam points at a single button.
    case TB_INSERTBUTTONW: {
      if (lParam == 0) {
        *result = FALSE;
        return true;
      }
      // The caller's structures and strings are converted before With takes the lock, which then
      // covers just the insertion.
      std::vector<ToolButton> added;
      if (msg == TB_ADDBUTTONSW) {
        const auto* buttons = reinterpret_cast<const TBBUTTON*>(lParam);
        // One call adds at most 256 buttons, and entries beyond that are not read.
        for (WPARAM i = 0; i < wParam && i < 256; ++i) added.push_back(FromTbButton(buttons[i]));
      } else {
        added.push_back(FromTbButton(*reinterpret_cast<const TBBUTTON*>(lParam)));
      }
      *result = With(hwnd, [&](ToolbarState& s) -> LRESULT {
        // A position past the end appends: with 3 buttons and wParam 10, at becomes 3. This keeps
        // the iterator valid for insert.
        const size_t at = msg == TB_ADDBUTTONSW ? s.buttons.size() : std::min<size_t>(wParam, s.buttons.size());
        s.buttons.insert(s.buttons.begin() + static_cast<ptrdiff_t>(at), added.begin(), added.end());
        return TRUE;
      });
      return true;
    }
    case TB_GETBUTTONINFOW:
    case TB_SETBUTTONINFOW: {
      if (lParam == 0) {
        *result = -1;
        return true;
      }
      auto& info = *reinterpret_cast<TBBUTTONINFOW*>(lParam);
      *result = With(hwnd, [&](ToolbarState& s) -> LRESULT {
        // TBIF_BYINDEX makes wParam a position; otherwise it is a command. A position comes
        // straight from the caller, hence the check against both ends below.
        const int i = (info.dwMask & TBIF_BYINDEX) ? static_cast<int>(wParam) : IndexOfCommand(s, wParam);
        // The two messages report failure differently: the getter needs -1 because 0 is a valid
        // index, and the setter returns FALSE.
        if (i < 0 || i >= static_cast<int>(s.buttons.size())) return msg == TB_GETBUTTONINFOW ? -1 : FALSE;
        ToolButton& b = s.buttons[static_cast<size_t>(i)];
        if (msg == TB_SETBUTTONINFOW) {
          if (info.dwMask & TBIF_STATE) b.state = info.fsState;
          if (info.dwMask & TBIF_STYLE) b.style = info.fsStyle;
          // Later lookups must use the new command once this is set.
          if (info.dwMask & TBIF_COMMAND) b.command = info.idCommand;
          if (info.dwMask & TBIF_IMAGE) b.image = info.iImage;
          if (info.dwMask & TBIF_LPARAM) b.data = info.lParam;
          if (info.dwMask & TBIF_TEXT) b.text = TextArg(reinterpret_cast<LPARAM>(info.pszText), 256);
          return TRUE;
        }
        // The same mask selects what is returned; fields not asked for keep the caller's values.
        if (info.dwMask & TBIF_STATE) info.fsState = b.state;
        if (info.dwMask & TBIF_STYLE) info.fsStyle = b.style;
        if (info.dwMask & TBIF_COMMAND) info.idCommand = b.command;
        if (info.dwMask & TBIF_IMAGE) info.iImage = b.image;
        if (info.dwMask & TBIF_LPARAM) info.lParam = b.data;
        // Text needs a buffer and a positive size from the caller. Without them the other fields
        // are still filled in.
        if ((info.dwMask & TBIF_TEXT) && info.pszText != nullptr && info.cchText > 0)
          CopyOut(b.text, info.pszText, info.cchText);
        return i;
      });
      return true;
    }
    case TB_GETBUTTONTEXTW:
      *result = With(hwnd, [&](ToolbarState& s) -> LRESULT {
        const int i = IndexOfCommand(s, wParam);
        if (i < 0) return -1;
        const std::u16string& text = s.buttons[static_cast<size_t>(i)].text;
        // A null lParam asks for the length alone. Otherwise the buffer must hold the text plus a
        // terminator, as the message carries no size: a text of 4 units needs room for 5.
        if (lParam != 0) {
          auto* out = reinterpret_cast<LPWSTR>(lParam);
          std::copy(text.begin(), text.end(), out);
          out[text.size()] = u'\0';
        }
        return static_cast<LRESULT>(text.size());
      });
      return true;
    default:
      return false;
  }
}

LRESULT ToolbarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (HandleToolbarMessage(hwnd, msg, wParam, lParam, &result)) return result;
  switch (msg) {
    case WM_NCCREATE:
      // The state is attached at the first step of creation, so later messages find it. The break
      // lets DefWindowProcW complete WM_NCCREATE.
      SetControl(hwnd, std::make_unique<ToolbarState>());
      break;
    // Presses the button at index wParam. The command is copied out under the lock and sent after
    // With returns, because the parent's handler may send tool bar messages back, and these would
    // block on a lock still held.
    case HR_WM_PRESSKEY: {
      int command = -1;
      With(hwnd, [&](ToolbarState& s) -> LRESULT {
        if (wParam < s.buttons.size()) {
          const ToolButton& b = s.buttons[wParam];
          // A disabled or hidden button leaves command at -1, as an index past the end does, so
          // the press answers FALSE and the parent hears nothing.
          if ((b.state & TBSTATE_ENABLED) && !(b.state & TBSTATE_HIDDEN)) command = b.command;
        }
        return 0;
      });
      if (command < 0) return FALSE;
      SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
      return TRUE;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace host::controls
