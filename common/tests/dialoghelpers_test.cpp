// Dialog and screen helpers: relayout after another template, orientation and
// resolution class, edit limits and the wait cursor.
#include <gtest/gtest.h>

#include <string>

#include "../../platform/dialog/tests/test_pack_ids.h"
#include "dialoghelpers.h"
#include "host/window.h"

namespace {

// Returning FALSE leaves each message to the default dialog handling, so what the tests see comes
// from the templates and the helpers alone.
BOOL QuietDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Each test opens real dialogs from a resource module and compares the controls' places and texts
// with the numbers of the templates.
class DialogHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The orientation test changes the screen size and does not restore it, so each test sets the
    // size it starts from.
    host::window::SetScreenSize(240, 320);
    m_pack = LoadLibraryW(u"DialogTestPack.dll");
    ASSERT_NE(m_pack, nullptr) << "the test module DialogTestPack is built with the platform tests";
  }
  void TearDown() override {
    // The dialogs go before the module whose templates and images they were made from. IsWindow
    // skips a handle that is null or already destroyed, since Open records whatever it got.
    for (HWND hwnd : m_dialogs)
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
    FreeLibrary(m_pack);
  }
  HWND Open(WORD tmpl) {
    HWND hwnd = CreateDialogParamW(m_pack, MAKEINTRESOURCEW(tmpl), nullptr, QuietDialogProc, 0);
    m_dialogs.push_back(hwnd);
    return hwnd;
  }
  // The control's rectangle in the dialog's client coordinates.
  static RECT PlaceOf(HWND dlg, HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    // A null source window means screen coordinates. The count 2 treats the rectangle as its two
    // corner points.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<LPPOINT>(&r), 2);
    return r;
  }
  static RECT Expected(HWND dlg, int x, int y, int cx, int cy) {
    RECT r{x, y, x + cx, y + cy};
    // Templates use dialog units. Mapping through the same dialog turns them into pixels with that
    // dialog's font, so the expected rectangles do not depend on a fixed pixel size.
    MapDialogRect(dlg, &r);
    return r;
  }
  static std::u16string TextOf(HWND hwnd) {
    WCHAR text[64];
    GetWindowTextW(hwnd, text, 64);
    return text;
  }
  HMODULE m_pack = nullptr;
  std::vector<HWND> m_dialogs;
};

// One open dialog takes over the places, sizes and texts of another template, with its controls
// found again by their ids. Going back to the first template must work as well.
TEST_F(DialogHelpersTest, RelayoutMovesEveryControlToTheOtherTemplate) {
  HWND dlg = Open(kDialogPortrait);
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(RelayoutDialog(m_pack, dlg, MAKEINTRESOURCEW(kDialogWide)));
  struct Place {
    WORD id;
    int x, y, cx, cy;
  };
  // The numbers are dialog units and must agree with the wide template in the test module; a
  // change there has to be repeated here.
  const Place places[] = {{kRelayLabel, 110, 40, 80, 8},  {kRelayIcon, 110, 52, 16, 16},
                          {kRelayBitmap, 130, 52, 24, 16}, {kRelayList, 4, 4, 100, 24},
                          {kRelayCombo, 110, 4, 80, 60},  {kRelayButton, 110, 80, 40, 12},
                          {kRelayEdit, 4, 32, 100, 12}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.id);
    const RECT got = PlaceOf(dlg, GetDlgItem(dlg, p.id));
    const RECT want = Expected(dlg, p.x, p.y, p.cx, p.cy);
    EXPECT_TRUE(EqualRect(&got, &want)) << got.left << "," << got.top << " " << got.right << "," << got.bottom;
  }
  // Texts come from the other template; an edit keeps what the user typed.
  EXPECT_EQ(TextOf(GetDlgItem(dlg, kRelayLabel)), u"Wide label");
  EXPECT_EQ(TextOf(GetDlgItem(dlg, kRelayButton)), u"Go!");
  // 0xFFFF is the id of a static without one of its own, IDC_STATIC cut to 16 bits. This dialog
  // can still be matched because the id leads to a single control.
  EXPECT_EQ(TextOf(GetDlgItem(dlg, 0xFFFF)), u"Static A wide");
  // Back to portrait.
  ASSERT_TRUE(RelayoutDialog(m_pack, dlg, MAKEINTRESOURCEW(kDialogPortrait)));
  const RECT got = PlaceOf(dlg, GetDlgItem(dlg, kRelayEdit));
  const RECT want = Expected(dlg, 4, 172, 100, 12);
  EXPECT_TRUE(EqualRect(&got, &want));
}

