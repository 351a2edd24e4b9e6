// The diagnostics, test-call and data-profile pages as their user meets them,
// over the fake driver with the clock run by hand: the bandwidth meter on a
// scripted byte-counter sequence, the loopback page's test call and its
// hang-ups, the pass-through page, and the Simple IP and Mobile-IP profile
// pages' reads and saves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "commctrl.h"
#include "handsetkit_fixture.h"
#include "kw_rildevspec.h"
#include "mipprofile.h"

namespace hktest {
namespace {

constexpr int kList = 57666;
constexpr UINT kCmdDone = 701;
constexpr UINT kCmdSave = 771;
constexpr UINT kCmdSaveProfile = 823;
constexpr UINT kCmdDial = 802;
constexpr UINT kCmdHangUp = 1140;
constexpr UINT kCmdStart = 306;
constexpr UINT kCmdStop = 307;

// Rows of the generic main menu (carrier index 0).
constexpr int kRowLoopback = 3;
constexpr int kRowSimpleIp = 6;
constexpr int kRowProfiles = 7;
constexpr int kRowMeter = 13;

std::vector<BYTE> ByteCount(DWORD received, DWORD sent) {
  return riltest::Bytes().Dword(20).Dword(3).Dword(received).Dword(sent).Get();
}

int BarOf(const host::screen::Window& control) {
  return static_cast<int>(SendMessageW(control.Handle(), PBM_GETPOS, 0, 0));
}

class DiagPagesTest : public HandsetKitTest {
 protected:
  void SetUp() override {
    HandsetKitTest::SetUp();
    ScriptSpc(true);
  }

  host::screen::Window OpenRow(int row, std::u16string_view title, bool spc = false) {
    EXPECT_TRUE(Start(u"##MAPLE"));
    host::screen::Window main = MainWindow();
    EXPECT_TRUE(host::screen::WaitFor([&] { return main[kList].Items().size() > static_cast<size_t>(row); }));
    EXPECT_TRUE(main[kList].Open(row));
    if (spc) EnterSpc(u"000000");
    return Page(title);
  }

  // The radio reports these calls {type, status}; waits until commonkit posted it.
  void NotifyCalls(const std::vector<riltest::Call>& calls) {
    const size_t before = Posts().size();
    Notify(RIL_NOTIFY_DEVSPC_CALL_LIST, riltest::CallList(calls));
    ASSERT_TRUE(WaitPosts(before + 1)) << "the call list was not posted";
  }

  // Byte counters answered in this order, the last one for every later poll.
  void ScriptCounters(const std::vector<std::vector<BYTE>>& answers) {
    Answer(RIL_RESULT_OK, answers.back(), IOCTL_RIL_GETPACKETBYTECOUNT);
    for (size_t i = answers.size() - 1; i-- > 0;) Answer(RIL_RESULT_OK, answers[i], IOCTL_RIL_GETPACKETBYTECOUNT, rilfake::kAnyCid, 1);
  }

  // One poll interval of the meter's poller: it polls, posts its values and
  // sleeps again; the page has shown them.
  void Poll(const host::screen::Window& page, size_t polls) {
    ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(999)) << "the poller did not sleep";
    ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 999)) << "the poller did not sleep again";
    EXPECT_EQ(RequestsOf(IOCTL_RIL_GETPACKETBYTECOUNT).size(), polls);
    ASSERT_TRUE(host::window::WaitForIdle(page.Handle()));
  }
};

