// The serial channels ("VEK%d:"): the rings and the bulk-out thread's packets,
// the receive hand-off, the comm events and their waits, the process-exit DTR
// pulse, the NMEA session with the GPS settings sent to a recording "RIL1:",
// the modem-status lines, the open-handle table and the I/O controls' rules.
//
// The channel records sit on the simulated module's interfaces as an attach
// leaves them (TransportTest); the clock runs by hand. The module takes what a
// bulk-out thread sends in real time: tests wait for it to arrive.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "rilrecorder.h"
#include "usbmodem_test_util.h"

namespace usbmodem_test {
namespace {

namespace module = host::usbmodule;

std::vector<BYTE> Text(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }

DWORD Word(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}

class SerialTest : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    if (HasFatalFailure()) return;
    ClearOpenHandles();
    SetEvent(hInstanceEvent);
    m_at = MakeChannel(module::kAtInterface, u"ATPPP", TRUE);
    m_nmea = MakeChannel(module::kNmeaInterface, u"NMEA", FALSE);
    m_dm = MakeChannel(module::kDmInterface, u"DM", FALSE);
  }
  void TearDown() override {
    SetEvent(gModem.hDeviceCloseEvent);
    for (HANDLE& thread : m_threads) JoinDrivingClock(thread);
    for (COMMPORT_MDD* mdd : {m_at, m_nmea, m_dm})
      if (mdd != nullptr) VEK_Deinit(reinterpret_cast<DWORD_PTR>(mdd));
    ResetEvent(hInstanceEvent);
    EXPECT_EQ(actualOpennedPortCnt, 0u);
    TransportTest::TearDown();
  }

  COMMPORT_MDD* MakeChannel(BYTE interfaceNumber, const char16_t* function, BOOL controlLine) {
    USB_CHANNEL* channel = Channel(interfaceNumber);
    std::memcpy(channel->Function, function, (std::char_traits<char16_t>::length(function) + 1) * sizeof(char16_t));
    channel->bSetControlLineState = controlLine;
    return reinterpret_cast<COMMPORT_MDD*>(VEK_Init(nullptr, channel));
  }
  VEK_OPEN_INFO* Open(COMMPORT_MDD* mdd, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    return reinterpret_cast<VEK_OPEN_INFO*>(
        DriveClock([&] { return VEK_Open(reinterpret_cast<DWORD_PTR>(mdd), access, 0); }));
  }
  BOOL Close(VEK_OPEN_INFO* open) {
    return DriveClock([&] { return VEK_Close(reinterpret_cast<DWORD_PTR>(open)); });
  }
  void StartBulkOut(COMMPORT_MDD* mdd) {
    m_threads.push_back(CreateThread(nullptr, 0, BulkOutThread, mdd->pChannel, 0, nullptr));
  }
  BOOL Control(VEK_OPEN_INFO* open, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
               DWORD* returned) {
    return VEK_IOControl(reinterpret_cast<DWORD_PTR>(open), code, static_cast<PBYTE>(const_cast<void*>(in)), inSize,
                         static_cast<PBYTE>(out), outSize, returned);
  }
  BOOL SetMask(VEK_OPEN_INFO* open, DWORD mask) { return Control(open, IOCTL_SERIAL_SET_WAIT_MASK, &mask, 4, nullptr, 0, nullptr); }
  // The OUT transfers on an endpoint that the module took, as sizes.
  std::vector<size_t> OutSizes(uint8_t endpoint) {
    std::vector<size_t> sizes;
    for (const auto& t : host::usb::Record())
      if (!t.setup && t.endpoint == endpoint && t.outcome != host::usb::Outcome::Pending) sizes.push_back(t.data.size());
    return sizes;
  }

  COMMPORT_MDD* m_at = nullptr;
  COMMPORT_MDD* m_nmea = nullptr;
  COMMPORT_MDD* m_dm = nullptr;
  std::vector<HANDLE> m_threads;
};

