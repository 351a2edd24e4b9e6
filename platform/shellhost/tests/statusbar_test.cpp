// The status bar: the data-icon hooks bound by name, asked as the data call's
// status changes, and every icon handed back.
#include "fakeril.h"
#include "host/devmgr.h"
#include "ril.h"
#include "shellhost_test_support.h"

namespace {

using namespace host::shellhost;
using shellhost_test::Server;
using Lines = std::vector<std::string>;

class StatusBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    host::window::SetScreenSize(240, 320);
    m_server = std::make_unique<Server>();
    shellhost_test::SetText(kStatusBarKey, kStatusBarValue, u"\\Windows\\TestExtension.dll");
    m_icons = host::window::LiveIcons();
  }
  void TearDown() override {
    statusbar::Stop();
    EXPECT_EQ(host::window::LiveIcons(), m_icons) << "every icon was handed back";
    m_server.reset();
    host::registry::Reset();
  }
  // Asks the control itself for its image, so a test can tell what is on show apart from what
  // CurrentIcon reports.
  static HICON Shown() {
    return reinterpret_cast<HICON>(
        SendMessageW(GetDlgItem(statusbar::Window(), statusbar::kDataIconId), STM_GETICON, 0, 0));
  }
  std::unique_ptr<Server> m_server;
  size_t m_icons = 0;
};

TEST_F(StatusBarTest, TheBarShowsWhatTheModuleGivesAndHandsBackWhatItShowedBefore) {
  std::string error;
  ASSERT_TRUE(statusbar::Start(&error)) << error;
  EXPECT_EQ(Shown(), nullptr);

  HICON first = statusbar::DataStatusChanged(true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(host::window::ImageResourceId(first), testext::kIconDormant);
  EXPECT_EQ(Shown(), first);
  EXPECT_EQ(statusbar::CurrentIcon(), first);

  // The module now answers with another resource, which makes the second icon distinguishable from
  // the first although the status is still connected.
  m_server->SetDataIcon(testext::kIconActive);
  HICON second = statusbar::DataStatusChanged(true);
  EXPECT_EQ(host::window::ImageResourceId(second), testext::kIconActive);
  EXPECT_EQ(Shown(), second);
  // Replacing an icon must also destroy the old one; the same holds below when the status turns to
  // not connected.
  EXPECT_FALSE(host::window::IsLiveIcon(first));

  EXPECT_EQ(statusbar::DataStatusChanged(false), nullptr);
  EXPECT_EQ(Shown(), nullptr);
  EXPECT_FALSE(host::window::IsLiveIcon(second));

  // Each icon goes back before the next is asked for (the module keeps only its last one).
  EXPECT_EQ(m_server->TakeLog(), (Lines{"LoadOemDataIcon 1", "FreeOemDataIcon 1", "LoadOemDataIcon 1",
                                        "FreeOemDataIcon 1", "LoadOemDataIcon 0"}));
  // Three status changes make three loads but two frees: the last load, for not connected, gave
  // null, so there is nothing to hand back.
  const auto loads = statusbar::Loads();
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[0].connected, TRUE);
  EXPECT_EQ(loads[2].connected, FALSE);
  EXPECT_EQ(loads[2].icon, nullptr);
  const auto frees = statusbar::Frees();
  ASSERT_EQ(frees.size(), 2u);
  EXPECT_EQ(frees[0].icon, first);
  EXPECT_EQ(frees[0].result, TRUE);
}

TEST_F(StatusBarTest, StoppingHandsBackTheIconOnShowAndFreesTheModule) {
  ASSERT_TRUE(statusbar::Start());
  // Left on show on purpose, so that Stop has an icon to return.
  HICON icon = statusbar::DataStatusChanged(true);
  ASSERT_NE(icon, nullptr);
  statusbar::Stop();
  EXPECT_FALSE(statusbar::IsRunning());
  EXPECT_FALSE(host::window::IsLiveIcon(icon));
  ASSERT_EQ(statusbar::Frees().size(), 1u);
  EXPECT_EQ(statusbar::Frees()[0].icon, icon);
  // The count is 1 because the Server helper loaded the module too. A higher count would mean the
  // bar kept its reference.
  EXPECT_EQ(host::loader::ModuleReferenceCount(GetModuleHandleW(testext::kModule)), 1u)
      << "only the test's own reference is left";
}