TEST_F(DiagPagesTest, TheMeterShowsRatesPeaksAndBarsOfTheScriptedCounters) {
  ScriptCounters({ByteCount(1000, 0), ByteCount(13500, 1250), ByteCount(763500, 1250), ByteCount(100, 1250)});
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window main = MainWindow();
  ASSERT_TRUE(host::screen::WaitFor([&] { return main[kList].Items().size() > kRowMeter; }));
  NotifyCalls({{2, 1}});  // a data call is up
  ASSERT_TRUE(main[kList].Open(kRowMeter));
  host::screen::Window page = Page(u"Bandwidth Meter");
  ASSERT_TRUE(page);
  EXPECT_EQ(page[970].Items(), (std::vector<std::u16string>{u"153KB", u"384KB", u"1.8MB", u"2.4MB", u"3.1MB"}));
  EXPECT_EQ(page[970].Selection(), 0);
  EXPECT_EQ(page[967].Selection(), 3);
  EXPECT_EQ(page[979].Text(), u"153KB");
  EXPECT_EQ(page[978].Text(), u"2.4MB");
  EXPECT_TRUE(page[982].Enabled());
  ASSERT_TRUE(host::screen::WaitFor([&] { return RequestsOf(IOCTL_RIL_GETPACKETBYTECOUNT).size() == 1; }));

  // +12500 received, +1250 sent: 100 and 10 kbit/s.
  Poll(page, 2);
  EXPECT_EQ(page[982].Text(), u"100");
  EXPECT_EQ(page[983].Text(), u"100K");
  EXPECT_EQ(page[985].Text(), u"100");
  EXPECT_EQ(page[993].Text(), u"100K");
  EXPECT_EQ(page[990].Text(), u"13500");
  EXPECT_EQ(BarOf(page[975]), 4);  // 100 x 0.042
  EXPECT_EQ(page[981].Text(), u"10");
  EXPECT_EQ(page[992].Text(), u"10K");
  EXPECT_EQ(page[989].Text(), u"1250");
  EXPECT_EQ(BarOf(page[974]), 6);  // 10 x 0.654
  EXPECT_EQ(BarOf(page[973]), 6);

  // 6000 kbit/s down: shown and a new peak, its bar left; nothing sent: the
  // uplink bar halves.
  Poll(page, 3);
  EXPECT_EQ(page[982].Text(), u"6000");
  EXPECT_EQ(page[983].Text(), u"6000K");
  EXPECT_EQ(BarOf(page[975]), 4);
  EXPECT_EQ(page[985].Text(), u"3050");  // 762500 / 2 x 0.008
  EXPECT_EQ(page[993].Text(), u"3050K");
  EXPECT_EQ(page[981].Text(), u"0");
  EXPECT_EQ(page[992].Text(), u"10K");
  EXPECT_EQ(BarOf(page[974]), 3);
  EXPECT_EQ(page[977].Text(), u"5");  // 1250 / 2 x 0.008
  EXPECT_EQ(page[988].Text(), u"10K");
  EXPECT_EQ(BarOf(page[973]), 3);  // 5 x 0.654

  // The received counter went down: 0, the bar halves, the peak stays.
  Poll(page, 4);
  EXPECT_EQ(page[982].Text(), u"0");
  EXPECT_EQ(page[983].Text(), u"6000K");
  EXPECT_EQ(BarOf(page[975]), 2);
  EXPECT_EQ(page[985].Text(), u"2033");  // 762500 / 3 in integers x 0.008

  // Done while the poller sleeps: the page ends at once, without the clock.
  ASSERT_TRUE(page.Command(kCmdDone));
  EXPECT_TRUE(host::screen::WaitUntilGone(page));
  EXPECT_TRUE(main.Exists());
}

