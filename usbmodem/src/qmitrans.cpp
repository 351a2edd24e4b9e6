// The transaction objects of the driver's own QMI clients: buffers, the
// pending and free lists, transaction ids, synchronous and asynchronous
// transactions, responses and shutdown.
#include <cstring>
#include <new>

#include "qmitrans.h"
#include "usbmodem.h"

CQmiTransactionObject::CQmiTransactionObject(QMI_CHANNEL* pChannel, BYTE bService, BYTE bClientId, DWORD dwBuffers,
                                             DWORD cbFrameArea)
    : m_pChannel(pChannel),
      m_bService(bService),
      m_bClientId(bClientId),
      m_bCtl(bService == QMI_SVC_CTL),
      m_dwBuffers(dwBuffers),
      m_cbFrameArea(cbFrameArea),
      m_cbHeaders(kQmuxHeaderSize + (bService == QMI_SVC_CTL ? 2 : 3)) {}

CQmiTransactionObject::~CQmiTransactionObject() {
  if (m_pTransactions != nullptr) {
    for (DWORD i = 0; i < m_dwBuffers; ++i)
      if (m_pTransactions[i].hDoneEvent != nullptr) CloseHandle(m_pTransactions[i].hDoneEvent);
    LocalFree(m_pTransactions);
  }
  LocalFree(m_pAreas);
  if (m_hAllFree != nullptr) CloseHandle(m_hAllFree);
  if (m_bLocks) {
    DeleteCriticalSection(&m_csPending);
    DeleteCriticalSection(&m_csFree);
    DeleteCriticalSection(&m_csTransactionId);
  }
}

BOOL CQmiTransactionObject::Initialize() {
  InitializeCriticalSection(&m_csPending);
  InitializeCriticalSection(&m_csFree);
  InitializeCriticalSection(&m_csTransactionId);
  m_bLocks = TRUE;
  m_hAllFree = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (m_hAllFree == nullptr) return FALSE;
  m_pTransactions = static_cast<QMI_TRANSACTION*>(LocalAlloc(LPTR, m_dwBuffers * sizeof(QMI_TRANSACTION)));
  m_pAreas = static_cast<BYTE*>(LocalAlloc(LPTR, m_dwBuffers * m_cbFrameArea));
  if (m_pTransactions == nullptr || m_pAreas == nullptr) return FALSE;
  for (DWORD i = 0; i < m_dwBuffers; ++i) {
    QMI_TRANSACTION& t = m_pTransactions[i];
    t.hDoneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (t.hDoneEvent == nullptr) return FALSE;
    t.pFrame = m_pAreas + i * m_cbFrameArea;
    t.Next = m_pFree;
    m_pFree = &t;
  }
  m_dwFree = m_dwBuffers;
  return TRUE;
}

QMI_TRANSACTION* CQmiTransactionObject::GetFree() {
  if (m_bShuttingDown) return nullptr;
  Hold lock(&m_csFree);
  QMI_TRANSACTION* t = m_pFree;
  if (t == nullptr) return nullptr;
  m_pFree = t->Next;
  --m_dwFree;
  ResetEvent(m_hAllFree);
  t->Next = nullptr;
  t->pfnCallback = nullptr;
  t->pContext = nullptr;
  t->cbResponse = 0;
  t->bRefused = FALSE;
  return t;
}

void CQmiTransactionObject::PutFree(QMI_TRANSACTION* pTransaction) {
  if (pTransaction == nullptr) return;
  Hold lock(&m_csFree);
  pTransaction->Next = m_pFree;
  m_pFree = pTransaction;
  if (++m_dwFree == m_dwBuffers) SetEvent(m_hAllFree);
}

DWORD CQmiTransactionObject::InFlight() {
  Hold lock(&m_csFree);
  return m_dwBuffers - m_dwFree;
}

WORD CQmiTransactionObject::NextTransactionId() {
  Hold lock(&m_csTransactionId);
  const WORD wLast = m_bCtl ? 0xFF : 0xFFFF;
  m_wLastTransactionId = m_wLastTransactionId >= wLast ? 1 : static_cast<WORD>(m_wLastTransactionId + 1);
  return m_wLastTransactionId;
}

