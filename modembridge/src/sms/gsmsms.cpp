// The GSM short-message functions: count the unread messages on the SIM and
// in the module's memory, take one (decoded, handed over, deleted), decode a
// cell-broadcast page, store an outgoing PDU in the slot and send it, and read
// or set the service-centre address.
#include <cstring>

#include "bridgestate.h"
#include "commonkit.h"
#include "smsslot.h"

namespace {

// Wraps g_VekOrloDll, the PDU codec and the vsms slot as exported GSM message calls. The exports
// run GsmFrame first, so a missing start or another technology is reported before a bad argument.
// Sending takes two calls: the store call encodes a PDU into the shared slot, and the send call
// transmits what the slot holds. Receiving is one call that lists, reads, decodes and deletes
// under RetrieveLock, while a cell-broadcast page comes straight from the caller.
constexpr BYTE kSmsProtocol = 1;
constexpr BYTE kRouteBytes[4] = {0, 0, 0, 1};
constexpr DWORD kStatusCapacity = 100;
constexpr BYTE kSmscTypeSize = 40;
constexpr const char* kSmscInternational = "145";
constexpr const char* kSmscUnknown = "129";

// Not started 10, not a GSM module 17.
VEK_RCODE GsmFrame() {
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED;
  if (g_dwWirelessTech.load() != VEK_WIRELESSTECH_Gsm) return VEK_RCODE_NOT_STARTED_OR_MISSING;
  return VEK_RCODE_OK;
}

// A refusal is only logged, so callers carry on with whatever protocol the module has.
void SelectProtocol() {
  if (g_VekOrloDll.SetSMSProtocol(kSmsProtocol) != 0) KWLOG_C(u"Orlo SMS Set Protocol failed!");
}

}  // namespace

