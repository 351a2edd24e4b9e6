// The "KWD1" packet device: its records, its two packet pools with their
// flow control, and what the Plainlink data path calls of it.
//
// Locks (leaves among the driver's locks, usbmodem.h): the device record's
// lock before a handle's lock; a pool's free-list lock and the pending-send
// list's lock are leaves and never held while a callback of the stack runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

#include "ethframe.h"
#include "rilndis.h"
#include "windows.h"

struct PLAINLINK_CHANNEL;

inline constexpr DWORD kRilPoolEntries = 92;
inline constexpr DWORD kXoffAbove = 80;  // XOFF when more contexts than this are in use
inline constexpr DWORD kXonBelow = 40;   // XON when fewer than this are in use
inline constexpr DWORD kNoContextId = 0xFFFFFFFF;
// A packet record's size with its buffers (sizeof(RILNDISPACKET) for one).
inline constexpr DWORD RilNdisPacketSize(DWORD cBuffers) {
  return static_cast<DWORD>(offsetof(RILNDISPACKET, NDISBuffer) + cBuffers * sizeof(RILNDISBUFFER));
}

// A doubly linked list entry (the pools' free and pending lists).
struct RilListEntry {
  RilListEntry* pNext;
  RilListEntry* pPrev;
};
class RilList {
 public:
  RilList() { m_head.pNext = m_head.pPrev = &m_head; }
  RilList(const RilList&) = delete;
  RilList& operator=(const RilList&) = delete;
  bool Empty() const { return m_head.pNext == &m_head; }
  void PushTail(RilListEntry* e);
  RilListEntry* PopHead();  // NULL when empty

 private:
  RilListEntry m_head;
};

// ---- receive packets

struct RilPacketEntry {
  RilListEntry links;
  RILNDISPACKET packet;  // one buffer: the entry's buffer, 1500 bytes
  // The Ethernet header's room, then the buffer: a received frame lands whole.
  BYTE frame[kEthHeaderSize + kEthMaxPayload];
};

class RilPacketPool {
 public:
  RilPacketPool();
  virtual ~RilPacketPool() = default;
  RilPacketPool(const RilPacketPool&) = delete;
  RilPacketPool& operator=(const RilPacketPool&) = delete;

  // The head of the free list, stamped with the current context id, its byte
  // count 1500; NULL when every packet is out.
  RilPacketEntry* Allocate();
  // Back to the tail of the free list. FALSE (nothing changes) for a packet
  // that is not one of this pool's or not out.
  BOOL Release(RILNDISPACKET* pPacket);
  void SetContextId(DWORD dwContextId) { m_dwContextId = dwContextId; }
  DWORD ContextId() const { return m_dwContextId; }
  DWORD InUseCount() const { return m_dwInUse; }
  // The entry of one of this pool's packets, NULL for any other.
  RilPacketEntry* EntryOf(RILNDISPACKET* pPacket);

 private:
  RilPacketEntry m_entries[kRilPoolEntries];
  bool m_out[kRilPoolEntries] = {};
  RilList m_free;
  std::mutex m_lock;  // the free list, the out marks, the count
  std::atomic<DWORD> m_dwContextId{kNoContextId};
  std::atomic<DWORD> m_dwInUse{0};
};

// ---- send contexts

struct RilOutContext {
  RilListEntry links;
  RILNDISPACKET* pPacket;  // the stack's packet, NULL for none
  // Where the packet is reported back: the transmit-complete callback and its
  // context when it was accepted, whatever the device is given meanwhile.
  PFN_RILNDIS_TRANSMIT_COMPLETE_CB pfnComplete;
  PVOID pCompleteContext;
  DWORD dwFrameLength;
  BYTE frame[kEthMaxFrame];
};

class RilOutContextPool {
 public:
  RilOutContextPool();
  virtual ~RilOutContextPool();
  RilOutContextPool(const RilOutContextPool&) = delete;
  RilOutContextPool& operator=(const RilOutContextPool&) = delete;

  // Takes a context (NULL when none is free); entering the XOFF state tells
  // the status callback, after the lock.
  RilOutContext* Allocate();
  // Gives it back; leaving the XOFF state tells the status callback.
  void Release(RilOutContext* pContext);
  // Appends to the pending-send list and sets the send event; FALSE (nothing
  // appended) while sending is not enabled.
  BOOL AppendPending(RilOutContext* pContext);
  // The head of the pending-send list (the send event reset when it empties).
  RilOutContext* TakePending();
  // Sending enabled: packets are queued for the bulk-out thread; disabled,
  // they are refused (and the caller reports them).
  void EnableSend(BOOL bEnable);
  BOOL SendEnabled() const { return m_bSendEnabled; }
  HANDLE SendEvent() const { return m_hSendEvent; }

