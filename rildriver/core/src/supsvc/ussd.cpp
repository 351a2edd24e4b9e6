// USSD: the send request is answered at once and the string goes out on a
// short-lived thread of its own after a 3000 ms window in which a cancel drops
// it; the network's immediate reply or failure reaches every client as a
// supplementary-service data notification, later messages through the
// modem's USSD notification (call family).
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

// ---- the thread's record ----

SSUSSDData* SSUSSDData::Create(CRadio* pRadio, const WCHAR* pszText, size_t cchText) {
  SSUSSDData* pData = new (std::nothrow) SSUSSDData;
  if (!pData) return NULL;
  pData->pRadio = pRadio;
  pData->pszText = new (std::nothrow) WCHAR[cchText + 1];
  if (!pData->pszText) {
    delete pData;
    return NULL;
  }
  std::memcpy(pData->pszText, pszText, cchText * sizeof(WCHAR));
  pData->pszText[cchText] = 0;
  return pData;
}

void SSUSSDData::Delete(SSUSSDData* pData) { delete pData; }

SSUSSDData::~SSUSSDData() { delete[] pszText; }

DWORD WINAPI SendSupSvcsThreadProc(LPVOID pParam) {
  SSUSSDData* pData = static_cast<SSUSSDData*>(pParam);
  pData->pRadio->SendUSSD(pData->pszText);
  SSUSSDData::Delete(pData);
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
  std::vector<WCHAR> text(cchMax);
  std::memcpy(text.data(), pData, cchMax * sizeof(WCHAR));
  size_t cch = 0;
  while (cch < cchMax && text[cch]) ++cch;
  SSUSSDData* pRecord = SSUSSDData::Create(this, text.data(), cch);
  if (!pRecord) {
    KWLOG_C(u"pSSUSSDData out of Memory");
    return Fail(pRsp, E_OUTOFMEMORY);
  }
  HANDLE hThread = NULL;
  {
    CScopedLock lock(&m_csUssdThreads);
    if (!m_fUssdStopped.load()) {
      hThread = CreateDriverThread(SendSupSvcsThreadProc, pRecord, NULL);
      if (hThread) {
        // Threads that have ended leave the list as a new one joins it.
        for (size_t i = 0; i < m_vecUssdThreads.size();) {
          if (WaitForSingleObject(m_vecUssdThreads[i], 0) == WAIT_OBJECT_0) {
            CloseHandle(m_vecUssdThreads[i]);
            m_vecUssdThreads.erase(m_vecUssdThreads.begin() + (ptrdiff_t)i);
          } else {
            ++i;
          }
        }
        m_vecUssdThreads.push_back(hThread);
      }
    }
  }
  if (!hThread) {
    // Nothing will be sent: the request fails rather than answering OK.
    KWLOG_C(u"CRadio::SendSupServiceData: the USSD thread could not be started");
    SSUSSDData::Delete(pRecord);
    return Fail(pRsp, E_FAIL);
  }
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
  SetEvent(m_hUssdCancelEvent);
  pRsp->MakeOK();
  return S_OK;
}

void CRadio::SendUSSD(const WCHAR* pszText) {
  ResetEvent(m_hUssdCancelEvent);
  if (WaitForSingleObject(m_hUssdCancelEvent, SUPSVC_USSD_CANCEL_WINDOW_MS) == WAIT_OBJECT_0) {
    KWLOG_T(u"CRadio::SendUSSD: cancelled, nothing sent");
    return;
  }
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
    } else {
      KWLOG_C(u"AnswerUSSD send failed !");
    }
    return;
  }
  WORD wCause = 0;
  USSInfo reply;
  std::memset(&reply, 0, sizeof(reply));
  const ULONG rc = m_VekOrloDll.OrigUSSD(&info, &wCause, NULL, &reply, NULL, NULL, NULL);
  if (rc != 0) {
    KWLOG_C(u"OrigUSSD send failed ! erroCode = %d", wCause);
    BYTE rgb[sizeof(RILSUPSERVICEDATA)];
    WriteLE32(rgb, sizeof(RILSUPSERVICEDATA));
    WriteLE32(rgb + 4, kUssdParamsStatus);
    WriteLE32(rgb + 8, UssdFailureStatus(wCause));
    BroadcastBlobNotification(RIL_NOTIFY_SUPSERVICEDATA, rgb, sizeof(rgb));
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

void CRadio::StopUssdThreads() {
  std::vector<HANDLE> threads;
  {
    CScopedLock lock(&m_csUssdThreads);
    m_fUssdStopped.store(TRUE);
    threads.swap(m_vecUssdThreads);
  }
  // A send still in its window is dropped; one already sending finishes.
  if (m_hUssdCancelEvent && !threads.empty()) SetEvent(m_hUssdCancelEvent);
  for (HANDLE& hThread : threads) JoinDriverThread(&hThread, u"USSD send");
}

void CRadio::WaitUssdSends() {
  std::vector<HANDLE> threads;
  {
    CScopedLock lock(&m_csUssdThreads);
    threads.swap(m_vecUssdThreads);
  }
  for (HANDLE& hThread : threads) JoinDriverThread(&hThread, u"USSD send");
}
