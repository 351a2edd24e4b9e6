// Control of the debug output (OutputDebugStringW, NKDbgPrintfW, RETAILMSG).
#pragma once

#include <functional>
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

// Every debug line (UTF-8, without its line end; empty lines left out) also
// goes to the sink, on the writer's thread and outside the debug lock; a line
// written on that thread while the sink runs does not reach it again. An
// empty function removes the sink.
void SetSink(std::function<void(const std::string&)> sink);

}  // namespace host::debug
