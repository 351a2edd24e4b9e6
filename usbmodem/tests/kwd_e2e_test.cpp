// End to end through the packet device: the handset boots from its
// configuration with the simulated module on the bus; a test plays the
// platform's cellular packet stack as the radio driver binds it to "KWD1"
// (callbacks in, functions out), sends IP packets to the module and takes
// its answers, and sees the DHCP exchange a connection report starts.
// The host clock runs ten times faster than real time; nothing here waits for
// a time-out, only for the threads' work (bounded in real time as a guard).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "host/clock.h"
#include "host/debug.h"
#include "host/files.h"
#include "host/launcher.h"
#include "host/orloapi.h"
#include "host/usb.h"
#include "host/usbmodule.h"
#include "rilndis.h"
#include "windows.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The platform's side: what the packet device handed back and up.
struct Stack {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<RILNDISPACKET*> completed;
  std::vector<std::pair<DWORD, Bytes>> received;  // context id, IP packet
  std::vector<RILNDISSTATUS> statuses;
  RILNDISFUNCTIONS fn{};

  static Stack* Of(PVOID context) { return static_cast<Stack*>(context); }
  static void TransmitComplete(PVOID context, RILNDISPACKET* packet) {
    Stack* s = Of(context);
    std::lock_guard guard(s->lock);
    s->completed.push_back(packet);
    s->changed.notify_all();
  }
  // The packet is copied and handed back at once, as a stack done with it.
  static void Receiving(PVOID context, RILNDISPACKET* packet) {
    Stack* s = Of(context);
    Bytes bytes(packet->NDISBuffer[0].pbyBytes, packet->NDISBuffer[0].pbyBytes + packet->NDISBuffer[0].cByteCount);
    {
      std::lock_guard guard(s->lock);
      s->received.emplace_back(packet->dwContextId, std::move(bytes));
      s->changed.notify_all();
    }
    s->fn.pfnNdisReceivePacketDone(packet);
  }
  static void Status(PVOID context, RILNDISSTATUS* status) {
    Stack* s = Of(context);
    std::lock_guard guard(s->lock);
    s->statuses.push_back(*status);
  }
  bool WaitFor(const std::function<bool()>& done) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(30), done);
  }
};

// An ICMP echo request from 10.64.64.2 to 10.64.64.1 with `payload` data bytes.
Bytes EchoRequest(size_t payload) {
  Bytes ip(28 + payload, 0);
  ip[0] = 0x45;
  ip[2] = static_cast<uint8_t>(ip.size() >> 8);
  ip[3] = static_cast<uint8_t>(ip.size());
  ip[8] = 64;
  ip[9] = 1;
  const uint8_t src[4] = {10, 64, 64, 2}, dst[4] = {10, 64, 64, 1};
  memcpy(&ip[12], src, 4);
  memcpy(&ip[16], dst, 4);
  ip[20] = 8;  // echo request
  for (size_t i = 0; i < payload; ++i) ip[28 + i] = static_cast<uint8_t>(i);
  return ip;
}

