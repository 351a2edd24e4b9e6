// Little- and big-endian reads and writes of the driver's records and wire
// data: byte by byte, so that no buffer is ever cast to a wider type.
#pragma once

#include <windows.h>

inline WORD ReadLE16(const BYTE* pb) { return (WORD)(pb[0] | (pb[1] << 8)); }
inline DWORD ReadLE32(const BYTE* pb) {
  return (DWORD)pb[0] | ((DWORD)pb[1] << 8) | ((DWORD)pb[2] << 16) | ((DWORD)pb[3] << 24);
}
inline void WriteLE16(BYTE* pb, WORD w) {
  pb[0] = (BYTE)(w & 0xFF);
  pb[1] = (BYTE)(w >> 8);
}
inline void WriteLE32(BYTE* pb, DWORD dw) {
  pb[0] = (BYTE)(dw & 0xFF);
  pb[1] = (BYTE)((dw >> 8) & 0xFF);
  pb[2] = (BYTE)((dw >> 16) & 0xFF);
  pb[3] = (BYTE)(dw >> 24);
}

inline WORD ReadBE16(const BYTE* pb) { return (WORD)((pb[0] << 8) | pb[1]); }
inline DWORD ReadBE32(const BYTE* pb) {
  return ((DWORD)pb[0] << 24) | ((DWORD)pb[1] << 16) | ((DWORD)pb[2] << 8) | (DWORD)pb[3];
}
inline void WriteBE16(BYTE* pb, WORD w) {
  pb[0] = (BYTE)(w >> 8);
  pb[1] = (BYTE)(w & 0xFF);
}
inline void WriteBE32(BYTE* pb, DWORD dw) {
  pb[0] = (BYTE)(dw >> 24);
  pb[1] = (BYTE)((dw >> 16) & 0xFF);
  pb[2] = (BYTE)((dw >> 8) & 0xFF);
  pb[3] = (BYTE)(dw & 0xFF);
}
