// The modem's call notifications: calls ringing, connecting, held and ending,
// caller ids, USSD, packet sessions and provisioning, each turned into the
// call table's new state and the RIL notifications the phone expects.
#include <cstring>
#include <vector>

#include <commonkit.h>

#include "byteorder.h"
#include "call/call.h"
#include "radio.h"
#include "radiocaps.h"
#include "rilhandle.h"
#include "toolbox_sync.h"
#include "util.h"

namespace {

const DWORD kModemTimeoutMs = 8000;
// Call types of the incoming-call notification.
const DWORD kIncomingVoice = 0;
// Rings like type 0; the test for a repeated notification in HandleCallIncoming does not include
// it.
const DWORD kIncomingVoiceAlt = 8;
// A second call while another is up. It is announced as a waiting call instead of a ring.
const DWORD kIncomingWaiting = 256;
// Call types of the connecting notification.
const DWORD kConnectingCircuitData = 1;
// The end reason of a call the modem dropped before it rang through.
const DWORD kEndReasonSilentRedial = 4614;
// The end reason that the call barring refused.
const DWORD kEndReasonBarred = 144;
// Call-state flags that show a call still up (voice, data, dormant data).
const DWORD kCallFlagsAnyCall = CALL_FLAGS_VOICE | CALL_FLAGS_CIRCUITDATA | CALL_FLAGS_PACKETDATA | CALL_FLAG_DORMANT;
// The OTASP commit state.
const DWORD kOtaspCommit = 8;
// The cause bit of a disconnect after a provisioning commit.
const DWORD kActivationCauseBit = 0x10000;
// Caller-id texts: at most 80 characters of an incoming number, 255 of a caller id.
const size_t kIncomingNumberChars = 80;
// USSD codings.
const DWORD kUssdCoding8Bit = 1;
// The text is already in 16-bit units, so cbData counts bytes and not characters.
const DWORD kUssdCodingUcs2 = 3;
const DWORD kUssdParams = 0x3;

// Signature for the function pointer taken from the modem library; a return of 0 means that
// *pwError was filled.
typedef DWORD (*PFN_VEKGETMIPERRCODE)(WORD* pwError, DWORD dwTimeout);

// Payload fields: the record's words from its payload (after the size word).
const size_t kPayload = 8;
// Reads by byte offset, independent of alignment: index 2 is at 8 + 2 * 4 = 16 from the start of
// the record. The index is not checked, so callers must keep to the fields of the notification at
// hand.
DWORD PayloadWord(const VekNotifyVariant* p, size_t index) {
  return ReadLE32(reinterpret_cast<const BYTE*>(p) + kPayload + index * 4);
}
BYTE PayloadByte(const VekNotifyVariant* p, size_t offset) {
  return reinterpret_cast<const BYTE*>(p)[kPayload + offset];
}
// Room left in the record from a payload offset.
size_t PayloadRoom(size_t offset) { return sizeof(VekNotifyVariant) - kPayload - offset; }

// Narrow text of the payload, bounded by the record and cchMax.
size_t PayloadNarrow(const VekNotifyVariant* p, size_t offset, WCHAR* psz, size_t cchMax) {
  // Each byte becomes one character without any code page, which is enough for digits. The buffer
  // needs cchMax + 1 characters, because the null is written after the text.
  const BYTE* pb = reinterpret_cast<const BYTE*>(p) + kPayload + offset;
  const size_t cchRoom = PayloadRoom(offset);
  size_t i = 0;
  // Stops at the limit, at the end of the record or at a null byte, so a text without a null does
  // not run past the record.
  for (; i < cchMax && i < cchRoom && pb[i]; ++i) psz[i] = (WCHAR)pb[i];
  psz[i] = 0;
  return i;
}

// Wide text of the payload, bounded by the record and cchMax.
size_t PayloadWide(const VekNotifyVariant* p, size_t offset, WCHAR* psz, size_t cchMax) {
  const BYTE* pb = reinterpret_cast<const BYTE*>(p) + kPayload + offset;
  // The room is halved because each character takes two bytes here.
  const size_t cchRoom = PayloadRoom(offset) / sizeof(WCHAR);
  size_t i = 0;
  for (; i < cchMax && i < cchRoom; ++i) {
    // Joins the low and the high byte by hand, so an odd address does no harm: bytes 0x34 0x12
    // give 0x1234.
    const WCHAR ch = (WCHAR)(pb[i * 2] | (pb[i * 2 + 1] << 8));
    if (!ch) break;
    psz[i] = ch;
  }
  psz[i] = 0;
  return i;
}

// A message box on a thread of its own, so that the notification goes on.
struct BoxRequest {
  // The texts are copied into the request, because the caller's buffers, such as the number in
  // HandleCallerId, are gone when its function returns.
  WCHAR szText[320];
  WCHAR szCaption[32];
  UINT uType;
};
// Owns the request and frees it once the user has closed the box.
DWORD MessageBoxThreadProc(LPVOID pv) {
  BoxRequest* pBox = static_cast<BoxRequest*>(pv);
  MessageBoxW(NULL, pBox->szText, pBox->szCaption, pBox->uType);
  delete pBox;
  return 0;
}
// Hands a heap copy of the texts to a new thread. The notification handlers hold the call and
// audio locks, and a box shown directly would keep them until somebody pressed OK.
void ShowBoxDetached(LPCWSTR pszText, LPCWSTR pszCaption, UINT uType) {
  BoxRequest* pBox = new (std::nothrow) BoxRequest();
  if (!pBox) return;
  SafeWcsCopy(pBox->szText, pszText, 320);
  SafeWcsCopy(pBox->szCaption, pszCaption, 32);
  pBox->uType = uType;
  HANDLE hThread = CreateThread(NULL, 0, MessageBoxThreadProc, pBox, 0, NULL);
  if (!hThread) {
    KWLOG_C(u"Cannot show the message box \"%s\"", pszCaption);
    // No thread has taken over the request, so it is freed here; after a successful start this
    // function must not touch it again.
    delete pBox;
    return;
  }
  // Gives up the handle only; the thread runs on.
  CloseHandle(hThread);
}

// Without a number the address record is valid but empty, and its params say that no address is
// present.
void SetAddress(RILADDRESS* pAddress, LPCWSTR pszNumber) {
  std::memset(pAddress, 0, sizeof(*pAddress));
  pAddress->cbSize = sizeof(RILADDRESS);
  if (pszNumber && pszNumber[0]) {
    pAddress->dwParams = RIL_PARAM_A_ADDRESS;
    SafeWcsCopy(pAddress->wszAddress, pszNumber, MAXLENGTH_ADDRESS);
  }
}

}  // namespace

