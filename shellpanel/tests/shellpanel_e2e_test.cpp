// End to end: shellpanel registered under HKEY_CLASSES_ROOT as its own
// DllRegisterServer does it, loaded by the shell's hosts (settings control
// panel, dialer, status bar) on a handset whose radio driver runs over the
// real bridge and the simulated module, with the real commonkit between; the
// pages are used as a user uses them and read back from the windows and from
// what reached the module.
#include <chrono>
#include <thread>

#include "host/com.h"
#include "host/orloapi_tools.h"
#include "host/shellhost.h"
#include "host/window.h"
#include "kw_ril_control.h"
#include "kw_rildevspec.h"
#include "kw_verinfo.h"
#include "proxy_session.h"
#include "shellpanel_test_support.h"

namespace {

using namespace dialogpack::shellpanel;
namespace panel = host::shellhost::controlpanel;
namespace statusbar = host::shellhost::statusbar;
namespace dialer = host::shellhost::dialer;

// A CDMA handset of the Brindle carrier with its dial-up data port (COM7:),
// the shell's hosts naming shellpanel, and a data call whose dormancy the
// driver polls every second.
const char kHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "\"TimeoutAPIDefault\"=dword:927c0\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"CarrierSuffix\"=\"BDL\"\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "\"FeaturesSupported\"=dword:00008383\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL]\n"
    "\"DataDormancyPollingInterval\"=dword:3e8\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"VekAuxAPIDllName\"=\"noboard.dll\"\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\CDMAData]\n"
    "\"Prefix\"=\"COM\"\n"
    "\"Index\"=dword:7\n"
    "\"BaudRate\"=dword:1c200\n"
    "[HKEY_LOCAL_MACHINE\\ControlPanel\\Phone]\n"
    "\"Extensions\"=multi_sz:\"{9113EF8F-E0E5-487B-8559-EA34753D8E8D}\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Phone]\n"
    "\"Extension\"=\"{9113EF8F-E0E5-487B-8559-EA34753D8E8D}\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Shell\\StatusBar]\n"
    "\"DataIconDll\"=\"shellpanel.dll\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Model\"=\"QX4100\"\n";

class ShellpanelE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override {
    m_linkwarden = sptest::HoldLinkwardenMutex();
    LoadHandset(kHandset);
    host::window::SetScreenSize(240, 320);
    host::window::ResetMessageBoxes();
    commonkit::rilcontrol::ResetClients();
    // The handset's registration tool enters the class. Each load that is not
    // only a reference (the registration's, then the test's) starts linkwarden,
    // which ends at once while the mutex is held. The test keeps the library
    // loaded, so the hosts' loads are references and start no more of them: no
    // linkwarden is still starting when the test ends.
    int loads = GetModuleHandleW(sptest::kModule) == nullptr ? 1 : 0;
    ASSERT_EQ(host::com::RegisterServer(sptest::kModule), S_OK);
    if (GetModuleHandleW(sptest::kModule) == nullptr) ++loads;
    m_module = LoadLibraryW(sptest::kModule);
    ASSERT_NE(m_module, nullptr);
    ASSERT_TRUE(sptest::WaitUntil([&] { return sptest::LinkwardenStarts() >= loads && !sptest::LinkwardenRuns(); }));
  }
  void TearDown() override {
    panel::Close(false);
    dialer::Stop();
    statusbar::Stop();
    if (m_module != nullptr) FreeLibrary(m_module);
    m_module = nullptr;
    EXPECT_TRUE(sptest::WaitUntil([] { return !sptest::LinkwardenRuns(); }));
    commonkit::rilcontrol::ResetClients();
    host::window::ResetMessageBoxes();
    HandsetTest::TearDown();
    if (m_linkwarden != nullptr) CloseHandle(m_linkwarden);
  }
  HANDLE m_linkwarden = nullptr;
  HMODULE m_module = nullptr;
  // The session up, and the driver serving the modem's requests (its
  // bring-up can end after the radio reports on).
  void StartServing() {
    StartSession();
    RilApiStatus status{};
    MODEMVERSIONINFO version{};
    EXPECT_TRUE(sptest::WaitUntil([&] { return GetVersionInfo(&version, &status) != FALSE; }))
        << host::Narrow(status.text);
  }
  // Opens the control panel and shows the page with this title.
  HWND ShowPage(UINT title) {
    if (!panel::IsOpen()) {
      std::string error;
      EXPECT_NE(panel::Open(&error), nullptr) << error;
    }
    const std::u16string text = sptest::ResString(title);
    const auto titles = panel::PageTitles();
    for (size_t i = 0; i < titles.size(); ++i) {
      if (titles[i] != text) continue;
      panel::ShowPage(static_cast<int>(i));
      HWND page = panel::CurrentPage();
      SendMessageW(page, WM_NULL, 0, 0);
      return page;
    }
    ADD_FAILURE() << "no page " << host::Narrow(text);
    return nullptr;
  }
  static std::u16string Text(HWND page, int id) {
    WCHAR text[600] = {};
    GetDlgItemTextW(page, id, text, 600);
    return text;
  }
  static bool Click(HWND page, int id) {
    const bool clicked = host::window::Click(GetDlgItem(page, id));
    SendMessageW(page, WM_NULL, 0, 0);
    return clicked;
  }
};

