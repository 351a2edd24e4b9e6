// SIM alpha identifiers and quoted AT strings in the encodings of AT commands.
#include <cstring>
#include <vector>

#include "coreutil.h"
#include "vekparse.h"
#include "vektext.h"

namespace {

// Converts UTF-16 text to and from the byte and hexadecimal forms used in SIM alpha fields and AT
// strings. EncodeByEncoding and DecodeByEncoding pick the form from a VEK_ATSTRENC value, and the
// quoted-string functions add or strip the quotes around them. Ranges are half open, with the end
// pointer one past the last usable element, and successful decoding leaves zero-terminated text.
// The quoted-string functions work on local positions and move the caller's pointer only on
// success.
constexpr BYTE kUcs2Form = 0x80;       // UTF-16 units, high byte first
constexpr BYTE kUcs2BaseForm = 0x81;   // count, base / 128, characters
constexpr BYTE kUcs2WordForm = 0x82;   // count, 16-bit base, characters
constexpr BYTE kRecordPadding = 0xFF;  // unused bytes of a SIM record
constexpr BYTE kDoubleQuote = 0x22;

// A null or reversed range counts as no room, so callers can refuse both with one test for 0.
size_t Room(LPCWSTR pwchBegin, LPCWSTR pwchEnd) {
  return pwchBegin != nullptr && pwchEnd > pwchBegin ? static_cast<size_t>(pwchEnd - pwchBegin) : 0;
}

// The alpha form into [rpbOut, pbEnd): GSM codes, or the 0x80 form for the whole
// text when a character has none (fUcs2Fallback) and is left out otherwise.
// With fQuoteRule, codes below 0x20 and the double quote count as having none.
BOOL EncodeAlpha(LPCWSTR pszText, BYTE*& rpbOut, BYTE* pbEnd, BOOL fUcs2Fallback, bool fQuoteRule) {
  // Works on a copy of the position, so the fallback can start again at rpbOut and overwrite the
  // codes already written.
  BYTE* walk = rpbOut;
  for (LPCWSTR p = pszText; *p != 0; ++p) {
    BYTE code = 0;
    // The quote rule also catches '@', whose GSM code is 0x00 and would end the AT string early.
    const bool usable = UnicodeToGsm(*p, &code) && (!fQuoteRule || (code >= 0x20 && code != kDoubleQuote));
    if (!usable) {
      // The form covers the whole text, not just the character without a code: three characters
      // take 1 + 2 * 3 = 7 bytes.
      if (fUcs2Fallback) return WriteUcs2AlphaForm(pszText, rpbOut, pbEnd);
      continue;
    }
    if (walk >= pbEnd) return FALSE;
    *walk++ = code;
  }
  rpbOut = walk;
  return TRUE;
}

}  // namespace

