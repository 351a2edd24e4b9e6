// What the kernel and the clock share inside the host layer.
#pragma once

#include <chrono>
#include <cstdint>

namespace host::clock {
// Sets the system time (ms since 1601) as of now.
void SetSystemTimeNow(uint64_t msSince1601);
// The real time at which `virtualDeadline` falls; false in manual mode, where
// only Advance() moves time.
bool RealDeadline(uint64_t virtualDeadline, std::chrono::steady_clock::time_point* real);
}  // namespace host::clock

namespace host::detail {
// Wakes every thread in a timed wait so that it reads the clock again.
void WakeTimedWaiters();
}  // namespace host::detail
