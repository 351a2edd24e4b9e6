// End to end: handsetkit on the handset, over the real commonkit, RIL proxy,
// radio driver, bridge and the simulated CDMA module. A dial code opens the
// program, which asks the arbitrator for the modem; the driver checks the SPC
// with the module; the MSL page shows the module's MDN and MIN, and an edited
// MDN it saves reaches the module, read back through the bridge; a second
// start with another code while the first runs brings the first to the front.
// The CDMA network page shows the module's band, channel and signal, read
// from the modem library; it and the finger page hold the modem's debug mode
// on while they are open, started and stopped once.
#include <gtest/gtest.h>

#include <string>

#include "arbitrator.h"
#include "e2e_handset.h"
#include "host/oemaux.h"
#include "host/orloapi.h"
#include "host/process.h"
#include "host/rilproxy.h"
#include "host/screen.h"
#include "module_restart.h"
#include "proxy_session.h"
#include "windows.h"

namespace {

constexpr int kList = 57666;
constexpr UINT kCmdSave = 771;
constexpr UINT kCmdDone = 701;
constexpr UINT kCmdExit = 303;

using VekGetPhoneNumberFn = DWORD (*)(WCHAR*, DWORD, DWORD);
// The bridge's answer while it has no modem connection.
constexpr DWORD kBridgeNotConnected = 17;

class HandsetKitE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override {
    host::process::Reset();
    host::window::ResetMessageBoxes();
    LoadHandset(e2e::CdmaHandset("[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n\"CarrierSuffix\"=\"KW\"\n"));
    StartSession();
  }
  void TearDown() override {
    for (PROCESS_INFORMATION* process : {&m_first, &m_second}) {
      if (process->hProcess == nullptr) continue;
      PostThreadMessageW(process->dwThreadId, WM_QUIT, 0, 0);
      EXPECT_TRUE(WaitForEnd(process));
    }
    host::window::ResetMessageBoxes();
    HandsetTest::TearDown();
  }

