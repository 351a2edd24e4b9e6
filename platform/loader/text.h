// Small text helpers of the loader: UTF-16 <-> UTF-8 and ASCII case folding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wintypes.h"

namespace host::loader {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16; an invalid byte becomes U+FFFD.
std::u16string ToUtf16(std::string_view text);

// The caller's NUL-terminated text, read up to maxChars characters; empty when
// the pointer is NULL or no terminator comes within the limit.
std::optional<std::u16string_view> BoundedText(LPCWSTR text, size_t maxChars);

constexpr char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }
constexpr char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Equality with ASCII letters compared without case.
bool SameNoCase(std::u16string_view a, std::u16string_view b);
bool SameNoCase(std::string_view a, std::string_view b);
// Whether `text` ends with `suffix` (ASCII, without case).
bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix);

}  // namespace host::loader
