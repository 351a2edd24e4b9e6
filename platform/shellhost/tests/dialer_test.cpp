// The dialer: the extension made, given the site and its window, called with
// the call events on the dialer's own thread.
#include "phoneext.h"
#include "shellhost_test_support.h"

namespace {

using namespace host::shellhost;
using shellhost_test::Server;
using Lines = std::vector<std::string>;

// Drives the dialer host from the test's thread and compares what it did with the log the test
// server keeps. Every test begins from an empty registry that names the server's class A as the
// phone extension. A successful start creates the extension, sets its site and passes it the site
// window as event 105, so tests interested only in later calls empty the log first. TearDown stops
// the dialer before it checks that no server is loaded and that the count of live strings is back
// where it began.
class DialerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    host::window::SetScreenSize(240, 320);
    m_server = std::make_unique<Server>();
    shellhost_test::SetText(kDialerKey, kDialerValue, testext::kClassAText);
    // Counted before a dialer runs, so a later difference comes from strings passed during the
    // test.
    m_strings = host::com::LiveStrings();
  }
  void TearDown() override {
    // Comes first because the checks below hold only once the extension is released. Tests that
    // have already stopped the dialer pass through here too.
    dialer::Stop();
    EXPECT_TRUE(host::com::LoadedServers().empty());
    EXPECT_EQ(host::com::LiveStrings(), m_strings) << "the dialer frees what it passed";
    m_server.reset();
    host::registry::Reset();
  }
  // The window travels as a signed 32-bit integer, so the handle is cut to LONG before printing:
  // 0x80000001 would read "[i,-2147483647]".
  static std::string WindowItem(HWND window) {
    return "[i," + std::to_string(static_cast<LONG>(reinterpret_cast<UINT_PTR>(window))) + "]";
  }
  std::unique_ptr<Server> m_server;
  size_t m_strings = 0;
};

TEST_F(DialerTest, TheExtensionGetsTheSiteAndItsWindowOnTheDialersThread) {
  std::string error;
  ASSERT_TRUE(dialer::Start(&error)) << error;
  HWND site = dialer::SiteWindow();
  ASSERT_TRUE(IsWindow(site));
  EXPECT_EQ(GetParent(site), dialer::Window());
  // The order matters as well as the lines: the extension has its site before it is told of the
  // window.
  EXPECT_EQ(m_server->TakeLog(),
            (Lines{"CreateInstance A 00000000", "SetSite set", "Invoke 105 " + WindowItem(site)}));
  // One reference besides the dialer's own handling shows that SetSite kept the pointer; Stop must
  // bring "SetSite null" to release it.
  EXPECT_EQ(dialer::SiteReferences(), 1u) << "the extension holds the site";
  const DWORD dialerThread = GetWindowThreadProcessId(dialer::Window(), nullptr);
  EXPECT_NE(dialerThread, GetCurrentThreadId());
  // The calls are made from the test's thread but have to arrive on the thread that owns the
  // dialer window.
  EXPECT_EQ(m_server->LastInvokeThread(), dialerThread);
  // What the extension made on the site window is the dialer thread's.
  HWND mark = GetDlgItem(site, testext::kSiteMarkId);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(GetWindowThreadProcessId(mark, nullptr), dialerThread);

  dialer::Stop();
  EXPECT_FALSE(dialer::IsRunning());
  EXPECT_FALSE(IsWindow(site));
  EXPECT_EQ(m_server->TakeLog(), (Lines{"SetSite null"}));
  // The test still holds the module itself, so its counts can be read after the dialer has let go.
  EXPECT_EQ(m_server->Counts().objects, 0);
}

