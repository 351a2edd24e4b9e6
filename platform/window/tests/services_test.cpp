// Services of the window manager beside windows and messages: scroll bars,
// the clipboard with the edit control's cut, copy and paste, the key state
// with accelerators, and fonts shown in the dump.
#include "host/screen.h"
#include "wm_test_support.h"

using namespace wmtest;

namespace {

// Windows are made with MakeWindow or CreateWindowExW, driven through plain API calls and
// messages, and judged by return values, error codes, window text and the text of a dump. The
// scroll-bar, clipboard and font cases make their windows on the test's own thread; the
// accelerator case puts its window on a UiThread, presses keys from outside and reads the commands
// back from the journal. Steps within a case build on each other: a bar, a selection or the
// clipboard's contents left by one step is what the next one checks, so their order matters.
class WindowServicesTest : public WmTest {};

TEST_F(WindowServicesTest, ScrollBarsOfAWindowKeepWhatTheProgramSets) {
  HWND plain = MakeWindow(u"Plain");
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  // Cleared first, so that the code checked below comes from this call and not from an earlier
  // one.
  SetLastError(0);
  EXPECT_FALSE(GetScrollInfo(plain, SB_VERT, &info));  // no bar
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SCROLLBARS));
  int low = -1;
  int high = -1;
  // Unlike GetScrollInfo, this succeeds on a window without a bar and reports an empty range; high
  // starts at -1 so that a call that writes nothing would be noticed.
  EXPECT_TRUE(GetScrollRange(plain, SB_VERT, &low, &high));
  EXPECT_EQ(high, 0);
  HWND bars = MakeWindow(u"Bars", WS_VISIBLE | WS_VSCROLL);
  EXPECT_TRUE(GetScrollRange(bars, SB_VERT, &low, &high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 100);  // a new bar's range
  const SCROLLINFO set{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 49, 10, 45, 0};
  // With range 0..49 and a page of 10 the last position is 49 - 10 + 1 = 40, so the 45 asked for
  // becomes 40. SetScrollInfo returns the position it ended on, while SetScrollPos below returns
  // the one before its change.
  EXPECT_EQ(SetScrollInfo(bars, SB_VERT, &set, TRUE), 40);  // the thumb stops a page from the end
  EXPECT_EQ(SetScrollPos(bars, SB_VERT, 5, TRUE), 40);
  EXPECT_EQ(GetScrollPos(bars, SB_VERT), 5);
  EXPECT_TRUE(SetScrollRange(plain, SB_HORZ, 0, 7, FALSE));  // setting one gives the window the bar
  EXPECT_TRUE(GetScrollRange(plain, SB_HORZ, &low, &high));
  EXPECT_EQ(high, 7);
  EXPECT_TRUE(ShowScrollBar(plain, SB_BOTH, TRUE));
  EXPECT_TRUE(GetWindowLongW(plain, GWL_STYLE) & WS_VSCROLL);
  // By now this window has both bars, so the failure comes from 7 not being a bar code.
  EXPECT_FALSE(GetScrollInfo(plain, 7, &info));
  SCROLLINFO small{sizeof(SCROLLINFO) - 4, SIF_ALL, 0, 0, 0, 0, 0};
  EXPECT_FALSE(GetScrollInfo(bars, SB_VERT, &small));
  // A scroll-bar control answers for SB_CTL.
  HWND control = CreateWindowExW(0, u"SCROLLBAR", u"", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, 10, 60, bars,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(3)), nullptr, nullptr);
  const SCROLLINFO ctl{sizeof(SCROLLINFO), SIF_ALL, 0, 9, 5, 9, 0};
  // The same limit holds for a control: 9 - 5 + 1 = 5, so the 9 asked for becomes 5.
  EXPECT_EQ(SetScrollInfo(control, SB_CTL, &ctl, TRUE), 5);
  EXPECT_TRUE(GetScrollRange(control, SB_CTL, &low, &high));
  EXPECT_EQ(high, 9);
  EXPECT_NE(host::window::Dump(control).find("pos=5 range=0..9 page=5"), std::string::npos);
}

