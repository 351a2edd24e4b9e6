// Calls in the simulated module: dialling, answering, ending, incoming calls
// and the far end hanging up, each reported through the call-information
// callback on the module's thread.
#include <algorithm>
#include <cstring>

#include "sim.h"

namespace orlosim {
namespace {

// Keeps the call table of the simulated module and carries out dialling, answering, ending,
// flashes and incoming calls on it. The table is model.calls, read and changed under the model
// lock. A change of a call's state is followed by PostCallInfo, which turns the whole table into
// records and raises them. Ending goes through EndCallsLocked, which removes the calls from the
// table and reports them a last time from a copy. A dialled call may be answered later by a posted
// task, which looks the call up again by its id.
constexpr BYTE kCallTypeVoice = 0;
constexpr BYTE kCallTypeEmergency = 9;
constexpr BYTE kDirectionOriginated = 1;
constexpr BYTE kDirectionTerminated = 2;
constexpr WORD kServiceOptionVoice = 3;
constexpr WORD kEndReasonClient = 2;  // ended by the user of this module
constexpr WORD kEndReasonRemote = 1;  // ended by the far end

// The pointer leads into the model's vector, so it holds only while the model lock is held and
// until a call is added or removed. Null means that no call has this id.
CallState* FindCall(State& model, BYTE id) {
  auto it = std::find_if(model.calls.begin(), model.calls.end(), [id](const CallState& c) { return c.id == id; });
  return it != model.calls.end() ? &*it : nullptr;
}

// A call id not in use (1..255), or 0 when the call table is full.
BYTE NewCallId(State& model) {
  if (model.calls.size() >= VEK_MAX_CALLS) return 0;
  for (int tries = 0; tries < 255; ++tries) {
    // Ids run on from the last one given instead of restarting at the lowest free one, so the id
    // of a call that just ended is not handed out again at once. After 255 comes 1, since 0 means
    // "no id"; if 1 is still in use, the next try gives 2.
    model.lastCallId = static_cast<BYTE>(model.lastCallId == 255 ? 1 : model.lastCallId + 1);
    if (FindCall(model, model.lastCallId) == nullptr) return model.lastCallId;
  }
  return 0;
}

// Ends a call: it is reported once more with state END and leaves the table.
void EndCallLocked(State& model, BYTE id, WORD reason) { EndCallsLocked(model, {id}, reason); }

void FillCallRecords(const std::vector<CallState>& calls, WORD endReason, arrCallInfo* pInfo,
                     arrRemotePartyNum* pNumbers, arrSvcOption* pOptions, arrCallEndReason* pReasons) {
  const size_t n = std::min<size_t>(calls.size(), VEK_MAX_CALLS);
  // The counts are set inside the loop below, so for an empty table this clearing is what makes
  // them 0. It also blanks the unused entries and the bytes after each number.
  if (pInfo) std::memset(pInfo, 0, sizeof(*pInfo));
  if (pNumbers) std::memset(pNumbers, 0, sizeof(*pNumbers));
  if (pOptions) std::memset(pOptions, 0, sizeof(*pOptions));
  if (pReasons) std::memset(pReasons, 0, sizeof(*pReasons));
  for (size_t i = 0; i < n; ++i) {
    const CallState& call = calls[i];
    if (pInfo) {
      pInfo->numInstances = static_cast<BYTE>(n);
      pInfo->entries[i] =
          callInfoEntry{call.id, call.state, call.type, call.direction, 1, static_cast<BYTE>(call.multiParty), 0};
    }
    if (pNumbers) {
      pNumbers->numInstances = static_cast<BYTE>(n);
      remotePartyNumEntry& entry = pNumbers->entries[i];
      entry.callID = call.id;
      // At most VEK_CALL_NUMBER_SIZE - 1 characters are copied, so the last byte keeps its zero
      // and the number stays terminated.
      const size_t length = std::min<size_t>(call.number.size(), VEK_CALL_NUMBER_SIZE - 1);
      entry.numLen = static_cast<BYTE>(length);
      std::memcpy(entry.remPartyNumber, call.number.data(), length);
    }
    if (pOptions) {
      pOptions->numInstances = static_cast<BYTE>(n);
      pOptions->callID[i] = call.id;
      pOptions->srvOption[i] = kServiceOptionVoice;
    }
    if (pReasons) {
      pReasons->numInstances = static_cast<BYTE>(n);
      pReasons->callID[i] = call.id;
      // The reason belongs to the calls that end in this report; calls that go on beside them get
      // 0.
      pReasons->callEndReason[i] = call.state == VEK_ORLO_CALL_END ? endReason : 0;
    }
  }
}

// The far end answers a dialled call that is still alerting.
void AnswerDialledCall(BYTE id) {
  std::lock_guard lock(ModelLock());
  State& model = Model();
  CallState* call = FindCall(model, id);
  // The call may have ended or changed state during the answer delay; then there is nothing to
  // answer and nothing is reported.
  if (call == nullptr || call->state != VEK_ORLO_CALL_ALERTING) return;
  call->state = VEK_ORLO_CALL_CONVERSATION;
  PostCallInfo(model.calls, 0);
}

}  // namespace

void EndCallsLocked(State& model, const std::vector<BYTE>& ended, WORD reason) {
  // The end state is set in this copy only, while the table simply loses the calls. With calls 1
  // and 2 and ended holding 1, the report shows 1 as ended and 2 unchanged, and the table keeps
  // just 2. The caller holds the model lock.
  std::vector<CallState> reported = model.calls;
  bool any = false;
  for (CallState& call : reported) {
    if (std::find(ended.begin(), ended.end(), call.id) == ended.end()) continue;
    call.state = VEK_ORLO_CALL_END;
    any = true;
  }
  // Ids that are not in the table are ignored; if none matches, no report goes out.
  if (!any) return;
  model.calls.erase(std::remove_if(model.calls.begin(), model.calls.end(),
                                   [&](const CallState& c) {
                                     return std::find(ended.begin(), ended.end(), c.id) != ended.end();
                                   }),
                    model.calls.end());
  // A conference of one is a plain call again.
  if (model.calls.size() == 1) model.calls[0].multiParty = false;
  PostCallInfo(reported, reason);
}

void PostCallInfo(const std::vector<CallState>& calls, WORD endReason) {
  // All four record sets are created first, because FillCallRecords writes through the pointers
  // taken from them.
  CallInfoRecords records;
  records.callInfo.emplace();
  records.remoteNumbers.emplace();
  records.serviceOptions.emplace();
  records.endReasons.emplace();
  FillCallRecords(calls, endReason, &*records.callInfo, &*records.remoteNumbers, &*records.serviceOptions,
                  &*records.endReasons);
  RaiseCallInfo(records);
}

ULONG Handler<OrloFn::DialCall>::Call(tDialReqParam* pRequest, BYTE* pCallId, alphaIDInfo*, BYTE*, ccSUPSType*) {
  if (pRequest == nullptr || pCallId == nullptr) return kStatusBadArgument;
  const size_t length = strnlen(pRequest->callNumber, sizeof(pRequest->callNumber));
  // strnlen returns the full field size when it finds no terminator, so this refuses an
  // unterminated number as well as an empty one.
  if (length == 0 || length == sizeof(pRequest->callNumber)) return kStatusBadArgument;

  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (model.power != kPowerOnline) return kStatusNotAllowed;
  const BYTE id = NewCallId(model);
  if (id == 0) return kStatusNotAllowed;
  // The call type is optional: a null pointer, or a value other than the emergency type, makes a
  // voice call.
  const bool emergency = pRequest->pCallType != nullptr && *pRequest->pCallType == kCallTypeEmergency;
  model.calls.push_back(CallState{id, VEK_ORLO_CALL_ORIGINATING, emergency ? kCallTypeEmergency : kCallTypeVoice,
                                  kDirectionOriginated, std::string(pRequest->callNumber, length)});
  if (pRequest->pClirType != nullptr) model.calls.back().clir = *pRequest->pClirType;
  if (emergency && pRequest->pEmergencyCategory != nullptr) {
    model.calls.back().emergencyCategory = *pRequest->pEmergencyCategory;
  }
  *pCallId = id;
  // The call is reported twice, first as originating and then as alerting. The lock is held
  // throughout, so back() is still the new call.
  PostCallInfo(model.calls, 0);
  model.calls.back().state = VEK_ORLO_CALL_ALERTING;
  PostCallInfo(model.calls, 0);
  // The task takes the id and not a pointer, since the table may have changed when it runs.
  // Whether to answer, and after what delay, is settled here, so later changes to these settings
  // leave this call's answer alone.
  if (model.autoAnswer) Post([id] { AnswerDialledCall(id); }, model.answerDelayMs);
  return kStatusOk;
}

ULONG Handler<OrloFn::AnswerCall>::Call(BYTE* pCallId, BYTE*) {
  if (pCallId == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  State& model = Model();
  CallState* call = FindCall(model, *pCallId);
  // Only a call that came in can be answered here; a dialled one goes to conversation through
  // AnswerDialledCall.
  if (call == nullptr || (call->state != VEK_ORLO_CALL_INCOMING && call->state != VEK_ORLO_CALL_WAITING))
    return kStatusNotAllowed;
  call->state = VEK_ORLO_CALL_CONVERSATION;
  PostCallInfo(model.calls, 0);
  return kStatusOk;
}

ULONG Handler<OrloFn::EndCall>::Call(BYTE* pCallId, BYTE*) {
  if (pCallId == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  State& model = Model();
  // EndCallsLocked ignores unknown ids silently, so the check is made here to give the client an
  // error.
  if (FindCall(model, *pCallId) == nullptr) return kStatusNotAllowed;
  EndCallLocked(model, *pCallId, kEndReasonClient);
  return kStatusOk;
}

ULONG Handler<OrloFn::SendFlash>::Call(BYTE* pCallId, CHAR* pDigits, BYTE*, BYTE*) {
  if (pCallId == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  CallState* call = FindCall(Model(), *pCallId);
  if (call == nullptr || call->state != VEK_ORLO_CALL_CONVERSATION) return kStatusNotAllowed;
  // A flash without digits is recorded too, as an empty string.
  const size_t length = pDigits != nullptr ? strnlen(pDigits, VEK_CALL_NUMBER_SIZE - 1) : 0;
  call->flashes.push_back(std::string(pDigits != nullptr ? pDigits : "", length));
  return kStatusOk;
}

ULONG Handler<OrloFn::GetAllCallInfo>::Call(arrCallInfo* pInfo, arrRemotePartyNum* pNumbers, arrRemotePartyName*,
                                             arrAlertingType*, arrUUSInfo*, arrSvcOption* pOptions, BYTE*, BYTE*,
                                             arrCallEndReason* pReasons, arrAlphaIDInfo*, arrPeerNumInfo*,
                                             arrDiagInfo*, arrPeerNumInfo*, arrPeerNumInfo*, arrAlertingPattern*) {
  if (pInfo == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  FillCallRecords(Model().calls, 0, pInfo, pNumbers, pOptions, pReasons);
  return kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

std::vector<CallState> ActiveCalls() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().calls;
}

BYTE IncomingCall(std::string_view number) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::State& model = orlosim::Model();
  if (!model.present || model.power != kPowerOnline) return 0;
  const BYTE id = orlosim::NewCallId(model);
  if (id == 0) return 0;
  // This is read before the new call is added, which would otherwise count itself and be reported
  // as waiting on an idle module.
  const bool busy = !model.calls.empty();
  model.calls.push_back(CallState{id, static_cast<BYTE>(busy ? VEK_ORLO_CALL_WAITING : VEK_ORLO_CALL_INCOMING),
                                  orlosim::kCallTypeVoice, orlosim::kDirectionTerminated,
                                  std::string(number.substr(0, VEK_CALL_NUMBER_SIZE - 1))});
  orlosim::PostCallInfo(model.calls, 0);
  return id;
}

bool RemoteHangUp(BYTE callId, WORD endReason) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::State& model = orlosim::Model();
  if (orlosim::FindCall(model, callId) == nullptr) return false;
  // A reason of 0 selects the usual one for a hang-up by the far end.
  orlosim::EndCallLocked(model, callId, endReason != 0 ? endReason : orlosim::kEndReasonRemote);
  return true;
}

void SetAutoAnswer(bool answer) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().autoAnswer = answer;
}

void SetAnswerDelay(DWORD delayMs) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().answerDelayMs = delayMs;
}

}  // namespace host::orloapi
