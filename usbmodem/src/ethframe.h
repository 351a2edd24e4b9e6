// The Plainlink Ethernet link as the driver plays its host end: the link
// addresses, the frame layout, the ARP reply and the DHCP messages it sends,
// and the TLP de-framing of received transfers. Shared by the "KWD1" path and
// the network adapter.
#pragma once

#include <mutex>

#include "windows.h"

inline constexpr DWORD kEthHeaderSize = 14;
inline constexpr DWORD kEthMaxPayload = 1500;
inline constexpr DWORD kEthMaxFrame = kEthHeaderSize + kEthMaxPayload;  // 1514
inline constexpr DWORD kEthMinFrame = 15;
inline constexpr DWORD kArpFrameSize = 42;
inline constexpr DWORD kDhcpFrameSize = 342;
inline constexpr WORD kEtherTypeIp = 0x0800;
inline constexpr WORD kEtherTypeArp = 0x0806;

// The host's end and the module's end of the link.
inline constexpr BYTE kHostMac[6] = {0x00, 0xA0, 0xC6, 0x00, 0x00, 0x00};
inline constexpr BYTE kModuleMac[6] = {0x02, 0x50, 0xF3, 0x00, 0x00, 0x00};

// Frame fields (byte offsets in the Ethernet frame).
enum EthOffset : DWORD {
  ETH_DEST = 0,
  ETH_SOURCE = 6,
  ETH_TYPE = 12,
  ARP_HARDWARE = 14,     // hardware type, protocol type, address lengths: 6 bytes
  ARP_OPERATION = 20,
  ARP_SENDER_MAC = 22,
  ARP_SENDER_IP = 28,
  ARP_TARGET_MAC = 32,
  ARP_TARGET_IP = 38,
  IP_HEADER = 14,
};
inline constexpr WORD kArpRequest = 1;
inline constexpr WORD kArpReply = 2;

inline WORD ReadBE16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }
inline void WriteBE16(BYTE* p, WORD v) {
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}
inline WORD ReadLE16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// The EtherType of a frame of at least a header.
inline WORD EtherTypeOf(const BYTE* pFrame) { return ReadBE16(pFrame + ETH_TYPE); }
// An ARP frame (at least 42 bytes, type 0x0806) and an ARP request among them.
BOOL IsArpFrame(const BYTE* pFrame, DWORD dwLength);
BOOL IsArpRequest(const BYTE* pFrame, DWORD dwLength);

// ---- the ARP reply (one template, filled from the most recent request)
class ArpReplyTemplate {
 public:
  ArpReplyTemplate();
  // Fills the reply from a request (IsArpRequest), tracing its addresses.
  void FillFrom(const BYTE* pRequest);
  // A copy of the reply as it stands (42 bytes).
  void CopyTo(BYTE out[kArpFrameSize]);

 private:
  std::mutex m_lock;  // written by the receiving side, read by the sending side
  BYTE m_frame[kArpFrameSize];
};
extern ArpReplyTemplate gArpReply;

// ---- the DHCP discover and request
class DhcpTemplates {
 public:
  DhcpTemplates();
  void CopyDiscover(BYTE out[kDhcpFrameSize]);
  void CopyRequest(BYTE out[kDhcpFrameSize]);
  // An offer was seen: the request asks the offer's server for its address
  // and goes out without a UDP checksum.
  void TakeOffer(const BYTE abServer[4], const BYTE abAddress[4]);
  // Back to the templates as built (the request's first addresses).
  void Reset();

 private:
  std::mutex m_lock;
  BYTE m_discover[kDhcpFrameSize];
  BYTE m_request[kDhcpFrameSize];
};
extern DhcpTemplates gDhcp;
// Request byte offsets of what an offer changes.
inline constexpr DWORD kDhcpUdpChecksum = 40;
inline constexpr DWORD kDhcpRequestServerId = 287;  // option 54's value (the option at 285)
inline constexpr DWORD kDhcpRequestAddress = 293;   // option 50's value (the option at 291)

// A DHCP reply from the module: EtherType IPv4, protocol 17, ports 67 to 68,
// BOOTP op 2, the magic cookie and option 53 of length 1 right after it.
// Returns the message type (2 offer, 5 ack, ...) or 0 when the frame is no
// DHCP reply; the offer's server (siaddr) and address (yiaddr) when asked.
BYTE DhcpReplyType(const BYTE* pFrame, DWORD dwLength, BYTE abServer[4], BYTE abAddress[4]);
inline constexpr BYTE kDhcpOffer = 2;
inline constexpr BYTE kDhcpAck = 5;

// ---- TLP de-framing
// A received transfer is a stream of records: a 2-byte little-endian header
// (top five bits 1, low eleven bits the frame length, 15 to 1514) and the
// frame. A header or a frame may be split across two transfers, never three.
typedef void (*ETH_FRAME_HANDLER)(const BYTE* pFrame, DWORD dwLength, void* pChannel);
inline constexpr WORD kTlpSyncMask = 0xF800;
inline constexpr WORD kTlpLengthMask = 0x07FF;

class TlpParser {
 public:
  void Parse(const BYTE* pBytes, DWORD dwCount, void* pChannel, ETH_FRAME_HANDLER pfnHandler);
  void Reset();
  // 0 expecting a header's low byte, 1 its high byte, 2 inside a split frame.
  DWORD State() const { return m_state; }

 private:
  DWORD m_state = 0;
  DWORD m_header = 0;   // the header, then the frame's length
  DWORD m_gathered = 0;
  BYTE m_buffer[kEthMaxFrame] = {};
};
// The driver's one parser (only one of the Plainlink channel and the network
// adapter's interface receives at a time).
void ParseTlpTransfer(const BYTE* pBytes, DWORD dwCount, void* pChannel, ETH_FRAME_HANDLER pfnHandler);
void ResetTlpParser();
