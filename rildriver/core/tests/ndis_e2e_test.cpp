// End to end through the RIL-NDIS packet path: the handset boots from its
// configuration with a GSM module on the simulated USB bus; the host layer's
// cellular network stack asks the radio driver for a packet-data context,
// receives the entry points of the real "KWD1" of usbmodem, sends an ICMP echo
// request that the module receives as an Ethernet frame on its packet
// interface, gets the module's echo reply back, and deactivates the context.
// The host clock runs ten times faster than real time; waits are bounded in
// real time as guards only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "host/cellnet.h"
#include "host/clock.h"
#include "host/files.h"
#include "host/launcher.h"
#include "host/orloapi.h"
#include "host/usb.h"
#include "host/usbmodule.h"
#include "ril.h"
#include "rilndis.h"
#include "windows.h"

namespace {

namespace orlo = host::orloapi;
using Bytes = std::vector<BYTE>;

// An ICMP echo request from 10.64.64.2 to 10.64.64.1 with 32 data bytes.
Bytes EchoRequest() {
  Bytes ip(28 + 32, 0);
  ip[0] = 0x45;
  ip[3] = static_cast<BYTE>(ip.size());
  ip[8] = 64;
  ip[9] = 1;
  const BYTE src[4] = {10, 64, 64, 2}, dst[4] = {10, 64, 64, 1};
  std::memcpy(&ip[12], src, 4);
  std::memcpy(&ip[16], dst, 4);
  ip[20] = 8;  // echo request
  for (size_t i = 0; i < 32; ++i) ip[28 + i] = static_cast<BYTE>(0xA0 + i);
  return ip;
}

class NdisE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream file(RADIOCORE_HANDSET_CONFIG);
    std::stringstream text;
    text << file.rdbuf();
    // The configuration's module, as a GSM module.
    std::string registry = text.str();
    const std::string cdma = "\"Technology\"=\"CDMA\"";
    const size_t at = registry.find(cdma);
    ASSERT_NE(at, std::string::npos);
    registry.replace(at, cdma.size(), "\"Technology\"=\"GSM\"");
    const std::string root =
        host::files::Root() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(root);
    const std::string config = root + "/ndis-e2e.reg";
    std::ofstream(config) << registry;
    // The module model keeps its technology across the boot.
    orlo::SetTechnology(orlo::Technology::Gsm);
    std::string error;
    ASSERT_TRUE(host::launcher::Boot(config, root + "/handset", &error)) << error;
    ASSERT_TRUE(host::usb::WaitIdle());
    ASSERT_EQ(host::usb::Owner(), u"usbmodem");
    // The drivers start on the real clock (the radio driver gives its own
    // threads 10 s of handset time to start, the attach waits in handset
    // time); the clock runs fast once they have started.
    host::clock::SetScaled(10);
    ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, reinterpret_cast<DWORD_PTR>(this), &m_ril), S_OK);
  }
  void TearDown() override {
    m_stack.Close();
    if (m_ril) {
      EXPECT_EQ(RIL_Deinitialize(m_ril), S_OK);
    }
    std::string error;
    EXPECT_TRUE(host::launcher::Shutdown(&error)) << error;
    host::usbmodule::ResetUsb();
    host::orloapi::Insert();
    host::clock::SetReal();
  }
  static void OnResult(DWORD, HRESULT, const void*, DWORD, DWORD_PTR) {}
  static void OnNotify(DWORD code, const void*, DWORD, DWORD_PTR param) {
    auto* self = reinterpret_cast<NdisE2eTest*>(param);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    // The privacy state is the bring-up's last report.
    if (code == RIL_NOTIFY_PRIVACYCHANGED) self->m_up = true;
    self->m_changed.notify_all();
  }
  bool WaitUp() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_up; });
  }

  // The module's IP configuration for the next activation (the outside
  // library's words, first octet most significant): 10.64.64.2, DNS
  // 10.64.64.1 and 8.8.4.4, gateway 10.64.64.1, mask 255.255.255.0.
  static void ScriptIpConfiguration() {
    const ULONG values[5] = {0x0A404002, 0x0A404001, 0x08080404, 0x0A404001, 0xFFFFFF00};
    std::vector<orlo::Output> outputs;
    for (unsigned i = 0; i < 5; ++i) outputs.push_back(orlo::Out(i, values[i]));
    ASSERT_TRUE(orlo::ForceNext("GetIPConfiguration", 0, outputs));
  }

  // An echo request goes out through the stack's entry point as one Ethernet
  // frame to the module, and the module's echo reply comes back up to it.
  static void ExpectEcho(host::cellnet::Stack& stack, DWORD contextId) {
    const uint64_t framesBefore = host::usbmodule::PacketFrameCount();
    const Bytes ip = EchoRequest();
    ASSERT_TRUE(stack.Send(ip, contextId));
    ASSERT_TRUE(host::usbmodule::WaitForPacketFrames(framesBefore + 1));
    // Destination, source, type IPv4, then the packet.
    const Bytes header = {0x02, 0x50, 0xF3, 0, 0, 0, 0x00, 0xA0, 0xC6, 0, 0, 0, 0x08, 0x00};
    Bytes frame(header.size() + ip.size());
    std::copy(header.begin(), header.end(), frame.begin());
    std::copy(ip.begin(), ip.end(), frame.begin() + static_cast<std::ptrdiff_t>(header.size()));
    const auto frames = host::usbmodule::PacketFrames();
    EXPECT_NE(std::find(frames.begin(), frames.end(), frame), frames.end());
    std::optional<Bytes> reply;
    // DHCP answers of the module's own exchange may come up first.
    for (int i = 0; i < 8; ++i) {
      reply = stack.Receive();
      if (!reply || (reply->size() == ip.size() && (*reply)[9] == 1)) break;
    }
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->size(), ip.size());
    EXPECT_EQ((*reply)[20], 0) << "an echo reply";
    EXPECT_EQ(Bytes(reply->begin() + 12, reply->begin() + 16), Bytes({10, 64, 64, 1}));
    EXPECT_EQ(Bytes(reply->begin() + 16, reply->begin() + 20), Bytes({10, 64, 64, 2}));
    EXPECT_EQ(Bytes(reply->begin() + 28, reply->end()), Bytes(ip.begin() + 28, ip.end()));
  }

  HRIL m_ril = NULL;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_up = false;
  host::cellnet::Stack m_stack;
};

