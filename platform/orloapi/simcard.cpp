// The SIM of the simulated module: PIN1 and PIN2 with their PUKs (and the
// card's universal PIN, which stands in for PIN1 while the application uses
// it), attempt counters, protection (the SIM PIN lock on PIN1, the
// fixed-dialling lock on PIN2) and verification, shared by the device
// management service's PIN functions and the card service's (uimcard.cpp).
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "sim.h"

namespace orlosim {
namespace {

// Maps a PIN id to a code record in the shared model and runs status, verification, protection,
// change and unblocking on it. Each service handler takes the model lock, finds the record, calls
// the matching Locked function and then reports the counters as that call left them. The Locked
// functions take no lock themselves, so their caller must hold it. Two counters decide what is
// possible: a wrong PIN lowers verifyLeft, a wrong PUK lowers unblockLeft, and a right PUK refills
// both.
constexpr size_t kMaxPinChars = 8;
constexpr size_t kMinPinChars = 4;
constexpr size_t kMaxPukChars = 8;

// A code as the card reads it from a text: at most one character past the
// longest code, so that a longer text never matches.
std::string CodeOf(const CHAR* pText, size_t limit) {
  // The read stops after limit + 1 characters even without a terminator. With a limit of 8, a text
  // of 12 characters gives 9, which the size checks refuse. Null becomes an empty code.
  return pText == nullptr ? std::string() : std::string(pText, strnlen(pText, limit + 1));
}

bool IsNewPin(std::string_view code) {
  if (code.size() < kMinPinChars || code.size() > kMaxPinChars) return false;
  return std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks the PIN itself; a wrong one costs an attempt.
ULONG EnterPin(SimPin& pin, std::string_view code) {
  // This test comes before the comparison, so a blocked PIN refuses even the right code and the
  // counter cannot drop below zero.
  if (pin.unblockLeft == 0 || pin.verifyLeft == 0) return kStatusPinBlocked;
  if (code.size() > kMaxPinChars || code != pin.code) {
    --pin.verifyLeft;
    // A PIN verified earlier stays verified through wrong entries until the last attempt is used
    // up.
    if (pin.verifyLeft == 0) pin.verified = false;
    return kStatusIncorrectPin;
  }
  // Only the PIN attempts are refilled here; spent PUK attempts stay spent.
  pin.verifyLeft = kPinAttempts;
  pin.verified = true;
  return kStatusOk;
}

void ReportAttempts(const SimPin& pin, ULONG* pVerifyLeft, ULONG* pUnblockLeft) {
  if (pVerifyLeft != nullptr) *pVerifyLeft = pin.verifyLeft;
  if (pUnblockLeft != nullptr) *pUnblockLeft = pin.unblockLeft;
}

}  // namespace

// The pointer leads into the model, so it may be used only while the lock is held. Id 0 and ids
// above 3 give null.
SimPin* PinOfLocked(State& model, ULONG pinId) {
  UimCard& card = model.tools.card;
  if (pinId == 1) return card.universalPin ? &card.universal : &model.pins.pin1;
  if (pinId == 2) return &model.pins.pin2;
  if (pinId == 3) return &card.universal;
  return nullptr;
}

// The order ranks the states: a PIN with both counters at 0 is permanently blocked, and a blocked
// one is reported as blocked even when disabled.
ULONG PinStatusOf(const SimPin& pin) {
  if (pin.unblockLeft == 0) return kPinPermanentlyBlocked;
  if (pin.verifyLeft == 0) return kPinBlocked;
  if (!pin.enabled) return kPinDisabled;
  return pin.verified ? kPinEnabledVerified : kPinEnabledNotVerified;
}

// A disabled PIN with attempts left is refused at no cost. A disabled one with none left still
// goes to EnterPin, so that the caller hears that it is blocked.
ULONG VerifyPinLocked(SimPin& pin, std::string_view code) {
  return pin.enabled || pin.verifyLeft == 0 ? EnterPin(pin, code) : kStatusNotAllowed;
}

// Turning the lock on or off needs the code, and a right code also marks the PIN verified and
// refills its attempts.
ULONG SetPinProtectionLocked(SimPin& pin, bool enable, std::string_view code) {
  const ULONG status = EnterPin(pin, code);
  if (status == kStatusOk) pin.enabled = enable;
  return status;
}

ULONG ChangePinLocked(SimPin& pin, std::string_view oldCode, std::string_view newCode) {
  // Checked before the old code, so a malformed new PIN costs no attempt.
  if (!IsNewPin(newCode)) return kStatusBadArgument;
  const ULONG status = EnterPin(pin, oldCode);
  if (status == kStatusOk) pin.code = newCode;
  return status;
}

// The PUK is accepted whether or not the PIN is blocked. A miss lowers unblockLeft alone; success
// leaves the enabled flag as it was.
ULONG UnblockPinLocked(SimPin& pin, std::string_view puk, std::string_view newCode) {
  if (!IsNewPin(newCode)) return kStatusBadArgument;
  if (pin.unblockLeft == 0) return kStatusNotAllowed;
  if (puk.size() > kMaxPukChars || puk != pin.puk) {
    --pin.unblockLeft;
    return kStatusIncorrectPin;
  }
  pin.code = newCode;
  pin.verifyLeft = kPinAttempts;
  pin.unblockLeft = kPukAttempts;
  pin.verified = true;
  return kStatusOk;
}

// ---- The device-management service's PIN functions (PIN ids 1 and 2).

ULONG Handler<OrloFn::DMSUIMGetPINStatus>::Call(ULONG pinId, ULONG* pStatus, ULONG* pVerifyLeft, ULONG* pUnblockLeft) {
  // Id 3 is stopped here although PinOfLocked knows it; id 0 passes and is caught by the null test
  // below.
  if (pStatus == nullptr || pinId > 2) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const SimPin* pin = PinOfLocked(Model(), pinId);
  if (pin == nullptr) return kStatusBadArgument;
  *pStatus = PinStatusOf(*pin);
  ReportAttempts(*pin, pVerifyLeft, pUnblockLeft);
  return kStatusOk;
}

ULONG Handler<OrloFn::DMSUIMVerifyPIN>::Call(ULONG pinId, CHAR* pPin, ULONG* pVerifyLeft, ULONG* pUnblockLeft) {
  std::lock_guard lock(ModelLock());
  SimPin* pin = pinId <= 2 ? PinOfLocked(Model(), pinId) : nullptr;
  if (pin == nullptr) return kStatusBadArgument;
  const ULONG status = VerifyPinLocked(*pin, CodeOf(pPin, kMaxPinChars));
  ReportAttempts(*pin, pVerifyLeft, pUnblockLeft);
  return status;
}

ULONG Handler<OrloFn::DMSUIMSetPINProtection>::Call(ULONG pinId, ULONG enable, CHAR* pPin, ULONG* pVerifyLeft,
                                                    ULONG* pUnblockLeft) {
  std::lock_guard lock(ModelLock());
  SimPin* pin = pinId <= 2 ? PinOfLocked(Model(), pinId) : nullptr;
  if (pin == nullptr || enable > 1) return kStatusBadArgument;
  const ULONG status = SetPinProtectionLocked(*pin, enable == 1, CodeOf(pPin, kMaxPinChars));
  ReportAttempts(*pin, pVerifyLeft, pUnblockLeft);
  return status;
}

ULONG Handler<OrloFn::DMSUIMChangePIN>::Call(ULONG pinId, CHAR* pOldPin, CHAR* pNewPin, ULONG* pVerifyLeft,
                                             ULONG* pUnblockLeft) {
  std::lock_guard lock(ModelLock());
  SimPin* pin = pinId <= 2 ? PinOfLocked(Model(), pinId) : nullptr;
  // ChangePinLocked makes the same check, but returning here leaves the caller's counters
  // unwritten.
  if (pin == nullptr || !IsNewPin(CodeOf(pNewPin, kMaxPinChars))) return kStatusBadArgument;
  const ULONG status = ChangePinLocked(*pin, CodeOf(pOldPin, kMaxPinChars), CodeOf(pNewPin, kMaxPinChars));
  ReportAttempts(*pin, pVerifyLeft, pUnblockLeft);
  return status;
}

ULONG Handler<OrloFn::DMSUIMUnblockPIN>::Call(ULONG pinId, CHAR* pPuk, CHAR* pNewPin, ULONG* pVerifyLeft,
                                              ULONG* pUnblockLeft) {
  std::lock_guard lock(ModelLock());
  SimPin* pin = pinId <= 2 ? PinOfLocked(Model(), pinId) : nullptr;
  if (pin == nullptr || !IsNewPin(CodeOf(pNewPin, kMaxPinChars))) return kStatusBadArgument;
  const ULONG status = UnblockPinLocked(*pin, CodeOf(pPuk, kMaxPukChars), CodeOf(pNewPin, kMaxPinChars));
  ReportAttempts(*pin, pVerifyLeft, pUnblockLeft);
  return status;
}

}  // namespace orlosim

namespace host::orloapi {

SimPins Pins() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().pins;
}

// Replaces PIN1 and PIN2 in one step under the lock. The universal PIN is kept with the card and
// is not touched.
void SetPins(const SimPins& pins) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().pins = pins;
}

}  // namespace host::orloapi
