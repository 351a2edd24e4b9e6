// Narrow and wide text, hexadecimal text, dotted IPv4 text, time and the
// system-preference mode numbering.
#include <cstring>

#include "kw_convert.h"

namespace {

// Value of one hexadecimal digit; any other character counts as 255.
unsigned HexValue(WCHAR ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  return 255;
}

struct PrefModePair {
  int nModem;
  int nClient;
};
// Each number occurs once in its column, so the table can be searched in both directions.
constexpr PrefModePair kPrefModes[] = {{4, 0}, {9, 1}, {10, 2}, {6, 3}, {7, 4}, {8, 5}};
static_assert(sizeof(kPrefModes) / sizeof(kPrefModes[0]) == 6, "six preference modes");
constexpr int kUnknownModemToClient = 1;
constexpr int kUnknownClientToModem = 4;

}  // namespace

// pszOut needs room for n + 1 characters, since n converted characters put the terminator at index
// n. pszIn need not be terminated within n bytes.
LPWSTR KW_AtoT(LPWSTR pszOut, const char* pszIn, DWORD n) {
  if (pszOut == nullptr) return pszOut;
  pszOut[0] = u'\0';
  if (pszIn == nullptr || n == 0) return pszOut;
  const size_t cb = strnlen(pszIn, n);
  int cch = 0;
  if (cb != 0) cch = MultiByteToWideChar(CP_ACP, 0, pszIn, static_cast<int>(cb), pszOut, static_cast<int>(n));
  pszOut[cch > 0 ? cch : 0] = u'\0';
  return pszOut;
}

char* KW_TtoA(char* pszOut, LPCWSTR pszIn, DWORD n) {
  if (pszOut == nullptr) return pszOut;
  pszOut[0] = '\0';
  if (pszIn == nullptr || n == 0) return pszOut;
  const size_t cch = wcsnlen(pszIn, n);
  int cb = 0;
  if (cch != 0)
    cb = WideCharToMultiByte(CP_ACP, 0, pszIn, static_cast<int>(cch), pszOut, static_cast<int>(n), nullptr, nullptr);
  // The conversion gets an explicit length and so writes no terminator itself. If the bytes do not
  // fit into n it returns 0, and the result is an empty text.
  pszOut[cb > 0 ? cb : 0] = '\0';
  return pszOut;
}

void TtoTH(LPCWSTR pszHex, LPWSTR pszOut, int n) {
  if (pszOut == nullptr) return;
  pszOut[0] = u'\0';
  if (pszHex == nullptr || n <= 0) return;
  // Decode the pairs present (never past the text's terminator).
  char szBytes[256];
  int cBytes = 0;
  int cDone = 0;
  // n counts pairs, not characters, and a single digit left at the end is dropped.
  while (cDone < n && pszHex[0] != u'\0' && pszHex[1] != u'\0') {
    // "4A" gives 4 * 16 + 10 = 0x4A. A character that is no digit does not stop the decoding: "G1"
    // gives 255 * 16 + 1 = 0xFF1, cut to 0xF1.
    const unsigned uByte = (HexValue(pszHex[0]) * 16 + HexValue(pszHex[1])) & 0xFFu;
    szBytes[cBytes++] = static_cast<char>(uByte);
    pszHex += 2;
    ++cDone;
    if (cBytes == static_cast<int>(sizeof(szBytes))) {
      MultiByteToWideChar(CP_ACP, 0, szBytes, cBytes, pszOut, cBytes);
      pszOut += cBytes;
      cBytes = 0;
    }
  }
  if (cBytes > 0) MultiByteToWideChar(CP_ACP, 0, szBytes, cBytes, pszOut, cBytes);
  pszOut[cBytes] = u'\0';
}

// pszHex needs room for 2 * n + 1 characters, as each character becomes two digits.
void THtoT(LPCWSTR pszText, LPWSTR pszHex, int n) {
  static constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";
  if (pszHex == nullptr) return;
  pszHex[0] = u'\0';
  if (pszText == nullptr || n <= 0) return;
  int cDone = 0;
  while (cDone < n && pszText[cDone] != u'\0') {
    char ch = '?';
    // Characters outside the code page become '?'.
    WideCharToMultiByte(CP_ACP, 0, pszText + cDone, 1, &ch, 1, nullptr, nullptr);
    // Without the unsigned step a char above 0x7F could turn negative and index outside
    // kHexDigits; 0xE9 gives "E9".
    const unsigned uByte = static_cast<unsigned char>(ch);
    *pszHex++ = kHexDigits[uByte >> 4];
    *pszHex++ = kHexDigits[uByte & 0xF];
    ++cDone;
  }
  *pszHex = u'\0';
}

// The result passes through local FILETIME values, so pLocal and pUtc may be the same structure.
BOOL LocalToUTCTime(SYSTEMTIME* pLocal, SYSTEMTIME* pUtc) {
  if (pLocal == nullptr || pUtc == nullptr) return FALSE;
  FILETIME ftLocal;
  FILETIME ftUtc;
  if (!SystemTimeToFileTime(pLocal, &ftLocal)) return FALSE;
  if (!LocalFileTimeToFileTime(&ftLocal, &ftUtc)) return FALSE;
  return FileTimeToSystemTime(&ftUtc, pUtc) ? TRUE : FALSE;
}

LPCWSTR DWORD2IP(DWORD dwAddress) {
  thread_local WCHAR szAddress[256];
  swprintf(szAddress, 256, u"%i.%i.%i.%i", static_cast<int>((dwAddress >> 24) & 0xFF),
           static_cast<int>((dwAddress >> 16) & 0xFF), static_cast<int>((dwAddress >> 8) & 0xFF),
           static_cast<int>(dwAddress & 0xFF));
  return szAddress;
}

// Four decimal parts of at most 255, separated by dots; 0 for anything else.
DWORD IP2DWORD(LPCWSTR pszText) {
  if (pszText == nullptr) return 0;
  DWORD dwResult = 0;
  const WCHAR* p = pszText;
  for (int nPart = 0; nPart < 4; ++nPart) {
    if (nPart > 0) {
      if (*p != u'.') return 0;
      ++p;
    }
    if (*p < u'0' || *p > u'9') return 0;
    DWORD dwValue = 0;
    int cDigits = 0;
    while (*p >= u'0' && *p <= u'9') {
      dwValue = dwValue * 10 + static_cast<DWORD>(*p - u'0');
      // Checked after each digit, so "256" and "0001" are both refused.
      if (++cDigits > 3 || dwValue > 255) return 0;
      ++p;
    }
    dwResult = (dwResult << 8) | dwValue;
  }
  return *p == u'\0' ? dwResult : 0;
}

int ConvertPrefMode(bool bToClient, int nMode) {
  for (const PrefModePair& pair : kPrefModes) {
    if (bToClient && pair.nModem == nMode) return pair.nClient;
    if (!bToClient && pair.nClient == nMode) return pair.nModem;
  }
  // Unknown modes do not survive a round trip: modem mode 5 becomes client mode 1, which converts
  // back to 9.
  return bToClient ? kUnknownModemToClient : kUnknownClientToModem;
}
