// linkwarden's start-up: one instance, the settings and their defaults, the
// automatic-time flag, the RIL client and the worker started, and an end
// that waits for the worker a bounded time and closes its message box.
#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/screen.h"
#include "host/testing.h"
#include "kw_registry.h"
#include "lw_test_support.h"

namespace {

using namespace lwtest;

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    host::process::Reset();
    host::window::ResetMessageBoxes();
  }
  void TearDown() override {
    if (m_app) {
      m_app->ExitInstance();
      m_app.reset();
    }
    host::window::ResetMessageBoxes();
    host::process::Reset();
    host::registry::Reset();
  }
  // InitInstance on this thread, as the program's main thread runs it.
  BOOL Start() {
    m_app = std::make_unique<CLINKWARDENApp>(m_results, m_messages, m_frame, m_proxy, m_ras);
    return m_app->InitInstance();
  }
  static void SetDword(const char16_t* subkey, const char16_t* name, DWORD value) {
    ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, subkey, name, value), 0);
  }
  static void SetText(const char16_t* subkey, const char16_t* name, const char16_t* value) {
    ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, subkey, name, value), 0);
  }

  FakeProxy m_proxy;
  FakeRas m_ras;
  CResultList m_results;
  RegisteredMessageSet m_messages{kProgramLinkwarden};
  CMainFrame m_frame;
  std::unique_ptr<CLINKWARDENApp> m_app;
};

TEST_F(StartupTest, SettingsAndTheirDefaults) {
  // The texts are read with room for 260 bytes: 129 characters and the end.
  const std::u16string kLongName(130, u'M');
  struct Case {
    const char* name;
    const char16_t* modemName = nullptr;         // "ModemName", when set
    const char16_t* profile = nullptr;           // "ConnectionProfileName", when set
    const char16_t* carrierSuffix = nullptr;     // "CarrierSuffix", when set
    bool features = false;                       // "FeaturesSupported" = 0x80
    const char16_t* expectModem;
    const char16_t* expectProfile;
    int expectCarrier;
    DWORD expectFeatures;
  };
  const Case cases[] = {
      {.name = "nothing set", .expectModem = u"Norvane Modem", .expectProfile = u"", .expectCarrier = -1,
       .expectFeatures = 0x8183},
      {.name = "all set", .modemName = u"Handset Modem", .profile = u"Brindle 1x", .carrierSuffix = u"bdl",
       .features = true, .expectModem = u"Handset Modem", .expectProfile = u"Brindle 1x", .expectCarrier = 2,
       .expectFeatures = 0x80},
      {.name = "a modem name longer than 129 characters keeps the default",
       .modemName = kLongName.c_str(),
       .carrierSuffix = u"PLR", .expectModem = u"Norvane Modem", .expectProfile = u"", .expectCarrier = 1,
       .expectFeatures = 0x8183},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::registry::Reset();
    if (c.modemName) SetText(u"", u"ModemName", c.modemName);
    if (c.profile) SetText(u"", u"ConnectionProfileName", c.profile);
    if (c.carrierSuffix) SetText(u"", u"CarrierSuffix", c.carrierSuffix);
    if (c.features) SetDword(u"", u"FeaturesSupported", 0x80);
    ASSERT_TRUE(Start());
    EXPECT_EQ(std::u16string(m_app->m_szModemName), c.expectModem);
    EXPECT_EQ(std::u16string(m_app->m_strConnProfileName), c.expectProfile);
    EXPECT_EQ(m_app->m_nCarrier, c.expectCarrier);
    EXPECT_EQ(m_app->m_dwProductFeatures, c.expectFeatures);
    // The RIL client is open and asked for the carrier index.
    EXPECT_TRUE(m_proxy.Open());
    EXPECT_EQ(m_proxy.LastDevSpecific(kDsGetCarrierIndex).bytes, Words({46}));
    EXPECT_NE(m_frame.m_hWnd, nullptr);
    EXPECT_FALSE(IsWindowVisible(m_frame.m_hWnd)) << "the main window stays hidden";
    EXPECT_TRUE(m_app->ExitInstance());
    m_app.reset();
  }
}

