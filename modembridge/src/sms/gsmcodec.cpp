// GSM PDUs: a service-centre address field followed by an SMS-SUBMIT TPDU
// (outgoing) or an SMS-DELIVER TPDU (incoming). Addresses are semi-octets,
// the first digit in the low half. The codec does not convert text: 7-bit
// user data stays packed septets, moved only across the fill bits that a
// user-data header adds. An alphanumeric sender is the one text it decodes.
#include <cstring>
#include <string>

#include "commonkit.h"
#include "smscodec.h"
#include "vektext.h"

namespace {

// First octet: TP-MTI (bits 1-0) and TP-UDHI (bit 6). From the service
// centre, 01 and 10 are reports; the reserved 11 is read as a deliver.
constexpr BYTE kMtiMask = 0x03;
constexpr BYTE kMtiDeliver = 0x00;
constexpr BYTE kMtiSubmit = 0x01;
constexpr BYTE kMtiReserved = 0x03;
constexpr BYTE kUdhi = 0x40;

constexpr BYTE kTypeOfAddrExtension = 0x80;
// TS 23.040: an address field holds at most 20 digits (10 octets), the user
// data at most 140 octets, 160 septets of the default alphabet, with its header.
constexpr DWORD kMaxAddressDigits = 20;
constexpr DWORD kMaxAddressOctets = kMaxAddressDigits / 2;
constexpr DWORD kMaxUserDataOctets = 140;
constexpr DWORD kMaxUserDataSeptets = 160;
constexpr DWORD kTimeStampOctets = 7;
// The longest SMS-SUBMIT the encoder builds: a service-centre field of 12
// octets, the first octet, TP-MR, TP-DA of 12 octets, TP-PID, TP-DCS, TP-UDL
// and the user data with its header.
constexpr DWORD kMaxPdu = 12 + 2 + 12 + 3 + kMaxUserDataOctets;
static_assert(kMaxAddressDigits <= VEK_GSM_ADDRESS_BYTES, "a received address fits its record field");

// Numbering-plan identification of each record code.
constexpr BYTE kPlanOfCode[] = {0, 1, 3, 4, 9, 10, 8};
static_assert(sizeof(kPlanOfCode) == VEK_GSM_PLAN_NATIONAL + 1, "one plan per record code");

// Fill bits after a header of `udhl` octets (and its length octet) so that
// the first septet starts on a septet boundary.
DWORD FillBits(DWORD udhl) {
  const DWORD fill = 7 - (8 * (udhl + 1)) % 7;
  return fill == 7 ? 0 : fill;
}

// Moves the little-endian bit string of pData[0..cb) `shift` bits towards the
// last byte's high end (bits shifted out of the last byte are lost).
void ShiftTowardsEnd(BYTE* pData, DWORD cb, DWORD shift) {
  if (shift == 0) return;
  for (DWORD i = cb; i-- > 0;) {
    const BYTE carry = i > 0 ? static_cast<BYTE>(pData[i - 1] >> (8 - shift)) : 0;
    pData[i] = static_cast<BYTE>(pData[i] << shift | carry);
  }
}

// The same towards the first byte's low end.
void ShiftTowardsStart(BYTE* pData, DWORD cb, DWORD shift) {
  if (shift == 0) return;
  for (DWORD i = 0; i < cb; ++i) {
    const BYTE carry = i + 1 < cb ? static_cast<BYTE>(pData[i + 1] << (8 - shift)) : 0;
    pData[i] = static_cast<BYTE>(pData[i] >> shift | carry);
  }
}

// Appends bytes to a buffer of fixed capacity; a write that does not fit
// marks the writer failed and writes nothing.
class CByteWriter {
 public:
  CByteWriter(BYTE* pOut, DWORD cbOut) : m_pOut(pOut), m_cbOut(cbOut) {}
  void Put(BYTE value) { Append(&value, 1); }
  void Append(const BYTE* pData, DWORD cb) {
    if (m_bFailed || m_cbOut - m_cb < cb) {
      m_bFailed = true;
      return;
    }
    if (cb > 0) std::memcpy(m_pOut + m_cb, pData, cb);
    m_cb += cb;
  }
  BYTE* Reserve(DWORD cb) {
    if (m_bFailed || m_cbOut - m_cb < cb) {
      m_bFailed = true;
      return nullptr;
    }
    BYTE* pAt = m_pOut + m_cb;
    m_cb += cb;
    return pAt;
  }
  bool Failed() const { return m_bFailed; }
  DWORD Size() const { return m_cb; }

