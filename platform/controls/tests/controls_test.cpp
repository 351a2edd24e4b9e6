// The standard controls, each driven by its messages and read back.
#include "wm_test_support.h"

using namespace wmtest;

namespace {

// Gives each test a fresh parent window for its controls. The controls report to that parent, and
// the tests read what it heard from the Journal.
class ControlsTest : public WmTest {
 protected:
  void SetUp() override {
    WmTest::SetUp();
    m_parent = MakeWindow(u"Parent");
  }
  // For a child window the menu argument carries the control id. The default height of 48 shows
  // three list rows of 16 pixels.
  HWND Make(LPCWSTR cls, DWORD style, int id = 100, int height = 48) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 100, height, m_parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  // Notification codes the parent heard through WM_COMMAND.
  std::vector<WORD> Commands() {
    std::vector<WORD> codes;
    // The high word of wParam is the notification code and the low word the control id. Codes from
    // all children of the parent end up in one list, in the order they were recorded.
    for (const auto& r : Journal::Get().Of(WM_COMMAND))
      if (r.hwnd == m_parent) codes.push_back(HIWORD(r.wParam));
    return codes;
  }
  std::vector<UINT> Notifies() {
    std::vector<UINT> codes;
    // The code is taken from the journal's record and not through lParam, since the NMHDR there
    // belongs to the sender and may be gone by now.
    for (const auto& r : Journal::Get().Of(WM_NOTIFY))
      if (r.hwnd == m_parent) codes.push_back(r.notifyCode);
    return codes;
  }
  HWND m_parent = nullptr;
};

// Serves list boxes and combo boxes alike, as both take the text in lParam and answer with the new
// item's index.
LRESULT Add(HWND list, UINT msg, const char16_t* text) { return SendMessageW(list, msg, 0, reinterpret_cast<LPARAM>(text)); }

TEST_F(ControlsTest, ButtonsOfEveryKindCheckAsTheirKindSays) {
  struct Case {
    const char* name;
    DWORD style;
    std::vector<UINT> afterClicks;  // the check after each of three clicks
  };
  // The automatic kinds change their own check: the 3-state one goes from checked (1) to
  // indeterminate (2) to unchecked (0), and a radio button stays checked when clicked again. A
  // manual checkbox leaves the check to the program, so it reads 0 throughout.
  const Case cases[] = {
      {"push", BS_PUSHBUTTON, {0, 0, 0}},
      {"checkbox (manual)", BS_CHECKBOX, {0, 0, 0}},
      {"auto checkbox", BS_AUTOCHECKBOX, {1, 0, 1}},
      {"auto 3-state", BS_AUTO3STATE, {1, 2, 0}},
      {"auto radio", BS_AUTORADIOBUTTON, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND button = Make(u"BUTTON", c.style);
    // Drops what was recorded before the clicks, including the previous case, so the count below
    // is exact.
    Journal::Get().Clear();
    for (UINT expected : c.afterClicks) {
      host::window::Click(button);
      EXPECT_EQ(SendMessageW(button, BM_GETCHECK, 0, 0), static_cast<LRESULT>(expected));
    }
    // Each click is reported once, also by the kinds whose check does not change.
    EXPECT_EQ(Commands(), std::vector<WORD>(3, BN_CLICKED));
    DestroyWindow(button);
  }
}

TEST_F(ControlsTest, ADisabledButtonIgnoresClicksAndThreeStateNeedsItsStyle) {
  HWND button = Make(u"BUTTON", BS_AUTOCHECKBOX);
  EnableWindow(button, FALSE);
  Journal::Get().Clear();
  host::window::Click(button);
  EXPECT_TRUE(Commands().empty());
  // Disabling stops clicks but not messages. Without a 3-state style the indeterminate value is
  // stored as plain checked.
  SendMessageW(button, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_EQ(SendMessageW(button, BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(ControlsTest, RadioButtonsUncheckTheirGroupOnly) {
  // WS_GROUP starts a new group, so a and b form one and c stands in another.
  HWND a = Make(u"BUTTON", BS_AUTORADIOBUTTON | WS_GROUP, 1);
  HWND b = Make(u"BUTTON", BS_AUTORADIOBUTTON, 2);
  HWND c = Make(u"BUTTON", BS_AUTORADIOBUTTON | WS_GROUP, 3);
  host::window::Click(a);
  host::window::Click(c);
  // Clicking b last must clear a, its group mate, and leave c checked although c was clicked
  // before it.
  host::window::Click(b);
  EXPECT_EQ(SendMessageW(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(c, BM_GETCHECK, 0, 0), BST_CHECKED);
  // Works on the id range 1 to 2: checks 1 and clears 2.
  CheckRadioButton(m_parent, 1, 2, 1);
  EXPECT_EQ(IsDlgButtonChecked(m_parent, 1), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(m_parent, 2), static_cast<UINT>(BST_UNCHECKED));
}

TEST_F(ControlsTest, EditLimitReadOnlyNumberAndSelection) {
  HWND edit = Make(u"EDIT", ES_AUTOHSCROLL);
  EXPECT_EQ(SendMessageW(edit, EM_LIMITTEXT, 4, 0), 0);
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 4);
  // The backspace removes the b, so the text grows a, ab, a, ac, acd, acde. It ends at exactly the
  // limit of 4, which shows that the limit counts the characters present and not the keys typed.
  host::window::TypeText(edit, u"ab\bcde");
  WCHAR text[32];
  GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::u16string(text), u"acde");
  // A fifth character is refused and the text stays as it was.
  host::window::TypeText(edit, u"f");
  GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::u16string(text), u"acde");
  // The program's own text is not cut by the limit.
  SetWindowTextW(edit, u"longer than four");
  EXPECT_EQ(GetWindowTextLengthW(edit), 16);
  // Raises the limit above the text's length first, so that it plays no part in the replacement
  // below.
  SendMessageW(edit, EM_LIMITTEXT, 20, 0);
  // The end of the selection is exclusive: 0 to 6 covers "longer", and replacing it with "x"
  // leaves the space that follows.
  SendMessageW(edit, EM_SETSEL, 0, 6);
  SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"x"));
  GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::u16string(text), u"x than four");
  EXPECT_TRUE(SendMessageW(edit, EM_GETMODIFY, 0, 0));
  // Read-only mode shows up as a style bit on the window and blocks typing, while the text can
  // still be read.
  SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
  EXPECT_TRUE(GetWindowLongW(edit, GWL_STYLE) & ES_READONLY);
  host::window::TypeText(edit, u"zz");
  GetWindowTextW(edit, text, 32);
  EXPECT_EQ(std::u16string(text), u"x than four");
  HWND number = Make(u"EDIT", ES_NUMBER | ES_UPPERCASE, 101);
  // The number style drops each character that is not a digit and keeps the rest, so 1, 2 and 3
  // get through.
  host::window::TypeText(number, u"1a2-3");
  GetWindowTextW(number, text, 32);
  EXPECT_EQ(std::u16string(text), u"123");
  // The journal is not cleared in this test, so the list mixes codes from both edits. That is why
  // the checks look for a code being present and not for an exact sequence.
  const auto codes = Commands();
  EXPECT_NE(std::find(codes.begin(), codes.end(), EN_CHANGE), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), EN_MAXTEXT), codes.end());
}

