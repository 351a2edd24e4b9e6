// The call table: eight call records of the one line (slots 0 to 6 voice,
// slot 7 the data call), the line status derived from them and the remote
// party record. Every operation takes the call lock itself; the lock is
// re-entrant, so callers that hold it already may use them.
#include <cstring>

#include <commonkit.h>

#include "call/call.h"
#include "radio.h"
#include "rilhandle.h"
#include "toolbox_sync.h"

namespace {

// A call record's params: every field but the address, and with it.
const DWORD kCallParams = RIL_PARAM_CI_ID | RIL_PARAM_CI_DIRECTION | RIL_PARAM_CI_STATUS | RIL_PARAM_CI_TYPE |
                          RIL_PARAM_CI_MULTIPARTY;
// CallExists and the counts ignore these bits. They tell the reader of a record whether raAddress
// holds anything, so the address bit goes in only when AddCall fills that field.
const DWORD kCallParamsWithAddress = kCallParams | RIL_PARAM_CI_ADDRESS;
const DWORD kNumberingPlanTelephone = 1;
// The settling pause of the modem before a call leaves the table.
const DWORD kRemoveCallPauseMs = 200;

// Both tests hold only for a filled record; a zeroed one reads as free. A call stored with type 0
// would therefore read as free too, so callers must pass a nonzero type.
bool IsUsed(const RILCALLINFO& info) { return info.cbSize == sizeof(RILCALLINFO) && info.dwType != 0; }

// Case-insensitive comparison with an ASCII word.
bool EqualsNoCase(LPCWSTR psz, const char* pszWord) {
  size_t i = 0;
  for (; psz[i] && pszWord[i]; ++i) {
    WCHAR a = psz[i];
    char b = pszWord[i];
    if (a >= u'a' && a <= u'z') a = (WCHAR)(a - u'a' + u'A');
    if (b >= 'a' && b <= 'z') b = (char)(b - 'a' + 'A');
    if (a != (WCHAR)b) return false;
  }
  // Both strings must end together, so a prefix does not match: "RESTRICT" against "RESTRICTED"
  // stops at index 8, where only the first has ended.
  return psz[i] == 0 && pszWord[i] == 0;
}

// Truncates rather than overruns and terminates the result: with cchDest 4, "12345" becomes "123".
// A null source gives an empty string. cchDest must be at least 1, as the terminator is written in
// any case.
void CopyWide(WCHAR* pszDest, size_t cchDest, LPCWSTR pszSrc) {
  size_t i = 0;
  for (; pszSrc && pszSrc[i] && i + 1 < cchDest; ++i) pszDest[i] = pszSrc[i];
  pszDest[i] = 0;
}

}  // namespace

// The codes without a mapping of their own are kept as 4100 plus the reason, so 14 gives 4114. A
// reason not listed here counts as ended by the remote side.
DWORD ConvertCallEndReason(DWORD dwReason) {
  switch (dwReason) {
    case 0: return 4100;
    case 1: return 4101;
    case 2: return 4102;
    case 3: return 4103;
    case 5: return 4;   // busy
    case 10:
    case 11: return 1;  // local
    case 12: return 3;  // network error
    case 14: return 4114;
    case 19: return 4119;
    default: return 2;  // remote
  }
}

// Returns the call's type, not a plain flag. It is nonzero for a used slot because IsUsed demands
// a nonzero type.
DWORD CRadio::CallExists(DWORD dwSlot) {
  if (dwSlot >= CALL_SLOTS) {
    KWLOG_W(u"DWORD CRadio::CallExists(%d) failing", dwSlot);
    return 0;
  }
  CScopedLock lock(&m_csCall);
  return IsUsed(m_rgCallInfo[dwSlot]) ? m_rgCallInfo[dwSlot].dwType : 0;
}

DWORD CRadio::GetNumOfActiveCalls() {
  CScopedLock lock(&m_csCall);
  DWORD c = 0;
  for (DWORD i = 0; i < CALL_SLOTS; ++i) c += IsUsed(m_rgCallInfo[i]) ? 1 : 0;
  return c;
}

DWORD CRadio::GetNumOfActiveVoiceCalls() {
  CScopedLock lock(&m_csCall);
  DWORD c = 0;
  for (DWORD i = 0; i < CALL_VOICE_SLOTS; ++i) c += IsUsed(m_rgCallInfo[i]) ? 1 : 0;
  return c;
}

