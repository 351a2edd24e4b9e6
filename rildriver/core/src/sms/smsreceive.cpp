// Receiving messages: the reader that takes new messages off the module when
// the modem says one has arrived, one technology's pass at a time; the
// delivery of a received message to every client; and the count of waiting
// voice messages.
//
// A message is taken off the module (the bridge deletes it once it has
// handed it over) only while some client can take notifications; with no
// client ready the messages stay on the module, and a client opening its
// notification queue has them read. A message that no client could queue
// after all (the last client went meanwhile, or a queue could not grow) is
// kept by the driver and delivered first on the next pass.
#include <cstdlib>
#include <cstring>
#include <memory>

#include <commonkit.h>

#include "byteorder.h"
#include "drvthread.h"
#include "radio.h"
#include "rildefs.h"
#include "rilhandle.h"
#include "sms/sms.h"
#include "toolbox_sync.h"
#include "util.h"

namespace {

#define BRIDGE(pRadio, name) BridgeFn<decltype(&name)>((pRadio)->GetModemApi().mpFn##name)

const VEK_RCODE kStatusUnbound = VEK_RCODE_NOT_APPLICABLE;
// Written into a record before a retrieval: a retrieval that found nothing
// leaves it.
const DWORD kNothingRetrieved = 0xFFFFFFFFu;
// The count of waiting voice messages in notification 2020.
const size_t kVoiceCountOffset = VEK_RECORD_OFFSET(_VoiceMessage, nCount);

DWORD WINAPI SmsReaderThreadProc(LPVOID pVoid) {
  static_cast<CRadio*>(pVoid)->RunSmsReader();
  return 0;
}

}  // namespace

// The two readers hold it for their whole pass, so that no two take the same
// message. Taken alone: nothing else is held when it is taken.
CSyncLock g_csSmsReceive;

// ---- delivery ----

BOOL CRadio::DeliverReceivedMsg(const RILMESSAGE* pMsg) {
  KWLOG_T(u"CRadio::ReceiveMsg");
  if (!pMsg) {
    KWLOG_C(u"ASSERTION FAILURE: ===>pRilMsg->dwType == RIL_MSGTYPE_IN_DELIVER || pRilMsg->dwType == "
            u"RIL_MSGTYPE_IN_STATUS || pRilMsg->dwType == RIL_MSGTYPE_BC_GENERAL || pRilMsg->dwType == "
            u"RIL_MSGTYPE_IN_IS637DELIVER || pRilMsg->dwType == RIL_MSGTYPE_IN_IS637STATUS");
    return FALSE;
  }
  switch (pMsg->dwType) {
    case RIL_MSGTYPE_IN_DELIVER:
    case RIL_MSGTYPE_IN_STATUS:
    case RIL_MSGTYPE_BC_GENERAL:
    case RIL_MSGTYPE_IN_IS637DELIVER:
    case RIL_MSGTYPE_IN_IS637STATUS:
      break;
    default:
      KWLOG_C(u"ASSERTION FAILURE: ===>pRilMsg->dwType == RIL_MSGTYPE_IN_DELIVER || pRilMsg->dwType == "
              u"RIL_MSGTYPE_IN_STATUS || pRilMsg->dwType == RIL_MSGTYPE_BC_GENERAL || pRilMsg->dwType == "
              u"RIL_MSGTYPE_IN_IS637DELIVER || pRilMsg->dwType == RIL_MSGTYPE_IN_IS637STATUS");
      break;
  }
  DWORD cQueued = 0;
  m_pcRilh->BroadcastBlobNotification(ReceivedMessageCode(pMsg), pMsg, sizeof(RILMESSAGE), &cQueued);
  return cQueued != 0;
}

void CRadio::ReceiveMsg(const RILMESSAGE* pMessage) { DeliverReceivedMsg(pMessage); }

BOOL CRadio::DeliverOrHoldSms(const RILMESSAGE* pMsg) {
  if (DeliverReceivedMsg(pMsg)) return TRUE;
  KWLOG_C(u"No client queued the message taken off the module: it waits in the driver for the next client");
  std::memcpy(&m_HeldSms, pMsg, sizeof(m_HeldSms));
  m_fSmsHeld = TRUE;
  return FALSE;
}

