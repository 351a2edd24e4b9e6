// Probes that tell whether memory may be read or written, from the process's
// own table of mappings, so that probing never touches the memory it asks
// about.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "toolbox.h"

namespace {

enum class Access { Read, Write };

// Length of the run of mappings that allow `access`, starting at `start`
// without gaps; 0 when `start` itself is not accessible.
uintptr_t AccessibleFrom(uintptr_t start, Access access) {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return 0;
  uintptr_t end = start;  // end of the accessible run found so far
  char line[512];
  while (std::fgets(line, sizeof(line), maps)) {
    unsigned long long lo = 0, hi = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%llx-%llx %4s", &lo, &hi, perms) != 3) continue;
    // A line longer than the buffer continues on the next read; skip the rest.
    while (!std::strchr(line, '\n') && std::fgets(line, sizeof(line), maps)) {
    }
    if (hi <= end) continue;
    if (lo > end) break;  // a gap: the run ends
    const bool allowed = access == Access::Read ? perms[0] == 'r' : perms[1] == 'w';
    if (!allowed) break;
    end = static_cast<uintptr_t>(hi);
  }
  std::fclose(maps);
  return end - start;
}

BOOL RangeAccessible(const void* pv, SIZE_T cb, Access access) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(pv);
  if (cb == 0) return TRUE;
  if (!pv || start + cb < start) return FALSE;
  return AccessibleFrom(start, access) >= cb;
}

// Characters before the terminator, or -1 when no terminator lies in readable memory.
template <class C>
long long ReadableLength(const C* psz) {
  if (!psz) return -1;
  const uintptr_t readable = AccessibleFrom(reinterpret_cast<uintptr_t>(psz), Access::Read);
  const uintptr_t max = readable / sizeof(C);
  for (uintptr_t i = 0; i < max; ++i) {
    if (psz[i] == 0) return static_cast<long long>(i);
  }
  return -1;
}

}  // namespace

BOOL IsReadable(const void* pvAddress, DWORD cb) { return RangeAccessible(pvAddress, cb, Access::Read); }

BOOL IsWritable(void* pvAddress, DWORD cb) { return RangeAccessible(pvAddress, cb, Access::Write); }

BOOL IsTextReadableW(const WCHAR* pszText) { return ReadableLength(pszText) >= 0; }

BOOL IsTextReadableA(const char* pszText) { return ReadableLength(pszText) >= 0; }

BOOL IsTextWritableW(WCHAR* pszText) {
  const long long cch = ReadableLength(pszText);
  return cch >= 0 && RangeAccessible(pszText, static_cast<SIZE_T>(cch + 1) * sizeof(WCHAR), Access::Write);
}

BOOL IsTextWritableA(char* pszText) {
  const long long cch = ReadableLength(pszText);
  return cch >= 0 && RangeAccessible(pszText, static_cast<SIZE_T>(cch + 1), Access::Write);
}
