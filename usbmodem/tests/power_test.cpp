// Bus suspend and resume, the host-sleep state reported to the module, and the
// activity thread that suspends an idle bus, on the hand-run clock.
#include <new>

#include "usbmodem_test_util.h"

namespace usbmodem_test {
namespace {

using host::usb::Fault;
using host::usb::FaultKind;

TEST_F(TransportTest, BusPowerControlCallsTheTablesSuspendAndResume) {
  gModem.bPowerInterfaceNumber = 2;
  BOOL state = 7;
  EXPECT_FALSE(VEKUSBPowerControl(FALSE, TRUE, &state));  // the query mode does nothing
  EXPECT_EQ(state, 7);
  EXPECT_TRUE(host::usb::PowerCalls().empty());

  EXPECT_TRUE(VEKUSBPowerControl(TRUE, TRUE, &state));
  EXPECT_EQ(state, TRUE);
  EXPECT_TRUE(host::usb::IsSuspended());
  host::usb::FailResume();
  Captured log;
  EXPECT_FALSE(VEKUSBPowerControl(TRUE, FALSE, &state));
  EXPECT_EQ(state, FALSE);  // written also after a failure
  EXPECT_TRUE(log.Has("VEKUSBPowerControl failed to Set bSuspend = 0 at bInterfaceNumber = 2"));
  EXPECT_TRUE(VEKUSBPowerControl(TRUE, FALSE, nullptr));
  const auto calls = host::usb::PowerCalls();
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.interfaceNumber, 2);
  }

  // A table without the operations.
  USB_FUNCS bare = *gModem.lpUSBDIFuncs;
  bare.lpSuspendDevice = nullptr;
  bare.lpResumeDevice = nullptr;
  LPCUSB_FUNCS full = gModem.lpUSBDIFuncs;
  gModem.lpUSBDIFuncs = &bare;
  EXPECT_FALSE(VEKUSBPowerControl(TRUE, TRUE, &state));
  EXPECT_EQ(state, TRUE);
  EXPECT_FALSE(VEKUSBPowerControl(TRUE, FALSE, &state));
  gModem.lpUSBDIFuncs = full;
  EXPECT_TRUE(log.Has("gModem.lpUSBDIFuncs->lpSuspendDevice is NULL"));
  EXPECT_TRUE(log.Has("gModem.lpUSBDIFuncs->lpResumeDevice is NULL"));
}

class HostSleepTest : public TransportTest {
 protected:
  // The NMEA channel with its serial record (as its activation makes it).
  COMMPORT_MDD* OpenNmea() {
    USB_CHANNEL* nmea = Channel(host::usbmodule::kNmeaInterface);
    StringCchCopyW(nmea->Function, KW_FUNCTION_CHARS, u"NMEA");
    m_mdd = reinterpret_cast<COMMPORT_MDD*>(VEK_Init(u"Drivers\\Active\\1", nmea));
    gNmeaStarted = TRUE;
    return m_mdd;
  }
  void TearDown() override {
    if (m_mdd != nullptr) VEK_Deinit(reinterpret_cast<DWORD_PTR>(m_mdd));
    TransportTest::TearDown();
  }
  std::vector<uint16_t> HostSleepRequests() {
    std::vector<uint16_t> values;
    for (const auto& t : host::usb::ControlRecord())
      if (t.setup->bmRequestType == 0x40 && t.setup->bRequest == 0x09) values.push_back(t.setup->wValue);
    return values;
  }
  COMMPORT_MDD* m_mdd = nullptr;
};

TEST_F(HostSleepTest, SameStateTwiceSendsOneRequest) {
  EXPECT_TRUE(DriveClock([] { return UsbSetHostSleepPowerState(HOST_SLEEP_TOTALLY); }));
  EXPECT_TRUE(DriveClock([] { return UsbSetHostSleepPowerState(HOST_SLEEP_TOTALLY); }));
  EXPECT_EQ(HostSleepRequests(), std::vector<uint16_t>{1});
  EXPECT_EQ(g_IsTerminalSuspended, HOST_SLEEP_TOTALLY);
  EXPECT_EQ(host::usbmodule::HostSleep(), 1);
}

