// The test interface for screens (host/screen.h), shown on a small program of
// the kind the system's programs are: it runs on a thread of its own, and the
// test drives it as its user would.
#include <atomic>

#include "aygshell_ui.h"
#include "host/screen.h"
#include "host/testing.h"
#include "test_pack_ids.h"
#include "wm_test_support.h"

using namespace wmtest;

namespace {

class ScreenTest : public WmTest {};

void SetLabel(HWND dialog, const std::u16string& text) { SetDlgItemTextW(dialog, kIdLabel, text.c_str()); }

std::u16string RowText(HWND list, int row) {
  WCHAR text[64] = {};
  LVITEMW item{};
  item.pszText = text;
  item.cchTextMax = 64;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

void ShowOptions(HWND owner) {
  PROPSHEETPAGEW pages[2] = {};
  for (int i = 0; i < 2; ++i) {
    pages[i].dwSize = sizeof(PROPSHEETPAGEW);
    pages[i].dwFlags = PSP_USETITLE;
    pages[i].hInstance = TestPack();
    pages[i].pszTemplate = MAKEINTRESOURCEW(i == 0 ? kDialogPage1 : kDialogPage2);
    pages[i].pszTitle = i == 0 ? u"General" : u"Network";
    pages[i].pfnDlgProc = [](HWND, UINT msg, WPARAM, LPARAM) -> BOOL { return msg == WM_INITDIALOG; };
  }
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof(header);
  header.dwFlags = PSH_PROPSHEETPAGE;
  header.hwndParent = owner;
  header.pszCaption = u"Options";
  header.nPages = 2;
  header.ppsp = pages;
  PropertySheetW(&header);
}

// The program's dialog: a menu bar, a carrier list whose choice shows in the
// label, a list of screens that open by a tap, options behind a menu command,
// and a question before OK ends it.
BOOL DemoProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      SHMENUBARINFO bar{};
      bar.cbSize = sizeof(bar);
      bar.hwndParent = dialog;
      bar.nToolBarId = kMenuBarMain;
      bar.hInstRes = TestPack();
      SHCreateMenuBar(&bar);
      for (const char16_t* carrier : {u"CDMA", u"UMTS"})
        SendDlgItemMessageW(dialog, kIdCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(carrier));
      HWND list = GetDlgItem(dialog, kIdListView);
      LVCOLUMNW column{};
      column.mask = LVCF_WIDTH;
      column.cx = 100;
      SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
      const char16_t* rows[] = {u"Version", u"Network"};
      for (int i = 0; i < 2; ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = const_cast<LPWSTR>(rows[i]);
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      }
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kIdCombo:
          if (HIWORD(wParam) == CBN_CLOSEUP) {
            WCHAR text[32] = {};
            HWND combo = reinterpret_cast<HWND>(lParam);
            SendMessageW(combo, CB_GETLBTEXT, SendMessageW(combo, CB_GETCURSEL, 0, 0), reinterpret_cast<LPARAM>(text));
            SetLabel(dialog, u"Carrier: " + std::u16string(text));
          }
          return TRUE;
        case kCmdSave:
          SetLabel(dialog, u"Saved");
          return TRUE;
        case kCmdSelect:
          ShowOptions(dialog);
          SetLabel(dialog, u"Options closed");
          return TRUE;
        case IDOK:
          if (MessageBoxW(dialog, u"Save the settings?", u"Demo", MB_YESNO | MB_ICONQUESTION) == IDYES)
            EndDialog(dialog, IDOK);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_NOTIFY: {
      const auto* nm = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
      if (nm->hdr.idFrom == kIdListView && nm->hdr.code == LVN_ITEMACTIVATE)
        SetLabel(dialog, u"Opened " + RowText(nm->hdr.hwndFrom, nm->iItem));
      return TRUE;
    }
    default:
      return FALSE;
  }
}

