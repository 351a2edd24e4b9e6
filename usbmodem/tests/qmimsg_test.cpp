// QMUX frames and QMI messages both ways: golden bytes written out by hand,
// and the short, long and inconsistent input every reader must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "qmimsg.h"
#include "usbmodem.h"

namespace usbmodem_test {
namespace {

using Bytes = std::vector<BYTE>;

// The length field is the SDU size plus 5, the header bytes that follow the leading interface
// type, written low byte first: 505 + 5 = 510 gives FE 01. The largest SDU is therefore 0xFFFA,
// since 0xFFFA + 5 = 0xFFFF, and 0xFFFB would need a seventeenth bit.
TEST(QmiMessageTest, QmuxHeadersAreWrittenWithTheirLengthFlagsAndService) {
  struct Case {
    const char* name;
    BYTE flags;
    BYTE service;
    BYTE client;
    DWORD cbSdu;
    // Six bytes hold exactly one header. The writer measures the buffer against the header alone,
    // so a 505-byte SDU can be announced in a 6-byte buffer; the caller must check the room for
    // the SDU itself.
    DWORD cbBuffer = 6;
    // An empty vector marks a refusal, for which the writer has to return 0.
    Bytes expected;  // empty: refused
  };
  const Case cases[] = {
      {.name = "CTL request", .flags = 0x00, .service = 0x00, .client = 0x00, .cbSdu = 10,
       .expected = {0x01, 0x0F, 0x00, 0x00, 0x00, 0x00}},
      {.name = "WDS client 5", .flags = 0x00, .service = 0x01, .client = 0x05, .cbSdu = 7,
       .expected = {0x01, 0x0C, 0x00, 0x00, 0x01, 0x05}},
      {.name = "module's DMS broadcast, length above one byte", .flags = 0x80, .service = 0x02, .client = 0xFF,
       .cbSdu = 505, .expected = {0x01, 0xFE, 0x01, 0x80, 0x02, 0xFF}},
      {.name = "largest SDU the length field holds", .flags = 0x00, .service = 0xF5, .client = 0x01,
       .cbSdu = 0xFFFA, .expected = {0x01, 0xFF, 0xFF, 0x00, 0xF5, 0x01}},
      {.name = "SDU one byte too large", .flags = 0x00, .service = 0x01, .client = 0x01, .cbSdu = 0xFFFB},
      {.name = "buffer shorter than a header", .flags = 0x00, .service = 0x01, .client = 0x01, .cbSdu = 4,
       .cbBuffer = 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fill differs from 0x01, the first byte of a written header, so a header started before
    // the size checks would show up in the refused cases.
    BYTE buffer[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const DWORD written = QmuxWriteHeader(buffer, c.cbBuffer, c.flags, c.service, c.client, c.cbSdu);
    if (c.expected.empty()) {
      EXPECT_EQ(written, 0u);
      EXPECT_EQ(buffer[0], 0xEE);  // nothing written
      continue;
    }
    ASSERT_EQ(written, 6u);
    EXPECT_EQ(Bytes(buffer, buffer + 6), c.expected);
  }
}

// Builds a whole request frame as the driver's transactions do.
Bytes CtlRequest(BYTE tid, WORD messageId, void (*addTlvs)(CQmiTlvWriter&)) {
  // The buffers are sized together: 64 bytes of TLVs, 6 of QMUX header and 6 of CTL header make
  // 76, which fits the 128-byte frame below. Enlarging this one means checking that one too,
  // because the memcpy has no bound of its own.
  BYTE tlvs[64];
  CQmiTlvWriter writer(tlvs, sizeof(tlvs));
  if (addTlvs != nullptr) addTlvs(writer);
  // A non-fatal check, because gtest's ASSERT macros can only return from void functions. If a TLV
  // did not fit, the test is marked failed but a frame is still built from what the writer holds.
  EXPECT_FALSE(writer.Failed());
  BYTE frame[128];
  // The TLVs are written first because both headers carry lengths that depend on them: the QMUX
  // header covers CTL header plus TLVs, the CTL header the TLVs alone.
  const DWORD cbSdu = kQmiCtlSduHeaderSize + writer.Size();
  DWORD at = QmuxWriteHeader(frame, sizeof(frame), kQmuxFlagsFromHost, QMI_SVC_CTL, 0, cbSdu);
  // Each writer returns the bytes it wrote, so the offset moves from 0 to 6 to 12 and the TLVs
  // land directly behind the headers.
  at += QmiWriteCtlSduHeader(frame + at, sizeof(frame) - at, kQmiCtlFlagRequest, tid, messageId,
                             static_cast<WORD>(writer.Size()));
  std::memcpy(frame + at, tlvs, writer.Size());
  return Bytes(frame, frame + at + writer.Size());
}

// Service messages differ from CTL ones in their 16-bit transaction id, which makes the SDU header
// 7 bytes instead of 6. The service and client also vary here, while CTL requests use client 0. A
// null addTlvs gives a message with no TLVs, whose message length is 0.
Bytes SvcRequest(BYTE service, BYTE client, WORD tid, WORD messageId, void (*addTlvs)(CQmiTlvWriter&)) {
  BYTE tlvs[64];
  CQmiTlvWriter writer(tlvs, sizeof(tlvs));
  if (addTlvs != nullptr) addTlvs(writer);
  EXPECT_FALSE(writer.Failed());
  BYTE frame[128];
  const DWORD cbSdu = kQmiSvcSduHeaderSize + writer.Size();
  DWORD at = QmuxWriteHeader(frame, sizeof(frame), kQmuxFlagsFromHost, service, client, cbSdu);
  at += QmiWriteSvcSduHeader(frame + at, sizeof(frame) - at, kQmiSvcFlagRequest, tid, messageId,
                             static_cast<WORD>(writer.Size()));
  std::memcpy(frame + at, tlvs, writer.Size());
  return Bytes(frame, frame + at + writer.Size());
}

// The expected bytes are literals rather than sums over the header constants, so a wrong constant
// cannot cancel itself out. As a check when adding a case: the QMUX length is the TLV bytes plus
// 11 for CTL and plus 12 for a service, so 4 TLV bytes give 0x0F and none give 0x0C.
TEST(QmiMessageTest, TheDriversRequestsAreBuiltByteForByte) {
  // Version query: QMUX length = message size 8 + 7; TLV 0x01 = 0xFF.
  EXPECT_EQ(CtlRequest(0x07, 0x0021, [](CQmiTlvWriter& w) { w.Add8(0x01, 0xFF); }),
            (Bytes{0x01, 0x0F, 0x00, 0x00, 0x00, 0x00,  // QMUX: CTL, client 0
                   0x00, 0x07, 0x21, 0x00, 0x04, 0x00,  // request, tid 7, 0x0021, 4 bytes of TLVs
                   0x01, 0x01, 0x00, 0xFF}));
  // Release of WDS client 5, transaction id 255.
  EXPECT_EQ(CtlRequest(0xFF, 0x0023,
                       [](CQmiTlvWriter& w) {
                         // The value is the service followed by the client id, the same order as
                         // in the QMUX header.
                         const BYTE value[] = {0x01, 0x05};
                         w.Add(0x01, value, 2);
                       }),
            (Bytes{0x01, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x23, 0x00, 0x05, 0x00, 0x01, 0x02, 0x00, 0x01,
                   0x05}));
  // Power-save mode: a 32-bit state, little-endian.
  EXPECT_EQ(CtlRequest(0x02, 0x002A, [](CQmiTlvWriter& w) { w.Add32(0x01, 0x00000102); }),
            (Bytes{0x01, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x2A, 0x00, 0x07, 0x00, 0x01, 0x04, 0x00, 0x02,
                   0x01, 0x00, 0x00}));
  // WDS event report on, client 7, tid 0x1234: QMUX length = message size 16 + 8.
  EXPECT_EQ(SvcRequest(QMI_SVC_WDS, 0x07, 0x1234, 0x0001,
                       [](CQmiTlvWriter& w) {
                         // This TLV takes 3 + 1 bytes and the next 3 + 5, which gives the message
                         // length of 12 (0x0C) expected below.
                         w.Add8(0x10, 1);
                         const BYTE stats[] = {0x05, 0x3F, 0x00, 0x00, 0x00};
                         w.Add(0x11, stats, 5);
                       }),
            (Bytes{0x01, 0x18, 0x00, 0x00, 0x01, 0x07,        // QMUX: WDS, client 7
                   0x00, 0x34, 0x12, 0x01, 0x00, 0x0C, 0x00,  // request, tid 0x1234, 0x0001, 12 bytes
                   0x10, 0x01, 0x00, 0x01,                    // channel-rate reports on
                   0x11, 0x05, 0x00, 0x05, 0x3F, 0x00, 0x00, 0x00}));
  // Channel rate: no TLVs at all.
  EXPECT_EQ(SvcRequest(QMI_SVC_WDS, 0x05, 0x0102, 0x0023, nullptr),
            (Bytes{0x01, 0x0C, 0x00, 0x00, 0x01, 0x05, 0x00, 0x02, 0x01, 0x23, 0x00, 0x00, 0x00}));
}

// Runs the readers in the order a received buffer needs: frame size, QMUX header, SDU header, then
// TLVs. Each step takes its pointer and size from the one before, so the fatal assertions stop a
// case before it uses outputs that were never set.
TEST(QmiMessageTest, ModuleFramesAreReadHeaderSduAndTlvs) {
  struct Case {
    const char* name;
    Bytes frame;
    // Selects the SDU reader. The two headers have different lengths and nothing inside the SDU
    // tells them apart; the distinction comes from the QMUX service, 0x00 being CTL.
    bool ctl;
    BYTE service, client, sduFlags;
    WORD tid, messageId, result, error;
    // Indications carry no result TLV, so a reader that insisted on one would lose them. When this
    // is false, the result and error of the case are not compared.
    bool hasResult = true;
    // The TLV looked up by type after the result has been read. The error reply asks for 0x02
    // itself, showing that the result TLV can also be found by the general search.
    BYTE replyType;
    Bytes replyValue;
  };
  const Case cases[] = {
      {.name = "CTL client id for WDS",
       .frame = {0x01, 0x17, 0x00, 0x80, 0x00, 0x00, 0x01, 0x03, 0x22, 0x00, 0x0C, 0x00, 0x02, 0x04, 0x00, 0x00,
                 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x01, 0x09},
       .ctl = true, .service = 0x00, .client = 0x00, .sduFlags = 0x01, .tid = 3, .messageId = 0x0022,
       .result = 0, .error = 0, .replyType = 0x01, .replyValue = {0x01, 0x09}},
      {.name = "broadcast WDS packet-service indication, no result TLV",
       .frame = {0x01, 0x11, 0x00, 0x80, 0x01, 0xFF, 0x04, 0x00, 0x00, 0x22, 0x00, 0x05, 0x00, 0x01, 0x02, 0x00,
                 0x02, 0x00},
       .ctl = false, .service = 0x01, .client = 0xFF, .sduFlags = 0x04, .tid = 0, .messageId = 0x0022,
       .result = 0, .error = 0, .hasResult = false, .replyType = 0x01, .replyValue = {0x02, 0x00}},
      {.name = "DMS error reply, 16-bit transaction id",
       .frame = {0x01, 0x13, 0x00, 0x80, 0x02, 0x03, 0x02, 0x01, 0x01, 0x24, 0x00, 0x07, 0x00, 0x02, 0x04, 0x00,
                 0x01, 0x00, 0x10, 0x00},
       .ctl = false, .service = 0x02, .client = 0x03, .sduFlags = 0x02, .tid = 0x0101, .messageId = 0x0024,
       .result = 1, .error = 0x0010, .replyType = 0x02, .replyValue = {0x01, 0x00, 0x10, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD size = QmuxFrameSize(c.frame.data(), static_cast<DWORD>(c.frame.size()));
    // The literal frames must be consistent: the length field plus one has to equal the bytes
    // given, as 0x17 + 1 = 24 in the first case.
    ASSERT_EQ(size, c.frame.size());
    QMUX_HEADER header;
    const BYTE* sdu;
    DWORD cbSdu;
    ASSERT_TRUE(QmuxReadFrame(c.frame.data(), size, &header, &sdu, &cbSdu));
    EXPECT_EQ(header.bInterfaceType, 0x01);
    EXPECT_EQ(header.bControlFlags, 0x80);
    EXPECT_EQ(header.bService, c.service);
    EXPECT_EQ(header.bClientId, c.client);
    EXPECT_EQ(cbSdu, c.frame.size() - 6);
    QMI_SDU msg;
    ASSERT_TRUE(c.ctl ? QmiReadCtlSdu(sdu, cbSdu, &msg) : QmiReadSvcSdu(sdu, cbSdu, &msg));
    EXPECT_EQ(msg.bControlFlags, c.sduFlags);
    // A CTL transaction id is one byte on the wire and is widened here, so the same field serves
    // both kinds of message.
    EXPECT_EQ(msg.wTransactionId, c.tid);
    EXPECT_EQ(msg.wMessageId, c.messageId);
    EXPECT_EQ(msg.cbTlvs, msg.wMessageLength);
    // The TLV pointer points into the received frame instead of at a copy, so the frame must
    // outlive the message. Ending exactly at the frame's end also proves that the right header
    // size, 6 or 7, was skipped.
    EXPECT_EQ(msg.pTlvs + msg.cbTlvs, c.frame.data() + c.frame.size());
    // Zero is the value for success, so the outputs start with a pattern that an unwritten result
    // could not pass with.
    WORD result = 0xAAAA, error = 0xAAAA;
    EXPECT_EQ(QmiReadResult(msg.pTlvs, msg.cbTlvs, &result, &error) != FALSE, c.hasResult);
    if (c.hasResult) {
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(error, c.error);
    }
    const BYTE* value;
    WORD length;
    ASSERT_TRUE(QmiFindTlv(msg.pTlvs, msg.cbTlvs, c.replyType, &value, &length));
    EXPECT_EQ(Bytes(value, value + length), c.replyValue);
  }
}

// The length field does not count the interface type byte, hence the plus one: 0x11 is 17, so the
// frame takes 18 bytes. The smaller of that and the received size wins, and a caller can step over
// the frame by the returned amount without leaving its buffer.
TEST(QmiMessageTest, FrameSizeIsTheLengthFieldPlusOneButNeverMoreThanReceived) {
  const BYTE frame[24] = {0x01, 0x11, 0x00, 0x80, 0x01, 0xFF};  // says 18 bytes
  EXPECT_EQ(QmuxFrameSize(frame, 24), 18u);  // trailing bytes are not the frame's
  EXPECT_EQ(QmuxFrameSize(frame, 18), 18u);
  EXPECT_EQ(QmuxFrameSize(frame, 10), 10u);  // cut short: what arrived
  EXPECT_EQ(QmuxFrameSize(frame, 2), 0u);    // not even the length
  QMUX_HEADER header;
  const BYTE* sdu;
  DWORD cbSdu;
  // A header needs all 6 bytes; with 5 the client id would be read from beyond the input.
  EXPECT_FALSE(QmuxReadFrame(frame, 5, &header, &sdu, &cbSdu));
  ASSERT_TRUE(QmuxReadFrame(frame, 6, &header, &sdu, &cbSdu));
  // The SDU size comes from the size passed in, 6 - 6 = 0, and not from the length field, which
  // still says 17. Code that walks the SDU must therefore be bounded by cbSdu and never by
  // wLength.
  EXPECT_EQ(cbSdu, 0u);
  EXPECT_EQ(header.wLength, 0x0011);
}

// The declared message length must fit in what remains after the header. For 0xFFFF the sum
// matters: 7 + 0xFFFF is 0x10006, which cut to 16 bits would be 6 and would seem to fit an 8-byte
// SDU. A length equal to the remainder, including zero, is accepted.
TEST(QmiMessageTest, SdusShorterThanTheirHeaderOrMessageLengthAreRefused) {
  struct Case {
    const char* name;
    bool ctl;
    Bytes sdu;
    bool ok;
  };
  const Case cases[] = {
      {"CTL header cut", true, {0x01, 0x03, 0x22, 0x00, 0x00}, false},
      {"CTL empty message", true, {0x01, 0x03, 0x22, 0x00, 0x00, 0x00}, true},
      {"CTL message length one past the SDU", true, {0x01, 0x03, 0x22, 0x00, 0x02, 0x00, 0xAA}, false},
      {"service header cut", false, {0x02, 0x01, 0x00, 0x23, 0x00, 0x00}, false},
      {"service message length 0xFFFF", false, {0x02, 0x01, 0x00, 0x23, 0x00, 0xFF, 0xFF, 0x00}, false},
      {"service message exactly fills the SDU", false, {0x02, 0x01, 0x00, 0x23, 0x00, 0x01, 0x00, 0x7F}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMI_SDU msg;
    const DWORD cb = static_cast<DWORD>(c.sdu.size());
    EXPECT_EQ((c.ctl ? QmiReadCtlSdu(c.sdu.data(), cb, &msg) : QmiReadSvcSdu(c.sdu.data(), cb, &msg)) != FALSE,
              c.ok);
  }
}

// Next returns false both at a proper end and at a broken TLV, and Malformed tells the two apart.
// TLVs ahead of the break are still delivered, so a caller that needs the whole message intact has
// to ask Malformed after its loop.
TEST(QmiMessageTest, TlvsRunningPastTheMessageAreMalformed) {
  struct Case {
    const char* name;
    Bytes tlvs;
    // A TLV counts only if its 3-byte header and its whole value lie inside the message. In the
    // split case the first takes 4 of 6 bytes and leaves 2, too few for another header, so the
    // count is 1.
    int wellFormed;  // TLVs read before the reader stops
    bool malformed;
  };
  const Case cases[] = {
      {"two TLVs, one empty", {0x01, 0x01, 0x00, 0xFF, 0x10, 0x00, 0x00}, 2, false},
      {"value one byte short", {0x01, 0x02, 0x00, 0xFF}, 0, true},
      {"second header split", {0x01, 0x01, 0x00, 0xFF, 0x10, 0x00}, 1, true},
      {"length 0xFFFF", {0x01, 0xFF, 0xFF, 0x00}, 0, true},
      {"nothing", {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For the empty case data() may be null, so the reader has to accept a null pointer with size
    // 0 and end without reading.
    CQmiTlvReader reader(c.tlvs.data(), static_cast<DWORD>(c.tlvs.size()));
    BYTE type;
    const BYTE* value;
    WORD length;
    int read = 0;
    while (reader.Next(&type, &value, &length)) {
      ++read;
      EXPECT_LE(value + length, c.tlvs.data() + c.tlvs.size());
    }
    EXPECT_EQ(read, c.wellFormed);
    EXPECT_EQ(reader.Malformed() != FALSE, c.malformed);
  }
  // A result TLV must come first and be 4 bytes long.
  WORD result, error;
  // This TLV is well formed, 3 bytes declared and 3 present, so the refusal comes from the
  // result's fixed size of two 16-bit values.
  const BYTE shortResult[] = {0x02, 0x03, 0x00, 0x00, 0x00, 0x00};
  EXPECT_FALSE(QmiReadResult(shortResult, sizeof(shortResult), &result, &error));
  // The result TLV here is complete and correct but stands behind another one; only its position
  // makes the read fail.
  const BYTE resultSecond[] = {0x01, 0x01, 0x00, 0x05, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_FALSE(QmiReadResult(resultSecond, sizeof(resultSecond), &result, &error));
  // A TLV past a malformed one is not found.
  const BYTE broken[] = {0x01, 0x09, 0x00, 0x10, 0x01, 0x00, 0x01};
  const BYTE* value;
  WORD length;
  // The first TLV claims 9 bytes where 4 remain, and those 4 happen to look like a valid TLV 0x10.
  // The search has to stop at the bad length, since resuming inside the value would return data
  // the sender never framed as a TLV.
  EXPECT_FALSE(QmiFindTlv(broken, sizeof(broken), 0x10, &value, &length));
}

// Failure is sticky so that callers can add several TLVs and check Failed once at the end. Without
// that, a small TLV could succeed after a larger one was refused, and the message would go out
// with a gap nobody noticed.
TEST(QmiMessageTest, TlvWriterRefusesWhatDoesNotFitAndStaysFailed) {
  BYTE buffer[10];
  std::memset(buffer, 0xEE, sizeof(buffer));
  CQmiTlvWriter writer(buffer, sizeof(buffer));
  EXPECT_TRUE(writer.Add32(0x01, 0x11223344));  // 7 bytes
  EXPECT_FALSE(writer.Add8(0x10, 0x01));        // 4 more do not fit in 3
  EXPECT_TRUE(writer.Failed());
  // The size counts complete TLVs only: 3 header bytes and 4 of value. The refused Add8 must not
  // advance it, or later length fields would cover bytes that were never written.
  EXPECT_EQ(writer.Size(), 7u);
  EXPECT_EQ(buffer[7], 0xEE);               // nothing of the refused TLV
  EXPECT_FALSE(writer.Add(0x11, nullptr, 0));  // would fit, but the message is already lost
  EXPECT_EQ(Bytes(buffer, buffer + 7), (Bytes{0x01, 0x04, 0x00, 0x44, 0x33, 0x22, 0x11}));
}

// Only the highest set bit counts. 0x20004000 gives 0x02 although 0x00004000 alone gives 0xF5. If
// the highest bit has no service the value is refused instead of falling through to a lower one,
// so 0x00304000 fails despite containing 0x00004000. Bits below 0x00004000 select nothing by
// themselves.
TEST(QmiMessageTest, ShareModeSelectsTheServiceOfItsHighestBit) {
  struct Case {
    DWORD shareMode;
    bool ok;
    // Meaningful only when ok is true; for refused modes the service is not compared.
    BYTE service = 0;
  };
  const Case cases[] = {
      {0x80000000, true, 0x00}, {0x40000003, true, 0x01}, {0x20004000, true, 0x02}, {0x10000000, true, 0x03},
      {0x08000000, true, 0x04}, {0x04000000, true, 0x05}, {0x02000000, true, 0x06}, {0x01000000, true, 0xE0},
      {0x00800000, true, 0xE1}, {0x00400000, true, 0xE2}, {0x00200000, false},      {0x00100000, false},
      {0x00304000, false},      {0x00080000, true, 0x09}, {0x00040000, true, 0xF1}, {0x00020000, true, 0x0C},
      {0x00010000, true, 0xF4}, {0x00008000, true, 0x0B}, {0x00004000, true, 0xF5}, {0x00002003, false},
      {0x00000000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.shareMode);
    // Zero is a real service here, CTL, so the output starts at a value missing from the table to
    // expose a success that forgot to store it.
    BYTE service = 0xEE;
    EXPECT_EQ(QmiServiceFromShareMode(c.shareMode, &service) != FALSE, c.ok);
    if (c.ok) {
      EXPECT_EQ(service, c.service);
    }
  }
}

// An entry takes 5 bytes: service, then 16-bit major and minor. The list is a count and its
// entries, 1 + 3 * 5 = 16 (0x10). The addendum puts a length-prefixed label in front, 1 + 2 + 1 +
// 5 = 9. Both counts come from the module and have to be checked against the TLV length before
// entries are read.
TEST(QmiMessageTest, VersionReplyListsServicesAndAddendumWithinTheirTlvs) {
  // Result success; TLV 0x01: 3 services (CTL 1.5, WDS 1.12, DMS 1.7);
  // TLV 0x10: label "ab", 1 service (WDS addendum 0.3).
  const Bytes reply = {0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0x01, 0x10, 0x00, 0x03, 0x00, 0x01, 0x00, 0x05, 0x00, 0x01, 0x01, 0x00, 0x0C, 0x00,
                       0x02, 0x01, 0x00, 0x07, 0x00,
                       0x10, 0x09, 0x00, 0x02, 0x61, 0x62, 0x01, 0x01, 0x00, 0x00, 0x03, 0x00};
  // The same structure is reused for every call below, so the zero counts expected later also
  // prove that each call clears what the previous one left behind.
  auto out = std::make_unique<QMI_VERSION_REPLY>();
  WORD result, error;
  ASSERT_TRUE(QmiReadVersionReply(reply.data(), static_cast<DWORD>(reply.size()), out.get(), &result, &error));
  EXPECT_EQ(result, 0);
  ASSERT_EQ(out->dwCount, 3u);
  EXPECT_EQ(out->Entries[0].bService, 0x00);
  EXPECT_EQ(out->Entries[0].wMajor, 1);
  EXPECT_EQ(out->Entries[0].wMinor, 5);
  EXPECT_EQ(out->Entries[1].bService, 0x01);
  EXPECT_EQ(out->Entries[1].wMinor, 12);
  EXPECT_EQ(out->Entries[2].bService, 0x02);
  EXPECT_EQ(out->Entries[2].wMinor, 7);
  ASSERT_EQ(out->dwAddendumCount, 1u);
  EXPECT_EQ(out->Addendum[0].bService, 0x01);
  EXPECT_EQ(out->Addendum[0].wMajor, 0);
  EXPECT_EQ(out->Addendum[0].wMinor, 3);

  // No addendum: only what follows the list counts.
  ASSERT_TRUE(QmiReadVersionReply(reply.data(), 26, out.get(), &result, &error));
  EXPECT_EQ(out->dwCount, 3u);
  EXPECT_EQ(out->dwAddendumCount, 0u);

  // A count of 4 in a TLV that holds three entries is refused.
  Bytes overCount = reply;
  // Offset 10 is the list's count: 7 bytes of result TLV and 3 of TLV header come before it. Four
  // entries need 1 + 4 * 5 = 21 bytes where the TLV has 16. The bytes after it belong to the
  // addendum and would otherwise be read as a fourth service.
  overCount[10] = 0x04;
  EXPECT_FALSE(QmiReadVersionReply(overCount.data(), static_cast<DWORD>(overCount.size()), out.get(), &result,
                                   &error));
  EXPECT_EQ(out->dwCount, 0u);

  // An addendum whose count runs past its TLV is not used; the list stands.
  Bytes badAddendum = reply;
  // Offset 32 is the addendum's count, behind the TLV header at 26, the label length at 29 and the
  // two label bytes. Two entries would need 14 bytes in a TLV of 9.
  badAddendum[32] = 0x02;
  ASSERT_TRUE(QmiReadVersionReply(badAddendum.data(), static_cast<DWORD>(badAddendum.size()), out.get(), &result,
                                  &error));
  EXPECT_EQ(out->dwCount, 3u);
  EXPECT_EQ(out->dwAddendumCount, 0u);

  // The module's error comes back with FALSE.
  const Bytes failed = {0x02, 0x04, 0x00, 0x01, 0x00, 0x47, 0x00};
  // Result and error are filled in even though the call fails, so a caller can tell a refusal by
  // the module from success by looking at them.
  EXPECT_FALSE(QmiReadVersionReply(failed.data(), static_cast<DWORD>(failed.size()), out.get(), &result, &error));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(error, 0x0047);
}

}  // namespace
}  // namespace usbmodem_test

namespace usbmodem_test {
namespace {

// A frame is dropped for a wrong interface type or for flags other than the module's 0x80.
// Otherwise service and client together decide: a frame for one of the driver's clients stays with
// the driver, a broadcast goes to both the driver and the handles, and a frame for another client
// goes to the handles alone. CTL frames for client 0 or 0xFF reach both sides.
TEST(QmiRoutingTest, FramesGoToTheDriversClientsTheHandlesOrNowhere) {
  struct Case {
    const char* name;
    QMUX_HEADER header;
    QMI_ROUTE route;
  };
  // The two ids differ on purpose, and the table reuses each under a different service (WDS 3, NAS
  // 5), so a comparison by client id alone would misroute those cases.
  const QMI_OWN_CLIENTS own = {.bDms = TRUE, .bDmsClientId = 3, .bWds = TRUE, .bWdsClientId = 5};
  // {interface type, length, flags, service, client}; {drop, CTL, DMS, WDS, handles}
  const Case cases[] = {
      {"interface type 2", {0x02, 0x11, 0x80, 0x01, 0x05}, {QMI_DROP_INTERFACE_TYPE, FALSE, FALSE, FALSE, FALSE}},
      {"flags from the host", {0x01, 0x11, 0x00, 0x01, 0x05}, {QMI_DROP_CONTROL_FLAGS, FALSE, FALSE, FALSE, FALSE}},
      {"CTL", {0x01, 0x11, 0x80, 0x00, 0x00}, {QMI_DROP_NONE, TRUE, FALSE, FALSE, TRUE}},
      {"CTL broadcast", {0x01, 0x11, 0x80, 0x00, 0xFF}, {QMI_DROP_NONE, TRUE, FALSE, FALSE, TRUE}},
      {"CTL to a handle's client 4", {0x01, 0x11, 0x80, 0x00, 0x04}, {QMI_DROP_NONE, FALSE, FALSE, FALSE, TRUE}},
      {"driver's DMS client", {0x01, 0x11, 0x80, 0x02, 0x03}, {QMI_DROP_NONE, FALSE, TRUE, FALSE, FALSE}},
      {"DMS broadcast", {0x01, 0x11, 0x80, 0x02, 0xFF}, {QMI_DROP_NONE, FALSE, TRUE, FALSE, TRUE}},
      {"another DMS client", {0x01, 0x11, 0x80, 0x02, 0x04}, {QMI_DROP_NONE, FALSE, FALSE, FALSE, TRUE}},
      {"driver's WDS client", {0x01, 0x11, 0x80, 0x01, 0x05}, {QMI_DROP_NONE, FALSE, FALSE, TRUE, FALSE}},
      {"WDS broadcast", {0x01, 0x11, 0x80, 0x01, 0xFF}, {QMI_DROP_NONE, FALSE, FALSE, TRUE, TRUE}},
      {"WDS client with the DMS client's id", {0x01, 0x11, 0x80, 0x01, 0x03},
       {QMI_DROP_NONE, FALSE, FALSE, FALSE, TRUE}},
      {"NAS client 5", {0x01, 0x11, 0x80, 0x03, 0x05}, {QMI_DROP_NONE, FALSE, FALSE, FALSE, TRUE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QMI_ROUTE route = QmiRouteFrame(c.header, own);
    EXPECT_EQ(route.eDrop, c.route.eDrop);
    EXPECT_EQ(route.bCtl, c.route.bCtl);
    EXPECT_EQ(route.bDms, c.route.bDms);
    EXPECT_EQ(route.bWds, c.route.bWds);
    EXPECT_EQ(route.bHandles, c.route.bHandles);
  }
  // Without the driver's own clients their ids are anybody's.
  const QMI_OWN_CLIENTS none = {};
  // With no clients of its own the driver's stored ids are zero, and this frame is addressed to
  // client 0. The id matches, so only the bDms flag keeps the driver from claiming the frame.
  const QMI_ROUTE dms = QmiRouteFrame({0x01, 0x11, 0x80, 0x02, 0x00}, none);
  EXPECT_FALSE(dms.bDms);
  EXPECT_TRUE(dms.bHandles);
  // Even a broadcast is not the driver's while it holds no client for that service; it goes to the
  // handles only.
  const QMI_ROUTE wds = QmiRouteFrame({0x01, 0x11, 0x80, 0x01, 0xFF}, none);
  EXPECT_FALSE(wds.bWds);
  EXPECT_TRUE(wds.bHandles);
}

// Releases are requests with message id 0x0023, grants are successful responses with 0x0022, and
// both name the client in TLV 0x01 as service, then id. The release reader has three outcomes, so
// a broken release can be told from a message that is something else.
TEST(QmiMessageTest, ClientIdReleasesAndGrantsOfTheControlService) {
  struct Release {
    const char* name;
    Bytes sdu;
    // A message is classed by its id once the 6-byte CTL header is complete. A release whose
    // message length overruns the SDU is thus malformed, while 5 bytes are not a release at all,
    // even with 0x23 in the id's place.
    QMI_CTL_RELEASE kind;
    uint8_t service, client;
  };
  // Flags, transaction id, message id, message length, TLVs.
  const Release releases[] = {
      {"release of WDS 7", {0x00, 0x05, 0x23, 0x00, 0x05, 0x00, 0x01, 0x02, 0x00, 0x01, 0x07}, QMI_CTL_RELEASE_OF, 1, 7},
      {"TLV 01 after another", {0x00, 0x05, 0x23, 0x00, 0x09, 0x00, 0x10, 0x01, 0x00, 0xAA, 0x01, 0x02, 0x00, 0x02, 0x09},
       QMI_CTL_RELEASE_OF, 2, 9},
      {"TLV 01 of one byte", {0x00, 0x05, 0x23, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0x01}, QMI_CTL_RELEASE_MALFORMED, 0, 0},
      {"TLV running past the message", {0x00, 0x05, 0x23, 0x00, 0x05, 0x00, 0x01, 0x03, 0x00, 0x01, 0x07},
       QMI_CTL_RELEASE_MALFORMED, 0, 0},
      {"message longer than the SDU", {0x00, 0x05, 0x23, 0x00, 0x09, 0x00, 0x01, 0x02, 0x00, 0x01, 0x07},
       QMI_CTL_RELEASE_MALFORMED, 0, 0},
      {"no TLVs", {0x00, 0x05, 0x23, 0x00, 0x00, 0x00}, QMI_CTL_RELEASE_MALFORMED, 0, 0},
      {"a client id request", {0x00, 0x05, 0x22, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0x01}, QMI_CTL_NOT_A_RELEASE, 0, 0},
      {"shorter than a CTL header", {0x00, 0x05, 0x23, 0x00, 0x05}, QMI_CTL_NOT_A_RELEASE, 0, 0},
  };
  for (const Release& c : releases) {
    SCOPED_TRACE(c.name);
    BYTE service = 0xEE, client = 0xEE;
    EXPECT_EQ(QmiReadCtlRelease(c.sdu.data(), static_cast<DWORD>(c.sdu.size()), &service, &client), c.kind);
    // Service and client are compared only for a usable release; the other outcomes promise
    // nothing about them here.
    if (c.kind == QMI_CTL_RELEASE_OF) {
      EXPECT_EQ(service, c.service);
      EXPECT_EQ(client, c.client);
    }
  }
  struct Grant {
    const char* name;
    Bytes sdu;
    // True needs everything at once: the response flag, message id 0x0022, a result of success and
    // a two-byte TLV 0x01. Each refused case breaks one of these; the cut one is well formed, 7 +
    // 4 = 11 (0x0B) bytes, but names no client id.
    bool grants;
  };
  // Response 0x0022: result TLV (result, error), then TLV 01 {service, id}.
  const Grant grants[] = {
      {"NAS 4 granted", {0x01, 0x07, 0x22, 0x00, 0x0C, 0x00, 0x02, 0x04, 0x00, 0, 0, 0, 0, 0x01, 0x02, 0x00, 0x03, 0x04},
       true},
      {"the module's error", {0x01, 0x07, 0x22, 0x00, 0x07, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x05, 0x00}, false},
      {"a request, not a response",
       {0x00, 0x07, 0x22, 0x00, 0x0C, 0x00, 0x02, 0x04, 0x00, 0, 0, 0, 0, 0x01, 0x02, 0x00, 0x03, 0x04}, false},
      {"a release's response",
       {0x01, 0x07, 0x23, 0x00, 0x0C, 0x00, 0x02, 0x04, 0x00, 0, 0, 0, 0, 0x01, 0x02, 0x00, 0x03, 0x04}, false},
      {"TLV 01 cut short", {0x01, 0x07, 0x22, 0x00, 0x0B, 0x00, 0x02, 0x04, 0x00, 0, 0, 0, 0, 0x01, 0x01, 0x00, 0x03},
       false},
  };
  for (const Grant& c : grants) {
    SCOPED_TRACE(c.name);
    BYTE service = 0, client = 0;
    EXPECT_EQ(QmiReadCtlGrant(c.sdu.data(), static_cast<DWORD>(c.sdu.size()), &service, &client) != FALSE, c.grants);
    if (c.grants) {
      EXPECT_EQ(service, 0x03);
      EXPECT_EQ(client, 0x04);
    }
  }
}

// A handle is matched by service and client id together, because ids are only distinct within a
// service: DMS 7 and WDS 7 are different clients. Client id 0xFF stands for every client of the
// frame's service, but not for those of other services.
TEST(QmiRoutingTest, AHandleTakesItsOwnFramesAndItsServicesBroadcasts) {
  struct Case {
    const char* name;
    DWORD service;
    BYTE client;
    bool takes;
  };
  const QMUX_HEADER toDms7 = {0x01, 0x11, 0x80, 0x02, 0x07};
  const QMUX_HEADER dmsBroadcast = {0x01, 0x11, 0x80, 0x02, 0xFF};
  for (const Case& c : {Case{"DMS 7", 0x02, 7, true}, Case{"DMS 8", 0x02, 8, false},
                        Case{"WDS 7", 0x01, 7, false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QmiHandleTakesFrame(c.service, c.client, toDms7) != FALSE, c.takes);
  }
  EXPECT_TRUE(QmiHandleTakesFrame(0x02, 8, dmsBroadcast));
  EXPECT_TRUE(QmiHandleTakesFrame(0x02, 7, dmsBroadcast));
  EXPECT_FALSE(QmiHandleTakesFrame(0x01, 7, dmsBroadcast));
}

}  // namespace
}  // namespace usbmodem_test

namespace usbmodem_test {
namespace {

// The ring is counted in bytes, and a frame's end is known only from its length field. A partly
// queued frame would make the following bytes look like its remainder, so the write is all or
// nothing and returns either the full frame size or 0.
TEST(QmiSendRingTest, AClientFrameIsQueuedWholeOrNotAtAll) {
  auto channel = std::make_unique<QMI_CHANNEL>();
  ASSERT_TRUE(channel->SendRing.Init(3000, TRUE));
  // A NAS SDU of client 9: request, tid 0x0102, message 0x0020, no TLVs.
  const BYTE sdu[] = {0x00, 0x02, 0x01, 0x20, 0x00, 0x00, 0x00};
  // The client id comes before the service in this call, the reverse of their order in the header,
  // where the bytes are 03 09. The return value includes the header: 6 + 7 = 13.
  EXPECT_EQ(QmiWriteClientFrame(channel.get(), sdu, sizeof(sdu), 0x09, 0x03), 13u);
  BYTE queued[64];
  DWORD read = 0;
  // Reading also empties the ring, which is why the count further down can be compared with
  // exactly one large frame.
  ASSERT_TRUE(channel->SendRing.Read(queued, sizeof(queued), &read));
  EXPECT_EQ(Bytes(queued, queued + read),
            (Bytes{0x01, 0x0C, 0x00, 0x00, 0x03, 0x09, 0x00, 0x02, 0x01, 0x20, 0x00, 0x00, 0x00}));

  // The largest SDU the 2048-byte I/O buffer carries, and one byte more.
  std::vector<BYTE> big(2043, 0x5A);
  // The limit applies to the whole frame: 6 bytes of header and 2042 of SDU make 2048.
  EXPECT_EQ(QmiWriteClientFrame(channel.get(), big.data(), 2042, 0x09, 0x03), 2048u);
  EXPECT_EQ(QmiWriteClientFrame(channel.get(), big.data(), 2043, 0x09, 0x03), 0u);
  EXPECT_EQ(channel->SendRing.GetCount(), 2048u);  // only the one that fits
  // A ring without room for the whole frame takes none of it.
  EXPECT_EQ(QmiWriteClientFrame(channel.get(), big.data(), 2042, 0x09, 0x03), 0u);
  EXPECT_EQ(channel->SendRing.GetCount(), 2048u);
  channel->SendRing.Close();
}

}  // namespace
}  // namespace usbmodem_test
