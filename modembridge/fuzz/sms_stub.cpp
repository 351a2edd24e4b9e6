// What the message codecs use of commonkit beyond the logging stubs: the
// narrow-to-wide text conversion (each byte one unit).
#include "commonkit.h"

LPWSTR KW_AtoT(LPWSTR pszOut, const char* pszIn, DWORD n) {
  if (pszOut == nullptr) return pszOut;
  DWORD i = 0;
  for (; pszIn != nullptr && i < n && pszIn[i] != '\0'; ++i) pszOut[i] = static_cast<unsigned char>(pszIn[i]);
  pszOut[i] = u'\0';
  return pszOut;
}
