// Registry path helpers shared by the registry functions of commonkit.
#pragma once

#include <windows.h>

namespace kwreg {

// A relative key path: not NULL or empty, no leading '\', no empty component
// ("a\\b"); one trailing '\' is allowed.
bool IsValidRelativePath(LPCWSTR pszPath);

// out = base + '\' + path (no separator when base is empty; path NULL or empty
// gives base alone). false when the result does not fit cchOut characters.
bool JoinPath(LPWSTR pszOut, size_t cchOut, LPCWSTR pszBase, LPCWSTR pszPath);

// Whether key path `inner` is `outer` itself or lies below it (case-insensitive).
bool IsSameOrBelow(LPCWSTR pszInner, LPCWSTR pszOuter);

}  // namespace kwreg
