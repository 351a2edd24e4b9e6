// The Plainlink link's own frames (ARP reply, DHCP discover and request), the
// recognition of the module's DHCP replies, and the TLP de-framing.
#include "ethframe.h"

#include <cstring>

#include "helpers.h"

// Prepares the host's ARP and DHCP frames as byte images, reads the module's DHCP replies, and
// cuts received transfers into Ethernet frames. The ARP and DHCP templates are built once, patched
// under their own mutex when a request or an offer arrives, and handed out as copies, so a sender
// gets no half-patched frame. The TLP parser instead carries its state from one transfer to the
// next, so transfers must be fed to it in the order they were received.
ArpReplyTemplate gArpReply;
DhcpTemplates gDhcp;

namespace {

// Unlike the templates it has no mutex, so calls that parse or reset must not overlap.
TlpParser g_tlpParser;

// DHCP field offsets in the frame (IP header 20 bytes, UDP header 8).
constexpr DWORD kIpTotalLength = 16, kIpId = 18, kIpTtl = 22, kIpProtocol = 23, kIpChecksum = 24, kIpSource = 26,
                kIpDest = 30;
constexpr DWORD kUdpSource = 34, kUdpDest = 36, kUdpLength = 38;
constexpr DWORD kBootp = 42;  // op, htype, hlen, hops, xid (4), secs, flags, ciaddr ...
// Relative to the BOOTP start, not to the frame, so DhcpReplyType can use them behind an IP header
// of any length.
constexpr DWORD kBootpXid = 4, kBootpFlags = 10, kBootpYiaddr = 16, kBootpSiaddr = 20, kBootpChaddr = 28;
constexpr DWORD kBootpCookie = 236;  // after the fixed fields
constexpr BYTE kMagicCookie[4] = {0x63, 0x82, 0x53, 0x63};
constexpr WORD kBootpServerPort = 67, kBootpClientPort = 68;
constexpr BYTE kProtocolUdp = 17;
constexpr BYTE kBootReply = 2;

// The parts of the discover and the request that are the same.
void BuildDhcpBase(BYTE* f, WORD wIpId, WORD wIpChecksum, WORD wUdpChecksum, DWORD dwXid) {
  // Whatever is not written below stays zero, including the padding after the end option.
  memset(f, 0, kDhcpFrameSize);
  memset(f + ETH_DEST, 0xFF, 6);
  memcpy(f + ETH_SOURCE, kHostMac, 6);
  WriteBE16(f + ETH_TYPE, kEtherTypeIp);
  f[IP_HEADER] = 0x45;
  WriteBE16(f + kIpTotalLength, static_cast<WORD>(kDhcpFrameSize - kEthHeaderSize));  // 328
  WriteBE16(f + kIpId, wIpId);
  f[kIpTtl] = 128;
  f[kIpProtocol] = kProtocolUdp;
  // Precomputed over the IP header alone: changing the length, id, TTL, protocol or addresses here
  // needs new constants in both callers, while changing the options does not.
  WriteBE16(f + kIpChecksum, wIpChecksum);
  memset(f + kIpSource, 0, 4);
  memset(f + kIpDest, 0xFF, 4);
  WriteBE16(f + kUdpSource, kBootpClientPort);
  WriteBE16(f + kUdpDest, kBootpServerPort);
  WriteBE16(f + kUdpLength, static_cast<WORD>(kDhcpFrameSize - 34));  // 308
  WriteBE16(f + kDhcpUdpChecksum, wUdpChecksum);
  f[kBootp + 0] = 1;  // request
  f[kBootp + 1] = 1;  // Ethernet
  f[kBootp + 2] = 6;
  WriteBE16(f + kBootp + kBootpXid, static_cast<WORD>(dwXid >> 16));
  WriteBE16(f + kBootp + kBootpXid + 2, static_cast<WORD>(dwXid));
  WriteBE16(f + kBootp + kBootpFlags, 0x8000);  // broadcast
  memcpy(f + kBootp + kBootpChaddr, kHostMac, 6);
  memcpy(f + kBootp + kBootpCookie, kMagicCookie, 4);
}

// Options 61 (client identifier) and 55 (parameter request list), then the end.
DWORD WriteCommonOptions(BYTE* f, DWORD at) {
  // The client identifier is type 1 followed by the bytes of kHostMac written out again; the two
  // must be changed together.
  const BYTE tail[] = {61, 7, 0x01, 0x00, 0xA0, 0xC6, 0x00, 0x00, 0x00, 55, 7, 1, 3, 6, 15, 44, 46, 47, 255};
  memcpy(f + at, tail, sizeof(tail));
  return at + sizeof(tail);
}

void BuildDiscover(BYTE* f) {
  // The transaction id is fixed, and the UDP checksum covers it and the options, so editing either
  // makes 0xC31E wrong.
  BuildDhcpBase(f, 0x0000, 0x39A6, 0xC31E, 0xB165E5CC);
  DWORD at = kBootp + kBootpCookie + 4;  // 282
  const BYTE type[] = {53, 1, 1};
  memcpy(f + at, type, sizeof(type));
  WriteCommonOptions(f, at + sizeof(type));
}

void BuildRequest(BYTE* f) {
  BuildDhcpBase(f, 0x0001, 0x39A5, 0xD8AD, 0xB165E5CD);
  DWORD at = kBootp + kBootpCookie + 4;  // 282
  // The order is fixed by the offsets TakeOffer patches: 282 + 3 puts option 54 at 285 with its
  // value at 287, and option 50 at 291 with its value at 293.
  const BYTE options[] = {53, 1, 3, 54, 4, 10, 45, 249, 193, 50, 4, 10, 45, 249, 195};
  memcpy(f + at, options, sizeof(options));
  WriteCommonOptions(f, at + sizeof(options));
}

}  // namespace

