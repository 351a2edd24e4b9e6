// Service status and signal tracking: the combination rules.
#include "service.h"

#include <algorithm>
#include <cstdio>

BOOL IsRoamingState(DWORD dwState) { return dwState == SERVICE_ROAMING || dwState == SERVICE_ROAMING_ALT; }

BOOL IsInService(DWORD dwState) { return dwState == SERVICE_HOME || IsRoamingState(dwState); }

SERVICERESULT CombineServiceStatus(const SERVICECOMBINE& in) {
  SERVICERESULT out{};
  // First choice: EV-DO when it has service, else 1x.
  if (IsInService(in.dwHdrState)) {
    out.dwFirstState = in.dwHdrState;
    out.dwFirstSystemType = SYSTEMTYPE_EVDO;
  } else {
    out.dwFirstState = in.dw1xState;
    out.dwFirstSystemType = IsInService(in.dw1xState) ? SYSTEMTYPE_1XRTT : SYSTEMTYPE_NONE;
  }
  if (in.fVoiceCallActive) {
    // A voice call runs on 1x.
    out.dwSystemType = std::min<DWORD>(in.dwServingType, SYSTEMTYPE_1XRTT);
    out.dwState = in.dw1xState;
    out.dwERIId = in.dw1xERIId;
    return out;
  }
  // The lower type wins: EV-DO in service (64) on a serving type of 4 gives 4, so without roaming
  // the state and ERI id below come from the 1x side.
  out.dwSystemType = std::min(out.dwFirstSystemType, in.dwServingType);
  // Roaming on either side outweighs home service on the other, and SERVICE_ROAMING_ALT is
  // reported as plain SERVICE_ROAMING.
  if (IsRoamingState(in.dw1xState) || IsRoamingState(in.dwHdrState)) {
    out.dwState = SERVICE_ROAMING;
    out.dwERIId = SERVICE_NO_ERI;
  } else if (out.dwSystemType >= SYSTEMTYPE_EVDO) {
    out.dwState = in.dwHdrState;
    out.dwERIId = in.dwHdrERIId;
  } else {
    out.dwState = in.dw1xState;
    out.dwERIId = in.dw1xERIId;
  }
  return out;
}

DWORD ServingSystemType(DWORD dwBaseStation, BOOL fHaveQuery, BOOL fQueryOK, DWORD dwMask) {
  if (dwBaseStation < 4) return 1;
  if (dwBaseStation < 6) return 2;
  // EV-DO is the highest type, so in CombineServiceStatus this answer limits nothing and the first
  // choice stands.
  if (!fHaveQuery) return SYSTEMTYPE_EVDO;
  if (!fQueryOK) return SYSTEMTYPE_NONE;
  // The EV-DO bits are tested first, so a mask of 0x60 gives EV-DO although the 1x bit is set too.
  if (dwMask & (0x40u | 0x80u)) return SYSTEMTYPE_EVDO;
  if (dwMask & 0x20u) return SYSTEMTYPE_1XRTT;
  return SYSTEMTYPE_NONE;
}

// The roaming flag matters only for status 0; unlisted values count as no service.
DWORD GsmRegStatus(DWORD dwServiceStatus, BOOL fRoaming) {
  switch (dwServiceStatus) {
    case 0:
      return fRoaming ? SERVICE_ROAMING : SERVICE_HOME;
    case 2:
      return SERVICE_NONE;
    case 4:
      return SERVICE_DENIED;
    case 9:
      return SERVICE_UNKNOWN;
    default:
      return SERVICE_NONE;
  }
}

DWORD GsmSystemType(DWORD dwSystemMode) {
  switch (dwSystemMode) {
    case 0:
      return 0;
    case 1:
      return 16;
    case 2:
      return 32;
    case 3:
      return 256;
    case 4:
    case 5:
    case 6:
    case 7:
      return 512;
    default:
      return 0;
  }
}

DWORD CarrierKey(DWORD dwMCC, DWORD dwMNC) {
  if (dwMCC > 999 || dwMNC > 999) return 0;
  // The scale makes room for the MNC's digits: 310 and 26 give 31026, 310 and 410 give 310410.
  // Leading zeros of the MNC are not kept.
  DWORD dwScale = 10;
  for (DWORD dw = dwMNC / 10; dw != 0; dw /= 10) dwScale *= 10;
  return dwMCC * dwScale + dwMNC;
}

BOOL FormatOperatorNumeric(DWORD dwMCC, DWORD dwMNC, DWORD dwMNCDigits, char* psz, size_t cch) {
  // Six digits and the terminator need 7 characters.
  if (!psz || cch < 7 || dwMCC > 999 || dwMNC > 999) return FALSE;
  // MNC 26 after MCC 310 gives "310026" with three digits and "31026" otherwise.
  const int n = (dwMNCDigits == 3) ? snprintf(psz, cch, "%03u%03u", (unsigned)dwMCC, (unsigned)dwMNC)
                                   : snprintf(psz, cch, "%03u%02u", (unsigned)dwMCC, (unsigned)dwMNC);
  return n > 0 && (size_t)n < cch;
}

BOOL CCarrierTracker::Update(DWORD dwMCC, DWORD dwMNC, DWORD rgdwKeys[2]) {
  if (dwMCC == m_dwMCC && dwMNC == m_dwMNC) return FALSE;
  // The old key must be built before the pair is overwritten. After a reset it is 0, since 65535
  // is above 999. When nothing changed, rgdwKeys is left untouched.
  rgdwKeys[0] = CarrierKey(m_dwMCC, m_dwMNC);
  rgdwKeys[1] = CarrierKey(dwMCC, dwMNC);
  m_dwMCC = dwMCC;
  m_dwMNC = dwMNC;
  return TRUE;
}