VEKAPI VEK_RCODE VekGetSMSMessageStatus(VEK_STRUCT_SmsStatus* pStatus, DWORD) {
  KWLOG_T(u"VekGetSMSMessageStatus");
  if (const VEK_RCODE rc = GsmFrame(); rc != VEK_RCODE_OK) return rc;
  if (pStatus == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // Best effort: each failure is only logged.
  KWLOG_T(u"SetSMSRoute");
  BYTE routes[sizeof(kRouteBytes)];
  std::memcpy(routes, kRouteBytes, sizeof(routes));
  if (const ULONG status = g_VekOrloDll.SetSMSRoute(1, routes); status != 0)
    KWLOG_C(u"SetSMSRoute failed, ret = 0x%x", status);
  if (const ULONG status = g_VekOrloDll.SetSMSBroadcastActivation(1, 1); status != 0)
    KWLOG_C(u"SetSMSBroadcastActivation failed, ret = 0x%x", status);
  SelectProtocol();

  DWORD unread = 0;
  for (ULONG storage : {vsms::kStorageSim, vsms::kStorageModule}) {
    // A fresh list for each store gives each listing the full kListEntries room; 600 unread on the
    // SIM and 700 in the module count as 1300. A failed listing returns before anything is written
    // to pStatus.
    std::vector<vsms::ListEntry> entries;
    if (const ULONG status = vsms::ListUnread(storage, entries); status != 0) return MapOrloStatus(status);
    unread += static_cast<DWORD>(entries.size());
  }
  pStatus->dwSize = sizeof(VEK_STRUCT_SmsStatus);
  pStatus->bReserved = 0;
  pStatus->dwReserved3 = 0;
  pStatus->dwUnread = unread;
  pStatus->dwCapacity = kStatusCapacity;
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekRetrieveSMSMessageOrlo(VEK_STRUCT_GsmSmsIn* pMsg, DWORD) {
  KWLOG_T(u"VekRetrieveSMSMessageOrlo");
  if (const VEK_RCODE rc = GsmFrame(); rc != VEK_RCODE_OK) return rc;
  if (pMsg == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  SelectProtocol();

  // Held until the call returns, so no other retrieval can take the same entry between its listing
  // and its deletion.
  std::lock_guard guard(vsms::RetrieveLock());
  std::vector<vsms::ListEntry> entries;
  ULONG status = vsms::ListUnread(vsms::kStorageSim, entries);
  // Both stores share one list, and this count marks where the SIM entries end. With 2 SIM and 3
  // module entries n is 5: i = 1 reads from the SIM, i = 2 from the module.
  const DWORD simCount = static_cast<DWORD>(entries.size());
  if (status == 0) status = vsms::ListUnread(vsms::kStorageModule, entries);
  const DWORD n = static_cast<DWORD>(entries.size());
  KWLOG_T(u"Total UNREAD msgs = %lu, Sim Msgs = %lu", n, simCount);
  if (status != 0) return MapOrloStatus(status);

  // Each attempt starts from the record as the caller gave it.
  const VEK_STRUCT_GsmSmsIn given = *pMsg;
  vsms::ReadMessage message;
  for (DWORD i = 0; i < n; ++i) {
    const ULONG storage = i < simCount ? vsms::kStorageSim : vsms::kStorageModule;
    const bool bLast = i + 1 == n;
    // A failed read ends the whole call, whereas a wrong tag or an undecodable PDU only moves on
    // to the next entry.
    if (const ULONG read = vsms::ReadOne(storage, entries[i].index, message); read != 0) {
      KWLOG_C(u"Orlo Api GetSMS failed with error = %d", read);
      return MapOrloStatus(read);
    }
    if (message.tag != vsms::kTagUnread) {
      KWLOG_C(u" Msg Tag = %d is incorrect", message.tag);
      continue;
    }
    *pMsg = given;
    // Says only that further entries were listed, not that they will decode.
    pMsg->bMoreMessage = bLast ? 0 : 1;
    pMsg->dwMsgIndex = entries[i].index;
    const VEK_RCODE rc = DecodeCompletePDU(message.abBytes, message.cbBytes, pMsg);
    if (rc != VEK_RCODE_OK) {
      KWLOG_C(u"DecodeCompletePDU failed with error = %d", rc);
      // An undecodable message is not deleted. Its error reaches the caller only when it is the
      // last entry; otherwise the next one is tried.
      if (bLast) return rc;
      continue;
    }
    pMsg->dwReserved = 0;
    // Deletion comes after a successful decode, so a message is not lost to a decoding error. A
    // failed delete is only logged and the call still returns OK.
    vsms::DeleteOne(storage, entries[i].index);
    return VEK_RCODE_OK;
  }
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekRetrieveCBSMSMessageOrlo(VEK_STRUCT_GsmSmsIn* pMsg, BYTE* pPdu, DWORD dwPduLength) {
  KWLOG_T(u"VekRetrieveCBSMSMessageOrlo");
  if (const VEK_RCODE rc = GsmFrame(); rc != VEK_RCODE_OK) return rc;
  // A null page passes when its length is 0 and is left to the decoder. A page of exactly 500
  // bytes still fits.
  if (pMsg == nullptr || (pPdu == nullptr && dwPduLength > 0) || dwPduLength > VEK_SMS_CB_PAGE_ROOM) {
    KWLOG_C(u"VekRetrieveCBSMSMessageOrlo: a page of %d bytes does not fit %d", dwPduLength, VEK_SMS_CB_PAGE_ROOM);
    return VEK_RCODE_BAD_ARGUMENT;
  }
  SelectProtocol();
  return DecodeCellBroadcastPage(pPdu, dwPduLength, pMsg);
}

VEKAPI VEK_RCODE VekStoreSMSMessageOrlo(VEK_STRUCT_GsmSmsOut* pMsg, DWORD) {
  KWLOG_T(u"VekStoreSMSMessageOrlo");
  if (const VEK_RCODE rc = GsmFrame(); rc != VEK_RCODE_OK) return rc;
  if (pMsg == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  BYTE abEncoded[VEK_SMS_SLOT_BYTES];
  // Goes in as the buffer's capacity and comes back as the length of the encoded PDU.
  WORD cbEncoded = sizeof(abEncoded);
  const VEK_RCODE rc = EncodeMOPDU(pMsg, abEncoded, &cbEncoded);

  if (rc != VEK_RCODE_OK) {
    KWLOG_C(u"EncodeMOPDU function failed with rc = %d", rc);
    // A failed encoding is committed too, so that an earlier message cannot be sent in place of
    // the one that failed. The -1 leaves the slot's link timer alone.
    return vsms::CommitStore(rc, nullptr, 0, 0, -1);
  }
  // A part of a multi-part message keeps the link up between parts; any
  // other message goes with the default.
  BYTE linkTimer = vsms::kLinkTimerDefault;
  // Only the header's length is tested, so any user-data header selects the multi-part timer,
  // whatever elements it holds.
  if (pMsg->dwHeaderLength != 0) {
    linkTimer = vsms::kLinkTimerMultipart;
    KWLOG_T(u"For Multipart SMS, set link timer to be 3 seconds");
  }
  return vsms::CommitStore(VEK_RCODE_OK, abEncoded, cbEncoded, 0, linkTimer);
}

VEKAPI VEK_RCODE VekSendSMS(DWORD) {
  KWLOG_T(u"VekSendSMS");
  if (const VEK_RCODE rc = GsmFrame(); rc != VEK_RCODE_OK) return rc;
  return vsms::SendStored(vsms::kFormatGsm);
}

VEKAPI VEK_RCODE VekGetGsmSMSCAddr(BYTE bSize, CHAR* pszAddress, DWORD* pdwInternational, DWORD) {
  KWLOG_T(u"VekGetGsmSMSCAddr");
  if (const VEK_RCODE rc = GsmFrame(); rc != VEK_RCODE_OK) return rc;
  // Size 0 has to be refused here, because the terminator is later written at bSize - 1.
  if (bSize == 0 || pszAddress == nullptr) return VEK_RCODE_BUFFER_TOO_SMALL;
  CHAR szType[kSmscTypeSize] = {};
  const ULONG status = g_VekOrloDll.GetSMSCAddress(bSize, pszAddress, kSmscTypeSize, szType);
  if (status != 0) {
    // Reported as it is: the caller learns that no address was read.
    KWLOG_C(u"VekGetGsmSMSCAddrfailed with error code = %d ", status);
    return MapOrloStatus(status);
  }
  // Terminates the text even if the module filled the buffer; with bSize 20 at most 19 characters
  // remain.
  pszAddress[bSize - 1] = '\0';
  szType[kSmscTypeSize - 1] = '\0';
  // Only the exact text "145" gives 1, any other type gives 0. The caller may pass null when the
  // type is not wanted.
  if (pdwInternational != nullptr) *pdwInternational = std::strcmp(szType, kSmscInternational) == 0 ? 1 : 0;
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekSetGsmSMSCAddr(CHAR* pszAddress, DWORD dwInternational, DWORD) {
  KWLOG_T(u"VekSetGsmSMSCAddr");
  if (const VEK_RCODE rc = GsmFrame(); rc != VEK_RCODE_OK) return rc;
  if (pszAddress == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // Exactly three digits and the terminator; a longer type constant would overrun it in the
  // strcpy.
  CHAR szType[4];
  std::strcpy(szType, dwInternational == 1 ? kSmscInternational : kSmscUnknown);
  const ULONG status = g_VekOrloDll.SetSMSCAddress(pszAddress, szType);
  if (status != 0) KWLOG_C(u"VekSetGsmSMSCAddr failed with error code = %d ", status);
  return MapOrloStatus(status);
}
