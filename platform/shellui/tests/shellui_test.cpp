// The shell stand-ins: menu bars, dialog initialisation, notifications, the
// input panel; and property sheets.
#include "aygshell_ui.h"
#include "host/process.h"
#include "test_pack_ids.h"
#include "wm_test_support.h"

using namespace wmtest;

namespace {

// Drives the shell calls and property sheets as a program would, then plays the user through the
// host functions. Results are checked in return values, request records, the message journal and
// window dumps. Many checks count entries exactly, so they depend on records that start empty and
// on the journal being cleared just before the step under test. A planned failure stays pending
// until a call uses it up, so each one is followed at once by the call meant to fail.
class ShellTest : public WmTest {};

// Leaves hwndMB null, so a handle found there later was written by SHCreateMenuBar. The size is a
// parameter because the tests pass accepted and refused ones.
SHMENUBARINFO BarInfo(HWND owner, UINT id, DWORD flags = 0, DWORD cbSize = 36) {
  SHMENUBARINFO info{};
  info.cbSize = cbSize;
  info.hwndParent = owner;
  info.dwFlags = flags;
  info.nToolBarId = id;
  info.hInstRes = TestPack();
  return info;
}

TEST_F(ShellTest, MenuBarFromTheModuleWithSoftKeysThatCommandTheOwner) {
  HWND owner = MakeWindow(u"Main");
  SHMENUBARINFO info = BarInfo(owner, kMenuBarMain, SHCMBF_HIDESIPBUTTON);
  ASSERT_TRUE(SHCreateMenuBar(&info));
  ASSERT_NE(info.hwndMB, nullptr);
  EXPECT_EQ(host::shellui::MenuBarOf(owner), info.hwndMB);
  EXPECT_EQ(SHFindMenuBar(owner), info.hwndMB);
  EXPECT_EQ(GetWindow(info.hwndMB, GW_OWNER), owner);
  EXPECT_EQ(GetActiveWindow(), owner);  // the bar takes no activation
  RECT r;
  GetWindowRect(info.hwndMB, &r);
  // The bar takes the bottom 26 rows of a 320 high screen, so it starts at 294, the same position
  // the dump shows further down.
  EXPECT_EQ(r.top, 320 - 26);
  EXPECT_EQ(r.bottom, 320);
  const auto requests = host::shellui::MenuBarRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].cbSize, 36u);
  EXPECT_EQ(requests[0].toolBarId, kMenuBarMain);
  EXPECT_EQ(requests[0].flags, static_cast<DWORD>(SHCMBF_HIDESIPBUTTON));

  // Creating the windows may have left messages in the journal; clearing it makes the count of one
  // refer to this press.
  Journal::Get().Clear();
  EXPECT_TRUE(host::shellui::PressSoftKey(info.hwndMB, 0));
  auto commands = Journal::Get().Of(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wParam, MAKEWPARAM(kCmdSelect, 0));
  EXPECT_EQ(commands[0].lParam, 0);
  // The menu key opens its popup; an item of it is chosen.
  Journal::Get().Clear();
  EXPECT_TRUE(host::shellui::PressSoftKey(info.hwndMB, 1));
  EXPECT_EQ(Journal::Get().Of(WM_INITMENUPOPUP).size(), 1u);
  EXPECT_TRUE(Journal::Get().Of(WM_COMMAND).empty());
  // The popup is looked up by the command id of its key, not by position.
  HMENU popup = reinterpret_cast<HMENU>(SendMessageW(info.hwndMB, SHCMBM_GETSUBMENU, 0, kCmdMenu));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(GetMenuItemID(popup, 0), static_cast<UINT>(kCmdSave));
  EXPECT_TRUE(host::shellui::ChooseMenuItem(info.hwndMB, kCmdSave));
  EXPECT_FALSE(host::shellui::ChooseMenuItem(info.hwndMB, kCmdGreyed));
  // The same item was accepted just before, so the refusal that follows can only come from its
  // greyed state.
  EnableMenuItem(popup, kCmdSave, MF_GRAYED);
  EXPECT_FALSE(host::shellui::ChooseMenuItem(info.hwndMB, kCmdSave));
  // A soft key switched off by the program does nothing.
  TBBUTTONINFOW button{};
  button.cbSize = sizeof(button);
  button.dwMask = TBIF_STATE;
  // A state of 0 lacks the enabled bit, which is what switches the key off; the dump below then
  // shows it as disabled.
  button.fsState = 0;
  EXPECT_TRUE(SendMessageW(info.hwndMB, TB_SETBUTTONINFOW, kCmdSelect, reinterpret_cast<LPARAM>(&button)));
  EXPECT_FALSE(host::shellui::PressSoftKey(info.hwndMB, 0));
  const std::string dump = host::window::DumpAll();
  EXPECT_NE(dump.find("menu_worker \"\" (0,294 240x26) keys=[\"Select\"(302 disabled),\"Menu\"(305 menu)]"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("[menubar=300]"), std::string::npos) << dump;
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(info.hwndMB));  // the bar goes with its owner
}