TEST_F(SerialTest, WriteIsAllOrNothingAgainstTheTransmitRing) {
  VEK_OPEN_INFO* h = Open(m_at);
  ASSERT_NE(h, nullptr);
  std::vector<BYTE> bytes(0x10000 - 10, 'x');
  // Exactly the free space is taken whole; one byte more is refused whole.
  ASSERT_EQ(VEK_Write(reinterpret_cast<DWORD_PTR>(h), bytes.data(), 0x10000 - 10), 0x10000u - 10);
  EXPECT_EQ(VEK_Write(reinterpret_cast<DWORD_PTR>(h), bytes.data(), 11), 0u);
  EXPECT_EQ(m_at->TransmitRing.GetCount(), 0x10000u - 10);
  EXPECT_EQ(VEK_Write(reinterpret_cast<DWORD_PTR>(h), bytes.data(), 10), 10u);
  EXPECT_EQ(m_at->TransmitRing.GetCount(), 0x10000u);
  EXPECT_TRUE(Close(h));
}

TEST_F(SerialTest, TransferOfWholePacketsIsEndedByAZeroLengthPacket) {
  StartBulkOut(m_at);
  VEK_OPEN_INFO* h = Open(m_at);
  const std::vector<BYTE> packet(512, 'p'), shorter(100, 's');
  ASSERT_EQ(VEK_Write(reinterpret_cast<DWORD_PTR>(h), packet.data(), 512), 512u);
  ASSERT_TRUE(WaitUntil([&] { return OutSizes(module::kAtBulkOut).size() == 2; }));
  ASSERT_EQ(VEK_Write(reinterpret_cast<DWORD_PTR>(h), shorter.data(), 100), 100u);
  ASSERT_TRUE(WaitUntil([&] { return OutSizes(module::kAtBulkOut).size() == 3; }));
  EXPECT_EQ(OutSizes(module::kAtBulkOut), (std::vector<size_t>{512, 0, 100}));
  EXPECT_TRUE(Close(h));
}

TEST_F(SerialTest, FailedTransferEndsTheBulkOutThreadAndLaterWritesFail) {
  StartBulkOut(m_at);
  VEK_OPEN_INFO* h = Open(m_at);
  host::usb::InjectFault(module::kAtBulkOut, {.kind = host::usb::FaultKind::Stall}, 1);
  ASSERT_EQ(VEK_Write(reinterpret_cast<DWORD_PTR>(h), "AT\r", 3), 3u);
  ASSERT_TRUE(WaitUntil([&] { return m_at->bTransmitFailed.load() != FALSE; }));
  SetLastError(0);
  EXPECT_EQ(VEK_Write(reinterpret_cast<DWORD_PTR>(h), "AT\r", 3), static_cast<DWORD>(-1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  EXPECT_TRUE(Close(h));
}

TEST_F(SerialTest, DmWriteThatCannotBePacedOutFails) {
  VEK_OPEN_INFO* h = Open(m_dm);
  // An empty ring takes the write after one 1 ms poll.
  uint64_t start = host::clock::NowMs();
  ASSERT_EQ(DriveClock([&] { return VEK_Write(reinterpret_cast<DWORD_PTR>(h), "a", 1); }), 1u);
  EXPECT_EQ(host::clock::NowMs() - start, 1u);
  // Nothing drains it now: fifty rounds, each a 100 ms pause.
  start = host::clock::NowMs();
  DWORD error = 0;
  EXPECT_EQ(DriveClock([&] {
              const DWORD result = VEK_Write(reinterpret_cast<DWORD_PTR>(h), "b", 1);
              error = GetLastError();
              return result;
            }),
            static_cast<DWORD>(-1));
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_WRITE_FAULT));
  EXPECT_EQ(host::clock::NowMs() - start, 50u * 100u);
  EXPECT_EQ(m_dm->TransmitRing.GetCount(), 1u);
  EXPECT_TRUE(Close(h));
}

