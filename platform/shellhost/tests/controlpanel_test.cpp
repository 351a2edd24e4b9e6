// The settings control panel: extensions asked for pages, the pages' life in
// the sheet, and what is released when it closes.
#include "host/screen.h"
#include "shellhost_test_support.h"

namespace {

using namespace host::shellhost;
using shellhost_test::Server;
using Lines = std::vector<std::string>;

// Each test starts from a clean registry that names class A, then class B, and from a fresh server
// that logs and counts what the extensions do. The panel's state outlives a test, so TearDown has
// to put back what a test changed.
class ControlPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    host::window::SetScreenSize(240, 320);
    m_server = std::make_unique<Server>();
    shellhost_test::SetList(kControlPanelKey, kControlPanelValue, {testext::kClassAText, testext::kClassBText});
  }
  void TearDown() override {
    // Comes before the server goes, because an open panel still holds its extensions. When the
    // test has closed the panel already, there is no sheet and Close only joins a thread if one is
    // left.
    controlpanel::Close(false);
    // The limit lives in state kept for the whole process; the 2 that one test sets would
    // otherwise hold for the tests after it.
    controlpanel::SetPageLimit(controlpanel::kDefaultPageLimit);
    EXPECT_TRUE(host::com::LoadedServers().empty());
    m_server.reset();
    host::registry::Reset();
  }
  std::unique_ptr<Server> m_server;
};

TEST_F(ControlPanelTest, PagesAreAskedForShownWhenPickedAndReleasedAtTheEnd) {
  std::string error;
  HWND sheet = controlpanel::Open(&error);
  ASSERT_NE(sheet, nullptr) << error;
  EXPECT_EQ(controlpanel::Sheet(), sheet);
  EXPECT_NE(GetWindowThreadProcessId(sheet, nullptr), GetCurrentThreadId()) << "the panel runs on its own thread";
  EXPECT_EQ(controlpanel::PageTitles(), (std::vector<std::u16string>{u"First", u"Second", u"Third", u"Extra"}));
  const auto records = controlpanel::Extensions();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].clsid, testext::kClassA);
  EXPECT_EQ(records[0].created, S_OK);
  EXPECT_EQ(records[0].addPages, S_OK);
  EXPECT_EQ(records[0].pagesOffered, 3u);
  EXPECT_EQ(records[0].pagesTaken, 3u);
  EXPECT_EQ(records[1].pagesTaken, 1u);
  // Every page holds its reference parent; only the first page is made, and
  // it hears the sheet's activation.
  EXPECT_EQ(m_server->Counts().pageRefs, 4u);
  EXPECT_EQ(m_server->TakeLog(),
            (Lines{"CreateInstance A 00000000", "Initialize", "AddPages A", "CreateInstance B 00000000", "Initialize",
                   "AddPages B", "page 201 PSPCB_CREATE", "page 201 WM_INITDIALOG", "page 201 PSN_SETACTIVE",
                   "page 201 WM_ACTIVATE 1"}));
  EXPECT_EQ(controlpanel::CurrentPageIndex(), 0);

  // The user picks tabs. A page is made when first shown; the one it replaces
  // is told first, and the page that comes on show in the active sheet is
  // activated.
  const host::screen::Window panel(sheet);
  // Index 2 is the third page, 203. Page 202 is skipped and so is never made; the expectations for
  // the close below rely on that.
  ASSERT_TRUE(panel.ShowPage(2));
  EXPECT_EQ(m_server->TakeLog(), (Lines{"page 201 PSN_KILLACTIVE", "page 203 PSPCB_CREATE", "page 203 WM_INITDIALOG",
                                        "page 203 PSN_SETACTIVE", "page 203 WM_ACTIVATE 1"}));
  EXPECT_NE(GetDlgItem(controlpanel::CurrentPage(), testext::kPageEditId), nullptr);
  // Page 201 exists already, so returning to it logs no PSPCB_CREATE or WM_INITDIALOG.
  ASSERT_TRUE(panel.ShowPage(0));
  EXPECT_EQ(m_server->TakeLog(), (Lines{"page 203 PSN_KILLACTIVE", "page 201 PSN_SETACTIVE", "page 201 WM_ACTIVATE 1"}));
  // Four pages have the indexes 0 to 3, so 4 is the first one out of range; the selection must
  // stay where it was.
  EXPECT_FALSE(panel.ShowPage(4));
  EXPECT_EQ(controlpanel::CurrentPageIndex(), 0);

  // OK: the page on show lets go, every page made applies, the sheet goes
  // with its page dialogs, then the pages themselves (made or not) are
  // released, and the host releases the extensions.
  ASSERT_TRUE(controlpanel::Close(true));
  EXPECT_FALSE(controlpanel::IsOpen());
  const Lines closed = m_server->TakeLog();
  // Ten lines: four for letting go and applying, two destroyed dialogs and four released pages.
  // The assertion also keeps the iterator ranges below inside the vector.
  ASSERT_EQ(closed.size(), 10u) << ::testing::PrintToString(closed);
  EXPECT_EQ(Lines(closed.begin(), closed.begin() + 4),
            (Lines{"page 201 PSN_KILLACTIVE", "page 201 PSN_APPLY", "page 203 PSN_APPLY", "page 201 WM_ACTIVATE 0"}));
  Lines destroyed(closed.begin() + 4, closed.begin() + 6);
  std::sort(destroyed.begin(), destroyed.end());  // the sheet's children go in no set order
  EXPECT_EQ(destroyed, (Lines{"page 201 WM_DESTROY", "page 203 WM_DESTROY"}));
  // Page 202 shows up only here: it had no dialog to apply or destroy, but its page handle is
  // released like the others.
  EXPECT_EQ(Lines(closed.begin() + 6, closed.end()), (Lines{"page 201 PSPCB_RELEASE", "page 202 PSPCB_RELEASE",
                                                            "page 203 PSPCB_RELEASE", "page 204 PSPCB_RELEASE"}));
  const testext::Counts counts = m_server->Counts();
  EXPECT_EQ(counts.pageRefs, 0u);
  EXPECT_EQ(counts.objects, 0);
  EXPECT_TRUE(host::com::LoadedServers().empty()) << "unused, the server was freed";
}

