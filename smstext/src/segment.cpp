// Segmentation and text conversion of outgoing messages: the segment size per
// encoding, the "(%2d/%2d)" prefix, and 16-bit text to 7-bit ASCII.
#include <cstdio>
#include <cstring>

#include "commonkit.h"
#include "textprovider.h"

namespace smstext {

namespace {
// Works out how a text is cut into segments, builds the numbered prefix and converts each segment
// to the bytes that are sent. Sizes are counted in bytes of the user's encoding, so prefix and
// text can be joined first and converted together. PlanSegments comes first, as its prefix size
// and count decide whether GetPaddingData is needed and what it prints.
constexpr BYTE kUnmappable = '_';
constexpr WCHAR kAscii7Mask = 0x7F;
}  // namespace

bool NativeSizeForRawSize(DWORD dwEncoding, DWORD* pcbChar) {
  switch (dwEncoding) {
    case SMS_DATA_ENCODING_DEFAULT:
    case SMS_DATA_ENCODING_UNICODE:
      *pcbChar = sizeof(WCHAR);
      return true;
    case SMS_DATA_ENCODING_8BIT:
      *pcbChar = 1;
      return true;
    default:
      KWLOG_C(u"NativeSizeForRawSize: Encoding type = %d not supported!", dwEncoding);
      return false;
  }
}

// The user's encoding does not matter here, since 16-bit text is reduced to 7 bits before sending.
DWORD RILEncodingFromSMSEncoding(DWORD) { return RIL_IS637_ENCODING_ASCII7; }

bool PlanSegments(DWORD cbUserData, DWORD dwEncoding, DWORD dwMaxChars, SegmentPlan* pPlan) {
  DWORD cbChar = 0;
  if (!NativeSizeForRawSize(dwEncoding, &cbChar)) return false;
  DWORD cbSegment = dwMaxChars * cbChar;
  DWORD cbPrefix = 0;
  // Only a text too long for one segment gets prefixes. With 20 characters a segment, 100 bytes of
  // 16-bit text exceed 40, the 14-byte prefix leaves 26, and 100 / 26 rounds up to 4 segments.
  if (cbUserData > cbSegment) {
    cbPrefix = kPrefixChars * cbChar;
    if (cbSegment <= cbPrefix) {
      KWLOG_C(u"Text_Send(): %d characters a segment leave no room behind the prefix", dwMaxChars);
      return false;
    }
    cbSegment -= cbPrefix;
  }
  const DWORD dwCount = cbUserData / cbSegment + (cbUserData % cbSegment != 0 ? 1 : 0);
  if (dwCount > kMaxSegments) {
    KWLOG_C(u"Text_Send(): %d segments; the prefix numbers at most %d", dwCount, kMaxSegments);
    return false;
  }
  *pPlan = SegmentPlan{cbSegment, cbPrefix, dwCount};
  return true;
}

DWORD GetPaddingData(DWORD dwEncoding, DWORD nSegment, DWORD dwCount, BYTE* pbOut, DWORD cbOut) {
  DWORD cbChar = 0;
  if (!NativeSizeForRawSize(dwEncoding, &cbChar) || nSegment > kMaxSegments || dwCount > kMaxSegments ||
      cbOut < kPrefixChars * cbChar)
    return 0;
  // Holds exactly the seven characters of a prefix such as "( 1/12)" and the terminator, which is
  // not copied out.
  char szPrefix[kPrefixChars + 1];
  std::snprintf(szPrefix, sizeof(szPrefix), "(%2u/%2u)", static_cast<unsigned>(nSegment),
                static_cast<unsigned>(dwCount));
  for (DWORD i = 0; i < kPrefixChars; ++i) {
    pbOut[i * cbChar] = static_cast<BYTE>(szPrefix[i]);
    if (cbChar == sizeof(WCHAR)) pbOut[i * cbChar + 1] = 0;  // little-endian 16-bit character
  }
  return kPrefixChars * cbChar;
}

DWORD WideToAscii7(const BYTE* pbWide, DWORD cbWide, BYTE* pbOut, DWORD cbOut) {
  DWORD cch = 0;
  // An odd last byte is dropped, as it makes no whole character. 0x0041 becomes 'A', while 0x00E9
  // has a bit above the mask and becomes '_'.
  for (DWORD i = 0; i + 1 < cbWide && cch < cbOut; i += 2) {
    const WCHAR wc = static_cast<WCHAR>(pbWide[i] | pbWide[i + 1] << 8);
    pbOut[cch++] = (wc & ~kAscii7Mask) != 0 ? kUnmappable : static_cast<BYTE>(wc);
  }
  return cch;
}

DWORD ConvertSegmentText(DWORD dwEncoding, const BYTE* pbSegment, DWORD cbSegment, BYTE* pbOut, DWORD cbOut) {
  if (dwEncoding == SMS_DATA_ENCODING_8BIT) {
    const DWORD cb = cbSegment < cbOut ? cbSegment : cbOut;
    std::memcpy(pbOut, pbSegment, cb);
    return cb;
  }
  return WideToAscii7(pbSegment, cbSegment, pbOut, cbOut);
}

}  // namespace smstext
