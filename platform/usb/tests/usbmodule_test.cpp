// The simulated modem module on the bus: how it enumerates, the CDC and vendor
// requests it answers, its notifications, and its presence shared with the
// OrloApi model.
#include "host/orloapi.h"
#include "host/usbmodule.h"
#include "usb_test_util.h"

namespace usbtest {
namespace {

namespace module = host::usbmodule;

class UsbModuleTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    module::ResetUsb();
    // 0x3D21 = 15649, 0x9001 = 36865.
    LoadRegistry(ClientKey("15649_36865\\Default\\Default"));
  }
  void TearDown() override {
    UsbTest::TearDown();
    module::ResetUsb();
    host::orloapi::Insert();
  }
  void AttachAndWait() {
    ASSERT_TRUE(module::Attach());
    ASSERT_TRUE(host::usb::WaitIdle());
    m_h = usbtest::Device();
    m_f = usbtest::Funcs();
    ASSERT_NE(m_h, nullptr);
  }
  // One control request; returns the status and fills *in with an IN data stage.
  DWORD Control(USB_DEVICE_REQUEST r, std::vector<uint8_t> out = {}, std::vector<uint8_t>* in = nullptr) {
    std::vector<uint8_t> buffer = out;
    buffer.resize(r.wLength);
    USB_TRANSFER t = m_f->lpIssueVendorTransfer(m_h, nullptr, nullptr, USB_SHORT_TRANSFER_OK, &r, buffer.data(), 0);
    DWORD bytes = 0, error = 0;
    EXPECT_TRUE(m_f->lpGetTransferStatus(t, &bytes, &error));
    m_f->lpCloseTransfer(t);
    if (in != nullptr) in->assign(buffer.begin(), buffer.begin() + bytes);
    return error;
  }
  // One notice read from an interrupt endpoint.
  std::vector<uint8_t> Notice(uint8_t endpoint) {
    BYTE notice[64];
    USB_TRANSFER t = m_f->lpIssueInterruptTransfer(OpenPipe(endpoint), nullptr, nullptr,
                                                   USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK, sizeof notice, notice, 0);
    DWORD bytes = 0, error = 0;
    EXPECT_TRUE(m_f->lpGetTransferStatus(t, &bytes, &error));
    EXPECT_EQ(error, USB_NO_ERROR);
    m_f->lpCloseTransfer(t);
    return std::vector<uint8_t>(notice, notice + bytes);
  }
  // One bulk-out transfer of the text, taken whole.
  void BulkOut(uint8_t endpoint, const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    USB_TRANSFER t = m_f->lpIssueBulkTransfer(OpenPipe(endpoint), nullptr, nullptr, 0,
                                              static_cast<DWORD>(bytes.size()), bytes.data(), 0);
    DWORD done = 0, error = 0;
    EXPECT_TRUE(m_f->lpGetTransferStatus(t, &done, &error));
    EXPECT_EQ(error, USB_NO_ERROR);
    EXPECT_EQ(done, bytes.size());
    m_f->lpCloseTransfer(t);
    ASSERT_TRUE(host::usb::WaitIdle());
  }
};