BOOL DecodeSimAlphaId(const BYTE* pbBegin, const BYTE* pbEnd, LPWSTR pwchBegin, LPWSTR pwchEnd) {
  const size_t room = Room(pwchBegin, pwchEnd);
  if (room == 0 || (pbBegin == nullptr && pbEnd != pbBegin) || pbEnd < pbBegin) return FALSE;
  const size_t n = static_cast<size_t>(pbEnd - pbBegin);
  if (n == 0) {
    pwchBegin[0] = 0;
    return TRUE;
  }
  if (pbBegin[0] == kUcs2Form) {
    const size_t count = (n - 1) / 2;  // a lone last byte is dropped
    // The extra one is the terminator: 6 bytes hold 2 units and need room for 3.
    if (count + 1 > room) return FALSE;
    for (size_t i = 0; i < count; ++i) {
      pwchBegin[i] = static_cast<WCHAR>((pbBegin[1 + 2 * i] << 8) | pbBegin[2 + 2 * i]);
    }
    pwchBegin[count] = 0;
    return TRUE;
  }
  if (pbBegin[0] == kUcs2BaseForm || pbBegin[0] == kUcs2WordForm) {
    // Guarantees that the header bytes read below, up to index 3, exist in either form.
    if (n < 4) return FALSE;
    const DWORD count = pbBegin[1];
    const bool word = pbBegin[0] == kUcs2WordForm;
    // The one-byte base counts blocks of 128, so 0x08 gives 0x400; the word form takes both bytes
    // as they are, so 0x04 0x10 gives 0x410.
    const DWORD base = word ? (pbBegin[2] << 8) | pbBegin[3] : pbBegin[2] * 128u;
    const size_t first = word ? 4 : 3;
    // A word form of exactly 4 bytes has a header but no characters and is refused here. Room
    // below 2 could not hold one character and its terminator.
    if (first >= n || count == 0 || room < 2) return FALSE;
    // The count byte comes from the card: never past the bytes there are.
    const DWORD available = static_cast<DWORD>(n - first);
    // For example, a count of 10 in an 8-byte 0x81 record leaves 8 - 3 = 5 bytes, so 5 are
    // decoded.
    const DWORD chars = count < available ? count : available;
    DWORD written = 0;
    const DWORD cchRoom = room > MAXDWORD ? MAXDWORD : static_cast<DWORD>(room);
    if (!SimDecodeUcs2AlphaChars(base, pbBegin + first, chars, pwchBegin, cchRoom, &written)) {
      pwchBegin[0] = 0;
      return FALSE;
    }
    // If the decoder filled the whole room, the last character gives way to the terminator.
    pwchBegin[written < room - 1 ? written : room - 1] = 0;
    return TRUE;
  }
  // Unpacked GSM default alphabet, up to the record's padding.
  size_t count = 0;
  while (count < n && pbBegin[count] != kRecordPadding) ++count;
  // Checked before the first write, so a text that does not fit fails with the output untouched.
  if (count + 1 > room) return FALSE;
  for (size_t i = 0; i < count; ++i) GsmToUnicode(pbBegin[i], &pwchBegin[i]);
  pwchBegin[count] = 0;
  return TRUE;
}

BOOL DecodeHexAlphaId(LPCSTR pchBegin, LPCSTR pchEnd, LPWSTR pwchBegin, LPWSTR pwchEnd) {
  if (Room(pwchBegin, pwchEnd) == 0 || pchEnd < pchBegin || (pchBegin == nullptr && pchEnd != pchBegin)) return FALSE;
  const size_t cch = static_cast<size_t>(pchEnd - pchBegin);
  // A single digit makes no byte, so it gives an empty text just as no digits do.
  if (cch < 2) {
    pwchBegin[0] = 0;
    return TRUE;
  }
  if (cch > UINT32_MAX) return FALSE;
  std::vector<BYTE> bytes(cch / 2);
  UINT cb = 0;
  if (!HexTextToBytes(pchBegin, static_cast<UINT>(cch), bytes.data(), static_cast<UINT>(bytes.size()), &cb)) {
    return FALSE;
  }
  // The end comes from cb, the count actually converted, not from the size of the vector.
  return DecodeSimAlphaId(bytes.data(), bytes.data() + cb, pwchBegin, pwchEnd);
}

BOOL WriteUcs2AlphaForm(LPCWSTR pszText, BYTE*& rpbOut, BYTE* pbEnd) {
  if (pszText == nullptr || rpbOut == nullptr || pbEnd < rpbOut) return FALSE;
  BYTE* walk = rpbOut;
  if (walk >= pbEnd) return FALSE;
  *walk++ = kUcs2Form;
  for (LPCWSTR p = pszText; *p != 0; ++p) {
    // A unit is written whole or not at all. Empty text still yields the single form byte.
    if (pbEnd - walk < 2) return FALSE;
    *walk++ = static_cast<BYTE>(*p >> 8);
    *walk++ = static_cast<BYTE>(*p & 0xFF);
  }
  rpbOut = walk;
  return TRUE;
}

