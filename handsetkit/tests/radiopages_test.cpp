// The CDMA, GSM and GPS pages as their user meets them, over the fake driver:
// the debug mode the network and finger pages hold, the GPS data page's
// tracking session and the position notifications, the GPS settings page's
// checks and save, the GSM band list and selection, and the UMTS item list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "handsetkit_fixture.h"
#include "kw_rildevspec.h"

namespace hktest {
namespace {

constexpr int kList = 57666;
constexpr UINT kCmdDone = 701;
constexpr UINT kCmdSave = 771;
constexpr UINT kCmdStart = 306;
constexpr UINT kCmdStop = 307;

constexpr DWORD kStartDebug = 10;
constexpr DWORD kStopDebug = 11;
constexpr DWORD kReadPaParam = 64;
constexpr DWORD kSetPaParam = 65;
constexpr DWORD kReadPosition = 66;
constexpr DWORD kStartLocation = 67;
constexpr DWORD kStartDownload = 68;
constexpr DWORD kStopLocation = 69;
constexpr DWORD kStopDownload = 70;
constexpr DWORD kStartTracking = 71;
constexpr DWORD kEndTracking = 72;
constexpr DWORD kBandList = 4096;
constexpr DWORD kSelectBand = 4097;
constexpr DWORD kUmtsInfo = 4099;

// Position notifications of the driver.
constexpr DWORD kNotifyPosition = 0x80000038;
constexpr DWORD kNotifyPositionDone = 0x80000039;
constexpr DWORD kNotifyPositionEnd = 0x80000040;
constexpr DWORD kNotifyPositionBegin = 0x80000041;

DWORD WordAt(const std::vector<BYTE>& bytes, size_t at) {
  if (at + 4 > bytes.size()) return 0xDEADBEEF;
  return static_cast<DWORD>(bytes[at]) | static_cast<DWORD>(bytes[at + 1]) << 8 |
         static_cast<DWORD>(bytes[at + 2]) << 16 | static_cast<DWORD>(bytes[at + 3]) << 24;
}

// The payload words of a record-form request (after head and command id).
std::vector<DWORD> PayloadWords(const rilfake::Request& request, size_t count) {
  std::vector<DWORD> words;
  for (size_t i = 0; i < count; ++i) words.push_back(WordAt(request.input, 8 + 4 * i));
  return words;
}

class RadioPagesTest : public HandsetKitTest {
 protected:
  void SetUp() override {
    HandsetKitTest::SetUp();
    ScriptSpc(true);
  }

  size_t Count(DWORD cid) { return RequestsOf(IOCTL_RIL_DEVSPECIFIC, cid).size(); }

  // The main list's row with that text, opened.
  host::screen::Window OpenRow(std::u16string_view row, std::u16string_view title, bool spc = false) {
    host::screen::Window main = MainWindow();
    EXPECT_TRUE(host::screen::WaitFor([&] { return !main[kList].Items().empty(); }));
    const auto items = main[kList].Items();
    const auto at = std::find(items.begin(), items.end(), row);
    EXPECT_NE(at, items.end()) << "no row " << riltest::Narrow(std::u16string(row));
    if (at == items.end()) return {};
    EXPECT_TRUE(main[kList].Open(static_cast<int>(at - items.begin())));
    if (spc) EnterSpc(u"000000");
    return Page(title);
  }