TEST_F(ShellpanelE2ETest, TheControlPanelShowsTheCarriersPagesAndARoamingChoiceReachesTheModule) {
  StartServing();
  std::string error;
  ASSERT_NE(panel::Open(&error), nullptr) << error;
  // Brindle, location a feature, no mask: all seven pages.
  std::vector<std::u16string> titles;
  for (UINT id : {kStrLocationTitle, kStrDataTitle, kStrSystemTitle, dialogpack::shared::kStrVersionTitle,
                  kStrRuimPinTitle, kStrRuimCallControlTitle, kStrRoamingOptionTitle})
    titles.push_back(sptest::ResString(id));
  EXPECT_EQ(panel::PageTitles(), titles);
  EXPECT_EQ(host::com::LoadedServers(), std::vector<std::u16string>{sptest::kModule});

  HWND page = ShowPage(kStrSystemTitle);
  ASSERT_NE(page, nullptr);
  // Brindle's layout: its privacy buttons and four roaming choices.
  EXPECT_EQ(Text(page, kCtlRoam1), sptest::ResString(1203));
  EXPECT_EQ(Text(page, kCtlRoam2), sptest::ResString(1204));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, kCtlRoam4)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, kCtlCallGuard)));
  // "Home only": the driver sets the module's roaming preference.
  ASSERT_TRUE(IsWindowEnabled(GetDlgItem(page, kCtlRoam2))) << host::window::Dump(page);
  ASSERT_TRUE(Click(page, kCtlRoam2));
  EXPECT_EQ(orlo::Cdma().parameters.roamingPreference, 1u) << "home only";
  EXPECT_TRUE(orlo::CallsTo("SetCDMANetworkParameters").size() >= 1);
  // The page reads it back as the roaming mode.
  ASSERT_TRUE(panel::Close(true));
  page = ShowPage(kStrSystemTitle);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(IsDlgButtonChecked(page, kCtlRoam2), static_cast<UINT>(BST_CHECKED)) << host::window::Dump(page);
}

