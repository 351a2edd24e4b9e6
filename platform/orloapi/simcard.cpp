// The SIM of the simulated module: PIN1 and PIN2 with their PUKs, attempt
// counters, protection (the SIM PIN lock on PIN1, the fixed-dialling lock on
// PIN2) and verification.
#include <cstring>

#include "sim.h"

namespace orlosim {
namespace {

constexpr size_t kMaxPinChars = 8;
constexpr size_t kMinPinChars = 4;
constexpr size_t kMaxPukChars = 8;

// The PIN a PIN id names, or null (ModelLock() held).
SimPin* PinOf(ULONG pinId) {
  SimPins& pins = Model().pins;
  if (pinId == 1) return &pins.pin1;
  if (pinId == 2) return &pins.pin2;
  return nullptr;
}

ULONG StatusOf(const SimPin& pin) {
  if (pin.unblockLeft == 0) return kPinPermanentlyBlocked;
  if (pin.verifyLeft == 0) return kPinBlocked;
  if (!pin.enabled) return kPinDisabled;
  return pin.verified ? kPinEnabledVerified : kPinEnabledNotVerified;
}

void ReportAttempts(const SimPin& pin, ULONG* pVerifyLeft, ULONG* pUnblockLeft) {
  if (pVerifyLeft != nullptr) *pVerifyLeft = pin.verifyLeft;
  if (pUnblockLeft != nullptr) *pUnblockLeft = pin.unblockLeft;
}

// A code as the card compares it: at most `limit` characters are read.
bool Matches(const CHAR* pText, const std::string& code, size_t limit) {
  if (pText == nullptr) return false;
  const size_t length = strnlen(pText, limit + 1);
  return length <= limit && code == std::string(pText, length);
}

bool IsNewPin(const CHAR* pText) {
  if (pText == nullptr) return false;
  const size_t length = strnlen(pText, kMaxPinChars + 1);
  if (length < kMinPinChars || length > kMaxPinChars) return false;
  for (size_t i = 0; i < length; ++i) {
    if (pText[i] < '0' || pText[i] > '9') return false;
  }
  return true;
}

// Checks the PIN itself; a wrong one costs an attempt.
ULONG EnterPin(SimPin& pin, const CHAR* pCode) {
  if (pin.unblockLeft == 0 || pin.verifyLeft == 0) return kStatusPinBlocked;
  if (!Matches(pCode, pin.code, kMaxPinChars)) {
    --pin.verifyLeft;
    if (pin.verifyLeft == 0) pin.verified = false;
    return kStatusIncorrectPin;
  }
  pin.verifyLeft = kPinAttempts;
  pin.verified = true;
  return kStatusOk;
}

}  // namespace

ULONG Handler<OrloFn::DMSUIMGetPINStatus>::Call(ULONG pinId, ULONG* pStatus, ULONG* pVerifyLeft, ULONG* pUnblockLeft) {
  if (pStatus == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const SimPin* pin = PinOf(pinId);
  if (pin == nullptr) return kStatusBadArgument;
  *pStatus = StatusOf(*pin);
  ReportAttempts(*pin, pVerifyLeft, pUnblockLeft);
  return kStatusOk;
}

ULONG Handler<OrloFn::DMSUIMVerifyPIN>::Call(ULONG pinId, CHAR* pPin, ULONG* pVerifyLeft, ULONG* pUnblockLeft) {
  std::lock_guard lock(ModelLock());
  SimPin* pin = PinOf(pinId);
  if (pin == nullptr) return kStatusBadArgument;
  const ULONG status = pin->enabled || pin->verifyLeft == 0 ? EnterPin(*pin, pPin) : kStatusNotAllowed;
  ReportAttempts(*pin, pVerifyLeft, pUnblockLeft);
  return status;
}

ULONG Handler<OrloFn::DMSUIMSetPINProtection>::Call(ULONG pinId, ULONG enable, CHAR* pPin, ULONG* pVerifyLeft,
                                                    ULONG* pUnblockLeft) {
  std::lock_guard lock(ModelLock());
  SimPin* pin = PinOf(pinId);
  if (pin == nullptr || enable > 1) return kStatusBadArgument;
  const ULONG status = EnterPin(*pin, pPin);
  if (status == kStatusOk) pin->enabled = enable == 1;
  ReportAttempts(*pin, pVerifyLeft, pUnblockLeft);
  return status;
}

ULONG Handler<OrloFn::DMSUIMChangePIN>::Call(ULONG pinId, CHAR* pOldPin, CHAR* pNewPin, ULONG* pVerifyLeft,
                                             ULONG* pUnblockLeft) {
  std::lock_guard lock(ModelLock());
  SimPin* pin = PinOf(pinId);
  if (pin == nullptr || !IsNewPin(pNewPin)) return kStatusBadArgument;
  const ULONG status = EnterPin(*pin, pOldPin);
  if (status == kStatusOk) pin->code.assign(pNewPin, strnlen(pNewPin, kMaxPinChars));
  ReportAttempts(*pin, pVerifyLeft, pUnblockLeft);
  return status;
}

ULONG Handler<OrloFn::DMSUIMUnblockPIN>::Call(ULONG pinId, CHAR* pPuk, CHAR* pNewPin, ULONG* pVerifyLeft,
                                              ULONG* pUnblockLeft) {
  std::lock_guard lock(ModelLock());
  SimPin* pin = PinOf(pinId);
  if (pin == nullptr || !IsNewPin(pNewPin)) return kStatusBadArgument;
  ULONG status = kStatusOk;
  if (pin->unblockLeft == 0) {
    status = kStatusNotAllowed;
  } else if (!Matches(pPuk, pin->puk, kMaxPukChars)) {
    --pin->unblockLeft;
    status = kStatusIncorrectPin;
  } else {
    pin->code.assign(pNewPin, strnlen(pNewPin, kMaxPinChars));
    pin->verifyLeft = kPinAttempts;
    pin->unblockLeft = kPukAttempts;
    pin->verified = true;
  }
  ReportAttempts(*pin, pVerifyLeft, pUnblockLeft);
  return status;
}

}  // namespace orlosim

namespace host::orloapi {

SimPins Pins() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().pins;
}

void SetPins(const SimPins& pins) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().pins = pins;
}

}  // namespace host::orloapi