BOOL IsArpFrame(const BYTE* pFrame, DWORD dwLength) {
  // 42 bytes reach the end of the target IP (38 + 4), so after this check every ARP field can be
  // read; longer, padded frames pass too.
  return pFrame != nullptr && dwLength >= kArpFrameSize && EtherTypeOf(pFrame) == kEtherTypeArp;
}

BOOL IsArpRequest(const BYTE* pFrame, DWORD dwLength) {
  return IsArpFrame(pFrame, dwLength) && ReadBE16(pFrame + ARP_OPERATION) == kArpRequest;
}

// ---- ARP

ArpReplyTemplate::ArpReplyTemplate() {
  // The hardware fields, both IPs and the target MAC stay zero until the first FillFrom.
  memset(m_frame, 0, sizeof(m_frame));
  memcpy(m_frame + ETH_DEST, kModuleMac, 6);
  memcpy(m_frame + ETH_SOURCE, kHostMac, 6);
  WriteBE16(m_frame + ETH_TYPE, kEtherTypeArp);
  WriteBE16(m_frame + ARP_OPERATION, kArpReply);
  memcpy(m_frame + ARP_SENDER_MAC, kHostMac, 6);
}

void ArpReplyTemplate::FillFrom(const BYTE* r) {
  NKDbgPrintfW(u"usbmodem: Received ARP sender IP:%d %d %d %d.\r\n", r[ARP_SENDER_IP], r[ARP_SENDER_IP + 1],
               r[ARP_SENDER_IP + 2], r[ARP_SENDER_IP + 3]);
  NKDbgPrintfW(u"usbmodem: Received ARP target IP:%d %d %d %d.\r\n", r[ARP_TARGET_IP], r[ARP_TARGET_IP + 1],
               r[ARP_TARGET_IP + 2], r[ARP_TARGET_IP + 3]);
  std::lock_guard guard(m_lock);
  // Six bytes stop just short of the operation at 20, which must remain a reply. Sender and target
  // then swap roles: a request from A for B is answered as B speaking to A.
  memcpy(m_frame + ARP_HARDWARE, r + ARP_HARDWARE, 6);
  memcpy(m_frame + ARP_SENDER_IP, r + ARP_TARGET_IP, 4);  // every address asked for is ours
  memcpy(m_frame + ARP_TARGET_MAC, r + ARP_SENDER_MAC, 6);
  memcpy(m_frame + ARP_TARGET_IP, r + ARP_SENDER_IP, 4);
}

void ArpReplyTemplate::CopyTo(BYTE out[kArpFrameSize]) {
  std::lock_guard guard(m_lock);
  memcpy(out, m_frame, kArpFrameSize);
}

// ---- DHCP

DhcpTemplates::DhcpTemplates() { Reset(); }

void DhcpTemplates::Reset() {
  std::lock_guard guard(m_lock);
  BuildDiscover(m_discover);
  BuildRequest(m_request);
}

void DhcpTemplates::CopyDiscover(BYTE out[kDhcpFrameSize]) {
  std::lock_guard guard(m_lock);
  memcpy(out, m_discover, kDhcpFrameSize);
}

void DhcpTemplates::CopyRequest(BYTE out[kDhcpFrameSize]) {
  std::lock_guard guard(m_lock);
  memcpy(out, m_request, kDhcpFrameSize);
}

void DhcpTemplates::TakeOffer(const BYTE abServer[4], const BYTE abAddress[4]) {
  std::lock_guard guard(m_lock);
  // The built checksum no longer matches once the addresses change, and zero means "none" in UDP
  // over IPv4. The IP checksum does not cover these bytes and stays valid.
  WriteBE16(m_request + kDhcpUdpChecksum, 0);
  memcpy(m_request + kDhcpRequestServerId, abServer, 4);
  memcpy(m_request + kDhcpRequestAddress, abAddress, 4);
}