  // A notification of the driver, waited for until commonkit posted it.
  void NotifyPosted(DWORD code, const std::vector<BYTE>& data) {
    const size_t before = Posts().size();
    Notify(code, data);
    ASSERT_TRUE(WaitPosts(before + 1));
    ASSERT_TRUE(host::window::WaitForIdle(MainWindow().Handle()));
  }
};

TEST_F(RadioPagesTest, TheNetworkAndFingerPagesStartTheDebugModeOnceAndStopItOnce) {
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window network = OpenRow(u"Network", u"CDMA Network");
  ASSERT_TRUE(network);
  EXPECT_EQ(Count(kStartDebug), 1u);
  EXPECT_EQ(network[744].Items().size(), 23u);
  EXPECT_EQ(network[744].Items()[0], u"Channel");

  // The radio reported on while the page is open: the debug mode is on already.
  NotifyEquipmentState(RIL_EQSTATE_FULL);
  ASSERT_TRUE(host::window::WaitForIdle(network.Handle()));
  EXPECT_EQ(Count(kStartDebug), 1u);
  EXPECT_EQ(Count(kStopDebug), 0u);

  ASSERT_TRUE(network.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(network));
  EXPECT_EQ(Count(kStopDebug), 1u);

  host::screen::Window finger = OpenRow(u"Finger", u"Finger");
  ASSERT_TRUE(finger);
  EXPECT_EQ(Count(kStartDebug), 2u);
  EXPECT_EQ(finger[740].Items().size(), 6u);
  EXPECT_EQ(finger[746].Items().size(), 6u);
  ASSERT_TRUE(finger.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(finger));
  EXPECT_EQ(Count(kStopDebug), 2u);
}

// The network page left while the driver refuses the debug mode's stop (its
// radio going off), before the page heard of the radio: the page is gone with
// the debug mode still asked. The program then hears the radio go off, which
// took the modem out of the debug mode, and once the radio is back it sends
// the stop again (the driver would otherwise start sending its records to
// every client with the radio); it is sent once, and not while the radio is
// still off.
TEST_F(RadioPagesTest, AStopRefusedAsTheRadioWentOffIsSentAgainOnceTheRadioIsBack) {
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window network = OpenRow(u"Network", u"CDMA Network");
  ASSERT_TRUE(network);
  ASSERT_EQ(Count(kStartDebug), 1u);
  Answer(RIL_RESULT_ERROR, riltest::Bytes().Dword(RIL_E_RADIOOFF), IOCTL_RIL_DEVSPECIFIC, kStopDebug);
  ASSERT_TRUE(network.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(network));
  const size_t refused = Count(kStopDebug);
  ASSERT_GE(refused, 1u);

  NotifyEquipmentState(RIL_EQSTATE_MINIMUM);
  ASSERT_TRUE(host::window::WaitForIdle(MainWindow().Handle()));
  EXPECT_EQ(Count(kStopDebug), refused) << "a stop sent with the radio off";

  Answer(RIL_RESULT_OK, {}, IOCTL_RIL_DEVSPECIFIC, kStopDebug);
  NotifyEquipmentState(RIL_EQSTATE_FULL);
  ASSERT_TRUE(host::window::WaitForIdle(MainWindow().Handle()));
  EXPECT_EQ(Count(kStopDebug), refused + 1) << "the stop was not sent again once the radio was back";
  NotifyEquipmentState(RIL_EQSTATE_FULL);
  ASSERT_TRUE(host::window::WaitForIdle(MainWindow().Handle()));
  EXPECT_EQ(Count(kStopDebug), refused + 1) << "the stop answered is not sent again";
  EXPECT_EQ(Count(kStartDebug), 1u);
}

TEST_F(RadioPagesTest, TheGpsDataPageRunsATrackingSessionAndShowsTheFixes) {
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window page = OpenRow(u"GPS Data", u"GPS Data", true);
  ASSERT_TRUE(page);
  EXPECT_EQ(Count(kStartLocation), 1u);
  EXPECT_EQ(Count(kStartDownload), 1u);
  EXPECT_EQ(Count(kReadPosition), 1u);
  EXPECT_EQ(page[937].Text(), u"1");
  EXPECT_EQ(page[929].Selection(), 1) << "fix mode 2";

  // A count of 0 is refused before anything is sent.
  ASSERT_TRUE(page[937].Replace(u"0"));
  EXPECT_TRUE(page.Command(kCmdStart));
  auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Count number must be greater than 0.");
  EXPECT_EQ(boxes[0].caption, u"LBS Session");
  EXPECT_EQ(Count(kStartTracking), 0u);

  ASSERT_TRUE(page[937].Replace(u"3"));
  ASSERT_TRUE(page[933].Replace(u"5"));
  EXPECT_TRUE(page.Command(kCmdStart));
  auto started = RequestsOf(IOCTL_RIL_DEVSPECIFIC, kStartTracking);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(PayloadWords(started[0], 6), (std::vector<DWORD>{24, 2, 5, 0, 3, 0}));
  EXPECT_FALSE(page[937].Enabled()) << "the inputs wait for the session's end";
  EXPECT_FALSE(page.Command(kCmdStart)) << "a session runs: start is greyed";

  NotifyPosted(kNotifyPositionBegin, {});
  EXPECT_EQ(page[940].Text(), u"Active");
  // 67.5 degrees north, 67.5 degrees west.
  std::vector<BYTE> fix = riltest::Bytes().Dword(60).Dword(12582912).Dword(static_cast<DWORD>(-12582912)).Dword(0);
  fix.resize(60, 0);
  NotifyPosted(kNotifyPosition, fix);
  EXPECT_EQ(page[948].Text(), u"67\u00B0 30\" 00'");
  EXPECT_EQ(page[949].Text(), u"-67\u00B0 30\" 00'") << "a western fix keeps its sign";
  EXPECT_EQ(page[947].Text().rfind(u"January 0", 0), 0u) << riltest::Narrow(page[947].Text());
  NotifyPosted(kNotifyPositionEnd, riltest::Bytes().Dword(11));
  EXPECT_EQ(page[946].Text(), u"Ended: by the user");
  NotifyPosted(kNotifyPositionDone, {});
  EXPECT_EQ(page[940].Text(), u"Inactive");
  EXPECT_TRUE(page[937].Enabled());

  // Done ends the session (also when none runs) and the notifications.
  ASSERT_TRUE(page.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(page));
  auto ended = RequestsOf(IOCTL_RIL_DEVSPECIFIC, kEndTracking);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(PayloadWords(ended[0], 2), (std::vector<DWORD>{0, 0}));
  EXPECT_EQ(Count(kStopLocation), 1u);
  EXPECT_EQ(Count(kStopDownload), 1u);
}

TEST_F(RadioPagesTest, AStartTheEngineCallsRunningLeavesTheSessionActive) {
  // The answer's result code is the status code the page looks at.
  Answer(1063, {}, IOCTL_RIL_DEVSPECIFIC, kStartTracking);
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window page = OpenRow(u"GPS Data", u"GPS Data", true);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page.Command(kCmdStart));
  EXPECT_EQ(Count(kStartTracking), 1u);
  EXPECT_FALSE(page.Command(kCmdStart)) << "taken as running";
  EXPECT_TRUE(page.Command(kCmdStop));
  EXPECT_EQ(Count(kEndTracking), 1u);
  EXPECT_TRUE(page[937].Enabled());
}

TEST_F(RadioPagesTest, TheGpsSettingsPageChecksPortAndAddressAndResetsAfterASave) {
  // The position engine's parameters: 10.0.0.1:4911, options 3, 1, 2, 0, number 30, flag, fix mode 4.
  Answer(RIL_RESULT_OK,
         riltest::Bytes().Dword(36).Dword(0x0A000001).Dword(4911).Dword(3).Dword(1).Dword(2).Dword(0).Dword(30).Raw(
             "\x01\x07\x04\x00", 4),
         IOCTL_RIL_DEVSPECIFIC, kReadPaParam);
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window page = OpenRow(u"GPS Settings", u"GPS Settings", true);
  ASSERT_TRUE(page);
  EXPECT_EQ(page[956].Text(), u"10.0.0.1");
  EXPECT_EQ(page[991].Text(), u"4911");
  EXPECT_EQ(page[952].Selection(), 3);
  EXPECT_EQ(page[957].Selection(), 1);
  EXPECT_EQ(page[960].Selection(), 2);
  EXPECT_EQ(page[963].Selection(), 0);
  EXPECT_EQ(page[2007].Text(), u"30");
  EXPECT_TRUE(page[2009].Checked());
  EXPECT_EQ(page[929].Selection(), 3);

  struct Case {
    const char16_t* port;
    const char16_t* address;
    const char16_t* box;  // nullptr: saved
  };
  const Case cases[] = {
      {u"49a1", u"10.0.0.2", u"You have entered an invalid Port ID."},
      {u"", u"10.0.0.2", u"You have entered an invalid Port ID."},
      {u"4912", u"256.1.1.1", u"You have entered an invalid IP address."},
      {u"4912", u"10.0.1", u"You have entered an invalid IP address."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(riltest::Narrow(std::u16string(c.port) + u" " + c.address));
    host::window::ResetMessageBoxes();
    ASSERT_TRUE(page[991].Replace(c.port));
    ASSERT_TRUE(page[956].Replace(c.address));
    EXPECT_TRUE(page.Command(kCmdSave));
    const auto boxes = host::window::MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(c.box, 0), 0u);
    EXPECT_EQ(boxes[0].caption, u"Error");
  }
  EXPECT_EQ(Count(kSetPaParam), 0u);
  EXPECT_TRUE(EquipmentStatesAsked().empty()) << "a refused save is not followed by a reset";

  host::window::ResetMessageBoxes();
  ASSERT_TRUE(page[991].Replace(u"4912"));
  ASSERT_TRUE(page[956].Replace(u"10.0.0.2"));
  ASSERT_TRUE(page[2007].Replace(u"45"));
  ASSERT_TRUE(page[929].Pick(0));
  EXPECT_TRUE(page.Command(kCmdSave));
  EXPECT_TRUE(host::window::MessageBoxLog().empty());
  const auto saved = RequestsOf(IOCTL_RIL_DEVSPECIFIC, kSetPaParam);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(PayloadWords(saved[0], 8), (std::vector<DWORD>{36, 0x0A000002, 4912, 3, 1, 2, 0, 45}));
  ASSERT_GE(saved[0].input.size(), 8u + 36u);
  EXPECT_EQ(saved[0].input[8 + 32], 1) << "the flag";
  EXPECT_EQ(saved[0].input[8 + 33], 0) << "the reserved byte as commonkit's cache gave it (it keeps no byte 33)";
  EXPECT_EQ(saved[0].input[8 + 34], 1) << "fix mode 1";
  EXPECT_EQ(EquipmentStatesAsked(), (std::vector<DWORD>{RIL_EQSTATE_UNKNOWN})) << "the modem is reset";
  EXPECT_TRUE(page.Exists());

  // A save the modem refuses is told, as the System page tells its own, and
  // no reset follows.
  host::window::ResetMessageBoxes();
  Answer(RIL_RESULT_ERROR, riltest::Bytes().Dword(RIL_E_RADIOOFF), IOCTL_RIL_DEVSPECIFIC, kSetPaParam);
  EXPECT_TRUE(page.Command(kCmdSave));
  const auto refused = host::window::MessageBoxLog();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].text.rfind(u"The GPS settings were not saved: ", 0), 0u) << riltest::Narrow(refused[0].text);
  EXPECT_EQ(EquipmentStatesAsked().size(), 1u);
}

