// List views in report mode as the programs use them: extended styles, check
// boxes, the scroll range of a growing log, and image lists.
#include "host/screen.h"
#include "wm_test_support.h"

using namespace wmtest;

namespace {

class ListViewReportTest : public WmTest {
 protected:
  void SetUp() override {
    WmTest::SetUp();
    m_parent = MakeWindow(u"Parent");
  }
  // A report list with no column header, 64 pixels high: 4 rows of 16 show.
  HWND MakeList(DWORD style = LVS_SINGLESEL) {
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER | style, 0,
                                0, 120, 64, m_parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(57666)), nullptr, nullptr);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH | LVCF_SUBITEM;
    column.cx = 110;
    ListView_InsertColumn(list, 0, &column);
    return list;
  }
  void AddRow(HWND list, const char16_t* text) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = const_cast<LPWSTR>(text);
    ListView_InsertItem(list, &item);
  }
  HWND m_parent = nullptr;
};

TEST_F(ListViewReportTest, ExtendedStylesAreKeptAndShownInTheDump) {
  HWND list = MakeList();
  // Full-row select, track select, underline hot and multi-work-area bits, as
  // the service list sets them.
  EXPECT_EQ(ListView_SetExtendedListViewStyle(list, 0x2828), 0u);
  EXPECT_EQ(ListView_GetExtendedListViewStyle(list), 0x2828u);
  EXPECT_EQ(ListView_SetExtendedListViewStyleEx(list, LVS_EX_FULLROWSELECT, 0), 0x2828u);
  EXPECT_EQ(ListView_GetExtendedListViewStyle(list), 0x2808u);
  AddRow(list, u"Version");
  const std::string dump = host::window::Dump(list);
  EXPECT_NE(dump.find("exstyle=0x2808"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("checked="), std::string::npos) << dump;
}

TEST_F(ListViewReportTest, CheckBoxesStartEmptyAndSpaceTicksTheFocusedRow) {
  HWND list = MakeList();
  AddRow(list, u"before the style");
  ListView_SetExtendedListViewStyleEx(list, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  AddRow(list, u"after");
  AddRow(list, u"third");
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(ListView_GetCheckState(list, row), 0u);
  }
  ListView_SetCheckState(list, 2, TRUE);
  EXPECT_EQ(ListView_GetCheckState(list, 2), 1u);
  // The user selects row 1 and presses space.
  Journal::Get().Clear();
  ASSERT_TRUE(host::window::SelectItem(list, 1));
  ASSERT_TRUE(host::window::PressKey(list, VK_SPACE));
  host::window::PumpMessages();
  EXPECT_EQ(ListView_GetCheckState(list, 1), 1u);
  bool told = false;
  for (const auto& r : Journal::Get().Of(WM_NOTIFY)) told = told || r.notifyCode == LVN_ITEMCHANGED;
  EXPECT_TRUE(told);
  const std::string dump = host::window::Dump(list);
  EXPECT_NE(dump.find("checked=[1,2]"), std::string::npos) << dump;
}

TEST_F(ListViewReportTest, ALogThatGrowsPastItsPageGetsAScrollRangeAndScrollsALine) {
  HWND list = MakeList();
  int low = -1;
  int high = -1;
  // All rows show: no bar, the range is 0..0.
  for (const char16_t* line : {u"one", u"two", u"three", u"four"}) AddRow(list, line);
  ASSERT_TRUE(GetScrollRange(list, SB_VERT, &low, &high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 0);
  // A fifth row does not fit: the range covers every row, a page of four.
  AddRow(list, u"five");
  ASSERT_TRUE(GetScrollRange(list, SB_VERT, &low, &high));
  EXPECT_EQ(high, 4);
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
  EXPECT_EQ(info.nPage, 4u);
  EXPECT_EQ(info.nPos, 0);
  // Scrolling down a line (by pixels, as LVM_SCROLL, or with WM_VSCROLL).
  EXPECT_TRUE(ListView_Scroll(list, 0, 16));
  EXPECT_EQ(ListView_GetTopIndex(list), 1);
  EXPECT_EQ(GetScrollPos(list, SB_VERT), 1);
  SendMessageW(list, WM_VSCROLL, SB_LINEDOWN, 0);  // already at the last page
  EXPECT_EQ(ListView_GetTopIndex(list), 1);
  SendMessageW(list, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(ListView_GetTopIndex(list), 0);
}

TEST_F(ListViewReportTest, ImageListsAreKeptPerKindAndOwnTheirCopies) {
  HWND list = MakeList();
  HIMAGELIST small = ImageList_Create(16, 16, ILC_COLOR16 | ILC_MASK, 2, 2);
  ASSERT_NE(small, nullptr);
  HICON icon = LoadIconW(TestPack(), MAKEINTRESOURCEW(401));
  ASSERT_NE(icon, nullptr);
  const size_t liveBefore = host::window::LiveIcons();
  EXPECT_EQ(ImageList_AddIcon(small, icon), 0);
  EXPECT_EQ(ImageList_AddIcon(small, icon), 1);
  EXPECT_EQ(host::window::LiveIcons(), liveBefore + 2);  // its own copies
  DestroyIcon(icon);
  EXPECT_EQ(ImageList_GetImageCount(small), 2);
  int cx = 0;
  int cy = 0;
  EXPECT_TRUE(ImageList_GetIconSize(small, &cx, &cy));
  EXPECT_EQ(cx, 16);
  HICON copy = ImageList_GetIcon(small, 1, ILD_NORMAL);
  EXPECT_EQ(host::window::ImageResourceId(copy), 401u);
  DestroyIcon(copy);
  EXPECT_EQ(ImageList_AddIcon(small, nullptr), -1);
  EXPECT_EQ(ListView_SetImageList(list, small, LVSIL_SMALL), nullptr);
  EXPECT_EQ(ListView_GetImageList(list, LVSIL_SMALL), small);
  EXPECT_EQ(ListView_GetImageList(list, LVSIL_NORMAL), nullptr);
  EXPECT_TRUE(ImageList_Remove(small, 0));
  EXPECT_EQ(ImageList_GetImageCount(small), 1);
  EXPECT_TRUE(ImageList_Destroy(small));
  EXPECT_EQ(host::window::LiveIcons(), liveBefore - 1);  // the program's icon went too
  EXPECT_FALSE(ImageList_Destroy(small));
  EXPECT_EQ(ImageList_GetImageCount(small), 0);
}

}  // namespace