TEST_F(StartupTest, AutomaticTime) {
  struct Case {
    const char* name;
    int ui;    // "AutoUpdateTimeUI", -1 missing
    int time;  // "AutoUpdateTime", -1 missing
    DWORD flag;
    int afterUi;    // what the registry holds afterwards (-1 missing)
    int afterTime;
  };
  const Case cases[] = {
      {"UI 1", 1, 0, 1, 1, 1},
      {"UI 0", 0, 1, 0, 0, 0},
      {"UI 2 follows the time value 1", 2, 1, 1, 2, 1},
      {"UI 2 follows the time value 0", 2, 0, 0, 2, 0},
      // commonkit's getter writes the missing value back as 0
      {"UI 2 without a time value", 2, -1, 0, 2, 0},
      {"nothing set", -1, -1, 0, 0, 0},
      {"UI 3 counts as off", 3, 1, 0, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::registry::Reset();
    if (c.ui >= 0) SetDword(u"System", u"AutoUpdateTimeUI", static_cast<DWORD>(c.ui));
    if (c.time >= 0) SetDword(u"System", u"AutoUpdateTime", static_cast<DWORD>(c.time));
    m_app = std::make_unique<CLINKWARDENApp>(m_results, m_messages, m_frame, m_proxy, m_ras);
    m_app->RefreshAutoTime();
    EXPECT_EQ(m_app->m_dwAutoTime, c.flag);
    DWORD ui = 99;
    DWORD time = 99;
    const bool hasUi = KWAI_GetRegValue(HKEY_CURRENT_USER, u"System", u"AutoUpdateTimeUI", ui) == 0;
    const bool hasTime = KWAI_GetRegValue(HKEY_CURRENT_USER, u"System", u"AutoUpdateTime", time) == 0;
    EXPECT_EQ(hasUi ? static_cast<int>(ui) : -1, c.afterUi);
    EXPECT_EQ(hasTime ? static_cast<int>(time) : -1, c.afterTime);
    m_app.reset();
  }
}

TEST_F(StartupTest, OnlyOneInstanceRuns) {
  HANDLE held = CreateMutexW(nullptr, TRUE, u"LINKWARDENMutex of VEK");
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(Start()) << "another instance holds the mutex";
  EXPECT_FALSE(m_proxy.Open()) << "it did not touch the RIL proxy";
  EXPECT_EQ(m_frame.m_hWnd, nullptr) << "nor make a window";
  m_app.reset();
  ReleaseMutex(held);
  CloseHandle(held);
  ASSERT_TRUE(Start());

  // A second start of the same program while it runs (on the handset the
  // starts share the program's objects) ends and leaves the running one's
  // mutex to it: its end gives the mutex up.
  EXPECT_FALSE(m_app->InitInstance());
  EXPECT_TRUE(m_app->ExitInstance());
  held = CreateMutexW(nullptr, TRUE, u"LINKWARDENMutex of VEK");
  ASSERT_NE(held, nullptr);
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ReleaseMutex(held);
  CloseHandle(held);
}

TEST_F(StartupTest, WaitsWhileTheWelcomeShortcutIsThere) {
  host::testing::ManualClock clock;
  CreateDirectoryW(u"\\Windows", nullptr);
  CreateDirectoryW(u"\\Windows\\StartUp", nullptr);
  HANDLE file = CreateFileW(u"\\Windows\\StartUp\\Welcome.lnk", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  m_app = std::make_unique<CLINKWARDENApp>(m_results, m_messages, m_frame, m_proxy, m_ras);
  std::atomic<int> result{-1};
  std::thread main([&] {
    result = m_app->InitInstance();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    m_app->ExitInstance();
  });
  for (int poll = 0; poll < 3; ++poll) ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kWelcomePollMs));
  EXPECT_EQ(result.load(), -1) << "still waiting";
  EXPECT_FALSE(m_proxy.Open());
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + kWelcomePollMs));
  ASSERT_TRUE(DeleteFileW(u"\\Windows\\StartUp\\Welcome.lnk"));
  host::clock::Advance(kWelcomePollMs);
  ASSERT_TRUE(host::screen::WaitFor([&] { return result.load() != -1; }));
  EXPECT_EQ(result.load(), TRUE);
  EXPECT_TRUE(m_proxy.Open());
  PostThreadMessageW(GetWindowThreadProcessId(m_frame.m_hWnd, nullptr), WM_QUIT, 0, 0);
  main.join();
  m_app.reset();
}

// The end never hangs: the worker's message box is closed and the worker
// waited for a bounded time.
TEST_F(StartupTest, TheEndClosesTheWorkersMessageBox) {
  host::testing::ManualClock clock;
  host::window::HoldMessageBoxes(true);
  ASSERT_TRUE(Start());
  // Activated, the number changed; then the modem comes on.
  m_app->m_Arbitrator.State().SetActivated(1);
  m_app->m_Arbitrator.SetNumberChangedMark(1);
  m_proxy.Notify(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, EquipmentState(7, 2, 2));
  ASSERT_TRUE(host::window::WaitForMessageBox(u""));  // the restart offer
  const uint64_t start = host::clock::NowMs();
  EXPECT_TRUE(m_app->ExitInstance());
  EXPECT_LE(host::clock::NowMs() - start, 6000u);
  const auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].answer, IDNO) << "closed as declined";
  EXPECT_TRUE(host::process::RebootRequests().empty());
  m_app.reset();
}

}  // namespace