// A band list answer: entry 0 names the row in use, then {code, name} entries.
std::vector<BYTE> BandList(DWORD inUse, const std::vector<std::pair<DWORD, std::u16string>>& bands) {
  riltest::Bytes bytes;
  bytes.Dword(inUse).Zeros(512);
  for (const auto& [code, name] : bands) {
    bytes.Dword(code);
    std::vector<BYTE> field(512, 0);
    for (size_t i = 0; i < name.size() && i < 256; ++i) {
      field[2 * i] = static_cast<BYTE>(name[i]);
      field[2 * i + 1] = static_cast<BYTE>(name[i] >> 8);
    }
    bytes.Raw(field.data(), field.size());
  }
  return bytes;
}

TEST_F(RadioPagesTest, TheBandPageListsTheBandsAndSendsTheOnePicked) {
  SetCarrier(u"GSM");
  const std::u16string longName(300, u'x');
  Answer(RIL_RESULT_OK, BandList(1, {{0x10, u"GSM 850"}, {0x20, u"GSM 1900"}, {0x30, longName}}),
         IOCTL_RIL_DEVSPECIFIC, kBandList);
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window page = OpenRow(u"Band", u"GSM Band");
  ASSERT_TRUE(page);
  const HWND hList = reinterpret_cast<HWND>(GetWindowLongPtrW(page.Handle(), GWLP_USERDATA));
  ASSERT_NE(hList, nullptr);
  host::screen::Window bands(hList);
  const auto rows = bands.Items();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], u"GSM 850");
  EXPECT_EQ(rows[1], u"GSM 1900");
  EXPECT_EQ(rows[2], std::u16string(255, u'x')) << "at most 255 characters";
  EXPECT_EQ(bands.Selection(), 1) << "the band in use";
  EXPECT_FALSE(page[9000].Visible());

  ASSERT_TRUE(bands.Pick(0));
  EXPECT_TRUE(page.Command(kCmdSave));
  const auto sent = RequestsOf(IOCTL_RIL_DEVSPECIFIC, kSelectBand);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(WordAt(sent[0].input, 8), 0x10u);
}

