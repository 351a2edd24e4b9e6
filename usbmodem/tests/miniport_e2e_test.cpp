// End to end through the network adapter: the handset boots in the adapter
// configuration ("UseNdisConfiguration" 1) with the simulated module on the
// bus; the attach registers the adapter, the NDIS wrapper stand-in loads the
// miniport and initialises it; the test plays the protocol side: media state
// from the module's packet-service reports, a frame each way, the stack's ARP
// answered locally, the send rules, and the adapter halted when the module
// leaves.
// The host clock runs ten times faster than real time; nothing here waits for
// a time-out, only for the threads' work (bounded in real time as a guard).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/clock.h"
#include "host/debug.h"
#include "host/files.h"
#include "host/launcher.h"
#include "host/ndis.h"
#include "host/orloapi.h"
#include "host/usb.h"
#include "host/usbmodule.h"
#include "windows.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kModuleMac = {0x02, 0x50, 0xF3, 0x00, 0x00, 0x00};
const Bytes kHostMac = {0x00, 0xA0, 0xC6, 0x00, 0x00, 0x00};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A UDP datagram 10.64.64.2:12345 -> 10.64.64.1:7 with `payload` bytes, in a
// frame from the host's end to the module's.
Bytes UdpFrame(size_t payload) {
  Bytes ip(28 + payload, 0);
  ip[0] = 0x45;
  ip[2] = static_cast<uint8_t>(ip.size() >> 8);
  ip[3] = static_cast<uint8_t>(ip.size());
  ip[8] = 64;
  ip[9] = 17;
  const uint8_t src[4] = {10, 64, 64, 2}, dst[4] = {10, 64, 64, 1};
  memcpy(&ip[12], src, 4);
  memcpy(&ip[16], dst, 4);
  ip[20] = 0x30;
  ip[21] = 0x39;
  ip[23] = 7;
  ip[24] = static_cast<uint8_t>((8 + payload) >> 8);
  ip[25] = static_cast<uint8_t>(8 + payload);
  for (size_t i = 0; i < payload; ++i) ip[28 + i] = static_cast<uint8_t>(i * 3);
  return Cat({kModuleMac, kHostMac, {0x08, 0x00}, ip});
}

class MiniportE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream file(USBMODEM_HANDSET_CONFIG);
    std::stringstream text;
    text << file.rdbuf();
    text << "\n[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n\"Flags\"=dword:00000004\n";  // no radio driver
    text << "\n[HKEY_CURRENT_USER\\Software\\Halvard Inc\\USB]\n\"UseNdisConfiguration\"=dword:00000001\n";
    const std::string root =
        host::files::Root() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(root);
    const std::string config = root + "/miniport-e2e.reg";
    std::ofstream(config) << text.str();
    host::ndis::ClearRecords();
    host::debug::StartCapture();
    host::debug::TakeCaptured();
    std::string error;
    ASSERT_TRUE(host::launcher::Boot(config, root + "/handset", &error)) << error;
    ASSERT_TRUE(host::usb::WaitIdle());
    ASSERT_EQ(host::usb::Owner(), u"usbmodem");
  }
  void TearDown() override {
    std::string error;
    EXPECT_TRUE(host::launcher::Shutdown(&error)) << error;
    host::debug::StopCapture();
    host::usbmodule::ResetUsb();
    host::orloapi::Insert();
    host::clock::SetReal();
  }
  size_t Logged(const std::string& text) {
    for (std::string& line : host::debug::TakeCaptured()) m_lines.push_back(std::move(line));
    size_t n = 0;
    for (const std::string& line : m_lines) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  std::vector<std::string> m_lines;
};