BOOL CRadio::OfferHeldSms() {
  if (!m_fSmsHeld) return TRUE;
  if (!DeliverReceivedMsg(&m_HeldSms)) return FALSE;
  m_fSmsHeld = FALSE;
  return TRUE;
}

BOOL CRadio::ClientsTakeMessages() {
  if (m_pcRilh->CountReadyClients() != 0) return TRUE;
  KWLOG_W(u"No client takes notifications yet: the unread messages stay on the module");
  return FALSE;
}

// ---- the readers ----

DWORD MsgReceiveOnNotifyThreadProcGsm(LPVOID pVoid) {
  static_cast<CRadio*>(pVoid)->ReadGsmMessages();
  return 0;
}

DWORD MsgReceiveOnNotifyThreadProc(LPVOID pVoid) {
  static_cast<CRadio*>(pVoid)->ReadCdmaMessages();
  return 0;
}

void CRadio::ReadGsmMessages() {
  CSyncLockGuard guard(&g_csSmsReceive);
  if (!OfferHeldSms() || !ClientsTakeMessages()) return;
  VEK_STRUCT_SmsStatus status = {};
  status.dwSize = sizeof(status);
  auto pfnStatus = BRIDGE(this, VekGetSMSMessageStatus);
  DWORD rc = pfnStatus ? pfnStatus(&status, SMS_MODEM_TIMEOUT_MS) : kStatusUnbound;
  if (rc != 0) {
    KWLOG_C(u"VekGetSMSMessageStatus Failed %d Exiting the Thread", rc);
    return;
  }
  DWORD dwCount = status.dwUnread;
  if (dwCount == 0) {
    KWLOG_T(u"msgcount is zero no New message");
    return;
  }
  auto pfnRetrieve = BRIDGE(this, VekRetrieveSMSMessageOrlo);
  std::unique_ptr<VEK_STRUCT_GsmSmsIn> pRecord(new (std::nothrow) VEK_STRUCT_GsmSmsIn);
  std::unique_ptr<RILMESSAGE> pMsg(new (std::nothrow) RILMESSAGE);
  if (!pRecord || !pMsg) return;
  while (dwCount != 0) {
    if (!ClientsTakeMessages()) return;
    std::memset(pRecord.get(), 0, sizeof(*pRecord));
    pRecord->dwSize = sizeof(*pRecord);
    pRecord->dwMsgIndex = kNothingRetrieved;
    rc = pfnRetrieve ? pfnRetrieve(pRecord.get(), SMS_MODEM_TIMEOUT_MS) : kStatusUnbound;
    if (rc != 0) {
      KWLOG_C(u"VekRetrieveSMSMessageOrlo Failed %d", rc);
      return;
    }
    if (pRecord->dwMsgIndex == kNothingRetrieved) {
      KWLOG_T(u"No unread message was left on the module");
      return;
    }
    dwCount = pRecord->bMoreMessage ? dwCount - 1 : 0;
    BuildGsmDeliverMessage(*pRecord, pMsg.get());
    if (!DeliverOrHoldSms(pMsg.get())) return;
  }
}

