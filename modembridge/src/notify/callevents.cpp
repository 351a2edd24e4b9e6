// Call, information-record, USSD, session-state, dormancy and byte-total
// events. The first three deliver directly on OrloApi's thread without the
// library lock; session state and byte totals walk their subscriptions under it.
#include <cstring>

#include "delivery.h"
#include "vekparse.h"

using veknotify::BoundedCopy;
using veknotify::DeliverToEngineSlot;
using veknotify::InitRecord;

namespace {

constexpr BYTE kStateIncoming = 2;
constexpr BYTE kStateConnected = 3;
constexpr BYTE kStateOnHold = 6;
constexpr BYTE kStateWaiting = 7;
constexpr BYTE kStateDisconnected = 9;
constexpr BYTE kOutsideDataCallType = 6;
constexpr DWORD kCallTypeNew = 0;
constexpr DWORD kCallTypeWaiting = 256;
constexpr DWORD kCallTypeData = 5;
constexpr DWORD kDefaultEndReason = 10;
constexpr DWORD kSessionServiceOption = 33;
constexpr BYTE kMaxUssdLength = 255;
// The room is 33 units, so a connected number keeps at most 31 characters and a caller id 32.
// BuildCallerId puts its terminator right after the last character, so neither limit may reach the
// full room.
constexpr int kColpMaxChars = VEK_CALLER_ID_ROOM - 2;    // 32 units with the terminator
constexpr int kCallerIdMaxChars = VEK_CALLER_ID_ROOM - 1;  // 32 units and the terminator

// An incoming (or waiting) call record with the number cut to its field.
void BuildIncoming(VekNotifyVariant& record, DWORD callType, BYTE callId, const CHAR* digits, size_t length) {
  // Must come first: it zeroes the whole record, and the bounded copy below relies on that for the
  // end of the number.
  InitRecord(record, VEK_NOTIFY_CallIncoming, sizeof(VEK_NOTIFY_STRUCT_CallIncoming));
  record._CallIncoming.dwCallType = callType;
  record._CallIncoming.dwCallId = callId;
  // One byte of the room is held back, so the digits stay terminated by a zero from InitRecord,
  // which the %S in the log line needs. With null digits nothing is copied and the record carries
  // an empty number.
  BoundedCopy(record._CallIncoming.szNumber, VEK_INCOMING_NUMBER_ROOM - 1, digits, length, VEK_CALL_NUMBER_SIZE);
  KWLOG_C(u"send ring : callid: %d,number:%S", callId, record._CallIncoming.szNumber);
}

// Digits of the system code page into a caller-id record, at most maxChars.
void BuildCallerId(VekNotifyVariant& record, DWORD aNotify, BYTE callId, const CHAR* digits, int length,
                   int maxChars) {
  InitRecord(record, aNotify, sizeof(VEK_NOTIFY_STRUCT_CallerID));
  record._CallerID.bCallId = callId;
  // A number longer than the limit is cut: 40 digits with maxChars 31 become 31. Given an explicit
  // length, MultiByteToWideChar adds no terminator and treats a length of 0 as an error, hence the
  // test of take and the terminator written by hand.
  const int take = length < maxChars ? length : maxChars;
  const int written =
      take > 0 ? MultiByteToWideChar(CP_ACP, 0, digits, take, record._CallerID.wszNumber, maxChars) : 0;
  // The count is 0 when the conversion fails or is skipped, and the number is then empty.
  // Otherwise it is at most maxChars, which both callers keep below VEK_CALLER_ID_ROOM.
  record._CallerID.wszNumber[written > 0 ? written : 0] = u'\0';
}

}  // namespace

