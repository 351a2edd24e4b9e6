// CCircularBuffer: the byte ring behind every receive and send queue.
#include <cstring>

#include "helpers.h"

namespace {

// Implements a byte ring whose read and write positions only count upwards between resets; their
// difference is the fill level, and the remainder by the capacity gives the place in storage. Init
// must succeed before data can pass, and Close releases everything. Writers hold both locks
// throughout, while a reader holds the write lock only to sample the positions. A manual-reset
// event follows whether data is waiting, so a thread can block on it.
constexpr BYTE kSentinel[3] = {'E', 'N', 'D'};

}  // namespace

CCircularBuffer::CCircularBuffer() = default;

CCircularBuffer::~CCircularBuffer() { Close(); }

BOOL CCircularBuffer::Init(DWORD nCapacity, BOOL bIsOutBuffer) {
  // Lets Init be called again on a ring in use before, without leaking its storage, locks or
  // event.
  Close();
  m_nAbsoluteWriteIndex = 0;
  m_nAbsoluteReadIndex = 0;
  m_IsOutBuffer = bIsOutBuffer;
  InitializeCriticalSection(&m_csRead);
  InitializeCriticalSection(&m_csWrite);
  // Set before the allocation, so Close still deletes the locks after a failed Init.
  m_bLocks = TRUE;
  // Zero capacity fails like an exhausted heap. The extra four bytes leave room for the three-byte
  // sentinel behind the data.
  m_pStorage = nCapacity != 0 ? static_cast<BYTE*>(VEKCreateMemory(nCapacity + 4)) : nullptr;
  if (m_pStorage == nullptr) {
    NKDbgPrintfW(u"No more memory for creating circular buffer. m_IsOutBuffer = %d\r\n", m_IsOutBuffer);
    m_nBufferLength = 0;
    return FALSE;
  }
  m_nBufferLength = nCapacity;
  std::memcpy(m_pStorage + nCapacity, kSentinel, sizeof(kSentinel));
  m_hDataEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return TRUE;
}

// Can run repeatedly, as each resource is marked gone once released. No other thread may be inside
// the ring, since its locks are deleted.
void CCircularBuffer::Close() {
  if (m_pStorage != nullptr) VEKFreeMemory(m_pStorage);
  m_pStorage = nullptr;
  m_nBufferLength = 0;
  if (m_bLocks) {
    DeleteCriticalSection(&m_csRead);
    DeleteCriticalSection(&m_csWrite);
    m_bLocks = FALSE;
  }
  if (m_hDataEvent != nullptr) CloseHandle(m_hDataEvent);
  m_hDataEvent = nullptr;
}

// Copies up to the end of storage, then wraps to the start. With capacity 10, at 8 and n 5, two
// bytes go to 8 and 9 and three to 0 to 2. The caller has checked that n fits.
void CCircularBuffer::CopyIn(DWORD at, const BYTE* pData, DWORD n) {
  const DWORD first = n < m_nBufferLength - at ? n : m_nBufferLength - at;
  std::memcpy(m_pStorage + at, pData, first);
  std::memcpy(m_pStorage, pData + first, n - first);
}

void CCircularBuffer::CheckSentinel() const {
  if (std::memcmp(m_pStorage + m_nBufferLength, kSentinel, sizeof(kSentinel)) != 0) {
    NKDbgPrintfW(u"***\"END\" not detected. Circular buffer overrun overflow !***\r\n");
    DebugBreak();
  }
}

// Callers hold m_csRead, which keeps the test and the event change together.
void CCircularBuffer::UpdateDataEvent() {
  if (m_nAbsoluteReadIndex != m_nAbsoluteWriteIndex) {
    SetEvent(m_hDataEvent);
  } else {
    ResetEvent(m_hDataEvent);
  }
}

BOOL CCircularBuffer::Write(const BYTE* pData, DWORD n) { return WriteTwo(pData, n, nullptr, 0); }