TEST_F(ControlPanelTest, CancelResetsThePagesMade) {
  ASSERT_NE(controlpanel::Open(), nullptr);
  // Drops the lines from opening, so that front() below is the first thing the cancel caused.
  m_server->TakeLog();
  ASSERT_TRUE(controlpanel::Close(false));
  const Lines log = m_server->TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "page 201 PSN_RESET");
  EXPECT_EQ(std::count(log.begin(), log.end(), "page 201 PSN_APPLY"), 0);
}

TEST_F(ControlPanelTest, PagesPastTheHostsLimitAreRefusedAndDestroyedByTheExtension) {
  // Must precede Open, as the panel copies the limit once when its thread starts. The limit spans
  // all extensions: A offers three pages and fills both places, so its third is refused, and B's
  // single page is offered but not taken.
  controlpanel::SetPageLimit(2);
  ASSERT_NE(controlpanel::Open(), nullptr);
  EXPECT_EQ(controlpanel::PageTitles(), (std::vector<std::u16string>{u"First", u"Second"}));
  const auto records = controlpanel::Extensions();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].pagesOffered, 3u);
  EXPECT_EQ(records[0].pagesTaken, 2u);
  EXPECT_EQ(records[1].pagesOffered, 1u);
  EXPECT_EQ(records[1].pagesTaken, 0u);
  const Lines log = m_server->TakeLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "page 203 refused"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "page 204 refused"), log.end());
  EXPECT_EQ(m_server->Counts().pageRefs, 2u) << "a refused page is gone";
}

