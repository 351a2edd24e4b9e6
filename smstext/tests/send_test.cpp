// Text_Send through the module loaded by name: segmentation with the
// "(%2d/%2d)" prefix at the length IS637MaxAsciiCharacters sets, the 7-bit
// conversion, the RIL message's fields at their offsets, and the priority and
// call-back number of the provider data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "provider_fixture.h"

namespace smstext_test {
namespace {

// n characters "abc...zabc...".
std::string Letters(size_t n) {
  // The changing letters reveal a segment that starts at the wrong place: after 153 characters the
  // next one must be "x", since 153 is 5 times 26 plus 23.
  std::string text;
  for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}
// Widens character by character, which keeps the value only for ASCII. The texts from Letters are
// all ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The parameter bits of every text message: message id 0x20000000, coding
// 0x20000, text 0x1000000, text length 0x8000000.
constexpr DWORD kTextBits = 0x20000000 | 0x20000 | 0x1000000 | 0x8000000;

using SendTest = ProviderTest;

struct Segment {
  const char* prefix;
  size_t characters;  // of the user's text behind the prefix
};
// One text length under one setting, and the segments it should be cut into. The segments are
// listed in sending order, and their character counts must add up to length.
struct SegmentCase {
  const char* name;
  // Signed, so that "not set" can be told apart from 0, which is a value of its own in the cases.
  int maxChars = -1;  // IS637MaxAsciiCharacters; -1: not set
  DWORD encoding = SMS_DATA_ENCODING_DEFAULT;
  size_t length = 0;  // characters of the user's text (bytes in encoding 1)
  std::vector<Segment> segments;
};

TEST_F(SendTest, TextIsCutIntoNumberedSegmentsOfTheConfiguredLength) {
  // The prefix "( 1/ 2)" takes 7 characters, so a segment of a longer text holds the maximum less
  // 7: 153 of 160, 93 of 100, 3 of 10. The prefix appears only when the text exceeds the maximum
  // itself, which is why 160 characters still go out whole. A maximum of 7 or less leaves no room
  // for text and one of 300 is too large; both fall back to 160. With a maximum of 10, 11
  // characters need four segments: 3, 3, 3 and 2.
  const SegmentCase cases[] = {
      {.name = "160 characters: one segment, no prefix", .length = 160, .segments = {{"", 160}}},
      {.name = "161 characters: 153 and 8", .length = 161, .segments = {{"( 1/ 2)", 153}, {"( 2/ 2)", 8}}},
      {.name = "encoding 2 as encoding 0",
       .encoding = SMS_DATA_ENCODING_UNICODE,
       .length = 161,
       .segments = {{"( 1/ 2)", 153}, {"( 2/ 2)", 8}}},
      {.name = "encoding 1, 200 bytes: 153 and 47",
       .encoding = SMS_DATA_ENCODING_8BIT,
       .length = 200,
       .segments = {{"( 1/ 2)", 153}, {"( 2/ 2)", 47}}},
      {.name = "encoding 1, 160 bytes: one segment", .encoding = SMS_DATA_ENCODING_8BIT, .length = 160,
       .segments = {{"", 160}}},
      {.name = "maximum 300 is taken as 160", .maxChars = 300, .length = 161,
       .segments = {{"( 1/ 2)", 153}, {"( 2/ 2)", 8}}},
      {.name = "maximum 0 is taken as 160", .maxChars = 0, .length = 161,
       .segments = {{"( 1/ 2)", 153}, {"( 2/ 2)", 8}}},
      {.name = "maximum 100, 100 characters: one segment", .maxChars = 100, .length = 100, .segments = {{"", 100}}},
      {.name = "maximum 100, 200 characters: 93 behind each prefix",
       .maxChars = 100,
       .length = 200,
       .segments = {{"( 1/ 3)", 93}, {"( 2/ 3)", 93}, {"( 3/ 3)", 14}}},
      {.name = "maximum 7 leaves no room for the prefix: 160", .maxChars = 7, .length = 161,
       .segments = {{"( 1/ 2)", 153}, {"( 2/ 2)", 8}}},
      {.name = "maximum 1 likewise", .maxChars = 1, .length = 161, .segments = {{"( 1/ 2)", 153}, {"( 2/ 2)", 8}}},
      {.name = "maximum 8, 8 characters: one segment", .maxChars = 8, .length = 8, .segments = {{"", 8}}},
      {.name = "maximum 10, 11 characters: three behind each prefix",
       .maxChars = 10,
       .length = 11,
       .segments = {{"( 1/ 4)", 3}, {"( 2/ 4)", 3}, {"( 3/ 4)", 3}, {"( 4/ 4)", 2}}},
      {.name = "maximum 10 in encoding 1 likewise",
       .maxChars = 10,
       .encoding = SMS_DATA_ENCODING_8BIT,
       .length = 11,
       .segments = {{"( 1/ 4)", 3}, {"( 2/ 4)", 3}, {"( 3/ 4)", 3}, {"( 4/ 4)", 2}}},
  };
  for (const SegmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.maxChars < 0) {
      // Each case loads the module afresh, which also restarts the message ids. The id check below
      // counts from 0 and would fail from the second case on without it.
      Load("");
    } else {
      LoadWithMaxChars(static_cast<DWORD>(c.maxChars));
    }
    // Clears the messages of the previous case. The object stays at the same address, so the
    // context passed to the send function remains valid.
    m_router = Router{};
    const std::string text = Letters(c.length);
    // Encoding 1 takes one byte a character and the others two, so length means characters in
    // every case.
    const std::vector<BYTE> bytes =
        c.encoding == SMS_DATA_ENCODING_8BIT ? std::vector<BYTE>(text.begin(), text.end()) : Utf16Bytes(Wide(text));
    ASSERT_EQ(SendBytes(bytes, c.encoding), S_OK);
    // This has to stop the test on a mismatch, because the loop below indexes the sent messages by
    // the expected segments.
    ASSERT_EQ(m_router.sent.size(), c.segments.size());
    size_t offset = 0;
    for (size_t i = 0; i < c.segments.size(); ++i) {
      SCOPED_TRACE("segment " + std::to_string(i + 1));
      // The offset moves on by the user's characters only, not by the prefix, so the expected
      // pieces join up to the original text.
      const std::string expected = c.segments[i].prefix + text.substr(offset, c.segments[i].characters);
      offset += c.segments[i].characters;
      EXPECT_EQ(m_router.Text(i), expected);
      const RILMESSAGE& m = m_router.sent[i];
      EXPECT_EQ(m.dwParams & kTextBits, kTextBits);
      EXPECT_EQ(m.msgIS637OutSubmit.dwMsgEncoding, 2u) << "7-bit ASCII";
      EXPECT_EQ(m.msgIS637OutSubmit.dwMsgID, i) << "ids count from 0, one a segment";
      EXPECT_EQ(m_router.protocols[i], u"Microsoft Text SMS Protocol");
    }
    // The pieces matched the text one after another, so if their lengths add up to the whole,
    // nothing was lost or repeated.
    EXPECT_EQ(offset, c.length) << "every character sent once";
  }
}

TEST_F(SendTest, ThePrefixNumbersAtMost99Segments) {
  // 8 less the 7 characters of the prefix leaves one, so the number of segments equals the number
  // of characters.
  LoadWithMaxChars(8);  // one character behind each prefix
  ASSERT_EQ(SendText(Wide(Letters(99))), S_OK);
  ASSERT_EQ(m_router.sent.size(), 99u);
  EXPECT_EQ(m_router.Text(0), "( 1/99)a");
  EXPECT_EQ(m_router.Text(11), "(12/99)l");
  // The 99th letter has index 98, and 98 less 3 times 26 is 20, which is "u".
  EXPECT_EQ(m_router.Text(98), "(99/99)u");

  // Only the router's record is cleared. The module stays loaded, so its ids go on from the 99
  // segments above, which took 0 to 98.
  m_router = Router{};
  // 100 would need three digits where the prefix has two. The refusal comes before the first
  // segment goes out, so the receiver never gets part of such a message.
  EXPECT_EQ(SendText(Wide(Letters(100))), E_INVALIDARG);
  EXPECT_TRUE(m_router.sent.empty()) << "nothing of a message the prefix cannot number is sent";
  ASSERT_EQ(SendText(u"next"), S_OK);
  EXPECT_EQ(m_router.sent[0].msgIS637OutSubmit.dwMsgID, 99u) << "the refused message took no id";
}

TEST_F(SendTest, SixteenBitTextBecomesSevenBitAscii) {
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;  // user data, 16-bit little-endian
    std::string text;
  };
  // Characters up to U+007F keep their value and each one above becomes a single underscore, so
  // the length does not change. A trailing half character is dropped: five bytes give two
  // characters, and one byte gives none but still sends a message.
  const Case cases[] = {
      {"U+00E9 is sent as an underscore", Utf16Bytes(u"caf\u00e9"), "caf_"},
      {"U+007F stays, U+0080 and U+4E2D do not", Utf16Bytes(u"\u007f\u0080\u4e2d"), "\x7f__"},
      {"an odd last byte is dropped", {'O', 0, 'K', 0, '!'}, "OK"},
      {"one byte alone gives an empty text", {'A'}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_router = Router{};
    ASSERT_EQ(SendBytes(c.bytes, SMS_DATA_ENCODING_DEFAULT), S_OK);
    ASSERT_EQ(m_router.sent.size(), 1u);
    EXPECT_EQ(m_router.Text(0), c.text);
  }
  m_router = Router{};
  // The byte 0xE9 passes unchanged here, whereas the character U+00E9 in 16-bit text becomes an
  // underscore. The conversion belongs to the 16-bit encodings alone.
  ASSERT_EQ(SendBytes({'A', 0xE9}, SMS_DATA_ENCODING_8BIT), S_OK);
  EXPECT_EQ(m_router.Text(0), "A\xE9") << "encoding 1 is taken as it is";
}

TEST_F(SendTest, AnEmptyTextIsOneMessageOfLengthZeroThatTakesAnId) {
  ASSERT_EQ(SendText(u""), S_OK);
  RILMESSAGE message = SubmitRecord();
  // Called directly because SendBytes takes pointer and size from the same vector and cannot pass
  // a null pointer with a size of 5. The size is ignored when there is no data.
  ASSERT_EQ(Send(m_router.Context(), nullptr, 5, nullptr, 0, SMS_DATA_ENCODING_DEFAULT, &message, Router::Send),
            S_OK)
      << "no pointer counts as empty";
  ASSERT_EQ(m_router.sent.size(), 2u);
  for (DWORD i = 0; i < 2; ++i) {
    const RILMESSAGE& m = m_router.sent[i];
    EXPECT_EQ(WordAt(m, 2224), i) << "message id";
    EXPECT_EQ(WordAt(m, 2232), 2u) << "coding";
    EXPECT_EQ(WordAt(m, 2236), 0u) << "length";
    // The whole text field is compared, so nothing may be left in it behind a length of 0.
    EXPECT_EQ(BytesAt(m, 2240, 512), std::vector<BYTE>(512, 0));
    EXPECT_EQ(m.dwParams & kTextBits, kTextBits);
  }
}

TEST_F(SendTest, ABadRequestIsRefusedUnsent) {
  const std::vector<BYTE> text = Utf16Bytes(u"Hi");
  RILMESSAGE message = SubmitRecord();
  // Text and size are valid in these two calls, so the missing message and the missing send
  // function are each the only reason for the refusal.
  EXPECT_EQ(Send(m_router.Context(), text.data(), 4, nullptr, 0, 0, nullptr, Router::Send), E_INVALIDARG);
  EXPECT_EQ(Send(m_router.Context(), text.data(), 4, nullptr, 0, 0, &message, nullptr), E_INVALIDARG);
  // Encodings 0 to 2 are accepted, which makes 3 the first value outside the range.
  EXPECT_EQ(SendBytes(text, 3), E_INVALIDARG) << "encoding 3";
  EXPECT_EQ(SendBytes(text, 0xFFFFFFFF), E_INVALIDARG);
  EXPECT_TRUE(m_router.sent.empty());
}

TEST_F(SendTest, AFailedSendEndsTheMessage) {
  // 400 characters make segments of 153, 153 and 94. The router records a message before it
  // returns its result, so the refused second one is counted in the two below and the third is
  // never tried.
  m_router.results = {S_OK, E_FAIL};
  EXPECT_EQ(SendText(Wide(Letters(400))), E_FAIL) << "three segments, the second refused";
  EXPECT_EQ(m_router.sent.size(), 2u);
  m_router = Router{};
  // S_FALSE is a success code other than S_OK, so this catches a provider that reduces the result
  // to plain success or failure.
  m_router.results = {S_FALSE};
  EXPECT_EQ(SendText(u"Hi"), S_FALSE) << "the send function's own result";
}

// Provider data: user acknowledgement asked (option 0x2); CDMA options 3
// (call-back number and priority); priority 3; call-back type 2 (national),
// "5551234".
TextProviderData FullProviderData() {
  // Everything not set below stays 0, including the rest of the number field.
  TextProviderData data{};
  data.dwMessageOptions = 0x2;
  data.dwCdmaOptions = 3;
  data.dwPriority = 3;
  data.dwCallbackType = 2;
  // The size of the literal includes its terminator, so the number arrives as a complete string.
  std::memcpy(data.wszCallbackNumber, u"5551234", sizeof(u"5551234"));
  return data;
}

// Checks raw bytes rather than named fields, so a change in the record's layout or byte order
// shows up even if the code still compiles and agrees with itself.
TEST_F(SendTest, TheMessageFieldsSitAtTheirOffsets) {
  const TextProviderData data = FullProviderData();
  ASSERT_EQ(SendText(u"Hi", &data), S_OK);
  ASSERT_EQ(m_router.sent.size(), 1u);
  // The parameter bits listed below add up to 0x29820632, which is stored lowest byte first as 32
  // 06 82 29.
  const RILMESSAGE& m = m_router.sent[0];
  // 4: parameter bits: the router's type 0x2, destination 0x20 and
  // teleservice 0x400; call-back number 0x10, priority 0x200, coding 0x20000,
  // request flag 0x800000, text 0x1000000, text length 0x8000000, message id
  // 0x20000000.
  EXPECT_EQ(BytesAt(m, 4, 4), (std::vector<BYTE>{0x32, 0x06, 0x82, 0x29}));
  EXPECT_EQ(BytesAt(m, 1664, 4), (std::vector<BYTE>{1, 0, 0, 0})) << "request flag";
  // 1684: the call-back number's address record: size 528, parameter bits 7,
  // type 2, numbering plan 1, then "5551234" in 16-bit characters, zero-padded.
  const std::vector<BYTE> callback = {0x10, 0x02, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
                                      '5', 0, '5', 0, '5', 0, '1', 0, '2', 0, '3', 0, '4', 0, 0, 0};
  EXPECT_EQ(BytesAt(m, 1684, callback.size()), callback);
  // The address record is 528 bytes: 16 of leading words and 256 characters of two bytes each.
  // From offset 1684 it runs up to 2212, where the priority begins.
  EXPECT_EQ(BytesAt(m, 1684 + callback.size(), 528 - callback.size()), std::vector<BYTE>(528 - callback.size(), 0));
  EXPECT_EQ(BytesAt(m, 2212, 4), (std::vector<BYTE>{3, 0, 0, 0})) << "priority";
  EXPECT_EQ(BytesAt(m, 2224, 4), (std::vector<BYTE>{0, 0, 0, 0})) << "message id";
  EXPECT_EQ(BytesAt(m, 2232, 4), (std::vector<BYTE>{2, 0, 0, 0})) << "coding";
  EXPECT_EQ(BytesAt(m, 2236, 4), (std::vector<BYTE>{2, 0, 0, 0})) << "text length";
  // The input was 16-bit, but the message holds one byte a character, which is also why its length
  // is 2 and not 4.
  EXPECT_EQ(BytesAt(m, 2240, 4), (std::vector<BYTE>{'H', 'i', 0, 0})) << "text";
  // The router's destination stays as it was.
  EXPECT_EQ(std::u16string(m.msgIS637OutSubmit.raDestAddress.wszAddress), u"5551234");
}

// Provider data for one send and the message fields expected from it. The data starts out complete
// and With changes four of its words, so the number "5551234" is present even in cases where it
// must not be used.
struct OptionCase {
  const char* name;
  TextProviderData data = FullProviderData();
  // The size told to the provider, which may be less than the data really there. A short size must
  // hide the fields beyond it although they hold valid values.
  DWORD dataSize = sizeof(TextProviderData);
  DWORD priority = 0;              // the priority field
  bool priorityBit = false;        // parameter bit 0x200
  bool callbackBit = false;        // parameter bit 0x10
  DWORD callbackType = 0;          // of the address record
  const char16_t* number = u"";    // of the address record
  bool requestFlag = true;         // parameter bit 0x800000 and the field at 1664
  const char* debugLine = nullptr;
};

// Takes the case by value, replaces the option words and hands it back, so the table can state the
// expected fields by name and the inputs in one row. The order is CDMA options, priority,
// call-back type, then message options, which ask for the acknowledgement unless told otherwise.
OptionCase With(OptionCase c, DWORD cdma, DWORD priority, DWORD type, DWORD options = 0x2) {
  c.data.dwCdmaOptions = cdma;
  c.data.dwPriority = priority;
  c.data.dwCallbackType = type;
  c.data.dwMessageOptions = options;
  return c;
}

TEST_F(SendTest, PriorityAndCallBackNumberFollowTheProviderData) {
  constexpr const char* kInvalid = "SMS_Providers : E : MapTextProviderPriorityToRil : Invalid Priority.";
  // CDMA options 1 applies the call-back number, 2 the priority and 3 both. The value 5 applies
  // neither, although it contains bit 1, so the word must not be tested bit by bit. Priority 0
  // writes the debug line only when a priority is asked for; the call-back cases carry 0 silently.
  // A call-back type of 7 leaves type 0 and no parameter bit, but the digits are already in the
  // record and the send goes on.
  const OptionCase cases[] = {
      With({.name = "priority 1", .priority = 1, .priorityBit = true}, 2, 1, 0),
      With({.name = "priority 4", .priority = 4, .priorityBit = true}, 2, 4, 0),
      With({.name = "priority 0: none", .debugLine = kInvalid}, 2, 0, 0),
      With({.name = "priority 5: none", .debugLine = kInvalid}, 2, 5, 0),
      With({.name = "call-back type 6", .callbackBit = true, .callbackType = 6, .number = u"5551234"}, 1, 0, 6),
      With({.name = "call-back type 7: type 0, no call-back bit", .callbackType = 0, .number = u"5551234"}, 1, 0, 7),
      With({.name = "option word 5: neither applied"}, 5, 3, 2),
      With({.name = "option word 3, no request flag",
            .priority = 3,
            .priorityBit = true,
            .callbackBit = true,
            .callbackType = 2,
            .number = u"5551234",
            .requestFlag = false},
           3, 3, 2, 0),
      With({.name = "100 bytes of provider data: the request flag only", .dataSize = 100}, 3, 3, 2),
      With({.name = "2 bytes of provider data: nothing", .dataSize = 2, .requestFlag = false}, 3, 3, 2),
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    m_router = Router{};
    // One capture for each case, so a line written for an invalid priority cannot count against
    // the next one.
    DebugLines debug;
    ASSERT_EQ(SendBytes(Utf16Bytes(u"Hi"), SMS_DATA_ENCODING_DEFAULT, &c.data, c.dataSize), S_OK)
        << "the send's result replaces a refused call-back number";
    ASSERT_EQ(m_router.sent.size(), 1u);
    const RILMESSAGE& m = m_router.sent[0];
    const auto& submit = m.msgIS637OutSubmit;
    EXPECT_EQ(submit.dwMsgPriority, c.priority);
    EXPECT_EQ((m.dwParams & 0x200) != 0, c.priorityBit);
    EXPECT_EQ((m.dwParams & 0x10) != 0, c.callbackBit);
    EXPECT_EQ(submit.raCallBackNumber.dwType, c.callbackType);
    // Checked apart from the parameter bit, because for type 7 the digits are there while the bit
    // is not.
    EXPECT_EQ(std::u16string(submit.raCallBackNumber.wszAddress), c.number);
    EXPECT_EQ((m.dwParams & 0x800000) != 0, c.requestFlag);
    // The field and its parameter bit are set together: 1 with the bit, 0 without it.
    EXPECT_EQ(WordAt(m, 1664), c.requestFlag ? 1u : 0u);
    const std::vector<std::string> lines = debug.Take();
    if (c.debugLine != nullptr) {
      EXPECT_EQ(lines, std::vector<std::string>{c.debugLine});
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST_F(SendTest, AnUnterminatedCallBackNumberStaysTerminated) {
  TextProviderData data = FullProviderData();
  std::fill(std::begin(data.wszCallbackNumber), std::end(data.wszCallbackNumber), u'9');
  ASSERT_EQ(SendText(u"Hi", &data), S_OK);
  ASSERT_EQ(m_router.sent.size(), 1u);
  const RILADDRESS& a = m_router.sent[0].msgIS637OutSubmit.raCallBackNumber;
  // Compares all 256 characters, the terminator included. The last digit gives way to the zero, so
  // 255 of the 256 nines remain.
  EXPECT_EQ(std::u16string(a.wszAddress, 256), std::u16string(255, u'9') + u'\0');
  // The shortened number still counts as given. Text_Read differs here: it fails on a number
  // without a terminator.
  EXPECT_NE(m_router.sent[0].dwParams & 0x10, 0u);
}

// One character more than fits in a single message gives two segments, the smallest number that
// shows whether the options are repeated or set on the first one only.
TEST_F(SendTest, EverySegmentCarriesTheOptions) {
  const TextProviderData data = FullProviderData();
  ASSERT_EQ(SendText(Wide(Letters(161)), &data), S_OK);
  ASSERT_EQ(m_router.sent.size(), 2u);
  for (const RILMESSAGE& m : m_router.sent) {
    EXPECT_EQ(m.msgIS637OutSubmit.dwMsgPriority, 3u);
    EXPECT_EQ(std::u16string(m.msgIS637OutSubmit.raCallBackNumber.wszAddress), u"5551234");
    // 0x800210 combines the request flag 0x800000, the priority 0x200 and the call-back number
    // 0x10. Comparing with the full mask demands all three in each segment.
    EXPECT_EQ(m.dwParams & 0x800210, 0x800210u);
  }
}

}  // namespace
}  // namespace smstext_test
