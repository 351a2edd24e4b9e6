// Registry names: case folding, name rules, path splitting, UTF-8 <-> UTF-16.
#include "names.h"

namespace host::registry::detail {

// Holds the text rules the registry rests on. Folding gives the form in which names are compared,
// and the validity checks decide which names may enter the tree. SplitPath turns a path into
// components and applies the key-name rule to each one. The two converters translate between UTF-8
// and UTF-16 and give no result at all for malformed input, rather than replacing bad characters.
// Nothing here keeps state or takes a lock.
char16_t FoldChar(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  // Capitals lie 0x20 lower: 0xE4 becomes 0xC4. The division sign 0xF7 is left out, as it would
  // otherwise turn into the multiplication sign 0xD7.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);  // Latin-1 letters
  if (c == 0xFF) return 0x0178;  // y with diaeresis: its capital lies outside Latin-1
  return c;
}

// Works unit by unit, so the length never changes and surrogate pairs pass through untouched.
std::u16string Fold(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded) c = FoldChar(c);
  return folded;
}

namespace {

bool IsWellFormedUtf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate needs a low one right behind it; the length test comes first so that the
      // end of the text is not overrun.
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsValidKeyName(std::u16string_view name) {
  // The length counts UTF-16 units, so a character outside the basic plane uses two of the 255.
  if (name.empty() || name.size() > kMaxKeyNameChars) return false;
  for (char16_t c : name) {
    if (c == u'\\' || c < 0x20 || c == 0x7F) return false;
  }
  return IsWellFormedUtf16(name);
}

bool IsValidValueName(std::u16string_view name) {
  // No lower limit: the empty name is the default value. A backslash is allowed here, unlike in
  // key names.
  if (name.size() > kMaxValueNameChars) return false;
  if (name.find(u'\0') != std::u16string_view::npos) return false;
  return IsWellFormedUtf16(name);
}

std::optional<std::vector<std::u16string>> SplitPath(std::u16string_view path) {
  std::vector<std::u16string> parts;
  // Just one trailing backslash is dropped. A path of two backslashes still holds one, whose empty
  // first component is refused, while a single backslash becomes the empty path.
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  if (path.empty()) return parts;
  size_t start = 0;
  while (true) {
    size_t end = path.find(u'\\', start);
    std::u16string_view part = path.substr(start, end == std::u16string_view::npos ? path.npos : end - start);
    if (!IsValidKeyName(part)) return std::nullopt;
    parts.emplace_back(part);
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char b0 = static_cast<unsigned char>(text[i]);
    char32_t cp = 0;
    size_t len = 0;
    if (b0 < 0x80) {
      cp = b0;
      len = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      cp = b0 & 0x1F;
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      cp = b0 & 0x0F;
      len = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      cp = b0 & 0x07;
      len = 4;
    } else {
      return std::nullopt;
    }
    // Makes sure the whole sequence is present before its continuation bytes are read.
    if (len > text.size() - i) return std::nullopt;
    for (size_t k = 1; k < len; ++k) {
      unsigned char b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 and
      // then to 0x20AC.
      cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are malformed.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return std::nullopt;
    }
    if (cp >= 0x10000) {
      // Splits the 20 bits that remain into two halves of ten. U+1F600 leaves 0xF600, which gives
      // D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      // Joins the halves again: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return std::nullopt;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      // Four bytes carry 3, 6, 6 and 6 bits: U+1F600 becomes F0 9F 98 80.
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// The text must not be null and must end in a zero unit, as nothing else stops the loop.
size_t WideLength(const WCHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace host::registry::detail