BOOL CQmiTransactionObject::UnlinkPending(QMI_TRANSACTION* pTransaction) {
  for (QMI_TRANSACTION** pp = &m_pPending; *pp != nullptr; pp = &(*pp)->Next) {
    if (*pp == pTransaction) {
      *pp = pTransaction->Next;
      pTransaction->Next = nullptr;
      return TRUE;
    }
  }
  return FALSE;
}

// Fills the headers, puts the buffer on the pending list and the frame into
// the send ring. FALSE (buffer off the pending list again) when the object
// shuts down or the ring has no room.
BOOL CQmiTransactionObject::Queue(QMI_TRANSACTION* t, DWORD cbMessage) {
  const DWORD cbSdu = m_cbHeaders - kQmuxHeaderSize + cbMessage;
  // A frame the QMI thread's I/O buffer cannot carry is never queued.
  if (cbMessage > MessageRoom() || kQmuxHeaderSize + cbSdu > kQmiIoBufferSize ||
      QmuxWriteHeader(t->pFrame, kQmuxHeaderSize, kQmuxFlagsFromHost, m_bService, m_bClientId, cbSdu) == 0)
    return FALSE;
  t->wTransactionId = NextTransactionId();
  BYTE* sdu = t->pFrame + kQmuxHeaderSize;
  sdu[0] = 0x00;  // request
  if (m_bCtl) {
    sdu[1] = static_cast<BYTE>(t->wTransactionId);
  } else {
    QmiWriteLE16(sdu + 1, t->wTransactionId);
  }
  ResetEvent(t->hDoneEvent);
  Hold lock(&m_csPending);
  if (m_bShuttingDown) return FALSE;
  t->Next = nullptr;
  QMI_TRANSACTION** pp = &m_pPending;
  while (*pp != nullptr) pp = &(*pp)->Next;
  *pp = t;
  if (!m_pChannel->SendRing.Write(t->pFrame, kQmuxHeaderSize + cbSdu)) {
    UnlinkPending(t);
    return FALSE;
  }
  return TRUE;
}

void CQmiTransactionObject::LogSyncFailure(DWORD dwWait, DWORD dwTimeoutMs) {
  if (!m_bCtl) return;
  if (dwWait == WAIT_OBJECT_0) {
    NKDbgPrintfW(u"KW Orlo: Get synchronous transaction response, but modem is shutting down. tc=%d\r\n", GetTickCount());
  } else if (dwWait == WAIT_OBJECT_0 + 1) {
    NKDbgPrintfW(u"KW Orlo: Wait for synchronous transaction response aborted due to device removal. tc=%d\r\n",
                 GetTickCount());
  } else if (dwWait == WAIT_TIMEOUT) {
    NKDbgPrintfW(u"KW Orlo: Wait for synchronous transaction response timeout at %d-sec setting. tc=%d\r\n", dwTimeoutMs,
                 GetTickCount());
  } else {
    NKDbgPrintfW(u"KW Orlo: Wait for synchronous transaction response failed. tc=%d\r\n", GetTickCount());
  }
}

BOOL CQmiTransactionObject::ProcessSync(QMI_TRANSACTION* t, DWORD cbMessage, DWORD dwTimeoutMs) {
  if (t == nullptr) return FALSE;
  if (!Queue(t, cbMessage)) {
    if (m_bCtl)
      NKDbgPrintfW(u"KW Orlo: Failed to send out data when process synchronous transaction. tc=%d\r\n", GetTickCount());
    PutFree(t);
    return FALSE;
  }
  // The driver's WDS client waits for its buffer alone.
  const HANDLE waits[2] = {t->hDoneEvent, gModem.hDeviceCloseEvent};
  const DWORD dwCount = m_bService == QMI_SVC_WDS || gModem.hDeviceCloseEvent == nullptr ? 1 : 2;
  const DWORD dwWait = WaitForMultipleObjects(dwCount, waits, FALSE, dwTimeoutMs);
  if (dwWait == WAIT_OBJECT_0 && !m_bShuttingDown && !t->bRefused) return TRUE;
  LogSyncFailure(dwWait, dwTimeoutMs);
  {
    // Off the pending list (a response that comes now matches nothing); one
    // that is being answered is finished with the buffer once this lock is ours.
    Hold lock(&m_csPending);
    UnlinkPending(t);
  }
  PutFree(t);
  return FALSE;
}

