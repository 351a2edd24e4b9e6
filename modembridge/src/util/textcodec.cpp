// Whole-text conversions: GSM 7-bit packed and unpacked, their hexadecimal
// forms, UCS2 as hexadecimal digits and UTF-8.
#include <vector>

#include "vekparse.h"
#include "vektext.h"

namespace {

constexpr BYTE kQuestionMark = 0x3F;
constexpr BYTE kCarriageReturn = 0x0D;

// A character without a GSM code becomes '?' instead of vanishing, so one code comes out for each
// input character.
BYTE GsmCodeOrQuestionMark(WCHAR wch) {
  BYTE code = kQuestionMark;
  return UnicodeToGsm(wch, &code) ? code : kQuestionMark;
}

BOOL EncodePacked(LPCWSTR pwch, UINT cch, BYTE* pbOut, UINT cbOut, UINT* pcbWritten) {
  // Computed in 64 bits so that a large count cannot overflow. Rounded up to octets, 160
  // characters take 1120 bits, or 140 octets.
  const uint64_t bits = uint64_t{7} * cch;
  UINT needed = static_cast<UINT>((bits + 7) / 8);
  if (needed > cbOut) return FALSE;
  // The septets are ORed in, so the octets must start at zero.
  for (UINT i = 0; i < needed; ++i) pbOut[i] = 0;
  for (UINT i = 0; i < cch; ++i) {
    const unsigned code = GsmCodeOrQuestionMark(pwch[i]);
    const uint64_t bit = uint64_t{7} * i;
    const UINT at = static_cast<UINT>(bit / 8);
    const unsigned shift = static_cast<unsigned>(bit % 8);
    pbOut[at] = static_cast<BYTE>(pbOut[at] | (code << shift));
    // From shift 2 on, a septet runs over into the next octet. Character 1 starts at bit 7: its
    // lowest bit goes to the top of octet 0, the other six into octet 1.
    if (shift > 1) pbOut[at + 1] = static_cast<BYTE>(pbOut[at + 1] | (code >> (8 - shift)));
  }
  // Seven spare bits in the last octet would read as an eighth character '@':
  // they carry CR instead.
  if (cch % 8 == 7 && (pbOut[needed - 1] & 0xFE) == 0) pbOut[needed - 1] |= kCarriageReturn << 1;
  // A CR that ends on an octet boundary is followed by another.
  if (cch > 0 && cch % 8 == 0 && pbOut[needed - 1] == 0x1A && needed < cbOut) pbOut[needed++] = kCarriageReturn;
  *pcbWritten = needed;
  return TRUE;
}

// Each 16-bit unit is encoded by itself, hence at most three bytes: U+20AC gives E2 82 AC. When
// room runs out the call fails and the count is not set, though earlier bytes are already written.
BOOL EncodeUtf8(LPCWSTR pwch, UINT cch, BYTE* pbOut, UINT cbOut, UINT* pcbWritten) {
  UINT at = 0;
  for (UINT i = 0; i < cch; ++i) {
    const unsigned wch = pwch[i];
    const UINT length = wch < 0x80 ? 1 : wch < 0x800 ? 2 : 3;
    // `at` does not exceed cbOut, so the subtraction cannot wrap.
    if (length > cbOut - at) return FALSE;
    if (length == 1) {
      pbOut[at] = static_cast<BYTE>(wch);
    } else if (length == 2) {
      pbOut[at] = static_cast<BYTE>(0xC0 | (wch >> 6));
      pbOut[at + 1] = static_cast<BYTE>(0x80 | (wch & 0x3F));
    } else {
      pbOut[at] = static_cast<BYTE>(0xE0 | (wch >> 12));
      pbOut[at + 1] = static_cast<BYTE>(0x80 | ((wch >> 6) & 0x3F));
      pbOut[at + 2] = static_cast<BYTE>(0x80 | (wch & 0x3F));
    }
    at += length;
  }
  *pcbWritten = at;
  return TRUE;
}

void UnpackSeptets(const BYTE* pb, UINT cb, LPWSTR pwchOut, UINT cchOut, UINT* pcchWritten) {
  // Only whole septets are read, which keeps pb[at + 1] inside the input. Seven octets give 8
  // characters, so a packed text of 7 comes back with the filler CR as its eighth.
  const uint64_t septets = uint64_t{cb} * 8 / 7;
  UINT written = 0;
  for (uint64_t i = 0; i < septets && written < cchOut; ++i) {
    const uint64_t bit = 7 * i;
    const UINT at = static_cast<UINT>(bit / 8);
    const unsigned shift = static_cast<unsigned>(bit % 8);
    unsigned code = static_cast<unsigned>(pb[at]) >> shift;
    if (shift > 1) code |= static_cast<unsigned>(pb[at + 1]) << (8 - shift);
    GsmToUnicode(static_cast<BYTE>(code & 0x7F), &pwchOut[written++]);
  }
  *pcchWritten = written;
}

// A full output buffer ends the loop with TRUE, and the rest of the input is not examined. On bad
// input the count is left unset.
BOOL DecodeUtf8(const BYTE* pb, UINT cb, LPWSTR pwchOut, UINT cchOut, UINT* pcchWritten) {
  UINT at = 0;
  UINT written = 0;
  while (at < cb && written < cchOut) {
    const BYTE lead = pb[at];
    UINT length = 0;
    unsigned value = 0;
    if ((lead & 0x80) == 0) {
      length = 1;
      value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0F;
    } else {
      return FALSE;  // a continuation byte, or a lead of four bytes or more
    }
    if (length > cb - at) return FALSE;  // cut by the end of the input
    for (UINT k = 1; k < length; ++k) {
      const BYTE next = pb[at + k];
      if ((next & 0xC0) != 0x80) return FALSE;
      // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xC0 | 0x29 = 0xE9.
      value = (value << 6) | (next & 0x3F);
    }
    pwchOut[written++] = static_cast<WCHAR>(value);
    at += length;
  }
  *pcchWritten = written;
  return TRUE;
}

void HexDigitsOf(unsigned value, unsigned digits, BYTE* pbOut) {
  for (unsigned d = 0; d < digits; ++d) {
    // The most significant digit comes first: with four digits the shift goes 12, 8, 4, 0.
    const unsigned nibble = (value >> (4 * (digits - 1 - d))) & 0x0F;
    pbOut[d] = static_cast<BYTE>(HexDigit(static_cast<BYTE>(nibble), FALSE));
  }
}

}  // namespace

