// The data call as the driver core sees it: the dial-up port, the wait for
// the modem's answer on it, the few call-table entry points that wait needs,
// and the response thread's periodic work.
#include <cstring>
#include <vector>

#include <commonkit.h>
#include <ril.h>

#include "byteorder.h"
#include "command.h"
#include "drvthread.h"
#include "radio.h"
#include "rildefs.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "toolbox_sync.h"
#include "util.h"
#include "waitlist.h"

namespace {

const DWORD kCallSlots = 8;
const DWORD kDataSlot = 7;
// The connect wait reads into one buffer that always stays zero-terminated.
const DWORD kConnectBufferSize = 50;
const int kMaxConnectPasses = 20;
// How long the modem is given to see DTR drop before the port closes.
const DWORD kDtrDropMs = 2000;
// Events the connect wait listens for.
const DWORD kConnectWaitEvents = EV_RXCHAR | EV_RLSD | EV_ERR | EV_POWER;

// The modem debug record: update mask, then the three 16-bit values.
const DWORD kModemDebugRecordSize = 220;
const DWORD kModemDebugMask = 7;

// Equipment states in which the modem debug record is reported.
const DWORD kEqStateFull = 2;
const DWORD kEqStateOffline = 3;

DWORD WaitForDataConnectThreadProc(LPVOID pVoid) {
  static_cast<CRadio*>(pVoid)->WaitForDataConnect();
  return 0;
}

bool Contains(const char* pszBuffer, DWORD cchBuffer, const char* pszWord) {
  const size_t cchWord = std::strlen(pszWord);
  if (cchWord == 0 || cchWord > cchBuffer) return false;
  for (DWORD i = 0; i + cchWord <= cchBuffer; ++i) {
    if (std::memcmp(pszBuffer + i, pszWord, cchWord) == 0) return true;
  }
  return false;
}

void DumpBuffer(LPCWSTR pszTitle, const char* pszBuffer, DWORD cchBuffer) {
  KWLOG_T(u"%s", pszTitle);
  LogHexDump(reinterpret_cast<const BYTE*>(pszBuffer), (int)cchBuffer);
}

}  // namespace

// ---- the call table ----

BOOL CRadio::SetCallInfo(DWORD dwSlot, const RILCALLINFO* pInfo) {
  if (dwSlot >= kCallSlots || !pInfo) return FALSE;
  CScopedLock lock(&m_csCall);
  m_rgCallInfo[dwSlot] = *pInfo;
  m_rgCallInfo[dwSlot].cbSize = sizeof(RILCALLINFO);
  RecomputeActiveCallSlots();
  return TRUE;
}

void CRadio::RecomputeActiveCallSlots() {
  DWORD dwMask = 0;
  for (DWORD i = 0; i < kCallSlots; ++i) {
    const RILCALLINFO& info = m_rgCallInfo[i];
    if (info.cbSize == sizeof(RILCALLINFO) && info.dwStatus == RIL_CALLSTAT_ACTIVE) dwMask |= 1u << i;
  }
  m_dwActiveCallSlots.store(dwMask);
}

BOOL CRadio::GetCallInfo(DWORD dwSlot, RILCALLINFO* pInfo) {
  if (dwSlot >= kCallSlots) return FALSE;
  CScopedLock lock(&m_csCall);
  if (m_rgCallInfo[dwSlot].cbSize != sizeof(RILCALLINFO)) return FALSE;
  if (pInfo) *pInfo = m_rgCallInfo[dwSlot];
  return TRUE;
}

BOOL CRadio::SetCallStatus(DWORD dwSlot, DWORD dwStatus, BOOL /*fKeepSysType*/, BOOL fUpdateLine) {
  if (dwSlot >= kCallSlots) return FALSE;
  CScopedLock lock(&m_csCall);
  RILCALLINFO& info = m_rgCallInfo[dwSlot];
  if (info.cbSize != sizeof(RILCALLINFO)) {
    KWLOG_W(u"SetCallStatus: slot %d is not in use", dwSlot);
    return FALSE;
  }
  info.dwStatus = dwStatus;
  info.dwParams |= RIL_PARAM_CI_STATUS;
  RecomputeActiveCallSlots();
  if (fUpdateLine) UpdateLineStatus();
  return TRUE;
}

