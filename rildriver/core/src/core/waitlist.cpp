// The waiting-command list: parked commands answered by the notifications that
// pass PreBroadcast, and by their time-outs.
//
// Each walk has two halves. Under the waiting-list lock alone it plans which
// entries to answer and how (the entries stay in the list). Then, with the
// waiting-list lock released, each planned entry is answered under the CRadio
// lock its rule names, through the one way out of the list
// (CompleteParkedCommand): the waiting-list lock for the moment it takes the
// entry off the list (which decides between two walks or a closing client),
// then the global lock inside SendResponse, where the waiting-list lock is no
// longer held.
#include "waitlist.h"

#include <algorithm>
#include <vector>

#include <commonkit.h>
#include <ril.h>

#include "byteorder.h"
#include "command.h"
#include "radio.h"
#include "response.h"
#include "rildefs.h"
#include "rildrv.h"
#include "rilhandle.h"

namespace {

enum class Rule {
  kDialConnect,     // RIL_RESULT_OK
  kDialDisconnect,  // RIL_RESULT_CALLABORTED
  kOperatorList,    // DS_GENERIC: OK with the operators, or the status
  kHangUp,          // DISCONNECT: RIL_RESULT_OK
  kTimeout,         // RIL_RESULT_ERROR 0x81000057
  kDialTimeout,     // a data dial first tries to close the data port
};

struct Planned {
  PARKEDCOMMAND cmd;
  Rule rule;
};

DWORD BlobWord(const CRilNotification* pnd, DWORD dwIndex) {
  return ReadLE32(pnd->GetBlob() + 4 * dwIndex);
}

BOOL BlobHasWords(const CRilNotification* pnd, DWORD dwWords) {
  return pnd->GetBlob() != NULL && pnd->GetSize() >= 4 * dwWords;
}

void LogTimeoutByApi(DWORD dwAPIID) {
  switch (dwAPIID) {
    case APIID_GETOPERATORLIST:
      KWLOG_W(u"APIID_GETOPERATORLIST timeout");
      break;
    case APIID_HANGUP:
      KWLOG_W(u"APIID_HANGUP timeout.");
      break;
    case APIID_SENDMSG:
      KWLOG_W(u"APIID_SENDMSG timeout.");
      break;
    default:
      KWLOG_W(u"Unknown command(%d) timeout.", dwAPIID);
      break;
  }
}

// Locks a CRadio lock when there is a radio (a device torn down has none).
class CRadioLock {
 public:
  explicit CRadioLock(CRITICAL_SECTION* pcs) : m_pcs(pcs) {
    if (m_pcs) EnterCriticalSection(m_pcs);
  }
  ~CRadioLock() {
    if (m_pcs) LeaveCriticalSection(m_pcs);
  }
  CRadioLock(const CRadioLock&) = delete;
  CRadioLock& operator=(const CRadioLock&) = delete;

