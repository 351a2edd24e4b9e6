// Selective suspend and resume by the driver, system suspend and remote
// wake-up by the stack, and the tables without suspend.
#include "usb_test_util.h"

namespace usbtest {
namespace {

TEST_F(UsbTest, SuspendedDeviceTakesNoTransfersUntilResumed) {
  PlugAndWait();
  ASSERT_NE(m_f->lpSuspendDevice, nullptr);
  // The 3 is there to be found again: the power record must show it as the interface number.
  ASSERT_TRUE(m_f->lpSuspendDevice(m_h, 3));
  EXPECT_TRUE(host::usb::IsSuspended());
  USB_PIPE out = OpenPipe(kBulkOut);
  USB_PIPE in = OpenPipe(kBulkIn);
  BYTE data[2] = {5, 6};
  BYTE buffer[8];
  // USB_NO_WAIT makes both calls return at once, so the test can go on to the resume while they
  // are pending.
  USB_TRANSFER w = m_f->lpIssueBulkTransfer(out, nullptr, nullptr, USB_NO_WAIT, 2, data, 0);
  USB_TRANSFER r = m_f->lpIssueBulkTransfer(in, nullptr, nullptr, USB_IN_TRANSFER | USB_NO_WAIT | USB_SHORT_TRANSFER_OK,
                                            8, buffer, 0);
  // With data already sent, only the suspend can be what keeps the read from completing.
  host::usb::Send(kBulkIn, {1, 2});
  EXPECT_FALSE(m_f->lpIsTransferComplete(w));
  EXPECT_FALSE(m_f->lpIsTransferComplete(r));

  ASSERT_TRUE(m_f->lpResumeDevice(m_h, 3));
  // There is no wait in between: both transfers must be complete by the time the resume returns.
  EXPECT_TRUE(m_f->lpIsTransferComplete(w));
  EXPECT_TRUE(m_f->lpIsTransferComplete(r));
  EXPECT_EQ(m_device->OutData().back(), (std::vector<uint8_t>{5, 6}));
  // The write reached the device only after the resume.
  const auto events = m_device->Events();
  const auto resumed = std::find(events.begin(), events.end(), "resumed");
  // The search stops at "resumed" and returns that position when it finds nothing, so this holds
  // only if "suspended" came earlier. If "resumed" itself were missing, the next check would fail,
  // as it would search an empty range.
  EXPECT_NE(std::find(events.begin(), resumed, "suspended"), resumed);
  EXPECT_NE(std::find(resumed, events.end(), "out 02 2"), events.end());
  const auto calls = host::usb::PowerCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].suspend);
  EXPECT_EQ(calls[0].interfaceNumber, 3);
  EXPECT_FALSE(calls[1].suspend);
  // A driver's own suspend and resume are not reported back to it.
  EXPECT_TRUE(usbtest::Notices().empty());
  m_f->lpCloseTransfer(w);
  m_f->lpCloseTransfer(r);
}

TEST_F(UsbTest, FailingSuspendOrResumeLeavesTheBusAsItWas) {
  PlugAndWait();
  host::usb::FailSuspend();
  EXPECT_FALSE(m_f->lpSuspendDevice(m_h, 0));
  EXPECT_FALSE(host::usb::IsSuspended());
  ASSERT_TRUE(m_f->lpSuspendDevice(m_h, 0));
  // Two failures are set, so the first two resumes fail with the device still suspended and the
  // third succeeds.
  host::usb::FailResume(2);
  EXPECT_FALSE(m_f->lpResumeDevice(m_h, 0));
  EXPECT_FALSE(m_f->lpResumeDevice(m_h, 0));
  EXPECT_TRUE(host::usb::IsSuspended());
  EXPECT_TRUE(m_f->lpResumeDevice(m_h, 0));
  EXPECT_FALSE(host::usb::IsSuspended());
  const auto calls = host::usb::PowerCalls();
  // Failed attempts are recorded too: 0 is the failed suspend, 1 the good one, 2 and 3 the failed
  // resumes, 4 the one that worked.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_FALSE(calls[0].succeeded);
  EXPECT_TRUE(calls[1].succeeded);
  EXPECT_FALSE(calls[3].succeeded);
}

TEST_F(UsbTest, TableWithoutSelectiveSuspendHasNoSuspendEntries) {
  // Set before the plug, so that it is in force when the driver gets its table.
  host::usb::SetSelectiveSuspend(false);
  PlugAndWait();
  // The entries are null rather than functions that fail, so a driver has to test them before
  // calling. The rest of the table is still filled.
  EXPECT_EQ(m_f->lpSuspendDevice, nullptr);
  EXPECT_EQ(m_f->lpResumeDevice, nullptr);
  EXPECT_NE(m_f->lpIssueBulkTransfer, nullptr);
}

TEST_F(UsbTest, SystemSuspendAndResumeAreReportedToTheDriver) {
  PlugAndWait();
  ASSERT_TRUE(host::usb::SystemSuspend());
  EXPECT_TRUE(host::usb::IsSuspended());
  ASSERT_TRUE(host::usb::SystemResume());
  // The notices are read after this wait, so one still on its way is not missed.
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_EQ(usbtest::Notices(), (std::vector<DWORD>{USB_SUSPENDED_DEVICE, USB_RESUMED_DEVICE}));
}

// A wake-up needs both the feature enabled and the device suspended; each is tried without the
// other before the case that works.
TEST_F(UsbTest, RemoteWakeupResumesTheBusOnceTheDriverEnabledIt) {
  PlugAndWait();
  ASSERT_TRUE(m_f->lpSuspendDevice(m_h, 0));
  EXPECT_FALSE(host::usb::RemoteWakeup());  // not enabled
  // The request below needs a running bus, as a suspended device takes no transfers.
  ASSERT_TRUE(m_f->lpResumeDevice(m_h, 0));
  USB_DEVICE_REQUEST enable = {0x00, USB_REQUEST_SET_FEATURE, USB_FEATURE_REMOTE_WAKEUP, 0, 0};
  // Without USB_NO_WAIT the call returns when the transfer is over, so it can be closed at once.
  USB_TRANSFER t = m_f->lpIssueVendorTransfer(m_h, nullptr, nullptr, 0, &enable, nullptr, 0);
  m_f->lpCloseTransfer(t);
  EXPECT_FALSE(host::usb::RemoteWakeup());  // not suspended
  ASSERT_TRUE(m_f->lpSuspendDevice(m_h, 0));
  // Data waiting on a suspended bus goes once the device wakes it.
  USB_PIPE irq = OpenPipe(kIntIn);
  BYTE buffer[8];
  t = m_f->lpIssueInterruptTransfer(irq, nullptr, nullptr, USB_IN_TRANSFER | USB_NO_WAIT | USB_SHORT_TRANSFER_OK, 8,
                                    buffer, 0);
  host::usb::Send(kIntIn, {0xA1, 0x01});
  EXPECT_FALSE(m_f->lpIsTransferComplete(t));
  ASSERT_TRUE(host::usb::RemoteWakeup());
  EXPECT_TRUE(m_f->lpIsTransferComplete(t));
  ASSERT_TRUE(host::usb::WaitIdle());
  // Just one notice: the driver's own suspends and resumes are not reported to it, but the resume
  // that the device caused is.
  EXPECT_EQ(usbtest::Notices(), std::vector<DWORD>{USB_RESUMED_DEVICE});
  m_f->lpCloseTransfer(t);
}

}  // namespace
}  // namespace usbtest