DWORD CRadio::GetLineStatus() {
  CScopedLock lock(&m_csCall);
  return m_dwLineStatus;
}

void CRadio::BroadcastCallList() {
  std::vector<BYTE> records;
  {
    CScopedLock lock(&m_csCall);
    for (const RILCALLINFO& info : m_rgCallInfo) {
      if (info.cbSize != sizeof(RILCALLINFO)) continue;
      const BYTE* pb = reinterpret_cast<const BYTE*>(&info);
      records.insert(records.end(), pb, pb + sizeof(info));
    }
  }
  m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_CALLSTATECHANGED, NULL, 0);
  m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_DEVSPC_CALL_LIST, records.empty() ? NULL : records.data(),
                                      (DWORD)records.size());
}

void CRadio::SetCallEndValues(WORD wDisconnectCode, WORD wRecentCallEndReason) {
  CScopedLock lock(&m_csCall);
  m_wLastDisconnectCode = wDisconnectCode;
  m_wRecentCallEndReason = wRecentCallEndReason;
}

// ---- the dial-up port ----

BOOL CRadio::CloseDataPort(BOOL fDropDTR) {
  // Taken out in one step: two closers never close the same handle.
  const HANDLE hPort = m_hDataPort.exchange(INVALID_HANDLE_VALUE);
  if (hPort == INVALID_HANDLE_VALUE) {
    KWLOG_T(u"CloseDataPort NOOP bcos Data port handle is INVALID");
    return FALSE;
  }
  return ClosePortTaken(hPort, fDropDTR);
}

BOOL CRadio::ClosePortTaken(HANDLE hPort, BOOL fDropDTR) {
  if (fDropDTR) {
    EscapeCommFunction(hPort, CLRDTR);
    // The modem is given time to see the line drop; an unloading driver does
    // not wait for it.
    const HANDLE hCancel = m_pcRilh ? m_pcRilh->GetCancelEvent() : NULL;
    if (hCancel) {
      WaitForSingleObject(hCancel, kDtrDropMs);
    } else {
      Sleep(kDtrDropMs);
    }
  }
  return CloseHandle(hPort);
}

BOOL CRadio::CloseDataPortOfStuckDial() {
  const HANDLE hPort = m_hDataPort.exchange(INVALID_HANDLE_VALUE);
  if (hPort == INVALID_HANDLE_VALUE) return FALSE;
  // Told before the port goes, so that the connect wait, woken by the close,
  // knows the dial is not its to answer.
  m_fStuckDialClosed.store(TRUE);
  ClosePortTaken(hPort, TRUE);
  return TRUE;
}

BOOL CRadio::StartDataConnectWait(HANDLE hDataPort) {
  if (hDataPort == NULL || hDataPort == INVALID_HANDLE_VALUE) return FALSE;
  if (m_fDataThreadsStopped.load()) {
    CloseHandle(hDataPort);
    return FALSE;
  }
  // A port that is still open belongs to a wait that runs: refused at once,
  // without waiting for that wait (it may be blocked on its port).
  HANDLE hExpected = INVALID_HANDLE_VALUE;
  if (!m_hDataPort.compare_exchange_strong(hExpected, hDataPort)) {
    KWLOG_C(u"StartDataConnectWait: a data port is open already");
    CloseHandle(hDataPort);
    return FALSE;
  }
  // The wait of an earlier dial has closed its port and is ending.
  JoinDriverThread(&m_hDataConnectThread, u"Data connect wait");
  // A stuck-dial close that no wait took (the earlier wait had connected) is
  // not this dial's.
  m_fStuckDialClosed.store(FALSE);
  if (m_fDataThreadsStopped.load()) {
    CloseDataPort(FALSE);
    return FALSE;
  }
  m_hDataConnectThread = CreateDriverThread(WaitForDataConnectThreadProc, this, NULL);
  if (!m_hDataConnectThread) {
    KWLOG_C(u"StartDataConnectWait: cannot start the wait, error = %d", ::GetLastError());
    CloseDataPort(TRUE);
    return FALSE;
  }
  return TRUE;
}

