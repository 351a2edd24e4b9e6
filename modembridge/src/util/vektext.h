// Conversions between wide (UTF-16) text and the text encodings of GSM and of
// AT commands: the GSM 7-bit default alphabet packed and unpacked, their
// hexadecimal forms, UCS2 as hexadecimal digits, UTF-8, the SIM alpha
// identifier forms and quoted AT strings; and a few SIM helpers.
//
// Every function takes its output with its size (or end) and never writes past
// it; input is read only within the length it is given.
#pragma once

#include <windows.h>

// Text encodings of EncodeText and DecodeText.
enum VEK_TEXTENC : DWORD {
  VEK_TEXTENC_GsmPacked = 0,       // septets packed into octets
  VEK_TEXTENC_GsmPackedHex = 1,    // form 0 as hexadecimal digits
  VEK_TEXTENC_GsmUnpacked = 2,     // one code per byte
  VEK_TEXTENC_GsmUnpackedHex = 3,  // form 2 as hexadecimal digits
  VEK_TEXTENC_Ucs2Hex = 4,         // each UTF-16 unit as four hexadecimal digits, high byte first
  VEK_TEXTENC_Utf8 = 5,            // sequences of one to three bytes
};

// Encodings of quoted AT strings (EncodeByEncoding, DecodeByEncoding).
enum VEK_ATSTRENC : DWORD {
  VEK_ATSTRENC_Alpha = 0,     // SIM alpha form: unpacked GSM, or UCS2 forms 0x80, 0x81, 0x82
  VEK_ATSTRENC_AlphaHex = 1,  // the alpha form as hexadecimal digits
  VEK_ATSTRENC_Ucs2Hex = 4,
  VEK_ATSTRENC_Utf8 = 5,
};

// GSM codes of the default alphabet that the table has (0x00..0x7F).
#define VEK_GSM_ALPHABET_SIZE 128

// ---- Characters
// TRUE and the GSM code; FALSE when the character has none.
BOOL UnicodeToGsm(WCHAR wch, BYTE* pbCode);
// Always TRUE. Codes from 0x80 have no table entry and give '?'.
BOOL GsmToUnicode(BYTE bCode, WCHAR* pwch);

// ---- Hexadecimal
// Pairs of digits (either case) to bytes while a full pair and room remain;
// FALSE on a character that is not a hexadecimal digit.
BOOL HexTextToBytes(LPCSTR pchHex, UINT cchHex, BYTE* pbOut, UINT cbOut, UINT* pcbWritten);
// Two upper-case digits per byte while two characters of room remain; TRUE.
BOOL BytesToHexText(const BYTE* pb, UINT cb, LPSTR pchOut, UINT cchOut, UINT* pcchWritten);

// ---- Whole texts (no terminator is written)
BOOL EncodeText(DWORD dwEncoding, LPCWSTR pwch, UINT cch, BYTE* pbOut, UINT cbOut, UINT* pcbWritten);
BOOL DecodeText(DWORD dwEncoding, const BYTE* pb, UINT cb, LPWSTR pwchOut, UINT cchOut, UINT* pcchWritten);

// ---- SIM alpha identifiers (terminated output; FALSE when it does not fit)
BOOL DecodeSimAlphaId(const BYTE* pbBegin, const BYTE* pbEnd, LPWSTR pwchBegin, LPWSTR pwchEnd);
BOOL DecodeHexAlphaId(LPCSTR pchBegin, LPCSTR pchEnd, LPWSTR pwchBegin, LPWSTR pwchEnd);
// 0x80 and each UTF-16 unit high byte first; the cursor moves behind them.
BOOL WriteUcs2AlphaForm(LPCWSTR pszText, BYTE*& rpbOut, BYTE* pbEnd);

// ---- Quoted AT strings
// The text in a quoted-string encoding; the cursor moves behind the bytes.
BOOL EncodeByEncoding(DWORD dwEncoding, LPCWSTR pszText, BYTE*& rpbOut, BYTE* pbEnd, BOOL fUcs2Fallback);
BOOL DecodeByEncoding(DWORD dwEncoding, const BYTE* pbBegin, const BYTE* pbEnd, LPWSTR pwchBegin, LPWSTR pwchEnd);
// A double quote, the encoded text, a double quote and a terminator. Refused
// when the encoded bytes hold a quote, CR, LF or zero byte, which would end or
// break the quoted string.
BOOL WriteQuotedEncodedString(DWORD dwEncoding, LPCWSTR pszText, LPSTR& rpchOut, LPSTR pchEnd, BOOL fUcs2Fallback);
// The quoted text at the cursor, decoded; the cursor moves behind the closing quote.
BOOL ParseQuotedEncodedString(DWORD dwEncoding, LPCSTR& rpchText, LPWSTR pwchBegin, LPWSTR pwchEnd);
// Bytes for a number of characters: x2 for encodings 0 and 5, x1 for 1, /2 for 4.
BOOL CharsToBytesByEncoding(DWORD dwEncoding, UINT cch, UINT* pcb);

// ---- SIM helpers
// The driver's results for the SIM's refusals.
#define VEK_HR_SIM_MEMORY_PROBLEM ((HRESULT)0x81000912u)
#define VEK_HR_SIM_FILE_PROBLEM ((HRESULT)0x81000913u)
#define VEK_HR_SIM_NOT_FOUND ((HRESULT)0x81000914u)
#define VEK_HR_SIM_SECURITY_PROBLEM ((HRESULT)0x8100005Cu)
#define VEK_HR_SIM_INTERNAL_ERROR ((HRESULT)0x8100020Cu)
#define VEK_HR_SIM_TOOLKIT_BUSY ((HRESULT)0x8100023Au)
#define VEK_HR_INVALID_ARGUMENT ((HRESULT)0x80070057u)
#define VEK_HR_FAIL ((HRESULT)0x80004005u)

// The driver's result for the SIM's status words.
HRESULT SimStatusToResult(DWORD dwSw1, DWORD dwSw2);
// An id of at most 0xFFFF whose high byte is 0x2F, 0x4F or 0x6F (an elementary file).
BOOL IsSimFileId(DWORD dwFileId);
// Copies the characters of the text that are in pszAllowed (at most cch - 1
// examined) and terminates; without a set, a bounded copy. 0 or an HRESULT.
HRESULT FilterChars(LPWSTR pszOut, size_t cch, LPCWSTR pszText, LPCWSTR pszAllowed);
