// A caller held inside the module once its call has been answered: a test
// keeps a client's thread in a call into its module library (between the
// model's answer and the return through the library) for as long as it needs.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "sim.h"

namespace orlosim {
namespace {

// Lock order: a leaf; a held caller waits on it with no other lock held.
struct CallHold {
  std::mutex lock;
  std::condition_variable changed;
  std::string function;  // the next call of it is held (empty: none)
  bool holding = false;  // a caller waits for its release
};

CallHold& Hold() {
  static auto* hold = new CallHold;  // callers may be held while the handset exits
  return *hold;
}

}  // namespace

void HoldCallerIfAsked(const std::string& name) {
  CallHold& hold = Hold();
  std::unique_lock guard(hold.lock);
  if (hold.function.empty() || hold.function != name) return;
  hold.function.clear();
  hold.holding = true;
  hold.changed.notify_all();
  hold.changed.wait(guard, [&] { return !hold.holding; });
}

}  // namespace orlosim

namespace host::orloapi {

bool HoldCallerAfterNext(std::string_view function) {
  bool known = false;
  for (const char* name : kOrloFnNames) known = known || function == name;
  if (!known) return false;
  orlosim::CallHold& hold = orlosim::Hold();
  std::lock_guard guard(hold.lock);
  hold.function = std::string(function);
  return true;
}

bool WaitForHeldCaller(uint32_t realTimeoutMs) {
  orlosim::CallHold& hold = orlosim::Hold();
  std::unique_lock guard(hold.lock);
  return hold.changed.wait_for(guard, std::chrono::milliseconds(realTimeoutMs), [&] { return hold.holding; });
}

void ReleaseHeldCaller() {
  orlosim::CallHold& hold = orlosim::Hold();
  std::lock_guard guard(hold.lock);
  hold.function.clear();
  hold.holding = false;
  hold.changed.notify_all();
}

}  // namespace host::orloapi