TEST_F(DiagPagesTest, TheMeterOutsideADataCallWaitsForTheCallCheck) {
  ScriptCounters({ByteCount(0, 0)});
  host::screen::Window page = OpenRow(kRowMeter, u"Bandwidth Meter");
  ASSERT_TRUE(page);
  for (int id : {974, 975, 976, 973, 982, 981, 985, 977}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(page[id].Enabled());
  }
  EXPECT_TRUE(RequestsOf(IOCTL_RIL_GETPACKETBYTECOUNT).empty());

  // A data call begins; the next check (3 s) starts a measurement.
  NotifyCalls({{2, 1}});
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(3000));
  ASSERT_TRUE(host::screen::WaitFor([&] { return !RequestsOf(IOCTL_RIL_GETPACKETBYTECOUNT).empty(); }));
  ASSERT_TRUE(host::window::WaitForIdle(page.Handle()));
  EXPECT_TRUE(page[982].Enabled());

  // A new maximum speed restarts it from zero.
  ASSERT_TRUE(page[967].Pick(u"3.1MB"));
  EXPECT_EQ(page[978].Text(), u"3.1MB");
  EXPECT_EQ(page[983].Text(), u"0");
  ASSERT_TRUE(host::screen::WaitFor([&] { return RequestsOf(IOCTL_RIL_GETPACKETBYTECOUNT).size() == 2; }));
  ASSERT_TRUE(page.Command(kCmdDone));
  EXPECT_TRUE(host::screen::WaitUntilGone(page));
}

TEST_F(DiagPagesTest, AMeterClosedWhileItsPollerWaitsForTheModemLeavesTheLibraryFree) {
  // The first poll is answered, the second never: the poller waits inside
  // the library's call when the page is closed.
  NoAnswer(IOCTL_RIL_GETPACKETBYTECOUNT);
  Answer(RIL_RESULT_OK, ByteCount(0, 0), IOCTL_RIL_GETPACKETBYTECOUNT, rilfake::kAnyCid, 1);
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_DEVSPECIFIC, 53);
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window main = MainWindow();
  ASSERT_TRUE(host::screen::WaitFor([&] { return main[kList].Items().size() > kRowMeter; }));
  NotifyCalls({{2, 1}});
  ASSERT_TRUE(main[kList].Open(kRowMeter));
  host::screen::Window page = Page(u"Bandwidth Meter");
  ASSERT_TRUE(page);
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(999));
  ASSERT_TRUE(host::screen::WaitFor([&] { return RequestsOf(IOCTL_RIL_GETPACKETBYTECOUNT).size() == 2; }));
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 8000)) << "the poll does not wait for its answer";

  // Done: the page waits for the poller, which ends when its call times out.
  auto done = std::async(std::launch::async, [&] { return page.Command(kCmdDone); });
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(8000));
  EXPECT_TRUE(done.get());
  EXPECT_TRUE(host::screen::WaitUntilGone(page));

  // The library is free: the next page's request goes out.
  ASSERT_TRUE(main[kList].Open(kRowLoopback));
  host::screen::Window loopback = Page(u"Loopback");
  ASSERT_TRUE(loopback);
  ASSERT_TRUE(loopback[801].Replace(u"1234"));
  ASSERT_TRUE(loopback.Command(kCmdDial));
  EXPECT_EQ(RequestsOf(IOCTL_RIL_DEVSPECIFIC, 53).size(), 1u);
}

