// End to end on the whole handset of the repository's configuration, its
// clock moved by the end-to-end tests' clock pump. While the log's writer gets
// no time, lines that find the log's queue full wait for room on the handset
// clock; the pump moves the clock no further until they have their room, so
// that no line is dropped for a slow machine. Nor does it while the USB stack
// delivers the module's leaving or coming to its driver, so that a slow
// machine does not make the module late.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <host/clock.h>
#include <host/usb.h>
#include <host/usbmodule.h>
#include <windows.h>

#include "handset_log.h"
#include "kw_log.h"
#include "kw_log_control.h"
#include "whole_handset.h"

namespace {

class ClockPumpE2ETest : public e2e::WholeHandsetTest {};

// A program logs twice as many lines as the log's queue holds while the
// writer is held: every line reaches the log once the writer goes on.
TEST_F(ClockPumpE2ETest, LinesThatWaitForTheLogsWriterAreKeptWhileTheClockIsPumped) {
  commonkit::logcontrol::ResetLog();
  ASSERT_NO_FATAL_FAILURE(BootHandset("", {}));
  ASSERT_TRUE(commonkit::logcontrol::FlushLog()) << "the handset's lines were not written";
  const uint64_t dropped = commonkit::logcontrol::DroppedLines();
  constexpr size_t kLines = 40;
  struct LetGo {
    ~LetGo() { commonkit::logcontrol::HoldWriter(false); }
  } letGo;
  commonkit::logcontrol::HoldWriter(true);
  std::atomic<bool> done{false};
  std::thread program([&] {
    for (size_t i = 0; i < kLines; ++i) KWLOG_C(u"pumped line %d", static_cast<int>(i));
    done = true;
  });
  // The program's lines fill the queue and the next one waits for room: the
  // pump stands until it has it.
  EXPECT_TRUE(e2e::Eventually([&] { return done || m_clock.WaitsForRoom(); }));
  commonkit::logcontrol::HoldWriter(false);
  program.join();
  EXPECT_EQ(commonkit::logcontrol::DroppedLines(), dropped) << "lines were dropped while the writer was held";
  EXPECT_EQ(e2e::LogLinesWith(u"pumped line "), kLines);
}

// The module leaves the bus, or comes back, while the machine gives the USB
// stack no time to tell the driver: the pump stands until the stack has, and
// the handset's clock shows no more than the move under way. Once the stack
// goes on, the driver brings the module back into service.
TEST_F(ClockPumpE2ETest, TheClockStandsWhileTheUsbStackDeliversTheModulesLeavingOrComing) {
  ASSERT_NO_FATAL_FAILURE(BootHandset("", {}));
  struct LetGo {
    ~LetGo() { host::usb::HoldDeliveries(false); }
  } letGo;
  const struct {
    const char* name;
    bool (*step)();
  } rows[] = {
      {"the module leaves the bus", host::usbmodule::Remove},
      {"the module comes back on the bus", host::usbmodule::Attach},
  };
  size_t from = m_session.Count();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    host::usb::HoldDeliveries(true);
    const uint64_t at = host::clock::NowMs();
    ASSERT_TRUE(row.step());
    ASSERT_TRUE(host::usb::WaitDeliveryHeld(e2e::kPatienceMs)) << "the stack did not start to deliver it";
    EXPECT_TRUE(e2e::Eventually([&] { return m_clock.WaitsForUsb(); })) << "the pump did not stand for the stack";
    EXPECT_LE(host::clock::NowMs(), at + e2e::ClockPump::kStepMs) << "the clock moved while the stack delivered it";
    host::usb::HoldDeliveries(false);
    ASSERT_TRUE(host::usb::WaitIdle(e2e::kPatienceMs)) << "the stack did not deliver it";
  }
  EXPECT_TRUE(m_session.NextState(&from, [](const RILEQUIPMENTSTATE& s) { return !e2e::IsUp(s); }))
      << "the driver did not hear the module leave";
  EXPECT_TRUE(m_session.NextState(&from, e2e::IsUp)) << "the module did not come back into service";
}

// A device on the bus whose plugging in waits, on the hub thread, for the
// handset's clock: in a pause of its own, or for a thread that pauses.
class WaitingDevice : public host::usb::Device {
 public:
  explicit WaitingDevice(bool onAThread) : m_onAThread(onAThread) {}
  std::vector<uint8_t> DeviceDescriptor() override {
    return host::usb::DeviceDescriptorBytes(0x1234, 0x0001, 0x0100, 0xFF, 0, 0);
  }
  std::vector<uint8_t> ConfigurationDescriptor() override {
    return host::usb::ConfigurationBytes(0x80, 50, {{0, 0xFF, 0, 0, {}, {{0x81, USB_ENDPOINT_TYPE_BULK, 512}}}});
  }
  host::usb::ControlReply Control(const host::usb::Setup&, const std::vector<uint8_t>&) override { return {true, {}}; }
  void Received(uint8_t, const std::vector<uint8_t>&) override {}
  void Plugged() override {
    if (!m_onAThread) {
      Sleep(kPauseMs);
      return;
    }
    HANDLE pauser = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
      Sleep(kPauseMs);
      return 0;
    }, nullptr, 0, nullptr);
    ASSERT_NE(pauser, nullptr);
    WaitForSingleObject(pauser, INFINITE);
    CloseHandle(pauser);
  }
  static constexpr DWORD kPauseMs = 1000;

 private:
  const bool m_onAThread;
};

// The stack's delivery that waits for the handset's clock is not stood for:
// the pump moves the clock, and the device is delivered.
TEST_F(ClockPumpE2ETest, TheClockMovesForADeliveryThatWaitsForIt) {
  ASSERT_NO_FATAL_FAILURE(BootHandset("", {}));
  ASSERT_TRUE(host::usbmodule::Remove());
  ASSERT_TRUE(host::usb::WaitIdle(e2e::kPatienceMs));
  const struct {
    const char* name;
    bool onAThread;
  } rows[] = {
      {"the device pauses as it is plugged in", false},
      {"the device waits for a thread that pauses", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto device = std::make_shared<WaitingDevice>(row.onAThread);
    const uint64_t at = host::clock::NowMs();
    ASSERT_TRUE(host::usb::Plug(device));
    EXPECT_TRUE(host::usb::WaitIdle(e2e::kPatienceMs)) << "the device was not delivered";
    EXPECT_GE(host::clock::NowMs(), at + WaitingDevice::kPauseMs);
    ASSERT_TRUE(host::usb::Unplug());
    ASSERT_TRUE(host::usb::WaitIdle(e2e::kPatienceMs));
  }
}

}  // namespace