TEST_F(RadioPagesTest, TheUmtsItemListShowsEveryLine) {
  SetCarrier(u"GSM");
  Answer(RIL_RESULT_OK, riltest::Bytes().Wide(u"Cell\r\nRadio\r\nCounters"), IOCTL_RIL_DEVSPECIFIC, kUmtsInfo);
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window page = OpenRow(u"3G", u"GSM 3G");
  ASSERT_TRUE(page);
  const HWND hList = reinterpret_cast<HWND>(GetWindowLongPtrW(page.Handle(), GWLP_USERDATA));
  ASSERT_NE(hList, nullptr);
  host::screen::Window items(hList);
  EXPECT_EQ(items.Items(), (std::vector<std::u16string>{u"Cell", u"Radio", u"Counters"}))
      << "the last line counts without a line break";
  const auto asked = RequestsOf(IOCTL_RIL_DEVSPECIFIC, kUmtsInfo);
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(WordAt(asked.back().input, 8), 0xFFFFFFFFu) << "the item list";
}

// The 3G item sub-page: opened on the selected row, it puts the item's number
// in its owner's title, shows the item's text and reads it again on its
// timer; Done returns to the 3G page.
TEST_F(RadioPagesTest, TheUmtsItemPageShowsTheSelectedItem) {
  constexpr UINT kCmdOpenItem = 316;
  SetCarrier(u"GSM");
  Answer(RIL_RESULT_OK, riltest::Bytes().Wide(u"Cell\r\nRadio\r\nCounters"), IOCTL_RIL_DEVSPECIFIC, kUmtsInfo);
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window page = OpenRow(u"3G", u"GSM 3G");
  ASSERT_TRUE(page);
  host::screen::Window items(reinterpret_cast<HWND>(GetWindowLongPtrW(page.Handle(), GWLP_USERDATA)));
  ASSERT_TRUE(items.Pick(1));
  Answer(RIL_RESULT_OK, riltest::Bytes().Wide(u"RSCP -80"), IOCTL_RIL_DEVSPECIFIC, kUmtsInfo);
  ASSERT_TRUE(page.Command(kCmdOpenItem));
  host::screen::Window item = Page(u"GSM");
  ASSERT_TRUE(item);
  EXPECT_EQ(page.Text(), u"GSM 3G item 1");
  EXPECT_EQ(item[9000].Text(), u"RSCP -80");
  EXPECT_EQ(WordAt(RequestsOf(IOCTL_RIL_DEVSPECIFIC, kUmtsInfo).back().input, 8), 1u) << "the item asked for";

  // Its timer reads the item again.
  const size_t asked = RequestsOf(IOCTL_RIL_DEVSPECIFIC, kUmtsInfo).size();
  Answer(RIL_RESULT_OK, riltest::Bytes().Wide(u"RSCP -75"), IOCTL_RIL_DEVSPECIFIC, kUmtsInfo);
  EXPECT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(10000));
  ASSERT_TRUE(host::window::WaitForIdle(item.Handle()));
  EXPECT_GT(RequestsOf(IOCTL_RIL_DEVSPECIFIC, kUmtsInfo).size(), asked);
  EXPECT_EQ(item[9000].Text(), u"RSCP -75");

  ASSERT_TRUE(item.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(item));
  EXPECT_TRUE(page.Exists()) << "back on the 3G page";
}