TEST_F(ShellTest, MenuBarRequestsThatCannotBeMetFail) {
  HWND owner = MakeWindow();
  struct Case {
    const char* name;
    SHMENUBARINFO info;
  };
  const Case cases[] = {
      {"missing resource", BarInfo(owner, 999)},
      {"bad owner", BarInfo(reinterpret_cast<HWND>(0x4444), kMenuBarMain)},
      {"bad size", BarInfo(owner, kMenuBarMain, 0, 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The call writes to its argument, so each case works on its own copy of the constant table.
    SHMENUBARINFO info = c.info;
    EXPECT_FALSE(SHCreateMenuBar(&info));
    EXPECT_EQ(info.hwndMB, nullptr);
  }
  host::shellui::FailNext(host::shellui::Service::CreateMenuBar);
  SHMENUBARINFO info = BarInfo(owner, kMenuBarMain);
  EXPECT_FALSE(SHCreateMenuBar(&info));
  EXPECT_TRUE(SHCreateMenuBar(&info));  // only the next call failed
  // An empty bar needs no resource, hence id 0. This call also passes the full structure size
  // instead of the default 36.
  SHMENUBARINFO empty = BarInfo(owner, 0, SHCMBF_EMPTYBAR, sizeof(SHMENUBARINFO));
  EXPECT_TRUE(SHCreateMenuBar(&empty));
  EXPECT_EQ(SendMessageW(empty.hwndMB, TB_BUTTONCOUNT, 0, 0), 0);
}

TEST_F(ShellTest, InitDialogFullScreenFollowsTheScreen) {
  // The dialog procedure handles nothing, so the size checked below comes from SHInitDialog and
  // not from the dialog.
  HWND dlg = CreateDialogParamW(TestPack(), MAKEINTRESOURCEW(kDialogSmall), nullptr,
                                [](HWND, UINT, WPARAM, LPARAM) -> BOOL { return FALSE; }, 0);
  ASSERT_NE(dlg, nullptr);
  SHINITDLGINFO init{SHIDIM_FLAGS, dlg, SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_DONEBUTTON};
  Journal::Get().Clear();
  ASSERT_TRUE(SHInitDialog(&init));
  RECT r;
  GetWindowRect(dlg, &r);
  // Full screen here means the area between the bars: it starts at 26 and ends at 320 - 26 = 294.
  EXPECT_EQ(r.top, 26);
  EXPECT_EQ(r.right, 240);
  EXPECT_EQ(r.bottom, 320 - 26);
  // SHInitDialog is not called again, so the dialog has to follow the new size by itself: its
  // right edge moves to 320 and its bottom to 240 - 26 = 214.
  host::window::SetScreenSize(320, 240);
  GetWindowRect(dlg, &r);
  EXPECT_EQ(r.right, 320);
  EXPECT_EQ(r.bottom, 240 - 26);
  EXPECT_NE(host::window::Dump(dlg).find("[fullscreen done]"), std::string::npos) << host::window::Dump(dlg);
  host::shellui::FailNext(host::shellui::Service::InitDialog);
  EXPECT_FALSE(SHInitDialog(&init));
  // The snapshot holds the successful call and the planned failure. The call with the bad window
  // comes later and is not part of this count.
  const auto requests = host::shellui::InitDialogRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].ok);
  EXPECT_FALSE(requests[1].ok);
  SHINITDLGINFO bad{SHIDIM_FLAGS, reinterpret_cast<HWND>(0x4444), 0};
  EXPECT_FALSE(SHInitDialog(&bad));
  DestroyWindow(dlg);
}

