// Readers of the radio status record and of what the notifications left in
// the caches, and the registry wrappers of the C API. None sends a request.
#include "ModemStat.h"

using namespace modemstat;

namespace {

// The session check of a reader: its own outcome, not the last request's.
BOOL ReaderSession(ModemStat& client, RilApiStatus* pStatus, bool bOpen) {
  // With bOpen false the reader accepts only a session that already exists; with true it first
  // tries to open one. The outcome is judged by HasSession in both cases.
  if (bOpen) client.EnsureOpen();
  if (!client.HasSession()) {
    SetStatus(pStatus, RILAPI_E_NOT_INITIALIZED, kTextNotInitialized);
    return FALSE;
  }
  // Removes an earlier failure from the status, so that a successful read is not reported with an
  // old code.
  ClearStatus(pStatus);
  return TRUE;
}

// The offset is in bytes and is not checked: in a 48-byte record it may be at most 44, or 46 for
// Half.
DWORD Word(const std::array<BYTE, 48>& record, DWORD at) { return ReadLE32(record.data() + at); }
DWORD Half(const std::array<BYTE, 48>& record, DWORD at) { return ReadLE16(record.data() + at); }

}  // namespace

BOOL GetRilStatus(RilStatus* pRilStatus, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  // The attempt to open comes before the copy, so the record handed over reflects anything the
  // opening changed. ReaderSession is then called with false to avoid a second attempt.
  if (!client.HasSession()) client.EnsureOpen();
  // A null pRilStatus is not an error here, unlike in the other readers: the call then just
  // reports whether there is a session.
  if (pRilStatus != nullptr) client.WithState([&](CClientState& s) { *pRilStatus = s.stStatus; });
  // A session that could not be opened is a failure, even though the record
  // (as last known) is still handed over.
  return ReaderSession(client, call.Status(), false);
}

BOOL GetRilTechHdrinfo(RILTECHHDRINFO* pInfo, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  if (!ReaderSession(call.Client(), call.Status(), false)) return FALSE;
  if (pInfo == nullptr) {
    SetStatus(call.Status(), RILAPI_E_BAD_CONTAINER, kTextBadContainer);
    return FALSE;
  }
  call.Client().WithState([&](CClientState& s) {
    const auto& sector = s.rgTechHdr[0];
    const auto& stats = s.rgTechHdr[1];
    const auto& session = s.rgTechHdr[2];
    // Filled as a zeroed local and assigned to the caller in one step at the end, so no field is
    // left unset.
    RILTECHHDRINFO info = {};
    // Reading starts at byte 4 in each record used here. Four words at 4, 8, 12 and 16 fill slots
    // 0 to 3, then three half words at 20, 22 and 24 fill slots 4 to 6.
    for (int i = 0; i < 4; ++i) info.rgdwSector[i] = Word(sector, 4 + 4 * i);
    for (int i = 0; i < 3; ++i) info.rgdwSector[4 + i] = Half(sector, 20 + 2 * i);
    for (int i = 0; i < 4; ++i) info.rgdwSession[i] = Word(session, 4 + 4 * i);
    info.rgdwSession[4] = Half(session, 20);
    // The half word at 20 ends at byte 22, but the next word is read at 24, so bytes 22 and 23 are
    // skipped. The same happens after the half word at 28.
    info.rgdwSession[5] = Word(session, 24);
    info.rgdwSession[6] = Half(session, 28);
    // The last of these words starts at 44 and ends exactly at the record's 48 bytes, so the loop
    // has no room to grow.
    for (int i = 0; i < 4; ++i) info.rgdwSession[7 + i] = Word(session, 32 + 4 * i);
    // Seven half words in a row, at offsets 4 to 16.
    for (int i = 0; i < 7; ++i) info.rgdwStats[i] = Half(stats, 4 + 2 * i);
    info.dwChannel = Half(s.rgTechHdr[3], 4);
    info.rgdwState[0] = Half(s.rgTechHdr[4], 4);
    info.rgdwState[1] = Half(s.rgTechHdr[4], 6);
    info.rgdwPrev[0] = Half(s.rgTechHdr[5], 4);
    info.rgdwPrev[1] = Half(s.rgTechHdr[5], 6);
    info.dwAnAuth = Half(s.rgTechHdr[6], 4);
    info.dwDrcValue = Half(s.rgTechHdr[7], 4);
    info.dwDrcCover = Half(s.rgTechHdr[8], 4);
    info.dwRri = Half(s.rgTechHdr[9], 4);
    *pInfo = info;
  });
  return TRUE;
}

