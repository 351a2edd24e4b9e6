// The module's event thread on a manual clock: an event posted for later is
// run once the clock reaches its due time, however the clock moved while the
// thread read it to go to sleep, and the module is idle again after it.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/clock.h"
#include "host/orloapi.h"
#include "host/registry.h"
#include "host/testing.h"
#include "windows.h"

namespace orlo = host::orloapi;

extern "C" ULONG QCWWANConnect();
extern "C" ULONG OMADMStartSession(ULONG type);
extern "C" ULONG DialCall(tDialReqParam* pRequest, BYTE* pCallId, alphaIDInfo* pAlphaId, BYTE* pReserved,
                          ccSUPSType* pSupsType);

namespace {

// Moves the clock at the event thread's n-th read of it from the moment it is
// armed: the reading thread waits in the hook until the test has moved the
// clock, as a thread that was kept off its processor between two reads.
struct MoveOnRead {
  std::atomic<DWORD> testThread{0};
  std::array<std::atomic<DWORD>, 8> readers{};  // the other threads that read the clock, while recording
  std::atomic<bool> recording{false};
  std::atomic<DWORD> reader{0};  // the event thread
  std::atomic<int> readsLeft{0};  // armed while above 0: the read that makes it 0 waits
  uint64_t by = 0;
  std::mutex lock;
  std::condition_variable changed;
  bool read = false;  // the reader has read the clock and waits for the move
};
MoveOnRead g_move;

void OnClockRead() {
  const DWORD self = GetCurrentThreadId();
  if (self == g_move.testThread.load()) return;
  if (g_move.recording.load()) {
    for (auto& reader : g_move.readers) {
      DWORD seen = reader.load();
      if (seen == self) break;
      if (seen == 0 && reader.compare_exchange_strong(seen, self)) break;
    }
    return;
  }
  if (self != g_move.reader.load() || g_move.readsLeft.load() <= 0) return;
  if (g_move.readsLeft.fetch_sub(1) != 1) return;
  // Disarmed: the reads below move nothing.
  const uint64_t moved = host::clock::NowMs() + g_move.by;
  {
    std::lock_guard guard(g_move.lock);
    g_move.read = true;
    g_move.changed.notify_all();
  }
  // The test's Advance moves the clock before it wakes the timed waiters,
  // which needs the kernel lock this thread may hold: wait for the new time.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (host::clock::NowMs() < moved && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
}

class ModuleEventThread : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    g_move.testThread = GetCurrentThreadId();
  }
  void TearDown() override {
    host::testing::SetClockReadHook(nullptr);
    orlo::WaitIdle();
    orlo::Reset();
  }
};

// The event thread sleeps until a dialled call's answer, an hour away. A
// session's one step (its end) is then posted for a second after its start:
// the thread wakes, reads the clock and goes to sleep until the step is due.
// The clock moves by 400 ms at its first or its second read of it, then on
// to the step's due time: the step is played and WaitIdle returns.
TEST_F(ModuleEventThread, ADelayedEventRunsAtItsDueTimeWhenTheClockMovesAsTheThreadReadsIt) {
  constexpr DWORD kDelayMs = 1000;
  constexpr DWORD kAnswerMs = 3600000;
  constexpr uint64_t kMoveMs = 400;
  host::testing::ManualClock clock;

  // Which thread is the event thread: the one that reads the clock as it runs
  // an event, and that the module names as one of its own.
  host::testing::SetClockReadHook(OnClockRead);
  g_move.recording = true;
  orlo::RaiseSignalStrength(-70, orlo::kRadioCdma1x);
  orlo::WaitIdle();
  g_move.recording = false;
  for (auto& reader : g_move.readers) {
    if (reader.load() != 0 && orlo::IsCallbackThread(reader.load())) g_move.reader = reader.load();
    reader = 0;
  }
  ASSERT_NE(g_move.reader.load(), 0u) << "the event thread did not read the clock";

  for (const int read : {1, 2}) {
    SCOPED_TRACE("the clock moved at the event thread's read " + std::to_string(read) + " after the post");
    orlo::Reset();
    ASSERT_EQ(QCWWANConnect(), 0u);
    orlo::SetOmadmSteps({orlo::OmadmStep{orlo::kOmadmComplete, 0, kDelayMs}});
    orlo::SetAnswerDelay(kAnswerMs);
    tDialReqParam dial{};
    std::strcpy(dial.callNumber, "5551234");
    BYTE callId = 0;
    const uint64_t dialled = host::clock::NowMs();
    ASSERT_EQ(DialCall(&dial, &callId, nullptr, nullptr, nullptr), 0u);
    // Its reads of the clock are over once it waits for the answer's time.
    ASSERT_TRUE(host::clock::WaitForDeadline(dialled + kAnswerMs)) << "the event thread does not wait for the answer";
    {
      std::lock_guard guard(g_move.lock);
      g_move.read = false;
    }
    g_move.by = kMoveMs;
    g_move.readsLeft = read;
    const uint64_t due = host::clock::NowMs() + kDelayMs;
    ASSERT_EQ(OMADMStartSession(orlo::kOmadmClientConfig), 0u);
    {
      std::unique_lock guard(g_move.lock);
      ASSERT_TRUE(g_move.changed.wait_for(guard, std::chrono::seconds(20), [] { return g_move.read; }))
          << "the event thread did not read the clock";
    }
    host::clock::Advance(kMoveMs);
    host::clock::Advance(due - host::clock::NowMs());

    // WaitIdle on a thread of its own, bounded in real time as a guard.
    std::mutex lock;
    std::condition_variable changed;
    bool idle = false;
    std::thread waiter([&] {
      orlo::WaitIdle();
      std::lock_guard guard(lock);
      idle = true;
      changed.notify_all();
    });
    bool returned = false;
    {
      std::unique_lock guard(lock);
      returned = changed.wait_for(guard, std::chrono::seconds(20), [&] { return idle; });
    }
    EXPECT_TRUE(returned) << "the step due is not run: the event thread sleeps past its due time";
    // Past what it may sleep to (its time-out counted from a later read), so
    // that the test can end.
    if (!returned) host::clock::Advance(kDelayMs);
    waiter.join();
    EXPECT_EQ(orlo::Omadm().state, orlo::kOmadmComplete) << "the step was not played";
    EXPECT_FALSE(orlo::Omadm().running) << "the session is still under way";
  }
}

}  // namespace
