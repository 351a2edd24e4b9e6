// The shell as its user meets it: the dial code starts the program, which
// asks the arbitrator for the modem and opens its list or page; the carrier
// admits the entry; one instance runs; the radio must be on; protected pages
// sit behind the SPC gate.
#include <gtest/gtest.h>

#include "handsetkit_fixture.h"

namespace hktest {
namespace {

using linkwarden::HANDSETKIT_BEGIN;
using linkwarden::HANDSETKIT_BEGIN_ACK;
using linkwarden::HANDSETKIT_END;

constexpr int kList = 57666;
constexpr UINT kCmdExit = 303;
constexpr UINT kCmdDone = 701;

const std::vector<std::u16string> kGenericMain = {
    u"Network",  u"Finger",  u"EVDO",   u"Loopback",     u"AuthKey",  u"Activation",   u"Simple IP",
    u"Packet Data profile",  u"Advanced", u"PassThruMode", u"System", u"GPS Settings", u"GPS Data",
    u"Bandwidth Meter"};

// The row of the list with the text.
int RowOf(const host::screen::Window& list, std::u16string_view text) {
  const auto rows = list.Items();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i] == text) return static_cast<int>(i);
  return -1;
}

class ShellTest : public HandsetKitTest {
 protected:
  // The main list once it is filled.
  host::screen::Window List() {
    host::screen::Window main = MainWindow();
    EXPECT_TRUE(host::screen::WaitFor([&] { return main[kList].Exists() && !main[kList].Items().empty(); }));
    return main[kList];
  }
  // Opens a row of the main list as the user does (select, then "Select").
  bool OpenRow(std::u16string_view text) {
    host::screen::Window list = List();
    const int row = RowOf(list, text);
    return row >= 0 && list.Open(row);
  }
  size_t SpcChecks() { return RequestsOf(IOCTL_RIL_DEVSPECIFIC, 14).size(); }
  DWORD SpcCheckedCode(size_t index) {
    const auto checks = RequestsOf(IOCTL_RIL_DEVSPECIFIC, 14);
    if (index >= checks.size() || checks[index].input.size() < 12) return 0xDEAD;
    const auto& in = checks[index].input;
    return static_cast<DWORD>(in[8] | in[9] << 8 | in[10] << 16 | in[11] << 24);
  }
};

TEST_F(ShellTest, GrantedMainMenuShowsTheListAndExitEndsTheSession) {
  ASSERT_TRUE(Start(u"##maple"));
  EXPECT_EQ(List().Items(), kGenericMain);
  EXPECT_EQ(List().Selection(), 0);
  EXPECT_EQ(m_arbitrator.Count(HANDSETKIT_BEGIN), 1u);

  ASSERT_TRUE(MainWindow().Command(kCmdExit));
  DWORD code = 1;
  ASSERT_TRUE(WaitForEnd(&code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(m_arbitrator.WaitFor(HANDSETKIT_END));
}

TEST_F(ShellTest, TheMenuFollowsCarrierAndVoiceSupport) {
  SetCarrier(u"PLR");
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"", u"FeaturesSupported", DWORD{0}), 0);
  ASSERT_TRUE(Start(u"##62753"));
  EXPECT_EQ(List().Items(), (std::vector<std::u16string>{u"RTN", u"System"}));
}

TEST_F(ShellTest, WithoutAnAnswerTheProgramGrantsItselfTheModemAfterTenSeconds) {
  m_arbitrator.SetAnswer(FakeArbitrator::Answer::Silent);
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window main = MainWindow();
  ASSERT_TRUE(main);
  EXPECT_FALSE(main[kList].Exists());
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(10000));
  EXPECT_EQ(List().Items(), kGenericMain);
  EXPECT_TRUE(m_arbitrator.WaitFor(HANDSETKIT_BEGIN_ACK)) << "the program's own grant is a broadcast";
}

TEST_F(ShellTest, AGrantAfterTheProgramsOwnOpensNothingTwice) {
  m_arbitrator.SetAnswer(FakeArbitrator::Answer::Silent);
  ASSERT_TRUE(Start(u"##MAPLE"));
  ASSERT_TRUE(MainWindow());
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(10000));
  host::screen::Window list = List();
  m_arbitrator.Post(HANDSETKIT_BEGIN_ACK);  // the arbitrator answers late
  ASSERT_TRUE(m_arbitrator.WaitFor(HANDSETKIT_BEGIN_ACK, 2));
  ASSERT_TRUE(host::window::WaitForIdle(MainWindow().Handle()));
  EXPECT_TRUE(list.Exists());
  EXPECT_EQ(List().Items(), kGenericMain);
}