void CRadio::UpdateAndBroadcastOnVEKCallNotification(const VekNotifyVariant* pRecord) {
  if (!pRecord) {
    KWLOG_C(u"pNotify NULL!");
    return;
  }
  // A connect or an end may answer the dial or hang-up the command thread is
  // running: it waits until that request is parked or answered.
  if (pRecord->aNotify == VEK_NOTIFY_CallConnected || pRecord->aNotify == VEK_NOTIFY_CallDisconnected) {
    // This comes before the locks are taken: executors such as SetAudioDevice use the same locks
    // and could not finish while this thread held them and waited.
    WaitCallRequestSettled();
  }
  // The handlers below rely on both locks being held and change the call table without locking
  // again. The order, m_csAudio before m_csCall, is the one SetAudioDevice uses.
  CScopedLock notifyLock(&m_csAudio);
  CScopedLock callLock(&m_csCall);
  switch (pRecord->aNotify) {
    case VEK_NOTIFY_CallConnecting: HandleCallConnecting(pRecord); break;
    case VEK_NOTIFY_CallConnected: HandleCallConnected(pRecord); break;
    case VEK_NOTIFY_CallIncoming: HandleCallIncoming(pRecord); break;
    case VEK_NOTIFY_CallCallerID: HandleCallerId(pRecord, FALSE); break;
    case VEK_NOTIFY_COLP: HandleCallerId(pRecord, TRUE); break;
    case VEK_NOTIFY_CallDisconnected: HandleCallDisconnected(pRecord); break;
    case VEK_NOTIFY_CallDormant: HandleCallDormant(pRecord); break;
    case VEK_NOTIFY_OTASPState: HandleOtaspState(pRecord); break;
    case VEK_NOTIFY_PktSessionCall: HandlePktSessionCall(pRecord); break;
    case VEK_NOTIFY_CallOnHold: HandleCallOnHold(pRecord); break;
    case VEK_NOTIFY_USSD: HandleUssd(pRecord); break;
    default: KWLOG_W(u"Call event %d is not a call notification", pRecord->aNotify); break;
  }
}

