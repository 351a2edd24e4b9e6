// Quoted and delimited texts of AT replies.
#include <cstring>
#include <new>

#include "vekparse.h"

// There is no escape for a quote inside the text. On failure after the opening quote, the buffer
// holds the terminated part read so far and the cursor is unmoved.
BOOL ParseString(LPCSTR szText, LPSTR szBuffer, UINT cbBuffer, LPCSTR& rszPointer) {
  if (szText == nullptr || szBuffer == nullptr || cbBuffer == 0 || *szText != '"') return FALSE;
  LPCSTR walk = szText + 1;
  UINT copied = 0;
  for (;; ++walk) {
    if (*walk == '"') {
      szBuffer[copied] = '\0';
      rszPointer = walk + 1;
      return TRUE;
    }
    if (*walk == '\0') {
      szBuffer[copied] = '\0';
      return FALSE;
    }
    // Tested after the closing quote, so a text of exactly cbBuffer - 1 characters fits: "abc"
    // needs 4 bytes.
    if (copied == cbBuffer - 1) {
      szBuffer[copied] = '\0';
      return FALSE;
    }
    szBuffer[copied++] = *walk;
  }
}

// The outputs are cleared first, so the caller may delete[] the pointer after a failure too. The
// size counts the terminator: 4 for "abc".
BOOL ParseUnlimitedString(LPCSTR szText, LPSTR& rszNew, UINT& rcbNew, LPCSTR& rszPointer) {
  rszNew = nullptr;
  rcbNew = 0;
  if (szText == nullptr || *szText != '"') return FALSE;
  LPCSTR start = szText + 1;
  LPCSTR close = strchr(start, '"');
  if (close == nullptr) return FALSE;
  const size_t length = static_cast<size_t>(close - start);
  if (length >= UINT32_MAX) return FALSE;
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) return FALSE;
  memcpy(copy, start, length);
  copy[length] = '\0';
  rszNew = copy;
  rcbNew = static_cast<UINT>(length + 1);
  rszPointer = close + 1;
  return TRUE;
}

// A text too long is cut, yet the call succeeds: "12345,6" with a 4-byte buffer gives "123". The
// cursor stops on the delimiter, not behind it.
BOOL ParseUpToDelimiter(LPCSTR szText, char chDelimiter, LPSTR szBuffer, UINT cbBuffer, LPCSTR& rszPointer) {
  if (szText == nullptr || szBuffer == nullptr || cbBuffer == 0) return FALSE;
  LPCSTR walk = szText;
  UINT copied = 0;
  while (*walk != '\0' && *walk != chDelimiter && copied < cbBuffer - 1) szBuffer[copied++] = *walk++;
  szBuffer[copied] = '\0';
  // When the buffer filled first, the delimiter is searched further.
  while (*walk != '\0' && *walk != chDelimiter) ++walk;
  // The second test refuses a zero delimiter, which the end of the text would otherwise match.
  if (*walk != chDelimiter || chDelimiter == '\0') return FALSE;
  rszPointer = walk;
  return TRUE;
}

BOOL ParseUpToDelimiterAlloc(LPCSTR szText, char chDelimiter, LPSTR& rszNew, UINT& rcbNew, LPCSTR& rszPointer) {
  rszNew = nullptr;
  rcbNew = 0;
  // strchr would find the terminator for a zero delimiter, so that is refused first.
  if (szText == nullptr || chDelimiter == '\0') return FALSE;
  LPCSTR delimiter = strchr(szText, chDelimiter);
  if (delimiter == nullptr) return FALSE;
  const size_t length = static_cast<size_t>(delimiter - szText);
  if (length >= UINT32_MAX) return FALSE;
  char* copy = new (std::nothrow) char[length + 1];
  if (copy == nullptr) return FALSE;
  memcpy(copy, szText, length);
  copy[length] = '\0';
  rszNew = copy;
  rcbNew = static_cast<UINT>(length + 1);
  rszPointer = delimiter;
  return TRUE;
}
