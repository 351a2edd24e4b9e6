// The CDMA message codec against hand-written point-to-point messages: the
// worked example byte for byte, each piece of an outgoing message, received
// messages with every subparameter, refusals, and malformed messages that must
// be refused without a byte written outside the record.
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <memory>
#include <cstring>

#include "sms_test_support.h"
#include "smscodec.h"

using namespace smstest;

namespace {

// Encodes one piece with a sub-encoder into a roomy buffer.
template <typename Fn>
Bytes Piece(VEK_RCODE& rc, Fn encode) {
  // On entry cb holds the room in the buffer and on success the bytes written, so it cuts the
  // result to size. A refusal gives an empty result, which the tables write as an empty byte
  // string.
  BYTE buffer[300] = {};
  DWORD cb = sizeof(buffer);
  rc = encode(buffer, &cb);
  return rc == VEK_RCODE_OK ? Bytes(buffer, buffer + cb) : Bytes{};
}

VEK_RCODE EncodeText(Bytes& out, const std::string& dest, const std::string& callback, DWORD encoding,
                     const Bytes& body, BYTE type = 2, WORD id = 1, BYTE priority = 0, DWORD capacity = 1024,
                     BOOL userAck = FALSE, BOOL deliveryAck = FALSE) {
  // The 0xEE fill serves the refusals: out shrinks to the encoded length only on success, so after
  // a refusal a test can look through the full capacity for bytes that were written.
  out.assign(capacity, 0xEE);
  DWORD cb = capacity;
  const VEK_RCODE rc = EncodeCompleteMoSms(out.data(), &cb, dest.c_str(), static_cast<DWORD>(dest.size()),
                                           callback.c_str(), static_cast<DWORD>(callback.size()), encoding,
                                           body.data(), static_cast<DWORD>(body.size()), type, id, priority,
                                           userAck, deliveryAck);
  if (rc == VEK_RCODE_OK) out.resize(cb);
  return rc;
}

// A record with guard bytes on both sides, so that a write outside it shows.
struct GuardedIn {
  BYTE before[64];
  VEK_STRUCT_CdmaSmsIn msg;
  BYTE after[64];
  GuardedIn() {
    // Zeroing comes first, since it covers the guards too and would wipe their 0xA5. It also makes
    // pSMSBody null, which lets the destructor run on a record that the decoder refused.
    std::memset(this, 0, sizeof(*this));
    std::memset(before, 0xA5, sizeof(before));
    std::memset(after, 0xA5, sizeof(after));
    msg.dwSize = sizeof(msg);
  }
  // The decoder allocates the body and the caller owns it, so the record releases it here with
  // free. No test may free it as well.
  ~GuardedIn() { std::free(msg.pSMSBody); }
  bool GuardsIntact() const {
    for (BYTE b : before)
      if (b != 0xA5) return false;
    for (BYTE b : after)
      if (b != 0xA5) return false;
    return true;
  }
};

// Decodes from a heap copy of exactly the message's size.
VEK_RCODE Decode(const Bytes& message, GuardedIn& in) {
  // A vector may hold spare capacity beyond its size; an exact block puts the first byte after the
  // message outside the allocation, where a memory checker can see an overrun. An empty message is
  // still passed as a non-null pointer with length 0.
  std::unique_ptr<BYTE[]> exact(new BYTE[message.size()]);
  std::copy(message.begin(), message.end(), exact.get());
  return DecodeCompleteMTSms(exact.get(), static_cast<DWORD>(message.size()), &in.msg);
}

}  // namespace

TEST(CdmaEncode, WorkedExampleByteForByte) {
  // Destination 5551234, submit, message id 1, 7-bit "Hi", priority 0, call-back 5550000.
  Bytes out;
  ASSERT_EQ(EncodeText(out, "5551234", "5550000", VEK_CDMA_ENCODING_ASCII7, {'H', 'i'}), VEK_RCODE_OK);
  // The message splits into type 00, teleservice 00 02 10 02, destination from 04 05, and bearer
  // data from 08 15. The 0x15 (21) bytes are message id 5, user data 6, priority 3 and call-back
  // 7. In the user data 10 14 8D 20 the bits are 00010 (7-bit), 00000010 (two characters), 1001000
  // (H), 1101001 (i) and 5 pad bits.
  EXPECT_EQ(ToHex(out),
            "00 00 02 10 02 04 05 01 D5 54 48 D0 08 15 00 03 20 00 10 01 04 10 14 8D 20 08 01 00 0E 05 03 AA AD 55 50");
}

// An empty call-back leaves the whole subparameter out instead of sending one with no digits. The
// seven bytes from 0E to 50 go, and the length drops from 0x15 to 0x0E.
TEST(CdmaEncode, WithoutCallbackTheBearerDataIsShorter) {
  Bytes out;
  ASSERT_EQ(EncodeText(out, "5551234", "", VEK_CDMA_ENCODING_ASCII7, {'H', 'i'}), VEK_RCODE_OK);
  // Bearer data: message identifier 5, user data 6, priority 3 = 14 (0x0E).
  EXPECT_EQ(ToHex(out), "00 00 02 10 02 04 05 01 D5 54 48 D0 08 0E 00 03 20 00 10 01 04 10 14 8D 20 08 01 00");
}