// The bar follows the packet-data status the radio driver reports (here a
// small stand-in driver as "RIL1:"): a session, dormant or active, counts as
// connected; none as not.
TEST_F(StatusBarTest, TheDriversPacketDataStatusDecidesWhatIsAskedFor) {
  // The test holds the driver itself, so its counters can still be read after the bar has closed
  // its session.
  HMODULE driver = LoadLibraryW(fakeril::kModule);
  ASSERT_NE(driver, nullptr);
  const auto notify = reinterpret_cast<fakeril::NotifyProc>(GetProcAddressW(driver, u"FakeRil_Notify"));
  const auto counters = reinterpret_cast<fakeril::GetCountersProc>(GetProcAddressW(driver, u"FakeRil_GetCounters"));
  ASSERT_TRUE(notify != nullptr && counters != nullptr);
  // The device manager finds the driver through these two values, so they must be written before
  // the device is activated, and the device must be active before the bar starts.
  shellhost_test::SetText(u"Drivers\\Builtin\\RIL", u"Dll", fakeril::kModule);
  shellhost_test::SetText(u"Drivers\\Builtin\\RIL", u"Prefix", u"RIL");
  ASSERT_NE(ActivateDeviceEx(u"Drivers\\Builtin\\RIL", nullptr, 0, nullptr), nullptr);
  ASSERT_TRUE(statusbar::Start());
  fakeril::Counters opened{};
  counters(&opened);
  EXPECT_EQ(opened.clients, 1) << "the bar holds a session of its own";

  // Statuses 2 and 1 both ask with TRUE and 0 asks with FALSE. Both connected steps show the
  // dormant icon, because the icon is the module's choice and this test leaves it at the one the
  // Server helper set.
  const struct {
    DWORD status;
    BOOL connected;
    UINT icon;  // 0: none shown
  } steps[] = {{2, TRUE, testext::kIconDormant}, {1, TRUE, testext::kIconDormant}, {0, FALSE, 0}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].status);
    notify(RIL_NOTIFY_PACKETDATASTATUS_ADV, &steps[i].status, sizeof(DWORD));
    // The notification is handled on another thread, so the test waits for the load count to reach
    // i + 1 before it looks at the result.
    ASSERT_TRUE(shellhost_test::WaitUntil([&] { return statusbar::Loads().size() == i + 1; }));
    EXPECT_EQ(statusbar::Loads().back().connected, steps[i].connected);
    EXPECT_EQ(steps[i].icon == 0 ? 0u : host::window::ImageResourceId(Shown()), steps[i].icon);
  }
  // Other notifications and short records change nothing.
  const WORD shortStatus = 2;
  // An ignored notification gives nothing to wait for, so a valid record is sent after the short
  // one and the unrelated one. Three loads were made above; a total of four means only the valid
  // record was acted on.
  notify(RIL_NOTIFY_PACKETDATASTATUS_ADV, &shortStatus, sizeof(shortStatus));
  const DWORD other = 2;
  notify(RIL_NOTIFY_SYSTEMCHANGED, &other, sizeof(other));
  notify(RIL_NOTIFY_PACKETDATASTATUS_ADV, &steps[0].status, sizeof(DWORD));
  ASSERT_TRUE(shellhost_test::WaitUntil([&] { return statusbar::Loads().size() == 4; }));
  EXPECT_EQ(statusbar::Loads().back().connected, TRUE);

  statusbar::Stop();
  fakeril::Counters closed{};
  counters(&closed);
  EXPECT_EQ(closed.clients, 0) << "the session ends with the bar";
  // The bar's session is closed before its driver is stopped, and the test's own module reference
  // goes last.
  host::devmgr::StopAll();
  FreeLibrary(driver);
}

TEST_F(StatusBarTest, StartFailsCleanlyWithoutTheHooks) {
  const struct {
    const char* name;
    const char16_t* value;  // null: none
    const char* error;
  } cases[] = {
      {"no value", nullptr, "HKEY_LOCAL_MACHINE\\Software\\Shell\\StatusBar \"DataIconDll\" is missing"},
      {"module missing", u"Missing.dll", "the data-icon module Missing.dll cannot be loaded"},
      {"module without the hooks", u"DialogTestPack.dll",
       "DialogTestPack.dll lacks LoadOemDataIcon or FreeOemDataIcon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what SetUp or the previous case wrote, leaving each case with just its own value.
    host::registry::Reset();
    if (c.value != nullptr) shellhost_test::SetText(kStatusBarKey, kStatusBarValue, c.value);
    std::string error;
    EXPECT_FALSE(statusbar::Start(&error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(statusbar::IsRunning());
    // The module without the hooks does load before the lookup fails, so a failed start has to
    // free it again.
    EXPECT_EQ(GetModuleHandleW(u"DialogTestPack.dll"), nullptr);
  }
  EXPECT_EQ(statusbar::DataStatusChanged(true), nullptr) << "no bar runs";
}

}  // namespace
