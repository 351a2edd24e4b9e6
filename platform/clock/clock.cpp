// The host layer's clock: real, scaled or moved by hand.
#include "host/clock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "clock_internal.h"
#include "host/testing.h"

namespace host::clock {
namespace {

using Steady = std::chrono::steady_clock;

// Keeps one virtual clock for the process: the time at an anchor plus the real time since then
// multiplied by a factor, or the anchor alone in manual mode. System time is stored as an offset
// from that tick count, so the two move together. A mode switch first folds the time so far into a
// new anchor, which keeps the tick count from jumping. Switches and Advance release the lock and
// then wake the timed waiters, whose real deadlines may have changed.
struct ClockState {
  std::mutex lock;  // leaf: taken under the kernel lock, never the other way
  Mode mode = Mode::Real;
  double factor = 1.0;
  uint64_t anchorMs = 0;       // virtual time at the anchor
  Steady::time_point anchor;   // real time at the anchor (Real/Scaled)
  int64_t systemAtBootMs = 0;  // ms since 1601 at tick 0
  int32_t biasMinutes = 0;
};

std::atomic<host::testing::ClockReadHook> g_readHook{nullptr};

constexpr int64_t kMsFrom1601To1970 = 11644473600000LL;

// The caller holds s.lock. With an anchor of 1000 and a factor of 50, 20 ms of real time give 1000
// + 20 * 50 = 2000.
uint64_t NowLocked(const ClockState& s) {
  if (s.mode == Mode::Manual) return s.anchorMs;
  const double elapsed = std::chrono::duration<double, std::milli>(Steady::now() - s.anchor).count();
  return s.anchorMs + static_cast<uint64_t>(elapsed * s.factor);
}

ClockState& State() {
  // Never destroyed: threads may read the clock while the process exits.
  static ClockState* state = [] {
    auto* s = new ClockState;
    // Tick 0 is the first use of the clock, and the wall time read next becomes the system time at
    // that tick.
    s->anchor = Steady::now();
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
    s->systemAtBootMs = wall + kMsFrom1601To1970;
    if (const char* env = std::getenv("HANDSET_CLOCK")) {
      if (std::strcmp(env, "manual") == 0) {
        s->mode = Mode::Manual;
      } else if (std::strncmp(env, "scaled:", 7) == 0) {
        // atof gives 0 for text that is no number, so a malformed or negative factor leaves the
        // clock in real mode.
        const double k = std::atof(env + 7);
        if (k > 0) {
          s->mode = Mode::Scaled;
          s->factor = k;
        }
      }
    }
    return s;
  }();
  return *state;
}

void Reanchor(ClockState& s, Mode mode, double factor) {
  // Must come first, as NowLocked still needs the old mode, anchor and factor.
  s.anchorMs = NowLocked(s);
  s.anchor = Steady::now();
  s.mode = mode;
  s.factor = factor;
}

void SwitchMode(Mode mode, double factor) {
  {
    auto& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Reanchor(s, mode, factor);
  }
  // Called once the guard is gone, because the clock's lock may not be held while the kernel lock
  // is taken.
  host::detail::WakeTimedWaiters();
}

}  // namespace

void SetReal() { SwitchMode(Mode::Real, 1.0); }
// A factor of zero or less would stop or reverse time and break the division in RealDeadline, so
// it becomes 1.
void SetScaled(double factor) { SwitchMode(Mode::Scaled, factor > 0 ? factor : 1.0); }
void SetManual() { SwitchMode(Mode::Manual, 1.0); }

Mode GetMode() {
  auto& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.mode;
}

uint64_t NowMs() {
  uint64_t now;
  {
    auto& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    now = NowLocked(s);
  }
  // Runs outside the lock, so the hook may use the clock itself. The value is already taken: an
  // Advance made by the hook shows in the next read.
  if (auto hook = g_readHook.load(std::memory_order_acquire)) hook();
  return now;
}

void Advance(uint64_t ms) {
  {
    auto& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.mode != Mode::Manual) return;
    s.anchorMs += ms;
  }
  host::detail::WakeTimedWaiters();
}

void SetSystemTimeAtBoot(uint64_t msSince1601) {
  auto& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.systemAtBootMs = static_cast<int64_t>(msSince1601);
}

uint64_t SystemTimeNowMs() {
  auto& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return static_cast<uint64_t>(s.systemAtBootMs + static_cast<int64_t>(NowLocked(s)));
}

void SetSystemTimeNow(uint64_t msSince1601) {
  auto& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // Moves the offset and leaves the tick count alone. Setting 1000000 at tick 5000 stores 995000,
  // and at tick 5700 the system time reads 1000700.
  s.systemAtBootMs = static_cast<int64_t>(msSince1601) - static_cast<int64_t>(NowLocked(s));
}

void SetTimeZoneBias(int32_t biasMinutes) {
  auto& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.biasMinutes = biasMinutes;
}

int32_t GetTimeZoneBias() {
  auto& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.biasMinutes;
}

bool RealDeadline(uint64_t virtualDeadline, std::chrono::steady_clock::time_point* real) {
  auto& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.mode == Mode::Manual) return false;
  const uint64_t now = NowLocked(s);
  // A deadline already past counts as 0 remaining. At factor 50, 1000 virtual ms are 20 real ms,
  // which become 20001 microseconds below.
  const double remaining = virtualDeadline > now ? static_cast<double>(virtualDeadline - now) / s.factor : 0.0;
  // Round up so that a wake-up never comes before the deadline.
  *real = Steady::now() + std::chrono::microseconds(static_cast<int64_t>(remaining * 1000.0) + 1);
  return true;
}

}  // namespace host::clock

namespace host::testing {
void SetClockReadHook(ClockReadHook hook) { host::clock::g_readHook.store(hook, std::memory_order_release); }
}  // namespace host::testing
