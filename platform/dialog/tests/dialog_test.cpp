// Dialogs from templates: every control type driven by messages and read
// back, modal dialogs, dialog items, resources and message boxes.
#include <cstring>

#include "dlg_template.h"
#include "host/resource.h"
#include "test_pack_ids.h"
#include "wm_test_support.h"

using namespace wmtest;

namespace {

// Drives dialogs built from the templates of a test resource pack and checks them from two sides:
// what the controls hold afterwards and what the dialog procedure was told. RecordingDialogProc
// writes messages, commands and notification codes to the log behind g_log, which DialogFixture
// sets before a test body and clears after it. User input is simulated through host::window
// helpers, and the results are read back with ordinary window calls or a text dump. The message
// box and beep tests use the bare DialogTest class, since they have no dialog procedure to record.
class DialogTest : public WmTest {};

// Holds both what a test sets before the dialog opens (initResult, endOn) and what
// RecordingDialogProc writes down while it runs. The lists only grow, so they cover the dialog
// from its creation on.
struct DialogLog {
  std::vector<UINT> messages;
  std::vector<std::pair<WORD, WORD>> commands;  // (id, notification code)
  std::vector<UINT> notifies;                   // WM_NOTIFY codes
  LPARAM initParam = 0;
  HWND initFocus = nullptr;
  // Returned from WM_INITDIALOG: TRUE lets the dialog manager set the focus, FALSE tells it that
  // the procedure has already placed it.
  BOOL initResult = TRUE;
  int endOn = 0;  // command id that ends a modal dialog with itself as result
};
// A dialog procedure is a plain function pointer, so it reaches the running fixture's log through
// this global. It points into the fixture object and must not outlive it.
DialogLog* g_log = nullptr;

// Logs first, then answers: TRUE marks WM_COMMAND and WM_NOTIFY as handled, FALSE leaves the
// message to the dialog manager. Without a log it claims nothing, so a late message does no harm
// to a finished test.
BOOL RecordingDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (g_log == nullptr) return FALSE;
  g_log->messages.push_back(msg);
  switch (msg) {
    case WM_INITDIALOG:
      g_log->initParam = lParam;
      g_log->initFocus = reinterpret_cast<HWND>(wParam);
      return g_log->initResult;
    case WM_COMMAND:
      g_log->commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
      // The command id becomes the modal result: with endOn = IDCANCEL a click on Cancel makes
      // DialogBoxParamW return IDCANCEL. Zero turns this off, as the modeless tests need, because
      // a modeless dialog is closed with DestroyWindow and not with EndDialog.
      if (g_log->endOn != 0 && LOWORD(wParam) == g_log->endOn) EndDialog(hwnd, LOWORD(wParam));
      return TRUE;
    case WM_NOTIFY:
      // NMHDR is the common head of the notification records, so the code can be read without
      // knowing which control sent it.
      g_log->notifies.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
      return TRUE;
    default:
      return FALSE;
  }
}

class DialogFixture : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    g_log = &m_log;
  }
  void TearDown() override {
    // The base teardown runs while g_log is still set, so a dialog message that arrives during it
    // is still recorded in m_log, which lives as long as the fixture.
    DialogTest::TearDown();
    g_log = nullptr;
  }
  // Opens the dialog modeless and without an owner, so the call returns at once and the test has
  // to destroy the window. The 77 must come back as the lParam of WM_INITDIALOG.
  HWND OpenAll() {
    return CreateDialogParamW(TestPack(), MAKEINTRESOURCEW(kDialogAll), nullptr, RecordingDialogProc, 77);
  }
  DialogLog m_log;
};

