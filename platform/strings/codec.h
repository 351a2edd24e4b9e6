// Character codecs shared by the string area: Windows-1252, UTF-8 and UTF-16.
#pragma once

#include <cstddef>
#include <locale.h>

namespace host::strings {

// A decoded code point that is not valid (bad UTF-8 sequence, lone surrogate).
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;
inline constexpr char16_t kReplacementChar = 0xFFFD;

// Windows-1252 byte to UTF-16. Every byte maps; the five bytes the code page
// leaves undefined map to the C1 controls of the same value.
char16_t Cp1252ToWide(unsigned char byte);
// UTF-16 unit to Windows-1252; -1 when the code page has no such character.
int WideToCp1252(char16_t ch);

// Decodes one code point from s[0..n) (n >= 1). Returns the bytes used (>= 1);
// an invalid sequence gives kInvalidCodePoint and uses its maximal valid prefix
// (at least one byte), so that each bad sequence stands for one U+FFFD.
size_t DecodeUtf8(const unsigned char* s, size_t n, char32_t& cp);
// Encodes a code point (not a surrogate, at most U+10FFFF) into out; returns 1..4.
size_t EncodeUtf8(char32_t cp, char out[4]);
// Encodes a code point (not a surrogate, at most U+10FFFF) as UTF-16; returns 1 or 2.
size_t EncodeUtf16(char32_t cp, char16_t out[2]);
// Decodes one code point from s[0..n) (n >= 1); a lone surrogate uses one unit
// and gives kInvalidCodePoint. Returns the units used (1 or 2).
size_t DecodeUtf16(const char16_t* s, size_t n, char32_t& cp);

// Case mapping used by every case-insensitive function here.
char16_t ToUpper(char16_t ch);
char16_t ToLower(char16_t ch);

// The "C" locale, for number conversions that must not follow the process locale.
locale_t CLocale();

}  // namespace host::strings
