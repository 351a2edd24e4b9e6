// Comm events, and calls that a close or the port's removal ends.
#include "serial_test_util.h"

namespace serialtest {
namespace {

// Checks how events travel from the peer to a waiting handset thread. A peer action goes through
// PortState::RaiseEvents, which adds it to the pending set of each handle whose mask includes it,
// and WaitCommEvent then reports that set. Most blocking tests share one order: start the call on
// an Async thread, wait until the port counts it as blocked, act from the test thread, join, then
// look at the result. Where the point is that nothing was raised, an EV_BREAK is added so the wait
// still returns.
class EventsTest : public SerialTest {
 protected:
  struct WaitResult {
    BOOL ok = FALSE;
    DWORD error = 0;
    // A value no wait reports, so a check for 0 proves that the call stored it.
    DWORD events = 0xDEAD;
  };
  // The last error belongs to the calling thread, so it is fetched here, on the thread that
  // waited, and not after the join.
  WaitResult WaitNow(HANDLE handle) {
    WaitResult result;
    result.ok = WaitCommEvent(handle, &result.events, nullptr);
    result.error = result.ok ? ERROR_SUCCESS : GetLastError();
    return result;
  }
};

TEST_F(EventsTest, WaitEndsWhenCharactersArrive) {
  ASSERT_TRUE(SetCommMask(m_hPort, EV_RXCHAR));
  WaitResult result;
  Async waiter([&] { result = WaitNow(m_hPort); });
  // Without this the bytes could arrive before the wait starts, and the test would no longer show
  // a blocked wait being woken.
  ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
  EXPECT_FALSE(waiter.Done());
  m_peer->Write("\r\nRING\r\n");
  waiter.Join();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.events, EV_RXCHAR);
}

TEST_F(EventsTest, CharactersWaitingAreReportedUntilRead) {
  // EV_BREAK is in the mask to give the last wait a way to end once the queue is empty.
  ASSERT_TRUE(SetCommMask(m_hPort, EV_RXCHAR | EV_BREAK));
  m_peer->Write("abc");
  WaitResult result = WaitNow(m_hPort);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.events, EV_RXCHAR);
  // Still there: reported again, so a reader that took only part never hangs.
  EXPECT_EQ(WaitNow(m_hPort).events, EV_RXCHAR);
  SetTimeouts(MAXDWORD, 0, 0);
  EXPECT_EQ(ReadNow(64).bytes, "abc");
  // Nothing left: the next wait blocks until something else happens.
  Async waiter([&] { result = WaitNow(m_hPort); });
  ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
  m_peer->RaiseEvents(EV_BREAK);
  waiter.Join();
  // Only the break: reading the last byte also took EV_RXCHAR away, although the port had reported
  // it twice before.
  EXPECT_EQ(result.events, EV_BREAK);
}

TEST_F(EventsTest, SetCommMaskFromAnotherThreadEndsTheWaitWithNoEvents) {
  ASSERT_TRUE(SetCommMask(m_hPort, EV_RXCHAR));
  WaitResult result;
  Async waiter([&] { result = WaitNow(m_hPort); });
  ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
  // The new mask still contains EV_RXCHAR, yet the wait ends: any SetCommMask call finishes it, as
  // a success with no events.
  ASSERT_TRUE(SetCommMask(m_hPort, EV_RXCHAR | EV_DSR));
  waiter.Join();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.events, 0u);
  DWORD mask = 0;
  ASSERT_TRUE(GetCommMask(m_hPort, &mask));
  EXPECT_EQ(mask, EV_RXCHAR | EV_DSR);
}

TEST_F(EventsTest, SetCommMaskForgetsEventsNotYetReported) {
  ASSERT_TRUE(SetCommMask(m_hPort, EV_BREAK | EV_ERR));
  m_peer->RaiseEvents(EV_BREAK);
  ASSERT_TRUE(SetCommMask(m_hPort, EV_BREAK | EV_ERR));
  m_peer->RaiseEvents(EV_ERR);
  // Setting the same mask again dropped the pending break. Had it been kept, the result would be
  // EV_BREAK and EV_ERR together.
  EXPECT_EQ(WaitNow(m_hPort).events, EV_ERR);
}