TEST_F(ShellpanelE2ETest, ARoamingOptionChangeResetsTheModuleWhichComesBackOnline) {
  orlo::CdmaSubscription cdma = orlo::Cdma();
  cdma.parameters.roamingPreference = 0;
  orlo::SetCdma(cdma);
  StartServing();
  HWND page = ShowPage(kStrRoamingOptionTitle);
  ASSERT_NE(page, nullptr);
  // The page connects to the modem API library; its first read ends its wait.
  ASSERT_TRUE(sptest::WaitUntil([&] { return IsDlgButtonChecked(page, kCtlRoamOption0) == BST_CHECKED; }))
      << host::window::Dump(page);

  // The user picks the other roaming value: it is set and the modem reset.
  size_t from = m_session.Count();
  ASSERT_TRUE(Click(page, kCtlRoamOption1));
  EXPECT_EQ(orlo::Cdma().parameters.roamingPreference, 1u);
  ASSERT_TRUE(m_session.NextState(&from, [](const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_UNKNOWN; }))
      << "the driver did not reset the modem";
  // The module restarts and the driver's session comes back with the radio on.
  ASSERT_TRUE(m_session.NextState(
      &from, [](const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_FULL && e2e::IsInitialised(s); }))
      << "the session did not come back; module power mode " << orlo::PowerMode();
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
  EXPECT_TRUE(orlo::IsPresent());
  // The page reads the new value once the modem answers, and its wait ends.
  EXPECT_TRUE(sptest::WaitUntil([&] {
    return IsDlgButtonChecked(page, kCtlRoamOption1) == BST_CHECKED && host::window::CurrentCursorName() == "arrow";
  })) << host::window::Dump(page) << " cursor " << host::window::CurrentCursorName();

  // A voice call goes through the module again, once the driver has heard
  // the module's registration (its signal reports carry it).
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &from)) << "the bring-up did not finish";
  e2e::Heard dial;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; std::chrono::steady_clock::now() < giveUp; ++i) {
    orlo::RaiseSignalStrength(i % 2 ? -60 : -100, orlo::kRadioCdma1x);
    dial = AskShortOfItsTimeOut(APIID_DIAL,
                                [this] { return RIL_Dial(m_ril, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); });
    if (dial.code != RIL_RESULT_NOCARRIER) break;
  }
  EXPECT_EQ(dial.code, RIL_RESULT_OK);
  EXPECT_EQ(orlo::ActiveCalls().size(), 1u);
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
}

TEST_F(ShellpanelE2ETest, TheVersionPageShowsTheModulesAndTheDriversVersions) {
  StartServing();
  HWND page = ShowPage(dialogpack::shared::kStrVersionTitle);
  ASSERT_NE(page, nullptr);
  const std::string tree = host::window::Dump(page);
  // A row as the dump shows it: "<label> | <value>".
  auto has = [&](const std::u16string& label, const std::u16string& value) {
    return tree.find("\"" + host::Narrow(label) + " | " + host::Narrow(value) + "\"") != std::string::npos;
  };
  CVerInfo driver(u"radiocore.dll");
  CVerInfo usb(u"usbmodem.dll");
  EXPECT_TRUE(has(sptest::ResString(dialogpack::shared::kStrVersionDriver), driver.GetProductVersionStr())) << tree;
  EXPECT_TRUE(has(sptest::ResString(dialogpack::shared::kStrVersionFirmware), u"ORL-QX4100-1.2.3 [2009-05-12]"))
      << tree;
  EXPECT_TRUE(has(sptest::ResString(dialogpack::shared::kStrVersionBoot), u"BOOT-1.2.3")) << tree;
  EXPECT_TRUE(has(sptest::ResString(dialogpack::shared::kStrVersionPri), u"PRI-101-02")) << tree;
  EXPECT_TRUE(has(sptest::ResString(dialogpack::shared::kStrVersionHardware), u"Orlo Wireless:QX4100:2")) << tree;
  EXPECT_TRUE(has(sptest::ResString(dialogpack::shared::kStrVersionUsbDriver), usb.GetProductVersionStr())) << tree;
  EXPECT_NE(tree.find("\"" + host::Narrow(sptest::ResString(dialogpack::shared::kStrVersionEri)) + " | "),
            std::string::npos)
      << "Brindle shows the ERI version";
}

