// The provisioning pages as their user meets them, over the fake driver: the
// A-key and second-value saves with the radio going offline or not, the RTN
// reset variants, the MSL page's reading and saving, and the MSL, OTKSL and
// profile pages whose opening read meets the module away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "handsetkit_fixture.h"
#include "kw_rildevspec.h"
#include "otksl_page.h"

namespace hktest {
namespace {

constexpr UINT kCmdDone = 701;
constexpr UINT kCmdSaveAuthKey = 308;
constexpr UINT kCmdSaveSecondValue = 309;
constexpr UINT kCmdRtnReset = 1037;
constexpr UINT kCmdSave = 771;
constexpr UINT kCmdSaveProfile = 823;
constexpr UINT kCmdExit = 303;
constexpr char16_t kAkey[] = u"12345678901234567890123456";

// The provisioning record the driver answers.
ProvisionInfo ProvisionRecord() {
  ProvisionInfo info = {};
  info.dwSize = sizeof(info);
  info.dwMask = 0x2FFF;
  info.dwEsn = 0x8C0FFEE1;
  info.wField14 = 10;
  const char16_t mdn[] = u"8585550100";
  std::copy(std::begin(mdn), std::end(mdn), info.szField16);
  std::copy_n(u"310", 4, info.szField48);
  std::copy_n(u"00", 3, info.szField56);
  std::copy_n(u"858", 4, info.szField62);
  std::copy_n(u"5550199", 8, info.szField70);
  info.wField86 = 2;
  info.wField88 = 5;
  info.wField108 = 4;
  info.wField110 = 65535;
  info.wField112 = 10001;
  info.dwField116 = 70000;
  info.wField120 = 9;
  return info;
}
std::vector<BYTE> BytesOf(const ProvisionInfo& info) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&info);
  return std::vector<BYTE>(p, p + sizeof(info));
}
std::vector<BYTE> ProvisionAnswer() { return BytesOf(ProvisionRecord()); }

class PagesTest : public HandsetKitTest {
 protected:
  void SetUp() override {
    HandsetKitTest::SetUp();
    ScriptSpc(true);
    Answer(RIL_RESULT_OK, ProvisionAnswer(), IOCTL_RIL_DEVSPECIFIC, 12);
  }

  void TearDown() override {
    LeavePages();
    HandsetKitTest::TearDown();
  }

  // The OTKSL page (otksl_page.h), its code typed into the SPC dialog.
  host::screen::Window OpenOtkslPage() {
    m_pageThread = std::thread(RunOtkslPage);
    EnterSpc(u"000000");
    return Page(u"OTKSL");
  }
  // The OTKSL page left through its Exit, and the program ended.
  void LeavePages() {
    if (m_pageThread.joinable()) {
      host::screen::Window page = host::screen::Find(u"OTKSL");
      if (page) page.Command(kCmdExit);
      m_pageThread.join();
    }
    if (m_process.hProcess != nullptr) {
      if (Running()) PostThreadMessageW(m_process.dwThreadId, WM_QUIT, 0, 0);
      EXPECT_TRUE(WaitForEnd()) << "the program did not end";
      CloseHandle(m_process.hProcess);
      CloseHandle(m_process.hThread);
      m_process = PROCESS_INFORMATION{};
    }
  }

  // Starts the program with a dial code that opens a protected page directly.
  host::screen::Window OpenDirect(const char16_t* code, std::u16string_view title) {
    EXPECT_TRUE(Start(code));
    EnterSpc(u"000000");
    return Page(title);
  }

  // A save whose offline step finds the radio offline (or not): the action
  // runs while the test answers the program's offline request.
  bool SaveWithRadio(const std::function<bool()>& action, bool goesOffline) {
    const size_t before = EquipmentStatesAsked().size();
    auto done = std::async(std::launch::async, action);
    EXPECT_TRUE(host::screen::WaitFor([&] { return EquipmentStatesAsked().size() > before; }))
        << "no offline request";
    if (goesOffline) NotifyEquipmentState(RIL_EQSTATE_DISABLETX);
    EXPECT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000));
    const bool acted = done.get();
    EXPECT_TRUE(host::window::WaitForIdle(Page(u"HandsetKit").Handle()));
    return acted;
  }

  std::thread m_pageThread;
};

