// CDMA point-to-point messages: the outgoing message as the module sends it,
// and the received message as the module hands it over, decoded into the
// incoming record. A message is a message-type octet and parameters
// {PARAMETER_ID, PARAMETER_LEN, value}; the bearer-data parameter holds
// subparameters {SUBPARAMETER_ID, SUBPARAM_LEN, value}; fields inside values
// are bit fields, most significant bit first.
#include <cstdlib>
#include <cstring>

#include "commonkit.h"
#include "smscodec.h"

namespace {

constexpr BYTE kMsgTypePointToPoint = 0;

// Parameter ids.
constexpr BYTE kParamTeleservice = 0;
constexpr BYTE kParamServiceCategory = 1;
constexpr BYTE kParamOrigAddress = 2;
constexpr BYTE kParamOrigSubaddress = 3;
constexpr BYTE kParamDestAddress = 4;
constexpr BYTE kParamBearerReply = 6;
constexpr BYTE kParamBearerData = 8;

// Bearer-data subparameter ids.
constexpr BYTE kSubMsgId = 0;
constexpr BYTE kSubUserData = 1;
constexpr BYTE kSubTimeStamp = 3;
constexpr BYTE kSubPriority = 8;
constexpr BYTE kSubReplyOption = 10;
constexpr BYTE kSubNumMessages = 11;
constexpr BYTE kSubLanguage = 13;
constexpr BYTE kSubCallback = 14;
// DecodeBearerData skips an id up to this one that has no case of its own, and refuses the bearer
// data for a higher id: 20 is skipped, 21 fails.
constexpr BYTE kSubLastKnown = 20;

constexpr WORD kTeleserviceCmt95 = 4098;
constexpr WORD kTeleserviceVmn95 = 4099;

// 4 bits of message type, 16 bits of id and the header bit make 21 bits, padded to 24.
constexpr DWORD kMsgIdLength = 3;
// Reply Option: USER_ACK_REQ, DAK_REQ, READ_ACK_REQ, REPORT_REQ, 4 reserved bits.
constexpr BYTE kReplyUserAck = 0x80;
constexpr BYTE kReplyDeliveryAck = 0x40;
constexpr DWORD kTimeStampLength = 6;
constexpr BYTE kMaxMsgType = 6;
constexpr BYTE kMaxPriority = 3;

// Room for one piece: a parameter or subparameter of at most 255 value bytes.
constexpr DWORD kPieceRoom = 2 + 255;

// Bits of an address value: the mode bits, NUM_FIELDS and 4 bits a digit.
VEK_RCODE EncodeDtmfAddress(BYTE bId, DWORD modeBits, BYTE* pOut, DWORD* pcbOut, const CHAR* pszDigits,
                            DWORD cchDigits) {
  // The digit count travels in an 8-bit field, hence the limit of 255. At that limit the value
  // takes 129 octets, so its length still fits the one-octet length field.
  if (pOut == nullptr || pcbOut == nullptr || (pszDigits == nullptr && cchDigits > 0) || cchDigits > 255)
    return VEK_RCODE_BAD_ARGUMENT;
  // Rounds the bits up to whole octets. Ten digits with two mode bits are 2 + 8 + 40 = 50 bits, so
  // 7 octets, and the element takes 9 with id and length.
  const DWORD cbValue = (modeBits + 8 + 4 * cchDigits + 7) / 8;
  if (*pcbOut < 2 + cbValue) return VEK_RCODE_BUFFER_TOO_SMALL;
  // Clears the whole element first, as nothing below writes the bits left over after the last
  // digit.
  std::memset(pOut, 0, 2 + cbValue);
  pOut[0] = bId;
  pOut[1] = static_cast<BYTE>(cbValue);
  CSmsBitWriter bits(pOut + 2, cbValue);
  bits.Write(modeBits, 0);  // DIGIT_MODE 0 (and NUMBER_MODE 0): DTMF digits
  bits.Write(8, cchDigits);
  for (DWORD i = 0; i < cchDigits; ++i) {
    const BYTE code = DtmfFromChar(pszDigits[i]);
    // A code of 0 marks a character that cannot be sent. By then pOut holds part of the element,
    // but *pcbOut still has the caller's capacity.
    if (code == 0) {
      KWLOG_C(u"Address character 0x%x has no DTMF code", static_cast<BYTE>(pszDigits[i]));
      return VEK_RCODE_BAD_ARGUMENT;
    }
    bits.Write(4, code);
  }
  *pcbOut = 2 + cbValue;
  return VEK_RCODE_OK;
}

// A parameter or subparameter: its id, its length and where its value starts.
struct Element {
  // pValue points into the walked buffer and is not a copy, so an element is usable only as long
  // as that buffer.
  BYTE bId;
  BYTE bLength;
  const BYTE* pValue;
};

// Walks {id, length, value} elements; every length is checked against the end.
class CElementWalker {
 public:
  CElementWalker(const BYTE* pData, DWORD cbData) : m_pData(pData), m_cbData(cbData) {}
  bool AtEnd() const { return m_pos >= m_cbData; }
  // False when the element's header or value runs past the end.
  bool Next(Element& element) {
    // m_pos moves only after both checks pass, so it cannot exceed m_cbData and these unsigned
    // subtractions cannot wrap. With 5 bytes left and a length octet of 4, 5 - 2 = 3 is less than
    // 4 and the element is refused. After a refusal the position is unchanged, so callers must
    // stop instead of looping on AtEnd.
    if (m_cbData - m_pos < 2) return false;
    element.bId = m_pData[m_pos];
    element.bLength = m_pData[m_pos + 1];
    if (m_cbData - m_pos - 2 < element.bLength) return false;
    element.pValue = m_pData + m_pos + 2;
    m_pos += 2u + element.bLength;
    return true;
  }