 private:
  CRITICAL_SECTION* m_pcs;
};

// The time-out answer of a parked command; TRUE when this walk gave it.
BOOL AnswerTimeout(CRilHandle* pDevice, const PARKEDCOMMAND& cmd) {
  BYTE rgb[4];
  WriteLE32(rgb, WAITLIST_TIMEOUT_ERROR);
  if (!pDevice->CompleteParkedCommand(cmd.dwCmdID, RIL_RESULT_ERROR, rgb, sizeof(rgb))) return FALSE;
  KWLOG_C(u"g_arrWaitingCommands just remove APIID = %d (cmdID = %d) due to ExecTime = %d, duration allowed = %d, "
          u"curr TickCount = %d",
          cmd.dwAPIID, cmd.dwCmdID, cmd.dwStartTick, cmd.dwTimeout, GetTickCount());
  return TRUE;
}

// Whether the command is still parked and timed out.
BOOL StillTimedOut(CRilHandle* pDevice, DWORD dwCmdID) {
  CScopedLock lock(pDevice->GetWaitingListLock());
  for (CCommand* pCmd : g_arrWaitingCommands) {
    if (pCmd->GetID() == dwCmdID) return pCmd->HasTimedOut(GetTickCount());
  }
  return FALSE;
}

// A timed-out dial: a data dial first gets its data port closed (the
// disconnect that follows answers it). TRUE when the dial stays parked; it
// then waits one more time-out for that disconnect, after which it is
// answered with the time-out error (its port is closed by then).
BOOL DialStaysParked(CRilHandle* pDevice, CRadio* pRadio, const PARKEDCOMMAND& cmd) {
  // Another walk may have dealt with the dial since this one planned: it is
  // gone, or waiting again for its disconnect.
  if (!StillTimedOut(pDevice, cmd.dwCmdID)) return TRUE;
  if (g_bVerboseCmdTrace) KWLOG_T(u"Dial command timeout");
  if (cmd.dwDialType != WAITLIST_DIALTYPE_DATA || !pRadio) return FALSE;
  KWLOG_W(u"Data dial might be stuck. Try CloseDataport");
  if (!pRadio->CloseDataPortOfStuckDial()) return FALSE;
  pDevice->RestartParkedTimeout(cmd.dwCmdID);
  return TRUE;
}

// Plans one pass over the list for the notification. Stops after a timed-out
// dial (its data port is closed before anything else is done).
std::vector<Planned> PlanPass(CRilHandle* pDevice, const CRilNotification* pnd) {
  std::vector<Planned> plan;
  const DWORD dwCode = pnd->GetCode();
  CScopedLock lock(pDevice->GetWaitingListLock());
  for (CCommand* pCmd : g_arrWaitingCommands) {
    const PARKEDCOMMAND cmd = DescribeParkedCommand(pCmd);
    const DWORD dwAPIID = cmd.dwAPIID;
    const DWORD dwNow = GetTickCount();
    const BOOL fTimedOut = pCmd->HasTimedOut(dwNow);
    if (fTimedOut || g_bVerboseCmdTrace) {
      KWLOG_C(u"PreBroadcast notif Code = 0x%x, g_arrWaitingCommands still has APIID = %d, its ExecTime = %d, "
              u"CurrTickCount = %d, TimeOut = %d",
              dwCode, dwAPIID, cmd.dwStartTick, dwNow, cmd.dwTimeout);
    }
    // A call's end in emergency mode is the emergency hang-up: it answers as
    // the disconnect does.
    const BOOL fCallEnd = dwCode == RIL_NOTIFY_DISCONNECT || dwCode == RIL_NOTIFY_EMERGENCYHANGUP;
    if (cmd.fDial && (dwCode == RIL_NOTIFY_CONNECT || fCallEnd)) {
      plan.push_back({cmd, dwCode == RIL_NOTIFY_CONNECT ? Rule::kDialConnect : Rule::kDialDisconnect});
      continue;
    }
    BOOL fMatched = FALSE;
    if (dwAPIID == APIID_GETOPERATORLIST && !cmd.fDial) {
      if (dwCode == RIL_NOTIFY_DS_GENERIC) {
        fMatched = TRUE;
        KWLOG_W(u"Received RIL_NOTIFY_DS_GENERIC");
        if (!BlobHasWords(pnd, 2)) {
          KWLOG_C(u"ERROR!!! pRILGENERICNOTIFICATION is NULL while handling APIID_GETOPERATORLIST");
        } else {
          plan.push_back({cmd, Rule::kOperatorList});
        }
      }
    } else if (dwAPIID == APIID_HANGUP) {
      if (fCallEnd) {
        fMatched = TRUE;
        if (dwCode == RIL_NOTIFY_DISCONNECT) {
          KWLOG_W(u"Received RIL_NOTIFY_DISCONNECT");
        } else {
          KWLOG_W(u"Received RIL_NOTIFY_EMERGENCYHANGUP");
        }
        KWLOG_W(u"SendResponse(RIL_RESULT_OK) for RILDrv_Hangup");
        plan.push_back({cmd, Rule::kHangUp});
      }
    } else if (dwAPIID == APIID_SENDMSG) {
      // A send is answered by the messaging family with the send status that
      // belongs to it (its message id, or its place among the sends), never
      // by whichever status passes here first: only its time-out is seen to.
    } else {
      KWLOG_W(u"Not processed for the waiting APIID = %d, Notif Code = 0x%x", dwAPIID, dwCode);
    }
    if (fMatched) continue;
    if (g_bVerboseCmdTrace) KWLOG_T(u"CheckTimeOut APIID = %d", dwAPIID);
    if (!fTimedOut) continue;
    if (g_bVerboseCmdTrace) KWLOG_T(u"APIID = %d timeout", dwAPIID);
    if (cmd.fDial) {
      plan.push_back({cmd, Rule::kDialTimeout});
      break;
    }
    LogTimeoutByApi(dwAPIID);
    plan.push_back({cmd, Rule::kTimeout});
  }
  return plan;
}

void LogDeleted(const PARKEDCOMMAND& cmd) {
  KWLOG_C(u"Delete command APIID = %d from g_arrWaitingCommands", cmd.dwAPIID);
}

}  // namespace

