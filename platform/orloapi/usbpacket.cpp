// The module's packet data on interface 0's bulk endpoints: the Ethernet link
// to the host, its DHCP server, and the echo of the host's IP packets.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "host/usbmodule.h"
#include "sim.h"

namespace orlosim {
namespace {

using namespace host::usbmodule;

constexpr uint8_t kModuleMac[6] = {0x02, 0x50, 0xF3, 0x00, 0x00, 0x00};
constexpr uint8_t kHostMac[6] = {0x00, 0xA0, 0xC6, 0x00, 0x00, 0x00};
// Two 6-byte addresses and the 2-byte type; the IP packet starts right after them.
constexpr size_t kEthHeader = 14;
// Bound on the stored frames only. The running count goes on past it.
constexpr size_t kKeptFrames = 4096;
constexpr uint8_t kTlpCapability = 0x04;
constexpr uint8_t kMagicCookie[4] = {0x63, 0x82, 0x53, 0x63};
constexpr uint8_t kProtoIcmp = 1, kProtoTcp = 6, kProtoUdp = 17;

// Guarded by its own lock, a leaf: the bus is called after it is released.
struct PacketState {
  DhcpLease lease;
  bool echo = true;
  // Oldest first. PacketReceived drops the front one once more than kKeptFrames are held.
  std::deque<std::vector<uint8_t>> frames;
  // Frames received since the last reset, dropped ones included, so it can exceed frames.size().
  uint64_t count = 0;
  // One entry for each parsed DHCP message with a nonzero type, answered or not.
  std::vector<DhcpSeen> dhcp;
};

std::mutex& PacketLock() {
  static std::mutex lock;
  return lock;
}
// Waited on with PacketLock held; PacketReceived notifies it once a frame has been counted.
std::condition_variable& PacketArrived() {
  static std::condition_variable cv;
  return cv;
}
// Returns the shared state by reference, so the caller must hold PacketLock for as long as it uses
// it.
PacketState& Packets() {
  static PacketState state;
  return state;
}

uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void PutBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// The one's-complement sum of RFC 1071.
uint16_t Checksum(const uint8_t* p, size_t n) {
  // Adds big-endian 16-bit words, folds the carries back in and inverts. The words FFFF and 0002
  // sum to 0x10001, fold to 0x0002 and give 0xFFFD. The checksum field itself must be zero while
  // its new value is computed.
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < n; i += 2) sum += BE16(p + i);
  // An odd last byte counts as the high half of a word whose low half is zero.
  if (n % 2 != 0) sum += static_cast<uint32_t>(p[n - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

bool TlpFraming() { return (Usb().dataCapabilities & kTlpCapability) != 0; }

// Joins the frames into the bytes of one transfer. With TLP framing, each frame is preceded by a
// little-endian header holding 0xF800 and the length: 42 bytes give 0xF82A, sent as 2A F8. The
// length has 11 bits, so a frame must stay within 2047 bytes for the header to state it. Without
// TLP nothing separates the frames.
std::vector<uint8_t> Framed(const std::vector<std::vector<uint8_t>>& frames) {
  const bool tlp = TlpFraming();
  std::vector<uint8_t> bytes;
  for (const auto& f : frames) {
    if (tlp) {
      const uint16_t header = static_cast<uint16_t>(0xF800 | (f.size() & 0x07FF));
      bytes.push_back(static_cast<uint8_t>(header));
      bytes.push_back(static_cast<uint8_t>(header >> 8));
    }
    bytes.insert(bytes.end(), f.begin(), f.end());
  }
  return bytes;
}

// The DHCP answer (offer or ack) to a client message, in an IPv4 packet.
std::vector<uint8_t> DhcpAnswer(const uint8_t* bootp, uint8_t type, const DhcpLease& lease) {
  // 236 bytes of fixed BOOTP fields plus the 4-byte cookie; the options are appended at offset
  // 240. Fields not set below stay zero.
  std::vector<uint8_t> dhcp(240, 0);
  dhcp[0] = 2;  // reply
  dhcp[1] = 1;
  dhcp[2] = 6;
  // The client matches an answer to its request by this id, so it has to come back unchanged.
  memcpy(&dhcp[4], bootp + 4, 4);     // xid
  memcpy(&dhcp[10], bootp + 10, 2);   // flags
  memcpy(&dhcp[16], lease.address.data(), 4);  // yiaddr
  memcpy(&dhcp[20], lease.server.data(), 4);   // siaddr
  memcpy(&dhcp[28], bootp + 28, 16);  // chaddr
  memcpy(&dhcp[236], kMagicCookie, 4);
  const uint8_t* s = lease.server.data();
  // In order: message type, server id, lease time (0x1C20, or 7200 seconds), subnet mask, router,
  // DNS server and the end mark. The server's address also serves as router and DNS server. Each
  // length byte must agree with the values after it.
  const std::vector<uint8_t> options = {53, 1, type, 54, 4, s[0], s[1], s[2], s[3], 51, 4, 0, 0, 0x1C, 0x20,
                                        1,  4, 255, 255, 255, 0, 3, 4, s[0], s[1], s[2], s[3],
                                        6,  4, s[0], s[1], s[2], s[3], 255};
  dhcp.insert(dhcp.end(), options.begin(), options.end());
  // 20 bytes of IP header and 8 of UDP come before the DHCP message. The 34 option bytes make dhcp
  // 274 bytes long, the packet 302 and the UDP length 282.
  std::vector<uint8_t> ip(28 + dhcp.size(), 0);
  ip[0] = 0x45;
  PutBE16(&ip[2], static_cast<uint16_t>(28 + dhcp.size()));
  ip[8] = 64;
  ip[9] = kProtoUdp;
  memcpy(&ip[12], lease.server.data(), 4);
  // Broadcast destination, as the client may not have an address yet.
  memset(&ip[16], 0xFF, 4);
  // Comes after the other header fields are filled in, because the sum covers them; its own field
  // is still zero here.
  PutBE16(&ip[10], Checksum(ip.data(), 20));
  PutBE16(&ip[20], 67);
  PutBE16(&ip[22], 68);
  PutBE16(&ip[24], static_cast<uint16_t>(8 + dhcp.size()));  // UDP checksum 0: none
  memcpy(&ip[28], dhcp.data(), dhcp.size());
  return ip;
}

// Option `code`'s 4-byte value, when the options carry it.
std::array<uint8_t, 4> Option4(const uint8_t* options, size_t n, uint8_t code) {
  // Stays all zero when the option is absent or has another length. If the option occurs twice,
  // the later value wins.
  std::array<uint8_t, 4> value{};
  for (size_t at = 0; at < n && options[at] != 255;) {
    // Padding is a single byte without a length, so it can't be stepped over like the other
    // options.
    if (options[at] == 0) {
      ++at;
      continue;
    }
    // Stops at an option cut off by the end of the buffer, before its length or value is read.
    if (at + 2 > n || at + 2 + options[at + 1] > n) break;
    if (options[at] == code && options[at + 1] == 4) memcpy(value.data(), options + at + 2, 4);
    at += 2 + options[at + 1];
  }
  return value;
}

// The module's answer to one IPv4 packet of the host's (empty: none).
std::vector<uint8_t> AnswerIp(const std::vector<uint8_t>& ip, bool echo, const DhcpLease& lease, DhcpSeen* seen) {
  if (ip.size() < 20 || (ip[0] >> 4) != 4) return {};
  // The header length is counted in 4-byte words: a first byte of 0x45 gives 20.
  const size_t ihl = (ip[0] & 0x0F) * 4u;
  if (ihl < 20 || ip.size() < ihl) return {};
  const uint8_t protocol = ip[9];
  // The 3 bytes past the BOOTP part hold the first option's code, length and value, which are read
  // below without another check. With a 20-byte IP header the packet needs at least 271 bytes.
  if (protocol == kProtoUdp && ip.size() >= ihl + 8 + 240 + 3 && BE16(&ip[ihl]) == 68 && BE16(&ip[ihl + 2]) == 67) {
    const uint8_t* bootp = &ip[ihl + 8];
    const size_t optionsLength = ip.size() - ihl - 8 - 240;
    // The message type must be the first option. A packet from port 68 to 67 that fails here is
    // neither recorded nor echoed.
    if (bootp[0] != 1 || memcmp(bootp + 236, kMagicCookie, 4) != 0 || bootp[240] != 53 || bootp[241] != 1) return {};
    // Filled in before the type decides on an answer, so messages that get none are still
    // reported. A discover (1) gets an offer (2), a request (3) gets an ack (5).
    seen->type = bootp[242];
    seen->serverId = Option4(bootp + 240, optionsLength, 54);
    seen->requested = Option4(bootp + 240, optionsLength, 50);
    seen->udpChecksum = BE16(&ip[ihl + 6]) != 0;
    if (seen->type == 1) return DhcpAnswer(bootp, 2, lease);
    if (seen->type == 3) return DhcpAnswer(bootp, 5, lease);
    return {};
  }
  // Tested after the DHCP branch, so turning the echo off leaves the DHCP server working.
  if (!echo) return {};
  std::vector<uint8_t> reply = ip;
  std::swap_ranges(reply.begin() + 12, reply.begin() + 16, reply.begin() + 16);  // the sum stays the same
  // Swapping the ports, like the addresses, only reorders words in the sum, so the UDP or TCP
  // checksum still holds.
  if ((protocol == kProtoUdp || protocol == kProtoTcp) && reply.size() >= ihl + 4)
    std::swap_ranges(reply.begin() + ihl, reply.begin() + ihl + 2, reply.begin() + ihl + 2);
  // A ping request (8) becomes a ping reply (0). That changes the data, so the ICMP checksum is
  // cleared and computed anew; other ICMP messages only get their addresses swapped.
  if (protocol == kProtoIcmp && reply.size() >= ihl + 4 && reply[ihl] == 8) {
    reply[ihl] = 0;
    PutBE16(&reply[ihl + 2], 0);
    PutBE16(&reply[ihl + 2], Checksum(&reply[ihl], reply.size() - ihl));
  }
  return reply;
}

}  // namespace

void PacketReceived(const std::vector<uint8_t>& frame) {
  if (frame.empty()) return;  // the zero-length packet after whole packets
  std::vector<uint8_t> answer;
  {
    std::lock_guard lock(PacketLock());
    PacketState& st = Packets();
    st.frames.push_back(frame);
    if (st.frames.size() > kKeptFrames) st.frames.pop_front();
    ++st.count;
    // The size test makes the type field readable and leaves at least one payload byte. Frames of
    // other types, such as ARP, are stored and counted but not answered.
    if (frame.size() > kEthHeader && BE16(&frame[12]) == 0x0800) {
      DhcpSeen seen;
      answer = AnswerIp(std::vector<uint8_t>(frame.begin() + kEthHeader, frame.end()), st.echo, st.lease, &seen);
      // AnswerIp sets the type only for a DHCP message it could parse.
      if (seen.type != 0) st.dhcp.push_back(seen);
    }
  }
  PacketArrived().notify_all();
  if (!answer.empty()) SendPacketFrames({EthernetFrameToHost(answer)});
}

void ResetPacket() {
  std::lock_guard lock(PacketLock());
  // The count restarts at zero too, so totals taken before a reset can't be used in
  // WaitForPacketFrames afterwards.
  Packets() = PacketState{};
}

}  // namespace orlosim

namespace host::usbmodule {

void SetDhcpLease(const DhcpLease& lease) {
  std::lock_guard lock(orlosim::PacketLock());
  orlosim::Packets().lease = lease;
}

void SetPacketEcho(bool echo) {
  std::lock_guard lock(orlosim::PacketLock());
  orlosim::Packets().echo = echo;
}

std::vector<DhcpSeen> DhcpMessages() {
  std::lock_guard lock(orlosim::PacketLock());
  return orlosim::Packets().dhcp;
}

std::vector<std::vector<uint8_t>> PacketFrames() {
  std::lock_guard lock(orlosim::PacketLock());
  return {orlosim::Packets().frames.begin(), orlosim::Packets().frames.end()};
}

uint64_t PacketFrameCount() {
  std::lock_guard lock(orlosim::PacketLock());
  return orlosim::Packets().count;
}

// The count is a total since the last reset, not a number of further frames: to wait for two more,
// pass PacketFrameCount() + 2. Returns true at once if the total is already reached, false when
// the time runs out first.
bool WaitForPacketFrames(uint64_t count, uint32_t realTimeoutMs) {
  std::unique_lock lock(orlosim::PacketLock());
  return orlosim::PacketArrived().wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                                           [&] { return orlosim::Packets().count >= count; });
}

bool SendPacketFrames(const std::vector<std::vector<uint8_t>>& frames) {
  return host::usb::Send(kQmiBulkIn, orlosim::Framed(frames));
}

// Sends the bytes as they are, without the TLP headers SendPacketFrames would add, so the caller
// controls the framing.
bool SendPacketTransfer(std::vector<uint8_t> bytes) { return host::usb::Send(kQmiBulkIn, std::move(bytes)); }

bool SendArpRequest(std::array<uint8_t, 4> sender, std::array<uint8_t, 4> target) {
  // 14 bytes of Ethernet header and 28 of ARP. The target's hardware address at offset 32 stays
  // zero, as it is what the request asks for.
  std::vector<uint8_t> f(42, 0);
  memset(&f[0], 0xFF, 6);
  memcpy(&f[6], orlosim::kModuleMac, 6);
  orlosim::PutBE16(&f[12], 0x0806);
  orlosim::PutBE16(&f[14], 1);       // Ethernet
  orlosim::PutBE16(&f[16], 0x0800);  // IPv4
  f[18] = 6;
  f[19] = 4;
  orlosim::PutBE16(&f[20], 1);  // request
  memcpy(&f[22], orlosim::kModuleMac, 6);
  memcpy(&f[28], sender.data(), 4);
  memcpy(&f[38], target.data(), 4);
  return SendPacketFrames({f});
}

std::vector<uint8_t> EthernetFrameToHost(const std::vector<uint8_t>& ipPacket) {
  std::vector<uint8_t> f(14 + ipPacket.size());
  memcpy(&f[0], orlosim::kHostMac, 6);
  memcpy(&f[6], orlosim::kModuleMac, 6);
  orlosim::PutBE16(&f[12], 0x0800);
  // With an empty packet f has just 14 bytes, and f[14] would lie past its end.
  if (!ipPacket.empty()) memcpy(&f[14], ipPacket.data(), ipPacket.size());
  return f;
}

}  // namespace host::usbmodule