// Announces a voice call being dialed, or enters a data call that the modem set up by itself. What
// the radio does not support is dropped without a notification.
void CRadio::HandleCallConnecting(const VekNotifyVariant* pRecord) {
  const DWORD dwType = PayloadWord(pRecord, 0);
  const DWORD dwSlot = PayloadWord(pRecord, 2);
  KWLOG_T(u"VEK_NOTIFY_CallConnecting type %d, slot %d", dwType, dwSlot);
  const CRadioCaps* pCaps = m_pRadioCaps;
  switch (dwType) {
    case 0: case 3: case 6: case 7: case 8:
      if (!pCaps->IsVoiceSupported() || !pCaps->IsMOVoiceAllowed()) return;
      // The slot number comes from the modem, so it is checked against the table size first. A
      // call still in that slot is an old one and is removed before the new dial is announced.
      if (dwSlot < CALL_SLOTS && CallExists(dwSlot)) RemCall(dwSlot);
      UpdateCombinedServiceStatus((DWORD)-1, (DWORD)-1);
      {
        const RILDIALINFO dial = {sizeof(RILDIALINFO), 3, 0, dwSlot};
        m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_DIAL, &dial, sizeof(dial));
      }
      BroadcastCallList();
      return;
    case kConnectingCircuitData: {
      if (!pCaps->IsDataSupported()) return;
      // The data slot holds a single call, so a second notification must not overwrite it.
      if (CallExists(RIL_DATA_CALLID)) {
        KWLOG_T(u"AsyncData call connecting. RIL_DATA_CALLID already existed. Do nothing");
        return;
      }
      // With the data port open, the data call belongs to that port and is not entered here.
      if (GetDataPort() != INVALID_HANDLE_VALUE) return;
      // The modem connected a data call of its own: it enters the data slot.
      AddCall(RIL_DATA_CALLID, CALL_DATA_DIAL_ID, RIL_CALLSTAT_ACTIVE, RIL_CALLDIR_OUTGOING, RIL_CALLTYPE_DATA,
              CALL_ADDRESS_UNKNOWN, NULL, 0, CALL_SYSTYPE_DATADIAL);
      UpdateCombinedServiceStatus((DWORD)-1, (DWORD)-1);
      const RILCONNECTINFO connect = {sizeof(RILCONNECTINFO), 1, RIL_CALLTYPE_DATA, 0};
      m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_CONNECT, &connect, sizeof(connect));
      BroadcastCallList();
      return;
    }
    // Known types that need no action; they return here so that they do not reach the warning
    // below.
    case 257:
    case 9:
      return;
    default:
      KWLOG_W(u"VEK_NOTIFY_CallConnecting unhandled calltype = %d", dwType);
      return;
  }
}

// Tests the flags in the order voice, circuit data, packet data, and the first supported kind
// decides. Anything left over just reports a system change.
void CRadio::HandleCallConnected(const VekNotifyVariant* pRecord) {
  const DWORD dwFlags = PayloadWord(pRecord, 0);
  const DWORD dwId = PayloadWord(pRecord, 1);
  KWLOG_T(u"VEK_NOTIFY_CallConnected flags 0x%x, id %d", dwFlags, dwId);
  const CRadioCaps* pCaps = m_pRadioCaps;
  if ((dwFlags & CALL_FLAGS_VOICE) && pCaps->IsVoiceSupported() &&
      (pCaps->IsMOVoiceAllowed() || pCaps->IsMTVoiceAllowed())) {
    if (dwFlags & CALL_FLAG_ACTIVATIONCLEAR) m_fActivationPassed = FALSE;
    DWORD dwSlot = 0;
    DWORD dwCallType = RIL_CALLTYPE_VOICE;
    // The modem names calls by its own id, which has to be turned into a slot. An unknown id still
    // gets its audio and a connect notification, with the type left at voice.
    if (LookupCallIdByQmiId(dwId, &dwSlot)) {
      dwCallType = m_rgCallInfo[dwSlot].dwType;
      // A repeated notification for an active call does not set the status again.
      if (m_rgCallInfo[dwSlot].dwStatus != RIL_CALLSTAT_ACTIVE) {
        // Must come before SetAudioDevice below, which mutes microphone and speaker when it finds
        // no active or dialing call.
        SetCallStatus(dwSlot, RIL_CALLSTAT_ACTIVE, TRUE, TRUE);
        UpdateCombinedServiceStatus((DWORD)-1, (DWORD)-1);
      }
    } else {
      KWLOG_W(u"No connection in list when VEK_NOTIFY_CallConnected is received!!");
    }
    // Unmutes first, because SetAudioDevice mutes the microphone again if the mute flag is still
    // set.
    SetAudioMute(NULL, 0);
    EnableBoardAudio(TRUE);
    // Device 0 asks for no path of its own, so the one the board reports is used. The result is
    // ignored: the call is up even if the selection fails.
    SetAudioDevice(NULL, 0);
    UpdateLineStatus();
    const RILCONNECTINFO connect = {sizeof(RILCONNECTINFO), 1, dwCallType, 0};
    m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_CONNECT, &connect, sizeof(connect));
    BroadcastCallList();
    return;
  }
  if ((dwFlags & CALL_FLAGS_CIRCUITDATA) && pCaps->IsDataSupported()) {
    KWLOG_T(u"VEK_NOTIFY_CallConnected unhandled for CSD");
    return;
  }
  if ((dwFlags & CALL_FLAGS_PACKETDATA) && pCaps->IsDataSupported()) {
    if (GetDataPort() != INVALID_HANDLE_VALUE) return;
    // Nothing in the phone asked for this call, so it is not entered into the table.
    if (!CallExists(RIL_DATA_CALLID)) {
      KWLOG_T(u"Modem starts a data call on its own. Ignore it!");
      return;
    }
    SetCallStatus(RIL_DATA_CALLID, RIL_CALLSTAT_ACTIVE, TRUE, TRUE);
    SetCallSystemType(RIL_DATA_CALLID, CALL_SYSTYPE_EVDO);
    UpdateCombinedServiceStatus((DWORD)-1, (DWORD)-1);
    // Compares whole values and not bits: flags of exactly 0x4 or 0x40 report the packet status,
    // while a combination such as 0x44 goes to the other branch.
    if (dwFlags == 0x4 || dwFlags == 0x40) {
      BroadcastPacketDataStatus(dwFlags);
    } else {
      KWLOG_T(u"Dormant data call connected, flags 0x%x", dwFlags);
      m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SYSTEMCHANGED, CALL_SYSTYPE_DATADIAL);
    }
    return;
  }
  m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SYSTEMCHANGED, CALL_SYSTYPE_DATADIAL);
}