TEST_F(HostSleepTest, WakingWithTheNmeaPortOpenRestartsTheGpsFirst) {
  SetTerminalSuspended(HOST_SLEEP_TOTALLY);
  COMMPORT_MDD* mdd = OpenNmea();
  ASSERT_NE(mdd, nullptr);
  // A transfer of the channel's bulk-out thread has just ended, the thread not
  // yet awake: the command must leave that wake where it is.
  USB_CHANNEL* nmea = Channel(host::usbmodule::kNmeaInterface);
  SetEvent(nmea->hBulkOutCompleteEvent);
  Captured log;
  EXPECT_TRUE(DriveClock([] { return UsbSetHostSleepPowerState(HOST_SLEEP_NONE); }));
  EXPECT_EQ(WaitForSingleObject(nmea->hBulkOutCompleteEvent, 0), WAIT_OBJECT_0);
  ResetEvent(nmea->hBulkOutCompleteEvent);
  // "$GPS_START", 10 bytes without terminator, waits in the NMEA channel's ring
  // (no bulk-out thread takes it here: the 100-ms wait for it runs out).
  BYTE queued[16] = {};
  DWORD n = 0;
  ASSERT_TRUE(mdd->TransmitRing.Read(queued, sizeof(queued), &n));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(queued), n), "$GPS_START");
  EXPECT_TRUE(log.Has("usbmodem SendSyncGPSCommand: Failed to wait object on response"));
  EXPECT_EQ(HostSleepRequests(), std::vector<uint16_t>{0});
  EXPECT_EQ(g_IsTerminalSuspended, HOST_SLEEP_NONE);
  EXPECT_TRUE(log.Has("UsbSetHostSleepPowerState SLEEP = 0 [NONE = 0, TOTALLY = 1], succeeded = 1"));
}

