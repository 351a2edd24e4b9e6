// The simulated modem module as it sits on the USB bus (host/usb.h), and its
// controls. It is part of the simulated OrloApi module (platform/orloapi) and
// stands on the same model of the module: taking it off the bus removes the
// module for the OrloApi path too, putting it back inserts it.
//
// In its normal (non-download) mode the module enumerates with the vendor id
// 0x3D21 and a product id (default 0x9001) and one configuration of four
// vendor-class interfaces:
//
//   interface 0  QMI and packet data: interrupt IN 0x81 (CDC notifications),
//                bulk IN 0x82, bulk OUT 0x01; CDC MDLM functional and detail
//                descriptors carrying the control and data capabilities
//   interface 1  diagnostics (DM): bulk IN 0x83, bulk OUT 0x02
//   interface 2  NMEA: bulk IN 0x84, bulk OUT 0x03
//   interface 3  AT commands and PPP: interrupt IN 0x85, bulk IN 0x86, bulk OUT 0x04
//
// Bulk endpoints have 512-byte packets, interrupt endpoints 64. The
// configuration is bus powered and offers remote wake-up.
//
// Requests it answers (besides the standard ones the bus answers):
//   CDC  21 20 SET_LINE_CODING (7 bytes), A1 21 GET_LINE_CODING,
//        21 22 SET_CONTROL_LINE_STATE (DTR bit 0, RTS bit 1), kept per interface;
//        DTR off on the AT interface hangs up a data call (as EndDataCall)
//        unless an AT command line set "&D0";
//        21 00 SEND_ENCAPSULATED_COMMAND, A1 01 GET_ENCAPSULATED_RESPONSE
//        (commands are kept; responses come from the module's response queue)
//   vendor C0 03 device state (2 bytes: the module's state value 0 to 3),
//        C0 08 NMEA mode (2 bytes), 40 07 set NMEA mode (wValue),
//        40 09 host sleep state (wValue), 40 01 vendor write,
//        40 02 vendor data (18 bytes kept), C0 02 with wValue 1 data bundle on (1 byte)
// Every other class or vendor request stalls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/usb.h"

#define USBMODULE_SIM_API __attribute__((visibility("default")))

