// The Data, Location and System pages in the control panel, over a RIL driver
// that answers as scripted: what each carrier's layout shows, what the radio
// state enables, and what the page's commands send.
#include <unistd.h>

#include <filesystem>

#include "host/module.h"
#include "host/process.h"
#include "host/shell.h"
#include "shellpanel_test_support.h"

namespace {

using namespace dialogpack::shellpanel;

// Fixture shared by the System, Data and Location page tests. A test first sets the carrier, the
// registry values, the radio state and the driver's scripted answers, then opens the panel and
// shows one page, because the page is expected to reflect what was in place when it opened. It
// then reads the controls back, or clicks one and looks at the results: the driver's request log,
// the registry, the message boxes or the started programs. Table tests close the panel after each
// case so that the next one opens under its own carrier and answers.
class SettingsPagesTest : public sptest::FakeRilTest {
 protected:
  void SetUp() override {
    FakeRilTest::SetUp();
    // The process id keeps test processes running side by side apart; with a common name, one's
    // TearDown would remove the folder another still uses.
    m_emptyFolder = std::filesystem::temp_directory_path() / ("shellpanel-no-modules-" + std::to_string(getpid()));
    std::filesystem::create_directories(m_emptyFolder);
    sptest::SetMakerDword(u"FeaturesSupported", 0x80);
    // Each test starts with an empty mask; the Data page test overwrites it per case.
    sptest::SetMakerDword(u"DisableUIExt", 0);
  }
  std::u16string Res(UINT id) { return sptest::ResString(id); }
  // The last request of an I/O control, its first word (or ~0 when none).
  DWORD LastValue(DWORD ioctl) {
    // ~0 stands for "never sent". No table here expects it, so a click that sends nothing fails
    // the comparison.
    DWORD value = ~0u;
    for (const auto& request : Requests()) {
      // Inputs under four bytes are passed over, which keeps the four indexes below in range.
      if (request.code != ioctl || request.input.size() < 4) continue;
      // Assembles the word from its lowest byte up: 10 00 00 00 gives 16. Each byte is widened to
      // DWORD before its shift, since a plain int would overflow for a high byte of 0x80 or more.
      // Later matches overwrite earlier ones, so the last request wins.
      value = static_cast<DWORD>(request.input[0]) | static_cast<DWORD>(request.input[1]) << 8 |
              static_cast<DWORD>(request.input[2]) << 16 | static_cast<DWORD>(request.input[3]) << 24;
    }
    return value;
  }
  void TearDown() override {
    FakeRilTest::TearDown();
    // With an error_code, remove_all reports a failure instead of throwing, so a folder that can't
    // be deleted does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(m_emptyFolder, ignored);
  }
  // Stays empty: the provisioning test points the loader here so that it finds no module of the
  // handset's own.
  std::filesystem::path m_emptyFolder;
  // Counts matching requests whatever their input, including the short ones LastValue passes over.
  size_t RequestsOf(DWORD ioctl) {
    size_t count = 0;
    for (const auto& request : Requests())
      if (request.code == ioctl) ++count;
    return count;
  }
};

// ---- System page ----

TEST_F(SettingsPagesTest, TheSystemPageIsLaidOutPerCarrierAndShowsTheRoamingMode) {
  // The full set that the shown and checked lists are compared with: a control missing from a list
  // is asserted hidden or unchecked, not ignored.
  constexpr int kAll[] = {kCtlPrivacyEnhanced, kCtlPrivacyStandard, kCtlRoam1, kCtlRoam2, kCtlRoam3,
                          kCtlRoam4, kCtlPrivacyLabel, kCtlRoamLabel, kCtlCallGuard};
  // A control and the string resource whose text it must carry.
  struct ControlText {
    int id;
    UINT string;
  };
  // An empty texts or shown list skips that check, so a carrier's first row pins its layout and
  // its later rows vary only the modes. An empty checked list is not skipped: it would demand that
  // nothing be checked. The same button stands for different modes by carrier: kCtlRoam1 is 16 for
  // Brindle but 2 for Pelorus and generic.
  const struct {
    const char* name;
    const char16_t* carrier;
    DWORD roaming;  // word 4
    DWORD privacy;  // word 0
    std::vector<ControlText> texts;
    std::vector<int> shown;  // of kAll; the others hidden
    std::vector<int> checked;  // of kAll; the others unchecked
  } cases[] = {
      {"Brindle, mode 16", u"BDL", 16, 1,
       {{kCtlPrivacyLabel, 1202}, {kCtlPrivacyEnhanced, 1211}, {kCtlPrivacyStandard, 1212}, {kCtlRoamLabel, 1200},
        {kCtlRoam2, 1204}, {kCtlRoam1, 1203}},
       {kCtlPrivacyEnhanced, kCtlPrivacyStandard, kCtlRoam1, kCtlRoam2, kCtlRoam3, kCtlRoam4, kCtlPrivacyLabel,
        kCtlRoamLabel},
       {kCtlRoam1, kCtlPrivacyStandard}},
      {"Brindle, mode 3", u"BDL", 3, 2, {}, {}, {kCtlRoam4, kCtlPrivacyEnhanced}},
      {"Brindle, mode 0 changes no radio button", u"BDL", 0, 2, {}, {}, {kCtlPrivacyEnhanced}},
      {"Pelorus, mode 2", u"PLR", 2, 1,
       {{kCtlRoamLabel, 1201}, {kCtlRoam2, 1206}, {kCtlRoam1, 1205}, {kCtlRoam3, 1439}, {kCtlCallGuard, 1213}},
       {kCtlRoam1, kCtlRoam2, kCtlRoam3, kCtlRoamLabel, kCtlCallGuard},
       {kCtlRoam1}},
      {"Pelorus, mode 1", u"PLR", 1, 1, {}, {}, {kCtlRoam2}},
      {"Pelorus, mode 17", u"PLR", 17, 1, {}, {}, {kCtlRoam3}},
      {"generic, mode 1", u"KW", 1, 2,
       {{kCtlPrivacyLabel, 1202}, {kCtlPrivacyEnhanced, 1211}, {kCtlPrivacyStandard, 1212}, {kCtlRoamLabel, 1200},
        {kCtlRoam2, 1204}, {kCtlRoam1, 1203}},
       {kCtlPrivacyEnhanced, kCtlPrivacyStandard, kCtlRoam1, kCtlRoam2, kCtlPrivacyLabel, kCtlRoamLabel},
       {kCtlRoam2, kCtlPrivacyEnhanced}},
      {"generic, mode 2", u"KW", 2, 1, {}, {}, {kCtlRoam1, kCtlPrivacyStandard}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSession();
    sptest::SetCarrier(c.carrier);
    ScriptRadio(true);
    // Both answers are scripted before the panel opens, as the page's buttons are read right after
    // it is shown.
    Answer(IOCTL_RIL_GETROAMINGMODE, RIL_RESULT_OK, sptest::Dword(c.roaming));
    Answer(IOCTL_RIL_GETPREFERREDPRIVACYMODE, RIL_RESULT_OK, sptest::Dword(c.privacy));
    ASSERT_NE(OpenPanel(), nullptr);
    HWND page = ShowPage(kStrSystemTitle);
    ASSERT_NE(page, nullptr);
    for (const ControlText& text : c.texts) EXPECT_EQ(Text(page, text.id), Res(text.string)) << "control " << text.id;
    if (!c.shown.empty()) {
      for (int id : kAll) {
        const bool shown = std::find(c.shown.begin(), c.shown.end(), id) != c.shown.end();
        EXPECT_EQ(Shown(page, id), shown) << "control " << id;
        // The call guard's enabled state is left out here; the radio-off test covers it.
        if (shown && id != kCtlCallGuard) {
          EXPECT_TRUE(Enabled(page, id)) << "control " << id;
        }
      }
    }
    for (int id : kAll) {
      const bool checked = std::find(c.checked.begin(), c.checked.end(), id) != c.checked.end();
      EXPECT_EQ(Checked(page, id), checked) << "control " << id;
    }
    // The panel has to be gone before the next case, or its page would still be the one laid out
    // for this carrier.
    ASSERT_TRUE(host::shellhost::controlpanel::Close(false));
  }
}

TEST_F(SettingsPagesTest, TheSystemPageOfAnotherCarrierKeepsItsTemplate) {
  sptest::SetCarrier(u"RUIM");
  ScriptRadio(true);
  // Mode 1 checks kCtlRoam2 in the Pelorus and generic layouts, so the button staying unchecked
  // below shows that the answer was not applied.
  Answer(IOCTL_RIL_GETROAMINGMODE, RIL_RESULT_OK, sptest::Dword(1));
  ASSERT_NE(OpenPanel(), nullptr);
  HWND page = ShowPage(kStrSystemTitle);
  ASSERT_NE(page, nullptr);
  // The template's own texts and states; only the modem was asked.
  EXPECT_EQ(Text(page, kCtlRoamLabel), Res(kStrRoamLabel));
  // Brindle and generic hide the call guard, so a visible one shows that neither of those layouts
  // was used.
  EXPECT_TRUE(Shown(page, kCtlCallGuard));
  EXPECT_FALSE(Checked(page, kCtlRoam2));
  // A lower bound, because the number of times the mode is asked for is not part of the rule.
  EXPECT_GE(RequestsOf(IOCTL_RIL_GETROAMINGMODE), 1u);
}

TEST_F(SettingsPagesTest, WithTheRadioOffTheSystemPageAsksNothingAndDisablesItsChoices) {
  sptest::SetCarrier(u"PLR");
  ScriptRadio(false);
  ASSERT_NE(OpenPanel(), nullptr);
  HWND page = ShowPage(kStrSystemTitle);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(RequestsOf(IOCTL_RIL_GETROAMINGMODE), 0u);
  // Just the radio-dependent controls that Pelorus shows; its layout hides the privacy controls
  // and the fourth roaming button.
  for (int id : {kCtlRoam1, kCtlRoam2, kCtlRoam3, kCtlRoamLabel}) EXPECT_FALSE(Enabled(page, id)) << id;
  EXPECT_TRUE(Enabled(page, kCtlCallGuard)) << "the call guard is not the radio's";
}

// The sending side of the mode tables above: where a mode is in both, the button that shows it
// must also send it, such as 17 for Pelorus's third button.
TEST_F(SettingsPagesTest, SystemPageChoicesSendTheCarriersModes) {
  const struct {
    const char* name;
    const char16_t* carrier;
    int control;
    DWORD ioctl;
    DWORD value;
  } cases[] = {
      {"Brindle automatic", u"BDL", kCtlRoam1, IOCTL_RIL_SETROAMINGMODE, 16},
      {"Brindle home", u"BDL", kCtlRoam2, IOCTL_RIL_SETROAMINGMODE, 1},
      {"Brindle third", u"BDL", kCtlRoam3, IOCTL_RIL_SETROAMINGMODE, 2},
      {"Brindle fourth", u"BDL", kCtlRoam4, IOCTL_RIL_SETROAMINGMODE, 3},
      {"Brindle enhanced privacy", u"BDL", kCtlPrivacyEnhanced, IOCTL_RIL_SETPREFERREDPRIVACYMODE, 2},
      {"Brindle standard privacy", u"BDL", kCtlPrivacyStandard, IOCTL_RIL_SETPREFERREDPRIVACYMODE, 1},
      {"Pelorus automatic", u"PLR", kCtlRoam1, IOCTL_RIL_SETROAMINGMODE, 2},
      {"Pelorus affiliated", u"PLR", kCtlRoam3, IOCTL_RIL_SETROAMINGMODE, 17},
      {"generic automatic", u"KW", kCtlRoam1, IOCTL_RIL_SETROAMINGMODE, 2},
      {"generic home", u"KW", kCtlRoam2, IOCTL_RIL_SETROAMINGMODE, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sptest::SetCarrier(c.carrier);
    ScriptRadio(true);
    ASSERT_NE(OpenPanel(), nullptr);
    HWND page = ShowPage(kStrSystemTitle);
    ASSERT_NE(page, nullptr);
    // Dropped after the page is shown and before the click, so that LastValue can't return a
    // request from the page's opening or from an earlier case.
    ClearRequests();
    Click(page, c.control);
    EXPECT_EQ(LastValue(c.ioctl), c.value);
    ASSERT_TRUE(host::shellhost::controlpanel::Close(false));
  }
}

TEST_F(SettingsPagesTest, TheCallGuardAndTheTimeUpdateAreRegistrySettings) {
  // Pelorus, because its layout is the one that shows the call guard.
  sptest::SetCarrier(u"PLR");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\System", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const DWORD two = 2, one = 1;
  // Both values are written before the panel opens; with them the time box must come up visible
  // and checked.
  RegSetValueExW(key, u"AutoUpdateTimeUI", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4);
  RegSetValueExW(key, u"AutoUpdateTime", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  RegCloseKey(key);
  ScriptRadio(true);
  ASSERT_NE(OpenPanel(), nullptr);
  HWND page = ShowPage(kStrSystemTitle);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(Shown(page, kCtlAutoTime));
  EXPECT_TRUE(Checked(page, kCtlAutoTime));
  // Unchecked at first, so the click below turns the guard on, while the time box goes from
  // checked to off.
  EXPECT_FALSE(Checked(page, kCtlCallGuard));
  Click(page, kCtlCallGuard);
  Click(page, kCtlAutoTime);
  // Start values differ from the expected 1 and 0, so a read that leaves its output untouched
  // can't pass.
  DWORD guard = 0, update = 9;
  EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\System", u"RoamGuard", guard), 0);
  EXPECT_EQ(guard, 1u);
  EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\System", u"AutoUpdateTime", update), 0);
  EXPECT_EQ(update, 0u);
}

// ---- Data page ----

TEST_F(SettingsPagesTest, TheDataPageShowsWhatTheCarrierAndTheMaskAllow) {
  const struct {
    const char* name;
    const char16_t* carrier;
    DWORD mask;
    bool provisioning;  // 905, 906 shown
    bool repair;        // 907, 908 shown
    UINT note;          // of 908
  } cases[] = {
      {"Pelorus, mask 0", u"PLR", 0, true, true, 1216},
      {"Pelorus, mask 0x0A", u"PLR", 0x0A, true, false, 1216},
      {"Brindle", u"BDL", 0, false, true, 1217},
      {"generic", u"KW", 0, false, true, 1218},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sptest::SetCarrier(c.carrier);
    // Replaces the fixture's 0 before the panel opens. For Pelorus, 0x0A hides the repair pair and
    // leaves the provisioning pair shown.
    sptest::SetMakerDword(u"DisableUIExt", c.mask);
    ScriptRadio(true);
    ASSERT_NE(OpenPanel(), nullptr);
    HWND page = ShowPage(kStrDataTitle);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Shown(page, kCtlProvisionButton), c.provisioning);
    EXPECT_EQ(Shown(page, kCtlProvisionText), c.provisioning);
    EXPECT_EQ(Shown(page, kCtlRepairButton), c.repair);
    EXPECT_EQ(Shown(page, kCtlRepairText), c.repair);
    // The text is two strings joined, 1215 and then the carrier's note: 1217 for Brindle, 1218 for
    // generic. It is checked even where the mask hides the control.
    EXPECT_EQ(Text(page, kCtlRepairText), Res(1215) + Res(c.note));
    if (c.provisioning) {
      EXPECT_EQ(Text(page, kCtlProvisionText), Res(1219) + Res(1216));
      EXPECT_EQ(Text(page, kCtlProvisionButton), Res(1223));
    }
    // Hidden and disabled are separate states: with the radio on and no call the repair pair is
    // enabled, even in the case that hides it.
    for (int id : {kCtlRepairButton, kCtlRepairText}) EXPECT_TRUE(Enabled(page, id));
    ASSERT_TRUE(host::shellhost::controlpanel::Close(false));
  }
}

TEST_F(SettingsPagesTest, DuringACallTheDataPageDisablesItsControlsAndItsButtonsDoNothing) {
  sptest::SetCarrier(u"PLR");
  ScriptRadio(true);
  OpenSession();
  Notify(RIL_NOTIFY_DEVSPC_CALL_LIST, sptest::VoiceCallList());
  // Waits until the status record counts the call; a page opened sooner could still find no call
  // and leave its controls enabled.
  ASSERT_TRUE(WaitStatus([](const RilStatus& s) { return s.m_dwNonDataCallStatus != 0; }));
  ASSERT_NE(OpenPanel(), nullptr);
  HWND page = ShowPage(kStrDataTitle);
  ASSERT_NE(page, nullptr);
  for (int id : {kCtlProvisionButton, kCtlProvisionText, kCtlRepairButton, kCtlRepairText})
    EXPECT_FALSE(Enabled(page, id)) << id;
  // Pressed all the same (as a key could): nothing starts, nothing is asked.
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(kCtlRepairButton, BN_CLICKED), 0);
  // The command goes straight to the page because a disabled button would not produce it.
  // SendMessageW returns once the page has handled it, so the logs can be read at once.
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(kCtlProvisionButton, BN_CLICKED), 0);
  // A repair begins with a question box, so an empty log means it did not get even that far.
  EXPECT_TRUE(host::window::MessageBoxLog().empty());
  // linkwarden.exe is the one program allowed as the last start, since it does not come from these
  // buttons.
  EXPECT_TRUE(host::process::Started().empty() ||
              host::process::Started().back().exeName == u"linkwarden.exe");
}

TEST_F(SettingsPagesTest, ProvisioningStartsTheClientTheOmaDmSettingsName) {
  host::process::RegisterOutsideProgram(u"provisioner");
  const struct {
    const char* name;
    // Six words of four bytes each. The fifth decides: 0x1 has the enabled bit and selects
    // provisioner, 0x4 lacks it and falls back to airsetup, as a failed read does.
    std::vector<DWORD> omadm;  // the 24-byte answer, empty: the read fails
    const char16_t* program;
    const char16_t* arguments;
  } cases[] = {
      {"device configuration enabled", {0, 1, 0, 0, 0x1, 0}, u"provisioner.exe", u""},
      {"device configuration bit clear", {0, 1, 0, 0, 0x4, 0}, u"airsetup.exe", u"pdp"},
      {"the record cannot be read", {}, u"airsetup.exe", u"pdp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sptest::SetCarrier(u"PLR");
    ScriptRadio(true);
    std::vector<BYTE> answer;
    for (DWORD word : c.omadm) {
      const auto bytes = sptest::Dword(word);
      answer.insert(answer.end(), bytes.begin(), bytes.end());
    }
    Answer(IOCTL_RIL_DEVSPECIFIC, c.omadm.empty() ? RIL_RESULT_ERROR : RIL_RESULT_OK, answer, 80);
    ASSERT_NE(OpenPanel(), nullptr);
    HWND page = ShowPage(kStrDataTitle);
    ASSERT_NE(page, nullptr);
    // Cleared after the page is up, so the count of one below covers the click alone. The outside
    // program is then registered again for that click.
    host::process::Reset();
    host::process::RegisterOutsideProgram(u"provisioner");
    {
      // The client starts as an outside program: the handset's own
      // provisioner is out of the loader's sight meanwhile.
      const std::string modules = host::loader::ModuleFolder();
      host::loader::SetModuleFolder(m_emptyFolder.string());
      Click(page, kCtlProvisionButton);
      // Restored before the assertions below, as a failing ASSERT leaves the test at once and
      // would skip it.
      host::loader::SetModuleFolder(modules);
    }
    const auto started = host::process::Started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].exeName, c.program);
    EXPECT_EQ(started[0].imageName, std::u16string(u"\\Windows\\") + c.program);
    // The command line holds the arguments alone, without the program's name, so it is empty for
    // provisioner.
    EXPECT_EQ(started[0].commandLine, c.arguments);
    ASSERT_TRUE(host::shellhost::controlpanel::Close(false));
  }
  // A client that cannot start is reported.
  host::process::UnregisterOutsideProgram(u"airsetup");
  // A failed read selects airsetup, as in the last case above, and that is the program just
  // unregistered, so the click has nothing to start.
  Answer(IOCTL_RIL_DEVSPECIFIC, RIL_RESULT_ERROR, {}, 80);
  ASSERT_NE(OpenPanel(), nullptr);
  HWND page = ShowPage(kStrDataTitle);
  Click(page, kCtlProvisionButton);
  const auto boxes = host::window::MessageBoxLog();
  // Asserted, not just expected, because back() on an empty list is undefined.
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, u"Unable to start Client Initiated Provisioning Process.");
  EXPECT_EQ(boxes.back().caption, u"Phone Settings");
  // This box has no owner window, unlike the repair question, which belongs to the page.
  EXPECT_EQ(boxes.back().owner, nullptr);
  // The text stops before the error number, so the test does not depend on its value.
  EXPECT_TRUE(sptest::LogHas("Unable to start Client Initiated Provisioning Process LastErr = "));
  host::process::Reset();
}

