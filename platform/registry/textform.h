// The registry's text form (described in host/registry.h): writing and parsing.
#pragma once

#include <string>
#include <string_view>

#include "tree.h"

namespace host::registry::detail {

inline constexpr std::string_view kHeader = "HandsetRegistry 1";
inline constexpr std::string_view kHeaderWord = "HandsetRegistry";
// Width after which hex and multi_sz lists continue on the next line.
inline constexpr size_t kLineWidth = 76;

std::string DumpTree(const Tree& tree);

// Parses the whole text into *out. On failure returns false with *error set to
// "line N: what is wrong"; *out is then unspecified.
bool ParseTree(std::string_view text, Tree* out, std::string* error);

}  // namespace host::registry::detail
