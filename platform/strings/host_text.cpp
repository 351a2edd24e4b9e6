// UTF-8 / UTF-16 helpers for the host layer's own code.
#include "winstr.h"

#include "codec.h"

namespace host {

// Does not fail on bad input: an invalid sequence becomes the replacement character. The byte
// count is enough to reserve, as UTF-16 needs no more units than UTF-8 has bytes.
std::u16string Widen(std::string_view utf8) {
  std::u16string text;
  text.reserve(utf8.size());
  const auto* src = reinterpret_cast<const unsigned char*>(utf8.data());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    i += strings::DecodeUtf8(src + i, utf8.size() - i, cp);
    if (cp == strings::kInvalidCodePoint) cp = strings::kReplacementChar;
    char16_t units[2];
    text.append(units, strings::EncodeUtf16(cp, units));
  }
  return text;
}

std::string Narrow(std::u16string_view utf16) {
  std::string text;
  // Only a first guess: one unit can need up to three bytes, and the string then grows.
  text.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size();) {
    char32_t cp;
    i += strings::DecodeUtf16(utf16.data() + i, utf16.size() - i, cp);
    if (cp == strings::kInvalidCodePoint) cp = strings::kReplacementChar;
    char bytes[4];
    text.append(bytes, strings::EncodeUtf8(cp, bytes));
  }
  return text;
}

// Compares unit by unit, so letters that ToLower does not map must match exactly.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (strings::ToLower(a[i]) != strings::ToLower(b[i])) return false;
  }
  return true;
}

}  // namespace host