 private:
  BYTE* m_pOut;
  DWORD m_cbOut;
  DWORD m_cb = 0;
  bool m_bFailed = false;
};

// Reads octets of a received PDU; every read checks the end first.
class CPduReader {
 public:
  CPduReader(const BYTE* pData, DWORD cbData) : m_pData(pData), m_cbData(cbData) {}
  bool AtEnd() const { return m_pos >= m_cbData; }
  DWORD Left() const { return m_cbData - m_pos; }
  bool Take(BYTE& value) {
    if (AtEnd()) return false;
    value = m_pData[m_pos++];
    return true;
  }
  // A run of `cb` octets, or null when it runs past the end.
  const BYTE* Span(DWORD cb) {
    if (Left() < cb) return nullptr;
    const BYTE* pAt = m_pData + m_pos;
    m_pos += cb;
    return pAt;
  }

 private:
  const BYTE* m_pData;
  DWORD m_cbData;
  DWORD m_pos = 0;
};

// Semi-octets into one digit a byte, up to an 0xF high half; 2 when the
// octets would give more than the record's digits.
VEK_RCODE DecodeAddr(const BYTE* pOctets, DWORD cOctets, BYTE* pDigits, DWORD& cDigits) {
  if (cOctets > kMaxAddressOctets) {
    KWLOG_C(u"Address of %d octets does not fit %d digits", cOctets, kMaxAddressDigits);
    return VEK_RCODE_BUFFER_TOO_SMALL;
  }
  cDigits = 0;
  for (DWORD i = 0; i < cOctets; ++i) {
    pDigits[cDigits++] = pOctets[i] & 0x0F;
    const BYTE high = pOctets[i] >> 4;
    if (high == 0x0F) break;
    pDigits[cDigits++] = high;
  }
  return VEK_RCODE_OK;
}

// An alphanumeric address (TS 23.040 9.1.2.5): the septets of `cSemiOctets`
// useful semi-octets, GSM default alphabet, as UTF-8 text into the record's
// field; 2 when the address or its text does not fit.
VEK_RCODE DecodeAlphanumericAddr(const BYTE* pOctets, DWORD cOctets, DWORD cSemiOctets, BYTE* pText, DWORD& cbText) {
  if (cOctets > kMaxAddressOctets) {
    KWLOG_C(u"Alphanumeric address of %d octets does not fit %d", cOctets, kMaxAddressOctets);
    return VEK_RCODE_BUFFER_TOO_SMALL;
  }
  WCHAR wszText[kMaxAddressOctets * 8 / 7 + 1] = {};
  UINT cchText = 0;
  if (!DecodeText(VEK_TEXTENC_GsmPacked, pOctets, cOctets, wszText, ARRAYSIZE(wszText), &cchText)) {
    return VEK_RCODE_FAILED;
  }
  // Only the septets that the useful semi-octets hold; the rest is fill.
  const UINT cSeptets = cSemiOctets * 4 / 7;
  if (cchText > cSeptets) cchText = cSeptets;
  UINT cbWritten = 0;
  if (!EncodeText(VEK_TEXTENC_Utf8, wszText, cchText, pText, VEK_GSM_ADDRESS_BYTES, &cbWritten)) {
    KWLOG_C(u"Alphanumeric address of %d characters does not fit %d bytes", cchText, VEK_GSM_ADDRESS_BYTES);
    return VEK_RCODE_BUFFER_TOO_SMALL;
  }
  cbText = cbWritten;
  return VEK_RCODE_OK;
}

// An address field of a received PDU whose value is `cOctets` octets after
// the type-of-address octet. With `cSemiOctets` (the sender's field), an
// alphanumeric type of number gives the address as text.
VEK_RCODE DecodeAddressField(CPduReader& reader, DWORD cOctets, DWORD& dwType, DWORD& dwPlan, BYTE* pDigits,
                             DWORD& cDigits, const char16_t* pszWhat, DWORD cSemiOctets = 0) {
  BYTE toa = 0;
  const BYTE* pOctets = nullptr;
  if (!reader.Take(toa) || (pOctets = reader.Span(cOctets)) == nullptr) {
    KWLOG_C(u"%s address runs past the end of the PDU", pszWhat);
    return VEK_RCODE_FAILED;
  }
  if (!DecodTypeofAddr(toa, dwType, dwPlan)) {
    KWLOG_C(u"DecodTypeofAddr failed for %s number", pszWhat);
    return VEK_RCODE_FAILED;
  }
  if (cSemiOctets > 0 && dwType == VEK_GSM_TYPE_ALPHANUMERIC) {
    const VEK_RCODE rc = DecodeAlphanumericAddr(pOctets, cOctets, cSemiOctets, pDigits, cDigits);
    if (rc != VEK_RCODE_OK) KWLOG_C(u"DecodeAddr for %s text failed", pszWhat);
    return rc;
  }
  if (const VEK_RCODE rc = DecodeAddr(pOctets, cOctets, pDigits, cDigits); rc != VEK_RCODE_OK) {
    KWLOG_C(u"DecodeAddr for %s number failed", pszWhat);
    return rc;
  }
  return VEK_RCODE_OK;
}

// TS 23.038 4: groups 00xx (general) and 01xx (marked for automatic
// deletion) code compression, class and alphabet alike; 1110 is a
// message-waiting indication with UCS2 text; 1111 codes alphabet and class.
// A receiver reads a reserved coding as the default alphabet: the reserved
// alphabet 11 of the general groups and the reserved groups 1000 to 1011.
void DecodeDataCoding(BYTE dcs, VEK_STRUCT_GsmSmsIn& msg) {
  constexpr DWORD kReservedAlphabet = 3;
  msg.eDataCodingClass = VEK_GSM_CLASS_NONE;
  if ((dcs & 0x80) == 0x00) {
    msg.dwCompressed = (dcs >> 5) & 1u;
    msg.eAlphabet = (dcs >> 2) & 3u;
    if (msg.eAlphabet == kReservedAlphabet) msg.eAlphabet = VEK_GSM_ALPHABET_DEFAULT;
    if (dcs & 0x10) msg.eDataCodingClass = dcs & 3u;
  } else if ((dcs & 0xC0) == 0x80) {
    msg.dwCompressed = 0;
    msg.eAlphabet = VEK_GSM_ALPHABET_DEFAULT;
  } else if ((dcs & 0xF0) == 0xE0) {
    msg.dwCompressed = 0;
    msg.eAlphabet = VEK_GSM_ALPHABET_UCS2;
  } else if ((dcs & 0xF0) == 0xF0) {
    msg.eAlphabet = (dcs >> 2) & 1u;
    msg.eDataCodingClass = dcs & 3u;
  }
  KWLOG_T(u"Incoming SMS: peDataCodingClass = %d", msg.eDataCodingClass);
}

// Septets that a user-data header of `udhl` octets takes with its length
// octet and fill bits: ceil(8 (udhl + 1) / 7).
DWORD HeaderSeptets(DWORD udhl) { return (8 * (udhl + 1) + 6) / 7; }

// What an information element of a user-data header does, for the cut of a
// header longer than the record's field: the kinds that route the message or
// say how to read its text, and all the others. The 8- and 16-bit forms of
// concatenation and of the application port exclude each other.
enum class ElementKind { kConcatenation, kApplicationPort, kSingleShift, kLockingShift, kOther };

ElementKind KindOf(BYTE iei) {
  switch (iei) {
    case 0x00:  // concatenation, 8-bit reference
    case 0x08:  // concatenation, 16-bit reference
      return ElementKind::kConcatenation;
    case 0x04:  // application port, 8-bit addresses
    case 0x05:  // application port, 16-bit addresses
      return ElementKind::kApplicationPort;
    case 0x24:
      return ElementKind::kSingleShift;
    case 0x25:
      return ElementKind::kLockingShift;
    default:
      return ElementKind::kOther;
  }
}

// Order in which the kinds get room: concatenation (without it a part is
// shown as a message of its own), the port (without it a message for an
// application is shown as text), the language shifts, then the rest.
DWORD RankOf(ElementKind kind) {
  switch (kind) {
    case ElementKind::kConcatenation:
      return 0;
    case ElementKind::kApplicationPort:
      return 1;
    case ElementKind::kSingleShift:
    case ElementKind::kLockingShift:
      return 2;
    default:
      return 3;
  }
}
constexpr DWORD kLastRank = 3;

// A header longer than the record's field (TS 23.040 9.2.3.24: information
// elements of identifier, length and data, one after another): the whole
// elements are given the 12 octets by rank, each in header order while it
// still fits; an element followed by another of its kind ranks with the rest,
// since a receiver uses the last. The kept elements go into the record in
// their header order (the record's header length is their length, the UDHL
// the kept header has), the others are left out and named in the log. A
// header whose elements do not add up to its length is left out whole. The
// user-data length becomes the one the kept header gives the same text, so
// that the text's length reads as the PDU gave it.
void KeepHeaderThatFits(const BYTE* pHeader, DWORD udhl, VEK_STRUCT_GsmSmsIn* pMsg) {
  struct Element {
    DWORD at;
    DWORD cb;
    DWORD rank;
    bool kept;
  };
  // Every element takes at least its identifier and length octets.
  Element elements[255 / 2 + 1];
  DWORD cElements = 0;
  bool bWhole = true;
  for (DWORD at = 0; at < udhl;) {
    if (udhl - at < 2 || pHeader[at + 1] > udhl - at - 2 || cElements == ARRAYSIZE(elements)) {
      bWhole = false;
      break;
    }
    const DWORD cbElement = 2u + pHeader[at + 1];
    elements[cElements++] = {at, cbElement, RankOf(KindOf(pHeader[at])), false};
    at += cbElement;
  }
  BYTE abKept[VEK_GSM_HEADER_BYTES];
  DWORD cbKept = 0;
  std::u16string leftOut;
  if (bWhole) {
    // From the last element back: one of a kind already seen is not the one used.
    bool seen[static_cast<int>(ElementKind::kOther)] = {};
    for (DWORD i = cElements; i-- > 0;) {
      const ElementKind kind = KindOf(pHeader[elements[i].at]);
      if (kind == ElementKind::kOther) continue;
      if (seen[static_cast<int>(kind)]) elements[i].rank = kLastRank;
      seen[static_cast<int>(kind)] = true;
    }
    DWORD cbRoom = sizeof(abKept);
    for (DWORD rank = 0; rank <= kLastRank; ++rank) {
      for (DWORD i = 0; i < cElements; ++i) {
        if (elements[i].rank == rank && elements[i].cb <= cbRoom) {
          elements[i].kept = true;
          cbRoom -= elements[i].cb;
        }
      }
    }
    for (DWORD i = 0; i < cElements; ++i) {
      const Element& element = elements[i];
      if (element.kept) {
        std::memcpy(abKept + cbKept, pHeader + element.at, element.cb);
        cbKept += element.cb;
      } else {
        WCHAR szElement[40] = {};
        _snwprintf(szElement, ARRAYSIZE(szElement) - 1, u"%s0x%02X (%d octets)", leftOut.empty() ? u"" : u", ",
                   pHeader[element.at], element.cb);
        leftOut += szElement;
      }
    }
    KWLOG_C(u"User data header of %d octets is longer than the record's %d: %d octets left out (elements %s); the "
            u"message goes with its text and %d octets of header",
            udhl, VEK_GSM_HEADER_BYTES, udhl - cbKept, leftOut.c_str(), cbKept);
  } else {
    KWLOG_C(u"User data header of %d octets is longer than the record's %d and its elements do not add up to its "
            u"length: all of it left out; the message goes with its text and the header flag",
            udhl, VEK_GSM_HEADER_BYTES);
  }
  pMsg->dwHeaderLength = cbKept;
  std::memcpy(pMsg->abHeader, abKept, cbKept);
  const DWORD udl = pMsg->dwUserDataLength;
  if (pMsg->eAlphabet == VEK_GSM_ALPHABET_DEFAULT) {
    const DWORD cText = udl > HeaderSeptets(udhl) ? udl - HeaderSeptets(udhl) : 0;
    pMsg->dwUserDataLength = cText + HeaderSeptets(cbKept);
  } else {
    const DWORD cbText = udl > udhl + 1 ? udl - (udhl + 1) : 0;
    pMsg->dwUserDataLength = cbText + cbKept + 1;
  }
}

}  // namespace

