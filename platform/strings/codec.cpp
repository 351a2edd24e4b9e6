// Windows-1252, UTF-8 and UTF-16 codecs.
#include "codec.h"

#include <cstdint>

namespace host::strings {
namespace {

// Bytes 0x80..0x9F of Windows-1252; the rest of the code page is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};
static_assert(sizeof(kCp1252High) / sizeof(kCp1252High[0]) == 0xA0 - 0x80, "one entry per byte 0x80..0x9F");

// The default bounds suit any continuation byte; DecodeUtf8 narrows them for the first one after
// certain lead bytes.
bool IsContinuation(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) { return b >= lo && b <= hi; }

}  // namespace

char16_t Cp1252ToWide(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80];
  return byte;
}

int WideToCp1252(char16_t ch) {
  // U+0080..U+009F do not pass straight through. U+20AC is found at index 0 and gives 0x80, U+0081
  // is in the table and gives 0x81, but U+0080 is not there and gives -1.
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return ch;
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == ch) return 0x80 + i;
  }
  return -1;
}

size_t DecodeUtf8(const unsigned char* s, size_t n, char32_t& cp) {
  const unsigned char b0 = s[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
  char32_t value = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    cp = kInvalidCodePoint;  // stray continuation, C0/C1 overlong lead, F5..FF
    return 1;
  }
  // Each byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
  for (size_t i = 1; i <= need; ++i) {
    // The length is tested before s[i] is read, so a cut-off sequence never reads past n. The byte
    // that breaks a sequence is not used up: E2 82 41 returns 2, and the next call decodes 41 as
    // 'A'.
    if (i >= n || !IsContinuation(s[i], i == 1 ? lo : 0x80, i == 1 ? hi : 0xBF)) {
      cp = kInvalidCodePoint;
      return i;
    }
    value = (value << 6) | (s[i] & 0x3F);
  }
  cp = value;
  return need + 1;
}

size_t EncodeUtf8(char32_t cp, char out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    // U+00E9 gives C3 A9.
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  // Everything from 0x10000 up lands here unchecked, so callers must replace kInvalidCodePoint
  // first.
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

size_t EncodeUtf16(char32_t cp, char16_t out[2]) {
  if (cp < 0x10000) {
    out[0] = static_cast<char16_t>(cp);
    return 1;
  }
  // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
  // give DE00.
  out[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  return 2;
}

size_t DecodeUtf16(const char16_t* s, size_t n, char32_t& cp) {
  const char16_t u0 = s[0];
  if (u0 < 0xD800 || u0 > 0xDFFF) {
    cp = u0;
    return 1;
  }
  // A high surrogate at the end of the input, or without a low one after it, falls through and
  // uses one unit, so the next unit is decoded on its own.
  if (u0 <= 0xDBFF && n >= 2 && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
    // The largest pair, DBFF DFFF, gives U+10FFFF, so a result is always within Unicode's range.
    cp = 0x10000 + ((static_cast<char32_t>(u0) - 0xD800) << 10) + (s[1] - 0xDC00);
    return 2;
  }
  cp = kInvalidCodePoint;
  return 1;
}

locale_t CLocale() {
  // Created once, on the first call, and shared from then on; callers must not free it.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

}  // namespace host::strings
