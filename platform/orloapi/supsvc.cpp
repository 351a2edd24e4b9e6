// Supplementary services in the simulated module: call forwarding per reason
// and class, call waiting per class, call barring per reason and class behind
// its password, and USSD sessions answered as a test scripts them.
#include <algorithm>
#include <cstring>

#include "sim.h"

namespace orlosim {
namespace {

// Answers the supplementary-service calls from the shared Model(). A request's reason is first
// expanded into the single reasons it covers and its class byte is taken as a bit mask; setters
// then change the forwarding list, the barring masks or the waiting mask, and getters filter the
// same data by reason and class. USSD requests are logged and each takes the next answer from one
// script, which is returned, raised as a callback or turned into a failure. Model access happens
// under ModelLock(), and the helpers that take a State& rely on their caller holding it.
constexpr BYTE kForwardUnconditional = 1;
constexpr BYTE kForwardNotReachable = 4;
constexpr BYTE kForwardAll = 5;
constexpr BYTE kForwardAllConditional = 6;
constexpr BYTE kForwardNoReply = 3;
constexpr BYTE kBarFirst = 7;
constexpr BYTE kBarOutgoingInternationalExHome = 9;
constexpr BYTE kBarAllIncoming = 10;
constexpr BYTE kBarLast = 11;
constexpr BYTE kBarAll = 12;
constexpr BYTE kBarAllOutgoing = 13;
constexpr BYTE kBarAllIncomingGroup = 14;
constexpr size_t kBarringPasswordChars = 4;
constexpr size_t kNumberChars = 80;
constexpr BYTE kUssdCodingAscii = 1;
constexpr WORD kCauseNone = 0;

// The reasons a forwarding request acts on.
std::vector<BYTE> ForwardingMembers(BYTE reason) {
  // An empty result means the reason is not a forwarding one; SetSupsService uses that to choose
  // between forwarding and barring. The groups overlap: 5 gives 1 to 4, while 6 gives 2 to 4 and
  // so leaves out the unconditional reason.
  if (reason == kForwardAll) return {1, 2, 3, 4};
  if (reason == kForwardAllConditional) return {2, 3, 4};
  if (reason >= kForwardUnconditional && reason <= kForwardNotReachable) return {reason};
  return {};
}
// The reasons a barring request acts on.
std::vector<BYTE> BarringMembers(BYTE reason) {
  // The three group reasons expand to single ones, since masks are stored per single reason: 13
  // becomes 7, 8 and 9, and 14 becomes 10 and 11. Empty again means that the reason is unknown
  // here.
  if (reason == kBarAll) return {7, 8, 9, 10, 11};
  if (reason == kBarAllOutgoing) return {7, 8, kBarOutgoingInternationalExHome};
  if (reason == kBarAllIncomingGroup) return {kBarAllIncoming, kBarLast};
  if (reason >= kBarFirst && reason <= kBarLast) return {reason};
  return {};
}

// A class byte holds one bit per service class. Leaving the pointer null asks for all of them.
BYTE Classes(const BYTE* pClass) { return pClass != nullptr ? *pClass : kAllServiceClasses; }

// A refusal by the network is a general failure plus a cause, unlike a bad argument, which comes
// without one. The cause is dropped when the caller gave no place for it.
ULONG Refuse(WORD* pCause, WORD cause) {
  if (pCause != nullptr) *pCause = cause;
  return kStatusGeneralFailure;
}

std::string UssText(const USSInfo& info) {
  // The length comes from the caller, so it is limited to the array as well; the text also ends at
  // a zero byte inside that range.
  const size_t cb = std::min<size_t>(info.ussLen, sizeof(info.ussData));
  return std::string(reinterpret_cast<const char*>(info.ussData), strnlen(reinterpret_cast<const char*>(info.ussData), cb));
}
USSInfo UssInfo(const std::string& text) {
  USSInfo info = {};
  info.ussDCS = kUssdCodingAscii;
  // Longer text is cut silently. The limit keeps ussLen and the copy below in step, and the bytes
  // after the text stay zero from the initialisation.
  info.ussLen = static_cast<BYTE>(std::min<size_t>(text.size(), VEK_USS_TEXT_SIZE - 2));
  std::memcpy(info.ussData, text.data(), info.ussLen);
  return info;
}

// Takes the next scripted USSD answer (ModelLock() held).
std::optional<UssdAnswer> NextUssdAnswer(State& model) {
  // An empty script is not an error: both USSD handlers then answer kStatusOk. Since they draw
  // from the same script, its order must follow the order of originated and answered requests
  // together.
  if (model.ussdScript.empty()) return std::nullopt;
  UssdAnswer answer = model.ussdScript.front();
  model.ussdScript.erase(model.ussdScript.begin());
  return answer;
}

// Registering writes entries; the other operations work on the entries already there. The request
// is refused with kCauseNotRegistered only when an activation finds no entry, so erasing or
// deactivating nothing succeeds.
ULONG SetForwarding(State& model, const voiceSetSUPSServiceReq& req, WORD* pCause) {
  const std::vector<BYTE> reasons = ForwardingMembers(req.reason);
  if (reasons.empty()) return kStatusBadArgument;
  const BYTE classes = Classes(req.pServiceClass);
  std::vector<Forwarding>& list = model.sups.forwarding;
  if (req.supsServiceInfo == kSupsRegister) {
    if (req.pNumber == nullptr || req.pNumber[0] == 0) return kStatusBadArgument;
    // Stops at 80 characters, so a number that fills its field needs no terminator.
    const std::string number(req.pNumber, strnlen(req.pNumber, kNumberChars));
    for (BYTE reason : reasons) {
      // One entry is kept per reason and single class bit, so that a later request can change one
      // class alone. Reason 6 with classes 0x03 gives 3 x 2 = 6 entries.
      for (unsigned bit = 0; bit < 8; ++bit) {
        const BYTE cls = static_cast<BYTE>(1u << bit);
        if (!(classes & cls)) continue;
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const Forwarding& f) { return f.reason == reason && f.serviceClass == cls; });
        // Registering also activates. The timer is kept for the no-reply reason alone and is 0 for
        // the others.
        Forwarding entry{reason, cls, true, number,
                         reason == kForwardNoReply && req.pNoReplyTimer != nullptr ? *req.pNoReplyTimer : BYTE{0}};
        // An existing pair is replaced in place, so the list holds no second entry for it and
        // keeps its order.
        if (it != list.end()) {
          *it = entry;
        } else {
          list.push_back(entry);
        }
      }
    }
    return kStatusOk;
  }
  bool matched = false;
  for (auto it = list.begin(); it != list.end();) {
    const bool hit = std::find(reasons.begin(), reasons.end(), it->reason) != reasons.end() &&
                     (it->serviceClass & classes) != 0;
    if (!hit) {
      ++it;
      continue;
    }
    matched = true;
    if (req.supsServiceInfo == kSupsErase) {
      // erase returns the entry that follows, so the iterator must not be advanced again.
      it = list.erase(it);
      continue;
    }
    it->active = req.supsServiceInfo == kSupsActivate;
    ++it;
  }
  if (!matched && req.supsServiceInfo == kSupsActivate) return Refuse(pCause, kCauseNotRegistered);
  return kStatusOk;
}

