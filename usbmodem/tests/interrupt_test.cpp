// CDC notifications and the interrupt threads that read them; a removal while
// such a thread is stuck.
#include "teardown.h"
#include "usbmodem_test_util.h"

namespace usbmodem_test {
namespace {

using Bytes = std::vector<uint8_t>;

class InterruptTest : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    ASSERT_TRUE(InitializeQMIChannel(host::usbmodule::kQmiInterface));
    // The QMI thread would fetch the announced responses: it is stopped, so
    // that the counts stay as the interrupt thread leaves them.
    SetEvent(gModem.QmiChannel.hStopEvent);
    ASSERT_EQ(WaitForSingleObject(gModem.QmiChannel.hQmiThread, INFINITE), WAIT_OBJECT_0);
    USB_CHANNEL* at = Channel(host::usbmodule::kAtInterface);
    StringCchCopyW(at->Function, KW_FUNCTION_CHARS, u"ATPPP");
    m_mdd = reinterpret_cast<COMMPORT_MDD*>(VEK_Init(u"Drivers\\Active\\1", at));
    ASSERT_NE(m_mdd, nullptr);
  }
  void TearDown() override {
    // As a removal does: the module is gone, then each channel is stopped.
    SetEvent(gModem.hDeviceCloseEvent);
    for (USB_CHANNEL* channel : m_channels) SetEvent(channel->hStopEvent);
    for (HANDLE thread : m_threads) JoinDrivingClock(thread);
    ResetEvent(hInstanceEvent);
    if (m_mdd != nullptr) VEK_Deinit(reinterpret_cast<DWORD_PTR>(m_mdd));
    CleanupQMIChannel();
    TransportTest::TearDown();
  }
  DWORD ModemStatus() {
    EnterCriticalSection(&m_mdd->csModemStatus);
    const DWORD status = m_mdd->dwModemStatus;
    LeaveCriticalSection(&m_mdd->csModemStatus);
    return status;
  }
  DWORD PendingResponses() {
    QMI_CHANNEL& q = gModem.QmiChannel;
    EnterCriticalSection(&q.csResponse);
    const DWORD n = q.dwPendingResponses;
    LeaveCriticalSection(&q.csResponse);
    return n;
  }
  void StartInterruptThread(BYTE interfaceNumber) {
    SetEvent(hInstanceEvent);
    HANDLE thread = CreateThread(nullptr, 0, InterruptThread, Channel(interfaceNumber), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    m_threads.push_back(thread);
    // It starts after half a second.
    ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(500));
    ASSERT_TRUE(WaitUntil([&] { return IsEventSet(Channel(interfaceNumber)->hInterruptStartedEvent) != FALSE; }));
  }
  COMMPORT_MDD* m_mdd = nullptr;
  std::vector<HANDLE> m_threads;
};