TEST_F(ControlsTest, APasswordFieldIsMaskedInTheDump) {
  HWND edit = Make(u"EDIT", ES_PASSWORD);
  SetWindowTextW(edit, u"1234");
  const std::string dump = host::window::Dump(edit);
  // The real text must not appear anywhere in the dump. The mask has one star for each character,
  // so the length still shows.
  EXPECT_EQ(dump.find("1234"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"****\""), std::string::npos) << dump;
}

TEST_F(ControlsTest, ListBoxItemsSortingFindingAndData) {
  HWND list = Make(u"LISTBOX", LBS_SORT | LBS_NOTIFY);
  // Added out of order and in mixed case: the sort ignores case, so "Apple" comes before "apricot"
  // and not in a block of capitals.
  for (const char16_t* item : {u"pear", u"Apple", u"banana", u"apricot"}) Add(list, LB_ADDSTRING, item);
  WCHAR text[32];
  const char16_t* sorted[] = {u"Apple", u"apricot", u"banana", u"pear"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // LB_GETTEXT answers with the length without the terminator.
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text)),
              static_cast<LRESULT>(std::char_traits<char16_t>::length(sorted[i])));
    EXPECT_EQ(std::u16string(text), sorted[i]);
  }
  struct Find {
    UINT msg;
    int start;
    const char16_t* text;
    LRESULT found;
  };
  // A search begins after the start index and wraps around. For "ap", start -1 finds row 0, start
  // 0 finds row 1, and start 1 passes rows 2 and 3 and comes back to row 0. The plain search
  // matches a prefix, the exact one the whole text, and both ignore case.
  const Find finds[] = {{LB_FINDSTRING, -1, u"ap", 0},     {LB_FINDSTRING, 0, u"ap", 1},
                        {LB_FINDSTRING, 1, u"ap", 0},      {LB_FINDSTRINGEXACT, -1, u"BANANA", 2},
                        {LB_FINDSTRINGEXACT, -1, u"ban", LB_ERR}, {LB_FINDSTRING, -1, u"kiwi", LB_ERR}};
  for (const auto& f : finds) {
    SCOPED_TRACE(std::string(f.text, f.text + std::char_traits<char16_t>::length(f.text)));
    EXPECT_EQ(SendMessageW(list, f.msg, static_cast<WPARAM>(f.start), reinterpret_cast<LPARAM>(f.text)), f.found);
  }
  EXPECT_TRUE(SendMessageW(list, LB_SETITEMDATA, 2, 0xBEEF));
  EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 2, 0), 0xBEEF);
  // Row 9 does not exist, so the call fails and nothing is selected.
  EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 9, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"pe")), 3);
  // The answer is the number of items left. The selected "pear" was row 3 and becomes row 2,
  // because a row above it went.
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 0, 0), 3);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);  // the selection follows its item
  EXPECT_EQ(SendMessageW(list, LB_GETTEXTLEN, 7, 0), LB_ERR);
  Journal::Get().Clear();
  // SelectItem acts as the user would, so the parent hears about it. LBS_NOTIFY in the list's
  // style is needed for that.
  EXPECT_TRUE(host::window::SelectItem(list, 0));
  EXPECT_EQ(Commands(), std::vector<WORD>{LBN_SELCHANGE});
  // Three rows are left, so row 5 is refused.
  EXPECT_FALSE(host::window::SelectItem(list, 5));
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(ControlsTest, ListBoxShowsTheSelectionAfterAResize) {
  HWND list = Make(u"LISTBOX", 0, 100, 160);  // ten rows of 16 pixels
  for (int i = 0; i < 12; ++i) Add(list, LB_ADDSTRING, u"row");
  // Row 8 is among the ten visible rows 0 to 9, so selecting it does not scroll.
  SendMessageW(list, LB_SETCURSEL, 8, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);
  MoveWindow(list, 0, 0, 100, 48, TRUE);  // three rows
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);  // the selection is out of sight
  // Selecting the same row again brings it into view with the least scrolling: with three rows
  // showing, row 8 becomes the last one and the top is 8 - 3 + 1 = 6.
  SendMessageW(list, LB_SETCURSEL, SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 6);
}

