// What the CDMA and GSM message functions share: the one stored-message slot
// with its lock, the thread that reports a send's outcome as notification
// 501, and reading the module's unread messages.
//
// Lock order (both are leaves towards the rest of modembridge):
// - the slot lock guards the slot, from a store's check to its last write and
//   from a send's check to its flags; the module's send is called with it held
//   (the module takes only its own inner locks). Nothing else of modembridge
//   is taken under it: the subscription query (library lock) and the thread
//   start come after it is released;
// - the retrieval lock serialises retrievals of both technologies, so that two
//   callers never decode and delete the same message; the module's list, read
//   and delete are called with it held; the client callback is not.
#pragma once

#include <mutex>
#include <vector>

#include "smscodec.h"

namespace vsms {

// Stores of the module.
constexpr ULONG kStorageSim = 0;
constexpr ULONG kStorageModule = 1;
// Requested tag: unread mobile-terminated messages.
constexpr ULONG kTagUnread = 1;
// Message formats of GetSMS and SendSMS.
constexpr ULONG kFormatCdma = 0;
constexpr ULONG kFormatGsm = 6;
constexpr ULONG kFormatWaiting = 8;
// Room of the unread-message list and of one read message.
constexpr ULONG kListEntries = 1000;
constexpr ULONG kMessageRoom = 500;
// Link timer of a GSM send that belongs to a multi-part message.
constexpr BYTE kLinkTimerMultipart = 3;
constexpr BYTE kLinkTimerDefault = 0;
// Pause of the notification thread before it reports.
constexpr DWORD kSentNotifyDelayMs = 100;

struct Slot {
  WORD wMsgId = 0;
  BYTE abBytes[VEK_SMS_SLOT_BYTES] = {};
  DWORD cbBytes = 0;
  bool bStored = false;
  bool bSent = false;
  BYTE bLinkTimer = kLinkTimerDefault;
};

// The slot; the caller holds SlotLock().
std::mutex& SlotLock();
Slot& SlotLocked();
// Air-server selection of a CDMA module: no message stored any more.
void ClearStoredForSelection();

// The outcome of one send, reported by its own notification thread.
struct SendOutcome {
  WORD wMsgId;
  bool bSent;
};
// Sends the stored message in the given format (GSM with the slot's link
// timer); when notification 501 is subscribed, a thread reports the outcome
// of this send about 100 ms later (host clock) as one of the engine's
// workers. 5 when nothing (or nothing but zero bytes) is stored; else the
// mapped status of the send.
VEK_RCODE SendStored(ULONG format);
// Puts what a store function encoded into the slot: an encoder failure `rc`
// empties it (and is returned); success stores the bytes and the id, and the
// link timer when `linkTimer` is not negative. A message stored before is no
// longer marked stored in either case.
VEK_RCODE CommitStore(VEK_RCODE rc, const BYTE* pBytes, DWORD cbBytes, WORD wMsgId, int linkTimer);

std::mutex& RetrieveLock();

struct ListEntry {
  ULONG index;
  ULONG tag;
};
// Appends the unread messages of a store to `entries` (at most kListEntries in
// all); the outside status of the listing.
ULONG ListUnread(ULONG storage, std::vector<ListEntry>& entries);

struct ReadMessage {
  ULONG tag = 0;
  ULONG format = 0;
  DWORD cbBytes = 0;
  BYTE abBytes[kMessageRoom] = {};
};
// One message of a store; the outside status of the read. A size the module
// answers beyond the room is cut to it.
ULONG ReadOne(ULONG storage, ULONG index, ReadMessage& message);
// Deletes one message; a failure is logged and otherwise ignored.
void DeleteOne(ULONG storage, ULONG index);

}  // namespace vsms