TEST_F(SerialTest, ReceivedBytesWithNoHandleOpenAreDroppedWithWhatWaited) {
  USB_CHANNEL* channel = m_at->pChannel;
  EXPECT_FALSE(VspAddToReadQueue(channel, Text("lost").data(), 4));
  EXPECT_EQ(m_at->ReceiveRing.GetCount(), 0u);

  VEK_OPEN_INFO* h = Open(m_at);
  ASSERT_TRUE(VspAddToReadQueue(channel, Text("kept").data(), 4));
  BYTE buffer[16] = {};
  EXPECT_EQ(VEK_Read(reinterpret_cast<DWORD_PTR>(h), buffer, 2), 2u);  // waiting data: at once
  EXPECT_EQ(std::string(buffer, buffer + 2), "ke");
  EXPECT_TRUE(Close(h));

  // "pt" still waits in the ring; the next arrival with no handle drops both.
  EXPECT_EQ(m_at->ReceiveRing.GetCount(), 2u);
  EXPECT_FALSE(VspAddToReadQueue(channel, Text("more").data(), 4));
  EXPECT_EQ(m_at->ReceiveRing.GetCount(), 0u);
}

TEST_F(SerialTest, ReadWithNothingReceivedReturnsZeroAfterFiftyMilliseconds) {
  VEK_OPEN_INFO* h = Open(m_at);
  BYTE buffer[8];
  const uint64_t start = host::clock::NowMs();
  EXPECT_EQ(DriveClock([&] { return VEK_Read(reinterpret_cast<DWORD_PTR>(h), buffer, 8); }), 0u);
  EXPECT_EQ(host::clock::NowMs() - start, 50u);
  EXPECT_TRUE(Close(h));
}

TEST_F(SerialTest, FullReceiveRingIsRetriedSixTimesHalfASecondApart) {
  Captured log;
  VEK_OPEN_INFO* h = Open(m_at);
  const std::vector<BYTE> fill(0x10000, 'f');
  ASSERT_TRUE(VspAddToReadQueue(m_at->pChannel, fill.data(), 0x10000));
  const uint64_t start = host::clock::NowMs();
  EXPECT_FALSE(DriveClock([&] { return VspAddToReadQueue(m_at->pChannel, Text("x").data(), 1); }));
  EXPECT_EQ(host::clock::NowMs() - start, 3000u);
  EXPECT_EQ(log.Count("Fail to write 1 bytes to InBuffer for port ATPPP"), 6u);
  EXPECT_EQ(m_at->ReceiveRing.GetCount(), 0x10000u);
  EXPECT_TRUE(Close(h));
}

TEST_F(SerialTest, EventCharactersAndReceivedDataWakeTheWait) {
  VEK_OPEN_INFO* h = Open(m_at);
  DCB dcb;
  DWORD returned = 0;
  ASSERT_TRUE(Control(h, IOCTL_SERIAL_GET_DCB, nullptr, 0, &dcb, sizeof(dcb), &returned));
  dcb.EvtChar = '\n';
  ASSERT_TRUE(Control(h, IOCTL_SERIAL_SET_DCB, &dcb, sizeof(dcb), nullptr, 0, nullptr));

  struct Case {
    DWORD mask;
    std::string bytes;
    DWORD events;
  };
  const Case cases[] = {
      {EV_RXFLAG | EV_RXCHAR, "a\nb\nc\n", EV_RXFLAG | EV_RXCHAR},  // three flags, one bit
      {EV_RXFLAG, "a\n", EV_RXFLAG},
      {EV_RXCHAR, "abc", EV_RXCHAR},
      {EV_RXFLAG | EV_RING, "abc", 0},  // no event character: nothing to wait for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ASSERT_TRUE(SetMask(h, c.mask));
    ASSERT_TRUE(VspAddToReadQueue(m_at->pChannel, Text(c.bytes).data(), static_cast<DWORD>(c.bytes.size())));
    if (c.events != 0) {
      DWORD events = 0xFFFF;
      EXPECT_TRUE(Control(h, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, 4, &returned));
      EXPECT_EQ(events, c.events);
      EXPECT_EQ(returned, 4u);
    } else {
      EXPECT_EQ(h->dwPendingEvents.load(), 0u);
    }
    const DWORD purge = PURGE_RXCLEAR;
    ASSERT_TRUE(Control(h, IOCTL_SERIAL_PURGE, &purge, 4, nullptr, 0, nullptr));
  }
  EXPECT_TRUE(Close(h));
}