TEST_F(ShellTest, NotificationsAreKeptUpdatedReadAndRemoved) {
  HWND sink = MakeWindow(u"Sink", 0);
  const CLSID clsid{0xDBA15C35, 0x15C0, 0x4AB7, {0x8B, 0x4F, 0x90, 0x86, 0x79, 0x73, 0xA8, 0x3D}};
  SHNOTIFICATIONDATA data{};
  data.cbStruct = sizeof(data);
  data.dwID = 10002;
  data.npPriority = static_cast<SHNP>(433);
  data.csDuration = static_cast<DWORD>(-1);
  // The flags must leave out SHNF_HASMENU, or the two titled keys below would not be read from
  // rgskn.
  data.grfFlags = 0x1A;
  data.clsid = clsid;
  data.hwndSink = sink;
  data.pszTitle = u"WPS call";
  data.pszHTML = u"<html>body</html>";
  data.rgskn[0].pszTitle = u"Hide";
  data.rgskn[0].skc.wpCmd = 2012;
  data.rgskn[0].skc.grfFlags = 1;
  data.rgskn[1].pszTitle = u"Dismiss";
  data.rgskn[1].skc.wpCmd = 2013;
  ASSERT_EQ(SHNotificationAdd(&data), ERROR_SUCCESS);
  host::shellui::Notification note;
  ASSERT_TRUE(host::shellui::FindNotification(clsid, 10002, &note));
  EXPECT_EQ(note.title, u"WPS call");
  EXPECT_EQ(note.priority, 433u);
  ASSERT_EQ(note.softKeys.size(), 2u);
  EXPECT_EQ(note.softKeys[1].title, u"Dismiss");

  // The texts in this record still belong to the shell, so it may be read only while the
  // notification is unchanged.
  SHNOTIFICATIONDATA read{};
  read.cbStruct = sizeof(read);
  ASSERT_EQ(SHNotificationGetData(&clsid, 10002, &read), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(read.pszHTML), u"<html>body</html>");
  read.pszHTML = u"new body";
  // The record goes back with one text replaced, and the mask limits the update to that text.
  ASSERT_EQ(SHNotificationUpdate(SHNUM_HTML, &read), ERROR_SUCCESS);
  ASSERT_TRUE(host::shellui::FindNotification(clsid, 10002, &note));
  EXPECT_EQ(note.html, u"new body");
  EXPECT_EQ(note.title, u"WPS call");  // untouched by the mask

  Journal::Get().Clear();
  ASSERT_TRUE(host::shellui::PressNotificationSoftKey(clsid, 10002, 1));
  // The press only posts its command, so the queue has to be pumped before the journal can show
  // it.
  host::window::PumpMessages();
  const auto commands = Journal::Get().Of(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wParam, 2013u);
  // A dismissal is sent directly, so its message is in the journal without pumping.
  EXPECT_TRUE(host::shellui::DismissNotification(clsid, 10002));
  EXPECT_EQ(Journal::Get().Of(WM_NOTIFY).size(), 1u);

  EXPECT_EQ(SHNotificationRemove(&clsid, 10002), ERROR_SUCCESS);
  EXPECT_EQ(SHNotificationRemove(&clsid, 10002), ERROR_NOT_FOUND);
  EXPECT_EQ(SHNotificationGetData(&clsid, 10002, &read), ERROR_NOT_FOUND);
  host::shellui::FailNext(host::shellui::Service::NotificationAdd);
  EXPECT_NE(SHNotificationAdd(&data), ERROR_SUCCESS);
  // The notification was removed above, so an empty list shows that the failed add stored nothing.
  EXPECT_TRUE(host::shellui::Notifications().empty());
  const auto log = host::shellui::NotificationLog();
  // The five entries are the add, the update, the two removals and the failed add. Reads, presses
  // and the dismissal leave none, so index 3 is the removal that found nothing.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1].event, host::shellui::NotificationEvent::Updated);
  EXPECT_EQ(log[1].mask, static_cast<DWORD>(SHNUM_HTML));
  EXPECT_EQ(log[3].result, ERROR_NOT_FOUND);
}

TEST_F(ShellTest, InputPanelFollowsTheRequests) {
  HWND hwnd = MakeWindow();
  EXPECT_FALSE(host::shellui::InputPanelUp());
  EXPECT_TRUE(SipShowIM(SIPF_ON));
  EXPECT_TRUE(host::shellui::InputPanelUp());
  SIPINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(SipGetInfo(&info));
  EXPECT_EQ(info.fdwFlags & SIPF_ON, static_cast<DWORD>(SIPF_ON));
  // Without the panel the desktop would end at 294 above the menu bar; raised, the panel takes 80
  // more and leaves 214.
  EXPECT_LT(info.rcVisibleDesktop.bottom, 320 - 26);
  EXPECT_TRUE(SHSipPreference(hwnd, SIP_DOWN));
  EXPECT_FALSE(host::shellui::InputPanelUp());
  // One entry comes from SipShowIM and one from SHSipPreference. The bad window below is turned
  // away before anything is recorded.
  EXPECT_EQ(host::shellui::InputPanelRequests().size(), 2u);
  EXPECT_FALSE(SHSipPreference(reinterpret_cast<HWND>(0x4444), SIP_UP));
}

