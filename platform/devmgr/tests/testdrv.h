// The test stream driver "TestDrv.dll" (prefix TST) and what the tests read
// from it through GetProcAddressW.
//
// Its driver key may hold, besides the device manager's values:
//   "FailInit"  = dword:1   PFX_Init fails (ERROR_NOT_READY)
//   "FailOpen"  = dword:1   PFX_Open fails (ERROR_SHARING_VIOLATION)
//   "BlockRead" = dword:1   PFX_Read blocks until PreClose/PreDeinit wakes it
// Every entry point adds one line to the log: "<Entry> <driver key> ...".
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace testdrv {

// Private I/O control: the input reversed into the output.
constexpr DWORD kIoctlReverse = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Private I/O control: answers whether the caller gave an actual-output pointer
// (1 byte: 1 or 0) and writes 1 there when it did.
constexpr DWORD kIoctlHasActual = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS);

using GetLogProc = void (*)(std::vector<std::string>* out);
using ClearLogProc = void (*)();
// Blocks (real time, at most 10 s) until `count` reads are blocked; false otherwise.
using WaitBlockedReadsProc = bool (*)(int count);

inline constexpr char16_t kModule[] = u"TestDrv.dll";

}  // namespace testdrv
