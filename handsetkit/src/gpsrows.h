// What the GPS pages show and accept: coordinates and fix times as text, the
// server port and address the settings page takes.
#pragma once

#include "commonkit.h"
#include "windows.h"

// A latitude or longitude in units of 180/2^25 degrees as degrees, minutes
// and seconds of arc; a southern or western value keeps its minus sign.
void FormatCoordinate(LONG lValue, LPWSTR pszText, size_t cchText);
// A fix time (seconds since the GPS epoch, 1980-01-06) as local time, e.g.
// "January 06, 1980 00:00:00"; empty when it cannot be converted.
void FormatGpsTime(DWORD dwSeconds, LPWSTR pszText, size_t cchText);

// The settings page's port: digits only, not empty. FALSE otherwise.
BOOL ParseGpsPort(LPCWSTR pszText, DWORD* pdwPort);
// The settings page's server address: "%u.%u.%u.%u" (text after the fourth
// number ignored), each part at most 255; the address in host order.
BOOL ParseGpsAddress(LPCWSTR pszText, DWORD* pdwAddress);

// The position engine's parameter record (PDSMPAPARAM) by field.
struct GpsParameters {
  DWORD dwSize;  // 36
  DWORD dwAddress;
  DWORD dwPort;
  DWORD rgdwOption[4];
  DWORD dwNumber;
  BYTE bFlag;
  BYTE bReserved;  // written back as read
  WORD wFixMode;   // 1 to 6
};
static_assert(sizeof(GpsParameters) == sizeof(PDSMPAPARAM), "the parameter record, 36 bytes");
static_assert(offsetof(GpsParameters, bFlag) == 32 && offsetof(GpsParameters, wFixMode) == 34,
              "flag at 32, fix mode at 34");