// The adapter comes up disconnected on the first 802.3 medium, with the
// attributes of a deserialized internal adapter; the module's connection
// report connects it.
TEST_F(MiniportE2eTest, AdapterUpAndConnected) {
  ASSERT_TRUE(host::ndis::HasAdapter());
  const auto inits = host::ndis::Initializations();
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0].status, NDIS_STATUS_SUCCESS);
  EXPECT_EQ(inits[0].selectedMedium, 1u);  // the wrapper offers WAN first
  const auto attributes = host::ndis::AttributeCalls();
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_EQ(attributes[1].hangSeconds, 4u);
  EXPECT_EQ(attributes[1].flags, 0x20u);
  EXPECT_TRUE(host::ndis::ShutdownHandlerRegistered());
  EXPECT_EQ(host::ndis::Statuses(), std::vector<NDIS_STATUS>{NDIS_STATUS_MEDIA_DISCONNECT});
  // The module's channel rates at initialisation: 2457600 bit/s at most.
  DWORD speed = 0;
  ULONG written = 0, needed = 0;
  ASSERT_EQ(host::ndis::Query(0x00010107, &speed, 4, &written, &needed), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(speed, 24576u);

  ASSERT_TRUE(host::usbmodule::SendWdsPacketStatus(0xFF, 2, false));
  ASSERT_TRUE(host::ndis::WaitForStatuses(2));
  EXPECT_EQ(host::ndis::Statuses().back(), NDIS_STATUS_MEDIA_CONNECT);
  DWORD state = 1;
  ASSERT_EQ(host::ndis::Query(0x00010114, &state, 4, &written, &needed), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(state, 0u);
}

// A frame from the stack reaches the module whole; the module's echo (TLP
// framed) is indicated to the stack with the whole frame as lookahead.
TEST_F(MiniportE2eTest, FrameBothWays) {
  ASSERT_TRUE(host::ndis::HasAdapter());
  const Bytes frame = UdpFrame(500);
  EXPECT_EQ(host::ndis::Send(frame, {14, 100}), NDIS_STATUS_PENDING);
  ASSERT_TRUE(host::usbmodule::WaitForPacketFrames(1));
  EXPECT_EQ(host::usbmodule::PacketFrames(), std::vector<Bytes>{frame});
  ASSERT_TRUE(host::ndis::WaitForSendCompletions(1));
  EXPECT_EQ(host::ndis::SendCompletions(), std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS});

  ASSERT_TRUE(host::ndis::WaitForReceived(1));
  Bytes echo = frame;
  std::swap_ranges(echo.begin(), echo.begin() + 6, echo.begin() + 6);         // module's end to the host's
  std::swap_ranges(echo.begin() + 26, echo.begin() + 30, echo.begin() + 30);  // addresses
  std::swap_ranges(echo.begin() + 34, echo.begin() + 36, echo.begin() + 36);  // ports
  EXPECT_EQ(host::ndis::Received(), std::vector<Bytes>{echo});
  EXPECT_TRUE(host::ndis::Transfers().empty());  // the lookahead held it all
  ULONGLONG sent = 0, indicated = 0;
  ULONG written = 0, needed = 0;
  ASSERT_EQ(host::ndis::Query(0x00020101, &sent, 8, &written, &needed), NDIS_STATUS_SUCCESS);
  ASSERT_EQ(host::ndis::Query(0x00020102, &indicated, 8, &written, &needed), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(sent, 1u);
  EXPECT_EQ(indicated, 1u);
}

// The stack's ARP request is answered by the driver from the host's end,
// with the module's TLP framing on the interface, and never reaches the module.
TEST_F(MiniportE2eTest, StackArpAnsweredLocally) {
  ASSERT_TRUE(host::ndis::HasAdapter());
  ASSERT_NE(host::usbmodule::Usb().dataCapabilities & 0x04, 0);
  // Who has 10.64.64.1? tell 10.64.64.2 (at 00:A0:C6:00:00:00).
  const Bytes request = Cat({Bytes(6, 0xFF), kHostMac, {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01},
                             kHostMac, {10, 64, 64, 2}, Bytes(6, 0), {10, 64, 64, 1}});
  ASSERT_EQ(request.size(), 42u);
  EXPECT_EQ(host::ndis::Send(request), NDIS_STATUS_PENDING);
  ASSERT_TRUE(host::ndis::WaitForReceived(1));
  // 10.64.64.1 is at 00:A0:C6:00:00:00.
  const Bytes reply = Cat({kModuleMac, kHostMac, {0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x02},
                           kHostMac, {10, 64, 64, 1}, kHostMac, {10, 64, 64, 2}});
  EXPECT_EQ(host::ndis::Received(), std::vector<Bytes>{reply});
  ASSERT_TRUE(host::ndis::WaitForSendCompletions(1));
  EXPECT_EQ(host::ndis::SendCompletions(), std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS});
  EXPECT_EQ(host::usbmodule::PacketFrameCount(), 0u);
}

