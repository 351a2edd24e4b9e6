// The bridge's message codecs: CDMA point-to-point transport-layer messages
// (bit fields, most significant bit first) and GSM PDUs (a service-centre
// address field and an SMS-SUBMIT or SMS-DELIVER TPDU).
//
// Every decoder takes a pointer and a length and checks each length it reads
// against the end of the message and against the record field it fills; a
// message with a field that does not fit is refused and nothing is written out
// of bounds. Encoders write into the caller's buffer of a given capacity and
// refuse what does not fit its encoding, its length field or the buffer.
#pragma once

#include <windows.h>

#include "veksms.h"

// Largest encoded message the stored-message slot holds.
#define VEK_SMS_SLOT_BYTES 1024

// ---------------------------------------------------------------------------
// Bit fields, most significant bit first
// ---------------------------------------------------------------------------

// Writes `width` (1..8) low bits of `value` at bit `bitOffset` of pBuffer,
// most significant first, keeping the buffer's other bits.
void SmsPutBits(BYTE* pBuffer, DWORD bitOffset, DWORD width, DWORD value);
// Reads `width` (1..8) bits at bit `bitOffset`, right-aligned.
BYTE SmsGetBits(const BYTE* pBuffer, DWORD bitOffset, DWORD width);

// A reader over a bounded run of bits: every read checks the end first.
class CSmsBitReader {
 public:
  CSmsBitReader(const BYTE* pData, DWORD cbData) : m_pData(pData), m_cBits(cbData * 8u) {}
  // False (and nothing read) when fewer than `width` bits are left.
  bool Read(DWORD width, BYTE& value) {
    if (width == 0 || width > 8 || m_cBits - m_bit < width) return false;
    value = SmsGetBits(m_pData, m_bit, width);
    m_bit += width;
    return true;
  }
  bool Skip(DWORD width) {
    if (m_cBits - m_bit < width) return false;
    m_bit += width;
    return true;
  }
  DWORD BitsLeft() const { return m_cBits - m_bit; }

 private:
  const BYTE* m_pData;
  DWORD m_cBits;
  DWORD m_bit = 0;
};

// A writer over a buffer of fixed capacity: every write checks the room first.
class CSmsBitWriter {
 public:
  CSmsBitWriter(BYTE* pBuffer, DWORD cbBuffer) : m_pBuffer(pBuffer), m_cBits(cbBuffer * 8u) {}
  bool Write(DWORD width, DWORD value) {
    if (width == 0 || width > 8 || m_cBits - m_bit < width) return false;
    SmsPutBits(m_pBuffer, m_bit, width, value);
    m_bit += width;
    return true;
  }
  // Zero bits up to the next byte boundary.
  bool PadToByte() {
    while (m_bit % 8 != 0) {
      if (!Write(1, 0)) return false;
    }
    return true;
  }
  DWORD Bits() const { return m_bit; }
  DWORD Bytes() const { return (m_bit + 7) / 8; }

 private:
  BYTE* m_pBuffer;
  DWORD m_cBits;
  DWORD m_bit = 0;
};

// DTMF code of an address character: '1'..'9' their value, '0' 10, '*' 11,
// '#' 12; 0 for any other character (which has no code).
BYTE DtmfFromChar(CHAR ch);
// Character of a received DTMF code: 10 '0', 11 '*', 12 '#', others '0' + code.
CHAR CharFromDtmf(BYTE code);
// The octet read as two decimal digits: the high half, then the low half
// while it is a digit (0x19 is 19, 0x1A is 1, 0xA1 is 0).
DWORD BcdOctetToNumber(BYTE octet);

// ---------------------------------------------------------------------------
// CDMA codec
// ---------------------------------------------------------------------------

// Sub-encoders: each writes one piece into pOut of *pcbOut bytes and sets
// *pcbOut to the bytes written. 2 when the piece does not fit, 4 for a missing
// pointer or a value out of range.
VEK_RCODE EncodeTeleServiceHdr(BYTE* pOut, DWORD* pcbOut);
VEK_RCODE EncodeDestAddrHdr(BYTE* pOut, DWORD* pcbOut, const CHAR* pszDigits, DWORD cchDigits);
VEK_RCODE EncodeCallbackAddrHdr(BYTE* pOut, DWORD* pcbOut, const CHAR* pszDigits, DWORD cchDigits);
VEK_RCODE EncodeMsgIdenfier(BYTE* pOut, DWORD* pcbOut, BYTE bMsgType, WORD wMsgId);
VEK_RCODE EncodeUserDataHdr(BYTE* pOut, DWORD* pcbOut, DWORD dwEncoding, const BYTE* pBody, DWORD cbBody);
VEK_RCODE EncodePrioriyHdr(BYTE* pOut, DWORD* pcbOut, BYTE bPriority);
// The Reply Option subparameter: 0x0A, 0x01, USER_ACK_REQ (bit 7) and DAK_REQ
// (bit 6) of its octet; READ_ACK_REQ, REPORT_REQ and the reserved bits 0.
VEK_RCODE EncodeReplyOptionHdr(BYTE* pOut, DWORD* pcbOut, BOOL bUserAck, BOOL bDeliveryAck);
// The bearer-data parameter header for `cbBearerData` bytes of subparameters.
VEK_RCODE EncodeBearerData(BYTE* pOut, DWORD* pcbOut, DWORD cbBearerData);

