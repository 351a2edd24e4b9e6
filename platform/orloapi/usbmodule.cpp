// The module on the USB bus: its descriptors, the CDC and vendor requests it
// answers, its notifications, and its presence, which it shares with the model.
#include <deque>
#include <mutex>

#include "host/usbmodule.h"
#include "sim.h"

namespace orlosim {
namespace {

using host::usb::ControlReply;
using host::usb::Setup;
using namespace host::usbmodule;

// CDC requests and notifications.
constexpr uint8_t kSendEncapsulatedCommand = 0x00;
constexpr uint8_t kGetEncapsulatedResponse = 0x01;
constexpr uint8_t kSetLineCoding = 0x20;
constexpr uint8_t kGetLineCoding = 0x21;
constexpr uint8_t kSetControlLineState = 0x22;
// Notification codes are a separate number space from the request codes: 0x01 and 0x20 also appear
// above as requests, with other meanings.
constexpr uint8_t kNotifyResponseAvailable = 0x01;
constexpr uint8_t kNotifySerialState = 0x20;
// Request types for a class request to an interface; the top bit gives the direction, set when the
// device sends the data.
constexpr uint8_t kClassOut = 0x21, kClassIn = 0xA1;

// Vendor requests.
constexpr uint8_t kVendorOut = 0x40, kVendorIn = 0xC0;
constexpr uint8_t kVendorWrite = 0x01;
constexpr uint8_t kVendorData = 0x02;  // OUT: 18 data bytes; IN with wValue 1: data bundle
constexpr uint8_t kDeviceState = 0x03;
constexpr uint8_t kSetNmea = 0x07;
constexpr uint8_t kGetNmea = 0x08;
constexpr uint8_t kHostSleep = 0x09;

constexpr uint16_t kBulkPacket = 512;
constexpr uint16_t kInterruptPacket = 64;

// An MDLM functional descriptor (21 bytes: version 1.00 and the module's own
// 16-byte GUID) and the detail descriptor that carries the capabilities.
std::vector<uint8_t> MdlmDescriptors(const UsbConfig& c) {
  // The first byte is the descriptor's own length: these 5 bytes plus the 16 of the GUID make 21.
  // The version is little-endian, so 0x00, 0x01 reads as 1.00.
  std::vector<uint8_t> bytes = {21, 0x24, 0x12, 0x00, 0x01};
  const uint8_t guid[16] = {0x4F, 0x52, 0x4C, 0x4F, 0x2D, 0x51, 0x4D, 0x49,
                            0x2D, 0x4D, 0x44, 0x4C, 0x4D, 0x2D, 0x30, 0x31};
  bytes.insert(bytes.end(), guid, guid + 16);
  bytes.insert(bytes.end(), {6, 0x24, 0x13, c.discriminator, c.controlCapabilities, c.dataCapabilities});
  return bytes;
}

// Guarded by the module's own USB lock (a leaf: nothing is called with it held).
struct UsbState {
  UsbConfig config;
  LineCoding lineCoding[kInterfaceCount];
  // Tells a line coding the host has set from one it has not: the request then answers a default,
  // and LineCodingOf answers nothing.
  bool lineCodingSet[kInterfaceCount] = {};
  uint16_t controlLines[kInterfaceCount] = {};
  std::optional<uint16_t> hostSleep;
  bool dataBundle = false;
  unsigned vendorWrites = 0;
  std::vector<std::array<uint16_t, 9>> vendorData;
  std::vector<std::vector<uint8_t>> commands;
  // First in, first out: QueueEncapsulatedResponse appends at the back and each fetch by the host
  // takes one from the front.
  std::deque<std::vector<uint8_t>> responses;
  uint16_t deviceState = 0;
  uint16_t nmeaMode = 0;
};

std::mutex& UsbLock() {
  static std::mutex lock;
  return lock;
}

// Hands out an unguarded reference, so the caller must hold UsbLock() for as long as it uses it.
UsbState& State_() {
  static UsbState state;
  return state;
}

// Holds no data of its own. What it knows is in State_(), which the free functions of
// host::usbmodule read and change as well, so a test can set up and inspect the device without
// going through the bus.
class UsbModule : public host::usb::Device {
 public:
  std::vector<uint8_t> DeviceDescriptor() override {
    std::lock_guard lock(UsbLock());
    return host::usb::DeviceDescriptorBytes(kVendorId, State_().config.productId, 0x0002, 0, 0, 0);
  }