// C.S0015-B 4.5.11 Reply Option: SUBPARAMETER_ID 00001010, SUBPARAM_LEN 1,
// then USER_ACK_REQ, DAK_REQ, READ_ACK_REQ, REPORT_REQ (1 bit each) and 4
// reserved bits. The worked example asking for a delivery acknowledgement
// carries 0A 01 40 after the priority; the bearer data grows by 3 to 0x18.
TEST(CdmaEncode, AnAcknowledgementRequestAddsTheReplyOption) {
  // The flags fill the octet from the top bit: user acknowledgement alone is 0x80, delivery alone
  // 0x40, both 0xC0. With neither flag the subparameter is left out and the length stays 0x15, so
  // plain messages are encoded just as in the worked example.
  struct Case {
    const char* name;
    BOOL userAck;
    BOOL deliveryAck;
    const char* bytes;
  };
  const Case cases[] = {
      {"delivery acknowledgement", FALSE, TRUE,
       "00 00 02 10 02 04 05 01 D5 54 48 D0 08 18 00 03 20 00 10 01 04 10 14 8D 20 08 01 00 0A 01 40 0E 05 03 AA AD "
       "55 50"},
      {"user acknowledgement", TRUE, FALSE,
       "00 00 02 10 02 04 05 01 D5 54 48 D0 08 18 00 03 20 00 10 01 04 10 14 8D 20 08 01 00 0A 01 80 0E 05 03 AA AD "
       "55 50"},
      {"both", TRUE, TRUE,
       "00 00 02 10 02 04 05 01 D5 54 48 D0 08 18 00 03 20 00 10 01 04 10 14 8D 20 08 01 00 0A 01 C0 0E 05 03 AA AD "
       "55 50"},
      {"neither: no Reply Option", FALSE, FALSE,
       "00 00 02 10 02 04 05 01 D5 54 48 D0 08 15 00 03 20 00 10 01 04 10 14 8D 20 08 01 00 0E 05 03 AA AD 55 50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    ASSERT_EQ(EncodeText(out, "5551234", "5550000", VEK_CDMA_ENCODING_ASCII7, {'H', 'i'}, 2, 1, 0, 1024, c.userAck,
                         c.deliveryAck),
              VEK_RCODE_OK);
    EXPECT_EQ(ToHex(out), c.bytes);
  }
  // Without a call-back number the Reply Option ends the bearer data (0x11 bytes).
  Bytes out;
  ASSERT_EQ(EncodeText(out, "5551234", "", VEK_CDMA_ENCODING_ASCII7, {'H', 'i'}, 2, 1, 0, 1024, FALSE, TRUE),
            VEK_RCODE_OK);
  EXPECT_EQ(ToHex(out), "00 00 02 10 02 04 05 01 D5 54 48 D0 08 11 00 03 20 00 10 01 04 10 14 8D 20 08 01 00 0A 01 40");

  BYTE piece[3] = {};
  DWORD cb = 2;
  EXPECT_EQ(EncodeReplyOptionHdr(piece, &cb, FALSE, TRUE), VEK_RCODE_BUFFER_TOO_SMALL);
  cb = 3;
  ASSERT_EQ(EncodeReplyOptionHdr(piece, &cb, FALSE, TRUE), VEK_RCODE_OK);
  EXPECT_EQ(cb, 3u);
  EXPECT_EQ(ToHex(Bytes(piece, piece + 3)), "0A 01 40");
  EXPECT_EQ(EncodeReplyOptionHdr(nullptr, &cb, FALSE, TRUE), VEK_RCODE_BAD_ARGUMENT);
}