TEST_F(ControlPanelTest, TheUserMayCloseTheSheetItself) {
  HWND sheet = controlpanel::Open();
  ASSERT_NE(sheet, nullptr);
  // The click goes to the sheet's own button, past controlpanel::Close, so the panel's thread ends
  // by itself. Close then finds no sheet and only joins.
  ASSERT_TRUE(host::screen::Window(sheet)[IDOK].Click());
  EXPECT_FALSE(IsWindow(sheet));
  EXPECT_TRUE(controlpanel::Close()) << "the ended panel is waited for";
  EXPECT_TRUE(host::com::LoadedServers().empty());
  // It opens again.
  ASSERT_NE(controlpanel::Open(), nullptr);
  std::string error;
  // The second Open is refused while the first panel runs; TearDown closes that one.
  EXPECT_EQ(controlpanel::Open(&error), nullptr);
  EXPECT_EQ(error, "the control panel is open already");
}

TEST_F(ControlPanelTest, WhatTheRegistryNamesDecidesWhatOpens) {
  // Well formed but without a server: ReadClasses accepts it and only CoCreateInstance fails, so
  // it still gets a record.
  constexpr char16_t kUnregistered[] = u"{5E1A7C3B-2F4D-4B6A-8C9E-0D1F2A3B4C5F}";
  const struct {
    const char* name;
    std::vector<std::u16string> list;  // empty: no value
    bool single = false;               // REG_SZ instead of REG_MULTI_SZ
    bool opens = false;
    const char* error = "";
    size_t pages = 0;
    // Stays 0 where the value itself cannot be read, since the panel then returns before it stores
    // records.
    size_t extensions = 0;      // records of extensions made or tried
    HRESULT firstCreated = S_OK;  // the first extension's creation
  } cases[] = {
      {.name = "one class as REG_SZ", .list = {testext::kClassBText}, .single = true, .opens = true, .pages = 1,
       .extensions = 1},
      {.name = "an unregistered class is passed over", .list = {kUnregistered, testext::kClassBText}, .opens = true,
       .pages = 1, .extensions = 2, .firstCreated = REGDB_E_CLASSNOTREG},
      {.name = "no value", .list = {},
       .error = "HKEY_LOCAL_MACHINE\\ControlPanel\\Phone \"Extensions\" is missing"},
      {.name = "only unregistered classes", .list = {kUnregistered}, .error = "no extension added a page",
       .extensions = 1, .firstCreated = REGDB_E_CLASSNOTREG},
      {.name = "not a class", .list = {u"shellpanel.dll"},
       .error = "HKEY_LOCAL_MACHINE\\ControlPanel\\Phone \"Extensions\" names no class: shellpanel.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, kControlPanelKey, 0, KEY_ALL_ACCESS, &key);
    // SetUp wrote the A and B list and an earlier case its own value; without the delete, the case
    // with no value would find one of them.
    RegDeleteValueW(key, kControlPanelValue);
    RegCloseKey(key);
    if (c.single) {
      shellhost_test::SetText(kControlPanelKey, kControlPanelValue, c.list.front());
    } else if (!c.list.empty()) {
      shellhost_test::SetList(kControlPanelKey, kControlPanelValue, c.list);
    }
    std::string error;
    HWND sheet = controlpanel::Open(&error);
    EXPECT_EQ(sheet != nullptr, c.opens) << error;
    if (c.opens) {
      EXPECT_EQ(controlpanel::PageTitles().size(), c.pages);
      EXPECT_TRUE(controlpanel::Close());
    } else {
      EXPECT_EQ(error, c.error);
      EXPECT_FALSE(controlpanel::IsOpen());
    }
    // Records outlast the panel and are cleared by the next Open, so they can be read after a
    // close and after a failed start.
    const auto records = controlpanel::Extensions();
    ASSERT_EQ(records.size(), c.extensions);
    if (!records.empty()) {
      EXPECT_EQ(records.front().created, c.firstCreated);
    }
    EXPECT_TRUE(host::com::LoadedServers().empty());
  }
}

}  // namespace