TEST_F(ControlsTest, MultipleSelectionListBox) {
  HWND list = Make(u"LISTBOX", LBS_MULTIPLESEL);
  for (int i = 0; i < 4; ++i) Add(list, LB_ADDSTRING, u"x");
  // LB_SETSEL takes the on/off flag in wParam and the row in lParam, the reverse of what one might
  // expect.
  SendMessageW(list, LB_SETSEL, TRUE, 1);
  SendMessageW(list, LB_SETSEL, TRUE, 3);
  EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 2);
  int selected[4] = {};
  // wParam is the room in the array, and the answer is how many rows were written. They come in
  // ascending order, so the second entry is row 3.
  EXPECT_EQ(SendMessageW(list, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(selected)), 2);
  EXPECT_EQ(selected[1], 3);
  // LB_SETCURSEL belongs to single-selection lists and fails here.
  EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 0, 0), LB_ERR);
}

TEST_F(ControlsTest, ComboBoxListAndText) {
  HWND combo = Make(u"COMBOBOX", CBS_DROPDOWNLIST);
  for (const char16_t* item : {u"CDMA", u"UMTS", u"Unknown"}) Add(combo, CB_ADDSTRING, item);
  EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
  WCHAR text[32];
  GetWindowTextW(combo, text, 32);
  EXPECT_EQ(std::u16string(text), u"UMTS");
  // A row out of range fails but still clears the selection, so the text becomes empty.
  EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 7, 0), CB_ERR);
  EXPECT_EQ(GetWindowTextLengthW(combo), 0);
  // The match ignores case: "unknown" selects "Unknown", row 2.
  SetWindowTextW(combo, u"unknown");  // a drop-down list's text selects its item
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, 2, 0), 7);
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  Journal::Get().Clear();
  // The list is already open, so no CBN_DROPDOWN is expected in the codes that follow.
  host::window::SelectItem(combo, 0);
  EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  // The pick ends with the list closing, as on screen.
  EXPECT_EQ(Commands(), (std::vector<WORD>{CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
  Journal::Get().Clear();
  host::window::SelectItem(combo, 1);  // a closed list opens first
  EXPECT_EQ(Commands(), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
  Journal::Get().Clear();
  // The rows are 0 to 2. The closed list must not even open for a bad row, hence the check for no
  // codes at all.
  EXPECT_FALSE(host::window::SelectItem(combo, 3));  // no such row: nothing happens
  EXPECT_TRUE(Commands().empty());
  HWND editable = Make(u"COMBOBOX", CBS_DROPDOWN, 101);
  SendMessageW(editable, CB_LIMITTEXT, 3, 0);
  // In the editable kind, typing stops at the limit of 3, so the d is lost.
  host::window::TypeText(editable, u"abcd");
  GetWindowTextW(editable, text, 32);
  EXPECT_EQ(std::u16string(text), u"abc");
}

TEST_F(ControlsTest, ListViewItemsStateMarkAndNotifications) {
  HWND list = Make(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER, 57666);
  // A mask of 0 in wParam replaces the whole set of styles. The answer is the previous set, still
  // 0 here.
  EXPECT_EQ(SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0x2828), 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x2828);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH | LVCF_SUBITEM;
  column.cx = 90;
  EXPECT_EQ(SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)), 0);
  EXPECT_EQ(SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column)), 1);
  const char16_t* names[] = {u"Network", u"Finger", u"EVDO"};
  for (int i = 0; i < 3; ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = i;
    item.pszText = const_cast<LPWSTR>(names[i]);
    item.cchTextMax = 260;
    // The values 1000 to 1002 differ from the row numbers, so the search by parameter below cannot
    // pass by mistaking one for the other.
    item.lParam = 1000 + i;
    EXPECT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), i);
  }
  LVITEMW sub{};
  // The row goes in wParam and the column in the structure. Rows 0 and 2 get no text in column 1.
  sub.iSubItem = 1;
  sub.pszText = const_cast<LPWSTR>(u"detail");
  EXPECT_TRUE(SendMessageW(list, LVM_SETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&sub)));
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), -1);
  Journal::Get().Clear();
  LVITEMW state{};
  // The mask names the bits to change and the state gives their new values, so this turns on both
  // selection and focus.
  state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  EXPECT_TRUE(SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state)));
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), 0);
  // Selection and focus change in one call and are reported once, not once per bit.
  EXPECT_EQ(Notifies(), std::vector<UINT>{LVN_ITEMCHANGED});
  EXPECT_TRUE(SendMessageW(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&state)));
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 0, LVIS_SELECTED), 0);  // one selection at a time
  // A start of -1 begins before the first row, so row 0 is searched as well.
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
  // Reading an item back, within the caller's buffer.
  WCHAR small[4];
  LVITEMW read{};
  read.mask = LVIF_TEXT | LVIF_PARAM;
  read.iItem = 0;
  read.pszText = small;
  // The size includes the terminator, so three characters of "Network" fit.
  read.cchTextMax = 4;
  EXPECT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read)));
  EXPECT_EQ(std::u16string(small), u"Net");
  EXPECT_EQ(read.lParam, 1000);
  // Rows run from 0 to 2, so 3 is the first index past the end.
  read.iItem = 3;
  EXPECT_FALSE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read)));
  LVFINDINFOW find{};
  find.flags = LVFI_PARAM;
  find.lParam = 1001;
  EXPECT_EQ(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 1);
  Journal::Get().Clear();
  EXPECT_TRUE(host::window::ActivateItem(list, 1));
  // Activating a row may also report changes of selection, so only the presence of
  // LVN_ITEMACTIVATE is checked.
  const auto notifies = Notifies();
  EXPECT_NE(std::find(notifies.begin(), notifies.end(), LVN_ITEMACTIVATE), notifies.end());
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), 1);
  EXPECT_TRUE(SendMessageW(list, LVM_DELETEITEM, 0, 0));
  // The mark was on row 1 and follows its item up when row 0 is deleted. In the dump below,
  // "Finger" therefore comes first, and "EVDO" shows an empty second column.
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), 0);
  EXPECT_NE(host::window::Dump(list).find("items=[\"Finger | detail\",\"EVDO | \"]"), std::string::npos)
      << host::window::Dump(list);
  EXPECT_TRUE(SendMessageW(list, LVM_DELETEALLITEMS, 0, 0));
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), -1);
}