TEST_F(ShellTest, ARefusalLeavesTheMainWindowWithoutItsList) {
  m_arbitrator.SetAnswer(FakeArbitrator::Answer::Refuse);
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window main = MainWindow();
  ASSERT_TRUE(host::window::WaitForIdle(main.Handle()));
  ASSERT_TRUE(m_arbitrator.WaitFor(linkwarden::HANDSETKIT_BEGIN_NACK));
  ASSERT_TRUE(host::window::WaitForIdle(main.Handle()));
  EXPECT_FALSE(main[kList].Exists());
  EXPECT_TRUE(Running());
  ASSERT_TRUE(main.Command(kCmdExit));
  EXPECT_TRUE(WaitForEnd());
}

TEST_F(ShellTest, AnOrderToLeaveEndsTheProgram) {
  m_arbitrator.SetAnswer(FakeArbitrator::Answer::Exit);
  ASSERT_TRUE(Start(u"##MAPLE"));
  DWORD code = 1;
  ASSERT_TRUE(WaitForEnd(&code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(m_arbitrator.WaitFor(HANDSETKIT_END));
}

TEST_F(ShellTest, CodesACarrierDoesNotAdmitEndTheProgramSilently) {
  struct Case {
    const char16_t* carrier;
    const char16_t* code;
  };
  const Case cases[] = {
      {u"BDL", u"##GULP"}, {u"BDL", u"##MAPLE"}, {u"GSM", u"##YAK"}, {u"GSM", u"##MUFFINS"},
      {u"KW", u"##OTTER"}, {u"KW", u"##LANTERNS"}, {u"KW", u"##NOTHING"}, {u"KW", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.carrier) + u" " + c.code));
    SetCarrier(c.carrier);
    ASSERT_TRUE(Start(c.code));
    DWORD code = 1;
    ASSERT_TRUE(WaitForEnd(&code));
    EXPECT_EQ(code, 0u);
  }
  EXPECT_TRUE(m_arbitrator.Heard().empty());
  EXPECT_TRUE(host::window::MessageBoxLog().empty());
  EXPECT_FALSE(host::screen::Find(u"HandsetKit"));
}

TEST_F(ShellTest, ASecondStartBringsTheRunningOneToTheFront) {
  ASSERT_TRUE(Start(u"##MAPLE"));
  ASSERT_TRUE(List());
  const PROCESS_INFORMATION first = m_process;
  m_process = PROCESS_INFORMATION{};
  ASSERT_TRUE(Start(u"##YAK"));
  DWORD code = 1;
  ASSERT_TRUE(WaitForEnd(&code));
  EXPECT_EQ(code, 0u);
  m_process = first;
  // The main window comes forward, or the pop-up it owns that was last active.
  const HWND foreground = GetForegroundWindow();
  EXPECT_TRUE(foreground == MainWindow().Handle() || GetWindow(foreground, GW_OWNER) == MainWindow().Handle());
  EXPECT_EQ(m_arbitrator.Count(HANDSETKIT_BEGIN), 1u);
  // The running instance is as it was: its list and its entry.
  EXPECT_EQ(List().Items(), kGenericMain);
  ASSERT_TRUE(OpenRow(u"AuthKey"));
  EXPECT_TRUE(Page(u"Service Programming Code")) << "the first start's row still opens behind the gate";
}

TEST_F(ShellTest, ARadioThatStaysOffEndsTheProgram) {
  Answer(RIL_RESULT_OK, riltest::EquipmentState(RIL_EQSTATE_MINIMUM, RIL_RADIOSUPPORT_ON),
         IOCTL_RIL_GETEQUIPMENTSTATE);
  ASSERT_TRUE(Start(u"##MAPLE"));
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(EquipmentStatesAsked(), (std::vector<DWORD>{RIL_EQSTATE_FULL}));
  EXPECT_TRUE(m_arbitrator.Heard().empty());
}

TEST_F(ShellTest, ARadioSwitchedOnLetsTheProgramRun) {
  Answer(RIL_RESULT_OK, riltest::EquipmentState(RIL_EQSTATE_MINIMUM, RIL_RADIOSUPPORT_ON),
         IOCTL_RIL_GETEQUIPMENTSTATE);
  ASSERT_TRUE(Start(u"##MAPLE"));
  ASSERT_TRUE(host::screen::WaitFor([&] { return !EquipmentStatesAsked().empty(); }));
  NotifyEquipmentState(RIL_EQSTATE_FULL);
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000));
  EXPECT_EQ(List().Items(), kGenericMain);
}