TEST_F(ShellTest, FullScreenRequestsAreRecorded) {
  HWND hwnd = MakeWindow();
  EXPECT_TRUE(SHFullScreen(hwnd, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));
  // Names the taskbar alone: its mark has to change from hidden to shown, while the mark for the
  // input panel button stays as the first call left it.
  EXPECT_TRUE(SHFullScreen(hwnd, SHFS_SHOWTASKBAR));
  const auto requests = host::shellui::FullScreenRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].state, static_cast<DWORD>(SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));
  const std::string dump = host::window::Dump(hwnd);
  EXPECT_NE(dump.find("taskbar=shown"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("taskbar=hidden"), std::string::npos) << dump;
  EXPECT_NE(dump.find("sipbutton=hidden"), std::string::npos) << dump;
}

// ---- property sheets ----

struct PageLog {
  std::vector<std::pair<int, UINT>> notes;  // (page template, PSN code)
  LRESULT applyAnswer = PSNRET_NOERROR;
  int refs = 0;
  int released = 0;
};
// The page procedure and callback get no pointer to the fixture, so they reach its log through
// this global. It is null outside a SheetTest, and both check for that.
PageLog* g_pages = nullptr;

BOOL PageProc(HWND hwnd, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    // The page's own description arrives with this message only. Keeping it in the window lets
    // later notifications tell which page they reached.
    SetWindowLongPtrW(hwnd, DWL_USER, lParam);
    return TRUE;
  }
  if (msg != WM_NOTIFY || g_pages == nullptr) return FALSE;
  const auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(GetWindowLongPtrW(hwnd, DWL_USER));
  const UINT code = reinterpret_cast<NMHDR*>(lParam)->code;
  // The template was given as a resource number in pointer form, so converting the pointer back
  // yields the page's id.
  g_pages->notes.emplace_back(static_cast<int>(reinterpret_cast<ULONG_PTR>(psp->pszTemplate)), code);
  // A dialog procedure's return value only says whether the message was handled; the answer itself
  // travels in DWL_MSGRESULT.
  if (code == PSN_APPLY) SetWindowLongPtrW(hwnd, DWL_MSGRESULT, g_pages->applyAnswer);
  return TRUE;
}

// The nonzero return matters at creation, where 0 would refuse the page.
UINT PageCallback(HWND, UINT msg, PROPSHEETPAGEW*) {
  if (msg == PSPCB_RELEASE && g_pages != nullptr) ++g_pages->released;
  return 1;
}

class SheetTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    g_pages = &m_log;
  }
  void TearDown() override {
    // The base class goes first with the log still attached, so pages released while it cleans up
    // are still counted.
    ShellTest::TearDown();
    g_pages = nullptr;
  }
  HPROPSHEETPAGE MakePage(WORD tmpl, LPCWSTR title) {
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof(psp);
    psp.dwFlags = PSP_USETITLE | PSP_USECALLBACK | PSP_USEREFPARENT;
    psp.hInstance = TestPack();
    psp.pszTemplate = MAKEINTRESOURCEW(tmpl);
    psp.pszTitle = title;
    psp.pfnDlgProc = PageProc;
    psp.pfnCallback = PageCallback;
    // The sheet code raises this count for each page made and lowers it on release, which is how
    // the tests see pages that were not freed.
    psp.pcRefParent = reinterpret_cast<UINT*>(&m_log.refs);
    return CreatePropertySheetPageW(&psp);
  }
  PageLog m_log;
};