TEST_F(DialogHelpersTest, IconRefreshDestroysTheOldIconAndBitmap) {
  HWND dlg = Open(kDialogPortrait);
  HWND icon = GetDlgItem(dlg, kRelayIcon);
  HWND bitmap = GetDlgItem(dlg, kRelayBitmap);
  auto oldIcon = reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0));
  auto oldBitmap = reinterpret_cast<HBITMAP>(SendMessageW(bitmap, STM_GETIMAGE, IMAGE_BITMAP, 0));
  ASSERT_TRUE(host::window::IsLiveIcon(oldIcon));
  ASSERT_TRUE(host::window::IsLiveBitmap(oldBitmap));
  // The counts are taken before the relayout. Equal counts afterwards mean that each image loaded
  // for the new template was paid for by destroying an old one.
  const size_t icons = host::window::LiveIcons();
  const size_t bitmaps = host::window::LiveBitmaps();
  ASSERT_TRUE(RelayoutDialog(m_pack, dlg, MAKEINTRESOURCEW(kDialogWide)));
  auto newIcon = reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0));
  auto newBitmap = reinterpret_cast<HBITMAP>(SendMessageW(bitmap, STM_GETIMAGE, IMAGE_BITMAP, 0));
  EXPECT_NE(newIcon, oldIcon);
  EXPECT_EQ(host::window::ImageResourceId(newIcon), kIconOther);
  EXPECT_FALSE(host::window::IsLiveIcon(oldIcon));
  EXPECT_EQ(host::window::ImageResourceId(newBitmap), kBitmapLogo);
  EXPECT_FALSE(host::window::IsLiveBitmap(oldBitmap));
  EXPECT_EQ(host::window::LiveIcons(), icons);
  EXPECT_EQ(host::window::LiveBitmaps(), bitmaps);
  // Many turns leak nothing.
  for (int i = 0; i < 10; ++i) RelayoutDialog(m_pack, dlg, MAKEINTRESOURCEW(i % 2 ? kDialogWide : kDialogPortrait));
  EXPECT_EQ(host::window::LiveIcons(), icons);
}

TEST_F(DialogHelpersTest, AListSelectionOutOfSightAfterTheResizeIsShownAgain) {
  HWND dlg = Open(kDialogPortrait);
  HWND list = GetDlgItem(dlg, kRelayList);
  HWND combo = GetDlgItem(dlg, kRelayCombo);
  for (int i = 0; i < 12; ++i) {
    // The items end in the letters A to L, so their order equals their index even in a list that
    // sorts its entries.
    const std::u16string item = u"Item " + std::u16string(1, static_cast<char16_t>(u'A' + i));
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
  SendMessageW(list, LB_SETCURSEL, 5, 0);
  SendMessageW(combo, CB_SETCURSEL, 4, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);  // seven rows show it from the top
  ASSERT_TRUE(RelayoutDialog(m_pack, dlg, MAKEINTRESOURCEW(kDialogWide)));
  // Two rows now: the list scrolled so that item 5 shows.
  const LRESULT top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
  // With two rows showing, item 5 is in sight when the top index is 4 or 5; this check and the
  // next one together say just that.
  EXPECT_LE(top, 5);
  EXPECT_GT(top + 2, 5);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 5);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 4);
}

