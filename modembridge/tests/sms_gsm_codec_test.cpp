// The GSM PDU codec against hand-written PDUs: both encoding examples with
// the fill shift, data-coding and address octets, received deliver PDUs with
// and without headers, malformed PDUs refused without a byte written outside
// the record, and submit-to-deliver round trips.
#include <algorithm>
#include <cstring>
#include <random>

#include "sms_test_support.h"
#include "smscodec.h"

using namespace smstest;

namespace {

// Digits packed two to a byte, the first in the low half, 0xF filling an odd count.
void Pack(const std::string& digits, BYTE (&out)[VEK_GSM_ADDRESS_BYTES], DWORD& count) {
  std::memset(out, 0, sizeof(out));
  for (size_t i = 0; i < digits.size(); ++i) {
    const BYTE d = static_cast<BYTE>(digits[i] - '0');
    out[i / 2] = static_cast<BYTE>(i % 2 ? out[i / 2] | d << 4 : d);
  }
  if (digits.size() % 2) out[digits.size() / 2] |= 0xF0;
  count = static_cast<DWORD>(digits.size());
}

struct OutSpec {
  std::string dest = "12345";
  DWORD destType = 1;
  DWORD destPlan = 1;
  std::string smsc = "";
  DWORD smscType = 1;
  DWORD smscPlan = 1;
  DWORD alphabet = VEK_GSM_ALPHABET_DEFAULT;
  DWORD klass = VEK_GSM_CLASS_NONE;
  DWORD compressed = 0;
  DWORD length = 0;
  const char* data = "";
  const char* header = "";
};

VEK_STRUCT_GsmSmsOut MakeOut(const OutSpec& spec) {
  VEK_STRUCT_GsmSmsOut msg;
  std::memset(&msg, 0, sizeof(msg));
  msg.dwSize = sizeof(msg);
  Pack(spec.dest, msg.abDest, msg.dwDestDigits);
  msg.dwDestType = spec.destType;
  msg.dwDestPlan = spec.destPlan;
  Pack(spec.smsc, msg.abSmsc, msg.dwSmscDigits);
  msg.dwSmscType = spec.smscType;
  msg.dwSmscPlan = spec.smscPlan;
  msg.eAlphabet = spec.alphabet;
  msg.eDataCodingClass = spec.klass;
  msg.dwCompressed = spec.compressed;
  msg.dwUserDataLength = spec.length;
  // An empty vector may have no storage: nothing is copied from it.
  const Bytes data = Hex(spec.data);
  if (!data.empty()) std::memcpy(msg.abUserData, data.data(), data.size());
  const Bytes header = Hex(spec.header);
  if (!header.empty()) {
    std::memcpy(msg.abHeader, header.data(), std::min<size_t>(header.size(), sizeof(msg.abHeader)));
  }
  msg.dwHeaderLength = static_cast<DWORD>(header.size());
  return msg;
}

VEK_RCODE Encode(const VEK_STRUCT_GsmSmsOut& msg, Bytes& out, WORD capacity = VEK_SMS_SLOT_BYTES) {
  out.assign(capacity, 0xEE);
  WORD cb = capacity;
  const VEK_RCODE rc = EncodeMOPDU(&msg, out.data(), &cb);
  if (rc == VEK_RCODE_OK) out.resize(cb);
  return rc;
}

struct GuardedIn {
  BYTE before[64];
  VEK_STRUCT_GsmSmsIn msg;
  BYTE after[64];
  GuardedIn() {
    std::memset(this, 0, sizeof(*this));
    std::memset(before, 0xA5, sizeof(before));
    std::memset(after, 0xA5, sizeof(after));
    msg.dwSize = sizeof(msg);
  }
  bool GuardsIntact() const {
    for (BYTE b : before)
      if (b != 0xA5) return false;
    for (BYTE b : after)
      if (b != 0xA5) return false;
    return true;
  }
};

VEK_RCODE Decode(const Bytes& pdu, GuardedIn& in) {
  std::vector<BYTE> exact(pdu);
  return DecodeCompletePDU(exact.empty() ? nullptr : exact.data(), static_cast<DWORD>(exact.size()), &in.msg);
}

std::string Digits(const BYTE* pDigits, DWORD count) {
  std::string text;
  for (DWORD i = 0; i < count; ++i) text.push_back(static_cast<char>(pDigits[i] < 10 ? '0' + pDigits[i] : '?'));
  return text;
}

}  // namespace