TEST_F(PagesTest, AnAkeyNeedsTwentySixCharacters) {
  host::screen::Window page = OpenDirect(u"##MUFFINS", u"A-Key");
  ASSERT_TRUE(page);
  ASSERT_TRUE(page[748].Replace(u"1234567890123456789012345"));
  EXPECT_FALSE(page.Command(kCmdSaveAuthKey)) << "25 characters: Save is greyed";
  EXPECT_TRUE(page[749].Visible()) << "the second value is offered on carrier index 0";
}

TEST_F(PagesTest, TheSecondValueIsHiddenOnCarrierOne) {
  SetCarrier(u"PLR");
  host::screen::Window page = OpenDirect(u"##MUFFINS", u"A-Key");
  ASSERT_TRUE(page);
  EXPECT_FALSE(page[749].Visible());
  EXPECT_FALSE(page[751].Visible());
  EXPECT_FALSE(page.Command(kCmdSaveAuthKey)) << "an empty key: Save is not offered";
}

TEST_F(PagesTest, ARadioThatDoesNotGoOfflineGetsOnlyAReset) {
  host::screen::Window page = OpenDirect(u"##MUFFINS", u"A-Key");
  ASSERT_TRUE(page[748].Replace(kAkey));
  EXPECT_TRUE(SaveWithRadio([&] { return page.Command(kCmdSaveAuthKey); }, false));
  EXPECT_EQ(EquipmentStatesAsked(), (std::vector<DWORD>{RIL_EQSTATE_DISABLETX, RIL_EQSTATE_UNKNOWN}));
  EXPECT_TRUE(RequestsOf(IOCTL_RIL_SENDAKEY).empty());
  EXPECT_EQ(page[748].Text(), kAkey);
}

// The vocoder page, opened directly: three lists of the ten service options;
// a save whose offline step finds the radio still on writes nothing and
// resets the modem, the choices staying on screen.
TEST_F(PagesTest, TheVocoderPageListsTheServiceOptionsAndOnlyResetsWhenTheRadioStaysOn) {
  host::screen::Window page = OpenDirect(u"##TEAPOTS", u"Vocoder");
  ASSERT_TRUE(page);
  for (int list : {829, 830, 831}) {
    SCOPED_TRACE(list);
    EXPECT_EQ(page[list].Items().size(), 10u);
  }
  ASSERT_TRUE(page[829].Pick(3));
  EXPECT_TRUE(SaveWithRadio([&] { return page.Command(kCmdSave); }, false));
  EXPECT_EQ(EquipmentStatesAsked(), (std::vector<DWORD>{RIL_EQSTATE_DISABLETX, RIL_EQSTATE_UNKNOWN}));
  EXPECT_EQ(page[829].Selection(), 3) << "the choice stays on screen";
  EXPECT_TRUE(page.Exists());
}

TEST_F(PagesTest, AnAkeySavedResetsTheModemAndTheSpc) {
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_SENDAKEY);
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window main = MainWindow();
  ASSERT_TRUE(host::screen::WaitFor([&] { return main[57666].Items().size() > 4; }));
  ASSERT_TRUE(main[57666].Open(4));  // AuthKey
  EnterSpc(u"000000");
  host::screen::Window page = Page(u"A-Key");
  ASSERT_TRUE(page[748].Replace(kAkey));
  EXPECT_TRUE(SaveWithRadio([&] { return page.Command(kCmdSaveAuthKey); }, true));

  EXPECT_EQ(EquipmentStatesAsked(), (std::vector<DWORD>{RIL_EQSTATE_DISABLETX, RIL_EQSTATE_UNKNOWN}));
  const auto sent = RequestsOf(IOCTL_RIL_SENDAKEY);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::string(sent[0].input.begin(), sent[0].input.begin() + 26), "12345678901234567890123456");
  EXPECT_EQ(page[748].Text(), u"");
  EXPECT_TRUE(host::window::MessageBoxLog().empty());

  // The next protected page checks the code again (remembered: no dialog).
  ASSERT_TRUE(page.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(page));
  ASSERT_TRUE(main[57666].Open(4));
  ASSERT_TRUE(Page(u"A-Key"));
  EXPECT_EQ(RequestsOf(IOCTL_RIL_DEVSPECIFIC, 14).size(), 2u);
}

