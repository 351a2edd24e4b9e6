// The command queue and the command thread: commands run one at a time, in
// arrival order, and are answered at once or parked.
#include "cmdqueue.h"

#include <new>
#include <optional>

#include <commonkit.h>

#include "byteorder.h"
#include "command.h"
#include "instance.h"
#include "radio.h"
#include "response.h"
#include "rildefs.h"
#include "rildrv.h"
#include "rilhandle.h"

namespace {

// One client's flood waits in a backlog of its own bounded length, not in
// front of every other client's requests. Answers the client has not read
// count too: a client that never reads is refused, not grown without end.
BOOL HasMostPending(const CRilInstanceHandle* pHandle, CLinkedList<CCommand>* pCmdList, DWORD dwAPIID) {
  if (!pCmdList) return FALSE;
  // An answered command leaves the pending list before its answer is counted:
  // reading the answers first never counts one command twice.
  const DWORD cUnread = pHandle->GetUnreadAnswerCount();
  const DWORD cPending = pCmdList->GetCount();
  if (cPending + cUnread < RIL_MAX_PENDING_PER_CLIENT) return FALSE;
  KWLOG_C(u"QueueCmdWithTimeout : the client has %u commands pending and %u answers unread; APIID = %d refused",
          cPending, cUnread, dwAPIID);
  return TRUE;
}

}  // namespace

BOOL QueueCmdWithTimeout(CRilInstanceHandle* pHandle, DWORD dwOptions, DWORD dwAPIID, const void* pData,
                         DWORD* pdwCmdID, DWORD dwTimeout, DWORD cbData) {
  if (!pHandle || !pdwCmdID) return FALSE;
  // A client at its bound is refused before anything is made, without the
  // global lock that every other client's requests and answers need.
  CLinkedList<CCommand>* pCmdList = pHandle->GetCmdList();
  if (HasMostPending(pHandle, pCmdList, dwAPIID)) return FALSE;
  if (pData && cbData == 0) {
    KWLOG_C(u"Incorrect use of QueueCmd params for APIID = %d, pUserData = 0x%x but userDataLength = 0", dwAPIID,
            (DWORD)(DWORD_PTR)pData);
  }
  // The command and its copy of the request are made before the global lock:
  // a large request does not hold up every other client and every close.
  // The instance outlives this call (its close waits for calls in progress).
  CCommand* pCmd = new (std::nothrow) CCommand();
  if (!pCmd || !pCmd->Init(pHandle, dwOptions, GetTickCount(), dwTimeout, pData, dwAPIID, cbData)) {
    KWLOG_C(u"QueueCmdWithTimeout : Unable to construct or Init CCommand");
    delete pCmd;
    return FALSE;
  }

  CScopedLock lock(&g_csRilGlobal);
  CRilHandle* pRilDevice = pHandle->GetDevice();
  CSignaledQueue<CCommand*>* pCmdQ = g_pCmdQ.load();
  if (!KW_ASSERT(NULL != pRilDevice) || !pCmdQ) {
    delete pCmd;
    return FALSE;
  }
  if (g_bVerboseCmdTrace) {
    LONG lNext = -1;
    pCmdQ->WithFirst([&](CCommand* pFirst) { lNext = (LONG)pFirst->GetAPIID(); });
    KWLOG_T(u"QueueCmdWithTimeout currAPIID = %d, next APIID to be executed is = %d", pRilDevice->GetCurrentAPIID(),
            lNext);
  }
  if (dwTimeout == 0) {
    APIINFO info;
    pRilDevice->GetAPIInfo(dwAPIID, &info);
    pCmd->SetTimeout(info.dwTimeout);
  }
  // Checked again now that no other request of the client can come between.
  if (HasMostPending(pHandle, pCmdList, dwAPIID)) {
    delete pCmd;
    return FALSE;
  }
  if (!pCmdList || !pCmdList->Add(pCmd)) {
    KWLOG_C(u"Fail to add cmd APIID=%d to the handle's command list", dwAPIID);
    delete pCmd;
    return FALSE;
  }
  *pdwCmdID = pCmd->GetID();
  KWLOG_T(u"Queueing command with ID: 0x%08x", pCmd->GetID());
  if (!pCmdQ->Put(pCmd)) {
    KWLOG_C(u"QueueCmdWithTimeout : the command queue refused cmdID = %d", pCmd->GetID());
    delete pCmd;  // takes itself off the pending list
    return FALSE;
  }
  if (g_bVerboseCmdTrace) {
    KWLOG_T(u"QueueCmd success APPID = %d, RIL cmdID = %d, currAPIID being served= %d", dwAPIID, *pdwCmdID,
            pRilDevice->GetCurrentAPIID());
  }
  return TRUE;
}