// Hands over the cached status as it stands and does not try to open a session.
BOOL GetIOTAStatus(RILIOTASTATUS* pInfo, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  if (!ReaderSession(call.Client(), call.Status(), false)) return FALSE;
  if (pInfo == nullptr) {
    SetStatus(call.Status(), RILAPI_E_BAD_CONTAINER, kTextBadContainer);
    return FALSE;
  }
  call.Client().WithState([&](CClientState& s) { *pInfo = s.stIotaStatus; });
  return TRUE;
}

BOOL ReadPDSMPADldData(RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  return ReaderSession(call.Client(), call.Status(), false);
}

BOOL GetRilDebugInfo(RILMODEMDEBUGINFO* pInfo, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  if (!ReaderSession(call.Client(), call.Status(), true)) return FALSE;
  if (pInfo == nullptr) {
    SetStatus(call.Status(), RILAPI_E_BAD_CONTAINER, kTextBadContainer);
    return FALSE;
  }
  // Copied field by field rather than as a whole, because the two lists are copied only as far as
  // they are filled.
  call.Client().WithState([&](CClientState& s) {
    const RILMODEMDEBUGINFO& cache = s.stDebugInfo;
    RILMODEMDEBUGINFO& out = *pInfo;
    out.dwField0 = cache.dwField0;
    for (int i = 0; i < 7; ++i) out.rgwField4[i] = cache.rgwField4[i];
    out.dwField20 = cache.dwField20;
    out.wField24 = cache.wField24;
    for (int i = 0; i < 4; ++i) out.rgdwField32[i] = cache.rgdwField32[i];
    out.sField48 = cache.sField48;
    out.sField50 = cache.sField50;
    out.dwField52 = cache.dwField52;
    out.wField56 = cache.wField56;
    out.dwField60 = cache.dwField60;
    out.dwPilotCount = cache.dwPilotCount;
    // Stops at the count or at six, whichever is smaller. A count of 2 fills entries 0 and 1 and
    // leaves the caller's later entries unchanged; a count of 8 still ends after entry 5. The
    // fingers below follow the same rule.
    for (DWORD i = 0; i < cache.dwPilotCount && i < 6; ++i) out.rgPilots[i] = cache.rgPilots[i];
    out.dwFingerCount = cache.dwFingerCount;
    for (DWORD i = 0; i < cache.dwFingerCount && i < 6; ++i) out.rgFingers[i] = cache.rgFingers[i];
  });
  return TRUE;
}

BOOL GetRilEVDODebugInfo(void* /*pInfo*/, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  return ReaderSession(call.Client(), call.Status(), true);
}

BOOL GetRilPAParam(PDSMPAPARAM* pParam, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  if (!ReaderSession(call.Client(), call.Status(), true)) return FALSE;
  if (pParam == nullptr) {
    SetStatus(call.Status(), RILAPI_E_BAD_CONTAINER, kTextBadContainer);
    return FALSE;
  }
  call.Client().WithState([&](CClientState& s) { *pParam = s.stPaParam; });
  return TRUE;
}

BOOL GetRilPDData(DWORD rgdwData[RIL_PD_DATA_WORDS], RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  if (!ReaderSession(call.Client(), call.Status(), true)) return FALSE;
  // The array parameter is really a pointer, so it can be null and its length cannot be checked.
  // The caller must provide room for RIL_PD_DATA_WORDS values.
  if (rgdwData == nullptr) {
    SetStatus(call.Status(), RILAPI_E_BAD_CONTAINER, kTextBadContainer);
    return FALSE;
  }
  call.Client().WithState([&](CClientState& s) {
    for (int i = 0; i < RIL_PD_DATA_WORDS; ++i) rgdwData[i] = s.rgdwPdData[i];
  });
  return TRUE;
}

BOOL GetRilPDDLDData(DWORD rgdwData[RIL_PD_DLD_DATA_WORDS], RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  if (!ReaderSession(call.Client(), call.Status(), true)) return FALSE;
  if (rgdwData == nullptr) {
    SetStatus(call.Status(), RILAPI_E_BAD_CONTAINER, kTextBadContainer);
    return FALSE;
  }
  call.Client().WithState([&](CClientState& s) {
    // The length differs from GetRilPDData: this buffer needs RIL_PD_DLD_DATA_WORDS values.
    for (int i = 0; i < RIL_PD_DLD_DATA_WORDS; ++i) rgdwData[i] = s.rgdwDldData[i];
  });
  return TRUE;
}