TEST_F(DiagPagesTest, TheLoopbackPageDialsItsTestCallAndHangsUpOnlyIt) {
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_DEVSPECIFIC, 53);
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_HANGUP);
  // The user's voice call is up and on hold when the page opens.
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window main = MainWindow();
  ASSERT_TRUE(host::screen::WaitFor([&] { return main[kList].Items().size() > kRowLoopback; }));
  NotifyCalls({{1, 2}});
  ASSERT_TRUE(main[kList].Open(kRowLoopback));
  host::screen::Window page = Page(u"Loopback");
  ASSERT_TRUE(page);
  EXPECT_EQ(page[804].Text(), u"Number:");
  EXPECT_EQ(page[805].Text(), u"Service option:");
  ASSERT_EQ(page[803].Items().size(), 31u);
  EXPECT_EQ(page[803].Selection(), 0);
  // The voice call's state would end a test; it is not the page's call.
  NotifyCalls({{1, 4}});
  ASSERT_TRUE(host::window::WaitForIdle(page.Handle()));
  EXPECT_EQ(page[1096].Text(), u"Voice:Ended...");
  EXPECT_TRUE(RequestsOf(IOCTL_RIL_HANGUP).empty());
  ASSERT_TRUE(page.Command(kCmdHangUp));
  EXPECT_TRUE(RequestsOf(IOCTL_RIL_HANGUP).empty()) << "no test call of the page is up";
  NotifyCalls({});

  // Letters are cut with a beep; a leading star is kept.
  ASSERT_TRUE(page[801].Replace(u"*22a"));
  EXPECT_EQ(page[801].Text(), u"*22");
  ASSERT_TRUE(page[801].Replace(u"0123"));
  ASSERT_TRUE(page[803].Pick(u"SO 32776"));
  ASSERT_TRUE(page.Command(kCmdDial));
  const auto dials = RequestsOf(IOCTL_RIL_DEVSPECIFIC, 53);
  ASSERT_EQ(dials.size(), 1u);
  // {12, 53, number[256], call type 5, option 0x8008}
  std::vector<BYTE> address(256, 0);
  std::memcpy(address.data(), "0123", 4);
  const std::vector<BYTE> expected =
      riltest::Bytes().Dword(12).Dword(53).Raw(address.data(), address.size()).Dword(5).Dword(0x8008).Get();
  ASSERT_GE(dials[0].input.size(), expected.size());
  EXPECT_EQ(std::vector<BYTE>(dials[0].input.begin(), dials[0].input.begin() + expected.size()), expected);

  // The test call comes up: the hang-up bar; the user hangs it up.
  NotifyCalls({{5, 1}});
  ASSERT_TRUE(host::window::WaitForIdle(page.Handle()));
  EXPECT_EQ(page[1096].Text(), u"Test call:Active...");
  ASSERT_TRUE(page.Command(kCmdHangUp));
  EXPECT_EQ(RequestsOf(IOCTL_RIL_HANGUP).size(), 1u);
  EXPECT_EQ(page[1096].Text(), u"Hanging up");
  NotifyCalls({});
  ASSERT_TRUE(host::window::WaitForIdle(page.Handle()));
  EXPECT_EQ(page[1096].Text(), u"Disconnected...");
  ASSERT_TRUE(page.Command(kCmdDone));
  EXPECT_TRUE(host::screen::WaitUntilGone(page));
}

TEST_F(DiagPagesTest, ARefusedDialIsShownAndTheStatusStateEndsItsTestCall) {
  Answer(RIL_RESULT_ERROR, riltest::Bytes().Dword(0x80004005), IOCTL_RIL_DEVSPECIFIC, 53);
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_HANGUP);
  host::screen::Window page = OpenRow(kRowLoopback, u"Loopback");
  ASSERT_TRUE(page);
  ASSERT_TRUE(page[801].Replace(u"5551234"));
  ASSERT_TRUE(page.Command(kCmdDial));
  EXPECT_EQ(page[1096].Text(), u"Dial failed");
  // Without a test call of the page, a state that ends a test hangs up nothing.
  NotifyCalls({{5, 6}});
  ASSERT_TRUE(host::window::WaitForIdle(page.Handle()));
  EXPECT_EQ(page[1096].Text(), u"Test call:Error...");
  EXPECT_TRUE(RequestsOf(IOCTL_RIL_HANGUP).empty());

  // Dialled again and accepted: the same state now ends the page's call.
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_DEVSPECIFIC, 53);
  ASSERT_TRUE(page.Command(kCmdDial));
  NotifyCalls({{5, 4}});
  ASSERT_TRUE(host::screen::WaitFor([&] { return RequestsOf(IOCTL_RIL_HANGUP).size() == 1; }));
}