 private:
  const BYTE* m_pData;
  DWORD m_cbData;
  DWORD m_pos = 0;
};

// The parameters of a received message that the decoder uses.
struct SplitMessage {
  // Absence is shown by a null pointer or a false flag, not by a zero length: an element with an
  // empty value still sets its pointer. pOrig and pBearer point into the received data, which must
  // outlive this struct.
  bool bTeleservice = false;
  WORD wTeleservice = 0;
  const BYTE* pOrig = nullptr;
  DWORD cbOrig = 0;
  bool bReply = false;
  BYTE bReplySeq = 0;
  const BYTE* pBearer = nullptr;
  DWORD cbBearer = 0;
};

// Checks the framing of the whole message and notes where the used parameters lie; their contents
// are decoded later. If a parameter occurs twice, the later one wins. On failure, split may
// already hold the parameters met before the bad one.
VEK_RCODE SplitParamMTSms(const BYTE* pData, DWORD cbData, SplitMessage& split) {
  if (cbData == 0) {
    KWLOG_C(u"Empty MT SMS data");
    return VEK_RCODE_FAILED;
  }
  if (pData[0] != kMsgTypePointToPoint) {
    KWLOG_C(u"Msg TYPE is NOT POINT_TO_POINT_MSG");
    return VEK_RCODE_NOT_APPLICABLE;
  }
  // The message-type octet has no length of its own, so the walk starts after it.
  CElementWalker walker(pData + 1, cbData - 1);
  while (!walker.AtEnd()) {
    Element param;
    if (!walker.Next(param)) {
      KWLOG_C(u"MT SMS parameter runs past the end of the message");
      return VEK_RCODE_FAILED;
    }
    switch (param.bId) {
      case kParamTeleservice:
        if (param.bLength != 2) {
          KWLOG_C(u"TELESERVICE IDENTIFIER LEN is not = %d", 2);
          return VEK_RCODE_FAILED;
        }
        split.bTeleservice = true;
        // High octet first: 0x10 0x02 gives 0x1002 = 4098.
        split.wTeleservice = static_cast<WORD>(param.pValue[0] << 8 | param.pValue[1]);
        break;
      case kParamOrigAddress:
        // A different length is only logged, because 7 octets fit just ten or eleven digits (50 or
        // 54 bits); shorter and longer numbers are decoded too.
        if (param.bLength != 7) KWLOG_T(u"ORIGADDR_HDR_LEN is not = %d", 7);
        split.pOrig = param.pValue;
        split.cbOrig = param.bLength;
        break;
      case kParamBearerReply:
        if (param.bLength != 1) {
          KWLOG_C(u"BEARER_REPLY_HDR_LEN is not = %d", 1);
          return VEK_RCODE_FAILED;
        }
        split.bReply = true;
        // The sequence number is in the upper six bits, so it ranges from 0 to 63: octet 0x0C
        // gives 3.
        split.bReplySeq = static_cast<BYTE>(param.pValue[0] >> 2);
        break;
      case kParamBearerData:
        split.pBearer = param.pValue;
        split.cbBearer = param.bLength;
        break;
      // These ids are known but unused, so they are passed over; an id without a case fails the
      // whole message.
      case kParamServiceCategory:
      case kParamOrigSubaddress:
        KWLOG_T(u"Unhandled Identifier = %d of Len = %d .... Skipping it", param.bId, param.bLength);
        break;
      default:
        KWLOG_C(u"Unknown IDENTIFIER in MT SMS data = %d", param.bId);
        return VEK_RCODE_FAILED;
    }
  }
  return VEK_RCODE_OK;
}

// DTMF digits of an address value: NUM_FIELDS and 4 bits a digit, into a
// text of at most `cchMax` characters.
VEK_RCODE ReadDtmfDigits(CSmsBitReader& bits, DWORD cchMax, CHAR* pszText, DWORD& cchText) {
  // pszText needs room for cchMax + 1 characters. The count comes from the message, so it is
  // compared with cchMax before the first digit is stored. The text is terminated and cchText set
  // only once all digits have been read.
  BYTE count = 0;
  if (!bits.Read(8, count)) return VEK_RCODE_FAILED;
  if (count > cchMax) {
    KWLOG_C(u"Address of %d digits does not fit %d", count, cchMax);
    return VEK_RCODE_FAILED;
  }
  for (BYTE i = 0; i < count; ++i) {
    BYTE code = 0;
    if (!bits.Read(4, code)) return VEK_RCODE_FAILED;
    pszText[i] = CharFromDtmf(code);
  }
  pszText[count] = '\0';
  cchText = count;
  return VEK_RCODE_OK;
}

// Reads the same layout that EncodeDestAddrHdr writes: two mode bits, the count, then the digits.
// Other modes give NOT_APPLICABLE, which tells an unsupported form apart from a truncated one.
VEK_RCODE DecodeOriginAddr(const BYTE* pValue, DWORD cbValue, CHAR* pszText, DWORD& cchText) {
  CSmsBitReader bits(pValue, cbValue);
  BYTE digitMode = 0, numberMode = 0;
  if (!bits.Read(1, digitMode) || !bits.Read(1, numberMode)) return VEK_RCODE_FAILED;
  if (digitMode != 0 || numberMode != 0) {
    KWLOG_C(u"Number mode or Digit mode is not zero, Such address encoding is not supported");
    return VEK_RCODE_NOT_APPLICABLE;
  }
  return ReadDtmfDigits(bits, VEK_CDMA_ADDRESS_CHARS, pszText, cchText);
}

// A callback number with digit mode 0 has a single mode bit, so the count follows at once; an
// origin address has a second bit there. With digit mode 1 the number comes as 8-bit characters,
// stored unconverted.
VEK_RCODE DecodeCallbackAddr(const BYTE* pValue, DWORD cbValue, CHAR* pszText, DWORD& cchText) {
  CSmsBitReader bits(pValue, cbValue);
  BYTE digitMode = 0;
  if (!bits.Read(1, digitMode)) return VEK_RCODE_FAILED;
  if (digitMode == 0) return ReadDtmfDigits(bits, VEK_CDMA_CALLBACK_CHARS, pszText, cchText);
  KWLOG_T(u"DecodeCallbackAddr with DigitMode == 1!!!!");
  BYTE count = 0;
  // The seven skipped bits complete the first octet with the mode bit, so the count and the
  // characters that follow are octet-aligned.
  if (!bits.Skip(7) || !bits.Read(8, count)) return VEK_RCODE_FAILED;  // NUMBER_TYPE, NUMBER_PLAN
  if (count > VEK_CDMA_CALLBACK_CHARS) {
    KWLOG_C(u"Callback number of %d characters does not fit %d", count, VEK_CDMA_CALLBACK_CHARS);
    return VEK_RCODE_FAILED;
  }
  for (BYTE i = 0; i < count; ++i) {
    BYTE ch = 0;
    if (!bits.Read(8, ch)) return VEK_RCODE_FAILED;
    pszText[i] = static_cast<CHAR>(ch);
  }
  pszText[count] = '\0';
  cchText = count;
  return VEK_RCODE_OK;
}

// The body of a user-data subparameter, into pBody (room for 2 * 255 bytes).
VEK_RCODE DecodeUserData(const BYTE* pValue, DWORD cbValue, DWORD& dwEncoding, BYTE* pBody, DWORD& cbBody) {
  // The count is in characters, not octets: 7 bits each for the 7-bit encodings, 8 for octets and
  // 16 for Unicode. The 255 characters that an 8-bit count allows therefore need at most 510 bytes
  // in pBody. dwEncoding is set only on success, while pBody may be partly filled on failure.
  CSmsBitReader bits(pValue, cbValue);
  BYTE encoding = 0, count = 0;
  if (!bits.Read(5, encoding) || !bits.Read(8, count)) return VEK_RCODE_FAILED;
  switch (encoding) {
    case VEK_CDMA_ENCODING_ASCII7:
    // Each 7-bit code gets a byte of its own, with no conversion between character sets, so the
    // reader of the body must go by the encoding.
    case VEK_CDMA_ENCODING_GSM7:
      for (BYTE i = 0; i < count; ++i) {
        if (!bits.Read(7, pBody[i])) return VEK_RCODE_FAILED;
      }
      cbBody = count;
      break;
    case VEK_CDMA_ENCODING_OCTET:
      for (BYTE i = 0; i < count; ++i) {
        if (!bits.Read(8, pBody[i])) return VEK_RCODE_FAILED;
      }
      cbBody = count;
      break;
    case VEK_CDMA_ENCODING_UNICODE:
      for (DWORD i = 0; i < count; ++i) {
        BYTE high = 0, low = 0;
        if (!bits.Read(8, high) || !bits.Read(8, low)) return VEK_RCODE_FAILED;
        // The message carries the high octet first: 0x20 0xAC becomes the unit 0x20AC. It is
        // stored with memcpy because pBody is a byte buffer with no promised WORD alignment.
        const WORD unit = static_cast<WORD>(high << 8 | low);
        std::memcpy(pBody + 2 * i, &unit, sizeof(unit));  // host order
      }
      cbBody = 2u * count;
      break;
    default:
      KWLOG_C(u"User data encondig %dis not support !!", encoding);
      return VEK_RCODE_NOT_APPLICABLE;
  }
  dwEncoding = encoding;
  return VEK_RCODE_OK;
}

// The subparameters of the bearer data that the decoder uses.
struct BearerData {
  // The pointers refer to the bearer data itself. DecodeBearerData has checked that pTimeStamp has
  // six octets and pNumMessages at least one, so both can be read without a length. Priority needs
  // its own flag, since an octet of 0 is a valid priority.
  WORD wMsgId = 0;
  const BYTE* pUserData = nullptr;
  DWORD cbUserData = 0;
  const BYTE* pTimeStamp = nullptr;
  bool bHasPriority = false;
  BYTE bPriorityOctet = 0;
  const BYTE* pNumMessages = nullptr;
  const BYTE* pCallback = nullptr;
  DWORD cbCallback = 0;
};

// Finds the subparameters and checks their lengths; user data and the callback number are decoded
// by the caller. A repeated subparameter replaces the earlier one. Empty bearer data succeeds and
// leaves bearer at its defaults.
VEK_RCODE DecodeBearerData(const BYTE* pData, DWORD cbData, BearerData& bearer) {
  CElementWalker walker(pData, cbData);
  while (!walker.AtEnd()) {
    Element sub;
    if (!walker.Next(sub)) {
      KWLOG_C(u"Bearer data subparameter runs past the end of the bearer data");
      return VEK_RCODE_FAILED;
    }
    switch (sub.bId) {
      case kSubMsgId: {
        if (sub.bLength != kMsgIdLength) {
          KWLOG_C(u"MSG_SUB_IDENTIFIER_HDR_LEN is not = %d", kMsgIdLength);
          return VEK_RCODE_FAILED;
        }
        // The upper four bits are the message type; only a deliver message is accepted.
        if ((sub.pValue[0] >> 4) != VEK_CDMA_MSGTYPE_DELIVER) {
          KWLOG_C(u"MSG TYPE != DELIVER_MT");
          return VEK_RCODE_FAILED;
        }
        // Joins the 16 id bits, which start in the middle of the first octet. With a low half of
        // 1, then 0x23 and 0x40, the parts are 0x1000, 0x0230 and 0x0004, so the id is 0x1234.
        bearer.wMsgId = static_cast<WORD>((sub.pValue[0] & 0x0F) << 12 | sub.pValue[1] << 4 | sub.pValue[2] >> 4);
        break;
      }
      case kSubUserData:
        bearer.pUserData = sub.pValue;
        bearer.cbUserData = sub.bLength;
        break;
      case kSubTimeStamp:
        if (sub.bLength != kTimeStampLength) {
          KWLOG_C(u"MSG_TIMESTAMP_SUB_INDETIFIER_HDR_LEN is not = %d", kTimeStampLength);
          return VEK_RCODE_FAILED;
        }
        bearer.pTimeStamp = sub.pValue;
        break;
      case kSubPriority:
        if (sub.bLength != 1) {
          KWLOG_C(u"PRIORIY_SUB_IDENTIFIER_HDR_LEN is not = %d", 1);
          return VEK_RCODE_FAILED;
        }
        bearer.bHasPriority = true;
        bearer.bPriorityOctet = sub.pValue[0];
        break;
      case kSubNumMessages:
        KWLOG_T(u"Callback Number Len = %d", sub.bLength);
        // The caller reads the first octet without looking at a length, so an empty value must be
        // refused here. Longer values pass, and only their first octet is used.
        if (sub.bLength < 1) {
          KWLOG_C(u"Number of messages without its octet");
          return VEK_RCODE_FAILED;
        }
        bearer.pNumMessages = sub.pValue;
        break;
      case kSubLanguage:
        if (sub.bLength != 1) {
          KWLOG_C(u"LANGUAGE_INDICATOR_SUB_INDETIFIER_HDR_LEN is not = %d", 1);
          return VEK_RCODE_FAILED;
        }
        KWLOG_T(u"Language Indicator sub identifier found in bearer data...Ignoring it");
        break;
      case kSubCallback:
        KWLOG_T(u"Callback Number Len = %d", sub.bLength);
        bearer.pCallback = sub.pValue;
        bearer.cbCallback = sub.bLength;
        break;
      default:
        if (sub.bId > kSubLastKnown) {
          KWLOG_C(u"Unknown subidentifier in bearer data = %d", sub.bId);
          return VEK_RCODE_FAILED;
        }
        KWLOG_T(u"Unhandled Identifier = %d of Len = %d .... Skipping it", sub.bId, sub.bLength);
        break;
    }
  }
  return VEK_RCODE_OK;
}

// Undoes the shift by 6 in EncodePrioriyHdr, but matches whole octets: 0x80 gives 2, while 0x81,
// with a reserved bit set, gives 0.
DWORD PriorityFromOctet(BYTE octet) {
  switch (octet) {
    case 0x40:
      return 1;
    case 0x80:
      return 2;
    case 0xC0:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------

VEK_RCODE EncodeTeleServiceHdr(BYTE* pOut, DWORD* pcbOut) {
  // The message-type octet travels with the teleservice parameter, as both open the message: 00 00
  // 02 10 02, where 10 02 is 4098 with the high octet first.
  static constexpr BYTE kPiece[] = {kMsgTypePointToPoint, kParamTeleservice, 2, kTeleserviceCmt95 >> 8,
                                    kTeleserviceCmt95 & 0xFF};
  // As in the other encoders, *pcbOut holds the room in pOut on entry and the bytes written on
  // success. A failure leaves it unchanged, so it must not be taken for a length then.
  if (pOut == nullptr || pcbOut == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  if (*pcbOut < sizeof(kPiece)) return VEK_RCODE_BUFFER_TOO_SMALL;
  std::memcpy(pOut, kPiece, sizeof(kPiece));
  *pcbOut = sizeof(kPiece);
  return VEK_RCODE_OK;
}

// Two mode bits, digit mode and number mode, precede the count.
VEK_RCODE EncodeDestAddrHdr(BYTE* pOut, DWORD* pcbOut, const CHAR* pszDigits, DWORD cchDigits) {
  return EncodeDtmfAddress(kParamDestAddress, 2, pOut, pcbOut, pszDigits, cchDigits);
}

// One mode bit here, matching DecodeCallbackAddr. Ten digits are 1 + 8 + 40 = 49 bits, so 7 octets
// and 9 with the header.
VEK_RCODE EncodeCallbackAddrHdr(BYTE* pOut, DWORD* pcbOut, const CHAR* pszDigits, DWORD cchDigits) {
  return EncodeDtmfAddress(kSubCallback, 1, pOut, pcbOut, pszDigits, cchDigits);
}

// Writes the layout that DecodeBearerData takes apart. Type 2 with id 0x1234 gives the value 21 23
// 40: the type in the upper half of the first octet, the id across the next 16 bits, then zeros.
VEK_RCODE EncodeMsgIdenfier(BYTE* pOut, DWORD* pcbOut, BYTE bMsgType, WORD wMsgId) {
  if (pOut == nullptr || pcbOut == nullptr || bMsgType > kMaxMsgType) return VEK_RCODE_BAD_ARGUMENT;
  if (*pcbOut < 2 + kMsgIdLength) return VEK_RCODE_BUFFER_TOO_SMALL;
  std::memset(pOut, 0, 2 + kMsgIdLength);
  pOut[0] = kSubMsgId;
  pOut[1] = kMsgIdLength;
  CSmsBitWriter bits(pOut + 2, kMsgIdLength);
  bits.Write(4, bMsgType);
  bits.Write(8, wMsgId >> 8);
  bits.Write(8, wMsgId & 0xFF);
  bits.Write(1, 0);  // HEADER_IND
  bits.PadToByte();
  *pcbOut = 2 + kMsgIdLength;
  return VEK_RCODE_OK;
}

// cbBody counts bytes in both encodings, while the count field holds characters, so a Unicode body
// of 140 bytes is sent with a count of 70. Unicode bytes go out in the order given, so the caller
// must put the high byte of each unit first; DecodeUserData, by contrast, returns units in host
// order.
VEK_RCODE EncodeUserDataHdr(BYTE* pOut, DWORD* pcbOut, DWORD dwEncoding, const BYTE* pBody, DWORD cbBody) {
  if (pOut == nullptr || pcbOut == nullptr || (pBody == nullptr && cbBody > 0)) return VEK_RCODE_BAD_ARGUMENT;
  DWORD bitsPerChar = 0;
  DWORD numFields = 0;
  switch (dwEncoding) {
    case VEK_CDMA_ENCODING_ASCII7:
      for (DWORD i = 0; i < cbBody; ++i) {
        // Only the low seven bits would be sent, so a larger byte would silently become a
        // different character.
        if (pBody[i] > 0x7F) {
          KWLOG_C(u"EncoderUserDataHdr: byte 0x%x is not 7-bit ASCII", pBody[i]);
          return VEK_RCODE_BAD_ARGUMENT;
        }
      }
      bitsPerChar = 7;
      numFields = cbBody;
      break;
    case VEK_CDMA_ENCODING_UNICODE:
      if (cbBody % 2 != 0) {
        KWLOG_C(u"EncoderUserDataHdr: Unicode body of odd length %d", cbBody);
        return VEK_RCODE_BAD_ARGUMENT;
      }
      bitsPerChar = 8;
      numFields = cbBody / 2;
      break;
    default:
      KWLOG_C(u"EncoderUserDataHdr:encoding type unknown %d\r\n", dwEncoding);
      return VEK_RCODE_BAD_ARGUMENT;
  }
  // Checked before the size is computed: it limits cbBody to 510, so the multiplication below
  // cannot overflow.
  if (numFields > 255) return VEK_RCODE_BAD_ARGUMENT;
  // The 13 bits are the encoding and the count. Twenty ASCII characters give 13 + 140 = 153 bits,
  // so 20 octets.
  const DWORD cbValue = (13 + bitsPerChar * cbBody + 7) / 8;
  // Only Unicode can reach this limit. 252 bytes take 254 octets and pass; 254 bytes would take
  // 256, more than the length octet can state. ASCII ends at 255 characters, which take 225
  // octets.
  if (cbValue > 255) return VEK_RCODE_BAD_ARGUMENT;
  if (*pcbOut < 2 + cbValue) return VEK_RCODE_BUFFER_TOO_SMALL;
  std::memset(pOut, 0, 2 + cbValue);
  pOut[0] = kSubUserData;
  pOut[1] = static_cast<BYTE>(cbValue);
  CSmsBitWriter bits(pOut + 2, cbValue);
  bits.Write(5, dwEncoding);
  bits.Write(8, numFields);
  for (DWORD i = 0; i < cbBody; ++i) bits.Write(bitsPerChar, pBody[i]);
  *pcbOut = 2 + cbValue;
  return VEK_RCODE_OK;
}

VEK_RCODE EncodePrioriyHdr(BYTE* pOut, DWORD* pcbOut, BYTE bPriority) {
  if (pOut == nullptr || pcbOut == nullptr || bPriority > kMaxPriority) return VEK_RCODE_BAD_ARGUMENT;
  if (*pcbOut < 3) return VEK_RCODE_BUFFER_TOO_SMALL;
  pOut[0] = kSubPriority;
  pOut[1] = 1;
  // The priority fills the top two bits: 2 becomes 0x80.
  pOut[2] = static_cast<BYTE>(bPriority << 6);
  *pcbOut = 3;
  return VEK_RCODE_OK;
}

VEK_RCODE EncodeReplyOptionHdr(BYTE* pOut, DWORD* pcbOut, BOOL bUserAck, BOOL bDeliveryAck) {
  if (pOut == nullptr || pcbOut == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  if (*pcbOut < 3) return VEK_RCODE_BUFFER_TOO_SMALL;
  pOut[0] = kSubReplyOption;
  pOut[1] = 1;
  // Both requests together give 0xC0, neither gives 0.
  pOut[2] = static_cast<BYTE>((bUserAck ? kReplyUserAck : 0) | (bDeliveryAck ? kReplyDeliveryAck : 0));
  *pcbOut = 3;
  return VEK_RCODE_OK;
}

// Writes only the id and length octets. The subparameters, cbBearerData bytes in total, must
// follow directly in the finished message.
VEK_RCODE EncodeBearerData(BYTE* pOut, DWORD* pcbOut, DWORD cbBearerData) {
  if (pOut == nullptr || pcbOut == nullptr || cbBearerData > 255) return VEK_RCODE_BAD_ARGUMENT;
  if (*pcbOut < 2) return VEK_RCODE_BUFFER_TOO_SMALL;
  pOut[0] = kParamBearerData;
  pOut[1] = static_cast<BYTE>(cbBearerData);
  *pcbOut = 2;
  return VEK_RCODE_OK;
}

// Encodes each piece separately, then joins them. The bearer-data header precedes its
// subparameters in the message but states their total length, so it is encoded last and placed by
// its index. pOut and *pcbOut are written only when everything has succeeded.
VEK_RCODE EncodeCompleteMoSms(BYTE* pOut, DWORD* pcbOut, const CHAR* pszDest, DWORD cchDest,
                              const CHAR* pszCallback, DWORD cchCallback, DWORD dwEncoding, const BYTE* pBody,
                              DWORD cbBody, BYTE bMsgType, WORD wMsgId, BYTE bPriority, BOOL bUserAck,
                              BOOL bDeliveryAck) {
  // pBody must not be null even for an empty body. pszCallback is not checked here, since it is
  // used only when cchCallback is above zero, and EncodeDtmfAddress then refuses null.
  if (pOut == nullptr || pcbOut == nullptr || pszDest == nullptr || pBody == nullptr) {
    KWLOG_C(u"EncodeCompleteMoSms: missing argument");
    return VEK_RCODE_BAD_ARGUMENT;
  }
  if (cchDest == 0) {
    KWLOG_C(u"EncodeCompleteMoSms: no destination address");
    return VEK_RCODE_BAD_ARGUMENT;
  }
  if (cbBody > VEK_CDMA_BODY_MAX || bPriority > 6) {
    KWLOG_C(u"EncodeCompleteMoSms: body of %d bytes, priority %d", cbBody, bPriority);
    return VEK_RCODE_BAD_ARGUMENT;
  }

  // Each piece into its own buffer, in the order they are joined.
  enum { kTele, kDest, kBearer, kMsgId, kUserData, kPriority, kReply, kCallback, kPieces };
  // The enumerators' order is the order in the message, and the final loop relies on it. Moving
  // one after kBearer to a place before it would put a subparameter outside the bearer data.
  BYTE abPiece[kPieces][kPieceRoom];
  DWORD acbPiece[kPieces];
  // Each entry starts as the room in its buffer and becomes the length of the piece once that is
  // encoded.
  for (DWORD& cb : acbPiece) cb = kPieceRoom;
  struct Step {
    VEK_RCODE rc;
    const char16_t* pszName;
  };
  // All five encoders run while this array is initialized, before any result is examined. That
  // does no harm because each has its own buffer, and the loop below reports the first failure in
  // this order.
  const Step steps[] = {
      {EncodeTeleServiceHdr(abPiece[kTele], &acbPiece[kTele]), u"EncodeTeleServiceHdr failed"},
      {EncodeDestAddrHdr(abPiece[kDest], &acbPiece[kDest], pszDest, cchDest), u"EncodeDestAddrHdr failed"},
      {EncodeMsgIdenfier(abPiece[kMsgId], &acbPiece[kMsgId], bMsgType, wMsgId), u"EncodeMsgIdenfier failed"},
      {EncodeUserDataHdr(abPiece[kUserData], &acbPiece[kUserData], dwEncoding, pBody, cbBody),
       u"EncodeUserDataHdr failed"},
      {EncodePrioriyHdr(abPiece[kPriority], &acbPiece[kPriority], bPriority), u"EncodePrioriyHdr failed"},
  };
  for (const Step& step : steps) {
    if (step.rc != VEK_RCODE_OK) {
      KWLOG_C(u"%s", step.pszName);
      return step.rc;
    }
  }
  // The Reply Option only when the message asks for an acknowledgement.
  if (bUserAck || bDeliveryAck) {
    const VEK_RCODE rc = EncodeReplyOptionHdr(abPiece[kReply], &acbPiece[kReply], bUserAck, bDeliveryAck);
    if (rc != VEK_RCODE_OK) {
      KWLOG_C(u"EncodeReplyOptionHdr failed");
      return rc;
    }
  } else {
    // Without this the entry would still hold the buffer's room of 257, and that many unwritten
    // bytes would be counted and copied.
    acbPiece[kReply] = 0;
  }
  if (cchCallback > 0) {
    const VEK_RCODE rc = EncodeCallbackAddrHdr(abPiece[kCallback], &acbPiece[kCallback], pszCallback, cchCallback);
    if (rc != VEK_RCODE_OK) {
      KWLOG_C(u"EncodeCallbackAddrHdr failed");
      return rc;
    }
  } else {
    KWLOG_T(u"Length of callback number is zero");
    acbPiece[kCallback] = 0;
  }
  // For 20 ASCII characters, a ten-digit callback number and no reply option this is 5 + 22 + 3 +
  // 0 + 9 = 39. Above 255 EncodeBearerData refuses the message, even if each piece fits by itself.
  const DWORD cbBearerData =
      acbPiece[kMsgId] + acbPiece[kUserData] + acbPiece[kPriority] + acbPiece[kReply] + acbPiece[kCallback];
  if (const VEK_RCODE rc = EncodeBearerData(abPiece[kBearer], &acbPiece[kBearer], cbBearerData); rc != VEK_RCODE_OK) {
    KWLOG_C(u"EncodeBearerData failed");
    return rc;
  }

  // In the same example, with a ten-digit destination, the total is 5 + 9 + 2 + 39 = 55 bytes.
  DWORD cbTotal = 0;
  for (DWORD cb : acbPiece) cbTotal += cb;
  if (cbTotal > *pcbOut) {
    KWLOG_C(u"EncodeCompleteMoSms: %d bytes do not fit %d", cbTotal, *pcbOut);
    return VEK_RCODE_BUFFER_TOO_SMALL;
  }
  DWORD cbAt = 0;
  for (int i = 0; i < kPieces; ++i) {
    std::memcpy(pOut + cbAt, abPiece[i], acbPiece[i]);
    cbAt += acbPiece[i];
  }
  *pcbOut = cbTotal;
  return VEK_RCODE_OK;
}

// ---------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------

VEK_RCODE DecodeCompleteMTSms(const BYTE* pData, DWORD cbData, VEK_STRUCT_CdmaSmsIn* pMsg) {
  // Fills the record in stages: reply sequence, teleservice and address first, then what the
  // bearer data holds. A failure in the bearer data therefore leaves the earlier fields set, but
  // the body, message id and other bearer fields untouched.
  if (pData == nullptr || pMsg == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  SplitMessage split;
  if (const VEK_RCODE rc = SplitParamMTSms(pData, cbData, split); rc != VEK_RCODE_OK) {
    KWLOG_C(u"SplitParamMTSms failed");
    return rc;
  }

  VEK_STRUCT_CdmaSmsParams& params = pMsg->params;
  params.dwSize = sizeof(VEK_STRUCT_CdmaSmsParams);
  // The mask tells which optional fields this call has filled. Fields without their bit are not
  // cleared, so they may hold whatever the caller left there.
  params.eParamMask = 0;
  if (split.bReply) {
    params.eParamMask |= VEK_CDMA_PARAM_REPLY_SEQ;
    params.bReplySeq = split.bReplySeq;
  }
  // A message without a teleservice parameter, or with any id other than 4099, counts as ordinary
  // messaging.
  params.eTeleservice = split.bTeleservice && split.wTeleservice == kTeleserviceVmn95 ? VEK_CDMA_TELESERVICE_VOICEMAIL
                                                                                     : VEK_CDMA_TELESERVICE_MESSAGING;
  params.eMsgType = VEK_CDMA_MSGTYPE_DELIVER;

  if (split.pOrig == nullptr) {
    KWLOG_C(u"Originating Address not found");
    return VEK_RCODE_UNKNOWN_VALUE;
  }
  CHAR szOrigin[VEK_CDMA_ADDRESS_CHARS + 1];
  DWORD cchOrigin = 0;
  if (const VEK_RCODE rc = DecodeOriginAddr(split.pOrig, split.cbOrig, szOrigin, cchOrigin); rc != VEK_RCODE_OK) {
    KWLOG_C(u"DecodeOriginAddr failed");
    return rc;
  }
  KW_AtoT(params.wszAddress, szOrigin, cchOrigin);
  params.bAddressLength = static_cast<BYTE>(cchOrigin);
  // DecodeOriginAddr accepts only the form with both modes 0, which carries no number type or
  // plan, so zero is right for all four.
  params.bDigitMode = params.bNumberMode = params.bNumberType = params.bNumberPlan = 0;
  params.eParamMask |= VEK_CDMA_PARAM_ADDRESS;

  // A message without bearer data is still a success. nSMSId, pSMSBody and sizeSMSBody are not
  // written then, so the caller must set them beforehand if it reads them.
  if (split.pBearer == nullptr) {
    KWLOG_T(u"Bearer Data Not found");
    return VEK_RCODE_OK;
  }
  BearerData bearer;
  if (const VEK_RCODE rc = DecodeBearerData(split.pBearer, split.cbBearer, bearer); rc != VEK_RCODE_OK) {
    KWLOG_C(u"DecodeBearerData failed");
    return rc;
  }

  // Everything that can fail is read before the record takes any of it.
  BYTE abBody[2 * 255];
  DWORD cbBody = 0;
  DWORD dwEncoding = 0;
  if (bearer.pUserData != nullptr) {
    const VEK_RCODE rc = DecodeUserData(bearer.pUserData, bearer.cbUserData, dwEncoding, abBody, cbBody);
    if (rc != VEK_RCODE_OK) {
      KWLOG_C(u"DecodeUserData failed");
      return rc;
    }
  }
  CHAR szCallback[VEK_CDMA_CALLBACK_CHARS + 1];
  DWORD cchCallback = 0;
  if (bearer.pCallback != nullptr) {
    const VEK_RCODE rc = DecodeCallbackAddr(bearer.pCallback, bearer.cbCallback, szCallback, cchCallback);
    if (rc != VEK_RCODE_OK) {
      KWLOG_C(u"DecodeCallbackAddr failed");
      return rc;
    }
  }
  BYTE* pBody = nullptr;
  if (bearer.pUserData != nullptr) {
    // malloc(0) may return null, which would look like a failure here and like missing user data
    // below. One byte keeps an empty body distinct from an absent one.
    pBody = static_cast<BYTE*>(std::malloc(cbBody > 0 ? cbBody : 1));
    // This is the last point that can fail. No error return follows the allocation, so the block
    // always reaches the record.
    if (pBody == nullptr) {
      KWLOG_C(u"Failed to allocate memeory");
      return VEK_RCODE_FAILED;
    }
    if (cbBody > 0) std::memcpy(pBody, abBody, cbBody);
  }

  // Stays 0 when the bearer data has no message identifier.
  pMsg->nSMSId = bearer.wMsgId;
  if (bearer.pTimeStamp != nullptr) {
    // Only the first octet is turned into a number; the other five are copied as received.
    params.abTimeStamp[0] = static_cast<BYTE>(BcdOctetToNumber(bearer.pTimeStamp[0]));
    std::memcpy(params.abTimeStamp + 1, bearer.pTimeStamp + 1, kTimeStampLength - 1);
    params.eParamMask |= VEK_CDMA_PARAM_TIMESTAMP;
  }
  if (bearer.bHasPriority) {
    params.ePriority = PriorityFromOctet(bearer.bPriorityOctet);
    params.eParamMask |= VEK_CDMA_PARAM_PRIORITY;
    KWLOG_T(u"Priority = %d, uVekSMSPriority = %d", bearer.bPriorityOctet, params.ePriority);
  }
  if (pBody != nullptr) {
    params.eEncoding = dwEncoding;
    params.eParamMask |= VEK_CDMA_PARAM_USER_DATA;
    // The record takes over the malloc block, so whoever disposes of the record must release it
    // with free. An earlier pointer in pSMSBody is overwritten, not freed.
    pMsg->pSMSBody = pBody;
    pMsg->sizeSMSBody = cbBody;
  } else {
    KWLOG_T(u"User Data Not found");
  }
  if (bearer.pCallback != nullptr) {
    KW_AtoT(params.wszCallback, szCallback, cchCallback);
    // An 8-bit callback number may contain a zero octet. The length is therefore counted up to the
    // first terminator, so that it agrees with the stored text.
    DWORD cch = 0;
    while (cch < cchCallback && params.wszCallback[cch] != u'\0') ++cch;
    params.bCallbackLength = static_cast<BYTE>(cch);
    params.eParamMask |= VEK_CDMA_PARAM_CALLBACK;
  } else {
    KWLOG_T(u"Callback Number Not found");
  }
  if (bearer.pNumMessages != nullptr) {
    params.bNumMessages = bearer.pNumMessages[0];
    params.eParamMask |= VEK_CDMA_PARAM_NUM_MESSAGES;
  } else {
    KWLOG_T(u"Number of Message Not found");
  }
  return VEK_RCODE_OK;
}
