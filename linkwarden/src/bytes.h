// Byte-wise reads and writes of the little-endian records linkwarden
// exchanges with the driver and hands to its window.
#pragma once

#include <windows.h>

namespace linkwarden {

// The 32-bit word at `offset` of cb bytes; false (and 0) when the bytes end
// before it.
inline bool ReadDword(const BYTE* pb, DWORD cb, DWORD offset, DWORD* pdw) {
  *pdw = 0;
  if (pb == nullptr || offset > cb || cb - offset < 4) return false;
  *pdw = static_cast<DWORD>(pb[offset]) | (static_cast<DWORD>(pb[offset + 1]) << 8) |
         (static_cast<DWORD>(pb[offset + 2]) << 16) | (static_cast<DWORD>(pb[offset + 3]) << 24);
  return true;
}

// The word at `offset`, 0 when the bytes end before it.
inline DWORD DwordAt(const BYTE* pb, DWORD cb, DWORD offset) {
  DWORD dw = 0;
  ReadDword(pb, cb, offset, &dw);
  return dw;
}

inline void WriteDword(BYTE* pb, DWORD dw) {
  pb[0] = static_cast<BYTE>(dw & 0xFF);
  pb[1] = static_cast<BYTE>((dw >> 8) & 0xFF);
  pb[2] = static_cast<BYTE>((dw >> 16) & 0xFF);
  pb[3] = static_cast<BYTE>(dw >> 24);
}

}  // namespace linkwarden
