// Helpers of the driver's tests: the hand-run clock driven while a driver call
// waits on it, captured debug lines, and a fixture with the simulated module on
// the bus held by the stack's test client, so that a test sets gModem up the
// way an attach would and calls the driver's transport directly.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/clock.h"
#include "host/debug.h"
#include "host/registry.h"
#include "host/testing.h"
#include "host/usb.h"
#include "host/usbmodule.h"
#include "serial.h"
#include "transport.h"
#include "usbmodem.h"

namespace usbmodem_test {

// Runs `work` on a thread of its own and, each time a thread waits on the
// manual clock, lets the host stack's due completions run and then moves the
// clock to the earliest deadline, until `work`
// returns. Before each move, `beforeMove` (when given) gets the milliseconds
// moved so far plus this move; it may act for the waiting thread instead (set
// an event) and return true, and then the clock is not moved. Returns what
// `work` returned.
template <typename F>
auto DriveClock(F work, std::function<bool(uint64_t)> beforeMove = {}) {
  using R = decltype(work());
  std::atomic<bool> done{false};
  R result{};
  std::thread worker([&] {
    result = work();
    done = true;
  });
  uint64_t moved = 0;
  while (!done) {
    if (!host::clock::WaitForTimedWaiters(1, 5) || done) continue;
    host::usb::WaitCompletions();  // what has completed reaches its waiter first
    const uint64_t deadline = host::clock::NextDeadline();
    const uint64_t now = host::clock::NowMs();
    if (deadline == UINT64_MAX) continue;
    const uint64_t step = deadline > now ? deadline - now : 0;
    if (beforeMove && beforeMove(moved + step)) {
      host::clock::WaitForDeadlineGone(deadline);
      continue;
    }
    host::clock::Advance(step);
    moved += step;
    host::clock::WaitForDeadlineGone(deadline);
  }
  worker.join();
  return result;
}

// Runs `work` on a thread of its own and moves the hand-run clock over the
// short waits (at most a second: settling sleeps, polls, a read's 50 ms) while
// it runs; the longer guards (a transfer's 10 s, a transaction's time-out) are
// left alone, for what they guard is answered in real time. While `hold`
// (when given) says so, the clock stands still: a thread has work to do that
// waits on nothing, and the clock must not run out another's wait under it.
template <typename F>
auto DriveShortWaits(F work, const std::function<bool()>& hold = {}) {
  using R = decltype(work());
  std::atomic<bool> done{false};
  R result{};
  std::thread worker([&] {
    result = work();
    done = true;
  });
  while (!done) {
    if (!host::clock::WaitForTimedWaiters(1, 5) || done || (hold && hold())) continue;
    host::usb::WaitCompletions();
    const uint64_t deadline = host::clock::NextDeadline(), now = host::clock::NowMs();
    if (deadline == UINT64_MAX || deadline > now + 1000) {
      std::this_thread::yield();
      continue;
    }
    host::clock::Advance(deadline > now ? deadline - now : 0);
    host::clock::WaitForDeadlineGone(deadline);
  }
  worker.join();
  return result;
}

// Waits (in real time, at most realMs: a guard far past any machine) until
// another thread has brought the condition about; for progress of the
// driver's threads that no clock wait marks. False when it did not come.
bool WaitUntil(const std::function<bool()>& condition, int realMs = 60000);

// Waits for a thread to end, moving the manual clock to the next deadline
// whenever a thread waits on it; closes the handle.
void JoinDrivingClock(HANDLE thread);

// The debug lines logged while the object lives (not those an earlier capture
// left untaken).
class Captured {
 public:
  Captured() {
    host::debug::StartCapture();
    host::debug::TakeCaptured();
  }
  ~Captured() { host::debug::StopCapture(); }
  // Lines so far (kept for later calls).
  const std::vector<std::string>& Lines();
  // Lines that contain `text`.
  size_t Count(const std::string& text);
  bool Has(const std::string& text) { return Count(text) > 0; }

 private:
  std::vector<std::string> m_lines;
};

// Holds the first thread that enters a wait naming every one of `named` (by
// default the module-gone event and the host-sleep pulse: the wait of a
// thread that holds back while the host sleeps) at the wait's entry, before it
// blocks, until the test lets it go on; a test forces an interleaving with it
// (a wake of the host between the thread's look at the sleep flag and its
// wait). Later waits pass. One object at a time.
class SleepingWaitHold {
 public:
  explicit SleepingWaitHold(std::vector<HANDLE> named = {gModem.hDeviceCloseEvent, gModem.hHostSleepPulseEvent});
  // Lets the held thread go on and returns once it has left the hold.
  ~SleepingWaitHold();
  SleepingWaitHold(const SleepingWaitHold&) = delete;
  SleepingWaitHold& operator=(const SleepingWaitHold&) = delete;

  // Waits (in real time, bounded) until a thread is held.
  bool WaitHeld();
  void Release();

 private:
  static void OnWait(DWORD count, const HANDLE* handles);

  const std::vector<HANDLE> m_named;
  // Under the holds' lock.
  bool m_held = false;    // a thread has been held
  bool m_inside = false;  // it is still in the hook
  bool m_released = false;
};

// The registry line of the test client's key for the simulated module.
std::string TestClientKey();

// The driver loaded (DllMain run) and the manual clock on; the simulated
// module attached to the test client; gModem holding the device, the table,
// the attach's own objects and one channel per interface with its pipes and
// events, as an attach leaves them before its threads start.
class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void LoadRegistry(const std::string& text);
  // The channel of an interface of the simulated module.
  USB_CHANNEL* Channel(BYTE interfaceNumber);
  // The setup packets the driver sent, as bytes, in order.
  std::vector<std::vector<uint8_t>> SetupPackets();

  host::testing::ManualClock m_clock;
  HMODULE m_module = nullptr;
  std::vector<USB_CHANNEL*> m_channels;
};

}  // namespace usbmodem_test