BOOL QueueCmd(CRilInstanceHandle* pHandle, DWORD dwOptions, DWORD dwAPIID, const void* pData, DWORD* pdwCmdID,
              DWORD cbData) {
  return QueueCmdWithTimeout(pHandle, dwOptions, dwAPIID, pData, pdwCmdID, 0, cbData);
}

DWORD CmdThreadProc(LPVOID pVoid) {
  CRilHandle* pRilDevice = static_cast<CRilHandle*>(pVoid);
  KWLOG_T(u"CmdThreadProc : Entering, pRilDevice=0x%x", (DWORD)(DWORD_PTR)pRilDevice);
  const DWORD dwReturn = pRilDevice->CommandThread();
  KWLOG_T(u"CmdThreadProc : THREAD IS EXITING, dwReturn=0x%x", dwReturn);
  return dwReturn;
}

DWORD CRilHandle::CommandThread() {
  if (m_pLaunchCheckpoint) m_pLaunchCheckpoint->Reached();
  for (;;) {
    // A command waiting out its retry delay leaves the thread free for the
    // others; it goes behind them once its time has come.
    const DWORD dwWait = RequeueDueRetries();
    BOOL fTimedOut = FALSE;
    if (!WaitForCommandOrCancel(dwWait, &fTimedOut)) {
      if (fTimedOut) continue;
      KWLOG_T(u"CRilHandle::CommandThread : Cancel was set");
      break;
    }
    CSignaledQueue<CCommand*>* pCmdQ = g_pCmdQ.load();
    CCommand* pCmd = pCmdQ ? pCmdQ->Get() : NULL;
    if (!pCmd) {
      KWLOG_C(u"CRilHandle::CommandThread : pCmd is NULL, abnormal exit now");
      break;
    }
    if (!pCmd->GetHandle()) {
      KWLOG_W(u"CmdID = %d, APIID = %d has no more waiting client. Discard it", pCmd->GetID(), pCmd->GetAPIID());
      delete pCmd;
      continue;
    }
    if (g_bVerboseCmdTrace) KWLOG_T(u"Handling Cmd APIID = %d", pCmd->GetAPIID());
    const DWORD dwAPIID = pCmd->GetAPIID();
    if (!HandleCommand(pCmd) && g_bVerboseCmdTrace) {
      KWLOG_T(u"CRilHandle::CommandThread : HandleCommand APIID = %d failed", dwAPIID);
    }
  }
  g_bVerboseCmdTrace = TRUE;
  // Retries still waiting are dropped with the thread, as every command it holds.
  for (CCommand* pCmd : m_lstRetryCmds) delete pCmd;  // takes itself off its pending list
  m_lstRetryCmds.clear();
  return 0;
}

DWORD CRilHandle::RequeueDueRetries() {
  CSignaledQueue<CCommand*>* pCmdQ = g_pCmdQ.load();
  const DWORD dwNow = GetTickCount();
  DWORD dwWait = INFINITE;
  for (auto it = m_lstRetryCmds.begin(); it != m_lstRetryCmds.end();) {
    CCommand* pCmd = *it;
    const LONG lRemaining = (LONG)(pCmd->GetRetryAt() - dwNow);
    if (lRemaining > 0) {
      if ((DWORD)lRemaining < dwWait) dwWait = (DWORD)lRemaining;
      ++it;
      continue;
    }
    it = m_lstRetryCmds.erase(it);
    if (!pCmdQ || !pCmdQ->Put(pCmd)) {
      KWLOG_C(u"The command queue refused the retry of cmdID = %d; it is dropped", pCmd->GetID());
      delete pCmd;
    }
  }
  return dwWait;
}