// Walks the reported calls and, by state, builds and delivers one record for a call before looking
// at the next, so a single event may reach the client several times. The client gets a pointer to
// a record on this stack and must copy what it wants to keep. A state without a case yields
// nothing.
void CVekNotify::CallInfoCallback(arrCallInfo* pCallInfo, arrRemotePartyNum* pRemoteNum, arrRemotePartyName*,
                                  arrAlertingType*, arrSvcOption* pSvcOption, arrCallEndReason* pEndReason,
                                  arrAlphaIDInfo*, arrPeerNumInfo*, arrDiagInfo*, arrPeerNumInfo*, arrPeerNumInfo*,
                                  arrAlertingPattern*) {
  CallbackEntry entry;
  arrCallInfo callInfo = {};
  arrRemotePartyNum remoteNum = {};
  arrSvcOption svcOption = {};
  // A null array leaves its zeroed copy, with a count of 0. Without pCallInfo no record is sent;
  // without pRemoteNum an incoming call has an empty number; without pSvcOption a connected call
  // reports the value 0.
  if (pCallInfo != nullptr) callInfo = *pCallInfo;
  if (pRemoteNum != nullptr) remoteNum = *pRemoteNum;
  if (pSvcOption != nullptr) svcOption = *pSvcOption;
  KWLOG_C(u"CallInfoCallback");

  // The copies hold 8 entries of each array: a larger count is cut to them.
  const BYTE calls = callInfo.numInstances < VEK_MAX_CALLS ? callInfo.numInstances : VEK_MAX_CALLS;
  const BYTE numbers = remoteNum.numInstances < VEK_MAX_CALLS ? remoteNum.numInstances : VEK_MAX_CALLS;
  const BYTE options = svcOption.numInstances < VEK_MAX_CALLS ? svcOption.numInstances : VEK_MAX_CALLS;

  for (BYTE i = 0; i < calls; ++i) {
    // Inside the loop this name hides the CallbackEntry declared above, which still lives until
    // the method returns.
    const callInfoEntry& entry = callInfo.entries[i];
    KWLOG_C(u"CallInfoCallback : i:%d, callid %d, status %d", i, entry.callID, entry.callState);
    VekNotifyVariant record;
    switch (entry.callState) {
      case kStateIncoming:
      case kStateWaiting: {
        if (entry.callState == kStateWaiting) KWLOG_C(u"waiting ring");
        // State 2 gives type 0 and state 7 gives 256. The test below overrides both: with callType
        // 6 the record says 5, even for a waiting call.
        DWORD callType = entry.callState == kStateIncoming ? kCallTypeNew : kCallTypeWaiting;
        if (entry.callType == kOutsideDataCallType) callType = kCallTypeData;
        // The number of this call: the remote-party entry with its call id.
        const CHAR* digits = nullptr;
        size_t length = 0;
        // The arrays are matched by call id, not by index. The first match wins; without one,
        // digits stays null and the call is still announced, with an empty number.
        for (BYTE j = 0; j < numbers; ++j) {
          if (remoteNum.entries[j].callID == entry.callID) {
            digits = remoteNum.entries[j].remPartyNumber;
            length = remoteNum.entries[j].numLen;
            break;
          }
        }
        BuildIncoming(record, callType, entry.callID, digits, length);
        DeliverToEngineSlot(record);
        break;
      }
      case kStateConnected: {
        KWLOG_C(u"Connected");
        InitRecord(record, VEK_NOTIFY_CallConnected, sizeof(VEK_NOTIFY_STRUCT_CallState));
        record._CallState.eState = 2;
        record._CallState.dwCallId = entry.callID;
        // There is no break here, so if a call id occurs twice the later option stays. Without a
        // match dwValue keeps the 0 from InitRecord.
        for (BYTE k = 0; k < options; ++k) {
          if (svcOption.callID[k] == entry.callID) record._CallState.dwValue = svcOption.srvOption[k];
        }
        DeliverToEngineSlot(record);
        break;
      }
      case kStateDisconnected: {
        KWLOG_C(u"Disconnected");
        InitRecord(record, VEK_NOTIFY_CallDisconnected, sizeof(VEK_NOTIFY_STRUCT_CallState));
        record._CallState.eState = 0;
        record._CallState.dwCallId = entry.callID;
        // A reason counts only if the entry at the same index names the same call. With call id 3
        // at i = 1, callEndReason[1] is taken when callID[1] is 3; otherwise, or without an array,
        // the reason is 10.
        record._CallState.dwValue = pEndReason != nullptr && pEndReason->callID[i] == entry.callID
                                        ? pEndReason->callEndReason[i]
                                        : kDefaultEndReason;
        DeliverToEngineSlot(record);
        break;
      }
      case kStateOnHold:
        KWLOG_C(u"Call on Hold");
        InitRecord(record, VEK_NOTIFY_CallOnHold, sizeof(VEK_NOTIFY_STRUCT_CallState));
        record._CallState.dwCallId = entry.callID;
        DeliverToEngineSlot(record);
        break;
      default:
        break;
    }
  }
}

