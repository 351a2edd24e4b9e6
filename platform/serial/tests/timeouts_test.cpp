// ReadFile on a port under each COMMTIMEOUTS mode, against a scripted peer
// that answers "AT\r" with "\r\nOK\r\n". Time-outs run on the manual clock.
#include "serial_test_util.h"

namespace serialtest {
namespace {

using host::testing::ManualClock;

constexpr char kReply[] = "\r\nOK\r\n";

class TimeoutsTest : public SerialTest {
 protected:
  // The peer answers every complete command line as a modem would.
  void AnswerCommands() {
    m_peer->SetWriteHandler([this](std::string_view bytes) {
      m_line.append(bytes);
      for (size_t end; (end = m_line.find('\r')) != std::string::npos; m_line.erase(0, end + 1)) {
        m_commands.push_back(m_line.substr(0, end));
        m_peer->Write(m_line.compare(0, end, "AT") == 0 && end == 2 ? kReply : "\r\nERROR\r\n");
      }
    });
  }

  std::string m_line;
  std::vector<std::string> m_commands;
};

struct ModeCase {
  const char* name;
  COMMTIMEOUTS timeouts;
  DWORD readSize;
};

// With the answer already there, every mode returns it without waiting.
constexpr ModeCase kModes[] = {
    {"return at once", {MAXDWORD, 0, 0, 0, 0}, 64},
    {"wait for the first byte", {MAXDWORD, MAXDWORD, 5000, 2, 500}, 64},
    {"no time-outs, exact size", {0, 0, 0, 0, 0}, 6},
    {"total time-out, exact size", {0, 10, 100, 0, 0}, 6},
    {"interval time-out, exact size", {20, 0, 0, 0, 0}, 6},
    {"interval and total, exact size", {50, 5, 200, 0, 0}, 6},
};

TEST_F(TimeoutsTest, ScriptedPeerAnswersUnderEveryMode) {
  ManualClock clock;
  AnswerCommands();
  for (const auto& mode : kModes) {
    SCOPED_TRACE(mode.name);
    COMMTIMEOUTS timeouts = mode.timeouts;
    ASSERT_TRUE(SetCommTimeouts(m_hPort, &timeouts));
    Send("AT\r");
    const ReadResult result = ReadNow(mode.readSize);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.bytes, kReply);
    EXPECT_EQ(m_peer->BlockedCalls(), 0u);
  }
  EXPECT_EQ(m_commands.size(), std::size(kModes));
  Send("ATZ\r");
  SetTimeouts(MAXDWORD, 0, 0);
  EXPECT_EQ(ReadNow(64).bytes, "\r\nERROR\r\n");
}

TEST_F(TimeoutsTest, ReturnAtOnceGivesWhatHasArrivedEvenNothing) {
  ManualClock clock;
  SetTimeouts(MAXDWORD, 0, 0);
  ReadResult result = ReadNow(64);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.bytes, "");
  m_peer->Write("\r\nO");
  EXPECT_EQ(ReadNow(64).bytes, "\r\nO");
  m_peer->Write("K\r\n");
  EXPECT_EQ(ReadNow(2).bytes, "K\r");
  EXPECT_EQ(ReadNow(2).bytes, "\n");
}

TEST_F(TimeoutsTest, FirstByteModeReturnsWhenTheAnswerComes) {
  ManualClock clock;
  SetTimeouts(MAXDWORD, MAXDWORD, 5000);
  Send("AT\r");
  ReadResult result;
  Async reader([&] { result = ReadNow(64); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  EXPECT_EQ(m_peer->TakeWritten(), "AT\r");
  EXPECT_FALSE(reader.Done());
  m_peer->Write(kReply);  // no time passes: the first bytes end the read
  reader.Join();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.bytes, kReply);
}

TEST_F(TimeoutsTest, FirstByteModeTimesOutWithNothing) {
  ManualClock clock;
  SetTimeouts(MAXDWORD, MAXDWORD, 5000);
  ReadResult result;
  Async reader([&] { result = ReadNow(64); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  host::clock::Advance(4999);
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  EXPECT_FALSE(reader.Done());
  host::clock::Advance(1);
  reader.Join();
  EXPECT_TRUE(result.ok);  // a time-out is a success with no bytes
  EXPECT_EQ(result.bytes, "");
}

TEST_F(TimeoutsTest, NoTimeoutsWaitUntilTheBufferIsFull) {
  ManualClock clock;
  SetTimeouts(0, 0, 0);
  ReadResult result;
  Async reader([&] { result = ReadNow(6); });
  ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
  EXPECT_EQ(host::clock::TimedWaiters(), 0u);  // no timer runs
  m_peer->Write("\r\nOK");
  ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
  EXPECT_FALSE(reader.Done());
  m_peer->Write("\r\nextra");
  reader.Join();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.bytes, kReply);
  SetTimeouts(MAXDWORD, 0, 0);
  EXPECT_EQ(ReadNow(64).bytes, "extra");
}

TEST_F(TimeoutsTest, TotalTimeoutIsMultiplierTimesSizePlusConstant) {
  ManualClock clock;
  SetTimeouts(0, 10, 100);  // 64 bytes asked: 740 ms
  AnswerCommands();
  Send("AT\r");
  ReadResult result;
  Async reader([&] { result = ReadNow(64); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  host::clock::Advance(739);
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  EXPECT_FALSE(reader.Done());
  host::clock::Advance(1);
  reader.Join();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.bytes, kReply);
}

TEST_F(TimeoutsTest, IntervalRunsBetweenBytesOnceTheFirstHasCome) {
  ManualClock clock;
  SetTimeouts(20, 0, 0);
  ReadResult result;
  Async reader([&] { result = ReadNow(64); });
  // Before the first byte there is no time-out at all.
  ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
  EXPECT_EQ(host::clock::TimedWaiters(), 0u);
  m_peer->Write("\r\nOK");
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  host::clock::Advance(10);
  m_peer->Write("\r\n");  // restarts the interval
  host::clock::Advance(19);
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  EXPECT_FALSE(reader.Done());
  host::clock::Advance(1);
  reader.Join();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.bytes, kReply);
}

TEST_F(TimeoutsTest, TotalTimeoutBoundsAReadThatGetsNothing) {
  ManualClock clock;
  SetTimeouts(50, 0, 200);
  ReadResult result;
  Async reader([&] { result = ReadNow(64); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  host::clock::Advance(199);
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  EXPECT_FALSE(reader.Done());
  host::clock::Advance(1);
  reader.Join();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.bytes, "");
}

TEST_F(TimeoutsTest, IntervalEndsAReadBeforeTheTotal) {
  ManualClock clock;
  SetTimeouts(50, 0, 200);
  m_peer->Write(kReply);
  ReadResult result;
  Async reader([&] { result = ReadNow(64); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  host::clock::Advance(50);
  reader.Join();
  EXPECT_EQ(result.bytes, kReply);
}

TEST_F(TimeoutsTest, ZeroByteReadReturnsAtOnce) {
  SetTimeouts(0, 0, 0);
  ReadResult result = ReadNow(0);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.bytes, "");
}

}  // namespace
}  // namespace serialtest