TEST_F(SettingsPagesTest, RepairAsksFirstAndReportsWhetherTheProfilesWereRebuilt) {
  sptest::SetCarrier(u"KW");
  ScriptRadio(true);
  ASSERT_NE(OpenPanel(), nullptr);
  HWND page = ShowPage(kStrDataTitle);
  ASSERT_NE(page, nullptr);
  // No: nothing changes.
  host::shell::TakeConfigDocuments();
  // The answer must be queued before the click, which returns only after the question has been put
  // and answered.
  host::window::ScriptMessageBoxAnswer(IDNO);
  Click(page, kCtlRepairButton);
  EXPECT_TRUE(host::shell::TakeConfigDocuments().empty());
  auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Res(1229));
  EXPECT_EQ(boxes[0].caption, Res(1226));
  EXPECT_EQ(boxes[0].owner, page);
  // Masked, so the three flags must all be set while further ones are allowed.
  EXPECT_EQ(boxes[0].type & (MB_YESNO | MB_ICONINFORMATION | MB_TOPMOST), MB_YESNO | MB_ICONINFORMATION | MB_TOPMOST);
  // Yes: the profiles are rebuilt and the page says so.
  host::window::ResetMessageBoxes();
  host::window::ScriptMessageBoxAnswer(IDYES);
  Click(page, kCtlRepairButton);
  EXPECT_FALSE(host::shell::TakeConfigDocuments().empty());
  boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, Res(1230));
  // Yes, and the rebuild fails: the page says that instead.
  host::window::ResetMessageBoxes();
  host::window::ScriptMessageBoxAnswer(IDYES);
  // Several failures are queued, so a repair that submits more than one document does not succeed
  // on a later one.
  host::shell::QueueConfigResults({E_FAIL, E_FAIL, E_FAIL});
  Click(page, kCtlRepairButton);
  boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, u"Unable to repair the data connection.");
  EXPECT_EQ(boxes[1].type & MB_ICONSTOP, static_cast<UINT>(MB_ICONSTOP));
  // Drops queued failures that the repair did not use up.
  host::shell::ResetConfig();
}

