// Registry path helpers.
#include "reg_path.h"

#include "kw_registry.h"

namespace kwreg {

// Checks, joins and compares registry paths purely as text, without opening a key; the check looks
// at each character together with the next one, which at the end is the terminator.
bool IsValidRelativePath(LPCWSTR pszPath) {
  if (pszPath == nullptr || pszPath[0] == u'\0' || pszPath[0] == u'\\') return false;
  for (const WCHAR* p = pszPath; *p != u'\0'; ++p) {
    if (p[0] == u'\\' && p[1] == u'\\') return false;
  }
  return true;
}

bool JoinPath(LPWSTR pszOut, size_t cchOut, LPCWSTR pszBase, LPCWSTR pszPath) {
  if (pszOut == nullptr || cchOut == 0) return false;
  // Emptied first, so that without a base the path is appended to an empty text.
  pszOut[0] = u'\0';
  const bool bHasBase = pszBase != nullptr && pszBase[0] != u'\0';
  const bool bHasPath = pszPath != nullptr && pszPath[0] != u'\0';
  if (bHasBase && StringCchCopyW(pszOut, cchOut, pszBase) != S_OK) return false;
  if (bHasBase && bHasPath && StringCchCatW(pszOut, cchOut, u"\\") != S_OK) return false;
  if (bHasPath && StringCchCatW(pszOut, cchOut, pszPath) != S_OK) return false;
  return true;
}

bool IsSameOrBelow(LPCWSTR pszInner, LPCWSTR pszOuter) {
  size_t cchOuter = wcslen(pszOuter);
  while (cchOuter > 0 && pszOuter[cchOuter - 1] == u'\\') --cchOuter;
  size_t cchInner = wcslen(pszInner);
  while (cchInner > 0 && pszInner[cchInner - 1] == u'\\') --cchInner;
  if (cchInner < cchOuter) return false;
  if (_wcsnicmp(pszInner, pszOuter, cchOuter) != 0) return false;
  // The match must end at a separator: "A\B" lies below "A", but "AB" does not.
  return cchInner == cchOuter || pszInner[cchOuter] == u'\\';
}

}  // namespace kwreg
