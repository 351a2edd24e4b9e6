// The text provider's own helpers: segmentation and text conversion for
// sending, the priority and call-back number mappings both ways, and the
// limits of the RIL message fields it fills and reads.
#pragma once

#include <cstddef>

#include "smsprovider.h"

// The IS-637 fields the provider writes on send and reads on receipt, where
// the router and the driver expect them.
static_assert(offsetof(RILMESSAGE, dwParams) == 4, "parameter bits at 4");
static_assert(offsetof(RILMESSAGE, dwFlags) == 540, "message flags at 540");
static_assert(offsetof(RILMESSAGE, msgIS637OutSubmit.bDeliveryAckRequest) == 1664, "send: request flag at 1664");
static_assert(offsetof(RILMESSAGE, msgIS637OutSubmit.raCallBackNumber) == 1684, "send: call-back number at 1684");
static_assert(offsetof(RILMESSAGE, msgIS637OutSubmit.dwMsgPriority) == 2212, "send: priority at 2212");
static_assert(offsetof(RILMESSAGE, msgIS637OutSubmit.dwMsgID) == 2224, "send: message id at 2224");
static_assert(offsetof(RILMESSAGE, msgIS637OutSubmit.dwMsgEncoding) == 2232, "send: coding at 2232");
static_assert(offsetof(RILMESSAGE, msgIS637OutSubmit.cbMsgLength) == 2236, "send: text length at 2236");
static_assert(offsetof(RILMESSAGE, msgIS637OutSubmit.rgbMsg) == 2240, "send: text at 2240");
static_assert(offsetof(RILMESSAGE, msgIS637InDeliver.raCallBackNumber) == 1680, "read: call-back number at 1680");
static_assert(offsetof(RILMESSAGE, msgIS637InDeliver.dwMsgPriority) == 2208, "read: priority at 2208");
static_assert(offsetof(RILMESSAGE, msgIS637InDeliver.dwMsgDisplayMode) == 2220, "read: display mode at 2220");
static_assert(offsetof(RILMESSAGE, msgIS637InDeliver.dwTeleservice) == 2224, "read: teleservice at 2224");
static_assert(offsetof(RILMESSAGE, msgIS637InDeliver.dwMsgID) == 2228, "read: message id at 2228");
static_assert(offsetof(RILMESSAGE, msgIS637InDeliver.dwMsgEncoding) == 2236, "read: coding at 2236");
static_assert(offsetof(RILMESSAGE, msgIS637InDeliver.cbMsgLength) == 2240, "read: text length at 2240");
static_assert(offsetof(RILMESSAGE, msgIS637InDeliver.rgbMsg) == 2244, "read: text at 2244");
static_assert(offsetof(TextProviderData, dwMessageClass) == 4 && offsetof(TextProviderData, dwReplaceOption) == 8,
              "class at 4, replace option at 8");

