// The cellular core's make-call request: handed to the phone application,
// which the handset's stand-in is; each request is recorded for tests.
#include <mutex>

#include "host/shell.h"
#include "tapi.h"

namespace host::shell {
namespace {

// One state serves the whole process, so requests and the result carry over from one test to the
// next unless drained or reset.
struct MakeCallState {
  std::mutex lock;  // leaf
  std::vector<MakeCallRequest> requests;
  LONG result = 0;
};

// Allocated once and not deleted, so it stays usable while other static objects are destroyed at
// exit.
MakeCallState& State() {
  static auto* state = new MakeCallState;
  return *state;
}

std::u16string TextOf(LPCWSTR text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

}  // namespace

std::vector<MakeCallRequest> TakeMakeCallRequests() {
  MakeCallState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::vector<MakeCallRequest> taken;
  taken.swap(state.requests);
  return taken;
}

// The result holds for each later call until it is set again; it is not used up.
void SetMakeCallResult(LONG result) {
  MakeCallState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.result = result;
}

}  // namespace host::shell

// The destination is checked before the set result, and a refused request of either kind is not
// recorded. Null optional texts are recorded as empty strings.
LONG tapiRequestMakeCall(LPCWSTR lpszDestAddress, LPCWSTR lpszAppName, LPCWSTR lpszCalledParty,
                         LPCWSTR lpszComment) {
  using namespace host::shell;
  if (lpszDestAddress == nullptr || lpszDestAddress[0] == 0) return TAPIERR_INVALDESTADDRESS;
  MakeCallState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.result != 0) return state.result;
  state.requests.push_back(
      MakeCallRequest{lpszDestAddress, TextOf(lpszAppName), TextOf(lpszCalledParty), TextOf(lpszComment)});
  return 0;
}