TEST_F(WindowServicesTest, TheClipboardHasOneOpenerAndOwnsWhatItIsGiven) {
  HWND own = MakeWindow(u"Own");
  EXPECT_FALSE(EmptyClipboard());  // not open
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  ASSERT_TRUE(OpenClipboard(own));
  // Joined at once, so the attempt is over while this thread still holds the clipboard open.
  std::thread([] { EXPECT_FALSE(OpenClipboard(nullptr)); }).join();  // another thread must wait its turn
  // Emptying also makes the window that opened the clipboard its owner, which GetClipboardOwner
  // confirms after the close.
  EXPECT_TRUE(EmptyClipboard());
  // Six units hold five characters and the closing null. Once SetClipboardData succeeds the block
  // belongs to the clipboard, so the test must not free it.
  auto* text = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, 6 * sizeof(WCHAR)));
  std::char_traits<char16_t>::copy(text, u"##MSL", 6);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, text), text);
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), text);
  // Text stored as Unicode is not offered as CF_TEXT, and the enumeration, started with 0, gives
  // the one stored format and then 0 for the end.
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  EXPECT_EQ(EnumClipboardFormats(0), static_cast<UINT>(CF_UNICODETEXT));
  EXPECT_EQ(EnumClipboardFormats(CF_UNICODETEXT), 0u);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(CountClipboardFormats(), 1);
  EXPECT_EQ(GetClipboardOwner(), own);
  EXPECT_EQ(host::window::ClipboardText(), u"##MSL");
  // Emptying frees what it held (the sanitizer build would see a leak).
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_EQ(host::window::ClipboardText(), u"");
}

TEST_F(WindowServicesTest, EditCutCopyAndPasteGoThroughTheClipboard) {
  HWND parent = MakeWindow(u"Parent");
  auto edit = [&](DWORD style, int id) {
    return CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 100, 12, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  };
  HWND from = edit(0, 1);
  HWND to = edit(0, 2);
  SetWindowTextW(from, u"5550100123");
  // The end is exclusive: 3 to 7 picks "0100" out of "5550100123". Copying leaves the text and the
  // selection alone, so the cut below removes the same four characters and "555123" stays.
  SendMessageW(from, EM_SETSEL, 3, 7);
  SendMessageW(from, WM_COPY, 0, 0);
  EXPECT_EQ(host::window::ClipboardText(), u"0100");
  SendMessageW(from, WM_CUT, 0, 0);
  EXPECT_EQ(host::screen::Window(from).Text(), u"555123");
  SetWindowTextW(to, u"ab");
  // An empty selection is just a caret, here between "a" and "b", so the paste inserts and
  // replaces nothing.
  SendMessageW(to, EM_SETSEL, 1, 1);
  SendMessageW(to, WM_PASTE, 0, 0);
  EXPECT_EQ(host::screen::Window(to).Text(), u"a0100b");
  // A password field gives nothing away; a single-line field takes one line.
  HWND secret = edit(ES_PASSWORD, 3);
  SetWindowTextW(secret, u"1234");
  // Everything is selected, so the copy has something to take; the clipboard still holding "0100"
  // from the cut shows that it was refused.
  SendMessageW(secret, EM_SETSEL, 0, -1);
  SendMessageW(secret, WM_COPY, 0, 0);
  EXPECT_EQ(host::window::ClipboardText(), u"0100");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  auto* lines = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, 8 * sizeof(WCHAR)));
  std::char_traits<char16_t>::copy(lines, u"12\r\n34", 7);
  SetClipboardData(CF_UNICODETEXT, lines);
  CloseClipboard();
  SetWindowTextW(to, u"");
  SendMessageW(to, WM_PASTE, 0, 0);
  EXPECT_EQ(host::screen::Window(to).Text(), u"12");
  HWND readOnly = edit(ES_READONLY, 4);
  // The clipboard still holds the two lines, so an empty field means the paste was refused, not
  // that there was nothing to paste.
  SendMessageW(readOnly, WM_PASTE, 0, 0);
  EXPECT_EQ(host::screen::Window(readOnly).Text(), u"");
}