TEST_F(DialerTest, CallEventsCarryTheirArgumentsFirstToLast) {
  ASSERT_TRUE(dialer::Start());
  // Drops the three lines logged by Start, so each case below compares exactly one line.
  m_server->TakeLog();
  const struct {
    const char* name;
    HRESULT (*event)();
    const char* logged;
    DISPID dispid;
  } cases[] = {
      {"caller id", [] { return dialer::CallerId(u"5551234", u"Ann Lee"); }, "Invoke 100 [s,5551234][s,Ann Lee]",
       PEDISP_CALLER_ID},
      {"caller id unknown", [] { return dialer::CallerId(u"", u""); }, "Invoke 100 [s,][s,]", PEDISP_CALLER_ID},
      {"incoming", [] { return dialer::Incoming(true); }, "Invoke 101 [b,T]", PEDISP_INCOMING},
      {"talking", [] { return dialer::Talking(false); }, "Invoke 102 [b,F]", PEDISP_TALKING},
      {"held", [] { return dialer::Held(true); }, "Invoke 103 [b,T]", PEDISP_HELD},
      {"connected", [] { return dialer::Connected(true); }, "Invoke 104 [b,T]", PEDISP_CONNECTED},
      {"call object id", [] { return dialer::CallOid(4000000000u); }, "Invoke 106 [ui,4000000000]",
       PEDISP_CALL_OID},
  };
  // Each case must give one log line and also appear last in the dialer's own record. The call
  // object id 4000000000 does not fit a signed 32-bit value, so it shows that the argument stays
  // unsigned.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.event(), S_OK);
    EXPECT_EQ(m_server->TakeLog(), (Lines{c.logged}));
    ASSERT_FALSE(dialer::Invocations().empty());
    EXPECT_EQ(dialer::Invocations().back().dispid, c.dispid);
  }
  // The extra one is the site window call made by Start: seven cases give eight invocations.
  EXPECT_EQ(dialer::Invocations().size(), 1u + std::size(cases));
}

TEST_F(DialerTest, CallsTheExtensionRefusesComeBackAsItsAnswer) {
  ASSERT_TRUE(dialer::Start());
  m_server->TakeLog();
  // Each of the three calls departs from the accepted form in one main point: the property-get
  // flag, a locale other than 0, and an interface id that is passed explicitly. The extension's
  // E_FAIL must come back unchanged.
  EXPECT_EQ(dialer::Invoke(PEDISP_TALKING, {dialer::Argument::Bool(true)}, DISPATCH_PROPERTYGET), E_FAIL);
  EXPECT_EQ(dialer::Invoke(PEDISP_TALKING, {dialer::Argument::Bool(true)}, DISPATCH_METHOD, LOCALE_USER_DEFAULT),
            E_FAIL);
  EXPECT_EQ(dialer::Invoke(PEDISP_TALKING, {}, DISPATCH_METHOD, 0, IID_IDispatch), E_FAIL);
  EXPECT_EQ(m_server->TakeLog(), (Lines{"Invoke refused", "Invoke refused", "Invoke refused"}));
  EXPECT_EQ(dialer::Invocations().back().result, E_FAIL);
}

TEST_F(DialerTest, ANewSiteWindowIsHandedOverAndTheOldOneGoes) {
  ASSERT_TRUE(dialer::Start());
  HWND first = dialer::SiteWindow();
  m_server->TakeLog();
  EXPECT_EQ(dialer::NewSiteWindow(), S_OK);
  HWND second = dialer::SiteWindow();
  ASSERT_NE(second, first);
  EXPECT_FALSE(IsWindow(first));
  // The new window is announced by event 105 alone; the extension is neither created again nor
  // given its site a second time.
  EXPECT_EQ(m_server->TakeLog(), (Lines{"Invoke 105 " + WindowItem(second)}));
  EXPECT_NE(GetDlgItem(second, testext::kSiteMarkId), nullptr);
}

TEST_F(DialerTest, StartFailsCleanlyWithoutAClass) {
  const struct {
    const char* name;
    const char16_t* value;  // null: none
    const char* error;
  } cases[] = {
      {"no value", nullptr, "HKEY_LOCAL_MACHINE\\Software\\Phone \"Extension\" is missing"},
      {"unregistered class", u"{5E1A7C3B-2F4D-4B6A-8C9E-0D1F2A3B4C5F}",
       "the phone extension cannot be made: 0x80040154"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the value written by SetUp or by the case before, so that "no value" really finds
    // none.
    host::registry::Reset();
    if (c.value != nullptr) shellhost_test::SetText(kDialerKey, kDialerValue, c.value);
    std::string error;
    EXPECT_FALSE(dialer::Start(&error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(dialer::IsRunning());
    // A failed start must leave no dialer window behind, whether it fails at the registry value or
    // at creating the class.
    EXPECT_EQ(FindWindowW(dialer::kWindowClass, nullptr), nullptr);
  }
  EXPECT_EQ(dialer::Invoke(PEDISP_HELD, {dialer::Argument::Bool(true)}), E_FAIL) << "no dialer runs";
}

}  // namespace