TEST_F(DialogFixture, TemplateWithEveryControlTypeIsBuiltAndReadBack) {
  HWND dlg = OpenAll();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(m_log.initParam, 77);
  EXPECT_EQ(m_log.initFocus, GetDlgItem(dlg, kIdEdit));  // the first tab stop
  // initResult is TRUE by default, so the dialog manager moves the focus to the control it named
  // in wParam.
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kIdEdit));
  struct Expect {
    WORD id;
    const char16_t* cls;
  };
  const Expect controls[] = {{kIdLabel, u"STATIC"},       {kIdIcon, u"STATIC"},    {kIdBitmap, u"STATIC"},
                             {kIdEdit, u"EDIT"},          {kIdReadOnly, u"EDIT"},  {kIdCheck, u"BUTTON"},
                             {kIdRadio1, u"BUTTON"},      {kIdGroup, u"BUTTON"},   {kIdList, u"LISTBOX"},
                             {kIdCombo, u"COMBOBOX"},     {kIdListView, WC_LISTVIEWW},
                             {kIdProgress, PROGRESS_CLASSW}, {kIdTab, WC_TABCONTROLW}, {IDOK, u"BUTTON"}};
  for (const auto& c : controls) {
    SCOPED_TRACE(c.id);
    HWND control = GetDlgItem(dlg, c.id);
    ASSERT_NE(control, nullptr);
    WCHAR cls[32];
    GetClassNameW(control, cls, 32);
    EXPECT_EQ(std::u16string(cls), c.cls);
    EXPECT_EQ(GetDlgCtrlID(control), c.id);
    EXPECT_EQ(GetParent(control), dlg);
  }
  // Positions come from dialog units: 4 horizontal units are 6 pixels, 8
  // vertical ones 12.
  RECT r;
  // Both rectangles are in screen coordinates, so their differences give the place inside the
  // dialog. Worked back, the edit field sits at (4, 16) and measures 100 by 12 units: 16 * 12 / 8
  // = 24 and 100 * 6 / 4 = 150.
  GetWindowRect(GetDlgItem(dlg, kIdEdit), &r);
  RECT d;
  GetWindowRect(dlg, &d);
  EXPECT_EQ(r.left - d.left, 6);
  EXPECT_EQ(r.top - d.top, 24);
  EXPECT_EQ(r.right - r.left, 150);
  EXPECT_EQ(r.bottom - r.top, 18);

  // Static: text, icon and bitmap from the module.
  WCHAR text[64];
  GetDlgItemTextW(dlg, kIdLabel, text, 64);
  EXPECT_EQ(std::u16string(text), u"Label text");
  auto icon = reinterpret_cast<HICON>(SendDlgItemMessageW(dlg, kIdIcon, STM_GETICON, 0, 0));
  EXPECT_EQ(host::window::ImageResourceId(icon), kIconApp);
  auto bitmap = reinterpret_cast<HBITMAP>(SendDlgItemMessageW(dlg, kIdBitmap, STM_GETIMAGE, IMAGE_BITMAP, 0));
  EXPECT_EQ(host::window::ImageResourceId(bitmap), kBitmapLogo);
  // An icon control shows an image, and its image reference must not come back as window text.
  EXPECT_EQ(GetWindowTextLengthW(GetDlgItem(dlg, kIdIcon)), 0);

  // Edit: limited text typed by the user, set by the program, read-only field.
  SendDlgItemMessageW(dlg, kIdEdit, EM_LIMITTEXT, 6, 0);
  // With a limit of 6 the field takes "123456" and refuses the 7. The refusal must also raise
  // EN_MAXTEXT, which is looked for in the recorded commands below.
  host::window::TypeText(GetDlgItem(dlg, kIdEdit), u"1234567");
  GetDlgItemTextW(dlg, kIdEdit, text, 64);
  EXPECT_EQ(std::u16string(text), u"123456");
  // Read-only stops the keys but not SetDlgItemTextW: the length stays 0 after typing, and the
  // program's text then goes in.
  host::window::TypeText(GetDlgItem(dlg, kIdReadOnly), u"abc");
  EXPECT_EQ(GetWindowTextLengthW(GetDlgItem(dlg, kIdReadOnly)), 0);
  SetDlgItemTextW(dlg, kIdReadOnly, u"Set by program");
  GetDlgItemTextW(dlg, kIdReadOnly, text, 64);
  EXPECT_EQ(std::u16string(text), u"Set by program");

  // Buttons: check box and a radio group.
  host::window::Click(GetDlgItem(dlg, kIdCheck));
  EXPECT_EQ(IsDlgButtonChecked(dlg, kIdCheck), static_cast<UINT>(BST_CHECKED));
  CheckDlgButton(dlg, kIdCheck, BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, kIdCheck), static_cast<UINT>(BST_UNCHECKED));
  // Radio2 goes first so that the click on Radio1 has a button to clear. Nothing here unchecks
  // Radio2 directly; the group has to do it.
  host::window::Click(GetDlgItem(dlg, kIdRadio2));
  EXPECT_EQ(IsDlgButtonChecked(dlg, kIdRadio2), static_cast<UINT>(BST_CHECKED));
  host::window::Click(GetDlgItem(dlg, kIdRadio1));
  EXPECT_EQ(IsDlgButtonChecked(dlg, kIdRadio1), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dlg, kIdRadio2), static_cast<UINT>(BST_UNCHECKED));

  // List box and combo box.
  for (const char16_t* item : {u"Gamma", u"Alpha", u"Beta"}) {
    // The items are not in alphabetical order, which shows whether a control sorts. Index 2 is
    // "Beta" only in insertion order; sorted, it would be "Gamma".
    SendDlgItemMessageW(dlg, kIdList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendDlgItemMessageW(dlg, kIdCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  }
  host::window::SelectItem(GetDlgItem(dlg, kIdList), 1);
  EXPECT_EQ(SendDlgItemMessageW(dlg, kIdList, LB_GETCURSEL, 0, 0), 1);
  host::window::SelectItem(GetDlgItem(dlg, kIdCombo), 2);
  GetDlgItemTextW(dlg, kIdCombo, text, 64);
  EXPECT_EQ(std::u16string(text), u"Beta");

  // List view, progress bar and tab control.
  HWND list = GetDlgItem(dlg, kIdListView);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 200;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  for (int i = 0; i < 3; ++i) {
    std::u16string name = u"Row " + std::u16string(1, static_cast<char16_t>(u'A' + i));
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = i;
    // name is gone at the end of each pass, yet the dump below still expects "Row A" to "Row C",
    // so the list view has to keep its own copy of the text.
    item.pszText = name.data();
    item.lParam = 100 + i;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  host::window::ActivateItem(list, 2);
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), 2);
  SendDlgItemMessageW(dlg, kIdProgress, PBM_SETRANGE32, 0, 50);
  SendDlgItemMessageW(dlg, kIdProgress, PBM_SETPOS, 20, 0);
  EXPECT_EQ(SendDlgItemMessageW(dlg, kIdProgress, PBM_GETPOS, 0, 0), 20);
  TCITEMW tab{};
  tab.mask = TCIF_TEXT;
  tab.pszText = const_cast<LPWSTR>(u"One");
  SendDlgItemMessageW(dlg, kIdTab, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&tab));
  tab.pszText = const_cast<LPWSTR>(u"Two");
  SendDlgItemMessageW(dlg, kIdTab, TCM_INSERTITEMW, 1, reinterpret_cast<LPARAM>(&tab));
  host::window::SelectItem(GetDlgItem(dlg, kIdTab), 1);
  EXPECT_EQ(SendDlgItemMessageW(dlg, kIdTab, TCM_GETCURSEL, 0, 0), 1);

  // The dialog heard each control as the user used it.
  const std::vector<std::pair<WORD, WORD>> commands(m_log.commands.begin(), m_log.commands.end());
  // Searches the whole list, because a control may send a code several times and other commands
  // come between. Only the fact that it was sent counts, not its position.
  auto heard = [&](WORD id, WORD code) {
    return std::find(commands.begin(), commands.end(), std::make_pair(id, code)) != commands.end();
  };
  EXPECT_TRUE(heard(kIdEdit, EN_CHANGE));
  EXPECT_TRUE(heard(kIdEdit, EN_MAXTEXT));
  EXPECT_TRUE(heard(kIdCheck, BN_CLICKED));
  EXPECT_TRUE(heard(kIdList, LBN_SELCHANGE));
  EXPECT_TRUE(heard(kIdCombo, CBN_SELCHANGE));
  // The list view and the tab control report through WM_NOTIFY instead of WM_COMMAND, so their
  // codes are in the other list.
  EXPECT_NE(std::find(m_log.notifies.begin(), m_log.notifies.end(), LVN_ITEMACTIVATE), m_log.notifies.end());
  EXPECT_NE(std::find(m_log.notifies.begin(), m_log.notifies.end(), TCN_SELCHANGE), m_log.notifies.end());

  // The dump shows the whole state.
  const std::string dump = host::window::Dump(dlg);
  // Each fragment is searched on its own, so their order in the dump does not matter. The values
  // are those the steps above left behind, such as the limit of 6, row 2 selected and progress 20
  // of 0..50; a changed step needs its fragment changed too.
  for (const char* part : {"#32770 \"Every control\"", "STATIC id=1002 \"\"", "image=icon 401 \"app\"",
                           "EDIT id=1004 \"123456\"", "limit=6", "readonly", "checkbox", "radio checked",
                           "items=[\"Gamma\",\"Alpha\",\"Beta\"] sel=1 top=0", "COMBOBOX id=1011 \"Beta\"",
                           "items=[\"Row A\",\"Row B\",\"Row C\"] sel=[2] mark=2", "pos=20 range=0..50",
                           "tabs=[\"One\",\"Two\"] sel=1", "BUTTON id=1 \"OK\"", "default"}) {
    SCOPED_TRACE(part);
    EXPECT_NE(dump.find(part), std::string::npos) << dump;
  }
  DestroyWindow(dlg);
}

