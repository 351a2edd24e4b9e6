// Small facilities every part of the driver uses: the byte ring, the tracked
// allocator, registry helpers, the readiness wait of the stream opens, the
// emulated serial defaults, and the memory and hex-dump diagnostics.
#pragma once

#include <atomic>

#include "windows.h"
#include "winserial.h"

// Holds a critical section for its scope.
class Hold {
 public:
  explicit Hold(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
  ~Hold() { LeaveCriticalSection(m_cs); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  CRITICAL_SECTION* m_cs;
};

// ---- byte ring
// One writer thread and one reader thread per ring. Both take the read lock
// first and the write lock second; a read holds the write lock only while it
// takes its snapshot of the indexes.
class CCircularBuffer {
 public:
  CCircularBuffer();
  ~CCircularBuffer();
  CCircularBuffer(const CCircularBuffer&) = delete;
  CCircularBuffer& operator=(const CCircularBuffer&) = delete;

  // Clears the indexes, creates the locks, the storage (capacity + 4 bytes,
  // the sentinel "END" after the last data byte) and the data event (manual
  // reset, signalled exactly while unread bytes exist).
  BOOL Init(DWORD nCapacity, BOOL bIsOutBuffer);
  // Frees what Init made; the ring is unusable until the next Init.
  void Close();

  // All or nothing.
  BOOL Write(const BYTE* pData, DWORD n);
  // a then b as one piece, all or nothing.
  BOOL WriteTwo(const BYTE* pA, DWORD na, const BYTE* pB, DWORD nb);
  // TRUE when there were unread bytes; copies up to nMax of them (a null
  // destination discards them) and sets *pnRead.
  BOOL Read(BYTE* pDest, DWORD nMax, DWORD* pnRead);

  BOOL HasData() const;
  DWORD GetCount() const;
  DWORD GetCapacity() const { return m_pStorage != nullptr ? m_nBufferLength : 0; }
  // Both indexes back to 0; the data event is not touched.
  void Reset();
  HANDLE GetDataEvent() const { return m_hDataEvent; }

  // For tests: the absolute indexes and the storage.
  DWORD WriteIndex() const { return m_nAbsoluteWriteIndex; }
  DWORD ReadIndex() const { return m_nAbsoluteReadIndex; }
  const BYTE* Storage() const { return m_pStorage; }

 private:
  BOOL Usable() const { return m_pStorage != nullptr && m_nBufferLength != 0; }
  void CopyIn(DWORD at, const BYTE* pData, DWORD n);
  void CheckSentinel() const;
  void UpdateDataEvent();  // read lock held

  HANDLE m_hDataEvent = nullptr;
  DWORD m_nBufferLength = 0;
  std::atomic<DWORD> m_nAbsoluteWriteIndex{0};
  std::atomic<DWORD> m_nAbsoluteReadIndex{0};
  CRITICAL_SECTION m_csRead;
  CRITICAL_SECTION m_csWrite;
  BOOL m_bLocks = FALSE;
  BYTE* m_pStorage = nullptr;
  BOOL m_IsOutBuffer = FALSE;
};

// ---- tracked allocator
// A block is size + 4 bytes as far as the count goes; the caller's bytes start
// after a 16-byte header (so that records with pointers stay aligned) that
// records the size and how the block was made, so that it is freed that way.
void* VEKCreateMemory(DWORD dwSize);
void VEKFreeMemory(void* pMemory);
// Bytes held through VEKCreateMemory, headers counted as size + 4.
extern std::atomic<LONG> gMemoryCounter;
// Blocks of at least this size setting come from their own reserved range.
extern std::atomic<DWORD> gdwMaxAllocateSizePerChunk;
inline constexpr DWORD kReserveChunkThreshold = 0x200000;

// ---- registry helpers: 0 or the registry's error
LONG RegReadDword(HKEY hHive, LPCWSTR pszKey, LPCWSTR pszValue, DWORD* pdwValue);
// ERROR_INVALID_DATA (13) unless the value is REG_SZ; the text is always
// terminated within cbBuffer bytes.
LONG RegReadString(HKEY hHive, LPCWSTR pszKey, LPCWSTR pszValue, LPWSTR pszBuffer, DWORD cbBuffer);
LONG RegWriteDword(HKEY hHive, LPCWSTR pszKey, LPCWSTR pszValue, DWORD dwValue);
LONG RegWriteString(HKEY hHive, LPCWSTR pszKey, LPCWSTR pszValue, LPCWSTR pszText, DWORD cbText);
LONG RegDeleteValueAt(HKEY hHive, LPCWSTR pszKey, LPCWSTR pszValue);

// ---- readiness and serial defaults
BOOL IsWelcomeLinkPresent();
// For an open with read or write access: within 60 s of boot, while the
// welcome link exists, waits until 60 s after boot. pszCaller is "QMI_Open"
// or "VEK_Open".
void WaitForSystemReadiness(LPCWSTR pszCaller, LPCWSTR pszDeviceName);
inline constexpr DWORD kSystemReadyTickCount = 60000;
void InitDefaultDcb(DCB* pDcb);
void InitDefaultCommProp(COMMPROP* pProp);

// ---- diagnostics
DWORD GetStoreFreeSize();
DWORD GetAvailablePhysicalMemory();
void DisplayMemoryStatus();
void dumpBytesData(int level, LPCWSTR pszTitle, const BYTE* pBytes, DWORD dwLength);
// The hex-dump lock's life: created at load, deleted at unload.
void InitHexDumpLock();
void DeleteHexDumpLock();