// ---- Location page ----

TEST_F(SettingsPagesTest, TheLocationPageShowsTheModeAndTheRadioState) {
  // The two buttons are not plain opposites: status 5 checks neither. With the radio off the page
  // shows emergency only, disabled, even though the scripted status is 1.
  const struct {
    const char* name;
    DWORD location;  // the location status the driver answers
    bool radioOn;
    bool on, e911, enabled;
  } cases[] = {
      {"location on", 1, true, true, false, true},
      {"emergency only", 0, true, false, true, true},
      {"another value leaves the buttons", 5, true, false, false, true},
      {"radio off", 1, false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSession();
    ScriptRadio(c.radioOn);
    Answer(IOCTL_RIL_DEVSPECIFIC, RIL_RESULT_OK, sptest::Dword(c.location), 0x8000);
    ASSERT_NE(OpenPanel(), nullptr);
    HWND page = ShowPage(kStrLocationTitle);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Checked(page, kCtlLocationOn), c.on);
    EXPECT_EQ(Checked(page, kCtlLocationE911), c.e911);
    for (int id : {kCtlLocationInfo, kCtlLocationOn, kCtlLocationE911}) EXPECT_EQ(Enabled(page, id), c.enabled) << id;
    // The same explanation is expected in every state, also when it is disabled.
    EXPECT_EQ(Text(page, kCtlLocationInfo), Res(1199));
    ASSERT_TRUE(host::shellhost::controlpanel::Close(false));
  }
}