// Rings for a first call or announces a waiting one, entering it in the table if its id is new.
// Types 5, 6 and 7 are only remembered by id, so that later notifications for them can be told
// from voice calls.
void CRadio::HandleCallIncoming(const VekNotifyVariant* pRecord) {
  const DWORD dwType = PayloadWord(pRecord, 0);
  // Only the low byte identifies the call: 0x0105 is call 5. HandleCallDisconnected masks the same
  // way and HandleCallerId reads a single byte, so all three find the same entry.
  const DWORD dwId = PayloadWord(pRecord, 1) & 0xFF;
  WCHAR szNumber[kIncomingNumberChars + 1];
  const size_t cchNumber = PayloadNarrow(pRecord, 8, szNumber, kIncomingNumberChars);
  KWLOG_T(u"VEK_NOTIFY_CallIncoming type %d, id %d", dwType, dwId);

  DWORD dwSlot = 0;
  const BOOL fKnown = LookupCallIdByQmiId(dwId, &dwSlot);
  // The modem may repeat the notification, and HandleCallerId may have entered the call already.
  // If the state matches too, ringing again would announce one call twice.
  if (fKnown) {
    const DWORD dwStatus = m_rgCallInfo[dwSlot].dwStatus;
    if ((dwStatus == RIL_CALLSTAT_WAITING && dwType == kIncomingWaiting) ||
        (dwStatus == RIL_CALLSTAT_INCOMING && dwType == kIncomingVoice)) {
      KWLOG_T(u"ignoring it is already in call array %d", dwSlot);
      return;
    }
  }
  const CRadioCaps* pCaps = m_pRadioCaps;
  const BOOL fVoice = dwType == kIncomingVoice || dwType == kIncomingWaiting || dwType == kIncomingVoiceAlt;
  // m_lNonVoiceCallId is -1 when no such call is remembered; dwId is between 0 and 255, so it
  // cannot match by accident.
  if (fVoice && pCaps->IsVoiceSupported() && pCaps->IsMTVoiceAllowed() && (LONG)dwId != m_lNonVoiceCallId) {
    RILADDRESS address;
    SetAddress(&address, szNumber);
    // Without digits the caller counts as unknown, and the caller broadcast further down is left
    // out.
    const DWORD dwRestriction = cchNumber ? CALL_ADDRESS_SHOWN : CALL_ADDRESS_UNKNOWN;
    const DWORD dwTech = GetWirelessTech();
    if (dwType == kIncomingWaiting) {
      // A mute chosen for the first call would otherwise carry over to the second one.
      if (GetMuteFlag()) {
        KWLOG_T(u"Unmuting muted audio b'cos of brand new 2nd incoming call");
        SetAudioMute(NULL, 0);
        EnableBoardAudio(TRUE);
      }
      // AddCallInFreeSlot runs only for a new id. If the table is full, nothing is announced,
      // since the phone could not find the call in the list.
      if (!fKnown && !AddCallInFreeSlot(&dwSlot, dwId, RIL_CALLSTAT_WAITING, RIL_CALLDIR_INCOMING,
                                        RIL_CALLTYPE_VOICE, dwRestriction, szNumber, 0, dwTech)) {
        KWLOG_C(u"failed to add waiting call, call full? QmiId %d", dwId);
        return;
      }
      RILCALLWAITINGINFO waiting;
      std::memset(&waiting, 0, sizeof(waiting));
      waiting.cbSize = sizeof(waiting);
      waiting.dwParams = 2;
      waiting.dwCallType = RIL_CALLTYPE_VOICE;
      waiting.dwAddressId = dwId;
      // The caller's record as the caller-id notification carries it.
      FillRemotePartyInfo(&address, &waiting.rrpiCallerInfo);
      m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_CALLWAITING, &waiting, sizeof(waiting));
    } else {
      if (fKnown) {
        // A call already in the table under another state, for instance waiting, now rings by
        // itself. The status is written directly, so the active slots have to be worked out again.
        m_rgCallInfo[dwSlot].dwStatus = RIL_CALLSTAT_INCOMING;
        RecomputeActiveCallSlots();
      } else if (!AddCallInFreeSlot(&dwSlot, dwId, RIL_CALLSTAT_INCOMING, RIL_CALLDIR_INCOMING, RIL_CALLTYPE_VOICE,
                                    dwRestriction, szNumber, 0, dwTech)) {
        KWLOG_C(u"failed to add call, call full? QmiId %d", dwId);
        return;
      }
      RILRINGINFO ring;
      std::memset(&ring, 0, sizeof(ring));
      ring.cbSize = sizeof(ring);
      ring.dwParams = 5;
      ring.dwCallType = RIL_CALLTYPE_VOICE;
      m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_RING, &ring, sizeof(ring));
    }
    // The list goes out after the ring or waiting notification and before the number, with the
    // call already in the table.
    BroadcastCallList();
    if (cchNumber) BroadcastRemotePartyInfo(&address);
    UpdateCombinedServiceStatus((DWORD)-1, (DWORD)-1);
    return;
  }
  if (dwType == 5 || dwType == 6 || dwType == 7) {
    // Kept until a disconnect with this id arrives; until then HandleCallerId ignores caller ids
    // for it.
    m_lNonVoiceCallId = (LONG)dwId;
    return;
  }
  KWLOG_W(u"VEK_NOTIFY_CallIncoming unhandled calltype = %d", dwType);
}