TEST_F(ShellpanelE2ETest, APinVerifyReachesTheModuleAndAWrongPinShowsTheRetriesLeft) {
  orlo::UimCard card = orlo::Card();
  card.rtreCurrent = ORLO_RTRE_RUIM;
  orlo::SetCard(card);
  orlo::SimPins pins = orlo::Pins();
  pins.pin1.enabled = true;
  orlo::SetPins(pins);
  StartServing();
  HWND page = ShowPage(kStrRuimPinTitle);
  ASSERT_NE(page, nullptr);
  // The page connects to the modem API library and refreshes each second.
  ASSERT_TRUE(sptest::WaitUntil([&] { return Text(page, kCtlPinState) == u"Pin Locked"; })) << host::window::Dump(page);
  EXPECT_EQ(Text(page, kCtlPinInstruction), u"Please input your PIN code. Retry chance:3");

  ASSERT_TRUE(host::window::TypeText(GetDlgItem(page, kCtlPinEntry), u"0000"));
  ASSERT_TRUE(Click(page, kCtlPinAction));
  EXPECT_EQ(orlo::Pins().pin1.verifyLeft, 2u) << "the module counted the wrong PIN";
  auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Incorrect PIN");
  EXPECT_EQ(Text(page, kCtlPinInstruction), u"Please input your PIN code. Retry chance:2");

  ASSERT_TRUE(host::window::TypeText(GetDlgItem(page, kCtlPinEntry), u"1234"));
  ASSERT_TRUE(Click(page, kCtlPinAction));
  EXPECT_TRUE(orlo::Pins().pin1.verified);
  boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, u"PIN verified correcly.");
  EXPECT_EQ(Text(page, kCtlPinState), u"Verified");
  // The driver keeps its own connection to the module.
  ASSERT_TRUE(panel::Close(false));
  EXPECT_TRUE(orlo::IsConnected());
}

