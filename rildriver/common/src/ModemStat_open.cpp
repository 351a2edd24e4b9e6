// Opening and closing the program's RIL session, and the reads that follow
// the first open.
#include "ModemStat.h"

namespace modemstat {
namespace {

// The notification classes of the session: the platform's eight and the
// driver's device-specific ones.
constexpr DWORD kNotificationClasses = 0x80FF0000u;

}  // namespace

// Windows returns the same id for the same name to each program that registers it, which lets
// receivers recognise the broadcasts.
void ModemStat::RegisterMessages() {
  std::array<UINT, kMsgCount> ids = {};
#if __has_include("winuser.h")
  for (int i = 0; i < kMsgCount; ++i) ids[i] = RegisterWindowMessageW(g_rgszMessageNames[i]);
#endif
  // The ids are gathered in a local array first and stored in one step, so AddPost does not meet a
  // half-filled table.
  CStateLock lock(this);
  m_rguMsgIds = ids;
}

// Opens the session on first use and fills the cached state. The reads call Request directly
// rather than BeginCall, which would lead back here.
void ModemStat::EnsureOpen() {
  if (m_bOpen) return;
  RegisterMessages();
  if (!Open()) return;
  m_bOpen = TRUE;

  RilApiStatus status = {};
  // This read decides whether the session is usable, since Open succeeds even if the radio's
  // presence was not announced. On failure the session is closed and the next call starts over;
  // failures of the later reads leave it open.
  if (!ModGetEquipmentState(&status)) {
    KWLOG_C(u"GetEquipmentState Error = %d on Initialize. Too bad RIL_Deinitialize for next chance retry!",
            status.code);
    Close();
    m_bOpen = FALSE;
    return;
  }
  // OnResult stores 2 for the minimum state. The remaining reads are then skipped, and later calls
  // do not make up for them because m_bOpen stays set.
  if (WithState([](CClientState& s) { return s.stStatus.m_dwPowerState; }) == 2) return;  // radio off
  if (!ModGetRegistrationStatus(&status)) {
    KWLOG_C(u"ModGetRegistrationStatus Failed Error = %d", status.code);
    return;
  }
  if (!ModGetCallList(&status)) {
    KWLOG_C(u"ModGetCallList Failed Error = %d", status.code);
    return;
  }
  // A carrier index of -2 skips only this read and goes on to the system type.
  if (m_nCarrierIndex != -2 && !ModGetPacketDataStatus(&status)) {
    KWLOG_C(u"ModGetPacketDataStatus Failed Error = %d", status.code);
    return;
  }
  if (!ModGetCurrentSystemType(&status)) KWLOG_C(u"ModGetCurrentSystemType Failed Error = %d", status.code);
}

// Runs RIL_Initialize on its own thread, so Open can stop waiting for it after a limited time. The
// attempt must outlive the thread, which writes its result there at the end.
DWORD ModemStat::RilInitializeThread(LPVOID pParam) {
  auto* pAttempt = static_cast<COpenAttempt*>(pParam);
  HRIL hRil = nullptr;
  const HRESULT hr = RIL_Initialize(1, &ModemStat::RilResultCallback, &ModemStat::RilNotifyCallback,
                                    kNotificationClasses, reinterpret_cast<DWORD_PTR>(pAttempt->pOwner), &hRil);
  if (hr < 0) KWLOG_C(u"RIL_Initialize Failed %d", hr);
  // The opener reads these only once this thread has ended.
  pAttempt->hr = hr;
  // A null handle is how AdoptAttempt recognises a failed attempt.
  pAttempt->hRil = hr < 0 ? nullptr : hRil;
  return 0;
}

// Call only after the attempt's thread has ended: it takes the session handle over and frees the
// attempt. Returns TRUE only if the handle became the program's session.
BOOL ModemStat::AdoptAttempt() {
  COpenAttempt* pAttempt = m_pOpenAttempt;
  m_pOpenAttempt = nullptr;
  CloseHandle(pAttempt->hThread);
  const HRIL hRil = pAttempt->hRil;
  delete pAttempt;
  if (hRil == nullptr) return FALSE;
  if (m_hRil != nullptr) {
    // Never two sessions: a program holds one at most.
    RIL_Deinitialize(hRil);
    return FALSE;
  }
  m_hRil = hRil;
  return TRUE;
}

// TRUE means that a session handle is held, not that the radio has reported itself present.
BOOL ModemStat::Open() {
  if (m_pOpenAttempt == nullptr) {
    {
      CStateLock lock(this);
      // Must come before the thread starts: the presence notification can arrive while
      // RIL_Initialize is still running, and a later reset would lose it.
      ResetEvent(m_hResultEvent);
      m_answer.clear();
      m_request = CRilRequest();
      // Presence notifications signal the event only while no request is pending.
      m_bPending = false;
      m_lErrorId = 0;
      m_szErrorText[0] = 0;
    }
    auto* pAttempt = new COpenAttempt;
    pAttempt->pOwner = this;
    pAttempt->hThread = CreateThread(nullptr, 0, &ModemStat::RilInitializeThread, pAttempt, 0, nullptr);
    if (pAttempt->hThread == nullptr) {
      delete pAttempt;
      Close();
      return FALSE;
    }
    m_pOpenAttempt = pAttempt;
  }
  // An attempt that an earlier call gave up on is waited for again rather
  // than started anew, so a late RIL_Initialize cannot add a second session.
  if (WaitForSingleObject(m_pOpenAttempt->hThread, m_dwTimeoutUnit) != WAIT_OBJECT_0) {
    // The attempt stays in m_pOpenAttempt, where the next call finds it.
    Close();
    return FALSE;
  }
  if (!AdoptAttempt()) return FALSE;

  // The proxy announces the radio's presence once the session runs.
  if (WaitForSingleObject(m_hResultEvent, m_dwTimeoutUnit) != WAIT_OBJECT_0) {
    // Not treated as a failure: the time-out is recorded, but the session stays and the next
    // request overwrites the record.
    CStateLock lock(this);
    m_lErrorId = RILAPI_E_TIMEOUT;
    StringCchCopyW(m_szErrorText, RILAPI_STATUS_TEXT_CHARS, kTextTimeout);
  }
  return TRUE;
}

BOOL ModemStat::Close() {
  if (m_hRil == nullptr) return TRUE;
  const HRESULT hr = RIL_Deinitialize(m_hRil);
  // The handle is kept when closing fails, so a session that may still run is not forgotten.
  if (hr < 0) {
    KWLOG_C(u"RIL_Deinitialize Falied %d", hr);
    return FALSE;
  }
  m_hRil = nullptr;
  return TRUE;
}

BOOL ModemStat::BeginCall(RilApiStatus* pStatus) {
  EnsureOpen();
  ClearStatus(pStatus);
  // Tests the handle itself, because EnsureOpen returns no result.
  if (m_hRil == nullptr) {
    SetStatus(pStatus, RILAPI_E_NOT_INITIALIZED, kTextNotInitialized);
    return FALSE;
  }
  return TRUE;
}

// The session is checked first, so a bad container is reported only when a session exists.
BOOL ModemStat::BeginCall(RilApiStatus* pStatus, bool fContainersValid) {
  if (!BeginCall(pStatus)) return FALSE;
  if (!fContainersValid) {
    SetStatus(pStatus, RILAPI_E_BAD_CONTAINER, kTextBadContainer);
    return FALSE;
  }
  return TRUE;
}

// Passes no answer vector because OnResult writes the value straight into the cached state; the
// same holds for the three reads that follow.
BOOL ModemStat::ModGetEquipmentState(RilApiStatus* pStatus) {
  CRilRequest request;
  request.dwIoctl = IOCTL_RIL_GETEQUIPMENTSTATE;
  return Request(request, [](HRIL h) { return RIL_GetEquipmentState(h); }, nullptr, pStatus);
}

BOOL ModemStat::ModGetRegistrationStatus(RilApiStatus* pStatus) {
  CRilRequest request;
  request.dwIoctl = IOCTL_RIL_GETREGISTRATIONSTATUS;
  return Request(request, [](HRIL h) { return RIL_GetRegistrationStatus(h); }, nullptr, pStatus);
}

BOOL ModemStat::ModGetCallList(RilApiStatus* pStatus) {
  CRilRequest request;
  request.dwIoctl = IOCTL_RIL_GETCALLLIST;
  return Request(request, [](HRIL h) { return RIL_GetCallList(h); }, nullptr, pStatus);
}

BOOL ModemStat::ModGetCurrentSystemType(RilApiStatus* pStatus) {
  CRilRequest request;
  request.dwIoctl = IOCTL_RIL_GETCURRENTSYSTEMTYPE;
  return Request(request, [](HRIL h) { return RIL_GetCurrentSystemType(h); }, nullptr, pStatus);
}

// Unlike the reads above, this id has no case of its own in OnResult, so the raw bytes come back
// and are stored here.
BOOL ModemStat::ModGetPacketDataStatus(RilApiStatus* pStatus) {
  std::vector<BYTE> answer;
  const BOOL bResult = DevSpecificQuery(DS_GET_PACKET_DATA_STATUS_CID, &answer, pStatus);
  DWORD dwValue = 0;
  // Only an answer of exactly four bytes is taken over; with another size the cached status keeps
  // its value and the length is logged.
  if (bResult && answer.size() == 4 && WordAt(answer, 0, &dwValue)) {
    WithState([&](CClientState& s) { s.stStatus.m_dwPacketDataStatus = dwValue; });
  } else {
    KWLOG_C(u"DS_GET_PACKET_DATA_STATUS_CID failed, nRet = %d, resultLen = %d", bResult,
            static_cast<int>(answer.size()));
  }
  return bResult;
}

}  // namespace modemstat