  std::vector<uint8_t> ConfigurationDescriptor() override {
    UsbConfig c;
    {
      std::lock_guard lock(UsbLock());
      // Copied out so that the descriptors are built with the lock released, as its leaf rule
      // demands.
      c = State_().config;
    }
    // In download mode the module shows a wholly different configuration, and Received and Answer
    // switch their behaviour on the same flag.
    if (c.download) return DownloadConfiguration();
    using host::usb::EndpointSpec;
    const uint8_t bulk = USB_ENDPOINT_TYPE_BULK, interrupt = USB_ENDPOINT_TYPE_INTERRUPT;
    // Bit 0x80 is required in the attributes of every configuration; remote wakeup adds 0x20,
    // giving 0xA0. Only the QMI and AT interfaces get an interrupt endpoint, which is why
    // SendSerialState serves just those two.
    return host::usb::ConfigurationBytes(
        static_cast<uint8_t>(0x80 | (c.remoteWakeup ? USB_CONFIG_REMOTE_WAKEUP : 0)), 250,
        {{kQmiInterface, 0xFF, 0xFF, 0xFF, MdlmDescriptors(c),
          {{kQmiInterruptIn, interrupt, kInterruptPacket, 5}, {kQmiBulkIn, bulk, kBulkPacket}, {kQmiBulkOut, bulk, kBulkPacket}}},
         {kDmInterface, 0xFF, 0xFF, 0xFF, {}, {{kDmBulkIn, bulk, kBulkPacket}, {kDmBulkOut, bulk, kBulkPacket}}},
         {kNmeaInterface, 0xFF, 0xFF, 0xFF, {}, {{kNmeaBulkIn, bulk, kBulkPacket}, {kNmeaBulkOut, bulk, kBulkPacket}}},
         {kAtInterface, 0xFF, 0xFF, 0xFF, {},
          {{kAtInterruptIn, interrupt, kInterruptPacket, 5}, {kAtBulkIn, bulk, kBulkPacket}, {kAtBulkOut, bulk, kBulkPacket}}}});
  }

  // The module comes onto the bus freshly started: an answer it queued before
  // it left, which nobody fetched, is gone. The host fetches one answer per
  // notice, so one left in front would answer each later request with the
  // answer to the request before it.
  void Plugged() override {
    std::lock_guard lock(UsbLock());
    // Only the waiting answers go. The configuration, line codings and recorded requests survive a
    // replug and are cleared by ResetUsb.
    State_().responses.clear();
  }

  ControlReply Control(const Setup& s, const std::vector<uint8_t>& data) override {
    // Answer has released the USB lock when it returns. The hang-up below needs that, since it
    // sends on the bus. The test looks at the DTR bit, not at a change: wValue 2 (RTS alone)
    // counts as dropped, and a repeat finds no data call left to end.
    ControlReply reply = Answer(s, data);
    // DTR dropped on the AT interface: the module hangs up a data call.
    if (!reply.stall && s.bmRequestType == kClassOut && s.bRequest == kSetControlLineState &&
        s.wIndex == kAtInterface && (s.wValue & 1) == 0)
      UsbChannelDtrDropped();
    return reply;
  }

  void Received(uint8_t endpoint, const std::vector<uint8_t>& data) override {
    bool download = false;
    {
      std::lock_guard lock(UsbLock());
      download = State_().config.download;
    }
    // In download mode only the download endpoint is listened to; data for any other endpoint is
    // discarded.
    if (download) {
      if (endpoint == kDownloadBulkOut) DownloadReceived(data);
      return;
    }
    if (endpoint == kQmiBulkOut) {
      PacketReceived(data);
      return;
    }
    UsbChannelReceived(endpoint, data);
  }

