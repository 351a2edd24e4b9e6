// A module that restarts under a service page (after a save, or for another
// program): the driver's answer that says so, the reason the pages give for
// a save it was not ready for, and reading what the module holds once it is
// back.
#pragma once

#include <functional>

#include "commonkit.h"

// The reason a page gives for a save the module was not ready for (the end
// of its message).
inline constexpr char16_t kModuleRestarting[] = u"the module is restarting; try the save again.";

// Whether the status is the driver's answer to a request the module was not
// ready for (restarting: off the bus, not answering yet, or its session
// down): the error it gives every request while the module is away.
BOOL IsModuleRestarting(const RilApiStatus& status);

// The reason a page gives for a request of a save that failed: that the
// module is restarting, when bRestarting or the status says so; otherwise the
// status's text.
LPCWSTR FailureReason(const RilApiStatus& status, BOOL bRestarting);

// How long a page waits for the module to be back: a try a second, a minute
// at most.
inline constexpr DWORD kModuleBackTries = 60;
inline constexpr DWORD kModuleBackPauseMs = 1000;

// Whether a request that failed so is worth making again a moment later: the
// module was restarting, or did not answer in time.
BOOL IsWorthWaitingFor(const RilApiStatus& status);

// Runs `read` (a request that leaves its failure in g_stApiStatus) until it
// succeeds; while it fails in a way worth waiting for, it is run again a
// second later, kModuleBackTries times at most. The last run's result.
BOOL ReadWhenModuleBack(const std::function<BOOL()>& read);