TEST_F(PagesTest, AnAkeyTheModemRefusesIsShownKeptAndNotFollowedByAReset) {
  Answer(RIL_RESULT_ERROR, riltest::Bytes().Dword(0x80004005), IOCTL_RIL_SENDAKEY);
  host::screen::Window page = OpenDirect(u"##MUFFINS", u"A-Key");
  ASSERT_TRUE(page[748].Replace(kAkey));
  EXPECT_TRUE(SaveWithRadio([&] { return page.Command(kCmdSaveAuthKey); }, true));
  EXPECT_EQ(RequestsOf(IOCTL_RIL_SENDAKEY).size(), 1u);
  EXPECT_EQ(EquipmentStatesAsked(), (std::vector<DWORD>{RIL_EQSTATE_DISABLETX, RIL_EQSTATE_FULL}))
      << "the radio comes back on; the modem is not reset";
  const auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"A-key was not saved"), std::u16string::npos);
  EXPECT_EQ(page[748].Text(), kAkey);
}

TEST_F(PagesTest, ASecondValueOutOfRangeIsRefusedBeforeAnythingIsSent) {
  host::screen::Window page = OpenDirect(u"##MUFFINS", u"A-Key");
  for (const char16_t* value : {u"16777216", u"99999999"}) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(value)));
    host::window::ResetMessageBoxes();
    ASSERT_TRUE(page[749].Replace(value));
    ASSERT_TRUE(page.Command(kCmdSaveSecondValue));
    const auto boxes = host::window::MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Enter a number from 0 to 16777215.");
    EXPECT_EQ(boxes[0].caption, u"Value");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONINFORMATION));
  }
  EXPECT_TRUE(EquipmentStatesAsked().empty());
}

TEST_F(PagesTest, TheSecondValueGoesToNvItemFourAndItsRefusalIsShown) {
  // The driver does not write NV item 4: the save fails and says so.
  Answer(RIL_RESULT_ERROR, riltest::Bytes().Dword(0x81000705), IOCTL_RIL_DEVSPECIFIC, 18);
  host::screen::Window page = OpenDirect(u"##MUFFINS", u"A-Key");
  ASSERT_TRUE(page[749].Replace(u"16777215"));
  EXPECT_TRUE(SaveWithRadio([&] { return page.Command(kCmdSaveSecondValue); }, true));
  const auto writes = RequestsOf(IOCTL_RIL_DEVSPECIFIC, 18);
  ASSERT_EQ(writes.size(), 1u);
  // {12, 18, item 4, 12 bytes, the record}
  const std::vector<BYTE> expected = riltest::Bytes()
                                         .Dword(12).Dword(18).Dword(4).Dword(12)
                                         .Dword(12).Raw("\0\0\xFF\xFF\xFF\0\0\0", 8)
                                         .Get();
  ASSERT_GE(writes[0].input.size(), expected.size());
  EXPECT_EQ(std::vector<BYTE>(writes[0].input.begin(), writes[0].input.begin() + expected.size()), expected);
  EXPECT_EQ(EquipmentStatesAsked(), (std::vector<DWORD>{RIL_EQSTATE_DISABLETX, RIL_EQSTATE_FULL}));
  const auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"value was not saved"), std::u16string::npos);
  EXPECT_EQ(page[749].Text(), u"16777215");
}

TEST_F(PagesTest, TheRtnPageShowsTheIdentity) {
  host::screen::Window page = OpenDirect(u"##YAK", u"RTN");
  ASSERT_TRUE(page);
  EXPECT_EQ(page[841].Text(), u"8C0FFEE1");
  EXPECT_EQ(page[842].Text(), u"8585550100");
  EXPECT_EQ(page[843].Text(), u"8585550199");
  EXPECT_EQ(page[840].Text(), u"10001");
  EXPECT_EQ(page[834].Text(), u"70000");
  EXPECT_EQ(page[844].Text(), u"9");
}

