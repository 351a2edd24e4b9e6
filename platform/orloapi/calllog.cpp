// The call log of the simulated module and the answers forced by tests.
#include <atomic>
#include <cstring>
#include <deque>
#include <map>

#include "sim.h"

namespace orlosim {
namespace {

// Keeps a history of calls and, for each function name, a queue of forced answers, both in one
// process-wide state behind one mutex. ForceNext and ForceNextWith queue answers; TakeForced
// removes and returns the first that fits a call, and ApplyOutputs copies its bytes to the
// caller's pointers. AppendCall adds to the history, which Calls, CallsTo and LastCall hand out as
// copies, so readers hold no reference into the log. The functions take the non-recursive lock
// themselves, so none of them may be called with it held.
struct LogState {
  std::mutex lock;  // innermost: nothing else is taken while it is held
  std::deque<Call> calls;  // the newest kCallLogKept
  std::map<std::string, std::deque<Forced>, std::less<>> forced;  // by export name
};

LogState& Log() {
  static LogState state;
  return state;
}

std::optional<OrloFn> FunctionNamed(std::string_view name) {
  for (unsigned i = 0; i < static_cast<unsigned>(OrloFn::Count); ++i) {
    if (name == kOrloFnNames[i]) return static_cast<OrloFn>(i);
  }
  return std::nullopt;
}

}  // namespace

std::atomic<bool> g_bKeepPinRequests{false};

bool KeepPinRequests() { return g_bKeepPinRequests.load(); }

std::optional<Forced> TakeForced(std::string_view name, const std::vector<uint64_t>& args) {
  LogState& log = Log();
  std::lock_guard guard(log.lock);
  auto it = log.forced.find(name);
  if (it == log.forced.end()) return std::nullopt;
  std::deque<Forced>& queue = it->second;
  for (auto entry = queue.begin(); entry != queue.end(); ++entry) {
    // An entry bound to another first argument is passed over but stays queued, so a later entry
    // can be served before it. With a queue of "first argument 5" then "any", a call with 7 takes
    // the second entry and a later call with 5 still finds the first.
    if (entry->firstArg && (args.empty() || args[0] != *entry->firstArg)) continue;
    Forced forced = std::move(*entry);
    // Erasing invalidates the iterator, so the answer is moved out before this and the loop is
    // left right after it.
    queue.erase(entry);
    return forced;
  }
  return std::nullopt;
}

void ApplyOutputs(const Forced& forced, const void* const* pointers, size_t count) {
  for (const Output& output : forced.outputs) {
    if (output.arg >= count || pointers[output.arg] == nullptr || output.bytes.empty()) continue;
    std::memcpy(const_cast<void*>(pointers[output.arg]), output.bytes.data(), output.bytes.size());
  }
}

void AppendCall(Call call) {
  LogState& log = Log();
  std::lock_guard guard(log.lock);
  // Making room before the append keeps the history at kCallLogKept entries at most, the oldest
  // going first.
  if (log.calls.size() >= host::orloapi::kCallLogKept) log.calls.pop_front();
  log.calls.push_back(std::move(call));
}

void ClearCallLog() {
  LogState& log = Log();
  std::lock_guard guard(log.lock);
  log.calls.clear();
}

void ClearForcedAnswers() {
  LogState& log = Log();
  std::lock_guard guard(log.lock);
  log.forced.clear();
}

}  // namespace orlosim

namespace host::orloapi {

std::vector<Call> Calls() {
  orlosim::LogState& log = orlosim::Log();
  std::lock_guard guard(log.lock);
  return std::vector<Call>(log.calls.begin(), log.calls.end());
}

std::vector<Call> CallsTo(std::string_view function) {
  std::vector<Call> matching;
  // Calls() returns a copy and has released the lock by now, so moving entries out of it leaves
  // the log itself untouched.
  for (Call& call : Calls()) {
    if (call.name == function) matching.push_back(std::move(call));
  }
  return matching;
}

std::optional<Call> LastCall() {
  orlosim::LogState& log = orlosim::Log();
  std::lock_guard guard(log.lock);
  if (log.calls.empty()) return std::nullopt;
  return log.calls.back();
}

void ClearCalls() { orlosim::ClearCallLog(); }

void KeepPinRequestsInLog(bool keep) { orlosim::g_bKeepPinRequests = keep; }

bool ForceNext(std::string_view function, ULONG status, std::vector<Output> outputs, unsigned times) {
  if (!orlosim::FunctionNamed(function) && !orlosim::IsToolFunction(function)) return false;
  orlosim::LogState& log = orlosim::Log();
  std::lock_guard guard(log.lock);
  std::deque<orlosim::Forced>& queue = log.forced[std::string(function)];
  // Each repetition gets its own copy of the outputs. With times 0 nothing is added and the result
  // is still true; TakeForced treats an empty queue as no forced answer.
  for (unsigned i = 0; i < times; ++i) queue.push_back(orlosim::Forced{status, outputs});
  return true;
}

bool ForceNextWith(std::string_view function, uint64_t firstArg, ULONG status, std::vector<Output> outputs,
                   unsigned times) {
  if (!orlosim::FunctionNamed(function) && !orlosim::IsToolFunction(function)) return false;
  orlosim::LogState& log = orlosim::Log();
  std::lock_guard guard(log.lock);
  std::deque<orlosim::Forced>& queue = log.forced[std::string(function)];
  for (unsigned i = 0; i < times; ++i) queue.push_back(orlosim::Forced{status, outputs, firstArg});
  return true;
}

void ClearForced() { orlosim::ClearForcedAnswers(); }

}  // namespace host::orloapi