ULONG SetBarring(State& model, const voiceSetSUPSServiceReq& req, WORD* pCause) {
  const std::vector<BYTE> reasons = BarringMembers(req.reason);
  if (reasons.empty()) return kStatusBadArgument;
  const std::string password =
      req.pCallBarringPasswd != nullptr ? std::string(req.pCallBarringPasswd, strnlen(req.pCallBarringPasswd, 8)) : "";
  // Checked before any mask is touched, so a wrong password changes nothing.
  if (password != model.sups.barringPassword) return Refuse(pCause, kCauseNegativePasswordCheck);
  const BYTE classes = Classes(req.pServiceClass);
  for (BYTE reason : reasons) {
    // Indexing creates an empty mask for a reason not barred before. Activation sets the class
    // bits and the other two operations clear them: 0x05 without 0x01 leaves 0x04.
    BYTE& barred = model.sups.barring[reason];
    if (req.supsServiceInfo == kSupsActivate) {
      barred = static_cast<BYTE>(barred | classes);
    } else if (req.supsServiceInfo == kSupsDeactivate || req.supsServiceInfo == kSupsErase) {
      barred = static_cast<BYTE>(barred & ~classes);
    } else {
      // The operation is the same for each reason, so an unsupported one returns in the first
      // pass, before any mask has changed.
      return kStatusBadArgument;
    }
  }
  return kStatusOk;
}

}  // namespace

