// USSD: the send request is answered at once and the string waits out a
// 3000 ms window in which a cancel drops it; one sender thread of the radio
// then sends the strings in the order they came. The network's immediate
// reply or failure reaches every client as a supplementary-service data
// notification, later messages through the modem's USSD notification (call
// family). A cancel, a refused answer and the network's last message end the
// session: the next string starts a new one.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <commonkit.h>

#include "byteorder.h"
#include "drvthread.h"
#include "instance.h"
#include "rildrv.h"
#include "ioctl_table.h"
#include "radio.h"
#include "response.h"
#include "rildefs.h"
#include "supsvc/supsvc.h"
#include "toolbox_sync.h"
#include "util.h"

namespace {

const DWORD kFnSendSupServiceData = 31;
const DWORD kFnCancelSupServiceDataSession = 32;

const BYTE kUssdCodingAscii = 1;
// The input bytes a USSD string can use: 255 wide characters and a terminator.
const DWORD kUssdInputLimit = (SUPSVC_USSD_TEXT_CHARS + 1) * sizeof(WCHAR);
const DWORD kUssdParamsStatus = 0x1;
const DWORD kUssdParamsStatusAndData = 0x3;
// The outside library's failure causes and the statuses they report.
const WORD kUssdCausesUnsupported[] = {125, 126, 127, 132};
const WORD kUssdCauseTerminated = 135;
const DWORD kUssdStatusUnsupportedCause = 7;

HRESULT Fail(CResponse* pRsp, HRESULT hr) {
  pRsp->MakeError(hr);
  return hr;
}

}  // namespace

DWORD UssdFailureStatus(WORD wCause) {
  for (WORD w : kUssdCausesUnsupported) {
    if (w == wCause) return kUssdStatusUnsupportedCause;
  }
  return wCause == kUssdCauseTerminated ? RIL_SUPSVCDATASTATUS_TERMINATED : RIL_SUPSVCDATASTATUS_UNSUPPORTED;
}

DWORD WINAPI UssdSenderThreadProc(LPVOID pParam) {
  static_cast<CRadio*>(pParam)->RunUssdSender();
  return 0;
}

// ======== Handlers ========

HRESULT RILDrv_SendSupServiceData(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  if (!ExtractHandle(dwOpenData)) return E_FAIL;
  if (!pbIn || cbIn == 0) return E_INVALIDARG;
  // The text and two zero bytes, so that the copy always ends in a wide
  // terminator. No more of it is sent than the longest USSD string.
  const DWORD cbText = cbIn < kUssdInputLimit ? cbIn : kUssdInputLimit;
  BYTE* pbCopy = new (std::nothrow) BYTE[cbText + 2];
  if (!pbCopy) return E_OUTOFMEMORY;
  std::memcpy(pbCopy, pbIn, cbText);
  pbCopy[cbText] = 0;
  pbCopy[cbText + 1] = 0;
  const HRESULT hr = QueueRequest(kFnSendSupServiceData, dwOpenData, pbCopy, cbText + 2);
  delete[] pbCopy;
  return hr;
}

HRESULT RILDrv_CancelSupServiceDataSession(DWORD_PTR dwOpenData) {
  return QueueRequest(kFnCancelSupServiceDataSession, dwOpenData);
}

// ======== Executors ========