namespace {

// While the device is suspended in D3 or D4 only these run.
BOOL RunsWhileSuspended(const CCommand* pCmd) {
  const DWORD dwAPIID = pCmd->GetAPIID();
  return dwAPIID == APIID_GETLINESTATUS || dwAPIID == APIID_SETEQUIPMENTSTATE ||
         pCmd->HasOption(CMDOPT_ALWAYSALLOWED);
}

// The log line of a failed command.
void LogExecuteFailure(const CCommand* pCmd, HRESULT hr) {
  const DWORD dwAPIID = pCmd->GetAPIID();
  if (hr == E_OUTOFMEMORY) {
    KWLOG_C(u"Out of memory");
  } else if (hr == RIL_E_RADIOOFF) {
    // Expected while the radio is off.
  } else if (dwAPIID == APIID_DEVSPECIFIC && pCmd->GetData() && pCmd->GetDataSize() >= 8) {
    const DWORD dwAction = ReadLE32(pCmd->GetData() + 4);
    if ((dwAction == 17 || dwAction == 18) && pCmd->GetDataSize() >= 12) {
      KWLOG_C(u"ExecuteCommand : Failed to execute APIID_DEVSPECIFIC (GET/SETNVITEM of NV Item = %d)",
              ReadLE32(pCmd->GetData() + 8));
    } else {
      KWLOG_C(u"ExecuteCommand : Failed to execute APIID_DEVSPECIFIC (DS_XXX_ID = %d)", dwAction);
    }
  } else {
    KWLOG_C(u"ExecuteCommand : Failed to execute APIID = %d with last error = 0x%08x", dwAPIID,
            g_dwLastModemError.load());
  }
}

}  // namespace

BOOL CRilHandle::HandleCommand(CCommand* pCmd) {
  KWLOG_T(u"Executing command with ID: 0x%08x", pCmd->GetID());
  CResponse* pRsp = new (std::nothrow) CResponse();
  if (!pRsp) {
    KWLOG_C(u"HandleCommand: no response object for cmdID = %d; the command is dropped", pCmd->GetID());
    delete pCmd;
    return FALSE;
  }
  const DWORD dwAPIID = pCmd->GetAPIID();
  // A dial or a hang-up is answered by its call's connect or end: those
  // events wait until it is parked or answered, whichever way this returns.
  struct CallRequestScope {
    CRadio* pRadio;
    ~CallRequestScope() {
      if (pRadio) pRadio->CallRequestSettled();
    }
  } callRequest{(pCmd->IsDialCommand() || dwAPIID == APIID_HANGUP) ? m_pRadio : NULL};
  if (callRequest.pRadio) callRequest.pRadio->CallRequestStarting();
  const LONG lDx = gLastDeviceDx.load();
  // A scan may report before its operator-list command is parked: the report
  // is handled under the network lock, which this thread holds until the
  // command is parked, so the report finds the command waiting.
  std::optional<CScopedLock> scanReport;
  if (dwAPIID == APIID_GETOPERATORLIST && m_pRadio) scanReport.emplace(m_pRadio->GetNetworkLock());
  HRESULT hr;
  if (IsSuspended() && lDx > 2 && !RunsWhileSuspended(pCmd)) {
    KWLOG_C(u"RIL suspended (gLastDeviceDx = %d) => fail APIID = %d, cmdID = %d", lDx, dwAPIID, pCmd->GetID());
    pRsp->MakeError(RIL_E_CMDCANTBEACTIONED);
    hr = RIL_E_CMDCANTBEACTIONED;
  } else {
    SetCurrentAPIID((LONG)dwAPIID);
    if (m_pRadio) {
      hr = m_pRadio->ExecuteCommand(pCmd, pRsp);
    } else {
      hr = E_FAIL;
      pRsp->MakeError(hr);
    }
    if (hr == RIL_E_CRITICALPOWER) {
      KWLOG_C(u"ExecuteCommand of APIID = %d, cmdID = %d failed because of critical power condition", dwAPIID,
              pCmd->GetID());
      // An equipment-state command is tried again after a delay, a limited
      // number of times; then, as every other command, it gets the error.
      // While it waits the other commands run.
      if (dwAPIID == APIID_SETEQUIPMENTSTATE && pCmd->GetRetryCount() < RADIO_CRITICALPOWER_RETRY_LIMIT) {
        KWLOG_C(u"Place the APIID_SETEQUIPMENTSTATE, cmdID = %d command back into the command queue", pCmd->GetID());
        pCmd->SetRetry(pCmd->GetRetryCount() + 1, GetTickCount() + RADIO_CRITICALPOWER_RETRY_DELAY_MS);
        BOOL fKept = TRUE;
        try {
          m_lstRetryCmds.push_back(pCmd);
        } catch (const std::bad_alloc&) {
          fKept = FALSE;
        }
        if (fKept) {
          delete pRsp;
          SetCurrentAPIID(-1);
          return FALSE;
        }
      }
    } else if (FAILED(hr)) {
      if (m_pRadio && m_pRadio->GetLastError()) g_dwLastModemError = m_pRadio->GetLastError();
      LogExecuteFailure(pCmd, hr);
    }
  }
  BOOL fDone;
  const BOOL fDial = pCmd->IsDialCommand();
  const BOOL fParked = SUCCEEDED(hr) && QueueDelayedResponse(pCmd, pRsp);
  scanReport.reset();
  if (fParked) {
    delete pRsp;
    fDone = TRUE;
  } else {
    fDone = HandleRsp(pCmd, pRsp);
  }
  // The dial is parked or answered: its connect wait may answer it now.
  if (fDial && m_pRadio) m_pRadio->DialSettled();
  SetCurrentAPIID(-1);
  return fDone;
}