ULONG Handler<OrloFn::GetCallForwarding>::Call(BYTE* pReason, BYTE* pClass, getCallFWInfo* pInfo, BYTE* pCause,
                                               alphaIDInfo*, BYTE*, BYTE*, ccSUPSType*, getExtCallFWInfo*) {
  if (pReason == nullptr || pInfo == nullptr) return kStatusBadArgument;
  if (pCause != nullptr) *pCause = 0;
  const std::vector<BYTE> reasons = ForwardingMembers(*pReason);
  if (reasons.empty()) return kStatusBadArgument;
  const BYTE classes = Classes(pClass);
  std::lock_guard lock(ModelLock());
  // Clearing sets numInstances to 0, so finding no entry is a success with an empty list. A bad
  // reason returns earlier and leaves *pInfo alone.
  std::memset(pInfo, 0, sizeof(*pInfo));
  for (const Forwarding& f : Model().sups.forwarding) {
    if (std::find(reasons.begin(), reasons.end(), f.reason) == reasons.end() || !(f.serviceClass & classes)) continue;
    // Further matches are dropped without a sign in the status once the caller's table is full.
    if (pInfo->numInstances >= VEK_CALLFW_MAX_ENTRIES) break;
    callFWInfoEntry& entry = pInfo->entries[pInfo->numInstances++];
    entry.svcStatus = f.active ? 1 : 0;
    entry.svcClass = f.serviceClass;
    // Cut one short of the field size; what follows the copied digits is still zero from the
    // memset.
    entry.numLen = static_cast<BYTE>(std::min<size_t>(f.number.size(), VEK_CALLFW_NUMBER_SIZE - 1));
    std::memcpy(entry.number, f.number.data(), entry.numLen);
    entry.noReplyTimer = f.noReplyTimer;
  }
  return kStatusOk;
}

// The answer is the overlap of the classes with waiting on and the classes asked about; 0 means
// off for all of those.
ULONG Handler<OrloFn::GetCallWaiting>::Call(BYTE* pClass, BYTE* pClassOut, WORD* pCause, alphaIDInfo*, BYTE*, BYTE*,
                                            ccSUPSType*) {
  if (pClassOut == nullptr) return kStatusBadArgument;
  if (pCause != nullptr) *pCause = kCauseNone;
  std::lock_guard lock(ModelLock());
  *pClassOut = static_cast<BYTE>(Model().sups.waitingClasses & Classes(pClass));
  return kStatusOk;
}

ULONG Handler<OrloFn::GetCallBarring>::Call(BYTE* pReason, BYTE* pClass, BYTE* pClassOut, WORD* pCause, alphaIDInfo*,
                                            BYTE*, BYTE*, ccSUPSType*) {
  if (pReason == nullptr || pClassOut == nullptr) return kStatusBadArgument;
  if (pCause != nullptr) *pCause = kCauseNone;
  const std::vector<BYTE> reasons = BarringMembers(*pReason);
  if (reasons.empty()) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  // The masks of a group are joined, so a class counts as barred when any member bars it: 0x01 for
  // reason 10 and 0x04 for reason 11 give 0x05 for reason 14.
  BYTE barred = 0;
  for (BYTE reason : reasons) {
    // Looked up with find, because indexing would add entries to the map during a mere query.
    auto it = Model().sups.barring.find(reason);
    if (it != Model().sups.barring.end()) barred = static_cast<BYTE>(barred | it->second);
  }
  *pClassOut = static_cast<BYTE>(barred & Classes(pClass));
  return kStatusOk;
}

ULONG Handler<OrloFn::SetSupsService>::Call(voiceSetSUPSServiceReq* pReq, WORD* pCause, alphaIDInfo*, BYTE*, BYTE*,
                                            ccSUPSType*) {
  if (pReq == nullptr) return kStatusBadArgument;
  if (pCause != nullptr) *pCause = kCauseNone;
  std::lock_guard lock(ModelLock());
  State& model = Model();
  // Call waiting has its own mask and knows only activate and deactivate; register and erase are
  // bad arguments here.
  if (pReq->reason == kSupsReasonCallWaiting) {
    const BYTE classes = Classes(pReq->pServiceClass);
    if (pReq->supsServiceInfo == kSupsActivate) {
      model.sups.waitingClasses = static_cast<BYTE>(model.sups.waitingClasses | classes);
    } else if (pReq->supsServiceInfo == kSupsDeactivate) {
      model.sups.waitingClasses = static_cast<BYTE>(model.sups.waitingClasses & ~classes);
    } else {
      return kStatusBadArgument;
    }
    return kStatusOk;
  }
  if (!ForwardingMembers(pReq->reason).empty()) return SetForwarding(model, *pReq, pCause);
  // Everything that is neither waiting nor forwarding ends here, and SetBarring rejects an unknown
  // reason before it looks at the password.
  return SetBarring(model, *pReq, pCause);
}

