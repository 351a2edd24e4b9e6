// End to end: the diagnostics, test-call and data-profile pages of
// handsetkit on the handset, over the real commonkit, RIL proxy, radio
// driver, bridge and the simulated CDMA module. The meter shows the module's
// byte counters during a data call; the loopback page's dial reaches the
// driver while the user's voice call stays up; a Mobile-IP profile edited on
// the page reaches the module with its untouched secret kept; the
// configuration and version pages show the module's texts.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "arbitrator.h"
#include "commonkit.h"
#include "e2e_handset.h"
#include "host/clock.h"
#include "host/orloapi.h"
#include "host/orloapi_tools.h"
#include "host/process.h"
#include "host/screen.h"
#include "host/window.h"
#include "host/testing.h"
#include "kw_ril_control.h"
#include "module_restart.h"
#include "proxy_session.h"
#include "windows.h"

namespace {

namespace orlo = host::orloapi;

constexpr int kList = 57666;
constexpr UINT kCmdDone = 701;
constexpr UINT kCmdExit = 303;
constexpr UINT kCmdDial = 802;
constexpr UINT kCmdHangUp = 1140;
constexpr UINT kCmdSaveProfile = 823;
// The profile page's hex toggle, NAI and shared secrets.
constexpr int kHexBox = 924;
constexpr int kNai = 865;
constexpr int kHaSecret = 872;
constexpr int kAaaSecret = 864;
// What the profile page says when an SPI field holds no SPI the module can hold.
constexpr char16_t kSpiRefused[] =
    u"An SPI must be a number from 0 to 4294967294 (4294967295 marks an SPI that is not set). Nothing was saved.";

// The handset with its dial-up data port (COM7:).
const char kDataPort[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\CDMAData]\n"
    "\"Prefix\"=\"COM\"\n"
    "\"Index\"=dword:7\n"
    "\"BaudRate\"=dword:1c200\n";

using VekPstGetDsMipGenUserFn = DWORD (*)(WORD, WORD, WCHAR*, WORD*, DWORD*, WORD*, DWORD*, WORD*, DWORD*, DWORD*,
                                          DWORD*);

class DiagE2ETest : public e2e::HandsetTest {
 protected:
  void Boot(const char16_t* carrier) {
    host::process::Reset();
    host::window::ResetMessageBoxes();
    commonkit::rilcontrol::ResetClients();
    const std::string suffix(carrier, carrier + std::char_traits<char16_t>::length(carrier));
    LoadHandset(e2e::CdmaHandset("[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n\"CarrierSuffix\"=\"" + suffix +
                                 "\"\n" + kDataPort));
  }
  // The session up, and the driver serving the programs' requests (its
  // bring-up can end after the radio reports on).
  void StartServing() {
    StartSession();
    RilApiStatus status{};
    MODEMVERSIONINFO version{};
    EXPECT_TRUE(host::screen::WaitFor([&] { return GetVersionInfo(&version, &status) != FALSE; }, 60000))
        << "the driver does not serve: " << status.code;
  }
  void TearDown() override {
    if (m_program.hProcess != nullptr) {
      PostThreadMessageW(m_program.dwThreadId, WM_QUIT, 0, 0);
      EXPECT_EQ(WaitForSingleObject(m_program.hProcess, 600000), WAIT_OBJECT_0);
      CloseHandle(m_program.hProcess);
      CloseHandle(m_program.hThread);
    }
    host::window::ResetMessageBoxes();
    // The test's own commonkit session ends with this handset.
    commonkit::rilcontrol::ResetClients();
    HandsetTest::TearDown();
  }