// The GPS command waits for the next bulk-out transfer of its channel to end.
TEST_F(HostSleepTest, GpsCommandEndsWithTheChannelsNextTransfer) {
  USB_CHANNEL* nmea = Channel(host::usbmodule::kNmeaInterface);
  const BYTE data[] = {'$', 'G', 'P', 'S', '_', 'S', 'T', 'O', 'P'};
  EXPECT_TRUE(DriveClock([&] { return TransmitBytes(nmea, data, sizeof(data)); }));
  EXPECT_EQ(WaitForSingleObject(nmea->hCommandSentEvent, 0), WAIT_OBJECT_0);
  // A transfer of another channel does not count.
  ResetEvent(nmea->hCommandSentEvent);
  EXPECT_TRUE(DriveClock([&] { return TransmitBytes(Channel(host::usbmodule::kAtInterface), data, sizeof(data)); }));
  EXPECT_EQ(WaitForSingleObject(nmea->hCommandSentEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// The state changes only once the module took the request.
TEST_F(HostSleepTest, RefusedRequestLeavesTheStateAsItWas) {
  host::usb::InjectFault(0, {.kind = FaultKind::Stall, .request = 0x09});
  EXPECT_FALSE(DriveClock([] { return UsbSetHostSleepPowerState(HOST_SLEEP_TOTALLY); }));
  EXPECT_EQ(g_IsTerminalSuspended, HOST_SLEEP_NONE);
  EXPECT_EQ(host::usbmodule::HostSleep(), std::nullopt);
  EXPECT_TRUE(DriveClock([] { return UsbSetHostSleepPowerState(HOST_SLEEP_TOTALLY); }));
  EXPECT_EQ(g_IsTerminalSuspended, HOST_SLEEP_TOTALLY);
}

// The bulk-in threads that hold back while the host sleeps, each run alone:
// the AT channel's (into its open serial port) and the Plainlink interface's
// (into the frame handlers, on the QMI interface's bulk-in pipe).
class SleepingReceiverTest : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    if (HasFatalFailure()) return;
    SetEvent(hInstanceEvent);
    USB_CHANNEL* at = Channel(host::usbmodule::kAtInterface);
    StringCchCopyW(at->Function, KW_FUNCTION_CHARS, u"ATPPP");
    m_at = reinterpret_cast<COMMPORT_MDD*>(VEK_Init(u"Drivers\\Active\\1", at));
    ASSERT_NE(m_at, nullptr);
    m_open = DriveClock([&] { return VEK_Open(reinterpret_cast<DWORD_PTR>(m_at), GENERIC_READ | GENERIC_WRITE, 0); });
    ASSERT_NE(m_open, 0u);
    m_savedPlainlink = gModem.PlainlinkChannel;
    m_savedCapabilities = gModem.DataCapabilities;
    PLAINLINK_CHANNEL& p = gModem.PlainlinkChannel;
    p = PLAINLINK_CHANNEL{};
    p.bInterfaceNumber = host::usbmodule::kQmiInterface;
    p.hBulkInPipe = Channel(host::usbmodule::kQmiInterface)->hBulkInPipe;
    p.hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    p.hBulkInTransferEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    gModem.DataCapabilities = host::usbmodule::Usb().dataCapabilities;  // TLP framing, as the module sends
    m_plainlinkSet = true;
  }
  void TearDown() override {
    if (m_open != 0) {
      EXPECT_TRUE(DriveClock([&] { return VEK_Close(m_open); }));
    }
    // As a removal does: the module is gone, the threads stopped.
    if (gModem.hDeviceCloseEvent != nullptr) SetEvent(gModem.hDeviceCloseEvent);
    for (USB_CHANNEL* channel : m_channels) SetEvent(channel->hStopEvent);
    if (m_plainlinkSet) SetEvent(gModem.PlainlinkChannel.hStopEvent);
    for (HANDLE thread : m_threads) JoinDrivingClock(thread);
    if (m_plainlinkSet) {
      PLAINLINK_CHANNEL& p = gModem.PlainlinkChannel;
      CloseEvent(&p.hStopEvent);
      CloseEvent(&p.hBulkInTransferEvent);
      p = m_savedPlainlink;
      gModem.DataCapabilities = m_savedCapabilities;
    }
    if (gModem.hArpReplyEvent != nullptr) ResetEvent(gModem.hArpReplyEvent);
    if (m_at != nullptr) VEK_Deinit(reinterpret_cast<DWORD_PTR>(m_at));
    ResetEvent(hInstanceEvent);
    TransportTest::TearDown();
  }
  // The bulk transfers issued on an endpoint since the record was cleared.
  static size_t BulkTransfers(uint8_t endpoint) {
    size_t n = 0;
    for (const auto& t : host::usb::Record())
      if (t.kind == host::usb::TransferKind::Bulk && t.endpoint == endpoint) ++n;
    return n;
  }

  COMMPORT_MDD* m_at = nullptr;
  DWORD_PTR m_open = 0;
  PLAINLINK_CHANNEL m_savedPlainlink{};
  BYTE m_savedCapabilities = 0;
  bool m_plainlinkSet = false;
  std::vector<HANDLE> m_threads;
};

// A wake of the host that lands after a bulk-in thread found the host asleep
// but before it waits is not lost: the thread issues its next transfer and
// what the module sends then reaches the reader.
TEST_F(SleepingReceiverTest, AWakeBetweenTheLookAndTheWaitIsNotLost) {
  namespace module = host::usbmodule;
  Captured log;
  PLAINLINK_CHANNEL& p = gModem.PlainlinkChannel;
  struct Receiver {
    const char* name;
    uint8_t endpoint;
    LPTHREAD_START_ROUTINE thread;
    LPVOID param;
    DWORD startPauseMs;  // before its first transfer
    HANDLE stop;
    std::function<bool()> send;        // one piece from the module
    std::function<size_t()> received;  // what reached the reader
    size_t perPiece;
  };
  const Receiver receivers[] = {
      // "\r\nRING\r\n": 8 bytes in the port's receive ring.
      {"AT channel", module::kAtBulkIn, BulkInThread, m_at->pChannel, 500, m_at->pChannel->hStopEvent,
       [] { return module::SendAtData({'\r', '\n', 'R', 'I', 'N', 'G', '\r', '\n'}); },
       [&] { return static_cast<size_t>(m_at->ReceiveRing.GetCount()); }, 8},
      // An ARP request (TLP-framed) taken by the frame handler.
      {"Plainlink", module::kQmiBulkIn, BulkInPlainlinkThread, &p, 0, p.hStopEvent,
       [] { return module::SendArpRequest({10, 1, 2, 1}, {10, 1, 2, 3}); },
       [&] { return log.Count("usbmodem: Received ARP request."); }, 1},
  };
  for (const Receiver& r : receivers) {
    SCOPED_TRACE(r.name);
    host::usb::ClearRecord();
    HANDLE thread = CreateThread(nullptr, 0, r.thread, r.param, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    m_threads.push_back(thread);
    if (r.startPauseMs != 0) {
      ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(r.startPauseMs));
    }
    ASSERT_TRUE(WaitUntil([&] { return BulkTransfers(r.endpoint) == 1; }));
    ASSERT_TRUE(DriveClock([] { return UsbSetHostSleepPowerState(HOST_SLEEP_TOTALLY); }));
    {
      SleepingWaitHold hold;
      // A piece from the module ends the pending transfer; the thread hands it
      // on, loops, sees the host asleep and is held at the entry of its wait.
      ASSERT_TRUE(r.send());
      ASSERT_TRUE(hold.WaitHeld());
      EXPECT_EQ(r.received(), r.perPiece);
      host::usb::ClearRecord();
      // The whole wake happens now: the module is told, the flag cleared, the
      // pulse given while the thread does not wait for it.
      ASSERT_TRUE(DriveClock([] { return UsbSetHostSleepPowerState(HOST_SLEEP_NONE); }));
      EXPECT_EQ(g_IsTerminalSuspended, HOST_SLEEP_NONE);
      hold.Release();
      // The thread leaves its wait, pauses for the resume-detect interval and
      // issues its next transfer.
      ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(gdwResumeDetectInterval));
      ASSERT_TRUE(WaitUntil([&] { return BulkTransfers(r.endpoint) == 1; }));
    }
    ASSERT_TRUE(r.send());
    EXPECT_TRUE(WaitUntil([&] { return r.received() == 2 * r.perPiece; }));
    // The thread ends on its stop event, before the next one starts.
    SetEvent(r.stop);
    JoinDrivingClock(thread);
    m_threads.pop_back();
  }
}