TEST_F(PagesTest, RtnResetVariants) {
  struct Case {
    const char* name;
    const char16_t* carrier;
    const char16_t* code;
    int answer;
    bool resetFails;
    const char16_t* question;    // part of the question asked
    std::vector<DWORD> devSpecific;  // after the SPC check and the record
    std::vector<DWORD> states;
    const char16_t* failure;     // message box after a failed reset
  };
  const Case cases[] = {
      {"full RTN on carrier 1", u"PLR", u"##YAK", IDYES, false, u"180 seconds", {77, 83}, {RIL_EQSTATE_UNKNOWN}},
      {"clear mode on carrier 1", u"PLR", u"##OTTER", IDYES, false, u"40 seconds", {77}, {RIL_EQSTATE_UNKNOWN}},
      {"other carriers", u"BDL", u"##YAK", IDYES, false, u"40 seconds", {77}, {RIL_EQSTATE_UNKNOWN}},
      {"answered no", u"PLR", u"##YAK", IDNO, false, u"180 seconds", {}, {}},
      {"full RTN fails", u"PLR", u"##YAK", IDYES, true, u"180 seconds", {77}, {}, u"RTN reset failed"},
      {"clear RTN fails", u"KW", u"##YAK", IDYES, true, u"40 seconds", {77}, {}, u"RTN/CLEAR reset failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetCarrier(c.carrier);
    if (c.resetFails) {
      Answer(RIL_RESULT_ERROR, riltest::Bytes().Dword(0x80004005), IOCTL_RIL_DEVSPECIFIC, 77);
    } else {
      Answer(RIL_RESULT_OK, {}, IOCTL_RIL_DEVSPECIFIC, 77);
    }
    host::screen::Window page = OpenDirect(c.code, u"RTN");
    ASSERT_TRUE(page);
    ClearRequests();
    host::window::ResetMessageBoxes();
    host::window::ScriptMessageBoxAnswer(c.answer, c.question);
    ASSERT_TRUE(page.Command(kCmdRtnReset));
    EXPECT_EQ(DevSpecificIds(), c.devSpecific);
    EXPECT_EQ(EquipmentStatesAsked(), c.states);
    const auto boxes = host::window::MessageBoxLog();
    ASSERT_EQ(boxes.size(), c.failure ? 2u : 1u);
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONEXCLAMATION));
    if (c.failure) {
      EXPECT_EQ(boxes[1].text, c.failure);
    }
    if (!c.devSpecific.empty()) {
      const auto reset = RequestsOf(IOCTL_RIL_DEVSPECIFIC, 77);
      EXPECT_EQ(reset[0].input, riltest::DsRecord(77, 12, riltest::Bytes().Dword(2)));
    }
    EXPECT_TRUE(page.Exists()) << "the page stays";
    PostThreadMessageW(m_process.dwThreadId, WM_QUIT, 0, 0);
    ASSERT_TRUE(WaitForEnd());
  }
}

TEST_F(PagesTest, AnMslPageWhoseRecordCannotBeReadSaysSoAndSavesNothing) {
  Answer(RIL_RESULT_ERROR, riltest::Bytes().Dword(0x80004005), IOCTL_RIL_DEVSPECIFIC, 12);
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window main = MainWindow();
  ASSERT_TRUE(host::screen::WaitFor([&] { return main[57666].Items().size() > 5; }));
  ASSERT_TRUE(main[57666].Open(5));  // Activation
  EnterSpc(u"000000");
  host::screen::Window page = Page(u"MSL");
  ASSERT_TRUE(page);
  const auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(u"could not be read"), std::u16string::npos);
  ASSERT_TRUE(page[842].Replace(u"6195550100"));
  EXPECT_FALSE(page.Command(kCmdSave));
  EXPECT_TRUE(RequestsOf(IOCTL_RIL_DEVSPECIFIC, 13).empty());
}

// The profile list and profile records the driver answers (the layouts of
// its profile requests): the list {count, active, then six words}; a profile
// record of 256 bytes: its index, its NAI as wide text from byte 4.
std::vector<BYTE> ProfileListAnswer(DWORD active) {
  return riltest::Bytes().Dword(1).Dword(active).Dword(1).Dword(1).Dword(1).Dword(1).Dword(1).Dword(1).Get();
}
std::vector<BYTE> ProfileAnswer(DWORD index, const char* nai) {
  std::vector<BYTE> record(256, 0);
  record[0] = static_cast<BYTE>(index);
  for (size_t i = 0; nai[i] != 0; ++i) record[4 + 2 * i] = static_cast<BYTE>(nai[i]);
  return record;
}
std::vector<BYTE> RadioOff() { return riltest::Bytes().Dword(RIL_E_RADIOOFF).Get(); }