// Serves both the caller id of an incoming call and the connected number (COLP). It reads the call
// id from payload byte 0 and wide text from offset 2, then broadcasts the number.
void CRadio::HandleCallerId(const VekNotifyVariant* pRecord, BOOL fConnectedLine) {
  const DWORD dwId = PayloadByte(pRecord, 0);
  WCHAR szNumber[MAXLENGTH_ADDRESS];
  PayloadWide(pRecord, 2, szNumber, MAXLENGTH_ADDRESS - 1);
  if (fConnectedLine) {
    // Comes before the voice checks, so the number is shown even if the rest of the notification
    // is then ignored.
    ShowBoxDetached(szNumber, u"Phone: COLP", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
  }
  const CRadioCaps* pCaps = m_pRadioCaps;
  if (!pCaps->IsVoiceSupported() || !pCaps->IsMTVoiceAllowed() ||
      (!fConnectedLine && (LONG)dwId == m_lNonVoiceCallId)) {
    KWLOG_T(u"VEK_NOTIFY_CallCallerID for unhandled call type");
    return;
  }
  // The caller id can arrive ahead of the incoming-call notification. The call is then entered and
  // rung here, and a type 0 notification that follows finds it as incoming and is ignored.
  if (!LookupCallIdByQmiId(dwId, NULL)) {
    DWORD dwSystemType = 0;
    {
      // m_csNetworkState is taken while the audio and call locks are held. Code that takes it
      // first and then asks for one of those could deadlock with this path.
      CScopedLock lock(&m_csNetworkState);
      dwSystemType = m_dwCurrentSystemType;
    }
    DWORD dwSlot = 0;
    if (AddCallInFreeSlot(&dwSlot, dwId, RIL_CALLSTAT_INCOMING, RIL_CALLDIR_INCOMING, RIL_CALLTYPE_VOICE,
                          CALL_ADDRESS_UNKNOWN, NULL, 0, dwSystemType)) {
      RILRINGINFO ring;
      std::memset(&ring, 0, sizeof(ring));
      ring.cbSize = sizeof(ring);
      ring.dwParams = 1;
      ring.dwCallType = RIL_CALLTYPE_VOICE;
      m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_RING, &ring, sizeof(ring));
      BroadcastCallList();
    } else {
      KWLOG_C(u"failed to add call, call full? QmiId %d", dwId);
    }
  }
  RILADDRESS address;
  SetAddress(&address, szNumber);
  // SetAddress leaves params at 0 for an empty number; here the address is marked present either
  // way.
  address.dwParams = RIL_PARAM_A_ADDRESS;
  BroadcastRemotePartyInfo(&address);
}