// Size limits and buffers: 14 and 1515 bytes and a buffer without address
// fail (send failures counted), 15 and 1514 bytes go out; without a packet
// filter a send succeeds at once and nothing reaches the bus.
TEST_F(MiniportE2eTest, SendRules) {
  ASSERT_TRUE(host::ndis::HasAdapter());
  host::usbmodule::SetPacketEcho(false);
  struct Case {
    const char* name;
    size_t length;
    int nullBuffer;
    NDIS_STATUS completion;
  };
  const Case cases[] = {
      {"14 bytes", 14, -1, NDIS_STATUS_FAILURE},
      {"15 bytes", 15, -1, NDIS_STATUS_SUCCESS},
      {"1514 bytes", 1514, -1, NDIS_STATUS_SUCCESS},
      {"1515 bytes", 1515, -1, NDIS_STATUS_FAILURE},
      {"a buffer without address", 100, 1, NDIS_STATUS_FAILURE},
  };
  size_t done = 0;
  uint64_t toModule = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes frame = UdpFrame(c.length > 42 ? c.length - 42 : 0);
    frame.resize(c.length);
    EXPECT_EQ(host::ndis::Send(frame, {14}, c.nullBuffer), NDIS_STATUS_PENDING);
    ASSERT_TRUE(host::ndis::WaitForSendCompletions(++done));
    EXPECT_EQ(host::ndis::SendCompletions().back(), c.completion);
    if (c.completion == NDIS_STATUS_SUCCESS) {
      ASSERT_TRUE(host::usbmodule::WaitForPacketFrames(++toModule));
      EXPECT_EQ(host::usbmodule::PacketFrames().back(), frame);
    }
  }
  ULONGLONG failures = 0;
  ULONG written = 0, needed = 0;
  ASSERT_EQ(host::ndis::Query(0x00020103, &failures, 8, &written, &needed), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(failures, 3u);

  DWORD none = 0;
  ULONG read = 0;
  ASSERT_EQ(host::ndis::Set(0x0001010E, &none, 4, &read, &needed), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(host::ndis::Send(UdpFrame(100)), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(host::ndis::SendCompletions().size(), done);
  EXPECT_EQ(host::usbmodule::PacketFrameCount(), toModule);
}

// The module leaves: the adapter is halted (its threads ended first), every
// block of the driver is given back, and it comes back with the module.
TEST_F(MiniportE2eTest, HaltAfterRemoval) {
  ASSERT_TRUE(host::ndis::HasAdapter());
  // A reconfiguration leaves a connect pending when the module goes.
  ASSERT_TRUE(host::usbmodule::SendWdsPacketStatus(0xFF, 2, true));
  ASSERT_TRUE(host::ndis::WaitForStatuses(2));
  ASSERT_TRUE(host::usbmodule::Remove());
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_FALSE(host::ndis::HasAdapter());
  EXPECT_FALSE(host::ndis::ShutdownHandlerRegistered());
  EXPECT_EQ(Logged("gMemoryCounter = 0 bytes"), 1u);
  EXPECT_EQ(Logged("exit timeout"), 0u);

  host::ndis::ClearRecords();
  ASSERT_TRUE(host::usbmodule::Attach());
  ASSERT_TRUE(host::usb::WaitIdle());
  ASSERT_TRUE(host::ndis::HasAdapter());
  EXPECT_EQ(host::ndis::Initializations().size(), 1u);
  EXPECT_EQ(host::ndis::Statuses(), std::vector<NDIS_STATUS>{NDIS_STATUS_MEDIA_DISCONNECT});
}

}  // namespace