 private:
  ControlReply Answer(const Setup& s, const std::vector<uint8_t>& data) {
    const ControlReply stall{true, {}};
    // Handled ahead of the switch because QmiCommandReceived must run without the USB lock:
    // queueing its answer takes that lock again, and a std::mutex locked twice by one thread would
    // deadlock.
    if (s.bmRequestType == kClassOut && s.bRequest == kSendEncapsulatedCommand && s.wIndex == kQmiInterface) {
      {
        std::lock_guard lock(UsbLock());
        if (State_().config.download) return stall;
        State_().commands.push_back(data);
      }
      QmiCommandReceived(data);  // its answer is queued and announced
      return {};
    }
    std::lock_guard lock(UsbLock());
    UsbState& st = State_();
    if (st.config.download) return stall;
    const bool toInterface = s.wIndex < kInterfaceCount;
    // Request type and code are joined into one key, type in the high byte: 0x21 with 0x20 gives
    // 0x2120. The same code can thus mean different things by direction, as kVendorData does.
    switch ((s.bmRequestType << 8) | s.bRequest) {
      case (kClassOut << 8) | kSetLineCoding:
        // A line coding takes seven bytes: a four-byte rate, then stop bits, parity and data bits.
        // Longer data is accepted and the excess ignored.
        if (!toInterface || data.size() < 7) return stall;
        // The rate is little-endian: 115200 arrives as 00 C2 01 00. The top byte is widened to
        // unsigned before the shift so that it cannot run into the sign bit of an int.
        st.lineCoding[s.wIndex] = {static_cast<uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                                         (static_cast<uint32_t>(data[3]) << 24)),
                                   data[4], data[5], data[6]};
        st.lineCodingSet[s.wIndex] = true;
        return {};
      case (kClassIn << 8) | kGetLineCoding: {
        if (!toInterface) return stall;
        // Until the host sets a coding, the port reports 115200 baud, 8 data bits, no parity and,
        // by CDC's code 0, one stop bit.
        const LineCoding lc = st.lineCodingSet[s.wIndex] ? st.lineCoding[s.wIndex] : LineCoding{115200, 0, 0, 8};
        return {false,
                {static_cast<uint8_t>(lc.rate), static_cast<uint8_t>(lc.rate >> 8), static_cast<uint8_t>(lc.rate >> 16),
                 static_cast<uint8_t>(lc.rate >> 24), lc.stopBits, lc.parity, lc.dataBits}};
      }
      case (kClassOut << 8) | kSetControlLineState:
        if (!toInterface) return stall;
        st.controlLines[s.wIndex] = s.wValue;
        return {};
      case (kClassOut << 8) | kSendEncapsulatedCommand:
        return stall;  // to another interface
      case (kClassIn << 8) | kGetEncapsulatedResponse: {
        if (s.wIndex != kQmiInterface) return stall;
        if (st.responses.empty()) return {};  // nothing waiting: a zero-length answer
        // The answer is moved out before pop_front destroys its element.
        ControlReply reply{false, std::move(st.responses.front())};
        st.responses.pop_front();
        return reply;
      }
      case (kVendorIn << 8) | kDeviceState:
        return {false, {static_cast<uint8_t>(st.deviceState), static_cast<uint8_t>(st.deviceState >> 8)}};
      case (kVendorIn << 8) | kGetNmea:
        return {false, {static_cast<uint8_t>(st.nmeaMode), static_cast<uint8_t>(st.nmeaMode >> 8)}};
      case (kVendorOut << 8) | kSetNmea:
        st.nmeaMode = s.wValue;
        return {};
      case (kVendorOut << 8) | kHostSleep:
        st.hostSleep = s.wValue;
        return {};
      case (kVendorOut << 8) | kVendorWrite:
        ++st.vendorWrites;
        return {};
      case (kVendorOut << 8) | kVendorData: {
        // Exactly nine 16-bit words, low byte first: 0x34, 0x12 is stored as 0x1234. Any other
        // length is stalled and nothing is recorded.
        if (data.size() != 18) return stall;
        std::array<uint16_t, 9> words{};
        for (size_t i = 0; i < words.size(); ++i)
          words[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        st.vendorData.push_back(words);
        return {};
      }
      case (kVendorIn << 8) | kVendorData:
        if (s.wValue != 1) return stall;
        st.dataBundle = true;
        return {false, {1}};
      default:
        return stall;
    }
  }
};

// One static device for the whole process, so pointers to it stay valid across plugging and
// unplugging.
UsbModule& Module() {
  static UsbModule module;
  return module;
}

}  // namespace
}  // namespace orlosim

// The device the USB stack plugs in when the registry names this module.
// The module library's HrUsbSimulatedDevice answers this: one device on the bus.
extern "C" ORLOSIM_EXPORT host::usb::Device* OrloSim_UsbDevice() { return &orlosim::Module(); }

