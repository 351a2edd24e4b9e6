// The stored-message slot shared by the CDMA and GSM functions, the thread that
// reports the outcome of a send as notification 501, and reading the module's
// unread messages.
#include "smsslot.h"

#include <cstring>
#include <memory>

#include "bridgestate.h"
#include "commonkit.h"
#include "veknotify.h"

namespace vsms {
namespace {

// SmsSendNotifyThread: reports the outcome of the send that started it. It
// runs as one of the engine's short-lived workers, which an unload waits for.
DWORD WINAPI SmsSendNotifyThread(LPVOID pParam) {
  // Takes ownership first, so the outcome is freed however the thread function returns.
  const std::unique_ptr<SendOutcome> pOutcome(static_cast<SendOutcome*>(pParam));
  KWLOG_T(u"Send SMS Notification Thread");
  Sleep(kSentNotifyDelayMs);

  KWLOG_T(pOutcome->bSent ? u"Global flag says msg sent successfully" : u"Global flag says msg not sent");
  VEK_NOTIFY_STRUCT_SmsSendStatus member;
  std::memset(&member, 0, sizeof(member));
  // The technology is read after the pause, not taken from the send. For any other value the
  // member stays all zero, size included, and is still delivered.
  switch (g_dwWirelessTech.load()) {
    case VEK_WIRELESSTECH_Cdma:
      member.dwSize = VEK_SMS_SENT_SIZE_CDMA;
      member.dwMessageId = pOutcome->wMsgId;
      member.dwResult = pOutcome->bSent ? VEK_SMS_ERROR_CLASS_NONE : VEK_SMS_ERROR_CLASS_PERMANENT;
      break;
    case VEK_WIRELESSTECH_Gsm:
      member.dwSize = VEK_SMS_SENT_SIZE_GSM;
      member.dwResult = pOutcome->bSent ? VEK_SMS_RESULT_SENT : VEK_SMS_RESULT_NOT_SENT;
      break;
    default:
      break;
  }
  VekNotifyVariant record;
  std::memset(&record, 0, sizeof(record));
  record.aNotify = VEK_NOTIFY_SmsSendStatus;
  // Copies the whole structure whatever dwSize says, so abMember must have room for all of it.
  std::memcpy(record.abMember, &member, sizeof(member));
  DeliverThroughClientCopy(record);
  return 0;
}

// When notification 501 is subscribed, starts the thread that reports the
// outcome; call without the slot lock.
void NotifySendOutcome(const SendOutcome& outcome) {
  if (!g_VekNotify.UpdateNotifyList(VEK_NOTIFY_SmsSendStatus, CVekNotify::kOpQuery, nullptr, nullptr)) return;
  auto pOutcome = std::make_unique<SendOutcome>(outcome);
  // Until the start succeeds this function still owns the outcome and frees it on the early
  // return. Releasing it before the start would leak it on failure.
  if (!CVekNotify::StartWorker(&SmsSendNotifyThread, pOutcome.get())) {
    KWLOG_C(u"Error Sending SMS notification, Thread Create failed");
    return;
  }
  pOutcome.release();  // the thread owns it now
}

}  // namespace

std::mutex& SlotLock() {
  static std::mutex s_lock;
  return s_lock;
}

Slot& SlotLocked() {
  static Slot s_slot;
  return s_slot;
}

void ClearStoredForSelection() {
  // Only the flag and the length are reset; the bytes, message id, sent flag and link timer keep
  // their values.
  std::lock_guard guard(SlotLock());
  Slot& slot = SlotLocked();
  slot.bStored = false;
  slot.cbBytes = 0;
}


VEK_RCODE SendStored(ULONG format) {
  const bool bGsm = format == kFormatGsm;
  ULONG status = 0;
  SendOutcome outcome{};
  {
    std::lock_guard guard(SlotLock());
    Slot& slot = SlotLocked();
    // Both early returns leave without a notification, since no send was tried.
    if (!slot.bStored) {
      KWLOG_C(u"No SMS Msg is stored in the modem");
      return VEK_RCODE_FAILED;
    }
    if (slot.cbBytes == 0) {
      KWLOG_C(u"Length of SMS Msg stored in the modem is zero");
      return VEK_RCODE_FAILED;
    }
    ULONG failureCode = 0;
    status = g_VekOrloDll.SendSMS(format, slot.cbBytes, slot.abBytes, bGsm ? slot.bLinkTimer : kLinkTimerDefault,
                                  &failureCode);
    // After a failure bStored stays true, so another SendStored can retry the same bytes. After a
    // success it is cleared, and a second send without a new store returns VEK_RCODE_FAILED.
    if (status != 0) {
      KWLOG_C(u"Orlo SendSMS failed with error code = %ld and Failure code = %ld", status, failureCode);
      slot.bSent = false;
    } else {
      slot.bSent = true;
      slot.bStored = false;
    }
    // Copied while the lock is held, so a store that follows at once cannot change what is
    // reported. GSM reports carry id 0.
    outcome = SendOutcome{static_cast<WORD>(bGsm ? 0 : slot.wMsgId), slot.bSent};
  }
  NotifySendOutcome(outcome);
  return MapOrloStatus(status);
}

VEK_RCODE CommitStore(VEK_RCODE rc, const BYTE* pBytes, DWORD cbBytes, WORD wMsgId, int linkTimer) {
  std::lock_guard guard(SlotLock());
  Slot& slot = SlotLocked();
  if (slot.bStored) {
    KWLOG_T(u"One Msg already stored in the modem, overwriting it");
    slot.bStored = false;
  }
  if (rc != VEK_RCODE_OK) {
    // Length and id are cleared along with the flag, but the old link timer stays.
    slot.cbBytes = 0;
    slot.wMsgId = 0;
    slot.bSent = false;
    return rc;
  }
  if (linkTimer >= 0) slot.bLinkTimer = static_cast<BYTE>(linkTimer);
  slot.bStored = true;
  slot.wMsgId = wMsgId;
  slot.bSent = false;
  // The length is not checked here: callers must keep cbBytes within VEK_SMS_SLOT_BYTES, as the
  // GSM store does by encoding into a buffer of that size.
  std::memcpy(slot.abBytes, pBytes, cbBytes);
  slot.cbBytes = cbBytes;
  return VEK_RCODE_OK;
}

std::mutex& RetrieveLock() {
  static std::mutex s_lock;
  return s_lock;
}

ULONG ListUnread(ULONG storage, std::vector<ListEntry>& entries) {
  // The limit covers the whole vector, not one store: after 300 SIM entries the module may add
  // 700, and a full vector leaves 0.
  const ULONG room = entries.size() < kListEntries ? kListEntries - static_cast<ULONG>(entries.size()) : 0;
  // Eight bytes per entry, plus one spare entry so that the buffer is not empty when room is 0.
  std::vector<BYTE> list(static_cast<size_t>(room) * 8 + 8);
  ULONG tag = kTagUnread;
  ULONG count = room;
  const ULONG status = g_VekOrloDll.GetSMSList(storage, &tag, &count, list.data());
  if (status != 0) return status;
  // The module never lists more than the room it was given.
  if (count > room) count = room;
  for (ULONG i = 0; i < count; ++i) {
    // Each entry is two little-endian 32-bit words, index then tag; bytes 05 01 00 00 give index
    // 261. The top byte is widened before its shift to keep it out of the sign bit of an int.
    const BYTE* p = list.data() + 8 * i;
    entries.push_back(ListEntry{static_cast<ULONG>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<ULONG>(p[3]) << 24),
                                static_cast<ULONG>(p[4] | p[5] << 8 | p[6] << 16 | static_cast<ULONG>(p[7]) << 24)});
  }
  return 0;
}

ULONG ReadOne(ULONG storage, ULONG index, ReadMessage& message) {
  ULONG size = kMessageRoom;
  const ULONG status = g_VekOrloDll.GetSMS(storage, index, &message.tag, &message.format, &size, message.abBytes);
  // Set even when the read failed, so check the status first. Bytes past cbBytes may remain from
  // an earlier read into the same record.
  message.cbBytes = size < kMessageRoom ? size : kMessageRoom;
  return status;
}

void DeleteOne(ULONG storage, ULONG index) {
  ULONG msgIndex = index;
  if (const ULONG status = g_VekOrloDll.DeleteSMS(storage, &msgIndex, nullptr); status != 0) {
    KWLOG_C(u"Orlo Api DeleteSMS failed with error = %d", status);
  }
}

}  // namespace vsms
