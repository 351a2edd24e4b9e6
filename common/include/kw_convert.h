// Number and text conversions of `commonkit`: IS-95 digit coding of MIN and
// MCC/MNC, hexadecimal text, dotted IPv4 text, narrow/wide text, local to
// universal time and the system-preference mode numbering.
#pragma once

#include <windows.h>

#include "kw_api.h"

// Code of a country code (three digits, bIsMcc) or of IMSI digits 11-12 (two).
COMMONKIT_API int EncodeMCC1112(LPCWSTR pszDigits, bool bIsMcc);
COMMONKIT_API int DecodeMCC1112(int nCode, bool bIsMcc);
// Seven digits <-> MIN1 (24 bits). FALSE for NULL, empty, 20 characters or
// longer, or text that is not made of decimal digits.
COMMONKIT_API bool EncodePhoneNumber(LPCWSTR pszDigits, DWORD* pdwMin);
// pszOut: room for 8 characters.
COMMONKIT_API bool DecodePhoneNumber(LPWSTR pszOut, DWORD dwMin);
// pszOut: room for 4 characters. FALSE for a code above 999.
COMMONKIT_API bool DecodeAreaCode(LPWSTR pszOut, WORD wMin2);

// At most n characters narrow -> wide (Windows-1252); pszOut holds n+1.
COMMONKIT_API LPWSTR KW_AtoT(LPWSTR pszOut, const char* pszIn, DWORD n);
// At most n characters wide -> narrow; pszOut holds n+1 bytes.
COMMONKIT_API char* KW_TtoA(char* pszOut, LPCWSTR pszIn, DWORD n);
// 2n hex digits -> n characters (pszOut holds n+1).
COMMONKIT_API void TtoTH(LPCWSTR pszHex, LPWSTR pszOut, int n);
// n characters -> 2n upper-case hex digits (pszHex holds 2n+1).
COMMONKIT_API void THtoT(LPCWSTR pszText, LPWSTR pszHex, int n);

COMMONKIT_API BOOL LocalToUTCTime(SYSTEMTIME* pLocal, SYSTEMTIME* pUtc);

// "%i.%i.%i.%i" of an address with its first byte in the high-order byte; a
// buffer per thread, overwritten by the next call.
COMMONKIT_API LPCWSTR DWORD2IP(DWORD dwAddress);
// a.b.c.d -> address with a in the high-order byte; 0 when a dot is missing.
COMMONKIT_API DWORD IP2DWORD(LPCWSTR pszText);

// bToClient: modem numbering -> client numbering; else the reverse.
COMMONKIT_API int ConvertPrefMode(bool bToClient, int nMode);
