// End to end: a handset booted from its registry file, the test server entered
// by its own registration, and the shell's hosts loading it as the device does;
// the screens are used through the host layer's input and read back from the
// window tree.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/launcher.h"
#include "host/screen.h"
#include "phoneext.h"
#include "shellhost_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace host::shellhost;
using shellhost_test::Server;
using Lines = std::vector<std::string>;

class ShellHostEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    host::window::SetScreenSize(240, 320);
    m_root = fs::temp_directory_path() /
             ("shellhost_e2e_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_root);
    std::string error;
    ASSERT_TRUE(host::launcher::Boot(SHELLHOST_TEST_CONFIG, m_root.string(), &error)) << error;
    m_server = std::make_unique<Server>();  // DllRegisterServer, as the registration tool runs it
  }
  void TearDown() override {
    controlpanel::Close(false);
    dialer::Stop();
    statusbar::Stop();
    m_server.reset();
    if (host::launcher::IsBooted()) host::launcher::Shutdown();
    host::registry::Reset();
    fs::remove_all(m_root);
  }
  std::string SavedRegistry() const {
    std::ifstream in(m_root / host::launcher::kRegistryFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  fs::path m_root;
  std::unique_ptr<Server> m_server;
};

TEST_F(ShellHostEndToEnd, TheControlPanelShowsTheExtensionsPages) {
  // The registration is in the handset's registry like every change.
  EXPECT_TRUE(Has(SavedRegistry(),
                  "[HKEY_CLASSES_ROOT\\CLSID\\{5E1A7C3B-2F4D-4B6A-8C9E-0D1F2A3B4C5D}\\InprocServer32]\n"
                  "@=\"\\\\Windows\\\\TestExtension.dll\""))
      << SavedRegistry();

  std::string error;
  HWND sheet = controlpanel::Open(&error);
  ASSERT_NE(sheet, nullptr) << error;
  std::string tree = host::window::Dump(sheet);
  EXPECT_TRUE(Has(tree, "\"Phone\"")) << tree;
  EXPECT_TRUE(Has(tree, "tabs=[\"First\",\"Second\",\"Third\",\"Extra\"] sel=0")) << tree;
  EXPECT_TRUE(Has(tree, "\"first page\"")) << tree;

  // The user picks the last tab (the other extension's page), types into it
  // and presses OK.
  const host::screen::Window panel(sheet);
  ASSERT_TRUE(panel.ShowPage(3));
  const host::screen::Window page(controlpanel::CurrentPage());
  ASSERT_TRUE(page[testext::kPageEditId].Type(u"12"));
  tree = panel.Dump();
  EXPECT_TRUE(Has(tree, "sel=3")) << tree;
  EXPECT_TRUE(Has(tree, "\"extra page\"")) << tree;
  EXPECT_EQ(page[testext::kPageEditId].Text(), u"12");
  ASSERT_TRUE(panel[IDOK].Click());
  ASSERT_TRUE(host::screen::WaitUntilGone(panel));

  ASSERT_TRUE(controlpanel::Close(true)) << "the ended panel is waited for";
  const Lines log = m_server->Log();
  for (const char* line : {"AddPages A", "AddPages B", "page 204 PSN_SETACTIVE", "page 204 PSN_APPLY",
                           "page 201 PSN_APPLY", "page 204 WM_DESTROY"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end());
  }
  EXPECT_TRUE(host::com::LoadedServers().empty());
}

TEST_F(ShellHostEndToEnd, TheDialerCallsTheExtensionThroughACall) {
  std::string error;
  ASSERT_TRUE(dialer::Start(&error)) << error;
  HWND site = dialer::SiteWindow();
  // An incoming call, answered, held and ended, as the dialer reports it.
  EXPECT_EQ(dialer::CallOid(12), S_OK);
  EXPECT_EQ(dialer::Incoming(true), S_OK);
  EXPECT_EQ(dialer::CallerId(u"5551234", u"Ann Lee"), S_OK);
  EXPECT_EQ(dialer::Connected(true), S_OK);
  EXPECT_EQ(dialer::Talking(true), S_OK);
  EXPECT_EQ(dialer::Held(true), S_OK);
  EXPECT_EQ(dialer::Connected(false), S_OK);
  EXPECT_EQ(m_server->TakeLog(),
            (Lines{"CreateInstance A 00000000", "SetSite set",
                   "Invoke 105 [i," + std::to_string(reinterpret_cast<UINT_PTR>(site)) + "]", "Invoke 106 [ui,12]",
                   "Invoke 101 [b,T]", "Invoke 100 [s,5551234][s,Ann Lee]", "Invoke 104 [b,T]", "Invoke 102 [b,T]",
                   "Invoke 103 [b,T]", "Invoke 104 [b,F]"}));
  // The extension's window sits on the dialer's site window.
  const std::string tree = host::window::Dump(dialer::Window());
  EXPECT_TRUE(Has(tree, "HR_DialerSite id=1")) << tree;
  EXPECT_TRUE(Has(tree, "STATIC id=1101 \"ext\"")) << tree;
  dialer::Stop();
  EXPECT_EQ(m_server->TakeLog(), (Lines{"SetSite null"}));
  EXPECT_TRUE(host::com::LoadedServers().empty());
}

TEST_F(ShellHostEndToEnd, TheStatusBarShowsTheDataIconOfTheNamedModule) {
  std::string error;
  ASSERT_TRUE(statusbar::Start(&error)) << error;
  HICON icon = statusbar::DataStatusChanged(true);
  ASSERT_NE(icon, nullptr);
  const std::string tree = host::window::Dump(statusbar::Window());
  EXPECT_TRUE(Has(tree, "\"Status bar\"")) << tree;
  EXPECT_TRUE(Has(tree, "STATIC id=100")) << tree;
  EXPECT_TRUE(Has(tree, "image=")) << tree;
  statusbar::Stop();
  EXPECT_EQ(m_server->TakeLog(), (Lines{"LoadOemDataIcon 1", "FreeOemDataIcon 1"}));
}

}  // namespace
