// The device's descriptors turned into the description drivers read
// (USB_DEVICE and the records below it), checking every length on the way.
#include <cstring>

#include "bus.h"

namespace host::usb::detail {
namespace {

uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

}  // namespace

// Checks and fills in one go, so a failure can leave out partly filled; use it only after true.
// The records hold pointers into out and its byte buffers, which must therefore outlive them.
bool Describe(std::vector<uint8_t> deviceBytes, std::vector<uint8_t> configBytes, Description* out, std::string* why) {
  Description& d = *out;  // freshly made: the records point into it
  // The size is tested first, so the reads of bytes 0 and 1 cannot run off a short or empty
  // vector. A longer descriptor passes, but only its first 18 bytes are copied below.
  if (deviceBytes.size() < sizeof(USB_DEVICE_DESCRIPTOR) || deviceBytes[0] < sizeof(USB_DEVICE_DESCRIPTOR) ||
      deviceBytes[1] != USB_DEVICE_DESCRIPTOR_TYPE)
    return Fail(why, "device descriptor is not 18 bytes of type 1");
  if (configBytes.size() < sizeof(USB_CONFIGURATION_DESCRIPTOR) || configBytes[0] < sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
      configBytes[1] != USB_CONFIGURATION_DESCRIPTOR_TYPE)
    return Fail(why, "configuration descriptor is not 9 bytes of type 2");
  // From here on total is also the real size of the buffer, so the walk can use it as its limit.
  const uint16_t total = LE16(&configBytes[2]);
  if (total != configBytes.size()) return Fail(why, "wTotalLength does not match the configuration's bytes");

  // The bytes are moved in before base is taken, so base points into the buffer that out keeps.
  d.deviceBytes = std::move(deviceBytes);
  d.configBytes = std::move(configBytes);
  const uint8_t* base = d.configBytes.data();

  // First pass: walk every descriptor by its length, count interfaces and
  // check each endpoint's place.
  struct Span {
    size_t at;
    uint8_t type;
    uint8_t length;
  };
  std::vector<Span> spans;
  for (size_t at = 0; at < total;) {
    const uint8_t length = base[at];
    // A length of 0 would keep the walk on the same spot for ever, and a length of 1 has no room
    // for the type byte read next.
    if (length < 2 || at + length > total) return Fail(why, "a descriptor runs past the configuration");
    spans.push_back({at, base[at + 1], length});
    at += length;
  }

  std::memcpy(&d.device.Descriptor, d.deviceBytes.data(), sizeof(USB_DEVICE_DESCRIPTOR));
  std::memcpy(&d.config.Descriptor, base, sizeof(USB_CONFIGURATION_DESCRIPTOR));
  d.device.dwCount = sizeof(USB_DEVICE);
  d.config.dwCount = sizeof(USB_CONFIGURATION);

  // Second pass: interfaces with the endpoints that follow them; class-specific
  // bytes after an interface or an endpoint become its extension.
  auto extensionAfter = [&](size_t index) -> LPCVOID {
    // Looks only at the very next descriptor and gives a pointer into the configuration bytes, or
    // null at the end or before an interface or endpoint. No size goes with it: a reader has to go
    // by the descriptor's own length byte.
    if (index + 1 < spans.size() && spans[index + 1].type != USB_INTERFACE_DESCRIPTOR_TYPE &&
        spans[index + 1].type != USB_ENDPOINT_DESCRIPTOR_TYPE)
      return base + spans[index + 1].at;
    return nullptr;
  };
  d.config.lpvExtended = extensionAfter(0);
  // Span 0 is the configuration descriptor itself, already checked and copied.
  for (size_t i = 1; i < spans.size(); ++i) {
    const Span& s = spans[i];
    if (s.type == USB_INTERFACE_DESCRIPTOR_TYPE) {
      // The walk only proved that the claimed length fits. A last descriptor claiming 4 bytes
      // would pass it, and the 9-byte copy would then read past the buffer.
      if (s.length < sizeof(USB_INTERFACE_DESCRIPTOR)) return Fail(why, "an interface descriptor is short");
      USB_INTERFACE iface{};
      iface.dwCount = sizeof(USB_INTERFACE);
      std::memcpy(&iface.Descriptor, base + s.at, sizeof(USB_INTERFACE_DESCRIPTOR));
      iface.lpvExtended = extensionAfter(i);
      d.interfaces.push_back(iface);
      // One endpoint list is added per interface, so endpoints[i] belongs to interfaces[i], even
      // when it stays empty.
      d.endpoints.emplace_back();
    } else if (s.type == USB_ENDPOINT_DESCRIPTOR_TYPE) {
      if (s.length < sizeof(USB_ENDPOINT_DESCRIPTOR)) return Fail(why, "an endpoint descriptor is short");
      if (d.interfaces.empty()) return Fail(why, "an endpoint comes before any interface");
      USB_ENDPOINT endpoint{};
      endpoint.dwCount = sizeof(USB_ENDPOINT);
      std::memcpy(&endpoint.Descriptor, base + s.at, sizeof(USB_ENDPOINT_DESCRIPTOR));
      endpoint.lpvExtended = extensionAfter(i);
      d.endpoints.back().push_back(endpoint);
    }
  }
  // Pointers to the lists are set only now that nothing more is added, because a growing vector
  // may move its elements.
  for (size_t i = 0; i < d.interfaces.size(); ++i) {
    if (d.endpoints[i].size() != d.interfaces[i].Descriptor.bNumEndpoints)
      return Fail(why, "an interface's bNumEndpoints does not match its endpoint descriptors");
    d.interfaces[i].lpEndpoints = d.endpoints[i].empty() ? nullptr : d.endpoints[i].data();
  }
  // More descriptors than bNumInterfaces are allowed, since each alternate setting has its own:
  // one interface with two settings has bNumInterfaces 1 and dwNumInterfaces 2.
  if (d.interfaces.size() < d.config.Descriptor.bNumInterfaces)
    return Fail(why, "fewer interface descriptors than bNumInterfaces");
  d.config.dwNumInterfaces = static_cast<DWORD>(d.interfaces.size());
  d.config.lpInterfaces = d.interfaces.empty() ? nullptr : d.interfaces.data();
  d.device.lpConfigs = &d.config;
  d.device.lpActiveConfig = &d.config;
  return true;
}

// Compares the whole address with its direction bit, so 0x02 and 0x82 differ. If several settings
// repeat an address, the first one wins. The pointer is good only as long as d is.
const USB_ENDPOINT_DESCRIPTOR* FindEndpoint(const Description& d, uint8_t address) {
  for (const auto& endpoints : d.endpoints)
    for (const USB_ENDPOINT& e : endpoints)
      if (e.Descriptor.bEndpointAddress == address) return &e.Descriptor;
  return nullptr;
}

}  // namespace host::usb::detail

