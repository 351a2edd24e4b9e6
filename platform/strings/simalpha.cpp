// SIM alpha identifiers in the UCS2 forms with a base value.
#include "coreutil.h"

namespace {

// The GSM 7-bit default alphabet (3GPP TS 23.038) in code order; the escape
// code reads as a space.
constexpr char16_t kGsmDefault[] =
    u"@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞ ÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?"
    u"¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà";
static_assert(sizeof(kGsmDefault) / sizeof(kGsmDefault[0]) == 129, "128 characters and the terminator");

}  // namespace

extern "C" BOOL SimDecodeUcs2AlphaChars(DWORD dwBase, const BYTE* pbChars, DWORD cChars, WCHAR* pwchOut,
                                        DWORD cchRoom, DWORD* pcchWritten) {
  if (pbChars == nullptr || pwchOut == nullptr || pcchWritten == nullptr) return FALSE;
  const DWORD count = cChars < cchRoom ? cChars : cchRoom;
  for (DWORD i = 0; i < count; ++i) {
    const BYTE b = pbChars[i];
    pwchOut[i] = (b & 0x80) != 0 ? static_cast<WCHAR>((dwBase + (b & 0x7Fu)) & 0xFFFFu) : kGsmDefault[b];
  }
  *pcchWritten = count;
  return TRUE;
}