// DialogBoxParamW does not return before the dialog ends, so whatever should happen inside it is
// arranged beforehand or from within the dialog procedure.
TEST_F(DialogFixture, ModalDialogRunsUntilEndDialogAndReturnsItsResult) {
  m_log.endOn = IDCANCEL;
  HWND owner = MakeWindow(u"Owner");
  // The user presses Cancel once the dialog runs.
  Journal::Get().SetHook(nullptr);
  // Posted, so it waits in the queue until some loop fetches it. The only loop that runs in this
  // test is the modal one, which is what the last check relies on.
  PostMessageW(owner, WM_USER + 1, 0, 0);
  // The lambda must convert to a plain procedure pointer and so cannot capture owner; it reads the
  // handle from this static instead.
  static HWND s_owner;
  s_owner = owner;
  m_log.initResult = TRUE;
  const INT_PTR result = DialogBoxParamW(TestPack(), MAKEINTRESOURCEW(kDialogSmall), owner,
                                         [](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> BOOL {
                                           // Posting delays the click until the modal loop runs. A
                                           // sent click would deliver the command while
                                           // WM_INITDIALOG is still being handled.
                                           if (msg == WM_INITDIALOG)
                                             PostMessageW(GetDlgItem(hwnd, IDCANCEL), BM_CLICK, 0, 0);
                                           if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
                                             EXPECT_FALSE(IsWindowEnabled(s_owner));  // the owner waits
                                           }
                                           // The recorder is what calls EndDialog, through endOn.
                                           // Without this call the loop would have no end.
                                           return RecordingDialogProc(hwnd, msg, wParam, lParam);
                                         },
                                         0);
  EXPECT_EQ(result, IDCANCEL);
  // The owner was disabled while the dialog ran and must be usable again once the call has
  // returned.
  EXPECT_TRUE(IsWindowEnabled(owner));
  // The owner's own message went through the modal loop too.
  EXPECT_EQ(Journal::Get().Of(WM_USER + 1).size(), 1u);
}