BOOL EncodeByEncoding(DWORD dwEncoding, LPCWSTR pszText, BYTE*& rpbOut, BYTE* pbEnd, BOOL fUcs2Fallback) {
  if (pszText == nullptr || rpbOut == nullptr || pbEnd < rpbOut) return FALSE;
  const size_t cch = wcslen(pszText);
  // Keeps the sizes below within 32 bits; the largest, two digits for each of 2 * cch + 1 bytes,
  // stays near 0x40000000.
  if (cch > 0x10000000) return FALSE;
  switch (dwEncoding) {
    case VEK_ATSTRENC_Alpha:
      return EncodeAlpha(pszText, rpbOut, pbEnd, fUcs2Fallback, true);
    case VEK_ATSTRENC_AlphaHex: {
      // Sized for the worst case: the form byte and two bytes per unit with the fallback, one code
      // per unit without it.
      std::vector<BYTE> scratch(fUcs2Fallback ? 2 * cch + 1 : cch);
      BYTE* scratchWalk = scratch.data();
      // No quote rule is needed here, because the hexadecimal digits written afterwards can be
      // neither a quote nor a control character.
      if (!EncodeAlpha(pszText, scratchWalk, scratch.data() + scratch.size(), fUcs2Fallback, false)) return FALSE;
      const UINT cb = static_cast<UINT>(scratchWalk - scratch.data());
      const size_t room = static_cast<size_t>(pbEnd - rpbOut);
      // Tested before converting, since BytesToHexText is told it has 2 * cb bytes whatever the
      // real room is.
      if (size_t{2} * cb > room) return FALSE;
      UINT written = 0;
      BytesToHexText(scratch.data(), cb, reinterpret_cast<LPSTR>(rpbOut), static_cast<UINT>(2 * cb), &written);
      rpbOut += written;
      return TRUE;
    }
    case VEK_ATSTRENC_Ucs2Hex:
    case VEK_ATSTRENC_Utf8: {
      const size_t room = static_cast<size_t>(pbEnd - rpbOut);
      const UINT cbRoom = room > UINT32_MAX ? UINT32_MAX : static_cast<UINT>(room);
      UINT written = 0;
      const DWORD textEncoding = dwEncoding == VEK_ATSTRENC_Ucs2Hex ? VEK_TEXTENC_Ucs2Hex : VEK_TEXTENC_Utf8;
      if (!EncodeText(textEncoding, pszText, static_cast<UINT>(cch), rpbOut, cbRoom, &written)) return FALSE;
      rpbOut += written;
      // A text cut short does not fit; a full output leaves no room for the
      // terminator that follows.
      if (dwEncoding == VEK_ATSTRENC_Ucs2Hex && written != 4 * cch) return FALSE;
      return written < cbRoom;
    }
    default:
      return FALSE;
  }
}

BOOL DecodeByEncoding(DWORD dwEncoding, const BYTE* pbBegin, const BYTE* pbEnd, LPWSTR pwchBegin, LPWSTR pwchEnd) {
  const size_t room = Room(pwchBegin, pwchEnd);
  if (room == 0 || pbEnd < pbBegin || (pbBegin == nullptr && pbEnd != pbBegin)) return FALSE;
  switch (dwEncoding) {
    case VEK_ATSTRENC_Alpha:
      return DecodeSimAlphaId(pbBegin, pbEnd, pwchBegin, pwchEnd);
    case VEK_ATSTRENC_AlphaHex:
      return DecodeHexAlphaId(reinterpret_cast<LPCSTR>(pbBegin), reinterpret_cast<LPCSTR>(pbEnd), pwchBegin,
                              pwchEnd);
    case VEK_ATSTRENC_Ucs2Hex:
    case VEK_ATSTRENC_Utf8: {
      const size_t cb = static_cast<size_t>(pbEnd - pbBegin);
      if (cb > UINT32_MAX || room - 1 > UINT32_MAX) return FALSE;
      UINT written = 0;
      const DWORD textEncoding = dwEncoding == VEK_ATSTRENC_Ucs2Hex ? VEK_TEXTENC_Ucs2Hex : VEK_TEXTENC_Utf8;
      // The decoder is offered one unit less than the room, so the terminator at index written
      // still fits.
      if (!DecodeText(textEncoding, pbBegin, static_cast<UINT>(cb), pwchBegin, static_cast<UINT>(room - 1), &written)) {
        return FALSE;
      }
      pwchBegin[written] = 0;
      return TRUE;
    }
    default:
      return FALSE;
  }
}