BOOL CCircularBuffer::WriteTwo(const BYTE* pA, DWORD na, const BYTE* pB, DWORD nb) {
  if (!Usable()) return FALSE;
  // Read, WriteTwo and Reset take the read lock before the write lock; reversing the order in one
  // of them could deadlock.
  Hold read(&m_csRead);
  Hold write(&m_csWrite);
  const DWORD w = m_nAbsoluteWriteIndex;
  const DWORD r = m_nAbsoluteReadIndex;
  // A read position ahead of the write position wraps to a huge unsigned difference and is caught
  // here too.
  if (w - r > m_nBufferLength) {
    NKDbgPrintfW(u"Write: big problem. Read is faster than write!!!\r\n");
    DebugBreak();
    return FALSE;
  }
  // With capacity 100, w 250 and r 190, 60 bytes wait and 40 are free. Pieces of 30 and 20 are
  // refused whole, as 20 exceeds the remaining 10.
  const DWORD free = m_nBufferLength - (w - r);
  // A total that wraps past 32 bits does not fit either.
  if (na > free || nb > free - na) {
    if (pB == nullptr) {
      NKDbgPrintfW(u"***Circular buffer overflow m_nAbsoluteWriteIndex = %d, nAbsoluteReadIndex = %d, "
                   u"nBufferLength = %d!***\r\n",
                   w, r, na);
    } else {
      NKDbgPrintfW(u"***Circular buffer overflow m_nAbsoluteWriteIndex = %d, nAbsoluteReadIndex = %d, "
                   u"total BufferLength = %d!***\r\n",
                   w, r, na + nb);
    }
    return FALSE;
  }
  if (na > 0) CopyIn(w % m_nBufferLength, pA, na);
  if (nb > 0) CopyIn((w + na) % m_nBufferLength, pB, nb);
  // Moves once for both pieces, so they are queued together.
  m_nAbsoluteWriteIndex = w + na + nb;
  CheckSentinel();
  UpdateDataEvent();
  return TRUE;
}

BOOL CCircularBuffer::Read(BYTE* pDest, DWORD nMax, DWORD* pnRead) {
  if (pnRead != nullptr) *pnRead = 0;
  if (!Usable()) return FALSE;
  Hold read(&m_csRead);
  DWORD w, r;
  {
    // Enough for the sample only: writers also need m_csRead, so the bytes stay put during the
    // copy.
    Hold write(&m_csWrite);
    w = m_nAbsoluteWriteIndex;
    r = m_nAbsoluteReadIndex;
  }
  if (w == r) {
    ResetEvent(m_hDataEvent);
    return FALSE;
  }
  if (w - r > m_nBufferLength) {
    NKDbgPrintfW(u"Read: big problem. Read is faster than write!!!\r\n");
    DebugBreak();
    return FALSE;
  }
  const DWORD n = nMax < w - r ? nMax : w - r;
  // A null destination skips the copy but still advances the position, which discards the bytes.
  if (pDest != nullptr && n > 0) {
    const DWORD at = r % m_nBufferLength;
    const DWORD first = n < m_nBufferLength - at ? n : m_nBufferLength - at;
    std::memcpy(pDest, m_pStorage + at, first);
    std::memcpy(pDest + first, m_pStorage, n - first);
  }
  m_nAbsoluteReadIndex = r + n;
  UpdateDataEvent();
  if (pnRead != nullptr) *pnRead = n;
  return TRUE;
}

// Takes no lock, so the answer can be out of date as soon as it returns.
BOOL CCircularBuffer::HasData() const { return Usable() && m_nAbsoluteWriteIndex != m_nAbsoluteReadIndex; }

DWORD CCircularBuffer::GetCount() const { return Usable() ? m_nAbsoluteWriteIndex - m_nAbsoluteReadIndex : 0; }

void CCircularBuffer::Reset() {
  if (!Usable()) return;
  Hold read(&m_csRead);
  Hold write(&m_csWrite);
  m_nAbsoluteWriteIndex = 0;
  m_nAbsoluteReadIndex = 0;
}