TEST_F(UsbModuleTest, EnumeratesWithFourInterfacesAndItsCapabilities) {
  module::ConfigureUsb({.productId = 0x9001, .discriminator = 0x01, .controlCapabilities = 0x02, .dataCapabilities = 0x04});
  AttachAndWait();
  LPCUSB_DEVICE info = m_f->lpGetDeviceInfo(m_h);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Descriptor.idVendor, 0x3D21);
  EXPECT_EQ(info->Descriptor.idProduct, 0x9001);
  EXPECT_EQ(info->Descriptor.bDeviceClass, 0);
  const USB_CONFIGURATION& c = *info->lpActiveConfig;
  EXPECT_EQ(c.Descriptor.bmAttributes, 0xA0);
  ASSERT_EQ(c.dwNumInterfaces, 4u);
  struct Expected {
    uint8_t number;
    std::vector<std::pair<uint8_t, uint8_t>> endpoints;  // address, type
  };
  const Expected expected[] = {
      {0, {{0x81, USB_ENDPOINT_TYPE_INTERRUPT}, {0x82, USB_ENDPOINT_TYPE_BULK}, {0x01, USB_ENDPOINT_TYPE_BULK}}},
      {1, {{0x83, USB_ENDPOINT_TYPE_BULK}, {0x02, USB_ENDPOINT_TYPE_BULK}}},
      {2, {{0x84, USB_ENDPOINT_TYPE_BULK}, {0x03, USB_ENDPOINT_TYPE_BULK}}},
      {3, {{0x85, USB_ENDPOINT_TYPE_INTERRUPT}, {0x86, USB_ENDPOINT_TYPE_BULK}, {0x04, USB_ENDPOINT_TYPE_BULK}}},
  };
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const USB_INTERFACE& iface = c.lpInterfaces[i];
    EXPECT_EQ(iface.Descriptor.bInterfaceNumber, expected[i].number);
    EXPECT_EQ(iface.Descriptor.bInterfaceClass, 0xFF);
    ASSERT_EQ(iface.Descriptor.bNumEndpoints, expected[i].endpoints.size());
    for (size_t e = 0; e < expected[i].endpoints.size(); ++e) {
      EXPECT_EQ(iface.lpEndpoints[e].Descriptor.bEndpointAddress, expected[i].endpoints[e].first);
      EXPECT_EQ(iface.lpEndpoints[e].Descriptor.bmAttributes, expected[i].endpoints[e].second);
      EXPECT_EQ(iface.lpEndpoints[e].Descriptor.wMaxPacketSize,
                expected[i].endpoints[e].second == USB_ENDPOINT_TYPE_BULK ? 512 : 64);
    }
  }
  // Interface 0 carries the MDLM functional descriptor (21 bytes, 24 12) and
  // the detail descriptor after it: 06 24 13, discriminator, control and data
  // capabilities.
  const auto* ext = static_cast<const uint8_t*>(c.lpInterfaces[0].lpvExtended);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext[0], 21);
  EXPECT_EQ(ext[1], 0x24);
  EXPECT_EQ(ext[2], 0x12);
  EXPECT_EQ(std::vector<uint8_t>(ext + 21, ext + 27), (std::vector<uint8_t>{6, 0x24, 0x13, 0x01, 0x02, 0x04}));
  EXPECT_EQ(c.lpInterfaces[1].lpvExtended, nullptr);
}

TEST_F(UsbModuleTest, KeepsLineCodingAndControlLinesPerInterface) {
  AttachAndWait();
  EXPECT_EQ(module::LineCodingOf(3), std::nullopt);
  // SET_LINE_CODING 115200 (00 C2 01 00), 1 stop bit (0), no parity (0), 8 bits.
  EXPECT_EQ(Control({0x21, 0x20, 0, 3, 7}, {0x00, 0xC2, 0x01, 0x00, 0, 0, 8}), USB_NO_ERROR);
  EXPECT_EQ(module::LineCodingOf(3), (module::LineCoding{115200, 0, 0, 8}));
  std::vector<uint8_t> coding;
  EXPECT_EQ(Control({0xA1, 0x21, 0, 3, 7}, {}, &coding), USB_NO_ERROR);
  EXPECT_EQ(coding, (std::vector<uint8_t>{0x00, 0xC2, 0x01, 0x00, 0, 0, 8}));
  EXPECT_EQ(Control({0x21, 0x22, 1, 3, 0}), USB_NO_ERROR);
  EXPECT_EQ(module::ControlLineState(3), 1);
  EXPECT_EQ(module::ControlLineState(2), 0);
  EXPECT_EQ(Control({0x21, 0x22, 1, 9, 0}), USB_STALL_ERROR);  // no interface 9
}