TEST_F(DialogFixture, EndDialogDuringInitDialogEndsBeforeTheDialogShows) {
  const INT_PTR result = DialogBoxParamW(TestPack(), MAKEINTRESOURCEW(kDialogSmall), nullptr,
                                         [](HWND hwnd, UINT msg, WPARAM, LPARAM) -> BOOL {
                                           // The dialog ends while it is still being initialised,
                                           // so the result -1 has to be kept until DialogBoxParamW
                                           // returns, and WM_SHOWWINDOW must not be sent on the
                                           // way.
                                           if (msg == WM_INITDIALOG) EndDialog(hwnd, -1);
                                           if (msg == WM_SHOWWINDOW) ADD_FAILURE() << "shown";
                                           return FALSE;
                                         },
                                         0);
  EXPECT_EQ(result, -1);
}

TEST_F(DialogFixture, MissingTemplateGivesMinusOneAndAnError) {
  // Cleared so that the code read below comes from this call. The result alone is ambiguous, since
  // a dialog may also end itself with -1, as in the test above; the last error tells the two
  // apart.
  SetLastError(0);
  EXPECT_EQ(DialogBoxParamW(TestPack(), MAKEINTRESOURCEW(9999), nullptr, RecordingDialogProc, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kDialogSmall), nullptr, RecordingDialogProc, 0), nullptr);
}

TEST_F(DialogFixture, IndirectDialogsFromLoadedTemplatesAndByName) {
  HRSRC info = FindResourceW(TestPack(), MAKEINTRESOURCEW(kDialogSmall), RT_DIALOG);
  ASSERT_NE(info, nullptr);
  HGLOBAL data = LoadResource(TestPack(), info);
  ASSERT_NE(data, nullptr);
  // The resource holds the DLGTEMPLATE header followed by its strings and items, so it must be
  // larger than the header alone.
  EXPECT_GT(SizeofResource(TestPack(), info), sizeof(DLGTEMPLATE));
  auto* tmpl = static_cast<LPCDLGTEMPLATEW>(LockResource(data));
  EXPECT_EQ(tmpl->cdit, 3);
  HWND dlg = CreateDialogIndirectParamW(TestPack(), tmpl, nullptr, RecordingDialogProc, 0);
  ASSERT_NE(dlg, nullptr);
  DestroyWindow(dlg);
  HWND named = CreateDialogParamW(TestPack(), u"named", nullptr, RecordingDialogProc, 0);
  ASSERT_NE(named, nullptr);
  DestroyWindow(named);
  // A name of the form "#101" means the integer id 101, so this lookup must find a resource stored
  // by number.
  EXPECT_NE(FindResourceW(TestPack(), u"#101", RT_DIALOG), nullptr);
}

