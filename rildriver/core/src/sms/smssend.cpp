// Sending a message: the modem record built from the RILMESSAGE, stored in the
// bridge's message slot and sent; the command then waits, parked, for the send
// status that belongs to it. Each send handed to the modem is kept in a short
// ledger until its status comes: a CDMA status names its message id, a GSM
// status comes in the order of the sends.
#include <cstring>
#include <memory>

#include <commonkit.h>

#include "byteorder.h"
#include "radio.h"
#include "response.h"
#include "rildefs.h"
#include "rilhandle.h"
#include "sms/sms.h"
#include "util.h"

std::atomic<DWORD> g_nMsgID{0};

namespace {

#define BRIDGE(name) BridgeFn<decltype(&name)>(GetModemApi().mpFn##name)

// A bridge function that is not bound counts as a failed call.
const VEK_RCODE kStatusUnbound = VEK_RCODE_NOT_APPLICABLE;

}  // namespace

// ---- the executor ----

HRESULT CRadio::SendMsg(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SendMsg");
  if (!pData || cbData < sizeof(RILMESSAGE)) {
    KWLOG_C(u"::SendMsg! pRilMsg NULL");
    pRsp->MakeError(E_POINTER);
    return E_POINTER;
  }
  std::unique_ptr<RILMESSAGE> pMsg(new (std::nothrow) RILMESSAGE);
  if (!pMsg) {
    pRsp->MakeError(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  std::memcpy(pMsg.get(), pData, sizeof(RILMESSAGE));
  const DWORD dwTech = GetWirelessTech();
  const HRESULT hr = dwTech == RADIOTECH_GSM ? SendGsmMsg(*pMsg) : SendCdmaMsg(*pMsg);
  if (FAILED(hr)) {
    pRsp->MakeError(hr);
    return hr;
  }
  BYTE rgbId[4];
  WriteLE32(rgbId, g_nMsgID.load());
  if (!pRsp->SetBlob(rgbId, sizeof(rgbId))) {
    // Answered at once: the status that comes for it answers nothing.
    MarkSmsSendAnswered(GetExecutingCmdID());
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  // The result stays unset: the command waits for its send status.
  return S_OK;
}

HRESULT CRadio::SendGsmMsg(const RILMESSAGE& msg) {
  WCHAR szOperator[100];
  {
    CScopedLock lock(&m_csNetworkState);
    std::memcpy(szOperator, m_szRoamingText, sizeof(szOperator));
  }
  szOperator[99] = 0;
  VEK_STRUCT_GsmSmsOut record;
  HRESULT hr = BuildGsmSubmitRecord(&msg, szOperator, &record);
  if (FAILED(hr)) return hr;
  auto pfnStore = BRIDGE(VekStoreSMSMessageOrlo);
  const DWORD dwStored = pfnStore ? pfnStore(&record, SMS_MODEM_TIMEOUT_MS) : kStatusUnbound;
  if (dwStored != 0) {
    KWLOG_C(u"mpFnVekStoreSMSMessageOrlo returned ERROR = %d", dwStored);
    return E_FAIL;
  }
  Sleep(SMS_STORE_SEND_PAUSE_MS);
  const DWORD dwSent = HandOverSmsSend(RADIOTECH_GSM, 0, BRIDGE(VekSendSMS));
  if (dwSent != 0) {
    KWLOG_C(u"mpFnVekSendSMS returned ERROR = %d", dwSent);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CRadio::SendCdmaMsg(const RILMESSAGE& msg) {
  const auto& submit = msg.msgIS637OutSubmit;
  g_nMsgID = submit.dwMsgID;
  RILSUBSCRIBERINFO own;
  GetSubscriberNumber(&own);
  own.raAddress.wszAddress[MAXLENGTH_ADDRESS - 1] = 0;
  VEK_STRUCT_CdmaSmsOut record;
  BYTE rgbBody[SMS_CDMA_BODY_MAX];
  HRESULT hr = BuildCdmaSubmitRecord(&msg, own.raAddress.wszAddress, ::GetCarrierIndex(), &record, rgbBody);
  if (FAILED(hr)) return hr;
  const VEK_STRUCT_CdmaSmsParams& p = record.params;
  KWLOG_T(u"Sending SMS message with g_nMsgID %d, SMS MsgId %d to addr = %s, eParamMask = 0x%x, user ACK = %d, "
          u"DAK = %d, encoding type = %d, sizeSMSBody= %d",
          g_nMsgID.load(), record.nSMSId, p.wszAddress, p.eParamMask, p.bUserAckRequest, p.bDeliveryAckRequest,
          p.eEncoding, record.sizeSMSBody);
  auto pfnStore = BRIDGE(VekStoreCdmaSMSMessage);
  const DWORD dwStored = pfnStore ? pfnStore(&record, SMS_MODEM_TIMEOUT_MS) : kStatusUnbound;
  if (dwStored != 0) {
    KWLOG_C(u"mpFnVekStoreCdmaSMSMessage returned ERROR = %d", dwStored);
    return E_FAIL;
  }
  Sleep(SMS_STORE_SEND_PAUSE_MS);
  const DWORD dwSent = HandOverSmsSend(RADIOTECH_CDMA, record.nSMSId, BRIDGE(VekSendCdmaSMS));
  if (dwSent != 0) {
    KWLOG_C(u"mpFnVekSendCdmaSMS returned ERROR = %d", dwSent);
    return E_FAIL;
  }
  return S_OK;
}

// ---- the ledger of sends ----

DWORD CRadio::HandOverSmsSend(DWORD dwTech, WORD wMsgId, PFN_SMSSEND pfnSend) {
  // The send enters the ledger before the modem has it: its status may come
  // as soon as the modem does.
  const DWORD dwCmdID = GetExecutingCmdID();
  {
    CScopedLock lock(&m_csSms);
    const DWORD dwNow = GetTickCount();
    // A send whose status never came is dropped after twice its time-out.
    DWORD cKept = 0;
    for (DWORD i = 0; i < m_cSmsSends; ++i) {
      if (dwNow - m_rgSmsSends[i].dwTick <= 2 * SMS_SEND_TIMEOUT_MS) m_rgSmsSends[cKept++] = m_rgSmsSends[i];
    }
    m_cSmsSends = cKept;
    if (m_cSmsSends == RADIO_SMS_SENDS_MAX) {
      KWLOG_W(u"The oldest send (cmdID = %d) leaves the ledger without its status", m_rgSmsSends[0].dwCmdID);
      std::memmove(&m_rgSmsSends[0], &m_rgSmsSends[1], (m_cSmsSends - 1) * sizeof(m_rgSmsSends[0]));
      --m_cSmsSends;
    }
    m_rgSmsSends[m_cSmsSends++] = RADIOSMSSEND{dwCmdID, dwTech, wMsgId, dwNow, FALSE, FALSE, 0, 0};
  }
  const DWORD dwSent = pfnSend ? pfnSend(SMS_MODEM_TIMEOUT_MS) : kStatusUnbound;
  // A failed send is answered at once: the status that comes for it answers nothing.
  if (dwSent != 0) MarkSmsSendAnswered(dwCmdID);
  return dwSent;
}

void CRadio::MarkSmsSendAnswered(DWORD dwCmdID) {
  CScopedLock lock(&m_csSms);
  for (DWORD i = 0; i < m_cSmsSends; ++i) {
    if (m_rgSmsSends[i].dwCmdID == dwCmdID) m_rgSmsSends[i].fAnswered = TRUE;
  }
}

BOOL CRadio::TakeSmsSend(DWORD dwTech, WORD wMsgId, RADIOSMSSEND* pSend) {
  CScopedLock lock(&m_csSms);
  for (DWORD i = 0; i < m_cSmsSends; ++i) {
    const RADIOSMSSEND& send = m_rgSmsSends[i];
    if (send.dwTech != dwTech || send.fOutcome) continue;
    if (dwTech == RADIOTECH_CDMA && send.wMsgId != wMsgId) continue;
    *pSend = send;
    std::memmove(&m_rgSmsSends[i], &m_rgSmsSends[i + 1], (m_cSmsSends - i - 1) * sizeof(m_rgSmsSends[0]));
    --m_cSmsSends;
    return TRUE;
  }
  return FALSE;
}

void CRadio::AnswerSmsSend(const RADIOSMSSEND& send, DWORD dwErrorClass, DWORD dwMsgId) {
  if (send.fAnswered) {
    KWLOG_T(u"The send of cmdID = %d was answered when it failed; its status answers nothing", send.dwCmdID);
    return;
  }
  const DWORD dwResult = dwErrorClass ? RIL_RESULT_ERROR : RIL_RESULT_OK;
  const DWORD dwWord = dwErrorClass ? dwErrorClass : dwMsgId;
  BYTE rgb[4];
  WriteLE32(rgb, dwWord);
  if (m_pcRilh->CompleteParkedCommand(send.dwCmdID, dwResult, rgb, sizeof(rgb))) {
    KWLOG_T(u"The send of cmdID = %d is answered %d with 0x%x", send.dwCmdID, dwResult, dwWord);
    return;
  }
  // Not parked: the command thread has not parked it yet (its status came
  // first), or it has been answered with its time-out.
  if (GetTickCount() - send.dwTick > SMS_SEND_TIMEOUT_MS) {
    KWLOG_W(u"The send of cmdID = %d is no longer waiting for its status", send.dwCmdID);
    return;
  }
  CScopedLock lock(&m_csSms);
  if (m_cSmsSends == RADIO_SMS_SENDS_MAX) return;
  RADIOSMSSEND early = send;
  early.fOutcome = TRUE;
  early.dwResult = dwResult;
  early.dwWord = dwWord;
  m_rgSmsSends[m_cSmsSends++] = early;
}

void CRadio::CompleteEarlySmsSends() {
  RADIOSMSSEND rgEarly[RADIO_SMS_SENDS_MAX];
  DWORD cEarly = 0;
  {
    CScopedLock lock(&m_csSms);
    for (DWORD i = 0; i < m_cSmsSends; ++i) {
      if (m_rgSmsSends[i].fOutcome) rgEarly[cEarly++] = m_rgSmsSends[i];
    }
  }
  for (DWORD i = 0; i < cEarly; ++i) {
    const RADIOSMSSEND& send = rgEarly[i];
    BYTE rgb[4];
    WriteLE32(rgb, send.dwWord);
    const BOOL fDone = m_pcRilh->CompleteParkedCommand(send.dwCmdID, send.dwResult, rgb, sizeof(rgb));
    if (!fDone && GetTickCount() - send.dwTick <= SMS_SEND_TIMEOUT_MS) continue;
    CScopedLock lock(&m_csSms);
    for (DWORD j = 0; j < m_cSmsSends; ++j) {
      if (m_rgSmsSends[j].dwCmdID != send.dwCmdID || !m_rgSmsSends[j].fOutcome) continue;
      std::memmove(&m_rgSmsSends[j], &m_rgSmsSends[j + 1], (m_cSmsSends - j - 1) * sizeof(m_rgSmsSends[0]));
      --m_cSmsSends;
      break;
    }
  }
}

void CRadio::HandleSmsSendStatus(const VekNotifyVariant* pRecord) {
  const BYTE* pb = reinterpret_cast<const BYTE*>(pRecord);
  const DWORD dwTech = GetWirelessTech();
  // The status record: {size, message id (GSM 0), error class or result, cause code}.
  const DWORD dwMsgId = ReadLE32(pb + 8);
  const DWORD dwErrorClass = ReadLE32(pb + 12);
  DWORD cbBlob;
  if (dwTech == RADIOTECH_CDMA) {
    KWLOG_T(u"CDMA: RIL_NOTIFY_SMS_SEND_STATUS is received.....errorclass = %d", dwErrorClass);
    cbBlob = 16;
  } else if (dwTech == RADIOTECH_GSM) {
    KWLOG_T(u"GSM: RIL_NOTIFY_SMS_SEND_STATUS is received.....eResultCode = %d", dwErrorClass);
    cbBlob = 44;
  } else {
    KWLOG_W(u"RIL_NOTIFY_SMS_SEND_STATUS on technology %d: not passed on", dwTech);
    return;
  }
  RADIOSMSSEND send;
  if (TakeSmsSend(dwTech, static_cast<WORD>(dwMsgId), &send)) {
    AnswerSmsSend(send, dwErrorClass, dwMsgId);
  } else {
    KWLOG_W(u"A send status (message id %d) that no send of this driver waits for", dwMsgId);
  }
  m_pcRilh->BroadcastBlobNotification(RIL_NOTIFY_SMS_SEND_STATUS, pb + 4, cbBlob);
  if (dwTech == RADIOTECH_CDMA) {
    if (dwMsgId == (g_nMsgID.load() & 0xFFFFu)) {
      KWLOG_T(u"The status is of the last message sent (MsgId %d)", dwMsgId);
    } else {
      KWLOG_T(u"The status is of an earlier message (MsgId %d, last %d)", dwMsgId, g_nMsgID.load());
    }
    if (dwErrorClass != 0) {
      KWLOG_C(u"MsgSendThreadProc SMS_SendStatus for MsgId %d with error class =%d [no error = 0, reserved, temp, "
              u"permanent] and cause code = 0x%x",
              dwMsgId, dwErrorClass, ReadLE32(pb + 16));
    }
  }
}