TEST_F(EventsTest, EmptyMaskCannotBeWaitedOn) {
  ASSERT_TRUE(SetCommMask(m_hPort, 0));
  // With no event to wait for, the call fails at once instead of blocking for good.
  WaitResult result = WaitNow(m_hPort);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(WaitCommEvent(m_hPort, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(EventsTest, LineChangesRaiseTheirEventsWithinTheMask) {
  struct Case {
    const char* name;
    DWORD mask;
    DWORD status;    // the peer's lines after the change (they start CTS | DSR)
    DWORD expected;  // besides EV_BREAK, which ends every wait here
  };
  const Case cases[] = {
      {"DSR drops", EV_DSR | EV_CTS, MS_CTS_ON, EV_DSR},
      {"CTS drops", EV_DSR | EV_CTS, MS_DSR_ON, EV_CTS},
      {"carrier rises", EV_RLSD, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON, EV_RLSD},
      {"ring rises", EV_RING, MS_CTS_ON | MS_DSR_ON | MS_RING_ON, EV_RING},
      {"change outside the mask", EV_RLSD, MS_CTS_ON, 0},
      {"no change", EV_CTS | EV_DSR | EV_RLSD | EV_RING, MS_CTS_ON | MS_DSR_ON, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the lines back before the mask is set. Events raised by this reset are then forgotten
    // by SetCommMask and cannot leak into the case.
    m_peer->SetModemStatus(MS_CTS_ON | MS_DSR_ON);
    ASSERT_TRUE(SetCommMask(m_hPort, c.mask | EV_BREAK));
    m_peer->SetModemStatus(c.status);
    m_peer->RaiseEvents(EV_BREAK);
    WaitResult result = WaitNow(m_hPort);
    EXPECT_TRUE(result.ok);
    // For "DSR drops" the lines go from CTS and DSR to CTS alone, giving EV_DSR plus the break.
    // With the change outside the mask only the break is left.
    EXPECT_EQ(result.events, c.expected | EV_BREAK);
    DWORD status = 0;
    ASSERT_TRUE(GetCommModemStatus(m_hPort, &status));
    // The line state is readable whatever the mask lets through.
    EXPECT_EQ(status, c.status);
  }
  // The ring line falling raises nothing.
  m_peer->SetModemStatus(MS_RING_ON);
  // Set after the ring line rose, so that only its fall can show up in the wait below.
  ASSERT_TRUE(SetCommMask(m_hPort, EV_RING | EV_BREAK));
  m_peer->SetModemStatus(0);
  m_peer->RaiseEvents(EV_BREAK);
  EXPECT_EQ(WaitNow(m_hPort).events, EV_BREAK);
}

TEST_F(EventsTest, EventCharacterRaisesRxFlag) {
  DCB dcb;
  ASSERT_TRUE(GetCommState(m_hPort, &dcb));
  dcb.EvtChar = 0x7E;
  ASSERT_TRUE(SetCommState(m_hPort, &dcb));
  ASSERT_TRUE(SetCommMask(m_hPort, EV_RXFLAG | EV_BREAK));
  m_peer->Write("CONNECT");
  m_peer->RaiseEvents(EV_BREAK);
  // "CONNECT" holds no 0x7E, and EV_RXCHAR is not in the mask, so the arrival itself goes
  // unreported.
  EXPECT_EQ(WaitNow(m_hPort).events, EV_BREAK);
  // The event character may stand anywhere in the delivered bytes, as Deliver searches the whole
  // block.
  m_peer->Write("\x7E\xFF");
  EXPECT_EQ(WaitNow(m_hPort).events, EV_RXFLAG);
}

TEST_F(EventsTest, TransmitEmptyWhenThePeerHasTakenEverything) {
  ASSERT_TRUE(SetCommMask(m_hPort, EV_TXEMPTY));
  Send("AT+CSQ\r");
  WaitResult result;
  Async waiter([&] { result = WaitNow(m_hPort); });
  ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
  char first[3];
  // Takes three of the seven bytes. Four stay queued, so the waiter must not wake until the rest
  // is taken.
  ASSERT_EQ(m_peer->Read(first, sizeof first, 0), 3u);
  EXPECT_FALSE(waiter.Done());
  EXPECT_EQ(m_peer->TakeWritten(), "CSQ\r");
  waiter.Join();
  EXPECT_EQ(result.events, EV_TXEMPTY);
}

TEST_F(EventsTest, ErrorsAreReportedOnceByClearCommError) {
  ASSERT_TRUE(SetCommMask(m_hPort, EV_ERR));
  m_peer->RaiseEvents(EV_ERR);
  EXPECT_EQ(WaitNow(m_hPort).events, EV_ERR);
  DWORD errors = 0;
  COMSTAT stat{};
  ASSERT_TRUE(ClearCommError(m_hPort, &errors, &stat));
  // Raising EV_ERR from the peer also records a framing error. The first ClearCommError hands it
  // over and resets it, so the second finds 0; that call also shows the status pointer may be
  // null.
  EXPECT_EQ(errors, CE_FRAME);
  ASSERT_TRUE(ClearCommError(m_hPort, &errors, nullptr));
  EXPECT_EQ(errors, 0u);
}

TEST_F(EventsTest, EveryHandleGetsTheEventsOfItsOwnMask) {
  // A handle without read or write access can still set a mask and wait.
  HANDLE status = OpenPort(0);
  ASSERT_NE(status, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetCommMask(m_hPort, EV_RXCHAR));
  ASSERT_TRUE(SetCommMask(status, EV_RLSD));
  WaitResult data, line;
  {
    Async dataWaiter([&] { data = WaitNow(m_hPort); });
    Async lineWaiter([&] { line = WaitNow(status); });
    // Both waits must be blocked first, so that the carrier change can be seen to end one and
    // leave the other.
    ASSERT_TRUE(m_peer->WaitForBlockedCalls(2));
    m_peer->SetModemStatus(MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
    lineWaiter.Join();
    EXPECT_FALSE(dataWaiter.Done());
    m_peer->Write("x");
  }
  EXPECT_EQ(line.events, EV_RLSD);
  EXPECT_EQ(data.events, EV_RXCHAR);
  CloseHandle(status);
}

TEST_F(EventsTest, ClosingFromAnotherThreadEndsAWait) {
  ASSERT_TRUE(SetCommMask(m_hPort, EV_RXCHAR));
  WaitResult result;
  Async waiter([&] { result = WaitNow(m_hPort); });
  ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
  ASSERT_TRUE(CloseHandle(m_hPort));
  m_hPort = INVALID_HANDLE_VALUE;
  waiter.Join();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The event mask is zeroed even though the wait failed.
  EXPECT_EQ(result.events, 0u);
  EXPECT_FALSE(m_peer->Dtr());
}

TEST_F(EventsTest, ClosingFromAnotherThreadEndsARead) {
  SetTimeouts(0, 0, 0);
  ReadResult result;
  Async reader([&] { result = ReadNow(16); });
  ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
  ASSERT_TRUE(CloseHandle(m_hPort));
  m_hPort = INVALID_HANDLE_VALUE;
  reader.Join();
  // The read had taken nothing when the handle closed, so it fails. The next test has the opposite
  // outcome.
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(m_peer->OpenHandles(), 0u);
}

TEST_F(EventsTest, ClosedReadKeepsWhatItHadRead) {
  SetTimeouts(0, 0, 0);
  ReadResult result;
  Async reader([&] { result = ReadNow(16); });
  ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
  // Two of the 16 bytes asked for, so the read takes them and goes on waiting.
  m_peer->Write("OK");
  ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
  ASSERT_TRUE(CloseHandle(m_hPort));
  m_hPort = INVALID_HANDLE_VALUE;
  reader.Join();
  // Bytes already taken from the queue are not lost: the close turns into a short but successful
  // read.
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.bytes, "OK");
}

TEST_F(EventsTest, RemovalEndsBlockedCallsAndEveryLaterOne) {
  // A second handle lets a wait and a read be blocked on the same port through different handles.
  HANDLE second = OpenPort(0);
  ASSERT_TRUE(SetCommMask(second, EV_RXCHAR));
  SetTimeouts(0, 0, 0);
  ReadResult read;
  WaitResult wait;
  {
    Async reader([&] { read = ReadNow(16); });
    Async waiter([&] { wait = WaitNow(second); });
    ASSERT_TRUE(m_peer->WaitForBlockedCalls(2));
    m_peer->Remove();
  }
  EXPECT_FALSE(read.ok);
  // Not ERROR_INVALID_HANDLE as after a close: the handles are still open, but the port behind
  // them is gone.
  EXPECT_EQ(read.error, static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_FALSE(wait.ok);
  EXPECT_EQ(wait.error, static_cast<DWORD>(ERROR_GEN_FAILURE));

  DWORD count = 0;
  EXPECT_FALSE(WriteFile(m_hPort, "AT\r", 3, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  DCB dcb;
  EXPECT_FALSE(GetCommState(m_hPort, &dcb));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(OpenPort(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
  // Handles outlive the port and must still close normally.
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(m_peer->Removed());
  // The name is free for a new port.
  auto again = host::serial::CreatePort(u"COM3:");
  EXPECT_NE(again, nullptr);
}

}  // namespace
}  // namespace serialtest