TEST_F(UsbModuleTest, AnswersItsVendorRequests) {
  AttachAndWait();
  module::SetDeviceState(3);
  std::vector<uint8_t> in;
  EXPECT_EQ(Control({0xC0, 0x03, 0, 0, 2}, {}, &in), USB_NO_ERROR);
  EXPECT_EQ(in, (std::vector<uint8_t>{3, 0}));
  EXPECT_EQ(Control({0x40, 0x07, 1, 0, 0}), USB_NO_ERROR);
  EXPECT_EQ(module::NmeaMode(), 1);
  EXPECT_EQ(Control({0xC0, 0x08, 0, 0, 2}, {}, &in), USB_NO_ERROR);
  EXPECT_EQ(in, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(module::HostSleep(), std::nullopt);
  EXPECT_EQ(Control({0x40, 0x09, 1, 0, 0}), USB_NO_ERROR);
  EXPECT_EQ(module::HostSleep(), 1);
  EXPECT_EQ(Control({0x40, 0x01, 0, 0, 0}), USB_NO_ERROR);
  EXPECT_EQ(module::VendorWrites(), 1u);
  EXPECT_EQ(Control({0xC0, 0x02, 1, 0, 1}, {}, &in), USB_NO_ERROR);
  EXPECT_TRUE(module::DataBundle());
  std::vector<uint8_t> words(18);
  for (size_t i = 0; i < 9; ++i) words[2 * i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(Control({0x40, 0x02, 0, 0, 18}, words), USB_NO_ERROR);
  ASSERT_EQ(module::VendorData().size(), 1u);
  EXPECT_EQ(module::VendorData()[0], (std::array<uint16_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(Control({0xC0, 0x0A, 0, 0, 2}, {}, &in), USB_STALL_ERROR);
  EXPECT_EQ(Control({0x40, 0x02, 0, 0, 4}, {1, 2, 3, 4}), USB_STALL_ERROR);  // vendor data is 18 bytes
}

TEST_F(UsbModuleTest, EncapsulatedResponseIsAnnouncedOnTheInterruptEndpoint) {
  AttachAndWait();
  EXPECT_EQ(Control({0x21, 0x00, 0, 0, 4}, {1, 2, 3, 4}), USB_NO_ERROR);
  ASSERT_EQ(module::EncapsulatedCommands().size(), 1u);
  EXPECT_EQ(module::EncapsulatedCommands()[0], (std::vector<uint8_t>{1, 2, 3, 4}));
  std::vector<uint8_t> response;
  EXPECT_EQ(Control({0xA1, 0x01, 0, 0, 2048}, {}, &response), USB_NO_ERROR);
  EXPECT_TRUE(response.empty());  // none waiting

  ASSERT_TRUE(module::QueueEncapsulatedResponse({9, 8, 7}));
  // RESPONSE_AVAILABLE: A1 01, wValue 0, wIndex 0 (interface), wLength 0.
  EXPECT_EQ(Notice(module::kQmiInterruptIn), (std::vector<uint8_t>{0xA1, 0x01, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Control({0xA1, 0x01, 0, 0, 2048}, {}, &response), USB_NO_ERROR);
  EXPECT_EQ(response, (std::vector<uint8_t>{9, 8, 7}));
}

// A module that leaves the bus and comes back has restarted: an answer it
// queued before and nobody fetched is gone with it. The host fetches one
// answer per notice, so an old answer left in front would hand every later
// request the answer to the one before it.
TEST_F(UsbModuleTest, AnAnswerLeftUnfetchedDoesNotOutliveARestart) {
  // The control service's version request (message 0x0021) with its
  // transaction id; the module answers it with a response frame whose SDU
  // starts with the response flag (0x01) and the same transaction id.
  auto versionRequest = [](uint8_t transaction) {
    const std::vector<uint8_t> sdu = {0x00, transaction, 0x21, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0xFF};
    std::vector<uint8_t> frame = {0x01, static_cast<uint8_t>(5 + sdu.size()), 0x00, 0x00, 0x00, 0x00};
    frame.insert(frame.end(), sdu.begin(), sdu.end());
    return frame;
  };
  AttachAndWait();
  const std::vector<uint8_t> first = versionRequest(1);
  EXPECT_EQ(Control({0x21, 0x00, 0, 0, static_cast<uint16_t>(first.size())}, first), USB_NO_ERROR);
  // The module leaves before the host fetched that answer, and comes back.
  ASSERT_TRUE(module::Remove());
  ASSERT_TRUE(host::usb::WaitIdle());
  AttachAndWait();

  const std::vector<uint8_t> second = versionRequest(2);
  EXPECT_EQ(Control({0x21, 0x00, 0, 0, static_cast<uint16_t>(second.size())}, second), USB_NO_ERROR);
  EXPECT_EQ(Notice(module::kQmiInterruptIn), (std::vector<uint8_t>{0xA1, 0x01, 0, 0, 0, 0, 0, 0}));
  std::vector<uint8_t> response;
  EXPECT_EQ(Control({0xA1, 0x01, 0, 0, 2048}, {}, &response), USB_NO_ERROR);
  ASSERT_GT(response.size(), 9u);
  // QMUX header (6 bytes), then the SDU: response flag, transaction 2, message 0x0021.
  EXPECT_EQ(std::vector<uint8_t>(response.begin() + 6, response.begin() + 10), (std::vector<uint8_t>{0x01, 2, 0x21, 0x00}));
  EXPECT_EQ(Control({0xA1, 0x01, 0, 0, 2048}, {}, &response), USB_NO_ERROR);
  EXPECT_TRUE(response.empty()) << "nothing else waits";
}

TEST_F(UsbModuleTest, SerialStateNoticeCarriesTheLineBits) {
  AttachAndWait();
  ASSERT_TRUE(module::SendSerialState(module::kAtInterface, 0x0B));
  EXPECT_FALSE(module::SendSerialState(module::kNmeaInterface, 1));  // no interrupt endpoint there
  // SERIAL_STATE: A1 20, wValue 0, wIndex 3, wLength 2, then DCD | DSR | RI.
  EXPECT_EQ(Notice(module::kAtInterruptIn), (std::vector<uint8_t>{0xA1, 0x20, 0, 0, 3, 0, 2, 0, 0x0B, 0x00}));
}

TEST_F(UsbModuleTest, LeavingTheBusRemovesTheModuleForTheOrloApiPathToo) {
  AttachAndWait();
  EXPECT_TRUE(host::orloapi::IsPresent());
  ASSERT_TRUE(module::Remove());
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_FALSE(host::orloapi::IsPresent());
  EXPECT_FALSE(module::IsAttached());
  EXPECT_EQ(usbtest::Notices(), std::vector<DWORD>{USB_CLOSE_DEVICE});
  EXPECT_FALSE(module::Remove());  // already off the bus

  AttachAndWait();
  EXPECT_TRUE(host::orloapi::IsPresent());
  EXPECT_TRUE(module::IsAttached());
}

TEST_F(UsbModuleTest, ProductIdFollowsTheConfiguration) {
  module::ConfigureUsb({.productId = 0x68C0});
  // 0x68C0 = 26816.
  LoadRegistry(ClientKey("15649_26816\\Default\\Default"));
  AttachAndWait();
  EXPECT_EQ(m_f->lpGetDeviceInfo(m_h)->Descriptor.idProduct, 0x68C0);
}

TEST_F(UsbModuleTest, GpsCommandsAreReadAsAStreamOfTransfers) {
  AttachAndWait();
  struct Step {
    const char* bytes;
    bool running;  // the session after the transfer
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"one command a transfer", {{"$GPS_START", true}, {"$GPS_STOP", false}}},
      {"start and stop in one transfer", {{"$GPS_START$GPS_STOP", false}}},
      {"stop and start in one transfer", {{"$GPS_START", true}, {"$GPS_STOP$GPS_START", true}, {"$GPS_STOP", false}}},
      {"a command split over two transfers", {{"$GPS_ST", false}, {"ART", true}, {"$GPS", true}, {"_STOP", false}}},
      {"unknown bytes around commands", {{"xx$GPS_STARTyy", true}, {"\r\n$GPS_STOP\r\n", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.bytes);
      BulkOut(module::kNmeaBulkOut, step.bytes);
      EXPECT_EQ(module::GpsRunning(), step.running);
    }
  }
}

}  // namespace
}  // namespace usbtest