TEST_F(DiagPagesTest, ThePassThroughPageOpenedInDmModeAndMinimised) {
  Answer(RIL_RESULT_OK, riltest::Bytes().Dword(0).Get(), IOCTL_RIL_DEVSPECIFIC, 34);
  Answer(RIL_RESULT_OK, riltest::Bytes().Dword(1).Get(), IOCTL_RIL_DEVSPECIFIC, 73);
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_DEVSPECIFIC, 43);
  ASSERT_TRUE(Start(u"##CIDER"));
  host::screen::Window page = Page(u"Pass Through");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page[2000].Checked());
  EXPECT_FALSE(page[2000].Enabled());
  EXPECT_FALSE(page.Command(kCmdStart)) << "start is greyed while a mode is on";
  ASSERT_TRUE(page.Command(kCmdStop));
  EXPECT_EQ(RequestsOf(IOCTL_RIL_DEVSPECIFIC, 43).size(), 1u);
  EXPECT_TRUE(page[2000].Enabled());
  EXPECT_TRUE(EquipmentStatesAsked().empty()) << "a DM stop resets nothing";

  // PT mode started and stopped: the stop resets the modem.
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_DEVSPECIFIC, 32);
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_DEVSPECIFIC, 33);
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_SETEQUIPMENTSTATE);
  page[2000].Click();
  EXPECT_FALSE(page[2000].Checked());
  ASSERT_TRUE(page.Command(kCmdStart));
  EXPECT_EQ(RequestsOf(IOCTL_RIL_DEVSPECIFIC, 32).size(), 1u);
  EXPECT_FALSE(page[2000].Enabled());
  EXPECT_FALSE(page.Command(kCmdStart));
  ASSERT_TRUE(page.Command(kCmdStop));
  EXPECT_EQ(RequestsOf(IOCTL_RIL_DEVSPECIFIC, 33).size(), 1u);
  EXPECT_EQ(EquipmentStatesAsked(), (std::vector<DWORD>{RIL_EQSTATE_UNKNOWN}));

  // Minimising the page ends the program.
  SendMessageW(page.Handle(), WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_TRUE(WaitForEnd());
  EXPECT_TRUE(m_arbitrator.WaitFor(linkwarden::HANDSETKIT_END));
}

// ---- Simple IP ----

class SimpleIpTest : public DiagPagesTest {
 protected:
  void SetUp() override {
    DiagPagesTest::SetUp();
    // The page reads NV items 1 and 2, which the driver refuses, then item
    // 3: {3, 4, preference 2}.
    Answer(RIL_RESULT_OK, riltest::Bytes().Dword(3).Dword(4).Dword(2).Get(), IOCTL_RIL_DEVSPECIFIC, 17);
    Answer(RIL_RESULT_ERROR, riltest::Bytes().Dword(0x81000705), IOCTL_RIL_DEVSPECIFIC, 17, 2);
  }
  bool SaveWithRadio(const host::screen::Window& page, bool goesOffline) {
    const size_t before = EquipmentStatesAsked().size();
    auto done = std::async(std::launch::async, [&] { return page.Command(kCmdSave); });
    EXPECT_TRUE(host::screen::WaitFor([&] { return EquipmentStatesAsked().size() > before; })) << "no offline request";
    if (goesOffline) NotifyEquipmentState(RIL_EQSTATE_DISABLETX);
    EXPECT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000));
    const bool acted = done.get();
    EXPECT_TRUE(host::window::WaitForIdle(page.Handle()));
    return acted;
  }
};

