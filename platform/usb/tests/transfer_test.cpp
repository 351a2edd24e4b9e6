// Transfers through the function table: descriptors, control requests, bulk
// and interrupt data, the statuses that faults produce, and the record.
#include <thread>

#include "usb_test_util.h"

namespace usbtest {
namespace {

using host::usb::Fault;
using host::usb::FaultKind;
using host::usb::Outcome;

// Arguments follow the order of the setup packet. In the type byte, 0x80 means device to host,
// 0x40 vendor, 0x20 class, and the low bits name the recipient: 0xC0 is a vendor read from the
// device, 0x02 a standard write to an endpoint.
USB_DEVICE_REQUEST Request(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
  return {type, request, value, index, length};
}

struct Status {
  DWORD bytes = 0;
  DWORD error = 0;
};
// Reading the status neither waits for the transfer nor closes it, so it also serves for pending
// ones. If the call fails, the test is marked failed and whatever the call left in the zeroed
// fields is returned.
Status StatusOf(LPCUSB_FUNCS f, USB_TRANSFER t) {
  Status s;
  EXPECT_TRUE(f->lpGetTransferStatus(t, &s.bytes, &s.error));
  return s;
}

TEST_F(UsbTest, DeviceInformationDescribesTheConfiguration) {
  PlugAndWait();
  LPCUSB_DEVICE info = m_f->lpGetDeviceInfo(m_h);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Descriptor.idVendor, 0x1234);
  EXPECT_EQ(info->Descriptor.idProduct, 0x5678);
  const USB_CONFIGURATION& c = *info->lpActiveConfig;
  // 0xA0 is the always-set bit 0x80 plus the remote wakeup bit 0x20.
  EXPECT_EQ(c.Descriptor.bmAttributes, 0xA0);
  ASSERT_EQ(c.dwNumInterfaces, 1u);
  const USB_INTERFACE& i = c.lpInterfaces[0];
  EXPECT_EQ(i.Descriptor.bInterfaceClass, 0xFF);
  ASSERT_EQ(i.Descriptor.bNumEndpoints, 3);
  // The endpoints keep the order in which TestDevice::ConfigurationDescriptor lists them:
  // interrupt IN, bulk IN, bulk OUT. The top bit of the address marks IN, so 0x82 and 0x02 are
  // different endpoints.
  EXPECT_EQ(i.lpEndpoints[0].Descriptor.bEndpointAddress, 0x81);
  EXPECT_EQ(i.lpEndpoints[0].Descriptor.bmAttributes, USB_ENDPOINT_TYPE_INTERRUPT);
  EXPECT_EQ(i.lpEndpoints[1].Descriptor.bEndpointAddress, 0x82);
  EXPECT_EQ(i.lpEndpoints[2].Descriptor.bEndpointAddress, 0x02);
  EXPECT_EQ(i.lpEndpoints[2].Descriptor.wMaxPacketSize, 64);
}

TEST_F(UsbTest, ConfigurationDescriptorReadsWholeOrShort) {
  PlugAndWait();
  const std::vector<uint8_t> config = m_device->ConfigurationDescriptor();  // 9 + 9 + 3 * 7 = 39 bytes
  ASSERT_EQ(config.size(), 39u);
  struct Case {
    const char* name;
    WORD asked;
    DWORD flags;
    DWORD status;
    DWORD bytes;
  };
  // An underrun is judged against the length asked for, not against the descriptor. Asking for 9
  // of 39 bytes fills the request and succeeds; asking for 255 moves 39 bytes either way, and the
  // flag decides just the error code.
  const Case cases[] = {
      {"exact length", 39, 0, USB_NO_ERROR, 39},
      {"first nine bytes", 9, 0, USB_NO_ERROR, 9},
      {"longer buffer, short not allowed", 255, 0, USB_DATA_UNDERRUN_ERROR, 39},
      {"longer buffer, short allowed", 255, USB_SHORT_TRANSFER_OK, USB_NO_ERROR, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler differs from the descriptor's bytes, so a byte that was counted but never written
    // fails the comparison below.
    std::vector<uint8_t> buffer(c.asked, 0xEE);
    host::usb::ClearRecord();
    // No routine and no USB_NO_WAIT: the call returns with the transfer done.
    USB_TRANSFER t = m_f->lpGetDescriptor(m_h, nullptr, nullptr, c.flags, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0,
                                          c.asked, buffer.data());
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(m_f->lpIsTransferComplete(t));
    const Status s = StatusOf(m_f, t);
    EXPECT_EQ(s.error, c.status);
    EXPECT_EQ(s.bytes, c.bytes);
    EXPECT_TRUE(std::equal(config.begin(), config.begin() + c.bytes, buffer.begin()));
    EXPECT_TRUE(m_f->lpCloseTransfer(t));
    // GET_DESCRIPTOR(configuration 0): 80 06 00 02 00 00 and the length.
    const auto record = host::usb::ControlRecord();
    ASSERT_EQ(record.size(), 1u);
    // The setup packet is little-endian: wValue 0x0200 (type 2, index 0) appears as 00 02. Each
    // length asked for fits in one byte, 255 being FF, so the last byte stays 0.
    EXPECT_EQ(host::usb::SetupBytes(*record[0].setup),
              (std::vector<uint8_t>{0x80, 0x06, 0x00, 0x02, 0x00, 0x00, static_cast<uint8_t>(c.asked), 0x00}));
    EXPECT_EQ(record[0].data.size(), c.bytes);
  }
}

TEST_F(UsbTest, ClassAndVendorRequestsReachTheDeviceOrAScript) {
  PlugAndWait();
  BYTE in[8] = {};
  USB_DEVICE_REQUEST get = Request(0xC0, 0x10, 0, 0, 8);
  // The device has 4 bytes for a request of 8, so the short flag is needed for this to count as a
  // success.
  USB_TRANSFER t = m_f->lpIssueVendorTransfer(m_h, nullptr, nullptr, USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK, &get, in, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(StatusOf(m_f, t).bytes, 4u);
  EXPECT_EQ(in[0], 1);
  EXPECT_EQ(in[3], 4);
  m_f->lpCloseTransfer(t);

  BYTE out[3] = {7, 8, 9};
  USB_DEVICE_REQUEST put = Request(0x40, 0x11, 5, 0, 3);
  t = m_f->lpIssueVendorTransfer(m_h, nullptr, nullptr, USB_NO_WAIT, &put, out, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(m_f->lpIsTransferComplete(t));  // the device answers at once
  EXPECT_EQ(StatusOf(m_f, t).error, USB_NO_ERROR);
  m_f->lpCloseTransfer(t);
  EXPECT_EQ(m_device->OutData().back(), (std::vector<uint8_t>{7, 8, 9}));

  // A class request to an interface, which TestDevice::Control does not recognise. It answers
  // everything but C0/10 and 40/11 with a stall.
  USB_DEVICE_REQUEST unknown = Request(0x21, 0x22, 1, 0, 0);
  t = m_f->lpIssueVendorTransfer(m_h, nullptr, nullptr, USB_NO_WAIT, &unknown, nullptr, 0);
  EXPECT_EQ(StatusOf(m_f, t).error, USB_STALL_ERROR);
  m_f->lpCloseTransfer(t);

  // A scripted answer stands in for the device once.
  host::usb::ScriptControl({0xC0, 0x10, 0, std::nullopt}, {false, {0x55}});
  t = m_f->lpIssueVendorTransfer(m_h, nullptr, nullptr, USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK, &get, in, 0);
  EXPECT_EQ(StatusOf(m_f, t).bytes, 1u);
  EXPECT_EQ(in[0], 0x55);
  m_f->lpCloseTransfer(t);
  // The same request again: the script is used up, so the device's own 4 bytes come back instead
  // of the single 0x55.
  t = m_f->lpIssueVendorTransfer(m_h, nullptr, nullptr, USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK, &get, in, 0);
  EXPECT_EQ(StatusOf(m_f, t).bytes, 4u);
  m_f->lpCloseTransfer(t);

  const auto record = host::usb::ControlRecord();
  // The indexes follow the order of issue: 0 is the first vendor read, 1 the write, 2 the stalled
  // class request. The assertion keeps the indexing below within bounds.
  ASSERT_GE(record.size(), 3u);
  EXPECT_EQ(host::usb::SetupBytes(*record[1].setup), (std::vector<uint8_t>{0x40, 0x11, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00}));
  EXPECT_EQ(record[1].data, (std::vector<uint8_t>{7, 8, 9}));
  EXPECT_EQ(record[2].status, USB_STALL_ERROR);
}

TEST_F(UsbTest, StandardRequestsFollowTheDeviceFramework) {
  PlugAndWait();
  // Issues one request synchronously, so the status is final when it is read, and returns its
  // error code. The buffer holds 16 bytes, so no request passed here may have a larger wLength.
  // The short flag keeps a brief answer from counting as an underrun.
  auto control = [&](USB_DEVICE_REQUEST r, std::vector<uint8_t>* data = nullptr) {
    BYTE buffer[16] = {};
    USB_TRANSFER t = m_f->lpIssueVendorTransfer(m_h, nullptr, nullptr, USB_SHORT_TRANSFER_OK, &r, buffer, 0);
    Status s = StatusOf(m_f, t);
    if (data != nullptr) data->assign(buffer, buffer + s.bytes);
    m_f->lpCloseTransfer(t);
    return s.error;
  };
  std::vector<uint8_t> status;
  EXPECT_EQ(control(Request(0x80, USB_REQUEST_GET_STATUS, 0, 0, 2), &status), USB_NO_ERROR);
  // In the device status, bit 0 means self-powered and bit 1 remote wakeup enabled. The value
  // therefore goes from 0 to 2 once the feature is set.
  EXPECT_EQ(status, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(control(Request(0x00, USB_REQUEST_SET_FEATURE, USB_FEATURE_REMOTE_WAKEUP, 0, 0)), USB_NO_ERROR);
  EXPECT_TRUE(host::usb::RemoteWakeupEnabled());
  EXPECT_EQ(control(Request(0x80, USB_REQUEST_GET_STATUS, 0, 0, 2), &status), USB_NO_ERROR);
  EXPECT_EQ(status, (std::vector<uint8_t>{2, 0}));
  EXPECT_EQ(control(Request(0x00, USB_REQUEST_CLEAR_FEATURE, USB_FEATURE_REMOTE_WAKEUP, 0, 0)), USB_NO_ERROR);
  EXPECT_FALSE(host::usb::RemoteWakeupEnabled());

  // An endpoint halt set and cleared by the standard feature requests.
  EXPECT_EQ(control(Request(0x02, USB_REQUEST_SET_FEATURE, USB_FEATURE_ENDPOINT_STALL, kBulkIn, 0)), USB_NO_ERROR);
  EXPECT_TRUE(host::usb::IsHalted(kBulkIn));
  // For an endpoint recipient, wIndex carries the endpoint address, and bit 0 of the status is the
  // halt flag, hence the 1 expected here.
  EXPECT_EQ(control(Request(0x82, USB_REQUEST_GET_STATUS, 0, kBulkIn, 2), &status), USB_NO_ERROR);
  EXPECT_EQ(status, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(control(Request(0x02, USB_REQUEST_CLEAR_FEATURE, USB_FEATURE_ENDPOINT_STALL, kBulkIn, 0)), USB_NO_ERROR);
  EXPECT_FALSE(host::usb::IsHalted(kBulkIn));

  // Three refusals: an endpoint address the device lacks, a configuration value it does not
  // accept, and string descriptor 1 in language 0x0409.
  EXPECT_EQ(control(Request(0x02, USB_REQUEST_CLEAR_FEATURE, USB_FEATURE_ENDPOINT_STALL, 0x85, 0)), USB_STALL_ERROR);
  EXPECT_EQ(control(Request(0x00, USB_REQUEST_SET_CONFIGURATION, 2, 0, 0)), USB_STALL_ERROR);
  EXPECT_EQ(control(Request(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0301, 0x0409, 16)), USB_STALL_ERROR);
  std::vector<uint8_t> device;
  // wValue 0x0100 is descriptor type 1, index 0. A device descriptor is 18 bytes long, so the 16
  // asked for are compared with its first 16.
  EXPECT_EQ(control(Request(0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0100, 0, 16), &device), USB_NO_ERROR);
  const std::vector<uint8_t> full = m_device->DeviceDescriptor();
  EXPECT_EQ(device, std::vector<uint8_t>(full.begin(), full.begin() + 16));
}

TEST_F(UsbTest, RemoteWakeupNeedsTheConfigurationToOfferIt) {
  // 0x80 leaves out the remote wakeup bit 0x20. It is set before plugging because
  // ConfigurationDescriptor() builds its bytes from this field.
  m_device->configAttributes = 0x80;
  PlugAndWait();
  USB_DEVICE_REQUEST r = Request(0x00, USB_REQUEST_SET_FEATURE, USB_FEATURE_REMOTE_WAKEUP, 0, 0);
  USB_TRANSFER t = m_f->lpIssueVendorTransfer(m_h, nullptr, nullptr, 0, &r, nullptr, 0);
  EXPECT_EQ(StatusOf(m_f, t).error, USB_STALL_ERROR);
  m_f->lpCloseTransfer(t);
  EXPECT_FALSE(host::usb::RemoteWakeupEnabled());
}

// What each fault makes of the next bulk OUT transfer of 8 bytes.
TEST_F(UsbTest, FaultsGiveTheirTransferStatuses) {
  PlugAndWait();
  // The defaults describe a transfer that is issued and completes without error but moves no
  // bytes. Each row names just what differs from that.
  struct Case {
    const char* name;
    Fault fault;
    bool issued = true;
    bool complete = true;
    DWORD status = USB_NO_ERROR;
    DWORD bytes = 0;
    size_t deviceGot = 0;  // bytes the device received
    bool halted = false;
    Outcome outcome = Outcome::Completed;
  };
  const Case cases[] = {
      {.name = "stall", .fault = {.kind = FaultKind::Stall}, .status = USB_STALL_ERROR, .halted = true},
      {.name = "bus status",
       .fault = {.kind = FaultKind::Status, .status = USB_DEVICE_NOT_RESPONDING_ERROR},
       .status = USB_DEVICE_NOT_RESPONDING_ERROR},
      {.name = "short", .fault = {.kind = FaultKind::Short, .bytes = 3}, .bytes = 3, .deviceGot = 3},
      {.name = "never completes",
       .fault = {.kind = FaultKind::Timeout},
       .complete = false,
       .status = USB_NOT_COMPLETE_ERROR,
       .outcome = Outcome::Pending},
      {.name = "not issued",
       .fault = {.kind = FaultKind::NotIssued, .error = ERROR_NOT_ENOUGH_MEMORY},
       .issued = false,
       .outcome = Outcome::NotIssued},
  };
  USB_PIPE out = OpenPipe(kBulkOut);
  ASSERT_NE(out, nullptr);
  BYTE data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::usb::ClearRecord();
    // The device's list grows across the cases, so each case checks how much it grew and not its
    // total size.
    const size_t before = m_device->OutData().size();
    host::usb::InjectFault(kBulkOut, c.fault);
    // Manual-reset, so the event stays signalled after a wait. SetEventRoutine sets it when the
    // transfer's completion routine runs.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    USB_TRANSFER t = m_f->lpIssueBulkTransfer(out, SetEventRoutine, done, USB_NO_WAIT, sizeof data, data, 0);
    const auto record = host::usb::Record();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].outcome, c.outcome);
    // With no transfer there is no status to read and nothing to close, so the event is released
    // here and the remaining checks are skipped. The attempt still leaves one entry in the record.
    if (!c.issued) {
      EXPECT_EQ(t, nullptr);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
      CloseHandle(done);
      continue;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(m_f->lpIsTransferComplete(t), c.complete);
    if (c.complete) {
      // The routine may run on another thread even though the transfer is already complete.
      // Waiting for it also keeps the event handle from being closed while the routine still needs
      // it.
      EXPECT_EQ(WaitForSingleObject(done, INFINITE), WAIT_OBJECT_0);
    }
    const Status s = StatusOf(m_f, t);
    EXPECT_EQ(s.error, c.status);
    EXPECT_EQ(s.bytes, c.bytes);
    const auto got = m_device->OutData();
    // The short fault lets 3 of the 8 bytes through as one delivery. In the other cases the device
    // receives nothing, not even an empty piece.
    EXPECT_EQ(got.size() - before, c.deviceGot > 0 ? 1u : 0u);
    if (c.deviceGot > 0) {
      EXPECT_EQ(got.back().size(), c.deviceGot);
    }
    BOOL halted = FALSE;
    EXPECT_TRUE(m_f->lpIsPipeHalted(out, &halted));
    EXPECT_EQ(halted != FALSE, c.halted);
    if (!c.complete) {
      // Only an abort ends it; its routine runs with the cancelled status.
      EXPECT_TRUE(m_f->lpAbortTransfer(t, 0));
      // The timeout of zero checks that the routine has already run by the time lpAbortTransfer
      // returns.
      EXPECT_EQ(WaitForSingleObject(done, 0), WAIT_OBJECT_0);
      EXPECT_EQ(StatusOf(m_f, t).error, USB_CANCELED_ERROR);
      // The abort updates the existing entry from Pending to Aborted rather than adding a second
      // one.
      EXPECT_EQ(host::usb::Record()[0].outcome, Outcome::Aborted);
    }
    if (c.halted) {
      // The halted pipe stalls every transfer until it is reset.
      USB_TRANSFER again = m_f->lpIssueBulkTransfer(out, nullptr, nullptr, USB_NO_WAIT, sizeof data, data, 0);
      EXPECT_EQ(StatusOf(m_f, again).error, USB_STALL_ERROR);
      m_f->lpCloseTransfer(again);
      // The cases share one pipe, so the halt has to be cleared here or the next case would see a
      // stall instead of its own fault.
      EXPECT_TRUE(m_f->lpResetPipe(out));
      again = m_f->lpIssueBulkTransfer(out, nullptr, nullptr, USB_NO_WAIT, sizeof data, data, 0);
      EXPECT_EQ(StatusOf(m_f, again).error, USB_NO_ERROR);
      m_f->lpCloseTransfer(again);
    }
    EXPECT_TRUE(m_f->lpCloseTransfer(t));
    CloseHandle(done);
  }
}

TEST_F(UsbTest, ControlFaultsWaitForTheirRequest) {
  PlugAndWait();
  // Endpoint 0 is the default control pipe. The fault is tied to bRequest 0x11 and stays armed
  // while request 0x10 passes.
  host::usb::InjectFault(0, {.kind = FaultKind::Stall, .request = 0x11});
  BYTE in[4];
  // The length equals the device's 4-byte reply, so the read succeeds without the short flag.
  USB_DEVICE_REQUEST get = Request(0xC0, 0x10, 0, 0, 4);
  USB_TRANSFER t = m_f->lpIssueVendorTransfer(m_h, nullptr, nullptr, USB_IN_TRANSFER, &get, in, 0);
  EXPECT_EQ(StatusOf(m_f, t).error, USB_NO_ERROR);  // not the request the fault waits for
  m_f->lpCloseTransfer(t);
  BYTE out[1] = {0};
  USB_DEVICE_REQUEST put = Request(0x40, 0x11, 0, 0, 1);
  t = m_f->lpIssueVendorTransfer(m_h, nullptr, nullptr, 0, &put, out, 0);
  EXPECT_EQ(StatusOf(m_f, t).error, USB_STALL_ERROR);
  m_f->lpCloseTransfer(t);
  EXPECT_FALSE(host::usb::IsHalted(0));  // a control stall does not halt the default pipe
}

TEST_F(UsbTest, BulkInTakesTheDevicesPiecesInOrder) {
  PlugAndWait();
  USB_PIPE in = OpenPipe(kBulkIn);
  ASSERT_NE(in, nullptr);
  // Each byte holds its own offset, so a value in the buffer shows which part of the piece
  // arrived. The 100 bytes split into a full 64-byte transfer and a rest of 36.
  std::vector<uint8_t> piece(100);
  for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint8_t>(i);

  // A transfer waits for data; the routine runs on the stack's own thread.
  struct Done {
    HANDLE event;
    DWORD thread = 0;
  } done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  BYTE buffer[64];
  USB_TRANSFER t = m_f->lpIssueBulkTransfer(
      in,
      [](LPVOID p) -> DWORD {
        auto* d = static_cast<Done*>(p);
        // Stored before the event is set, so the test, which reads it after the wait, sees the
        // finished value.
        d->thread = GetCurrentThreadId();
        SetEvent(d->event);
        return 0;
      },
      &done, USB_IN_TRANSFER | USB_NO_WAIT | USB_SHORT_TRANSFER_OK, sizeof buffer, buffer, 0);
  // Nothing has been sent yet, so the transfer must still be pending. This is what makes the later
  // completion come from Send.
  EXPECT_FALSE(m_f->lpIsTransferComplete(t));
  ASSERT_TRUE(host::usb::Send(kBulkIn, piece));
  ASSERT_EQ(WaitForSingleObject(done.event, INFINITE), WAIT_OBJECT_0);
  EXPECT_NE(done.thread, GetCurrentThreadId());
  Status s = StatusOf(m_f, t);
  EXPECT_EQ(s.bytes, 64u);
  EXPECT_EQ(s.error, USB_NO_ERROR);
  EXPECT_EQ(buffer[63], 63);
  m_f->lpCloseTransfer(t);
  EXPECT_EQ(host::usb::Queued(kBulkIn), 36u);

  // The rest of the piece ends the next transfer short.
  struct Case {
    DWORD flags;
    DWORD status;
  };
  for (const Case c : {Case{USB_SHORT_TRANSFER_OK, USB_NO_ERROR}, Case{0, USB_DATA_UNDERRUN_ERROR}}) {
    // The first pass consumes the 36 bytes left over from above. The second finds the queue empty
    // and sends the same 36 again, so both passes see identical data starting with 64 and differ
    // just in the flag.
    if (host::usb::Queued(kBulkIn) == 0) host::usb::Send(kBulkIn, std::vector<uint8_t>(piece.begin() + 64, piece.end()));
    t = m_f->lpIssueBulkTransfer(in, nullptr, nullptr, USB_IN_TRANSFER | c.flags, sizeof buffer, buffer, 0);
    s = StatusOf(m_f, t);
    EXPECT_EQ(s.bytes, 36u);
    EXPECT_EQ(s.error, c.status);
    EXPECT_EQ(buffer[0], 64);
    m_f->lpCloseTransfer(t);
  }
  // A short fault loses the rest of the device's piece.
  host::usb::Send(kBulkIn, piece);
  // 10 of the 100 bytes are delivered and the other 90 are dropped, so the queue is empty
  // afterwards and not at 90.
  host::usb::InjectFault(kBulkIn, {.kind = FaultKind::Short, .bytes = 10});
  t = m_f->lpIssueBulkTransfer(in, nullptr, nullptr, USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK, sizeof buffer, buffer, 0);
  EXPECT_EQ(StatusOf(m_f, t).bytes, 10u);
  m_f->lpCloseTransfer(t);
  EXPECT_EQ(host::usb::Queued(kBulkIn), 0u);
  // Only IN endpoints of the device take pieces.
  EXPECT_FALSE(host::usb::Send(kBulkOut, {1}));
  EXPECT_FALSE(host::usb::Send(0x83, {1}));
  CloseHandle(done.event);
}

TEST_F(UsbTest, SynchronousTransferReturnsWhenTheDataArrives) {
  PlugAndWait();
  USB_PIPE in = OpenPipe(kIntIn);
  BYTE buffer[64];
  USB_TRANSFER t = nullptr;
  // Without USB_NO_WAIT the call blocks until data comes, so it needs its own thread. Send may run
  // before or after the transfer is issued; the result must be the same, because early data is
  // queued.
  std::thread reader([&] {
    t = m_f->lpIssueInterruptTransfer(in, nullptr, nullptr, USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK, sizeof buffer,
                                      buffer, 0);
  });
  host::usb::Send(kIntIn, {0xA1, 0x01, 0, 0, 0, 0, 0, 0});
  // The join must come before t and buffer are read, since the other thread writes both.
  reader.join();
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(m_f->lpIsTransferComplete(t));
  EXPECT_EQ(StatusOf(m_f, t).bytes, 8u);
  EXPECT_EQ(buffer[0], 0xA1);
  m_f->lpCloseTransfer(t);
}

TEST_F(UsbTest, AbortingAPipeEndsItsPendingTransfers) {
  PlugAndWait();
  USB_PIPE in = OpenPipe(kBulkIn);
  USB_PIPE irq = OpenPipe(kIntIn);
  BYTE a[16], b[16], c[16];
  USB_TRANSFER t1 = m_f->lpIssueBulkTransfer(in, nullptr, nullptr, USB_IN_TRANSFER | USB_NO_WAIT, 16, a, 0);
  USB_TRANSFER t2 = m_f->lpIssueBulkTransfer(in, nullptr, nullptr, USB_IN_TRANSFER | USB_NO_WAIT, 16, b, 0);
  USB_TRANSFER t3 = m_f->lpIssueInterruptTransfer(irq, nullptr, nullptr, USB_IN_TRANSFER | USB_NO_WAIT, 16, c, 0);
  // Both transfers on the bulk pipe are cancelled by the time the call returns. The one on the
  // interrupt pipe belongs to another pipe and must stay pending.
  EXPECT_TRUE(m_f->lpAbortPipeTransfers(in, 0));
  EXPECT_EQ(StatusOf(m_f, t1).error, USB_CANCELED_ERROR);
  EXPECT_EQ(StatusOf(m_f, t2).error, USB_CANCELED_ERROR);
  EXPECT_FALSE(m_f->lpIsTransferComplete(t3));
  // Data that arrives afterwards waits for the next transfer.
  host::usb::Send(kBulkIn, {9});
  EXPECT_EQ(host::usb::Queued(kBulkIn), 1u);
  // t3 is closed while still pending, and that must succeed as well.
  for (USB_TRANSFER t : {t1, t2, t3}) EXPECT_TRUE(m_f->lpCloseTransfer(t));
}

TEST_F(UsbTest, BadHandlesFailWithoutHarm) {
  PlugAndWait();
  BYTE data[4] = {};
  // A non-null value that the stack never handed out. It is cast to pipe, transfer and device
  // handles in turn, so each kind of lookup is tried with it.
  auto bogus = reinterpret_cast<USB_PIPE>(static_cast<uintptr_t>(0xDEAD0000));
  EXPECT_EQ(m_f->lpIssueBulkTransfer(nullptr, nullptr, nullptr, 0, 4, data, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(m_f->lpIssueBulkTransfer(bogus, nullptr, nullptr, 0, 4, data, 0), nullptr);
  EXPECT_FALSE(m_f->lpAbortPipeTransfers(bogus, 0));
  EXPECT_FALSE(m_f->lpResetPipe(nullptr));
  EXPECT_FALSE(m_f->lpCloseTransfer(reinterpret_cast<USB_TRANSFER>(bogus)));
  EXPECT_FALSE(m_f->lpGetTransferStatus(nullptr, nullptr, nullptr));
  EXPECT_EQ(m_f->lpGetDeviceInfo(reinterpret_cast<USB_HANDLE>(bogus)), nullptr);
  EXPECT_EQ(m_f->lpIssueVendorTransfer(m_h, nullptr, nullptr, 0, nullptr, data, 0), nullptr);
  // An interrupt pipe takes no bulk transfers, and the reverse.
  USB_PIPE irq = OpenPipe(kIntIn);
  // The pipe itself is valid and the direction matches, so the refusal comes from the endpoint
  // type alone.
  EXPECT_EQ(m_f->lpIssueBulkTransfer(irq, nullptr, nullptr, USB_IN_TRANSFER, 4, data, 0), nullptr);
  // A buffer is needed for a non-empty transfer.
  USB_PIPE out = OpenPipe(kBulkOut);
  EXPECT_EQ(m_f->lpIssueBulkTransfer(out, nullptr, nullptr, USB_NO_WAIT, 4, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // An endpoint the device does not have cannot be opened.
  USB_ENDPOINT_DESCRIPTOR missing = {7, USB_ENDPOINT_DESCRIPTOR_TYPE, 0x86, USB_ENDPOINT_TYPE_BULK, 64, 0};
  // The descriptor is well formed, with length 7 and a bulk type, so it is the address 0x86 that
  // must be refused.
  EXPECT_EQ(m_f->lpOpenPipe(m_h, &missing), nullptr);
}

}  // namespace
}  // namespace usbtest
