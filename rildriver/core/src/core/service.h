// Service status and signal tracking: the decisions behind CRadio's combined
// CDMA (1x plus EV-DO) status, the GSM system status and the carrier-change
// key, kept free of CRadio state so that each rule stands alone.
#pragma once

#include <windows.h>

// Service states.
#define SERVICE_UNKNOWN 0u
#define SERVICE_NONE 1u
#define SERVICE_HOME 2u
#define SERVICE_SEARCHING 3u
#define SERVICE_DENIED 4u
#define SERVICE_ROAMING 5u
#define SERVICE_ROAMING_ALT 16u  // treated like SERVICE_ROAMING
// System types.
#define SYSTEMTYPE_NONE 0u
#define SYSTEMTYPE_1XRTT 4u
#define SYSTEMTYPE_EVDO 64u
// "No ERI id".
#define SERVICE_NO_ERI 0xFFFFFFFFu

// Home, roaming or the other roaming value: the side has service.
BOOL IsInService(DWORD dwState);
BOOL IsRoamingState(DWORD dwState);

// The inputs and outcome of one combination of the 1x and EV-DO sides.
struct SERVICECOMBINE {
  DWORD dw1xState;
  DWORD dwHdrState;
  DWORD dw1xERIId;
  DWORD dwHdrERIId;
  BOOL fVoiceCallActive;  // a call in state active outside the data slot
  DWORD dwServingType;    // GetServingSystemType of the base station
};
struct SERVICERESULT {
  DWORD dwState;
  DWORD dwSystemType;
  DWORD dwERIId;
  // The first choice (before the serving system and a voice call are
  // considered), for the log.
  DWORD dwFirstState;
  DWORD dwFirstSystemType;
};
// Steps 4 to 6 of the combination: the final state, system type and ERI id.
SERVICERESULT CombineServiceStatus(const SERVICECOMBINE& in);

// The serving system type from the base-station value and the serving
// network's radio-interface mask (fHaveMask FALSE: no serving-network query
// bound, fMaskOK FALSE: the query failed).
DWORD ServingSystemType(DWORD dwBaseStation, BOOL fHaveQuery, BOOL fQueryOK, DWORD dwMask);

// GSM: registration status from the modem's service status and roaming byte,
// and the system type of a system mode.
DWORD GsmRegStatus(DWORD dwServiceStatus, BOOL fRoaming);
DWORD GsmSystemType(DWORD dwSystemMode);

// The carrier key MCC x 10^digits(MNC) + MNC; 0 for a pair that is not a
// carrier (a code above 999, as after a reset), so the key never overflows.
DWORD CarrierKey(DWORD dwMCC, DWORD dwMNC);

// The carrier last reported by the GSM system status. After a reset the pair
// is 65535/65535, so the first status always reports a change.
#define CARRIER_RESET_CODE 65535u
class CCarrierTracker {
 public:
  CCarrierTracker() { Reset(); }
  void Reset() {
    m_dwMCC = CARRIER_RESET_CODE;
    m_dwMNC = CARRIER_RESET_CODE;
  }
  // Stores the pair; TRUE when it differs from the stored one, with the old
  // and the new carrier key in rgdwKeys (the blob of the carrier-change
  // notification).
  BOOL Update(DWORD dwMCC, DWORD dwMNC, DWORD rgdwKeys[2]);
  DWORD GetMCC() const { return m_dwMCC; }
  DWORD GetMNC() const { return m_dwMNC; }

 private:
  DWORD m_dwMCC;
  DWORD m_dwMNC;
};

// The operator's numeric name "MCCMNC" into psz (at least 7 characters plus
// the terminator); a three-digit MNC keeps its leading zeros. FALSE for codes
// above 999 or a short buffer.
BOOL FormatOperatorNumeric(DWORD dwMCC, DWORD dwMNC, DWORD dwMNCDigits, char* psz, size_t cch);
