// The PIN state of the 1X application in a card-status record.
#include "cardstatus.h"

#include <cstring>

// Finds the application that the record's 1X index names and copies out its PIN state. Both halves
// of the index are checked before they are used, and pStatus is written only when the result is
// kOk.
CardRead ReadPinStatus(const BYTE* pRecord, size_t cbRecord, PinStatus* pStatus) {
  if (pRecord == nullptr || pStatus == nullptr || cbRecord < sizeof(OrloUimCardStatus)) return CardRead::kShort;
  OrloUimCardStatus card;
  std::memcpy(&card, pRecord, sizeof(card));
  const WORD wIndex = card.w1xPrimary;
  if (wIndex == ORLO_NO_APPLICATION) return CardRead::kNoApplication;
  // The high byte is the slot, the low byte the application: 0x0102 gives slot 1, application 2.
  const BYTE bSlot = static_cast<BYTE>(wIndex >> 8);
  const BYTE bApplication = static_cast<BYTE>(wIndex & 0xFF);
  // The count is itself modem data, so the array size bounds the index too.
  if (bSlot >= card.bSlotCount || bSlot >= ORLO_UIM_MAX_SLOTS) return CardRead::kOutOfRange;
  const OrloUimSlot& slot = card.aSlots[bSlot];
  if (bApplication >= slot.bAppCount || bApplication >= ORLO_UIM_MAX_APPS) return CardRead::kOutOfRange;
  const OrloUimApplication& app = slot.aApps[bApplication];
  pStatus->bSlot = bSlot;
  pStatus->bApplication = bApplication;
  pStatus->bUniversalPin = app.bUniversalPin;
  pStatus->bUpinState = slot.bUniversalPinState;
  pStatus->bState = app.bUniversalPin != 0 ? slot.bUniversalPinState : app.bPin1State;
  pStatus->bPinRetries = app.bPin1Retries;
  pStatus->bPukRetries = app.bPuk1Retries;
  return CardRead::kOk;
}
