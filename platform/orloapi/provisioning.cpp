// Provisioning of the simulated module: the service programming code it
// accepts, the NAM values a programming session writes (ACCOLC, MDN, MIN and
// the IMSI records), manual and automatic activation with outcomes a test
// chooses, the reset to factory defaults, and the Mobile IP settings.
#include <algorithm>
#include <cstring>

#include "sim.h"

namespace orlosim {
namespace {

bool IsCdma(const State& model) { return model.config.technology == Technology::Cdma; }

// Whether `spc` is the module's code (a missing code never is).
bool SpcAccepted(const State& model, const CHAR* spc) {
  // The length is compared before the bytes, so a prefix or a longer text fails early and memcmp
  // never reads past what strnlen found. Against a six-character code, a five-character text gives
  // 5 != 6 and memcmp is not reached.
  return spc != nullptr && strnlen(spc, 16) == model.provisioning.spc.size() &&
         std::memcmp(spc, model.provisioning.spc.data(), model.provisioning.spc.size()) == 0;
}

// The text of a caller's terminated field, read no further than `limit` bytes.
std::string Text(const CHAR* text, size_t limit) { return text != nullptr ? std::string(text, strnlen(text, limit)) : ""; }

// The MIN's ten characters from an IMSI record: three at bytes 12..14, then seven at 5..11.
template <typename Record>
std::string MinOf(const Record& record) {
  // The two fields are taken by array size, not up to a terminator, so the result has the same
  // length whatever the bytes hold. With imsiS2 "310" and imsiS1 "5550123" the MIN is
  // "3105550123".
  return std::string(record.imsiS2, sizeof(record.imsiS2)) + std::string(record.imsiS1, sizeof(record.imsiS1));
}

// The common checks of a provisioning function: a CDMA module, and the code
// where the function takes one.
ULONG Admitted(const State& model) { return IsCdma(model) ? kStatusOk : kStatusWrongTechnology; }
ULONG AdmittedWithSpc(const State& model, const CHAR* spc) {
  // The technology is tested before the code, so a module that is not CDMA answers wrong
  // technology even when the code is also wrong or null.
  if (!IsCdma(model)) return kStatusWrongTechnology;
  return SpcAccepted(model, spc) ? kStatusOk : kStatusWrongCode;
}

}  // namespace

ULONG Handler<OrloFn::ValidateSPC>::Call(CHAR* pSpc) {
  std::lock_guard lock(ModelLock());
  return AdmittedWithSpc(Model(), pSpc);
}

// Refusals come in a fixed order: technology, code, then range. A wrong code together with class
// 16 is therefore answered as a wrong code, and the stored class changes only once all three pass.
ULONG Handler<OrloFn::SetACCOLC>::Call(CHAR* pSpc, BYTE accolc) {
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (const ULONG status = AdmittedWithSpc(model, pSpc); status != kStatusOk) return status;
  if (accolc > 15) return kStatusBadArgument;  // access overload classes 0..15
  model.cdma.accolc = accolc;
  return kStatusOk;
}

ULONG Handler<OrloFn::Set3Gpp2SubscriptionInfo>::Call(BYTE* /*pNamIndex*/, MinBasedImsi* pMinImsi,
                                                       TrueImsi* /*pTrueImsi*/, BYTE* pMdnLength, BYTE* pMdn) {
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (const ULONG status = Admitted(model); status != kStatusOk) return status;
  // The MDN is counted, not terminated, so it needs its length alongside. This is tested before
  // the MIN is stored, so a refused call leaves both numbers as they were. A length without an MDN
  // is ignored.
  if (pMdn != nullptr && (pMdnLength == nullptr || *pMdnLength > 15)) return kStatusBadArgument;
  // The module keeps one MIN: the MIN-based record's. The true IMSI record is
  // taken as given.
  if (pMinImsi != nullptr) model.config.min = MinOf(*pMinImsi);
  if (pMdn != nullptr) model.config.mdn.assign(reinterpret_cast<const char*>(pMdn), *pMdnLength);
  return kStatusOk;
}

// Each call on a CDMA module is recorded, then judged: first by the code, then by the outcome a
// test has set. The numbers, the home SID and the activation state change only when both allow it.
ULONG Handler<OrloFn::ActivateManual>::Call(CHAR* pSpc, WORD homeSid, CHAR* pMdn, CHAR* pMin, ULONG prlSize,
                                             BYTE* pPrl, CHAR* pMnHaKey, CHAR* pMnAaaKey) {
  ULONG status = kStatusOk;
  {
    std::lock_guard lock(ModelLock());
    State& model = Model();
    if (!IsCdma(model)) return kStatusWrongTechnology;
    Provisioning& prov = model.provisioning;
    // Recorded ahead of the code check, so a test also finds the attempts refused for a wrong
    // code. Of the PRL and the two keys only their presence is kept, never their contents.
    prov.manualActivations.push_back(ManualActivation{Text(pSpc, 16), homeSid, Text(pMdn, 64), Text(pMin, 64), prlSize,
                                                      pPrl != nullptr, pMnHaKey != nullptr, pMnAaaKey != nullptr});
    if (!SpcAccepted(model, pSpc)) return kStatusWrongCode;
    status = prov.manualActivationStatus;
    if (status == kStatusOk) {
      // back() is the entry pushed above under this same lock, so the numbers applied are the
      // bounded copies and the caller's buffers are not read again.
      model.config.mdn = prov.manualActivations.back().mdn;
      model.config.min = prov.manualActivations.back().min;
      model.cdma.home.sid = homeSid;
      prov.activationState = kActivationDone;
      // Raised with the model lock still held, so the report is posted in step with the state
      // change it describes. A raise under this lock does not wait for the event thread.
      RaiseActivationStatus(kActivationDone);
    }
  }
  return status;
}

ULONG Handler<OrloFn::ActivateAutomatic>::Call(CHAR* pCode) {
  ULONG status = kStatusOk;
  {
    std::lock_guard lock(ModelLock());
    State& model = Model();
    if (!IsCdma(model)) return kStatusWrongTechnology;
    if (pCode == nullptr) return kStatusBadArgument;
    // The activation (and the PRL it brings) comes over the air: not while
    // the radio is off.
    if (!RadioOn(model)) return kStatusNotAllowed;
    Provisioning& prov = model.provisioning;
    // Only requests that got past the technology, null and radio checks are recorded, but a
    // request that the configured status then refuses is still among them.
    prov.activationCodes.push_back(Text(pCode, 64));
    status = prov.automaticActivationStatus;
    if (status != kStatusOk) return status;
    // The resulting state is configured separately from the status, so kStatusOk says only that
    // the request was taken. The caller learns the outcome from the raised report or from
    // GetActivationState.
    prov.activationState = prov.automaticActivationState;
    RaiseActivationStatus(prov.activationState);
  }
  return status;
}

ULONG Handler<OrloFn::GetActivationState>::Call(ULONG* pState) {
  // Tested before the technology, so a null pointer is a bad argument on any module. On every
  // refusal the caller's variable stays unwritten.
  if (pState == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (const ULONG status = Admitted(model); status != kStatusOk) return status;
  *pState = model.provisioning.activationState;
  return kStatusOk;
}

ULONG Handler<OrloFn::ResetToFactoryDefaults>::Call(CHAR* pSpc) {
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (const ULONG status = AdmittedWithSpc(model, pSpc); status != kStatusOk) return status;
  Provisioning& prov = model.provisioning;
  // A default-constructed Provisioning supplies the Mobile IP defaults, so they follow the
  // struct's initializers. Only the fields named below are put back: the service code, the
  // recorded activations and the outcomes a test has set survive the reset.
  const Provisioning defaults;
  model.config.mdn = "0000000000";
  model.config.min = "0000000000";
  prov.activationState = kActivationNone;
  prov.mobileIPMode = defaults.mobileIPMode;
  prov.activeMobileIPProfile = defaults.activeMobileIPProfile;
  std::copy(std::begin(defaults.profiles), std::end(defaults.profiles), std::begin(prov.profiles));
  ++prov.factoryResets;
  return kStatusOk;
}

// ---- Mobile IP

ULONG Handler<OrloFn::SetMobileIP>::Call(ULONG mode) {
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (const ULONG status = Admitted(model); status != kStatusOk) return status;
  // Modes 0, 1 and 2 are accepted; 3 is the first one refused. The value is unsigned, so no lower
  // bound is needed.
  if (mode > 2) return kStatusBadArgument;
  model.provisioning.mobileIPMode = mode;
  return kStatusOk;
}

ULONG Handler<OrloFn::GetMobileIP>::Call(ULONG* pMode) {
  if (pMode == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (const ULONG status = Admitted(model); status != kStatusOk) return status;
  *pMode = model.provisioning.mobileIPMode;
  return kStatusOk;
}

ULONG Handler<OrloFn::SetActiveMobileIPProfile>::Call(CHAR* pSpc, BYTE index) {
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (const ULONG status = AdmittedWithSpc(model, pSpc); status != kStatusOk) return status;
  // Valid indexes run from 0 to kMobileIPProfiles - 1, the same range that the profile read and
  // write functions accept.
  if (index >= kMobileIPProfiles) return kStatusBadArgument;
  model.provisioning.activeMobileIPProfile = index;
  return kStatusOk;
}

ULONG Handler<OrloFn::GetActiveMobileIPProfile>::Call(BYTE* pIndex) {
  if (pIndex == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (const ULONG status = Admitted(model); status != kStatusOk) return status;
  *pIndex = model.provisioning.activeMobileIPProfile;
  return kStatusOk;
}

// A null pointer means "leave this field alone", so a caller can change one field without knowing
// the others. With every field pointer null, an accepted code and a valid index give kStatusOk and
// change nothing.
ULONG Handler<OrloFn::SetMobileIPProfile>::Call(CHAR* pSpc, BYTE index, BYTE* pEnabled, ULONG* pHomeAddress,
                                                 ULONG* pPrimaryHa, ULONG* pSecondaryHa, BYTE* pReverseTunneling,
                                                 CHAR* pNai, ULONG* pMnHaSpi, ULONG* pMnAaaSpi, CHAR* pMnHaSecret,
                                                 CHAR* pMnAaaSecret) {
  std::lock_guard lock(ModelLock());
  State& model = Model();
  if (const ULONG status = AdmittedWithSpc(model, pSpc); status != kStatusOk) return status;
  if (index >= kMobileIPProfiles) return kStatusBadArgument;
  // Every field is checked before any is written: a refused write changes nothing.
  if (pNai != nullptr && strnlen(pNai, kMaxNaiLength + 1) > kMaxNaiLength) return kStatusBadArgument;
  // Scanning one byte past the limit tells a text of exactly kMaxSecretLength, which passes, from
  // a longer one, which is refused, without reading further into an unterminated buffer.
  for (const CHAR* secret : {pMnHaSecret, pMnAaaSecret}) {
    if (secret != nullptr && strnlen(secret, kMaxSecretLength + 1) > kMaxSecretLength) return kStatusBadArgument;
  }
  MobileIPProfile& profile = model.provisioning.profiles[index];
  if (pEnabled) profile.enabled = *pEnabled;
  if (pHomeAddress) profile.homeAddress = *pHomeAddress;
  if (pPrimaryHa) profile.primaryHomeAgent = *pPrimaryHa;
  if (pSecondaryHa) profile.secondaryHomeAgent = *pSecondaryHa;
  if (pReverseTunneling) profile.reverseTunneling = *pReverseTunneling;
  // This assignment reads up to the terminator, as do those of the secrets below. It relies on the
  // length checks above having found one within the limit.
  if (pNai) profile.nai = pNai;
  if (pMnHaSpi) profile.mnHaSpi = *pMnHaSpi;
  if (pMnAaaSpi) profile.mnAaaSpi = *pMnAaaSpi;
  if (pMnHaSecret) profile.mnHaSecret = pMnHaSecret;
  if (pMnAaaSecret) profile.mnAaaSecret = pMnAaaSecret;
  return kStatusOk;
}

ULONG Handler<OrloFn::GetMobileIPProfile>::Call(BYTE index, BYTE* pEnabled, ULONG* pHomeAddress, ULONG* pPrimaryHa,
                                                 ULONG* pSecondaryHa, BYTE* pReverseTunneling, BYTE naiSize,
                                                 CHAR* pNai, ULONG* pMnHaSpi, ULONG* pMnAaaSpi) {
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (const ULONG status = Admitted(model); status != kStatusOk) return status;
  if (index >= kMobileIPProfiles) return kStatusBadArgument;
  const MobileIPProfile& profile = model.provisioning.profiles[index];
  // An unreadable profile is refused before any output is written. The secrets are not among the
  // outputs even for a readable one.
  if (!profile.readable) return kStatusNotAllowed;
  if (pNai != nullptr) {
    // The NAI is copied first because it is the only output that can fail, for instance on the
    // size given; the numeric fields are written only after it succeeded.
    if (const ULONG status = CopyText(profile.nai, naiSize, pNai); status != kStatusOk) return status;
  }
  if (pEnabled) *pEnabled = profile.enabled;
  if (pHomeAddress) *pHomeAddress = profile.homeAddress;
  if (pPrimaryHa) *pPrimaryHa = profile.primaryHomeAgent;
  if (pSecondaryHa) *pSecondaryHa = profile.secondaryHomeAgent;
  if (pReverseTunneling) *pReverseTunneling = profile.reverseTunneling;
  if (pMnHaSpi) *pMnHaSpi = profile.mnHaSpi;
  if (pMnAaaSpi) *pMnAaaSpi = profile.mnAaaSpi;
  return kStatusOk;
}

ULONG Handler<OrloFn::GetLastMobileIPError>::Call(ULONG* pError) {
  if (pError == nullptr) return kStatusBadArgument;
  // Read before the model lock: the data port's lock is never taken with it.
  const bool sessionUp = DataSessionUpNow();
  // DataSessionUpNow() takes the model lock itself, and that lock is not recursive, so the call
  // has to stay above this line.
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (const ULONG status = Admitted(model); status != kStatusOk) return status;
  *pError = model.provisioning.lastMobileIPError;
  // While its data session is up the module reports the session connected
  // instead of a last error.
  return sessionUp ? host::orloapi::kStatusSessionConnected : kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

// Returns a copy taken under the lock, so a test can inspect or edit it without affecting the
// module until it hands it to SetProvisioning.
Provisioning ProvisioningState() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().provisioning;
}

// Replaces the whole record, including the recorded activations and the reset count, and raises no
// activation report. To change one field, start from ProvisioningState(); whatever the module
// records between the two calls is overwritten.
void SetProvisioning(const Provisioning& provisioning) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().provisioning = provisioning;
}

}  // namespace host::orloapi
