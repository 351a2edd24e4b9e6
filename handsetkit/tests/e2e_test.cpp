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
#include "host/orloapi.h"
#include "host/process.h"
#include "host/rilproxy.h"
#include "host/screen.h"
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
  const auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The provisioning values were saved.");

  // Read back through the bridge, once it has its modem connection again: the
  // save ends with a reset of the module, which the bridge reconnects after.
  HMODULE bridge = LoadLibraryW(u"modembridge.dll");
  ASSERT_NE(bridge, nullptr);
  auto getNumber = reinterpret_cast<VekGetPhoneNumberFn>(GetProcAddressW(bridge, u"VekGetPhoneNumber"));
  ASSERT_NE(getNumber, nullptr);
  WCHAR number[32] = {};
  DWORD rc = kBridgeNotConnected;
  EXPECT_TRUE(host::screen::WaitFor([&] {
    rc = getNumber(number, 32, 8000);
    return rc != kBridgeNotConnected;
  }));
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

}  // namespace