TEST_F(NdisE2eTest, TheStackGetsAContextAndItsPacketsReachTheModule) {
  ASSERT_TRUE(WaitUp()) << "the modem session did not come up";
  ASSERT_EQ(m_stack.Open(), S_OK);
  ScriptIpConfiguration();

  host::cellnet::Stack::Credentials credentials;
  credentials.user = u"web";
  credentials.password = u"web";
  credentials.authentication = 2;
  const auto answer = m_stack.Activate(1, credentials);
  ASSERT_EQ(answer.code, RIL_RESULT_OK) << "error " << (answer.data.size() == 4 ? answer.data[0] : 0xFF);
  RILNDISCONTEXTRESPONSE response = {};
  ASSERT_TRUE(m_stack.Response(&response));
  EXPECT_EQ(response.dwContextId, 1u);
  EXPECT_EQ(response.IPConfig.dwProtocol, RILNDIS_IPV4);
  EXPECT_EQ(response.IPConfig.dwParams, 0x1Fu);
  EXPECT_EQ(response.IPConfig.ipv4.dwIpAddress, 0x0A404002u);
  EXPECT_EQ(response.IPConfig.ipv4.dwPrimaryDNS, 0x0A404001u);
  EXPECT_EQ(response.IPConfig.ipv4.dwSecondaryDNS, 0x08080404u);
  EXPECT_EQ(response.IPConfig.ipv4.dwDefaultGateway, 0x0A404001u);
  EXPECT_EQ(response.IPConfig.ipv4.dwSubnetMask, 0xFFFFFF00u);
  ASSERT_NE(response.pfnNdisSendPacket, nullptr);
  ASSERT_NE(response.pfnNdisReceivePacketDone, nullptr);
  // The modem's profile got the stack's user name; its session is up.
  EXPECT_EQ(orlo::DataProfile().user, "web");
  EXPECT_NE(orlo::DataSessionId(), 0u);

  ExpectEcho(m_stack, 1);

  // The deactivation closes the context and ends the modem's session.
  const auto closed = m_stack.Deactivate(1);
  EXPECT_EQ(closed.code, RIL_RESULT_OK);
  const auto statuses = m_stack.Statuses();
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses.front().dwReason, RILNDIS_REASON_CONNECTED);
  EXPECT_EQ(statuses.front().fActivated, 1u);
  EXPECT_EQ(statuses.back().fActivated, 0u);
  EXPECT_EQ(orlo::DataSessionId(), 0u);
}

// The module keeps one packet session. A second stack asks for context 2
// while context 1 is connected: the module refuses it, the second stack is
// told so, and context 1 keeps its session and goes on passing packets.
TEST_F(NdisE2eTest, ASecondContextIsRefusedWhileTheFirstKeepsPassingPackets) {
  ASSERT_TRUE(WaitUp()) << "the modem session did not come up";
  ASSERT_EQ(m_stack.Open(), S_OK);
  ScriptIpConfiguration();
  ASSERT_EQ(m_stack.Activate(1).code, RIL_RESULT_OK);
  const ULONG session = orlo::DataSessionId();
  ASSERT_NE(session, 0u);
  ExpectEcho(m_stack, 1);

  const size_t stops = orlo::CallsTo("StopDataSession").size();
  host::cellnet::Stack second;
  ASSERT_EQ(second.Open(), S_OK);
  const auto refused = second.Activate(2);
  EXPECT_EQ(refused.code, RIL_RESULT_ERROR);
  EXPECT_EQ(refused.data, Bytes({1, 0, 0, 0})) << "the modem context could not be activated";
  RILNDISCONTEXTRESPONSE response = {};
  EXPECT_FALSE(second.Response(&response));

  // Context 1's session is the one it had, and its packets still pass.
  EXPECT_EQ(orlo::DataSessionId(), session);
  EXPECT_EQ(orlo::CallsTo("StopDataSession").size(), stops) << "nothing stopped the session";
  ExpectEcho(m_stack, 1);
  // The first stack heard its context connect and the second one close; its
  // own never closed. (The notifications reach it on their own thread.)
  EXPECT_TRUE(m_stack.WaitForStatuses(2));
  std::vector<std::pair<DWORD, DWORD>> heard;  // context id, activated
  for (const auto& status : m_stack.Statuses()) heard.emplace_back(status.dwContextId, status.fActivated);
  EXPECT_EQ(heard, (std::vector<std::pair<DWORD, DWORD>>{{1, 1}, {2, 0}}));

  EXPECT_EQ(m_stack.Deactivate(1).code, RIL_RESULT_OK);
  EXPECT_EQ(orlo::DataSessionId(), 0u);
  second.Close();
}

}  // namespace
