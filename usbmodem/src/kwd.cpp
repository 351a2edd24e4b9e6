// The "KWD1" packet device: one open at a time, the function-pointer exchange
// with the platform's packet stack, and the two packet pools with the send
// side's XOFF/XON flow control.
#include "kwd.h"

#include <cstring>
#include <new>

#include "plainlink.h"
#include "transport.h"
#include "usbmodem.h"

namespace {

// The one device record. KWD_Init stores it once the record is complete and KWD_Deinit clears it.
// The two functions handed to the stack receive only a packet, so this pointer is how they find
// the device.
std::atomic<KWD_MDD*> g_pKwd{nullptr};

// Narrows a pointer to the 32 bits that the %x of the log lines prints; on a 64-bit build the
// upper half is dropped, so the result is for logs only.
DWORD Low32(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// ---- the list

void RilList::PushTail(RilListEntry* e) {
  // The list is a ring closed by m_head. The new entry is linked to the old tail before
  // m_head.pPrev is overwritten, because that field is the only way to reach the old tail. The
  // list has no lock of its own; the pools hold theirs around each call.
  e->pNext = &m_head;
  e->pPrev = m_head.pPrev;
  m_head.pPrev->pNext = e;
  m_head.pPrev = e;
}

// Takes the oldest entry, so the pools hand out and send in arrival order. Null when the list is
// empty; the entry's own links are cleared so that it keeps no pointer into the list.
RilListEntry* RilList::PopHead() {
  if (Empty()) return nullptr;
  RilListEntry* e = m_head.pNext;
  m_head.pNext = e->pNext;
  e->pNext->pPrev = &m_head;
  e->pNext = e->pPrev = nullptr;
  return e;
}

// ---- receive packets

RilPacketPool::RilPacketPool() {
  // The stack's buffer begins behind the Ethernet header area of the entry's frame, so a whole
  // frame can lie in the entry while the stack sees only its payload.
  for (RilPacketEntry& e : m_entries) {
    memset(&e, 0, sizeof(e));
    e.packet.dwSize = RilNdisPacketSize(1);
    e.packet.cBufferCount = 1;
    e.packet.NDISBuffer[0].pbyBytes = e.frame + kEthHeaderSize;
    e.packet.NDISBuffer[0].cByteCount = kEthMaxPayload;
    m_free.PushTail(&e.links);
  }
}

// Lends the entry that has been free longest, or returns null when all are out. It comes back
// through Release, normally when the stack calls RilNdisReceivePacketDone.
RilPacketEntry* RilPacketPool::Allocate() {
  RilPacketEntry* e = nullptr;
  {
    std::lock_guard guard(m_lock);
    RilListEntry* links = m_free.PopHead();
    if (links != nullptr) {
      // This cast needs links to be the first member of RilPacketEntry; the same holds for
      // RilOutContext below.
      e = reinterpret_cast<RilPacketEntry*>(links);
      // The pointer difference is the entry's index. The mark lets Release tell a lent entry from
      // one that is already back in the free list.
      m_out[e - m_entries] = true;
      ++m_dwInUse;
    }
  }
  if (e == nullptr) {
    NKDbgPrintfW(u"RilPacketPool::Allocate NULL\r\n");
    return nullptr;
  }
  // Done outside the lock, since the entry now belongs to this caller alone. The byte count is set
  // again because the last use may have changed it.
  e->packet.dwContextId = m_dwContextId;
  e->packet.NDISBuffer[0].cByteCount = kEthMaxPayload;
  return e;
}

// Finds the entry for a pointer that comes from the stack, by arithmetic alone and without reading
// through it. With entries of S bytes, an offset of 2*S gives entry 2, while 2*S + 4 leaves a
// remainder and gives null. The test against first keeps the unsigned subtraction from wrapping.
RilPacketEntry* RilPacketPool::EntryOf(RILNDISPACKET* pPacket) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(pPacket);
  const uintptr_t first = reinterpret_cast<uintptr_t>(&m_entries[0].packet);
  if (pPacket == nullptr || at < first) return nullptr;
  const uintptr_t offset = at - first;
  if (offset % sizeof(RilPacketEntry) != 0 || offset / sizeof(RilPacketEntry) >= kRilPoolEntries) return nullptr;
  return &m_entries[offset / sizeof(RilPacketEntry)];
}

BOOL RilPacketPool::Release(RILNDISPACKET* pPacket) {
  RilPacketEntry* e = EntryOf(pPacket);
  if (e == nullptr) return FALSE;
  // The mark is tested and cleared under one lock, so of two returns of the same packet only one
  // puts the entry in the free list; a double entry would corrupt the links.
  std::lock_guard guard(m_lock);
  bool& out = m_out[e - m_entries];
  if (!out) return FALSE;  // given back twice
  out = false;
  m_free.PushTail(&e->links);
  --m_dwInUse;
  return TRUE;
}

// ---- send contexts

RilOutContextPool::RilOutContextPool() {
  for (RilOutContext& c : m_contexts) {
    c.links = {};
    c.pPacket = nullptr;
    c.pfnComplete = nullptr;
    c.pCompleteContext = nullptr;
    c.dwFrameLength = 0;
    m_free.PushTail(&c.links);
  }
  // Manual reset and initially clear: it stays signalled while contexts are pending, and
  // TakePending clears it with the last one.
  m_hSendEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

RilOutContextPool::~RilOutContextPool() {
  if (m_hSendEvent != nullptr) CloseHandle(m_hSendEvent);
}

// Lends a send context, or null when none is free. The allocation that lifts the count above
// kXoffAbove also tells the stack to stop sending, yet still gets its context.
RilOutContext* RilOutContextPool::Allocate() {
  RilOutContext* c = nullptr;
  BOOL bEnteredXoff = FALSE;
  {
    std::lock_guard guard(m_freeLock);
    RilListEntry* links = m_free.PopHead();
    if (links == nullptr) {
      NKDbgPrintfW(u"RilOutContextPool::Allocate NULL\r\n");
      return nullptr;
    }
    c = reinterpret_cast<RilOutContext*>(links);
    const DWORD dwInUse = ++m_InUseCount;
    // m_bXoff limits the notice to one per crossing: further allocations above the limit stay
    // silent until Release has left the XOFF state.
    if (!m_bXoff && dwInUse > kXoffAbove) {
      m_bXoff = TRUE;
      bEnteredXoff = TRUE;
      NKDbgPrintfW(u"RilOutContextPool m_InUseCount %d\r\n", dwInUse);
    }
  }
  c->pPacket = nullptr;
  c->pfnComplete = nullptr;
  c->pCompleteContext = nullptr;
  c->dwFrameLength = 0;
  // Sent after the free lock is dropped, so a status callback that comes back into the pool does
  // not meet a lock its own thread holds.
  if (bEnteredXoff) SendStatus(RILNDIS_XOFF);
  return c;
}

// Takes back a context that is in no list, since its links are reused for the free list. A pending
// one must first come out through TakePending.
void RilOutContextPool::Release(RilOutContext* c) {
  if (c == nullptr) return;
  c->pPacket = nullptr;
  c->pfnComplete = nullptr;
  c->pCompleteContext = nullptr;
  BOOL bLeftXoff = FALSE;
  {
    std::lock_guard guard(m_freeLock);
    m_free.PushTail(&c->links);
    const DWORD dwInUse = --m_InUseCount;
    // XON has its own limit and is sent only after an XOFF. A count that falls but has not yet
    // gone below kXonBelow changes nothing, which keeps the state from flipping with every packet.
    if (m_bXoff && dwInUse < kXonBelow) {
      m_bXoff = FALSE;
      bLeftXoff = TRUE;
      NKDbgPrintfW(u"RilOutContextPool m_InUseCount %d\r\n", dwInUse);
    }
  }
  if (bLeftXoff) SendStatus(RILNDIS_XON);
}

// Function and context change together under the lock, so SendStatus never pairs a new function
// with an old context.
void RilOutContextPool::SetStatusCallback(PFN_RILNDIS_STATUS_CB pfn, PVOID pContext) {
  std::lock_guard guard(m_statusLock);
  m_pfnStatus = pfn;
  m_pStatusContext = pContext;
}

// Copies the pair under the lock and calls without it, so the callback may itself lead to
// SetStatusCallback.
void RilOutContextPool::SendStatus(DWORD dwState) {
  PFN_RILNDIS_STATUS_CB pfn = nullptr;
  PVOID pContext = nullptr;
  {
    std::lock_guard guard(m_statusLock);
    pfn = m_pfnStatus;
    pContext = m_pStatusContext;
  }
  if (pfn == nullptr) return;  // no callback: nobody to tell
  NKDbgPrintfW(dwState == RILNDIS_XOFF ? u"RilOutContextPool sending XOFF\r\n" : u"RilOutContextPool sending XON\r\n");
  RILNDISSTATUS status{m_dwStatusContextId, sizeof(RILNDISSTATUS), RILNDIS_STATUS_FLOWCONTROL, dwState};
  pfn(pContext, &status);
}

// The enable flag is tested under the lock that EnableSend takes, so once EnableSend(FALSE) has
// returned no context can join the queue. On FALSE the context still belongs to the caller, who
// must release it.
BOOL RilOutContextPool::AppendPending(RilOutContext* c) {
  std::lock_guard guard(m_pendingLock);
  if (!m_bSendEnabled) return FALSE;
  m_pending.PushTail(&c->links);
  SetEvent(m_hSendEvent);
  return TRUE;
}

RilOutContext* RilOutContextPool::TakePending() {
  std::lock_guard guard(m_pendingLock);
  RilListEntry* links = m_pending.PopHead();
  // Reset under the same lock as the SetEvent in AppendPending; otherwise a context queued between
  // the test and the reset would lie there with the event clear.
  if (m_pending.Empty()) ResetEvent(m_hSendEvent);
  return reinterpret_cast<RilOutContext*>(links);
}

// Disabling only closes the entrance: contexts already queued stay until they are taken, for
// instance by ReleasePendingOut.
void RilOutContextPool::EnableSend(BOOL bEnable) {
  std::lock_guard guard(m_pendingLock);
  m_bSendEnabled = bEnable;
}

// ---- the stack's callbacks

RILNDISCALLBACKS KwdCallbacks(KWD_MDD* pMdd) {
  if (pMdd == nullptr) return RILNDISCALLBACKS{};
  // All four values are copied under one lock, so a caller gets a matching set and can call
  // through it with the lock released.
  std::lock_guard guard(pMdd->cbLock);
  return RILNDISCALLBACKS{pMdd->pfnNdisTransmitCompleteCB, pMdd->pfnNdisReceivingPacketCB, pMdd->pfnNdisStatusCB,
                          pMdd->pRilCallbackContext};
}

void SetKwdCallbacks(KWD_MDD* pMdd, const RILNDISCALLBACKS& cb) {
  {
    std::lock_guard guard(pMdd->cbLock);
    pMdd->pfnNdisTransmitCompleteCB = cb.pfnNdisTransmitCompleteCB;
    pMdd->pfnNdisReceivingPacketCB = cb.pfnNdisReceivingPacketCB;
    pMdd->pfnNdisStatusCB = cb.pfnNdisStatusCB;
    pMdd->pRilCallbackContext = cb.pRilCallbackContext;
  }
  // The send pool keeps its own copy of the status callback for flow control, so both must be
  // updated together. Callbacks should therefore be changed through this function, not in the
  // record directly.
  pMdd->pRilOutContextPool->SetStatusCallback(cb.pfnNdisStatusCB, cb.pRilCallbackContext);
}

// ---- reporting packets back

void CompleteRilPacket(KWD_MDD* pMdd, RILNDISPACKET* pPacket) {
  if (pMdd == nullptr || pPacket == nullptr) return;
  // Uses the callbacks in force now, for packets that were never queued; CompleteRilOut uses those
  // noted when the packet was sent.
  const RILNDISCALLBACKS cb = KwdCallbacks(pMdd);
  if (cb.pfnNdisTransmitCompleteCB != nullptr) cb.pfnNdisTransmitCompleteCB(cb.pRilCallbackContext, pPacket);
}

void CompleteRilOut(RilOutContextPool* pool, RilOutContext* c) {
  if (pool == nullptr || c == nullptr) return;
  // Copied out first, because Release clears these fields and another sender may take the context
  // at once. Releasing before the callback also means that a send made from inside the callback
  // can find this context free.
  RILNDISPACKET* pPacket = c->pPacket;
  const PFN_RILNDIS_TRANSMIT_COMPLETE_CB pfn = c->pfnComplete;
  PVOID pContext = c->pCompleteContext;
  pool->Release(c);
  if (pPacket != nullptr && pfn != nullptr) pfn(pContext, pPacket);
}

DWORD ReleasePendingOut(KWD_MDD* pMdd) {
  DWORD dwCount = 0;
  if (pMdd == nullptr || pMdd->pRilOutContextPool == nullptr) return 0;
  // Takes one context at a time, so the pending lock is not held while the stack's callback runs.
  // Sending should be disabled first, or new packets can keep the loop going.
  while (RilOutContext* c = pMdd->pRilOutContextPool->TakePending()) {
    CompleteRilOut(pMdd->pRilOutContextPool, c);
    ++dwCount;
  }
  return dwCount;
}

KWD_MDD* GetKwdDevice() { return g_pKwd; }

// ---- the functions handed to the stack

void RilNdisSendPacket(RILNDISPACKET* pPacket) {
  // With a device and a packet present, the packet is either queued or reported back through the
  // completion callback, so the stack gets its buffer again on each failure path. Without a device
  // it returns with no report.
  KWD_MDD* pMdd = g_pKwd;
  if (pMdd == nullptr || pPacket == nullptr) return;
  RilOutContextPool* pool = pMdd->pRilOutContextPool;
  if (IsDeviceRemoved() || !pool->SendEnabled()) {
    // No channel to carry it: dropped, and reported back at once.
    NKDbgPrintfW(u"RilNdisSendPacket trying to send data after modem removed. data dropped.\r\n");
    CompleteRilPacket(pMdd, pPacket);
    return;
  }
  KickIdleTimer();
  RilOutContext* c = pool->Allocate();
  if (c == nullptr) {
    NKDbgPrintfW(u"usbmodem RilNdisSendPacket: allocate out context failed\r\n");
    CompleteRilPacket(pMdd, pPacket);
    return;
  }
  c->pPacket = pPacket;
  // The callback pair is noted in the context now, so the packet completes to the stack that sent
  // it even if the callbacks change while it is queued.
  const RILNDISCALLBACKS cb = KwdCallbacks(pMdd);
  c->pfnComplete = cb.pfnNdisTransmitCompleteCB;
  c->pCompleteContext = cb.pRilCallbackContext;
  // The stack hands over bare IP data; the Ethernet header in front of it is made here, from the
  // module's and the host's fixed addresses.
  memcpy(c->frame + ETH_DEST, kModuleMac, 6);
  memcpy(c->frame + ETH_SOURCE, kHostMac, 6);
  WriteBE16(c->frame + ETH_TYPE, kEtherTypeIp);
  DWORD dwLength = kEthHeaderSize;
  BOOL bFits = TRUE;
  // Joins the packet's pieces behind the header. After the 14 header bytes 1500 are left, so one
  // piece of 1500 fits and one more byte does not. dwLength never passes kEthMaxFrame, so the
  // subtraction cannot wrap. An empty piece may have a null pointer.
  for (DWORD i = 0; i < pPacket->cBufferCount && bFits; ++i) {
    const RILNDISBUFFER& b = pPacket->NDISBuffer[i];
    // Checked before the copy: the frame area holds 1514 bytes.
    if (b.cByteCount > kEthMaxFrame - dwLength || (b.pbyBytes == nullptr && b.cByteCount != 0)) {
      bFits = FALSE;
      break;
    }
    if (b.cByteCount != 0) memcpy(c->frame + dwLength, b.pbyBytes, b.cByteCount);
    dwLength += b.cByteCount;
  }
  if (!bFits) {
    pool->Release(c);
    NKDbgPrintfW(u"usbmodem RilNdisSendPacket: packet too large\r\n");
    CompleteRilPacket(pMdd, pPacket);
    return;
  }
  c->dwFrameLength = dwLength;
  // The test at the top was only an early way out; this one, made under the pending lock, decides.
  if (!pool->AppendPending(c)) {
    // The channel went down meanwhile.
    pool->Release(c);
    NKDbgPrintfW(u"RilNdisSendPacket trying to send data after modem removed. data dropped.\r\n");
    CompleteRilPacket(pMdd, pPacket);
  }
}

void RilNdisReceivePacketDone(RILNDISPACKET* pPacket) {
  KWD_MDD* pMdd = g_pKwd;
  if (pMdd == nullptr || pPacket == nullptr) return;
  // A pointer that is not a pool entry, or one given back already, changes nothing and is only
  // logged.
  if (!pMdd->pRilPacketPool->Release(pPacket))
    NKDbgPrintfW(u"usbmodem RilNdisReceivePacketDone: packet 0x%x is not one of the device's\r\n", Low32(pPacket));
}

// ---- stream entry points

extern "C" DWORD_PTR KWD_Init(LPCWSTR, LPCVOID) {
  // The device lives from load to unload, beside the attaches: its records
  // are not counted with the module's.
  auto* pMdd = new (std::nothrow) KWD_MDD{};
  if (pMdd == nullptr) {
    NKDbgPrintfW(u"Error allocating memory for pMdd, KWD_Init failed\r\n");
    return 0;
  }
  // Each failure below frees what was made before it and returns 0, which tells the caller that
  // the load failed.
  pMdd->pRilOutContextPool = new (std::nothrow) RilOutContextPool();
  if (pMdd->pRilOutContextPool == nullptr) {
    NKDbgPrintfW(u"Error allocating memory for RilOutContextPool, KWD_Init failed.\r\n");
    delete pMdd;
    return 0;
  }
  pMdd->pRilPacketPool = new (std::nothrow) RilPacketPool();
  if (pMdd->pRilPacketPool == nullptr) {
    NKDbgPrintfW(u"Error allocating memory for RilPacketPool, KWD_Init failed.\r\n");
    delete pMdd->pRilOutContextPool;
    delete pMdd;
    return 0;
  }
  // Created only after the last step that can fail, so the error paths above have no critical
  // section to delete.
  InitializeCriticalSection(&pMdd->csLock);
  pMdd->pRilOutContextPool->SetStatusCallback(nullptr, nullptr);
  pMdd->pPlainlink = &gModem.PlainlinkChannel;
  LinkPlainlinkDevice(pMdd);
  // Published last, so whoever finds the pointer finds both pools, the lock and the channel link
  // in place.
  g_pKwd = pMdd;
  return reinterpret_cast<DWORD_PTR>(pMdd);
}

extern "C" BOOL KWD_Deinit(DWORD_PTR hDeviceContext) {
  auto* pMdd = reinterpret_cast<KWD_MDD*>(hDeviceContext);
  if (pMdd == nullptr || pMdd != g_pKwd) return FALSE;
  // The packet path's threads use the record: they end first.
  StopPlainlinkDataThreads();
  {
    Hold lock(&pMdd->csLock);
    // A handle still open at unload is freed here; a later KWD_Close with it finds no device and
    // fails without touching it.
    if (pMdd->pOpen != nullptr) {
      DeleteCriticalSection(&pMdd->pOpen->csLock);
      delete pMdd->pOpen;
      pMdd->pOpen = nullptr;
    }
    // Sending is closed before the queue is drained, so nothing can be queued behind the drain.
    // The drain needs the pool and must come before the deletes.
    pMdd->pRilOutContextPool->EnableSend(FALSE);
    ReleasePendingOut(pMdd);  // nothing the stack handed over is kept
    g_pKwd = nullptr;
    LinkPlainlinkDevice(nullptr);
    delete pMdd->pRilOutContextPool;
    delete pMdd->pRilPacketPool;
    pMdd->pRilOutContextPool = nullptr;
    pMdd->pRilPacketPool = nullptr;
    pMdd->pPlainlink = nullptr;
  }
  // The inner block has ended, so the Hold has left the section; deleting it or the record any
  // earlier would make that destructor use a dead lock.
  DeleteCriticalSection(&pMdd->csLock);
  delete pMdd;
  return TRUE;
}

// Returns 0 on failure. It needs the instance event set and the module present; the access and
// share arguments are ignored.
extern "C" DWORD_PTR KWD_Open(DWORD_PTR hDeviceContext, DWORD, DWORD) {
  auto* pMdd = reinterpret_cast<KWD_MDD*>(hDeviceContext);
  if (pMdd == nullptr || pMdd != g_pKwd || !IsEventSet(hInstanceEvent)) return 0;
  if (IsDeviceRemoved()) {
    NKDbgPrintfW(u"KWD_Open: Failed to open port as device is removed.\r\n");
    return 0;
  }
  Hold lock(&pMdd->csLock);
  // Test and assignment happen under csLock, so two opens at the same time cannot both succeed.
  if (pMdd->pOpen != nullptr) return 0;  // one open at a time
  auto* pOpen = new (std::nothrow) KWD_OPEN_INFO{};
  if (pOpen == nullptr) {
    NKDbgPrintfW(u"Error allocating memory for KWD_OPEN_INFO, KWD_Open failed\r\n");
    return 0;
  }
  pOpen->pMdd = pMdd;
  InitializeCriticalSection(&pOpen->csLock);
  pMdd->pOpen = pOpen;
  return reinterpret_cast<DWORD_PTR>(pOpen);
}

extern "C" BOOL KWD_Close(DWORD_PTR hOpenContext) {
  KWD_MDD* pMdd = g_pKwd;
  auto* pOpen = reinterpret_cast<KWD_OPEN_INFO*>(hOpenContext);
  if (pMdd != nullptr && pOpen != nullptr) {
    Hold lock(&pMdd->csLock);  // an I/O control holds it for its whole work
    // The handle is compared, not read, so closing it twice ends in the error below instead of
    // touching freed memory.
    if (pMdd->pOpen == pOpen) {
      pMdd->pOpen = nullptr;
      DeleteCriticalSection(&pOpen->csLock);
      delete pOpen;
      // The stack's values came with this handle and go with it: no packet
      // goes up to a context that is closed.
      SetKwdCallbacks(pMdd, RILNDISCALLBACKS{});
      // Packets and status notices made from here on no longer carry the closed stack's context
      // id.
      pMdd->pRilPacketPool->SetContextId(kNoContextId);
      pMdd->pRilOutContextPool->SetStatusContextId(kNoContextId);
      return TRUE;
    }
  }
  NKDbgPrintfW(u"KWD_Close: Invalid open handle.\r\n");
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

// Packets travel through the exchanged function pointers, not the stream, so read, write and seek
// report failure with -1.
extern "C" DWORD KWD_Read(DWORD_PTR, LPVOID, DWORD) { return static_cast<DWORD>(-1); }
extern "C" DWORD KWD_Write(DWORD_PTR, LPCVOID, DWORD) { return static_cast<DWORD>(-1); }
extern "C" DWORD KWD_Seek(DWORD_PTR, LONG, DWORD) { return static_cast<DWORD>(-1); }

namespace {

BOOL SetCallbacks(KWD_MDD* pMdd, const BYTE* pIn, DWORD dwInSize) {
  if (pIn == nullptr || dwInSize < sizeof(RILNDISCALLBACKS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RILNDISCALLBACKS cb;
  // Copied rather than cast, since a byte buffer from the caller need not be aligned for pointers.
  memcpy(&cb, pIn, sizeof(cb));
  SetKwdCallbacks(pMdd, cb);
  NKDbgPrintfW(u"KWD_IOControl pfnNdisTransmitCompleteCB: 0x%x.\r\n", Low32(reinterpret_cast<void*>(cb.pfnNdisTransmitCompleteCB)));
  NKDbgPrintfW(u"KWD_IOControl pfnNdisReceivingPacketCB: 0x%x.\r\n", Low32(reinterpret_cast<void*>(cb.pfnNdisReceivingPacketCB)));
  NKDbgPrintfW(u"KWD_IOControl pfnNdisStatusCB: 0x%x.\r\n", Low32(reinterpret_cast<void*>(cb.pfnNdisStatusCB)));
  NKDbgPrintfW(u"KWD_IOControl pRilCallbackContext: 0x%x.\r\n", Low32(cb.pRilCallbackContext));
  if (cb.pfnNdisTransmitCompleteCB == nullptr || cb.pfnNdisReceivingPacketCB == nullptr ||
      cb.pfnNdisStatusCB == nullptr || cb.pRilCallbackContext == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

// Input is the stack's context id, output the two driver functions. The sizes are checked before
// anything is written, so a refused call leaves both pools' ids as they were.
BOOL GetFunctions(KWD_MDD* pMdd, const BYTE* pIn, DWORD dwInSize, BYTE* pOut, DWORD dwOutSize, PDWORD pdwReturned) {
  if (pIn == nullptr || dwInSize < sizeof(DWORD) || pOut == nullptr || dwOutSize < sizeof(RILNDISFUNCTIONS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD dwContextId = 0;
  memcpy(&dwContextId, pIn, sizeof(dwContextId));
  const RILNDISFUNCTIONS fn{RilNdisSendPacket, RilNdisReceivePacketDone};
  memcpy(pOut, &fn, sizeof(fn));
  if (pdwReturned != nullptr) *pdwReturned = sizeof(fn);
  // Both pools stamp the id on what they send up. With id 7, each packet lent by
  // RilPacketPool::Allocate has dwContextId 7 and each XOFF or XON notice begins with 7.
  pMdd->pRilPacketPool->SetContextId(dwContextId);
  pMdd->pRilOutContextPool->SetStatusContextId(dwContextId);
  NKDbgPrintfW(u"KWD_IOControl pfnNdisSendPacket: 0x%x.\r\n", Low32(reinterpret_cast<void*>(fn.pfnNdisSendPacket)));
  NKDbgPrintfW(u"KWD_IOControl pfnNdisReceivePacketDone: 0x%x.\r\n",
               Low32(reinterpret_cast<void*>(fn.pfnNdisReceivePacketDone)));
  NKDbgPrintfW(u"KWD_IOControl context id: %d.\r\n", dwContextId);
  return TRUE;
}

}  // namespace

extern "C" BOOL KWD_IOControl(DWORD_PTR hOpenContext, DWORD dwCode, PBYTE pIn, DWORD dwInSize, PBYTE pOut,
                              DWORD dwOutSize, PDWORD pdwReturned) {
  if (IsEventSet(gModem.hDeviceCloseEvent)) {
    NKDbgPrintfW(u"KWD_IOControl: Trying to IOCTL when device is removed. Return FALSE.\r\n");
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  KWD_MDD* pMdd = g_pKwd;
  auto* pOpen = reinterpret_cast<KWD_OPEN_INFO*>(hOpenContext);
  if (pMdd == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Held until the return, so KWD_Close cannot free the open record while a request uses it.
  Hold lock(&pMdd->csLock);
  // The handle is compared before it is used: a closed one is never touched.
  if (pOpen == nullptr || pMdd->pOpen != pOpen || pMdd->pPlainlink == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ++pOpen->lBusy;
  BOOL bResult = TRUE;
  switch (dwCode) {
    case IOCTL_RILNDIS_SET_CB_FN_PTR:
      bResult = SetCallbacks(pMdd, pIn, dwInSize);
      break;
    case IOCTL_RILNDIS_GET_FN_PTR:
      bResult = GetFunctions(pMdd, pIn, dwInSize, pOut, dwOutSize, pdwReturned);
      break;
    // Such a code still returns TRUE, with the output buffer and the returned count left as they
    // were.
    default:
      break;  // every other code does nothing
  }
  --pOpen->lBusy;
  return bResult;
}