void CRadio::HandleCallOnHold(const VekNotifyVariant* pRecord) {
  const DWORD dwId = PayloadWord(pRecord, 1);
  if (!m_pRadioCaps->IsVoiceSupported() || !m_pRadioCaps->IsMTVoiceAllowed()) return;
  DWORD dwSlot = 0;
  if (!LookupCallIdByQmiId(dwId, &dwSlot)) {
    KWLOG_W(u"VEK_NOTIFY_CallOnHold for unknown QmiID %d", dwId);
    return;
  }
  // The status is written directly, without SetCallStatus, so the active slots must be worked out
  // again. No list is broadcast from here.
  m_rgCallInfo[dwSlot].dwStatus = RIL_CALLSTAT_ONHOLD;
  RecomputeActiveCallSlots();
}

// Sorts the end of a call into three cases: the modem's own data call, the end of the last voice
// call with its full notifications, and the rest, where the entry is removed quietly.
void CRadio::HandleCallDisconnected(const VekNotifyVariant* pRecord) {
  const DWORD dwFlags = PayloadWord(pRecord, 0);
  const DWORD dwId = PayloadWord(pRecord, 1) & 0xFF;
  const DWORD dwReason = PayloadWord(pRecord, 2);
  KWLOG_T(u"VEK_NOTIFY_CallDisconnected flags 0x%x, id %d, reason %d", dwFlags, dwId, dwReason);
  m_wRecentCallEndReason = (WORD)dwReason;
  if (dwReason == kEndReasonBarred) {
    ShowBoxDetached(u"Your call barring settings do not allow a call to this number. Disable call barring and try "
                    u"calling again.",
                    u"Phone", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
  }
  DWORD dwSlot = 0;
  const BOOL fFound = LookupCallIdByQmiId(dwId, &dwSlot);
  if (!fFound) {
    if ((LONG)dwId != m_lNonVoiceCallId) {
      // The end of the data call that the modem made (its id is not a voice
      // call's); flags that still show a call of any kind say it goes on.
      RILCALLINFO data;
      // Three conditions guard the data call: the flags show no call left, the data slot is
      // filled, and that call is active. Otherwise an unknown id is just logged.
      if (!(dwFlags & kCallFlagsAnyCall) && GetCallInfo(RIL_DATA_CALLID, &data) && data.dwType != 0 &&
          data.dwStatus == RIL_CALLSTAT_ACTIVE) {
        HandlePacketDataCallEnd(dwReason);
        return;
      }
      KWLOG_W(u"VEK_NOTIFY_CallDisconnected fail to find QmiID %d", dwId);
      return;
    }
    // The remembered non-voice call is over. It has no slot, so fFound stays FALSE and the code
    // runs on to the packet status at the end.
    m_lNonVoiceCallId = -1;
  }
  const CRadioCaps* pCaps = m_pRadioCaps;
  // dwSlot means something only when the lookup succeeded, so the status is read only then.
  const DWORD dwStatus = fFound ? m_rgCallInfo[dwSlot].dwStatus : 0;
  // A call that ends with this reason while ringing or dialing gets no disconnect notification; it
  // is just taken out of the table below.
  const BOOL fSilent =
      (dwStatus == RIL_CALLSTAT_INCOMING || dwStatus == RIL_CALLSTAT_DIALING) && dwReason == kEndReasonSilentRedial;
  // The voice flag must be clear, meaning that no voice call remains. If one of two calls ends,
  // the flag is still set, so the audio stays on and the ended call is only removed.
  if (!(dwFlags & CALL_FLAGS_VOICE) && fFound && !fSilent && pCaps->IsVoiceSupported() &&
      (pCaps->IsMOVoiceAllowed() || pCaps->IsMTVoiceAllowed())) {
    // Brings the device to full power, so that the user sees the end of the call even if the
    // screen was off.
    SetSystemPowerState(NULL, POWER_STATE_ON, POWER_FORCE);
    RemCall(dwSlot);
    UpdateCombinedServiceStatus((DWORD)-1, (DWORD)-1);
    // The next call starts unmuted. Only the stored flag changes, which is allowed here because
    // m_csCall is held; the modem is not called.
    m_dwMuteValue = 0;
    EnableBoardAudio(FALSE);
    // In emergency mode the hang-up notification takes the place of the normal disconnect, and no
    // cause is sent.
    if (m_dwE911Mode) {
      m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_EMERGENCYHANGUP, NULL, 0);
    } else {
      DWORD dwCause = ConvertCallEndReason(dwReason);
      if (m_fActivationPassed) {
        // Marks the cause so that the phone can tell the end of a provisioning call: cause 0x10
        // becomes 0x10010.
        dwCause |= kActivationCauseBit;
        KWLOG_T(u"OTASP commit bit set dwDisconnectCause = %x", dwCause);
      }
      m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_DISCONNECT, dwCause);
    }
    BroadcastCallList();
    if (!m_fActivationPassed && !m_dwE911Mode && !IsMinActive()) NotifyActivationState();
    // The mark counts for one disconnect only, so it is cleared after both uses above.
    m_fActivationPassed = FALSE;
    return;
  }
  if (fFound) {
    KWLOG_T(u"remccall for data call, QmiID %d, dwCallID %d", dwId, dwSlot);
    // Reached for silent ends, for data calls, and for a voice call that ends while another goes
    // on.
    RemCall(dwSlot);
  }
  UpdateCombinedServiceStatus((DWORD)-1, (DWORD)-1);
  BroadcastPacketDataStatus(dwFlags);
  KWLOG_W(u"VEK_NOTIFY_CallDisconnected unhandled, flags 0x%x", dwFlags);
}