// When two statics share an id, the function returns FALSE although it has moved the controls. A
// caller must not take FALSE as a sign that the dialog is unchanged.
TEST_F(DialogHelpersTest, TwoStaticIdsReturnFalseWithTheLayoutApplied) {
  HWND dlg = Open(kDialogTwoStatics);
  ASSERT_NE(dlg, nullptr);
  EXPECT_FALSE(RelayoutDialog(m_pack, dlg, MAKEINTRESOURCEW(kDialogTwoStaticsWide)));
  // GetDlgItem would give just the first control with the shared id, so the two statics are
  // reached as the first child and its next sibling.
  HWND first = GetWindow(dlg, GW_CHILD);
  HWND second = GetWindow(first, GW_HWNDNEXT);
  ASSERT_EQ(TextOf(first), u"First");
  ASSERT_EQ(TextOf(second), u"Second");
  // Each static went to its own place.
  RECT got = PlaceOf(dlg, first);
  RECT want = Expected(dlg, 84, 4, 60, 8);
  EXPECT_TRUE(EqualRect(&got, &want));
  got = PlaceOf(dlg, second);
  want = Expected(dlg, 84, 20, 60, 8);
  EXPECT_TRUE(EqualRect(&got, &want));
  got = PlaceOf(dlg, GetDlgItem(dlg, kRelayEdit));
  want = Expected(dlg, 84, 36, 100, 12);
  EXPECT_TRUE(EqualRect(&got, &want));
}

// A template that does not exist, one that is broken and a module handle that is not valid all
// give FALSE. The edit's place and the label's text show that no part of the layout was applied.
TEST_F(DialogHelpersTest, MissingOrBrokenTemplatesChangeNothing) {
  HWND dlg = Open(kDialogPortrait);
  const RECT before = PlaceOf(dlg, GetDlgItem(dlg, kRelayEdit));
  EXPECT_FALSE(RelayoutDialog(m_pack, dlg, MAKEINTRESOURCEW(9999)));
  EXPECT_FALSE(RelayoutDialog(m_pack, dlg, MAKEINTRESOURCEW(kDialogBroken)));
  EXPECT_FALSE(RelayoutDialog(reinterpret_cast<HINSTANCE>(0x7770000), dlg, MAKEINTRESOURCEW(kDialogWide)));
  const RECT after = PlaceOf(dlg, GetDlgItem(dlg, kRelayEdit));
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_EQ(TextOf(GetDlgItem(dlg, kRelayLabel)), u"Portrait label");
  // A dialog that is gone is no crash.
  EXPECT_TRUE(RelayoutDialog(m_pack, reinterpret_cast<HWND>(0x4444), MAKEINTRESOURCEW(kDialogWide)));
}

// A screen is wide only when its width is greater than its height, so the square 240x240 is not.
// The resolution class is mostly the height, but 480x800 gives 320, which shows that not every
// height is passed on.
TEST_F(DialogHelpersTest, OrientationAndResolutionClassFollowTheScreen) {
  struct Case {
    int width, height;
    BOOL wide;
    int resolution;
  };
  const Case cases[] = {{240, 320, FALSE, 320}, {320, 240, TRUE, 240}, {480, 640, FALSE, 640},
                        {640, 480, TRUE, 480},  {480, 800, FALSE, 320}, {240, 240, FALSE, 240},
                        {800, 480, TRUE, 480}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    host::window::SetScreenSize(c.width, c.height);
    EXPECT_EQ(InWideMode(), c.wide);
    EXPECT_EQ(GetResolution(), c.resolution);
  }
}

TEST_F(DialogHelpersTest, SetLimitTextLimitsWhatTheUserTypes) {
  HWND dlg = Open(kDialogPortrait);
  HWND edit = GetDlgItem(dlg, kRelayEdit);
  // The return value is 0 for a live edit and for a missing window alike, so the limit has to be
  // read back to know that it took effect.
  EXPECT_EQ(SetLimitText(edit, 6), 0);
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 6);
  // Eight characters are typed against a limit of six, and the first six stay. The text is typed
  // because an edit's limit applies to user input, not to text set by the program.
  host::window::TypeText(edit, u"12345678");
  EXPECT_EQ(TextOf(edit), u"123456");
  EXPECT_EQ(SetLimitText(reinterpret_cast<HWND>(0x4444), 6), 0);
}

TEST_F(DialogHelpersTest, WaitAndNormalCursor) {
  // The wait cursor is set first, so that the arrow read afterwards proves a change and not just
  // the starting state.
  SetWaitCursor();
  EXPECT_EQ(host::window::CurrentCursorName(), "wait");
  SetNormalCursor();
  EXPECT_EQ(host::window::CurrentCursorName(), "arrow");
}

}  // namespace
