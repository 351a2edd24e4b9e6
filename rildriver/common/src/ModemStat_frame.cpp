// The synchronous request frame: issue a request through the proxy, wait for
// its answer, hand the answer over and turn the outcome into a status.
#include "ModemStat.h"

namespace modemstat {
namespace {

constexpr DWORD kCallInfoSize = sizeof(RILCALLINFO);
// Starting value of the error word in OnResult, so the text of a failed answer without a readable
// first word still shows a RIL_E value.
constexpr DWORD kNoDataError = 0x81000a2cu;  // RIL_E_CMDCANTBEACTIONED

// Zero is what PrepareRequest sets and what a successful answer leaves in place, so both zero and
// RIL_RESULT_OK count as success.
bool IsOk(LONG lErrorId) { return lErrorId == 0 || lErrorId == static_cast<LONG>(RIL_RESULT_OK); }

}  // namespace

// Runs with the state lock held and before the request is issued, so the callback finds either the
// old request or the complete new one.
void ModemStat::PrepareRequest(const CRilRequest& request) {
  // A signal can be left over from an answer that arrived just after its wait ended, or from a
  // radio presence notification. Without the reset it would end the new wait at once.
  ResetEvent(m_hResultEvent);
  m_answer.clear();
  m_request = request;
  m_lErrorId = 0;
  m_szErrorText[0] = 0;
  m_bPending = true;
}

// Runs one request from start to end: prepare, issue, wait for OnResult to signal, collect the
// bytes, convert the outcome. A refused issue and a time-out both leave their code in m_lErrorId,
// so ConvertRilError reports them the same way as a failed answer.
BOOL ModemStat::Request(const CRilRequest& request, const RilIssueFn& issue, std::vector<BYTE>* pAnswer,
                        RilApiStatus* pStatus) {
  // With bCheckSession clear, the issue function runs even when the session handle is null.
  if (request.bCheckSession && m_hRil == nullptr) {
    SetStatus(pStatus, RILAPI_E_NOT_INITIALIZED, kTextNotInitialized);
    return FALSE;
  }
  bool bWait = false;
  {
    // Held across the call: an answer that comes back before the proxy
    // returns waits in the callback until its command id is known here.
    CStateLock lock(this);
    PrepareRequest(request);
    // A result of zero or more is the command id that the answer will carry; a negative one means
    // that the request was refused and no answer is awaited.
    const HRESULT hr = issue(m_hRil);
    m_hrCmdId = hr;
    if (hr < 0) {
      // With the flag cleared, no callback can be taken for the answer to this refused request.
      m_bPending = false;
      m_lErrorId = hr;
      StringCchCopyW(m_szErrorText, RILAPI_STATUS_TEXT_CHARS, kTextApiFailure);
    } else {
      bWait = true;
    }
  }
  // The wait runs outside the lock because OnResult needs that lock to deliver the answer; holding
  // it here would turn each answer into a time-out.
  if (bWait) WaitForRilResult(request.dwFactor);
  // Done after failures as well, so the caller gets an empty vector instead of its earlier
  // contents.
  if (pAnswer != nullptr) CollectRilResult(pAnswer);
  return ConvertRilError(pStatus);
}

// The limit is the time unit multiplied by the request's factor: with a unit of 10000 ms and a
// factor of 2 the wait lasts up to 20000 ms.
void ModemStat::WaitForRilResult(DWORD dwFactor) {
  // The result of the wait is ignored on purpose of the check below: m_bPending, read under the
  // lock, decides between answered and timed out, so an answer that slips in before the lock is
  // taken still counts.
  WaitForSingleObject(m_hResultEvent, m_dwTimeoutUnit * dwFactor);
  CStateLock lock(this);
  if (!m_bPending) return;  // answered, perhaps just as the wait ended
  // From now on a late answer is recognised as stale.
  m_bPending = false;
  // The non-zero code also makes OnResult log this failure when the late answer turns up before
  // another request is prepared.
  m_lErrorId = RILAPI_E_TIMEOUT;
  StringCchCopyW(m_szErrorText, RILAPI_STATUS_TEXT_CHARS, kTextTimeout);
}

void ModemStat::CollectRilResult(std::vector<BYTE>* pAnswer) {
  CStateLock lock(this);
  pAnswer->clear();
  // Swapping hands the buffer over without copying it. After a failure the caller's vector stays
  // empty and the stored bytes are dropped below.
  if (IsOk(m_lErrorId)) pAnswer->swap(m_answer);
  m_answer.clear();
}

BOOL ModemStat::ConvertRilError(RilApiStatus* pStatus) {
  LONG lErrorId;
  WCHAR szText[RILAPI_STATUS_TEXT_CHARS];
  CRilRequest request;
  HRESULT hrCmdId;
  {
    // The outcome is copied under the lock and reported after its release, so logging and filling
    // the caller's status do not hold up the callbacks.
    CStateLock lock(this);
    lErrorId = m_lErrorId;
    StringCchCopyW(szText, RILAPI_STATUS_TEXT_CHARS, m_szErrorText);
    request = m_request;
    hrCmdId = m_hrCmdId;
  }
  if (IsOk(lErrorId)) {
    ClearStatus(pStatus);
    return TRUE;
  }
  SetStatus(pStatus, lErrorId, szText);
  const int nFunction = static_cast<int>(RIL_IOCTL_FUNCTION(request.dwIoctl));
  // The log layout follows the request: plain ioctls have no device-specific id, and only NV reads
  // and writes have item indexes worth printing.
  if (request.dwIoctl != IOCTL_RIL_DEVSPECIFIC) {
    KWLOG_C(u"Error in RIL_API:CmdID (ModemStat) = %d,Function_Code = %d, ErrId = %d,ErrDescription = %s", hrCmdId,
            nFunction, lErrorId, szText);
  } else if (request.dwDsCid == DS_READ_NV_CID || request.dwDsCid == DS_WRITE_NV_CID) {
    KWLOG_C(u"Error in RIL_API:CmdID (ModemStat) = %d,Function_Code = %d, DS_XXXX_CID= %d, NvItemIndex= %d, "
            u"NvItemExtrIndex= %d,ErrId = %d,ErrDescription = %s",
            hrCmdId, nFunction, request.dwDsCid, request.dwNvItem, request.dwNvExtra, lErrorId, szText);
  } else {
    KWLOG_C(u"Error in RIL_API:CmdID (ModemStat) = %d,Function_Code = %d, DS_XXXX_CID= %d,ErrId = %d,"
            u"ErrDescription = %s",
            hrCmdId, nFunction, request.dwDsCid, lErrorId, szText);
  }
  return FALSE;
}

BOOL ModemStat::DevSpecific(const CRilRequest& request, const std::vector<BYTE>& bytes, std::vector<BYTE>* pAnswer,
                            RilApiStatus* pStatus) {
  // The caller's request is const, so the ioctl is set on a copy. OnResult relies on it to choose
  // the device-specific branch.
  CRilRequest devSpecific = request;
  devSpecific.dwIoctl = IOCTL_RIL_DEVSPECIFIC;
  // The lambda may hold bytes by reference because Request runs it before returning and does not
  // keep it.
  return Request(
      devSpecific,
      [&bytes](HRIL h) { return RIL_DevSpecific(h, bytes.data(), static_cast<DWORD>(bytes.size())); }, pAnswer,
      pStatus);
}

BOOL ModemStat::DevSpecificQuery(DWORD dwCid, std::vector<BYTE>* pAnswer, RilApiStatus* pStatus) {
  // Refused before anything is sent, since a query without a place for its answer has no use.
  if (pAnswer == nullptr) {
    SetStatus(pStatus, RILAPI_E_BAD_CONTAINER, kTextBadContainer);
    return FALSE;
  }
  // The payload is the command id alone, low byte first: an id of 0x00000102 is sent as 02 01 00
  // 00.
  std::vector<BYTE> bytes(4);
  WriteLE32(bytes.data(), dwCid);
  CRilRequest request;
  request.dwDsCid = dwCid;
  return DevSpecific(request, bytes, pAnswer, pStatus);
}

BOOL ModemStat::DevSpecificCommand(DWORD dwCid, RilApiStatus* pStatus) {
  std::vector<BYTE> bytes(4);
  WriteLE32(bytes.data(), dwCid);
  CRilRequest request;
  request.dwDsCid = dwCid;
  // DS_STOP_DM_MODE_CID is given twice the usual time to answer.
  request.dwFactor = dwCid == DS_STOP_DM_MODE_CID ? 2 : 1;
  // With no answer vector nothing is collected; bytes that the driver sends back stay in m_answer
  // until the next PrepareRequest clears it.
  return DevSpecific(request, bytes, nullptr, pStatus);
}

// ---- the result callback ----

void ModemStat::RilResultCallback(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  // The parameter is the owner pointer that RilInitializeThread gave to RIL_Initialize.
  auto* pSelf = reinterpret_cast<ModemStat*>(dwParam);
  if (pSelf == nullptr) return;
  // A null pointer is passed on with length zero, so a non-zero length in OnResult means that
  // there are bytes to read.
  pSelf->OnResult(dwCode, hrCmdID, lpData != nullptr ? static_cast<const BYTE*>(lpData) : nullptr,
                  lpData != nullptr ? cbData : 0);
}

// Called with the state lock held. The woken caller takes the same lock and so finds m_bPending
// already cleared, which is how it tells an answer from a time-out.
void ModemStat::SignalResult() {
  m_bPending = false;
  SetEvent(m_hResultEvent);
}

void ModemStat::StoreAnswer(const BYTE* pbData, DWORD cbData) { m_answer.assign(pbData, pbData + cbData); }

// Completes the pending request: it records an error, updates the cached state or stores the
// bytes, then signals. A path that returns without SignalResult leaves the caller waiting until
// its time-out.
void ModemStat::OnResult(DWORD dwCode, HRESULT hrCmdID, const BYTE* pbData, DWORD cbData) {
  CStateLock lock(this);
  // If command 7 timed out and command 8 is now waiting, an answer for 7 fails the id comparison
  // and the wait for 8 goes on.
  if (!m_bPending || hrCmdID != m_hrCmdId) {
    // The answer of an earlier request that has timed out: it neither wakes
    // the waiting caller nor changes the outcome it will report.
    if (m_lErrorId != 0)
      KWLOG_W(u"Speculate that previous ModemStat CmdID = %d got the error = %s (error ID = %d)", hrCmdID,
              m_szErrorText, m_lErrorId);
    KWLOG_W(u"RIL Result received is for different CmdID (from RIL) = %d, CmdID (from ModemStat) = %d. Nothing much "
            u"we can do. Ignore the error and keep waiting...",
            hrCmdID, m_hrCmdId);
    return;
  }

  const DWORD dwIoctl = m_request.dwIoctl;
  if (dwCode != RIL_RESULT_OK) {
    DWORD dwError = kNoDataError;
    // The payload's first word goes into the text only; the code reported to the caller is dwCode.
    WordAt(pbData, cbData, 0, &dwError);
    m_lErrorId = static_cast<LONG>(dwCode);
    StringCchPrintfW(m_szErrorText, RILAPI_STATUS_TEXT_CHARS, u"Receive RIL_RESULT_dwCode = %d, RIL_E_value = 0x%x",
                     dwCode, dwError);
    KWLOG_C(u"Error in RIL_API:CmdID = %d,Function_Code = %d, DS_XXXX_CID= %d, NvItemIndex= %d, NvItemExtrIndex= %d,"
            u"ErrId = %d,ErrDescription = %s",
            hrCmdID, static_cast<int>(RIL_IOCTL_FUNCTION(dwIoctl)), m_request.dwDsCid, m_request.dwNvItem,
            m_request.dwNvExtra, m_lErrorId, m_szErrorText);
    SignalResult();
    return;
  }

  RilStatus& status = m_state.stStatus;
  DWORD dwValue = 0;
  // Several cases below need only the first word. When the payload is too short for it, the cached
  // value stays as it was and the request still succeeds.
  const bool bValue = WordAt(pbData, cbData, 0, &dwValue);
  switch (dwIoctl) {
    case IOCTL_RIL_GETREGISTRATIONSTATUS:
      if (bValue) status.m_dwRegStatus = dwValue;
      break;
    case IOCTL_RIL_GETCALLLIST:
      ApplyCallList(pbData, cbData);
      break;
    case IOCTL_RIL_GETEQUIPMENTSTATE: {
      DWORD dwState = 0;
      DWORD dwSupport = 0;
      if (WordAt(pbData, cbData, offsetof(RILEQUIPMENTSTATE, dwEqState), &dwState)) {
        // A missing support word leaves dwSupport at zero, and the full state is then not taken
        // over.
        WordAt(pbData, cbData, 8, &dwSupport);
        // The stored numbers differ from the RIL constants: unknown is 0, full is 1, minimum is 2
        // and transmitter disabled is 3. EnsureOpen depends on 2 to recognise a radio that is off.
        if (dwState == RIL_EQSTATE_UNKNOWN) status.m_dwPowerState = 0;
        else if (dwState == RIL_EQSTATE_MINIMUM) status.m_dwPowerState = 2;
        else if (dwState == RIL_EQSTATE_FULL && (dwSupport == 1 || dwSupport == 2)) status.m_dwPowerState = 1;
        else if (dwState == RIL_EQSTATE_DISABLETX) status.m_dwPowerState = 3;
      }
      break;
    }
    case IOCTL_RIL_GETCURRENTSYSTEMTYPE:
      if (bValue) status.m_dwSystemType = dwValue;
      break;
    case IOCTL_RIL_GETROAMINGMODE:
      if (bValue) status.m_dwRoamingMode = dwValue;
      break;
    case IOCTL_RIL_GETPREFERREDPRIVACYMODE:
    case IOCTL_RIL_GETCURRENTPRIVACYSTATUS:
      if (bValue) status.m_dwPrivacyMode = dwValue;
      break;
    // For these commands the success code is the whole answer; the payload is not looked at.
    case IOCTL_RIL_DIAL:
    case IOCTL_RIL_HANGUP:
    case IOCTL_RIL_SETEQUIPMENTSTATE:
    case IOCTL_RIL_SETROAMINGMODE:
    case IOCTL_RIL_SETPREFERREDPRIVACYMODE:
    case IOCTL_RIL_SENDAKEY:
      break;
    case IOCTL_RIL_GETUSERIDENTITY:
    case IOCTL_RIL_GETEQUIPMENTINFO:
    case IOCTL_RIL_GETPACKETBYTECOUNT:
      if (cbData == 0) {
        // Left unanswered: the caller reports a time-out.
        KWLOG_W(u"Might we forget to set bSendEvent for IOTCL = %d?, cmdID (from ModemStat) = %d, error text = %s",
                dwIoctl, m_hrCmdId, m_szErrorText);
        return;
      }
      StoreAnswer(pbData, cbData);
      break;
    case IOCTL_RIL_DEVSPECIFIC:
      switch (m_request.dwDsCid) {
        case DS_SET_PROVISION_INFO_CID:
        case DS_WRITE_NV_CID:
        case DS_SET_SYS_PREF_MODE_CID:
        case DS_DIAL_EX_CID:
        case DS_SET_HDR_HYBR_PREF_CID:
        case DS_ENABLE_IOTA_CID:
        case DS_RTN_RESET_CID:
          break;
        case DS_GET_SYS_PREF_MODE_CID:
          if (bValue) status.m_dwSysPrefMode = dwValue;
          break;
        case DS_GET_HDR_HYBR_PREF_CID:
          if (bValue) status.m_dwHDRHybrPrefMode = dwValue;
          break;
        case DS_GET_LOCATION_STATUS_CID:
          if (bValue) status.m_dwLocationStatus = dwValue;
          break;
        case DS_GET_ROAM_STATUS_CID:
          if (bValue) status.m_dwRoamStatus = dwValue;
          break;
        default:
          // An empty answer also completes the request successfully, so callers of
          // DevSpecificQuery have to check the size of what they get.
          if (cbData != 0) StoreAnswer(pbData, cbData);
          break;
      }
      break;
    // An ioctl without a case above is not signalled and ends as a time-out, so a new kind of
    // request needs its own case.
    default:
      KWLOG_W(u"Unhandled result callback for IOCTL = %d", dwIoctl);
      KWLOG_W(u"Might we forget to set bSendEvent for IOTCL = %d?, cmdID (from ModemStat) = %d, error text = %s",
              dwIoctl, m_hrCmdId, m_szErrorText);
      return;
  }
  SignalResult();
}

// Replaces the call state with the listed calls and returns whether something changed. It touches
// shared state, and both OnResult and DecodeNotification call it under the lock.
BOOL ModemStat::ApplyCallList(const BYTE* pbData, DWORD cbData) {
  RilStatus& status = m_state.stStatus;
  // The division drops an incomplete last record: a payload of two and a half records counts as
  // two calls.
  const DWORD dwCalls = pbData != nullptr ? cbData / kCallInfoSize : 0;
  BOOL bChanged = FALSE;
  if (dwCalls == 0) {
    status.m_dwDataCallStatus = 0;
    status.m_dwNonDataCallStatus = 0;
    m_state.dwDataLegType = 0;
    m_state.dwOtherLegType = 0;
    // The ended event is raised only on the step from a call to no call. A second empty list finds
    // the type already zero and returns FALSE, which spares a repeated broadcast.
    if (status.m_dwCallType != 0) {
      status.m_dwCallType = 0;
      status.m_dwCallEvent = RILAPI_CALLEVENT_ENDED;
      bChanged = TRUE;
    }
    return bChanged;
  }
  for (DWORD i = 0; i < dwCalls; ++i) {
    const BYTE* pbRecord = pbData + i * kCallInfoSize;
    // Each record is merged into the state in turn, together with the total number of calls;
    // bChanged gathers the result over the whole list.
    UpdateCallTypeAndStatus(ReadLE32(pbRecord + offsetof(RILCALLINFO, dwType)),
                            ReadLE32(pbRecord + offsetof(RILCALLINFO, dwStatus)), dwCalls, &bChanged);
  }
  return bChanged;
}

}  // namespace modemstat