BOOL HexTextToBytes(LPCSTR pchHex, UINT cchHex, BYTE* pbOut, UINT cbOut, UINT* pcbWritten) {
  if ((pchHex == nullptr && cchHex != 0) || (pbOut == nullptr && cbOut != 0) || pcbWritten == nullptr) return FALSE;
  UINT written = 0;
  // Works in whole pairs, so an odd last digit is ignored: five digits give two bytes. A full
  // output buffer ends the conversion with TRUE.
  for (UINT at = 0; at + 1 < cchHex && written < cbOut; at += 2) {
    if (!HexPairToByte(pchHex[at], pchHex[at + 1], pbOut[written])) return FALSE;
    ++written;
  }
  *pcbWritten = written;
  return TRUE;
}

BOOL BytesToHexText(const BYTE* pb, UINT cb, LPSTR pchOut, UINT cchOut, UINT* pcchWritten) {
  if ((pb == nullptr && cb != 0) || (pchOut == nullptr && cchOut != 0) || pcchWritten == nullptr) return FALSE;
  UINT written = 0;
  // A byte is written with both digits or not at all: room for 5 characters holds two bytes. No
  // terminator is added.
  for (UINT i = 0; i < cb && cchOut - written >= 2; ++i) {
    pchOut[written++] = HexDigit(pb[i], TRUE);
    pchOut[written++] = HexDigit(pb[i], FALSE);
  }
  *pcchWritten = written;
  return TRUE;
}