TEST_F(SheetTest, PagesAreMadeWhenShownToldWhenTheyChangeAndReleasedAtTheEnd) {
  HPROPSHEETPAGE pages[2] = {MakePage(kDialogPage1, u"Location"), MakePage(kDialogPage2, u"Data")};
  ASSERT_NE(pages[0], nullptr);
  // Both references are taken when the pages are created, before any sheet exists.
  EXPECT_EQ(m_log.refs, 2);
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof(header);
  header.dwFlags = PSH_MODELESS;
  header.pszCaption = u"Phone";
  header.nPages = 2;
  header.phpage = pages;
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&header));
  ASSERT_TRUE(IsWindow(sheet));
  // The second page gets no message yet, because its window is not made until it is first shown.
  EXPECT_EQ(m_log.notes, (std::vector<std::pair<int, UINT>>{{kDialogPage1, PSN_SETACTIVE}}));
  HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  EXPECT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 2);
  // The user picks the second tab.
  ASSERT_TRUE(host::window::SelectItem(tab, 1));
  HWND current = PropSheet_GetCurrentPageHwnd(sheet);
  EXPECT_EQ(GetDlgItem(current, kIdEdit) != nullptr, true);
  const std::vector<std::pair<int, UINT>> switched{
      {kDialogPage1, PSN_SETACTIVE}, {kDialogPage1, PSN_KILLACTIVE}, {kDialogPage2, PSN_SETACTIVE}};
  EXPECT_EQ(m_log.notes, switched);
  const std::string dump = host::window::Dump(sheet);
  EXPECT_NE(dump.find("tabs=[\"Location\",\"Data\"] sel=1"), std::string::npos) << dump;
  // OK applies every page made so far and ends the sheet.
  m_log.notes.clear();
  // The current page is asked to give up focus first; then the pages are applied in tab order, not
  // starting with the current one.
  host::window::Click(GetDlgItem(sheet, IDOK));
  const std::vector<std::pair<int, UINT>> applied{
      {kDialogPage2, PSN_KILLACTIVE}, {kDialogPage1, PSN_APPLY}, {kDialogPage2, PSN_APPLY}};
  EXPECT_EQ(m_log.notes, applied);
  EXPECT_FALSE(IsWindow(sheet));
  EXPECT_EQ(m_log.released, 2);
  EXPECT_EQ(m_log.refs, 0);
}

TEST_F(SheetTest, AnInvalidPageKeepsTheSheetOpenAndCancelResets) {
  HPROPSHEETPAGE pages[2] = {MakePage(kDialogPage1, u"One"), MakePage(kDialogPage2, u"Two")};
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof(header);
  header.dwFlags = PSH_MODELESS;
  header.nPages = 2;
  // Counts from 0, so the sheet opens on the second page and the first is never made.
  header.nStartPage = 1;
  header.phpage = pages;
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&header));
  ASSERT_TRUE(IsWindow(sheet));
  EXPECT_EQ(m_log.notes.front(), std::make_pair(static_cast<int>(kDialogPage2), PSN_SETACTIVE));
  // The refusal must keep the sheet open, which also leaves it there for the cancel step.
  m_log.applyAnswer = PSNRET_INVALID;
  SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
  EXPECT_TRUE(IsWindow(sheet));
  m_log.notes.clear();
  SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  EXPECT_FALSE(IsWindow(sheet));
  // Only the page that was shown hears of the cancel: first the question, then the reset.
  EXPECT_EQ(m_log.notes, (std::vector<std::pair<int, UINT>>{{kDialogPage2, PSN_QUERYCANCEL}, {kDialogPage2, PSN_RESET}}));
}

TEST_F(SheetTest, ModalSheetReturnsWhenOkIsPressed) {
  PROPSHEETPAGEW psp[2] = {};
  for (int i = 0; i < 2; ++i) {
    psp[i].dwSize = sizeof(PROPSHEETPAGEW);
    psp[i].hInstance = TestPack();
    psp[i].pszTemplate = MAKEINTRESOURCEW(i == 0 ? kDialogPage1 : kDialogPage2);
    psp[i].pfnDlgProc = PageProc;
  }
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof(header);
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK;
  header.nPages = 2;
  header.ppsp = psp;
  header.pfnCallback = [](HWND hwnd, UINT msg, LPARAM) -> int {
    // PropertySheetW does not return until a modal sheet ends, so OK has to be queued from inside
    // the call; posting lets the sheet finish opening before it is handled.
    if (msg == PSCB_INITIALIZED) PostMessageW(hwnd, PSM_PRESSBUTTON, PSBTN_OK, 0);
    return 0;
  };
  EXPECT_EQ(PropertySheetW(&header), 1);
  // The second page was never shown, so the first page's apply is the last notification, and no
  // apply for the second follows.
  EXPECT_EQ(m_log.notes.back(), std::make_pair(static_cast<int>(kDialogPage1), PSN_APPLY));
  EXPECT_EQ(PropertySheetW(nullptr), -1);
}

}  // namespace