// The MSL, OTKSL and packet-data profile pages, each opened with the module
// found there by the program and leaving (restarting) just after, so that the
// page's own opening read meets it away: the page says the module is away
// (never that a record or a profile is missing), shows nothing of a record an
// earlier opening read, offers no Save; once the driver reports the radio
// state again and the module answers, the page shows what it holds, and Save
// is offered without the page being left. The MSL page is opened a second
// time (its first opening read the record); the profile page meets the module
// away at its list, or at the profile once its list was read.
TEST_F(PagesTest, APageWhoseOpeningReadMeetsTheModuleAwaySaysSoAndShowsWhatTheModuleHoldsOnceItIsBack) {
  enum class Opened { kMslAgain, kOtksl, kProfile };
  const struct {
    const char* name;
    Opened page;
    const char16_t* title;
    std::vector<DWORD> awayCids;  // the DEVSPECIFIC reads that meet the module away
    int field;           // a field of what the module holds
    const char16_t* shownBefore;  // the field as the earlier opening showed it
    const char16_t* after;        // and once the module is back
    UINT save;
    DWORD saveCid;       // the DEVSPECIFIC write of a save
  } cases[] = {
      {"MSL page, its record", Opened::kMslAgain, u"MSL", {12}, 842, u"8585550100", u"8585550111", kCmdSave, 13},
      {"OTKSL page, its record", Opened::kOtksl, u"OTKSL", {12}, 885, nullptr, u"8585550111", kCmdSave, 13},
      {"packet-data profile page, its list", Opened::kProfile, u"Packet Data Profile", {5, 3}, 865, nullptr,
       u"later@carrier", kCmdSaveProfile, 2},
      {"packet-data profile page, its profile", Opened::kProfile, u"Packet Data Profile", {3}, 865, nullptr,
       u"later@carrier", kCmdSaveProfile, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::window::ResetMessageBoxes();
    ClearRequests();
    Answer(RIL_RESULT_OK, ProvisionAnswer(), IOCTL_RIL_DEVSPECIFIC, 12);
    Answer(RIL_RESULT_OK, ProfileListAnswer(1), IOCTL_RIL_DEVSPECIFIC, 5);
    Answer(RIL_RESULT_OK, ProfileAnswer(1, "p1@carrier"), IOCTL_RIL_DEVSPECIFIC, 3);
    host::screen::Window main;
    if (c.page != Opened::kOtksl) {
      ASSERT_TRUE(Start(u"##MAPLE"));
      main = MainWindow();
      ASSERT_TRUE(host::screen::WaitFor([&] { return main[57666].Items().size() > 7; }));
    }
    if (c.page == Opened::kMslAgain) {
      ASSERT_TRUE(main[57666].Open(5));
      EnterSpc(u"000000");
      host::screen::Window first = Page(c.title);
      ASSERT_TRUE(first);
      ASSERT_EQ(first[c.field].Text(), c.shownBefore);
      ASSERT_TRUE(first.Command(kCmdDone));
      ASSERT_TRUE(host::screen::WaitUntilGone(first));
    }
    // The module is away for the page's reads; the program found it there
    // once, as it looked before opening the page.
    for (const DWORD cid : c.awayCids) Answer(RIL_RESULT_ERROR, RadioOff(), IOCTL_RIL_DEVSPECIFIC, cid);
    if (c.awayCids[0] == 12) Answer(RIL_RESULT_OK, ProvisionAnswer(), IOCTL_RIL_DEVSPECIFIC, 12, 1);
    host::window::ResetMessageBoxes();
    host::screen::Window page;
    switch (c.page) {
      case Opened::kMslAgain:
        ASSERT_TRUE(main[57666].Open(5));
        page = Page(c.title);
        break;
      case Opened::kOtksl:
        page = OpenOtkslPage();
        break;
      case Opened::kProfile:
        ASSERT_TRUE(main[57666].Open(7));
        EnterSpc(u"000000");
        page = Page(c.title);
        break;
    }
    ASSERT_TRUE(page);
    ASSERT_TRUE(host::window::WaitForIdle(page.Handle()));
    const auto boxes = host::window::MessageBoxLog();
    EXPECT_EQ(boxes.size(), 1u);
    for (const auto& box : boxes) {
      EXPECT_EQ(box.text, u"The module is away (restarting): what it holds is shown once it is back.");
    }
    EXPECT_EQ(page[c.field].Text(), u"") << "the page shows what an earlier opening read";
    EXPECT_FALSE(page.Command(c.save)) << "Save is offered over what was not read";

    // The module is back, holding another value (written while it was away).
    ProvisionInfo back = ProvisionRecord();
    std::copy_n(u"8585550111", 11, back.szField16);
    Answer(RIL_RESULT_OK, BytesOf(back), IOCTL_RIL_DEVSPECIFIC, 12);
    Answer(RIL_RESULT_OK, ProfileListAnswer(1), IOCTL_RIL_DEVSPECIFIC, 5);
    Answer(RIL_RESULT_OK, ProfileAnswer(1, "later@carrier"), IOCTL_RIL_DEVSPECIFIC, 3);
    NotifyEquipmentState(RIL_EQSTATE_FULL);
    EXPECT_TRUE(host::screen::WaitFor([&] { return page[c.field].Text() == c.after; }))
        << "the page shows " << riltest::Narrow(page[c.field].Text());
    ASSERT_TRUE(host::window::WaitForIdle(page.Handle()));
    EXPECT_EQ(host::window::MessageBoxLog().size(), boxes.size()) << "a box once the module was back";

    // Save is offered: the page's write reaches the driver.
    Answer(RIL_RESULT_OK, {}, IOCTL_RIL_DEVSPECIFIC, c.saveCid);
    Answer(RIL_RESULT_OK, {}, IOCTL_RIL_SETEQUIPMENTSTATE);
    EXPECT_TRUE(page.Command(c.save)) << "Save is not offered once the module was read";
    EXPECT_TRUE(host::screen::WaitFor([&] { return !RequestsOf(IOCTL_RIL_DEVSPECIFIC, c.saveCid).empty(); }))
        << "the save sent nothing";
    LeavePages();
  }
}

// A protected row opened while the module is away: the SPC check meets it,
// and the program says the module is away, never that the code is wrong; the
// code typed is kept and checked once the module is back, and the page opens
// then.
TEST_F(PagesTest, TheSpcGateMeetingTheModuleAwaySaysSoAndOpensThePageOnceItIsBack) {
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window main = MainWindow();
  ASSERT_TRUE(host::screen::WaitFor([&] { return main[57666].Items().size() > 5; }));
  Answer(RIL_RESULT_ERROR, riltest::Bytes().Dword(RIL_E_RADIOOFF), IOCTL_RIL_DEVSPECIFIC, 14);
  host::window::ResetMessageBoxes();
  ASSERT_TRUE(main[57666].Open(5));
  EnterSpc(u"000000");
  host::screen::Window waiting = Page(u"Waiting for the module");
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting[4471].Text(), u"The module is away (restarting): what it holds is shown once it is back.");
  EXPECT_TRUE(host::window::MessageBoxLog().empty())
      << "a box: " << riltest::Narrow(host::window::MessageBoxLog()[0].text);
  const size_t checks = RequestsOf(IOCTL_RIL_DEVSPECIFIC, 14).size();

  ScriptSpc(true);
  NotifyEquipmentState(RIL_EQSTATE_FULL);
  host::screen::Window page = Page(u"MSL");
  ASSERT_TRUE(page);
  EXPECT_FALSE(waiting.Exists());
  EXPECT_EQ(page[842].Text(), u"8585550100");
  EXPECT_TRUE(host::window::MessageBoxLog().empty());
  const auto sent = RequestsOf(IOCTL_RIL_DEVSPECIFIC, 14);
  ASSERT_GT(sent.size(), checks);
  EXPECT_EQ(sent.back().input, sent.front().input) << "the code typed is the one checked";
}