TEST_F(ControlsTest, ListViewSortsWithTheProgramsCompare) {
  HWND list = Make(WC_LISTVIEWW, LVS_REPORT);
  for (int i = 0; i < 4; ++i) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = i;
    // Gives the rows 40, 30, 20 and 10, the reverse of the sorted order.
    item.lParam = 10 * (4 - i);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  // The compare function receives the items' lParam values, not their row numbers. The plus sign
  // turns the lambda into a plain function pointer, which the cast to LPARAM needs.
  SendMessageW(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(+[](LPARAM a, LPARAM b, LPARAM) -> int {
                 return static_cast<int>(a - b);
               }));
  LVITEMW read{};
  read.mask = LVIF_PARAM;
  read.iItem = 0;
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read));
  EXPECT_EQ(read.lParam, 10);
}

TEST_F(ControlsTest, ProgressBarRangePositionAndStep) {
  HWND bar = Make(PROGRESS_CLASSW, 0);
  // The answer is the previous range, low end in the low word. A new bar has 0 to 100.
  EXPECT_EQ(SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 200)), MAKELRESULT(0, 100));
  EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 250, 0), 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 200);  // held in the range
  SendMessageW(bar, PBM_SETPOS, 190, 0);
  SendMessageW(bar, PBM_SETSTEP, 20, 0);
  // 190 + 20 = 210 lies 10 past the end of 200, and the position becomes 10.
  SendMessageW(bar, PBM_STEPIT, 0, 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 10);  // past the end it starts over
  // Answers with the position before the move.
  EXPECT_EQ(SendMessageW(bar, PBM_DELTAPOS, 5, 0), 10);
  PBRANGE range{};
  // FALSE asks for the high end as the answer, while the structure receives both ends.
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range)), 200);
  EXPECT_EQ(range.iHigh, 200);
}

