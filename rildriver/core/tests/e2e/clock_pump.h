// The clock pump of the end-to-end tests: it moves the handset's clock by
// hand to the next deadline of the handset's timed waits (at most kStepMs at a
// time) whenever those waits have stayed as they are for a moment, that is
// once the threads that had something to do have done it. A thread waiting
// for room in a message queue (a line for the log) has something its reader
// must do first, in real time: the clock stands until it has its room. So it
// does while the USB stack delivers the module's coming or going to its
// driver: on a loaded machine that takes seconds of real time, which must not
// make the module late in handset time.
#pragma once

#include <host/clock.h>
#include <host/usb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace e2e {

// Moves the host clock by hand for as long as it lives; then the clock runs
// in real time again, or `scaleAfter` times as fast when that is given.
class ClockPump {
 public:
  static constexpr uint64_t kStepMs = 100;

  explicit ClockPump(double scaleAfter = 0) : m_scaleAfter(scaleAfter) {
    host::clock::SetManual();
    m_thread = std::thread([this] { Run(); });
  }
  ~ClockPump() {
    m_stop = true;
    m_thread.join();
    if (m_scaleAfter > 0) {
      host::clock::SetScaled(m_scaleAfter);
    } else {
      host::clock::SetReal();
    }
  }
  ClockPump(const ClockPump&) = delete;
  ClockPump& operator=(const ClockPump&) = delete;

  // Held, the pump moves the clock no more (once Hold returns, it is not
  // moving it): the test moves it by hand with host::clock::Advance.
  void Hold() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_held = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_held = false;
  }
  // While `hold` answers true the pump moves the clock only up to just short
  // of `limit`: the handset's own pauses before it pass, a time-out due at
  // `limit` or later does not, so that a step of the simulated module the
  // test waits for (its answer in real time) is not outrun by the handset's
  // clock. The pump asks before each move, under its lock. Empty: none.
  void HoldShortOf(uint64_t limit, std::function<bool()> hold) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_holdLimit = limit;
    m_holdWhile = std::move(hold);
    std::lock_guard<std::mutex> standing(m_standLock);
    ++m_holds;
    m_standingShort = false;
    m_standChanged.notify_all();
  }
  // Blocks, in real time and for at most `patience`, until the pump stands
  // short of the limit of the hold given last (HoldShortOf): it has moved the
  // clock as far as that hold lets it. false when that hold ends first (let go
  // or replaced) or the patience runs out. A step of the simulated module held
  // until then is late in the way a loaded machine makes it late.
  bool WaitStandingShort(std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(m_standLock);
    const uint64_t hold = m_holds;
    m_standChanged.wait_for(lock, patience, [&] { return m_standingShort || m_holds != hold; });
    return m_standingShort && m_holds == hold;
  }
  // Whether the pump stands, before its next move, until the threads waiting
  // for room in a message queue have their room.
  bool WaitsForRoom() const { return m_waitsForRoom; }
  // Whether the pump stands, before its next move, until the USB stack has
  // delivered a plug or a removal.
  bool WaitsForUsb() const { return m_waitsForUsb; }

  // Runs `work` on the real clock, the pump still meanwhile; the clock is
  // moved by hand again once it returns.
  template <typename Work>
  void OnRealClock(Work work) {
    std::lock_guard<std::mutex> lock(m_lock);
    host::clock::SetReal();
    work();
    host::clock::SetManual();
    ++m_realRuns;  // a deadline the pump read before is stale
  }

 private:
  // The timed waits have settled: for a few short probes the earliest of
  // them stays, and neither it nor their number changes.
  static bool Settled(uint64_t* next) {
    const size_t waiters = host::clock::TimedWaiters();
    *next = host::clock::NextDeadline();
    if (*next == UINT64_MAX) {
      host::clock::WaitForTimedWaiters(1, kProbeMs);
      return false;
    }
    for (int i = 0; i < kProbes; ++i) {
      if (host::clock::WaitForDeadlineGone(*next, kProbeMs)) return false;
      if (host::clock::TimedWaiters() != waiters || host::clock::NextDeadline() != *next) return false;
    }
    return true;
  }
  void Run() {
    while (!m_stop) {
      uint64_t next = 0;
      const uint64_t realRuns = m_realRuns;
      if (!Settled(&next)) continue;
      // A move would end those waits for a reader the machine gave no time (the
      // log's writer: its senders drop their lines). The bound is only a guard
      // against a reader that hangs.
      if (host::clock::RoomWaiters() != 0) {
        m_waitsForRoom = true;
        const bool had = host::clock::WaitForNoRoomWaiters(kRoomPatienceMs);
        m_waitsForRoom = false;
        if (had) continue;
      }
      // Likewise for the hub thread of the USB stack while it delivers a plug
      // or a removal at work (not in a pause of its own).
      if (host::usb::Delivering()) {
        m_waitsForUsb = true;
        const bool delivered = WaitForUsbDelivered(kUsbPatienceMs);
        m_waitsForUsb = false;
        if (delivered) continue;
      }
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_held || m_realRuns != realRuns) continue;
      const uint64_t now = host::clock::NowMs();
      if (next <= now) continue;  // its waiter is leaving
      uint64_t to = std::min(next, now + kStepMs);
      if (m_holdWhile && m_holdWhile()) {
        if (now + 1 >= m_holdLimit) {
          StandShort();
          continue;
        }
        to = std::min(to, m_holdLimit - 1);
      }
      host::clock::Advance(to - now);
    }
  }

  // Polls: the hub thread tells no one when it starts a pause of its own.
  static bool WaitForUsbDelivered(uint32_t patienceMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (host::usb::Delivering()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(kProbeMs));
    }
    return true;
  }

  void StandShort() {
    std::lock_guard<std::mutex> standing(m_standLock);
    if (m_standingShort) return;
    m_standingShort = true;
    m_standChanged.notify_all();
  }

  static constexpr uint32_t kProbeMs = 2;
  static constexpr int kProbes = 3;
  static constexpr uint32_t kRoomPatienceMs = 60000;
  static constexpr uint32_t kUsbPatienceMs = 60000;
  const double m_scaleAfter;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;  // across one move of the clock; only what a HoldShortOf test takes is taken inside it
  bool m_held = false;
  std::function<bool()> m_holdWhile;  // under m_lock
  uint64_t m_holdLimit = 0;           // under m_lock
  std::atomic<uint64_t> m_realRuns{0};
  // Whether the pump stands short of the current hold's limit; a leaf lock,
  // taken inside m_lock.
  std::mutex m_standLock;
  std::condition_variable m_standChanged;
  uint64_t m_holds = 0;          // holds given so far; under m_standLock
  bool m_standingShort = false;  // under m_standLock
  std::atomic<bool> m_waitsForRoom{false};
  std::atomic<bool> m_waitsForUsb{false};
  std::thread m_thread;
};

}  // namespace e2e
