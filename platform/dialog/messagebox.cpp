// Message boxes: answered from a script, by their default button, or held on
// screen as a dialog until a test or script answers them. Every box is logged.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "host/resource.h"
#include "wm_state.h"

using namespace host::wm;

namespace {

// Decides how each message box is answered and records it. MessageBoxW takes the first scripted
// rule that fits the text, then looks at the hold flag, and otherwise answers with the default
// button. A held box is a real modal dialog run by ShowHeld; its BoxProc keeps the list of open
// boxes current, so another thread can wait for a box and post it an answer. All of this shares
// one BoxState, whose lock is released while a dialog runs.
struct Rule {
  int answer;
  std::u16string textPart;
};

// Holds its own copy of the text, so waiting threads can match it without touching the box's
// context.
struct OpenBox {
  HWND hwnd;
  std::u16string text;
};

// The message-box state. Lock order: taken alone; nothing else is called
// while it is held.
struct BoxState {
  std::mutex lock;
  // Signalled when a box opens, closes or is logged; waiters then test their condition again.
  std::condition_variable changed;
  std::deque<Rule> rules;
  bool hold = false;
  std::vector<host::window::MessageBoxRecord> log;
  std::vector<OpenBox> open;
  std::vector<host::window::BeepRecord> beeps;
};

BoxState& Boxes() {
  static auto* state = new BoxState;
  return *state;
}

// Buttons and labels go together by index, and unused label places are null.
struct Layout {
  std::vector<int> buttons;
  const char16_t* labels[3];
};

Layout ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, IDCANCEL}, {u"OK", u"Cancel", nullptr}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, IDRETRY, IDIGNORE}, {u"Abort", u"Retry", u"Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, IDNO, IDCANCEL}, {u"Yes", u"No", u"Cancel"}};
    case MB_YESNO: return {{IDYES, IDNO}, {u"Yes", u"No", nullptr}};
    case MB_RETRYCANCEL: return {{IDRETRY, IDCANCEL}, {u"Retry", u"Cancel", nullptr}};
    default: return {{IDOK}, {u"OK", nullptr, nullptr}};
  }
}

int DefaultAnswer(UINT type) {
  const Layout layout = ButtonsOf(type);
  // MB_DEFBUTTON2 is 0x100 and gives index 1. An index past the last button falls back to the
  // first: MB_YESNO with MB_DEFBUTTON3 gives 2, so the answer is IDYES.
  const size_t index = (type & MB_DEFMASK) >> 8;
  return layout.buttons[index < layout.buttons.size() ? index : 0];
}

bool Contains(const std::u16string& text, std::u16string_view part) {
  // An empty part fits any text, so a rule without text answers whichever box comes next.
  return part.empty() || text.find(part) != std::u16string::npos;
}

// Posted to a held box at its start; it arrives once the modal loop runs, that
// is once the box is on screen, and only then is the box counted as open.
constexpr UINT kBoxShown = WM_USER + 0x100;

// Lives on ShowHeld's stack; the modal call does not return before the box is done, so BoxProc can
// use it by pointer.
struct BoxContext {
  std::u16string text;
  std::vector<int> buttons;
};

BOOL BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      // Kept with the window, because only WM_INITDIALOG carries the context in lParam.
      SetWindowLongPtrW(hwnd, DWL_USER, lParam);
      PostMessageW(hwnd, kBoxShown, 0, 0);
      return TRUE;
    case kBoxShown: {
      auto* context = reinterpret_cast<BoxContext*>(GetWindowLongPtrW(hwnd, DWL_USER));
      if (context == nullptr) return TRUE;
      auto& boxes = Boxes();
      std::lock_guard<std::mutex> guard(boxes.lock);
      boxes.open.push_back(OpenBox{hwnd, context->text});
      boxes.changed.notify_all();
      return TRUE;
    }
    case WM_COMMAND: {
      auto* context = reinterpret_cast<BoxContext*>(GetWindowLongPtrW(hwnd, DWL_USER));
      const int id = LOWORD(wParam);
      // Only the box's own buttons can end it. Escape sends IDCANCEL, for example, and a Yes/No
      // box ignores that.
      if (context != nullptr && std::find(context->buttons.begin(), context->buttons.end(), id) != context->buttons.end())
        EndDialog(hwnd, id);
      return TRUE;
    }
    case WM_DESTROY: {
      auto& boxes = Boxes();
      std::lock_guard<std::mutex> guard(boxes.lock);
      // A box destroyed before it was counted as open is not in the list, and then nothing is
      // removed.
      boxes.open.erase(std::remove_if(boxes.open.begin(), boxes.open.end(),
                                      [&](const OpenBox& box) { return box.hwnd == hwnd; }),
                       boxes.open.end());
      boxes.changed.notify_all();
      return FALSE;
    }
    default:
      return FALSE;
  }
}