TEST_F(PagesTest, AnMslSaveSendsTheRecordAndShowsTheResult) {
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_DEVSPECIFIC, 13);
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window main = MainWindow();
  ASSERT_TRUE(host::screen::WaitFor([&] { return main[57666].Items().size() > 5; }));
  ASSERT_TRUE(main[57666].Open(5));
  EnterSpc(u"000000");
  host::screen::Window page = Page(u"MSL");
  ASSERT_TRUE(page);
  EXPECT_EQ(page[841].Text(), u"0x8C0FFEE1");
  EXPECT_EQ(page[842].Text(), u"8585550100");
  EXPECT_EQ(page[843].Text(), u"8585550199");
  EXPECT_EQ(page[890].Text(), u"310");
  EXPECT_EQ(page[894].Text(), u"00");
  EXPECT_EQ(page[901].Text(), u"4");
  EXPECT_EQ(page[2005].Text(), u"65535");
  EXPECT_EQ(page[897].Selection(), 5);
  EXPECT_EQ(page[899].Selection(), 2);

  ASSERT_TRUE(page[901].Replace(u"32768"));
  EXPECT_FALSE(page.Command(kCmdSave)) << "SID out of range";
  ASSERT_TRUE(page[901].Replace(u""));
  ASSERT_TRUE(page[890].Replace(u"3101"));
  EXPECT_FALSE(page.Command(kCmdSave)) << "an MCC of four digits";
  ASSERT_TRUE(page[890].Replace(u"311"));
  ASSERT_TRUE(page[842].Replace(u"6195550100"));
  ASSERT_TRUE(page[897].Pick(u"7"));
  // What the module holds afterwards, as the driver reads it back.
  ProvisionInfo held = ProvisionRecord();
  std::copy_n(u"6195550100", 11, held.szField16);
  std::copy_n(u"311", 4, held.szField48);
  held.wField88 = 7;
  held.wField108 = 0;
  Answer(RIL_RESULT_OK, BytesOf(held), IOCTL_RIL_DEVSPECIFIC, 12);
  ASSERT_TRUE(page.Command(kCmdSave));

  const auto writes = RequestsOf(IOCTL_RIL_DEVSPECIFIC, 13);
  ASSERT_EQ(writes.size(), 1u);
  ASSERT_GE(writes[0].input.size(), 8u + sizeof(ProvisionInfo));
  ProvisionInfo sent = {};
  std::memcpy(&sent, writes[0].input.data() + 8, sizeof(sent));
  EXPECT_EQ(sent.dwMask, 0x17Fu);
  EXPECT_EQ(sent.dwEsn, 0x8C0FFEE1u);
  EXPECT_EQ(std::u16string(sent.szField16), u"6195550100");
  EXPECT_EQ(std::u16string(sent.szField48), u"311");
  EXPECT_EQ(sent.wField88, 7);
  EXPECT_EQ(sent.wField108, 0) << "an empty SID is 0";
  auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The provisioning values were saved.");
  EXPECT_TRUE(page.Exists()) << "on carrier index 0 the page stays";

  // The driver answers the save, but the module keeps its NID and MNC: the
  // page says which, not "saved".
  ASSERT_TRUE(page[2005].Replace(u"77"));
  ASSERT_TRUE(page[894].Replace(u"5"));
  host::window::ResetMessageBoxes();
  ASSERT_TRUE(page.Command(kCmdSave));
  boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The provisioning values were not all saved: the module keeps its own MNC, NID.");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONHAND));
}