HRESULT CRadio::SendSupServiceData(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SendSupServiceData");
  if (!pData || cbData < sizeof(WCHAR)) return Fail(pRsp, E_INVALIDARG);
  // The wide text up to its terminator (the handler added one).
  const DWORD cchMax = cbData / sizeof(WCHAR);
  USSDSEND send;
  send.text.assign(cchMax + 1, 0);
  std::memcpy(send.text.data(), pData, cchMax * sizeof(WCHAR));
  size_t cch = 0;
  while (cch < cchMax && send.text[cch]) ++cch;
  send.text.resize(cch + 1);
  {
    CScopedLock lock(&m_csUssd);
    if (m_fUssdStopped.load()) return Fail(pRsp, E_FAIL);
    if (m_queUssd.size() >= SUPSVC_USSD_QUEUE_LIMIT) {
      KWLOG_C(u"CRadio::SendSupServiceData: %d strings wait already", (DWORD)m_queUssd.size());
      return Fail(pRsp, E_FAIL);
    }
    if (!m_hUssdSender) {
      m_hUssdSender = CreateDriverThread(UssdSenderThreadProc, this, NULL);
      if (!m_hUssdSender) {
        // Nothing would be sent: the request fails rather than answering OK.
        KWLOG_C(u"CRadio::SendSupServiceData: the USSD sender could not be started");
        return Fail(pRsp, E_FAIL);
      }
    }
    send.dwQueuedTick = GetTickCount();
    m_queUssd.push_back(std::move(send));
    ResetEvent(m_hUssdIdle);
  }
  SetEvent(m_hUssdWake);
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::CancelSupServiceDataSession(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::CancelSupServiceDataSession");
  const ULONG rc = m_VekOrloDll.CancelUSSD();
  if (rc != 0) {
    KWLOG_C(u"CancelUSSD failed, rc = %d", rc);
    return Fail(pRsp, E_FAIL);
  }
  // The strings still in their window are dropped; the session is over.
  {
    CScopedLock lock(&m_csUssd);
    m_queUssd.clear();
    if (!m_fUssdSending) SetEvent(m_hUssdIdle);
  }
  SetEvent(m_hUssdWake);
  m_fAnsUSSD.store(FALSE);
  pRsp->MakeOK();
  return S_OK;
}

void CRadio::RunUssdSender() {
  for (;;) {
    USSDSEND send;
    BOOL fSend = FALSE;
    DWORD dwWait = INFINITE;
    {
      CScopedLock lock(&m_csUssd);
      if (m_fUssdStopped.load()) return;
      if (!m_queUssd.empty()) {
        const DWORD dwWaited = GetTickCount() - m_queUssd.front().dwQueuedTick;
        if (dwWaited >= SUPSVC_USSD_CANCEL_WINDOW_MS) {
          send = std::move(m_queUssd.front());
          m_queUssd.pop_front();
          m_fUssdSending = TRUE;
          fSend = TRUE;
        } else {
          dwWait = SUPSVC_USSD_CANCEL_WINDOW_MS - dwWaited;
        }
      } else if (!m_fUssdSending) {
        SetEvent(m_hUssdIdle);
      }
    }
    if (!fSend) {
      WaitForSingleObject(m_hUssdWake, dwWait);
      continue;
    }
    SendUSSD(send.text.data());
    CScopedLock lock(&m_csUssd);
    m_fUssdSending = FALSE;
    if (m_queUssd.empty()) SetEvent(m_hUssdIdle);
  }
}

void CRadio::SendUSSD(const WCHAR* pszText) {
  USSInfo info;
  std::memset(&info, 0, sizeof(info));
  info.ussDCS = kUssdCodingAscii;
  size_t cch = 0;
  for (; pszText[cch] && cch < SUPSVC_USSD_TEXT_CHARS; ++cch) info.ussData[cch] = (BYTE)pszText[cch];
  info.ussLen = (BYTE)cch;

  if (m_fUssdStopped.load()) return;
  if (m_fAnsUSSD.load()) {
    // The network asked for more: the text answers it.
    if (m_VekOrloDll.AnswerUSSD(&info) == 0) {
      m_fAnsUSSD.store(FALSE);
      return;
    }
    // A refused answer ends the session; the clients hear it failed.
    KWLOG_C(u"AnswerUSSD send failed !");
    m_fAnsUSSD.store(FALSE);
    BroadcastUssdFailure(RIL_SUPSVCDATASTATUS_UNSUPPORTED);
    return;
  }
  WORD wCause = 0;
  USSInfo reply;
  std::memset(&reply, 0, sizeof(reply));
  const ULONG rc = m_VekOrloDll.OrigUSSD(&info, &wCause, NULL, &reply, NULL, NULL, NULL);
  if (rc != 0) {
    KWLOG_C(u"OrigUSSD send failed ! erroCode = %d", wCause);
    BroadcastUssdFailure(UssdFailureStatus(wCause));
    return;
  }
  const size_t cchReply = std::min<size_t>(reply.ussLen, sizeof(reply.ussData));
  if (cchReply == 0) return;
  const DWORD cbRecord = (DWORD)(sizeof(RILSUPSERVICEDATA) + sizeof(WCHAR) * (cchReply + 1));
  std::vector<BYTE> record(cbRecord, 0);
  WriteLE32(record.data(), cbRecord);
  WriteLE32(record.data() + 4, kUssdParamsStatusAndData);
  WriteLE32(record.data() + 8, RIL_SUPSVCDATASTATUS_NOINFOREQUIRED);
  for (size_t i = 0; i < cchReply; ++i) WriteLE16(record.data() + sizeof(RILSUPSERVICEDATA) + i * 2, reply.ussData[i]);
  BroadcastBlobNotification(RIL_NOTIFY_SUPSERVICEDATA, record.data(), cbRecord);
}

void CRadio::BroadcastUssdFailure(DWORD dwStatus) {
  BYTE rgb[sizeof(RILSUPSERVICEDATA)];
  WriteLE32(rgb, sizeof(RILSUPSERVICEDATA));
  WriteLE32(rgb + 4, kUssdParamsStatus);
  WriteLE32(rgb + 8, dwStatus);
  BroadcastBlobNotification(RIL_NOTIFY_SUPSERVICEDATA, rgb, sizeof(rgb));
}

void CRadio::StopUssdThreads() {
  HANDLE hSender = NULL;
  {
    CScopedLock lock(&m_csUssd);
    m_fUssdStopped.store(TRUE);
    // A string still in its window is dropped; one being sent finishes.
    m_queUssd.clear();
    hSender = m_hUssdSender;
    m_hUssdSender = NULL;
  }
  if (!hSender) return;
  SetEvent(m_hUssdWake);
  JoinDriverThread(&hSender, u"USSD sender");
}

void CRadio::WaitUssdSends() { WaitForSingleObject(m_hUssdIdle, INFINITE); }
