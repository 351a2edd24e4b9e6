// Reserved and committed address space (VirtualAlloc, VirtualFree): a
// reservation is an inaccessible mapping; committing makes pages readable and
// writable (zero-filled), decommitting returns them; releasing unmaps the
// whole reservation.
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "windows.h"

namespace {

// Emulates the Win32 reserve, commit, decommit and release calls with mmap, mprotect and munmap.
// Reserving records a mapping's base and size in a map; committing and decommitting look their
// range up there first, and releasing removes the entry. Which pages are committed is kept only in
// the host's page protections. One mutex covers each lookup together with the mapping change that
// depends on it.
std::mutex g_lock;
std::map<uintptr_t, SIZE_T> g_reservations;  // base -> size, guarded by g_lock

uintptr_t PageSize() {
  static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// The reservation that holds [address, address + size), or end().
std::map<uintptr_t, SIZE_T>::iterator Holding(uintptr_t address, SIZE_T size) {
  // Steps back from the first base above address to the last one at or below it, the only
  // candidate since reservations don't overlap. With base 0x10000 and size 0x3000, address 0x12000
  // and size 0x1000 end at 0x13000, which still fits.
  auto it = g_reservations.upper_bound(address);
  if (it == g_reservations.begin()) return g_reservations.end();
  --it;
  if (address < it->first || address + size > it->first + it->second) return g_reservations.end();
  return it;
}

}  // namespace

extern "C" {

LPVOID VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect) {
  if (dwSize == 0 || (flAllocationType & (MEM_RESERVE | MEM_COMMIT)) == 0 ||
      (flProtect != PAGE_NOACCESS && flProtect != PAGE_READWRITE && flProtect != PAGE_READONLY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const uintptr_t page = PageSize();
  const int prot = flProtect == PAGE_READWRITE ? PROT_READ | PROT_WRITE : flProtect == PAGE_READONLY ? PROT_READ : PROT_NONE;
  std::lock_guard lock(g_lock);
  // With both flags the new mapping gets its requested protection at once, so the commit path
  // below runs for MEM_COMMIT alone.
  if (flAllocationType & MEM_RESERVE) {
    if (lpAddress != nullptr) {  // no placement: the host picks every reservation's place
      SetLastError(ERROR_INVALID_ADDRESS);
      return nullptr;
    }
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192.
    const SIZE_T size = (dwSize + page - 1) / page * page;
    const int reserveProt = (flAllocationType & MEM_COMMIT) ? prot : PROT_NONE;
    void* base = mmap(nullptr, size, reserveProt, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    g_reservations[reinterpret_cast<uintptr_t>(base)] = size;
    return base;
  }
  // Commit inside a reservation.
  const uintptr_t start = reinterpret_cast<uintptr_t>(lpAddress) / page * page;
  // Covers every page the range touches: 200 bytes at offset 4000 span two 4096-byte pages.
  const uintptr_t end = (reinterpret_cast<uintptr_t>(lpAddress) + dwSize + page - 1) / page * page;
  if (lpAddress == nullptr || Holding(start, end - start) == g_reservations.end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  // Only the protection changes, so pages that were already committed keep their contents.
  if (mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return lpAddress;
}

BOOL VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(lpAddress);
  const uintptr_t page = PageSize();
  std::lock_guard lock(g_lock);
  if (dwFreeType == MEM_RELEASE) {
    auto it = g_reservations.find(address);
    // Release needs the exact base and a size of 0; the length to unmap comes from the map.
    if (dwSize != 0 || it == g_reservations.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    munmap(lpAddress, it->second);
    g_reservations.erase(it);
    return TRUE;
  }
  if (dwFreeType == MEM_DECOMMIT) {
    const uintptr_t start = address / page * page;
    const uintptr_t end = (address + dwSize + page - 1) / page * page;
    // Looked up before the mmap below, because MAP_FIXED replaces whatever is mapped in the range.
    auto it = Holding(start, end - start);
    if (lpAddress == nullptr || dwSize == 0 || it == g_reservations.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Fresh inaccessible pages in place of the committed ones.
    if (mmap(reinterpret_cast<void*>(start), end - start, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED,
             -1, 0) == MAP_FAILED) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // extern "C"
