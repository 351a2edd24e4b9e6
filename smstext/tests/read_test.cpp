// The provider's side of a received message, through the module loaded by
// name: which messages it takes, the buffer size it names, and Text_Read's
// text, class, priority, call-back number and size rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provider_fixture.h"

namespace smstext_test {
namespace {

using ReadTest = ProviderTest;

// Parameter bits of a received IS-637 message.
constexpr DWORD kType = 0x2, kFlags = 0x4, kCallback = 0x10, kPriority = 0x200, kTeleservice = 0x400,
                kCoding = 0x20000, kDisplayMode = 0x80000, kLength = 0x1000000, kText = 0x8000000;

// A received message of the messaging teleservice with a 7-bit text.
SmsReceivedRecord Received(const std::string& text = "Call me") {
  // The record is zeroed first, so a field that a test leaves alone reads as 0 and the text field
  // holds zeros behind the copied characters. The 16-bit cases that give only a few bytes rely on
  // those zeros as their terminator.
  SmsReceivedRecord record;
  std::memset(&record, 0, sizeof(record));
  record.cbSize = sizeof(record);
  RILMESSAGE& m = record.rmMessage;
  m.cbSize = sizeof(RILMESSAGE);
  m.dwType = RIL_MSGTYPE_IN_IS637DELIVER;
  m.dwParams = kType | kTeleservice | kCoding | kLength | kText;
  auto& deliver = m.msgIS637InDeliver;
  deliver.dwTeleservice = 2;
  deliver.dwMsgID = 9;
  deliver.dwMsgEncoding = 2;
  deliver.cbMsgLength = static_cast<DWORD>(text.size());
  // The text must fit the 512-byte field. The longest one passed here, 512 characters, fills it
  // exactly.
  std::memcpy(deliver.rgbMsg, text.data(), text.size());
  return record;
}

// Text_Read's outcome.
struct Outcome {
  HRESULT result = S_OK;
  // Counted in bytes, not characters. When the buffer is too small it is the size needed instead,
  // so it can exceed what was copied.
  DWORD written = 0;
  std::u16string text;
  TextProviderData data{};
};

// Runs Text_Read on a record and gathers all it returns in one Outcome. Both outputs are filled
// with a pattern beforehand, 0xA5 in the provider data and 0xEE in the text buffer, so a test can
// tell a byte the module wrote from one it left alone.
class ReadTestBase : public ProviderTest {
 protected:
  // The default of 1024 bytes is the size Text_GetSize names, so a test that passes no size never
  // meets the too-small result.
  Outcome ReadRecord(const SmsReceivedRecord& record, DWORD bufferSize = 1024) {
    Outcome out;
    std::memset(&out.data, 0xA5, sizeof(out.data));  // what the router's record held before
    // If the module reported more bytes than it wrote, the surplus would show up in the text as
    // the character 0xEEEE.
    std::vector<BYTE> buffer(bufferSize, 0xEE);
    out.result = Read(0, &record, buffer.data(), bufferSize, reinterpret_cast<BYTE*>(&out.data),
                      sizeof(TextProviderData), 0, &out.written);
    // The text is copied also beside a failed call-back number; not when it did not fit.
    if (out.result != static_cast<HRESULT>(0x82000102) && out.written <= bufferSize) {
      // Joins two bytes to a character, low byte first: 14 bytes give the seven characters of
      // "Call me". The bound i + 1 keeps an odd count from reading past the reported bytes.
      for (DWORD i = 0; i + 1 < out.written; i += 2)
        out.text.push_back(static_cast<char16_t>(buffer[i] | buffer[i + 1] << 8));
    }
    return out;
  }
};

// The defaults of a case describe a message that is taken, and each case changes one thing from
// there. Only teleservices 1 and 2 are accepted, and the message type and both parameter bits must
// be right as well.
TEST_F(ReadTest, TheProviderTakesPagesAndMessagesOfIS637Delivers) {
  struct Case {
    const char* name;
    DWORD params = kType | kTeleservice;
    DWORD type = RIL_MSGTYPE_IN_IS637DELIVER;
    DWORD teleservice = 2;
    BOOL taken = TRUE;
  };
  const Case cases[] = {
      {.name = "message"},
      {.name = "page", .teleservice = 1},
      {.name = "voice-mail notification", .teleservice = 3, .taken = FALSE},
      {.name = "WAP", .teleservice = 4, .taken = FALSE},
      {.name = "no type bit", .params = kTeleservice, .taken = FALSE},
      {.name = "no teleservice bit", .params = kType, .taken = FALSE},
      {.name = "IS-637 status", .type = RIL_MSGTYPE_IN_IS637STATUS, .taken = FALSE},
      {.name = "GSM deliver", .type = RIL_MSGTYPE_IN_DELIVER, .taken = FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RILMESSAGE m = Received().rmMessage;
    // The bits are replaced, not added to, so a case can take one away. The text, length and
    // coding bits go too, which shows that recognition does not depend on them.
    m.dwParams = c.params;
    m.dwType = c.type;
    m.msgIS637InDeliver.dwTeleservice = c.teleservice;
    EXPECT_EQ(RecognizeMessage(&m), c.taken);
  }
  EXPECT_EQ(RecognizeMessage(nullptr), FALSE);
}

TEST_F(ReadTest, MessageInfoIsClearedAndSized) {
  SmsMessageInfo info;
  // The structure starts as 0x5A bytes, so the zeros checked below can only come from the module.
  std::memset(&info, 0x5A, sizeof(info));
  const RILMESSAGE m = Received().rmMessage;
  EXPECT_EQ(GetMessageInfo(&m, &info), 1);
  EXPECT_EQ(WordAt(info, 0), 1044u);
  // The size word and these 1040 bytes make up the 1044 bytes that the size word states.
  EXPECT_EQ(BytesAt(info, 4, 1040), std::vector<BYTE>(1040, 0));
  EXPECT_EQ(Initialize(), S_OK);
  EXPECT_EQ(Deinitialize(), S_OK);
}

using ReadRulesTest = ReadTestBase;

TEST_F(ReadRulesTest, TheNamedSizeHoldsTheLargestText) {
  DWORD size = 0;
  const RILMESSAGE m = Received().rmMessage;
  ASSERT_EQ(GetSize(&m, nullptr, 0, &size), S_OK);
  EXPECT_EQ(size, 1024u) << "512 7-bit characters, two bytes each";
  // The size just named goes straight into the read, so the two exports are tested against each
  // other: 512 characters at two bytes each need all 1024 bytes, with no room for a terminator.
  const Outcome out = ReadRecord(Received(std::string(512, 'x')), size);
  EXPECT_EQ(out.result, S_OK);
  EXPECT_EQ(out.written, 1024u);
  EXPECT_EQ(out.text, std::u16string(512, u'x'));
}

TEST_F(ReadRulesTest, ProviderDataOfAnotherSizeIsRefused) {
  // 687 and 689 lie one byte either side of 688. Both are refused, so the size has to match
  // exactly; a larger record is not accepted either.
  for (DWORD size : {0u, 687u, 689u}) {
    SCOPED_TRACE(size);
    // The extra byte gives size 0 a real pointer, so that case is refused for its size and not for
    // a null pointer. It also guards the byte behind the stated size.
    std::vector<BYTE> data(size + 1, 0x77);
    BYTE text[64];
    // Starts at a value other than 0, so the check below proves that a refused call resets the
    // count.
    DWORD written = 123;
    const SmsReceivedRecord record = Received();
    EXPECT_EQ(Read(0, &record, text, sizeof(text), data.data(), size, 0, &written), static_cast<HRESULT>(0x82000103));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(data, std::vector<BYTE>(size + 1, 0x77)) << "nothing decoded";
  }
}

TEST_F(ReadRulesTest, ATextLargerThanTheBufferIsNotCopied) {
  // 256 16-bit characters (coding 3) fill the 512-byte text field.
  SmsReceivedRecord record = Received();
  auto& deliver = record.rmMessage.msgIS637InDeliver;
  deliver.dwMsgEncoding = 3;
  // For 16-bit text this test counts characters, not bytes: 256 of them take 512 bytes.
  deliver.cbMsgLength = 256;
  for (int i = 0; i < 256; ++i) {
    deliver.rgbMsg[2 * i] = 0x31;  // U+0431
    deliver.rgbMsg[2 * i + 1] = 0x04;
  }
  // 510 bytes are one character short of the 512 needed, the nearest miss possible with whole
  // characters.
  std::vector<BYTE> buffer(510, 0xEE);
  TextProviderData data{};
  DWORD written = 0;
  EXPECT_EQ(Read(0, &record, buffer.data(), 510, reinterpret_cast<BYTE*>(&data), sizeof(data), 0, &written),
            static_cast<HRESULT>(0x82000102));
  EXPECT_EQ(written, 512u) << "the size needed";
  EXPECT_EQ(buffer, std::vector<BYTE>(510, 0xEE)) << "nothing copied";

  // The same record is read again with exactly 512 bytes. Its success shows that the refusal above
  // came from the buffer size alone.
  const Outcome out = ReadRecord(record, 512);
  EXPECT_EQ(out.result, S_OK);
  EXPECT_EQ(out.text, std::u16string(256, u'\u0431'));
}

// One received text and what Text_Read should make of it. The defaults are 7-bit coding with every
// needed parameter bit set, so a case names only what differs. Where bytes is shorter than the
// field, the rest of the field is zero.
struct TextCase {
  const char* name;
  DWORD params = kType | kTeleservice | kCoding | kLength | kText;
  DWORD coding = 2;
  DWORD length = 0;
  std::vector<BYTE> bytes;  // of the text field
  HRESULT result = S_OK;
  std::u16string text;
};

// The length is checked against the 512-byte field before the text is read, and 513 is refused in
// either coding. Within that limit 16-bit text ends at the first of three things: the stated
// length, a zero character or the end of the field. So length 300 with "Hi" and zeros gives two
// characters, and length 512 without a zero gives 256. A missing bit or an unsupported coding is
// no error: the result is S_OK with an empty text.
TEST_F(ReadRulesTest, TheTextIsReadWithinItsField) {
  const TextCase cases[] = {
      {.name = "7-bit", .length = 3, .bytes = {'a', 'b', 'c', 'd'}, .text = u"abc"},
      {.name = "7-bit bytes above 0x7F widen as they are", .length = 2, .bytes = {0xE9, 'x'}, .text = u"\u00e9x"},
      {.name = "16-bit up to its terminator",
       .coding = 3,
       .length = 10,
       .bytes = {'H', 0, 'i', 0, 0, 0, 'X', 0},
       .text = u"Hi"},
      {.name = "16-bit at most the length", .coding = 3, .length = 1, .bytes = {'H', 0, 'i', 0}, .text = u"H"},
      {.name = "length 0", .length = 0, .bytes = {'a'}},
      {.name = "coding 1 with the coding bit: no text", .coding = 1, .length = 3, .bytes = {'a', 'b', 'c'}},
      {.name = "coding 5 without the coding bit: no text",
       .params = kType | kTeleservice | kLength | kText,
       .coding = 5,
       .length = 3,
       .bytes = {'a', 'b', 'c'}},
      {.name = "coding 2 without the coding bit", .params = kType | kTeleservice | kLength | kText, .length = 1,
       .bytes = {'a'}, .text = u"a"},
      {.name = "no text bit", .params = kType | kTeleservice | kCoding | kLength, .length = 3,
       .bytes = {'a', 'b', 'c'}},
      {.name = "no length bit", .params = kType | kTeleservice | kCoding | kText, .length = 3,
       .bytes = {'a', 'b', 'c'}},
      {.name = "7-bit longer than the field is refused", .length = 513, .result = E_FAIL},
      {.name = "7-bit length 0xFFFFFFFF is refused", .length = 0xFFFFFFFF, .result = E_FAIL},
      {.name = "16-bit counted in bytes, as the driver counts it, ends at its terminator",
       .coding = 3,
       .length = 300,
       .bytes = {'H', 0, 'i', 0},
       .text = u"Hi"},
      {.name = "16-bit without terminator ends with the field",
       .coding = 3,
       .length = 512,
       .bytes = std::vector<BYTE>(512, 'z'),
       .text = std::u16string(256, u'\u7a7a')},
      {.name = "16-bit longer than the field's bytes is refused", .coding = 3, .length = 513, .result = E_FAIL},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from an empty text, so no letters of the default "Call me" remain behind a case's own
    // bytes.
    SmsReceivedRecord record = Received("");
    // Assigned rather than combined, because several cases need a bit of the default message to be
    // missing.
    record.rmMessage.dwParams = c.params;
    auto& deliver = record.rmMessage.msgIS637InDeliver;
    deliver.dwMsgEncoding = c.coding;
    deliver.cbMsgLength = c.length;
    std::copy(c.bytes.begin(), c.bytes.end(), deliver.rgbMsg);
    const Outcome out = ReadRecord(record);
    EXPECT_EQ(out.result, c.result);
    // Two bytes for each character and none for a terminator: "abc" gives 6. Refused cases have an
    // empty expected text, so they must report 0.
    EXPECT_EQ(out.written, c.text.size() * 2);
    EXPECT_EQ(out.text, c.text);
  }
}

TEST_F(ReadRulesTest, AMalformedCallIsRefused) {
  const SmsReceivedRecord record = Received();
  TextProviderData data{};
  BYTE text[64];
  // Shared by the refused calls below; it must still be 0 after them, before the last call sets it
  // to the size needed.
  DWORD written = 0;
  EXPECT_EQ(Read(0, nullptr, text, sizeof(text), reinterpret_cast<BYTE*>(&data), sizeof(data), 0, &written),
            E_INVALIDARG);
  EXPECT_EQ(Read(0, &record, text, sizeof(text), reinterpret_cast<BYTE*>(&data), sizeof(data), 0, nullptr),
            E_INVALIDARG);
  SmsReceivedRecord shortRecord = record;
  // One byte short is enough for a refusal, so the module checks the record's own size field
  // before it reads the message.
  shortRecord.cbSize = sizeof(SmsReceivedRecord) - 1;
  EXPECT_EQ(Read(0, &shortRecord, text, sizeof(text), reinterpret_cast<BYTE*>(&data), sizeof(data), 0, &written),
            E_INVALIDARG);
  EXPECT_EQ(written, 0u);
  // A missing buffer of size 0 is treated as one that is too small, not as a bad argument. The
  // call still reports the size needed, two bytes for each of the seven characters of "Call me".
  EXPECT_EQ(Read(0, &record, nullptr, 0, reinterpret_cast<BYTE*>(&data), sizeof(data), 0, &written),
            static_cast<HRESULT>(0x82000102))
      << "no buffer for a text";
  EXPECT_EQ(written, 14u);
}

// A RIL address record: parameter bits, type and number.
RILADDRESS Address(DWORD params, DWORD type, const char16_t* number) {
  // The parameter bits decide what counts as present: the cases use 1 for the type alone, 4 for
  // the digits alone and 7 for a complete address. Type and digits are stored whatever the bits
  // say, so a test can show that a field without its bit is ignored.
  RILADDRESS a;
  std::memset(&a, 0, sizeof(a));
  a.cbSize = sizeof(a);
  a.dwParams = params;
  a.dwType = type;
  a.dwNumPlan = 1;
  std::u16string n(number);
  // Copies the digits without a terminator; the zeroed record supplies it. The number must
  // therefore be shorter than the 256-character field.
  std::copy(n.begin(), n.end(), a.wszAddress);
  return a;
}

// One set of message options and the provider data expected from it. The defaults describe a
// message without options, which still reads as message class 1. Fields such as priority or
// callback count only if params also carries their bit.
struct OptionCase {
  const char* name;
  DWORD params = 0;     // added to the message's parameter bits
  DWORD flags = 0;      // message flags
  DWORD displayMode = 0;
  DWORD priority = 0;
  RILADDRESS callback{};
  // The provider data read.
  HRESULT result = S_OK;
  DWORD options = 0;
  DWORD messageClass = 1;
  DWORD cdmaOptions = 0;
  DWORD dataPriority = 0;
  DWORD callbackType = 0;
  const char16_t* number = u"";
  // Null means that the read must write no debug line at all.
  const char* debugLine = nullptr;
};

TEST_F(ReadRulesTest, TheMessageOptionsBecomeProviderData) {
  constexpr const char* kInvalid = "SMS_TextProvider : E : MapRilPriorityToTextProvider : Invalid Priority.";
  // In the expected CDMA options 1 marks a call-back number and 2 a priority, so both together
  // give 3. Priorities 1 to 4 pass through; 0 and 5 leave the mark off and write the debug line.
  // An unknown call-back type becomes 0 and the number is kept, but a type without digits fails
  // the read after the type has been stored, with no mark set.
  const OptionCase cases[] = {
      {.name = "nothing given"},
      {.name = "display mode 1: class 0", .params = kDisplayMode, .displayMode = 1, .messageClass = 0},
      {.name = "display mode 1 without its bit: class 1", .displayMode = 1},
      {.name = "display mode 2: class 1", .params = kDisplayMode, .displayMode = 2},
      {.name = "priority 2", .params = kPriority, .priority = 2, .cdmaOptions = 2, .dataPriority = 2},
      {.name = "priority 4", .params = kPriority, .priority = 4, .cdmaOptions = 2, .dataPriority = 4},
      {.name = "priority 0: none", .params = kPriority, .priority = 0, .debugLine = kInvalid},
      {.name = "priority 5: none", .params = kPriority, .priority = 5, .debugLine = kInvalid},
      {.name = "priority without its bit", .priority = 3},
      {.name = "user acknowledgement asked", .params = kFlags, .flags = 0x10, .options = 2},
      {.name = "message flag 0x10 without the flags bit", .flags = 0x10},
      {.name = "call-back number",
       .params = kCallback,
       .callback = Address(7, 2, u"5559876"),
       .cdmaOptions = 1,
       .callbackType = 2,
       .number = u"5559876"},
      {.name = "call-back type 9 reads as 0",
       .params = kCallback,
       .callback = Address(7, 9, u"5559876"),
       .cdmaOptions = 1,
       .number = u"5559876"},
      {.name = "call-back number without its type",
       .params = kCallback,
       .callback = Address(4, 3, u"5559876"),
       .cdmaOptions = 1,
       .number = u"5559876"},
      {.name = "call-back type without digits: E_FAIL",
       .params = kCallback,
       .callback = Address(1, 3, u"5559876"),
       .result = E_FAIL,
       .callbackType = 3},
      {.name = "call-back record without its bit", .callback = Address(7, 2, u"5559876")},
      {.name = "everything",
       .params = kCallback | kPriority | kFlags | kDisplayMode,
       .flags = 0x10,
       .displayMode = 1,
       .priority = 1,
       .callback = Address(7, 1, u"+15559876"),
       .options = 2,
       .messageClass = 0,
       .cdmaOptions = 3,
       .dataPriority = 1,
       .callbackType = 1,
       .number = u"+15559876"},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    SmsReceivedRecord record = Received();
    RILMESSAGE& m = record.rmMessage;
    // The case's bits are added to those of the default message, so the text stays readable in
    // every case.
    m.dwParams |= c.params;
    m.dwFlags = c.flags;
    m.msgIS637InDeliver.dwMsgDisplayMode = c.displayMode;
    m.msgIS637InDeliver.dwMsgPriority = c.priority;
    m.msgIS637InDeliver.raCallBackNumber = c.callback;
    // Created anew for each case and just before the read, so it holds the lines of this read
    // only.
    DebugLines debug;
    const Outcome out = ReadRecord(record);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.written, 14u) << "the text is read in every case";
    EXPECT_EQ(out.text, u"Call me");
    const TextProviderData& d = out.data;
    // The data held 0xA5 bytes before the call, so a word the module failed to write would read
    // 0xA5A5A5A5. An expected 0 is thus a real check that the word was cleared.
    EXPECT_EQ(d.dwMessageOptions, c.options);
    EXPECT_EQ(d.dwMessageClass, c.messageClass);
    EXPECT_EQ(d.dwReplaceOption, 0u);
    EXPECT_EQ(d.dwCdmaOptions, c.cdmaOptions);
    EXPECT_EQ(d.dwPriority, c.dataPriority);
    EXPECT_EQ(d.dwCallbackType, c.callbackType);
    EXPECT_EQ(std::u16string(d.wszCallbackNumber), c.number);
    EXPECT_EQ(BytesAt(d, 12, 152), std::vector<BYTE>(152, 0xA5)) << "the router's own bytes stay";
    const std::vector<std::string> lines = debug.Take();
    if (c.debugLine != nullptr) {
      EXPECT_EQ(lines, std::vector<std::string>{c.debugLine});
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST_F(ReadRulesTest, AnUnterminatedCallBackNumberIsNotRead) {
  SmsReceivedRecord record = Received();
  record.rmMessage.dwParams |= kCallback;
  RILADDRESS& a = record.rmMessage.msgIS637InDeliver.raCallBackNumber;
  a = Address(7, 2, u"");
  // Fills all 256 characters, so no zero is left in the number. Its bits and type are valid, which
  // leaves the missing terminator as the only cause of the failure.
  std::fill(std::begin(a.wszAddress), std::end(a.wszAddress), u'7');
  const Outcome out = ReadRecord(record);
  EXPECT_EQ(out.result, E_FAIL);
  EXPECT_EQ(out.text, u"Call me");
  EXPECT_EQ(out.data.dwCdmaOptions, 0u);
  EXPECT_EQ(out.data.wszCallbackNumber[0], u'\0');
  // The last character held the 0xA5 pattern before the read, so a zero here shows that the
  // clearing reached the end of the field and not just its first character.
  EXPECT_EQ(out.data.wszCallbackNumber[255], u'\0');
}

}  // namespace
}  // namespace smstext_test
