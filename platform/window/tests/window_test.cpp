// Windows: classes, creation and destruction, handles, data, the tree,
// positions, visibility, focus and the dump.
#include <algorithm>

#include "wm_test_support.h"

using namespace wmtest;

namespace {

// Drives the window functions through real calls and checks return values, last-error codes and
// the messages that reach a recording window procedure. The tests share one journal of received
// messages. A test makes its windows, clears the journal when creation traffic would get in the
// way, acts, and then reads the journal back. Expected sizes such as 100 and 50 come from the
// fixed rectangle that MakeWindow uses. The fixture resets the journal, the screen size and
// leftover windows around each test, so no test relies on another.
class WindowTest : public WmTest {};

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return DefWindowProcW(hwnd, msg, wParam, lParam); }

TEST_F(WindowTest, RegisteringAClassTwiceFailsWithClassAlreadyExists) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = u"WindowTestTwice";
  ASSERT_NE(RegisterClassW(&wc), 0);
  // Zeroes the code first, so the value read below can only come from the second registration.
  SetLastError(0);
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  // A standard class name is taken too.
  wc.lpszClassName = u"button";
  EXPECT_EQ(RegisterClassW(&wc), 0);
  // The first call removes the registration, so the second has no class of that name left to find.
  EXPECT_TRUE(UnregisterClassW(u"WindowTestTwice", nullptr));
  EXPECT_FALSE(UnregisterClassW(u"WindowTestTwice", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

// Each bad record is a copy of the good one with a single field changed, so a refusal can only be
// due to that field.
TEST_F(WindowTest, BadClassRecordsAreRefused) {
  struct Case {
    const char* name;
    WNDCLASSW wc;
  };
  WNDCLASSW good{};
  good.lpfnWndProc = PlainProc;
  good.lpszClassName = u"WindowTestBad";
  WNDCLASSW noProc = good;
  noProc.lpfnWndProc = nullptr;
  WNDCLASSW noName = good;
  noName.lpszClassName = nullptr;
  WNDCLASSW emptyName = good;
  emptyName.lpszClassName = u"";
  WNDCLASSW negativeExtra = good;
  negativeExtra.cbWndExtra = -4;
  const Case cases[] = {{"no procedure", noProc}, {"no name", noName}, {"empty name", emptyName},
                        {"negative extra bytes", negativeExtra}};
  for (const auto& c : cases) {
    // Puts the case name into the failure text, since all cases share the same two checks.
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(RegisterClassW(&c.wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // With a null record only the refusal is checked, not the error code.
  EXPECT_EQ(RegisterClassW(nullptr), 0);
}

TEST_F(WindowTest, CreationSendsNcCreateCreateSizeMoveAndShow) {
  HWND hwnd = MakeWindow(u"Main");
  ASSERT_NE(hwnd, nullptr);
  const auto messages = Journal::Get().MessagesOf(hwnd);
  // Only the start of the sequence is pinned down; what follows WM_SHOWWINDOW is left open.
  const std::vector<UINT> prefix{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW};
  // Must stop the test on failure, because std::equal reads as many entries from messages as
  // prefix holds.
  ASSERT_GE(messages.size(), prefix.size());
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), messages.begin()));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  WCHAR text[16];
  // The returned length leaves out the terminator: "Main" gives 4.
  EXPECT_EQ(GetWindowTextW(hwnd, text, 16), 4);
  EXPECT_EQ(std::u16string(text), u"Main");
}

TEST_F(WindowTest, CreateReturningMinusOneFailsAndDestroysTheWindow) {
  HWND seen = nullptr;
  // MakeWindow returns null in this test, so the hook is the only way to learn the handle. For
  // other messages it leaves *handled false, and they go on to DefWindowProcW as usual.
  Journal::Get().SetHook([&](HWND hwnd, UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
    if (msg != WM_CREATE) return 0;
    seen = hwnd;
    *handled = true;
    return -1;
  });
  EXPECT_EQ(MakeWindow(), nullptr);
  ASSERT_NE(seen, nullptr);
  EXPECT_FALSE(IsWindow(seen));
  const auto messages = Journal::Get().MessagesOf(seen);
  // WM_CREATE had already been delivered, so the window must still get WM_DESTROY to release what
  // it set up there.
  EXPECT_NE(std::find(messages.begin(), messages.end(), WM_DESTROY), messages.end());
}

TEST_F(WindowTest, DestroySendsDestroyToParentBeforeChildrenAndNcDestroyAfter) {
  HWND parent = MakeWindow(u"Parent");
  // The 7 is the child's id, which travels in the menu argument of CreateWindowExW.
  HWND child = MakeWindow(u"Child", WS_CHILD | WS_VISIBLE, parent, 7);
  ASSERT_NE(child, nullptr);
  Journal::Get().Clear();
  ASSERT_TRUE(DestroyWindow(parent));
  // Keeps just the two destruction messages, paired with their window, so other traffic during the
  // teardown does not disturb the comparison.
  std::vector<std::pair<HWND, UINT>> order;
  for (const auto& r : Journal::Get().All())
    if (r.msg == WM_DESTROY || r.msg == WM_NCDESTROY) order.emplace_back(r.hwnd, r.msg);
  // WM_DESTROY runs from the parent down, while the children still exist; WM_NCDESTROY runs from
  // the children up, so the parent's is the last of all.
  const std::vector<std::pair<HWND, UINT>> expected{
      {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowTest, AWrongHandleFailsWithInvalidWindowHandleAndNeverCrashes) {
  HWND gone = MakeWindow();
  ASSERT_TRUE(DestroyWindow(gone));
  // One handle that was valid until just now, and three made-up values, one of them negative.
  const HWND wrong[] = {gone, reinterpret_cast<HWND>(0x1234), reinterpret_cast<HWND>(0x7FFFFFF0),
                        reinterpret_cast<HWND>(static_cast<LONG_PTR>(-7))};
  for (HWND hwnd : wrong) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(hwnd));
    RECT r;
    WCHAR text[8];
    // The functions report failure as zero, FALSE or null, so each is wrapped in a predicate that
    // is true when the call failed.
    struct Call {
      const char* name;
      std::function<bool()> failed;
    };
    // The lambdas hold hwnd, text and r by reference, so they must run within this pass of the
    // loop.
    const Call calls[] = {
        {"SendMessageW", [&] { return SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0) == 0; }},
        {"PostMessageW", [&] { return !PostMessageW(hwnd, WM_USER, 0, 0); }},
        {"DestroyWindow", [&] { return !DestroyWindow(hwnd); }},
        {"SetWindowTextW", [&] { return !SetWindowTextW(hwnd, u"x"); }},
        {"GetWindowTextW", [&] { return GetWindowTextW(hwnd, text, 8) == 0; }},
        {"GetWindowRect", [&] { return !GetWindowRect(hwnd, &r); }},
        {"MoveWindow", [&] { return !MoveWindow(hwnd, 0, 0, 1, 1, TRUE); }},
        {"ShowWindow", [&] { return !ShowWindow(hwnd, SW_SHOW); }},
        {"SetWindowLongPtrW", [&] { return SetWindowLongPtrW(hwnd, GWL_USERDATA, 1) == 0; }},
        {"GetDlgItem", [&] { return GetDlgItem(hwnd, 1) == nullptr; }},
        {"EndDialog", [&] { return !EndDialog(hwnd, 1); }},
        {"SetTimer", [&] { return SetTimer(hwnd, 1, 100, nullptr) == 0; }},
    };
    for (const auto& call : calls) {
      SCOPED_TRACE(call.name);
      // Cleared before every call; otherwise the code left by the previous entry would make this
      // one pass.
      SetLastError(0);
      EXPECT_TRUE(call.failed());
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    }
    EXPECT_FALSE(IsWindow(hwnd));
  }
}

// Each window is destroyed before the next is made, which is when a freed handle value would most
// easily come round again. A stale handle must keep failing rather than reach a newer window.
TEST_F(WindowTest, HandlesAreNeverReused) {
  std::vector<HWND> seen;
  for (int i = 0; i < 50; ++i) {
    HWND hwnd = MakeWindow();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(std::find(seen.begin(), seen.end(), hwnd), seen.end());
    // The two low bits must be clear, because SetForegroundWindow takes bit 0 of its argument as a
    // flag and masks it off.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hwnd) & 3, 0u);
    seen.push_back(hwnd);
    DestroyWindow(hwnd);
  }
}

TEST_F(WindowTest, WindowLongValuesKeepPointersAndExtraBytes) {
  HWND hwnd = MakeWindow();
  int marker = 0;
  const auto pointer = reinterpret_cast<LONG_PTR>(&marker);
  // The setter returns the former value, 0 on a new window. The W form without Ptr must also carry
  // a full pointer, which the next line reads back unshortened.
  EXPECT_EQ(SetWindowLongW(hwnd, GWL_USERDATA, pointer), 0);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_USERDATA), pointer);
  // RecorderClass reserves 16 extra bytes, so a pointer of 8 bytes at offset 8 fills 8 to 15 and
  // just fits.
  EXPECT_EQ(SetWindowLongPtrW(hwnd, 8, pointer), 0);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, 8), pointer);
  // Offset 0 takes a 4-byte value, clear of the pointer stored at 8.
  EXPECT_EQ(SetWindowLongW(hwnd, 0, 0x12345678), 0);
  EXPECT_EQ(GetWindowLongW(hwnd, 0), 0x12345678);
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, 12), 0);  // 8 bytes from 12 run past the 16 extra bytes
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE, WS_VISIBLE);
  // From here on PlainProc receives the window's messages, so they no longer reach the journal.
  auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(PlainProc)));
  EXPECT_NE(old, nullptr);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWL_WNDPROC)), PlainProc);
  EXPECT_TRUE(SetPropW(hwnd, u"Key", reinterpret_cast<HANDLE>(0x40)));
  EXPECT_EQ(GetPropW(hwnd, u"Key"), reinterpret_cast<HANDLE>(0x40));
  // Removal hands back the stored value, and the lookup after it finds nothing.
  EXPECT_EQ(RemovePropW(hwnd, u"Key"), reinterpret_cast<HANDLE>(0x40));
  EXPECT_EQ(GetPropW(hwnd, u"Key"), nullptr);
}

