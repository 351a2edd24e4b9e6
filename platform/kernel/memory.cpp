// Local and process-heap memory. Each block carries its size in front, so that
// LocalSize and LocalReAlloc work as the OS's do.
#include <cstdlib>
#include <cstring>

#include "windows.h"

namespace {

// Serves the Local and Heap calls from the C heap, with a header in front of the memory handed
// out. Allocate returns the address just past the header, and HeaderOf steps back to it for
// sizing, resizing and freeing. Both families share this layout, and a pointer from elsewhere must
// not be passed in. The 16-byte alignment makes the header 16 bytes long: a request for 10 bytes
// takes 26 and returns the address 16 bytes in.
struct alignas(16) BlockHeader {
  SIZE_T size;
};

void* Allocate(SIZE_T bytes, bool zero) {
  auto* header = static_cast<BlockHeader*>(zero ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                                : std::malloc(sizeof(BlockHeader) + bytes));
  if (!header) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  header->size = bytes;
  return header + 1;
}

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

void* Reallocate(void* block, SIZE_T bytes, bool zero) {
  if (!block) return Allocate(bytes, zero);
  BlockHeader* header = HeaderOf(block);
  // Read before realloc, which may move the block and end the life of the old header.
  const SIZE_T old = header->size;
  auto* grown = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + bytes));
  // A failed realloc leaves the old block untouched, so the caller still owns it.
  if (!grown) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  grown->size = bytes;
  // Only the added tail is cleared: growing from 10 to 30 bytes zeroes 20 bytes starting at offset
  // 10.
  if (zero && bytes > old) std::memset(reinterpret_cast<BYTE*>(grown + 1) + old, 0, bytes - old);
  return grown + 1;
}

}  // namespace

extern "C" {

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) { return Allocate(uBytes, (uFlags & LMEM_ZEROINIT) != 0); }

HLOCAL LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
  return Reallocate(hMem, uBytes, (uFlags & LMEM_ZEROINIT) != 0);
}

HLOCAL LocalFree(HLOCAL hMem) {
  if (hMem) std::free(HeaderOf(hMem));
  return nullptr;
}

SIZE_T LocalSize(HLOCAL hMem) { return hMem ? HeaderOf(hMem)->size : 0; }

HANDLE GetProcessHeap(void) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x4EA9)); }

LPVOID HeapAlloc(HANDLE, DWORD dwFlags, SIZE_T dwBytes) { return Allocate(dwBytes, (dwFlags & HEAP_ZERO_MEMORY) != 0); }

LPVOID HeapReAlloc(HANDLE, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
  return Reallocate(lpMem, dwBytes, (dwFlags & HEAP_ZERO_MEMORY) != 0);
}

BOOL HeapFree(HANDLE, DWORD, LPVOID lpMem) {
  if (lpMem) std::free(HeaderOf(lpMem));
  return TRUE;
}

}  // extern "C"
