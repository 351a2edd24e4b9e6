// The CDMA short-message functions: count the unread messages, take one
// (decoded, handed over, deleted from the module), store an outgoing message
// in the slot and send it.
#include <cstring>

#include "bridgestate.h"
#include "commonkit.h"
#include "smsslot.h"

namespace {

// Not started 17, not a CDMA module 1.
VEK_RCODE CdmaFrame() {
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED_OR_MISSING;
  // The start check comes first, so before initialization the caller gets NOT_STARTED whatever the
  // technology value holds.
  if (g_dwWirelessTech.load() != VEK_WIRELESSTECH_Cdma) return VEK_RCODE_NOT_APPLICABLE;
  return VEK_RCODE_OK;
}

// Notification 2020 with the count of a message-waiting indication, on the
// caller's thread.
void DeliverVoiceMessages(BYTE count) {
  VekNotifyVariant record;
  // The variant is cleared whole, so bytes that the voice-message member does not set go out as
  // zero.
  std::memset(&record, 0, sizeof(record));
  record.aNotify = VEK_NOTIFY_VoiceMessage;
  record._VoiceMessage.dwSize = sizeof(VEK_NOTIFY_STRUCT_VoiceMessage);
  record._VoiceMessage.bValid = 1;
  record._VoiceMessage.nCount = count;
  DeliverThroughClientCopy(record);
}

}  // namespace