void CRadio::ReadCdmaMessages() {
  CSyncLockGuard guard(&g_csSmsReceive);
  if (!OfferHeldSms() || !ClientsTakeMessages()) return;
  VEK_STRUCT_CdmaSmsStatus status = {};
  status.dwSize = sizeof(status);
  auto pfnStatus = BRIDGE(this, VekGetCdmaSMSMessageStatus);
  DWORD rc = pfnStatus ? pfnStatus(&status, SMS_MODEM_TIMEOUT_MS) : kStatusUnbound;
  if (rc != 0) {
    KWLOG_C(u"VekGetCdmaMSMessageStatus Failed %d Exiting the Thread", rc);
    return;
  }
  DWORD dwCount = status.dwCount1 + status.dwUnread + status.dwCount3;
  if (dwCount == 0) {
    KWLOG_T(u"msgcount is zero no New message");
    return;
  }
  auto pfnRetrieve = BRIDGE(this, VekRetrieveCdmaSMSMessage);
  std::unique_ptr<RILMESSAGE> pMsg(new (std::nothrow) RILMESSAGE);
  if (!pMsg) return;
  while (dwCount != 0) {
    if (!ClientsTakeMessages()) return;
    VEK_STRUCT_CdmaSmsIn record;
    std::memset(&record, 0, sizeof(record));
    record.dwSize = sizeof(record);
    record.dwMsgsLeft = kNothingRetrieved;
    rc = pfnRetrieve ? pfnRetrieve(&record, SMS_MODEM_TIMEOUT_MS) : kStatusUnbound;
    if (rc != 0) {
      KWLOG_C(u"VekRetrieveCdmaSMSMessage Failed %d", rc);
      std::free(record.pSMSBody);
      return;
    }
    if (record.dwMsgsLeft == kNothingRetrieved) {
      KWLOG_T(u"No unread message was left on the module");
      return;
    }
    KWLOG_T(u"Received SMS message with MsgId %d, msgCount = %d, eParamMask = 0x%x", record.nSMSId,
            record.dwMsgsLeft, record.params.eParamMask);
    dwCount = record.dwMsgsLeft;
    // A message-waiting indication reaches the driver as notification 2020;
    // its record carries no message.
    const BOOL fMessage = record.params.dwSize != 0 && BuildCdmaMessage(record, pMsg.get());
    std::free(record.pSMSBody);
    if (fMessage && !DeliverOrHoldSms(pMsg.get())) return;
  }
}

// ---- the reader thread ----

void CRadio::RequestSmsRead() {
  CScopedLock lock(&m_csSmsReader);
  if (m_fSmsReaderStopped) return;
  m_fSmsReadAgain = TRUE;
  if (m_fSmsReaderRunning) return;
  // The thread before has ended its work (it cleared the running flag under
  // this lock as its last step).
  if (m_hSmsReader) JoinDriverThread(&m_hSmsReader, u"SMS reader");
  m_hSmsReader = CreateDriverThread(SmsReaderThreadProc, this, NULL);
  if (!m_hSmsReader) {
    KWLOG_C(u"ASSERTION FAILURE: ===>hSMSStatusTh != NULL");
    return;
  }
  m_fSmsReaderRunning = TRUE;
}

void CRadio::RunSmsReader() {
  for (;;) {
    {
      CScopedLock lock(&m_csSmsReader);
      if (!m_fSmsReadAgain || m_fSmsReaderStopped) {
        m_fSmsReaderRunning = FALSE;
        return;
      }
      m_fSmsReadAgain = FALSE;
    }
    switch (GetWirelessTech()) {
      case RADIOTECH_CDMA: MsgReceiveOnNotifyThreadProc(this); break;
      case RADIOTECH_GSM: MsgReceiveOnNotifyThreadProcGsm(this); break;
      default: break;
    }
  }
}

void CRadio::StopSmsReader() {
  HANDLE hReader;
  {
    CScopedLock lock(&m_csSmsReader);
    m_fSmsReaderStopped = TRUE;
    hReader = m_hSmsReader;
    m_hSmsReader = NULL;
  }
  if (hReader) JoinDriverThread(&hReader, u"SMS reader");
}

void CRadio::OnClientQueueReady() {
  if (!m_pcRilh->IsModemInitialized()) return;
  const DWORD dwTech = GetWirelessTech();
  if (dwTech == RADIOTECH_CDMA || dwTech == RADIOTECH_GSM) RequestSmsRead();
}

// ---- waiting voice messages ----

void CRadio::HandleVoiceMessage(const VekNotifyVariant* pRecord) {
  const DWORD dwCount = ReadLE32(reinterpret_cast<const BYTE*>(pRecord) + kVoiceCountOffset);
  if (dwCount == SMS_VMAIL_COUNT_UNKNOWN) {
    KWLOG_T(u"setting voicemail number by registry");
    SetRegistryDWORD(HKEY_CURRENT_USER, SMS_VMAIL_LINE1_KEY, SMS_VMAIL_COUNT_VALUE, SMS_VMAIL_COUNT_UNKNOWN);
    SetRegistryDWORD(HKEY_CURRENT_USER, SMS_VMAIL_TOTAL_KEY, SMS_VMAIL_COUNT_VALUE, SMS_VMAIL_COUNT_UNKNOWN);
    return;
  }
  RILMESSAGE msg;
  BuildVoiceMailMessage(dwCount, &msg);
  ReceiveMsg(&msg);
}
