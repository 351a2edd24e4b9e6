// ReadFile on a port under each COMMTIMEOUTS mode, against a scripted peer
// that answers "AT\r" with "\r\nOK\r\n". Time-outs run on the manual clock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// Moves the clock on the reader's next read of it, from the test's thread,
// while the reader stands between reading the clock and starting its wait.
struct ClockMoveOnRead {
  std::atomic<std::thread::id> reader{};
  std::atomic<bool> armed{false};
  uint64_t by = 0;
  std::mutex lock;
  std::condition_variable changed;
  bool read = false;  // the reader has read the clock and waits for the move
};
ClockMoveOnRead g_move;

void MoveClockOnRead() {
  if (!g_move.armed.load() || std::this_thread::get_id() != g_move.reader.load()) return;
  if (g_move.armed.exchange(false) == false) return;
  const uint64_t moved = host::clock::NowMs() + g_move.by;  // disarmed: no second move
  {
    std::lock_guard<std::mutex> guard(g_move.lock);
    g_move.read = true;
    g_move.changed.notify_all();
  }
  // The test's Advance moves the clock before it wakes the waiters, which needs
  // the kernel lock this thread may hold: wait for the new time, not for the wake.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (host::clock::NowMs() < moved && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
}

struct MovedClockCase {
  const char* name;
  COMMTIMEOUTS timeouts;
  const char* wake;  // bytes whose arrival makes the reader read the clock again (none: its start)
  uint64_t move;     // how far the clock moves between the reader's two reads
  uint64_t end;      // the read's absolute end, from its start
  const char* bytes; // what the read returns
};

constexpr MovedClockCase kMovedClockCases[] = {
    {"interval after the first byte", {20, 0, 0, 0, 0}, "\r\nOK", 19, 20, "\r\nOK"},
    {"total after a byte", {0, 0, 200, 0, 0}, "\r\nOK", 19, 200, "\r\nOK"},
    {"interval bounded by the total", {150, 0, 100, 0, 0}, "\r\nOK", 60, 100, "\r\nOK"},
    {"first byte within the constant", {MAXDWORD, MAXDWORD, 200, 0, 0}, nullptr, 19, 200, ""},
};

TEST_F(TimeoutsTest, ReadEndsAtItsEndWhenTheClockMovesBetweenTwoReadsOfIt) {
  ManualClock clock;
  struct HookScope {
    HookScope() { host::testing::SetClockReadHook(MoveClockOnRead); }
    ~HookScope() { host::testing::SetClockReadHook(nullptr); }
  } hook;
  for (const auto& c : kMovedClockCases) {
    SCOPED_TRACE(c.name);
    COMMTIMEOUTS timeouts = c.timeouts;
    ASSERT_TRUE(SetCommTimeouts(m_hPort, &timeouts));
    g_move.read = false;
    g_move.by = c.move;
    g_move.reader = std::thread::id{};
    const uint64_t start = host::clock::NowMs();
    ReadResult result;
    // With no bytes to wake it, the move lands on the reader's first read of the clock.
    g_move.armed = c.wake == nullptr;
    Async reader([&] {
      g_move.reader = std::this_thread::get_id();
      result = ReadNow(64);
    });
    if (c.wake != nullptr) {
      ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
      g_move.armed = true;
      m_peer->Write(c.wake);
    }
    {
      std::unique_lock<std::mutex> lock(g_move.lock);
      ASSERT_TRUE(g_move.changed.wait_for(lock, std::chrono::seconds(20), [] { return g_move.read; }));
    }
    host::clock::Advance(c.move);
    ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
    EXPECT_EQ(host::clock::NextDeadline(), start + c.end) << "the read waits past its end";
    host::clock::Advance(start + c.end - host::clock::NowMs());
    EXPECT_TRUE(reader.Join()) << "the read did not end at its end";
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.bytes, c.bytes);
  }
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
