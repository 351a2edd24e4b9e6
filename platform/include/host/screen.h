// The test interface for screens: a program's windows found, read and used
// from a test's thread as the program's user would use them. Input goes to the
// window's own thread and each action returns once that thread waits for the
// user again (host/window.h, RunAsUser), so an action that opens a modal page
// or a message box returns with it on screen.
//
//   host::screen::Window page = host::screen::WaitForWindow(u"GPS Settings");
//   page[991].Replace(u"4000");                     // port field
//   page.Command(771);                              // "Save" on the menu bar
//   EXPECT_EQ(page[1003].Text(), u"Phone no. unknown");
//   EXPECT_TRUE(page[1006].Checked());
//   page[1001].Pick(u"Brindle Global");             // a combo box row
//   host::window::ScriptMessageBoxAnswer(IDYES, u"RTN reset");
//   std::cout << page.Dump();                       // texts, checks, selections, states
//
// Message boxes are answered through host/window.h: scripted ahead
// (ScriptMessageBoxAnswer), or held on screen (HoldMessageBoxes) and answered
// once open (WaitForMessageBox, AnswerMessageBox).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/window.h"
#include "windows.h"

namespace host::screen {

using host::window::kUserWaitMs;

class Window {
 public:
  Window() = default;
  explicit Window(HWND hwnd) : m_hwnd(hwnd) {}

  HWND Handle() const { return m_hwnd; }
  bool Exists() const;
  explicit operator bool() const { return Exists(); }

  // ---- finding (a missing window gives an empty Window; acting on it fails) ----
  // The first window below this one (depth first) with the control id.
  Window Control(int id) const;
  Window operator[](int id) const { return Control(id); }
  // The first window below this one whose text is `text`.
  Window WithText(std::u16string_view text) const;
  // The parent (for a top-level window: its owner).
  Window Parent() const;

  // ---- reading ----
  std::u16string Text() const;
  std::u16string ClassName() const;
  int Id() const;
  bool Visible() const;  // it and every parent shown
  bool Enabled() const;
  bool Focused() const;
  UINT Check() const;  // BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE
  bool Checked() const { return Check() == BST_CHECKED; }
  // The current row of a list box, combo box or list view (its selection mark,
  // else its first selected row), or the current tab; -1 when none.
  int Selection() const;
  // The rows of a list box, combo box or list view (the given column), or the
  // titles of a tab control's tabs.
  std::vector<std::u16string> Items(int column = 0) const;
  // The tree below this window as text (host::window::Dump).
  std::string Dump() const;

  // ---- acting as the user ----
  bool Click() const;
  // Types at the caret; Replace selects everything first.
  bool Type(std::u16string_view text) const;
  bool Replace(std::u16string_view text) const;
  // Picks a row of a list box, combo box or list view, or a tab: by index, or
  // the first row whose text is `text`.
  bool Pick(int row) const;
  bool Pick(std::u16string_view text) const;
  // Opens a list-view row (as a double tap: LVN_ITEMACTIVATE).
  bool Open(int row) const;
  // Presses the arrows of an up-down control (negative: down).
  bool Spin(int steps) const;
  // Presses a key with modifiers (FSHIFT, FCONTROL, FALT) on this window.
  bool Press(UINT virtualKey, UINT modifiers = 0) const;
  // A command of this window's menu bar (of the nearest window up the tree
  // that has one; shown bars first): its soft key, or the popup item.
  bool Command(UINT command) const;
  // Soft key `index` (0 left, 1 right) of that menu bar.
  bool SoftKey(int index) const;
  // Shows page `index` of the property sheet that is this window or holds it,
  // as the user picks its tab (PSN_KILLACTIVE, then PSN_SETACTIVE).
  bool ShowPage(int index) const;
  // The OK button of the caption (WM_COMMAND IDOK), and closing (WM_CLOSE).
  bool PressOk() const;
  bool Close() const;

 private:
  HWND m_hwnd = nullptr;
};

// A top-level window with this text (and class, when given), shown windows
// before hidden ones, the newest first.
Window Find(std::u16string_view text, std::u16string_view className = {});
// Waits (real time) until such a window exists and its thread waits for the
// user (the program has made and filled it).
Window WaitForWindow(std::u16string_view text, std::u16string_view className = {},
                     uint32_t realTimeoutMs = kUserWaitMs);
// Waits (real time) until the window is gone.
bool WaitUntilGone(const Window& window, uint32_t realTimeoutMs = kUserWaitMs);
// Waits (real time) until `condition` holds: it is checked again whenever a
// thread's queue changes (and at least every 100 ms), for what a program does
// on its own, after an event that is not the test's input:
//   host::screen::WaitFor([&] { return page[1003].Text() == u"Home"; });
bool WaitFor(const std::function<bool()>& condition, uint32_t realTimeoutMs = kUserWaitMs);

}  // namespace host::screen
