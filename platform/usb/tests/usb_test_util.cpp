/*
 * Supplies a simulated USB device and the fixture that runs the stack around it. The device builds
 * its descriptors, answers control requests and logs what reaches it, with the logs guarded by one
 * lock. The fixture starts the stack and registers the client driver for the device's ids; a test
 * then calls PlugAndWait, which fetches the handle and function table that Endpoint and OpenPipe
 * depend on.
 */
#include "usb_test_util.h"

#include <cstdio>

#include "host/registry.h"

namespace usbtest {

std::vector<uint8_t> TestDevice::DeviceDescriptor() {
  return host::usb::DeviceDescriptorBytes(vendor, product, release, deviceClass, 0, 0);
}

std::vector<uint8_t> TestDevice::ConfigurationDescriptor() {
  // A non-empty override replaces the whole descriptor, so configAttributes then has no effect.
  if (!configOverride.empty()) return configOverride;
  return host::usb::ConfigurationBytes(configAttributes, 50,
                                       {{0, 0xFF, 0xFF, 0xFF, {}, {{kIntIn, USB_ENDPOINT_TYPE_INTERRUPT, 64, 5},
                                                                   {kBulkIn, USB_ENDPOINT_TYPE_BULK, 64},
                                                                   {kBulkOut, USB_ENDPOINT_TYPE_BULK, 64}}}});
}

host::usb::ControlReply TestDevice::Control(const host::usb::Setup& setup, const std::vector<uint8_t>& dataOut) {
  char line[32];
  std::snprintf(line, sizeof line, "control %02x %02x", setup.bmRequestType, setup.bRequest);
  std::lock_guard lock(m_lock);
  m_events.push_back(line);
  // Two vendor requests are known: C0/10 returns vendorReply and 40/11 stores the data sent. Any
  // other request is logged and then stalled.
  if (setup.bmRequestType == 0xC0 && setup.bRequest == 0x10) return {false, vendorReply};
  if (setup.bmRequestType == 0x40 && setup.bRequest == 0x11) {
    m_out.push_back(dataOut);
    return {};
  }
  return {true, {}};
}

void TestDevice::Received(uint8_t endpoint, const std::vector<uint8_t>& data) {
  char line[32];
  // Three bytes to endpoint 2 are logged as "out 02 3".
  std::snprintf(line, sizeof line, "out %02x %zu", endpoint, data.size());
  std::lock_guard lock(m_lock);
  m_events.push_back(line);
  m_out.push_back(data);
}

void TestDevice::Plugged() {
  std::lock_guard lock(m_lock);
  m_events.push_back("plugged");
}

void TestDevice::Unplugged() {
  std::lock_guard lock(m_lock);
  m_events.push_back("unplugged");
}

void TestDevice::PowerChanged(bool suspended) {
  std::lock_guard lock(m_lock);
  m_events.push_back(suspended ? "suspended" : "resumed");
}

std::vector<std::string> TestDevice::Events() {
  std::lock_guard lock(m_lock);
  return m_events;
}

std::vector<std::vector<uint8_t>> TestDevice::OutData() {
  std::lock_guard lock(m_lock);
  return m_out;
}

std::string ClientKey(const std::string& group, const std::string& name) {
  return "[HKEY_LOCAL_MACHINE\\Drivers\\USB\\LoadClients\\" + group + "\\" + name + "]\n\"Dll\"=\"UsbTestClient.dll\"\n";
}

DWORD SetEventRoutine(LPVOID event) {
  SetEvent(static_cast<HANDLE>(event));
  return 0;
}

void UsbTest::SetUp() {
  host::registry::Reset();
  host::usb::ResetControls();
  usbtest::Reset();
  // The key must be in place before a test plugs the device in. Its group name holds the vendor
  // and product ids in decimal.
  host::usb::Start();
  // 0x1234 = 4660, 0x5678 = 22136.
  LoadRegistry(ClientKey("4660_22136\\Default\\Default"));
}

void UsbTest::TearDown() {
  host::usb::Stop();
  host::usb::ResetControls();
  host::registry::Reset();
}

void UsbTest::LoadRegistry(const std::string& text) {
  std::string error;
  ASSERT_TRUE(host::registry::LoadText("HandsetRegistry 1\n" + text, &error)) << error;
}

void UsbTest::PlugAndWait() {
  ASSERT_TRUE(host::usb::Plug(m_device));
  // The attach has to finish first, since Device() and Funcs() stay null until the client has
  // taken the device. A failed assertion leaves just this method, with m_h and m_f unchanged.
  ASSERT_TRUE(host::usb::WaitIdle());
  m_h = usbtest::Device();
  m_f = usbtest::Funcs();
}

// Searches every interface of the active configuration and returns the first match, or null. The
// pointer refers to the stack's own device information, not to a copy.
LPCUSB_ENDPOINT_DESCRIPTOR UsbTest::Endpoint(uint8_t address) {
  LPCUSB_DEVICE info = m_f->lpGetDeviceInfo(m_h);
  if (info == nullptr) return nullptr;
  const USB_CONFIGURATION& config = *info->lpActiveConfig;
  for (DWORD i = 0; i < config.dwNumInterfaces; ++i)
    for (DWORD e = 0; e < config.lpInterfaces[i].Descriptor.bNumEndpoints; ++e)
      if (config.lpInterfaces[i].lpEndpoints[e].Descriptor.bEndpointAddress == address)
        return &config.lpInterfaces[i].lpEndpoints[e].Descriptor;
  return nullptr;
}

USB_PIPE UsbTest::OpenPipe(uint8_t address) {
  LPCUSB_ENDPOINT_DESCRIPTOR d = Endpoint(address);
  return d != nullptr ? m_f->lpOpenPipe(m_h, d) : nullptr;
}

}  // namespace usbtest