TEST_F(DialogFixture, ShortOrBrokenTemplatesAreRefused) {
  HRSRC info = FindResourceW(TestPack(), MAKEINTRESOURCEW(kDialogAll), RT_DIALOG);
  const auto* full = static_cast<const uint8_t*>(LockResource(LoadResource(TestPack(), info)));
  const DWORD size = SizeofResource(TestPack(), info);
  host::resource::Dialog parsed;
  // The whole template has to parse first; otherwise the refusals below would prove nothing about
  // the damage done to it.
  ASSERT_TRUE(host::dialog::ParseTemplate(full, size, &parsed));
  EXPECT_EQ(parsed.items.size(), 16u);
  EXPECT_EQ(parsed.title, u"Every control");
  EXPECT_EQ(parsed.font, u"Tahoma");
  // Every cut short of the whole template is refused, each read within the
  // bytes it was given (the sanitizers watch the copies).
  for (DWORD cut = 0; cut < size; ++cut) {
    SCOPED_TRACE(cut);
    // The copy holds exactly cut bytes, from 0 up to size - 1. Passing full with a smaller size
    // would hide an overrun, because the bytes behind the cut would still be readable.
    std::vector<uint8_t> copy(full, full + cut);
    EXPECT_FALSE(host::dialog::ParseTemplate(copy.data(), copy.size(), &parsed));
  }
  // An item count larger than the items present.
  std::vector<uint8_t> lying(full, full + size);
  // Byte 8 is the low byte of cdit, behind two 4-byte style fields. The 16 items are stored as
  // 0x10; 0xFF turns the count into 255, so the data ends long before the promised items do.
  lying[8] = 0xFF;
  EXPECT_FALSE(host::dialog::ParseTemplate(lying.data(), lying.size(), &parsed));
  // The extended form is refused.
  const WORD extended[16] = {1, 0xFFFF};
  EXPECT_EQ(CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(extended), nullptr,
                                       RecordingDialogProc, 0),
            nullptr);
}