TEST_F(ControlsTest, TabControlSelectionAndTheParentsVeto) {
  HWND tab = Make(WC_TABCONTROLW, 0);
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), -1);
  for (const char16_t* name : {u"Location", u"Data", u"System"}) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(name);
    // Index 99 is past the end, so each tab is appended and the order stays as listed.
    SendMessageW(tab, TCM_INSERTITEMW, 99, reinterpret_cast<LPARAM>(&item));
  }
  EXPECT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
  // The answer is the tab selected before, the first one, which was selected on insertion.
  EXPECT_EQ(SendMessageW(tab, TCM_SETCURSEL, 2, 0), 0);
  bool veto = true;
  // Plays the parent's part: it answers TCN_SELCHANGING itself and marks no other message as
  // handled. The flag is captured by reference, so changing it later changes the answer without a
  // new hook.
  Journal::Get().SetHook([&](HWND, UINT msg, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
    if (msg != WM_NOTIFY || reinterpret_cast<NMHDR*>(lParam)->code != TCN_SELCHANGING) return 0;
    *handled = true;
    return veto ? TRUE : FALSE;
  });
  // A TRUE answer from the parent forbids the change, so the selection stays on tab 2.
  EXPECT_FALSE(host::window::SelectItem(tab, 1));
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 2);
  veto = false;
  EXPECT_TRUE(host::window::SelectItem(tab, 1));
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1);
  WCHAR text[8];
  TCITEMW read{};
  read.mask = TCIF_TEXT;
  read.pszText = text;
  // Room for seven characters and the terminator, so "Location" loses its last letter.
  read.cchTextMax = 8;
  EXPECT_TRUE(SendMessageW(tab, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&read)));
  EXPECT_EQ(std::u16string(text), u"Locatio");
}

