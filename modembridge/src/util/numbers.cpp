// Numbers in AT replies: decimal, hexadecimal, signed, bounded and fixed-point.
#include <cstdint>

#include "vekparse.h"

namespace {

// Reads numbers out of reply text by hand, with exact control over overflow, leading zeros and the
// cursor. ReadDigits does the digit work for the decimal and the hexadecimal parser, and the
// signed, bounded and fixed-point parsers build on ParseUInt. Each of them works on a local cursor
// and hands it to the caller only on success.
int DigitValue(char ch, unsigned base) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (base == 16 && ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (base == 16 && ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// Digits in `base` at szText into rnValue (refused when the value does not fit
// in 32 bits); the cursor behind the last digit and the count of digits.
BOOL ReadDigits(LPCSTR szText, unsigned base, BOOL fLeadingZerosAllowed, UINT& rnValue, LPCSTR& rszEnd,
                UINT& rnDigits) {
  uint64_t value = 0;
  UINT digits = 0;
  LPCSTR walk = szText;
  for (int digit = DigitValue(*walk, base); digit >= 0; digit = DigitValue(*walk, base)) {
    // Tested when a second digit arrives, so "0" alone is still accepted.
    if (!fLeadingZerosAllowed && digits == 1 && value == 0) return FALSE;  // "07"
    value = value * base + static_cast<unsigned>(digit);
    // The value was within 32 bits before this digit, so the 64-bit step cannot have wrapped and
    // the check is exact.
    if (value > UINT32_MAX) return FALSE;
    ++digits;
    ++walk;
  }
  if (digits == 0) return FALSE;
  rnValue = static_cast<UINT>(value);
  rszEnd = walk;
  rnDigits = digits;
  return TRUE;
}

}  // namespace

// Spaces on both sides are consumed: " 42 ,7" gives 42 with the cursor on the comma. On failure
// rnValue is 0 and the cursor stays.
BOOL ParseUInt(LPCSTR szText, BOOL fLeadingZerosAllowed, UINT& rnValue, LPCSTR& rszPointer) {
  rnValue = 0;
  if (szText == nullptr) return FALSE;
  LPCSTR walk = szText;
  SkipChars(walk, walk, " ");
  UINT value = 0, digits = 0;
  if (!ReadDigits(walk, 10, fLeadingZerosAllowed, value, walk, digits)) return FALSE;
  SkipChars(walk, walk, " ");
  rnValue = value;
  rszPointer = walk;
  return TRUE;
}

// Takes neither spaces nor a "0x" prefix: "0x1F" reads as 0 with the cursor on the x.
BOOL ParseHexUInt(LPCSTR szText, BOOL fLeadingZerosAllowed, UINT& rnValue, LPCSTR& rszPointer) {
  rnValue = 0;
  if (szText == nullptr) return FALSE;
  LPCSTR walk = szText;
  UINT value = 0, digits = 0;
  if (!ReadDigits(walk, 16, fLeadingZerosAllowed, value, walk, digits)) return FALSE;
  rnValue = value;
  rszPointer = walk;
  return TRUE;
}

BOOL ParseInt(LPCSTR szText, int& rnValue, LPCSTR& rszPointer) {
  if (szText == nullptr) return FALSE;
  // The minus must be the very first character, so " -5" fails, while "- 5" passes because
  // ParseUInt skips the space.
  const bool negative = *szText == '-';
  LPCSTR walk = negative ? szText + 1 : szText;
  UINT magnitude = 0;
  if (!ParseUInt(walk, FALSE, magnitude, walk)) return FALSE;
  // The negative side reaches one further, so that -2147483648 is accepted and 2147483648 is not.
  const uint64_t limit = negative ? uint64_t{INT32_MAX} + 1 : uint64_t{INT32_MAX};
  if (magnitude > limit) return FALSE;
  rnValue = negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
  rszPointer = walk;
  return TRUE;
}

// nLimit itself is refused. When the number is read but too large, rnValue keeps it while the
// cursor stays put.
BOOL ParseUIntBelow(LPCSTR szText, BOOL fLeadingZerosAllowed, UINT nLimit, UINT& rnValue, LPCSTR& rszPointer) {
  LPCSTR walk = szText;
  if (!ParseUInt(szText, fLeadingZerosAllowed, rnValue, walk) || rnValue >= nLimit) return FALSE;
  rszPointer = walk;
  return TRUE;
}

BOOL ParseUIntAbove(LPCSTR szText, BOOL fLeadingZerosAllowed, UINT nLimit, UINT& rnValue, LPCSTR& rszPointer) {
  LPCSTR walk = szText;
  if (!ParseUInt(szText, fLeadingZerosAllowed, rnValue, walk) || rnValue <= nLimit) return FALSE;
  rszPointer = walk;
  return TRUE;
}

// The result has the whole part in the upper 16 bits and the fraction in the lower 16. For "12.5"
// the fraction is 5 with one digit, 5 * 65536 / 10 = 32768, which gives 0x000C8000. Without a
// fraction the call succeeds but leaves rdwValue alone, so callers should preset it.
BOOL ParseFixedPoint(LPCSTR szText, DWORD& rdwValue, LPCSTR& rszPointer) {
  if (szText == nullptr) return FALSE;
  LPCSTR walk = szText;
  UINT whole = 0;
  if (!ParseUInt(walk, TRUE, whole, walk)) return FALSE;
  if (*walk != '.') {
    rszPointer = walk;  // the integer part alone: consumed, no value
    return TRUE;
  }
  LPCSTR fractionStart = walk + 1;
  LPCSTR fractionEnd = fractionStart;
  UINT fraction = 0;
  if (!ParseUInt(fractionStart, TRUE, fraction, fractionEnd)) {
    rszPointer = fractionStart;  // integer part and point consumed, no value
    return TRUE;
  }
  // The scale counts the fraction's digits only, not the spaces around them.
  LPCSTR digitsStart = fractionStart;
  // ParseUInt skipped these spaces as well, so the count has to start behind them. Leading zeros
  // count too: "1.05" is 5 over 100, not 5 over 10.
  SkipChars(digitsStart, digitsStart, " ");
  UINT digits = 0;
  while (digitsStart[digits] >= '0' && digitsStart[digits] <= '9') ++digits;
  if (whole > 0xFFFF) return FALSE;  // does not fit in 16.16

  uint64_t scaled = 0;
  // 10^19 is the largest power of ten that fits in 64 bits. With more digits, a fraction that fits
  // in 32 bits is too small to reach the lowest of the 16 bits, so 0 is right.
  if (digits <= 19) {
    uint64_t power = 1;
    for (UINT i = 0; i < digits; ++i) power *= 10;
    scaled = (uint64_t{fraction} << 16) / power;
  }
  rdwValue = (static_cast<DWORD>(whole) << 16) + static_cast<DWORD>(scaled);
  rszPointer = fractionEnd;
  return TRUE;
}
