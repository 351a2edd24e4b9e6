// Client drivers found through the registry and the settings they are attached
// with; refusal, removal and malformed devices.
#include <atomic>

#include "host/screen.h"
#include "usb_test_util.h"

namespace usbtest {
namespace {

constexpr DWORD kNo = USB_NO_INFO;

struct RegistrationCase {
  const char* name;
  std::string keys;             // LoadClients groups, each "device\class\interface" (the client's key below it)
  bool attached = true;         // the client was asked
  const char16_t* id = u"UsbTestClient";
  bool interfaceLevel = false;
  DWORD vendor = kNo, product = kNo, release = kNo;
  DWORD deviceClass = kNo, deviceSubClass = kNo, deviceProtocol = kNo;
  DWORD interfaceClass = kNo, interfaceSubClass = kNo, interfaceProtocol = kNo;
};

// The test device: vendor 0x1234 (4660), product 0x5678 (22136), release
// 0x0100 (256), device class 0/0/0; interface 0 of class 255/255/255.
TEST_F(UsbTest, DriversAreFoundByTheirRegistryGroupsAndGetTheMatchedSettings) {
  const RegistrationCase cases[] = {
      {.name = "vendor and product",
       .keys = ClientKey("4660_22136\\Default\\Default"),
       .vendor = 4660,
       .product = 22136},
      {.name = "vendor, product and release",
       .keys = ClientKey("4660_22136_256\\Default\\Default"),
       .vendor = 4660,
       .product = 22136,
       .release = 256},
      {.name = "vendor only", .keys = ClientKey("4660\\Default\\Default"), .vendor = 4660},
      {.name = "device class",
       .keys = ClientKey("Default\\0_0_0\\Default"),
       .deviceClass = 0,
       .deviceSubClass = 0,
       .deviceProtocol = 0},
      {.name = "interface class of any device",
       .keys = ClientKey("Default\\Default\\255_255_255"),
       .interfaceLevel = true,
       .interfaceClass = 255,
       .interfaceSubClass = 255,
       .interfaceProtocol = 255},
      {.name = "interface class of the product",
       .keys = ClientKey("4660_22136\\Default\\255"),
       .interfaceLevel = true,
       .vendor = 4660,
       .product = 22136,
       .interfaceClass = 255},
      {.name = "all three default is never used", .keys = ClientKey("Default\\Default\\Default"), .attached = false},
      {.name = "another product", .keys = ClientKey("4660_1\\Default\\Default"), .attached = false},
      {.name = "another interface class", .keys = ClientKey("Default\\Default\\2_2_1"), .attached = false},
      {.name = "the more specific key first",
       .keys = ClientKey("4660\\Default\\Default", "General") + ClientKey("4660_22136\\Default\\Default", "Specific"),
       .id = u"Specific",
       .vendor = 4660,
       .product = 22136},
  };
  for (const RegistrationCase& c : cases) {
    SCOPED_TRACE(c.name);
    host::registry::Reset();
    LoadRegistry(c.keys);
    usbtest::Reset();
    PlugAndWait();
    const auto attaches = usbtest::Attaches();
    if (!c.attached) {
      EXPECT_TRUE(attaches.empty());
      EXPECT_EQ(host::usb::Owner(), u"");
    } else {
      ASSERT_EQ(attaches.size(), 1u);
      const Attach& a = attaches[0];
      EXPECT_EQ(a.id, c.id);
      EXPECT_EQ(host::usb::Owner(), c.id);
      EXPECT_EQ(a.interfaceLevel, c.interfaceLevel);
      EXPECT_EQ(a.interfaceNumber, 0);
      const USB_DRIVER_SETTINGS& s = a.settings;
      EXPECT_EQ(s.dwCount, sizeof(USB_DRIVER_SETTINGS));
      EXPECT_EQ(s.dwVendorId, c.vendor);
      EXPECT_EQ(s.dwProductId, c.product);
      EXPECT_EQ(s.dwReleaseNumber, c.release);
      EXPECT_EQ(s.dwDeviceClass, c.deviceClass);
      EXPECT_EQ(s.dwDeviceSubClass, c.deviceSubClass);
      EXPECT_EQ(s.dwDeviceProtocol, c.deviceProtocol);
      EXPECT_EQ(s.dwInterfaceClass, c.interfaceClass);
      EXPECT_EQ(s.dwInterfaceSubClass, c.interfaceSubClass);
      EXPECT_EQ(s.dwInterfaceProtocol, c.interfaceProtocol);
    }
    ASSERT_TRUE(host::usb::Unplug());
    ASSERT_TRUE(host::usb::WaitIdle());
  }
}

TEST_F(UsbTest, RefusingDriverIsReleasedAndTheNextCandidateIsAsked) {
  LoadRegistry(ClientKey("4660\\Default\\Default", "Second") + ClientKey("4660_22136\\Default\\Default", "First"));
  usbtest::SetAccept(false);
  PlugAndWait();
  const auto calls = host::usb::AttachCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].driver, u"First");
  EXPECT_EQ(calls[1].driver, u"Second");
  EXPECT_FALSE(calls[0].accepted);
  EXPECT_EQ(host::usb::Owner(), u"");
  EXPECT_EQ(m_h, nullptr);
  // Nobody registered for notices: a removal reaches no one.
  ASSERT_TRUE(host::usb::Unplug());
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_TRUE(usbtest::Notices().empty());
}

