// Starting the programs the arbitrator launches, and finding out through
// toolhelp whether one runs.
#pragma once

#include <windows.h>

namespace linkwarden {

// Starts `pszImage` with `pszArguments` (may be null), inheriting no
// handles; TRUE when it started.
BOOL StartProgram(LPCWSTR pszImage, LPCWSTR pszArguments);

// What a failed process snapshot counts as.
enum class ESnapshotFailure { NotRunning, Running };

// TRUE when a process runs whose executable name (after its last backslash)
// is `pszExeName`, compared without regard to case.
BOOL IsProcessRunning(LPCWSTR pszExeName, ESnapshotFailure eOnFailure);

// One snapshot for several names: bit i is set when a process of the name
// rgpszExeNames[i] runs (every bit when a failed snapshot counts as running).
DWORD RunningPrograms(const LPCWSTR* rgpszExeNames, int nNames, ESnapshotFailure eOnFailure);

}  // namespace linkwarden