BOOL CRilHandle::QueueDelayedResponse(CCommand* pCmd, CResponse* pRsp) {
  const DWORD dwAPIID = pCmd->GetAPIID();
  const DWORD dwResult = pRsp->GetResultCode();
  if (!pCmd->IsDelayedResponse()) {
    if (dwResult == RIL_RESULT_NOTSET) {
      KWLOG_W(u"RIL_RESULT_X not set for APIID = %d (cmdID = %d)", dwAPIID, pCmd->GetID());
    }
    return FALSE;
  }
  if (pCmd->IsDialCommand()) {
    // A dial waits for its call's outcome only when its executor left the
    // result unset; an answer the executor made goes to the client at once.
    const DWORD dwDialType = pCmd->GetDialType();
    if (dwResult == RIL_RESULT_OK) {
      KWLOG_T(u"Aha! RIL_RESULT_OK for delayed response for APIID = %d (cmdID = %d), dial Type = %d", dwAPIID,
              pCmd->GetID(), dwDialType);
      return FALSE;
    }
    if (dwResult != RIL_RESULT_NOTSET) return FALSE;
    CScopedLock lock(&m_csWaitingList);
    KWLOG_T(u"Delayed data dial response for APIID = %d (cmdID = %d), dial Type = %d", dwAPIID, pCmd->GetID(),
            dwDialType);
    g_arrWaitingCommands.push_back(pCmd);
    return TRUE;
  }
  // The operator list, the hang-up and the message send wait for their
  // notification whatever their executor answered; only an operator list
  // that its executor answered OK (a CDMA module's carrier record: no scan
  // follows) goes to the client at once.
  if (dwAPIID != APIID_GETOPERATORLIST && dwAPIID != APIID_HANGUP && dwAPIID != APIID_SENDMSG) return FALSE;
  if (dwAPIID == APIID_GETOPERATORLIST && dwResult == RIL_RESULT_OK) return FALSE;
  CScopedLock lock(&m_csWaitingList);
  KWLOG_T(u"Queue APIID %d for delayed response", dwAPIID);
  g_arrWaitingCommands.push_back(pCmd);
  return TRUE;
}

BOOL CRilHandle::HandleRsp(CCommand*& rpCmd, CResponse*& rpRsp) {
  void* pBlob = NULL;
  DWORD cbBlob = 0;
  rpRsp->GetBlob(pBlob, cbBlob);
  rpCmd->SendResponse(rpRsp->GetResultCode(), pBlob, cbBlob);
  delete rpCmd;
  rpCmd = NULL;
  delete rpRsp;
  rpRsp = NULL;
  return TRUE;
}
