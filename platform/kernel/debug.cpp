// Debug output: standard error, switchable, and capturable by tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "host/debug.h"
#include "windows.h"

namespace host::debug {
namespace {

// Sends debug text through one function, Emit, to as many as three places: standard error, a list
// of captured lines and a sink callback. Echo and capture run under a single lock, and the sink
// runs after that lock is released. The switches, the captured lines and the sink sit in one
// shared state reached through D(). Captured lines pile up until TakeCaptured removes them, so
// stopping a capture does not lose them and starting one does not clear them.
struct DebugState {
  std::mutex lock;
  bool echo = true;
  bool capturing = false;
  std::vector<std::string> captured;
  std::string partial;  // text written without a line end yet
  std::shared_ptr<const std::function<void(const std::string&)>> sink;
};

// Set while this thread runs the sink.
thread_local bool t_inSink = false;

// Hands each line of the text to the sink (no lock held).
void Sink(const std::shared_ptr<const std::function<void(const std::string&)>>& sink, const std::string& text) {
  // Debug output written from inside the sink is still echoed and captured, but it does not enter
  // the sink again, which could recurse without end.
  if (!sink || t_inSink) return;
  t_inSink = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t stop = end;
    while (stop > start && (text[stop - 1] == '\r' || text[stop - 1] == '\n')) --stop;
    // Blank lines are not passed on: "a\r\n\nb" calls the sink with "a" and then "b".
    if (stop > start) (*sink)(text.substr(start, stop - start));
    start = end + 1;
  }
  t_inSink = false;
}

DebugState& D() {
  // Built on first use and never deleted, so output written while the process exits still finds
  // it. Echo starts off only when the variable is exactly "0".
  static DebugState* state = [] {
    auto* s = new DebugState;
    const char* env = std::getenv("HANDSET_DEBUG_ECHO");
    s->echo = !(env && std::strcmp(env, "0") == 0);
    return s;
  }();
  return *state;
}

// Echo and capture; the debug lock is held.
void EmitLocked(DebugState& d, const std::string& text) {
  if (d.echo) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  }
  if (!d.capturing) return;
  d.partial += text;
  size_t start = 0;
  for (;;) {
    const size_t end = d.partial.find('\n', start);
    if (end == std::string::npos) break;
    size_t stop = end;
    if (stop > start && d.partial[stop - 1] == '\r') --stop;
    d.captured.emplace_back(d.partial, start, stop - start);
    start = end + 1;
  }
  d.partial.erase(0, start);
  // A debug write is one line even without its line end.
  if (!d.partial.empty()) {
    // The rest is stored as a line of its own, so writes are never joined: "a" followed by "b\n"
    // is captured as "a" and "b".
    d.captured.push_back(d.partial);
    d.partial.clear();
  }
}

void Emit(const std::string& text) {
  auto& d = D();
  std::shared_ptr<const std::function<void(const std::string&)>> sink;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    EmitLocked(d, text);
    // The copy keeps the sink alive for this call even if SetSink replaces it meanwhile, and lets
    // the sink call back into these functions without blocking on the lock.
    sink = d.sink;
  }
  Sink(sink, text);
}

}  // namespace

void SetSink(std::function<void(const std::string&)> sink) {
  // An empty function is stored as null, which is what Sink tests for.
  auto shared = sink ? std::make_shared<const std::function<void(const std::string&)>>(std::move(sink)) : nullptr;
  std::lock_guard<std::mutex> guard(D().lock);
  D().sink = std::move(shared);
}

void SetEcho(bool on) {
  std::lock_guard<std::mutex> guard(D().lock);
  D().echo = on;
}

bool GetEcho() {
  std::lock_guard<std::mutex> guard(D().lock);
  return D().echo;
}

void StartCapture() {
  std::lock_guard<std::mutex> guard(D().lock);
  D().capturing = true;
}

void StopCapture() {
  std::lock_guard<std::mutex> guard(D().lock);
  D().capturing = false;
}

std::vector<std::string> TakeCaptured() {
  std::lock_guard<std::mutex> guard(D().lock);
  std::vector<std::string> lines;
  lines.swap(D().captured);
  return lines;
}

}  // namespace host::debug

extern "C" {

void OutputDebugStringW(LPCWSTR lpOutputString) {
  if (!lpOutputString) return;
  host::debug::Emit(host::Narrow(lpOutputString));
}

void OutputDebugStringA(LPCSTR lpOutputString) {
  if (lpOutputString) host::debug::Emit(lpOutputString);
}

void NKDbgPrintfW(LPCWSTR lpszFmt, ...) {
  if (!lpszFmt) return;
  WCHAR buffer[1024];
  va_list args;
  va_start(args, lpszFmt);
  const int written = _vsnwprintf(buffer, ARRAYSIZE(buffer) - 1, lpszFmt, args);
  va_end(args);
  // A negative result means the text did not fit; the terminator then goes into the last element,
  // index 1023, and the cut text is still written.
  buffer[written < 0 ? ARRAYSIZE(buffer) - 1 : static_cast<size_t>(written)] = 0;
  OutputDebugStringW(buffer);
}

void DebugBreak(void) { host::debug::Emit("DebugBreak"); }

}  // extern "C"