BOOL GetMDNLengthSupported(DWORD* pdwLength, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  // A session is required even though the length itself is obtained without the client.
  if (!ReaderSession(call.Client(), call.Status(), true)) return FALSE;
  if (pdwLength == nullptr) {
    SetStatus(call.Status(), RILAPI_E_BAD_CONTAINER, kTextBadContainer);
    return FALSE;
  }
  DWORD dwLength = 0;
  GetMdnLen(dwLength);
  *pdwLength = dwLength;
  return TRUE;
}

// ---- registry and carrier wrappers: the API lock, the setting, TRUE ----

BOOL GetCarrierIndex(int* pnIndex, RilApiStatus* pStatus) {
  // From here on the wrappers skip ReaderSession, so they work without a session and return TRUE
  // on every path. A null out pointer just drops the value.
  CApiCall call(pStatus);
  // The call without arguments picks the other overload, so this is not recursion. The wrappers
  // below that share a name with their helper rely on the same difference in arguments.
  const int nIndex = static_cast<int>(GetCarrierIndex());
  // Reading has a side effect: the client's own index is brought in line with the value just read,
  // even when pnIndex is null.
  call.Client().SetCarrierIndex(nIndex);
  if (pnIndex != nullptr) *pnIndex = nIndex;
  return TRUE;
}

BOOL ChangeCarrierIndex(DWORD dwOld, DWORD dwNew, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  // The new index is not passed to the client here; the GetCarrierIndex wrapper above is what does
  // that.
  ChangeCarrierIndex(dwOld, dwNew);
  return TRUE;
}

BOOL GetCallGuardRegistry(DWORD* pdwValue, RilApiStatus* pStatus) {
  // Not used again by name, but its lifetime spans the registry access, so it must stay a named
  // local declared first.
  CApiCall call(pStatus);
  const DWORD dwValue = GetCallGuardReg();
  if (pdwValue != nullptr) *pdwValue = dwValue;
  return TRUE;
}

BOOL SetCallGuardRegistry(DWORD dwValue, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  // The helper's outcome is not examined, so TRUE does not confirm that the value was stored.
  SetCallGuardReg(dwValue);
  return TRUE;
}

BOOL GetSetupGuideDisabledRegistry(DWORD* pdwValue, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  const DWORD dwValue = GetSetupGuideDisabled();
  if (pdwValue != nullptr) *pdwValue = dwValue;
  return TRUE;
}

BOOL SetSetupGuideDisabledRegistry(DWORD dwValue, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  SetSetupGuideDisabled(dwValue);
  return TRUE;
}

BOOL GetLogoTestReg(DWORD* pdwMask, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  const DWORD dwMask = GetLogoTestReg();
  if (pdwMask != nullptr) *pdwMask = dwMask;
  return TRUE;
}

BOOL IsConsumerProduct(BOOL* pbConsumer, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  // Read into a local first, so the lookup takes place whether or not the caller wants the answer.
  const BOOL bConsumer = IsConsumerProduct();
  if (pbConsumer != nullptr) *pbConsumer = bConsumer;
  return TRUE;
}

BOOL EnableCarrierLogo(int bOn, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  EnableCarrierLogo(bOn);
  return TRUE;
}

BOOL SetAutoUpdateTime(int nValue, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  SetAutoUpdateTime(nValue);
  return TRUE;
}

BOOL SetAutoUpdateTimeUI(DWORD dwValue, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  SetAutoUpdateTimeUI(dwValue);
  return TRUE;
}

BOOL GetAutoUpdateTimeUI(DWORD* pdwValue, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  const DWORD dwValue = GetAutoUpdateTimeUI();
  if (pdwValue != nullptr) *pdwValue = dwValue;
  return TRUE;
}

BOOL GetAutoUpdateTime(DWORD* pdwValue, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  const DWORD dwValue = GetAutoUpdateTimeUI();
  if (pdwValue != nullptr) *pdwValue = dwValue;
  return TRUE;
}

BOOL RepairPhoneBookRegKeys(RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  // This call is the wrapper's whole effect; TRUE says that it returned, not what it changed.
  SetConnectionProfile();
  return TRUE;
}