TEST_F(WindowServicesTest, AcceleratorsNeedTheirModifiersHeld) {
  UiThread ui;
  HWND main = nullptr;
  ACCEL table[] = {{FVIRTKEY, VK_F1, 40000},
                   {FVIRTKEY | FCONTROL, 'S', 40001},
                   {FVIRTKEY | FSHIFT | FCONTROL, 'S', 40002},
                   {FVIRTKEY | FALT, 'X', 40003}};
  HACCEL accel = CreateAcceleratorTableW(table, 4);
  ASSERT_NE(accel, nullptr);
  // The program's loop: accelerators first, as the tools run theirs.
  ui.Run([&] { main = MakeWindow(u"Main"); });
  std::vector<std::pair<UINT, WPARAM>> seen;
  std::mutex seenLock;
  // The hook runs on the window's thread for each message and stands in for a program's loop. Keys
  // pressed with Alt arrive as WM_SYSKEYDOWN, hence both messages; a key that matches the table is
  // marked handled, and its WM_COMMAND lands in the journal.
  Journal::Get().SetHook([&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM, bool* handled) -> LRESULT {
    if (hwnd != main || (msg != WM_KEYDOWN && msg != WM_SYSKEYDOWN)) return 0;
    // The rebuilt message carries no modifiers; the translation takes them from the thread's key
    // state.
    MSG m{hwnd, msg, wParam, 0, 0, {0, 0}};
    *handled = TranslateAcceleratorW(hwnd, accel, &m) != 0;
    const SHORT control = GetKeyState(VK_CONTROL);
    // The hook writes this list on the UI thread while the test reads it on its own.
    std::lock_guard<std::mutex> guard(seenLock);
    seen.emplace_back(static_cast<UINT>(wParam), control & 0x8000 ? 1 : 0);
    return 0;
  });
  struct Case {
    const char* name;
    UINT key;
    UINT modifiers;
    WORD command;  // 0: none
  };
  const Case cases[] = {{"F1 alone", VK_F1, 0, 40000},
                        {"Ctrl+S", 'S', FCONTROL, 40001},
                        {"Ctrl+Shift+S", 'S', FCONTROL | FSHIFT, 40002},
                        {"S alone", 'S', 0, 0},
                        {"Ctrl+F1 is not F1", VK_F1, FCONTROL, 0},
                        {"Alt+X", 'X', FALT, 40003}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The journal keeps the commands of earlier cases, so only entries past this count belong to
    // the key pressed next.
    const size_t before = Journal::Get().Of(WM_COMMAND).size();
    ASSERT_TRUE(host::window::PressKey(main, c.key, c.modifiers));
    std::vector<WORD> commands;
    const auto all = Journal::Get().Of(WM_COMMAND);
    for (size_t i = before; i < all.size(); ++i) commands.push_back(LOWORD(all[i].wParam));
    EXPECT_EQ(commands, c.command != 0 ? std::vector<WORD>{c.command} : std::vector<WORD>{});
  }
  // The key state followed the messages: Ctrl was down for Ctrl+S, up after.
  std::lock_guard<std::mutex> guard(seenLock);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], std::make_pair(static_cast<UINT>(VK_F1), static_cast<WPARAM>(0)));
  // Entry 1 is the press of Ctrl itself, which the hook records too, so the S of Ctrl+S is entry
  // 2.
  EXPECT_EQ(seen[2], std::make_pair(static_cast<UINT>('S'), static_cast<WPARAM>(1)));
  // A window can only be destroyed by the thread that made it.
  ui.Run([&] { DestroyWindow(main); });
  DestroyAcceleratorTable(accel);
}

TEST_F(WindowServicesTest, AFontTheProgramMadeShowsInTheDump) {
  HWND parent = MakeWindow(u"Parent");
  HWND button = CreateWindowExW(0, u"BUTTON", u"Execute", WS_CHILD | WS_VISIBLE, 0, 0, 40, 12, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(1003)), nullptr, nullptr);
  SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  EXPECT_EQ(host::window::Dump(button).find("font="), std::string::npos);  // the standard font is not shown
  LOGFONTW spec{};
  spec.lfHeight = 11;
  spec.lfWeight = FW_NORMAL;
  spec.lfPitchAndFamily = 32;
  std::char_traits<char16_t>::copy(spec.lfFaceName, u"Arial", 6);
  HFONT arial = CreateFontIndirectW(&spec);
  SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(arial), FALSE);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0)), arial);
  EXPECT_NE(host::window::Dump(button).find("font=\"Arial\" 11"), std::string::npos) << host::window::Dump(button);
  // WM_SETFONT does not hand the font over, so the test deletes it, and only after the button that
  // uses it is gone.
  DestroyWindow(button);
  DeleteObject(arial);
}

}  // namespace