// The activity thread on its own: idle periods, a busy channel, a resume on
// request.
class ActivityTest : public TransportTest {
 protected:
  void StartThread(DWORD idleMs) {
    gdwIdleTimeout = idleMs;
    m_thread = CreateThread(nullptr, 0, ActivityThread, &gModem, 0, nullptr);
    ASSERT_NE(m_thread, nullptr);
  }
  void TearDown() override {
    if (m_thread != nullptr) {
      SetEvent(gModem.hDeviceCloseEvent);
      WaitForSingleObject(m_thread, INFINITE);
      CloseHandle(m_thread);
    }
    TransportTest::TearDown();
  }
  // Moves the clock by `ms` once the thread waits for that long.
  static void Idle(uint64_t ms) { ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(ms)); }
  HANDLE m_thread = nullptr;
};

TEST_F(ActivityTest, IdleBusIsSuspendedAndResumedOnActivity) {
  StartThread(3000);
  Idle(3000);
  ASSERT_TRUE(WaitUntil([] { return host::usb::IsSuspended(); }));
  EXPECT_TRUE(IsEventSet(gModem.hUSBSuspendEvent));
  // Activity: the thread resumes the bus and marks it resumed.
  SignalPortActivity(FALSE);
  ASSERT_TRUE(WaitUntil([] { return !host::usb::IsSuspended() && !IsEventSet(gModem.hUSBSuspendEvent); }));
  EXPECT_TRUE(IsEventSet(gModem.hDeviceResumedEvent));
  EXPECT_TRUE(EnsurePortResumed(1000));
  const auto calls = host::usb::PowerCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].suspend);
  EXPECT_FALSE(calls[1].suspend);
}

TEST_F(ActivityTest, BusyChannelKeepsTheBusUpForAnotherPeriod) {
  USB_CHANNEL* at = Channel(host::usbmodule::kAtInterface);
  SetEvent(at->hBulkInCompleteEvent);  // a received transfer not yet handled
  StartThread(3000);
  Idle(3000);
  Idle(3000);  // the next idle period is tried: the thread waits again
  // Once it waits for a third period, the channel is done.
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 3000));
  EXPECT_TRUE(host::usb::PowerCalls().empty());
  ResetEvent(at->hBulkInCompleteEvent);
  Idle(3000);
  EXPECT_TRUE(WaitUntil([] { return host::usb::PowerCalls().size() == 1; }));
}

TEST_F(ActivityTest, ActivityRestartsTheIdlePeriod) {
  StartThread(3000);
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + 3000));
  host::clock::Advance(2000);
  KickIdleTimer();
  // The thread waits a whole idle period again from now.
  Idle(3000);
  EXPECT_TRUE(WaitUntil([] { return host::usb::PowerCalls().size() == 1; }));
}

}  // namespace
}  // namespace usbmodem_test
