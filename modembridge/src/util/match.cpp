// Matching of AT reply texts and byte strings.
#include <cstring>

#include "vekparse.h"

// Compares reply text and raw bytes with a pattern and, on a match, moves the caller's cursor to
// just behind it. A failed match leaves the cursor alone, so callers can try one pattern after
// another from the same place. The Rsp functions apply these matches to the CR LF that frames a
// reply.
BOOL MatchStringBeginning(LPCSTR szText, LPCSTR szPrefix, LPCSTR& rszPointer) {
  if (szText == nullptr || szPrefix == nullptr) return FALSE;
  const size_t length = strlen(szPrefix);
  if (strncmp(szText, szPrefix, length) != 0) return FALSE;
  rszPointer = szText + length;
  return TRUE;
}

// As the suffix ends the text, the cursor lands on the terminator.
BOOL MatchStringEnd(LPCSTR szText, LPCSTR szSuffix, LPCSTR& rszPointer) {
  if (szText == nullptr || szSuffix == nullptr) return FALSE;
  const size_t textLength = strlen(szText);
  const size_t suffixLength = strlen(szSuffix);
  if (suffixLength > textLength) return FALSE;
  if (memcmp(szText + textLength - suffixLength, szSuffix, suffixLength) != 0) return FALSE;
  rszPointer = szText + textLength;
  return TRUE;
}

// The first occurrence counts, and an empty needle matches at the start.
BOOL MatchStringAnywhere(LPCSTR szText, LPCSTR szNeedle, LPCSTR& rszPointer) {
  if (szText == nullptr || szNeedle == nullptr) return FALSE;
  const char* found = strstr(szText, szNeedle);
  if (found == nullptr) return FALSE;
  rszPointer = found + strlen(szNeedle);
  return TRUE;
}

// Takes lengths and not terminators, so the data may contain zero bytes. The cursor ends one past
// the data and must not be read through.
BOOL MatchBytesEnd(const BYTE* pbData, UINT cbData, const BYTE* pbPattern, UINT cbPattern, const BYTE*& rpbPointer) {
  if (pbData == nullptr || pbPattern == nullptr || cbPattern > cbData) return FALSE;
  if (memcmp(pbData + (cbData - cbPattern), pbPattern, cbPattern) != 0) return FALSE;
  rpbPointer = pbData + cbData;
  return TRUE;
}

BOOL SkipPastBytes(const BYTE* pbData, UINT cbData, const BYTE* pbPattern, UINT cbPattern, const BYTE*& rpbPointer) {
  if (pbData == nullptr || pbPattern == nullptr || cbPattern == 0 || cbPattern > cbData) return FALSE;
  // The check above keeps cbData - cbPattern from wrapping. For data 01 02 03 02 03 and pattern 02
  // 03 the match is at 1 and the cursor goes to offset 3.
  for (UINT at = 0; at <= cbData - cbPattern; ++at) {
    if (memcmp(pbData + at, pbPattern, cbPattern) == 0) {
      rpbPointer = pbData + at + cbPattern;
      return TRUE;
    }
  }
  return FALSE;
}

// szText is passed by value, so a caller may give the same variable as text and cursor to skip in
// place.
UINT SkipChars(LPCSTR szText, LPCSTR& rszPointer, LPCSTR szChars) {
  if (szText == nullptr || szChars == nullptr) return 0;
  const size_t run = strspn(szText, szChars);
  rszPointer = szText + run;
  return static_cast<UINT>(run);
}

// The leading CR LF is optional: without it the cursor is set to the start of the text. The result
// is TRUE in either case, even for null text, where the cursor is not set.
BOOL ParseRspPrefix(LPCSTR szText, LPCSTR& rszPointer) {
  if (szText == nullptr) return TRUE;
  if (!MatchStringBeginning(szText, "\r\n", rszPointer)) rszPointer = szText;
  return TRUE;
}

// Here the CR LF is required and must stand right at szText; FindRspPostfix accepts it further on.
BOOL ParseRspPostfix(LPCSTR szText, LPCSTR& rszPointer) { return MatchStringBeginning(szText, "\r\n", rszPointer); }

BOOL FindRspPostfix(LPCSTR szText, LPCSTR& rszPointer) { return MatchStringAnywhere(szText, "\r\n", rszPointer); }
