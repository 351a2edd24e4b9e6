// Bit fields written and read most significant bit first, DTMF digit codes and
// BCD octets: the small pieces both message codecs are built from.
#include "smscodec.h"

// Packs and unpacks bit fields by absolute position, bit 0 being the top bit of byte 0, and
// converts address digits and BCD octets. The bit functions check no bounds, so callers must
// ensure that offset plus width stays inside the buffer.
void SmsPutBits(BYTE* pBuffer, DWORD bitOffset, DWORD width, DWORD value) {
  for (DWORD i = 0; i < width; ++i) {
    const DWORD bit = bitOffset + i;
    const BYTE mask = static_cast<BYTE>(0x80u >> (bit % 8));
    if ((value >> (width - 1 - i)) & 1u) {
      pBuffer[bit / 8] = static_cast<BYTE>(pBuffer[bit / 8] | mask);
    } else {
      pBuffer[bit / 8] = static_cast<BYTE>(pBuffer[bit / 8] & ~mask);
    }
  }
}

BYTE SmsGetBits(const BYTE* pBuffer, DWORD bitOffset, DWORD width) {
  DWORD value = 0;
  for (DWORD i = 0; i < width; ++i) {
    const DWORD bit = bitOffset + i;
    // Fields may cross bytes: offset 6, width 4 over 0x02 0x80 reads 1, 0, 1, 0 and gives 10.
    value = (value << 1) | ((pBuffer[bit / 8] >> (7 - bit % 8)) & 1u);
  }
  return static_cast<BYTE>(value);
}

BYTE DtmfFromChar(CHAR ch) {
  if (ch >= '1' && ch <= '9') return static_cast<BYTE>(ch - '0');
  switch (ch) {
    case '0':
      return 10;
    case '*':
      return 11;
    case '#':
      return 12;
    default:
      return 0;
  }
}

CHAR CharFromDtmf(BYTE code) {
  switch (code) {
    case 10:
      return '0';
    case 11:
      return '*';
    case 12:
      return '#';
    default:
      // Code 0 also gives '0', so it does not survive a round trip through DtmfFromChar.
      return static_cast<CHAR>('0' + code);
  }
}

DWORD BcdOctetToNumber(BYTE octet) {
  const DWORD high = octet >> 4;
  const DWORD low = octet & 0x0F;
  if (high > 9) return 0;
  if (low > 9) return high;
  return high * 10 + low;
}