// The System page: the CAI revision the modem gives, the roaming list of the
// carrier, and a save in its order (CAI item, hybrid, system preference,
// roaming mode by the carrier's table, then the modem reset).
TEST_F(RadioPagesTest, TheSystemPageSavesInItsOrder) {
  constexpr DWORD kReadNv = 17;
  constexpr DWORD kWriteNv = 18;
  constexpr DWORD kSetSysPref = 23;
  constexpr DWORD kSetHybrid = 55;
  constexpr UINT kCmdSaveModes = 823;
  Answer(RIL_RESULT_OK, riltest::Bytes().Dword(5).Dword(4).Dword(3), IOCTL_RIL_DEVSPECIFIC, kReadNv);
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window page = OpenRow(u"System", u"System", true);
  ASSERT_TRUE(page);
  EXPECT_EQ(page[809].Items().size(), 7u) << "the seven CAI revisions";
  EXPECT_EQ(page[809].Selection(), 3);
  EXPECT_EQ(page[806].Items().size(), 3u);
  EXPECT_EQ(page[807].Items().size(), 2u);
  EXPECT_EQ(page[808].Items().size(), 2u) << "carrier index 0: two roaming entries";
  EXPECT_FALSE(page[812].Enabled());

  ASSERT_TRUE(page[809].Pick(5));
  ASSERT_TRUE(page[808].Pick(1));  // carrier index 0: entry 1 is roaming mode 16
  ASSERT_TRUE(page[806].Pick(0));
  ClearRequests();
  ASSERT_TRUE(page.Command(kCmdSaveModes));
  std::vector<std::string> order;
  for (const rilfake::Request& r : Requests()) {
    if (r.code == IOCTL_RIL_DEVSPECIFIC) {
      const DWORD cid = rilfake::CidOf(r.input);
      if (cid == kWriteNv) order.push_back("write CAI " + std::to_string(WordAt(r.input, 8)) + " = " +
                                           std::to_string(WordAt(r.input, 16)));
      if (cid == kSetHybrid) order.push_back("hybrid");
      if (cid == kSetSysPref) order.push_back("system preference");
    } else if (r.code == IOCTL_RIL_SETROAMINGMODE) {
      order.push_back("roaming " + std::to_string(WordAt(r.input, 0)));
    } else if (r.code == IOCTL_RIL_SETEQUIPMENTSTATE) {
      order.push_back("equipment " + std::to_string(WordAt(r.input, 0)));
    }
  }
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front().rfind("write CAI 5", 0), 0u) << order.front();
  const std::vector<std::string> rest(order.begin() + 1, order.end());
  ASSERT_EQ(rest.size(), 4u) << ::testing::PrintToString(order);
  EXPECT_EQ(rest[0], "hybrid");
  EXPECT_EQ(rest[1], "system preference");
  EXPECT_EQ(rest[2], "roaming 16");
  EXPECT_EQ(rest[3].rfind("equipment", 0), 0u);
}

