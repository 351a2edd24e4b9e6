// Control of the debug output (OutputDebugStringW, NKDbgPrintfW, RETAILMSG).
#pragma once

#include <string>
#include <vector>

namespace host::debug {

// Whether debug output is echoed to standard error (default: on, unless the
// environment variable HANDSET_DEBUG_ECHO is "0").
void SetEcho(bool on);
bool GetEcho();

// While capturing, every debug line (UTF-8, without the trailing line end) is
// also kept; TakeCaptured returns and clears the kept lines.
void StartCapture();
void StopCapture();
std::vector<std::string> TakeCaptured();

}  // namespace host::debug