TEST_F(PagesTest, AnActivationSaveOnCarrierOneEndsTheProgramAfterShowingTheResult) {
  SetCarrier(u"PLR");
  Answer(RIL_RESULT_ERROR, riltest::Bytes().Dword(0x80004005), IOCTL_RIL_DEVSPECIFIC, 13);
  host::screen::Window page = OpenDirect(u"##12345#", u"Activation");
  ASSERT_TRUE(page);
  EXPECT_FALSE(page[901].Visible());
  EXPECT_FALSE(page[2005].Visible());
  ASSERT_TRUE(page[843].Replace(u"0123456789"));
  ASSERT_TRUE(page.Command(kCmdSave));
  ASSERT_TRUE(WaitForEnd());
  const auto writes = RequestsOf(IOCTL_RIL_DEVSPECIFIC, 13);
  ASSERT_EQ(writes.size(), 1u);
  ProvisionInfo sent = {};
  std::memcpy(&sent, writes[0].input.data() + 8, sizeof(sent));
  EXPECT_EQ(sent.dwMask, 0x7Fu);
  EXPECT_EQ(std::u16string(sent.szField62), u"012");
  EXPECT_EQ(std::u16string(sent.szField70), u"3456789");
  // The driver refused; the module still holds its MIN (read back) and the
  // values the page left as they were.
  const auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The provisioning values were not all saved: the module keeps its own MIN.");
  EXPECT_TRUE(m_arbitrator.WaitFor(linkwarden::HANDSETKIT_END));
}

}  // namespace
}  // namespace hktest