  void SetStatusCallback(PFN_RILNDIS_STATUS_CB pfn, PVOID pContext);
  void SetStatusContextId(DWORD dwContextId) { m_dwStatusContextId = dwContextId; }
  DWORD InUseCount() const { return m_InUseCount; }
  BOOL InXoff() const { return m_bXoff; }

 private:
  void SendStatus(DWORD dwState);

  RilOutContext m_contexts[kRilPoolEntries];
  RilList m_free;
  std::mutex m_freeLock;  // the free list, the count, the XOFF state
  std::atomic<DWORD> m_InUseCount{0};
  std::atomic<BOOL> m_bXoff{FALSE};
  std::mutex m_statusLock;  // the status callback and its context
  PFN_RILNDIS_STATUS_CB m_pfnStatus = nullptr;
  PVOID m_pStatusContext = nullptr;
  std::atomic<DWORD> m_dwStatusContextId{kNoContextId};
  RilList m_pending;
  std::mutex m_pendingLock;  // the pending list, the send-enabled flag, the send event
  HANDLE m_hSendEvent = nullptr;
  std::atomic<BOOL> m_bSendEnabled{FALSE};
};

// ---- the device

struct KWD_OPEN_INFO;

struct KWD_MDD {
  CRITICAL_SECTION csLock;  // the open handle
  KWD_OPEN_INFO* pOpen;
  // The stack's four values are one record: written together under this lock
  // (a leaf) and read together (KwdCallbacks), never one half old.
  std::mutex cbLock;
  std::atomic<PFN_RILNDIS_TRANSMIT_COMPLETE_CB> pfnNdisTransmitCompleteCB;
  std::atomic<PFN_RILNDIS_RECEIVE_PACKET_CB> pfnNdisReceivingPacketCB;
  std::atomic<PFN_RILNDIS_STATUS_CB> pfnNdisStatusCB;
  std::atomic<PVOID> pRilCallbackContext;
  DWORD dwReserved;
  RilPacketPool* pRilPacketPool;
  RilOutContextPool* pRilOutContextPool;
  PLAINLINK_CHANNEL* pPlainlink;
};

struct KWD_OPEN_INFO {
  KWD_MDD* pMdd;
  CRITICAL_SECTION csLock;
  std::atomic<LONG> lBusy;  // I/O controls in progress
};

// The device record "KWD1" made at load (NULL before KWD_Init and after
// KWD_Deinit).
KWD_MDD* GetKwdDevice();

// The functions handed out by IOCTL_RILNDIS_GET_FN_PTR.
void RilNdisSendPacket(RILNDISPACKET* pPacket);
void RilNdisReceivePacketDone(RILNDISPACKET* pPacket);

// The stack's four values as they stand, read together.
RILNDISCALLBACKS KwdCallbacks(KWD_MDD* pMdd);
// Stores the stack's four values together (zeros forget them), and the status
// callback in the send pool.
void SetKwdCallbacks(KWD_MDD* pMdd, const RILNDISCALLBACKS& cb);
// Reports a packet of the stack back through the transmit-complete callback
// (when there is a packet and a callback).
void CompleteRilPacket(KWD_MDD* pMdd, RILNDISPACKET* pPacket);
// Releases an out-context and reports its packet back to the callback it was
// accepted with.
void CompleteRilOut(RilOutContextPool* pool, RilOutContext* pContext);
// Every out-context still pending is taken off, its packet reported back and
// the context released; the number taken off.
DWORD ReleasePendingOut(KWD_MDD* pMdd);

extern "C" {
DWORD_PTR KWD_Init(LPCWSTR pszActiveKey, LPCVOID pvBusContext);
BOOL KWD_Deinit(DWORD_PTR hDeviceContext);
DWORD_PTR KWD_Open(DWORD_PTR hDeviceContext, DWORD dwAccess, DWORD dwShareMode);
BOOL KWD_Close(DWORD_PTR hOpenContext);
DWORD KWD_Read(DWORD_PTR hOpenContext, LPVOID pBuffer, DWORD dwCount);
DWORD KWD_Write(DWORD_PTR hOpenContext, LPCVOID pBuffer, DWORD dwCount);
DWORD KWD_Seek(DWORD_PTR hOpenContext, LONG lDistance, DWORD dwMethod);
BOOL KWD_IOControl(DWORD_PTR hOpenContext, DWORD dwCode, PBYTE pIn, DWORD dwInSize, PBYTE pOut, DWORD dwOutSize,
                   PDWORD pdwReturned);
}