TEST_F(UsbTest, DriverWithoutItsModuleIsSkipped) {
  LoadRegistry("[HKEY_LOCAL_MACHINE\\Drivers\\USB\\LoadClients\\4660_22136\\Default\\Default\\Missing]\n"
               "\"Dll\"=\"NoSuchDriver.dll\"\n" +
               ClientKey("4660\\Default\\Default"));
  PlugAndWait();
  EXPECT_EQ(host::usb::Owner(), u"UsbTestClient");
}

TEST_F(UsbTest, RemovalEndsPendingTransfersThenTellsTheDriverAndInvalidatesItsHandles) {
  PlugAndWait();
  ASSERT_NE(m_h, nullptr);
  USB_PIPE in = OpenPipe(kBulkIn);
  ASSERT_NE(in, nullptr);
  BYTE buffer[64];
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  USB_TRANSFER t = m_f->lpIssueBulkTransfer(in, SetEventRoutine, done, USB_IN_TRANSFER | USB_NO_WAIT, sizeof buffer,
                                            buffer, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(m_f->lpIsTransferComplete(t));
  LPCUSB_FUNCS funcs = m_f;
  USB_HANDLE device = m_h;

  ASSERT_TRUE(host::usb::Unplug());
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);  // its routine ran before the notice
  EXPECT_EQ(usbtest::Notices(), std::vector<DWORD>{USB_CLOSE_DEVICE});
  EXPECT_EQ(host::usb::Owner(), u"");
  EXPECT_EQ(m_device->Events().back(), "unplugged");

  // Everything the driver held is gone, and nothing crashes.
  EXPECT_FALSE(funcs->lpIsTransferComplete(t));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(funcs->lpCloseTransfer(t));
  EXPECT_EQ(funcs->lpOpenPipe(device, Endpoint(kBulkIn)), nullptr);
  EXPECT_EQ(funcs->lpGetDeviceInfo(device), nullptr);
  EXPECT_FALSE(funcs->lpResetPipe(in));
  const auto record = host::usb::Record();
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.back().outcome, host::usb::Outcome::Gone);
  EXPECT_EQ(record.back().status, USB_DEVICE_GONE_ERROR);
  CloseHandle(done);

  // The port takes a device again, which gets a new handle.
  PlugAndWait();
  EXPECT_NE(m_h, nullptr);
  EXPECT_NE(m_h, device);
}

TEST_F(UsbTest, ADeviceRemovedDuringItsAttachIsClosedForTheDriverOnceTheAttachReturns) {
  usbtest::HoldAttach(true);
  ASSERT_TRUE(host::usb::Plug(m_device));
  ASSERT_TRUE(host::screen::WaitFor([] { return !usbtest::Attaches().empty(); }));
  // The device leaves while the driver is still in its attach.
  ASSERT_TRUE(host::usb::Unplug());
  usbtest::HoldAttach(false);
  ASSERT_TRUE(host::usb::WaitIdle());
  // The routine it registered after the removal hears the close, once.
  EXPECT_EQ(usbtest::Notices(), std::vector<DWORD>{USB_CLOSE_DEVICE});
  EXPECT_EQ(usbtest::Device(), nullptr);
  EXPECT_EQ(host::usb::Owner(), u"");

  // The next device's driver is not told of the old one's removal again.
  PlugAndWait();
  ASSERT_NE(m_h, nullptr);
  EXPECT_EQ(usbtest::Notices(), std::vector<DWORD>{USB_CLOSE_DEVICE});
}

// A device that comes straight back as it leaves (a module that restarts)
// while the stack stops: the stack refuses it and stops with nothing
// plugged, instead of running its attach with the completion thread gone.
class RestartingDevice : public host::usb::Device {
 public:
  explicit RestartingDevice(std::shared_ptr<TestDevice> again) : next(std::move(again)) {}
  std::vector<uint8_t> DeviceDescriptor() override { return host::usb::DeviceDescriptorBytes(0x4321, 1, 1, 0, 0, 0); }
  std::vector<uint8_t> ConfigurationDescriptor() override {
    return host::usb::ConfigurationBytes(0x80, 50, {{0, 0xFF, 0, 0, {}, {}}});
  }
  host::usb::ControlReply Control(const host::usb::Setup&, const std::vector<uint8_t>&) override { return {true, {}}; }
  void Received(uint8_t, const std::vector<uint8_t>&) override {}
  // Back on the bus as soon as it has left.
  void Unplugged() override { replugged = host::usb::Plug(next) ? 1 : 0; }

