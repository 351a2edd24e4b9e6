// The driver's own QMI clients: one transaction object each for the control
// service (CTL), DMS and WDS. An object owns a fixed set of transaction
// buffers; a request takes a free one, builds its message in it, queues the
// whole frame in the QMI send ring and waits for the buffer's event (or, for
// an asynchronous WDS request, leaves a callback in it). The QMI thread hands
// every response SDU to the object, which completes the first pending buffer
// with the same transaction id.
//
// Locks of an object: the pending list's before the free list's; the
// transaction id's is taken alone. The channel's services lock (csServices) is
// held while a DMS or WDS object is reached from the QMI thread and while its
// pointer is taken away, so it comes before the object's locks.
#pragma once

#include <atomic>

#include "qmi.h"
#include "qmimsg.h"

// One transaction buffer: links, completion event, the asynchronous callback
// (WDS), then the frame area (QMUX header, SDU header, message). A response
// SDU is copied over the request from the SDU flags byte on.
struct QMI_TRANSACTION {
  QMI_TRANSACTION* Next;
  HANDLE hDoneEvent;  // auto reset
  QMI_ASYNC_CALLBACK pfnCallback;
  void* pContext;
  WORD wTransactionId;
  DWORD cbResponse;    // SDU bytes of the response
  BOOL bRefused;       // a response arrived that did not fit the frame area
  BYTE* pFrame;        // the frame area
};

class CQmiTransactionObject {
 public:
  virtual ~CQmiTransactionObject();
  CQmiTransactionObject(const CQmiTransactionObject&) = delete;
  CQmiTransactionObject& operator=(const CQmiTransactionObject&) = delete;

  // Makes the buffers and the locks; FALSE when memory or an event failed.
  BOOL Initialize();

  // A free buffer, or null when every one is in flight (or the object shuts
  // down). The message goes to Message(); its room is MessageRoom().
  QMI_TRANSACTION* GetFree();
  void PutFree(QMI_TRANSACTION* pTransaction);
  BYTE* Message(QMI_TRANSACTION* pTransaction) const { return pTransaction->pFrame + m_cbHeaders; }
  DWORD MessageRoom() const { return m_cbFrameArea - m_cbHeaders; }

  // Sends the message (id, length, TLVs: cbMessage bytes) and waits up to
  // dwTimeoutMs for the response. TRUE: the response SDU is in the buffer
  // (Response()), which the caller returns with PutFree. FALSE: the buffer is
  // already back on the free list.
  BOOL ProcessSync(QMI_TRANSACTION* pTransaction, DWORD cbMessage, DWORD dwTimeoutMs);
  // Sends the message; the callback gets the response SDU on the QMI thread
  // and the buffer goes back by itself. FALSE (buffer returned) when the
  // frame could not be queued.
  BOOL ProcessAsync(QMI_TRANSACTION* pTransaction, DWORD cbMessage, QMI_ASYNC_CALLBACK pfnCallback, void* pContext);

  // The response SDU of a completed synchronous transaction.
  const BYTE* Response(const QMI_TRANSACTION* pTransaction) const { return pTransaction->pFrame + kQmuxHeaderSize; }

  // A response SDU from the module (QMI thread): completes the first pending
  // buffer with its transaction id; anything else is dropped.
  void OnResponse(const BYTE* pSdu, DWORD cbSdu);
  // Every pending transaction completed as failed; no new one starts. Returns
  // once every caller gave its buffer back.
  void Shutdown();

  BYTE ClientId() const { return m_bClientId; }
  BOOL IsCtl() const { return m_bCtl; }
  BOOL ShuttingDown() const { return m_bShuttingDown; }
  // Buffers in flight (for tests and the shutdown).
  DWORD InFlight();

 protected:
  CQmiTransactionObject(QMI_CHANNEL* pChannel, BYTE bService, BYTE bClientId, DWORD dwBuffers, DWORD cbFrameArea);

 private:
  WORD NextTransactionId();
  // Takes the buffer off the pending list; FALSE when it was not on it.
  BOOL UnlinkPending(QMI_TRANSACTION* pTransaction);
  BOOL Queue(QMI_TRANSACTION* pTransaction, DWORD cbMessage);
  void LogSyncFailure(DWORD dwWait, DWORD dwTimeoutMs);

  QMI_CHANNEL* m_pChannel;
  const BYTE m_bService;
  const BYTE m_bClientId;
  const BOOL m_bCtl;            // 8-bit transaction ids, CTL log lines
  const DWORD m_dwBuffers;
  const DWORD m_cbFrameArea;
  const DWORD m_cbHeaders;      // QMUX header + SDU header
  QMI_TRANSACTION* m_pTransactions = nullptr;
  BYTE* m_pAreas = nullptr;
  QMI_TRANSACTION* m_pPending = nullptr;  // oldest first
  QMI_TRANSACTION* m_pFree = nullptr;
  DWORD m_dwFree = 0;
  HANDLE m_hAllFree = nullptr;  // manual: set while every buffer is free
  WORD m_wLastTransactionId = 0;
  std::atomic<BOOL> m_bShuttingDown{FALSE};
  CRITICAL_SECTION m_csPending;
  CRITICAL_SECTION m_csFree;
  CRITICAL_SECTION m_csTransactionId;
  BOOL m_bLocks = FALSE;
};

// Control service: 10 buffers, 512-byte frame areas, 8-bit transaction ids.
class CQmiCtlObject : public CQmiTransactionObject {
 public:
  explicit CQmiCtlObject(QMI_CHANNEL* pChannel) : CQmiTransactionObject(pChannel, QMI_SVC_CTL, 0, 10, 512) {}
};

// DMS: 2 buffers of 2056 bytes, 16-bit transaction ids.
class CQmiDmsObject : public CQmiTransactionObject {
 public:
  CQmiDmsObject(QMI_CHANNEL* pChannel, BYTE bClientId)
      : CQmiTransactionObject(pChannel, QMI_SVC_DMS, bClientId, 2, 2056) {}
};

// WDS: 5 buffers of 2056 bytes, and the handlers of its two indications.
class CQmiWdsObject : public CQmiTransactionObject {
 public:
  CQmiWdsObject(QMI_CHANNEL* pChannel, BYTE bClientId)
      : CQmiTransactionObject(pChannel, QMI_SVC_WDS, bClientId, 5, 2056) {}
  // An indication SDU (QMI thread, services lock held): event report 0x0001
  // and packet service status 0x0022 go to their handlers, others are dropped.
  void OnIndication(const BYTE* pSdu, DWORD cbSdu);

  QMI_INDICATION_HANDLER pfnEventReport = nullptr;
  void* pEventReportContext = nullptr;
  QMI_INDICATION_HANDLER pfnPacketStatus = nullptr;
  void* pPacketStatusContext = nullptr;
};

inline constexpr DWORD kCtlTransactions = 10;
inline constexpr DWORD kDmsTransactions = 2;
inline constexpr DWORD kWdsTransactions = 5;
inline constexpr DWORD kCtlFrameArea = 512;
inline constexpr DWORD kSvcFrameArea = 2056;
// Room of the send ring kept for the driver's own transactions: every buffer
// of the three objects in flight at once. Clients' frames never fill it, so
// one client's writes cannot stop another's open (its client id request) or
// the network adapter's requests.
inline constexpr DWORD kQmiDriverRingReserve =
    kCtlTransactions * kCtlFrameArea + (kDmsTransactions + kWdsTransactions) * kSvcFrameArea;
static_assert(kQmiDriverRingReserve < kQmiSendRingSize / 2, "clients keep most of the ring");
