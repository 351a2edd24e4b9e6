// The waiting-command list: parked commands answered by the notifications that
// pass PreBroadcast, and by their time-outs.
//
// Each walk has two halves. Under the waiting-list lock alone it plans which
// entries to answer and how (the entries stay in the list). Then, with the
// waiting-list lock released, each planned entry is answered under the CRadio
// lock its rule names: that lock first, then the waiting-list lock for the
// moment it takes the entry off the list (RemoveFromWaitingList, which decides
// between two walks or a closing client), then the global lock inside
// SendResponse, where the waiting-list lock is no longer held.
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

PFN_WAITLIST_CLOSEDATAPORT g_pfnWaitListCloseDataPort = NULL;
PFN_WAITLIST_GETOPERATORS g_pfnWaitListGetOperators = NULL;
PFN_WAITLIST_GETCALLSTATE g_pfnWaitListGetCallState = NULL;

namespace {

enum class Rule {
  kDialConnect,     // RIL_RESULT_OK
  kDialDisconnect,  // RIL_RESULT_CALLABORTED
  kOperatorList,    // DS_GENERIC: OK with the operators, or the status
  kHangUp,          // DISCONNECT: RIL_RESULT_OK
  kSendMsg,         // SMS_SEND_STATUS, by technology
  kTimeout,         // RIL_RESULT_ERROR 0x81000057
  kDialTimeout,     // a data dial first tries to close the data port
};

struct Planned {
  CCommand* pCmd;  // compared only until RemoveFromWaitingList hands it over
  Rule rule;
  DWORD dwDialType;
};

DWORD BlobWord(const CRilNotification* pnd, DWORD dwIndex) {
  return ReadLE32(pnd->GetBlob() + 4 * dwIndex);
}

BOOL BlobHasWords(const CRilNotification* pnd, DWORD dwWords) {
  return pnd->GetBlob() != NULL && pnd->GetSize() >= 4 * dwWords;
}

DWORD DialType(const CCommand* pCmd) {
  return (pCmd->GetData() && pCmd->GetDataSize() >= 4) ? ReadLE32(pCmd->GetData()) : 0;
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

// Puts back a command whose answer could not be delivered: it stays parked
// for the next check.
void Repark(CRilHandle* pDevice, CCommand* pCmd) {
  CScopedLock lock(pDevice->GetWaitingListLock());
  g_arrWaitingCommands.push_front(pCmd);
}

// Answers a command already taken off the list and frees it; FALSE (and the
// command parked again) when the answer was not delivered.
BOOL AnswerOwned(CRilHandle* pDevice, CCommand* pCmd, DWORD dwResult, const void* pBlob, DWORD cbBlob) {
  if (!pCmd->SendResponse(dwResult, pBlob, cbBlob)) {
    KWLOG_C(u"Cannot afford to remove APIID = %d (cmdID = %d) from g_arrWaitingCommands", pCmd->GetAPIID(),
            pCmd->GetID());
    Repark(pDevice, pCmd);
    return FALSE;
  }
  return TRUE;
}

void LogTimeoutRemoval(CCommand* pCmd, DWORD dwNow) {
  KWLOG_C(u"g_arrWaitingCommands just remove APIID = %d (cmdID = %d) due to ExecTime = %d, duration allowed = %d, "
          u"curr TickCount = %d",
          pCmd->GetAPIID(), pCmd->GetID(), pCmd->GetStartTick(), pCmd->GetTimeout(), dwNow);
}

// The time-out answer of a command taken off the list.
void AnswerTimeout(CRilHandle* pDevice, CCommand* pCmd) {
  BYTE rgb[4];
  WriteLE32(rgb, WAITLIST_TIMEOUT_ERROR);
  if (!AnswerOwned(pDevice, pCmd, RIL_RESULT_ERROR, rgb, sizeof(rgb))) return;
  LogTimeoutRemoval(pCmd, GetTickCount());
  delete pCmd;
}

// A timed-out dial: a data dial first gets its data port closed (the
// disconnect that follows answers it). TRUE when the dial stays parked.
BOOL DialStaysParked(CRadio* pRadio, DWORD dwDialType) {
  if (g_bVerboseCmdTrace) KWLOG_T(u"Dial command timeout");
  if (dwDialType != WAITLIST_DIALTYPE_DATA || !pRadio) return FALSE;
  KWLOG_W(u"Data dial might be stuck. Try CloseDataport");
  PFN_WAITLIST_CLOSEDATAPORT pfnClose = g_pfnWaitListCloseDataPort;
  return pfnClose != NULL && pfnClose(pRadio);
}

// Plans one pass over the list for the notification. Stops after a timed-out
// dial (its data port is closed before anything else is done).
std::vector<Planned> PlanPass(CRilHandle* pDevice, const CRilNotification* pnd) {
  std::vector<Planned> plan;
  const DWORD dwCode = pnd->GetCode();
  CScopedLock lock(pDevice->GetWaitingListLock());
  for (CCommand* pCmd : g_arrWaitingCommands) {
    const DWORD dwAPIID = pCmd->GetAPIID();
    const DWORD dwNow = GetTickCount();
    const BOOL fTimedOut = pCmd->HasTimedOut(dwNow);
    if (fTimedOut || g_bVerboseCmdTrace) {
      KWLOG_C(u"PreBroadcast notif Code = 0x%x, g_arrWaitingCommands still has APIID = %d, its ExecTime = %d, "
              u"CurrTickCount = %d, TimeOut = %d",
              dwCode, dwAPIID, pCmd->GetStartTick(), dwNow, pCmd->GetTimeout());
    }
    const BOOL fDial = pCmd->IsDialCommand();
    if (fDial && (dwCode == RIL_NOTIFY_CONNECT || dwCode == RIL_NOTIFY_DISCONNECT)) {
      plan.push_back({pCmd, dwCode == RIL_NOTIFY_CONNECT ? Rule::kDialConnect : Rule::kDialDisconnect, 0});
      continue;
    }
    BOOL fMatched = FALSE;
    if (dwAPIID == APIID_GETOPERATORLIST && !fDial) {
      if (dwCode == RIL_NOTIFY_DS_GENERIC) {
        fMatched = TRUE;
        KWLOG_W(u"Received RIL_NOTIFY_DS_GENERIC");
        if (!BlobHasWords(pnd, 2)) {
          KWLOG_C(u"ERROR!!! pRILGENERICNOTIFICATION is NULL while handling APIID_GETOPERATORLIST");
        } else {
          plan.push_back({pCmd, Rule::kOperatorList, 0});
        }
      }
    } else if (dwAPIID == APIID_HANGUP) {
      if (dwCode == RIL_NOTIFY_DISCONNECT) {
        fMatched = TRUE;
        KWLOG_W(u"Received RIL_NOTIFY_DISCONNECT");
        KWLOG_W(u"SendResponse(RIL_RESULT_OK) for RILDrv_Hangup");
        plan.push_back({pCmd, Rule::kHangUp, 0});
      }
    } else if (dwAPIID == APIID_SENDMSG) {
      if (dwCode == RIL_NOTIFY_SMS_SEND_STATUS) {
        fMatched = TRUE;
        KWLOG_W(u"Received RIL_NOTIFY_SMS_SEND_STATUS");
        // The status record has four words; a shorter one answers nothing.
        if (BlobHasWords(pnd, 4)) plan.push_back({pCmd, Rule::kSendMsg, 0});
      }
    } else {
      KWLOG_W(u"Not processed for the waiting APIID = %d, Notif Code = 0x%x", dwAPIID, dwCode);
    }
    if (fMatched) continue;
    if (g_bVerboseCmdTrace) KWLOG_T(u"CheckTimeOut APIID = %d", dwAPIID);
    if (!fTimedOut) continue;
    if (g_bVerboseCmdTrace) KWLOG_T(u"APIID = %d timeout", dwAPIID);
    if (fDial) {
      plan.push_back({pCmd, Rule::kDialTimeout, DialType(pCmd)});
      break;
    }
    LogTimeoutByApi(dwAPIID);
    plan.push_back({pCmd, Rule::kTimeout, 0});
  }
  return plan;
}

}  // namespace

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
      switch (p.rule) {
        case Rule::kDialConnect:
        case Rule::kDialDisconnect: {
          CRadioLock lock(pcsCall);
          if (!RemoveFromWaitingList(p.pCmd)) break;
          const BOOL fAbort = p.rule == Rule::kDialDisconnect;
          if (fAbort) KWLOG_W(u"Ril will SendResponse RIL_RESULT_CALLABORTED to the OS");
          if (!AnswerOwned(this, p.pCmd, fAbort ? RIL_RESULT_CALLABORTED : RIL_RESULT_OK, NULL, 0)) break;
          if (fAbort) fResult = FALSE;
          if (g_bVerboseCmdTrace) KWLOG_T(u"Delete command APIID = %d from g_arrWaitingCommands", p.pCmd->GetAPIID());
          delete p.pCmd;
          break;
        }
        case Rule::kOperatorList: {
          CRadioLock lock(pcsNetwork);
          if (!RemoveFromWaitingList(p.pCmd)) break;
          const DWORD dwStatus = BlobWord(pnd, 1);
          BOOL fSent;
          if (dwStatus == 0) {
            std::vector<BYTE> records;
            PFN_WAITLIST_GETOPERATORS pfnGet = g_pfnWaitListGetOperators;
            if (pfnGet && pRadio) {
              pfnGet(pRadio, &records);
            } else if (pRadio) {
              // The scan list the PLMN-available notification filled.
              RILOPERATORINFO rgInfo[25];
              const DWORD c = pRadio->GetPlmnScan(rgInfo, 25);
              const BYTE* pb = reinterpret_cast<const BYTE*>(rgInfo);
              records.assign(pb, pb + c * sizeof(RILOPERATORINFO));
            }
            fSent = AnswerOwned(this, p.pCmd, RIL_RESULT_OK, records.empty() ? NULL : records.data(),
                                (DWORD)records.size());
          } else {
            BYTE rgb[4];
            WriteLE32(rgb, dwStatus);
            fSent = AnswerOwned(this, p.pCmd, RIL_RESULT_ERROR, rgb, sizeof(rgb));
          }
          if (!fSent) break;
          KWLOG_C(u"Delete command APIID = %d from g_arrWaitingCommands", p.pCmd->GetAPIID());
          delete p.pCmd;
          break;
        }
        case Rule::kHangUp: {
          CRadioLock lock(pcsCall);
          if (!RemoveFromWaitingList(p.pCmd)) break;
          if (!AnswerOwned(this, p.pCmd, RIL_RESULT_OK, NULL, 0)) break;
          KWLOG_C(u"Delete command APIID = %d from g_arrWaitingCommands", p.pCmd->GetAPIID());
          delete p.pCmd;
          break;
        }
        case Rule::kSendMsg: {
          CRadioLock lock(pcsCall);
          const DWORD dwTech = pRadio ? pRadio->GetWirelessTech() : 0;
          // Another technology answers nothing: the command stays parked.
          if (dwTech != 1 && dwTech != 2) break;
          if (!RemoveFromWaitingList(p.pCmd)) break;
          const DWORD dwMsgID = BlobWord(pnd, 1);
          const DWORD dwErrorClass = BlobWord(pnd, 2);
          BYTE rgb[4];
          BOOL fSent;
          if (dwErrorClass == 0) {
            if (g_bVerboseCmdTrace) KWLOG_T(u"SendResponse(RIL_RESULT_OK), msg ID = %d, bSdRsp = %d", dwMsgID, 1);
            WriteLE32(rgb, dwMsgID);
            fSent = AnswerOwned(this, p.pCmd, RIL_RESULT_OK, rgb, sizeof(rgb));
          } else {
            if (g_bVerboseCmdTrace) {
              if (dwTech == 1) {
                KWLOG_T(u"SendResponse(RIL_RESULT_ERROR), dwErrorClass = %d, causeCode = %d, bSdRsp = %d",
                        dwErrorClass, BlobWord(pnd, 3), 1);
              } else {
                KWLOG_T(u"SendResponse(RIL_RESULT_ERROR), dwErrorClass = %d, bSdRsp = %d", dwErrorClass, 1);
              }
            }
            WriteLE32(rgb, dwErrorClass);
            fSent = AnswerOwned(this, p.pCmd, RIL_RESULT_ERROR, rgb, sizeof(rgb));
          }
          if (!fSent) break;
          KWLOG_C(u"Delete command APIID = %d from g_arrWaitingCommands", p.pCmd->GetAPIID());
          delete p.pCmd;
          break;
        }
        case Rule::kTimeout: {
          if (!RemoveFromWaitingList(p.pCmd)) break;
          AnswerTimeout(this, p.pCmd);
          break;
        }
        case Rule::kDialTimeout: {
          CRadioLock lock(pcsCall);
          if (DialStaysParked(pRadio, p.dwDialType)) break;
          if (!RemoveFromWaitingList(p.pCmd)) {
            fNewPass = TRUE;  // someone else took it: look again
            break;
          }
          AnswerTimeout(this, p.pCmd);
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
  CCommand* pFound = NULL;
  BOOL fDial = FALSE;
  DWORD dwDialType = 0;
  {
    CScopedLock lock(pDevice->GetWaitingListLock());
    for (CCommand* pCmd : g_arrWaitingCommands) {
      if (!pCmd->HasTimedOut(GetTickCount())) continue;
      pFound = pCmd;
      fDial = pCmd->IsDialCommand();
      dwDialType = fDial ? DialType(pCmd) : 0;
      break;
    }
  }
  if (!pFound) return;
  CRadio* pRadio = pDevice->GetRadio();
  if (fDial) {
    // A dial also times out while no notification comes.
    CRadioLock lock(pRadio ? pRadio->GetCallLock() : NULL);
    if (DialStaysParked(pRadio, dwDialType)) return;
    if (!pDevice->RemoveFromWaitingList(pFound)) return;
    KWLOG_C(u"CheckDelayedRspCmdTimeout must send APIID_HANGUP response");
    AnswerTimeout(pDevice, pFound);
    return;
  }
  // From here on the command is the sweep's once it is off the list.
  if (!pDevice->RemoveFromWaitingList(pFound)) return;
  const DWORD dwAPIID = pFound->GetAPIID();
  if (dwAPIID == APIID_GETOPERATORLIST || dwAPIID == APIID_SENDMSG) {
    KWLOG_W(u"CheckDelayedRspCmdTimeout: APIID = %d timeout.", dwAPIID);
  } else if (dwAPIID == APIID_HANGUP) {
    DWORD dwState = 0xFFFFFFFFu;
    DWORD dwRcode = 0xFFFFFFFFu;
    PFN_WAITLIST_GETCALLSTATE pfn = g_pfnWaitListGetCallState;
    if (!pfn && pRadio) pfn = BridgeFn<PFN_WAITLIST_GETCALLSTATE>(pRadio->GetModemApi().mpFnVekGetCallConnectionState);
    if (pfn) dwRcode = pfn(&dwState, WAITLIST_CALLSTATE_TIMEOUT_MS);
    KWLOG_W(u"CheckDelayedRspCmdTimeout (cmdID = %d, time diff = %d): Modem VEK callState = 0x%x. Consider as "
            u"disconnected event",
            pFound->GetID(), GetTickCount() - pFound->GetStartTick(), dwState);
    if (dwRcode == 0 && dwState == WAITLIST_CALLSTATE_IDLE) {
      // The call has in fact ended: the hang-up did its work.
      if (AnswerOwned(pDevice, pFound, RIL_RESULT_OK, NULL, 0)) {
        LogTimeoutRemoval(pFound, GetTickCount());
        delete pFound;
      }
      return;
    }
  } else {
    KWLOG_W(u"Unknown command(%d) timeout.", dwAPIID);
  }
  KWLOG_C(u"CheckDelayedRspCmdTimeout must send APIID_HANGUP response");
  AnswerTimeout(pDevice, pFound);
}

BOOL AnswerDetachedCommand(CRilHandle* pDevice, CCommand* pCmd, DWORD dwResult, const void* pBlob, DWORD cbBlob) {
  return AnswerOwned(pDevice, pCmd, dwResult, pBlob, cbBlob);
}