BOOL WriteQuotedEncodedString(DWORD dwEncoding, LPCWSTR pszText, LPSTR& rpchOut, LPSTR pchEnd, BOOL fUcs2Fallback) {
  // Three bytes are the smallest result: two quotes and the terminator round an empty text.
  if (rpchOut == nullptr || pchEnd - rpchOut < 3) return FALSE;
  LPSTR walk = rpchOut;
  *walk++ = '"';
  auto* bytes = reinterpret_cast<BYTE*>(walk);
  BYTE* bytesEnd = bytes;
  // Room for the closing quote and the terminator stays free.
  if (!EncodeByEncoding(dwEncoding, pszText, bytesEnd, reinterpret_cast<BYTE*>(pchEnd - 2), fUcs2Fallback)) {
    return FALSE;
  }
  // The quote rule covers only GSM codes. UTF-8 passes a quote through, and the raw 0x80 form can
  // hold any byte, such as the zero high byte of a Latin letter, so the finished bytes are scanned
  // as well.
  for (const BYTE* p = bytes; p < bytesEnd; ++p) {
    if (*p == kDoubleQuote || *p == '\r' || *p == '\n' || *p == 0) return FALSE;
  }
  walk = reinterpret_cast<LPSTR>(bytesEnd);
  *walk++ = '"';
  *walk = '\0';
  // Left on the terminator rather than past it, so whatever is appended next overwrites it.
  rpchOut = walk;
  return TRUE;
}

BOOL ParseQuotedEncodedString(DWORD dwEncoding, LPCSTR& rpchText, LPWSTR pwchBegin, LPWSTR pwchEnd) {
  LPCSTR text = rpchText;
  if (text == nullptr || *text != '"') return FALSE;
  // The first quote after the opening one ends the string; there is no escape, which matches the
  // writer's refusal of quotes in the body.
  LPCSTR close = std::strchr(text + 1, '"');
  if (close == nullptr) return FALSE;
  if (!DecodeByEncoding(dwEncoding, reinterpret_cast<const BYTE*>(text + 1), reinterpret_cast<const BYTE*>(close),
                        pwchBegin, pwchEnd)) {
    return FALSE;
  }
  // Parsing can continue right behind the closing quote; after a failure the caller's position has
  // not moved.
  rpchText = close + 1;
  return TRUE;
}

// The factors match the UTF-16 bytes that cch encoded characters decode to, without a terminator:
// 8 Alpha characters give 16, 8 AlphaHex digits (four codes) give 8, and 8 Ucs2Hex digits (two
// units) give 4.
BOOL CharsToBytesByEncoding(DWORD dwEncoding, UINT cch, UINT* pcb) {
  if (pcb == nullptr) return FALSE;
  switch (dwEncoding) {
    case VEK_ATSTRENC_Alpha:
    case VEK_ATSTRENC_Utf8:
      *pcb = cch * 2;
      return TRUE;
    case VEK_ATSTRENC_AlphaHex:
      *pcb = cch;
      return TRUE;
    case VEK_ATSTRENC_Ucs2Hex:
      *pcb = cch / 2;
      return TRUE;
    default:
      return FALSE;
  }
}