// The event character changes while data arrives: the bulk-in side reads it
// under the settings lock, and the last setting is the one that holds.
TEST_F(SerialTest, EventCharacterChangedWhileDataArrives) {
  VEK_OPEN_INFO* h = Open(m_at);
  ASSERT_TRUE(SetMask(h, EV_RXFLAG));
  DCB dcb;
  DWORD returned = 0;
  ASSERT_TRUE(Control(h, IOCTL_SERIAL_GET_DCB, nullptr, 0, &dcb, sizeof(dcb), &returned));
  std::thread settings([&] {
    for (int i = 0; i < 200; ++i) {
      DCB changed = dcb;
      changed.EvtChar = i % 2 ? '#' : '\n';
      Control(h, IOCTL_SERIAL_SET_DCB, &changed, sizeof(changed), nullptr, 0, nullptr);
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(VspAddToReadQueue(m_at->pChannel, Text("a\n#").data(), 3));
  settings.join();
  // The last setting holds: '#' (the 200th write) raises the event, '\n' does not.
  const DWORD purge = PURGE_RXCLEAR;
  ASSERT_TRUE(Control(h, IOCTL_SERIAL_PURGE, &purge, 4, nullptr, 0, nullptr));
  h->dwPendingEvents = 0;
  ASSERT_TRUE(VspAddToReadQueue(m_at->pChannel, Text("a\n").data(), 2));
  EXPECT_EQ(h->dwPendingEvents.load(), 0u);
  ASSERT_TRUE(VspAddToReadQueue(m_at->pChannel, Text("#").data(), 1));
  EXPECT_EQ(h->dwPendingEvents.load(), static_cast<DWORD>(EV_RXFLAG));
  EXPECT_TRUE(Close(h));
}

// The trace of a wait's mask, as the waiting thread writes it: the test hears
// it at once and, armed to hold, keeps that thread in its trace until the test
// has done what it does once the trace is out.
class TraceHandOff {
 public:
  TraceHandOff() {
    host::debug::SetSink([this](const std::string& line) { OnLine(line); });
  }
  ~TraceHandOff() {
    host::debug::SetSink(nullptr);
    Done();
  }
  TraceHandOff(const TraceHandOff&) = delete;
  TraceHandOff& operator=(const TraceHandOff&) = delete;

  // Awaits the next trace of `line`, holding its thread there or not.
  void Expect(const std::string& line, bool hold) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_line = line;
    m_hold = hold;
    m_done = false;
    m_traced = false;
  }
  bool WaitTraced() {
    return WaitUntil([&] { return m_traced.load(); });
  }
  // Lets a held thread go on.
  void Done() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_done = true;
    }
    m_changed.notify_all();
  }

 private:
  void OnLine(const std::string& line) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_traced || line != m_line) return;
    m_traced = true;
    if (m_hold) m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_done; });
  }

  std::mutex m_lock;  // taken alone
  std::condition_variable m_changed;
  std::string m_line;
  bool m_hold = false;
  bool m_done = false;
  std::atomic<bool> m_traced{false};
};