namespace host::usbmodule {

UsbConfig Usb() {
  std::lock_guard lock(orlosim::UsbLock());
  return orlosim::State_().config;
}

// Takes effect on later requests. Descriptors are built from this value when asked for, so a host
// that has already read them keeps the old ones until it reads them again.
void ConfigureUsb(const UsbConfig& config) {
  std::lock_guard lock(orlosim::UsbLock());
  orlosim::State_().config = config;
}

host::usb::Device& Device() { return orlosim::Module(); }

bool Attach() {
  // The model is made present before the device is plugged, so a host that reacts to the new
  // device at once finds a module behind it.
  host::orloapi::Insert();
  // The deleter does nothing because the module is a static object; the stack's last reference
  // must not delete it.
  return host::usb::Plug(std::shared_ptr<host::usb::Device>(&orlosim::Module(), [](host::usb::Device*) {}));
}

bool Remove() {
  // The bus comes first: if nothing could be unplugged, the model is left as it was.
  if (!host::usb::Unplug()) return false;
  host::orloapi::Remove();
  return true;
}

bool IsAttached() { return host::usb::IsPlugged(); }

std::optional<LineCoding> LineCodingOf(uint8_t interfaceNumber) {
  std::lock_guard lock(orlosim::UsbLock());
  // The range check must precede the array access; an interface out of range and one never set
  // both give no value.
  if (interfaceNumber >= kInterfaceCount || !orlosim::State_().lineCodingSet[interfaceNumber]) return std::nullopt;
  return orlosim::State_().lineCoding[interfaceNumber];
}

uint16_t ControlLineState(uint8_t interfaceNumber) {
  std::lock_guard lock(orlosim::UsbLock());
  // Zero can mean that no lines are raised, that the host never set them, or that the interface
  // number is out of range.
  return interfaceNumber < kInterfaceCount ? orlosim::State_().controlLines[interfaceNumber] : 0;
}

std::optional<uint16_t> HostSleep() {
  std::lock_guard lock(orlosim::UsbLock());
  return orlosim::State_().hostSleep;
}

bool DataBundle() {
  std::lock_guard lock(orlosim::UsbLock());
  return orlosim::State_().dataBundle;
}

unsigned VendorWrites() {
  std::lock_guard lock(orlosim::UsbLock());
  return orlosim::State_().vendorWrites;
}

std::vector<std::array<uint16_t, 9>> VendorData() {
  std::lock_guard lock(orlosim::UsbLock());
  return orlosim::State_().vendorData;
}

// A copy of the commands accepted for the QMI interface, oldest first. Those stalled in download
// mode are not among them.
std::vector<std::vector<uint8_t>> EncapsulatedCommands() {
  std::lock_guard lock(orlosim::UsbLock());
  return orlosim::State_().commands;
}

void SetDeviceState(uint16_t value) {
  std::lock_guard lock(orlosim::UsbLock());
  orlosim::State_().deviceState = value;
}

uint16_t NmeaMode() {
  std::lock_guard lock(orlosim::UsbLock());
  return orlosim::State_().nmeaMode;
}

void SetNmeaMode(uint16_t mode) {
  std::lock_guard lock(orlosim::UsbLock());
  orlosim::State_().nmeaMode = mode;
}

bool QueueEncapsulatedResponse(std::vector<uint8_t> response) {
  {
    // Queued before the notice goes out: a host that fetches immediately would otherwise get the
    // zero-length answer. The lock ends before the bus is called. If sending the notice fails, the
    // answer still stays in the queue.
    std::lock_guard lock(orlosim::UsbLock());
    orlosim::State_().responses.push_back(std::move(response));
  }
  // An eight-byte CDC notification header whose last two bytes, the data length, are zero: it only
  // tells the host to come and fetch.
  return host::usb::Send(kQmiInterruptIn, {0xA1, orlosim::kNotifyResponseAvailable, 0, 0, kQmiInterface, 0, 0, 0});
}

bool SendSerialState(uint8_t interfaceNumber, uint16_t bits) {
  const uint8_t endpoint = interfaceNumber == kQmiInterface ? kQmiInterruptIn : kAtInterruptIn;
  // Refuses the other interfaces here, since the line above would have picked the AT endpoint for
  // them.
  if (interfaceNumber != kQmiInterface && interfaceNumber != kAtInterface) return false;
  // The header announces two data bytes, sent low byte first: bits 0x03 go out as 03 00, ten bytes
  // in all.
  return host::usb::Send(endpoint, {0xA1, orlosim::kNotifySerialState, 0, 0, interfaceNumber, 0, 2, 0,
                                    static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)});
}

void ResetUsb() {
  HoldListing(false);
  {
    std::lock_guard lock(orlosim::UsbLock());
    // Returns everything to its defaults, including a configuration set by ConfigureUsb. The block
    // ends the lock before the other resets, which must not be called with it held.
    orlosim::State_() = orlosim::UsbState{};
  }
  orlosim::ResetUsbChannels();
  orlosim::ResetPacket();
  orlosim::ResetQmi();
}

}  // namespace host::usbmodule