namespace smstext {

// Characters per segment: the default, and the bound of IS637MaxAsciiCharacters.
inline constexpr DWORD kDefaultSegmentChars = 160;
// "(%2d/%2d)": seven characters, no terminator; it numbers at most 99 segments.
inline constexpr DWORD kPrefixChars = 7;
inline constexpr DWORD kMaxSegments = 99;

inline constexpr DWORD kProviderDataSize = sizeof(TextProviderData);  // 688
// Text_Read: provider data of another size; text larger than the reader's buffer.
inline constexpr HRESULT kBadProviderDataSize = static_cast<HRESULT>(0x82000103u);
inline constexpr HRESULT kTextBufferTooSmall = static_cast<HRESULT>(0x82000102u);
// The largest text Text_Read returns: a 7-bit text filling the message's text
// field, one 16-bit character per byte.
inline constexpr DWORD kLargestTextBytes = MAXLENGTH_MSG * sizeof(WCHAR);

// The message flag of a received message that asks for a user acknowledgement.
inline constexpr DWORD kMessageFlagUserAck = 0x10;
// The display mode that makes a received message class 0.
inline constexpr DWORD kDisplayModeClass0 = 1;
// Message priorities of the provider data and of the RIL message alike.
inline constexpr DWORD kPriorityNone = 0;
inline constexpr DWORD kPriorityLowest = 1;
inline constexpr DWORD kPriorityHighest = 4;
// Call-back number types 0 to 6 (RIL_ADDRTYPE_*).
inline constexpr DWORD kCallbackTypeHighest = RIL_ADDRTYPE_ABBREV;
// The CDMA option word of the provider data takes effect up to this value.
inline constexpr DWORD kCdmaOptionsHighest = TEXT_CDMA_OPTION_CALLBACK | TEXT_CDMA_OPTION_PRIORITY;

// The parameter bits every text segment (and the empty message) carries.
inline constexpr DWORD kTextParams =
    RIL_PARAM_IS637_MSGID | RIL_PARAM_IS637_ENCODING | RIL_PARAM_IS637_MSG | RIL_PARAM_IS637_MSGLENGTH;

// ---- sending (segment.cpp) ----

// Bytes of user data per character in an SMS data encoding; false (logged)
// for an encoding other than 0, 1 and 2.
bool NativeSizeForRawSize(DWORD dwEncoding, DWORD* pcbChar);
// The RIL coding of the text sent for an SMS data encoding: always 7-bit ASCII.
DWORD RILEncodingFromSMSEncoding(DWORD dwEncoding);

// How a message's user data is cut: bytes of user data per segment, the bytes
// of the prefix before each (0: one segment without prefix) and the count.
struct SegmentPlan {
  DWORD cbSegment;
  DWORD cbPrefix;
  DWORD dwCount;
};
// Plans the segments of cbUserData (> 0) bytes at dwMaxChars characters per
// segment. False (logged) for an unsupported encoding, a length that leaves no
// room behind the prefix or more than 99 segments.
bool PlanSegments(DWORD cbUserData, DWORD dwEncoding, DWORD dwMaxChars, SegmentPlan* pPlan);
// Writes the prefix of segment nSegment of dwCount in the encoding's
// characters ("( 1/ 2)"); returns its size in bytes.
DWORD GetPaddingData(DWORD dwEncoding, DWORD nSegment, DWORD dwCount, BYTE* pbOut, DWORD cbOut);
// 16-bit characters to one byte each; a character outside 7-bit ASCII becomes
// "_" and an odd last byte is dropped. Returns the characters written.
DWORD WideToAscii7(const BYTE* pbWide, DWORD cbWide, BYTE* pbOut, DWORD cbOut);
// The segment (prefix and user data) as the text of the RIL message: 16-bit
// encodings through WideToAscii7, encoding 1 as it is. Returns its characters.
DWORD ConvertSegmentText(DWORD dwEncoding, const BYTE* pbSegment, DWORD cbSegment, BYTE* pbOut, DWORD cbOut);

// ---- mappings (mapping.cpp) ----

// Priority 1 to 4 to the same value; any other gives 0 and a debug-output line.
DWORD MapTextProviderPriorityToRil(DWORD dwPriority);
DWORD MapRilPriorityToTextProvider(DWORD dwPriority);
// The provider's call-back number into a RIL address record. A type above 6
// gives type 0 with the number copied and E_INVALIDARG.
HRESULT TextProviderCallbackToRil(DWORD dwType, const WCHAR (&wszNumber)[MAXLENGTH_ADDRESS], RILADDRESS* pAddress);
// A RIL address record into the provider's call-back number: the type when the
// record gives it (a type above 6 becomes 0), the digits when it gives them.
// S_OK only with digits, terminated within the field; E_FAIL otherwise.
HRESULT RilCallbackToTextProvider(const RILADDRESS& address, DWORD* pdwType, WCHAR (&wszNumber)[MAXLENGTH_ADDRESS]);

// ---- reading (read.cpp) ----

// The received text as 16-bit characters (no terminator) into pwszOut
// (MAXLENGTH_MSG characters): S_OK with *pcch, or E_FAIL when the length field
// does not fit the message's text field.
HRESULT DecodeReceivedText(const RILMESSAGE& message, WCHAR* pwszOut, DWORD* pcch);

}  // namespace smstext
