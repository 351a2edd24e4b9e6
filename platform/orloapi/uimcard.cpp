// The card of the simulated module as its card service reports it: the
// card-status record (the service programs' record of ordinal 317 and the
// bridge's one-application record of UIMGetCardStatus), the PIN requests of
// ordinals 318 to 321 on the same PINs as the device-management functions,
// and the R-UIM configuration.
#include <algorithm>
#include <cstring>

#include "tools.h"

namespace orlosim {
namespace {

// The identifier of the standard's USIM application (TS 101 220), as a card
// reports it.
constexpr BYTE kUsimAid[] = {0xA0, 0x00, 0x00, 0x00, 0x87, 0x10, 0x02};

// Application states of the card service.
constexpr BYTE kAppStatePinRequired = 2;
constexpr BYTE kAppStatePukRequired = 3;
constexpr BYTE kAppStatePermanentlyBlocked = 5;
constexpr BYTE kAppStateReady = 7;

// An enabled but unverified PIN gives state 2, a blocked one 3 and a permanently blocked one 5.
// Any other status falls to ready, so a new PIN status needs its own case here if it must keep the
// application from reading as ready.
BYTE AppStateOf(ULONG pinStatus) {
  switch (pinStatus) {
    case kPinEnabledNotVerified:
      return kAppStatePinRequired;
    case kPinBlocked:
      return kAppStatePukRequired;
    case kPinPermanentlyBlocked:
      return kAppStatePermanentlyBlocked;
    default:
      return kAppStateReady;
  }
}

// The model counts in ULONG but the records hold one byte. A count of 300 is reported as 255,
// where a bare cast would wrap it to 44.
BYTE Clamped(ULONG count) { return static_cast<BYTE>(std::min<ULONG>(count, 0xFF)); }

// The card as the card service reports it: one slot, one application at
// index 0x0000 (ModelLock() held).
OrloUimCardStatus CardStatusLocked(State& model) {
  // Zero initialisation matters to the early return below: with no card, the application count,
  // PIN states and retry counts all stay 0.
  OrloUimCardStatus status{};
  // All four indexes start as "no application". At most one primary index is replaced below, and
  // the secondary ones keep this value.
  status.wGwPrimary = status.w1xPrimary = status.wGwSecondary = status.w1xSecondary = ORLO_NO_APPLICATION;
  status.bSlotCount = 1;
  OrloUimSlot& slot = status.aSlots[0];
  const UimCard& card = model.tools.card;
  // An absent card still counts as one slot. Only its card state is filled in, so callers must
  // look at that before reading the application fields.
  if (!card.present) {
    slot.bCardState = ORLO_CARD_ABSENT;
    return status;
  }
  // The technology decides three things together: which primary index points at application 0, the
  // application type, and whether an identifier is given.
  const bool cdma = IsCdmaModule(model);
  if (cdma) {
    status.w1xPrimary = 0x0000;
  } else {
    status.wGwPrimary = 0x0000;
  }
  slot.bCardState = ORLO_CARD_PRESENT;
  slot.bUniversalPinState = static_cast<BYTE>(PinStatusOf(card.universal));
  slot.bUniversalPinRetries = Clamped(card.universal.verifyLeft);
  slot.bUniversalPukRetries = Clamped(card.universal.unblockLeft);
  slot.bAppCount = 1;
  OrloUimApplication& app = slot.aApps[0];
  // The application's state follows whichever PIN PinOfLocked answers for the PIN1 id, while
  // bPin1State and its retry counts below are read directly from model.pins.pin1.
  const SimPin& inForce = *PinOfLocked(model, ORLO_PIN_ID_PIN1);
  app.bAppType = cdma ? ORLO_APP_RUIM : ORLO_APP_USIM;
  app.bAppState = AppStateOf(PinStatusOf(inForce));
  // An R-UIM application keeps identifier length 0 from the initialisation; the USIM one gets the
  // seven bytes of kUsimAid.
  if (!cdma) {
    app.bAidLength = sizeof(kUsimAid);
    std::memcpy(app.abAid, kUsimAid, sizeof(kUsimAid));
  }
  app.bUniversalPin = card.universalPin ? 1 : 0;
  app.bPin1State = static_cast<BYTE>(PinStatusOf(model.pins.pin1));
  app.bPin1Retries = Clamped(model.pins.pin1.verifyLeft);
  app.bPuk1Retries = Clamped(model.pins.pin1.unblockLeft);
  app.bPin2State = static_cast<BYTE>(PinStatusOf(model.pins.pin2));
  app.bPin2Retries = Clamped(model.pins.pin2.verifyLeft);
  app.bPuk2Retries = Clamped(model.pins.pin2.unblockLeft);
  return status;
}

// The PIN a request names, for a session on the card's application; null
// when the session or the PIN id names none (ModelLock() held).
SimPin* RequestedPinLocked(State& model, const OrloUimSession* pSession, BYTE pinId) {
  // Only a session without an application identifier is accepted, so the application is chosen by
  // session type alone.
  if (pSession == nullptr || pSession->bAidLength != 0) return nullptr;
  const UimCard& card = model.tools.card;
  // The one application is reachable through the primary session of the module's own technology: a
  // GW session on a CDMA module is refused, and so is a 1X session on a GSM one.
  const BYTE session = IsCdmaModule(model) ? ORLO_SESSION_PRIMARY_1X : ORLO_SESSION_PRIMARY_GW;
  if (!card.present || pSession->bSessionType != session) return nullptr;
  return PinOfLocked(model, pinId);
}

// Borrows the request's bytes without copying them, so the view must not outlive the request. The
// length alone ends the code; no terminator is looked for.
std::string_view CodeOf(const BYTE* bytes, BYTE length) {
  return std::string_view(reinterpret_cast<const char*>(bytes), length);
}

// The retry record is optional. Its counts go through the same clamp as the card status, so both
// report the same numbers for a PIN.
void ReportRetries(const SimPin& pin, OrloUimRetries* pRetries) {
  if (pRetries != nullptr) *pRetries = OrloUimRetries{Clamped(pin.verifyLeft), Clamped(pin.unblockLeft)};
}

// One PIN request: the PIN it names, the operation, the retries answered.
template <typename Operation>
ULONG PinRequest(const OrloUimSession* pSession, BYTE pinId, OrloUimRetries* pRetries, Operation operation) {
  // One lock spans the lookup, the operation and the report, so the counts answered are those this
  // request left behind, with no other request in between.
  std::lock_guard lock(ModelLock());
  SimPin* pin = RequestedPinLocked(Model(), pSession, pinId);
  // Refused before the operation runs: no attempt is made on a PIN and pRetries is left unwritten.
  if (pin == nullptr) return kStatusBadArgument;
  const ULONG status = operation(*pin);
  // Reported whatever the operation answered, so a caller whose code was rejected also learns how
  // many attempts remain.
  ReportRetries(*pin, pRetries);
  return status;
}

}  // namespace

ULONG ToolHandler<ToolFn::VekUimGetCardStatus>::Call(INT* pStatus, OrloUimCardStatus* pCard) {
  if (pCard == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  *pCard = CardStatusLocked(Model());
  if (pStatus) *pStatus = 0;
  return kStatusOk;
}

ULONG ToolHandler<ToolFn::VekUimVerifyPin>::Call(OrloUimSession* pSession, OrloUimVerifyPin* pRequest,
                                                 OrloUimRetries* pRetries) {
  // Checked here because the PIN id is read from the request before PinRequest runs. A null
  // session is caught later, in RequestedPinLocked.
  if (pRequest == nullptr) return kStatusBadArgument;
  return PinRequest(pSession, pRequest->bPinId, pRetries, [&](SimPin& pin) {
    return VerifyPinLocked(pin, CodeOf(pRequest->abPin, pRequest->bPinLength));
  });
}

ULONG ToolHandler<ToolFn::VekUimUnblockPin>::Call(OrloUimSession* pSession, OrloUimUnblockPin* pRequest,
                                                  OrloUimRetries* pRetries) {
  if (pRequest == nullptr) return kStatusBadArgument;
  return PinRequest(pSession, pRequest->bPinId, pRetries, [&](SimPin& pin) {
    // The lambda runs inside PinRequest, before this call returns and with ModelLock() held. That
    // is why it can capture the request by reference and must use the functions that expect the
    // lock.
    return UnblockPinLocked(pin, CodeOf(pRequest->abPuk, pRequest->bPukLength),
                            CodeOf(pRequest->abNewPin, pRequest->bNewPinLength));
  });
}

ULONG ToolHandler<ToolFn::VekUimSetPinProtection>::Call(OrloUimSession* pSession, OrloUimSetPinProtection* pRequest,
                                                        OrloUimRetries* pRetries) {
  // Protection must be 0 (off) or 1 (on). A value such as 2 is refused before any PIN is looked
  // up, so it cannot be taken for "off" by the comparison below.
  if (pRequest == nullptr || pRequest->bProtection > 1) return kStatusBadArgument;
  return PinRequest(pSession, pRequest->bPinId, pRetries, [&](SimPin& pin) {
    return SetPinProtectionLocked(pin, pRequest->bProtection == 1, CodeOf(pRequest->abPin, pRequest->bPinLength));
  });
}

ULONG ToolHandler<ToolFn::VekUimChangePin>::Call(OrloUimSession* pSession, OrloUimChangePin* pRequest,
                                                 OrloUimRetries* pRetries) {
  if (pRequest == nullptr) return kStatusBadArgument;
  return PinRequest(pSession, pRequest->bPinId, pRetries, [&](SimPin& pin) {
    return ChangePinLocked(pin, CodeOf(pRequest->abOldPin, pRequest->bOldPinLength),
                           CodeOf(pRequest->abNewPin, pRequest->bNewPinLength));
  });
}

// The bridge's record: the first application of the first slot, its
// identifier cut to the record's field.
ULONG Handler<OrloFn::UIMGetCardStatus>::Call(INT* pStatus, QMI_UIM_GET_CARD_STATUS_RESP* pCard) {
  if (pCard == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  // Built from the same function as the tools' record, so the two views of the card cannot drift
  // apart. With no card, the application read here is all zeros.
  const OrloUimCardStatus status = CardStatusLocked(Model());
  const OrloUimSlot& slot = status.aSlots[0];
  const OrloUimApplication& app = slot.aApps[0];
  QMI_UIM_GET_CARD_STATUS_RESP record{};
  record.indexGwPrimary = status.wGwPrimary;
  record.index1xPrimary = status.w1xPrimary;
  record.indexGwSecondary = status.wGwSecondary;
  record.index1xSecondary = status.w1xSecondary;
  record.numSlot = status.bSlotCount;
  record.cardState = slot.bCardState;
  record.upinState = slot.bUniversalPinState;
  record.upinRetries = slot.bUniversalPinRetries;
  record.upukRetries = slot.bUniversalPukRetries;
  record.errorCode = slot.bErrorCode;
  record.numApp = slot.bAppCount;
  record.appType = app.bAppType;
  record.appState = app.bAppState;
  // The length reported is the length after the cut, so it matches the bytes copied. An absent
  // card or an R-UIM application has length 0, and the field stays zero.
  record.aidLength = std::min<BYTE>(app.bAidLength, sizeof(record.aidValue));
  std::memcpy(record.aidValue, app.abAid, record.aidLength);
  record.univPin = app.bUniversalPin;
  record.pin1State = app.bPin1State;
  record.pin1Retries = app.bPin1Retries;
  record.puk1Retries = app.bPuk1Retries;
  record.pin2State = app.bPin2State;
  record.pin2Retries = app.bPin2Retries;
  record.puk2Retries = app.bPuk2Retries;
  *pCard = record;
  if (pStatus) *pStatus = 0;
  return kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

// Returns a copy taken under the lock; changing it has no effect on the model until it is handed
// to SetCard.
UimCard Card() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().tools.card;
}

// Replaces the whole card, the universal PIN and its counters included. PIN1 and PIN2 live in
// model.pins and are not touched.
void SetCard(const UimCard& card) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().tools.card = card;
}

}  // namespace host::orloapi
