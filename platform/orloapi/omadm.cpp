// OMA device management in the simulated module: the client's feature
// settings, one session at a time that plays its steps on the host clock and
// raises the OMA-DM state callback at each, network-initiated alerts and their
// answers, and the OMA extension service.
#include <algorithm>

#include "sim.h"

namespace orlosim {
namespace {

// The pause before a default step, counted from the step before it and not from the session's
// start.
constexpr DWORD kDefaultStepMs = 1000;

bool IsCdma(const State& model) { return model.config.technology == Technology::Cdma; }

// Decides which download a default session plays. Types outside these two, including whatever byte
// VEKOMAEXSessionStart passes on, get the PRL step.
bool IsDeviceConfiguration(ULONG type) { return type == kOmadmClientConfig || type == kOmadmNetworkConfig; }

// What a session does when no test chose its steps.
std::vector<OmadmStep> DefaultSteps(ULONG type) {
  // The first entry leaves its remaining members to the defaults of OmadmStep. Counted from that
  // first step, a device configuration is connected at 1000 ms, authenticated at 2000, has its MDN
  // at 3000 and its MSID at 4000, and completes at 5000; a PRL session has one download fewer and
  // completes at 4000.
  std::vector<OmadmStep> steps = {{kOmadmConnecting}, {kOmadmConnected, 0, kDefaultStepMs},
                                  {kOmadmAuthenticated, 0, kDefaultStepMs}};
  if (IsDeviceConfiguration(type)) {
    steps.push_back({kOmadmMdnDownloaded, 0, kDefaultStepMs});
    steps.push_back({kOmadmMsidDownloaded, 0, kDefaultStepMs});
  } else {
    steps.push_back({kOmadmPrlDownloaded, 0, kDefaultStepMs});
  }
  steps.push_back({kOmadmComplete, 0, kDefaultStepMs});
  return steps;
}

// One step of the session `generation`: ignored once another session started
// or the session was cancelled.
void PlayStep(uint64_t generation, OmadmStep step) {
  {
    std::lock_guard lock(ModelLock());
    State& model = Model();
    // Posted steps are never withdrawn. Starting or cancelling a session raises the model's
    // generation instead, so a leftover step finds a different number here and leaves without
    // touching the state or raising a callback.
    if (model.omadmGeneration != generation) return;
    OmadmStatus& omadm = model.omadm;
    omadm.state = step.state;
    omadm.failureReason = step.failureReason;
    // Relies on the numeric order of the state codes: those below kOmadmRetrying end the session
    // and let a new one start. Check this comparison when adding or renumbering a state.
    omadm.running = step.state >= kOmadmRetrying;
    RaiseOMADMState(step.state, step.failureReason);
  }
}

// Starts a session of the type (ModelLock() held): its steps are posted on the
// module's thread at their times.
void StartSessionLocked(State& model, ULONG type) {
  OmadmStatus& omadm = model.omadm;
  // Makes the steps of earlier sessions stale and gives this one the number its own steps carry.
  // With the counter at 4, this session's steps are posted with 5 and play as long as the counter
  // stays at 5.
  const uint64_t generation = ++model.omadmGeneration;
  omadm.sessionType = type;
  omadm.failureReason = 0;
  omadm.retryCount = 0;
  // Set here and not by the first step, so a second start that arrives before that step has played
  // is already answered with kStatusModuleBusy. The state field keeps its previous value until
  // then.
  omadm.running = true;
  // The list grows with each session started, whether by the client, by an answered alert or
  // through the extension service; Omadm() hands it out.
  omadm.startedTypes.push_back(type);
  uint64_t dueMs = 0;
  // Both branches yield a temporary vector, a copy in the case of the chosen steps, and it lives
  // until the loop ends.
  for (const OmadmStep& step : model.omadmSteps.empty() ? DefaultSteps(type) : model.omadmSteps) {
    // Each delay is relative to the step before it, while Post gets the running sum: delays of 0,
    // 1000 and 500 are posted at 0, 1000 and 1500.
    dueMs += step.delayMs;
    // The step is captured by value because the vector it comes from is gone before the posted
    // work runs.
    Post([generation, step] { PlayStep(generation, step); }, dueMs);
  }
}

// The common gate of the extension service's calls, apart from VEKOMAEXInitApi, which has to work
// before initialisation and checks the technology itself. The technology is tested first, so a
// module that is not CDMA answers kStatusWrongTechnology whether initialised or not. The caller
// holds the lock.
ULONG OmaExAdmitted(const State& model) {
  if (!IsCdma(model)) return kStatusWrongTechnology;
  return model.omaex.initialised ? kStatusOk : kStatusNotAllowed;
}

}  // namespace

ULONG Handler<OrloFn::OMADMGetFeatureSettings>::Call(ULONG* pProvisioning, ULONG* pPrlUpdate) {
  if (pProvisioning == nullptr || pPrlUpdate == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdma(model)) return kStatusWrongTechnology;
  *pProvisioning = model.omadm.provisioningEnabled ? 1 : 0;
  *pPrlUpdate = model.omadm.prlUpdateEnabled ? 1 : 0;
  return kStatusOk;
}

ULONG Handler<OrloFn::OMADMSetProvisioningFeature>::Call(ULONG enable) {
  // The argument is judged before the technology, so a 2 gives kStatusBadArgument on any module.
  if (enable > 1) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (!IsCdma(model)) return kStatusWrongTechnology;
  model.omadm.provisioningEnabled = enable == 1;
  return kStatusOk;
}

ULONG Handler<OrloFn::OMADMSetPRLUpdateFeature>::Call(ULONG enable) {
  if (enable > 1) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (!IsCdma(model)) return kStatusWrongTechnology;
  model.omadm.prlUpdateEnabled = enable == 1;
  return kStatusOk;
}

ULONG Handler<OrloFn::OMADMStartSession>::Call(ULONG type) {
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (!IsCdma(model)) return kStatusWrongTechnology;
  // The feature test below depends on this narrowing: with just two types left, whatever is not
  // kOmadmClientConfig must be the PRL update. Other session types start by answering an alert or
  // through the extension service.
  if (type != kOmadmClientConfig && type != kOmadmClientPrl) return kStatusBadArgument;
  // The session runs over the air: not while the radio is off.
  if (!RadioOn(model)) return kStatusNotAllowed;
  // A feature the client may not run, or a session already under way.
  if (!(type == kOmadmClientConfig ? model.omadm.provisioningEnabled : model.omadm.prlUpdateEnabled))
    return kStatusNotAllowed;
  if (model.omadm.running) return kStatusModuleBusy;
  StartSessionLocked(model, type);
  return kStatusOk;
}

ULONG Handler<OrloFn::OMADMCancelSession>::Call() {
  {
    std::lock_guard lock(ModelLock());
    State& model = Model();
    if (!IsCdma(model)) return kStatusWrongTechnology;
    if (!model.omadm.running) return kStatusNoSession;
    ++model.omadmGeneration;  // the remaining steps are dropped
    // Has to be cleared here, since the dropped steps can no longer do it; otherwise each later
    // start would be answered with kStatusModuleBusy.
    model.omadm.running = false;
    // A cancelled session ends in the same state as a finished one, and the callback carries
    // failure reason 0.
    model.omadm.state = kOmadmComplete;
    RaiseOMADMState(kOmadmComplete, 0);
  }
  return kStatusOk;
}

ULONG Handler<OrloFn::OMADMGetSessionInfo>::Call(ULONG* pState, ULONG* pType, ULONG* pFailureReason,
                                                  BYTE* pRetryCount, WORD* pRetryPause, WORD* pTimeRemaining) {
  if (pState == nullptr || pType == nullptr || pFailureReason == nullptr || pRetryCount == nullptr ||
      pRetryPause == nullptr || pTimeRemaining == nullptr) {
    return kStatusBadArgument;
  }
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdma(model)) return kStatusWrongTechnology;
  // No running session is required. After one has ended, its last state, type and failure reason
  // are still reported, until the next start or step overwrites them.
  const OmadmStatus& omadm = model.omadm;
  *pState = omadm.state;
  *pType = omadm.sessionType;
  *pFailureReason = omadm.failureReason;
  *pRetryCount = omadm.retryCount;
  *pRetryPause = omadm.retryPause;
  *pTimeRemaining = omadm.timeRemaining;
  return kStatusOk;
}

