// Text and byte tools of the bridge: the TLV reader for SIM file control
// parameters, the AT reply parsers, "+CME ERROR: " extraction, hexadecimal
// conversions, AT commands carrying a byte string, a growable array and a
// hexadecimal dump to the log.
//
// Texts are 8-bit and end in a zero byte; no parser reads past it. The parsers
// take the text at the current position and return TRUE or FALSE; on success
// they move the caller's cursor behind what they consumed, on failure they leave
// it where it was. Nothing here keeps state.
//
// Memory handed to a caller (ParseUnlimitedString, ParseUpToDelimiterAlloc,
// ComposeCmdWithByteArray, GrowArray) comes from new[] and is freed with delete[].
#pragma once

#include <cstddef>

#include <windows.h>

#include "vekorlorecords.h"

// One BER-style TLV element found by ParseTlv.
struct VEK_STRUCT_Tlv {
  DWORD dwTag = 0;               // the tag byte's value
  DWORD dwLength = 0;            // value length
  const BYTE* pbValue = nullptr;  // first value byte, inside the caller's data
  DWORD dwTotalSize = 0;         // header and value

  VEK_STRUCT_Tlv() = default;
  // Reads one element; on failure the record stays empty (the result is not kept).
  VEK_STRUCT_Tlv(const BYTE* pbData, DWORD cbData);
};
static_assert(offsetof(VEK_STRUCT_Tlv, pbValue) == vekrec::PointerAlign(8), "value pointer after two words");
static_assert(sizeof(VEK_STRUCT_Tlv) == vekrec::PointerAlign(vekrec::PointerAlign(8) + sizeof(void*) + 4),
              "VEK_STRUCT_Tlv size");

// TRUE and the record filled when the data holds one whole element; FALSE and
// the record untouched otherwise. Length forms 0x82 and longer are refused.
BOOL ParseTlv(VEK_STRUCT_Tlv& rTlv, const BYTE* pbData, DWORD cbData);

// ---- Matching
BOOL MatchStringBeginning(LPCSTR szText, LPCSTR szPrefix, LPCSTR& rszPointer);
BOOL MatchStringEnd(LPCSTR szText, LPCSTR szSuffix, LPCSTR& rszPointer);
BOOL MatchStringAnywhere(LPCSTR szText, LPCSTR szNeedle, LPCSTR& rszPointer);
BOOL MatchBytesEnd(const BYTE* pbData, UINT cbData, const BYTE* pbPattern, UINT cbPattern, const BYTE*& rpbPointer);
BOOL SkipPastBytes(const BYTE* pbData, UINT cbData, const BYTE* pbPattern, UINT cbPattern, const BYTE*& rpbPointer);
// Cursor behind the run of characters from szChars at the start; returns its length.
UINT SkipChars(LPCSTR szText, LPCSTR& rszPointer, LPCSTR szChars);
// Skips "\r\n" when the text begins with it; always TRUE.
BOOL ParseRspPrefix(LPCSTR szText, LPCSTR& rszPointer);
// TRUE and skips "\r\n" when the text begins with it.
BOOL ParseRspPostfix(LPCSTR szText, LPCSTR& rszPointer);
// TRUE and the cursor behind the first "\r\n".
BOOL FindRspPostfix(LPCSTR szText, LPCSTR& rszPointer);

// ---- Numbers
// Decimal number between spaces. A value that does not fit in 32 bits is refused.
BOOL ParseUInt(LPCSTR szText, BOOL fLeadingZerosAllowed, UINT& rnValue, LPCSTR& rszPointer);
BOOL ParseHexUInt(LPCSTR szText, BOOL fLeadingZerosAllowed, UINT& rnValue, LPCSTR& rszPointer);
BOOL ParseInt(LPCSTR szText, int& rnValue, LPCSTR& rszPointer);
BOOL ParseUIntBelow(LPCSTR szText, BOOL fLeadingZerosAllowed, UINT nLimit, UINT& rnValue, LPCSTR& rszPointer);
BOOL ParseUIntAbove(LPCSTR szText, BOOL fLeadingZerosAllowed, UINT nLimit, UINT& rnValue, LPCSTR& rszPointer);
// "I.F" as a 16.16 fixed-point value.
BOOL ParseFixedPoint(LPCSTR szText, DWORD& rdwValue, LPCSTR& rszPointer);