TEST_F(SimpleIpTest, AReadTheDriverRefusesIsShownAndARadioThatStaysOnlineSavesNothing) {
  host::screen::Window page = OpenRow(kRowSimpleIp, u"Simple IP", true);
  ASSERT_TRUE(page);
  EXPECT_EQ(page[857].Text(), u"User name (NAI):");
  EXPECT_EQ(page[858].Items(), (std::vector<std::u16string>{u"SIP only", u"MIP preferred", u"MIP only"}));
  EXPECT_EQ(page[858].Selection(), 2) << "the preference read from NV item 3";
  EXPECT_NE(page[860].Text().find(u"Could not read"), std::u16string::npos) << "the read failure is shown";
  EXPECT_EQ(page[853].Text(), u"");

  ASSERT_TRUE(page[853].Replace(u"user@carrier"));
  ASSERT_TRUE(page[856].Replace(u"pw"));
  EXPECT_TRUE(SaveWithRadio(page, false));
  EXPECT_EQ(EquipmentStatesAsked(), (std::vector<DWORD>{RIL_EQSTATE_DISABLETX, RIL_EQSTATE_UNKNOWN}));
  EXPECT_TRUE(RequestsOf(IOCTL_RIL_DEVSPECIFIC, 18).empty()) << "nothing written";
  EXPECT_EQ(page[860].Text(), u"Not saved.");
}

TEST_F(SimpleIpTest, ASaveTheDriverRefusesSaysSoAndWritesNoPreference) {
  Answer(RIL_RESULT_ERROR, riltest::Bytes().Dword(0x81000705), IOCTL_RIL_DEVSPECIFIC, 18);
  host::screen::Window page = OpenRow(kRowSimpleIp, u"Simple IP", true);
  ASSERT_TRUE(page[853].Replace(u"user@carrier"));
  ASSERT_TRUE(page[856].Replace(u"pw"));
  EXPECT_TRUE(SaveWithRadio(page, true));
  const auto writes = RequestsOf(IOCTL_RIL_DEVSPECIFIC, 18);
  ASSERT_EQ(writes.size(), 1u) << "item 1 refused: item 2 and the preference are not written";
  EXPECT_EQ(EquipmentStatesAsked(), (std::vector<DWORD>{RIL_EQSTATE_DISABLETX, RIL_EQSTATE_UNKNOWN}));
  EXPECT_EQ(page[860].Text(), u"Not saved.");
}

TEST_F(SimpleIpTest, ASaveWritesTheCredentialsThenThePreference) {
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_DEVSPECIFIC, 18);
  host::screen::Window page = OpenRow(kRowSimpleIp, u"Simple IP", true);
  ASSERT_TRUE(page[853].Replace(u"user@carrier"));
  ASSERT_TRUE(page[856].Replace(u"pw"));
  ASSERT_TRUE(page[858].Pick(u"SIP only"));
  EXPECT_TRUE(SaveWithRadio(page, true));
  const auto writes = RequestsOf(IOCTL_RIL_DEVSPECIFIC, 18);
  ASSERT_EQ(writes.size(), 3u);
  // {12, 18, item, length, data}: the preference record {8, 0}.
  const std::vector<BYTE> expected = riltest::Bytes().Dword(12).Dword(18).Dword(3).Dword(8).Dword(8).Dword(0).Get();
  ASSERT_GE(writes[2].input.size(), expected.size());
  EXPECT_EQ(std::vector<BYTE>(writes[2].input.begin(), writes[2].input.begin() + expected.size()), expected);
  EXPECT_EQ(EquipmentStatesAsked(), (std::vector<DWORD>{RIL_EQSTATE_DISABLETX, RIL_EQSTATE_UNKNOWN}));
  EXPECT_EQ(page[860].Text(), u"Saved.");
}

// ---- Mobile-IP profiles ----

std::vector<BYTE> ProfileAnswer(DWORD index, const char* nai) {
  std::vector<BYTE> record(256, 0);
  record[0] = static_cast<BYTE>(index);
  for (size_t i = 0; nai[i] != 0; ++i) record[4 + 2 * i] = static_cast<BYTE>(nai[i]);
  record[152] = 1;  // parameter A set: 300
  record[156] = 0x2C;
  record[157] = 0x01;
  record[168] = 1;
  const BYTE home[] = {4, 3, 2, 1};  // 1.2.3.4
  std::memcpy(record.data() + 180, home, 4);
  return record;
}