// A new mask ends a wait with TRUE and no events, also one set the moment the
// wait has traced its mask (the wait has begun by then): round after round,
// every other round with the waiting thread held in its trace until the mask
// is set. The close ends a wait too (FALSE, no events), and returns only after
// it.
TEST_F(SerialTest, WaitOnMaskEndsOnANewMaskAndOnTheClose) {
  VEK_OPEN_INFO* h = Open(m_at);
  ASSERT_TRUE(SetMask(h, EV_RING));
  auto wait = [&](DWORD* events) {
    DWORD returned = 0;
    return Control(h, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, events, 4, &returned);
  };
  TraceHandOff trace;

  constexpr int kRounds = 200;
  DWORD mask = EV_RING;
  for (int round = 1; round <= kRounds; ++round) {
    const bool hold = round % 2 == 0;
    SCOPED_TRACE(testing::Message() << "round " << round << (hold ? ", the waiter held in its trace" : ""));
    const DWORD next = mask == EV_RING ? EV_RLSD : EV_RING;
    trace.Expect(mask == EV_RING ? "     EV_RING" : "     EV_RLSD", hold);
    DWORD events = 0xFFFF;
    std::atomic<BOOL> result{-1};
    std::thread waiter([&] { result = wait(&events); });
    const bool traced = trace.WaitTraced();
    EXPECT_TRUE(SetMask(h, next));
    trace.Done();
    const bool ended = WaitUntil([&] { return result.load() != -1; });
    // A wait the new mask did not end is ended by one more, so that the test
    // fails instead of hanging.
    if (!ended) SetMask(h, next);
    waiter.join();
    EXPECT_TRUE(traced) << "the wait did not trace its mask";
    EXPECT_TRUE(ended) << "the new mask set once the wait had traced its mask did not end it";
    EXPECT_EQ(result.load(), TRUE);
    EXPECT_EQ(events, 0u);
    mask = next;
    if (!traced || !ended) break;
  }

  DWORD events = 0xFFFF;
  std::atomic<BOOL> result{-1};
  std::atomic<bool> closed{false};
  trace.Expect(mask == EV_RING ? "     EV_RING" : "     EV_RLSD", false);
  std::thread second([&] {
    result = wait(&events);
    EXPECT_FALSE(closed.load());
  });
  EXPECT_TRUE(trace.WaitTraced());
  EXPECT_TRUE(Close(h));
  closed = true;
  second.join();
  EXPECT_EQ(result.load(), FALSE);
  EXPECT_EQ(events, 0u);
}

TEST_F(SerialTest, ProcessExitPulsesDtrOnTheLastHandle) {
  VEK_OPEN_INFO* first = Open(m_at);
  VEK_OPEN_INFO* second = Open(m_at);
  const DEVICE_PSL_NOTIFY notice = {sizeof(DEVICE_PSL_NOTIFY), DLL_PROCESS_EXITING, nullptr, nullptr};
  host::usb::ClearRecord();
  // Two handles: no pulse.
  EXPECT_TRUE(DriveClock([&] { return Control(first, IOCTL_PSL_NOTIFY, &notice, sizeof(notice), nullptr, 0, nullptr); }));
  EXPECT_TRUE(SetupPackets().empty());
  EXPECT_TRUE(Close(first));

  EXPECT_TRUE(DriveClock([&] { return Control(second, IOCTL_PSL_NOTIFY, &notice, sizeof(notice), nullptr, 0, nullptr); }));
  // SET_CONTROL_LINE_STATE to interface 3: DTR off, then on.
  EXPECT_EQ(SetupPackets(), (std::vector<std::vector<uint8_t>>{{0x21, 0x22, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00},
                                                               {0x21, 0x22, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00}}));
  // A notice of another kind is ignored.
  host::usb::ClearRecord();
  const DEVICE_PSL_NOTIFY other = {sizeof(DEVICE_PSL_NOTIFY), 1, nullptr, nullptr};
  EXPECT_TRUE(Control(second, IOCTL_PSL_NOTIFY, &other, sizeof(other), nullptr, 0, nullptr));
  EXPECT_TRUE(SetupPackets().empty());
  EXPECT_TRUE(Close(second));
}