PARKEDCOMMAND DescribeParkedCommand(const CCommand* pCmd) {
  PARKEDCOMMAND cmd;
  cmd.dwCmdID = pCmd->GetID();
  cmd.dwAPIID = pCmd->GetAPIID();
  cmd.dwStartTick = pCmd->GetStartTick();
  cmd.dwTimeout = pCmd->GetTimeout();
  cmd.fDial = pCmd->IsDialCommand();
  cmd.dwDialType = cmd.fDial ? pCmd->GetDialType() : 0;
  return cmd;
}

BOOL CRilHandle::CompleteParkedCommand(DWORD dwCmdID, DWORD dwResult, const void* pBlob, DWORD cbBlob) {
  CCommand* pCmd = NULL;
  {
    CScopedLock lock(&m_csWaitingList);
    for (auto it = g_arrWaitingCommands.begin(); it != g_arrWaitingCommands.end(); ++it) {
      if ((*it)->GetID() != dwCmdID) continue;
      pCmd = *it;
      g_arrWaitingCommands.erase(it);
      break;
    }
  }
  // Off the list the command is this caller's alone: answered (the global
  // lock, never inside the waiting-list lock) and freed.
  if (!pCmd) return FALSE;
  pCmd->SendResponse(dwResult, pBlob, cbBlob);
  delete pCmd;
  return TRUE;
}

void CRilHandle::RestartParkedTimeout(DWORD dwCmdID) {
  CScopedLock lock(&m_csWaitingList);
  for (CCommand* pCmd : g_arrWaitingCommands) {
    if (pCmd->GetID() == dwCmdID) pCmd->RestartTimeout(GetTickCount());
  }
}

BOOL CRilHandle::FindParkedDial(BOOL fDataOnly, PARKEDCOMMAND* pDial) {
  CScopedLock lock(&m_csWaitingList);
  for (CCommand* pCmd : g_arrWaitingCommands) {
    if (!pCmd->IsDialCommand()) continue;
    const PARKEDCOMMAND cmd = DescribeParkedCommand(pCmd);
    if (fDataOnly && cmd.dwAPIID == APIID_DIAL && cmd.dwDialType != WAITLIST_DIALTYPE_DATA) {
      KWLOG_W(u"The parked dial (cmdID = %d) is not a data dial; left parked", cmd.dwCmdID);
      return FALSE;
    }
    if (pDial) *pDial = cmd;
    return TRUE;
  }
  return FALSE;
}

