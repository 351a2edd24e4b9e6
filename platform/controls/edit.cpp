// Edit controls: text with a limit, read-only state, selection, typing, and
// cut, copy and paste through the clipboard.
#include <algorithm>

#include "ctl_common.h"

using namespace host::wm;

namespace host::controls {
namespace {

// Runs edit controls whose text lives in the window, while selection, limit and modified flag live
// in an EditState. Typing, Delete, cut, clear, paste and EM_REPLACESEL all end in
// ReplaceSelection, which applies the limit and reports whether the text changed. Its callers send
// the notifications afterwards, once the lock is free. They also do the read-only check, which
// ReplaceSelection leaves out, so EM_REPLACESEL still works on a read-only field.
constexpr size_t kDefaultLimit = 30000;

class EditState : public ControlState {
 public:
  size_t limit = kDefaultLimit;
  // Offsets in UTF-16 units; equal values mean a plain caret. The two may be in either order or
  // lie past the end of the text, so code that touches the text sorts and clamps them first.
  size_t selStart = 0;
  size_t selEnd = 0;
  bool modified = false;
  WCHAR password = u'*';
  void Describe(std::string& out, DWORD style) const override {
    if (style & ES_READONLY) out += " readonly";
    if (style & ES_PASSWORD) out += " password";
    if (style & ES_NUMBER) out += " number";
    if (limit != kDefaultLimit) out += " limit=" + std::to_string(limit);
  }
  bool HidesText(DWORD style) const override { return (style & ES_PASSWORD) != 0; }
};

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// Replaces the selection with `insert` as far as the limit allows; returns
// whether the text changed and whether the limit cut it.
bool ReplaceSelection(HWND hwnd, std::u16string insert, bool* cut) {
  bool changed = false;
  *cut = false;
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindLocked(hwnd);
  if (!window || !window->control) return false;
  auto* state = dynamic_cast<EditState*>(window->control.get());
  if (state == nullptr) return false;
  // A reference into the window's own text, valid for use only while the lock is held.
  std::u16string& text = window->text;
  const size_t start = std::min({state->selStart, state->selEnd, text.size()});
  const size_t end = std::min(std::max(state->selStart, state->selEnd), text.size());
  // Room is the limit less what remains once the selection is gone. With limit 10, 9 characters
  // and 2 of them selected, 7 remain and 3 fit. The comparison comes first because these are
  // unsigned and a difference below zero would wrap; a text already over the limit gives 0.
  const size_t room = state->limit > text.size() - (end - start) ? state->limit - (text.size() - (end - start)) : 0;
  if (insert.size() > room) {
    insert.resize(room);
    *cut = true;
  }
  // Putting nothing in place of nothing is no change, so an insertion cut down to zero at a plain
  // caret neither sets `modified` nor leads to EN_CHANGE.
  if (end > start || !insert.empty()) {
    text.replace(start, end - start, insert);
    changed = true;
    state->modified = true;
  }
  // The caret ends up behind the inserted text, counted after any cut.
  state->selStart = state->selEnd = start + insert.size();
  return changed;
}

// The selected text (empty when nothing is selected).
std::u16string SelectedText(HWND hwnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindLocked(hwnd);
  auto* state = window && window->control ? dynamic_cast<EditState*>(window->control.get()) : nullptr;
  if (state == nullptr) return {};
  const size_t start = std::min({state->selStart, state->selEnd, window->text.size()});
  const size_t end = std::min(std::max(state->selStart, state->selEnd), window->text.size());
  return window->text.substr(start, end - start);
}

// Puts the selection on the clipboard; a password field gives nothing away.
bool CopySelection(HWND hwnd) {
  if (StyleOf(hwnd) & ES_PASSWORD) return false;
  const std::u16string text = SelectedText(hwnd);
  // An empty selection returns before the clipboard is opened, so what it held survives.
  if (text.empty() || !OpenClipboard(hwnd)) return false;
  EmptyClipboard();
  auto* block = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(WCHAR)));
  if (block != nullptr) {
    // The extra unit is the terminator that c_str() guarantees; ClipboardTextFor stops at it when
    // reading.
    std::char_traits<char16_t>::copy(block, text.c_str(), text.size() + 1);
    // Once SetClipboardData succeeds the block belongs to the clipboard and must not be freed
    // here; only a refused block is.
    if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) LocalFree(block);
  }
  CloseClipboard();
  return block != nullptr;
}