TEST_F(SerialTest, SerialStateNoticeSetsTheLinesAndRaisesTheirEvents) {
  VEK_OPEN_INFO* h = Open(m_at);
  ASSERT_TRUE(SetMask(h, EV_DSR | EV_RLSD | EV_RING | EV_CTS));
  struct Case {
    BYTE state;     // SERIAL_STATE: DCD bit 0, DSR bit 1, RI bit 3
    DWORD status;   // MS_*_ON
    DWORD events;   // of the lines that changed
  };
  const Case cases[] = {
      {0x03, 0xA0, EV_DSR | EV_RLSD},
      {0x0B, 0xE0, EV_RING},
      {0x02, 0x20, EV_RING | EV_RLSD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const BYTE notice[10] = {0xA1, 0x20, 0, 0, module::kAtInterface, 0, 2, 0, c.state, 0};
    HandleCdcNotification(&gModem, notice, sizeof(notice));
    DWORD status = 0, events = 0, returned = 0;
    ASSERT_TRUE(Control(h, IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, &status, 4, &returned));
    EXPECT_EQ(status, c.status);
    ASSERT_TRUE(Control(h, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, 4, &returned));
    EXPECT_EQ(events, c.events);
  }
  EXPECT_TRUE(Close(h));
}

TEST_F(SerialTest, NinthOpenIsRefusedAndTheTableStaysWhole) {
  std::vector<VEK_OPEN_INFO*> handles;
  for (int i = 0; i < 8; ++i) handles.push_back(Open(i < 4 ? m_at : m_dm));
  for (VEK_OPEN_INFO* h : handles) ASSERT_NE(h, nullptr);
  SetLastError(0);
  EXPECT_EQ(VEK_Open(reinterpret_cast<DWORD_PTR>(m_at), 0, 0), 0u);  // no access: no readiness wait
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES));
  EXPECT_EQ(m_at->dwOpenCount.load(), 4u);
  EXPECT_EQ(actualOpennedPortCnt, 8u);
  EXPECT_TRUE(Close(handles[0]));
  VEK_OPEN_INFO* again = Open(m_at);
  EXPECT_NE(again, nullptr);
  handles[0] = again;
  for (VEK_OPEN_INFO* h : handles) EXPECT_TRUE(Close(h));
  // A handle closed already is unknown.
  SetLastError(0);
  EXPECT_FALSE(VEK_Close(reinterpret_cast<DWORD_PTR>(again)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SerialTest, SerialControlsCheckTheirBuffers) {
  VEK_OPEN_INFO* h = Open(m_at);
  BYTE buffer[64] = {};
  DWORD returned = 0;
  struct Case {
    DWORD code;
    DWORD inSize;
    DWORD outSize;
    bool withCount;
  };
  // One byte short of what each needs, or no byte count where data comes back.
  const Case refused[] = {
      {IOCTL_SERIAL_GET_WAIT_MASK, 0, 3, true},  {IOCTL_SERIAL_SET_WAIT_MASK, 3, 0, true},
      {IOCTL_SERIAL_WAIT_ON_MASK, 0, 4, false},  {IOCTL_SERIAL_GET_COMMSTATUS, 0, 15, true},
      {IOCTL_SERIAL_GET_PROPERTIES, 0, 63, true}, {IOCTL_SERIAL_SET_TIMEOUTS, 19, 0, true},
      {IOCTL_SERIAL_GET_TIMEOUTS, 0, 20, false}, {IOCTL_SERIAL_PURGE, 3, 0, true},
      {IOCTL_SERIAL_SET_QUEUE_SIZE, 7, 0, true}, {IOCTL_SERIAL_IMMEDIATE_CHAR, 0, 0, true},
      {IOCTL_SERIAL_GET_DCB, 0, 27, true},       {IOCTL_SERIAL_SET_DCB, 27, 0, true},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.code);
    SetLastError(0);
    EXPECT_FALSE(Control(h, c.code, buffer, c.inSize, buffer, c.outSize, c.withCount ? &returned : nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // Infrared cannot be switched on, and no error says why.
  SetLastError(0);
  EXPECT_FALSE(Control(h, IOCTL_SERIAL_ENABLE_IR, nullptr, 0, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), 0u);
  // The status: error word 0, flags 0, then the two rings' counts.
  ASSERT_EQ(VEK_Write(reinterpret_cast<DWORD_PTR>(h), "12345", 5), 5u);
  ASSERT_TRUE(VspAddToReadQueue(m_at->pChannel, Text("ab").data(), 2));
  ASSERT_TRUE(Control(h, IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0, buffer, 16, &returned));
  EXPECT_EQ(returned, 16u);
  EXPECT_EQ((std::vector<DWORD>{Word(buffer), Word(buffer + 4), Word(buffer + 8), Word(buffer + 12)}),
            (std::vector<DWORD>{0, 0, 2, 5}));
  EXPECT_TRUE(Close(h));
}

TEST_F(SerialTest, PowerCapabilitiesAndStates) {
  VEK_OPEN_INFO* h = Open(m_at);
  BYTE caps[48] = {};
  DWORD returned = 0;
  gDevicePwrState = 2;
  ASSERT_TRUE(Control(h, IOCTL_POWER_CAPABILITIES, nullptr, 0, caps, sizeof(caps), &returned));
  EXPECT_EQ(returned, 48u);
  EXPECT_EQ(std::vector<BYTE>(caps, caps + 4), (std::vector<BYTE>{0x0D, 0x0C, 0x00, 0x00}));
  for (int i = 4; i < 44; ++i) EXPECT_EQ(caps[i], 0xFF) << i;
  EXPECT_EQ(Word(caps + 44), 0u);
  EXPECT_EQ(gDevicePwrState.load(), 0u);
  EXPECT_TRUE(m_at->bCapabilitiesQueried);

  // The current state again: nothing is sent, TRUE.
  host::usb::ClearRecord();
  DWORD state = 0;
  EXPECT_TRUE(Control(h, IOCTL_POWER_SET, nullptr, 0, &state, 4, &returned));
  EXPECT_TRUE(SetupPackets().empty());
  DWORD now = 9;
  ASSERT_TRUE(Control(h, IOCTL_POWER_GET, nullptr, 0, &now, 4, &returned));
  EXPECT_EQ(now, 0u);
  // D4 is not handled but kept.
  state = 4;
  EXPECT_TRUE(Control(h, IOCTL_POWER_SET, nullptr, 0, &state, 4, &returned));
  EXPECT_EQ(gDevicePwrState.load(), 4u);
  gDevicePwrState = 0;
  EXPECT_TRUE(Close(h));
}

class NmeaTest : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    if (HasFatalFailure()) return;
    rilrecorder::Clear();
    LoadRegistry(
        "[HKEY_LOCAL_MACHINE\\Drivers\\Test\\RIL]\n\"Dll\"=\"RilRecorder.dll\"\n\"Prefix\"=\"RIL\"\n\"Index\"=dword:1\n");
    m_ril = ActivateDeviceEx(u"Drivers\\Test\\RIL", nullptr, 0, nullptr);
    ASSERT_NE(m_ril, nullptr);
    StartBulkOut(m_nmea);
  }
  void TearDown() override {
    if (m_ril != nullptr) DeactivateDevice(m_ril);
    SerialTest::TearDown();
  }
  void Settings(const std::string& values) {
    LoadRegistry("[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\usbmodem\\GPSSettings]\n" + values);
  }
  // Opens and closes send a GPS command that the running bulk-out thread
  // carries in real time: only the short waits are moved, never the
  // transfer's 10-s guard (moved under a transfer still under way, it ends
  // the thread and the module never hears the command).
  VEK_OPEN_INFO* Open(COMMPORT_MDD* mdd, DWORD access) {
    return reinterpret_cast<VEK_OPEN_INFO*>(
        DriveShortWaits([&] { return VEK_Open(reinterpret_cast<DWORD_PTR>(mdd), access, 0); }));
  }
  BOOL Close(VEK_OPEN_INFO* open) {
    return DriveShortWaits([&] { return VEK_Close(reinterpret_cast<DWORD_PTR>(open)); });
  }
  HANDLE m_ril = nullptr;
};

TEST_F(NmeaTest, OpenSendsTheGpsSettingsAndStartsTheSessionWhichTheLastCloseStops) {
  Settings(
      "\"Operation\"=dword:00000002\n\"Timeout\"=dword:0000001e\n\"Interval\"=dword:000003e8\n"
      "\"Accuracy\"=dword:00000032\n\"NMEAConfig\"=dword:00000001\n\"NMEAPort\"=dword:00000003\n"
      "\"NMEAReporting\"=dword:00000001\n\"NMEAMask\"=dword:0000001f\n\"GpsXtra\"=dword:00000001\n");
  VEK_OPEN_INFO* first = Open(m_nmea, GENERIC_READ);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(rilrecorder::Calls(),
            (std::vector<rilrecorder::Call>{
                {0x8002, {0x02, 0, 0, 0, 0x1E, 0, 0, 0, 0xE8, 0x03, 0, 0, 0x32, 0, 0, 0}},
                {0x8003, {0x01, 0x03, 0x01, 0x00, 0x1F, 0x00, 0x00, 0x00}},
                {0x8001, {0x01, 0, 0, 0}},
            }));
  EXPECT_TRUE(WaitUntil([] { return module::GpsRunning(); }));
  EXPECT_TRUE(gNmeaStarted.load());
  EXPECT_EQ(module::NmeaMode(), 1u);  // a reading open starts the module's session

  // Two handles: closing one leaves the session running.
  VEK_OPEN_INFO* second = Open(m_nmea, GENERIC_READ);
  EXPECT_TRUE(Close(first));
  EXPECT_TRUE(WaitUntil([] { return module::GpsRunning(); }));
  EXPECT_EQ(module::NmeaMode(), 1u);
  EXPECT_TRUE(Close(second));
  EXPECT_TRUE(WaitUntil([] { return !module::GpsRunning(); }));
  EXPECT_FALSE(gNmeaStarted.load());
  EXPECT_EQ(module::NmeaMode(), 0u);
}

TEST_F(NmeaTest, OnlyCompleteRecordsAreSent) {
  Settings("\"GpsXtra\"=dword:00000001\n\"Operation\"=dword:00000002\n");
  VEK_OPEN_INFO* h = Open(m_nmea, GENERIC_WRITE);
  EXPECT_EQ(rilrecorder::Calls(), (std::vector<rilrecorder::Call>{{0x8001, {0x01, 0, 0, 0}}}));
  EXPECT_TRUE(WaitUntil([] { return module::GpsRunning(); }));
  EXPECT_EQ(module::NmeaMode(), 0u);  // a writing open leaves the module's mode alone
  EXPECT_TRUE(Close(h));
  EXPECT_TRUE(WaitUntil([] { return !module::GpsRunning(); }));

  rilrecorder::Clear();
  host::registry::Reset();
  LoadRegistry(TestClientKey());
  h = Open(m_nmea, GENERIC_WRITE);
  EXPECT_TRUE(rilrecorder::Calls().empty());
  EXPECT_TRUE(WaitUntil([] { return module::GpsRunning(); }));  // "$GPS_START" all the same
  EXPECT_TRUE(Close(h));
}

}  // namespace
}  // namespace usbmodem_test