  // Starts handsetkit with ##MAPLE and waits for the rows of its list.
  void StartList(size_t rows) {
    std::u16string line = u"##MAPLE";
    EXPECT_TRUE(CreateProcessW(u"handsetkit.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &m_program));
    m_main = host::screen::WaitForWindow(u"HandsetKit");
    EXPECT_TRUE(host::screen::WaitFor([&] { return m_main[kList].Items().size() >= rows; }));
  }
  // Starts handsetkit with ##MAPLE and opens a row of its list.
  host::screen::Window OpenRow(size_t row, std::u16string_view title, bool spc = false) {
    StartList(row + 1);
    return OpenListRow(row, title, spc);
  }
  // Opens a row of the list handsetkit shows.
  host::screen::Window OpenListRow(size_t row, std::u16string_view title, bool spc = false) {
    EXPECT_TRUE(m_main[kList].Open(static_cast<int>(row)));
    if (spc) {
      host::screen::Window gate = host::screen::WaitForWindow(u"Service Programming Code");
      EXPECT_TRUE(gate[1036].Replace(u"000000"));
      EXPECT_TRUE(gate.Command(kCmdDone));
    }
    return host::screen::WaitForWindow(title);
  }

  // The packet-data profile page, on a module whose Mobile IP profiles are
  // `profiles`, opened with the service programming code.
  host::screen::Window OpenProfilePage(const orlo::Provisioning& profiles) {
    orlo::SetProvisioning(profiles);
    StartServing();
    return OpenRow(7, u"Packet Data Profile", true);
  }
  // A profile save ends with a reset of the module, which restarts it: it
  // leaves, comes back, and the driver brings its session up again.
  void SaveAndWaitForTheModuleBack(const host::screen::Window& page) {
    const size_t from = m_session.Count();
    ASSERT_TRUE(page.Command(kCmdSaveProfile));
    orlo::WaitIdle();
    hktest::WaitForTheModuleBack(m_session, from);
  }
  // A save the page refuses before anything reaches the module, and the one
  // message it says why with.
  static std::u16string RefusedSaveMessage(const host::screen::Window& page) {
    host::window::ResetMessageBoxes();
    EXPECT_TRUE(page.Command(kCmdSaveProfile));
    const auto boxes = host::window::MessageBoxLog();
    if (boxes.size() == 1) return boxes[0].text;
    return boxes.empty() ? u"(no box)" : u"(boxes)";
  }
  // A save, and the one message it ends with.
  std::u16string SaveMessage(const host::screen::Window& page) {
    host::window::ResetMessageBoxes();
    SaveAndWaitForTheModuleBack(page);
    const auto boxes = host::window::MessageBoxLog();
    if (boxes.size() == 1) return boxes[0].text;
    return boxes.empty() ? u"(no box)" : u"(boxes)";
  }
  // A save as the user makes it, and the one message it ends with: at once
  // when the page refuses it (nothing reaches the module), or once the
  // module is back from the restart a save that reached it ends with.
  struct SaveOutcome {
    bool sent = false;  // the module was sent the profile
    std::u16string told;
  };
  SaveOutcome SaveOrRefusal(const host::screen::Window& page) {
    host::window::ResetMessageBoxes();
    orlo::ClearCalls();
    const size_t from = m_session.Count();
    EXPECT_TRUE(page.Command(kCmdSaveProfile));
    SaveOutcome outcome;
    outcome.sent = !orlo::CallsTo("SetMobileIPProfile").empty();
    if (outcome.sent) {
      orlo::WaitIdle();
      hktest::WaitForTheModuleBack(m_session, from);
    }
    const auto boxes = host::window::MessageBoxLog();
    outcome.told = boxes.size() == 1 ? boxes[0].text : boxes.empty() ? u"(no box)" : u"(boxes)";
    return outcome;
  }
  // Leaves the page and the program through their menus.
  void Leave(const host::screen::Window& page) {
    ASSERT_TRUE(page.Command(kCmdDone));
    ASSERT_TRUE(host::screen::WaitUntilGone(page));
    ASSERT_TRUE(m_main.Command(kCmdExit));
    EXPECT_EQ(WaitForSingleObject(m_program.hProcess, 600000), WAIT_OBJECT_0);
    CloseHandle(m_program.hProcess);
    CloseHandle(m_program.hThread);
    m_program = PROCESS_INFORMATION{};
  }

  hktest::FakeArbitrator m_arbitrator{hktest::FakeArbitrator::Answer::Grant};
  PROCESS_INFORMATION m_program = {};
  host::screen::Window m_main;
};

TEST_F(DiagE2ETest, TheMeterShowsTheModulesByteCountersDuringADataCall) {
  Boot(u"KW");
  ASSERT_TRUE(orlo::AttachDataPort(u"COM7:"));
  // 12500 bytes a second received (100 kbit/s), 1250 sent (10 kbit/s).
  orlo::ConnectionRates rates;
  rates.rx = 12500;
  rates.tx = 1250;
  orlo::SetConnectionRates(rates);
  StartServing();
  ASSERT_EQ(
      AskShortOfItsTimeOut(APIID_DIAL, [this] { return RIL_Dial(m_ril, "#777", RIL_CALLTYPE_DATA, RIL_DIALOPT_NONE); })
          .code,
      RIL_RESULT_OK);
  const HANDLE ppp = CreateFileW(u"COM7:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(ppp, INVALID_HANDLE_VALUE);

  // The module reports the packet session connected: its duration counts.
  orlo::SetPacketSessionState(2, 0);
  // The meter takes the bytes between two polls, 999 ms apart, for a second's:
  // the module tells a session one second older at each poll (0 s, 1 s, ...),
  // so that each poll's bytes are a second's however late a busy machine
  // wakes the poller.
  constexpr ULONGLONG kSeconds = 100;
  for (ULONGLONG second = 0; second < kSeconds; ++second) {
    ASSERT_TRUE(orlo::ForceNext("GetSessionDuration", orlo::kStatusOk, {orlo::Out(0, second * 1000)}));
  }
  StartList(14);
  {
    // The handset's clock moves by hand from here.
    host::testing::ManualClock clock;
    auto polls = [] { return orlo::CallsTo("GetSessionDuration").size(); };
    const size_t before = polls();
    host::screen::Window page = OpenListRow(13, u"Bandwidth Meter");
    ASSERT_TRUE(page);
    // The meter's creator registers no window class.
    WNDCLASSW meterClass = {};
    EXPECT_FALSE(GetClassInfoW(nullptr, u"BWMeterDlgClass", &meterClass));
    // The meter measures in the data call: its first poll reads 0 bytes, each
    // one after it a second's more, the third two seconds' (25000 bytes
    // received, 2500 sent). Until the module has heard the third, the clock
    // moves on 999 ms whenever a thread pauses that long (the poller, between
    // two polls), at most three times without a poll between: a poll's
    // request gives up only after 8000 ms. The pause found must be the one
    // before a poll still to come: when the module has heard another poll
    // since the count was read, the pause is the one after it.
    size_t polled = 0;
    int advances = 0;
    ASSERT_TRUE(host::screen::WaitFor([&] {
      const size_t heard = polls() - before;
      if (heard >= 3) return true;
      if (heard != polled) {
        polled = heard;
        advances = 0;
      }
      if (advances < 3 && host::clock::WaitForDeadline(host::clock::NowMs() + 999, 0) && polls() - before == heard) {
        host::clock::Advance(999);
        ++advances;
      }
      return false;
    })) << polls() - before << " polls";
    ASSERT_TRUE(host::screen::WaitFor([&] { return page[990].Text() == u"25000" && page[989].Text() == u"2500"; }))
        << page.Dump();
    // The rest of the poll's texts are on show once the page's thread is back
    // in its loop (a read from here may meet the middle of the update).
    ASSERT_TRUE(host::window::WaitForIdle(page.Handle()));
    // Each interval carried a second's bytes: 100 kbit/s received, 10 sent.
    EXPECT_EQ(page[982].Text(), u"100");
    EXPECT_EQ(page[981].Text(), u"10");
    EXPECT_EQ(page[983].Text(), u"100K");
    EXPECT_EQ(page[992].Text(), u"10K");
    Leave(page);
  }
  host::clock::SetScaled(10);  // the fixture's clock again
  orlo::ClearForced();         // and the module's durations from its model
  CloseHandle(ppp);
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
}

TEST_F(DiagE2ETest, TheLoopbackDialReachesTheDriverAndTheVoiceCallStaysUp) {
  Boot(u"KW");
  StartServing();
  // The user's voice call.
  size_t at = m_session.Count();
  ASSERT_EQ(AskShortOfItsTimeOut(APIID_DIAL,
                                 [this] { return RIL_Dial(m_ril, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); })
                .code,
            RIL_RESULT_OK);
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_CONNECT, &at)) << "no connect";
  ASSERT_EQ(orlo::ActiveCalls().size(), 1u);

  host::screen::Window page = OpenRow(3, u"Loopback");
  ASSERT_TRUE(page);
  ASSERT_TRUE(page[801].Replace(u"0123"));
  ASSERT_TRUE(page[803].Pick(u"SO 32776"));
  ASSERT_TRUE(page.Command(kCmdDial));
  // The driver takes the extended dial and places no call of it.
  EXPECT_EQ(page[1096].Text(), u"Dial failed");
  ASSERT_TRUE(page.Command(kCmdHangUp));
  ASSERT_EQ(orlo::ActiveCalls().size(), 1u) << "the voice call is still up";
  EXPECT_EQ(orlo::ActiveCalls()[0].number, "5551234");
  Leave(page);
  ASSERT_EQ(orlo::ActiveCalls().size(), 1u);
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
}

TEST_F(DiagE2ETest, AnEditedMobileIpProfileReachesTheModuleWithItsUntouchedSecretKept) {
  Boot(u"KW");
  orlo::Provisioning provisioning = orlo::ProvisioningState();
  provisioning.activeMobileIPProfile = 1;
  for (size_t i = 0; i < orlo::kMobileIPProfiles; ++i) {
    provisioning.profiles[i].nai = "p" + std::to_string(i) + "@carrier";
    provisioning.profiles[i].mnHaSecret = "haSecret" + std::to_string(i);
    provisioning.profiles[i].mnAaaSecret = "aaaSecret" + std::to_string(i);
    provisioning.profiles[i].homeAddress = 0x0A000001 + static_cast<ULONG>(i);
  }
  host::screen::Window page = OpenProfilePage(provisioning);
  ASSERT_TRUE(page);
  EXPECT_EQ(page[892].Text(), u"1");
  EXPECT_EQ(page[865].Text(), u"p1@carrier");
  EXPECT_EQ(page[880].Text(), u"10.0.0.2") << "address C: the home address";
  EXPECT_EQ(page[872].Text(), u"****************");

  ASSERT_TRUE(page[868].Pick(u"2"));
  EXPECT_EQ(page[865].Text(), u"p2@carrier");
  ASSERT_TRUE(page[865].Replace(u"edited@carrier"));
  ASSERT_TRUE(page[880].Replace(u"192.168.1.20"));
  ASSERT_TRUE(page[878].Replace(u"yes"));
  ASSERT_TRUE(page[872].Replace(u"newHaKey"));
  SaveAndWaitForTheModuleBack(page);

  // Read back through the driver's bridge (the handset's process is the driver's).
  HMODULE bridge = LoadLibraryW(u"modembridge.dll");
  ASSERT_NE(bridge, nullptr);
  auto getProfile = reinterpret_cast<VekPstGetDsMipGenUserFn>(GetProcAddressW(bridge, u"VekPstGetDsMipGenUser"));
  ASSERT_NE(getProfile, nullptr);
  WCHAR nai[80] = {};
  WORD haSet = 0, aaaSet = 0, reverse = 0;
  DWORD haSpi = 0, aaaSpi = 0, home = 0, primary = 0, secondary = 0;
  DWORD rc = 17;  // the bridge's "not connected"
  EXPECT_TRUE(host::screen::WaitFor([&] {
    rc = getProfile(2, 80, nai, &haSet, &haSpi, &aaaSet, &aaaSpi, &reverse, &home, &primary, &secondary);
    return rc == 0;
  }, 60000));
  EXPECT_EQ(rc, 0u);
  EXPECT_EQ(std::u16string(nai), u"edited@carrier");
  EXPECT_EQ(home, 0xC0A80114u);
  EXPECT_EQ(reverse, 1u);
  FreeLibrary(bridge);
  // The secrets are write-only: the module's record shows the new HA secret
  // and the AAA secret it had.
  const orlo::Provisioning after = orlo::ProvisioningState();
  EXPECT_EQ(after.profiles[2].mnHaSecret, "newHaKey");
  EXPECT_EQ(after.profiles[2].mnAaaSecret, "aaaSecret2");
  EXPECT_EQ(after.profiles[1].nai, "p1@carrier");
  // The saved profile became the active one and is shown.
  EXPECT_EQ(after.activeMobileIPProfile, 2);
  EXPECT_EQ(page[892].Text(), u"2");
  Leave(page);
}

// Whether a label and a field sit on one row of the page.
bool OnOneRow(const host::screen::Window& label, const host::screen::Window& field) {
  RECT a = {}, b = {};
  if (!label || !field || !GetWindowRect(label.Handle(), &a) || !GetWindowRect(field.Handle(), &b)) return false;
  return a.top < b.bottom && b.top < a.bottom;
}

// Six profiles whose every field differs; SPIs 0, 2^31, 3000000000 and not set.
orlo::Provisioning DistinctProfiles() {
  orlo::Provisioning provisioning = orlo::ProvisioningState();
  provisioning.activeMobileIPProfile = 1;
  const ULONG spis[][2] = {{0, 0x80000000}, {3000000000u, orlo::kSpiNotSet}, {orlo::kSpiNotSet, 3000000000u},
                           {7, 8}, {9, 10}, {11, 12}};
  for (size_t i = 0; i < orlo::kMobileIPProfiles; ++i) {
    orlo::MobileIPProfile& p = provisioning.profiles[i];
    p.nai = "p" + std::to_string(i) + "@carrier";
    p.mnHaSecret = "haSecret" + std::to_string(i);
    p.mnAaaSecret = "aaaSecret" + std::to_string(i);
    p.homeAddress = 0x0A000001 + static_cast<ULONG>(i);
    p.primaryHomeAgent = 0x0A010001 + static_cast<ULONG>(i);
    p.secondaryHomeAgent = 0x0A020001 + static_cast<ULONG>(i);
    p.reverseTunneling = static_cast<BYTE>(i % 2);
    p.mnHaSpi = spis[i][0];
    p.mnAaaSpi = spis[i][1];
  }
  return provisioning;
}

void ExpectSameProfile(const orlo::MobileIPProfile& a, const orlo::MobileIPProfile& b) {
  EXPECT_EQ(a.nai, b.nai);
  EXPECT_EQ(a.homeAddress, b.homeAddress);
  EXPECT_EQ(a.primaryHomeAgent, b.primaryHomeAgent);
  EXPECT_EQ(a.secondaryHomeAgent, b.secondaryHomeAgent);
  EXPECT_EQ(a.reverseTunneling, b.reverseTunneling);
  EXPECT_EQ(a.mnHaSpi, b.mnHaSpi);
  EXPECT_EQ(a.mnAaaSpi, b.mnAaaSpi);
  EXPECT_EQ(a.mnHaSecret, b.mnHaSecret);
  EXPECT_EQ(a.mnAaaSecret, b.mnAaaSecret);
}

// Each field of the profile page is where its label says, holds the
// module's value (SPIs as unsigned 32-bit numbers), and a save of an
// untouched profile leaves the module's record as it was, an SPI that was
// not set included; an edited field reaches the module's field of its label.
TEST_F(DiagE2ETest, TheProfileFieldsAreWhereTheirLabelsSayAndAnUntouchedSaveKeepsTheRecord) {
  Boot(u"KW");
  const orlo::Provisioning before = DistinctProfiles();
  host::screen::Window page = OpenProfilePage(before);
  ASSERT_TRUE(page);
  const std::pair<const char16_t*, int> labels[] = {{u"MN-HA SPI:", 876},  {u"MN-AAA SPI:", 875},
                                                     {u"Home address:", 880}, {u"Primary HA:", 882},
                                                     {u"Secondary HA:", 884}, {u"Reverse tunnel:", 878}};
  for (const auto& [label, field] : labels) {
    SCOPED_TRACE(std::string(label, label + std::char_traits<char16_t>::length(label)));
    EXPECT_TRUE(OnOneRow(page.WithText(label), page[field])) << page.Dump();
  }

  struct Shown {
    const char16_t* index;
    const char16_t* haSpi;
    const char16_t* aaaSpi;
    const char16_t* home;
    const char16_t* primary;
    const char16_t* secondary;
  };
  const Shown shown[] = {
      {u"0", u"0", u"2147483648", u"10.0.0.1", u"10.1.0.1", u"10.2.0.1"},
      {u"1", u"3000000000", u"0", u"10.0.0.2", u"10.1.0.2", u"10.2.0.2"},  // not set: "0"
      {u"2", u"0", u"3000000000", u"10.0.0.3", u"10.1.0.3", u"10.2.0.3"},
  };
  for (const Shown& s : shown) {
    SCOPED_TRACE(std::string(s.index, s.index + 1));
    ASSERT_TRUE(page[868].Pick(s.index));
    EXPECT_EQ(page[876].Text(), s.haSpi);
    EXPECT_EQ(page[875].Text(), s.aaaSpi);
    EXPECT_EQ(page[880].Text(), s.home);
    EXPECT_EQ(page[882].Text(), s.primary);
    EXPECT_EQ(page[884].Text(), s.secondary);
  }
  // An untouched save (an SPI of 3000000000 and one not set) leaves every
  // record as it was. The save ends with a restart of the module.
  ASSERT_TRUE(page[868].Pick(u"1"));
  SaveAndWaitForTheModuleBack(page);
  const orlo::Provisioning after = orlo::ProvisioningState();
  for (size_t i = 0; i < orlo::kMobileIPProfiles; ++i) {
    SCOPED_TRACE(i);
    ExpectSameProfile(after.profiles[i], before.profiles[i]);
  }

  // An SPI that is no unsigned 32-bit number is not sent.
  ASSERT_TRUE(page[876].Replace(u"4294967296"));
  ASSERT_TRUE(page[880].Replace(u"10.7.7.7"));
  EXPECT_EQ(RefusedSaveMessage(page), kSpiRefused);
  ExpectSameProfile(orlo::ProvisioningState().profiles[1], before.profiles[1]);
  Leave(page);
}

// Edited fields reach the module's fields their labels name, SPIs as
// unsigned 32-bit numbers.
TEST_F(DiagE2ETest, EditedProfileFieldsReachTheModuleFieldsTheirLabelsName) {
  Boot(u"KW");
  const orlo::Provisioning before = DistinctProfiles();
  host::screen::Window page = OpenProfilePage(before);
  ASSERT_TRUE(page);
  ASSERT_TRUE(page[868].Pick(u"0"));
  ASSERT_TRUE(page[876].Replace(u"4000000000"));
  ASSERT_TRUE(page[875].Replace(u"2147483649"));
  ASSERT_TRUE(page[880].Replace(u"10.9.9.9"));
  ASSERT_TRUE(page[882].Replace(u"10.8.8.8"));
  ASSERT_TRUE(page[884].Replace(u"192.168.7.9"));
  SaveAndWaitForTheModuleBack(page);
  orlo::MobileIPProfile expected = before.profiles[0];
  expected.mnHaSpi = 4000000000u;
  expected.mnAaaSpi = 2147483649u;
  expected.homeAddress = 0x0A090909;
  expected.primaryHomeAgent = 0x0A080808;
  expected.secondaryHomeAgent = 0xC0A80709;
  ExpectSameProfile(orlo::ProvisioningState().profiles[0], expected);
  Leave(page);
}

// A profile the module cannot read shows no values of its own and cannot be
// saved over; the module's profile stays as it was.
TEST_F(DiagE2ETest, AProfileTheModuleCannotReadCannotBeSavedOver) {
  Boot(u"KW");
  orlo::Provisioning before = DistinctProfiles();
  before.profiles[2].readable = false;
  host::screen::Window page = OpenProfilePage(before);
  ASSERT_TRUE(page);
  host::window::ResetMessageBoxes();
  ASSERT_TRUE(page[868].Pick(u"2"));
  const auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind(u"Profile 2 could not be read: ", 0), 0u) << std::string(boxes[0].text.begin(),
                                                                                          boxes[0].text.end());
  EXPECT_FALSE(page.Command(kCmdSaveProfile)) << "Save is greyed";
  ExpectSameProfile(orlo::ProvisioningState().profiles[2], before.profiles[2]);
  EXPECT_EQ(orlo::ProvisioningState().activeMobileIPProfile, 1);

