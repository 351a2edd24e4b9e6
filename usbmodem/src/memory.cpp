// The tracked allocator, and the memory and hex-dump diagnostics.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "helpers.h"

std::atomic<LONG> gMemoryCounter{0};
std::atomic<DWORD> gdwMaxAllocateSizePerChunk{0};

namespace {

// How a block was made; kept in its header so that it is freed the same way
// whatever the setting says by then.
constexpr DWORD kHeapBlock = 0x48454B56;      // "VEKH"
constexpr DWORD kReservedBlock = 0x52454B56;  // "VEKR"

struct alignas(16) BlockHeader {
  DWORD dwTotal;  // the caller's size + 4, as the count goes
  DWORD dwKind;
  DWORD dwReserved[2];
};
static_assert(sizeof(BlockHeader) == 16, "the caller's bytes start 16-byte aligned");

// The allocator lock. It lives as long as the module, so that blocks can be
// made before an attach has set anything up (the configuration descriptor's
// buffer) and after a removal has taken it down.
std::mutex& AllocatorLock() {
  static std::mutex lock;
  return lock;
}

// The hex-dump lock (created at load, deleted at unload).
CRITICAL_SECTION g_csHexDump;
bool g_bHexDumpLock = false;

// The bytes a block occupies: its header and the caller's bytes.
SIZE_T Footprint(DWORD dwSize) { return sizeof(BlockHeader) + dwSize; }

}  // namespace

void* VEKCreateMemory(DWORD dwSize) {
  if (dwSize > 0xFFFFFFFFu - 4) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    NKDbgPrintfW(u"VEKCreateMemory fails lastError = %d\r\n", GetLastError());
    return nullptr;
  }
  const DWORD total = dwSize + 4;
  std::lock_guard lock(AllocatorLock());
  BlockHeader* header = nullptr;
  DWORD kind;
  if (gdwMaxAllocateSizePerChunk < kReserveChunkThreshold) {
    kind = kHeapBlock;
    header = static_cast<BlockHeader*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, Footprint(dwSize)));
  } else {
    // A range of its own, so that large rings do not fragment the heap.
    kind = kReservedBlock;
    const SIZE_T reserve = Footprint(dwSize) > gdwMaxAllocateSizePerChunk ? Footprint(dwSize) : gdwMaxAllocateSizePerChunk.load();
    void* base = VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_NOACCESS);
    if (base != nullptr) {
      header = static_cast<BlockHeader*>(VirtualAlloc(base, Footprint(dwSize), MEM_COMMIT, PAGE_READWRITE));
      if (header == nullptr) VirtualFree(base, 0, MEM_RELEASE);
    }
  }
  if (header == nullptr) {
    NKDbgPrintfW(u"VEKCreateMemory fails lastError = %d\r\n", GetLastError());
    return nullptr;
  }
  header->dwTotal = total;
  header->dwKind = kind;
  gMemoryCounter += static_cast<LONG>(total);
  return header + 1;
}

void VEKFreeMemory(void* pMemory) {
  BlockHeader* header = pMemory != nullptr ? static_cast<BlockHeader*>(pMemory) - 1 : nullptr;
  std::lock_guard lock(AllocatorLock());
  if (header == nullptr || (header->dwKind != kHeapBlock && header->dwKind != kReservedBlock)) {
    NKDbgPrintfW(u"VEKFreeMemory fails @ 0x%x. Bad deref pointer\r\n", static_cast<DWORD>(reinterpret_cast<uintptr_t>(pMemory)));
    return;
  }
  const DWORD total = header->dwTotal;
  const DWORD kind = header->dwKind;
  header->dwKind = 0;  // a second free of the block is refused
  if (kind == kHeapBlock) {
    HeapFree(GetProcessHeap(), 0, header);
  } else {
    if (!VirtualFree(header, Footprint(total - 4), MEM_DECOMMIT)) {
      const DWORD error = GetLastError();
      header->dwKind = kind;
      NKDbgPrintfW(u"VEKFreeMemory fails to DECOMMIT @ 0x%x\r\n", static_cast<DWORD>(reinterpret_cast<uintptr_t>(pMemory)));
      NKDbgPrintfW(u"VEKFreeMemory fails @ 0x%x, lastError = %d\r\n",
                   static_cast<DWORD>(reinterpret_cast<uintptr_t>(pMemory)), error);
      return;
    }
    if (!VirtualFree(header, 0, MEM_RELEASE)) {
      NKDbgPrintfW(u"VEKFreeMemory fails @ 0x%x, lastError = %d\r\n",
                   static_cast<DWORD>(reinterpret_cast<uintptr_t>(pMemory)), GetLastError());
    }
  }
  gMemoryCounter -= static_cast<LONG>(total);
}

DWORD GetStoreFreeSize() {
  STORE_INFORMATION info{};
  return GetStoreInformation(&info) ? info.dwFreeSize : 0;
}

DWORD GetAvailablePhysicalMemory() {
  MEMORYSTATUS status{};
  status.dwLength = sizeof(status);
  GlobalMemoryStatus(&status);
  return status.dwTotalPhys - status.dwAvailPhys;
}

void DisplayMemoryStatus() {
  MEMORYSTATUS status{};
  status.dwLength = sizeof(status);
  GlobalMemoryStatus(&status);
  NKDbgPrintfW(u"%s Mem status: TotalPhys: %d, AvailPhys: %d, TotalVirtual: %d, AvailVirtual: %d\r\n",
               u"usbmodem DisplayMemoryStatus:", status.dwTotalPhys, status.dwAvailPhys, status.dwTotalVirtual,
               status.dwAvailVirtual);
}

void InitHexDumpLock() {
  if (g_bHexDumpLock) return;
  InitializeCriticalSection(&g_csHexDump);
  g_bHexDumpLock = true;
}

void DeleteHexDumpLock() {
  if (!g_bHexDumpLock) return;
  DeleteCriticalSection(&g_csHexDump);
  g_bHexDumpLock = false;
}

void dumpBytesData(int level, LPCWSTR pszTitle, const BYTE* pBytes, DWORD dwLength) {
  if (level != -1 || !g_bHexDumpLock) return;
  EnterCriticalSection(&g_csHexDump);
  const int tag = std::rand() % 10000;
  NKDbgPrintfW(u">>%d>> %s, %d bytes, used memory %d, free store %d\r\n", tag, pszTitle != nullptr ? pszTitle : u"",
               dwLength, GetAvailablePhysicalMemory(), GetStoreFreeSize());
  for (DWORD at = 0; pBytes != nullptr && at < dwLength; at += 16) {
    WCHAR line[16 * 3 + 1] = {};
    const DWORD n = dwLength - at < 16 ? dwLength - at : 16;
    for (DWORD i = 0; i < n; ++i) {
      static const char16_t kHex[] = u"0123456789abcdef";
      line[3 * i] = kHex[pBytes[at + i] >> 4];
      line[3 * i + 1] = kHex[pBytes[at + i] & 15];
      line[3 * i + 2] = u' ';
    }
    NKDbgPrintfW(u">>%d>> [ %s]\r\n", tag, line);
  }
  LeaveCriticalSection(&g_csHexDump);
}