TEST_F(ScreenTest, AWorkedExample) {
  std::atomic<INT_PTR> result{0};
  std::thread program([&] { result = DialogBoxParamW(TestPack(), MAKEINTRESOURCEW(kDialogAll), nullptr, DemoProc, 0); });

  // Find the program's dialog by its title, and its controls by id or text.
  host::screen::Window dialog = host::screen::WaitForWindow(u"Every control");
  ASSERT_TRUE(dialog);
  host::screen::Window label = dialog[kIdLabel];

  // Type, replace, tick.
  EXPECT_TRUE(dialog[kIdEdit].Type(u"5550100"));
  EXPECT_EQ(dialog[kIdEdit].Text(), u"5550100");
  EXPECT_TRUE(dialog[kIdEdit].Replace(u"911"));
  EXPECT_EQ(dialog[kIdEdit].Text(), u"911");
  EXPECT_TRUE(dialog.WithText(u"Log2File").Click());
  EXPECT_TRUE(dialog[kIdCheck].Checked());
  EXPECT_TRUE(dialog[kIdReadOnly].Type(u"x"));  // typed, but a read-only field keeps its text
  EXPECT_EQ(dialog[kIdReadOnly].Text(), u"");

  // Pick a row by its text, open a list row.
  EXPECT_EQ(dialog[kIdCombo].Items(), (std::vector<std::u16string>{u"CDMA", u"UMTS"}));
  EXPECT_TRUE(dialog[kIdCombo].Pick(u"UMTS"));
  EXPECT_EQ(dialog[kIdCombo].Selection(), 1);
  EXPECT_EQ(label.Text(), u"Carrier: UMTS");
  EXPECT_FALSE(dialog[kIdCombo].Pick(u"GSM"));
  EXPECT_TRUE(dialog[kIdListView].Open(1));
  EXPECT_EQ(label.Text(), u"Opened Network");

  // Menu-bar commands: an item of the "Menu" popup; a greyed one is refused.
  EXPECT_TRUE(dialog.Command(kCmdSave));
  EXPECT_EQ(label.Text(), u"Saved");
  EXPECT_FALSE(dialog.Command(kCmdGreyed));

  // A command that opens a modal property sheet returns with it on screen.
  EXPECT_TRUE(dialog.Command(kCmdSelect));
  host::screen::Window sheet = host::screen::Find(u"Options");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet.WithText(u"Page one").Visible(), true);
  EXPECT_TRUE(sheet.ShowPage(1));
  EXPECT_TRUE(sheet.WithText(u"Page two").Visible());
  EXPECT_FALSE(sheet.WithText(u"Page one").Visible());
  EXPECT_TRUE(sheet.WithText(u"OK").Click());
  EXPECT_FALSE(sheet.Exists());
  EXPECT_EQ(label.Text(), u"Options closed");

  // The window tree as text: texts, checks, selections, visibility, state.
  const std::string dump = dialog.Dump();
  EXPECT_NE(dump.find("BUTTON id=1006 \"Log2File\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("checkbox checked"), std::string::npos) << dump;
  EXPECT_NE(dump.find("EDIT id=1004 \"911\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("items=[\"CDMA\",\"UMTS\"] sel=1"), std::string::npos) << dump;

  // A question the user answers: held on screen, then answered "No" ...
  host::window::HoldMessageBoxes(true);
  EXPECT_TRUE(dialog[IDOK].Click());  // returns with the question on screen
  EXPECT_TRUE(host::window::WaitForMessageBox(u"Save the settings?", 0));
  EXPECT_TRUE(host::window::AnswerMessageBox(IDNO));
  EXPECT_TRUE(host::window::WaitForIdle(dialog.Handle()));
  EXPECT_TRUE(dialog.Exists());
  // ... or answered ahead by a script: "Yes" ends the program.
  host::window::ScriptMessageBoxAnswer(IDYES, u"Save");
  EXPECT_TRUE(dialog[IDOK].Click());
  EXPECT_TRUE(host::screen::WaitUntilGone(dialog));
  program.join();
  EXPECT_EQ(result.load(), IDOK);
  const auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].answer, IDNO);
  EXPECT_EQ(boxes[1].answer, IDYES);
}

TEST_F(ScreenTest, FindingAndActingOnWhatIsNotThereFails) {
  EXPECT_FALSE(host::screen::Find(u"No such window"));
  host::screen::Window none;
  EXPECT_FALSE(none.Click());
  EXPECT_FALSE(none[5].Type(u"x"));
  EXPECT_EQ(none.Text(), u"");
  EXPECT_EQ(none.Selection(), -1);
  HWND own = MakeWindow(u"Plain");
  host::screen::Window plain(own);
  EXPECT_FALSE(plain[1234]);
  EXPECT_FALSE(plain.Command(kCmdSave));  // no menu bar
  EXPECT_FALSE(plain.ShowPage(0));        // no sheet
  EXPECT_EQ(host::screen::Find(u"Plain").Handle(), own);
}

TEST_F(ScreenTest, InputThatWaitsOnTheHandRunClockIsPostedAndWaitedForApart) {
  host::testing::ManualClock clock;
  UiThread ui;
  HWND hwnd = nullptr;
  ui.Run([&] { hwnd = MakeWindow(u"Busy"); });
  std::atomic<bool> done{false};
  // The input sleeps a second on the handset's clock: post it without waiting,
  // move the clock, then wait for the thread to be idle.
  ASSERT_TRUE(host::window::RunAsUser(
      hwnd,
      [&done] {
        Sleep(1000);
        done = true;
      },
      0));
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000));
  EXPECT_TRUE(host::window::WaitForIdle(hwnd));
  EXPECT_TRUE(done.load());
  ui.Run([&] { DestroyWindow(hwnd); });
  EXPECT_FALSE(host::window::RunAsUser(hwnd, [] {}));
}

TEST_F(ScreenTest, InputReturnsOnlyOnceWhatItPostedIsHandled) {
  UiThread ui;
  HWND hwnd = nullptr;
  ui.Run([&] { hwnd = MakeWindow(u"Chain"); });
  // Each message posts the next: the click counts as done when all have run.
  Journal::Get().SetHook([](HWND target, UINT msg, WPARAM wParam, LPARAM, bool* handled) -> LRESULT {
    if (msg != WM_USER + 1) return 0;
    *handled = true;
    if (wParam < 5) PostMessageW(target, WM_USER + 1, wParam + 1, 0);
    return 0;
  });
  ASSERT_TRUE(host::window::RunAsUser(hwnd, [hwnd] { PostMessageW(hwnd, WM_USER + 1, 1, 0); }));
  EXPECT_EQ(Journal::Get().Of(WM_USER + 1).size(), 5u);
  ui.Run([&] { DestroyWindow(hwnd); });
}

TEST_F(ScreenTest, WaitingForWhatAProgramDoesOnItsOwn) {
  UiThread ui;
  HWND label = nullptr;
  ui.Run([&] { label = MakeWindow(u"Searching"); });
  host::screen::Window status(label);
  // Another thread tells the program, which changes its text when it gets to it.
  std::thread event([label] { PostMessageW(label, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Home")); });
  EXPECT_TRUE(host::screen::WaitFor([&] { return status.Text() == u"Home"; }));
  event.join();
  EXPECT_FALSE(host::screen::WaitFor([] { return false; }, 0));
  ui.Run([&] { DestroyWindow(label); });
}

}  // namespace