ULONG Handler<OrloFn::OMADMGetPendingNIA>::Call(ULONG* pType, WORD* pSessionId) {
  if (pType == nullptr || pSessionId == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!IsCdma(model)) return kStatusWrongTechnology;
  // Reading leaves the alert pending, so the client can ask repeatedly; OMADMSendSelection is what
  // clears it.
  if (!model.omadm.pendingAlert) return kStatusNoSession;
  *pType = model.omadm.pendingAlert->first;
  *pSessionId = model.omadm.pendingAlert->second;
  return kStatusOk;
}

ULONG Handler<OrloFn::OMADMSendSelection>::Call(ULONG selection, WORD sessionId) {
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (!IsCdma(model)) return kStatusWrongTechnology;
  OmadmStatus& omadm = model.omadm;
  if (!omadm.pendingAlert) return kStatusNoSession;
  // A wrong session id leaves the alert pending, so the client can still answer it with the right
  // one.
  if (omadm.pendingAlert->second != sessionId) return kStatusBadArgument;
  // Saved first because reset() destroys the pair that holds it.
  const ULONG type = omadm.pendingAlert->first;
  omadm.pendingAlert.reset();
  // Refusals are recorded too, so Omadm() shows each accepted answer with its selection and
  // session id.
  omadm.answers.push_back({selection, sessionId});
  // Zero declines the alert and starts nothing; any other value accepts it and starts a session of
  // the alert's type.
  if (selection != 0) {
    if (omadm.running) return kStatusModuleBusy;
    StartSessionLocked(model, type);
  }
  return kStatusOk;
}

