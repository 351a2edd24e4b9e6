// A small device and a fixture for the USB stack's tests.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/registry.h"
#include "host/usb.h"
#include "testclient.h"
#include "windows.h"

namespace usbtest {

// A device with one vendor interface: interrupt IN 0x81, bulk IN 0x82, bulk
// OUT 0x02 (64-byte packets). Vendor request 0x10 (IN) answers its
// `vendorReply`; vendor request 0x11 (OUT) keeps its data; other class and
// vendor requests stall. OUT transfers are kept.
class TestDevice : public host::usb::Device {
 public:
  uint16_t vendor = 0x1234, product = 0x5678, release = 0x0100;
  uint8_t deviceClass = 0;
  uint8_t configAttributes = 0xA0;  // bus powered, remote wake-up
  std::vector<uint8_t> vendorReply = {1, 2, 3, 4};
  std::vector<uint8_t> configOverride;  // when set, the configuration's bytes

  std::vector<uint8_t> DeviceDescriptor() override;
  std::vector<uint8_t> ConfigurationDescriptor() override;
  host::usb::ControlReply Control(const host::usb::Setup& setup, const std::vector<uint8_t>& dataOut) override;
  void Received(uint8_t endpoint, const std::vector<uint8_t>& data) override;
  void Plugged() override;
  void Unplugged() override;
  void PowerChanged(bool suspended) override;

  std::vector<std::string> Events();  // "plugged", "unplugged", "suspended", "resumed", "control 40 11", "out 02 3"
  std::vector<std::vector<uint8_t>> OutData();

 private:
  std::mutex m_lock;
  std::vector<std::string> m_events;
  std::vector<std::vector<uint8_t>> m_out;
};

inline constexpr uint8_t kIntIn = 0x81, kBulkIn = 0x82, kBulkOut = 0x02;

// Registry with the test client for the device's vendor and product, the stack
// started, the device plugged and taken by the client.
class UsbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void LoadRegistry(const std::string& text);
  // Plugs the device and waits until the stack has offered it.
  void PlugAndWait();
  // The endpoint descriptor of an address on the attached device.
  LPCUSB_ENDPOINT_DESCRIPTOR Endpoint(uint8_t address);
  USB_PIPE OpenPipe(uint8_t address);

  std::shared_ptr<TestDevice> m_device = std::make_shared<TestDevice>();
  USB_HANDLE m_h = nullptr;
  LPCUSB_FUNCS m_f = nullptr;
};

// The registry line of a LoadClients key for the test client.
std::string ClientKey(const std::string& group, const std::string& name = "UsbTestClient");

// A completion routine that sets the event passed as its parameter.
DWORD SetEventRoutine(LPVOID event);

}  // namespace usbtest