// Clears the data slot, tells the phone that the session is over and then looks for a Mobile IP
// error. The caller must hold the call lock, as the table is changed directly.
void CRadio::HandlePacketDataCallEnd(DWORD dwReason) {
  if (GetDataPort() != INVALID_HANDLE_VALUE) {
    KWLOG_T(u"The Disconnect event will be handled on the AT port.");
    return;
  }
  if (!CallExists(RIL_DATA_CALLID)) return;
  // The entry and its system type sit in separate arrays and must be cleared together, before the
  // active slots and the line status are worked out from them.
  std::memset(&m_rgCallInfo[RIL_DATA_CALLID], 0, sizeof(RILCALLINFO));
  m_rgdwCallSysType[RIL_DATA_CALLID] = 0;
  RecomputeActiveCallSlots();
  UpdateLineStatus();
  UpdateCombinedServiceStatus((DWORD)-1, (DWORD)-1);
  m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_DISCONNECT, ConvertCallEndReason(dwReason));
  BroadcastCallList();
  KWLOG_T(u"PKT: ended");
  BroadcastPacketDataStatus(0);
  WORD wError = 0;
  auto pfn = BridgeFn<PFN_VEKGETMIPERRCODE>(m_ModemApi.mpFnVekGetMipErrCode);
  // The error is reported only if the modem library has the function, the read succeeds, the code
  // is not 0 and m_fSmsIota is not set. It follows the disconnect, so the phone already knows that
  // the call is gone.
  if (pfn && pfn(&wError, kModemTimeoutMs) == 0 && wError != 0 && !m_fSmsIota) {
    m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_DEVSPC_MIP_ERROR, wError);
  }
}

void CRadio::HandleCallDormant(const VekNotifyVariant* pRecord) {
  // Without a data call in the table there is no session whose status could change.
  if (!CallExists(RIL_DATA_CALLID)) return;
  KWLOG_T(u"PKT: Dormant");
  BroadcastPacketDataStatus(PayloadWord(pRecord, 0));
}

void CRadio::HandleOtaspState(const VekNotifyVariant* pRecord) {
  const DWORD dwState = PayloadWord(pRecord, 0);
  const DWORD dwSuccess = PayloadWord(pRecord, 1);
  if (dwState == kOtaspCommit && dwSuccess) {
    // Stays set until a voice call ends, when HandleCallDisconnected adds it to the cause, or
    // until another provisioning state or a connect with the clearing flag resets it.
    m_fActivationPassed = TRUE;
    // The order is part of the record: the previous carrier first, then the current one.
    const DWORD rgdw[2] = {(DWORD)m_pcRilh->GetPreviousCarrierIndex(), (DWORD)m_pcRilh->GetCarrierIndex()};
    m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_DEVSPC_CARRIER_CHANGED, rgdw, sizeof(rgdw));
    m_dwActivated.store(1);
    // The new activation state is announced only once the phone number could be read.
    if (ReadMdn()) NotifyActivationState();
  } else if (dwState == kOtaspCommit) {
    KWLOG_C(u"OTASP failed to commit");
    m_fActivationPassed = FALSE;
  } else if (dwState >= 1 && dwState <= 7) {
    m_fActivationPassed = FALSE;
  } else {
    KWLOG_W(u"VEK_NOTIFY_OTASPState unhandled state %d", dwState);
  }
}