  std::shared_ptr<TestDevice> next;
  std::atomic<int> replugged{-1};  // -1: it never left
};

TEST_F(UsbTest, ADeviceThatComesBackWhileTheStackStopsIsRefused) {
  auto device = std::make_shared<RestartingDevice>(std::make_shared<TestDevice>());
  ASSERT_TRUE(host::usb::Plug(device));
  ASSERT_TRUE(host::usb::WaitIdle());
  host::usb::Stop();
  EXPECT_EQ(device->replugged.load(), 0);
  EXPECT_FALSE(host::usb::IsPlugged());
  EXPECT_TRUE(device->next->Events().empty()) << "never enumerated";
  // A stopped stack starts again and takes devices.
  host::usb::Start();
  ASSERT_TRUE(host::usb::Plug(device->next));
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_TRUE(host::usb::IsPlugged());
}

TEST_F(UsbTest, IssuingOnARemovedDeviceFailsWithDeviceRemoved) {
  PlugAndWait();
  USB_PIPE out = OpenPipe(kBulkOut);
  usbtest::HoldNotices(true);
  host::usb::Unplug();
  BYTE data[4] = {};
  // The driver has not seen the notice yet: its handles still name the device.
  EXPECT_EQ(m_f->lpIssueBulkTransfer(out, nullptr, nullptr, USB_NO_WAIT, 4, data, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_REMOVED));
  usbtest::HoldNotices(false);
  ASSERT_TRUE(host::usb::WaitIdle());
}

TEST_F(UsbTest, MalformedDescriptorsAreNotOfferedToDrivers) {
  struct Case {
    const char* name;
    std::vector<uint8_t> config;
  };
  const std::vector<uint8_t> good = m_device->ConfigurationDescriptor();
  std::vector<uint8_t> longTotal = good;
  longTotal[2] = static_cast<uint8_t>(good.size() + 1);
  std::vector<uint8_t> overrun = good;
  overrun[9] = 200;  // the interface descriptor claims 200 bytes
  std::vector<uint8_t> endpointCount = good;
  endpointCount[9 + 4] = 2;  // bNumEndpoints 2, three follow
  std::vector<uint8_t> zeroLength = good;
  zeroLength[9] = 0;
  const Case cases[] = {{"wTotalLength past the bytes", longTotal},
                        {"a descriptor past the end", overrun},
                        {"endpoint count", endpointCount},
                        {"a zero-length descriptor", zeroLength}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    usbtest::Reset();
    m_device->configOverride = c.config;
    PlugAndWait();
    EXPECT_TRUE(usbtest::Attaches().empty());
    host::usb::Unplug();
    ASSERT_TRUE(host::usb::WaitIdle());
  }
}

// Removal notices held back: the device leaves (the driver released) and
// comes back, and is attached again, before its driver hears of the removal;
// the held notice reaches the routine it was registered with once the test
// delivers it, and a stack's reset drops what it still held.
TEST_F(UsbTest, HeldRemovalNoticesReachTheDriverOnlyWhenDelivered) {
  PlugAndWait();
  host::usb::HoldRemovalNotices(true);
  host::usb::Unplug();
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_TRUE(usbtest::Notices().empty()) << "a held removal reached the driver";
  EXPECT_EQ(host::usb::Owner(), u"");
  PlugAndWait();
  EXPECT_EQ(usbtest::Attaches().size(), 2u);
  EXPECT_EQ(host::usb::Owner(), u"UsbTestClient");
  EXPECT_TRUE(usbtest::Notices().empty());

  EXPECT_EQ(host::usb::DeliverHeldRemovalNotices(), 1u);
  EXPECT_EQ(usbtest::Notices(), std::vector<DWORD>{USB_CLOSE_DEVICE});
  EXPECT_EQ(host::usb::DeliverHeldRemovalNotices(), 0u) << "a notice was delivered twice";

  // Held again, then dropped by the reset: nothing comes late.
  host::usb::Unplug();
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_EQ(usbtest::Notices().size(), 1u);
  host::usb::ResetControls();
  EXPECT_EQ(host::usb::DeliverHeldRemovalNotices(), 0u);
  // No longer held: a removal reaches the driver as it happens.
  PlugAndWait();
  host::usb::Unplug();
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_EQ(usbtest::Notices(), (std::vector<DWORD>{USB_CLOSE_DEVICE, USB_CLOSE_DEVICE}));
}

}  // namespace
}  // namespace usbtest