// The clipboard's text, cut at the first line break for a single-line field.
std::u16string ClipboardTextFor(HWND hwnd) {
  std::u16string text;
  if (!OpenClipboard(hwnd)) return text;
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data != nullptr) {
    const auto* chars = static_cast<const WCHAR*>(data);
    // The block's size bounds the loop in case the data has no terminator. The text is copied out
    // before CloseClipboard, after which the handle should no longer be used.
    const size_t max = LocalSize(data) / sizeof(WCHAR);
    for (size_t i = 0; i < max && chars[i] != 0; ++i) text.push_back(chars[i]);
  }
  CloseClipboard();
  if (!(StyleOf(hwnd) & ES_MULTILINE)) {
    // A text of "ab", a line break and "cd" is pasted as "ab".
    const size_t end = text.find_first_of(u"\r\n");
    if (end != std::u16string::npos) text.resize(end);
  }
  return text;
}

// Must be called without S().lock held, since NotifyCommand takes it. EN_UPDATE goes before
// EN_CHANGE.
void TextChanged(HWND hwnd) {
  NotifyCommand(hwnd, EN_UPDATE);
  NotifyCommand(hwnd, EN_CHANGE);
}

void Type(HWND hwnd, WCHAR ch) {
  const DWORD style = StyleOf(hwnd);
  if (style & ES_READONLY) {
    MessageBeep(0);
    return;
  }
  bool cut = false;
  bool changed = false;
  if (ch == VK_BACK) {
    {
      // Backspace at a plain caret selects the character to its left, and ReplaceSelection then
      // removes it; an existing selection is removed as it is. At offset 0 nothing is selected and
      // no change results. The block frees the lock before ReplaceSelection takes it.
      std::lock_guard<std::mutex> guard(S().lock);
      auto window = FindLocked(hwnd);
      auto* state = window && window->control ? dynamic_cast<EditState*>(window->control.get()) : nullptr;
      if (state == nullptr) return;
      if (state->selStart == state->selEnd && state->selStart > 0) --state->selStart;
    }
    changed = ReplaceSelection(hwnd, u"", &cut);
  } else {
    if (ch == u'\r') {
      if (!(style & ES_MULTILINE)) return;
      // Enter is stored as two units. EM_GETLINECOUNT counts the line feeds, and EM_LINELENGTH
      // looks for the carriage return.
      changed = ReplaceSelection(hwnd, u"\r\n", &cut);
    } else {
      if (ch < 0x20 && ch != u'\t') return;
      // The digit check applies to typed characters only; paste and EM_REPLACESEL do not pass
      // through here.
      if ((style & ES_NUMBER) && (ch < u'0' || ch > u'9')) {
        MessageBeep(0);
        return;
      }
      if ((style & ES_UPPERCASE) && ch >= u'a' && ch <= u'z') ch = static_cast<WCHAR>(ch - 32);
      if ((style & ES_LOWERCASE) && ch >= u'A' && ch <= u'Z') ch = static_cast<WCHAR>(ch + 32);
      changed = ReplaceSelection(hwnd, std::u16string(1, ch), &cut);
    }
  }
  // Both notices can follow one insertion, when part of it fitted; EN_MAXTEXT then goes first.
  if (cut) NotifyCommand(hwnd, EN_MAXTEXT);
  if (changed) TextChanged(hwnd);
}

}  // namespace

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
      SetControl(hwnd, std::make_unique<EditState>());
      break;
    case WM_SETTEXT: {
      // The default procedure stores the text before the selection is reset, so the old offsets do
      // not outlive the old text. The limit is not applied on this path.
      DefWindowProcW(hwnd, msg, wParam, lParam);
      WithControl<EditState>(hwnd, [&](EditState& s) {
        s.selStart = s.selEnd = 0;
        s.modified = false;
      });
      TextChanged(hwnd);
      return TRUE;
    }
    case WM_CHAR:
      Type(hwnd, static_cast<WCHAR>(wParam));
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_DELETE) {
        WithControl<EditState>(hwnd, [&](EditState& s) {
          // Delete at a plain caret selects the character to its right. At the end of a
          // 5-character text this gives 5 to 6, which ReplaceSelection clamps back to 5 to 5, so
          // nothing changes.
          if (s.selStart == s.selEnd) ++s.selEnd;
        });
        bool cut = false;
        if (!(StyleOf(hwnd) & ES_READONLY) && ReplaceSelection(hwnd, u"", &cut)) TextChanged(hwnd);
      }
      return 0;
    case WM_COPY:
      CopySelection(hwnd);
      return 0;
    case WM_CUT:
      if (StyleOf(hwnd) & ES_READONLY) return 0;
      // The removal below depends on this result: a password field, an empty selection or a
      // clipboard that will not open leaves the text in place.
      if (!CopySelection(hwnd)) return 0;
      [[fallthrough]];
    case WM_CLEAR: {
      bool cut = false;
      if (!(StyleOf(hwnd) & ES_READONLY) && ReplaceSelection(hwnd, u"", &cut)) TextChanged(hwnd);
      return 0;
    }
    case WM_PASTE: {
      if (StyleOf(hwnd) & ES_READONLY) return 0;
      bool cut = false;
      // The clipboard is read while the argument is built, before ReplaceSelection takes the lock.
      const bool changed = ReplaceSelection(hwnd, ClipboardTextFor(hwnd), &cut);
      if (cut) NotifyCommand(hwnd, EN_MAXTEXT);
      if (changed) TextChanged(hwnd);
      return 0;
    }
    case EM_LIMITTEXT:
      // Zero means the largest limit used here. Text already longer is not shortened; the limit
      // counts at the next insertion.
      WithControl<EditState>(hwnd, [&](EditState& s) { s.limit = wParam == 0 ? 0x7FFFFFFE : wParam; });
      return 0;
    case EM_GETLIMITTEXT: {
      size_t limit = 0;
      WithControl<EditState>(hwnd, [&](EditState& s) { limit = s.limit; });
      return static_cast<LRESULT>(limit);
    }
    case EM_SETREADONLY: {
      const DWORD style = StyleOf(hwnd);
      SetWindowLongW(hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~static_cast<DWORD>(ES_READONLY)));
      return TRUE;
    }
    case EM_SETSEL: {
      std::lock_guard<std::mutex> guard(S().lock);
      auto window = FindLocked(hwnd);
      auto* state = window && window->control ? dynamic_cast<EditState*>(window->control.get()) : nullptr;
      if (state == nullptr) return 0;
      const size_t length = window->text.size();
      const auto start = static_cast<LONG_PTR>(wParam);
      const auto end = static_cast<LONG_PTR>(lParam);
      // A start of -1 drops the selection and leaves the caret at its stored end. Otherwise, with
      // 10 characters, (0, -1) selects 0 to 10 and (3, 50) selects 3 to 10.
      if (start == -1) {
        state->selStart = state->selEnd = std::min(state->selEnd, length);
      } else {
        state->selStart = std::min(static_cast<size_t>(std::max<LONG_PTR>(start, 0)), length);
        state->selEnd = end < 0 ? length : std::min(static_cast<size_t>(end), length);
      }
      return 0;
    }
    case EM_GETSEL: {
      size_t start = 0;
      size_t end = 0;
      WithControl<EditState>(hwnd, [&](EditState& s) {
        start = std::min(s.selStart, s.selEnd);
        end = std::max(s.selStart, s.selEnd);
      });
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
      // Each offset gets only 16 bits here, so 70000 comes back as 4464; the two pointers above
      // receive the full values.
      return MAKELRESULT(start, end);
    }
    case EM_REPLACESEL: {
      bool cut = false;
      if (ReplaceSelection(hwnd, TextArg(lParam), &cut)) TextChanged(hwnd);
      return 0;
    }
    case EM_GETMODIFY: {
      bool modified = false;
      WithControl<EditState>(hwnd, [&](EditState& s) { modified = s.modified; });
      return modified ? TRUE : FALSE;
    }
    case EM_SETMODIFY:
      WithControl<EditState>(hwnd, [&](EditState& s) { s.modified = wParam != 0; });
      return 0;
    case EM_GETLINECOUNT: {
      std::lock_guard<std::mutex> guard(S().lock);
      auto window = FindLocked(hwnd);
      if (!window) return 1;
      // An empty text counts as one line, and a text ending in a line feed has an empty last line.
      return 1 + std::count(window->text.begin(), window->text.end(), u'\n');
    }
    case EM_LINELENGTH: {
      std::lock_guard<std::mutex> guard(S().lock);
      auto window = FindLocked(hwnd);
      if (!window) return 0;
      const size_t end = window->text.find(u'\r');
      return static_cast<LRESULT>(end == std::u16string::npos ? window->text.size() : end);
    }
    case EM_SETPASSWORDCHAR:
      WithControl<EditState>(hwnd, [&](EditState& s) { s.password = static_cast<WCHAR>(wParam); });
      return 0;
    case EM_GETPASSWORDCHAR: {
      WCHAR password = 0;
      WithControl<EditState>(hwnd, [&](EditState& s) { password = s.password; });
      return password;
    }
    case EM_SCROLLCARET:
      return TRUE;
    case EM_CANUNDO:
    case EM_UNDO:
      // No undo history is kept, so there is nothing to restore.
      return FALSE;
    case EM_EMPTYUNDOBUFFER:
      return 0;
    case WM_SETFOCUS:
      NotifyCommand(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyCommand(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      const DWORD style = StyleOf(hwnd);
      // Asking for all keys lets Enter reach the field in a dialog, where it would otherwise press
      // the default button.
      if ((style & ES_MULTILINE) && (style & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
      return code;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace host::controls
