// Registry names: case folding, name rules, path splitting, UTF-8 <-> UTF-16.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wintypes.h"

namespace host::registry::detail {

// Longest key name component and value name, in UTF-16 units.
inline constexpr size_t kMaxKeyNameChars = 255;
inline constexpr size_t kMaxValueNameChars = 16383;

// Upper-cases ASCII and Latin-1 letters; other units are themselves.
char16_t FoldChar(char16_t c);
std::u16string Fold(std::u16string_view name);

// True when `name` is a valid key name component: 1 to 255 units, no '\',
// no control characters, well-formed UTF-16.
bool IsValidKeyName(std::u16string_view name);
// True when `name` is a valid value name: up to 16383 units, no NUL, well-formed UTF-16.
bool IsValidValueName(std::u16string_view name);

// Splits a key path at '\'. A trailing '\' is ignored; an empty path gives no
// components. nullopt when a component is empty or not a valid key name.
std::optional<std::vector<std::u16string>> SplitPath(std::u16string_view path);

// Strict conversions: nullopt on malformed input (bad UTF-8, unpaired surrogate).
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// Length of a NUL-terminated wide string.
size_t WideLength(const WCHAR* text);

}  // namespace host::registry::detail