namespace host::usbmodule {

inline constexpr uint16_t kVendorId = 0x3D21;
inline constexpr uint16_t kDefaultProductId = 0x9001;

inline constexpr uint8_t kQmiInterface = 0;
inline constexpr uint8_t kDmInterface = 1;
inline constexpr uint8_t kNmeaInterface = 2;
inline constexpr uint8_t kAtInterface = 3;
inline constexpr uint8_t kInterfaceCount = 4;

inline constexpr uint8_t kQmiInterruptIn = 0x81, kQmiBulkIn = 0x82, kQmiBulkOut = 0x01;
inline constexpr uint8_t kDmBulkIn = 0x83, kDmBulkOut = 0x02;
inline constexpr uint8_t kNmeaBulkIn = 0x84, kNmeaBulkOut = 0x03;
inline constexpr uint8_t kAtInterruptIn = 0x85, kAtBulkIn = 0x86, kAtBulkOut = 0x04;

// How the module enumerates; read at every attach.
struct UsbConfig {
  uint16_t productId = kDefaultProductId;
  uint8_t discriminator = 0x00;         // MDLM detail byte 3
  uint8_t controlCapabilities = 0x00;   // MDLM detail byte 4
  uint8_t dataCapabilities = 0x04;      // MDLM detail byte 5 (0x04: TLP framing of packet data)
  bool remoteWakeup = true;             // the configuration offers remote wake-up
  bool download = false;                // enumerates in download mode (see below)
};
USBMODULE_SIM_API UsbConfig Usb();
USBMODULE_SIM_API void ConfigureUsb(const UsbConfig& config);

// The USB device object (owned by the module).
USBMODULE_SIM_API host::usb::Device& Device();

// Puts the module on the bus (the model's module is inserted first). False
// when the bus already carries a device or the stack is not started.
USBMODULE_SIM_API bool Attach();
// Takes it off the bus: the bus reports the removal to the driver and the
// model's module is removed (its OrloApi functions answer "no device").
USBMODULE_SIM_API bool Remove();
USBMODULE_SIM_API bool IsAttached();

// The module's listing: while held, the module on the bus answers but is not
// listed among the air servers yet, as a module whose services are not ready:
// the listing its USB driver writes at the attach (HKEY_CURRENT_USER
// "Software\Halvard Inc" "DeviceID") reads as absent. Released, it reads as
// last written. ResetUsb() releases it.
USBMODULE_SIM_API void HoldListing(bool hold);

// What the host's requests left in the module.
struct LineCoding {
  uint32_t rate = 0;
  uint8_t stopBits = 0;
  uint8_t parity = 0;
  uint8_t dataBits = 0;
  bool operator==(const LineCoding&) const = default;
};
USBMODULE_SIM_API std::optional<LineCoding> LineCodingOf(uint8_t interfaceNumber);
USBMODULE_SIM_API uint16_t ControlLineState(uint8_t interfaceNumber);  // last SET_CONTROL_LINE_STATE wValue
USBMODULE_SIM_API std::optional<uint16_t> HostSleep();                  // last host sleep wValue, none yet
USBMODULE_SIM_API bool DataBundle();
USBMODULE_SIM_API unsigned VendorWrites();
USBMODULE_SIM_API std::vector<std::array<uint16_t, 9>> VendorData();
USBMODULE_SIM_API std::vector<std::vector<uint8_t>> EncapsulatedCommands();

// The module's own state as its vendor requests report it.
USBMODULE_SIM_API void SetDeviceState(uint16_t value);  // 0 to 3, reported by C0 03 (default 0)
USBMODULE_SIM_API uint16_t NmeaMode();
USBMODULE_SIM_API void SetNmeaMode(uint16_t mode);

// Notifications on the interrupt endpoints (CDC, 8-byte header):
// RESPONSE_AVAILABLE (A1 01) on interface 0, after queueing the response that
// GET_ENCAPSULATED_RESPONSE returns.
USBMODULE_SIM_API bool QueueEncapsulatedResponse(std::vector<uint8_t> response);
// SERIAL_STATE (A1 20, wIndex the interface, 2 data bytes): DCD bit 0, DSR bit 1, RI bit 3.
USBMODULE_SIM_API bool SendSerialState(uint8_t interfaceNumber, uint16_t bits);

// ---- QMI on the control interface (interface 0) ----
//
// Each SEND_ENCAPSULATED_COMMAND that carries a QMUX request frame (flags 0x00)
// is answered with one response frame (flags 0x80, same service, client id and
// transaction id) through QueueEncapsulatedResponse. The control service:
// 0x0021 the versions (TLV 0x01), 0x0022 a client id for a supported service
// (error 0x001F for another, 0x0005 when none is left), 0x0023 the release of a
// held id (error 0x0022 for an id not held), 0x0029 and 0x002A the power-save
// setting and mode. DMS: 0x0021 manufacturer "Halvard Inc", 0x0024 MSISDN
// "8585550100". WDS: 0x0001 event report settings, 0x0022 the packet service
// status, 0x0023 the channel rates (153600, 2457600, 153600, 3100000 bit/s).
// A request of a client id the module does not hold is answered with error
// 0x0022; any other message with error 0x0047.
struct QmiServiceVersion {
  uint8_t service;
  uint16_t major;
  uint16_t minor;
};
// CTL 1.3, WDS 1.8, DMS 1.5, NAS 1.3, QOS 1.2, WMS 1.2, PDS 1.6, VOICE 2.0,
// UIM 1.1, PBM 1.1, 0xE0 to 0xE2 1.0.
USBMODULE_SIM_API std::vector<QmiServiceVersion> DefaultQmiVersions();
USBMODULE_SIM_API void SetQmiVersions(std::vector<QmiServiceVersion> versions);
struct QmiRequest {
  uint8_t service = 0;
  uint8_t clientId = 0;
  uint16_t transactionId = 0;
  uint16_t messageId = 0;
  std::vector<uint8_t> tlvs;
};
// Every request frame received, in order.
USBMODULE_SIM_API std::vector<QmiRequest> QmiRequests();
// The client ids the module holds for a service; the releases it took
// (service, client id), in order.
USBMODULE_SIM_API std::vector<uint8_t> QmiClients(uint8_t service);
USBMODULE_SIM_API std::vector<std::pair<uint8_t, uint8_t>> QmiReleases();
// The next `times` requests of a message are answered with these TLVs (the
// result TLV included), with a result TLV of this error, or not at all.
USBMODULE_SIM_API void SetQmiReply(uint8_t service, uint16_t messageId, std::vector<uint8_t> tlvs, unsigned times = 1);
USBMODULE_SIM_API void SetQmiError(uint8_t service, uint16_t messageId, uint16_t error, unsigned times = 1);
USBMODULE_SIM_API void SilenceQmi(uint8_t service, uint16_t messageId, unsigned times = 1);
// The last power-save mode set, and the TLVs of each power-save setting.
USBMODULE_SIM_API std::optional<uint32_t> QmiPowerSaveMode();
USBMODULE_SIM_API std::vector<std::vector<uint8_t>> QmiPowerSaveSettings();
// An indication (flags 0x04; 0x02 for CTL) to a client id or broadcast (0xFF).
USBMODULE_SIM_API bool SendQmiIndication(uint8_t service, uint8_t clientId, uint16_t messageId,
                                         std::vector<uint8_t> tlvs);
// WDS packet service status 0x0022: TLV 0x01 the connection status (1
// disconnected, 2 connected, 3 suspended, 4 authenticating) and whether a
// reconfiguration is required.
USBMODULE_SIM_API bool SendWdsPacketStatus(uint8_t clientId, uint8_t status, bool reconfigure);

// ---- The serial functions (normal mode) ----
//
// AT (interface 3): command lines ending in CR are answered "\r\nOK\r\n"; a
// dial (ATD...) as the model's dial answer says (host::orloapi::SetDataDialAnswer):
// "\r\nCONNECT\r\n" with DCD and DSR on (SERIAL_STATE 0x03), then the
// interface carries the call's data; "\r\nNO CARRIER\r\n"; or nothing. DTR
// dropped in a call hangs it up, unless a command line set "&D0" ("&D1" or
// "&D2" set it back).
USBMODULE_SIM_API std::vector<std::string> AtCommands();
USBMODULE_SIM_API bool InDataCall();
USBMODULE_SIM_API std::vector<uint8_t> AtDataReceived();        // what the host sent in the last call
USBMODULE_SIM_API bool SendAtData(std::vector<uint8_t> bytes);  // to the host on the AT interface
// The far end hangs up: "\r\nNO CARRIER\r\n", DCD off (SERIAL_STATE 0x02).
USBMODULE_SIM_API bool EndDataCall();
// NMEA (interface 2): "$GPS_START" starts the GPS session (the module reports
// its first fix, a GGA sentence), "$GPS_STOP" ends it.
USBMODULE_SIM_API bool GpsRunning();
USBMODULE_SIM_API bool SendNmeaSentence(const std::string& sentence);  // false unless the session runs
// DM (interface 1): each frame (ending in 0x7E) is kept and echoed back.
USBMODULE_SIM_API std::vector<std::vector<uint8_t>> DmFrames();

// ---- Packet data (interface 0's bulk endpoints) ----
//
// The host sends bare Ethernet frames on bulk OUT 0x01, one per transfer. The
// module sends its frames on bulk IN 0x82, each behind a 2-byte little-endian
// TLP header (0xF800 | length) when the data capabilities carry 0x04, bare
// otherwise. The module's end of the link is 02:50:F3:00:00:00; it answers:
//   DHCP (UDP 68 to 67): a DISCOVER with an OFFER, a REQUEST with an ACK, from
//     the lease's server to its address (options 53, 54, 51, 1, 3, 6);
//   IPv4: while echoing (the default) every other packet comes back with its
//     addresses swapped (UDP and TCP ports too; an ICMP echo request becomes
//     the echo reply);
//   ARP and anything else: kept only.
// Every frame the host sent is kept (the newest 4096) and counted.
struct DhcpLease {
  std::array<uint8_t, 4> server{10, 64, 64, 1};
  std::array<uint8_t, 4> address{10, 64, 64, 2};
};
USBMODULE_SIM_API void SetDhcpLease(const DhcpLease& lease);
USBMODULE_SIM_API void SetPacketEcho(bool echo);
// What the module's DHCP server saw: the message type (1 discover, 3
// request) with the request's server identifier and requested address.
struct DhcpSeen {
  uint8_t type = 0;
  std::array<uint8_t, 4> serverId{};
  std::array<uint8_t, 4> requested{};
  bool udpChecksum = false;  // the UDP checksum field was not 0
};
USBMODULE_SIM_API std::vector<DhcpSeen> DhcpMessages();
USBMODULE_SIM_API std::vector<std::vector<uint8_t>> PacketFrames();
USBMODULE_SIM_API uint64_t PacketFrameCount();
// Waits (in real time, at most realTimeoutMs) until the host has sent at
// least `count` frames in all.
USBMODULE_SIM_API bool WaitForPacketFrames(uint64_t count, uint32_t realTimeoutMs = 30000);
// Frames to the host in one transfer (TLP-framed as configured), or raw bytes
// as one transfer.
USBMODULE_SIM_API bool SendPacketFrames(const std::vector<std::vector<uint8_t>>& frames);
USBMODULE_SIM_API bool SendPacketTransfer(std::vector<uint8_t> bytes);
// An ARP request from the module's end: who has `target`, tell `sender`.
USBMODULE_SIM_API bool SendArpRequest(std::array<uint8_t, 4> sender, std::array<uint8_t, 4> target);
// An Ethernet frame from the module's end to the host's (type 0x0800) around an IP packet.
USBMODULE_SIM_API std::vector<uint8_t> EthernetFrameToHost(const std::vector<uint8_t>& ipPacket);

// Back to a fresh module state (line codings, control lines, host sleep,
// vendor data, responses, the serial functions; the USB configuration to its
// defaults). The bus and the model are not touched.
USBMODULE_SIM_API void ResetUsb();

// ---- Download mode ----
//
// With UsbConfig::download the module enumerates as its download device: the
// product id the configuration gives (kDownloadProductId for a first-generation
// module, kDownloadProductIdSecondGen for a second-generation one) and one
// vendor-class interface 0 with bulk IN 0x81 and bulk OUT 0x01 (512-byte
// packets). It decodes the framed requests the host sends (flags, escapes,
// FCS), answers each one framed on its bulk IN endpoint (hello 0x02, open 0x26
// with status 0, write 0x28 once the announced image bytes have all come after
// the 13-byte write header, done 0x2A with status 0), answers a frame whose FCS
// is wrong with the error response 0x0D 0x17, and keeps the images it received.
// After the close request it restarts: it leaves the bus and comes back in its
// normal mode (default product id), unless told to stay.
inline constexpr uint16_t kDownloadProductId = 0x9000;
inline constexpr uint16_t kDownloadProductIdSecondGen = 0x9010;
inline constexpr uint8_t kDownloadBulkIn = 0x81, kDownloadBulkOut = 0x01;

// The next `times` answers to requests with this command code (0x27 for an
// image's write) are replaced by `payload` (framed by the module), e.g.
// {0x26, 0x07} for "no need to download", {0x0D, 0x19} for a target time-out.
USBMODULE_SIM_API void SetDownloadAnswer(uint8_t command, std::vector<uint8_t> payload, unsigned times = 1);
// The next `times` answers to requests with this command code are lost.
USBMODULE_SIM_API void DropDownloadAnswers(uint8_t command, unsigned times = 1);
// Whether the module leaves download mode after the close request (default yes).
USBMODULE_SIM_API void SetRestartAfterClose(bool restart);

struct DownloadState {
  std::vector<uint8_t> commands;                  // every request's code, in order (0x27 for each write header)
  std::vector<uint8_t> helloVersions;             // protocol version of each hello
  std::vector<std::pair<uint8_t, uint32_t>> opens;  // image type and length of each open
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> images;  // each image received whole: type and bytes
  unsigned badFrames = 0;                         // frames refused for their FCS or layout
  bool closed = false;
};
USBMODULE_SIM_API DownloadState Download();
// Waits (in real time, at most realTimeoutMs) until what the download mode
// received satisfies `done`; false when it did not.
USBMODULE_SIM_API bool WaitForDownload(const std::function<bool(const DownloadState&)>& done,
                                       uint32_t realTimeoutMs = 30000);
// Forgets what the download mode received and every scripted answer.
USBMODULE_SIM_API void ResetDownload();

}  // namespace host::usbmodule