// ---- Texts
// A quoted text into a buffer of cbBuffer bytes.
BOOL ParseString(LPCSTR szText, LPSTR szBuffer, UINT cbBuffer, LPCSTR& rszPointer);
BOOL ParseUnlimitedString(LPCSTR szText, LPSTR& rszNew, UINT& rcbNew, LPCSTR& rszPointer);
BOOL ParseUpToDelimiter(LPCSTR szText, char chDelimiter, LPSTR szBuffer, UINT cbBuffer, LPCSTR& rszPointer);
BOOL ParseUpToDelimiterAlloc(LPCSTR szText, char chDelimiter, LPSTR& rszNew, UINT& rcbNew, LPCSTR& rszPointer);

// ---- Value lists
struct VEK_LISTVALUEMAP {
  DWORD dwKey;
  DWORD dwValue;
};
struct VEK_LISTSTRINGMAP {
  LPCSTR szKey;
  DWORD dwValue;
};
// Binary searches of tables sorted by key (byte-wise for names).
BOOL LookupByNumber(DWORD dwNumber, const VEK_LISTVALUEMAP* rgMap, UINT nCount, DWORD& rdwValue);
BOOL LookupByName(LPCSTR szName, const VEK_LISTSTRINGMAP* rgMap, UINT nCount, DWORD& rdwValue);
// First pair whose value is dwValue.
BOOL LookupKeyByValue(DWORD dwValue, const VEK_LISTVALUEMAP* rgMap, UINT nCount, DWORD& rdwKey);
BOOL LookupKeyByValue(DWORD dwValue, const VEK_LISTSTRINGMAP* rgMap, UINT nCount, LPCSTR& rszKey);
// "(0-2,5,3x)": ORs the values of the listed numbers found in the table.
BOOL ParseNumberList(LPCSTR szText, const VEK_LISTVALUEMAP* rgMap, UINT nCount, DWORD& rdwMask, LPCSTR& rszPointer);
// ("a","b"): ORs the values of the listed names found in the table.
BOOL ParseNameList(LPCSTR szText, const VEK_LISTSTRINGMAP* rgMap, UINT nCount, DWORD& rdwMask, LPCSTR& rszPointer);

// The number of a "+CME ERROR: <n>" reply, with or without the echoed command.
BOOL ExtractErrorCode(LPCSTR szCommand, LPCSTR szReply, UINT& rnError);

// ---- Hexadecimal
// Upper-case digit of the high (fHigh) or low nibble.
char HexDigit(BYTE b, BOOL fHigh);
// 16 x high + low for two hexadecimal digits of either case; FALSE (and
// nothing written) when either character is not a hexadecimal digit.
BOOL HexPairToByte(char chHigh, char chLow, BYTE& rbValue);
// prefix, the bytes as a quoted upper-case hexadecimal string (nothing for no
// bytes), postfix, in a new allocation handed to the caller.
BOOL ComposeCmdWithByteArray(LPCSTR szPrefix, const BYTE* pbBytes, UINT cbBytes, LPCSTR szPostfix, LPSTR& rszCmd);
// Writes "AT" (bounded, terminated); returns its terminator, or NULL for no room.
LPSTR WriteAtPrefix(LPSTR szBuffer, UINT cbBuffer);

// Grows an array of cbElement-byte elements by nIncrement; the elements in use
// are kept. FALSE (array untouched) when the sizes do not fit or memory is short.
BOOL GrowArray(void** prgrData, UINT cbElement, UINT nUsed, UINT* pnAllocated, UINT nIncrement);

// The bytes to the log, 16 to a row.
void DumpBytesToLog(const BYTE* pbData, UINT cbData);