TEST_F(ShellTest, TheGateAsksOnceAndChecksAlwaysCheckedRowsAgain) {
  ScriptSpc(true);
  ASSERT_TRUE(Start(u"##MAPLE"));
  ASSERT_TRUE(OpenRow(u"AuthKey"));
  EnterSpc(u"1234");
  host::screen::Window akey = Page(u"A-Key");
  ASSERT_TRUE(akey);
  EXPECT_EQ(SpcChecks(), 1u);
  EXPECT_EQ(SpcCheckedCode(0), 1234u);
  ASSERT_TRUE(akey.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(akey));

  // Accepted once: a row marked S opens at once.
  ASSERT_TRUE(OpenRow(u"AuthKey"));
  akey = Page(u"A-Key");
  ASSERT_TRUE(akey);
  EXPECT_EQ(SpcChecks(), 1u);
  ASSERT_TRUE(akey.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(akey));

  // A row marked A is checked again, with the remembered code and no dialog.
  ASSERT_TRUE(OpenRow(u"Simple IP"));
  ASSERT_TRUE(host::window::WaitForIdle(MainWindow().Handle()));
  EXPECT_EQ(SpcChecks(), 2u);
  EXPECT_EQ(SpcCheckedCode(1), 1234u);
  EXPECT_FALSE(host::screen::Find(u"Service Programming Code"));
}

TEST_F(ShellTest, ARefusedCodeIsForgottenAndTheNextGateAsksAgain) {
  ScriptSpc(false);
  ASSERT_TRUE(Start(u"##MAPLE"));
  ASSERT_TRUE(OpenRow(u"AuthKey"));
  EnterSpc(u"99");
  ASSERT_TRUE(host::window::WaitForIdle(MainWindow().Handle()));
  const auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The service programming code is not valid.");
  EXPECT_EQ(boxes[0].caption, u"HandsetKit");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONHAND | MB_TOPMOST));
  EXPECT_FALSE(host::screen::Find(u"A-Key"));

  ScriptSpc(true);
  ASSERT_TRUE(OpenRow(u"AuthKey"));
  EnterSpc(u"000000");
  EXPECT_TRUE(Page(u"A-Key"));
  EXPECT_EQ(SpcChecks(), 2u);
  EXPECT_EQ(SpcCheckedCode(1), 0u);
}

TEST_F(ShellTest, TheSpcDialogTakesDigitsOnlyAndAnEmptyCodeIsStillChecked) {
  ScriptSpc(false);
  ASSERT_TRUE(Start(u"##MAPLE"));
  ASSERT_TRUE(OpenRow(u"AuthKey"));
  host::screen::Window spc = Page(u"Service Programming Code");
  ASSERT_TRUE(spc[1036].Replace(u"12a4"));
  ASSERT_TRUE(spc.Command(kCmdDone));
  auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"please Enter only Digits!");
  EXPECT_EQ(boxes[0].caption, u"Err");
  EXPECT_TRUE(spc.Exists()) << "the dialog stays";
  EXPECT_EQ(SpcChecks(), 0u);

  ASSERT_TRUE(spc[1036].Replace(u""));
  ASSERT_TRUE(spc.Command(kCmdDone));
  ASSERT_TRUE(host::window::WaitForIdle(MainWindow().Handle()));
  EXPECT_EQ(SpcChecks(), 1u);
  EXPECT_EQ(SpcCheckedCode(0), 0xFFFFFFFFu) << "no code: -1";
}

TEST_F(ShellTest, ARefusedCodeOnTheActivationPageOfCarrierOneShowsNoMessage) {
  SetCarrier(u"PLR");
  ScriptSpc(false);
  ASSERT_TRUE(Start(u"##12345#"));
  EnterSpc(u"1");
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(host::window::MessageBoxLog().empty());
  EXPECT_TRUE(m_arbitrator.WaitFor(HANDSETKIT_END));
}

TEST_F(ShellTest, CancellingTheSpcDialogEndsTheProgram) {
  ScriptSpc(false);
  ASSERT_TRUE(Start(u"##MAPLE"));
  ASSERT_TRUE(OpenRow(u"AuthKey"));
  ASSERT_TRUE(Page(u"Service Programming Code").Command(kCmdExit));
  EXPECT_TRUE(WaitForEnd());
  EXPECT_TRUE(m_arbitrator.WaitFor(HANDSETKIT_END));
}

}  // namespace
}  // namespace hktest