class KwdE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream file(USBMODEM_HANDSET_CONFIG);
    std::stringstream text;
    text << file.rdbuf();
    text << "\n[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n\"Flags\"=dword:00000004\n";  // no radio driver
    const std::string root =
        host::files::Root() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(root);
    const std::string config = root + "/kwd-e2e.reg";
    std::ofstream(config) << text.str();
    std::string error;
    ASSERT_TRUE(host::launcher::Boot(config, root + "/handset", &error)) << error;
    ASSERT_TRUE(host::usb::WaitIdle());
    ASSERT_EQ(host::usb::Owner(), u"usbmodem");
  }
  void TearDown() override {
    if (m_device != INVALID_HANDLE_VALUE) CloseHandle(m_device);
    std::string error;
    EXPECT_TRUE(host::launcher::Shutdown(&error)) << error;
    host::usbmodule::ResetUsb();
    host::orloapi::Insert();
    host::clock::SetReal();
  }

  // The module leaves the bus and comes back with these data capabilities.
  void Reattach(uint8_t dataCapabilities) {
    ASSERT_TRUE(host::usbmodule::Remove());
    ASSERT_TRUE(host::usb::WaitIdle());
    host::usbmodule::UsbConfig config = host::usbmodule::Usb();
    config.dataCapabilities = dataCapabilities;
    host::usbmodule::ConfigureUsb(config);
    ASSERT_TRUE(host::usbmodule::Attach());
    ASSERT_TRUE(host::usb::WaitIdle());
  }

  // The radio driver's binding: open "KWD1:", callbacks in, functions out.
  void Bind(DWORD contextId) {
    m_device = CreateFileW(u"KWD1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(m_device, INVALID_HANDLE_VALUE);
    RILNDISCALLBACKS cb{Stack::TransmitComplete, Stack::Receiving, Stack::Status, &m_stack};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(m_device, IOCTL_RILNDIS_SET_CB_FN_PTR, &cb, sizeof(cb), nullptr, 0, &returned, nullptr));
    ASSERT_TRUE(DeviceIoControl(m_device, IOCTL_RILNDIS_GET_FN_PTR, &contextId, sizeof(contextId), &m_stack.fn,
                                sizeof(m_stack.fn), &returned, nullptr));
    ASSERT_EQ(returned, sizeof(RILNDISFUNCTIONS));
    ASSERT_NE(m_stack.fn.pfnNdisSendPacket, nullptr);
    ASSERT_NE(m_stack.fn.pfnNdisReceivePacketDone, nullptr);
  }

  Stack m_stack;
  HANDLE m_device = INVALID_HANDLE_VALUE;
};