TEST_F(DialogFixture, DialogItemNumbers) {
  HWND dlg = CreateDialogParamW(TestPack(), MAKEINTRESOURCEW(kDialogSmall), nullptr, RecordingDialogProc, 0);
  ASSERT_NE(dlg, nullptr);
  struct Case {
    const char16_t* text;
    BOOL isSigned;
    UINT value;
    BOOL translated;
  };
  // The rows cover both ends of each range: 4294967295 is the largest UINT and one more fails,
  // while signed text runs from -2147483648 up to 2147483647. Blanks around a number are accepted,
  // but a minus sign in unsigned mode or a trailing letter fails, with value 0 and translated
  // FALSE.
  const Case cases[] = {
      {u"123", FALSE, 123, TRUE},          {u"  42 ", FALSE, 42, TRUE},      {u"-5", TRUE, static_cast<UINT>(-5), TRUE},
      {u"-5", FALSE, 0, FALSE},            {u"12a", FALSE, 0, FALSE},        {u"", FALSE, 0, FALSE},
      {u"4294967295", FALSE, 4294967295u, TRUE}, {u"4294967296", FALSE, 0, FALSE}, {u"2147483648", TRUE, 0, FALSE},
      {u"-2147483648", TRUE, 0x80000000u, TRUE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    SetDlgItemTextW(dlg, kIdEdit, c.text);
    // Neither TRUE nor FALSE, so the check below also fails if the call leaves the flag unwritten.
    BOOL translated = -1;
    EXPECT_EQ(GetDlgItemInt(dlg, kIdEdit, &translated, c.isSigned), c.value);
    EXPECT_EQ(translated, c.translated);
  }
  // The last argument decides how the same 32 bits are printed: signed gives "-12" here, while
  // 4000000000 is above the signed range and needs FALSE.
  SetDlgItemInt(dlg, kIdEdit, static_cast<UINT>(-12), TRUE);
  WCHAR text[16];
  GetDlgItemTextW(dlg, kIdEdit, text, 16);
  EXPECT_EQ(std::u16string(text), u"-12");
  SetDlgItemInt(dlg, kIdEdit, 4000000000u, FALSE);
  GetDlgItemTextW(dlg, kIdEdit, text, 16);
  EXPECT_EQ(std::u16string(text), u"4000000000");
  // All four edges are scaled in place: x by 6/4, so 4 and 8 become 6 and 12, and y by 12/8, so 8
  // and 16 become 12 and 24.
  RECT r{4, 8, 8, 16};
  ASSERT_TRUE(MapDialogRect(dlg, &r));
  EXPECT_EQ(r.left, 6);
  EXPECT_EQ(r.top, 12);
  EXPECT_EQ(r.right, 12);
  EXPECT_EQ(r.bottom, 24);
  EXPECT_FALSE(MapDialogRect(GetDlgItem(dlg, kIdEdit), &r));  // not a dialog
  EXPECT_EQ(GetDlgItem(dlg, 4242), nullptr);
  DestroyWindow(dlg);
}

TEST_F(DialogFixture, EnterPressesTheDefaultButtonAndEscapeCancels) {
  HWND dlg = CreateDialogParamW(TestPack(), MAKEINTRESOURCEW(kDialogSmall), nullptr, RecordingDialogProc, 0);
  ASSERT_NE(dlg, nullptr);
  // The keys are aimed at the edit field, not at a button, so it is the dialog that has to turn
  // them into clicks. endOn is 0, so the dialog stays open for the second key.
  MSG enter{GetDlgItem(dlg, kIdEdit), WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  EXPECT_TRUE(IsDialogMessageW(dlg, &enter));
  MSG escape{GetDlgItem(dlg, kIdEdit), WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
  EXPECT_TRUE(IsDialogMessageW(dlg, &escape));
  std::vector<WORD> clicked;
  // Other notifications may stand in the log as well, so only the clicks are kept, in the order
  // they came.
  for (const auto& [id, code] : m_log.commands)
    if (code == BN_CLICKED) clicked.push_back(id);
  EXPECT_EQ(clicked, (std::vector<WORD>{IDOK, IDCANCEL}));
  // This window does not belong to the dialog, so its key must be left for the caller to dispatch.
  MSG other{MakeWindow(), WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  EXPECT_FALSE(IsDialogMessageW(dlg, &other));
  // WM_CLOSE is a Cancel.
  SendMessageW(dlg, WM_CLOSE, 0, 0);
  EXPECT_EQ(m_log.commands.back().first, IDCANCEL);
  DestroyWindow(dlg);
}

TEST_F(DialogFixture, DialogSlotsAnswerNotifications) {
  HWND dlg = CreateDialogParamW(TestPack(), MAKEINTRESOURCEW(kDialogSmall), nullptr,
                                [](HWND hwnd, UINT msg, WPARAM, LPARAM) -> BOOL {
                                  if (msg != WM_NOTIFY) return FALSE;
                                  // When a dialog procedure returns TRUE, SendMessageW gives the
                                  // sender the value in this slot, not the TRUE. The slot has to
                                  // be set before returning.
                                  SetWindowLongPtrW(hwnd, DWL_MSGRESULT, 1234);
                                  return TRUE;
                                },
                                0);
  NMHDR nm{};
  EXPECT_EQ(SendMessageW(dlg, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm)), 1234);
  int record = 5;
  // DWL_USER belongs to the program. The pointer is written with one accessor and read with the
  // other, so both have to reach the same slot without losing bits.
  SetWindowLongPtrW(dlg, DWL_USER, reinterpret_cast<LONG_PTR>(&record));
  EXPECT_EQ(reinterpret_cast<int*>(GetWindowLongW(dlg, DWL_USER)), &record);
  EXPECT_NE(GetWindowLongPtrW(dlg, DWL_DLGPROC), 0);
  DestroyWindow(dlg);
}

TEST_F(DialogFixture, ResourcesOfTheModule) {
  struct Case {
    const char* name;
    LPCWSTR id;
    LPCWSTR type;
    bool found;
    // Compared only for rows that are not found; the 0 in the other rows is a filler.
    DWORD error;
  };
  const Case cases[] = {
      {"dialog", MAKEINTRESOURCEW(kDialogAll), RT_DIALOG, true, 0},
      {"menu", MAKEINTRESOURCEW(kMenuMain), RT_MENU, true, 0},
      {"icon", MAKEINTRESOURCEW(kIconApp), RT_GROUP_ICON, true, 0},
      {"data", MAKEINTRESOURCEW(777), RT_RCDATA, true, 0},
      {"wrong id", MAKEINTRESOURCEW(778), RT_RCDATA, false, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"wrong type", MAKEINTRESOURCEW(kDialogAll), RT_CURSOR, false, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"bad number", u"#12x", RT_DIALOG, false, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what an earlier row left, so a lookup that fails without setting an error cannot pass
    // on an old code.
    SetLastError(0);
    HRSRC info = FindResourceW(TestPack(), c.id, c.type);
    EXPECT_EQ(info != nullptr, c.found);
    if (!c.found) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  HRSRC data = FindResourceW(TestPack(), MAKEINTRESOURCEW(777), RT_RCDATA);
  EXPECT_EQ(SizeofResource(TestPack(), data), 5u);
  const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(TestPack(), data)));
  EXPECT_EQ(bytes[4], 5);
  // A resource handle of one module is no handle of another.
  EXPECT_EQ(LoadResource(nullptr, data), nullptr);
  EXPECT_EQ(SizeofResource(TestPack(), reinterpret_cast<HRSRC>(0x1234)), 0u);
  EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(0x5550000), MAKEINTRESOURCEW(1), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  WCHAR text[32];
  // The result counts the characters copied, without the terminator.
  EXPECT_EQ(LoadStringW(TestPack(), kStringTitle, text, 32), 10);
}

TEST_F(DialogFixture, IconsAndBitmapsAreNewObjectsEachLoad) {
  // The tests share one process-wide icon count, so the checks compare against the count at the
  // start and not against fixed numbers.
  const size_t before = host::window::LiveIcons();
  HICON a = LoadIconW(TestPack(), MAKEINTRESOURCEW(kIconApp));
  HICON b = LoadIconW(TestPack(), MAKEINTRESOURCEW(kIconApp));
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(host::window::LiveIcons(), before + 2);
  // Each load has to be paired with its own DestroyIcon. The second call on the same handle fails
  // and leaves b alive, so the count returns to its start only after b is destroyed too.
  EXPECT_TRUE(DestroyIcon(a));
  EXPECT_FALSE(DestroyIcon(a));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ICON_HANDLE));
  EXPECT_TRUE(DestroyIcon(b));
  EXPECT_EQ(host::window::LiveIcons(), before);
  HANDLE small = LoadImageW(TestPack(), MAKEINTRESOURCEW(kIconOther), IMAGE_ICON, 16, 16, 0);
  EXPECT_TRUE(host::window::IsLiveIcon(static_cast<HICON>(small)));
  DestroyIcon(static_cast<HICON>(small));
  EXPECT_EQ(LoadIconW(TestPack(), MAKEINTRESOURCEW(4040)), nullptr);
  HICON system = LoadIconW(nullptr, IDI_APPLICATION);
  EXPECT_NE(system, nullptr);
  // DestroyIcon reports success for a shared system icon but must not remove it: the next load has
  // to give the same handle.
  EXPECT_TRUE(DestroyIcon(system));  // a system icon stays
  EXPECT_EQ(LoadIconW(nullptr, IDI_APPLICATION), system);
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  EXPECT_EQ(host::window::CurrentCursorName(), "wait");
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(host::window::CurrentCursorName(), "arrow");
}

TEST_F(DialogFixture, LoadedMenusAndAccelerators) {
  HMENU menu = LoadMenuW(TestPack(), MAKEINTRESOURCEW(kMenuMain));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 2);
  HMENU popup = GetSubMenu(menu, 1);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(GetMenuItemCount(popup), 4);
  // GetMenuState returns a set of flags, so the one of interest is masked out. The separator is
  // looked up by position and the greyed command by its id.
  EXPECT_EQ(GetMenuState(popup, 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(GetMenuState(popup, kCmdGreyed, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
  // Destroys the popup as well, so popup must not be used after this.
  DestroyMenu(menu);
  HWND hwnd = MakeWindow();
  HACCEL accel = LoadAcceleratorsW(TestPack(), MAKEINTRESOURCEW(kAccelMain));
  ASSERT_NE(accel, nullptr);
  MSG key{hwnd, WM_KEYDOWN, VK_F2, 0, 0, {0, 0}};
  EXPECT_EQ(TranslateAcceleratorW(hwnd, accel, &key), 1);
  const auto commands = Journal::Get().Of(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  // The high word 1 marks a command that came from an accelerator; a menu choice would have 0
  // there.
  EXPECT_EQ(commands[0].wParam, MAKEWPARAM(kCmdExit, 1));
  DestroyAcceleratorTable(accel);
}

TEST_F(DialogTest, MessageBoxesTakeScriptedAnswersAndAreLogged) {
  // An answer with a text waits for a box containing that text. "first box" does not contain
  // "second", so it passes over this entry and takes the IDCANCEL scripted after it, and the
  // second box then gets IDNO.
  host::window::ScriptMessageBoxAnswer(IDNO, u"second");
  host::window::ScriptMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(MessageBoxW(nullptr, u"first box", u"", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxW(nullptr, u"the second box", u"Caption", MB_YESNO), IDNO);
  // Without a script a box takes its default button.
  struct Case {
    UINT type;
    int answer;
  };
  // MB_DEFBUTTON2 and MB_DEFBUTTON3 count the buttons from the left: with Abort, Retry and Ignore
  // the second is Retry. Without such a flag the first button is the default.
  const Case defaults[] = {{MB_OK, IDOK},          {MB_OKCANCEL, IDOK},
                           {MB_YESNO, IDYES},      {MB_YESNO | MB_DEFBUTTON2, IDNO},
                           {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}, {MB_RETRYCANCEL, IDRETRY},
                           {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY}};
  for (const auto& c : defaults) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(MessageBoxW(nullptr, u"default", nullptr, c.type), c.answer);
  }
  const auto log = host::window::MessageBoxLog();
  ASSERT_EQ(log.size(), 2u + std::size(defaults));
  EXPECT_EQ(log[0].text, u"first box");
  EXPECT_EQ(log[0].answer, IDCANCEL);
  EXPECT_EQ(log[1].caption, u"Caption");
  EXPECT_EQ(log[1].type, static_cast<UINT>(MB_YESNO));
  // Entry 2 is the first box of the loop, opened with a null caption, which stands for "Error".
  EXPECT_EQ(log[2].caption, u"Error");
  EXPECT_EQ(log[2].threadId, GetCurrentThreadId());
}

TEST_F(DialogTest, AHeldMessageBoxStaysOnScreenUntilAnswered) {
  host::window::HoldMessageBoxes(true);
  int answer = 0;
  // MessageBoxW blocks its caller while boxes are held, so it runs on a second thread and leaves
  // this one free to inspect and answer.
  std::thread program([&] { answer = MessageBoxW(nullptr, u"Power state is 2 can not run", u"", MB_YESNO); });
  // Waits until the other thread has its box open; a dump taken earlier could miss it.
  ASSERT_TRUE(host::window::WaitForOpenMessageBoxes(1));
  const std::string dump = host::window::DumpAll(true);
  EXPECT_NE(dump.find("\"Power state is 2 can not run\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("BUTTON id=7 \"No\""), std::string::npos) << dump;
  // An answer whose text matches no open box must change nothing, so the box is still there for
  // the next call.
  EXPECT_FALSE(host::window::AnswerMessageBox(IDNO, u"no such text"));
  EXPECT_TRUE(host::window::AnswerMessageBox(IDNO, u"Power"));
  program.join();
  // Read only after join, which makes the other thread's write to answer visible here.
  EXPECT_EQ(answer, IDNO);
  EXPECT_TRUE(host::window::WaitForOpenMessageBoxes(0));
  ASSERT_EQ(host::window::MessageBoxLog().size(), 1u);
  EXPECT_EQ(host::window::MessageBoxLog()[0].answer, IDNO);
}

TEST_F(DialogTest, BeepsAreRecordedWithTheirSound) {
  EXPECT_TRUE(MessageBeep(0xFFFFFFFF));
  EXPECT_TRUE(MessageBeep(MB_ICONHAND));
  // A control that refuses a key beeps as the device does.
  HWND parent = MakeWindow(u"Parent");
  HWND number = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | ES_NUMBER, 0, 0, 80, 12, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(5)), nullptr, nullptr);
  // An ES_NUMBER field takes the 1 and refuses the a, so typing adds exactly one beep to the two
  // made directly.
  host::window::TypeText(number, u"1a");
  const auto beeps = host::window::BeepLog();
  ASSERT_EQ(beeps.size(), 3u);
  EXPECT_EQ(beeps[0].type, 0xFFFFFFFFu);
  EXPECT_EQ(beeps[1].type, static_cast<UINT>(MB_ICONHAND));
  EXPECT_EQ(beeps[2].threadId, GetCurrentThreadId());
  // Clears the beep log along with the message boxes.
  host::window::ResetMessageBoxes();
  EXPECT_TRUE(host::window::BeepLog().empty());
}

}  // namespace