// A whole outgoing point-to-point message into pOut (capacity *pcbOut; the
// bytes written on success): teleservice, destination, bearer data (message
// identifier, user data, priority, the Reply Option when a user or delivery
// acknowledgement is asked for, call-back number when cchCallback > 0).
// 0; 4 bad argument (missing destination or body, body over 160 bytes, a
// destination or call-back character without a DTMF code, an encoding other
// than 7-bit ASCII or Unicode, text that does not fit its encoding, priority
// above 3, message type above 6); 2 when the message does not fit pOut.
VEK_RCODE EncodeCompleteMoSms(BYTE* pOut, DWORD* pcbOut, const CHAR* pszDest, DWORD cchDest,
                              const CHAR* pszCallback, DWORD cchCallback, DWORD dwEncoding, const BYTE* pBody,
                              DWORD cbBody, BYTE bMsgType, WORD wMsgId, BYTE bPriority, BOOL bUserAck,
                              BOOL bDeliveryAck);

// Decodes a received point-to-point message into pMsg (its size word, its
// messages-left word and anything the message does not carry are left as
// they are). 0; 1 not a point-to-point message or an encoding that is not
// supported; 5 malformed (a length past the end of the message or of its
// parameter, an address or call-back number longer than the record holds,
// a message that is not a deliver); 6 no originating address. On success with
// user data, pMsg->pSMSBody is allocated with malloc; on failure it is left
// as it was.
VEK_RCODE DecodeCompleteMTSms(const BYTE* pData, DWORD cbData, VEK_STRUCT_CdmaSmsIn* pMsg);

// ---------------------------------------------------------------------------
// GSM codec
// ---------------------------------------------------------------------------

// SMS-SUBMIT with its service-centre field into pOut of *pcbOut bytes (set to
// the bytes written). 0; 2 user-data length above 1024; 4 no destination
// digits, a field out of range (an address over 20 digits, a header over 12
// bytes, a type of number above 7, a class above 4, an alphabet above 2), user
// data with its header over one message (160 septets, or 140 octets of 8-bit
// or UCS2 data) or a PDU longer than pOut.
VEK_RCODE EncodeMOPDU(const VEK_STRUCT_GsmSmsOut* pMsg, BYTE* pOut, WORD* pcbOut);

// Decodes a service-centre field and SMS-DELIVER TPDU into pMsg; the reserved
// message type (TP-MTI 11) is read as a deliver. A PDU that ends where a field
// would start gives 0 with what was read. An alphanumeric sender (type of
// number 5) is decoded from the default alphabet into the record as UTF-8
// text, its byte count as the digit count. 4 missing argument or length 0; 2
// an address of more than 20 digits (or a sender's text over 20 bytes) or a
// cut time stamp; 5 not an SMS-DELIVER (TP-MTI 01 or 10), or a length that
// runs past the end of the PDU or does not fit its field (an address, a
// header longer than the user data, user data). A header over the record's 12
// bytes is no failure: whole information elements get the 12 bytes in this
// order, each while it fits: concatenation (00, 08), application port (04,
// 05), language shifts (24, 25), then the others in header order; of two
// elements of one kind the earlier counts among the others (a receiver uses
// the later). None is kept when the elements do not add up to the header's
// length. The header field holds the kept elements in their header order
// without the UDHL octet, the header length their total (the UDHL of the kept
// header); the user data holds the text behind the header, and the user-data
// length is the one that the kept header gives that text. The log names what
// was left out.
VEK_RCODE DecodeCompletePDU(const BYTE* pData, DWORD cbData, VEK_STRUCT_GsmSmsIn* pMsg);

// Room of the working copy a cell-broadcast page is decoded from.
#define VEK_SMS_CB_PAGE_ROOM 500

// A cell-broadcast page handed in by a caller: copied into a zeroed working
// buffer of 500 bytes and decoded as above; on success the record's two
// reserved words are set to 0. 4 for a page longer than the buffer.
VEK_RCODE DecodeCellBroadcastPage(const BYTE* pPage, DWORD cbPage, VEK_STRUCT_GsmSmsIn* pMsg);

// Type-of-address octet of a record's type of number and numbering-plan code;
// false for a type above 7 or an unknown code.
bool EncodeTypeOfAddr(DWORD dwType, DWORD dwPlanCode, BYTE& octet);
// Type of number and numbering-plan code of a received type-of-address octet
// (an unknown plan gives code 0); false when bit 7 is clear.
bool DecodTypeofAddr(BYTE octet, DWORD& dwType, DWORD& dwPlanCode);
