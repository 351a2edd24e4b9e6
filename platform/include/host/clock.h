// Control of the host layer's clock. GetTickCount, Sleep, the system time and
// every timed wait read this clock, so tests can run time faster or by hand.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host::clock {

enum class Mode { Real, Scaled, Manual };

// Switching mode keeps the clock continuous: time never jumps or runs back.
void SetReal();
void SetScaled(double factor);  // time runs `factor` times faster than real time
void SetManual();               // time moves only through Advance()
Mode GetMode();

// Milliseconds since the handset booted (GetTickCount is the low 32 bits).
uint64_t NowMs();

// Manual mode: moves time forward; every wait whose deadline has passed returns.
void Advance(uint64_t ms);

// Threads currently blocked in a timed wait (Sleep or a wait with a finite,
// non-zero time-out). Tests use it to advance time only once a thread waits.
std::size_t TimedWaiters();
// Blocks, in real time and for at most realTimeoutMs, until at least `count`
// threads are in a timed wait. Returns whether they are.
bool WaitForTimedWaiters(std::size_t count, uint32_t realTimeoutMs = 10000);
// Blocks, in real time and for at most realTimeoutMs, until some thread is in a
// timed wait that ends exactly at `deadline` (NowMs() + its time-out). Unlike a
// count, it is not fooled by periodic waits of other threads coming and going.
bool WaitForDeadline(uint64_t deadline, uint32_t realTimeoutMs = 10000);
// Blocks, in real time and for at most realTimeoutMs, until some thread is in
// a pause (Sleep) that ends exactly at `deadline`. A wait on objects that ends
// then (another thread's periodic wait, or the last slice of a poll) does not
// count: a step meant to end a pause is not spent on it.
bool WaitForPauseUntil(uint64_t deadline, uint32_t realTimeoutMs = 10000);
// Threads in a timed wait for room in a message queue that has a read end:
// they wait for the queue's reader, whose work (the log's writer writing its
// file) takes real time, not handset time. A test that moves the clock by hand
// lets them have their room first, or it ends their waits for a slow machine.
std::size_t RoomWaiters();
// Blocks, in real time and for at most realTimeoutMs, until no thread is in
// such a wait. Returns whether none is.
bool WaitForNoRoomWaiters(uint32_t realTimeoutMs = 10000);
// Whether the thread (by its id) is blocked in a wait of the host layer, on
// objects, a pause or room, timed or not, and not yet woken: what it waits for
// comes from the clock or another thread, not from its own work.
bool IsBlocked(uint32_t threadId);
// The earliest deadline among the timed waits in progress (UINT64_MAX: none).
uint64_t NextDeadline();
// Blocks, in real time and for at most realTimeoutMs, until no thread is in a
// timed wait that ends at `deadline` any more (its waiter has woken and left).
bool WaitForDeadlineGone(uint64_t deadline, uint32_t realTimeoutMs = 10000);

// System time: milliseconds since 1601-01-01 UTC at tick 0 (the boot), and the
// local-time bias (local = UTC - bias) in minutes.
void SetSystemTimeAtBoot(uint64_t msSince1601);
uint64_t SystemTimeNowMs();
void SetTimeZoneBias(int32_t biasMinutes);
int32_t GetTimeZoneBias();

}  // namespace host::clock
