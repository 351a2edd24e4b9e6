// The control requests byte for byte with their retries, the bulk-out transfer
// and its statuses, and the vendor requests, against the simulated module on
// the hand-run clock.
#include "usbmodem_test_util.h"

namespace usbmodem_test {
namespace {

using host::usb::Fault;
using host::usb::FaultKind;
using Bytes = std::vector<uint8_t>;

// The requests of SendInitControlRequests, as the module receives them.
TEST_F(TransportTest, InitControlRequestsByteForByte) {
  struct Case {
    const char* name;
    DWORD code;
    DWORD channel;
    DWORD value;
    Bytes setup;
    Bytes data;  // the data stage sent to the module
  };
  // Setup bytes run bmRequestType, bRequest, then wValue, wIndex and wLength, low byte first.
  // Codes 1, 2 and 4 carry the channel as interface in wIndex; 5 puts the endpoint there and does
  // not send its value; 6 to 8 go to the device with wIndex 0 whatever the channel. Value 5 for
  // code 2 goes out as 1, since DTR is either on or off.
  const Case cases[] = {
      // SET_LINE_CODING to interface 3: 115200 (00 C2 01 00), 1 stop bit, no parity, 8 bits.
      {"1 line coding", 1, 3, 0, {0x21, 0x20, 0x00, 0x00, 0x03, 0x00, 0x07, 0x00}, {0x00, 0xC2, 0x01, 0x00, 0, 0, 8}},
      {"2 DTR on from value 5", 2, 3, 5, {0x21, 0x22, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00}, {}},
      {"2 DTR off", 2, 3, 0, {0x21, 0x22, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00}, {}},
      {"4 get line coding", 4, 3, 0, {0xA1, 0x21, 0x00, 0x00, 0x03, 0x00, 0x07, 0x00}, {}},
      {"5 clear the halt of endpoint 0x86", 5, 0x86, 1, {0x02, 0x01, 0x00, 0x00, 0x86, 0x00, 0x00, 0x00}, {}},
      {"6 clear remote wake-up", 6, 3, 0, {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, {}},
      {"7 data bundle", 7, 3, 0, {0xC0, 0x02, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}, {}},
      {"8 set remote wake-up", 8, 3, 0, {0x00, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, {}},
      {"uninitialized channel becomes 0", 2, 0xFFFFFFFF, 1, {0x21, 0x22, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::usb::ClearRecord();
    Captured log;
    EXPECT_TRUE(DriveClock([&] { return SendInitControlRequests(c.channel, c.code, c.value); }));
    const auto record = host::usb::ControlRecord();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(host::usb::SetupBytes(*record[0].setup), c.setup);
    // Codes 4 and 7 read from the module and have an empty `data` too, so what they return is not
    // compared here.
    if (!c.data.empty()) {
      EXPECT_EQ(record[0].data, c.data);
    }
    EXPECT_EQ(record[0].status, USB_NO_ERROR);
    EXPECT_TRUE(log.Has("OK after 0 retries"));
    if (c.channel == 0xFFFFFFFF) {
      EXPECT_TRUE(log.Has("SendInitControlRequests: dwChannelNum uninitialized"));
    }
  }
  // The module keeps what cases 1 and 7 set, so its state shows that it also acted on the bytes.
  EXPECT_EQ(host::usbmodule::LineCodingOf(3), (host::usbmodule::LineCoding{115200, 0, 0, 8}));
  EXPECT_TRUE(host::usbmodule::DataBundle());
}

TEST_F(TransportTest, CodesWithoutARequestSendNothing) {
  // Called without DriveClock: a refused code has to return without waiting, since nobody would
  // move the clock for it. 3 is a gap among the accepted codes.
  for (DWORD code : {0u, 3u, 9u}) {
    SCOPED_TRACE(code);
    Captured log;
    EXPECT_FALSE(SendInitControlRequests(3, code, 1));
    EXPECT_TRUE(log.Has("really failed"));
  }
  EXPECT_TRUE(host::usb::Record().empty());
}

// Attempts 200 ms apart, each given 10 ms to complete: the clock tells how
// many there were.
TEST_F(TransportTest, InitControlRequestRetriesOnTheHandRunClock) {
  struct Case {
    const char* name;
    Fault fault;
    unsigned failures;
    bool ok;
    uint64_t elapsed;  // ms
    size_t issued;     // transfers the module saw
    const char* line;
  };
  // The pause comes between attempts and not after the last: eight stalls take 7 * 200 + 8 * 10 =
  // 1480 ms. An attempt that cannot be issued costs no 10 ms, so that case takes 200 + 10, yet it
  // is in the record, which makes `issued` 2.
  const Case cases[] = {
      {"three stalls, then accepted", {.kind = FaultKind::Stall, .request = 0x22}, 3, true, 3 * 200 + 4 * 10, 4,
       "OK after 3 retries"},
      {"never completes, then accepted", {.kind = FaultKind::Timeout, .request = 0x22}, 2, true, 2 * 200 + 3 * 10, 3,
       "failed to get Vendor Transfer Complete on command 2 KW_MODEM_SET_CONTROL_LINE_STATE"},
      {"not issued, then accepted", {.kind = FaultKind::NotIssued, .request = 0x22}, 1, true, 200 + 10, 2,
       "failed to Issue Vendor Transfer on command 2"},
      {"eight stalls: really failed", {.kind = FaultKind::Stall, .request = 0x22}, 8, false, 7 * 200 + 8 * 10, 8,
       "command 2 KW_MODEM_SET_CONTROL_LINE_STATE for channel 0x3 really failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::usb::ClearRecord();
    // The fault hits the next `failures` requests 0x22 on endpoint 0 and is then used up, so with
    // 3 the fourth attempt gets through.
    host::usb::InjectFault(0, c.fault, c.failures);
    Captured log;
    const uint64_t start = host::clock::NowMs();
    EXPECT_EQ(DriveClock([] { return SendInitControlRequests(3, KW_MODEM_SET_CONTROL_LINE_STATE, 1); }) != FALSE, c.ok);
    EXPECT_EQ(host::clock::NowMs() - start, c.elapsed);
    EXPECT_EQ(host::usb::ControlRecord().size(), c.issued);
    EXPECT_TRUE(log.Has(c.line));
  }
}

// With the bus suspended and no resume coming, no attempt sends anything.
TEST_F(TransportTest, RequestsWaitForTheBusAndSendNothingWhileItStaysSuspended) {
  // With the idle time-out at 0 the suspend event would be ignored and the requests sent.
  gdwIdleTimeout = 3000;
  SetEvent(gModem.hUSBSuspendEvent);
  const uint64_t start = host::clock::NowMs();
  EXPECT_FALSE(DriveClock([] { return SendInitControlRequests(3, KW_MODEM_SET_CONTROL_LINE_STATE, 1); }));
  // Eight attempts of ten 100-ms rounds, 200 ms between them.
  EXPECT_EQ(host::clock::NowMs() - start, 8 * 1000 + 7 * 200u);
  EXPECT_TRUE(host::usb::Record().empty());
  const USB_DEVICE_REQUEST setup = {0x40, 0x01, 0, 0, 0};
  // The raw command path is held back by the suspended bus as well, not just the init requests.
  EXPECT_FALSE(DriveClock([&] { return SendHostToInterfaceCommandSync(&setup, nullptr, USB_NO_WAIT, 10); }));
  EXPECT_TRUE(host::usb::Record().empty());
}

TEST_F(TransportTest, EnsurePortResumedGivesTheBusNineSleeps) {
  // The defaults describe a suspended bus that does not resume, with the idle machinery on; a case
  // names what differs from that.
  struct Case {
    const char* name;
    DWORD idle = 3000;
    bool suspended = true;
    bool removed = false;
    int resumedAfter = -1;  // sleeps of 100 ms before the resume shows (-1 never)
    bool result;
    uint64_t elapsed;
  };
  // The suspend flag is looked at before each 100 ms sleep, ten times in 1000 ms. A resume during
  // the ninth sleep is seen by the tenth look at 900 ms; one during the tenth sleep comes after
  // the last look, so the call fails with the full 1000 spent.
  const Case cases[] = {
      {.name = "idle machinery off", .idle = 0, .result = true, .elapsed = 0},
      {.name = "bus resumed", .suspended = false, .result = true, .elapsed = 0},
      {.name = "resumed after one sleep", .resumedAfter = 1, .result = true, .elapsed = 100},
      {.name = "resumed after nine sleeps", .resumedAfter = 9, .result = true, .elapsed = 900},
      {.name = "resumed only after the tenth", .resumedAfter = 10, .result = false, .elapsed = 1000},
      {.name = "never resumed", .result = false, .elapsed = 1000},
      {.name = "module removed", .removed = true, .result = false, .elapsed = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gdwIdleTimeout = c.idle;
    // The event may still be set from the case before; cleared, the check below speaks for this
    // call alone.
    ResetEvent(gModem.hResumeRequestEvent);
    if (c.suspended) SetEvent(gModem.hUSBSuspendEvent);
    else ResetEvent(gModem.hUSBSuspendEvent);
    if (c.removed) SetEvent(gModem.hDeviceCloseEvent);
    const uint64_t start = host::clock::NowMs();
    // The resume shows before the sleep it ends is over.
    const BOOL result = DriveClock([] { return EnsurePortResumed(1000); }, [&](uint64_t moved) {
      // `moved` already includes the coming step, so for resumedAfter 9 the flag falls at 900,
      // just before the clock moves there. Returning false lets the clock move all the same, so
      // the sleep runs its full length.
      if (c.resumedAfter >= 0 && moved >= static_cast<uint64_t>(c.resumedAfter) * 100) ResetEvent(gModem.hUSBSuspendEvent);
      return false;
    });
    EXPECT_EQ(result != FALSE, c.result);
    EXPECT_EQ(host::clock::NowMs() - start, c.elapsed);
    // Asking for the bus is activity: the resume request is raised.
    EXPECT_EQ(IsEventSet(gModem.hResumeRequestEvent) != FALSE, c.idle != 0 && !c.removed);
    ResetEvent(gModem.hDeviceCloseEvent);
  }
}

// What TransmitBytes makes of each end of its transfer.
TEST_F(TransportTest, TransmitBytesStatusTable) {
  struct Case {
    const char* name;
    std::optional<Fault> fault;
    bool ok;
    bool reset;       // the pipe reset after a bus error
    bool delivered;   // the module got the bytes
    uint64_t elapsed;
  };
  // A stall or a device that does not respond is a bus error and brings a pipe reset; an error of
  // the stack's own, a time-out or a failed issue does not. The time-out alone costs clock time.
  const Case cases[] = {
      {"accepted", std::nullopt, true, false, true, 0},
      {"stall", Fault{.kind = FaultKind::Stall}, false, true, false, 0},
      {"device not responding", Fault{.kind = FaultKind::Status, .status = USB_DEVICE_NOT_RESPONDING_ERROR}, false,
       true, false, 0},
      {"a status of the stack, not the bus", Fault{.kind = FaultKind::Status, .status = USB_CLIENT_BUFFER_ERROR}, false,
       false, false, 0},
      {"never completes: 10 s", Fault{.kind = FaultKind::Timeout}, false, false, false, 10000},
      {"cannot be issued", Fault{.kind = FaultKind::NotIssued}, false, false, false, 0},
  };
  USB_CHANNEL* at = Channel(host::usbmodule::kAtInterface);
  const BYTE data[5] = {'A', 'T', 'Z', '\r', '\n'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::usb::ClearRecord();
    if (c.fault) host::usb::InjectFault(host::usbmodule::kAtBulkOut, *c.fault);
    Captured log;
    const uint64_t start = host::clock::NowMs();
    EXPECT_EQ(DriveClock([&] { return TransmitBytes(at, data, sizeof(data)); }) != FALSE, c.ok);
    EXPECT_EQ(host::clock::NowMs() - start, c.elapsed);
    EXPECT_EQ(log.Has("just calls ResetPipe"), c.reset);
    EXPECT_FALSE(host::usb::IsHalted(host::usbmodule::kAtBulkOut));  // a stalled pipe is reset
    const auto record = host::usb::Record();
    // Bulk data is tried once: unlike the control requests, a failed transfer is reported and not
    // sent again.
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].data == Bytes(data, data + 5), c.delivered);
    EXPECT_NE(record[0].outcome, host::usb::Outcome::Pending);  // nothing left behind
  }
}

TEST_F(TransportTest, TransmitBytesStopsOnTheStopEventAndOnAnIncompleteCompletion) {
  USB_CHANNEL* at = Channel(host::usbmodule::kAtInterface);
  const BYTE data[2] = {1, 2};
  struct Case {
    const char* name;
    HANDLE signal;
  };
  // The second case sets the completion event while the transfer is still open. The event alone
  // must not count as success: TransmitBytes has to look at the transfer and abort it, as it does
  // on a stop.
  for (const Case& c : {Case{"stop event", at->hStopEvent}, Case{"completion without the transfer", at->hBulkOutCompleteEvent}}) {
    SCOPED_TRACE(c.name);
    host::usb::ClearRecord();
    // A transfer that does not complete by itself keeps the wait open until the signal comes.
    host::usb::InjectFault(host::usbmodule::kAtBulkOut, {.kind = FaultKind::Timeout});
    const uint64_t start = host::clock::NowMs();
    // The signal comes instead of the clock once the transfer waits.
    EXPECT_FALSE(DriveClock([&] { return TransmitBytes(at, data, 2); }, [&](uint64_t) { return SetEvent(c.signal) != FALSE; }));
    // The callback returned true, so DriveClock left the clock alone; with no time elapsed, the 10
    // s time-out cannot be what ended the call.
    EXPECT_EQ(host::clock::NowMs(), start);
    EXPECT_EQ(host::usb::Record()[0].outcome, host::usb::Outcome::Aborted);
    // The events are manual-reset and both cases share the channel; left set, the signal would
    // reach the next transfer.
    ResetEvent(c.signal);
  }
}

TEST_F(TransportTest, ModemDeviceStateMapsTheModulesValue) {
  struct Case {
    WORD moduleValue;
    BOOL ok;
    DWORD state;
  };
  // The module's numbers are not the driver's: 0, 1, 2, 3 become 1, 3, 4, 2. 7 has no counterpart,
  // so the call fails and the caller's variable keeps its 99.
  const Case cases[] = {{0, TRUE, 1}, {1, TRUE, 3}, {2, TRUE, 4}, {3, TRUE, 2}, {7, FALSE, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moduleValue);
    host::usbmodule::SetDeviceState(c.moduleValue);
    DWORD state = 99;
    EXPECT_EQ(DriveClock([&] { return GetModemDeviceState(&state); }), c.ok);
    EXPECT_EQ(state, c.state);
  }
  // C0 03, wValue 0, wIndex 0, 2 bytes.
  EXPECT_EQ(SetupPackets().back(), (Bytes{0xC0, 0x03, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}));
  // A request the module does not answer gives no state.
  host::usb::InjectFault(0, {.kind = FaultKind::Stall, .request = 0x03});
  DWORD state = 99;
  EXPECT_FALSE(DriveClock([&] { return GetModemDeviceState(&state); }));
  EXPECT_EQ(state, 99u);
}

TEST_F(TransportTest, VendorRequestsOfTheModule) {
  // Each DWORD is sent as 16 bits: 0x10001 loses its high half and arrives as 1. Nine of them make
  // the 18 bytes, 0x12, in the first packet's length field.
  const DWORD words[9] = {0x10001, 2, 3, 4, 5, 6, 7, 8, 0xFFFF};
  EXPECT_TRUE(DriveClock([&] { return VendorDataRequest(words); }));
  ASSERT_EQ(host::usbmodule::VendorData().size(), 1u);
  // The low 16 bits of each word, in order.
  EXPECT_EQ(host::usbmodule::VendorData()[0], (std::array<uint16_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 0xFFFF}));
  EXPECT_TRUE(DriveClock([] { return VendorWriteRequest(); }));
  EXPECT_EQ(host::usbmodule::VendorWrites(), 1u);
  EXPECT_TRUE(DriveClock([] { return SetNmeaMode(TRUE); }));
  EXPECT_EQ(host::usbmodule::NmeaMode(), 1);
  BYTE mode[2] = {};
  EXPECT_TRUE(DriveClock([&] { return GetNmeaMode(mode); }));
  EXPECT_EQ(mode[0], 1);
  const auto packets = SetupPackets();
  // SetUp cleared the record, so one packet per call means that nothing was retried.
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_EQ(packets[0], (Bytes{0x40, 0x02, 0x00, 0x00, 0x00, 0x00, 0x12, 0x00}));
  EXPECT_EQ(packets[1], (Bytes{0x40, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  // The mode travels in wValue, without a data stage; reading it back asks for 2 bytes, the size
  // of `mode`.
  EXPECT_EQ(packets[2], (Bytes{0x40, 0x07, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(packets[3], (Bytes{0xC0, 0x08, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}));
}

}  // namespace
}  // namespace usbmodem_test
