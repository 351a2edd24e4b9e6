// The control block, time-outs, lines, queues and purges of a port; opening
// rules; and the comm calls reaching other devices as I/O controls.
#include <cstring>
#include <vector>

#include "host/kio.h"
#include "serial_test_util.h"

namespace serialtest {
namespace {

// Works one port from both ends, the handset through the comm calls on m_hPort and the far end
// through m_peer, and checks that each side sees what the other did. Most refusals are followed by
// a look at the error code or at the state that had to survive them. Calls that block run on an
// Async thread, and the test waits until they are blocked before it acts on them. A test that
// closes m_hPort overwrites it, so the stale handle is not used again. The last tests leave the
// port's own state for the device table, a recording stream device and a manual clock.
class ControlTest : public SerialTest {};

// The expected settings are those of DefaultDcb. OpenHandle derives both lines from that block:
// DTR is up unless its control is disabled, RTS is up for enable or handshake.
TEST_F(ControlTest, OpeningRaisesTheLinesAndClosingDropsThem) {
  EXPECT_TRUE(m_peer->Dtr());
  EXPECT_TRUE(m_peer->Rts());
  EXPECT_EQ(m_peer->OpenHandles(), 1u);
  DCB dcb;
  ASSERT_TRUE(GetCommState(m_hPort, &dcb));
  EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
  EXPECT_EQ(dcb.BaudRate, CBR_9600);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  CloseHandle(m_hPort);
  m_hPort = INVALID_HANDLE_VALUE;
  EXPECT_FALSE(m_peer->Dtr());
  EXPECT_FALSE(m_peer->Rts());
  EXPECT_EQ(m_peer->OpenHandles(), 0u);
}

TEST_F(ControlTest, ControlBlockIsRecordedAndRead) {
  DCB dcb;
  ASSERT_TRUE(GetCommState(m_hPort, &dcb));
  dcb.BaudRate = CBR_115200;
  dcb.ByteSize = 7;
  dcb.Parity = EVENPARITY;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fOutX = dcb.fInX = 1;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  // A length of 0 must not make the call fail, and the block read back below carries the full size
  // again, so the caller's value is not what gets reported.
  dcb.DCBlength = 0;  // callers often leave it unset
  ASSERT_TRUE(SetCommState(m_hPort, &dcb));
  EXPECT_EQ(m_peer->Dcb().BaudRate, CBR_115200);
  // Disabling DTR in the control block drops the line at once, on the open handle. Enabling it
  // again further down raises it the same way.
  EXPECT_FALSE(m_peer->Dtr());
  DCB back;
  ASSERT_TRUE(GetCommState(m_hPort, &back));
  EXPECT_EQ(back.BaudRate, CBR_115200);
  EXPECT_EQ(back.ByteSize, 7);
  EXPECT_EQ(back.Parity, EVENPARITY);
  EXPECT_EQ(back.StopBits, TWOSTOPBITS);
  EXPECT_EQ(back.fOutX, 1u);
  EXPECT_EQ(back.DCBlength, sizeof(DCB));
  back.fDtrControl = DTR_CONTROL_ENABLE;
  ASSERT_TRUE(SetCommState(m_hPort, &back));
  EXPECT_TRUE(m_peer->Dtr());
}

// Each case reads the current block and spoils a single field, so a refusal can only come from
// that field. This relies on earlier refusals having left the port at its defaults.
TEST_F(ControlTest, BadControlBlocksAreRefusedAndChangeNothing) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*spoil)(DCB&);
  };
  const Case cases[] = {
      {"baud 0", [](DCB& d) { d.BaudRate = 0; }},
      {"4 data bits", [](DCB& d) { d.ByteSize = 4; }},
      {"9 data bits", [](DCB& d) { d.ByteSize = 9; }},
      {"parity 5", [](DCB& d) { d.Parity = 5; }},
      {"stop bits 3", [](DCB& d) { d.StopBits = 3; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DCB dcb;
    ASSERT_TRUE(GetCommState(m_hPort, &dcb));
    c.spoil(dcb);
    EXPECT_FALSE(SetCommState(m_hPort, &dcb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Read from the peer's side: after "baud 0" it must still see 9600, and after "4 data bits"
    // still 8.
    EXPECT_EQ(m_peer->Dcb().BaudRate, CBR_9600);
    EXPECT_EQ(m_peer->Dcb().ByteSize, 8);
  }
  EXPECT_FALSE(SetCommState(m_hPort, nullptr));
  EXPECT_FALSE(GetCommState(m_hPort, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The rows build on each other and must stay in order. Each gives all three line states after its
// call, starting from DTR and RTS up: CLRDTR gives false, true, false, and SETDTR then restores
// DTR. The XOFF and XON rows expect no line to move.
TEST_F(ControlTest, EscapeFunctionsDriveTheLines) {
  struct Case {
    DWORD function;
    bool dtr, rts, breakOn;
  };
  const Case cases[] = {
      {CLRDTR, false, true, false}, {SETDTR, true, true, false},   {CLRRTS, true, false, false},
      {SETRTS, true, true, false},  {SETBREAK, true, true, true},  {CLRBREAK, true, true, false},
      {SETXOFF, true, true, false}, {SETXON, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    ASSERT_TRUE(EscapeCommFunction(m_hPort, c.function));
    EXPECT_EQ(m_peer->Dtr(), c.dtr);
    EXPECT_EQ(m_peer->Rts(), c.rts);
    EXPECT_EQ(m_peer->BreakOn(), c.breakOn);
  }
  // 99 matches none of the escape function codes, so it is refused as a bad parameter.
  EXPECT_FALSE(EscapeCommFunction(m_hPort, 99));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(SetCommBreak(m_hPort));
  EXPECT_TRUE(m_peer->BreakOn());
  ASSERT_TRUE(ClearCommBreak(m_hPort));
  EXPECT_FALSE(m_peer->BreakOn());
}

TEST_F(ControlTest, ThePeerHearsTheDtrTheHandsetDrivesButNotTheClose) {
  std::vector<bool> heard;
  m_peer->SetDtrHandler([&](bool dtr) { heard.push_back(dtr); });
  ASSERT_TRUE(EscapeCommFunction(m_hPort, CLRDTR));
  ASSERT_TRUE(EscapeCommFunction(m_hPort, SETDTR));
  ASSERT_TRUE(EscapeCommFunction(m_hPort, CLRRTS));
  // Three calls but two entries: CLRRTS moves the other line and adds nothing.
  EXPECT_EQ(heard, (std::vector<bool>{false, true})) << "DTR only";
  // A refused change is not heard.
  DCB dcb;
  ASSERT_TRUE(GetCommState(m_hPort, &dcb));
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  // Switching to handshake control leaves the line up and is not reported either, as the unchanged
  // list at the end shows.
  ASSERT_TRUE(SetCommState(m_hPort, &dcb));
  EXPECT_FALSE(EscapeCommFunction(m_hPort, CLRDTR));
  // The close drops the lines without telling the peer.
  CloseHandle(m_hPort);
  m_hPort = INVALID_HANDLE_VALUE;
  EXPECT_FALSE(m_peer->Dtr());
  EXPECT_EQ(heard, (std::vector<bool>{false, true}));
  // The handler refers to the local vector, so it is taken off before that vector goes out of
  // scope.
  m_peer->SetDtrHandler(nullptr);
}

// Under handshake control the lines belong to the driver, so setting is refused as well as
// clearing, even when the line already has the state asked for.
TEST_F(ControlTest, HandshakeLinesCannotBeDrivenByHand) {
  DCB dcb;
  ASSERT_TRUE(GetCommState(m_hPort, &dcb));
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  ASSERT_TRUE(SetCommState(m_hPort, &dcb));
  for (DWORD function : {SETDTR, CLRDTR, SETRTS, CLRRTS}) {
    SCOPED_TRACE(function);
    EXPECT_FALSE(EscapeCommFunction(m_hPort, function));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // Still up after a refused CLRDTR: the failed calls had no side effect.
  EXPECT_TRUE(m_peer->Dtr());
}

TEST_F(ControlTest, TimeoutsAreRecordedAndReadBack) {
  // In field order: read interval, read multiplier, read constant, write multiplier, write
  // constant. MAXDWORD in the first two is accepted as long as the read constant is below
  // MAXDWORD, here 5000.
  COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 5000, 2, 500};
  ASSERT_TRUE(SetCommTimeouts(m_hPort, &timeouts));
  COMMTIMEOUTS back{};
  ASSERT_TRUE(GetCommTimeouts(m_hPort, &back));
  // A byte comparison works because the structure is five DWORDs with no padding between them.
  EXPECT_EQ(std::memcmp(&back, &timeouts, sizeof back), 0);
  EXPECT_EQ(m_peer->Timeouts().ReadTotalTimeoutConstant, 5000u);
  // All three read fields at MAXDWORD is the combination that is refused. The 5000 read back
  // afterwards shows the former time-outs stayed in force.
  COMMTIMEOUTS never{MAXDWORD, MAXDWORD, MAXDWORD, 0, 0};
  EXPECT_FALSE(SetCommTimeouts(m_hPort, &never));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(GetCommTimeouts(m_hPort, &back));
  EXPECT_EQ(back.ReadTotalTimeoutConstant, 5000u);
}

TEST_F(ControlTest, QueuesAndStatus) {
  ASSERT_TRUE(SetupComm(m_hPort, 2048, 1024));
  COMMPROP prop{};
  ASSERT_TRUE(GetCommProperties(m_hPort, &prop));
  EXPECT_EQ(prop.wPacketLength, sizeof(COMMPROP));
  EXPECT_EQ(prop.dwCurrentRxQueue, 2048u);
  EXPECT_EQ(prop.dwCurrentTxQueue, 1024u);
  EXPECT_NE(prop.dwProvCapabilities & PCF_INTTIMEOUTS, 0u);

  m_peer->Write("\r\nOK\r\n");
  Send("ATE0\r");
  // Starts at a value other than 0, so the check below proves the call wrote it.
  DWORD errors = 7;
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(m_hPort, &errors, &stat));
  EXPECT_EQ(errors, 0u);
  // Six bytes wait from the peer (CR LF, OK, CR LF) and five from the handset (ATE0 and CR).
  // Neither side has read yet, so both counts are whole.
  EXPECT_EQ(stat.cbInQue, 6u);
  EXPECT_EQ(stat.cbOutQue, 5u);
  EXPECT_EQ(stat.fCtsHold, 0u);
}

TEST_F(ControlTest, PurgeClearsTheQueuesAsked) {
  m_peer->Write("stale reply");
  Send("stale command");
  // Only the receive side is purged first. The 13 bytes of "stale command" must still be queued
  // for sending.
  ASSERT_TRUE(PurgeComm(m_hPort, PURGE_RXCLEAR));
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(m_hPort, nullptr, &stat));
  EXPECT_EQ(stat.cbInQue, 0u);
  EXPECT_EQ(stat.cbOutQue, 13u);
  ASSERT_TRUE(PurgeComm(m_hPort, PURGE_TXABORT | PURGE_TXCLEAR));
  ASSERT_TRUE(ClearCommError(m_hPort, nullptr, &stat));
  EXPECT_EQ(stat.cbOutQue, 0u);
  EXPECT_EQ(m_peer->TakeWritten(), "");
  // A MAXDWORD interval with zero totals makes a read return at once with whatever is queued, so
  // an empty queue gives an empty result instead of a hang.
  SetTimeouts(MAXDWORD, 0, 0);
  EXPECT_EQ(ReadNow(64).bytes, "");
  // A purge drops what was there before, not what comes after.
  m_peer->Write("fresh");
  EXPECT_EQ(ReadNow(64).bytes, "fresh");
  // The purge flags are the bits 1, 2, 4 and 8, so 0x10 lies outside them and the call is refused.
  EXPECT_FALSE(PurgeComm(m_hPort, 0x10));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ControlTest, ReceiveAbortEndsABlockedReadWithWhatItHas) {
  // Zero time-outs mean no time limit: a read for 64 bytes that finds four would wait for the
  // other 60 until something ends it.
  SetTimeouts(0, 0, 0);
  m_peer->Write("\r\nOK");
  ReadResult result;
  Async reader([&] { result = ReadNow(64); });
  ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));  // it blocks only after taking what is there
  // Clearing the queue as well does not lose the four bytes, since the read has already moved them
  // to its own buffer.
  ASSERT_TRUE(PurgeComm(m_hPort, PURGE_RXABORT | PURGE_RXCLEAR));
  // The result is written on the reader's thread, so it may be looked at only after the join.
  reader.Join();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.bytes, "\r\nOK");
}

TEST_F(ControlTest, ImmediateCharacterGoesAheadOfQueuedBytes) {
  Send("abc");
  ASSERT_TRUE(TransmitCommChar(m_hPort, '!'));
  EXPECT_EQ(m_peer->TakeWritten(), "!abc");
}

TEST_F(ControlTest, OneHandleHoldsTheDataAndOthersMayWatch) {
  // The fixture's handle already holds the port's access, and OpenHandle then refuses any further
  // read or write access, even read alone.
  EXPECT_EQ(OpenPort(GENERIC_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Access 0 skips the accessHeld check. Such a handle may query the port but not move data.
  HANDLE watcher = OpenPort(0);
  ASSERT_NE(watcher, INVALID_HANDLE_VALUE);
  DCB dcb;
  EXPECT_TRUE(GetCommState(watcher, &dcb));
  char byte;
  DWORD count;
  EXPECT_FALSE(ReadFile(watcher, &byte, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(WriteFile(watcher, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The watcher closing leaves the lines alone.
  CloseHandle(watcher);
  EXPECT_TRUE(m_peer->Dtr());
  CloseHandle(m_hPort);
  // Closing the first handle gave the access up, so a new handle may claim it.
  m_hPort = OpenPort(GENERIC_WRITE);
  EXPECT_NE(m_hPort, INVALID_HANDLE_VALUE);
}

TEST_F(ControlTest, PortNamesFollowTheDeviceTable) {
  EXPECT_EQ(host::serial::CreatePort(u"com3"), nullptr);  // the same name, taken
  EXPECT_EQ(host::serial::CreatePort(u"\\COM4"), nullptr);  // not a device name
  auto port = host::serial::CreatePort(u"com5");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->Name(), u"COM5:");
  HANDLE h = CreateFileW(u"COM5:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The name is made canonical before the lookup, so the missing colon does not matter. The second
  // call finds no entry and returns false, while the peer object stays usable and reports the
  // removal.
  EXPECT_TRUE(host::serial::RemovePort(u"COM5"));
  EXPECT_FALSE(host::serial::RemovePort(u"COM5"));
  EXPECT_TRUE(port->Removed());
}

// An event is a valid kernel handle but no device, and INVALID_HANDLE_VALUE is no handle at all.
// Both give the same error.
TEST_F(ControlTest, CommCallsOnHandlesThatAreNoPort) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DCB dcb;
  EXPECT_FALSE(GetCommState(event, &dcb));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetCommMask(event, EV_RXCHAR));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(event);
  EXPECT_FALSE(PurgeComm(INVALID_HANDLE_VALUE, PURGE_RXCLEAR));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A stream device that acts as a serial port: it sees the I/O controls.
class CControlRecorder : public host::KIoObject {
 public:
  CControlRecorder() : KIoObject(host::KType::Device) {}
  // Notes every call in order and accepts them all. Only the wait gets an answer; other output
  // buffers are left untouched.
  BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    m_codes.push_back(code);
    m_inSizes.push_back(inSize);
    m_outSizes.push_back(outSize);
    if (code == IOCTL_SERIAL_SET_WAIT_MASK) std::memcpy(&m_mask, in, sizeof m_mask);
    if (code == IOCTL_SERIAL_WAIT_ON_MASK) {
      const DWORD events = EV_RXCHAR;
      std::memcpy(out, &events, sizeof events);
      *returned = sizeof events;
    }
    return TRUE;
  }
  // Parallel lists: the same index in each describes the same call.
  std::vector<DWORD> m_codes, m_inSizes, m_outSizes;
  DWORD m_mask = 0;
};

TEST_F(ControlTest, CommCallsReachStreamDevicesAsIoControls) {
  auto device = std::make_shared<CControlRecorder>();
  // Each open returns this one object, and the test's own pointer keeps it alive for the checks
  // after CloseHandle. The factory refers to a local, so the name is unregistered before the test
  // ends.
  ASSERT_TRUE(host::devices::Register(u"VKT1:", [&](DWORD, DWORD) -> std::shared_ptr<host::KIoObject> {
    return device;
  }));
  HANDLE h = CreateFileW(u"VKT1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb{};
  COMMTIMEOUTS timeouts{};
  DWORD events = 0;
  EXPECT_TRUE(SetCommMask(h, EV_RXCHAR));
  EXPECT_TRUE(WaitCommEvent(h, &events, nullptr));
  EXPECT_TRUE(GetCommState(h, &dcb));
  EXPECT_TRUE(SetCommTimeouts(h, &timeouts));
  EXPECT_TRUE(PurgeComm(h, PURGE_RXCLEAR));
  EXPECT_TRUE(EscapeCommFunction(h, CLRDTR));
  CloseHandle(h);
  host::devices::Unregister(u"VKT1:");

  EXPECT_EQ(device->m_mask, EV_RXCHAR);
  EXPECT_EQ(events, EV_RXCHAR);
  const std::vector<DWORD> codes = {IOCTL_SERIAL_SET_WAIT_MASK, IOCTL_SERIAL_WAIT_ON_MASK,
                                    IOCTL_SERIAL_GET_DCB,       IOCTL_SERIAL_SET_TIMEOUTS,
                                    IOCTL_SERIAL_PURGE,         IOCTL_SERIAL_CLR_DTR};
  EXPECT_EQ(device->m_codes, codes);
  // One entry per call: a DWORD mask, nothing for the wait and the DCB read, five DWORDs of
  // time-outs, a DWORD of purge flags, and nothing for CLRDTR, whose code says it all.
  EXPECT_EQ(device->m_inSizes, (std::vector<DWORD>{4, 0, 0, 20, 4, 0}));
  // Only two calls return data: the wait its 4-byte event mask, and GetCommState a 28-byte DCB.
  EXPECT_EQ(device->m_outSizes, (std::vector<DWORD>{0, 4, 28, 0, 0, 0}));
}

TEST_F(ControlTest, PeerReadsWaitOnTheHostClock) {
  host::testing::ManualClock clock;
  std::optional<std::string> line;
  {
    Async peer([&] { line = m_peer->ReadUntil("\r", 1000); });
    ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
    Send("AT");
    ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
    // "AT" holds no terminator, so the peer's read must go on waiting.
    EXPECT_FALSE(peer.Done());
    // Completes the first line and brings a whole second one. ReadUntil stops after the first CR,
    // and the rest stays queued for the next read.
    Send("\rAT+CSQ\r");
  }
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, "AT\r");
  EXPECT_EQ(m_peer->ReadUntil("\r", 0), "AT+CSQ\r");
  {
    Async peer([&] { line = m_peer->ReadUntil("\r", 1000); });
    ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
    Send("ATH");
    // Reaches the 1000 ms limit through the manual clock, with no CR sent.
    host::clock::Advance(1000);
  }
  EXPECT_FALSE(line.has_value());
  // A read that times out gives no line but consumes nothing: the partial bytes can still be
  // taken.
  EXPECT_EQ(m_peer->TakeWritten(), "ATH");
}

}  // namespace
}  // namespace serialtest
