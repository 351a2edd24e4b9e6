// Messages as the network hands them to the simulated module: GSM SMS-DELIVER
// PDUs (TS 23.040), CDMA point-to-point delivers (C.S0015), message-waiting
// indications and cell-broadcast pages (TS 23.041), built byte by byte and
// put into the module's stores or raised through its callbacks.
#include <string_view>

#include "sim.h"

namespace host::orloapi {
namespace {

// Writes fields most significant bit first (the CDMA bearer format).
class BitWriter {
 public:
  void Put(unsigned value, unsigned width) {
    for (unsigned i = width; i-- > 0;) {
      if (m_bits % 8 == 0) m_bytes.push_back(0);
      if ((value >> i) & 1) m_bytes.back() |= static_cast<BYTE>(0x80 >> (m_bits % 8));
      ++m_bits;
    }
  }
  std::vector<BYTE> Take() { return std::move(m_bytes); }

 private:
  std::vector<BYTE> m_bytes;
  unsigned m_bits = 0;
};

// The 4-bit code of a digit of a CDMA address (0 is 10, '*' 11, '#' 12) or
// the semi-octet of a GSM address ('*' 10, '#' 11).
BYTE CdmaDigit(char ch) {
  if (ch == '0') return 10;
  if (ch == '*') return 11;
  if (ch == '#') return 12;
  return static_cast<BYTE>(ch - '0');
}
BYTE GsmSemiOctet(char ch) {
  if (ch == '*') return 0xA;
  if (ch == '#') return 0xB;
  return static_cast<BYTE>(ch - '0');
}

// Septets packed from the least significant bit (TS 23.038 6.1.2.1), the
// first one at septet `first`; the octets before it stay zero.
std::vector<BYTE> PackSeptets(const std::vector<BYTE>& septets, size_t first) {
  std::vector<BYTE> packed(((first + septets.size()) * 7 + 7) / 8, 0);
  size_t bit = first * 7;
  for (BYTE septet : septets) {
    for (unsigned i = 0; i < 7; ++i, ++bit) {
      if ((septet >> i) & 1) packed[bit / 8] |= static_cast<BYTE>(1 << (bit % 8));
    }
  }
  return packed;
}

// Semi-octets, first digit low, an odd count filled with 0xF.
void PutSemiOctets(std::vector<BYTE>& out, std::string_view digits) {
  for (size_t i = 0; i < digits.size(); i += 2) {
    const BYTE low = GsmSemiOctet(digits[i]);
    const BYTE high = i + 1 < digits.size() ? GsmSemiOctet(digits[i + 1]) : 0xF;
    out.push_back(static_cast<BYTE>(low | (high << 4)));
  }
}

// The alphabet the TP-DCS gives the user data: 0 7-bit, 1 8-bit, 2 UCS2.
int GsmAlphabet(BYTE dcs) {
  if ((dcs & 0xC0) == 0x00) {
    const int alphabet = (dcs >> 2) & 0x03;
    return alphabet == 3 ? 0 : alphabet;
  }
  if ((dcs & 0xF0) == 0xF0) return (dcs & 0x04) ? 1 : 0;
  if ((dcs & 0xF0) == 0xE0) return 2;
  return 0;
}

// A CDMA subparameter or parameter: id, length, value.
void PutParameter(std::vector<BYTE>& out, BYTE id, const std::vector<BYTE>& value) {
  out.push_back(id);
  out.push_back(static_cast<BYTE>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

// DIGIT_MODE 0, [NUMBER_MODE 0,] NUM_FIELDS, 4-bit digits.
std::vector<BYTE> CdmaAddress(std::string_view digits, bool numberMode) {
  BitWriter bits;
  bits.Put(0, 1);
  if (numberMode) bits.Put(0, 1);
  bits.Put(static_cast<unsigned>(digits.size()), 8);
  for (char ch : digits) bits.Put(CdmaDigit(ch), 4);
  return bits.Take();
}

}  // namespace

std::vector<BYTE> GsmSeptets(std::string_view text) {
  std::vector<BYTE> septets;
  septets.reserve(text.size());
  for (char ch : text) {
    // '@' is 0 in the default alphabet; the characters named keep their code.
    septets.push_back(ch == '@' ? 0 : static_cast<BYTE>(ch & 0x7F));
  }
  return septets;
}

std::vector<BYTE> ConcatenationHeader(BYTE reference, BYTE parts, BYTE part) {
  return {0x00, 0x03, reference, parts, part};
}

std::vector<BYTE> GsmDeliverPdu(const GsmDeliver& message) {
  std::vector<BYTE> pdu;
  if (message.smsc.empty()) {
    pdu.push_back(0x00);
  } else {
    pdu.push_back(static_cast<BYTE>((message.smsc.size() + 1) / 2 + 1));
    pdu.push_back(message.smscType);
    PutSemiOctets(pdu, message.smsc);
  }
  const bool hasHeader = !message.header.empty();
  // SMS-DELIVER, no more messages to send, TP-UDHI with a header.
  pdu.push_back(static_cast<BYTE>(0x04 | (hasHeader ? 0x40 : 0x00)));
  if ((message.senderType & 0x70) == 0x50) {
    // An alphanumeric sender (TS 23.040 9.1.2.5): its text packed as septets,
    // the length counting the useful semi-octets.
    const std::vector<BYTE> packed = PackSeptets(GsmSeptets(message.sender), 0);
    pdu.push_back(static_cast<BYTE>((message.sender.size() * 7 + 3) / 4));
    pdu.push_back(message.senderType);
    pdu.insert(pdu.end(), packed.begin(), packed.end());
  } else {
    pdu.push_back(static_cast<BYTE>(message.sender.size()));
    pdu.push_back(message.senderType);
    PutSemiOctets(pdu, message.sender);
  }
  pdu.push_back(message.pid);
  pdu.push_back(message.dcs);
  pdu.insert(pdu.end(), message.timeStamp, message.timeStamp + 7);

  const size_t headerOctets = hasHeader ? message.header.size() + 1 : 0;
  std::vector<BYTE> userData;
  if (hasHeader) {
    userData.push_back(static_cast<BYTE>(message.header.size()));
    userData.insert(userData.end(), message.header.begin(), message.header.end());
  }
  size_t udl;
  if (GsmAlphabet(message.dcs) == 0) {
    // Septets packed from the first septet boundary after the header.
    const size_t headerSeptets = (headerOctets * 8 + 6) / 7;
    udl = headerSeptets + message.text.size();
    const std::vector<BYTE> packed = PackSeptets(message.text, headerSeptets);
    userData.resize((udl * 7 + 7) / 8, 0);
    for (size_t i = 0; i < packed.size(); ++i) userData[i] |= packed[i];
  } else {
    udl = headerOctets + message.text.size();
    userData.insert(userData.end(), message.text.begin(), message.text.end());
  }
  pdu.push_back(static_cast<BYTE>(udl));
  pdu.insert(pdu.end(), userData.begin(), userData.end());
  return pdu;
}

ULONG DeliverGsmSms(const GsmDeliver& message, ULONG storage, bool announce) {
  return ReceiveSms(storage, kSmsFormatGsm, GsmDeliverPdu(message), announce);
}

std::vector<BYTE> CdmaDeliverBytes(const CdmaDeliver& message) {
  std::vector<BYTE> bytes = {0x00};  // point-to-point
  PutParameter(bytes, 0x00, {static_cast<BYTE>(message.teleservice >> 8), static_cast<BYTE>(message.teleservice)});
  PutParameter(bytes, 0x02, CdmaAddress(message.origin, true));

  std::vector<BYTE> bearer;
  BitWriter id;
  id.Put(1, 4);  // deliver
  id.Put(message.messageId, 16);
  id.Put(0, 1);  // no header
  id.Put(0, 3);
  PutParameter(bearer, 0x00, id.Take());
  BitWriter userData;
  userData.Put(message.encoding, 5);
  const unsigned width = message.encoding == 2 ? 7 : 8;
  const size_t fields = message.encoding == 4 ? message.text.size() / 2 : message.text.size();
  userData.Put(static_cast<unsigned>(fields), 8);
  for (BYTE ch : message.text) userData.Put(ch, width);
  PutParameter(bearer, 0x01, userData.Take());
  if (message.timeStamp) PutParameter(bearer, 0x03, *message.timeStamp);
  if (message.priority) PutParameter(bearer, 0x08, {static_cast<BYTE>(*message.priority << 6)});
  if (message.messageCount) PutParameter(bearer, 0x0B, {*message.messageCount});
  if (!message.callback.empty()) PutParameter(bearer, 0x0E, CdmaAddress(message.callback, false));
  PutParameter(bytes, 0x08, bearer);
  return bytes;
}

ULONG DeliverCdmaSms(const CdmaDeliver& message, bool announce) {
  return ReceiveSms(kSmsStorageModule, kSmsFormatCdma, CdmaDeliverBytes(message), announce);
}

ULONG DeliverWaitingIndication(BYTE count, bool announce) {
  return ReceiveSms(kSmsStorageModule, kSmsFormatWaiting, {count}, announce);
}

std::vector<BYTE> CellBroadcastPage(WORD serial, WORD messageId, BYTE dcs, BYTE pageParameter,
                                    const std::vector<BYTE>& content) {
  std::vector<BYTE> page = {static_cast<BYTE>(serial >> 8), static_cast<BYTE>(serial),
                            static_cast<BYTE>(messageId >> 8), static_cast<BYTE>(messageId), dcs, pageParameter};
  page.insert(page.end(), content.begin(), content.end());
  return page;
}

void DeliverCellBroadcast(WORD serial, WORD messageId, BYTE dcs, BYTE pageParameter,
                          const std::vector<BYTE>& content) {
  RaiseNewSMSBroadcast(0, messageId, pageParameter, CellBroadcastPage(serial, messageId, dcs, pageParameter, content));
}

}  // namespace host::orloapi
