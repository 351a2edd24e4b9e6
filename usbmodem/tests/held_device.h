// The simulated module on the bus, with one control request of the host's
// held inside the module until the test lets it go: the driver's attach that
// sends it waits there, so that the test can take the module off the bus and
// put it back while that attach is under way.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "host/usb.h"
#include "host/usbmodule.h"

namespace usbmodem_test {

// A SEND_ENCAPSULATED_COMMAND's data that carries a control service get
// client id (message 0x0022) whose service TLV (type 1) names `service`.
inline bool IsClientIdRequest(const std::vector<uint8_t>& data, uint8_t service) {
  return data.size() >= 16 && data[0] == 0x01 && data[4] == 0x00 && data[8] == 0x22 && data[9] == 0x00 &&
         data[12] == 0x01 && data[15] == service;
}

class HeldRequestDevice : public host::usb::Device {
 public:
  // The first request with this type, request and index (and, where given,
  // data that `match` takes) is held.
  using Match = std::function<bool(const std::vector<uint8_t>& data)>;
  HeldRequestDevice(uint8_t bmRequestType, uint8_t bRequest, uint16_t wIndex, Match match = {})
      : m_type(bmRequestType), m_request(bRequest), m_index(wIndex), m_match(std::move(match)) {}
  ~HeldRequestDevice() override { Release(); }

  // Waits (in real time, bounded as a guard) until the request is held.
  bool WaitHeld() {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_held; });
  }
  void Release() {
    std::lock_guard lock(m_lock);
    m_released = true;
    m_changed.notify_all();
  }
  // Whether the request is held now.
  bool Holding() {
    std::lock_guard lock(m_lock);
    return m_held && !m_released;
  }

  std::vector<uint8_t> DeviceDescriptor() override { return Module().DeviceDescriptor(); }
  std::vector<uint8_t> ConfigurationDescriptor() override { return Module().ConfigurationDescriptor(); }
  host::usb::ControlReply Control(const host::usb::Setup& setup, const std::vector<uint8_t>& data) override {
    if (setup.bmRequestType == m_type && setup.bRequest == m_request && setup.wIndex == m_index &&
        (!m_match || m_match(data))) {
      std::unique_lock lock(m_lock);
      if (!m_held) {
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
      }
    }
    return Module().Control(setup, data);
  }
  void Received(uint8_t endpoint, const std::vector<uint8_t>& data) override { Module().Received(endpoint, data); }
  void Plugged() override { Module().Plugged(); }
  void Unplugged() override { Module().Unplugged(); }
  void PowerChanged(bool suspended) override { Module().PowerChanged(suspended); }

 private:
  static host::usb::Device& Module() { return host::usbmodule::Device(); }

  const uint8_t m_type;
  const uint8_t m_request;
  const uint16_t m_index;
  const Match m_match;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_held = false;
  bool m_released = false;
};

}  // namespace usbmodem_test