// Each row calls one sub-encoder directly, so a wrong bit is pinned to its piece. Values are
// packed from the top bit with no gaps, and the last octet is filled up with zero bits. The length
// octet counts what follows it: destination 1 needs 2 + 8 + 4 = 14 bits, hence 2 bytes after 04
// 02.
TEST(CdmaEncode, Pieces) {
  struct Case {
    const char* name;
    std::function<VEK_RCODE(BYTE*, DWORD*)> encode;
    VEK_RCODE rc;
    const char* bytes;
  };
  const Case cases[] = {
      {"teleservice CMT-95", [](BYTE* p, DWORD* cb) { return EncodeTeleServiceHdr(p, cb); }, VEK_RCODE_OK,
       "00 00 02 10 02"},
      // 00 00000010 0001 1010 + 6 pad bits: an even count pads 6, digit 0 is code 10.
      {"destination 10", [](BYTE* p, DWORD* cb) { return EncodeDestAddrHdr(p, cb, "10", 2); }, VEK_RCODE_OK,
       "04 03 00 86 80"},
      // * and # take their DTMF codes 11 (1011) and 12 (1100).
      {"destination *#", [](BYTE* p, DWORD* cb) { return EncodeDestAddrHdr(p, cb, "*#", 2); }, VEK_RCODE_OK,
       "04 03 00 AF 00"},
      // 00 00000001 0001 + 2 pad bits: an odd count pads 2.
      {"destination 1", [](BYTE* p, DWORD* cb) { return EncodeDestAddrHdr(p, cb, "1", 1); }, VEK_RCODE_OK,
       "04 02 00 44"},
      {"destination with a letter", [](BYTE* p, DWORD* cb) { return EncodeDestAddrHdr(p, cb, "12A4", 4); },
       VEK_RCODE_BAD_ARGUMENT, ""},
      {"destination with a plus", [](BYTE* p, DWORD* cb) { return EncodeDestAddrHdr(p, cb, "+1", 2); },
       VEK_RCODE_BAD_ARGUMENT, ""},
      // 0 00000010 0001 1010 + 7 pad bits.
      {"call-back 10", [](BYTE* p, DWORD* cb) { return EncodeCallbackAddrHdr(p, cb, "10", 2); }, VEK_RCODE_OK,
       "0E 03 01 0D 00"},
      {"call-back with a space", [](BYTE* p, DWORD* cb) { return EncodeCallbackAddrHdr(p, cb, "1 2", 3); },
       VEK_RCODE_BAD_ARGUMENT, ""},
      // 0101 0000000011111111 0 000: submit, id 0x00FF.
      {"message id", [](BYTE* p, DWORD* cb) { return EncodeMsgIdenfier(p, cb, 5, 0x00FF); }, VEK_RCODE_OK,
       "00 03 50 0F F0"},
      {"message type 7", [](BYTE* p, DWORD* cb) { return EncodeMsgIdenfier(p, cb, 7, 1); }, VEK_RCODE_BAD_ARGUMENT,
       ""},
      {"priority 0", [](BYTE* p, DWORD* cb) { return EncodePrioriyHdr(p, cb, 0); }, VEK_RCODE_OK, "08 01 00"},
      {"priority 1", [](BYTE* p, DWORD* cb) { return EncodePrioriyHdr(p, cb, 1); }, VEK_RCODE_OK, "08 01 40"},
      {"priority 2", [](BYTE* p, DWORD* cb) { return EncodePrioriyHdr(p, cb, 2); }, VEK_RCODE_OK, "08 01 80"},
      {"priority 3", [](BYTE* p, DWORD* cb) { return EncodePrioriyHdr(p, cb, 3); }, VEK_RCODE_OK, "08 01 C0"},
      {"priority 4", [](BYTE* p, DWORD* cb) { return EncodePrioriyHdr(p, cb, 4); }, VEK_RCODE_BAD_ARGUMENT, ""},
      // 00100 00000101, then the ten octets from bit 13: 80 character bits, 3 pad bits.
      {"unicode, 10 bytes",
       [](BYTE* p, DWORD* cb) {
         // Five characters in ten bytes: the count field says 5, not 10. The bits are 5 + 8 + 80 =
         // 93, padded to 96, which gives the length 0x0C.
         const BYTE body[] = {0x00, 0x48, 0x00, 0x69, 0x00, 0x21, 0x04, 0x1F, 0x04, 0x40};
         return EncodeUserDataHdr(p, cb, VEK_CDMA_ENCODING_UNICODE, body, sizeof(body));
       },
       VEK_RCODE_OK, "01 0C 20 28 02 40 03 48 01 08 20 F8 22 00"},
      {"unicode of odd length",
       [](BYTE* p, DWORD* cb) {
         const BYTE body[] = {0x00, 0x48, 0x00};
         return EncodeUserDataHdr(p, cb, VEK_CDMA_ENCODING_UNICODE, body, sizeof(body));
       },
       VEK_RCODE_BAD_ARGUMENT, ""},
      {"7-bit with a byte above 0x7F",
       [](BYTE* p, DWORD* cb) {
         // 0xE9 needs 8 bits and would lose its top bit in a 7-bit field, becoming 'i' (0x69); the
         // body is refused as a whole.
         const BYTE body[] = {'o', 0xE9};
         return EncodeUserDataHdr(p, cb, VEK_CDMA_ENCODING_ASCII7, body, sizeof(body));
       },
       VEK_RCODE_BAD_ARGUMENT, ""},
      {"octet encoding",
       [](BYTE* p, DWORD* cb) {
         // Outgoing text is limited to 7-bit ASCII and Unicode here, while the decoder also
         // accepts octets, as the octets row of Variants shows.
         const BYTE body[] = {1, 2};
         return EncodeUserDataHdr(p, cb, VEK_CDMA_ENCODING_OCTET, body, sizeof(body));
       },
       VEK_RCODE_BAD_ARGUMENT, ""},
      {"GSM 7-bit encoding",
       [](BYTE* p, DWORD* cb) {
         const BYTE body[] = {'a'};
         return EncodeUserDataHdr(p, cb, VEK_CDMA_ENCODING_GSM7, body, sizeof(body));
       },
       VEK_RCODE_BAD_ARGUMENT, ""},
      {"bearer data of 21 bytes", [](BYTE* p, DWORD* cb) { return EncodeBearerData(p, cb, 21); }, VEK_RCODE_OK,
       "08 15"},
      {"no room for the priority",
       [](BYTE* p, DWORD* cb) {
         *cb = 2;
         return EncodePrioriyHdr(p, cb, 0);
       },
       VEK_RCODE_BUFFER_TOO_SMALL, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VEK_RCODE rc;
    const Bytes bytes = Piece(rc, c.encode);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(ToHex(bytes), ToHex(Hex(c.bytes)));
  }
}

// Each refusal must reach the caller and leave the buffer untouched. A body may have 160 bytes but
// not 161. The capacity of 20 is too small for the last row: type and teleservice 5, destination
// 7, bearer header 2 and bearer data 13 make 27 bytes.
TEST(CdmaEncode, Refusals) {
  const Bytes body160(160, 'a');
  const Bytes body161(161, 'a');
  struct Case {
    const char* name;
    std::string dest;
    std::string callback;
    DWORD encoding;
    Bytes body;
    BYTE type;
    BYTE priority;
    DWORD capacity;
    VEK_RCODE rc;
  };
  const Case cases[] = {
      {"160 bytes", "5551234", "", VEK_CDMA_ENCODING_ASCII7, body160, 2, 0, 1024, VEK_RCODE_OK},
      {"161 bytes", "5551234", "", VEK_CDMA_ENCODING_ASCII7, body161, 2, 0, 1024, VEK_RCODE_BAD_ARGUMENT},
      {"priority 4", "5551234", "", VEK_CDMA_ENCODING_ASCII7, {'a'}, 2, 4, 1024, VEK_RCODE_BAD_ARGUMENT},
      {"priority 7", "5551234", "", VEK_CDMA_ENCODING_ASCII7, {'a'}, 2, 7, 1024, VEK_RCODE_BAD_ARGUMENT},
      {"message type 7", "5551234", "", VEK_CDMA_ENCODING_ASCII7, {'a'}, 7, 0, 1024, VEK_RCODE_BAD_ARGUMENT},
      {"letter in destination", "555A234", "", VEK_CDMA_ENCODING_ASCII7, {'a'}, 2, 0, 1024, VEK_RCODE_BAD_ARGUMENT},
      {"letter in call-back", "5551234", "555-0000", VEK_CDMA_ENCODING_ASCII7, {'a'}, 2, 0, 1024,
       VEK_RCODE_BAD_ARGUMENT},
      {"unknown encoding", "5551234", "", 3, {'a'}, 2, 0, 1024, VEK_RCODE_BAD_ARGUMENT},
      {"empty destination", "", "", VEK_CDMA_ENCODING_ASCII7, {'a'}, 2, 0, 1024, VEK_RCODE_BAD_ARGUMENT},
      {"no room", "5551234", "", VEK_CDMA_ENCODING_ASCII7, {'a'}, 2, 0, 20, VEK_RCODE_BUFFER_TOO_SMALL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    EXPECT_EQ(EncodeText(out, c.dest, c.callback, c.encoding, c.body, c.type, 1, c.priority, c.capacity), c.rc);
    if (c.rc != VEK_RCODE_OK) {
      // On a refusal out still has its full capacity, so this scans the entire buffer. A bad
      // priority or call-back, which comes late in the message, must not leave the earlier pieces
      // behind.
      for (BYTE b : out) ASSERT_EQ(b, 0xEE) << "a refused message wrote into the buffer";
    }
  }
  DWORD cb = 64;
  BYTE out[64];
  EXPECT_EQ(EncodeCompleteMoSms(out, &cb, nullptr, 0, "", 0, VEK_CDMA_ENCODING_ASCII7, out, 1, 2, 1, 0, FALSE, FALSE),
            VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(EncodeCompleteMoSms(out, &cb, "1", 1, "", 0, VEK_CDMA_ENCODING_ASCII7, nullptr, 1, 2, 1, 0, FALSE, FALSE),
            VEK_RCODE_BAD_ARGUMENT);
}

// A deliver from 8585550100 (origin parameter of 7 bytes: 00 00001010 and ten
// 4-bit codes, 6 pad bits), teleservice CMT-95, bearer reply 0x14 (sequence 5),
// and bearer data of 35 bytes: message id (deliver, 0x1234), 7-bit "Hi", time
// stamp 09-12-31 23:59:58, priority urgent, 3 messages, call-back 5550000 and a
// language indicator.
const char* const kFullDeliver =
    "00 00 02 10 02 02 07 02 A1 61 55 68 6A 80 06 01 14 08 23"
    " 00 03 11 23 40 01 04 10 14 8D 20 03 06 09 12 31 23 59 58 08 01 80 0B 01 03 0E 05 03 AA AD 55 50 0D 01 01";

TEST(CdmaDecode, EverySubparameter) {
  GuardedIn in;
  ASSERT_EQ(Decode(Hex(kFullDeliver), in), VEK_RCODE_OK);
  const VEK_STRUCT_CdmaSmsParams& p = in.msg.params;
  EXPECT_EQ(p.dwSize, sizeof(VEK_STRUCT_CdmaSmsParams));
  // Other tests show some of these bits with little else set: 0x1 bearer reply, 0x40 origin, 0x100
  // user data, 0x8000 call-back, 0x10000 time stamp. The teleservice sets none, since a message
  // with just teleservice, reply and origin gives 0x41.
  EXPECT_EQ(p.eParamMask, 0x1u | 0x40 | 0x100 | 0x200 | 0x1000 | 0x8000 | 0x10000);
  EXPECT_EQ(p.eTeleservice, 1u);
  EXPECT_EQ(p.eMsgType, 1u);
  // The sequence is the upper six bits of the octet: 0x14 is 000101 00, which gives 5.
  EXPECT_EQ(p.bReplySeq, 5);
  EXPECT_EQ(WideOf(p.wszAddress, 51), u"8585550100");
  EXPECT_EQ(p.bAddressLength, 10);
  // Bytes 11 23 40 are 0001 (deliver), 0001001000110100 (0x1234) and four bits that are not part
  // of the id, so the id is spread over all three octets.
  EXPECT_EQ(in.msg.nSMSId, 0x1234);
  // The year is kept as a number and the other five as BCD octets; 09 looks the same both ways, so
  // TimeStampYears covers years where they differ.
  const BYTE stamp[6] = {9, 0x12, 0x31, 0x23, 0x59, 0x58};
  EXPECT_EQ(std::memcmp(p.abTimeStamp, stamp, 6), 0);
  EXPECT_EQ(p.ePriority, 2u);
  EXPECT_EQ(p.eEncoding, 2u);
  ASSERT_NE(in.msg.pSMSBody, nullptr);
  EXPECT_EQ(Bytes(in.msg.pSMSBody, in.msg.pSMSBody + in.msg.sizeSMSBody), Bytes({0x48, 0x69}));
  EXPECT_EQ(WideOf(p.wszCallback, 32), u"5550000");
  EXPECT_EQ(p.bCallbackLength, 7);
  EXPECT_EQ(p.bNumMessages, 3);
  EXPECT_TRUE(in.GuardsIntact());
}

// Return codes tell the kinds of trouble apart: NOT_APPLICABLE for forms the decoder does not take
// (broadcast, 8-bit origin, encoding 3), UNKNOWN_VALUE when no origin came, FAILED for a wrong
// length or a parameter that does not belong. Unhandled pieces such as the service category or
// subparameter 0x14 are skipped by their length, but subparameter 21 (0x15) is refused.
TEST(CdmaDecode, Variants) {
  struct Case {
    const char* name;
    const char* message;
    VEK_RCODE rc;
    // These defaults describe a message with just an origin of 1, so a row names only what
    // differs. Teleservice 1 is also the result when the message carries no teleservice parameter.
    DWORD teleservice = 1;
    DWORD mask = 0x40;
    DWORD encoding = 0;
    const char* body = "";
    std::u16string callback = u"";
    std::u16string origin = u"1";
  };
  // Origin "1": 00 00000001 0001 + 2 pad bits = 00 44.
  const Case cases[] = {
      {.name = "broadcast", .message = "01 00 02 10 02", .rc = VEK_RCODE_NOT_APPLICABLE, .mask = 0, .origin = u""},
      {.name = "voice-mail teleservice", .message = "00 00 02 10 03 02 02 00 44", .rc = VEK_RCODE_OK,
       .teleservice = 2},
      {.name = "no teleservice", .message = "00 02 02 00 44", .rc = VEK_RCODE_OK},
      {.name = "no origin", .message = "00 00 02 10 02", .rc = VEK_RCODE_UNKNOWN_VALUE, .mask = 0, .origin = u""},
      {.name = "origin in 8-bit characters", .message = "00 02 02 80 44", .rc = VEK_RCODE_NOT_APPLICABLE, .mask = 0,
       .origin = u""},
      {.name = "service category skipped", .message = "00 01 02 00 01 02 02 00 44", .rc = VEK_RCODE_OK},
      {.name = "destination parameter", .message = "00 04 02 00 44 02 02 00 44", .rc = VEK_RCODE_FAILED, .mask = 0,
       .origin = u""},
      {.name = "unicode 0x0048", .message = "00 02 02 00 44 08 06 01 04 20 08 02 40", .rc = VEK_RCODE_OK,
       .mask = 0x140, .encoding = 4, .body = "48 00"},
      // 00000 00000010 'A' 'B' + 3 pad bits.
      {.name = "octets", .message = "00 02 02 00 44 08 06 01 04 00 12 0A 10", .rc = VEK_RCODE_OK, .mask = 0x140,
       .encoding = 0, .body = "41 42"},
      {.name = "encoding 3", .message = "00 02 02 00 44 08 04 01 02 18 00", .rc = VEK_RCODE_NOT_APPLICABLE},
      // 1, type and plan 0000000, 00000011, "abc".
      {.name = "call-back in 8-bit characters", .message = "00 02 02 00 44 08 07 0E 05 80 03 61 62 63",
       .rc = VEK_RCODE_OK, .mask = 0x8040, .callback = u"abc"},
      // 0 00000010 1011 1100 + 7 pad bits: * and #.
      {.name = "call-back *#", .message = "00 02 02 00 44 08 05 0E 03 01 5E 00", .rc = VEK_RCODE_OK, .mask = 0x8040,
       .callback = u"*#"},
      {.name = "delivery acknowledgement", .message = "00 02 02 00 44 08 05 00 03 40 01 00", .rc = VEK_RCODE_FAILED},
      {.name = "unhandled subparameter skipped", .message = "00 02 02 00 44 08 04 14 02 AA BB", .rc = VEK_RCODE_OK},
      {.name = "subparameter 21", .message = "00 02 02 00 44 08 03 15 01 00", .rc = VEK_RCODE_FAILED},
      {.name = "bearer reply of 2 bytes", .message = "00 06 02 14 00 02 02 00 44", .rc = VEK_RCODE_FAILED, .mask = 0,
       .origin = u""},
      {.name = "teleservice of 3 bytes", .message = "00 00 03 10 02 00", .rc = VEK_RCODE_FAILED, .mask = 0,
       .origin = u""},
      {.name = "time stamp of 5 bytes", .message = "00 02 02 00 44 08 07 03 05 09 12 31 23 59", .rc = VEK_RCODE_FAILED},
      {.name = "priority of 2 bytes", .message = "00 02 02 00 44 08 04 08 02 40 00", .rc = VEK_RCODE_FAILED},
      {.name = "language of 2 bytes", .message = "00 02 02 00 44 08 04 0D 02 01 00", .rc = VEK_RCODE_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedIn in;
    EXPECT_EQ(Decode(Hex(c.message), in), c.rc);
    EXPECT_TRUE(in.GuardsIntact());
    if (c.rc != VEK_RCODE_OK) {
      EXPECT_EQ(in.msg.pSMSBody, nullptr);
      continue;
    }
    EXPECT_EQ(in.msg.params.eTeleservice, c.teleservice);
    EXPECT_EQ(in.msg.params.eParamMask, c.mask);
    EXPECT_EQ(WideOf(in.msg.params.wszAddress, 51), c.origin);
    EXPECT_EQ(WideOf(in.msg.params.wszCallback, 32), c.callback);
    EXPECT_EQ(in.msg.params.bCallbackLength, c.callback.size());
    // Bit 0x100 says that user data was received, and the body pointer has to agree with it both
    // ways. In the Unicode row the air bytes 00 48 are expected as 48 00, the unit 0x0048 in the
    // order of a little-endian host.
    if (c.mask & 0x100) {
      EXPECT_EQ(in.msg.params.eEncoding, c.encoding);
      ASSERT_NE(in.msg.pSMSBody, nullptr);
      EXPECT_EQ(ToHex(in.msg.pSMSBody, in.msg.sizeSMSBody), ToHex(Hex(c.body)));
    } else {
      EXPECT_EQ(in.msg.pSMSBody, nullptr);
    }
  }
}

// The Message Center Time Stamp (C.S0015 4.5.4): YEAR is two BCD digits; the
// record keeps it as a number (years 2010, 2024 and 2099 are 10, 24 and 99),
// month to second as their BCD octets.
TEST(CdmaDecode, TimeStampYears) {
  struct Case {
    const char* year;
    BYTE number;
  };
  for (const Case& c : {Case{"00", 0}, Case{"09", 9}, Case{"10", 10}, Case{"24", 24}, Case{"99", 99}}) {
    SCOPED_TRACE(c.year);
    GuardedIn in;
    // From 1; bearer data: the time stamp YY-03-01 08:15:30 alone.
    ASSERT_EQ(Decode(Hex(std::string("00 02 02 00 44 08 08 03 06 ") + c.year + " 03 01 08 15 30"), in),
              VEK_RCODE_OK);
    EXPECT_EQ(in.msg.params.eParamMask, 0x10040u);
    // Only the year is converted. For 24 the octet 0x24 becomes the number 24 (0x18), while the
    // month stays the octet 0x03; a year copied as BCD would show up as 0x24, that is 36.
    const BYTE stamp[6] = {c.number, 0x03, 0x01, 0x08, 0x15, 0x30};
    EXPECT_EQ(ToHex(in.msg.params.abTimeStamp, 6), ToHex(stamp, 6));
  }
}

TEST(CdmaDecode, ReplyAndTeleserviceWithoutBearerData) {
  GuardedIn in;
  // The bearer reply comes before the origin here and after it in kFullDeliver; both orders are
  // accepted.
  ASSERT_EQ(Decode(Hex("00 00 02 10 02 06 01 14 02 02 00 44"), in), VEK_RCODE_OK);
  EXPECT_EQ(in.msg.params.eParamMask, 0x41u);
  EXPECT_EQ(in.msg.params.bReplySeq, 5);
  EXPECT_EQ(in.msg.params.eTeleservice, 1u);
  EXPECT_EQ(in.msg.pSMSBody, nullptr);
  EXPECT_EQ(in.msg.nSMSId, 0);
}

// Each length field too long, and cut messages: refused, the record's
// neighbours untouched, no body left allocated.
TEST(CdmaDecode, MalformedMessagesAreRefused) {
  struct Case {
    const char* name;
    const char* message;
    VEK_RCODE rc;
  };
  // Counts are tested against the bytes that hold them, not just against the message. Ten 7-bit
  // characters need 5 + 8 + 70 = 83 bits but the subparameter has 32, and 200 Unicode characters
  // would need 3213. The origin of 51 digits does fit its 27 bytes (214 bits) and is refused
  // because the record takes fewer digits.
  const Case cases[] = {
      {"empty", "", VEK_RCODE_FAILED},
      {"parameter past the end", "00 02 07 00 44", VEK_RCODE_FAILED},
      {"parameter header cut", "00 02 02 00 44 08", VEK_RCODE_FAILED},
      {"bearer data past the end", "00 02 02 00 44 08 10 00 03 11", VEK_RCODE_FAILED},
      {"subparameter past the end", "00 02 02 00 44 08 03 01 09 10", VEK_RCODE_FAILED},
      // NUM_FIELDS 51: 00 00110011 ...
      {"origin of 51 digits",
       "00 02 1B 0C C1 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11", VEK_RCODE_FAILED},
      {"origin NUM_FIELDS past its value", "00 02 02 02 84", VEK_RCODE_FAILED},
      {"origin without NUM_FIELDS", "00 02 01 00", VEK_RCODE_FAILED},
      // 0 00100000: 32 digits.
      {"call-back of 32 digits",
       "00 02 02 00 44 08 13 0E 11 10 08 88 88 88 88 88 88 88 88 88 88 88 88 88 88 80", VEK_RCODE_FAILED},
      {"call-back NUM_FIELDS past its value", "00 02 02 00 44 08 04 0E 02 05 00", VEK_RCODE_FAILED},
      // 1 0000000 00101000: 40 8-bit characters in 3 bytes.
      {"8-bit call-back past its value", "00 02 02 00 44 08 05 0E 03 80 28 61", VEK_RCODE_FAILED},
      {"7-bit user data of 10 characters in 4 bytes", "00 02 02 00 44 08 06 01 04 10 54 8D 20", VEK_RCODE_FAILED},
      // 00100 11001000: 200 Unicode characters in 2 bytes.
      {"unicode NUM_FIELDS 200", "00 02 02 00 44 08 06 01 04 26 40 00 00", VEK_RCODE_FAILED},
      {"user data without NUM_FIELDS", "00 02 02 00 44 08 03 01 01 10", VEK_RCODE_FAILED},
      {"number of messages without its octet", "00 02 02 00 44 08 02 0B 00", VEK_RCODE_FAILED},
      {"message id of 2 bytes", "00 02 02 00 44 08 04 00 02 11 23", VEK_RCODE_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedIn in;
    EXPECT_EQ(Decode(Hex(c.message), in), c.rc);
    EXPECT_TRUE(in.GuardsIntact());
    if (c.rc != VEK_RCODE_OK) {
      EXPECT_EQ(in.msg.pSMSBody, nullptr);
    }
    // These hold for refused messages too: a count from the message must not be stored before it
    // passes its limit, or a later reader would run past the array.
    EXPECT_LE(in.msg.params.bAddressLength, VEK_CDMA_ADDRESS_CHARS);
    EXPECT_LE(in.msg.params.bCallbackLength, VEK_CDMA_CALLBACK_CHARS);
  }
}

// Outgoing pieces put together as a received deliver (the origin parameter is
// the destination piece with id 2) decode to what was encoded.
TEST(CdmaCodec, RoundTrip) {
  struct Case {
    const char* name;
    std::string origin;
    std::string callback;
    DWORD encoding;
    Bytes body;
    BYTE priority;
    WORD id;
    std::u16string callbackText;
  };
  // The rows sit at the edges: 160 characters, an empty body, odd and even digit counts, ids
  // 0xFFFF and 0x8001 with the top bit set, and each of the four priorities once.
  const Case cases[] = {
      {"7-bit ASCII", "8585550100", "5550000", VEK_CDMA_ENCODING_ASCII7, {'H', 'e', 'l', 'l', 'o', '!', 0x7F}, 0,
       0x0001, u"5550000"},
      {"unicode", "0123456789", "*#", VEK_CDMA_ENCODING_UNICODE, {0x04, 0x1F, 0x00, 0x41}, 3, 0xFFFF, u"*#"},
      {"empty 7-bit body, odd digits", "123", "9", VEK_CDMA_ENCODING_ASCII7, {}, 1, 0x8001, u"9"},
      {"160 characters, urgent, no call-back", "#31#5551234", "", VEK_CDMA_ENCODING_ASCII7, Bytes(160, 'x'), 2,
       0x1234, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VEK_RCODE rc = VEK_RCODE_OK;
    Bytes origin = Piece(rc, [&](BYTE* p, DWORD* cb) {
      return EncodeDestAddrHdr(p, cb, c.origin.c_str(), static_cast<DWORD>(c.origin.size()));
    });
    ASSERT_EQ(rc, VEK_RCODE_OK);
    // Destination and origin share one layout, so changing the parameter id from 4 to 2 is enough
    // to turn one into the other.
    origin[0] = 2;
    Bytes bearer = Piece(rc, [&](BYTE* p, DWORD* cb) { return EncodeMsgIdenfier(p, cb, 1, c.id); });
    const Bytes userData = Piece(rc, [&](BYTE* p, DWORD* cb) {
      return EncodeUserDataHdr(p, cb, c.encoding, c.body.data(), static_cast<DWORD>(c.body.size()));
    });
    ASSERT_EQ(rc, VEK_RCODE_OK);
    const Bytes priority = Piece(rc, [&](BYTE* p, DWORD* cb) { return EncodePrioriyHdr(p, cb, c.priority); });
    bearer.insert(bearer.end(), userData.begin(), userData.end());
    bearer.insert(bearer.end(), priority.begin(), priority.end());
    if (!c.callback.empty()) {
      const Bytes callback = Piece(rc, [&](BYTE* p, DWORD* cb) {
        return EncodeCallbackAddrHdr(p, cb, c.callback.c_str(), static_cast<DWORD>(c.callback.size()));
      });
      bearer.insert(bearer.end(), callback.begin(), callback.end());
    }
    Bytes message = Piece(rc, [](BYTE* p, DWORD* cb) { return EncodeTeleServiceHdr(p, cb); });
    message.insert(message.end(), origin.begin(), origin.end());
    message.push_back(8);
    // The length has to fit one octet. The longest row does: message id 5, user data 2 + 142,
    // priority 3, together 152 bytes, with the 142 coming from 13 + 160 x 7 = 1133 bits rounded
    // up.
    message.push_back(static_cast<BYTE>(bearer.size()));
    message.insert(message.end(), bearer.begin(), bearer.end());

    GuardedIn in;
    ASSERT_EQ(Decode(message, in), VEK_RCODE_OK);
    EXPECT_EQ(WideOf(in.msg.params.wszAddress, 51), Wide(c.origin));
    EXPECT_EQ(in.msg.params.bAddressLength, c.origin.size());
    EXPECT_EQ(in.msg.nSMSId, c.id);
    EXPECT_EQ(in.msg.params.ePriority, c.priority);
    EXPECT_EQ(in.msg.params.eEncoding, c.encoding);
    EXPECT_EQ(WideOf(in.msg.params.wszCallback, 32), c.callbackText);
    // Holds for the empty body as well: user data with no characters still yields a pointer, with
    // size 0.
    ASSERT_NE(in.msg.pSMSBody, nullptr);
    Bytes expected = c.body;
    if (c.encoding == VEK_CDMA_ENCODING_UNICODE) {
      // Big-endian units on the air, host-order units in the record.
      for (size_t i = 0; i + 1 < expected.size(); i += 2) {
        // 04 1F is joined to 0x041F and copied as a native WORD, so expected has the bytes 1F 04
        // on a little-endian host, and the comparison holds for either byte order.
        const WORD unit = static_cast<WORD>(c.body[i] << 8 | c.body[i + 1]);
        std::memcpy(&expected[i], &unit, 2);
      }
    }
    EXPECT_EQ(Bytes(in.msg.pSMSBody, in.msg.pSMSBody + in.msg.sizeSMSBody), expected);
  }
}

TEST(CdmaCodec, BitHelpersAndDigits) {
  BYTE buffer[3] = {0xFF, 0x00, 0xFF};
  SmsPutBits(buffer, 6, 5, 0x15);  // 10101 across the first byte boundary, other bits kept
  // Bits count from the top of the first octet. From bit 6, 10101 puts 10 into the last two bits
  // of 0xFF, giving 0xFE, and 101 at the top of the second octet, giving 0xA0.
  EXPECT_EQ(buffer[0], 0xFE);
  EXPECT_EQ(buffer[1], 0xA0);
  EXPECT_EQ(buffer[2], 0xFF);
  EXPECT_EQ(SmsGetBits(buffer, 6, 5), 0x15);
  EXPECT_EQ(SmsGetBits(buffer, 0, 8), 0xFE);

  struct Bcd {
    BYTE octet;
    DWORD number;
  };
  // The conversion stops at the first half that is not a decimal digit: 0x1A gives 1 and 0xA1
  // gives 0, so malformed octets produce a small number instead of an error.
  for (const Bcd& b : {Bcd{0x00, 0}, Bcd{0x09, 9}, Bcd{0x19, 19}, Bcd{0x99, 99}, Bcd{0x1A, 1}, Bcd{0xA1, 0}}) {
    EXPECT_EQ(BcdOctetToNumber(b.octet), b.number) << int(b.octet);
  }
  EXPECT_EQ(DtmfFromChar('0'), 10);
  EXPECT_EQ(DtmfFromChar('9'), 9);
  EXPECT_EQ(DtmfFromChar('*'), 11);
  EXPECT_EQ(DtmfFromChar('#'), 12);
  // 0 means no code. It can't be mistaken for a digit, because '0' is coded as 10.
  EXPECT_EQ(DtmfFromChar('A'), 0);
  EXPECT_EQ(CharFromDtmf(10), '0');
  // Code 0 is read as '0' too, so a received 0 or 10 gives the same digit and the two functions
  // are not exact inverses.
  EXPECT_EQ(CharFromDtmf(0), '0');
  EXPECT_EQ(CharFromDtmf(11), '*');
  EXPECT_EQ(CharFromDtmf(12), '#');
}