// One event can give two records: first the connected number, then either a waiting call or a
// caller id. Both builders start with InitRecord, so the shared record carries nothing over from
// the first delivery to the second.
void CVekNotify::InfoRecCallback(BYTE* pCallId, signalInfo*, callerIDInfo*, CHAR*, CHAR*, CHAR*, BYTE* pCallWaiting,
                                 peerNumInfo* pConnected, peerNumInfo* pCalling, peerNumInfo*, redirectNumInfo*, BYTE*,
                                 BYTE*, BYTE*, BYTE*, lineCtlInfo*, extDisplayInfo*) {
  CallbackEntry entry;
  peerNumInfo connected = {};
  peerNumInfo calling = {};
  if (pConnected != nullptr) connected = *pConnected;
  if (pCalling != nullptr) calling = *pCalling;
  KWLOG_C(u"InfoRecCallback");
  const BYTE callId = pCallId != nullptr ? *pCallId : 0;
  VekNotifyVariant record;

  if (connected.numLen != 0) {
    // numLen serves here just as the sign that a number is present. The length is measured in the
    // text, and strnlen stops at the field's size if there is no terminator.
    const int length = static_cast<int>(strnlen(connected.number, VEK_CALL_NUMBER_SIZE));
    BuildCallerId(record, VEK_NOTIFY_COLP, callId, connected.number, length, kColpMaxChars);
    DeliverToEngineSlot(record);
  }

  const BYTE callingLength = calling.numLen < VEK_CALL_NUMBER_SIZE ? calling.numLen : VEK_CALL_NUMBER_SIZE;
  if (pCallWaiting != nullptr && *pCallWaiting == 1) {
    KWLOG_C(u"waiting ring");
    // Sent even when callingLength is 0, then with an empty number. The return that follows keeps
    // the same number from going out a second time as a caller id.
    BuildIncoming(record, kCallTypeWaiting, callId, calling.number, callingLength);
    DeliverToEngineSlot(record);
    return;
  }
  if (callingLength != 0) {
    BuildCallerId(record, VEK_NOTIFY_CallCallerID, callId, calling.number, callingLength, kCallerIdMaxChars);
    DeliverToEngineSlot(record);
  }
}

void CVekNotify::USSDCallback(BYTE* pType, USSInfo* pUSSInfo) {
  CallbackEntry entry;
  KWLOG_C(u"USSDCallback");
  if (pUSSInfo == nullptr) {
    KWLOG_C(u"USSDCallback with NULL pointer!!!!");
    return;
  }
  KWLOG_C(u"b4 dump pUSSD");
  DumpBytesToLog(reinterpret_cast<const BYTE*>(pUSSInfo), sizeof(USSInfo));
  VekNotifyVariant record;
  InitRecord(record, VEK_NOTIFY_USSD, sizeof(VEK_NOTIFY_STRUCT_USSD));
  record._USSD.dwType = pType != nullptr ? *pType : 0;
  record._USSD.dwDataCoding = pUSSInfo->ussDCS;
  // dwLength is the count BoundedCopy returns, not the reported ussLen: it is cut to 255 and to
  // the size of the source text, so it matches what abText holds.
  record._USSD.dwLength =
      BoundedCopy(record._USSD.abText, kMaxUssdLength, pUSSInfo->ussData, pUSSInfo->ussLen, VEK_USS_TEXT_SIZE);
  KWLOG_C(u"b4 dump sNotifyVariant._USSD");
  // A text shorter than 10 bytes shows zeros at its end, since InitRecord cleared the field.
  DumpBytesToLog(record._USSD.abText, 10);
  DeliverToEngineSlot(record);
}

void CVekNotify::SessionStateCallback(ULONG state, ULONG sessionEndReason) {
  CallbackEntry entry;
  // Held until the method returns, so the client's callback runs under the lock. A critical
  // section can be entered again by its own thread, so the client may call Add or Remove from
  // inside; waiting there for another thread that needs the lock would hang both.
  CVekSyncBlock block(&g_VekSyncLock);
  CVekNotify* pThis = GetInstance();
  // Tested under the lock, because RegisterCallback and DeRegisterCallback change these slots
  // under it too. They cannot be swapped by another thread during the walk.
  if (pThis == nullptr || GetClientCallback() == nullptr || GetOrloDll() == nullptr) return;
  KWLOG_W(u"CVekNotify::SessionStateCallback: state = %d, sessionEndReason = %d", state, sessionEndReason);
  HandleSessionStateCallback(pThis, VekHandlerKey(&CVekNotify::SessionStateCallback), state, sessionEndReason);
}