// GsmPacked and Utf8 fail when the output is too small, whereas GsmUnpacked and Ucs2Hex write what
// fits and return TRUE. For those, the caller must compare the written count to notice a cut.
BOOL EncodeText(DWORD dwEncoding, LPCWSTR pwch, UINT cch, BYTE* pbOut, UINT cbOut, UINT* pcbWritten) {
  // A NULL buffer is accepted only with a count of zero.
  if ((pwch == nullptr && cch != 0) || (pbOut == nullptr && cbOut != 0) || pcbWritten == nullptr) return FALSE;
  switch (dwEncoding) {
    case VEK_TEXTENC_GsmPacked:
      return EncodePacked(pwch, cch, pbOut, cbOut, pcbWritten);
    case VEK_TEXTENC_GsmUnpacked: {
      UINT written = 0;
      for (; written < cch && written < cbOut; ++written) pbOut[written] = GsmCodeOrQuestionMark(pwch[written]);
      *pcbWritten = written;
      return TRUE;
    }
    case VEK_TEXTENC_GsmPackedHex:
    case VEK_TEXTENC_GsmUnpackedHex: {
      // The GSM bytes are built here by a nested call with the plain encoding, then spelled as
      // digits. The extra byte keeps the vector from being empty when cbOut is below 2.
      std::vector<BYTE> scratch(cbOut / 2 + 1);
      UINT cbScratch = 0;
      const DWORD inner = dwEncoding == VEK_TEXTENC_GsmPackedHex ? VEK_TEXTENC_GsmPacked : VEK_TEXTENC_GsmUnpacked;
      if (!EncodeText(inner, pwch, cch, scratch.data(), static_cast<UINT>(scratch.size()), &cbScratch)) return FALSE;
      return BytesToHexText(scratch.data(), cbScratch, reinterpret_cast<LPSTR>(pbOut), cbOut, pcbWritten);
    }
    case VEK_TEXTENC_Ucs2Hex: {
      UINT written = 0;
      // Four digits for each unit, high byte first: 'A' becomes 0041. No group is split at the end
      // of the buffer.
      for (UINT i = 0; i < cch && cbOut - written >= 4; ++i, written += 4) HexDigitsOf(pwch[i], 4, pbOut + written);
      *pcbWritten = written;
      return TRUE;
    }
    case VEK_TEXTENC_Utf8:
      return EncodeUtf8(pwch, cch, pbOut, cbOut, pcbWritten);
    default:
      return FALSE;
  }
}

BOOL DecodeText(DWORD dwEncoding, const BYTE* pb, UINT cb, LPWSTR pwchOut, UINT cchOut, UINT* pcchWritten) {
  if ((pb == nullptr && cb != 0) || (pwchOut == nullptr && cchOut != 0) || pcchWritten == nullptr) return FALSE;
  switch (dwEncoding) {
    case VEK_TEXTENC_GsmPacked:
      UnpackSeptets(pb, cb, pwchOut, cchOut, pcchWritten);
      return TRUE;
    case VEK_TEXTENC_GsmUnpacked: {
      UINT written = 0;
      for (; written < cb && written < cchOut; ++written) GsmToUnicode(pb[written], &pwchOut[written]);
      *pcchWritten = written;
      return TRUE;
    }
    case VEK_TEXTENC_GsmPackedHex:
    case VEK_TEXTENC_GsmUnpackedHex: {
      // Large enough for all digit pairs of the input, so the text is not cut at this stage.
      std::vector<BYTE> scratch(cb / 2 + 1);
      UINT cbScratch = 0;
      if (!HexTextToBytes(reinterpret_cast<LPCSTR>(pb), cb, scratch.data(), static_cast<UINT>(scratch.size()),
                          &cbScratch)) {
        return FALSE;
      }
      const DWORD inner = dwEncoding == VEK_TEXTENC_GsmPackedHex ? VEK_TEXTENC_GsmPacked : VEK_TEXTENC_GsmUnpacked;
      return DecodeText(inner, scratch.data(), cbScratch, pwchOut, cchOut, pcchWritten);
    }
    case VEK_TEXTENC_Ucs2Hex: {
      UINT written = 0;
      // Fewer than four digits left at the end are ignored.
      for (UINT at = 0; at + 4 <= cb && written < cchOut; at += 4) {
        BYTE high = 0, low = 0;
        if (!HexPairToByte(static_cast<char>(pb[at]), static_cast<char>(pb[at + 1]), high) ||
            !HexPairToByte(static_cast<char>(pb[at + 2]), static_cast<char>(pb[at + 3]), low)) {
          return FALSE;
        }
        // 20AC is read as high 0x20 and low 0xAC, giving U+20AC.
        pwchOut[written++] = static_cast<WCHAR>((high << 8) | low);
      }
      *pcchWritten = written;
      return TRUE;
    }
    case VEK_TEXTENC_Utf8:
      return DecodeUtf8(pb, cb, pwchOut, cchOut, pcchWritten);
    default:
      return FALSE;
  }
}