  // A profile that reads makes Save available again.
  ASSERT_TRUE(page[868].Pick(u"3"));
  EXPECT_EQ(page[865].Text(), u"p3@carrier");
  ASSERT_TRUE(page[865].Replace(u"edited3@carrier"));
  EXPECT_TRUE(page.Command(kCmdSaveProfile));
  EXPECT_EQ(orlo::ProvisioningState().profiles[3].nai, "edited3@carrier");
  Leave(page);
}

// Three saves in one run, each after the module's restart that the one
// before ended with: each reaches the module, makes its profile the active
// one and says so, and the page shows what the module holds.
TEST_F(DiagE2ETest, EverySaveOfOneRunReachesTheModuleAfterItsRestart) {
  Boot(u"KW");
  host::screen::Window page = OpenProfilePage(DistinctProfiles());
  ASSERT_TRUE(page);
  const struct {
    const char16_t* index;
    BYTE profile;
    const char16_t* nai;
    const char16_t* haSecret;
  } saves[] = {
      {u"2", 2, u"first@carrier", u"newHaKey1"},
      {u"3", 3, u"second@carrier", nullptr},
      {u"3", 3, u"third@carrier", u"newHaKey3"},
  };
  for (const auto& save : saves) {
    SCOPED_TRACE(std::string(save.nai, save.nai + std::char_traits<char16_t>::length(save.nai)));
    ASSERT_TRUE(page[868].Pick(save.index));
    ASSERT_TRUE(page[865].Replace(save.nai));
    if (save.haSecret != nullptr) {
      ASSERT_TRUE(page[872].Replace(save.haSecret));
    }
    EXPECT_EQ(SaveMessage(page), u"Profile " + std::u16string(save.index) + u" was saved.");
    const orlo::Provisioning held = orlo::ProvisioningState();
    const std::u16string nai = save.nai;
    EXPECT_EQ(held.profiles[save.profile].nai, std::string(nai.begin(), nai.end()));
    if (save.haSecret != nullptr) {
      const std::u16string secret = save.haSecret;
      EXPECT_EQ(held.profiles[save.profile].mnHaSecret, std::string(secret.begin(), secret.end()));
    }
    EXPECT_EQ(held.activeMobileIPProfile, save.profile);
    EXPECT_EQ(page[892].Text(), save.index);
    EXPECT_EQ(page[865].Text(), save.nai);
    EXPECT_EQ(page[872].Text(), u"****************");
  }
  EXPECT_EQ(orlo::ProvisioningState().profiles[2].mnHaSecret, "newHaKey1");
  EXPECT_EQ(orlo::ProvisioningState().profiles[3].mnAaaSecret, "aaaSecret3");
  Leave(page);
}

// A NAI of 72 characters, the most the driver writes, is shown as the module
// holds it, and one typed is saved and read back whole.
TEST_F(DiagE2ETest, ANaiOf72CharactersIsShownSavedAndReadBackWhole) {
  Boot(u"KW");
  // NAIs whose every character tells its place: a cut or a lost character shows.
  auto nai72 = [](char first) {
    std::string nai = "@carrier.example";
    while (nai.size() < 72) nai.insert(nai.begin(), static_cast<char>(first + nai.size() % 26));
    return nai;
  };
  const std::string held = nai72('a');
  const std::string typed = nai72('A');
  ASSERT_EQ(held.size(), 72u);
  orlo::Provisioning before = DistinctProfiles();
  before.profiles[1].nai = held;  // the active profile, shown at the opening
  host::window::ResetMessageBoxes();
  host::screen::Window page = OpenProfilePage(before);
  ASSERT_TRUE(page);
  // The messages shown since the last reset, one after another.
  auto told = [] {
    std::u16string texts;
    for (const auto& box : host::window::MessageBoxLog()) texts += box.text + u"\n";
    return texts;
  };
  EXPECT_EQ(told(), u"") << "the active profile reads";
  EXPECT_EQ(page[865].Text(), std::u16string(held.begin(), held.end()));

  ASSERT_TRUE(page[868].Pick(u"2"));
  ASSERT_TRUE(page[865].Replace(std::u16string(typed.begin(), typed.end())));
  EXPECT_EQ(SaveMessage(page), u"Profile 2 was saved.");
  EXPECT_EQ(orlo::ProvisioningState().profiles[2].nai, typed);
  EXPECT_EQ(orlo::ProvisioningState().activeMobileIPProfile, 2);
  // What the page shows after the save is what it read back from the module.
  EXPECT_EQ(page[892].Text(), u"2");
  EXPECT_EQ(page[865].Text(), std::u16string(typed.begin(), typed.end()));
  // Read again by choosing it once more.
  ASSERT_TRUE(page[868].Pick(u"1"));
  EXPECT_EQ(page[865].Text(), std::u16string(held.begin(), held.end()));
  host::window::ResetMessageBoxes();
  ASSERT_TRUE(page[868].Pick(u"2"));
  EXPECT_EQ(told(), u"");
  EXPECT_EQ(page[865].Text(), std::u16string(typed.begin(), typed.end()));
  Leave(page);
}

// A save whose shared secrets were not touched sends none: the module keeps
// them, and the rest of the save goes on: the chosen profile becomes active.
TEST_F(DiagE2ETest, ASaveWithUntouchedSecretsMakesTheChosenProfileActive) {
  Boot(u"KW");
  const orlo::Provisioning before = DistinctProfiles();
  host::screen::Window page = OpenProfilePage(before);
  ASSERT_TRUE(page);
  EXPECT_EQ(page[892].Text(), u"1");
  ASSERT_TRUE(page[868].Pick(u"4"));
  ASSERT_TRUE(page[880].Replace(u"10.4.4.4"));
  EXPECT_EQ(SaveMessage(page), u"Profile 4 was saved.");
  const orlo::Provisioning after = orlo::ProvisioningState();
  EXPECT_EQ(after.activeMobileIPProfile, 4);
  orlo::MobileIPProfile expected = before.profiles[4];
  expected.homeAddress = 0x0A040404;
  ExpectSameProfile(after.profiles[4], expected);
  EXPECT_EQ(page[892].Text(), u"4");
  EXPECT_EQ(page[880].Text(), u"10.4.4.4");
  Leave(page);
}

// An SPI is taken as typed: "0" typed over an SPI that is not set (shown as
// "0") sets it to 0; 4294967295, the module's "not set", is refused with a
// message and nothing is sent.
TEST_F(DiagE2ETest, ATypedSpiIsKeptAsTypedAndTheNotSetMarkerIsRefused) {
  Boot(u"KW");
  const orlo::Provisioning before = DistinctProfiles();
  host::screen::Window page = OpenProfilePage(before);
  ASSERT_TRUE(page);
  // Profile 1: its MN-AAA SPI is not set.
  ASSERT_TRUE(page[868].Pick(u"1"));
  ASSERT_EQ(page[875].Text(), u"0");
  ASSERT_TRUE(page[875].Replace(u"0"));
  EXPECT_EQ(SaveMessage(page), u"Profile 1 was saved.");
  orlo::MobileIPProfile expected = before.profiles[1];
  expected.mnAaaSpi = 0;
  ExpectSameProfile(orlo::ProvisioningState().profiles[1], expected);

  // Profile 2: its MN-HA SPI is not set; 4294967295 cannot be a value.
  ASSERT_TRUE(page[868].Pick(u"2"));
  ASSERT_TRUE(page[876].Replace(u"4294967295"));
  EXPECT_EQ(RefusedSaveMessage(page), kSpiRefused);
  ExpectSameProfile(orlo::ProvisioningState().profiles[2], before.profiles[2]);
  EXPECT_EQ(orlo::ProvisioningState().activeMobileIPProfile, 1);
  Leave(page);
}

// A shared secret typed in hex view is sent as the bytes its digits spell
// only when it is whole hex: an even count of hexadecimal digits, nothing
// else, no 00 pair. Otherwise Save sends nothing and says which field and
// what is wrong with it (a 00 pair: the zero byte a secret cannot hold), the
// module keeps its secret, and the field still shows what was typed (also
// after the user turns the hex view off, which leaves it as typed).
TEST_F(DiagE2ETest, ASecretTypedInHexIsSavedAsItsBytesOnlyWhenItIsWholeHex) {
  Boot(u"KW");
  const orlo::Provisioning before = DistinctProfiles();
  host::screen::Window page = OpenProfilePage(before);
  ASSERT_TRUE(page);
  const char16_t* const haRefused = u"The HA secret must be whole hexadecimal pairs. Nothing was saved.";
  const char16_t* const aaaRefused = u"The AAA secret must be whole hexadecimal pairs. Nothing was saved.";
  const char16_t* const haZeroByte = u"The HA secret cannot hold a zero byte (00). Nothing was saved.";
  // Each row refused keeps the module's secrets of profile 1 as they were.
  const struct Row {
    const char* name;
    int field;
    const char16_t* typed;
    const char16_t* told;
    bool sent = false;        // the save reaches the module
    const char* haHeld = "haSecret1";   // the module's secrets after the save
    const char* aaaHeld = "aaaSecret1";
    bool turnedOff = false;  // the user turns the hex view off before Save
    const char16_t* toldOnTurningOff = nullptr;
  } rows[] = {
      {.name = "an odd count", .field = kHaSecret, .typed = u"68617365637265743", .told = haRefused},
      {.name = "one digit", .field = kHaSecret, .typed = u"6", .told = haRefused},
      {.name = "a character that is no hex digit at the end", .field = kHaSecret, .typed = u"6861736563726574zz",
       .told = haRefused},
      {.name = "a character that is no hex digit inside", .field = kHaSecret, .typed = u"686173656372657g31",
       .told = haRefused},
      {.name = "spaces", .field = kHaSecret, .typed = u"68 61 73 65", .told = haRefused},
      // A 00 pair is a whole pair: what is wrong is the zero byte, which a
      // secret cannot hold.
      {.name = "a 00 pair", .field = kHaSecret, .typed = u"6861007365637265", .told = haZeroByte},
      {.name = "a 00 pair in an odd count", .field = kHaSecret, .typed = u"68610073656", .told = haRefused},
      {.name = "the AAA secret, an odd count", .field = kAaaSecret, .typed = u"616161736563726574310",
       .told = aaaRefused},
      {.name = "the AAA secret, a 00 pair", .field = kAaaSecret, .typed = u"00616161",
       .told = u"The AAA secret cannot hold a zero byte (00). Nothing was saved."},
      {.name = "not whole hex, the hex view turned off", .field = kHaSecret, .typed = u"6861zz", .told = haRefused,
       .turnedOff = true, .toldOnTurningOff = u"The HA secret must be whole hexadecimal pairs to be shown as text."},
      {.name = "a 00 pair, the hex view turned off", .field = kHaSecret, .typed = u"68610073", .told = haZeroByte,
       .turnedOff = true,
       .toldOnTurningOff = u"The HA secret cannot hold a zero byte (00), so it cannot be shown as text."},
      {.name = "whole hex", .field = kHaSecret, .typed = u"6861736563726574", .told = u"Profile 1 was saved.",
       .sent = true, .haHeld = "hasecret"},
      {.name = "the AAA secret, whole hex in lower case", .field = kAaaSecret, .typed = u"6161617365637265742f",
       .told = u"Profile 1 was saved.", .sent = true, .haHeld = "hasecret", .aaaHeld = "aaasecret/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Profile 1 read afresh: its secrets hidden, the hex view off.
    ASSERT_TRUE(page[868].Pick(u"0"));
    ASSERT_TRUE(page[868].Pick(u"1"));
    ASSERT_EQ(page[row.field].Text(), u"****************");
    ASSERT_TRUE(page[kHexBox].Click());
    ASSERT_EQ(page[row.field].Text(), u"2A2A2A2A2A2A2A2A2A2A2A2A2A2A2A2A");
    ASSERT_TRUE(page[row.field].Replace(row.typed));
    if (row.turnedOff) {
      host::window::ResetMessageBoxes();
      ASSERT_TRUE(page[kHexBox].Click());
      const auto boxes = host::window::MessageBoxLog();
      EXPECT_EQ(boxes.size(), 1u);
      if (!boxes.empty()) {
        EXPECT_EQ(boxes[0].text, row.toldOnTurningOff);
      }
      EXPECT_EQ(page[row.field].Text(), row.typed) << "the field is left as typed";
    }
    EXPECT_EQ(row.sent ? SaveMessage(page) : RefusedSaveMessage(page), row.told);
    const orlo::Provisioning held = orlo::ProvisioningState();
    EXPECT_EQ(held.profiles[1].mnHaSecret, row.haHeld);
    EXPECT_EQ(held.profiles[1].mnAaaSecret, row.aaaHeld);
    EXPECT_EQ(held.profiles[1].nai, before.profiles[1].nai);
    if (!row.sent) {
      EXPECT_EQ(page[row.field].Text(), row.typed) << "the page stays with what was typed";
    }
  }
  Leave(page);
}

// The NAI and the shared secrets reach the module as text of the handset's
// code page (Windows-1252), where a character it has no byte for would
// become "?". A save with such a character in any of them sends nothing: one
// message names the field and says nothing was saved, the module keeps its
// profile, and the page keeps what was typed; a secret that holds one cannot
// be shown in hex either. Characters the code page holds (Latin-1 letters,
// the euro sign) are saved exactly, also after a look at the secret in hex.
TEST_F(DiagE2ETest, TextTheCodePageCannotHoldIsRefusedAndLatin1TextIsSavedExactly) {
  Boot(u"KW");
  const orlo::Provisioning before = DistinctProfiles();
  host::screen::Window page = OpenProfilePage(before);
  ASSERT_TRUE(page);
  const char16_t* const naiRefused = u"The NAI holds a character that cannot be sent to the module. Nothing was saved.";
  const char16_t* const haRefused =
      u"The HA secret holds a character that cannot be sent to the module. Nothing was saved.";
  const char16_t* const aaaRefused =
      u"The AAA secret holds a character that cannot be sent to the module. Nothing was saved.";
  const char16_t* const saved = u"Profile 1 was saved.";
  const struct Row {
    const char* name;
    int field;
    const char16_t* typed;
    const char16_t* told;
    bool sent = false;  // the save reaches the module
    // What the module holds after the save where it is not profile 1 as it was.
    const char* nai = nullptr;
    const char* haSecret = nullptr;
    const char* aaaSecret = nullptr;
    bool hex = false;                    // the secret is looked at in hex (and back) before Save
    const char16_t* toldOnHex = nullptr;  // the hex view refused with this
  } rows[] = {
      {.name = "the NAI, a Greek letter", .field = kNai, .typed = u"n\u03A9@carrier", .told = naiRefused},
      {.name = "the NAI, a character of two UTF-16 units", .field = kNai, .typed = u"n\U0001F600@carrier",
       .told = naiRefused},
      {.name = "the HA secret, a Greek letter", .field = kHaSecret, .typed = u"pa\u03A9ss", .told = haRefused},
      {.name = "the HA secret, a Greek letter beside a Latin-1 one", .field = kHaSecret, .typed = u"pa\u03A9ss\u00E9",
       .told = haRefused},
      {.name = "the HA secret, a Greek letter beside a Latin-1 one, looked at in hex", .field = kHaSecret,
       .typed = u"pa\u03A9ss\u00E9", .told = haRefused, .hex = true,
       .toldOnHex =
           u"The HA secret holds a character that cannot be sent to the module, so it cannot be shown in hex."},
      {.name = "the AAA secret, an ideograph", .field = kAaaSecret, .typed = u"\u4E2Dkey1", .told = aaaRefused},
      {.name = "the AAA secret, a control character the code page has no byte for", .field = kAaaSecret,
       .typed = u"key\u0080", .told = aaaRefused},
      // Controls: text the code page holds.
      {.name = "the NAI, a Latin-1 letter", .field = kNai, .typed = u"caf\u00E9@carrier", .told = saved,
       .sent = true, .nai = "caf\xE9@carrier"},
      {.name = "the HA secret, Latin-1 letters", .field = kHaSecret, .typed = u"pa\u00DFw\u00F6rd", .told = saved,
       .sent = true, .haSecret = "pa\xDFw\xF6rd"},
      {.name = "the HA secret, a Latin-1 letter, looked at in hex and back", .field = kHaSecret,
       .typed = u"pass\u00E9", .told = saved, .sent = true, .haSecret = "pass\xE9", .hex = true},
      {.name = "the AAA secret, the euro sign", .field = kAaaSecret, .typed = u"\u20ACuro", .told = saved,
       .sent = true, .aaaSecret = "\x80uro"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Profile 1 as it was, read afresh: its secrets hidden, the hex view off.
    orlo::SetProvisioning(before);
    ASSERT_TRUE(page[868].Pick(u"0"));
    ASSERT_TRUE(page[868].Pick(u"1"));
    ASSERT_EQ(page[kNai].Text(), u"p1@carrier");
    ASSERT_EQ(page[kHaSecret].Text(), u"****************");
    ASSERT_TRUE(page[row.field].Replace(row.typed));
    if (row.hex) {
      host::window::ResetMessageBoxes();
      ASSERT_TRUE(page[kHexBox].Click());
      const auto boxes = host::window::MessageBoxLog();
      if (row.toldOnHex != nullptr) {
        EXPECT_EQ(boxes.size(), 1u);
        if (!boxes.empty()) {
          EXPECT_EQ(boxes[0].text, row.toldOnHex);
        }
        EXPECT_FALSE(page[kHexBox].Checked()) << "the view stays text";
      } else {
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(page[kHexBox].Checked());
        EXPECT_NE(page[row.field].Text(), row.typed) << "the secret is shown in hex";
        ASSERT_TRUE(page[kHexBox].Click());
        EXPECT_FALSE(page[kHexBox].Checked());
      }
      EXPECT_EQ(page[row.field].Text(), row.typed) << "the field shows what was typed";
    }
    const SaveOutcome outcome = SaveOrRefusal(page);
    EXPECT_EQ(outcome.told, row.told);
    EXPECT_EQ(outcome.sent, row.sent);
    orlo::MobileIPProfile expected = before.profiles[1];
    if (row.nai != nullptr) expected.nai = row.nai;
    if (row.haSecret != nullptr) expected.mnHaSecret = row.haSecret;
    if (row.aaaSecret != nullptr) expected.mnAaaSecret = row.aaaSecret;
    ExpectSameProfile(orlo::ProvisioningState().profiles[1], expected);
    if (!row.sent) {
      EXPECT_EQ(page[row.field].Text(), row.typed) << "the page stays with what was typed";
    }
  }
  Leave(page);
}

// After a save the page names what the module does not hold as sent: as
// kept when the module holds what it held before the save (it refused the
// write), as different when it holds neither (another program wrote the
// profile while the save was under way).
TEST_F(DiagE2ETest, ASaveSaysTheModuleKeepsItsOwnValueOnlyWhenItDoes) {
  Boot(u"KW");
  const orlo::Provisioning before = DistinctProfiles();
  host::screen::Window page = OpenProfilePage(before);
  ASSERT_TRUE(page);
  const struct Row {
    const char* name;
    bool refusedByModule;      // the module refuses the profile's write
    const char* writtenMeanwhile;  // the NAI another program writes once the module has taken the save's
    const char16_t* told;
    const char* held;  // the NAI the module holds after the save
  } rows[] = {
      {"the module refuses the write", true, nullptr, u"Profile 1 was not all saved: the module keeps its own NAI.",
       "p1@carrier"},
      {"another program writes the NAI meanwhile", false, "other@carrier",
       u"Profile 1 was not all saved: the module holds a different NAI.", "other@carrier"},
      {"the module takes it", false, nullptr, u"Profile 1 was saved.", "new@carrier"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    orlo::SetProvisioning(before);
    ASSERT_TRUE(page[868].Pick(u"0"));
    ASSERT_TRUE(page[868].Pick(u"1"));
    ASSERT_TRUE(page[kNai].Replace(u"new@carrier"));
    if (row.refusedByModule) {
      ASSERT_TRUE(orlo::ForceNext("SetMobileIPProfile", orlo::kStatusBadArgument));
    }
    if (row.writtenMeanwhile != nullptr) {
      ASSERT_TRUE(orlo::HoldCallerAfterNext("SetMobileIPProfile"));
    }
    host::window::ResetMessageBoxes();
    const size_t from = m_session.Count();
    auto saving = std::async(std::launch::async, [&] { return page.Command(kCmdSaveProfile); });
    if (row.writtenMeanwhile != nullptr) {
      // The module has taken the save's NAI; the other program's comes after
      // it. The save's caller is let go whatever happened (the save waits
      // for it).
      const bool held = orlo::WaitForHeldCaller();
      EXPECT_TRUE(held) << "the module did not take the save";
      if (held) {
        EXPECT_EQ(orlo::ProvisioningState().profiles[1].nai, "new@carrier");
        orlo::Provisioning written = orlo::ProvisioningState();
        written.profiles[1].nai = row.writtenMeanwhile;
        orlo::SetProvisioning(written);
      }
      orlo::ReleaseHeldCaller();
    }
    EXPECT_TRUE(saving.get());
    orlo::WaitIdle();
    hktest::WaitForTheModuleBack(m_session, from);
    const auto boxes = host::window::MessageBoxLog();
    EXPECT_EQ(boxes.size(), 1u);
    if (!boxes.empty()) {
      EXPECT_EQ(boxes[0].text, row.told);
    }
    EXPECT_EQ(orlo::ProvisioningState().profiles[1].nai, row.held);
  }
  orlo::ClearForced();
  Leave(page);
}

// The Simple IP user name and password are text for the module too: a
// character the code page cannot hold is refused before the radio is taken
// offline (nothing is sent, the radio stays as it was), with one message
// naming the field; the page keeps what was typed. Latin-1 text goes on to
// the save as before (the radio driver refuses the Simple IP items, and the
// page says the save failed).
TEST_F(DiagE2ETest, SimpleIpTextTheCodePageCannotHoldIsRefusedBeforeTheRadioGoesOffline) {
  Boot(u"KW");
  StartServing();
  host::screen::Window page = OpenRow(6, u"Simple IP", true);
  ASSERT_TRUE(page);
  constexpr UINT kCmdSaveSimpleIp = 771;
  constexpr int kUserName = 853;
  constexpr int kPassword = 856;
  constexpr int kStatus = 860;
  const struct Row {
    const char* name;
    const char16_t* nai;
    const char16_t* password;
    const char16_t* told;  // the one message; nullptr: none
    bool saveRuns;         // the radio is taken offline for the save
    const char16_t* status = nullptr;  // the status after the save, when it runs
  } rows[] = {
      {"the user name, a Greek letter", u"n\u03A9@carrier", u"secret",
       u"The user name (NAI) holds a character that cannot be sent to the module. Nothing was saved.", false},
      {"the password, an ideograph", u"user@carrier", u"pass\u4E2D",
       u"The password holds a character that cannot be sent to the module. Nothing was saved.", false},
      {"both: the user name is named", u"\u03A9@carrier", u"\u03A9", 
       u"The user name (NAI) holds a character that cannot be sent to the module. Nothing was saved.", false},
      {"Latin-1 letters", u"caf\u00E9@carrier", u"p\u00E4ss", nullptr, true, u"Not saved."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(page[kUserName].Replace(row.nai));
    ASSERT_TRUE(page[kPassword].Replace(row.password));
    const std::u16string statusBefore = page[kStatus].Text();
    host::window::ResetMessageBoxes();
    orlo::ClearCalls();
    const size_t from = m_session.Count();
    ASSERT_TRUE(page.Command(kCmdSaveSimpleIp));
    const bool offline = !orlo::CallsTo("SetPower").empty();
    // A save that ran ends with a restart of the module.
    if (offline) hktest::WaitForTheModuleBack(m_session, from);
    EXPECT_EQ(offline, row.saveRuns);
    const auto boxes = host::window::MessageBoxLog();
    if (row.told != nullptr) {
      EXPECT_EQ(boxes.size(), 1u);
      if (!boxes.empty()) {
        EXPECT_EQ(boxes[0].text, row.told);
      }
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(page[kStatus].Text(), row.status != nullptr ? row.status : statusBefore.c_str());
    EXPECT_EQ(page[kUserName].Text(), row.nai) << "the page stays with what was typed";
    EXPECT_EQ(page[kPassword].Text(), row.password);
  }
  Leave(page);
}

// The GSM 2G page reads the modem's text on every refresh; the driver refuses
// the request every time, and each refusal hands the page a text of its own,
// which the page frees too (the address sanitizer's leak check sees every
// one of these refreshes).
TEST_F(DiagE2ETest, TheGsm2GPageFreesTheTextOfEveryRefusedRefresh) {
  Boot(u"GSM");
  StartServing();
  host::screen::Window page = OpenRow(0, u"GSM 2G");
  ASSERT_TRUE(page);
  constexpr UINT_PTR kRefreshTimer = 123;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(host::window::RunAsUser(page.Handle(), [hwnd = page.Handle()] {
      SendMessageW(hwnd, WM_TIMER, kRefreshTimer, 0);
    }));
  }
  // Every request was refused: the text box kept its (empty) text.
  EXPECT_EQ(page[9000].Text(), u"");
  Leave(page);
}

TEST_F(DiagE2ETest, TheConfigurationAndVersionPagesShowTheModulesTexts) {
  Boot(u"PLR");
  orlo::ModuleConfig config = orlo::Config();
  config.firmwareRevision = "AMSS-7.40 [2010-01-05]";
  config.hardwareRevision = "HW-9";
  orlo::Configure(config);
  orlo::CdmaSubscription cdma = orlo::Cdma();
  cdma.prlVersion = 31337;
  orlo::SetCdma(cdma);
  StartServing();

  host::screen::Window page = OpenRow(11, u"Configuration");
  ASSERT_TRUE(page);
  WNDCLASSW configClass = {};
  EXPECT_TRUE(GetClassInfoW(nullptr, u"ConfigDlgClass", &configClass)) << "the other creators register theirs";
  EXPECT_EQ(page[9012].Text(), u"PRL Version:");
  EXPECT_EQ(page[9013].Text(), u"31337");
  EXPECT_EQ(page[9017].Text(), u"AMSS-7.40 [2010-01-05]");
  EXPECT_EQ(page[9021].Text(), u"HW-9");
  EXPECT_EQ(page[9015].Text(), u"OX-6085");
  EXPECT_EQ(page[9011].Text(), u"");
  Leave(page);

  // The version page, on the GSM carrier's list.
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"", u"CarrierSuffix", u"GSM"), 0);
  host::screen::Window version = OpenRow(3, u"Version Information");
  ASSERT_TRUE(version);
  const auto values = version[821].Items(1);
  bool firmware = false;
  for (const auto& value : values) firmware = firmware || value.find(u"AMSS-7.40") != std::u16string::npos;
  EXPECT_TRUE(firmware) << version.Dump();
  Leave(version);
}

}  // namespace