// An IP packet of two buffers goes out as one Ethernet frame to the module's
// end, is reported sent once, and the module's echo reply comes up to the
// stack in a packet of the bound context, stripped of its Ethernet header.
TEST_F(KwdE2eTest, PacketToModuleAndReplyBack) {
  Bind(7);
  const Bytes ip = EchoRequest(100);
  struct {
    RILNDISPACKET packet;
    RILNDISBUFFER second;
  } two{};
  Bytes first(ip.begin(), ip.begin() + 20), rest(ip.begin() + 20, ip.end());
  two.packet = {7, static_cast<DWORD>(sizeof(RILNDISPACKET) + sizeof(RILNDISBUFFER)), 2, {{first.data(), 20}}};
  two.second = {rest.data(), static_cast<DWORD>(rest.size())};
  m_stack.fn.pfnNdisSendPacket(&two.packet);

  ASSERT_TRUE(host::usbmodule::WaitForPacketFrames(1));
  // Destination 02:50:F3:00:00:00, source 00:A0:C6:00:00:00, type 0x0800, the packet.
  Bytes frame = {0x02, 0x50, 0xF3, 0, 0, 0, 0x00, 0xA0, 0xC6, 0, 0, 0, 0x08, 0x00};
  frame.insert(frame.end(), ip.begin(), ip.end());
  EXPECT_EQ(host::usbmodule::PacketFrames(), std::vector<Bytes>{frame});

  ASSERT_TRUE(m_stack.WaitFor([&] { return m_stack.completed.size() == 1 && m_stack.received.size() == 1; }));
  std::lock_guard guard(m_stack.lock);
  EXPECT_EQ(m_stack.completed[0], &two.packet);
  EXPECT_EQ(m_stack.received[0].first, 7u);
  // The echo reply: addresses swapped, type 0, checksum of the ICMP message.
  Bytes reply = ip;
  std::swap_ranges(reply.begin() + 12, reply.begin() + 16, reply.begin() + 16);
  reply[20] = 0;
  uint32_t sum = 0;
  for (size_t i = 20; i + 1 < reply.size(); i += 2) sum += (reply[i] << 8) | reply[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  reply[22] = static_cast<uint8_t>(~sum >> 8);
  reply[23] = static_cast<uint8_t>(~sum);
  EXPECT_EQ(m_stack.received[0].second, reply);
  EXPECT_TRUE(m_stack.statuses.empty());  // no flow control for one packet
}

// The module asks who has an address: the driver claims it from the host's end.
TEST_F(KwdE2eTest, ModuleArpRequestAnswered) {
  Bind(1);
  ASSERT_TRUE(host::usbmodule::SendArpRequest({10, 64, 64, 1}, {10, 64, 64, 2}));
  ASSERT_TRUE(host::usbmodule::WaitForPacketFrames(1));
  // 42 bytes: to the module from the host's end, ARP reply (Ethernet, IPv4,
  // 6, 4), sender 00:A0:C6:00:00:00 at 10.64.64.2, target the module at 10.64.64.1.
  const Bytes expected = {0x02, 0x50, 0xF3, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xC6, 0x00, 0x00, 0x00, 0x08, 0x06,
                          0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x02, 0x00, 0xA0, 0xC6, 0x00, 0x00, 0x00,
                          10,   64,   64,   2,    0x02, 0x50, 0xF3, 0x00, 0x00, 0x00, 10,   64,   64,   1};
  EXPECT_EQ(host::usbmodule::PacketFrames(), std::vector<Bytes>{expected});
  std::lock_guard guard(m_stack.lock);
  EXPECT_TRUE(m_stack.received.empty());  // ARP never goes up
}

// Without TLP framing the connection report starts the whole exchange:
// discover, the module's offer (passed up, and filling the request), the
// request for the offered address from the offering server without a UDP
// checksum, and the acknowledgement (passed up).
TEST_F(KwdE2eTest, DhcpExchangeOnConnectedReport) {
  Reattach(0x00);
  Bind(3);
  host::usbmodule::SetDhcpLease({{192, 168, 61, 1}, {192, 168, 61, 9}});
  ASSERT_TRUE(host::usbmodule::SendWdsPacketStatus(0xFF, 2, false));  // to every WDS client

  ASSERT_TRUE(host::usbmodule::WaitForPacketFrames(2));
  const auto seen = host::usbmodule::DhcpMessages();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, 1);  // discover
  EXPECT_TRUE(seen[0].udpChecksum);
  EXPECT_EQ(seen[1].type, 3);  // request
  EXPECT_EQ(seen[1].serverId, (std::array<uint8_t, 4>{192, 168, 61, 1}));
  EXPECT_EQ(seen[1].requested, (std::array<uint8_t, 4>{192, 168, 61, 9}));
  EXPECT_FALSE(seen[1].udpChecksum);

  ASSERT_TRUE(m_stack.WaitFor([&] { return m_stack.received.size() == 2; }));
  std::lock_guard guard(m_stack.lock);
  for (size_t i = 0; i < 2; ++i) {
    const Bytes& ip = m_stack.received[i].second;
    ASSERT_GE(ip.size(), 20u + 8u + 240u + 3u);
    EXPECT_EQ(m_stack.received[i].first, 3u);
    EXPECT_EQ((ip[20] << 8) | ip[21], 67);   // from the server port
    EXPECT_EQ(ip[28 + 240 + 2], i == 0 ? 2 : 5);  // offer, then ack
  }
}

// With TLP framing (the module's default) the discover goes out, the offer
// comes up to the stack, and no request follows.
TEST_F(KwdE2eTest, DhcpWithTlpFramingStopsAtOffer) {
  Bind(4);
  ASSERT_TRUE(host::usbmodule::SendWdsPacketStatus(0xFF, 2, false));
  ASSERT_TRUE(host::usbmodule::WaitForPacketFrames(1));
  ASSERT_TRUE(m_stack.WaitFor([&] { return m_stack.received.size() == 1; }));
  const auto seen = host::usbmodule::DhcpMessages();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, 1);
  EXPECT_EQ(host::usbmodule::PacketFrameCount(), 1u);
}

// A second open while the device is open is refused; after the close it opens again.
TEST_F(KwdE2eTest, OneOpenAtATime) {
  HANDLE first = CreateFileW(u"KWD1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(u"KWD1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(first));
  m_device = CreateFileW(u"KWD1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(m_device, INVALID_HANDLE_VALUE);
}

}  // namespace