TEST_F(InterruptTest, NotificationTable) {
  struct Case {
    const char* name;
    Bytes notice;
    DWORD responses;  // pending QMI responses afterwards
    DWORD status;     // the AT channel's modem-status bits afterwards
  };
  const Case cases[] = {
      {"response available", {0xA1, 0x01, 0, 0, 0, 0, 0, 0}, 1, 0},
      // SERIAL_STATE for interface 3: DCD (bit 0), DSR (bit 1), RI (bit 3).
      {"serial state DCD, DSR and RI", {0xA1, 0x20, 0, 0, 3, 0, 2, 0, 0x0B, 0}, 0, 0x80 | 0x20 | 0x40},
      {"serial state DSR alone", {0xA1, 0x20, 0, 0, 3, 0, 2, 0, 0x02, 0}, 0, 0x20},
      {"wLength 1 is ignored", {0xA1, 0x20, 0, 0, 3, 0, 1, 0, 0x01}, 0, 0},
      {"interface 4 is not below the count", {0xA1, 0x20, 0, 0, 4, 0, 2, 0, 0x01, 0}, 0, 0},
      {"interface without a serial record", {0xA1, 0x20, 0, 0, 2, 0, 2, 0, 0x01, 0}, 0, 0},
      {"wValue other than 0", {0xA1, 0x20, 1, 0, 3, 0, 2, 0, 0x01, 0}, 0, 0},
      {"the state bytes missing", {0xA1, 0x20, 0, 0, 3, 0, 2, 0}, 0, 0},
      {"another notification", {0xA1, 0x2A, 0, 0, 3, 0, 0, 0}, 0, 0},
      {"not a class notification", {0x21, 0x01, 0, 0, 0, 0, 0, 0}, 0, 0},
      {"shorter than a header", {0xA1, 0x01, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_mdd->dwModemStatus = 0;
    gModem.QmiChannel.dwPendingResponses = 0;
    ResetEvent(gModem.QmiChannel.hResponseAvailableEvent);
    HandleCdcNotification(&gModem, c.notice.data(), static_cast<DWORD>(c.notice.size()));
    EXPECT_EQ(PendingResponses(), c.responses);
    EXPECT_EQ(IsEventSet(gModem.QmiChannel.hResponseAvailableEvent) != FALSE, c.responses > 0);
    EXPECT_EQ(ModemStatus(), c.status);
  }
}

TEST_F(InterruptTest, ThreadsHandTheModulesNoticesOn) {
  StartInterruptThread(host::usbmodule::kAtInterface);
  StartInterruptThread(host::usbmodule::kQmiInterface);
  ASSERT_TRUE(host::usbmodule::SendSerialState(host::usbmodule::kAtInterface, 0x01));
  EXPECT_TRUE(WaitUntil([&] { return ModemStatus() == 0x80; }));
  ASSERT_TRUE(host::usbmodule::QueueEncapsulatedResponse({1, 2, 3}));
  ASSERT_TRUE(host::usbmodule::QueueEncapsulatedResponse({4, 5, 6}));
  EXPECT_TRUE(WaitUntil([&] { return PendingResponses() == 2; }));
  ASSERT_TRUE(host::usbmodule::SendSerialState(host::usbmodule::kAtInterface, 0x03));
  EXPECT_TRUE(WaitUntil([&] { return ModemStatus() == 0xA0; }));
}

TEST_F(InterruptTest, ThreadEndsWhenTheModuleIsGoneWhileATransferWaits) {
  StartInterruptThread(host::usbmodule::kAtInterface);
  Captured log;
  // The transfer waits on the module; the module leaves the bus.
  SetEvent(gModem.hDeviceCloseEvent);
  host::usbmodule::Remove();
  JoinDrivingClock(m_threads.back());
  m_threads.pop_back();
  EXPECT_TRUE(log.Has("usbmodem: Interrupt Thread Exit"));
}

// A removal whose channel thread does not end within its 10 s: the removal
// goes on without it (it returns after those 10 s on the hand-run clock), and
// what the thread still uses (its channel record, events and pipe, the
// driver's events) stays until it has ended; then the rest of the teardown
// runs and a new attach may come.
class StuckThreadRemovalTest : public TransportTest {
 protected:
  void TearDown() override {
    m_channels.clear();  // the teardown freed them
    TransportTest::TearDown();
  }
};

TEST_F(StuckThreadRemovalTest, RemovalGoesOnAndKeepsWhatTheThreadUsesUntilItEnds) {
  USB_CHANNEL* at = Channel(host::usbmodule::kAtInterface);
  // The thread is held at the entry of its wait for the interrupt transfer,
  // as if stuck in the host stack.
  SleepingWaitHold stuck({at->hStopEvent, at->hInterruptCompleteEvent});
  SetEvent(hInstanceEvent);
  at->hInterruptThread = CreateThread(nullptr, 0, InterruptThread, at, 0, nullptr);
  ASSERT_NE(at->hInterruptThread, nullptr);
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(500));  // it starts after half a second
  ASSERT_TRUE(stuck.WaitHeld());

  Captured log;
  const uint64_t start = host::clock::NowMs();
  DriveClock([] {
    TearDownInstance(TeardownCause::Removal);
    return true;
  });
  EXPECT_EQ(host::clock::NowMs() - start, 10000u);  // its time-out, no more
  EXPECT_EQ(log.Count("usbmodem InterruptThread, channel 3 exit timeout"), 1u);
  // The instance is still in force and everything the thread reaches is there.
  EXPECT_TRUE(IsEventSet(hInstanceEvent));
  EXPECT_EQ(Channel(host::usbmodule::kAtInterface), at);
  EXPECT_TRUE(IsEventSet(at->hStopEvent));
  EXPECT_TRUE(IsEventSet(gModem.hDeviceCloseEvent));
  EXPECT_FALSE(log.Has("Device Removed @"));

  // The thread goes on: its wait ends on the stop event, it gives up its
  // transfer, pauses 25 ms, finds the module gone and ends. Then the rest of
  // the teardown runs.
  stuck.Release();
  EXPECT_TRUE(DriveClock([] { return WaitUntil([] { return !IsEventSet(hInstanceEvent); }); }));
  EXPECT_TRUE(WaitUntil([&] { return log.Has("usbmodem: Device Removed @"); }));
  EXPECT_EQ(log.Count("usbmodem: Interrupt Thread Exit"), 1u);
  EXPECT_EQ(NextChannel(nullptr), nullptr);
  EXPECT_EQ(gModem.hDevice, nullptr);
  EXPECT_EQ(gModem.hDeviceCloseEvent, nullptr);
  const auto transfers = host::usb::Record();
  ASSERT_FALSE(transfers.empty());
  EXPECT_EQ(transfers.back().kind, host::usb::TransferKind::Interrupt);
  EXPECT_EQ(transfers.back().outcome, host::usb::Outcome::Aborted);
}

}  // namespace
}  // namespace usbmodem_test