// ---- OMA extension service

ULONG Handler<OrloFn::VEKOMAEXInitApi>::Call() {
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (!IsCdma(model)) return kStatusWrongTechnology;
  // Calling this again is harmless to the stored data: settings, selections and the event report
  // flag keep their values.
  model.omaex.initialised = true;
  return kStatusOk;
}

ULONG Handler<OrloFn::VEKOMAEXShutdownApi>::Call() {
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (const ULONG status = OmaExAdmitted(model); status != kStatusOk) return status;
  // Ends admission to the service, so a second shutdown is answered with kStatusNotAllowed. The
  // event report must be requested again after the next initialisation, while the settings
  // survive. A session under way goes on playing its steps.
  model.omaex.initialised = false;
  model.omaex.eventReport = false;
  return kStatusOk;
}

ULONG Handler<OrloFn::VEKOMAEXSetEventReport>::Call() {
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (const ULONG status = OmaExAdmitted(model); status != kStatusOk) return status;
  model.omaex.eventReport = true;
  return kStatusOk;
}

ULONG Handler<OrloFn::VEKOMAEXSessionStart>::Call(BYTE* pSessionType) {
  if (pSessionType == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (const ULONG status = OmaExAdmitted(model); status != kStatusOk) return status;
  if (!RadioOn(model)) return kStatusNotAllowed;  // the session runs over the air
  // The module has one session, shared with the OMADM calls, so one started through
  // OMADMStartSession blocks this start as well.
  if (model.omadm.running) return kStatusModuleBusy;
  // The caller's byte becomes the session type unchecked against the known types and without
  // consulting the feature settings.
  StartSessionLocked(model, *pSessionType);
  return kStatusOk;
}

ULONG Handler<OrloFn::VEKOMAEXSessionCancel>::Call() {
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (const ULONG status = OmaExAdmitted(model); status != kStatusOk) return status;
  if (!model.omadm.running) return kStatusNoSession;
  // Works on the shared session, so it also cancels one started by OMADMStartSession. The
  // bookkeeping matches OMADMCancelSession, but no state callback is raised here.
  ++model.omadmGeneration;
  model.omadm.running = false;
  model.omadm.state = kOmadmComplete;
  return kStatusOk;
}

ULONG Handler<OrloFn::VEKOMAEXSelection>::Call(BYTE* pSelection) {
  if (pSelection == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (const ULONG status = OmaExAdmitted(model); status != kStatusOk) return status;
  // Recorded for OmaEx() and nothing more: a pending alert stays pending and no session starts.
  model.omaex.selections.push_back(*pSelection);
  return kStatusOk;
}

ULONG Handler<OrloFn::VEKOMAEXGetSettings>::Call(BYTE* p1, BYTE* p2, BYTE* p3, BYTE* p4, BYTE* p5, BYTE* p6) {
  BYTE* outs[6] = {p1, p2, p3, p4, p5, p6};
  // One null among the six refuses the whole call before anything is written.
  if (std::find(std::begin(outs), std::end(outs), nullptr) != std::end(outs)) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (const ULONG status = OmaExAdmitted(model); status != kStatusOk) return status;
  for (size_t i = 0; i < 6; ++i) *outs[i] = model.omaex.settings[i];
  return kStatusOk;
}

ULONG Handler<OrloFn::VEKOMAEXSetSettings>::Call(BYTE* p1, BYTE* p2, BYTE* p3, BYTE* p4, BYTE* p5, BYTE* p6) {
  // Nulls are allowed here, unlike in VEKOMAEXGetSettings. With p3 alone given, settings[2]
  // changes and the other five stay; with six nulls the call succeeds and changes nothing.
  BYTE* ins[6] = {p1, p2, p3, p4, p5, p6};
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (const ULONG status = OmaExAdmitted(model); status != kStatusOk) return status;
  for (size_t i = 0; i < 6; ++i) {
    if (ins[i] != nullptr) model.omaex.settings[i] = *ins[i];  // a null leaves that setting
  }
  return kStatusOk;
}

ULONG Handler<OrloFn::VEKOMAEXSessionGetInfo>::Call(omaSessionInfo* pInfo) {
  if (pInfo == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (const ULONG status = OmaExAdmitted(model); status != kStatusOk) return status;
  const OmadmStatus& omadm = model.omadm;
  *pInfo = omaSessionInfo{};
  // The structure has single bytes for state and type, so just the low eight bits of the wider
  // values are reported: a type of 0x102 would read back as 2.
  pInfo->sessionState = static_cast<BYTE>(omadm.state);
  pInfo->sessionType = static_cast<BYTE>(omadm.sessionType);
  pInfo->retryCount = omadm.retryCount;
  pInfo->failureReason = omadm.failureReason;
  pInfo->retryPause = omadm.retryPause;
  pInfo->timeRemaining = omadm.timeRemaining;
  return kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

OmadmStatus Omadm() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().omadm;
}

// The flags are consulted when OMADMStartSession is called, so switching one off does not stop a
// session already running.
void SetOmadmFeatures(bool provisioningEnabled, bool prlUpdateEnabled) {
  std::lock_guard lock(orlosim::ModelLock());
  OmadmStatus& omadm = orlosim::Model().omadm;
  omadm.provisioningEnabled = provisioningEnabled;
  omadm.prlUpdateEnabled = prlUpdateEnabled;
}

// Takes effect at the next start, because a running session has already posted copies of its
// steps. An empty list brings the default steps back.
void SetOmadmSteps(std::vector<OmadmStep> steps) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().omadmSteps = std::move(steps);
}

void NetworkInitiatedAlert(ULONG sessionType, WORD sessionId) {
  {
    std::lock_guard lock(orlosim::ModelLock());
    // Stored before the raise, so a client that reacts to the callback finds the alert through
    // OMADMGetPendingNIA. A new alert replaces an unanswered one, whose session id is then no
    // longer accepted.
    orlosim::Model().omadm.pendingAlert = std::make_pair(sessionType, sessionId);
    RaiseOMADMAlert(sessionType, sessionId);
  }
  orlosim::AfterRaiseUnderModelLock();
}

OmaExtension OmaEx() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().omaex;
}

}  // namespace host::orloapi