int ShowHeld(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) {
  using namespace host::resource;
  const Layout layout = ButtonsOf(type);
  Dialog dialog;
  // WS_VISIBLE is not needed, since the modal loop shows the dialog itself.
  dialog.style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME | DS_CENTER;
  dialog.cx = 150;
  dialog.cy = 80;
  dialog.title = caption;
  dialog.items.push_back(LText(text, 0xFFFF, 6, 6, 138, 44));
  // Buttons are 44 units wide in steps of 48, so they start at 6, 54 and 102; the third ends at
  // 146, within the width of 150.
  for (size_t i = 0; i < layout.buttons.size(); ++i)
    dialog.items.push_back(PushButton(layout.labels[i], static_cast<uint16_t>(layout.buttons[i]),
                                      6 + static_cast<int>(i) * 48, 58, 44, 14));
  const std::vector<uint8_t> bytes = BuildDialog(dialog);
  // Kept in a DWORD-aligned buffer, as a template in memory must be.
  std::vector<DWORD> aligned((bytes.size() + 3) / 4);
  // The buffer size is rounded up to whole DWORDs, so the copy fits: 70 bytes take 18 DWORDs, or
  // 72 bytes.
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(aligned.data()));
  BoxContext context{text, layout.buttons};
  const INT_PTR answer =
      DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(aligned.data()), IsWindow(owner) ? owner : nullptr,
                              BoxProc, reinterpret_cast<LPARAM>(&context));
  // Button ids are positive. -1 means the dialog could not be made and 0 that its loop ended
  // without EndDialog; both give the default answer.
  return answer > 0 ? static_cast<int>(answer) : DefaultAnswer(type);
}

}  // namespace

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  const std::u16string text = TextOf(lpText);
  const std::u16string caption = lpCaption != nullptr ? TextOf(lpCaption) : std::u16string(u"Error");
  auto& boxes = Boxes();
  int answer = 0;
  bool hold = false;
  {
    std::lock_guard<std::mutex> guard(boxes.lock);
    // Rules are tried in the order they were added and come before the hold flag, so a scripted
    // box is not held even while holding is on.
    auto rule = std::find_if(boxes.rules.begin(), boxes.rules.end(),
                             [&](const Rule& r) { return Contains(text, r.textPart); });
    if (rule != boxes.rules.end()) {
      answer = rule->answer;
      // Each rule answers one box; two equal boxes need two rules.
      boxes.rules.erase(rule);
    } else if (boxes.hold) {
      hold = true;
    } else {
      answer = DefaultAnswer(uType);
    }
  }
  // Must run without the lock: BoxProc takes the same lock on this thread and would block forever.
  if (hold) answer = ShowHeld(hWnd, text, caption, uType);
  std::lock_guard<std::mutex> guard(boxes.lock);
  // Logged once the answer is known, so a held box is missing from the log for as long as it is
  // open.
  boxes.log.push_back(host::window::MessageBoxRecord{hWnd, text, caption, uType, answer, GetCurrentThreadId()});
  boxes.changed.notify_all();
  return answer;
}

BOOL MessageBeep(UINT uType) {
  auto& boxes = Boxes();
  std::lock_guard<std::mutex> guard(boxes.lock);
  boxes.beeps.push_back(host::window::BeepRecord{uType, GetCurrentThreadId()});
  return TRUE;
}

namespace host::window {

void ScriptMessageBoxAnswer(int answer, std::u16string_view textPart) {
  auto& boxes = Boxes();
  std::lock_guard<std::mutex> guard(boxes.lock);
  boxes.rules.push_back(Rule{answer, std::u16string(textPart)});
}

void HoldMessageBoxes(bool hold) {
  auto& boxes = Boxes();
  std::lock_guard<std::mutex> guard(boxes.lock);
  boxes.hold = hold;
}

bool AnswerMessageBox(int answer, std::u16string_view textPart) {
  HWND target = nullptr;
  {
    auto& boxes = Boxes();
    std::lock_guard<std::mutex> guard(boxes.lock);
    for (const auto& box : boxes.open) {
      if (Contains(box.text, textPart)) {
        // Only the handle leaves the locked block, so the message is posted with the lock free.
        // Among several fitting boxes the one opened first is taken.
        target = box.hwnd;
        break;
      }
    }
  }
  if (target == nullptr) return false;
  // Looks like a button click to BoxProc. True means the message was posted, not that the box has
  // closed: an id that is not one of its buttons is ignored.
  return PostMessageW(target, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0) != FALSE;
}

bool WaitForOpenMessageBoxes(size_t count, uint32_t realTimeoutMs) {
  auto& boxes = Boxes();
  std::unique_lock<std::mutex> guard(boxes.lock);
  // The lock is released during the wait, so BoxProc can add boxes meanwhile. A count already
  // reached returns true at once, and a timeout returns false.
  return boxes.changed.wait_for(guard, std::chrono::milliseconds(realTimeoutMs),
                                [&] { return boxes.open.size() >= count; });
}

bool WaitForMessageBox(std::u16string_view textPart, uint32_t realTimeoutMs) {
  auto& boxes = Boxes();
  std::unique_lock<std::mutex> guard(boxes.lock);
  // Matches only boxes that are open now; one already answered and closed no longer counts.
  return boxes.changed.wait_for(guard, std::chrono::milliseconds(realTimeoutMs), [&] {
    return std::any_of(boxes.open.begin(), boxes.open.end(),
                       [&](const OpenBox& box) { return Contains(box.text, textPart); });
  });
}

std::vector<MessageBoxRecord> MessageBoxLog() {
  auto& boxes = Boxes();
  std::lock_guard<std::mutex> guard(boxes.lock);
  return boxes.log;
}

std::vector<BeepRecord> BeepLog() {
  auto& boxes = Boxes();
  std::lock_guard<std::mutex> guard(boxes.lock);
  return boxes.beeps;
}

void ResetMessageBoxes() {
  auto& boxes = Boxes();
  std::lock_guard<std::mutex> guard(boxes.lock);
  boxes.rules.clear();
  boxes.log.clear();
  boxes.beeps.clear();
  // The list of open boxes is left alone: their windows still exist, and each leaves the list on
  // WM_DESTROY.
  boxes.hold = false;
}

}  // namespace host::window