// The EV-DO page: its fourteen rows, the HDR notifications it holds on while
// open, its one-second refresh, and its end when another window comes to the
// front (the notifications off as on Done).
TEST_F(RadioPagesTest, TheEvdoPageHoldsTheHdrNotificationsAndClosesWhenItLosesTheFront) {
  constexpr DWORD kEnableHdr = 60;
  constexpr DWORD kDisableHdr = 61;
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window evdo = OpenRow(u"EVDO", u"EV-DO");
  ASSERT_TRUE(evdo);
  EXPECT_EQ(Count(kEnableHdr), 1u);
  EXPECT_EQ(Count(kDisableHdr), 0u);
  const auto labels = evdo[754].Items();
  ASSERT_EQ(labels.size(), 14u);
  EXPECT_EQ(evdo[754].Selection(), 0);
  // A second of the handset's clock: the refresh reads the engineering values;
  // the row without a source shows 0.
  EXPECT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000));
  ASSERT_TRUE(host::window::WaitForIdle(evdo.Handle()));
  EXPECT_EQ(evdo[754].Items(1)[4], u"0") << evdo.Dump();

  // Another window comes to the front: the page ends.
  ASSERT_TRUE(host::window::RunAsUser(evdo.Handle(), [hwnd = evdo.Handle()] {
    SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
  }));
  ASSERT_TRUE(host::screen::WaitUntilGone(evdo));
  // Off on the way out, and again as the window goes (the collector read values).
  EXPECT_EQ(Count(kDisableHdr), 2u);
  EXPECT_EQ(Count(kEnableHdr), 1u);
  EXPECT_TRUE(Running()) << "the program stays with its list";

  // Done also turns the notifications off.
  host::screen::Window again = OpenRow(u"EVDO", u"EV-DO");
  ASSERT_TRUE(again);
  const size_t disabled = Count(kDisableHdr);
  ASSERT_TRUE(again.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(again));
  EXPECT_EQ(Count(kDisableHdr), disabled + 2);
}