// Guarded by the network state lock, not the call lock. It reads the current system type, not the
// one stored per slot in m_rgdwCallSysType.
BOOL CRadio::PacketDataCallOnEVDOsystem() {
  CScopedLock lock(&m_csNetworkState);
  return m_dwCurrentSystemType == CALL_SYSTYPE_EVDO;
}

// The lowest matching slot wins. As the data call sits in the last slot, it is returned only when
// no voice call has this status; UpdateLineStatus relies on that. On failure *pdwSlot is left
// untouched.
BOOL CRadio::LookupCallIdByCallStatus(DWORD dwStatus, DWORD* pdwSlot) {
  CScopedLock lock(&m_csCall);
  for (DWORD i = 0; i < CALL_SLOTS; ++i) {
    // A free slot's status is 0 and never matches a call's status.
    if (IsUsed(m_rgCallInfo[i]) && m_rgCallInfo[i].dwStatus == dwStatus) {
      if (pdwSlot) *pdwSlot = i;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL CRadio::LookupCallIdByQmiId(DWORD dwId, DWORD* pdwSlot) {
  CScopedLock lock(&m_csCall);
  // AddCall stores only the low byte of the id, so the search value is cut the same way: 0x105
  // finds a call stored as 0x05.
  const DWORD dwModemId = dwId & 0xFF;
  for (DWORD i = 0; i < CALL_VOICE_SLOTS; ++i) {
    // Only calls in use: a free slot's id is 0 and must not match call id 0.
    if (IsUsed(m_rgCallInfo[i]) && m_rgCallInfo[i].dwID == dwModemId) {
      if (pdwSlot) *pdwSlot = i;
      return TRUE;
    }
  }
  return FALSE;
}

// Takes no lock itself: the caller must hold the call lock until the slot is filled, and pdwSlot
// must not be null.
BOOL CRadio::FindFreeVoiceSlot(DWORD* pdwSlot) {
  for (DWORD i = 0; i < CALL_VOICE_SLOTS; ++i) {
    if (!IsUsed(m_rgCallInfo[i])) {
      *pdwSlot = i;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL CRadio::AddCall(DWORD dwSlot, DWORD dwModemId, DWORD dwStatus, DWORD dwDirection, DWORD dwCallType,
                     DWORD dwRestriction, LPCWSTR pszNumber, DWORD dwAddressType, DWORD dwSystemType) {
  if (dwSlot >= CALL_SLOTS) return FALSE;
  CScopedLock lock(&m_csCall);
  // A used voice slot is refused, but the data slot may be overwritten, so a new data call
  // replaces the old record in place.
  if (dwSlot != RIL_DATA_CALLID && IsUsed(m_rgCallInfo[dwSlot])) {
    KWLOG_W(u"refuse to add the same QmiId again. %d", dwModemId);
    return FALSE;
  }
  RILCALLINFO info;
  std::memset(&info, 0, sizeof(info));
  info.cbSize = sizeof(RILCALLINFO);
  info.dwParams = kCallParams;
  info.dwID = dwModemId & 0xFF;
  info.dwDirection = dwDirection;
  info.dwStatus = dwStatus;
  info.dwType = dwCallType;
  info.dwMultiparty = 0;
  // Without a shown, non-empty number, raAddress stays zero and dwParams lacks the address bit.
  if (dwRestriction == CALL_ADDRESS_SHOWN && pszNumber && pszNumber[0]) {
    info.dwParams = kCallParamsWithAddress;
    info.raAddress.cbSize = sizeof(RILADDRESS);
    info.raAddress.dwParams = RIL_PARAM_A_ALL;
    info.raAddress.dwType = dwAddressType;
    info.raAddress.dwNumPlan = kNumberingPlanTelephone;
    CopyWide(info.raAddress.wszAddress, MAXLENGTH_ADDRESS, pszNumber);
  }
  m_rgCallInfo[dwSlot] = info;
  m_rgdwCallSysType[dwSlot] = dwSystemType;
  // The derived state is read from the table, so it is refreshed after the store and under the
  // same lock.
  RecomputeActiveCallSlots();
  UpdateLineStatus();
  return TRUE;
}

BOOL CRadio::AddCallInFreeSlot(DWORD* pdwSlot, DWORD dwModemId, DWORD dwStatus, DWORD dwDirection, DWORD dwCallType,
                               DWORD dwRestriction, LPCWSTR pszNumber, DWORD dwAddressType, DWORD dwSystemType) {
  // Held across the search and the add, so no other thread can take the slot in between. AddCall
  // locks again, which the re-entrant lock allows.
  CScopedLock lock(&m_csCall);
  DWORD dwSlot = 0;
  if (!FindFreeVoiceSlot(&dwSlot)) return FALSE;
  if (!AddCall(dwSlot, dwModemId, dwStatus, dwDirection, dwCallType, dwRestriction, pszNumber, dwAddressType,
               dwSystemType)) {
    return FALSE;
  }
  if (pdwSlot) *pdwSlot = dwSlot;
  return TRUE;
}

BOOL CRadio::RemCall(DWORD dwSlot) {
  if (dwSlot >= CALL_SLOTS) return FALSE;
  // The pause comes before the lock is taken here, so it does not itself block other threads. The
  // slot is checked only afterwards, since it may have been freed meanwhile.
  Sleep(kRemoveCallPauseMs);
  CScopedLock lock(&m_csCall);
  if (!IsUsed(m_rgCallInfo[dwSlot])) return FALSE;
  std::memset(&m_rgCallInfo[dwSlot], 0, sizeof(RILCALLINFO));
  m_rgdwCallSysType[dwSlot] = 0;
  RecomputeActiveCallSlots();
  UpdateLineStatus();
  return TRUE;
}

void CRadio::FreeFailedDataDial() {
  CScopedLock lock(&m_csCall);
  RILCALLINFO& info = m_rgCallInfo[RIL_DATA_CALLID];
  // Only a data call still dialling is dropped; one that has moved on to another status is kept.
  // Unlike RemCall, there is no pause.
  if (!IsUsed(info) || info.dwStatus != RIL_CALLSTAT_DIALING) return;
  KWLOG_T(u"The data dial failed: the data slot is freed");
  std::memset(&info, 0, sizeof(info));
  m_rgdwCallSysType[RIL_DATA_CALLID] = 0;
  RecomputeActiveCallSlots();
  UpdateLineStatus();
}

BOOL CRadio::SetMultiParty(DWORD dwSlot, DWORD dwValue) {
  if (dwSlot >= CALL_SLOTS) return FALSE;
  CScopedLock lock(&m_csCall);
  if (!IsUsed(m_rgCallInfo[dwSlot])) return FALSE;
  m_rgCallInfo[dwSlot].dwMultiparty = dwValue;
  return TRUE;
}

// Works on a free slot too; a later AddCall overwrites the value.
void CRadio::SetCallSystemType(DWORD dwSlot, DWORD dwSystemType) {
  if (dwSlot >= CALL_SLOTS) return;
  CScopedLock lock(&m_csCall);
  m_rgdwCallSysType[dwSlot] = dwSystemType;
}

void CRadio::UpdateLineStatus() {
  CScopedLock lock(&m_csCall);
  // Later matches win: dialling beats ringing beats a call in progress. Only
  // the voice slots count.
  DWORD dwLine = CALL_LINE_READY;
  DWORD dwSlot = 0;
  // The second lookup also matters when the first finds only the data call: with slot 7 active and
  // slot 1 on hold, the first yields 7 and is rejected, the second yields 1, and the line is in
  // progress.
  if ((LookupCallIdByCallStatus(RIL_CALLSTAT_ACTIVE, &dwSlot) && dwSlot != RIL_DATA_CALLID) ||
      (LookupCallIdByCallStatus(RIL_CALLSTAT_ONHOLD, &dwSlot) && dwSlot != RIL_DATA_CALLID)) {
    dwLine = CALL_LINE_INPROGRESS;
  }
  if (LookupCallIdByCallStatus(RIL_CALLSTAT_INCOMING, &dwSlot) && dwSlot != RIL_DATA_CALLID) {
    dwLine = CALL_LINE_RINGING;
  }
  if (LookupCallIdByCallStatus(RIL_CALLSTAT_DIALING, &dwSlot) && dwSlot != RIL_DATA_CALLID) {
    dwLine = CALL_LINE_CONNECTING;
  }
  m_dwLineStatus = dwLine;
}

// A null address is treated like an empty one, giving "Unknown". The last branch needs a non-empty
// string, so pAddress cannot be null where it is copied.
void FillRemotePartyInfo(const RILADDRESS* pAddress, RILREMOTEPARTYINFO* pInfo) {
  std::memset(pInfo, 0, sizeof(*pInfo));
  pInfo->cbSize = sizeof(*pInfo);
  const LPCWSTR pszAddress = pAddress ? pAddress->wszAddress : u"";
  if (EqualsNoCase(pszAddress, "RESTRICTED")) {
    pInfo->dwParams = RIL_PARAM_RPI_VALIDITY | RIL_PARAM_RPI_DESCRIPTION;
    pInfo->dwValidity = RIL_REMOTEPARTYINFO_WITHHELD;
    CopyWide(pInfo->wszDescription, MAXLENGTH_DESCRIPTION, u"Private");
  } else if (pszAddress[0] == 0) {
    pInfo->dwParams = RIL_PARAM_RPI_VALIDITY | RIL_PARAM_RPI_DESCRIPTION;
    pInfo->dwValidity = RIL_REMOTEPARTYINFO_UNAVAILABLE;
    CopyWide(pInfo->wszDescription, MAXLENGTH_DESCRIPTION, u"Unknown");
  } else {
    pInfo->dwParams = RIL_PARAM_RPI_VALIDITY | RIL_PARAM_RPI_ADDRESS;
    pInfo->dwValidity = RIL_REMOTEPARTYINFO_VALID;
    pInfo->raAddress = *pAddress;
  }
}

void CRadio::BroadcastRemotePartyInfo(const RILADDRESS* pAddress) {
  RILREMOTEPARTYINFO info;
  FillRemotePartyInfo(pAddress, &info);
  m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_CALLERID, &info, sizeof(info));
}

BOOL CRadio::IsEmergencyNumber(LPCWSTR pszNumber) {
  if (!pszNumber) return FALSE;
  // One leading mark is skipped, then the whole number must match: "*911" is looked up as "911",
  // but "**911" as "*911".
  if (pszNumber[0] == u'*' || pszNumber[0] == u'#') ++pszNumber;
  CScopedLock lock(&m_csEmergencyList);
  for (DWORD i = 0; i < m_cEmergencyNumbers; ++i) {
    const WCHAR* pszEntry = m_rgEmergencyNumbers[i].wszNumber;
    // The length is bounded by the array size, so an entry that fills it without a terminator is
    // still read correctly.
    const size_t cchEntry = wcsnlen(pszEntry, sizeof(m_rgEmergencyNumbers[i].wszNumber) / sizeof(WCHAR));
    if (cchEntry > 0 && wcslen(pszNumber) == cchEntry && std::memcmp(pszEntry, pszNumber, cchEntry * 2) == 0)
      return TRUE;
  }
  return FALSE;
}

DWORD CRadio::GetEmergencyNumberCategory(LPCWSTR pszNumber) {
  // Also rejects null before the number is read below. The prefix is skipped again because the
  // callee advanced only its own copy of the pointer.
  if (!IsEmergencyNumber(pszNumber)) return 0;
  if (pszNumber[0] == u'*' || pszNumber[0] == u'#') ++pszNumber;
  CScopedLock lock(&m_csEmergencyList);
  for (DWORD i = 0; i < m_cEmergencyNumbers; ++i) {
    const EMERGENCY_NUM_INFO& entry = m_rgEmergencyNumbers[i];
    const size_t cchEntry = wcsnlen(entry.wszNumber, sizeof(entry.wszNumber) / sizeof(WCHAR));
    if (wcslen(pszNumber) != cchEntry || std::memcmp(entry.wszNumber, pszNumber, cchEntry * 2) != 0) continue;
    // The first four bytes: the has-category flag; the fifth: the category.
    DWORD dwHasCategory = 0;
    // Copied bytewise, as the attribute bytes need not be aligned for a DWORD. A result of 0 can
    // mean no category or no such number.
    std::memcpy(&dwHasCategory, entry.rgbAttributes, sizeof(dwHasCategory));
    return dwHasCategory ? entry.rgbAttributes[4] : 0;
  }
  return 0;
}