TEST(GsmEncode, Examples) {
  struct Case {
    const char* name;
    OutSpec spec;
    const char* pdu;
  };
  const Case cases[] = {
      {"7-bit, no header", {.length = 5, .data = "E8 32 9B FD 06"},
       "00 01 00 05 91 21 43 F5 00 00 05 E8 32 9B FD 06"},
      // H = 5: fill 1, TP-UDL 5 + 7.
      {"7-bit, header, fill 1", {.length = 5, .data = "E8 32 9B FD 06", .header = "00 03 01 02 01"},
       "00 41 00 05 91 21 43 F5 00 00 0C 05 00 03 01 02 01 D0 65 36 FB 0D"},
      // Eight septets need one octet more once shifted.
      {"7-bit, header, eight septets",
       {.length = 8, .data = "E8 32 9B FD 46 97 D9", .header = "00 03 01 02 01"},
       "00 41 00 05 91 21 43 F5 00 00 0F 05 00 03 01 02 01 D0 65 36 FB 8D 2E B3 01"},
      // H = 6: 56 header bits are 8 septets, no fill.
      {"7-bit, header of 6, no fill", {.length = 2, .data = "41 21", .header = "08 04 00 01 02 01"},
       "00 41 00 05 91 21 43 F5 00 00 0A 06 08 04 00 01 02 01 41 21"},
      {"UCS2, 3 characters", {.alphabet = VEK_GSM_ALPHABET_UCS2, .length = 3, .data = "00 41 00 42 00 43"},
       "00 01 00 05 91 21 43 F5 00 08 06 00 41 00 42 00 43"},
      {"UCS2 with a header", {.alphabet = VEK_GSM_ALPHABET_UCS2, .length = 1, .data = "00 41",
                              .header = "08 04 00 01 02 01"},
       "00 41 00 05 91 21 43 F5 00 08 09 06 08 04 00 01 02 01 00 41"},
      {"8-bit with a header", {.alphabet = VEK_GSM_ALPHABET_8BIT, .length = 2, .data = "01 02",
                               .header = "00 03 01 02 01"},
       "00 41 00 05 91 21 43 F5 00 04 08 05 00 03 01 02 01 01 02"},
      {"class 0, 8-bit", {.alphabet = VEK_GSM_ALPHABET_8BIT, .klass = 0, .length = 2, .data = "01 02"},
       "00 01 00 05 91 21 43 F5 00 14 02 01 02"},
      {"class 3, 7-bit", {.klass = 3, .length = 1, .data = "41"}, "00 01 00 05 91 21 43 F5 00 13 01 41"},
      {"compressed, no class", {.compressed = 1, .length = 1, .data = "41"}, "00 01 00 05 91 21 43 F5 00 20 01 41"},
      {"service centre of 11 digits", {.smsc = "12345678901", .length = 1, .data = "41"},
       "07 91 21 43 65 87 09 F1 01 00 05 91 21 43 F5 00 00 01 41"},
      {"alphanumeric type, unknown plan", {.dest = "1234", .destType = 5, .destPlan = 0, .length = 1, .data = "41"},
       "00 01 00 04 D0 21 43 00 00 01 41"},
      {"national plan, type 2", {.dest = "1234", .destType = 2, .destPlan = 6, .length = 1, .data = "41"},
       "00 01 00 04 A8 21 43 00 00 01 41"},
      {"private plan, type 0", {.dest = "1234", .destType = 0, .destPlan = 4, .length = 1, .data = "41"},
       "00 01 00 04 89 21 43 00 00 01 41"},
      {"empty 7-bit text", {.length = 0}, "00 01 00 05 91 21 43 F5 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    ASSERT_EQ(Encode(MakeOut(c.spec), out), VEK_RCODE_OK);
    EXPECT_EQ(ToHex(out), ToHex(Hex(c.pdu)));
  }
}

TEST(GsmEncode, Refusals) {
  struct Case {
    const char* name;
    OutSpec spec;
    VEK_RCODE rc;
    WORD capacity = VEK_SMS_SLOT_BYTES;
  };
  const std::string digits41(41, '1');
  const Case cases[] = {
      {.name = "user data length 1025", .spec = {.alphabet = VEK_GSM_ALPHABET_8BIT, .length = 1025},
       .rc = VEK_RCODE_BUFFER_TOO_SMALL},
      {.name = "no destination", .spec = {.dest = "", .length = 1}, .rc = VEK_RCODE_BAD_ARGUMENT},
      {.name = "header of 13", .spec = {.length = 1, .header = "00 03 01 02 01 00 03 01 02 01 00 00 00"},
       .rc = VEK_RCODE_BAD_ARGUMENT},
      {.name = "UCS2 of 513 characters", .spec = {.alphabet = VEK_GSM_ALPHABET_UCS2, .length = 513},
       .rc = VEK_RCODE_BAD_ARGUMENT},
      {.name = "UCS2 TP-UDL 256", .spec = {.alphabet = VEK_GSM_ALPHABET_UCS2, .length = 128},
       .rc = VEK_RCODE_BAD_ARGUMENT},
      {.name = "8-bit TP-UDL 256", .spec = {.alphabet = VEK_GSM_ALPHABET_8BIT, .length = 256},
       .rc = VEK_RCODE_BAD_ARGUMENT},
      {.name = "7-bit TP-UDL 256 with a header", .spec = {.length = 249, .header = "00 03 01 02 01"},
       .rc = VEK_RCODE_BAD_ARGUMENT},
      {.name = "type of number 8", .spec = {.destType = 8, .length = 1}, .rc = VEK_RCODE_BAD_ARGUMENT},
      {.name = "plan code 7", .spec = {.destPlan = 7, .length = 1}, .rc = VEK_RCODE_BAD_ARGUMENT},
      {.name = "class 5", .spec = {.klass = 5, .length = 1}, .rc = VEK_RCODE_BAD_ARGUMENT},
      {.name = "alphabet 3", .spec = {.alphabet = 3, .length = 1}, .rc = VEK_RCODE_BAD_ARGUMENT},
      {.name = "PDU longer than the buffer", .spec = {.length = 5, .data = "E8 32 9B FD 06"},
       .rc = VEK_RCODE_BAD_ARGUMENT, .capacity = 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(Encode(MakeOut(c.spec), out, c.capacity), c.rc);
    for (BYTE b : out) ASSERT_EQ(b, 0xEE) << "a refused PDU wrote into the buffer";
  }
  VEK_STRUCT_GsmSmsOut msg = MakeOut({.length = 1});
  msg.dwDestDigits = 41;
  Bytes out;
  EXPECT_EQ(Encode(msg, out), VEK_RCODE_BAD_ARGUMENT);
}

// TS 23.040 9.2.3.16 and 9.2.3.24: one message carries at most 160 septets
// or 140 octets of user data, its header included, and an address field at
// most 20 digits (TS 23.040 9.1.2.5). A submit over a limit is refused before
// anything is written.
TEST(GsmEncode, LimitsOfOneMessage) {
  const std::string digits20 = "12345678901234567890";
  const std::string digits21 = digits20 + "1";
  const char* const header = "00 03 01 02 01";  // concatenation, 8-bit reference: 6 octets, 7 septets
  struct Case {
    const char* name;
    OutSpec spec;
    VEK_RCODE rc;
  };
  const Case cases[] = {
      {"161 septets", {.length = 161}, VEK_RCODE_BAD_ARGUMENT},
      {"160 septets", {.length = 160}, VEK_RCODE_OK},
      {"154 septets and a concatenation header", {.length = 154, .header = header}, VEK_RCODE_BAD_ARGUMENT},
      {"153 septets and a concatenation header", {.length = 153, .header = header}, VEK_RCODE_OK},
      {"141 octets", {.alphabet = VEK_GSM_ALPHABET_8BIT, .length = 141}, VEK_RCODE_BAD_ARGUMENT},
      {"140 octets", {.alphabet = VEK_GSM_ALPHABET_8BIT, .length = 140}, VEK_RCODE_OK},
      {"135 octets and a header", {.alphabet = VEK_GSM_ALPHABET_8BIT, .length = 135, .header = header},
       VEK_RCODE_BAD_ARGUMENT},
      {"134 octets and a header", {.alphabet = VEK_GSM_ALPHABET_8BIT, .length = 134, .header = header}, VEK_RCODE_OK},
      {"71 UCS2 characters", {.alphabet = VEK_GSM_ALPHABET_UCS2, .length = 71}, VEK_RCODE_BAD_ARGUMENT},
      {"70 UCS2 characters", {.alphabet = VEK_GSM_ALPHABET_UCS2, .length = 70}, VEK_RCODE_OK},
      {"68 UCS2 characters and a header", {.alphabet = VEK_GSM_ALPHABET_UCS2, .length = 68, .header = header},
       VEK_RCODE_BAD_ARGUMENT},
      {"67 UCS2 characters and a header", {.alphabet = VEK_GSM_ALPHABET_UCS2, .length = 67, .header = header},
       VEK_RCODE_OK},
      {"destination of 21 digits", {.dest = digits21, .length = 1}, VEK_RCODE_BAD_ARGUMENT},
      {"destination of 20 digits", {.dest = digits20, .length = 1}, VEK_RCODE_OK},
      {"service centre of 21 digits", {.smsc = digits21, .length = 1}, VEK_RCODE_BAD_ARGUMENT},
      {"service centre of 20 digits", {.smsc = digits20, .length = 1}, VEK_RCODE_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(Encode(MakeOut(c.spec), out), c.rc);
    if (c.rc != VEK_RCODE_OK) {
      for (BYTE b : out) ASSERT_EQ(b, 0xEE) << "a refused PDU wrote into the buffer";
    }
  }
}

// Full messages byte for byte. Eight septets 'A' (0x41) pack into the seven
// octets C1 60 30 18 0C 06 83 (TS 23.038 6.1.2.1.1).
TEST(GsmEncode, FullMessages) {
  auto repeat = [](const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  const std::string eightA = "C1 60 30 18 0C 06 83 ";
  // 160 septets: TP-UDL A0 and 140 octets.
  const std::string data160 = repeat(eightA, 20);
  Bytes out;
  ASSERT_EQ(Encode(MakeOut({.length = 160, .data = data160.c_str()}), out), VEK_RCODE_OK);
  EXPECT_EQ(ToHex(out), ToHex(Hex("00 01 00 05 91 21 43 F5 00 00 A0 " + data160)));

  // 153 septets behind a concatenation header (UDHL 5, six octets, one fill
  // bit): TP-UDL 7 + 153 = 160 (A0). Shifted up by the fill bit, the first
  // 'A' is the octet 82 and each following eight repeat C1 60 30 18 0C 06 83.
  const std::string data153 = repeat(eightA, 19) + "41";
  ASSERT_EQ(Encode(MakeOut({.length = 153, .data = data153.c_str(), .header = "00 03 01 02 01"}), out),
            VEK_RCODE_OK);
  EXPECT_EQ(ToHex(out), ToHex(Hex("00 41 00 05 91 21 43 F5 00 00 A0 05 00 03 01 02 01 82 " + repeat(eightA, 19))));
}

TEST(GsmDecode, DeliverWithEveryField) {
  // SMSC +12345678901, first octet 04 (deliver), sender +12345678901, PID 0x3F,
  // DCS 0x00, SCTS 14-12-13 10:20:30 +08, five septets.
  GuardedIn in;
  ASSERT_EQ(Decode(Hex("07 91 21 43 65 87 09 F1 04 0B 91 21 43 65 87 09 F1 3F 00 41 21 31 01 02 03 80 05 "
                       "E8 32 9B FD 06"),
                   in),
            VEK_RCODE_OK);
  const VEK_STRUCT_GsmSmsIn& m = in.msg;
  EXPECT_EQ(m.dwSmscType, 1u);
  EXPECT_EQ(m.dwSmscPlan, 1u);
  EXPECT_EQ(Digits(m.abSmsc, m.dwSmscDigits), "12345678901");
  EXPECT_EQ(m.dwSenderType, 1u);
  EXPECT_EQ(m.dwSenderPlan, 1u);
  EXPECT_EQ(Digits(m.abSender, m.dwSenderDigits), "12345678901");
  EXPECT_EQ(m.dwPidHigh, 0x30u);
  EXPECT_EQ(m.dwPidLow, 0x0Fu);
  EXPECT_EQ(m.eAlphabet, 0u);
  EXPECT_EQ(m.eDataCodingClass, 4u);
  EXPECT_EQ(ToHex(m.abTimeStamp, 7), "14 12 13 10 20 30 08");
  EXPECT_EQ(m.dwUserDataLength, 5u);
  EXPECT_EQ(ToHex(m.abUserData, 6), "E8 32 9B FD 06 00");
  EXPECT_EQ(m.dwHeaderLength, 0u);
  EXPECT_EQ(m.dwHeaderPresent, 0u);
  EXPECT_TRUE(in.GuardsIntact());
}

TEST(GsmDecode, HeaderAndFillShift) {
  struct Case {
    const char* name;
    const char* pdu;
    DWORD headerLength;
    const char* header;
    const char* data;
  };
  const Case cases[] = {
      {"7-bit, UDHL 5, fill 1", "00 44 02 81 21 00 00 41 21 31 01 02 03 80 0C 05 00 03 01 02 01 D0 65 36 FB 0D", 5,
       "00 03 01 02 01", "E8 32 9B FD 06"},
      {"7-bit, UDHL 6, no fill", "00 44 02 81 21 00 00 41 21 31 01 02 03 80 0A 06 08 04 00 01 02 01 41 21", 6,
       "08 04 00 01 02 01", "41 21"},
      {"8-bit with a header", "00 44 02 81 21 00 04 41 21 31 01 02 03 80 08 05 00 03 01 02 01 01 02", 5,
       "00 03 01 02 01", "01 02"},
      {"8-bit, UDHL 0 only skips its octet", "00 44 02 81 21 00 04 41 21 31 01 02 03 80 03 00 01 02", 0, "",
       "01 02"},
      // TP-UDL 4: the UDHL octet and 6 fill bits are two septets, then "Hi"
      // (48 69) from bit 14: 00 00 32 0D. Aligned to bit 0, "Hi" is C8 34.
      {"7-bit, UDHL 0, fill 6", "00 44 02 81 21 00 00 41 21 31 01 02 03 80 04 00 00 32 0D", 0, "", "C8 34 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedIn in;
    ASSERT_EQ(Decode(Hex(c.pdu), in), VEK_RCODE_OK);
    EXPECT_EQ(in.msg.dwHeaderLength, c.headerLength);
    EXPECT_EQ(in.msg.dwHeaderPresent, 1u) << "TP-UDHI is set, whatever the header's length";
    EXPECT_EQ(ToHex(in.msg.abHeader, c.headerLength), ToHex(Hex(c.header)));
    const Bytes data = Hex(c.data);
    EXPECT_EQ(ToHex(in.msg.abUserData, data.size()), ToHex(data));
    EXPECT_TRUE(in.GuardsIntact());
  }
}

namespace {

// A deliver from sender 12 with the time stamp 14-12-13 10:20:30 +08, and
// what the record holds of it.
struct DeliverCase {
  const char* name;
  const char* pdu;
  DWORD userDataLength;
  const char* header;  // the elements the record holds
  const char* data;    // the text, aligned to bit 0
  DWORD headerPresent = 1;
};

void ExpectDecoded(const DeliverCase& c) {
  SCOPED_TRACE(c.name);
  GuardedIn in;
  ASSERT_EQ(Decode(Hex(c.pdu), in), VEK_RCODE_OK);
  EXPECT_EQ(Digits(in.msg.abSender, in.msg.dwSenderDigits), "12");
  EXPECT_EQ(ToHex(in.msg.abTimeStamp, 7), "14 12 13 10 20 30 08");
  EXPECT_EQ(in.msg.dwHeaderPresent, c.headerPresent);
  const Bytes header = Hex(c.header);
  ASSERT_EQ(in.msg.dwHeaderLength, header.size());
  EXPECT_EQ(ToHex(in.msg.abHeader, in.msg.dwHeaderLength), ToHex(header));
  EXPECT_EQ(in.msg.dwUserDataLength, c.userDataLength);
  const Bytes data = Hex(c.data);
  EXPECT_EQ(ToHex(in.msg.abUserData, data.size()), ToHex(data));
  EXPECT_TRUE(in.GuardsIntact());
}

}  // namespace

// A header over the record's 12 octets (TS 23.040 9.2.3.24, information
// elements of identifier, length and data: 00 concatenation with an 8-bit
// reference, 08 with a 16-bit one, 04 and 05 application ports of 8 and 16
// bits, 0A text formatting, 0B predefined sound, 24 and 25 national language
// single and locking shifts): the message decodes with its text and the
// header flag. Of the elements, concatenation is kept first, then the
// application port, then the language shifts, then the others in header
// order, each while it fits what is left of 12 octets; of two concatenation
// or two port elements the last is the one a receiver uses. The record holds
// the kept elements in their header order, without the UDHL octet, their
// length in the header length, and the user-data length that the kept header
// gives the same text.
// Every PDU: no service centre (00); first octet 44 (TP-MTI 00 deliver,
// TP-MMS, TP-UDHI); sender 12 (02 81 21); TP-PID 00; TP-DCS 00 (7-bit), 04
// (8-bit) or 08 (UCS2); time stamp 14-12-13 10:20:30 +08; TP-UDL; UDHL and
// the header; 7-bit text starts at the septet boundary after the header.
TEST(GsmDecode, AHeaderOverTheRecordKeepsTheElementsThatRouteAndShowTheTextFirst) {
  const DeliverCase cases[] = {
      // UDHL 15: 0A 03 00 05 10 (characters 0-4 bold), 0A 03 05 02 20
      // (characters 5-6 italic), 00 03 2A 02 02 (part 2 of 2, reference 42).
      // 16 header octets are 19 septets (5 fill bits); "Hi" from bit 133:
      // 00 99 06; TP-UDL 21. Kept: the concatenation (5), then the first
      // formatting element (10); the second does not fit. 2 + 13 septets.
      {"two formatting elements before a concatenation",
       "00 44 02 81 21 00 00 41 21 31 01 02 03 80 15 0F 0A 03 00 05 10 0A 03 05 02 20 00 03 2A 02 02 00 99 06", 15,
       "0A 03 00 05 10 00 03 2A 02 02", "C8 34"},
      // UDHL 17: 05 04 0B 84 23 F0 (ports 2948 and 9200), 24 01 01 and
      // 25 01 01 (Turkish single and locking shifts), 00 03 2A 02 01 (part 1
      // of 2). 18 header octets are 21 septets (3 fill bits); "Hi" from bit
      // 147: 40 A6 01; TP-UDL 23. Kept: concatenation and port (11 octets);
      // neither shift fits. 2 + 14 septets.
      {"port, two language shifts and a concatenation",
       "00 44 02 81 21 00 00 41 21 31 01 02 03 80 17 11 05 04 0B 84 23 F0 24 01 01 25 01 01 00 03 2A 02 01 40 A6 01",
       16, "05 04 0B 84 23 F0 00 03 2A 02 01", "C8 34"},
      // UDHL 17, 8-bit data 01 02 03, TP-UDL 21: 00 03 2A 02 02, 24 01 01,
      // 25 01 01, 05 04 0B 84 23 F0. Kept: concatenation and port.
      {"concatenation, two language shifts and a port",
       "00 44 02 81 21 00 04 41 21 31 01 02 03 80 15 11 00 03 2A 02 02 24 01 01 25 01 01 05 04 0B 84 23 F0 01 02 03",
       15, "00 03 2A 02 02 05 04 0B 84 23 F0", "01 02 03"},
      // UDHL 13: 00 03 2A 02 01, 0A 03 00 05 01, 24 01 01; 14 header octets
      // are 16 septets, no fill; "Hi" (C8 34) behind; TP-UDL 18. Kept: the
      // concatenation and the shift (8 octets, 11 septets); the formatting
      // does not fit. 2 + 11 septets.
      {"a language shift before a formatting element",
       "00 44 02 81 21 00 00 41 21 31 01 02 03 80 12 0D 00 03 2A 02 01 0A 03 00 05 01 24 01 01 C8 34", 13,
       "00 03 2A 02 01 24 01 01", "C8 34"},
      // UDHL 15: 08 04 01 2A 02 02, 05 04 0B 84 23 F0, 24 01 01; 5 fill
      // bits; "Hi" from bit 133; TP-UDL 21. Concatenation and port fill the
      // 12 octets. 2 + 15 septets.
      {"concatenation and port leave no room for a shift",
       "00 44 02 81 21 00 00 41 21 31 01 02 03 80 15 0F 08 04 01 2A 02 02 05 04 0B 84 23 F0 24 01 01 00 99 06", 17,
       "08 04 01 2A 02 02 05 04 0B 84 23 F0", "C8 34 00"},
      // UDHL 16, UCS2 "Hi" (00 48 00 69), TP-UDL 21: 08 04 01 2A 02 02,
      // 24 01 01, 25 01 01, 04 02 F5 00 (8-bit ports 245 and 0). Kept: the
      // concatenation and the port (10 octets).
      {"UCS2, a port after two language shifts",
       "00 44 02 81 21 00 08 41 21 31 01 02 03 80 15 10 08 04 01 2A 02 02 24 01 01 25 01 01 04 02 F5 00 00 48 00 69",
       15, "08 04 01 2A 02 02 04 02 F5 00", "00 48 00 69"},
      // UDHL 18, 8-bit 7F, TP-UDL 20: 0A 04 00 05 10 02 (bold, with a
      // colour), 0B 02 00 01 (sound 1 at character 0), 24 01 01,
      // 00 03 2A 02 01. Concatenation and shift take 8 octets; the formatting
      // (6) no longer fits, the sound (4) does.
      {"the others fill what is left in header order",
       "00 44 02 81 21 00 04 41 21 31 01 02 03 80 14 12 0A 04 00 05 10 02 0B 02 00 01 24 01 01 00 03 2A 02 01 7F", 14,
       "0B 02 00 01 24 01 01 00 03 2A 02 01", "7F"},
      // UDHL 17, 8-bit 7F, TP-UDL 19: 08 04 01 2A 02 01, 05 04 0B 84 23 F0,
      // 00 03 2B 02 02. The later concatenation is the one a receiver uses:
      // it and the port are kept; the earlier one no longer fits.
      {"of two concatenation elements the last",
       "00 44 02 81 21 00 04 41 21 31 01 02 03 80 13 11 08 04 01 2A 02 01 05 04 0B 84 23 F0 00 03 2B 02 02 7F", 13,
       "05 04 0B 84 23 F0 00 03 2B 02 02", "7F"},
      // UDHL 13 whose element 0A says 10 octets where 8 are left: left out whole; TP-UDL 15 -> 2.
      {"elements that do not add up to the header's length",
       "00 44 02 81 21 00 04 41 21 31 01 02 03 80 0F 0D 00 03 2A 02 01 0A 0A 00 05 01 24 01 01 01", 2, "", "01"},
      // UDHL 13 ending in a lone identifier 24 after 12 octets of elements.
      {"a lone identifier at the header's end",
       "00 44 02 81 21 00 04 41 21 31 01 02 03 80 0F 0D 08 04 01 2A 02 02 05 04 0B 84 23 F0 24 01", 2, "", "01"},
  };
  for (const DeliverCase& c : cases) ExpectDecoded(c);
}

// TS 23.040 9.2.3.1: a receiver reads the reserved message type (TP-MTI 11)
// as an SMS-DELIVER; the other types from the service centre (01
// SMS-SUBMIT-REPORT, 10 SMS-STATUS-REPORT) are no delivers.
TEST(GsmDecode, TheReservedMessageTypeIsReadAsADeliver) {
  const DeliverCase cases[] = {
      // First octet 07: TP-MTI 11, TP-MMS; sender 12, TP-PID 00, TP-DCS 00,
      // time stamp, TP-UDL 5, "hello" E8 32 9B FD 06.
      {"no header", "00 07 02 81 21 00 00 41 21 31 01 02 03 80 05 E8 32 9B FD 06", 5, "", "E8 32 9B FD 06", 0},
      // First octet 43: TP-MTI 11, TP-UDHI; TP-UDL 12: UDHL 5, 00 03 01 02 01
      // (part 1 of 2, reference 1), one fill bit, "hello" D0 65 36 FB 0D.
      {"with a header", "00 43 02 81 21 00 00 41 21 31 01 02 03 80 0C 05 00 03 01 02 01 D0 65 36 FB 0D", 12,
       "00 03 01 02 01", "E8 32 9B FD 06"},
  };
  for (const DeliverCase& c : cases) ExpectDecoded(c);
  // First octet 06: TP-MTI 10, a status report (TP-MR 2A, recipient 12).
  GuardedIn report;
  EXPECT_EQ(Decode(Hex("00 06 2A 02 81 21 41 21 31 01 02 03 80 41 21 31 01 02 03 80 00"), report), VEK_RCODE_FAILED);
}

TEST(GsmDecode, FullLengthSevenBitWithHeaderCopies134Octets) {
  // TP-UDL 160 septets = 140 octets: 6 of header, 134 of text. Text septets of
  // 0xAA octets sit on the air shifted up by the fill bit: 54 55 55 ... 55.
  Bytes pdu = Hex("00 44 02 81 21 00 00 41 21 31 01 02 03 80 A0 05 00 03 01 02 01 54");
  pdu.insert(pdu.end(), 133, 0x55);
  GuardedIn in;
  std::memset(in.msg.abUserData, 0xCC, sizeof(in.msg.abUserData));
  ASSERT_EQ(Decode(pdu, in), VEK_RCODE_OK);
  EXPECT_EQ(in.msg.dwUserDataLength, 160u);
  for (int i = 0; i < 133; ++i) ASSERT_EQ(in.msg.abUserData[i], 0xAA) << i;
  EXPECT_EQ(in.msg.abUserData[133], 0x2A);
  EXPECT_EQ(in.msg.abUserData[134], 0xCC);  // nothing past the 134 octets
}

TEST(GsmDecode, AddressAndDataCodingOctets) {
  struct Case {
    BYTE toa;
    DWORD type;
    DWORD plan;
  };
  for (const Case& c : {Case{0x91, 1, 1}, Case{0xD0, 5, 0}, Case{0x81, 0, 1}, Case{0xA8, 2, 6}, Case{0x89, 0, 4},
                        Case{0xB3, 3, 2}, Case{0xC4, 4, 3}, Case{0xFA, 7, 5}, Case{0x8F, 0, 0}}) {
    SCOPED_TRACE(int(c.toa));
    DWORD type = 99, plan = 99;
    ASSERT_TRUE(DecodTypeofAddr(c.toa, type, plan));
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(plan, c.plan);
  }
  DWORD type = 0, plan = 0;
  EXPECT_FALSE(DecodTypeofAddr(0x11, type, plan));

  struct Dcs {
    BYTE dcs;
    DWORD alphabet;
    DWORD klass;
    DWORD compressed;
  };
  // The caller's record starts with alphabet 1 and compression set, which
  // other groups leave as they were.
  // TS 23.038 4: 01xx (marked for automatic deletion) codes as 00xx; 1110
  // (message waiting, store) is UCS2 text.
  for (const Dcs& c : {Dcs{0xF1, 0, 1, 1}, Dcs{0xF6, 1, 2, 1}, Dcs{0x18, 2, 0, 0}, Dcs{0xC8, 1, 4, 1},
                       Dcs{0x20, 0, 4, 1}, Dcs{0x14, 1, 0, 0}, Dcs{0x00, 0, 4, 0}, Dcs{0x08, 2, 4, 0},
                       Dcs{0x48, 2, 4, 0}, Dcs{0x40, 0, 4, 0}, Dcs{0x55, 1, 1, 0}, Dcs{0x60, 0, 4, 1},
                       Dcs{0xE8, 2, 4, 0}, Dcs{0xE0, 2, 4, 0}}) {
    SCOPED_TRACE(int(c.dcs));
    GuardedIn in;
    in.msg.eAlphabet = 1;
    in.msg.dwCompressed = 1;
    Bytes pdu = Hex("00 04 02 81 21 00");
    pdu.push_back(c.dcs);
    ASSERT_EQ(Decode(pdu, in), VEK_RCODE_OK);
    EXPECT_EQ(in.msg.eAlphabet, c.alphabet);
    EXPECT_EQ(in.msg.eDataCodingClass, c.klass);
    EXPECT_EQ(in.msg.dwCompressed, c.compressed);
  }
}

// TS 23.038 4: a receiving entity reads any reserved coding as the GSM 7-bit
// default alphabet: the alphabet 11 of the general groups (00xx, 01xx) and the
// coding groups 1000 to 1011. Each carries "hello" as five septets.
TEST(GsmDecode, ReservedDataCodingsAreReadAsTheDefaultAlphabet) {
  struct Case {
    BYTE dcs;
    DWORD klass;
    DWORD compressed;
  };
  const Case cases[] = {
      {0x0C, 4, 0},  // general, reserved alphabet
      {0x1C, 0, 0},  // general, class 0, reserved alphabet
      {0x1F, 3, 0},  // general, class 3, reserved alphabet
      {0x2C, 4, 1},  // general, compressed, reserved alphabet
      {0x4C, 4, 0},  // automatic deletion, reserved alphabet
      {0x80, 4, 0},  // reserved group 1000
      {0x9F, 4, 0},  // reserved group 1001
      {0xA4, 4, 0},  // reserved group 1010
      {0xBE, 4, 0},  // reserved group 1011
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.dcs));
    GuardedIn in;
    in.msg.eAlphabet = 1;  // what the caller's record held does not count
    in.msg.dwCompressed = 1;
    Bytes pdu = Hex("00 04 02 81 21 00");
    pdu.push_back(c.dcs);
    const Bytes rest = Hex("41 21 31 01 02 03 80 05 E8 32 9B FD 06");
    pdu.insert(pdu.end(), rest.begin(), rest.end());
    ASSERT_EQ(Decode(pdu, in), VEK_RCODE_OK);
    EXPECT_EQ(in.msg.eAlphabet, static_cast<DWORD>(VEK_GSM_ALPHABET_DEFAULT));
    EXPECT_EQ(in.msg.eDataCodingClass, c.klass);
    EXPECT_EQ(in.msg.dwCompressed, c.compressed);
    EXPECT_EQ(in.msg.dwUserDataLength, 5u);
    EXPECT_EQ(ToHex(in.msg.abUserData, 6), "E8 32 9B FD 06 00");
    EXPECT_TRUE(in.GuardsIntact());
  }
}

// UCS2 text under the coding groups that carry it besides 00xx: the user data
// is octets, UTF-16 big-endian, not septets. "Hi there" is ten octets; read as
// septets they would be nine.
TEST(GsmDecode, Ucs2TextUnderOtherCodingGroups) {
  for (const char* dcs : {"48", "E8"}) {
    SCOPED_TRACE(dcs);
    GuardedIn in;
    ASSERT_EQ(Decode(Hex(std::string("00 04 02 81 21 00 ") + dcs +
                         " 41 21 31 01 02 03 80 0A 00 48 00 69 00 20 00 74 00 68"),
                     in),
              VEK_RCODE_OK);
    EXPECT_EQ(in.msg.eAlphabet, static_cast<DWORD>(VEK_GSM_ALPHABET_UCS2));
    EXPECT_EQ(in.msg.eDataCodingClass, static_cast<DWORD>(VEK_GSM_CLASS_NONE));
    EXPECT_EQ(in.msg.dwUserDataLength, 10u);
    EXPECT_EQ(ToHex(in.msg.abUserData, 11), "00 48 00 69 00 20 00 74 00 68 00");
    EXPECT_TRUE(in.GuardsIntact());
  }
}

// TS 23.040 9.1.2.5: an alphanumeric sender (type of number 5, 0xD0) is text
// of the default alphabet packed as septets; its length counts the useful
// semi-octets. It reaches the record as UTF-8 text with type 5.
TEST(GsmDecode, AlphanumericSenders) {
  struct Case {
    const char* name;
    const char* address;  // TP-OA
    const char* text;     // UTF-8 bytes
  };
  const Case cases[] = {
      // G o o g l e: 47 6F 6F 67 6C 65, 42 bits in 11 semi-octets.
      {"Google", "0B D0 C7 F7 FB CC 2E 03", "47 6F 6F 67 6C 65"},
      // I n f o S M S: 49 6E 66 6F 53 4D 53, 49 bits in 13 semi-octets.
      {"InfoSMS", "0D D0 49 B7 F9 3D 6D 4E 01", "49 6E 66 6F 53 4D 53"},
      // Codes 00 01 02 are @, pound sign and $.
      {"@, pound, $", "06 D0 80 80 00", "40 C2 A3 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedIn in;
    ASSERT_EQ(Decode(Hex(std::string("00 04 ") + c.address + " 00 00 41 21 31 01 02 03 80 01 41"), in),
              VEK_RCODE_OK);
    const Bytes text = Hex(c.text);
    EXPECT_EQ(in.msg.dwSenderType, 5u);
    EXPECT_EQ(in.msg.dwSenderPlan, 0u);
    ASSERT_EQ(in.msg.dwSenderDigits, text.size());
    EXPECT_EQ(ToHex(in.msg.abSender, in.msg.dwSenderDigits), ToHex(text));
    // The rest of the PDU is read as usual.
    EXPECT_EQ(ToHex(in.msg.abTimeStamp, 7), "14 12 13 10 20 30 08");
    EXPECT_EQ(in.msg.dwUserDataLength, 1u);
    EXPECT_EQ(in.msg.abUserData[0], 0x41);
    EXPECT_TRUE(in.GuardsIntact());
  }
  // Eleven pound signs (20 semi-octets) are 22 bytes of UTF-8: more than the
  // record holds.
  GuardedIn in;
  EXPECT_EQ(Decode(Hex("00 04 14 D0 81 40 20 10 08 04 02 81 40 00 00 00 41 21 31 01 02 03 80 01 41"), in),
            VEK_RCODE_BUFFER_TOO_SMALL);
  EXPECT_LE(in.msg.dwSenderDigits, 20u);
  EXPECT_TRUE(in.GuardsIntact());
}

TEST(GsmDecode, CutAtAFieldBoundaryKeepsWhatWasRead) {
  GuardedIn in;
  ASSERT_EQ(Decode(Hex("07 91 21 43 65 87 09 F1 04 05 81 21 43 F5"), in), VEK_RCODE_OK);
  EXPECT_EQ(Digits(in.msg.abSmsc, in.msg.dwSmscDigits), "12345678901");
  EXPECT_EQ(Digits(in.msg.abSender, in.msg.dwSenderDigits), "12345");
  EXPECT_EQ(in.msg.dwSenderType, 0u);
  EXPECT_EQ(in.msg.dwPidHigh, 0u);
  EXPECT_EQ(in.msg.dwUserDataLength, 0u);
  EXPECT_EQ(in.msg.eDataCodingClass, 0u);  // not reached

  GuardedIn noSmsc;
  ASSERT_EQ(Decode(Hex("00 04 02 81 21 00 00 41 21 31 01 02 03 80 01 41"), noSmsc), VEK_RCODE_OK);
  EXPECT_EQ(noSmsc.msg.dwSmscDigits, 0u);
  EXPECT_EQ(noSmsc.msg.dwUserDataLength, 1u);
  EXPECT_EQ(noSmsc.msg.abUserData[0], 0x41);
}

TEST(GsmDecode, MalformedPdusAreRefused) {
  struct Case {
    const char* name;
    const char* pdu;
    VEK_RCODE rc;
  };
  const Case cases[] = {
      {"empty", "", VEK_RCODE_BAD_ARGUMENT},
      {"submit", "00 01 00 05 91 21 43 F5 00 00 00", VEK_RCODE_FAILED},
      {"SMSC length past the end", "08 91 21 43", VEK_RCODE_FAILED},
      {"SMSC of 22 digits", "0C 91 11 11 11 11 11 11 11 11 11 11 11 04 02 81 21", VEK_RCODE_BUFFER_TOO_SMALL},
      {"SMSC type-of-address without bit 7", "02 11 21 04 02 81 21", VEK_RCODE_FAILED},
      {"sender of 21 digits", "00 04 15 91 11 11 11 11 11 11 11 11 11 11 F1", VEK_RCODE_BUFFER_TOO_SMALL},
      {"sender past the end", "00 04 0B 91 21 43", VEK_RCODE_FAILED},
      {"sender type-of-address cut", "00 04 02", VEK_RCODE_FAILED},
      {"time stamp cut", "00 04 02 81 21 00 00 41 21 31", VEK_RCODE_BUFFER_TOO_SMALL},
      {"user data past the end", "00 04 02 81 21 00 04 41 21 31 01 02 03 80 0A 01 02 03 04", VEK_RCODE_FAILED},
      {"7-bit user data past the end", "00 04 02 81 21 00 00 41 21 31 01 02 03 80 A0 01 02", VEK_RCODE_FAILED},
      {"header past the user data", "00 44 02 81 21 00 04 41 21 31 01 02 03 80 03 05 00 03", VEK_RCODE_FAILED},
      {"header bit without user data", "00 44 02 81 21 00 04 41 21 31 01 02 03 80 00", VEK_RCODE_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedIn in;
    EXPECT_EQ(Decode(Hex(c.pdu), in), c.rc);
    EXPECT_TRUE(in.GuardsIntact());
    EXPECT_LE(in.msg.dwSmscDigits, 20u);
    EXPECT_LE(in.msg.dwSenderDigits, 20u);
    EXPECT_LE(in.msg.dwHeaderLength, 12u);
  }
  VEK_STRUCT_GsmSmsIn msg = {};
  const BYTE one = 0;
  EXPECT_EQ(DecodeCompletePDU(nullptr, 1, &msg), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(DecodeCompletePDU(&one, 1, nullptr), VEK_RCODE_BAD_ARGUMENT);
}

// A submit turned into the deliver a recipient gets (same first-octet header
// bit, the destination as sender, a time stamp added) decodes to the record.
TEST(GsmCodec, RoundTrip) {
  std::mt19937 random(7);
  struct Case {
    std::string dest;
    DWORD type;
    DWORD plan;
    DWORD alphabet;
    DWORD klass;
    DWORD compressed;
    DWORD length;
    const char* header;
  };
  const Case cases[] = {
      {"12345", 1, 1, VEK_GSM_ALPHABET_DEFAULT, VEK_GSM_CLASS_NONE, 0, 160, ""},
      {"4915112345678", 1, 1, VEK_GSM_ALPHABET_DEFAULT, 0, 0, 153, "00 03 2A 02 01"},
      {"0800", 2, 6, VEK_GSM_ALPHABET_DEFAULT, 1, 0, 152, "08 04 01 00 03 02"},
      {"1", 0, 0, VEK_GSM_ALPHABET_DEFAULT, 2, 1, 7, "05 04 0B 84 23 F0"},
      {"55512", 3, 2, VEK_GSM_ALPHABET_DEFAULT, 3, 0, 145, "00 03 01 02 01 05 04 0B 84 23 F0"},
      {"998877", 4, 3, VEK_GSM_ALPHABET_8BIT, VEK_GSM_CLASS_NONE, 0, 140, ""},
      {"31", 2, 4, VEK_GSM_ALPHABET_8BIT, 1, 0, 134, "00 03 01 02 01"},
      {"1234567890123456789", 6, 5, VEK_GSM_ALPHABET_UCS2, VEK_GSM_CLASS_NONE, 0, 70, ""},
      {"12345678901234567890", 7, 1, VEK_GSM_ALPHABET_UCS2, 3, 0, 67, "00 03 01 02 01"},
      {"42", 1, 1, VEK_GSM_ALPHABET_UCS2, 0, 0, 64, "00 03 01 02 01 08 04 01 00 03 02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest + " alphabet " + std::to_string(c.alphabet) + " header " + c.header);
    VEK_STRUCT_GsmSmsOut out = MakeOut({.dest = c.dest, .destType = c.type, .destPlan = c.plan,
                                        .alphabet = c.alphabet, .klass = c.klass, .compressed = c.compressed,
                                        .length = c.length, .header = c.header});
    const DWORD cbData = c.alphabet == VEK_GSM_ALPHABET_DEFAULT ? (7 * c.length + 7) / 8
                         : c.alphabet == VEK_GSM_ALPHABET_UCS2  ? 2 * c.length
                                                                : c.length;
    for (DWORD i = 0; i < cbData; ++i) out.abUserData[i] = static_cast<BYTE>(random());
    // Bits past the last septet are zero in a packed text.
    if (c.alphabet == VEK_GSM_ALPHABET_DEFAULT && (7 * c.length) % 8)
      out.abUserData[cbData - 1] &= static_cast<BYTE>((1u << ((7 * c.length) % 8)) - 1);

    Bytes submit;
    ASSERT_EQ(Encode(out, submit), VEK_RCODE_OK);
    // 00 | first octet | MR | DA | PID | DCS | UDL | UD  ->  00 | first octet | OA | PID | DCS | SCTS | UDL | UD
    const size_t daOctets = 2 + (c.dest.size() + 1) / 2;
    Bytes deliver = {0x00, static_cast<BYTE>(submit[1] & 0x40)};
    deliver.insert(deliver.end(), submit.begin() + 3, submit.begin() + 3 + daOctets + 2);
    const Bytes scts = Hex("90 30 21 41 35 00 00");
    deliver.insert(deliver.end(), scts.begin(), scts.end());
    deliver.insert(deliver.end(), submit.begin() + 3 + daOctets + 2, submit.end());

    GuardedIn in;
    ASSERT_EQ(Decode(deliver, in), VEK_RCODE_OK);
    EXPECT_EQ(Digits(in.msg.abSender, in.msg.dwSenderDigits), c.dest);
    EXPECT_EQ(in.msg.dwSenderType, c.type);
    EXPECT_EQ(in.msg.dwSenderPlan, c.plan);
    EXPECT_EQ(in.msg.eAlphabet, c.alphabet);
    EXPECT_EQ(in.msg.eDataCodingClass, c.klass);
    EXPECT_EQ(in.msg.dwCompressed, c.compressed);
    EXPECT_EQ(in.msg.dwHeaderLength, out.dwHeaderLength);
    EXPECT_EQ(ToHex(in.msg.abHeader, in.msg.dwHeaderLength), ToHex(out.abHeader, out.dwHeaderLength));
    EXPECT_EQ(ToHex(in.msg.abTimeStamp, 7), "09 03 12 14 53 00 00");
    EXPECT_EQ(ToHex(in.msg.abUserData, cbData), ToHex(out.abUserData, cbData));
    EXPECT_TRUE(in.GuardsIntact());
  }
}