std::vector<BYTE> ListAnswer(DWORD active) {
  return riltest::Bytes().Dword(1).Dword(active).Dword(1).Dword(1).Dword(1).Dword(1).Dword(1).Dword(1).Get();
}

TEST_F(DiagPagesTest, TheProfilePageShowsTheActiveProfileAndTogglesHex) {
  Answer(RIL_RESULT_OK, ListAnswer(1), IOCTL_RIL_DEVSPECIFIC, 5);
  Answer(RIL_RESULT_OK, ProfileAnswer(1, "one@carrier"), IOCTL_RIL_DEVSPECIFIC, 3);
  host::screen::Window page = OpenRow(kRowProfiles, u"Packet Data Profile", true);
  ASSERT_TRUE(page);
  EXPECT_EQ(page[892].Text(), u"1");
  EXPECT_EQ(page[868].Items(), (std::vector<std::u16string>{u"0", u"1", u"2", u"3", u"4", u"5"}));
  EXPECT_EQ(page[868].Selection(), 1);
  EXPECT_EQ(page[865].Text(), u"one@carrier");
  EXPECT_EQ(page[876].Text(), u"300");
  EXPECT_EQ(page[875].Text(), u"0");
  EXPECT_EQ(page[878].Text(), u"Yes");
  EXPECT_EQ(page[884].Text(), u"1.2.3.4");
  EXPECT_EQ(page[872].Text(), u"****************");
  EXPECT_FALSE(page[995].Visible());

  std::u16string hex;
  for (int i = 0; i < 16; ++i) hex += u"2A";
  ASSERT_TRUE(page[924].Click());
  EXPECT_EQ(page[872].Text(), hex);
  EXPECT_EQ(page[864].Text(), hex);
  ASSERT_TRUE(page[924].Click());
  EXPECT_EQ(page[872].Text(), u"****************");
  EXPECT_EQ(page[864].Text(), u"****************");

  ASSERT_TRUE(page[864].Replace(u"abc"));
  ASSERT_TRUE(page[924].Click());
  EXPECT_EQ(page[864].Text(), u"616263");
  ASSERT_TRUE(page[924].Click());
  EXPECT_EQ(page[864].Text(), u"abc");
}

TEST_F(DiagPagesTest, SavingAnotherProfileThanTheActiveOneReloadsTheActiveOne) {
  Answer(RIL_RESULT_OK, ListAnswer(1), IOCTL_RIL_DEVSPECIFIC, 5);
  Answer(RIL_RESULT_OK, ProfileAnswer(1, "one@carrier"), IOCTL_RIL_DEVSPECIFIC, 3);
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_DEVSPECIFIC, 2);
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_SETEQUIPMENTSTATE);
  host::screen::Window page = OpenRow(kRowProfiles, u"Packet Data Profile", true);
  ASSERT_TRUE(page);
  Answer(RIL_RESULT_OK, ProfileAnswer(3, "three@carrier"), IOCTL_RIL_DEVSPECIFIC, 3);
  ASSERT_TRUE(page[868].Pick(u"3"));
  EXPECT_EQ(page[865].Text(), u"three@carrier");
  EXPECT_EQ(page[892].Text(), u"1") << "choosing a profile does not make it active";

  ASSERT_TRUE(page[865].Replace(u"new@carrier"));
  ASSERT_TRUE(page[872].Replace(u"haSecret"));
  Answer(RIL_RESULT_OK, ProfileAnswer(1, "one@carrier"), IOCTL_RIL_DEVSPECIFIC, 3);
  ASSERT_TRUE(page.Command(kCmdSaveProfile));
  const auto saves = RequestsOf(IOCTL_RIL_DEVSPECIFIC, 2);
  ASSERT_EQ(saves.size(), 1u);
  ASSERT_GE(saves[0].input.size(), 8u + 256u);
  MipProfile sent;
  std::memcpy(&sent, saves[0].input.data() + 8, sizeof(sent));
  EXPECT_EQ(sent.dwIndex, 3u);
  EXPECT_EQ(std::u16string(sent.szNai), u"new@carrier");
  EXPECT_EQ(sent.bHaSecretLength, 8);
  EXPECT_EQ(std::u16string(sent.szHaSecret), u"haSecret");
  EXPECT_EQ(sent.bAaaSecretLength, 0);
  EXPECT_EQ(std::u16string(sent.szAaaSecret), u"0");
  // Profile 1 is still active: it is shown again; the modem is reset.
  EXPECT_EQ(page[865].Text(), u"one@carrier");
  EXPECT_EQ(page[872].Text(), u"****************");
  EXPECT_EQ(EquipmentStatesAsked(), (std::vector<DWORD>{RIL_EQSTATE_UNKNOWN}));
  // The HDR credentials are left alone.
  EXPECT_TRUE(RequestsOf(IOCTL_RIL_DEVSPECIFIC, 18).empty());
}