void CRadio::WaitForDataConnect() {
  const HANDLE hPort = GetDataPort();
  if (hPort == INVALID_HANDLE_VALUE) return;

  // A read returns at once with what has arrived; the wait wakes for
  // received characters and line events.
  COMMTIMEOUTS timeouts = {};
  GetCommTimeouts(hPort, &timeouts);
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  SetCommTimeouts(hPort, &timeouts);
  SetCommMask(hPort, kConnectWaitEvents);

  char szBuffer[kConnectBufferSize] = {};
  DWORD cchBuffer = 0;
  int nNumRetries = 0;
  BOOL fConnected = FALSE;
  while (nNumRetries < kMaxConnectPasses && !m_fDataThreadsStopped.load()) {
    DWORD dwEvents = 0;
    if (!WaitCommEvent(hPort, &dwEvents, NULL)) {
      KWLOG_W(u"Giveup on Wait for AT CONNECT because commEvent = 0x%x, error = %d", dwEvents, ::GetLastError());
      break;
    }
    if (dwEvents & EV_RXCHAR) {
      DWORD dwRead = 0;
      const DWORD cbRoom = kConnectBufferSize - 1 - cchBuffer;
      if (cbRoom > 0 && ReadFile(hPort, szBuffer + cchBuffer, cbRoom, &dwRead, NULL) && dwRead > 0) {
        if (dwRead > cbRoom) dwRead = cbRoom;
        cchBuffer += dwRead;
        szBuffer[cchBuffer] = '\0';
        if (Contains(szBuffer, cchBuffer, "CONNECT")) {
          KWLOG_T(u"Got \"CONNECT\"? buffer = %S , dwRead = %d", szBuffer, dwRead);
          KWLOG_T(u"buf a:%S", szBuffer);
          KWLOG_T(u"Got \"CONNECT\" continue, %S", szBuffer);
          KWLOG_T(u"buf b:%S", szBuffer);
          fConnected = TRUE;
          break;
        }
        if (Contains(szBuffer, cchBuffer, "~")) {
          KWLOG_T(u"got ppp packeting, continue, %S", szBuffer);
          KWLOG_T(u"buf b:%S", szBuffer);
          fConnected = TRUE;
          break;
        }
        if (Contains(szBuffer, cchBuffer, "ERROR") || Contains(szBuffer, cchBuffer, "NO CARRIER")) {
          DumpBuffer(u"Not worthy to continue bcos returns buffer -->\r\n", szBuffer, cchBuffer);
          KWLOG_T(u"buf c:%S", szBuffer);
          break;
        }
        if (Contains(szBuffer, cchBuffer, "OK") && nNumRetries > 1) {
          KWLOG_W(u"Not worthy to continue bcos OK received with nNumRetries = %d", nNumRetries);
          break;
        }
      }
      DumpBuffer(u"Keep trying bcos waiting for AT CONNECT returns buffer -->\r\n", szBuffer, cchBuffer);
      ++nNumRetries;
    } else if (dwEvents & EV_POWER) {
      KWLOG_W(u"Detect EV_POWER while waiting for CONNECT. Ignored!");
    } else {
      KWLOG_T(u"Keep waiting commEvent = 0x%x", dwEvents);
    }
  }

  // The dial this wait answers is parked (or answered) first.
  if (m_hDialSettled) WaitForSingleObject(m_hDialSettled, INFINITE);

  if (fConnected) {
    // A poll of an earlier call ends first, so that its closing "no packet
    // call" cannot follow this call's connect. It takes the call lock as it
    // ends: no lock is held here.
    EndDormancyPoll();
    {
      CScopedLock callLock(&m_csCall);
      KWLOG_T(u"before closing data port buf:%S", szBuffer);
      // The call is up (the modem's CONNECT or PPP framing already): DTR stays
      // up, a drop would end the call.
      CloseDataPort(FALSE);
      KWLOG_T(u"Waiting for AT CONNECT OK: CloseDataPort. DisableHSK again\r\n");
      KWLOG_T(u"Wait4ATConnected SetCallStatus(RIL_DATA_CALLID, RIL_CALLSTAT_ACTIVE)");
      SetCallStatus(kDataSlot, RIL_CALLSTAT_ACTIVE, TRUE, TRUE);
      const RILSERVICEINFO serviceInfo = {sizeof(RILSERVICEINFO), 3, 0, 0};
      m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_DATASVCNEGOTIATED, &serviceInfo, sizeof(serviceInfo));
      KWLOG_T(u"sending out RIL_NOTIFY_CONNECT");
      // Answers the parked dial OK on its way to the clients.
      const RILCONNECTINFO connectInfo = {sizeof(RILCONNECTINFO), 1, RIL_CALLTYPE_DATA, 0};
      m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_CONNECT, &connectInfo, sizeof(connectInfo));
      BroadcastCallList();
    }
    StartDataDormancyPoll();
    return;
  }

  // The port goes first, DTR dropped, without holding the call lock through
  // the modem's pause.
  KWLOG_T(u"before closing data port buf:%S", szBuffer);
  CloseDataPort(TRUE);
  CScopedLock callLock(&m_csCall);
  KWLOG_C(u"Fail to wait for CONNECT string numRetries = %d", nNumRetries);
  DumpBuffer(u"Waiting for AT CONNECT FAIL: CloseDataPort buffer -->\r\n", szBuffer, cchBuffer);
  // A failed data dial leaves no call behind (a voice or emergency dial
  // must not find it dialling).
  FreeFailedDataDial();
  // A dial that timed out had its port closed by the waiting list: the
  // disconnect that follows answers it, not this wait.
  if (m_fStuckDialClosed.exchange(FALSE)) {
    KWLOG_W(u"The data port was closed for a dial that timed out; the dial waits for its disconnect");
    return;
  }
  // The first parked dial may be a voice dial placed meanwhile: that one is
  // not answered for the data port.
  PARKEDCOMMAND dial;
  if (m_pcRilh->FindParkedDial(TRUE, &dial)) {
    m_pcRilh->CompleteParkedCommand(dial.dwCmdID, RIL_RESULT_NODIALTONE, NULL, 0);
  }
}

// ---- periodic work (response thread) ----

void CRadio::DoPeriodicWork() {
  // Parked commands are timed out by CRilHandle::PeriodicWork itself.
  CompleteEarlySmsSends();
  if (!m_fModemDebug.load()) return;
  const DWORD dwEqState = GetEquipmentState();
  if (dwEqState != kEqStateFull && dwEqState != kEqStateOffline) return;
  struct {
    DWORD dwUpdateMsk;
  } mdmInfo = {kModemDebugMask};
  if (!KW_ASSERT(mdmInfo.dwUpdateMsk > 0)) return;
  BYTE rgbRecord[kModemDebugRecordSize] = {};
  {
    CScopedLock lock(&m_csCall);
    WriteLE32(rgbRecord, mdmInfo.dwUpdateMsk);
    WriteLE16(rgbRecord + 4, m_wLastDisconnectCode);
    WriteLE16(rgbRecord + 6, m_wRecentCallEndReason);
    WriteLE16(rgbRecord + 8, m_wLastCallError);
  }
  m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_MODEM_DBG_INFO, rgbRecord, sizeof(rgbRecord));
}