TEST_F(WindowTest, TreeNavigationAndSearch) {
  HWND top = MakeWindow(u"Finder Title");
  // Children are linked in the order they are made, so a comes before b in the sibling checks
  // below.
  HWND a = MakeWindow(u"A", WS_CHILD, top, 1);
  HWND b = MakeWindow(u"B", WS_CHILD, top, 2);
  EXPECT_EQ(GetParent(a), top);
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_TRUE(IsChild(top, b));
  EXPECT_FALSE(IsChild(a, b));
  // Class and title are both given in another case than they were registered with, as the search
  // folds both sides before comparing.
  EXPECT_EQ(FindWindowW(u"wmtestrecorder", u"finder title"), top);
  // A null class name matches windows of any class.
  EXPECT_EQ(FindWindowW(nullptr, u"Finder Title"), top);
  EXPECT_EQ(FindWindowW(u"WmTestRecorder", u"B"), nullptr);  // children are not searched
  // The owner passed in is the child a, yet the next line expects top: ownership goes to the
  // top-level window above the one named.
  HWND owned = CreateWindowExW(0, RecorderClass(), u"Popup", WS_POPUP, 0, 0, 10, 10, a, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(top, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(owned));  // owned windows go with their owner
}

TEST_F(WindowTest, MovingAndResizingSendsSizeAndMoveThroughWindowPosChanged) {
  HWND hwnd = MakeWindow();
  Journal::Get().Clear();
  ASSERT_TRUE(MoveWindow(hwnd, 10, 20, 30, 40, TRUE));
  auto sizes = Journal::Get().Of(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  // WM_SIZE packs the client width into the low word and the height into the high word.
  EXPECT_EQ(sizes[0].lParam, MAKELPARAM(30, 40));
  EXPECT_EQ(Journal::Get().Of(WM_MOVE).size(), 1u);
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.left, 10);
  // Bottom is top plus height: 20 + 40 = 60.
  EXPECT_EQ(r.bottom, 60);
  Journal::Get().Clear();
  // SWP_NOSIZE makes the two zeros mean nothing; without it the window would shrink to 0x0 and
  // send WM_SIZE.
  SetWindowPos(hwnd, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(Journal::Get().Of(WM_SIZE).empty());
  HWND child = MakeWindow(u"", WS_CHILD | WS_VISIBLE, hwnd, 3);
  MoveWindow(child, 5, 6, 7, 8, TRUE);
  GetWindowRect(child, &r);
  // A child is placed relative to its parent, while GetWindowRect answers in screen coordinates:
  // 10 + 5 = 15 across and 20 + 6 = 26 down.
  EXPECT_EQ(r.left, 15);
  EXPECT_EQ(r.top, 26);
  POINT p{0, 0};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 15);
  // Takes the parent's origin off again: 15 - 10 = 5, the x the child was given.
  ScreenToClient(hwnd, &p);
  EXPECT_EQ(p.x, 5);
}

TEST_F(WindowTest, DeferredPositionsApplyTogetherAndABadWindowDropsTheBatch) {
  HWND parent = MakeWindow();
  HWND a = MakeWindow(u"", WS_CHILD | WS_VISIBLE, parent, 1);
  HWND b = MakeWindow(u"", WS_CHILD | WS_VISIBLE, parent, 2);
  HDWP batch = BeginDeferWindowPos(2);
  ASSERT_NE(batch, nullptr);
  // The returned handle replaces the old one each time, since a failed call returns null instead
  // of the batch.
  batch = DeferWindowPos(batch, a, nullptr, 1, 2, 3, 4, SWP_NOZORDER);
  batch = DeferWindowPos(batch, b, nullptr, 5, 6, 7, 8, SWP_NOZORDER);
  RECT r;
  GetClientRect(a, &r);
  EXPECT_EQ(r.right, 100);  // nothing moves before the batch ends
  ASSERT_TRUE(EndDeferWindowPos(batch));
  GetClientRect(a, &r);
  // The client width is now the 3 passed as the new width, in place of the 100 from MakeWindow.
  EXPECT_EQ(r.right, 3);
  GetClientRect(b, &r);
  EXPECT_EQ(r.bottom, 8);
  HDWP bad = BeginDeferWindowPos(1);
  SetLastError(0);
  EXPECT_EQ(DeferWindowPos(bad, reinterpret_cast<HWND>(0x4444), nullptr, 0, 0, 1, 1, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // The failed call above has already given up the batch, so its old handle is no longer valid,
  // and this call reports a bad batch rather than a bad window.
  EXPECT_FALSE(EndDeferWindowPos(bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DWP_HANDLE));
}

TEST_F(WindowTest, FocusMovesWithKillAndSetFocus) {
  HWND top = MakeWindow();
  HWND a = MakeWindow(u"", WS_CHILD | WS_VISIBLE, top, 1);
  HWND b = MakeWindow(u"", WS_CHILD | WS_VISIBLE, top, 2);
  // Focus goes to a before the journal is cleared, so its own WM_SETFOCUS is not counted below.
  SetFocus(a);
  Journal::Get().Clear();
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(GetFocus(), b);
  const auto kills = Journal::Get().Of(WM_KILLFOCUS);
  const auto sets = Journal::Get().Of(WM_SETFOCUS);
  ASSERT_EQ(kills.size(), 1u);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(kills[0].hwnd, a);
  EXPECT_EQ(sets[0].hwnd, b);
  // Destroying the focused window leaves the thread without focus; neither a nor top inherits it.
  DestroyWindow(b);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WindowTest, ShowingActivatesAndHidingDeactivates) {
  HWND first = MakeWindow(u"First");
  HWND second = MakeWindow(u"Second");
  // Each visible top-level window becomes active as it is made, so the last one holds activation.
  EXPECT_EQ(GetActiveWindow(), second);
  EXPECT_EQ(GetForegroundWindow(), second);
  Journal::Get().Clear();
  ASSERT_TRUE(SetForegroundWindow(first));
  auto activations = Journal::Get().Of(WM_ACTIVATE);
  // Exactly two messages, with the window losing activation told before the one gaining it.
  ASSERT_EQ(activations.size(), 2u);
  EXPECT_EQ(activations[0].hwnd, second);
  EXPECT_EQ(LOWORD(activations[0].wParam), WA_INACTIVE);
  EXPECT_EQ(activations[1].hwnd, first);
  EXPECT_EQ(LOWORD(activations[1].wParam), WA_ACTIVE);
  // TRUE says the window was visible before the call, not that hiding it worked.
  EXPECT_TRUE(ShowWindow(first, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(first));
  // Hiding the active window picks no successor, although second is still visible.
  EXPECT_EQ(GetActiveWindow(), nullptr);
  Journal::Get().Clear();
  // The window is hidden at this point, and minimizing still sends its single WM_SIZE.
  ShowWindow(first, SW_MINIMIZE);
  auto sizes = Journal::Get().Of(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
}

TEST_F(WindowTest, ForegroundWithTheLowBitBringsTheOwnedPopupForward) {
  HWND main = MakeWindow(u"Main");
  HWND popup = CreateWindowExW(0, RecorderClass(), u"Popup", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, main, nullptr,
                               nullptr, nullptr);
  HWND other = MakeWindow(u"Other");
  EXPECT_EQ(GetForegroundWindow(), other);
  // Bit 0 set on the handle asks for the owner's visible pop-up. Here main | 1 is masked back to
  // main, and popup, which main owns, is activated.
  ASSERT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(main) | 1)));
  EXPECT_EQ(GetForegroundWindow(), popup);
  // Without the flag the named window itself comes forward, even though it owns a visible pop-up.
  ASSERT_TRUE(SetForegroundWindow(main));
  EXPECT_EQ(GetForegroundWindow(), main);
}

TEST_F(WindowTest, EnableWindowReportsThePreviousState) {
  HWND hwnd = MakeWindow();
  // The result tells whether the window was disabled before: FALSE here because it was enabled,
  // TRUE for the second call.
  EXPECT_FALSE(EnableWindow(hwnd, FALSE));
  EXPECT_FALSE(IsWindowEnabled(hwnd));
  EXPECT_TRUE(EnableWindow(hwnd, TRUE));
  EXPECT_TRUE(IsWindowEnabled(hwnd));
  const auto enables = Journal::Get().Of(WM_ENABLE);
  // One WM_ENABLE for each real change of state, with the new state in wParam.
  ASSERT_EQ(enables.size(), 2u);
  EXPECT_EQ(enables[0].wParam, static_cast<WPARAM>(FALSE));
}

TEST_F(WindowTest, DumpShowsClassIdTextStateAndChildren) {
  HWND top = MakeWindow(u"Top \"quoted\"");
  HWND child = MakeWindow(u"Child", WS_CHILD, top, 42);
  EnableWindow(child, FALSE);
  const std::string dump = host::window::Dump(top);
  // Quotes inside a title come out with a backslash before them, and a window with id 0 shows no
  // id field.
  EXPECT_NE(dump.find("WmTestRecorder \"Top \\\"quoted\\\"\" (0,0 100x50)\n"), std::string::npos) << dump;
  // A child is indented by two spaces. It counts as hidden because it was made without WS_VISIBLE,
  // and as disabled after the call above.
  EXPECT_NE(dump.find("  WmTestRecorder id=42 \"Child\" hidden disabled (0,0 100x50)\n"), std::string::npos) << dump;
  EXPECT_NE(host::window::DumpAll().find("Top"), std::string::npos);
  // An unknown handle gives an empty dump rather than an error text.
  EXPECT_EQ(host::window::Dump(reinterpret_cast<HWND>(0x99)), "");
}

TEST_F(WindowTest, DrawnTextIsKeptForTheDump) {
  HWND hwnd = MakeWindow();
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  ASSERT_NE(hdc, nullptr);
  RECT r{0, 0, 100, 20};
  DrawTextW(hdc, u"Roaming", -1, &r, DT_RIGHT | DT_SINGLELINE);
  EndPaint(hwnd, &ps);
  // Searched after EndPaint, so the text must outlive the device context it was drawn with.
  EXPECT_NE(host::window::Dump(hwnd).find("painted=\"Roaming\""), std::string::npos);
}

TEST_F(WindowTest, MenusKeepItemsAndState) {
  HMENU bar = CreateMenu();
  HMENU popup = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(popup, MF_STRING, 10, u"Save"));
  ASSERT_TRUE(AppendMenuW(popup, MF_STRING | MF_GRAYED, 11, u"Delete"));
  ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), u"File"));
  EXPECT_EQ(GetMenuItemCount(bar), 1);
  EXPECT_EQ(GetSubMenu(bar, 0), popup);
  // The lookup starts at bar but item 11 sits in popup, so a search by command has to descend into
  // submenus.
  EXPECT_EQ(GetMenuState(bar, 11, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
  // Returns the former state, here grayed, and the change made through bar shows when popup is
  // asked directly.
  EXPECT_EQ(EnableMenuItem(bar, 11, MF_ENABLED), static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(GetMenuState(popup, 11, MF_BYCOMMAND) & MF_GRAYED, 0u);
  EXPECT_EQ(CheckMenuItem(popup, 10, MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  // This index is a position: 0 is "Save" and 1 is "Delete", whose command is 11.
  EXPECT_EQ(GetMenuItemID(popup, 1), 11u);
  WCHAR text[16];
  EXPECT_EQ(GetMenuStringW(popup, 1, text, 16, MF_BYPOSITION), 6);
  // No item has command 99, and -1 keeps that apart from every valid former state.
  EXPECT_EQ(EnableMenuItem(bar, 99, MF_GRAYED), static_cast<UINT>(-1));
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_EQ(GetMenuItemCount(popup), -1);  // the popup went with its menu
}

TEST_F(WindowTest, ScreenSizeAndMetrics) {
  host::window::SetScreenSize(320, 240);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  // The work area leaves out 26 pixels at the top and 26 at the bottom, so on a screen 240 high it
  // runs from 26 to 214.
  EXPECT_EQ(work.top, 26);
  EXPECT_EQ(work.bottom, 240 - 26);
  RECT desktop;
  GetClientRect(GetDesktopWindow(), &desktop);
  EXPECT_EQ(desktop.right, 320);
}

TEST_F(WindowTest, SettingChangeIsPostedToEveryTopLevelWindowOnAScreenChange) {
  HWND a = MakeWindow();
  // Style 0 makes a hidden top-level window, which must be told as well.
  HWND b = MakeWindow(u"", 0);
  Journal::Get().Clear();
  // The size must differ from the 240x320 that SetUp chose, so that there is a change to announce.
  host::window::SetScreenSize(320, 240);
  // The message is posted, not sent, so nothing is recorded until the queue is pumped.
  host::window::PumpMessages();
  std::vector<HWND> told;
  for (const auto& r : Journal::Get().Of(WM_SETTINGCHANGE)) told.push_back(r.hwnd);
  EXPECT_NE(std::find(told.begin(), told.end(), a), told.end());
  EXPECT_NE(std::find(told.begin(), told.end(), b), told.end());
}

}  // namespace

namespace {

TEST_F(WindowTest, TheCaretIsHiddenAndShownOnLiveWindowsOnly) {
  HWND hwnd = MakeWindow(u"Caret");
  // The window never created a caret; a live handle is enough for both calls to succeed.
  EXPECT_TRUE(HideCaret(hwnd));
  EXPECT_TRUE(ShowCaret(hwnd));
  DestroyWindow(hwnd);
  SetLastError(0);
  EXPECT_FALSE(HideCaret(hwnd));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // Null is refused like a dead handle.
  EXPECT_FALSE(ShowCaret(nullptr));
}

}  // namespace