BOOL CRilHandle::PreBroadcast(CRilNotification* pnd) {
  if (!pnd) return TRUE;
  BOOL fResult = TRUE;
  CRadio* pRadio = m_pRadio;
  CRITICAL_SECTION* pcsCall = pRadio ? pRadio->GetCallLock() : NULL;
  CRITICAL_SECTION* pcsNetwork = pRadio ? pRadio->GetNetworkLock() : NULL;
  // A new pass follows only a timed-out dial that was answered: each pass
  // takes at least one entry off the list, so the walk ends.
  for (;;) {
    const std::vector<Planned> plan = PlanPass(this, pnd);
    BOOL fNewPass = FALSE;
    for (const Planned& p : plan) {
      const PARKEDCOMMAND& cmd = p.cmd;
      switch (p.rule) {
        case Rule::kDialConnect:
        case Rule::kDialDisconnect: {
          CRadioLock lock(pcsCall);
          const BOOL fAbort = p.rule == Rule::kDialDisconnect;
          if (fAbort) KWLOG_W(u"Ril will SendResponse RIL_RESULT_CALLABORTED to the OS");
          if (!CompleteParkedCommand(cmd.dwCmdID, fAbort ? RIL_RESULT_CALLABORTED : RIL_RESULT_OK, NULL, 0)) break;
          // The disconnect that aborted a dial stays with the driver; the
          // emergency hang-up still tells every client the emergency call ended.
          if (fAbort && pnd->GetCode() == RIL_NOTIFY_DISCONNECT) fResult = FALSE;
          if (g_bVerboseCmdTrace) KWLOG_T(u"Delete command APIID = %d from g_arrWaitingCommands", cmd.dwAPIID);
          break;
        }
        case Rule::kOperatorList: {
          CRadioLock lock(pcsNetwork);
          const DWORD dwStatus = BlobWord(pnd, 1);
          BOOL fDone;
          if (dwStatus == 0) {
            // The scan list the PLMN-available notification filled.
            RILOPERATORINFO rgInfo[25];
            const DWORD c = pRadio ? pRadio->GetPlmnScan(rgInfo, 25) : 0;
            fDone = CompleteParkedCommand(cmd.dwCmdID, RIL_RESULT_OK, c ? rgInfo : NULL,
                                          c * (DWORD)sizeof(RILOPERATORINFO));
          } else {
            BYTE rgb[4];
            WriteLE32(rgb, dwStatus);
            fDone = CompleteParkedCommand(cmd.dwCmdID, RIL_RESULT_ERROR, rgb, sizeof(rgb));
          }
          if (fDone) LogDeleted(cmd);
          break;
        }
        case Rule::kHangUp: {
          CRadioLock lock(pcsCall);
          if (CompleteParkedCommand(cmd.dwCmdID, RIL_RESULT_OK, NULL, 0)) LogDeleted(cmd);
          break;
        }
        case Rule::kTimeout:
          AnswerTimeout(this, cmd);
          break;
        case Rule::kDialTimeout: {
          CRadioLock lock(pcsCall);
          if (DialStaysParked(this, pRadio, cmd)) break;
          // Answered here or by another path meanwhile: the list changed.
          AnswerTimeout(this, cmd);
          fNewPass = TRUE;
          break;
        }
      }
    }
    if (!fNewPass) return fResult;
  }
}

void CheckDelayedRspCmdTimeout(CRilHandle* pDevice) {
  if (!pDevice) return;
  PARKEDCOMMAND cmd = {};
  BOOL fFound = FALSE;
  {
    CScopedLock lock(pDevice->GetWaitingListLock());
    for (CCommand* pCmd : g_arrWaitingCommands) {
      if (!pCmd->HasTimedOut(GetTickCount())) continue;
      cmd = DescribeParkedCommand(pCmd);
      fFound = TRUE;
      break;
    }
  }
  if (!fFound) return;
  CRadio* pRadio = pDevice->GetRadio();
  if (cmd.fDial) {
    // A dial also times out while no notification comes.
    CRadioLock lock(pRadio ? pRadio->GetCallLock() : NULL);
    if (DialStaysParked(pDevice, pRadio, cmd)) return;
    KWLOG_C(u"CheckDelayedRspCmdTimeout must send APIID_HANGUP response");
    AnswerTimeout(pDevice, cmd);
    return;
  }
  if (cmd.dwAPIID == APIID_GETOPERATORLIST || cmd.dwAPIID == APIID_SENDMSG) {
    KWLOG_W(u"CheckDelayedRspCmdTimeout: APIID = %d timeout.", cmd.dwAPIID);
  } else if (cmd.dwAPIID == APIID_HANGUP) {
    // The modem's view of the call goes to the log only: the hang-up is
    // answered with the time-out error as every other command.
    DWORD dwState = 0xFFFFFFFFu;
    auto pfn = pRadio ? BridgeFn<PFN_WAITLIST_GETCALLSTATE>(pRadio->GetModemApi().mpFnVekGetCallConnectionState)
                      : NULL;
    if (pfn) pfn(&dwState, WAITLIST_CALLSTATE_TIMEOUT_MS);
    KWLOG_W(u"CheckDelayedRspCmdTimeout (cmdID = %d, time diff = %d): Modem VEK callState = 0x%x. Consider as "
            u"disconnected event",
            cmd.dwCmdID, GetTickCount() - cmd.dwStartTick, dwState);
  } else {
    KWLOG_W(u"Unknown command(%d) timeout.", cmd.dwAPIID);
  }
  KWLOG_C(u"CheckDelayedRspCmdTimeout must send APIID_HANGUP response");
  AnswerTimeout(pDevice, cmd);
}