  static bool Start(const char16_t* code, PROCESS_INFORMATION* process) {
    std::u16string line = code;
    return CreateProcessW(u"handsetkit.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                          process) != FALSE;
  }
  static bool WaitForEnd(PROCESS_INFORMATION* process, DWORD* exitCode = nullptr) {
    const bool ended = WaitForSingleObject(process->hProcess, 600000) == WAIT_OBJECT_0;
    if (ended && exitCode != nullptr) GetExitCodeProcess(process->hProcess, exitCode);
    CloseHandle(process->hProcess);
    CloseHandle(process->hThread);
    *process = PROCESS_INFORMATION{};
    return ended;
  }

  hktest::FakeArbitrator m_arbitrator{hktest::FakeArbitrator::Answer::Grant};
  PROCESS_INFORMATION m_first = {};
  PROCESS_INFORMATION m_second = {};
};

TEST_F(HandsetKitE2ETest, ADialCodeOpensTheMslPageAndAnEditedMdnReachesTheModule) {
  ASSERT_TRUE(Start(u"##MAPLE", &m_first));
  ASSERT_TRUE(m_arbitrator.WaitFor(linkwarden::HANDSETKIT_BEGIN));
  host::screen::Window main = host::screen::WaitForWindow(u"HandsetKit");
  ASSERT_TRUE(main);
  ASSERT_TRUE(host::screen::WaitFor([&] { return main[kList].Items().size() > 5; }));
  EXPECT_EQ(main[kList].Items()[5], u"Activation");
  ASSERT_TRUE(main[kList].Open(5));

  // The driver checks the code with the module.
  host::screen::Window spc = host::screen::WaitForWindow(u"Service Programming Code");
  ASSERT_TRUE(spc);
  ASSERT_TRUE(spc[1036].Replace(u"000000"));
  ASSERT_TRUE(spc.Command(kCmdDone));

  host::screen::Window msl = host::screen::WaitForWindow(u"MSL");
  ASSERT_TRUE(msl);
  EXPECT_EQ(msl[842].Text(), u"8585550100");
  EXPECT_EQ(msl[843].Text(), u"8585550100");
  EXPECT_TRUE(host::window::MessageBoxLog().empty());

  ASSERT_TRUE(msl[842].Replace(u"6195550100"));
  ASSERT_TRUE(msl.Command(kCmdSave));
  // The page tells once it has read back what the module holds.
  ASSERT_TRUE(host::screen::WaitFor([] { return !host::window::MessageBoxLog().empty(); }, 60000));
  const auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The provisioning values were saved.");

  // Read back through the bridge, once it has its modem connection again: the
  // save ends with a reset of the module, which the bridge reconnects after
  // (while the module leaves, a read is refused or fails).
  HMODULE bridge = LoadLibraryW(u"modembridge.dll");
  ASSERT_NE(bridge, nullptr);
  auto getNumber = reinterpret_cast<VekGetPhoneNumberFn>(GetProcAddressW(bridge, u"VekGetPhoneNumber"));
  ASSERT_NE(getNumber, nullptr);
  WCHAR number[32] = {};
  DWORD rc = kBridgeNotConnected;
  EXPECT_TRUE(host::screen::WaitFor([&] {
    rc = getNumber(number, 32, 8000);
    return rc == 0;
  }, 60000));
  EXPECT_EQ(rc, 0u);
  EXPECT_EQ(std::u16string(number), u"6195550100");
  FreeLibrary(bridge);
  EXPECT_EQ(host::orloapi::Config().mdn, "6195550100");

  // A second start with another code while the first runs: the first comes forward.
  ASSERT_TRUE(Start(u"##YAK", &m_second));
  DWORD code = 1;
  ASSERT_TRUE(WaitForEnd(&m_second, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(m_arbitrator.Count(linkwarden::HANDSETKIT_BEGIN), 1u);
  EXPECT_TRUE(msl.Exists());

  ASSERT_TRUE(msl.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(msl));
  ASSERT_TRUE(main.Command(kCmdExit));
  ASSERT_TRUE(WaitForEnd(&m_first, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(m_arbitrator.WaitFor(linkwarden::HANDSETKIT_END));
}

// Opens the MSL page from the list with the module's code.
host::screen::Window OpenMsl(host::screen::Window* main) {
  *main = host::screen::WaitForWindow(u"HandsetKit");
  EXPECT_TRUE(host::screen::WaitFor([&] { return (*main)[kList].Items().size() > 5; }));
  EXPECT_TRUE((*main)[kList].Open(5));
  host::screen::Window spc = host::screen::WaitForWindow(u"Service Programming Code");
  EXPECT_TRUE(spc[1036].Replace(u"000000"));
  EXPECT_TRUE(spc.Command(kCmdDone));
  return host::screen::WaitForWindow(u"MSL");
}

// The one message box of a save (once the page has read back what the
// module holds: after the module's restart, when it restarts).
std::u16string SaveMessage(const host::screen::Window& msl) {
  host::window::ResetMessageBoxes();
  EXPECT_TRUE(msl.Command(kCmdSave));
  EXPECT_TRUE(host::screen::WaitFor([] { return !host::window::MessageBoxLog().empty(); }, 60000));
  const auto boxes = host::window::MessageBoxLog();
  return boxes.size() == 1 ? boxes[0].text : u"(" + std::u16string(boxes.size() == 0 ? u"no box" : u"boxes") + u")";
}

// What the module holds of the fields the page edits, read back by the
// bridge once it has its modem connection again after a commit's restart.
struct HeldValues {
  WORD mcc = 0, mnc = 0, sid = 0, nid = 0;
};
HeldValues Held() {
  using GetHomeSidNidFn = DWORD (*)(WORD, BYTE*, DWORD);
  using GetWordFn = DWORD (*)(WORD, WORD*, DWORD);
  HMODULE bridge = LoadLibraryW(u"modembridge.dll");
  auto getSidNid = reinterpret_cast<GetHomeSidNidFn>(GetProcAddressW(bridge, u"VekPstGetHomeSidNid"));
  auto getMcc = reinterpret_cast<GetWordFn>(GetProcAddressW(bridge, u"VekPstGetImsiMcc"));
  auto getMnc = reinterpret_cast<GetWordFn>(GetProcAddressW(bridge, u"VekPstGetImsi1112"));
  HeldValues held;
  BYTE sidNid[4] = {};
  // The restart drops the connection a moment after the save returns (the
  // reads may come before it or after), and the bridge reads again once it has
  // connected anew. The values are those of one pass in which all three read.
  EXPECT_TRUE(host::screen::WaitFor([&] {
    return getSidNid(0, sidNid, 8000) == 0 && getMcc(0, &held.mcc, 8000) == 0 && getMnc(0, &held.mnc, 8000) == 0;
  }, 60000));
  held.sid = static_cast<WORD>(sidNid[0] | (sidNid[1] << 8));
  held.nid = static_cast<WORD>(sidNid[2] | (sidNid[3] << 8));
  FreeLibrary(bridge);
  return held;
}

// The MSL page takes digits only, at the lengths of each field; a save says
// "saved" only when the module holds every field it sent, and otherwise
// names the fields the module keeps.
TEST_F(HandsetKitE2ETest, AnMslSaveSaysWhatTheModuleHolds) {
  ASSERT_TRUE(Start(u"##MAPLE", &m_first));
  host::screen::Window main;
  host::screen::Window msl = OpenMsl(&main);
  ASSERT_TRUE(msl);
  EXPECT_EQ(msl[890].Text(), u"310");
  EXPECT_EQ(msl[894].Text(), u"00");
  EXPECT_EQ(msl[2005].Text(), u"65535");

  // Letters, signs and over-long numbers are refused before anything is sent.
  struct Refused {
    int control;
    const char16_t* text;
    const char16_t* back;
  };
  const Refused refused[] = {
      {890, u"31a", u"310"},         {890, u"3101", u"310"}, {894, u"123", u"00"}, {894, u"1x", u"00"},
      {901, u"41-0", u"4120"},       {2005, u"6553a", u"65535"}, {842, u"858555010x", u"8585550100"},
      {843, u"85855501 0", u"8585550100"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.control);
    ASSERT_TRUE(msl[r.control].Replace(r.text));
    EXPECT_FALSE(msl.Command(kCmdSave)) << "Save is greyed";
    ASSERT_TRUE(msl[r.control].Replace(r.back));
  }

  // A new MDN, MIN and ACCOLC, which the module takes; an MCC, MNC and NID,
  // which it cannot store.
  ASSERT_TRUE(msl[842].Replace(u"6195550100"));
  ASSERT_TRUE(msl[843].Replace(u"6195550177"));
  ASSERT_TRUE(msl[890].Replace(u"311"));
  ASSERT_TRUE(msl[894].Replace(u"12"));
  ASSERT_TRUE(msl[2005].Replace(u"7"));
  ASSERT_TRUE(msl[897].Pick(u"7"));
  EXPECT_EQ(SaveMessage(msl), u"The provisioning values were not all saved: the module keeps its own MCC, MNC, NID.");
  // The page shows what the module holds.
  EXPECT_EQ(msl[890].Text(), u"310");
  EXPECT_EQ(msl[894].Text(), u"00");
  EXPECT_EQ(msl[2005].Text(), u"65535");
  EXPECT_EQ(msl[842].Text(), u"6195550100");
  EXPECT_EQ(msl[843].Text(), u"6195550177");
  const HeldValues held = Held();
  EXPECT_EQ(held.mcc, 310);
  EXPECT_EQ(held.mnc, 0);
  EXPECT_EQ(held.nid, 65535);
  EXPECT_EQ(host::orloapi::Config().mdn, "6195550100");
  EXPECT_EQ(host::orloapi::Config().min, "6195550177");
  EXPECT_EQ(host::orloapi::Cdma().accolc, 7);

  ASSERT_TRUE(msl.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(msl));
  ASSERT_TRUE(main.Command(kCmdExit));
  ASSERT_TRUE(WaitForEnd(&m_first));
}

// A new home SID with the values the module holds: all of it is held.
TEST_F(HandsetKitE2ETest, AnMslSaveTheModuleTakesWholeSaysSaved) {
  ASSERT_TRUE(Start(u"##MAPLE", &m_first));
  host::screen::Window main;
  host::screen::Window msl = OpenMsl(&main);
  ASSERT_TRUE(msl);
  ASSERT_TRUE(msl[894].Replace(u"0"));  // MNC 00 as the number it is
  ASSERT_TRUE(msl[901].Replace(u"4121"));
  EXPECT_EQ(SaveMessage(msl), u"The provisioning values were saved.");
  EXPECT_EQ(Held().sid, 4121);

  ASSERT_TRUE(msl.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(msl));
  ASSERT_TRUE(main.Command(kCmdExit));
  ASSERT_TRUE(WaitForEnd(&m_first));
}

// The commit restarts the module, which forgets the code the save was
// unlocked with: the next save unlocks again and is saved as the first was.
TEST_F(HandsetKitE2ETest, AnMslSaveAfterTheModulesRestartIsSavedAsTheFirst) {
  ASSERT_TRUE(Start(u"##MAPLE", &m_first));
  host::screen::Window main;
  host::screen::Window msl = OpenMsl(&main);
  ASSERT_TRUE(msl);
  ASSERT_TRUE(msl[894].Replace(u"0"));
  for (const char16_t* sid : {u"4121", u"4122"}) {
    SCOPED_TRACE(std::string(sid, sid + 4));
    const size_t from = m_session.Count();
    ASSERT_TRUE(msl[901].Replace(sid));
    ASSERT_TRUE(msl[897].Pick(sid[3] == u'1' ? u"5" : u"6"));
    EXPECT_EQ(SaveMessage(msl), u"The provisioning values were saved.");
    hktest::WaitForTheModuleBack(m_session, from);
    EXPECT_EQ(msl[901].Text(), sid);
  }
  EXPECT_EQ(Held().sid, 4122);
  EXPECT_EQ(host::orloapi::Cdma().accolc, 6);

  ASSERT_TRUE(msl.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(msl));
  ASSERT_TRUE(main.Command(kCmdExit));
  ASSERT_TRUE(WaitForEnd(&m_first));
}

// The module refuses the commit's manual activation: the MDN and MIN reached
// it when they were set and stay; the new home SID does not. The page says
// exactly that.
TEST_F(HandsetKitE2ETest, AnMslSaveWhoseCommitTheModuleRefusesNamesWhatItKept) {
  host::orloapi::Provisioning provisioning = host::orloapi::ProvisioningState();
  provisioning.manualActivationStatus = 1012;
  host::orloapi::SetProvisioning(provisioning);
  ASSERT_TRUE(Start(u"##MAPLE", &m_first));
  host::screen::Window main;
  host::screen::Window msl = OpenMsl(&main);
  ASSERT_TRUE(msl);
  ASSERT_TRUE(msl[842].Replace(u"6195550100"));
  ASSERT_TRUE(msl[843].Replace(u"6195550177"));
  ASSERT_TRUE(msl[901].Replace(u"4121"));
  EXPECT_EQ(SaveMessage(msl), u"The provisioning values were not all saved: the module keeps its own SID.");
  EXPECT_EQ(host::orloapi::Config().mdn, "6195550100");
  EXPECT_EQ(host::orloapi::Config().min, "6195550177");
  EXPECT_EQ(Held().sid, 4120);

  ASSERT_TRUE(msl.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(msl));
  ASSERT_TRUE(main.Command(kCmdExit));
  ASSERT_TRUE(WaitForEnd(&m_first));
}

// The debug mode's start and stop requests the program sent through the proxy.
size_t DebugRequests(DWORD command) {
  size_t count = 0;
  for (const auto& sent : host::rilproxy::DevSpecificCommands()) count += sent.command == command ? 1 : 0;
  return count;
}

TEST_F(HandsetKitE2ETest, TheNetworkPageShowsTheModulesBandChannelAndSignalUnderOneDebugMode) {
  constexpr DWORD kStartDebug = 10;
  constexpr DWORD kStopDebug = 11;
  host::orloapi::SetRFInfo({{host::orloapi::kRadioCdma1x, 1, 600}, {host::orloapi::kRadioEvdo, 0, 75}});
  host::orloapi::SetSignalStrengths({{-82, host::orloapi::kRadioCdma1x}});
  host::rilproxy::ResetDevSpecificCommands();

  ASSERT_TRUE(Start(u"##MAPLE", &m_first));
  host::screen::Window main = host::screen::WaitForWindow(u"HandsetKit");
  ASSERT_TRUE(main);
  ASSERT_TRUE(host::screen::WaitFor([&] { return !main[kList].Items().empty(); }));
  EXPECT_EQ(main[kList].Items()[0], u"Network");
  ASSERT_TRUE(main[kList].Open(0));
  host::screen::Window network = host::screen::WaitForWindow(u"CDMA Network");
  ASSERT_TRUE(network);
  // Rows: 0 channel, 3 RSSI, 11 band (PCS for band class 1); filled every second.
  ASSERT_TRUE(host::screen::WaitFor([&] {
    const auto values = network[744].Items(1);
    return values.size() == 23 && values[0] == u"600";
  })) << network.Dump();
  const auto values = network[744].Items(1);
  EXPECT_EQ(values[3], u"-82 dBm");
  EXPECT_EQ(values[11], u"PCS");
  EXPECT_EQ(DebugRequests(kStartDebug), 1u);
  EXPECT_EQ(DebugRequests(kStopDebug), 0u);

  ASSERT_TRUE(network.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(network));
  EXPECT_EQ(DebugRequests(kStopDebug), 1u);

  ASSERT_TRUE(main[kList].Open(1));
  host::screen::Window finger = host::screen::WaitForWindow(u"Finger");
  ASSERT_TRUE(finger);
  EXPECT_EQ(DebugRequests(kStartDebug), 2u);
  ASSERT_TRUE(finger.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(finger));
  EXPECT_EQ(DebugRequests(kStopDebug), 2u);

  ASSERT_TRUE(main.Command(kCmdExit));
  DWORD code = 1;
  ASSERT_TRUE(WaitForEnd(&m_first, &code));
  EXPECT_EQ(code, 0u);
}

// The driver's debug records heard by the test's own session from `from` on.
size_t DebugRecords(e2e::ProxySession& session, size_t from) {
  std::lock_guard<std::mutex> lock(session.mutex);
  size_t count = 0;
  for (size_t i = from; i < session.notifications.size(); ++i)
    count += session.notifications[i].code == RIL_NOTIFY_MODEM_DBG_INFO ? 1 : 0;
  return count;
}

class DebugModeE2ETest : public HandsetKitE2ETest {
 protected:
  static constexpr DWORD kStartDebug = 10;
  static constexpr DWORD kStopDebug = 11;

  // The handset with its board, whose power line switches the radio off.
  void SetUp() override {
    host::process::Reset();
    host::window::ResetMessageBoxes();
    std::string registry = e2e::CdmaHandset(
        "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n\"CarrierSuffix\"=\"KW\"\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OEMAUX]\n"
        "\"Fitted\"=dword:00000001\n");
    const std::string noBoard = "\"VekAuxAPIDllName\"=\"noboard.dll\"\n";
    const size_t at = registry.find(noBoard);
    ASSERT_NE(at, std::string::npos);
    registry.replace(at, noBoard.size(),
                     "\"VekAuxAPIDllName\"=\"bootbridge.dll\"\n"
                     "\"AuxAPIDllName\"=\"OEMAUX.dll\"\n"
                     "\"ModemPowerOffSmartly\"=dword:00000001\n");
    LoadHandset(registry);
    host::oemaux::Reset();
    StartSession();
    // A client of the device-specific notifications, which the debug records are.
    ASSERT_EQ(m_records.Open(&m_recordsRil, RIL_NCLASS_DEVSPECIFIC), S_OK);
  }
  void TearDown() override {
    if (m_recordsRil != NULL) {
      EXPECT_EQ(RIL_Deinitialize(m_recordsRil), S_OK);
    }
    HandsetKitE2ETest::TearDown();
  }

  host::screen::Window OpenFromList(int row, std::u16string_view title) {
    EXPECT_TRUE(Start(u"##MAPLE", &m_first));
    m_main = host::screen::WaitForWindow(u"HandsetKit");
    EXPECT_TRUE(host::screen::WaitFor([&] { return m_main[kList].Items().size() > static_cast<size_t>(row); }));
    EXPECT_TRUE(m_main[kList].Open(row));
    return host::screen::WaitForWindow(title);
  }
  // The radio switched by the test's own client: the driver has switched it
  // once it reports the new equipment state.
  void SwitchRadio(DWORD state) {
    size_t at = m_session.Count();
    ASSERT_EQ(Ask(RIL_SetEquipmentState(m_ril, state)).code, RIL_RESULT_OK);
    ASSERT_TRUE(m_session.Next(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, &at));
  }
  // Every debug record the driver made before it handled the requests sent
  // so far has reached the records' client: a record is queued for the
  // client as it is made, and the driver handles requests in order, so
  // records made before it handled them come before the answer to a request
  // the client makes now.
  bool HeardTheRecordsMadeSoFar() {
    e2e::Heard answer;
    return m_records.AnswerTo(RIL_GetEquipmentState(m_recordsRil), &answer);
  }
  // After the program has ended, with the radio on: no debug record comes
  // in five seconds of the handset's clock (the driver sends one about every
  // third of a second while its debug mode is on). The program's stop was
  // sent before it ended: the records are counted from the driver's answer
  // to a request made after it, up to its answer to one made after the five
  // seconds.
  void ExpectNoDebugRecords() {
    ASSERT_TRUE(HeardTheRecordsMadeSoFar());
    const size_t at = m_records.Count();
    Sleep(5000);
    ASSERT_TRUE(HeardTheRecordsMadeSoFar());
    EXPECT_EQ(DebugRecords(m_records, at), 0u) << "the driver's debug mode was left on";
  }
  void LeaveProgram() {
    ASSERT_TRUE(m_main.Command(kCmdExit));
    ASSERT_TRUE(WaitForEnd(&m_first));
  }

  host::screen::Window m_main;
  e2e::ProxySession m_records;
  HRIL m_recordsRil = NULL;
};

// The EV-DO page starts the debug mode on a status change with the radio on
// (here a voice call that begins and ends); it stops it when it goes.
TEST_F(DebugModeE2ETest, TheEvdoPageStopsTheDebugModeAStatusChangeStarted) {
  host::rilproxy::ResetDevSpecificCommands();
  host::screen::Window evdo = OpenFromList(2, u"EV-DO");
  ASSERT_TRUE(evdo);
  size_t at = m_session.Count();
  ASSERT_EQ(AskShortOfItsTimeOut(APIID_DIAL,
                                 [this] { return RIL_Dial(m_ril, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); })
                .code,
            RIL_RESULT_OK);
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_CONNECT, &at));
  // (A status change left from the bring-up may have started it already.)
  ASSERT_TRUE(host::screen::WaitFor([] { return DebugRequests(kStartDebug) == 1; }));
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
  // The driver sends its debug records now.
  at = m_records.Count();
  ASSERT_TRUE(host::screen::WaitFor([&] { return DebugRecords(m_records, at) > 0; }));

  ASSERT_TRUE(evdo.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(evdo));
  EXPECT_EQ(DebugRequests(kStopDebug), 1u);
  EXPECT_EQ(DebugRequests(kStartDebug), 1u) << "started once";
  LeaveProgram();
  ExpectNoDebugRecords();
}

// A network page closed while the radio is off: the radio took the modem out
// of the debug mode, not the driver, which would start sending its records
// again with the radio. The driver takes no request while the radio is off:
// the page's stop is refused, and the program sends it again once the radio
// is back.
TEST_F(DebugModeE2ETest, ANetworkPageClosedWithTheRadioOffStopsTheDebugMode) {
  host::rilproxy::ResetDevSpecificCommands();
  host::screen::Window network = OpenFromList(0, u"CDMA Network");
  ASSERT_TRUE(network);
  EXPECT_EQ(DebugRequests(kStartDebug), 1u);
  SwitchRadio(RIL_EQSTATE_MINIMUM);
  ASSERT_TRUE(network.Command(kCmdDone));
  ASSERT_TRUE(host::screen::WaitUntilGone(network));
  // The page has gone, and sent what it sends on its way, once the program
  // waits for its user again.
  ASSERT_TRUE(host::window::WaitForIdle(m_main.Handle()));
  const size_t stops = DebugRequests(kStopDebug);
  EXPECT_GE(stops, 1u) << "the page sends the stop whatever the radio did";
  SwitchRadio(RIL_EQSTATE_FULL);
  if (stops > 1) {
    // The driver refused the page's stop (the page sent it again as it
    // went): the program sends it once more when it hears the radio is
    // back, and has the driver's answer once it waits for its user again.
    ASSERT_TRUE(host::screen::WaitFor([&] { return DebugRequests(kStopDebug) > stops; }, 60000))
        << "the stop was not sent again";
    ASSERT_TRUE(host::window::WaitForIdle(m_main.Handle()));
  }
  LeaveProgram();
  EXPECT_EQ(DebugRequests(kStartDebug), 1u);
  ExpectNoDebugRecords();
}

}  // namespace