ULONG Handler<OrloFn::SetCallBarringPassword>::Call(callBarringPwd* pPwd, WORD* pCause, alphaIDInfo*, BYTE*, BYTE*,
                                                    ccSUPSType*) {
  if (pPwd == nullptr) return kStatusBadArgument;
  if (pCause != nullptr) *pCause = kCauseNone;
  // The fields may be filled to their full size without a terminator, so the read is bounded.
  auto text = [](const CHAR* field) { return std::string(field, strnlen(field, VEK_BARRING_PWD_SIZE)); };
  std::lock_guard lock(ModelLock());
  State& model = Model();
  // The old password is judged first, so its cause wins when the new one is wrong too.
  if (text(pPwd->oldPasswd) != model.sups.barringPassword) return Refuse(pCause, kCauseNegativePasswordCheck);
  const std::string next = text(pPwd->newPasswd);
  // Both copies must agree and be exactly four characters long; three matching characters are
  // refused with the same cause as two different copies.
  if (next != text(pPwd->newPasswdAgain) || next.size() != kBarringPasswordChars) {
    return Refuse(pCause, kCausePasswordMismatch);
  }
  model.sups.barringPassword = next;
  return kStatusOk;
}

ULONG Handler<OrloFn::OrigUSSD>::Call(USSInfo* pInfo, WORD* pCause, alphaIDInfo*, USSInfo* pReply, BYTE*, BYTE*,
                                      ccSUPSType*) {
  if (pInfo == nullptr) return kStatusBadArgument;
  if (pCause != nullptr) *pCause = kCauseNone;
  // The answer is taken out under the lock but acted on after the inner scope, so RaiseUSSD is
  // called without this handler holding the model lock.
  std::optional<UssdAnswer> answer;
  {
    std::lock_guard lock(ModelLock());
    State& model = Model();
    model.ussd.originated.push_back(UssText(*pInfo));
    answer = NextUssdAnswer(model);
  }
  // Cleared before the outcome is known, so a failure, a further action or an empty script leaves
  // no old text in the reply.
  if (pReply != nullptr) *pReply = USSInfo{};
  if (!answer) return kStatusOk;
  switch (answer->outcome) {
    case UssdOutcome::Failure:
      return Refuse(pCause, answer->cause);
    case UssdOutcome::Reply:
      if (pReply != nullptr) *pReply = UssInfo(answer->text);
      return kStatusOk;
    case UssdOutcome::FurtherAction:
      // Text that asks for further action goes out as a callback with type 2, and the direct reply
      // stays empty.
      RaiseUSSD(2, UssInfo(answer->text));
      return kStatusOk;
  }
  return kStatusOk;
}

// Works like OrigUSSD but has no reply or cause parameter: a final reply is raised as a callback
// with type 1, and a scripted failure cause is not passed on.
ULONG Handler<OrloFn::AnsUSSD>::Call(USSInfo* pInfo) {
  if (pInfo == nullptr) return kStatusBadArgument;
  std::optional<UssdAnswer> answer;
  {
    std::lock_guard lock(ModelLock());
    State& model = Model();
    model.ussd.answered.push_back(UssText(*pInfo));
    answer = NextUssdAnswer(model);
  }
  if (!answer) return kStatusOk;
  switch (answer->outcome) {
    case UssdOutcome::Failure:
      return kStatusGeneralFailure;
    case UssdOutcome::Reply:
      RaiseUSSD(1, UssInfo(answer->text));
      return kStatusOk;
    case UssdOutcome::FurtherAction:
      RaiseUSSD(2, UssInfo(answer->text));
      return kStatusOk;
  }
  return kStatusOk;
}

ULONG Handler<OrloFn::AbortsUSSD>::Call() {
  std::lock_guard lock(ModelLock());
  // Only counted; scripted answers not yet used stay in place.
  ++Model().ussd.aborted;
  return kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

SupsSettings Sups() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().sups;
}

// Replaces the whole set, including the barring password, so a test that wants to change one part
// starts from the copy Sups() returns.
void SetSups(const SupsSettings& settings) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().sups = settings;
}

// Drops the answers left from an earlier script instead of adding to them.
void ScriptUssd(std::vector<UssdAnswer> answers) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().ussdScript = std::move(answers);
}

UssdTraffic Ussd() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().ussd;
}

}  // namespace host::orloapi
