// Reading the PIN state of the card's 1X application from the card-status
// record of the modem API library (ordinal 317). The record comes from the
// modem: the slot and application it names are read only when they lie
// within the slots and applications the record fills.
#pragma once

#include <cstddef>

#include "orlotools.h"

struct PinStatus {
  BYTE bSlot;
  BYTE bApplication;
  BYTE bUniversalPin;  // the application uses the slot's universal PIN
  BYTE bUpinState;     // the slot's universal-PIN state
  BYTE bState;         // the PIN state that counts (universal or PIN1)
  BYTE bPinRetries;    // PIN1 retries left
  BYTE bPukRetries;    // PUK1 retries left
};

enum class CardRead {
  kOk,
  kNoApplication,  // the 1X index is 0xFFFF
  kOutOfRange,     // the index names a slot or application the record does not fill
  kShort,          // fewer bytes than the record
};

// Reads cbRecord bytes of a card-status record.
CardRead ReadPinStatus(const BYTE* pRecord, size_t cbRecord, PinStatus* pStatus);