// A save whose read-back waits for the module (its list read meets the module
// away): the user picks another profile meanwhile, which reads: Save stays
// greyed until the save's outcome is told, and the pick does not end the
// wait for it.
TEST_F(DiagPagesTest, AProfilePickedWhileASavesOutcomeWaitsKeepsSaveGreyedUntilItIsTold) {
  Answer(RIL_RESULT_OK, ListAnswer(1), IOCTL_RIL_DEVSPECIFIC, 5);
  Answer(RIL_RESULT_OK, ProfileAnswer(1, "one@carrier"), IOCTL_RIL_DEVSPECIFIC, 3);
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_DEVSPECIFIC, 2);
  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_SETEQUIPMENTSTATE);
  host::screen::Window page = OpenRow(kRowProfiles, u"Packet Data Profile", true);
  ASSERT_TRUE(page);
  ASSERT_TRUE(page[865].Replace(u"new@carrier"));
  Answer(RIL_RESULT_ERROR, riltest::Bytes().Dword(RIL_E_RADIOOFF).Get(), IOCTL_RIL_DEVSPECIFIC, 5);
  host::window::ResetMessageBoxes();
  ASSERT_TRUE(page.Command(kCmdSaveProfile));
  ASSERT_TRUE(host::window::WaitForIdle(page.Handle()));
  EXPECT_TRUE(host::window::MessageBoxLog().empty()) << "the save was told before its read-back";

  Answer(RIL_RESULT_OK, ProfileAnswer(3, "three@carrier"), IOCTL_RIL_DEVSPECIFIC, 3);
  ASSERT_TRUE(page[868].Pick(u"3"));
  ASSERT_TRUE(host::window::WaitForIdle(page.Handle()));
  EXPECT_EQ(page[865].Text(), u"three@carrier");
  EXPECT_FALSE(page.Command(kCmdSaveProfile)) << "Save can be pressed while the save's outcome is pending";

  // The module answers again: the save is told, and Save follows the page.
  Answer(RIL_RESULT_OK, ListAnswer(1), IOCTL_RIL_DEVSPECIFIC, 5);
  Answer(RIL_RESULT_OK, ProfileAnswer(1, "new@carrier"), IOCTL_RIL_DEVSPECIFIC, 3);
  NotifyEquipmentState(RIL_EQSTATE_FULL);
  ASSERT_TRUE(host::screen::WaitFor([] { return !host::window::MessageBoxLog().empty(); })) << "the save told nothing";
  EXPECT_EQ(host::window::MessageBoxLog()[0].text, u"Profile 1 was saved.");
  ASSERT_TRUE(host::window::WaitForIdle(page.Handle()));
  EXPECT_EQ(page[865].Text(), u"new@carrier");
  EXPECT_TRUE(page.Command(kCmdSaveProfile)) << "Save stays greyed after the outcome";
}

}  // namespace
}  // namespace hktest
