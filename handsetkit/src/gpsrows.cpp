/*
 * Turns the position engine's raw numbers into text for the data page, and checks the port and
 * address typed on the settings page. The formatters write into the caller's buffer, which must
 * hold at least one character. The parsers store a result only when they return TRUE, so the
 * caller's value survives bad input.
 */
#include "gpsrows.h"

#include <cmath>

#include "wintime.h"

namespace {

// 2^25 / 180, cut to four decimals.
constexpr double kUnitsPerDegree = 186413.5111;
// Seconds from 1970-01-01 to 1980-01-06.
constexpr time_t kGpsEpoch = 315964800;
constexpr WCHAR kDegreeSign = 0x00B0;
constexpr size_t kAddressChars = 64;

}  // namespace

// Each part is cut, not rounded: 4194304 is 22.5 degrees and gives 22, 30 and 0. The sign comes
// from lValue, since a value just below zero has 0 degrees and would lose it.
void FormatCoordinate(LONG lValue, LPWSTR pszText, size_t cchText) {
  const double dValue = std::fabs(lValue / kUnitsPerDegree);
  const int nDegrees = static_cast<int>(dValue);
  const double dMinutes = (dValue - nDegrees) * 60;
  const int nMinutes = static_cast<int>(dMinutes);
  const int nSeconds = static_cast<int>((dMinutes - nMinutes) * 60);
  StringCchPrintfW(pszText, cchText, u"%s%02d%c %02d\" %02d'", lValue < 0 ? u"-" : u"", nDegrees, kDegreeSign,
                   nMinutes, nSeconds);
}

void FormatGpsTime(DWORD dwSeconds, LPWSTR pszText, size_t cchText) {
  pszText[0] = 0;
  const time_t when = kGpsEpoch + static_cast<time_t>(dwSeconds);
  struct tm fields = {};
  if (_localtime64_s(&fields, &when) != 0) return;
  // The buffer's content is not defined when wcsftime returns 0, so it is emptied again.
  if (wcsftime(pszText, cchText, u"%B %d, %Y %H:%M:%S", &fields) == 0) pszText[0] = 0;
}

BOOL ParseGpsPort(LPCWSTR pszText, DWORD* pdwPort) {
  if (pszText == nullptr || pszText[0] == 0) return FALSE;
  ULONGLONG ullPort = 0;
  for (const WCHAR* p = pszText; *p != 0; ++p) {
    // The 8-bit form of the text: a character outside it is no digit either.
    if (*p < u'0' || *p > u'9') return FALSE;
    ullPort = ullPort * 10 + static_cast<ULONGLONG>(*p - u'0');
    // Checked after each digit, so the 64-bit sum cannot overflow however long the text is.
    if (ullPort > 0xFFFFFFFFull) return FALSE;
  }
  *pdwPort = static_cast<DWORD>(ullPort);
  return TRUE;
}

BOOL ParseGpsAddress(LPCWSTR pszText, DWORD* pdwAddress) {
  if (pszText == nullptr) return FALSE;
  DWORD rgdwPart[4] = {};
  const WCHAR* p = pszText;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (*p != u'.') return FALSE;
      ++p;
    }
    while (*p == u' ' || *p == u'\t') ++p;  // as %u skips white space
    if (*p < u'0' || *p > u'9') return FALSE;
    ULONGLONG ullPart = 0;
    while (*p >= u'0' && *p <= u'9') {
      ullPart = ullPart * 10 + static_cast<ULONGLONG>(*p - u'0');
      if (ullPart > 255) return FALSE;
      ++p;
    }
    rgdwPart[i] = static_cast<DWORD>(ullPart);
  }
  WCHAR szAddress[kAddressChars];
  StringCchPrintfW(szAddress, kAddressChars, u"%u.%u.%u.%u", rgdwPart[0], rgdwPart[1], rgdwPart[2], rgdwPart[3]);
  *pdwAddress = IP2DWORD(szAddress);
  return TRUE;
}