namespace host::usb {

// Builds the 18 bytes that Describe accepts, 16-bit values low byte first: vendor 0x1234 becomes
// 34 12. The last four bytes are the three string indexes and the number of configurations.
std::vector<uint8_t> DeviceDescriptorBytes(uint16_t vendor, uint16_t product, uint16_t release, uint8_t deviceClass,
                                           uint8_t subClass, uint8_t protocol, uint8_t maxPacket0) {
  return {18,
          USB_DEVICE_DESCRIPTOR_TYPE,
          0x00,
          0x02,  // USB 2.00
          deviceClass,
          subClass,
          protocol,
          maxPacket0,
          static_cast<uint8_t>(vendor & 0xFF),
          static_cast<uint8_t>(vendor >> 8),
          static_cast<uint8_t>(product & 0xFF),
          static_cast<uint8_t>(product >> 8),
          static_cast<uint8_t>(release & 0xFF),
          static_cast<uint8_t>(release >> 8),
          1,
          2,
          3,
          1};
}

// Writes each interface as alternate setting 0, followed by its class-specific bytes and then its
// endpoints. One interface with three endpoints and no extra bytes takes 9 + 9 + 3 * 7 = 39 bytes.
std::vector<uint8_t> ConfigurationBytes(uint8_t attributes, uint8_t maxPower, const std::vector<InterfaceSpec>& interfaces) {
  std::vector<uint8_t> bytes = {9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, static_cast<uint8_t>(interfaces.size()),
                                1, 0, attributes, maxPower};
  for (const InterfaceSpec& i : interfaces) {
    bytes.insert(bytes.end(), {9, USB_INTERFACE_DESCRIPTOR_TYPE, i.number, 0, static_cast<uint8_t>(i.endpoints.size()),
                               i.interfaceClass, i.subClass, i.protocol, 0});
    // Placed straight after the interface, these become its extension in Describe. They go in
    // unchecked, so they must be whole descriptors with correct length bytes or the walk there
    // fails.
    bytes.insert(bytes.end(), i.classSpecific.begin(), i.classSpecific.end());
    for (const EndpointSpec& e : i.endpoints)
      bytes.insert(bytes.end(), {7, USB_ENDPOINT_DESCRIPTOR_TYPE, e.address, e.type,
                                 static_cast<uint8_t>(e.maxPacket & 0xFF), static_cast<uint8_t>(e.maxPacket >> 8),
                                 e.interval});
  }
  // The total is known only now, so it replaces the two zeros written at the start; 39 bytes give
  // 39 and 0.
  bytes[2] = static_cast<uint8_t>(bytes.size() & 0xFF);
  bytes[3] = static_cast<uint8_t>(bytes.size() >> 8);
  return bytes;
}

}  // namespace host::usb
