// What the device-specific actions share: the bridge functions by name, the
// time-out they pass, and small answer helpers.
#pragma once

#include <windows.h>

#include <vekat.h>
#include <vekbridge.h>
#include <vekcdma.h>
#include <vekprovision.h>

#include "byteorder.h"
#include "modemapi.h"
#include "response.h"

// The time-out every bound function is given.
#define DS_MODEM_TIMEOUT_MS 8000u

// The bound bridge function of that name (NULL when not bound), called from
// a CRadio member.
#define DS_BRIDGE(name) BridgeFn<decltype(&name)>(GetModemApi().mpFn##name)

// Sets a one-word answer; E_FAIL when the blob cannot be had.
inline HRESULT DsAnswerDword(CResponse* pRsp, DWORD dwValue) {
  BYTE rgb[4];
  WriteLE32(rgb, dwValue);
  return pRsp->SetBlob(rgb, sizeof(rgb)) ? S_OK : E_FAIL;
}
inline HRESULT DsAnswerBytes(CResponse* pRsp, const BYTE* pb, DWORD cb) {
  return pRsp->SetBlob(pb, cb) ? S_OK : E_FAIL;
}

// Clears memory that held a secret (not optimised away).
inline void DsWipe(void* pv, size_t cb) {
  volatile BYTE* pb = static_cast<volatile BYTE*>(pv);
  for (size_t i = 0; i < cb; ++i) pb[i] = 0;
}

// Up to cchMax characters of the wide text at pb (little-endian), stopping at
// the terminator, into psz (room for cchMax + 1); the count read.
inline DWORD DsReadWide(const BYTE* pb, DWORD cchMax, WCHAR* psz) {
  DWORD i = 0;
  for (; i < cchMax; ++i) {
    const WCHAR ch = (WCHAR)ReadLE16(pb + 2 * i);
    if (!ch) break;
    psz[i] = ch;
  }
  psz[i] = 0;
  return i;
}
// The terminated text into a field of cchField characters (the terminator
// included), cut to fit.
inline void DsWriteWide(BYTE* pb, DWORD cchField, const WCHAR* psz) {
  DWORD i = 0;
  for (; psz && psz[i] && i + 1 < cchField; ++i) WriteLE16(pb + 2 * i, psz[i]);
  WriteLE16(pb + 2 * i, 0);
}
