// The waits of the main window's thread. While the thread waits, what other
// threads send to its windows (the RIL client's results and notifications)
// is handled at once, so that no sender runs into its time-out; messages
// posted to it (the arbitration requests, its own posts) stay queued in their
// order for the message loop. The length of a wait is kept on the host clock.
#pragma once

#include <functional>

#include <windows.h>

namespace linkwarden {

// Waits dwMs for the thread that owns hWnd, handling the messages sent to it
// meanwhile (and the window's own timers as they fall due). A thread that
// does not own hWnd (or no window) just sleeps.
void ServeSentMessagesFor(HWND hWnd, DWORD dwMs);

// Runs fn on a thread of its own and waits for its end in the same way (fn's
// own time-outs bound the wait). A thread that does not own hWnd runs fn
// itself.
void RunServingSentMessages(HWND hWnd, const std::function<void()>& fn);

}  // namespace linkwarden