bool EncodeTypeOfAddr(DWORD dwType, DWORD dwPlanCode, BYTE& octet) {
  if (dwType > 7 || dwPlanCode >= sizeof(kPlanOfCode)) return false;
  octet = static_cast<BYTE>(kTypeOfAddrExtension | dwType << 4 | kPlanOfCode[dwPlanCode]);
  return true;
}

bool DecodTypeofAddr(BYTE octet, DWORD& dwType, DWORD& dwPlanCode) {
  if ((octet & kTypeOfAddrExtension) == 0) return false;
  dwType = (octet >> 4) - 8;
  dwPlanCode = VEK_GSM_PLAN_UNKNOWN;
  for (DWORD code = 0; code < sizeof(kPlanOfCode); ++code) {
    if (kPlanOfCode[code] == (octet & 0x0F)) dwPlanCode = code;
  }
  return true;
}

VEK_RCODE EncodeMOPDU(const VEK_STRUCT_GsmSmsOut* pMsg, BYTE* pOut, WORD* pcbOut) {
  if (pMsg == nullptr || pOut == nullptr || pcbOut == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  const DWORD L = pMsg->dwUserDataLength;
  const DWORD H = pMsg->dwHeaderLength;
  if (L > VEK_GSM_USER_DATA_BYTES) {
    KWLOG_C(u"Very large message of len = %d", L);
    return VEK_RCODE_BUFFER_TOO_SMALL;
  }
  if (pMsg->dwDestDigits == 0) {
    KWLOG_C(u"Destionation addr length is %d", pMsg->dwDestDigits);
    return VEK_RCODE_BAD_ARGUMENT;
  }
  BYTE smscToa = 0, destToa = 0;
  if (pMsg->dwDestDigits > kMaxAddressDigits || pMsg->dwSmscDigits > kMaxAddressDigits || H > VEK_GSM_HEADER_BYTES ||
      pMsg->eAlphabet > VEK_GSM_ALPHABET_UCS2 || pMsg->eDataCodingClass > VEK_GSM_CLASS_NONE ||
      !EncodeTypeOfAddr(pMsg->dwDestType, pMsg->dwDestPlan, destToa) ||
      (pMsg->dwSmscDigits > 0 && !EncodeTypeOfAddr(pMsg->dwSmscType, pMsg->dwSmscPlan, smscToa))) {
    KWLOG_C(u"EncodeMOPDU: a field out of range (digits %d/%d, header %d, alphabet %d, class %d)",
            pMsg->dwSmscDigits, pMsg->dwDestDigits, H, pMsg->eAlphabet, pMsg->eDataCodingClass);
    return VEK_RCODE_BAD_ARGUMENT;
  }

  // User data octets and TP-UDL.
  const bool bSeptets = pMsg->eAlphabet == VEK_GSM_ALPHABET_DEFAULT;
  DWORD cbUserData = 0;
  DWORD udl = 0;
  switch (pMsg->eAlphabet) {
    case VEK_GSM_ALPHABET_DEFAULT:
      cbUserData = (7 * L + 7) / 8;
      udl = L;
      break;
    case VEK_GSM_ALPHABET_8BIT:
      cbUserData = L;
      udl = L;
      break;
    default:
      cbUserData = 2 * L;
      udl = 2 * L;
      break;
  }
  if (cbUserData > VEK_GSM_USER_DATA_BYTES) {
    KWLOG_C(u"EncodeMOPDU: %d bytes of user data do not fit the record", cbUserData);
    return VEK_RCODE_BAD_ARGUMENT;
  }
  DWORD fill = 0;
  if (H > 0) {
    udl += bSeptets ? HeaderSeptets(H) : H + 1;
    if (bSeptets) fill = FillBits(H);
  }
  if (udl > (bSeptets ? kMaxUserDataSeptets : kMaxUserDataOctets)) {
    KWLOG_C(u"EncodeMOPDU: user data of %d %s with its header is over the limit of one message", udl,
            bSeptets ? u"septets" : u"octets");
    return VEK_RCODE_BAD_ARGUMENT;
  }

  // Built whole before anything reaches the caller's buffer.
  BYTE abPdu[kMaxPdu];
  CByteWriter out(abPdu, sizeof(abPdu));
  // Service-centre address field; an empty one selects the default centre.
  if (pMsg->dwSmscDigits > 0) {
    const DWORD cOctets = (pMsg->dwSmscDigits + 1) / 2;
    out.Put(static_cast<BYTE>(cOctets + 1));
    out.Put(smscToa);
    out.Append(pMsg->abSmsc, cOctets);
  } else {
    out.Put(0x00);
  }
  out.Put(H > 0 ? kMtiSubmit | kUdhi : kMtiSubmit);
  out.Put(0x00);  // TP-MR
  out.Put(static_cast<BYTE>(pMsg->dwDestDigits));
  out.Put(destToa);
  out.Append(pMsg->abDest, (pMsg->dwDestDigits + 1) / 2);
  out.Put(0x00);  // TP-PID
  BYTE dcs = static_cast<BYTE>(pMsg->eAlphabet * 4);
  if (pMsg->dwCompressed) dcs |= 0x20;
  if (pMsg->eDataCodingClass != VEK_GSM_CLASS_NONE) dcs = static_cast<BYTE>(dcs + 0x10 + pMsg->eDataCodingClass);
  KWLOG_T(u"Outgoing SMS: Message class bit:%d   Message class: %d", pMsg->eDataCodingClass != VEK_GSM_CLASS_NONE,
          pMsg->eDataCodingClass);
  out.Put(dcs);
  out.Put(static_cast<BYTE>(udl));
  if (H > 0) {
    out.Put(static_cast<BYTE>(H));
    out.Append(pMsg->abHeader, H);
  }
  // With fill bits, one more octet when the shifted septets need it.
  const DWORD cbShifted = fill > 0 ? (7 * L + fill + 7) / 8 : cbUserData;
  if (BYTE* pData = out.Reserve(cbShifted)) {
    std::memset(pData, 0, cbShifted);
    std::memcpy(pData, pMsg->abUserData, cbUserData);
    ShiftTowardsEnd(pData, cbShifted, fill);
  }
  if (out.Failed() || out.Size() > *pcbOut) {
    KWLOG_C(u"EncodeMOPDU: the PDU of %d bytes does not fit %d", out.Size(), *pcbOut);
    return VEK_RCODE_BAD_ARGUMENT;
  }
  KWLOG_T(u"Overall byte array size =%d", out.Size());
  std::memcpy(pOut, abPdu, out.Size());
  *pcbOut = static_cast<WORD>(out.Size());
  return VEK_RCODE_OK;
}

VEK_RCODE DecodeCompletePDU(const BYTE* pData, DWORD cbData, VEK_STRUCT_GsmSmsIn* pMsg) {
  if (pData == nullptr || pMsg == nullptr || cbData == 0) return VEK_RCODE_BAD_ARGUMENT;
  CPduReader reader(pData, cbData);

  BYTE smscLength = 0;
  reader.Take(smscLength);
  if (smscLength == 0) {
    KWLOG_T(u"SMSC information not present");
    pMsg->dwSmscDigits = 0;
  } else if (const VEK_RCODE rc = DecodeAddressField(reader, smscLength - 1u, pMsg->dwSmscType, pMsg->dwSmscPlan,
                                                     pMsg->abSmsc, pMsg->dwSmscDigits, u"SMSC");
             rc != VEK_RCODE_OK) {
    return rc;
  }

  BYTE firstOctet = 0;
  if (!reader.Take(firstOctet)) return VEK_RCODE_OK;
  const BYTE mti = firstOctet & kMtiMask;
  if (mti != kMtiDeliver && mti != kMtiReserved) {
    KWLOG_C(u"Message is not of type deliver");
    return VEK_RCODE_FAILED;
  }
  const bool bHeader = (firstOctet & kUdhi) != 0;
  pMsg->dwHeaderPresent = 0;

  // TP-OA: its length counts the useful semi-octets, digits or packed text.
  BYTE senderDigits = 0;
  if (!reader.Take(senderDigits)) return VEK_RCODE_OK;
  if (const VEK_RCODE rc = DecodeAddressField(reader, (senderDigits + 1u) / 2, pMsg->dwSenderType,
                                              pMsg->dwSenderPlan, pMsg->abSender, pMsg->dwSenderDigits, u"sender",
                                              senderDigits);
      rc != VEK_RCODE_OK) {
    return rc;
  }

  BYTE pid = 0;
  if (!reader.Take(pid)) return VEK_RCODE_OK;
  pMsg->dwPidHigh = pid & 0xF0u;
  pMsg->dwPidLow = pid & 0x0Fu;

  BYTE dcs = 0;
  if (!reader.Take(dcs)) return VEK_RCODE_OK;
  DecodeDataCoding(dcs, *pMsg);

  if (reader.AtEnd()) return VEK_RCODE_OK;
  const BYTE* pScts = reader.Span(kTimeStampOctets);
  if (pScts == nullptr) {
    KWLOG_C(u"Error in DecodeTimeStamp");
    return VEK_RCODE_BUFFER_TOO_SMALL;
  }
  for (DWORD i = 0; i < kTimeStampOctets; ++i) pMsg->abTimeStamp[i] = static_cast<BYTE>(pScts[i] << 4 | pScts[i] >> 4);

  BYTE udl = 0;
  if (!reader.Take(udl)) return VEK_RCODE_OK;
  pMsg->dwUserDataLength = udl;
  KWLOG_T(u"User data chars = %d", udl);
  DWORD cbUserData = pMsg->eAlphabet == VEK_GSM_ALPHABET_DEFAULT ? (7u * udl + 7) / 8 : udl;
  const BYTE* pUserData = reader.Span(cbUserData);
  if (pUserData == nullptr) {
    KWLOG_C(u"User data of %d octets runs past the end of the PDU", cbUserData);
    return VEK_RCODE_FAILED;
  }
  DWORD fill = 0;
  if (bHeader) {
    const DWORD udhl = cbUserData > 0 ? pUserData[0] : 0;
    if (cbUserData == 0 || udhl + 1 > cbUserData) {
      KWLOG_C(u"User data header of %d octets runs past the user data of %d octets", udhl, cbUserData);
      return VEK_RCODE_FAILED;
    }
    pMsg->dwHeaderPresent = 1;
    if (udhl <= VEK_GSM_HEADER_BYTES) {
      pMsg->dwHeaderLength = udhl;
      std::memcpy(pMsg->abHeader, pUserData + 1, udhl);
    } else {
      // The record holds 12 octets of header: the message still comes with
      // its text, behind the whole elements that route it and say how to
      // read it, and others while they fit.
      KeepHeaderThatFits(pUserData + 1, udhl, pMsg);
    }
    pUserData += udhl + 1;
    cbUserData -= udhl + 1;
    // Septets start on a septet boundary after the header, its length octet
    // included: a header of length 0 is followed by 6 fill bits too.
    if (pMsg->eAlphabet == VEK_GSM_ALPHABET_DEFAULT) fill = FillBits(udhl);
  }
  std::memcpy(pMsg->abUserData, pUserData, cbUserData);
  ShiftTowardsStart(pMsg->abUserData, cbUserData, fill);
  return VEK_RCODE_OK;
}

VEK_RCODE DecodeCellBroadcastPage(const BYTE* pPage, DWORD cbPage, VEK_STRUCT_GsmSmsIn* pMsg) {
  if (pMsg == nullptr || (pPage == nullptr && cbPage > 0) || cbPage > VEK_SMS_CB_PAGE_ROOM) {
    KWLOG_C(u"Cell-broadcast page of %d bytes does not fit %d", cbPage, VEK_SMS_CB_PAGE_ROOM);
    return VEK_RCODE_BAD_ARGUMENT;
  }
  BYTE abPage[VEK_SMS_CB_PAGE_ROOM] = {};
  if (cbPage > 0) std::memcpy(abPage, pPage, cbPage);
  const VEK_RCODE rc = DecodeCompletePDU(abPage, cbPage, pMsg);
  if (rc != VEK_RCODE_OK) {
    KWLOG_C(u"DecodeCompletePDU failed with error = %d", rc);
    return rc;
  }
  pMsg->dwReserved = 0;
  return VEK_RCODE_OK;
}