// The transaction id is not compared, and the output arrays are written only once every check has
// passed.
BYTE DhcpReplyType(const BYTE* f, DWORD dwLength, BYTE abServer[4], BYTE abAddress[4]) {
  if (f == nullptr || dwLength < kEthHeaderSize + 20 || EtherTypeOf(f) != kEtherTypeIp) return 0;
  const BYTE* ip = f + IP_HEADER;
  if ((ip[0] >> 4) != 4 || ip[9] != kProtocolUdp) return 0;
  // The length is counted in 4-byte words: 0x45 gives 20 bytes and UDP at 34, 0x46 gives 24 and
  // UDP at 38.
  const DWORD dwIpHeader = (ip[0] & 0x0F) * 4u;
  if (dwIpHeader < 20) return 0;
  const DWORD udp = kEthHeaderSize + dwIpHeader;
  // The UDP header, the fixed BOOTP fields, the cookie and option 53 (3 bytes).
  if (dwLength < udp + 8 + kBootpCookie + 4 + 3) return 0;
  if (ReadBE16(f + udp) != kBootpServerPort || ReadBE16(f + udp + 2) != kBootpClientPort) return 0;
  const BYTE* bootp = f + udp + 8;
  if (bootp[0] != kBootReply || memcmp(bootp + kBootpCookie, kMagicCookie, 4) != 0) return 0;
  const BYTE* option = bootp + kBootpCookie + 4;
  if (option[0] != 53 || option[1] != 1) return 0;
  if (abServer != nullptr) memcpy(abServer, bootp + kBootpSiaddr, 4);
  if (abAddress != nullptr) memcpy(abAddress, bootp + kBootpYiaddr, 4);
  return option[2];
}

// ---- TLP

void TlpParser::Reset() {
  m_state = 0;
  m_header = 0;
  m_gathered = 0;
}

// The handler gets a pointer into either the transfer or m_buffer, which the next split frame
// overwrites, so it must copy what it wants to keep.
void TlpParser::Parse(const BYTE* p, DWORD n, void* pChannel, ETH_FRAME_HANDLER pfnHandler) {
  DWORD at = 0;
  while (at < n) {
    if (m_state == 0) {
      m_header = p[at++];
      m_state = 1;
      continue;
    }
    if (m_state == 1) {
      m_header |= static_cast<DWORD>(p[at++]) << 8;
      const char16_t* error = nullptr;
      // Bytes 0x2A 0xF8 make 0xF82A: sync bits present, length 42.
      const DWORD dwLength = m_header & kTlpLengthMask;
      if ((m_header & kTlpSyncMask) != kTlpSyncMask) {
        error = u"usbmodem ParseTlpTransfer: Bad TLP sync bits!\r\n";
      } else if (dwLength > kEthMaxFrame) {
        error = u"usbmodem ParseTlpTransfer: Ethernet frame too large!\r\n";
      } else if (dwLength < kEthMinFrame) {
        error = u"usbmodem ParseTlpTransfer: Ethernet frame too small!\r\n";
      }
      if (error != nullptr) {
        NKDbgPrintfW(error);
        Reset();
        return;  // the rest of the transfer is dropped
      }
      m_header = dwLength;
      if (n - at >= dwLength) {
        pfnHandler(p + at, dwLength, pChannel);  // in place
        at += dwLength;
        m_state = 0;
        continue;
      }
      // May be 0 when the transfer ends right after the header; the whole frame is then taken from
      // the next one.
      m_gathered = n - at;
      memcpy(m_buffer, p + at, m_gathered);
      m_state = 2;
      return;
    }
    // State 2: the rest of a frame begun in the previous transfer.
    const DWORD dwRest = m_header - m_gathered;
    if (n - at < dwRest) {
      NKDbgPrintfW(u"usbmodem ParseTlpTransfer: ethernet frame spans 3 transfers!\r\n");
      // The gathered part is dropped as well, and the next transfer is read as starting with a
      // header.
      Reset();
      return;
    }
    memcpy(m_buffer + m_gathered, p + at, dwRest);
    at += dwRest;
    m_state = 0;
    m_gathered = 0;
    pfnHandler(m_buffer, m_header, pChannel);
  }
}

void ParseTlpTransfer(const BYTE* pBytes, DWORD dwCount, void* pChannel, ETH_FRAME_HANDLER pfnHandler) {
  g_tlpParser.Parse(pBytes, dwCount, pChannel, pfnHandler);
}

void ResetTlpParser() { g_tlpParser.Reset(); }