TEST_F(ControlsTest, StaticImagesSwapAndTheOldOneIsReturned) {
  // The empty title names no resource, so the control loads nothing itself and the first swap
  // returns 0.
  HWND icon = Make(u"STATIC", SS_ICON);
  HICON first = LoadIconW(TestPack(), MAKEINTRESOURCEW(401));
  HICON second = LoadIconW(TestPack(), MAKEINTRESOURCEW(402));
  EXPECT_EQ(SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(first), 0), 0);
  // STM_SETICON carries the handle in wParam, while STM_SETIMAGE has the kind there and the handle
  // in lParam. Both replace the same image.
  EXPECT_EQ(SendMessageW(icon, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(second)),
            reinterpret_cast<LRESULT>(first));
  EXPECT_EQ(SendMessageW(icon, STM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(second));
  DestroyWindow(icon);
  // Images the program put in stay the program's.
  EXPECT_TRUE(host::window::IsLiveIcon(second));
  DestroyIcon(first);
  DestroyIcon(second);
}

TEST_F(ControlsTest, ToolBarButtonsStateAndText) {
  HWND bar = Make(TOOLBARCLASSNAMEW, 0);
  TBBUTTON buttons[2] = {};
  buttons[0].idCommand = 308;
  buttons[0].fsState = TBSTATE_ENABLED;
  // Here iString holds a pointer to the text. The second button leaves it 0 and has no text.
  buttons[0].iString = reinterpret_cast<INT_PTR>(u"Save");
  buttons[1].idCommand = 309;
  buttons[1].fsState = TBSTATE_ENABLED;
  EXPECT_TRUE(SendMessageW(bar, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(buttons)));
  EXPECT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 2);
  TBBUTTONINFOW info{};
  info.cbSize = sizeof(info);
  info.dwMask = TBIF_STATE;
  // Replaces the whole state, so the enabled bit goes as well. That is why the button then reads
  // as both disabled and indeterminate.
  info.fsState = TBSTATE_INDETERMINATE;
  EXPECT_TRUE(SendMessageW(bar, TB_SETBUTTONINFOW, 308, reinterpret_cast<LPARAM>(&info)));
  EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONENABLED, 308, 0));
  EXPECT_TRUE(SendMessageW(bar, TB_ISBUTTONINDETERMINATE, 308, 0));
  // Buttons are found by command id and not by position, and no button has the id 999.
  EXPECT_FALSE(SendMessageW(bar, TB_SETBUTTONINFOW, 999, reinterpret_cast<LPARAM>(&info)));
  EXPECT_TRUE(SendMessageW(bar, TB_ENABLEBUTTON, 309, FALSE));
  // The enabled bit was the only one set, so nothing is left.
  EXPECT_EQ(SendMessageW(bar, TB_GETSTATE, 309, 0), 0);
  WCHAR text[8];
  EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONTEXTW, 308, reinterpret_cast<LPARAM>(text)), 4);
  EXPECT_NE(host::window::Dump(bar).find("keys=[\"Save\"(308 disabled indeterminate),\"\"(309 disabled)]"),
            std::string::npos)
      << host::window::Dump(bar);
}

TEST_F(ControlsTest, ControlsAnswerFromAnotherThreadOnTheirOwn) {
  UiThread ui;
  HWND list = nullptr;
  // A window belongs to the thread that creates it, so the list and its parent are made on the
  // other thread.
  ui.Run([&] {
    HWND parent = MakeWindow(u"Remote parent");
    list = CreateWindowExW(0, u"LISTBOX", u"", WS_CHILD | LBS_NOTIFY, 0, 0, 50, 50, parent, nullptr, nullptr, nullptr);
  });
  EXPECT_EQ(Add(list, LB_ADDSTRING, u"one"), 0);
  EXPECT_TRUE(host::window::SelectItem(list, 0));
  const auto commands = Journal::Get().Of(WM_COMMAND);
  // Stops the test here if the count is wrong, since the next line reads the first entry.
  ASSERT_EQ(commands.size(), 1u);
  // The messages were sent from the test's thread, but the parent must have received its
  // notification on the thread that owns it.
  EXPECT_EQ(commands[0].thread, ui.Id());
  // DestroyWindow works only on the owning thread. Destroying the parent takes the list with it.
  ui.Run([&] { DestroyWindow(GetParent(list)); });
}

TEST_F(ControlsTest, TabControlsKeepTheirImageList) {
  HWND tab = Make(WC_TABCONTROLW, 0);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR, 1, 1);
  EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(tab, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images))),
            nullptr);
  EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(tab, TCM_GETIMAGELIST, 0, 0)), images);
  // The tab control holds only the handle, so the test destroys the list itself.
  ImageList_Destroy(images);
}

}  // namespace
