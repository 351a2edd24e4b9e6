// The RIL client's call-state machine: each call of a call list updates the
// call type and the voice and data call statuses, and tells the window when
// a call began or ended.
#include "callstate.h"

#include "commonkit.h"
#include "winmodemstat.h"

namespace linkwarden {

// Each call of a list is matched to one table row by its kind, its connected state and the group
// of the call type held before, and the row decides both the event and the new held type.
// UpdateCallTypeAndStatus drives this: it stores the call's status, finds the row through
// CallGroupOf and FindCallStateRow, applies it and forwards at most one WM_MODEM_CALL_EVENT. The
// held type and the two statuses are members that carry over from one update to the next, so each
// update builds on the result of the one before.
ECallGroup CallGroupOf(DWORD dwCallType) {
  switch (dwCallType) {
    case kCallTypeVoice:
    case kCallTypeVoice5:
    case kCallTypeVoice7:
    case kCallTypeVoice8:
    case kCallTypeVoice9:
      return ECallGroup::Voice;
    case kCallTypeData:
    case kCallTypeData10:
      return ECallGroup::Data;
    case kCallTypeVoiceAndData:
    case kCallTypeVoice5AndData:
    case kCallTypeVoice7AndData:
      return ECallGroup::Combined;
    default:
      return ECallGroup::Other;
  }
}

// The tests run in order of priority and look at both types, so it makes no difference which of
// the two calls came first. Held type 7 with a new data type 2 fails the first two tests and gives
// 768; held type 2 with a new type 9 gives 256. Two data types, such as 2 and 10, match nothing
// and give dwUnchanged.
DWORD CombinedCallType(DWORD dwOldType, DWORD dwType, DWORD dwUnchanged) {
  // b == 0 means that no second type is asked for. Without the b != 0 test, a held type of 0 would
  // match that default and every test would succeed.
  auto either = [&](DWORD a, DWORD b = 0) {
    return dwOldType == a || dwType == a || (b != 0 && (dwOldType == b || dwType == b));
  };
  if (either(kCallTypeVoice5)) return kCallTypeVoice5AndData;
  if (either(kCallTypeVoice, kCallTypeVoice9)) return kCallTypeVoiceAndData;
  if (either(kCallTypeVoice7, kCallTypeVoice8)) return kCallTypeVoice7AndData;
  return dwUnchanged;
}

// {data call, connected, old group, event, new call type, log, log when not both calls are listed}
const CCallStateRow g_rgCallStateTable[kCallStateRows] = {
    {true, true, ECallGroup::Voice, ECallEventRule::CallType, ECallTypeRule::Combined,
     u"Data connected on top of voice call?", nullptr},
    {true, true, ECallGroup::Data, ECallEventRule::None, ECallTypeRule::Unchanged, u"UNCHG, active to dormant",
     nullptr},
    {true, true, ECallGroup::Combined, ECallEventRule::EndUnlessBoth, ECallTypeRule::SingleUnlessBoth,
     u"UNCHG, dormant data call switched to active during voice call!",
     u"numCall == %d swey raa VOICE call is disconnected"},
    {true, true, ECallGroup::Other, ECallEventRule::CallType, ECallTypeRule::Single, nullptr, nullptr},
    {true, false, ECallGroup::Voice, ECallEventRule::None, ECallTypeRule::Unchanged, u"UNCHG, invalid case", nullptr},
    {true, false, ECallGroup::Data, ECallEventRule::CallEnd, ECallTypeRule::Single, nullptr, nullptr},
    {true, false, ECallGroup::Combined, ECallEventRule::CallEnd, ECallTypeRule::Single,
     u"Data call disconnected during a voice call", nullptr},
    {true, false, ECallGroup::Other, ECallEventRule::None, ECallTypeRule::Unchanged, u"UNCHG, invalid case", nullptr},
    {false, true, ECallGroup::Voice, ECallEventRule::None, ECallTypeRule::Unchanged,
     u"UNCHG, advanced voice call or voice call change status", nullptr},
    {false, true, ECallGroup::Data, ECallEventRule::CallType, ECallTypeRule::Combined, nullptr, nullptr},
    {false, true, ECallGroup::Combined, ECallEventRule::EndUnlessBoth, ECallTypeRule::SingleUnlessBoth,
     u"UNCHG, advanced voice call", u"numCall = %d swey raa DATA CALL is disconnected"},
    {false, true, ECallGroup::Other, ECallEventRule::CallType, ECallTypeRule::Single, nullptr, nullptr},
    {false, false, ECallGroup::Voice, ECallEventRule::CallEnd, ECallTypeRule::Single, nullptr, nullptr},
    {false, false, ECallGroup::Data, ECallEventRule::None, ECallTypeRule::Unchanged, u"UNCHG, invalid case", nullptr},
    {false, false, ECallGroup::Combined, ECallEventRule::CallEnd, ECallTypeRule::Single, nullptr, nullptr},
    {false, false, ECallGroup::Other, ECallEventRule::None, ECallTypeRule::Unchanged, u"UNCHG, invalid case",
     nullptr},
};

// The table holds each of the 2 x 2 x 4 combinations once, so every group that CallGroupOf returns
// has a row. UpdateCallTypeAndStatus uses the result without a null test, so a new group needs
// four new rows, and kCallStateRows must grow with them.
const CCallStateRow* FindCallStateRow(bool bData, bool bConnected, ECallGroup eOld) {
  for (const CCallStateRow& row : g_rgCallStateTable) {
    if (row.bData == bData && row.bConnected == bConnected && row.eOld == eOld) return &row;
  }
  return nullptr;
}

int CWinModemStat::UpdateCallTypeAndStatus(DWORD dwType, DWORD dwStatus, DWORD dwNumCall) {
  // A count other than 1 or 2 returns before a member is written, so the held type and both
  // statuses stay as they were.
  if (dwNumCall != 1 && dwNumCall != 2) {
    KWLOG_T(u"UpdateCallTypeAndStatus cannot handle numCall = %d", static_cast<int>(dwNumCall));
    return kCallEventNone;
  }
  // Only the two packet data types count as data; every other value takes the voice-like rows and
  // writes the non-data status.
  const bool bData = dwType == kCallTypeData || dwType == kCallTypeData10;
  const bool bConnected = dwStatus != 0;
  const DWORD dwOldType = m_dwCallType.load();
  KWLOG_T(u"input type = %d [VOICE == 0, DATA], input status = %d [Connect = 0, DISC], oldCallType = %d",
          bData ? 1 : 0, bConnected ? 0 : 1, static_cast<int>(dwOldType));

  // The old statuses must be read before the store below, because the comparison near the end uses
  // them to notice a change that has no event of its own.
  const DWORD dwOldNonData = m_dwNonDataCallStatus.load();
  const DWORD dwOldData = m_dwDataCallStatus.load();
  if (bData) {
    m_dwDataCallStatus = dwStatus;
  } else {
    m_dwNonDataCallStatus = dwStatus;
  }

  const CCallStateRow* pRow = FindCallStateRow(bData, bConnected, CallGroupOf(dwOldType));
  const bool bBoth = dwNumCall == 2;
  int nEvent = kCallEventNone;
  switch (pRow->eEvent) {
    case ECallEventRule::None:
      break;
    case ECallEventRule::CallType:
      nEvent = kCallEventType;
      break;
    case ECallEventRule::CallEnd:
      nEvent = kCallEventEnd;
      break;
    case ECallEventRule::EndUnlessBoth:
      // With held type 256 and a connected data call, a list of two calls sends no event here,
      // while a list of one means that the voice call has ended and sends a call end.
      nEvent = bBoth ? kCallEventNone : kCallEventEnd;
      break;
  }
  switch (pRow->eNew) {
    case ECallTypeRule::Unchanged:
      break;
    case ECallTypeRule::Single:
      m_dwCallType = dwType;
      break;
    case ECallTypeRule::Combined:
      // The old type is also the fallback, so a pair without a combined type leaves the held type
      // alone. A data call of type 2 on top of held type 1 gives 256.
      m_dwCallType = CombinedCallType(dwOldType, dwType, dwOldType);
      break;
    case ECallTypeRule::SingleUnlessBoth:
      if (!bBoth) {
        // In the example of held type 256 and a single connected data call of type 2, the held
        // type becomes 2 and the non-data status 0.
        m_dwCallType = dwType;
        // The other call of the combined type has gone.
        if (bData) {
          m_dwNonDataCallStatus = 0;
        } else {
          m_dwDataCallStatus = 0;
        }
      }
      break;
  }
  if (pRow->eEvent == ECallEventRule::EndUnlessBoth && !bBoth && pRow->pszLogNotBoth != nullptr) {
    // This text contains a %d and serves as the format itself, while pszLog below is passed as an
    // argument to %s and its characters are not read as a format.
    KWLOG_T(pRow->pszLogNotBoth, static_cast<int>(dwNumCall));
  } else if (pRow->pszLog != nullptr) {
    KWLOG_T(u"%s", pRow->pszLog);
  }

  // Read again after the row was applied, so that the comparison and the forwarded type include a
  // status cleared above.
  const DWORD dwCallType = m_dwCallType.load();
  const DWORD dwNonData = m_dwNonDataCallStatus.load();
  const DWORD dwData = m_dwDataCallStatus.load();
  if (nEvent == kCallEventType) {
    Forward(WM_MODEM_CALL_EVENT, kCallEventType, static_cast<LPARAM>(dwCallType));
  } else if (nEvent == kCallEventEnd) {
    // The last parameter depends on the event: a call end carries the disconnect code, a type
    // event carries the held call type.
    Forward(WM_MODEM_CALL_EVENT, kCallEventEnd, LastDisconnectCode());
  } else if (dwNonData != dwOldNonData || dwData != dwOldData) {
    // No event of its own, but a status changed: the window hears the type again.
    nEvent = kCallEventType;
    Forward(WM_MODEM_CALL_EVENT, kCallEventType, static_cast<LPARAM>(dwCallType));
  }

  // This check only logs; it corrects no member and sends nothing.
  switch (CallGroupOf(dwCallType)) {
    case ECallGroup::Voice:
      if (dwNonData == 0) KWLOG_T(u"Invalid state: m_CallType = %d but status == 0", static_cast<int>(dwCallType));
      break;
    case ECallGroup::Data:
      if (dwData == 0) KWLOG_T(u"Invalid state: m_CallType = %d but status == 0", static_cast<int>(dwCallType));
      break;
    case ECallGroup::Combined:
      if (dwNonData == 0 || dwData == 0) {
        KWLOG_T(u"Invalid state: m_CallType = %d but DATA status == %d, NON DATA status = %d",
                static_cast<int>(dwCallType), static_cast<int>(dwData), static_cast<int>(dwNonData));
      }
      break;
    case ECallGroup::Other:
      break;
  }
  KWLOG_T(u"Final callType = %d, final m_NonDataCallStatus = %d, final m_DataCallStatus = %d, i = %d",
          static_cast<int>(dwCallType), static_cast<int>(dwNonData), static_cast<int>(dwData), nEvent);
  return nEvent;
}

}  // namespace linkwarden