// The caller must hold the library lock. The result tells whether the handler has subscriptions,
// not whether a record went out: with just CallConnecting subscribed and state 2, nothing is sent
// and the result is TRUE.
BOOL CVekNotify::HandleSessionStateCallback(CVekNotify* pThis, HandlerKey pfnHandler, ULONG state, ULONG endReason) {
  if (pThis->IsListEmptyLocked()) {
    veknotify::LogEmptyList();
    return FALSE;
  }
  // A copy of the list, so that a client that subscribes or unsubscribes during delivery cannot
  // invalidate the loop. Such a change shows at the next event.
  const std::list<szCallbackItem> items = pThis->CallbacksOfLocked(pfnHandler);
  for (const szCallbackItem& item : items) {
    KWLOG_W(u"CVekNotify::HandleSessionStateCallback LOOP");
    KWLOG_W(u"(*vekNotifyIter).aNotify =%d (*vekNotifyIter).dwCount = %d", item.aNotify, item.dwCount);
    VekNotifyVariant record;
    if (item.aNotify == VEK_NOTIFY_CallDisconnected && state == 1) {
      InitRecord(record, item.aNotify, sizeof(VEK_NOTIFY_STRUCT_CallState));
      record._CallState.dwValue = ConvertOrlo2VekCallEndReason(endReason);
      DeliverToEngineSlot(record);
    } else if (item.aNotify == VEK_NOTIFY_CallConnected && state == 2) {
      InitRecord(record, item.aNotify, sizeof(VEK_NOTIFY_STRUCT_CallState));
      // CallInfoCallback uses the same id with eState 2 and the option found for the call; a
      // session's record carries 4 and the fixed option 33, and its call id stays 0.
      record._CallState.eState = 4;
      record._CallState.dwValue = kSessionServiceOption;
      DeliverToEngineSlot(record);
    } else if (item.aNotify == VEK_NOTIFY_CallConnecting && state == 4) {
      InitRecord(record, item.aNotify, sizeof(VEK_NOTIFY_STRUCT_CallConnecting));
      record._CallConnecting.dwType = 257;
      record._CallConnecting.dwValue = 1;
      static constexpr WCHAR kNumber[] = u"Orlo Number";
      static_assert(sizeof(kNumber) <= sizeof(record._CallConnecting.wszNumber), "text fits its field");
      std::memcpy(record._CallConnecting.wszNumber, kNumber, sizeof(kNumber));
      DeliverToEngineSlot(record);
    } else if (item.aNotify == VEK_NOTIFY_PktSessionCall) {
      InitRecord(record, item.aNotify, sizeof(VEK_NOTIFY_STRUCT_PktSessionCall));
      // Every state but 1 counts as active, so state 4, which gives a connecting record above, is
      // reported here as active as well.
      const bool active = state != 1;
      record._PktSessionCall.bSessionActive = active ? 1 : 0;
      if (!active) {
        // Cleared before delivery, so the id is already 0 when the client hears that the session
        // ended.
        g_dwDataSessionId.store(0);
        record._PktSessionCall.dwEndReason = ConvertOrlo2VekPktSessionEndReason(endReason);
      }
      DeliverToEngineSlot(record);
      KWLOG_W(u"HandleSessionStateCallback just notify VEK_NOTIFY_PktSessionCall");
      break;
    }
  }
  return items.empty() ? FALSE : TRUE;
}

void CVekNotify::DormancyStatusCallback(ULONG dormancyStatus) {
  CallbackEntry entry;
  KWLOG_W(u"DormancyStatusCallback: dormancyStatus = %d", dormancyStatus);
}

void CVekNotify::ByteTotalsCallback(ULONGLONG totalBytesTX, ULONGLONG totalBytesRX) {
  CallbackEntry entry;
  CVekSyncBlock block(&g_VekSyncLock);
  CVekNotify* pThis = GetInstance();
  if (pThis == nullptr || GetClientCallback() == nullptr || GetOrloDll() == nullptr) return;
  KWLOG_W(u"CVekNotify::ByteTotalsCallback: totalBytesTX = %d, totalBytesRX = %d", static_cast<DWORD>(totalBytesTX),
          static_cast<DWORD>(totalBytesRX));
  HandleByteTotalsCallback(pThis, VekHandlerKey(&CVekNotify::ByteTotalsCallback), totalBytesTX, totalBytesRX);
}

BOOL CVekNotify::HandleByteTotalsCallback(CVekNotify* pThis, HandlerKey pfnHandler, ULONGLONG tx, ULONGLONG rx) {
  if (pThis->IsListEmptyLocked()) {
    veknotify::LogEmptyList();
    return FALSE;
  }
  const std::list<szCallbackItem> items = pThis->CallbacksOfLocked(pfnHandler);
  for (const szCallbackItem& item : items) {
    if (item.aNotify != VEK_NOTIFY_CallByteCounter && item.aNotify != VEK_NOTIFY_ByteTotals) continue;
    VekNotifyVariant record;
    InitRecord(record, item.aNotify, sizeof(VEK_NOTIFY_STRUCT_ByteCounter));
    // The record has 32 bits for a total, so the upper half is dropped: 4294967301 bytes are
    // reported as 5.
    record._ByteCounter.dwTxBytes = static_cast<DWORD>(tx);
    record._ByteCounter.dwRxBytes = static_cast<DWORD>(rx);
    DeliverToEngineSlot(record);
    break;
  }
  return items.empty() ? FALSE : TRUE;
}