TEST_F(SettingsPagesTest, ALocationChangeIsConfirmedOrTheButtonsComeBack) {
  sptest::SetCarrier(u"PLR");
  ScriptRadio(true);
  // Status 0 starts the page on emergency only, which makes the first click below a real change.
  Answer(IOCTL_RIL_DEVSPECIFIC, RIL_RESULT_OK, sptest::Dword(0), 0x8000);
  ASSERT_NE(OpenPanel(), nullptr);
  HWND page = ShowPage(kStrLocationTitle);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(Checked(page, kCtlLocationE911));
  // The modem takes location on: the page says so.
  Click(page, kCtlLocationOn);
  auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, Res(1231));
  EXPECT_EQ(boxes[0].text, Res(1233));
  EXPECT_TRUE(Checked(page, kCtlLocationOn));
  // The modem refuses emergency-only: no message, the buttons show the mode it has.
  Answer(IOCTL_RIL_DEVSPECIFIC, RIL_RESULT_ERROR, {}, 31);
  // Cleared between the clicks, or the confirmation of the first would still be in the log when
  // the second is checked for silence.
  host::window::ResetMessageBoxes();
  Click(page, kCtlLocationE911);
  EXPECT_TRUE(host::window::MessageBoxLog().empty());
  // Both buttons are read because the click itself moves the mark to emergency only: the page has
  // to check one again and clear the other.
  EXPECT_TRUE(Checked(page, kCtlLocationOn));
  EXPECT_FALSE(Checked(page, kCtlLocationE911));
}

}  // namespace