// Counts the unread entries in module storage without reading or deleting them. *pStatus is
// written only when the listing succeeds; on failure the caller's record stays as it was.
VEKAPI VEK_RCODE VekGetCdmaSMSMessageStatus(VEK_STRUCT_CdmaSmsStatus* pStatus, DWORD) {
  KWLOG_T(u"VekGetCdmaSMSMessageStatus");
  if (const VEK_RCODE rc = CdmaFrame(); rc != VEK_RCODE_OK) return rc;
  if (pStatus == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  std::vector<vsms::ListEntry> entries;
  const ULONG status = vsms::ListUnread(vsms::kStorageModule, entries);
  if (status == 0) *pStatus = VEK_STRUCT_CdmaSmsStatus{sizeof(VEK_STRUCT_CdmaSmsStatus), 0,
                                                       static_cast<DWORD>(entries.size()), 0};
  return MapOrloStatus(status);
}

// Hands over at most one message a call: the list is walked from its start until an entry decodes
// or a message-waiting indication is taken. An empty list returns OK with *pMsg untouched.
VEKAPI VEK_RCODE VekRetrieveCdmaSMSMessage(VEK_STRUCT_CdmaSmsIn* pMsg, DWORD) {
  KWLOG_T(u"VekRetrieveCdmaSMSMessage");
  if (const VEK_RCODE rc = CdmaFrame(); rc != VEK_RCODE_OK) return rc;
  if (pMsg == nullptr) return VEK_RCODE_BAD_ARGUMENT;

  // -1 cannot come from the one-byte payload (0 to 255), so an indication with count 0 is still
  // delivered.
  int waitingCount = -1;  // set when a message-waiting indication was taken
  {
    // Held across list, read and delete, so that two callers taking this lock cannot fetch the
    // same message or delete by an index from an outdated list.
    std::lock_guard guard(vsms::RetrieveLock());
    std::vector<vsms::ListEntry> entries;
    if (const ULONG status = vsms::ListUnread(vsms::kStorageModule, entries); status != 0) {
      KWLOG_C(u"Orlo Api GetSMSList failed with error = %d", status);
      return MapOrloStatus(status);
    }
    const DWORD n = static_cast<DWORD>(entries.size());
    KWLOG_T(u"Orlo SMS List size for UNREAD msgs = %lu", n);

    // Each attempt starts from the record as the caller gave it, so that a
    // message that failed to decode leaves nothing in the next one.
    const VEK_STRUCT_CdmaSmsIn given = *pMsg;
    vsms::ReadMessage message;
    for (DWORD i = 0; i < n && waitingCount < 0; ++i) {
      const bool bLast = i + 1 == n;
      // A failed read ends the call, unlike an entry that fails to decode, which is passed over
      // while others follow.
      if (const ULONG status = vsms::ReadOne(vsms::kStorageModule, entries[i].index, message); status != 0) {
        KWLOG_C(u"Orlo Api GetSMS failed with error = %d", status);
        return MapOrloStatus(status);
      }
      if (message.tag != vsms::kTagUnread ||
          (message.format != vsms::kFormatCdma && message.format != vsms::kFormatWaiting)) {
        KWLOG_C(u"Msg Format = %d, Msg Tag = %d. One of them is incorrect", message.format, message.tag);
        continue;
      }
      *pMsg = given;
      // Counts the listed entries after this one, whether or not they will decode: with n = 3 and
      // i = 0 it gives 2.
      pMsg->dwMsgsLeft = n - i - 1;
      if (message.format == vsms::kFormatWaiting) {
        if (message.cbBytes != 1) {
          KWLOG_C(u"Unexpected data lenght for MWI");
          if (bLast) return VEK_RCODE_NOT_APPLICABLE;
          continue;
        }
        // Deletion waits until the payload has been checked; an entry skipped above stays in the
        // module.
        vsms::DeleteOne(vsms::kStorageModule, entries[i].index);
        waitingCount = message.abBytes[0];
        break;
      }
      const VEK_RCODE rc = DecodeCompleteMTSms(message.abBytes, message.cbBytes, pMsg);
      if (rc != VEK_RCODE_OK) {
        KWLOG_C(u"DecodeCompleteMTSms failed with error = %d", rc);
        // Only the last entry reports its decode error. With two entries, a bad first and a good
        // second give OK and the second message.
        if (bLast) return rc;
        continue;
      }
      vsms::DeleteOne(vsms::kStorageModule, entries[i].index);
      return VEK_RCODE_OK;
    }
  }
  // The client callback runs without the retrieval lock.
  if (waitingCount >= 0) DeliverVoiceMessages(static_cast<BYTE>(waitingCount));
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekStoreCdmaSMSMessage(VEK_STRUCT_CdmaSmsOut* pMsg, DWORD) {
  KWLOG_T(u"VekStoreCdmaSMSMessage");
  if (const VEK_RCODE rc = CdmaFrame(); rc != VEK_RCODE_OK) return rc;
  if (pMsg == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // Refusals before the slot is touched: it stays as it was.
  if (pMsg->sizeSMSBody > VEK_CDMA_BODY_MAX) {
    KWLOG_C(u"SMS MSg body is longer than 160 characters");
    return VEK_RCODE_BAD_ARGUMENT;
  }
  const VEK_STRUCT_CdmaSmsParams& params = pMsg->params;
  // These limits also size the two buffers below, so this check must stay ahead of the KW_TtoA
  // calls.
  if (params.bAddressLength > VEK_CDMA_ADDRESS_CHARS || params.bCallbackLength > VEK_CDMA_CALLBACK_CHARS) {
    KWLOG_C(u"Destination of %d or call-back number of %d characters does not fit", params.bAddressLength,
            params.bCallbackLength);
    return VEK_RCODE_BAD_ARGUMENT;
  }
  // One element or more beyond the longest accepted number leaves room for the terminator that
  // strlen relies on.
  CHAR szDest[VEK_CDMA_ADDRESS_CHARS + 2] = {};
  CHAR szCallback[VEK_CDMA_CALLBACK_CHARS + 1] = {};
  KW_TtoA(szDest, params.wszAddress, params.bAddressLength);
  if (params.bCallbackLength != 0) KW_TtoA(szCallback, params.wszCallback, params.bCallbackLength);

  BYTE abEncoded[VEK_SMS_SLOT_BYTES];
  DWORD cbEncoded = sizeof(abEncoded);
  // The acknowledgement fields count only with this mask bit set; without it both requests are
  // encoded as false, whatever the fields hold.
  const bool bAcks = (params.eParamMask & VEK_CDMA_PARAM_ACK_REQUESTS) != 0;
  const VEK_RCODE rc = EncodeCompleteMoSms(
      abEncoded, &cbEncoded, szDest, static_cast<DWORD>(strlen(szDest)), szCallback,
      static_cast<DWORD>(strlen(szCallback)), params.eEncoding & 0xFF, pMsg->pSMSBody, pMsg->sizeSMSBody,
      static_cast<BYTE>(params.eMsgType & 0xFF), pMsg->nSMSId, static_cast<BYTE>(params.ePriority & 0xFF),
      bAcks && params.bUserAckRequest != 0, bAcks && params.bDeliveryAckRequest != 0);

  if (rc != VEK_RCODE_OK) KWLOG_C(u"EncodeCompleteMoSms failed \n");
  // A failed encode does not return early: its code goes to CommitStore with the buffer, and
  // CommitStore's result is what the caller gets.
  return vsms::CommitStore(rc, abEncoded, cbEncoded, pMsg->nSMSId, -1);
}

// Takes no message of its own: it sends what an earlier store call left in the slot, asking for
// the CDMA format.
VEKAPI VEK_RCODE VekSendCdmaSMS(DWORD) {
  KWLOG_T(u"VekSendCdmaSMS");
  if (const VEK_RCODE rc = CdmaFrame(); rc != VEK_RCODE_OK) return rc;
  return vsms::SendStored(vsms::kFormatCdma);
}
