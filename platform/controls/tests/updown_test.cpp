// Up-down controls: range, position, the buddy's text, and the user's arrows.
#include "host/screen.h"
#include "wm_test_support.h"

using namespace wmtest;

namespace {

// Tests that drive a real up-down control through window messages and simulated presses. SetUp
// makes the parent and then the edit control, so a spin control made later by Make with
// UDS_AUTOBUDDY finds the edit control as its previous sibling. Results are read back three ways:
// from the control's own messages, from the buddy's text, and from the journal of messages. The
// journal also offers a hook, which lets a test answer for the parent.
class UpDownTest : public WmTest {
 protected:
  void SetUp() override {
    WmTest::SetUp();
    m_parent = MakeWindow(u"Parent");
    m_buddy = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | ES_NUMBER, 0, 0, 40, 12, m_parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(10)), nullptr, nullptr);
  }
  HWND Make(DWORD style) {
    return CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD | WS_VISIBLE | style, 40, 0, 12, 12, m_parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(11)), nullptr, nullptr);
  }
  std::u16string BuddyText() {
    WCHAR text[16] = {};
    GetWindowTextW(m_buddy, text, 16);
    return text;
  }
  HWND m_parent = nullptr;
  HWND m_buddy = nullptr;
};

TEST_F(UpDownTest, ArrowsStepWithinTheRangeAndShowInTheBuddy) {
  HWND spin = Make(UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ARROWKEYS);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), m_buddy);  // the window made before it
  SendMessageW(spin, UDM_SETRANGE32, 1, 3);
  EXPECT_EQ(SendMessageW(spin, UDM_SETPOS32, 0, 2), 1);  // the old position, clamped into 1..3
  EXPECT_EQ(BuddyText(), u"2");
  // Drops what creation and the set-up messages recorded, so that the count below covers just the
  // presses.
  Journal::Get().Clear();
  // From 2 the first press reaches 3; the other four are clamped there.
  EXPECT_TRUE(host::window::Spin(spin, 5));  // stops at the top
  EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 3);
  EXPECT_EQ(BuddyText(), u"3");
  const auto scrolls = Journal::Get().Of(WM_VSCROLL);
  ASSERT_EQ(scrolls.size(), 5u);  // each press is told, also at the top
  EXPECT_EQ(scrolls[0].wParam, MAKEWPARAM(SB_THUMBPOSITION, 3));
  EXPECT_EQ(scrolls[0].lParam, reinterpret_cast<LPARAM>(spin));
  // Handled because the control was made with UDS_ARROWKEYS; it steps 3 down to 2.
  SendMessageW(spin, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(SendMessageW(spin, UDM_GETPOS32, 0, 0), 2);
  int low = 0;
  int high = 0;
  SendMessageW(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 3);
  EXPECT_NE(host::window::Dump(spin).find("pos=2 range=1..3"), std::string::npos);
}

TEST_F(UpDownTest, WrapAndAParentThatRefusesAStep) {
  HWND spin = Make(UDS_WRAP);
  SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(2, 0));  // 0..2 (high in the low word)
  SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(2, 0));
  // 2 + 1 = 3 lies above the range, so UDS_WRAP sends it to 0.
  host::screen::Window(spin).Spin(1);
  EXPECT_EQ(LOWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)), 0);  // wrapped to the bottom
  host::screen::Window(spin).Spin(-1);
  EXPECT_EQ(LOWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)), 2);
  // The parent answers UDN_DELTAPOS with non-zero: the step is not taken.
  Journal::Get().SetHook([](HWND, UINT msg, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
    // Other messages leave handled unset and so keep their normal course.
    if (msg != WM_NOTIFY || reinterpret_cast<const NMHDR*>(lParam)->code != UDN_DELTAPOS) return 0;
    *handled = true;
    EXPECT_EQ(reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta, -1);
    return 1;
  });
  host::window::Spin(spin, -1);
  EXPECT_EQ(LOWORD(SendMessageW(spin, UDM_GETPOS, 0, 0)), 2);
}

}  // namespace
