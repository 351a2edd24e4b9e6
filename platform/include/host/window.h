// Host controls of the window manager: the text dump of window trees, the
// screen, scripted message boxes, user input delivered to controls, and the
// drawing objects that programs hold.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "windows.h"
#include "winuser.h"

// Messages the host layer keeps for itself (user input that the headless
// window manager has no device for). Tests use the helpers below.
#define HR_WM_SCREENCHANGED 0x03E0  // resize a full-screen window to the new work area
#define HR_WM_USERSELECT 0x03E1     // wParam: item the user picks (list box, combo box, list view, tab)
#define HR_WM_USERACTIVATE 0x03E2   // wParam: list-view item the user opens
#define HR_WM_PRESSKEY 0x03E3       // wParam: soft key (button index) of a menu bar the user presses
#define HR_WM_USERINPUT 0x03E4      // wParam: number of an input task (RunAsUser) the window's thread runs
#define HR_WM_SCROLLINFO 0x03E5     // wParam: SB_VERT/SB_HORZ, lParam: SCROLLINFO* a control fills for its content
#define HR_WM_USERSPIN 0x03E6       // wParam: arrow presses of an up-down control (negative: down)

namespace host::window {

// ---- window trees as text ----
// One line per window, children indented by two spaces:
//   <class> id=<id> "<text>" [hidden] [disabled] [focus] (x,y wxh) <control state>
//   [painted="<text drawn last>"] [[shell marks]]
// e.g. `BUTTON id=1009 "Log2File" (163,75 61x13) checkbox checked`. Children
// show their id, top-level windows none; positions are in the parent's client
// area (the screen for top-level windows). A password field shows asterisks.
std::string Dump(HWND root);
// Every top-level window (in the order they were made) with its children;
// visibleOnly leaves hidden top-level windows out.
std::string DumpAll(bool visibleOnly = false);

// ---- the screen ----
// Sets the screen size: full-screen windows follow (windows of the calling
// thread at once, others when their thread next reads its messages) and every
// top-level window is posted WM_SETTINGCHANGE.
void SetScreenSize(int width, int height);
int ScreenWidth();
int ScreenHeight();
// Dialog base units: pixels per 4 horizontal and per 8 vertical dialog units.
void SetDialogBaseUnits(int x, int y);

// ---- message boxes ----
struct MessageBoxRecord {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  UINT type;
  int answer;
  DWORD threadId;
};
// Answers given to the next message boxes, in order. A rule with a text part
// answers only a box whose text contains it; rules are used once.
void ScriptMessageBoxAnswer(int answer, std::u16string_view textPart = {});
// Without a scripted answer a box takes its default button at once (the
// default) or, when held, stays on screen as a dialog until it is answered
// with AnswerMessageBox or a click on one of its buttons.
void HoldMessageBoxes(bool hold);
// Answers an open (held) box: the one whose text contains textPart, or the
// oldest. False when none is open.
bool AnswerMessageBox(int answer, std::u16string_view textPart = {});
// Waits (real time, at most realTimeoutMs) until `count` held boxes are open.
bool WaitForOpenMessageBoxes(size_t count, uint32_t realTimeoutMs = 10000);
// Waits (real time) until a held box whose text contains textPart is open.
bool WaitForMessageBox(std::u16string_view textPart, uint32_t realTimeoutMs = 10000);
// Every box shown since the last reset, with its answer.
std::vector<MessageBoxRecord> MessageBoxLog();
// Clears the log, the beeps and the scripted answers; boxes are answered at
// once again.
void ResetMessageBoxes();

// ---- sounds ----
struct BeepRecord {
  UINT type;  // MessageBeep's argument (0xFFFFFFFF: the simple beep)
  DWORD threadId;
};
// Every MessageBeep since the last ResetMessageBoxes, in order.
std::vector<BeepRecord> BeepLog();

// ---- user input, delivered on the window's own thread ----
// Input reaches a window of the calling thread at once. For a window of
// another thread it is posted to that thread's queue, as a device's input is,
// and the call returns once that thread has taken it and waits for messages
// again: back in its loop, or in the loop of a dialog or message box the input
// opened. A thread that ends counts as done. False when the window is gone or
// the thread did not come back within realTimeoutMs of real time.
inline constexpr uint32_t kUserWaitMs = 10000;
// Runs `input` on the thread of `target` as above; realTimeoutMs 0 returns as
// soon as it is posted (when the input leads to a wait on the hand-run clock
// that the test must first advance). `input` must not refer to the caller's
// stack: it may run after the call returned.
bool RunAsUser(HWND target, std::function<void()> input, uint32_t realTimeoutMs = kUserWaitMs);
// Waits until the thread of `window` waits for messages with nothing due.
bool WaitForIdle(HWND window, uint32_t realTimeoutMs = kUserWaitMs);
// A click on a button (BM_CLICK).
bool Click(HWND button);
// Characters typed into an edit control or an editable combo box (WM_CHAR).
bool TypeText(HWND control, std::u16string_view text);
// The user picks an item of a list box, combo box, list view or tab control;
// the parent is told as if it happened on screen. False for an index the
// control does not hold.
bool SelectItem(HWND control, int index);
// The user opens a list-view item (LVN_ITEMACTIVATE).
bool ActivateItem(HWND listView, int index);
// The user presses the arrows of an up-down control `steps` times (negative:
// the down arrow).
bool Spin(HWND upDown, int steps);
// The user presses a key with modifiers (FSHIFT, FCONTROL, FALT): the key
// messages are posted to the window's thread as a keyboard's are, so its
// message loop (accelerators, dialog keys) sees them, and GetKeyState there
// tells the modifiers while they are down.
bool PressKey(HWND window, UINT virtualKey, UINT modifiers = 0);
// Dispatches what waits for the calling thread (sent and posted messages and
// due timers); returns how many messages it handled.
int PumpMessages();

// ---- file dialogs (commdlg.h) ----
struct FileDialogRecord {
  bool save;
  HWND owner;
  std::u16string title;
  std::vector<std::pair<std::u16string, std::u16string>> filters;  // {display, pattern}
  std::u16string defaultExtension;
  std::u16string initialFile;
  std::u16string initialDir;
  DWORD flags;
  DWORD threadId;
  std::u16string answer;  // the path the program got; empty when it got none
};
// The user picks `path` (a device path, e.g. u"\\My Documents\\dial.rts") in
// the next file dialog; an empty path cancels it. Unscripted dialogs cancel.
void ScriptFileDialog(std::u16string_view path);
// Every file dialog since the last reset, with what it showed.
std::vector<FileDialogRecord> FileDialogLog();
// Forgets the scripted answers and the log.
void ResetFileDialogs();

// ---- clipboard ----
// The text (CF_UNICODETEXT) on the clipboard, empty when there is none.
std::u16string ClipboardText();

// ---- data handed to a window of another thread ----
// As SendMessageTimeoutW, with lParam pointing to a copy of the `size` bytes
// at `data` (0 when there are none) that the message owns: the receiving
// procedure may read it until it returns, also when the sender has stopped
// waiting, and it is freed after that (or with a message taken back before it
// was delivered). WM_COPYDATA sent to another thread is copied the same way.
LRESULT SendMessageTimeoutWithCopy(HWND hwnd, UINT msg, WPARAM wParam, const void* data, size_t size, UINT flags,
                                   UINT timeoutMs, PDWORD_PTR result);

// ---- drawing objects ----
// Live (not destroyed) icons and bitmaps, stock objects excluded.
size_t LiveIcons();
size_t LiveBitmaps();
// The resource id an icon or bitmap came from (0 when none or not live).
uint32_t ImageResourceId(HANDLE image);
bool IsLiveIcon(HICON icon);
bool IsLiveBitmap(HBITMAP bitmap);
// The cursor last set: "arrow", "wait", ... or "" when none.
std::string CurrentCursorName();

}  // namespace host::window