void CRadio::HandlePktSessionCall(const VekNotifyVariant* pRecord) {
  // The state is a single byte at payload offset 4, so PayloadWord would mix in the bytes after
  // it.
  const BOOL fActive = PayloadByte(pRecord, 4) != 0;
  const BOOL fData = CallExists(RIL_DATA_CALLID) != 0;
  if (fActive) {
    if (fData) {
      KWLOG_T(u"RIL_DATA_CALLID already existed. Do nothing");
      return;
    }
    // A session the modem started enters the data slot as an active data call.
    AddCall(RIL_DATA_CALLID, CALL_DATA_DIAL_ID, RIL_CALLSTAT_ACTIVE, RIL_CALLDIR_OUTGOING, RIL_CALLTYPE_DATA,
            CALL_ADDRESS_UNKNOWN, NULL, 0, CALL_SYSTYPE_EVDO);
    return;
  }
  if (!fData) {
    KWLOG_T(u"Packet session ended without a data call");
    return;
  }
  KWLOG_T(u"Data Call Disconnect received. Remove the data call from the list");
  // With the port closed, this notification has to do the full clean-up and announce the
  // disconnect. With it open, the entry is removed and the packet status sent, but no disconnect
  // is broadcast from here.
  if (GetDataPort() == INVALID_HANDLE_VALUE) {
    HandlePacketDataCallEnd(ReadLE32(reinterpret_cast<const BYTE*>(pRecord) +
                                    VEK_RECORD_OFFSET(_PktSessionCall, dwEndReason)));
    return;
  }
  RemCall(RIL_DATA_CALLID);
  BroadcastPacketDataStatus(0);
}

// Turns the network's message into a record of size, params, status and 16-bit text, and
// broadcasts it. The type also decides whether the network waits for an answer, which m_fAnsUSSD
// keeps.
void CRadio::HandleUssd(const VekNotifyVariant* pRecord) {
  const DWORD dwType = PayloadWord(pRecord, 0);
  const DWORD dwCoding = PayloadWord(pRecord, 1);
  DWORD cbData = PayloadWord(pRecord, 2);
  const size_t kUssdTextOffset = 12;
  // The bytes from the start of the text to the end of abText, the most that may be read from this
  // record.
  const DWORD cbRoom = (DWORD)(VEK_RECORD_OFFSET(_USSD, abText) + sizeof(pRecord->_USSD.abText) -
                               (kPayload + kUssdTextOffset));
  if (cbData > cbRoom) {
    KWLOG_C(u"USSD length %d is beyond its record", cbData);
    // The length comes from the modem, so an oversized one is cut to the room; the copies below
    // would otherwise read past the record.
    cbData = cbRoom;
  }
  // Types other than 1 and 2 keep status 0 and leave m_fAnsUSSD as it was.
  DWORD dwStatus = 0;
  if (dwType == 1) {
    // The network's last message: the session is over.
    dwStatus = RIL_SUPSVCDATASTATUS_NOINFOREQUIRED;
    m_fAnsUSSD = FALSE;
  } else if (dwType == 2) {
    dwStatus = RIL_SUPSVCDATASTATUS_FURTHERINFOREQUIRED;
    m_fAnsUSSD = TRUE;
  }
  const BYTE* pbText = reinterpret_cast<const BYTE*>(pRecord) + kPayload + kUssdTextOffset;
  std::vector<BYTE> record;
  if (dwCoding == kUssdCoding8Bit) {
    // Room for 12 bytes of header, two bytes per character and a two-byte null: a 5-byte text
    // makes 5 * 2 + 14 = 24 bytes.
    record.assign(cbData * 2 + 14, 0);
    // Each byte is widened to a 16-bit character, so the receiver gets the same form for both
    // codings.
    for (DWORD i = 0; i < cbData; ++i) WriteLE16(record.data() + 12 + i * 2, pbText[i]);
  } else if (dwCoding == kUssdCodingUcs2) {
    // The text has its final width already, so its byte count is used as it is: 10 bytes make a
    // record of 24. The zero fill supplies the closing null.
    record.assign(cbData + 14, 0);
    std::memcpy(record.data() + 12, pbText, cbData);
  } else {
    KWLOG_W(u"Coding Scheme not support!");
    return;
  }
  // Written last because the size differs by coding; it counts the header and the closing null as
  // well.
  WriteLE32(record.data(), (DWORD)record.size());
  WriteLE32(record.data() + 4, kUssdParams);
  WriteLE32(record.data() + 8, dwStatus);
  m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_SUPSERVICEDATA, record.data(), (DWORD)record.size());
}