BOOL CQmiTransactionObject::ProcessAsync(QMI_TRANSACTION* t, DWORD cbMessage, QMI_ASYNC_CALLBACK pfnCallback,
                                         void* pContext) {
  if (t == nullptr) return FALSE;
  t->pfnCallback = pfnCallback;
  t->pContext = pContext;
  if (!Queue(t, cbMessage)) {
    PutFree(t);
    return FALSE;
  }
  return TRUE;
}

void CQmiTransactionObject::OnResponse(const BYTE* pSdu, DWORD cbSdu) {
  const DWORD cbMinimum = m_bCtl ? 3 : 4;
  const BYTE bResponse = m_bCtl ? kQmiCtlFlagResponse : kQmiSvcFlagResponse;
  if (pSdu == nullptr || cbSdu < cbMinimum || pSdu[0] != bResponse) return;
  const WORD wId = m_bCtl ? pSdu[1] : QmiReadLE16(pSdu + 1);
  QMI_TRANSACTION* t = nullptr;
  {
    Hold lock(&m_csPending);
    for (QMI_TRANSACTION* p = m_pPending; p != nullptr; p = p->Next) {
      if (p->wTransactionId == wId) {
        t = p;
        break;
      }
    }
    if (t == nullptr) return;  // withdrawn, or never asked
    UnlinkPending(t);
    if (t->pfnCallback == nullptr) {
      // The waiter reads the response once its event is set; one longer than
      // the frame area is refused and its waiter failed.
      if (cbSdu > m_cbFrameArea - kQmuxHeaderSize) {
        NKDbgPrintfW(u"KW Orlo: Response of %d bytes for transaction %d refused, room for %d.\r\n", cbSdu, wId,
                     m_cbFrameArea - kQmuxHeaderSize);
        t->bRefused = TRUE;
      } else {
        std::memcpy(t->pFrame + kQmuxHeaderSize, pSdu, cbSdu);
        t->cbResponse = cbSdu;
      }
      SetEvent(t->hDoneEvent);
      return;
    }
  }
  // Asynchronous: the callback gets the SDU where it lies, then the buffer goes back.
  t->pfnCallback(t->pContext, pSdu, cbSdu);
  PutFree(t);
}

void CQmiTransactionObject::Shutdown() {
  {
    Hold lock(&m_csPending);
    m_bShuttingDown = TRUE;
    while (m_pPending != nullptr) {
      QMI_TRANSACTION* t = m_pPending;
      m_pPending = t->Next;
      t->Next = nullptr;
      if (t->pfnCallback != nullptr) {
        PutFree(t);  // nobody waits for it
      } else {
        SetEvent(t->hDoneEvent);
      }
    }
  }
  // The woken callers, and one that was building its request, give their
  // buffers back before the object may go.
  WaitForSingleObject(m_hAllFree, INFINITE);
  // The last PutFree has left the free list's lock too.
  Hold lock(&m_csFree);
}

void CQmiWdsObject::OnIndication(const BYTE* pSdu, DWORD cbSdu) {
  constexpr WORD kEventReport = 0x0001;
  constexpr WORD kPacketServiceStatus = 0x0022;
  if (pSdu == nullptr || cbSdu < 4 || pSdu[0] != kQmiSvcFlagIndication) return;
  // Handlers get the message from its id on: SDU length - 3 bytes.
  const BYTE* pMessage = pSdu + 3;
  const DWORD cbMessage = cbSdu - 3;
  if (cbMessage < 2) return;
  const WORD wMessageId = QmiReadLE16(pMessage);
  if (wMessageId == kEventReport && pfnEventReport != nullptr) {
    pfnEventReport(pEventReportContext, pMessage, cbMessage);
  } else if (wMessageId == kPacketServiceStatus && pfnPacketStatus != nullptr) {
    pfnPacketStatus(pPacketStatusContext, pMessage, cbMessage);
  }
}