TEST_F(ShellpanelE2ETest, TheStatusBarsDataIconFollowsADataCall) {
  ASSERT_TRUE(orlo::AttachDataPort(u"COM7:"));
  // The network lets the module's data session go dormant once it is up.
  orlo::SetDataSessionDormancy(orlo::kDormancyDormant);
  StartServing();
  std::string error;
  ASSERT_TRUE(statusbar::Start(&error)) << error;
  EXPECT_EQ(statusbar::CurrentIcon(), nullptr);

  EXPECT_EQ(
      AskShortOfItsTimeOut(APIID_DIAL, [this] { return RIL_Dial(m_ril, "#777", RIL_CALLTYPE_DATA, RIL_DIALOPT_NONE); })
          .code,
      RIL_RESULT_OK);
  const HANDLE ppp = CreateFileW(u"COM7:", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  ASSERT_NE(ppp, INVALID_HANDLE_VALUE);
  // The driver's poll reports the dormant session; the bar asks once and
  // shows the dormant icon, whenever commonkit's record takes the report.
  ASSERT_TRUE(sptest::WaitUntil([] { return statusbar::CurrentIcon() != nullptr; }))
      << "no icon; the bar asked " << statusbar::Loads().size() << " times";
  HICON icon = statusbar::CurrentIcon();
  EXPECT_EQ(host::window::ImageResourceId(icon), kIconDataDormant);
  for (const auto& load : statusbar::Loads()) EXPECT_TRUE(load.connected) << "the bar heard only the call's start";
  // The bar puts the icon on show on its own thread.
  EXPECT_TRUE(sptest::WaitUntil(
      [] { return host::window::Dump(statusbar::Window()).find("image=") != std::string::npos; }))
      << host::window::Dump(statusbar::Window());

  // The call ends: the module's session ends with it, the icon is given back
  // and none follows.
  CloseHandle(ppp);
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
  EXPECT_FALSE(orlo::DataSessionUp());
  // The bar hands its icon back, then asks again: the answer is no icon.
  ASSERT_TRUE(sptest::WaitUntil([&] {
    const auto loads = statusbar::Loads();
    return !loads.empty() && !loads.back().connected && statusbar::CurrentIcon() == nullptr;
  })) << "the bar did not hear the call's end";
  EXPECT_EQ(statusbar::Loads().back().icon, nullptr) << "the icon is still shown";
  const auto frees = statusbar::Frees();
  EXPECT_EQ(frees.front().icon, icon);
  EXPECT_TRUE(frees.front().result);
  EXPECT_FALSE(host::window::IsLiveIcon(icon));
  EXPECT_TRUE(sptest::WaitUntil([] {
    RilStatus s{};
    RilApiStatus a{};
    GetRilStatus(&s, &a);
    return s.m_dwPacketDataStatus == 0;
  })) << "the driver reports no packet session";
}

TEST_F(ShellpanelE2ETest, TheDataIconFollowsEveryDormancyChangeOfOneCall) {
  ASSERT_TRUE(orlo::AttachDataPort(u"COM7:"));
  orlo::SetDataSessionDormancy(orlo::kDormancyActive);
  // The driver polls the call's dormancy every 100 ms.
  sptest::SetMakerDword(u"RIL", u"DataDormancyPollingInterval", 100);
  StartServing();
  std::string error;
  ASSERT_TRUE(statusbar::Start(&error)) << error;
  EXPECT_EQ(
      AskShortOfItsTimeOut(APIID_DIAL, [this] { return RIL_Dial(m_ril, "#777", RIL_CALLTYPE_DATA, RIL_DIALOPT_NONE); })
          .code,
      RIL_RESULT_OK);
  const HANDLE ppp = CreateFileW(u"COM7:", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  ASSERT_NE(ppp, INVALID_HANDLE_VALUE);
  // The call is up and active: the bar has heard it, and shows no icon (not
  // an EV-DO Rev A network).
  ASSERT_TRUE(sptest::WaitUntil([] {
    const auto loads = statusbar::Loads();
    return !loads.empty() && loads.back().connected && loads.back().icon == nullptr;
  })) << "the bar asked " << statusbar::Loads().size() << " times";

  // The network lets the session go dormant and wakes it, 20 times: the bar
  // asks once for each change, and shows the dormant icon exactly while the
  // session is dormant.
  for (int change = 1; change <= 20; ++change) {
    const bool dormant = change % 2 == 1;
    SCOPED_TRACE(testing::Message() << "change " << change << (dormant ? ", dormant" : ", active"));
    const size_t asked = statusbar::Loads().size();
    orlo::SetDataSessionDormancy(dormant ? orlo::kDormancyDormant : orlo::kDormancyActive);
    ASSERT_TRUE(sptest::WaitUntil([&] { return statusbar::Loads().size() > asked; })) << "the bar heard no change";
    const statusbar::LoadRecord load = statusbar::Loads()[asked];
    EXPECT_TRUE(load.connected);
    if (dormant) {
      ASSERT_NE(load.icon, nullptr) << "no icon while dormant";
      EXPECT_EQ(host::window::ImageResourceId(load.icon), kIconDataDormant);
    } else {
      EXPECT_EQ(load.icon, nullptr) << "an icon while active";
    }
    EXPECT_TRUE(sptest::WaitUntil([&] { return statusbar::CurrentIcon() == load.icon; })) << "the bar shows it";
    EXPECT_EQ(statusbar::Loads().size(), asked + 1) << "one ask for one change";
  }
  CloseHandle(ppp);
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
}

TEST_F(ShellpanelE2ETest, TheDialersCallsShowTheRoamingIndicatorText) {
  StartServing();
  std::string error;
  ASSERT_TRUE(dialer::Start(&error)) << error;
  EXPECT_EQ(dialer::CallOid(7), S_OK);
  EXPECT_EQ(dialer::Incoming(true), S_OK);
  EXPECT_EQ(dialer::CallerId(u"5551234", u"Ann Lee"), S_OK);
  EXPECT_EQ(dialer::Connected(true), S_OK);
  EXPECT_EQ(dialer::Talking(true), S_OK);
  const auto calls = dialer::Invocations();
  ASSERT_EQ(calls.size(), 6u);
  for (const auto& call : calls) EXPECT_EQ(call.result, S_OK);
  // The roaming-indicator window sits on the dialer's site window and shows
  // the text it is given.
  HWND site = dialer::SiteWindow();
  HWND eri = nullptr;
  for (HWND child = GetWindow(site, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    WCHAR name[64] = {};
    GetClassNameW(child, name, 64);
    if (std::u16string(name) == u"CKW_PhoneExtnERI") eri = child;
  }
  ASSERT_NE(eri, nullptr) << host::window::Dump(dialer::Window());
  SetWindowTextW(eri, u"Extended Network");
  ASSERT_TRUE(sptest::WaitUntil([&] {
    return host::window::Dump(eri).find("painted=\"Extended Network\"") != std::string::npos;
  })) << host::window::Dump(eri);
  EXPECT_TRUE(sptest::LogHas("CKW_PhoneExtn::Invoke(PEDISP_NEW_SITE_HWND ( 105))[i,"));
  EXPECT_TRUE(sptest::LogHas("CKW_PhoneExtn::Invoke(    PEDISP_CALLER_ID ( 100))[s,5551234][s,Ann Lee]"));
}

}  // namespace
