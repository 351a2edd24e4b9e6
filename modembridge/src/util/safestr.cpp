// Bounded string copy, append and format.
#include <cstdarg>
#include <cstring>

#include "vekutil.h"

namespace {

// Copies, appends and formats text within a fixed capacity, cutting what does not fit and always
// leaving a terminator. The exported copy and append functions are thin wrappers that pick the
// character type for the two templates, and Cat hands its tail to Copy. Capacities are in
// characters and include the terminator; a null destination or a capacity of 0 is left untouched.
template <typename Char>
Char* Copy(Char* pszDest, const Char* pszSrc, size_t cch) {
  if (pszDest == nullptr || cch == 0) return pszDest;
  size_t i = 0;
  if (pszSrc != nullptr) {
    // Stops one short of the capacity to keep room for the terminator: "ABCDEF" into 4 becomes
    // "ABC". A null source gives an empty text.
    for (; i + 1 < cch && pszSrc[i] != 0; ++i) pszDest[i] = pszSrc[i];
  }
  pszDest[i] = 0;
  pszDest[cch - 1] = 0;
  return pszDest;
}

template <typename Char>
Char* Cat(Char* pszDest, const Char* pszSrc, size_t cch) {
  if (pszDest == nullptr || cch == 0) return pszDest;
  size_t length = 0;
  while (length < cch && pszDest[length] != 0) ++length;
  if (length >= cch) {
    // No terminator within the capacity: the text is only cut.
    pszDest[cch - 1] = 0;
    return pszDest;
  }
  // At least one character is left here. Appending "+CGMI" to "AT" with a capacity of 6 leaves 4,
  // so "+CG" fits and the result is "AT+CG".
  Copy(pszDest + length, pszSrc, cch - length);
  return pszDest;
}

}  // namespace

LPWSTR SafeCopyW(LPWSTR pszDest, LPCWSTR pszSrc, size_t cch) { return Copy(pszDest, pszSrc, cch); }

LPSTR SafeCopyA(LPSTR pszDest, LPCSTR pszSrc, size_t cch) { return Copy(pszDest, pszSrc, cch); }

LPWSTR SafeCatW(LPWSTR pszDest, LPCWSTR pszSrc, size_t cch) { return Cat(pszDest, pszSrc, cch); }

LPSTR SafeCatA(LPSTR pszDest, LPCSTR pszSrc, size_t cch) { return Cat(pszDest, pszSrc, cch); }

int SafeFormatW(LPWSTR pszDest, size_t cch, LPCWSTR pszFormat, ...) {
  if (pszDest == nullptr || cch == 0) return 0;
  va_list args;
  va_start(args, pszFormat);
  const HRESULT hr = StringCchVPrintfW(pszDest, cch, pszFormat, args);
  va_end(args);
  // A text that is too long is no failure: StringCchVPrintfW has stored the cut text with its
  // terminator. Other errors empty the buffer.
  if (FAILED(hr) && hr != STRSAFE_E_INSUFFICIENT_BUFFER) {
    pszDest[0] = 0;
    return 0;
  }
  // Returns the length actually stored, not the length the full text would have had.
  return static_cast<int>(wcsnlen(pszDest, cch));
}

int SafeFormatA(LPSTR pszDest, size_t cch, LPCSTR pszFormat, ...) {
  if (pszDest == nullptr || cch == 0) return 0;
  // _vsnprintf does not make these checks itself; the wide version gets them from
  // StringCchVPrintfW.
  if (pszFormat == nullptr || cch > STRSAFE_MAX_CCH) {
    pszDest[0] = 0;
    return 0;
  }
  va_list args;
  va_start(args, pszFormat);
  const int written = _vsnprintf(pszDest, cch, pszFormat, args);
  va_end(args);
  // A text that does not fit is kept cut and terminated.
  if (written < 0 || static_cast<size_t>(written) >= cch) pszDest[cch - 1] = 0;
  return static_cast<int>(strnlen(pszDest, cch));
}
