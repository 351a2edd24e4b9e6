// Supplementary call control in the simulated module: holding and retrieving
// calls, accepting a waiting call, conferences, transfer and releasing calls,
// as ManageCalls's type byte asks. Each change is reported through the
// call-information callback, as the call model reports every change.
#include <algorithm>

#include "sim.h"

namespace orlosim {
namespace {

// ManageCalls's type byte.
constexpr BYTE kReleaseHeld = 1;
constexpr BYTE kReleaseActiveAcceptHeld = 2;
constexpr BYTE kHoldActiveAcceptHeld = 3;
constexpr BYTE kHoldAllButOne = 4;
constexpr BYTE kJoinConference = 5;
constexpr BYTE kTransfer = 6;
constexpr BYTE kReleaseCall = 9;
constexpr WORD kEndReasonClient = 2;

bool Is(const CallState& call, BYTE state) { return call.state == state; }

std::vector<BYTE> IdsIn(const State& model, BYTE state) {
  std::vector<BYTE> ids;
  for (const CallState& call : model.calls) {
    if (Is(call, state)) ids.push_back(call.id);
  }
  return ids;
}

CallState* Find(State& model, BYTE id) {
  auto it = std::find_if(model.calls.begin(), model.calls.end(), [id](const CallState& c) { return c.id == id; });
  return it != model.calls.end() ? &*it : nullptr;
}

// The waiting call, or failing that every held call, becomes the conversation.
// Returns whether anything changed.
bool AcceptWaitingOrHeld(State& model) {
  for (CallState& call : model.calls) {
    if (Is(call, VEK_ORLO_CALL_WAITING)) {
      call.state = VEK_ORLO_CALL_CONVERSATION;
      return true;
    }
  }
  bool changed = false;
  for (CallState& call : model.calls) {
    if (Is(call, VEK_ORLO_CALL_HOLD)) {
      call.state = VEK_ORLO_CALL_CONVERSATION;
      changed = true;
    }
  }
  return changed;
}

}  // namespace

ULONG Handler<OrloFn::ManageCalls>::Call(BYTE* pType, BYTE* pCallId, WORD* pFailureCause) {
  if (pType == nullptr) return kStatusBadArgument;
  if (pFailureCause != nullptr) *pFailureCause = 0;
  std::lock_guard lock(ModelLock());
  State& model = Model();
  switch (*pType) {
    case kReleaseHeld: {
      std::vector<BYTE> ended = IdsIn(model, VEK_ORLO_CALL_HOLD);
      if (ended.empty()) ended = IdsIn(model, VEK_ORLO_CALL_WAITING);
      EndCallsLocked(model, ended, kEndReasonClient);
      return kStatusOk;
    }
    case kReleaseActiveAcceptHeld: {
      const std::vector<BYTE> ended = IdsIn(model, VEK_ORLO_CALL_CONVERSATION);
      // The accepted call is reported with the end of the others.
      AcceptWaitingOrHeld(model);
      if (!ended.empty()) {
        EndCallsLocked(model, ended, kEndReasonClient);
      } else {
        PostCallInfo(model.calls, 0);
      }
      return kStatusOk;
    }
    case kHoldActiveAcceptHeld: {
      // Swap: the calls on hold come back after the active ones went on hold.
      const std::vector<BYTE> active = IdsIn(model, VEK_ORLO_CALL_CONVERSATION);
      const bool accepted = AcceptWaitingOrHeld(model);
      for (BYTE id : active) Find(model, id)->state = VEK_ORLO_CALL_HOLD;
      if (accepted || !active.empty()) PostCallInfo(model.calls, 0);
      return kStatusOk;
    }
    case kHoldAllButOne: {
      if (pCallId == nullptr) return kStatusBadArgument;
      CallState* kept = Find(model, *pCallId);
      if (kept == nullptr || (!Is(*kept, VEK_ORLO_CALL_CONVERSATION) && !Is(*kept, VEK_ORLO_CALL_HOLD)))
        return kStatusNotAllowed;
      for (CallState& call : model.calls) {
        if (Is(call, VEK_ORLO_CALL_CONVERSATION)) call.state = VEK_ORLO_CALL_HOLD;
      }
      kept->state = VEK_ORLO_CALL_CONVERSATION;
      kept->multiParty = false;
      PostCallInfo(model.calls, 0);
      return kStatusOk;
    }
    case kJoinConference: {
      std::vector<CallState*> parties;
      for (CallState& call : model.calls) {
        if (Is(call, VEK_ORLO_CALL_CONVERSATION) || Is(call, VEK_ORLO_CALL_HOLD)) parties.push_back(&call);
      }
      if (parties.size() < 2) return kStatusNotAllowed;
      for (CallState* call : parties) {
        call->state = VEK_ORLO_CALL_CONVERSATION;
        call->multiParty = true;
      }
      PostCallInfo(model.calls, 0);
      return kStatusOk;
    }
    case kTransfer: {
      const std::vector<BYTE> active = IdsIn(model, VEK_ORLO_CALL_CONVERSATION);
      const std::vector<BYTE> held = IdsIn(model, VEK_ORLO_CALL_HOLD);
      if (active.size() != 1 || held.size() != 1) return kStatusNotAllowed;
      EndCallsLocked(model, {active[0], held[0]}, kEndReasonClient);
      return kStatusOk;
    }
    case kReleaseCall:
      if (pCallId == nullptr) return kStatusBadArgument;
      if (Find(model, *pCallId) == nullptr) return kStatusNotAllowed;
      EndCallsLocked(model, {*pCallId}, kEndReasonClient);
      return kStatusOk;
    default:
      return kStatusBadArgument;
  }
}

}  // namespace orlosim