// The Advanced page: the modem's values, "N/A" for 0xFFFF, and the switch
// that ends with a modem reset.
TEST_F(RadioPagesTest, TheAdvancedPageShowsNaForMissingValuesAndResetsAfterTheSwitch) {
  constexpr DWORD kAdvancedMenu = 82;
  // f0..f7: 4, 0xFFFF, 1, 0, 0xFFFF, 7, 0xFFFF, 0.
  Answer(RIL_RESULT_OK,
         riltest::Bytes().Word(4).Word(0xFFFF).Word(1).Word(0).Word(0xFFFF).Word(7).Word(0xFFFF).Word(0),
         IOCTL_RIL_DEVSPECIFIC, kAdvancedMenu);
  ASSERT_TRUE(Start(u"##MAPLE"));
  host::screen::Window main = MainWindow();
  ASSERT_TRUE(host::screen::WaitFor([&] { return main[kList].Items().size() > 8; }));
  const auto items = main[kList].Items();
  const auto row = std::find(items.begin(), items.end(), u"Advanced");
  ASSERT_NE(row, items.end());
  ASSERT_TRUE(main[kList].Open(static_cast<int>(row - items.begin())));
  EnterSpc(u"000000");
  host::screen::Window page;
  ASSERT_TRUE(host::screen::WaitFor([&] {
    page = host::screen::Find(u"HandsetKit", u"#32770");
    return static_cast<bool>(page);
  }));
  struct Shown {
    int control;
    const char16_t* text;
  };
  const Shown shown[] = {{2015, u"N/A"}, {2017, u"On"}, {2019, u"Off"}, {2021, u"N/A"},
                         {2023, u"7"},   {2025, u"N/A"}, {2027, u"4"}};
  for (const Shown& s : shown) {
    SCOPED_TRACE(s.control);
    EXPECT_EQ(page[s.control].Text(), s.text);
  }
  EXPECT_EQ(page[9008].Items(), (std::vector<std::u16string>{u"Unknow", u"ON", u"OFF"}));

  // The switch: then a modem reset (equipment state 0 in the program's
  // numbering), after a one-second pause.
  const size_t asked = EquipmentStatesAsked().size();
  ASSERT_TRUE(page[9008].Pick(u"ON"));
  ASSERT_TRUE(ThroughWait([&] { return page.Command(771); }, 1000));
  const auto states = EquipmentStatesAsked();
  ASSERT_EQ(states.size(), asked + 1);
  EXPECT_TRUE(page.Exists());
  ASSERT_TRUE(page.Command(kCmdDone));
}

}  // namespace
}  // namespace hktest
